/*
 * Runs small real programs, mostly shell one-liners, through Process and compares what it reports
 * with what each script is known to do. The waiting calls are checked for arguments, standard
 * input, time and output limits, and working folder; the detached ones for what is known once a
 * short settling time is over. Between them stands the lookup of executables, which depends on
 * PATH, on OV_ variables and on the current folder. Those are process-wide, so the lookup test
 * changes them only for a stretch.
 */
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace ov::platform;
using namespace std::chrono_literals;

namespace {

// The permissions replace whatever the umask left: owner_all makes the script runnable, and read
// plus write alone gives a file that exists but cannot be executed. Passing false is how the tests
// get a program that is found but must be refused.
std::filesystem::path writeScript(const std::filesystem::path& folder, const std::string& name, const std::string& body,
                                  bool executable = true) {
    auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, executable
                                           ? std::filesystem::perms::owner_all
                                           : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

} // namespace

TEST(Process, PassesArgumentsVerbatimWithoutAShell) {
    // printf repeats its format for each remaining argument, so every argument shows up followed
    // by a bar. The empty last one still adds its own bar, which is why the expected text ends in
    // two.
    auto r = Process::run("/usr/bin/printf", {"%s|", "a b", "c'd", "$(touch x)", "*", ""});
    ASSERT_TRUE(r.succeeded()) << r.describeFailure("printf");
    EXPECT_EQ(r.standardOutput, "a b|c'd|$(touch x)|*||");
}

TEST(Process, ReportsHowTheProgramEnded) {
    struct Case {
        const char* script;
        int exitStatus;
        int signal;
        const char* standardError;
    };
    // A program ended by a signal has no exit status, so -1 stands in its place and the signal
    // number is set; in the other rows the signal is 0.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 0", 0, 0, "err\n"},
        {"echo 'bad input' >&2; exit 3", 3, 0, "bad input\n"},
        {"kill -TERM $$", -1, SIGTERM, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto r = Process::run("/bin/sh", {"-c", c.script});
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.terminatingSignal, c.signal);
        EXPECT_EQ(r.standardError, c.standardError);
        EXPECT_EQ(r.succeeded(), c.exitStatus == 0);
    }
    auto failedRun = Process::run("/bin/sh", {"-c", "echo 'bad input' >&2; exit 3"});
    EXPECT_EQ(failedRun.describeFailure("tool"), "tool failed with exit status 3: bad input");
}

TEST(Process, StandardInputIsClosed) {
    // cat would wait forever on an inherited terminal or pipe.
    auto r = Process::run("/bin/cat", {}, ProcessOptions{5s, 1024, std::nullopt});
    EXPECT_TRUE(r.succeeded());
    EXPECT_TRUE(r.standardOutput.empty());
}

// A text handed in as standard input is read from memory, whole (bigger than a pipe holds) and
// from its start, and can be opened again by name as /dev/stdin.
TEST(Process, StandardInputComesFromMemory) {
    std::string text;
    // The loop stops just past 200 KiB, above the 64 KiB a Linux pipe holds by default. The
    // numbered lines make a lost or repeated stretch visible in the comparison.
    for (int i = 0; text.size() < 200 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
    const ProcessOptions options{5s, 1024 * 1024, std::nullopt};
    auto piped = Process::run("/bin/cat", {}, options, text);
    ASSERT_TRUE(piped.succeeded()) << piped.describeFailure("cat");
    EXPECT_EQ(piped.standardOutput, text);
    // Two programs open the same input one after the other. The first must see the start of the
    // text and the second must still reach its end, whatever the first has read.
    auto byName = Process::run("/bin/sh", {"-c", "head -c 12 /dev/stdin; tail -c 8 /dev/stdin"}, options, text);
    ASSERT_TRUE(byName.succeeded()) << byName.describeFailure("sh");
    EXPECT_EQ(byName.standardOutput, text.substr(0, 12) + text.substr(text.size() - 8));
}

TEST(Process, KillsARunPastItsTimeLimit) {
    auto start = std::chrono::steady_clock::now();
    // The grandchild keeps the output pipe open; the limit still ends the wait.
    auto r = Process::run("/bin/sh", {"-c", "sleep 30 & sleep 30"}, ProcessOptions{300ms, 1024, std::nullopt});
    // The bound is generous for slow machines, yet far below the 30 seconds that the sleeps would
    // take if the limit did not end the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.terminatingSignal, SIGKILL);
    EXPECT_FALSE(r.succeeded());
    EXPECT_NE(r.describeFailure("sleep").find("time limit"), std::string::npos);
}

TEST(Process, BoundsCapturedOutputKeepingTheEndOfStandardError) {
    // Each stream carries 300000 bytes against a limit of 1000, and the run must still succeed, so
    // the surplus has to be drained rather than block the writer. END and its newline are 4 bytes,
    // hence they sit at offset 996 of the 1000 kept.
    auto r = Process::run(
        "/bin/sh",
        {"-c", "head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b >&2; echo END >&2"},
        ProcessOptions{20s, 1000, std::nullopt});
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.standardOutput, std::string(1000, 'a'));
    ASSERT_EQ(r.standardError.size(), 1000u);
    EXPECT_EQ(r.standardError.substr(996), "END\n");
}

TEST(Process, AProgramThatCannotStartIsAnError) {
    auto dir = ov::test::makeTempDir();
    auto notExecutable = writeScript(dir, "plain", "exit 0", false);
    for (const auto& program : {dir / "missing", notExecutable}) {
        auto r = Process::run(program, {});
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.succeeded());
        // The message has to name the program, since there is no exit status or output to go by.
        EXPECT_NE(r.error.find(program.string()), std::string::npos) << r.error;
    }
    std::filesystem::remove_all(dir);
}

