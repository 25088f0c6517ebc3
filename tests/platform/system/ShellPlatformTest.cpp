/*
 * Checks the parts that tie the application to the user's desktop: one running instance per home
 * folder, crash reports and the autostart entry. Each test works in temporary folders, and
 * environment variables steer the instance and autostart code there. The instance tests play both
 * sides in one process, with the later launch or a raw socket on a second thread while the test's
 * thread waits for the handler. The crash tests fork a child that installs the reporter and dies,
 * then read the report from the parent.
 */
#include "platform/system/CrashReporter.h"
#include "platform/system/LaunchAtLogin.h"
#include "platform/system/Process.h"
#include "platform/system/SingleInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocalSocket>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SingleInstance;

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- One instance per home folder

class SingleInstanceTest : public ::testing::Test {
protected:
    fs::path runtime = makeTempDir("ov-runtime");
    // Members are initialised in the order they are declared, so the folder has to come before the
    // variable that points to it.
    ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", runtime.string()};
    void TearDown() override { fs::remove_all(runtime); }
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsItsArgumentsToTheRunningOne) {
    SingleInstance first("orbel-video");
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    std::vector<std::vector<std::string>> received;
    // The vector has no lock, so this relies on the handler running on the test's own thread,
    // while waitUntil is waiting below.
    first.setArgumentsHandler([&](const std::vector<std::string>& arguments) { received.push_back(arguments); });
    // The folder and the socket are the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(first.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second("orbel-video");
    ASSERT_EQ(second.start(), SingleInstance::Role::secondary);
    // The list covers what a careless transport would spoil: a URL with reserved characters, a
    // space with UTF-8 bytes, and an empty argument that must not be dropped.
    const std::vector<std::string> arguments = {"orbelvideo://signin?state=s&email=a%40b.example&token=t",
                                                "zweite Adresse \xc3\xa9", ""};
    std::atomic<bool> sent = false;
    // Sending happens on another thread so that this one stays free to receive as the first
    // instance.
    std::thread sender([&] { sent = second.sendArguments(arguments); });
    const bool arrived = waitUntil([&] { return !received.empty(); });
    // The join comes before the assertion, because leaving the test with a joinable thread would
    // end the whole process.
    sender.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(sent);
    EXPECT_EQ(received, std::vector<std::vector<std::string>>{arguments});
}

// Two displays of one user share the recordings and their store: a launch on the second display
// hands over to the instance running on the first. Another home folder is another instance.
TEST_F(SingleInstanceTest, OneInstanceRunsPerHomeFolderWhateverTheDisplay) {
    const fs::path home = makeTempDir("ov-home");
    const fs::path otherHome = makeTempDir("ov-home");
    ScopedEnv homeDir{"HOME", home.string()};
    // Being optional lets the variable be set anew during the test: emplace destroys the earlier
    // ScopedEnv before it makes the next.
    std::optional<ScopedEnv> display;
    display.emplace("DISPLAY", ":1");
    SingleInstance first("orbel-video");
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    display.emplace("DISPLAY", ":2");
    SingleInstance secondDisplay("orbel-video");
    EXPECT_EQ(secondDisplay.start(), SingleInstance::Role::secondary);
    EXPECT_EQ(secondDisplay.socketPath(), first.socketPath());
    {
        // The first instance is still alive here, so becoming primary proves that the home folder
        // is what separates the two.
        ScopedEnv elsewhere{"HOME", (otherHome / ".").string()};
        SingleInstance otherUser("orbel-video");
        EXPECT_EQ(otherUser.start(), SingleInstance::Role::primary);
    }
    // The added dot and trailing slash make a different string for the same folder, which must
    // still lead to the first instance.
    ScopedEnv sameHomeOtherSpelling{"HOME", (home / "." / "").string()};
    SingleInstance again("orbel-video");
    EXPECT_EQ(again.start(), SingleInstance::Role::secondary);
    fs::remove_all(home);
    fs::remove_all(otherHome);
}

