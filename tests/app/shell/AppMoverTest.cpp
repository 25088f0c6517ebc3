/*
 * Tests the move of a downloaded bundle into an applications folder: when it is offered, which
 * folder is chosen, what is copied, trashed or deleted, and how the copy is started. Many tests
 * run moveIfNecessary() on a fixture that records what the desktop would be asked to do, while the
 * files are really copied inside a temporary home. Others call the AppBundle functions directly,
 * with real child processes or with a script in place of the administrator's prompt. The last one
 * lets a real program move itself.
 */
#include "app/AppMover.h"
#include "platform/system/AppBundle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace ov;
using ov::platform::AppBundle::AuthorizedInstallResult;

namespace {

// Makes the missing parent folders first. The mode is set as a whole, not added to, so a script
// that is to be run needs owner_all.
void writeFile(const fs::path& path, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is written
    // out before the mode changes and before a script is started.
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

// A file that cannot be opened reads as an empty string, just like an empty one. The last test
// uses this to wait for a file that does not exist at first.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A temporary home with a downloaded bundle ("Downloads/orbel-video-0.1/bin/orbel-video") and
// two applications folders; what the desktop would do is recorded instead.
struct MoverFixture {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    fs::path home = ov::test::makeTempDir("ov-app-mover");
    fs::path source = home / "Downloads" / "orbel-video-0.1";
    fs::path applications = home / "Applications";
    fs::path opt = home / "opt";
    std::vector<AppMoverQuestion> questions;
    // Taken from the front, one for each question: 1000 moves the bundle, 1001 leaves it where it
    // is.
    std::vector<int> answers;
    // What the desktop was asked to do, in order, each with the path it was given.
    std::vector<std::string> events;
    int activations = 0;

    MoverFixture() {
        writeFile(source / "bin" / "orbel-video", "#!/bin/sh\n", fs::perms::owner_all);
        writeFile(source / "share" / "orbel-video" / "notes.txt", "resources\n");
        // Both folders start empty. On equal counts the later one in the list is chosen, so a test
        // that adds nothing sees the bundle go to opt.
        fs::create_directories(applications);
        fs::create_directories(opt);
    }
    ~MoverFixture() {
        std::error_code error;
        // The error code keeps a failed removal from throwing out of the destructor.
        fs::remove_all(home, error);
    }

    // Starts from the standard environment and replaces the parts that would reach beyond the
    // temporary home. The copy function is not among them, so files are really copied. The
    // functions hold a pointer to the fixture, which must outlive the environment.
    AppMover::Environment environment() {
        AppMover::Environment e = AppMover::Environment::standard();
        e.bundle = source;
        e.executable = source / "bin" / "orbel-video";
        e.applicationFolders = {applications, opt};
        e.systemFolders = {home / "usr"};
        e.applicationName = "Orbel Video";
        e.activate = [this] { ++activations; };
        e.ask = [this](const AppMoverQuestion& question) {
            // Activations must be one ahead of the questions asked so far: 1 against 0 at the
            // first question, 2 against 1 at the second. So the application has to be brought
            // forward again before a repeated question.
            EXPECT_EQ(activations, static_cast<int>(questions.size()) + 1) << "asked before activating";
            questions.push_back(question);
            // With no answer left the bundle stays, so a question that a test did not expect moves
            // nothing.
            const int answer = answers.empty() ? 1001 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
        // Every folder counts as writable here, so the move goes without the administrator; the
        // test of that prompt replaces this function.
        e.isWritable = [](const fs::path&) { return true; };
        e.open = [this](const fs::path& path) { events.push_back("open " + path.string()); };
        e.relaunch = [this](const fs::path& path) { events.push_back("relaunch " + path.string()); };
        e.terminate = [this] { events.push_back("terminate"); };
        // Reports success without installing anything.
        e.authorizedInstall = [this](const fs::path& destination, const fs::path&) {
            events.push_back("authorized " + destination.string());
            return AuthorizedInstallResult{.cancelled = false, .succeeded = true};
        };
        return e;
    }
};

} // namespace

TEST(AppMoverTest, ABundleInAnApplicationsFolderStaysWhereItIs) {
    MoverFixture f;
    auto environment = f.environment();
    struct Case {
        fs::path bundle;
        bool installed;
    };
    // A bundle counts as installed at any depth below a listed folder, or below any folder named
    // exactly "Applications". Paths are compared by whole names: "optional" begins with the text
    // "opt" but is another folder.
    const Case cases[] = {
        {f.applications / "orbel-video-0.1", true},
        {f.applications / "tools" / "orbel-video.AppImage", true},
        {f.opt / "orbel-video", true},
        {f.home / "usr" / "bin" / "orbel-video", true},                 // a package manager's
        {f.home / "work" / "Applications" / "x" / "orbel-video", true}, // any folder named so
        {f.home / "Downloads" / "orbel-video-0.1", false},
        {f.home / "Applications2" / "orbel-video", false}, // whole names only
        {f.home / "optional" / "orbel-video", false},
        {f.home / "MyApplications" / "orbel-video", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppMover::isInApplicationsFolder(c.bundle, environment), c.installed) << c.bundle;
    }

    // moveIfNecessary() has to come to the same verdict by itself and return before it asks
    // anything.
    environment.bundle = f.applications / "orbel-video-0.1";
    AppMover::moveIfNecessary(environment);
    EXPECT_TRUE(f.questions.empty());
}

TEST(AppMoverTest, ThePreferredLocationIsTheExistingFolderWithTheMostEntries) {
    MoverFixture f;
    const fs::path missing = f.home / "nowhere";
    const fs::path link = f.home / "apps-link";
    fs::create_directory_symlink(f.applications, link);
    // Makes files named e0, e1 and so on, since only the number of entries in a folder matters.
    auto fill = [](const fs::path& folder, int entries) {
        for (int i = 0; i < entries; ++i) writeFile(folder / ("e" + std::to_string(i)), "");
    };

    EXPECT_EQ(AppMover::preferredInstallLocation({missing}), std::nullopt);
    EXPECT_EQ(AppMover::preferredInstallLocation({}), std::nullopt);
    // Equal counts: the later folder wins.
    EXPECT_EQ(AppMover::preferredInstallLocation({f.applications, f.opt}), fs::canonical(f.opt));
    EXPECT_EQ(AppMover::preferredInstallLocation({f.opt, f.applications}), fs::canonical(f.applications));
    fill(f.applications, 3);
    fill(f.opt, 1);
    // Three entries against one: the earlier folder wins although opt comes last, and the missing
    // folder between them is passed over.
    EXPECT_EQ(AppMover::preferredInstallLocation({f.applications, missing, f.opt}), fs::canonical(f.applications));
    // Links are resolved; a file is not a folder.
    writeFile(f.home / "plain-file", "");
    // The link leads to the three entries of applications, against one in opt. The answer is the
    // real folder, not the link, and the plain file is passed over.
    EXPECT_EQ(AppMover::preferredInstallLocation({f.opt, link, f.home / "plain-file"}), fs::canonical(f.applications));
}

TEST(AppMoverTest, TheQuestionNamesTheApplicationAndTheAdministratorPrompt) {
    const AppMoverQuestion plain = AppMover::question("Orbel Video", false);
    EXPECT_EQ(plain.messageText, "Move to Applications folder");
    EXPECT_EQ(plain.informativeText,
              "Orbel Video needs to move to your Applications folder in order to work properly.");
    EXPECT_EQ(plain.buttons, (std::vector<std::string>{"Move to Applications Folder", "Do Not Move"}));
    // An empty name becomes "The App", and the flag adds the sentence about the password after the
    // usual text.
    EXPECT_EQ(AppMover::question("", true).informativeText,
              "The App needs to move to your Applications folder in order to work properly. You need to "
              "authenticate with your administrator password to complete this step.");
}

// The plain way through: one question, answered with yes, in a writable folder. The relaunch is
// the only event, so terminate() is not called separately here.
TEST(AppMoverTest, MovingCopiesTheBundleRemovesTheSourceAndRelaunchesFromTheDestination) {
    MoverFixture f;
    writeFile(f.opt / "other-app", ""); // /opt has the most entries
    f.answers = {1000};
    AppMover::moveIfNecessary(f.environment());

    // The chosen folder comes back resolved, so the expected path is built from the resolved one
    // too; the temporary folder may itself lie behind a link.
    const fs::path destination = fs::canonical(f.opt) / "orbel-video-0.1";
    ASSERT_EQ(f.questions.size(), 1u);
    // The folder is writable, so the question must not speak of the administrator.
    EXPECT_EQ(f.questions[0].informativeText.find("administrator"), std::string::npos);
    EXPECT_EQ(readFile(destination / "share" / "orbel-video" / "notes.txt"), "resources\n");
    // 0100 is the owner's right to execute; without it the copy could not be started.
    EXPECT_EQ(ov::test::fileMode(destination / "bin" / "orbel-video") & 0100, 0100) << "modes are kept";
    EXPECT_FALSE(fs::exists(f.source));
    // The moved copy's program is started: the source and its layout are gone by then.
    EXPECT_EQ(f.events, (std::vector<std::string>{"relaunch " + (destination / "bin" / "orbel-video").string()}));
}

TEST(AppMoverTest, DoNotMoveLeavesEverythingAsItWas) {
    MoverFixture f;
    f.answers = {1001};
    AppMover::moveIfNecessary(f.environment());
    EXPECT_EQ(f.questions.size(), 1u);
    EXPECT_TRUE(fs::exists(f.source / "bin" / "orbel-video"));
    // The folder that would have been chosen has not received even part of a copy.
    EXPECT_TRUE(fs::is_empty(f.opt));
    EXPECT_TRUE(f.events.empty());
}

TEST(AppMoverTest, ARunningCopyAtTheDestinationIsBroughtForwardAndNothingIsCopied) {
    MoverFixture f;
    // A copy of the application already installed and running: a real process whose
    // executable lies in the destination bundle.
    const fs::path installed = f.opt / "orbel-video-0.1";
    fs::create_directories(installed / "bin");
    // A copied binary, not a script: a script's process has the shell as its executable, which
    // lies outside the bundle, and the copy would not be seen as running.
    fs::copy_file("/bin/sleep", installed / "bin" / "orbel-video");
    writeFile(installed / "marker", "old copy\n");
    const pid_t running = ::fork();
    if (running == 0) {
        const std::string program = (installed / "bin" / "orbel-video").string();
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The child replaces itself with the program in its own time, so the test waits until the copy
    // is seen to run before it starts the move.
    ASSERT_TRUE(ov::test::waitUntil([&] { return ov::platform::AppBundle::isRunning(installed); }));

    f.answers = {1000};
    AppMover::moveIfNecessary(f.environment());
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    EXPECT_EQ(f.events,
              (std::vector<std::string>{"open " + (fs::canonical(installed) / "bin" / "orbel-video").string()}));
    // The marker shows that the running copy was neither replaced nor sent to the trash, and the
    // source must still be there as well.
    EXPECT_EQ(readFile(installed / "marker"), "old copy\n");
    EXPECT_TRUE(fs::exists(f.source / "bin" / "orbel-video"));
    EXPECT_FALSE(ov::platform::AppBundle::isRunning(installed));
}

TEST(AppMoverTest, AnInstalledCopyThatDoesNotRunGoesToTheTrashFirst) {
    MoverFixture f;
    const fs::path installed = f.opt / "orbel-video-0.1";
    // Only a marker and no program, so nothing can be running from this bundle and it may be
    // replaced.
    writeFile(installed / "marker", "old copy\n");
    f.answers = {1000};
    AppMover::moveIfNecessary(f.environment());

    EXPECT_FALSE(fs::exists(installed / "marker"));
    EXPECT_TRUE(fs::exists(installed / "bin" / "orbel-video"));
    // The freedesktop trash of the temporary home holds the old copy and its record.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The variable points into the test's private folders. The check is fatal because a path
    // cannot be built from a null pointer.
    ASSERT_NE(dataHome, nullptr);
    const fs::path trash = fs::path(dataHome) / "Trash";
    // The old copy keeps its name and contents in "files", while the record in "info" notes where
    // it came from, so that a desktop can restore it.
    EXPECT_EQ(readFile(trash / "files" / "orbel-video-0.1" / "marker"), "old copy\n");
    EXPECT_NE(readFile(trash / "info" / "orbel-video-0.1.trashinfo").find("Path="), std::string::npos);
    EXPECT_EQ(f.events.size(), 1u);
}

TEST(AppMoverTest, AFailedCopyStopsAndKeepsTheSource) {
    MoverFixture f;
    auto environment = f.environment();
    bool copied = false;
    // Reports a failure without writing anything; the flag proves that the copy was tried and that
    // the move did not stop earlier for another reason.
    environment.copy = [&](const fs::path&, const fs::path&) {
        copied = true; // the disk filled up half way
        return false;
    };
    f.answers = {1000};
    AppMover::moveIfNecessary(environment);
    EXPECT_TRUE(fs::exists(f.source / "bin" / "orbel-video"));
    EXPECT_TRUE(copied);
    // The source may be deleted and the copy started only after a complete copy, so a failure
    // leaves no event at all.
    EXPECT_TRUE(f.events.empty()) << "no relaunch, no terminate";

    // The real copy refuses to write over something that is there.
    writeFile(f.home / "taken", "");
    // A file at the destination makes the copy return false, and the file stays as it was.
    EXPECT_FALSE(ov::platform::AppBundle::copy(f.source, f.home / "taken"));
    EXPECT_EQ(readFile(f.home / "taken"), "");
}

TEST(AppMoverTest, AnUnwritableFolderAsksForTheAdministratorAndACancelledPromptAsksAgain) {
    MoverFixture f;
    auto environment = f.environment();
    environment.isWritable = [](const fs::path&) { return false; };
    // The first prompt is cancelled, the second runs and fails. A cancelled prompt leads back to
    // the question; a failed install ends the application.
    std::vector<AuthorizedInstallResult> results = {{.cancelled = true, .succeeded = false},
                                                    {.cancelled = false, .succeeded = false}};
    environment.authorizedInstall = [&](const fs::path& destination, const fs::path&) {
        f.events.push_back("authorized " + destination.string());
        // Taken from the front, so exactly two prompts are provided for, one for each answer
        // below.
        const auto result = results.front();
        results.erase(results.begin());
        return result;
    };
    // Yes both times: the cancelled prompt brings a second question, which needs an answer of its
    // own.
    f.answers = {1000, 1000};
    AppMover::moveIfNecessary(environment);

    const std::string destination = (fs::canonical(f.opt) / "orbel-video-0.1").string();
    ASSERT_EQ(f.questions.size(), 2u);
    // The folder cannot be written to, so the question has to announce the password before the
    // prompt appears.
    EXPECT_NE(f.questions[0].informativeText.find("administrator password"), std::string::npos);
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"authorized " + destination, "authorized " + destination, "terminate"}));
    EXPECT_TRUE(fs::exists(f.source)) << "a failed install deletes nothing";
}