TEST(Process, RunsInTheGivenWorkingDirectory) {
    auto dir = ov::test::makeTempDir();
    auto r = Process::run("/bin/pwd", {}, ProcessOptions{5s, 1024, dir});
    EXPECT_EQ(r.standardOutput, std::filesystem::canonical(dir).string() + "\n");
    std::filesystem::remove_all(dir);
}

TEST(Process, FindsExecutablesOnPathOrAtTheConfiguredLocation) {
    auto dir = ov::test::makeTempDir();
    auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    auto tool = writeScript(bin, "ovtool", "exit 0");
    writeScript(dir, "ovtool", "exit 0"); // in the current folder: never picked
    writeScript(bin, "plain", "exit 0", false);
    const auto oldFolder = std::filesystem::current_path();
    // The current folder now holds an ovtool of its own, which makes the relative lookups below
    // meaningful. The old folder is restored before this one is removed.
    std::filesystem::current_path(dir);

    EXPECT_EQ(Process::searchPath("ovtool", "/nonexistent:" + bin.string()), tool);
    // An empty PATH entry and a dot both mean the current folder, and neither may yield the script
    // there.
    EXPECT_EQ(Process::searchPath("ovtool", ":."), std::nullopt);
    EXPECT_EQ(Process::searchPath("plain", bin.string()), std::nullopt);
    // Joined to bin this would lead to the real script, but a name with a slash in it is not a
    // plain program name and gives nothing.
    EXPECT_EQ(Process::searchPath("../bin/ovtool", bin.string()), std::nullopt);

    {
        ov::test::ScopedEnv path("PATH", bin.string());
        auto found = Process::findExecutable("ovtool", "ovtool_path");
        EXPECT_EQ(found.path, tool);
        auto missing = Process::findExecutable("ovother", "ovother_path");
        EXPECT_FALSE(missing.path);
        EXPECT_EQ(missing.error,
                  "ovother was not found on PATH. Install ovother or set OV_OVOTHER_PATH to its location.");
    }
    {
        // A configured location that does not exist is an error naming both the setting and the
        // path. The key ovtool_path corresponds to the variable OV_OVTOOL_PATH.
        ov::test::ScopedEnv configured("OV_OVTOOL_PATH", (dir / "nowhere").string());
        auto lookup = Process::findExecutable("ovtool", "ovtool_path");
        EXPECT_FALSE(lookup.path);
        EXPECT_NE(lookup.error.find("ovtool_path"), std::string::npos);
        EXPECT_NE(lookup.error.find((dir / "nowhere").string()), std::string::npos);
    }
    {
        ov::test::ScopedEnv configured("OV_OVTOOL_PATH", tool.string());
        // With PATH empty, only the configured location can supply the answer.
        ov::test::ScopedEnv path("PATH", "");
        EXPECT_EQ(Process::findExecutable("ovtool", "ovtool_path").path, tool);
    }
    std::filesystem::current_path(oldFolder);
    std::filesystem::remove_all(dir);
}

// A detached program is judged only by how it ends within its settling time; one still running
// then is left alone, in its own session, and what it writes later is not kept.
TEST(Process, ADetachedProgramIsJudgedOnlyWithinItsSettlingTime) {
    struct Case {
        const char* script;
        bool succeeded;
        std::optional<int> exitStatus;
        const char* standardError;
    };
    // In the last row the program is still running after 700 ms, so there is no exit status and it
    // counts as a success. Its early line on standard error is not reported either.
    const Case cases[] = {
        {"exit 0", true, 0, ""},
        {"echo 'Permission denied' >&2; exit 4", false, 4, "Permission denied\n"},
        {"echo started >&2; exec sleep 30", true, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto r = Process::startDetached("/bin/sh", {"-c", c.script}, 700ms);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.standardError, c.standardError);
        EXPECT_EQ(r.succeeded(), c.succeeded);
    }
    EXPECT_EQ(Process::startDetached("/bin/sh", {"-c", "echo 'no display' >&2; exit 3"}, 700ms).describeFailure("open"),
              "open failed with exit status 3: no display");
    const auto missing = Process::startDetached("/nonexistent/opener", {}, 700ms);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.succeeded());
}

TEST(Process, ADetachedProgramLivesInItsOwnSessionAndIsNeverKilled) {
    const auto folder = ov::test::makeTempDir("ov-detached");
    const auto pidFile = folder / "pid";
    const auto r = Process::startDetached(
        "/bin/sh", {"-c", "echo $$ > '" + pidFile.string() + "'; while :; do echo chatter >&2; sleep 0.05; done"},
        300ms);
    ASSERT_TRUE(r.succeeded());
    // The 300 ms of settling are long over by the end of this pause, and the script has gone on
    // writing every 50 ms. A closed pipe on its standard error would show up as a dead process
    // below.
    std::this_thread::sleep_for(600ms);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    // A pid of 0 must stop the test here, because kill would then signal the test's own process
    // group.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::getsid(pid), pid) << "it leads its own session";
    EXPECT_NE(::getpgid(pid), ::getpgid(0));
    EXPECT_EQ(::kill(pid, 0), 0) << "still running after its settling time, writing on its standard error";
    ::kill(pid, SIGKILL);
    // It is reaped once it ends: no zombie stays behind.
    EXPECT_TRUE(ov::test::waitUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 5s));
    std::filesystem::remove_all(folder);
}
