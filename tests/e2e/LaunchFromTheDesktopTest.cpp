// Starting from the desktop gives the application ./run.sh gives: the menu entry and the autostart
// entry run the launcher, which starts the bundled local back end (and object store) before the
// application when no back end is configured. Each command runs alone in a fresh login's
// environment, twice, with a back end that was stopped in between.
#include "e2e/RoadScreen.h"

#include "backend/BackendTestSupport.h"
#include "backend/Keychain.h"
#include "backend/UserManager.h"
#include "foundation/FlagDefaults.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/system/LaunchAtLogin.h"
#include "platform/system/Process.h"
#include "support/ApplicationProcess.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Whether no process holds the lock of a back end's folder.
bool lockIsFree(const fs::path& lock) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class LaunchFromTheDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!hasXServer() || !LocalObjectStore::available()) {
            GTEST_SKIP() << "needs the tests' X server and object store: run ./test.sh";
        }
        home = std::getenv("HOME"); // the test's own, fresh for each test
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        service = useUniqueKeychainService();
        // What only a test needs of the settings file: its own keychain service.
        fs::create_directories(home / ".config" / "orbel-video");
        std::ofstream(home / ".config" / "orbel-video" / "orbel-video.conf")
            << "[General]\napp_identifier=" << service << "\n";
    }

    void TearDown() override {
        app.reset();
        for (const auto& account : {Keychain::authTokenAccount, Keychain::apiKeyAccount, Keychain::emailAccount}) {
            Keychain::deletePassword(service, account);
        }
    }

    std::map<std::string, std::string> loginEnvironment() const { return ApplicationProcess::loginEnvironment(home); }

    fs::path backendFolder() const { return home / ".local" / "share" / "orbel-video" / "local-backend"; }
    std::string log() const { return readText(home / "app.log"); }

    // The back end the launcher started, once it answers.
    std::unique_ptr<LocalBackend> launchersBackend() { return LocalBackend::serving(backendFolder(), 60s); }

    // The application asked the back end, with the user's token, for the user's videos: it is
    // signed in, and the answer lists `title`.
    void expectSignedInWithItsVideos(LocalBackend& backend, const std::string& title) {
        const bool asked = waitUntil(
            [&] {
                for (const auto& request : backend.requests()) {
                    if (request.queryFields()["authentication_token"] == token) return true;
                }
                spinEventLoop(200ms);
                return false;
            },
            60s);
        ASSERT_TRUE(asked) << "the application sent nothing with the user's token; log:\n" << log();
        platform::HttpExchangeRequest request;
        request.method = "GET";
        request.url = backend.baseURL() + "video/all_videos/0?email=login%40example.com&authentication_token=" + token;
        const auto answer = platform::performHttpExchange(request);
        ASSERT_TRUE(answer.isSuccess());
        const auto listed = json::parse(answer.value()->body, nullptr, false)["libraries"];
        ASSERT_TRUE(listed.is_array()) << answer.value()->body;
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed[0]["title"], title);
    }

    // What an earlier session left: the account at the local back end (with a rendered video
    // named `videoTitle`, when given), the user's record and token (in the keyring), the
    // onboarding done.
    void leaveASignedInSession(const std::optional<std::string>& videoTitle = std::nullopt) {
        {
            LocalBackend earlier(backendFolder());
            ASSERT_TRUE(earlier.isRunning());
            earlier.addAccount(
                {{"email", "login@example.com"}, {"authentication_token", token}, {"api_key", "login-key"}});
            if (videoTitle) {
                earlier.addLibraryVideo({{"email", "login@example.com"}, {"title", *videoTitle}, {"rendered", true}});
            }
            earlier.kill();
        }
        User user;
        user.email = "login@example.com";
        user.name = "Login";
        user.authToken = token;
        user.api_key = "login-key";
        UserManager::shared().setCurrentUser(user);
        setDidFinishedOnboarding(true);
        UserManager::resetShared(); // written before the application reads them
    }

    fs::path home;
    std::string service;
    const std::string token = "login-token";
    std::unique_ptr<ApplicationProcess> app;
};

