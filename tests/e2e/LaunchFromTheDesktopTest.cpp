// Starting from the desktop gives the application ./run.sh gives: the menu entry and the autostart
// entry run the launcher, which starts the bundled local back end (and object store) before the
// application when no back end is configured. Each command runs alone in a fresh login's
// environment, twice, with a back end that was stopped in between.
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

    fs::path home;
    std::string service;
    const std::string token = "login-token";
    std::unique_ptr<ApplicationProcess> app;
};

TEST_F(LaunchFromTheDesktopTest, TheMenuAndTheLoginStartTheSameSignedInApplicationWithItsVideos) {
    // What an earlier session left: the account and a video at the local back end, the user's
    // record and token (in the keyring), launch at login on.
    {
        LocalBackend earlier(backendFolder());
        ASSERT_TRUE(earlier.isRunning());
        earlier.addAccount({{"email", "login@example.com"}, {"authentication_token", token}, {"api_key", "login-key"}});
        earlier.addLibraryVideo({{"email", "login@example.com"}, {"title", "Earlier recording"}, {"rendered", true}});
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

} // namespace
} // namespace ov::test