TEST_F(SingleInstanceTest, MalformedMessagesAreRefused) {
    SingleInstance first("orbel-video");
    ASSERT_EQ(first.start(), SingleInstance::Role::primary);
    int handled = 0;
    first.setArgumentsHandler([&](const std::vector<std::string>&) { ++handled; });
    // A message is a four-byte length, highest byte first, followed by the body: a size of 7 is
    // sent as 0, 0, 0, 7. The size is passed apart from the body so that a case can claim a length
    // it does not send.
    auto frame = [](const std::string& body, std::uint32_t size) {
        std::string message;
        for (int shift : {24, 16, 8, 0}) message += static_cast<char>((size >> shift) & 0xff);
        return message + body;
    };
    // The first three lengths match their bodies, so it is the content that is refused. The last
    // claims 1 GiB and sends two bytes, so the refusal has to come from the length alone; waiting
    // for the rest would never end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not a list", frame("{\"a\":1}", 7)},
        {"a list of numbers", frame("[1,2]", 5)},
        {"not JSON", frame("orbelvideo://", 13)},
        {"over the size limit", frame("[]", 1u << 30)},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        std::atomic<bool> closed = false;
        // The copy in the capture list is there because a structured binding cannot be captured by
        // reference before C++20.
        std::thread sender([&, message = message] {
            QLocalSocket socket;
            socket.connectToServer(QString::fromStdString(first.socketPath().string()));
            if (socket.waitForConnected(5000)) {
                socket.write(message.data(), static_cast<qint64>(message.size()));
                socket.waitForBytesWritten(5000);
                // The other side may have hung up already, and waitForDisconnected returns false
                // on an unconnected socket, so the state is looked at first.
                closed = socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(5000);
            }
        });
        EXPECT_TRUE(waitUntil([&] { return closed.load(); }));
        sender.join();
        EXPECT_EQ(handled, 0);
    }
}

TEST_F(SingleInstanceTest, ARuntimeFolderThatIsALinkIsNotUsed) {
    const fs::path elsewhere = makeTempDir("ov-elsewhere");
    fs::create_directory_symlink(elsewhere, runtime / "orbel-video");
    SingleInstance instance("orbel-video");
    // The role is neither primary nor secondary: with no folder to use, the instance cannot tell
    // whether another one runs.
    EXPECT_EQ(instance.start(), SingleInstance::Role::unchecked);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove_all(elsewhere);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedRunIsReplaced) {
    fs::path socket;
    {
        SingleInstance crashed("orbel-video");
        ASSERT_EQ(crashed.start(), SingleInstance::Role::primary);
        socket = crashed.socketPath();
    }
    // The first instance has ended by now, and an ordinary file takes the socket's path. The next
    // start must replace it and really listen there, which the later launch proves by reaching the
    // handler.
    std::ofstream(socket) << "left over";
    SingleInstance next("orbel-video");
    ASSERT_EQ(next.start(), SingleInstance::Role::primary);
    bool handled = false;
    next.setArgumentsHandler([&](const std::vector<std::string>&) { handled = true; });
    SingleInstance later("orbel-video");
    ASSERT_EQ(later.start(), SingleInstance::Role::secondary);
    // An empty argument list is still a message, so a plain second launch reaches the handler too.
    std::thread sender([&] { later.sendArguments({}); });
    EXPECT_TRUE(waitUntil([&] { return handled; }));
    sender.join();
}

// --- Crash reports

class CrashReporterTest : public ::testing::Test {
protected:
    fs::path folder = makeTempDir("ov-crash");
    void TearDown() override { fs::remove_all(folder); }

    std::vector<fs::path> reports() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        return files;
    }
};