TEST(AppMoverTest, TheAdministratorsInstallRunsAFixedArgumentListThroughTheDesktopsPrompt) {
    const fs::path folder = ov::test::makeTempDir("ov-pkexec");
    const fs::path record = folder / "arguments";
    const fs::path standIn = folder / "pkexec";
    // The stand-in records its arguments one a line and answers with the status it is told.
    writeFile(standIn,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\nexit $(cat '" +
                  (folder / "status").string() + "')\n",
              fs::perms::owner_all);
    ::setenv("OV_PKEXEC", standIn.c_str(), 1);
    // The spaces and both kinds of quotes would be split or swallowed by a shell. If they arrive
    // unchanged, the arguments were passed as a list.
    const fs::path destination = "/opt/orbel video 'x\"";
    const fs::path source = "/home/u/Downloads/orbel video 'x\"";

    struct Case {
        const char* status;
        bool cancelled;
        bool succeeded;
    };
    // 126 is pkexec's status for a prompt that the user dismissed, 127 for a missing authorization
    // or another error. Only the first counts as cancelled, which makes the mover ask again; 0 is
    // success.
    for (const Case& c : {Case{"0", false, true}, Case{"126", true, false}, Case{"127", false, false}}) {
        // The script appends to the record, so the lines of the case before must go first.
        fs::remove(record);
        writeFile(folder / "status", c.status);
        const auto result = ov::platform::AppBundle::authorizedInstall(destination, source);
        EXPECT_EQ(result.cancelled, c.cancelled) << c.status;
        EXPECT_EQ(result.succeeded, c.succeeded) << c.status;
        // The prompt is expected to run the present program again, which here is the test itself,
        // with the destination before the source.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        EXPECT_EQ(readFile(record),
                  self + "\n--install-bundle\n" + destination.string() + "\n" + source.string() + "\n");
    }
    EXPECT_FALSE(ov::platform::AppBundle::authorizedInstall("", source).succeeded);
    ::unsetenv("OV_PKEXEC");
    fs::remove_all(folder);
}