TEST_F(LaunchFromTheDesktopTest, TheMenuAndTheLoginStartTheSameSignedInApplicationWithItsVideos) {
    // What an earlier session left: the account and a video, launch at login on (by default).
    ASSERT_NO_FATAL_FAILURE(leaveASignedInSession("Earlier recording"));

    // The menu entry, as ./run.sh installs it.
    const auto install =
        platform::Process::run("/bin/bash", {(ov::test::sourceDir() / "scripts" / "install-desktop-entry.sh").string(),
                                             (ov::test::binaryDir() / "src" / "orbel-video").string()});
    ASSERT_TRUE(install.succeeded()) << install.describeFailure("install-desktop-entry.sh");
    const auto menu = ApplicationProcess::entryCommand(home / ".local/share/applications/orbel-video.desktop");
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->program.filename(), platform::LaunchAtLogin::launcherName);

    app = std::make_unique<ApplicationProcess>(*menu, loginEnvironment(), home / "app.log");
    auto backend = launchersBackend();
    ASSERT_TRUE(backend) << "the launcher started no back end; log:\n" << log();
    ASSERT_NO_FATAL_FAILURE(expectSignedInWithItsVideos(*backend, "Earlier recording"));
    const fs::path autostart = home / ".config" / "autostart" / "orbel-video.desktop";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(autostart); }, 30s)) << "launch at login is on by default";
    const int port = backend->port();
    EXPECT_EQ(app->stop(), 0) << log();
    // The back end ends with the application.
    EXPECT_TRUE(waitUntil([&] { return lockIsFree(backendFolder() / "lock"); }, 30s));

    // The next login runs the autostart entry: the same launcher, the same back end and data.
    const auto login = ApplicationProcess::entryCommand(autostart);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->program, menu->program);
    app = std::make_unique<ApplicationProcess>(*login, loginEnvironment(), home / "app.log");
    backend = launchersBackend();
    ASSERT_TRUE(backend) << log();
    EXPECT_EQ(backend->port(), port) << "the port of the earlier run, so the addresses kept stay good";
    ASSERT_NO_FATAL_FAILURE(expectSignedInWithItsVideos(*backend, "Earlier recording"));
    EXPECT_EQ(app->stop(), 0) << log();
}

// After a signed-in start (the main window opens by itself under the icon), each click on the
// icon toggles the window, the first one included; a click elsewhere closes it and the next click
// on the icon opens it again.
TEST_F(LaunchFromTheDesktopTest, EveryClickOnTheIconAfterASignedInStartTogglesTheMainWindow) {
    if (!std::getenv("OV_TEST_TRAY")) GTEST_SKIP() << "needs the tests' tray";
    ASSERT_NO_FATAL_FAILURE(leaveASignedInSession());

    static constexpr QSize popoverSize{420, 520};
    static constexpr QSize iconSize{22, 22};
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        app =
            std::make_unique<ApplicationProcess>(ApplicationProcess::launcher(), loginEnvironment(), home / "app.log");
        ASSERT_TRUE(waitUntil([] { return road::windowOfSize(iconSize).has_value(); }, 60s)) << log();
        const QRect icon = road::windowOfSize(iconSize)->frame;
        ASSERT_TRUE(waitUntil([] { return road::windowOfSize(popoverSize).has_value(); }, 30s)) << log();
        spinEventLoop(1s); // settled under the icon
        for (const bool open : {false, true, false}) {
            road::click(icon.center()); // as a user clicks: at once where the pointer lands
            EXPECT_TRUE(waitUntil([&] { return road::windowOfSize(popoverSize).has_value() == open; }, 10s))
                << (open ? "the click on the icon did not open the window" : "the click did not close it");
        }
        road::click(QPoint(300, 700));
        road::clickTheApplication(icon.center());
        EXPECT_TRUE(waitUntil([] { return road::windowOfSize(popoverSize).has_value(); }, 10s))
            << "the first click after a click elsewhere";
        EXPECT_EQ(app->stop(), 0) << log();
    }
}

} // namespace
} // namespace ov::test