// A crash leaves a report with the signal, the version, the user and a backtrace; an uncaught
// exception's message is in it too.
TEST_F(CrashReporterTest, ACrashLeavesAReport) {
    struct Case {
        std::string name;
        std::function<void()> crash;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a fault", [] { ::kill(::getpid(), SIGSEGV); }, {"signal: 11 (SIGSEGV)"}},
        {"a fault at a small address (a member of a null object)",
         [] {
             // The address is 16 bytes above null, where nothing is mapped, and the report must
             // show it. Volatile keeps the write from being optimised away.
             volatile int* member = reinterpret_cast<volatile int*>(std::uintptr_t{0x10});
             *member = 1;
         },
         {"signal: 11 (SIGSEGV)", "address: 0x10"}},
        {"an uncaught exception",
         [] {
             platform::CrashReporter::crashOnUncaughtExceptions();
             // (On a thread of its own, where nothing catches it.)
             std::thread([] { throw std::runtime_error("the disk is on fire"); }).join();
         },
         {"signal: 6 (SIGABRT)", "uncaught exception: the disk is on fire"}},
    };
    // In the fast style the child is a plain fork and inherits this folder. A child that ran the
    // test binary again would build its own fixture, with another temporary folder, and the report
    // would not be found here.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the folder for every case is what lets exactly one report be expected
        // afterwards.
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The block runs in the child. Reaching its end exits with 0, which the predicate rejects,
        // so a case passes only when the crash really ended the process. The empty pattern accepts
        // whatever is written on standard error.
        EXPECT_EXIT(
            {
                platform::CrashReporter::install(folder, "9.8.7");
                platform::CrashReporter::setUser("someone@example.test");
                c.crash();
                std::_Exit(0);
            },
            [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
        const auto files = reports();
        ASSERT_EQ(files.size(), 1u);
        const std::string report = readFile(files[0]);
        for (const auto& line : c.expected) EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        EXPECT_NE(report.find("version: 9.8.7"), std::string::npos);
        EXPECT_NE(report.find("user: someone@example.test"), std::string::npos);
        // The backtrace names this test's own frames.
        const auto backtrace = report.find("backtrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << report;
        EXPECT_NE(report.find("ov_platform_system_tests", backtrace), std::string::npos) << report;
        // The count starts at the heading, whose own newline is one of the four, so at least three
        // more lines must follow.
        EXPECT_GE(std::count(report.begin() + static_cast<std::ptrdiff_t>(backtrace), report.end(), '\n'), 4) << report;
        struct stat st {};
        ::stat(files[0].c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A normal run leaves nothing; an earlier run's report is kept and named, and the empty files of
// runs that were killed go.
TEST_F(CrashReporterTest, TidiesEarlierRuns) {
    // The first file has content and counts as a report, while the second is left empty, like that
    // of a run that was killed.
    std::ofstream(folder / "crash-20250101-000000-1.txt") << "Orbel Video crashed\n";
    std::ofstream(folder / "crash-20250101-000000-2.txt");
    std::vector<fs::path> earlier;
    ASSERT_TRUE(platform::CrashReporter::install(folder, "1", &earlier));
    EXPECT_EQ(earlier, std::vector<fs::path>{folder / "crash-20250101-000000-1.txt"});
    // These are the earlier report and the file that install has opened for the present run.
    // Uninstalling takes the latter away again.
    EXPECT_EQ(reports().size(), 2u);
    platform::CrashReporter::uninstall();
    EXPECT_EQ(reports(), std::vector<fs::path>{folder / "crash-20250101-000000-1.txt"});
}

// --- Launch at login

TEST(LaunchAtLoginTest, WritesAValidAutostartEntryAndRemovesIt) {
    const fs::path config = makeTempDir("ov-config");
    ScopedEnv configHome("XDG_CONFIG_HOME", config.string());
    ASSERT_TRUE(platform::LaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(platform::LaunchAtLogin::isEnabled());
    EXPECT_EQ(platform::LaunchAtLogin::entryFile(), config / "autostart" / "orbel-video.desktop");
    const std::string entry = readFile(platform::LaunchAtLogin::entryFile());
    // The running executable is the test program itself, so the entry must name that path, and the
    // newline shows that nothing follows it.
    EXPECT_NE(entry.find("Exec=" + fs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos) << entry;
    // The validator is an optional desktop tool, so its check is left out where it is not
    // installed.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        const auto run =
            platform::Process::run("/usr/bin/desktop-file-validate", {platform::LaunchAtLogin::entryFile().string()});
        EXPECT_EQ(run.exitStatus, 0) << run.standardOutput << run.standardError;
    }
    ASSERT_TRUE(platform::LaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(platform::LaunchAtLogin::isEnabled());
    EXPECT_TRUE(platform::LaunchAtLogin::setEnabled(false)) << "nothing to remove is fine";
    fs::remove_all(config);
}

// A login starts the application as the desktop's menu does: through the launcher beside the
// executable (which starts the local back end first), not the bare executable.
TEST(LaunchAtLoginTest, TheEntryRunsTheLauncherBesideTheExecutable) {
    const fs::path folder = makeTempDir("ov-build");
    const fs::path executable = folder / "orbel-video";
    const fs::path launcher = folder / platform::LaunchAtLogin::launcherName;
    fs::copy_file("/bin/true", executable);
    EXPECT_EQ(platform::LaunchAtLogin::launchCommand(executable), executable) << "no launcher";
    // A file made by a stream has no execute permission, so the launcher exists but cannot run
    // until the permissions are set below.
    std::ofstream(launcher) << "#!/bin/sh\n";
    EXPECT_EQ(platform::LaunchAtLogin::launchCommand(executable), executable) << "a launcher that cannot run";
    fs::permissions(launcher, fs::perms::owner_all);
    EXPECT_EQ(platform::LaunchAtLogin::launchCommand(executable), launcher);
    fs::remove_all(folder);
}

TEST(LaunchAtLoginTest, ExecutablePathsAreQuotedForTheExecLineOnlyWhenTheyMustBe) {
    // A percent sign is doubled with or without quotes, since it begins a field code in an Exec
    // line: 100% becomes 100%%. A space calls for quotes but no backslash.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/orbel-video", "Exec=/usr/bin/orbel-video\n"},
        {"/opt/100%/x", "Exec=/opt/100%%/x\n"},
        {"/home/a b/orbel-video", "Exec=\"/home/a b/orbel-video\"\n"},
        {"/home/a b/100%", "Exec=\"/home/a b/100%%\"\n"},
        // Within quotes ", $, ` and \ are escaped by a backslash, and each backslash is written twice.
        {"/opt/\"$`\\/x", "Exec=\"/opt/\\\\\"\\\\$\\\\`\\\\\\\\/x\"\n"},
    };
    for (const auto& [path, line] : cases) {
        // Each expected line ends in its newline, so a stray character after the path fails too.
        EXPECT_NE(platform::LaunchAtLogin::entryText(path).find(line), std::string::npos) << path;
    }
}

} // namespace
} // namespace ov::test