TEST(AppMoverTest, ThePrivilegedHalfReplacesOnlyABundleOfTheSameName) {
    const fs::path home = ov::test::makeTempDir("ov-privileged");
    const fs::path source = home / "Downloads" / "orbel-video-0.1";
    const fs::path destination = home / "opt" / "orbel-video-0.1";
    writeFile(source / "bin" / "orbel-video", "new\n", fs::perms::owner_all);
    // Has the same name as the source, so it may be replaced. It is replaced whole, not merged,
    // which is why the stale file must be gone afterwards.
    writeFile(destination / "stale-file", "old\n");

    EXPECT_EQ(ov::platform::AppBundle::privilegedInstall(destination, source), 0);
    EXPECT_FALSE(fs::exists(destination / "stale-file"));
    EXPECT_EQ(readFile(destination / "bin" / "orbel-video"), "new\n");

    struct Refused {
        fs::path destination;
        fs::path source;
    };
    // This half replaces whatever stands at the destination, with the administrator's rights, so a
    // wrong path could cost a whole folder: with home/opt as the destination, everything in it
    // would go. Each pair breaks one rule and must be answered with 2, where a completed install
    // gives 0.
    for (const Refused& r : {Refused{home / "opt", source},                            // another name
                             Refused{"opt/orbel-video-0.1", source},                   // not absolute
                             Refused{home / "opt" / ".." / "orbel-video-0.1", source}, // not plain
                             Refused{"/orbel-video-0.1", "/tmp/orbel-video-0.1"},      // the root's
                             Refused{source / "bin" / "orbel-video-0.1", source}}) {   // inside itself
        EXPECT_EQ(ov::platform::AppBundle::privilegedInstall(r.destination, r.source), 2) << r.destination;
    }
    // The install made above is still there after all the refusals.
    EXPECT_TRUE(fs::exists(destination / "bin" / "orbel-video"));

    // Writable arrays and a closing null pointer, the form in which main() receives its arguments.
    char name[] = "orbel-video";
    char other[] = "--help";
    char* launch[] = {name, other, nullptr};
    // No value means that this is an ordinary start and the program should go on; a value would be
    // the status to exit with.
    EXPECT_EQ(ov::platform::AppBundle::runPrivilegedInstallIfAsked(2, launch), std::nullopt);
    fs::remove_all(home);
}

TEST(AppMoverTest, TheNewCopyStartsOnlyOnceTheOldProcessHasEnded) {
    const fs::path folder = ov::test::makeTempDir("ov-relaunch");
    const fs::path marker = folder / "started";
    const fs::path program = folder / "new-copy";
    // The new copy is a script that leaves a file behind, so its start can be seen from outside.
    writeFile(program, "#!/bin/sh\ntouch '" + marker.string() + "'\n", fs::perms::owner_all);

    const pid_t old = ::fork();
    if (old == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Has to return while the old process still runs, since the checks and the kill come after it.
    ASSERT_TRUE(ov::platform::AppBundle::startAfterExit(old, program));
    // Gives a start that comes too early the time to show itself before the marker is looked for.
    ov::test::spinEventLoop(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(marker)) << "started while the old process still ran";
    ::kill(old, SIGKILL); // left unreaped a moment: an ended process that waits counts as gone
    EXPECT_TRUE(ov::test::waitUntil([&] { return fs::exists(marker); }));
    ::waitpid(old, nullptr, 0);
    fs::remove_all(folder);
}

TEST(AppMoverTest, TheProgramToStartIsFoundInTheCopyByTheOriginalsLayout) {
    using ov::platform::AppBundle::executableIn;
    struct Case {
        fs::path bundle;
        // The original bundle. The way from here to the executable is what gets repeated inside
        // the copy.
        fs::path reference;
        fs::path executable;
        fs::path expected;
    };
    // From ".../orbel-video-0.1" to ".../orbel-video-0.1/bin/orbel-video" the way is
    // "bin/orbel-video", which is put behind "/opt/orbel-video-0.1". A closing slash or a "./"
    // makes no difference. "/usr/bin/other" lies outside the original, so the copy's own path is
    // returned.
    const Case cases[] = {
        {"/opt/orbel-video-0.1", "/home/u/dl/orbel-video-0.1", "/home/u/dl/orbel-video-0.1/bin/orbel-video",
         "/opt/orbel-video-0.1/bin/orbel-video"},
        {"/opt/orbel-video-0.1", "/home/u/dl/orbel-video-0.1/", "/home/u/dl/orbel-video-0.1/./bin/orbel-video",
         "/opt/orbel-video-0.1/bin/orbel-video"},
        // One file (an AppImage, a lone executable): the copy itself.
        {"/home/u/Applications/orbel.AppImage", "/home/u/dl/orbel.AppImage", "/home/u/dl/orbel.AppImage",
         "/home/u/Applications/orbel.AppImage"},
        {"/opt/orbel-video-0.1", "/home/u/dl/orbel-video-0.1", "/usr/bin/other", "/opt/orbel-video-0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(executableIn(c.bundle, c.reference, c.executable), c.expected) << c.executable;
    }
}

// The whole move with nothing replaced: a program laid out as a downloaded bundle moves itself
// into the applications folder, deletes where it was, ends, and its copy starts from the new
// place.
TEST(AppMoverTest, AMovedBundleEndsAndItsCopyStartsFromTheApplicationsFolder) {
    const fs::path home = ov::test::makeTempDir("ov-real-move");
    const fs::path source = home / "Downloads" / "ov-app-mover-probe-1.0";
    const fs::path applications = home / "Applications";
    const fs::path marker = home / "started-from";
    fs::create_directories(source / "bin");
    fs::create_directories(applications);
    // A program built along with the tests; it is copied so that the move deletes this copy and
    // not the built one.
    fs::copy_file(ov::test::binaryDir() / "tests" / "ov-app-mover-probe", source / "bin" / "ov-app-mover-probe");
    writeFile(source / "share" / "notes.txt", "resources\n");

    ::setenv("OV_MOVER_MARKER", marker.c_str(), 1);
    const std::string program = (source / "bin" / "ov-app-mover-probe").string();
    // The marker's path was put into the environment before the fork, so the child inherits it and
    // can pass it on to the copy it starts. The parent removes it from its own environment
    // afterwards.
    const pid_t mover = ::fork();
    if (mover == 0) {
        ::execl(program.c_str(), program.c_str(), "--move", applications.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::unsetenv("OV_MOVER_MARKER");
    int status = -1;
    // With WNOHANG the call gives 0 while the program runs and its id once it has ended, which
    // also collects it. A second wait is therefore needed only after the kill.
    if (!ov::test::waitUntil([&] { return ::waitpid(mover, &status, WNOHANG) == mover; }, std::chrono::seconds(30))) {
        ::kill(mover, SIGKILL);
        ::waitpid(mover, &status, 0);
        ADD_FAILURE() << "the moving program did not end";
    }
    // Both must hold: the exit status means something only if the program ended by itself and not
    // by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    const fs::path moved = fs::canonical(applications) / "ov-app-mover-probe-1.0";
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(readFile(moved / "share" / "notes.txt"), "resources\n");
    // Waits for content and not for the file alone, which can exist for a moment before the path
    // is written into it.
    ASSERT_TRUE(ov::test::waitUntil([&] { return !readFile(marker).empty(); }, std::chrono::seconds(30)))
        << "the moved copy never started";
    // The text must be the path in the new place, which shows that the moved copy was started and
    // not the original.
    EXPECT_EQ(readFile(marker), (moved / "bin" / "ov-app-mover-probe").string());
    fs::remove_all(home);
}
