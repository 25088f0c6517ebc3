#include "app/PushNotificationManager.h"
#include "app/ShellServices.h"
#include "app/ShortcutsManager.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "capture/RecordingManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/KeyboardShortcuts.h"
#include "platform/UserDefaults.h"
#include "platform/system/DesktopNotifications.h"
#include "platform/system/Process.h"
#include "support/FakeNotificationServer.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "support/UploadStack.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

void typeKeys(const std::string& keys) {
    const auto run = platform::Process::run("/usr/bin/xdotool", {"key", keys});
    ASSERT_TRUE(run.succeeded()) << run.describeFailure("xdotool");
}

// On the tests' X server: the start/stop hot key (Alt+S, typed with xdotool) acts on a real
// screen recording through the recording manager, and at the stop the link is on the clipboard
// and the desktop's notification daemon gets the recording's notification. The keys are the
// application's, grabbed on the server, and the shell's switches reach them.
class HotKeyRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
        if (!std::getenv("PULSE_SERVER") || !LocalObjectStore::available()) {
            GTEST_SKIP() << "needs the sound server and the object store; ./test.sh starts them";
        }
        User user; // signed in, as the keys are registered for a signed-in user
        user.email = "keys@example.test";
        user.userID = 7;
        user.authToken = "token";
        UserManager::shared().setCurrentUser(user);
        UserManager::shared().waitForPendingWrites();
        ASSERT_TRUE(daemon.isRunning());
        daemon.use();
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
        upload = std::make_unique<UploadStack>(root / "store");

        PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
        PreferenceManager::shared().recordingPreferences.isCamEnabled = false;

        PushNotificationManager::Environment push;
        push.notificationsAvailable = [] { return platform::DesktopNotifications::shared().isAvailable(); };
        push.notify = [](const std::string& title, const std::string& body) {
            platform::DesktopNotifications::shared().notify(title, body);
        };
        push.copyLink = [](const std::string& url, const std::optional<std::string>& shareURL) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(shareURL.value_or(url)));
        };
        push.deliveryDelay = 100ms;
        notifications = std::make_unique<PushNotificationManager>(std::move(push));

        RecordingManagerEnvironment env = quickRecordingEnvironment(root);
        env.system.showRecordingCompletedNotification = [this](const std::optional<std::string>& url,
                                                               const std::optional<std::string>& shareURL) {
            notifications->showRecordingCompletedNotification(url, shareURL);
        };
        // The recording's keys through the shell, as the composition wires them.
        env.system.enableHotKeys = [](const std::vector<std::string>& names) {
            for (const auto& name : names) ShellServices::call(ShellServices::shared().setShortcutEnabled, name, true);
        };
        env.system.disableShortcuts = [] { ShellServices::call(ShellServices::shared().disableShortcuts); };
        upload->connect(env);
        manager = RecordingManager::create(std::move(env));
        RecordingManager::setShared(manager);
        QGuiApplication::clipboard()->clear();

        // The shell's switches act on this registry, as the composition wires them.
        auto& services = ShellServices::shared();
        services.registerShortcuts = [this] { ShortcutsManager::registerShortcuts(*shortcuts); };
        services.setShortcutEnabled = [this](const std::string& name, bool enabled) {
            ShortcutsManager::setShortcutEnabled(*shortcuts, name, enabled);
        };
        services.disableShortcuts = [this] { ShortcutsManager::disableShortcuts(*shortcuts); };
        ShortcutsManager::registerShortcuts(*shortcuts);
        ASSERT_TRUE(shortcuts->isLive(ShortcutName::startStopRecording));
    }

    void TearDown() override {
        if (manager && manager->isRecordingInProgress()) {
            post(NotificationName::startStopRecording, true);
            waitUntil([&] { return !manager->isRecordingInProgress(); }, 30s);
        }
        if (upload) upload->uploads->cancelUpload(true);
        RecordingManager::setShared(nullptr);
        ShellServices::shared() = {};
        WindowManager::resetShared();
        spinEventLoop(200ms);
        shortcuts.reset(); // its grabs go before the next test's
        UserManager::shared().setCurrentUser(std::nullopt);
        UserManager::shared().waitForPendingWrites();
        defaults.synchronize();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root = makeTempDir("ov-hotkey-recording");
    FakeNotificationServer daemon;
    LocalBackend backend;
    std::unique_ptr<UploadStack> upload;
    std::unique_ptr<PushNotificationManager> notifications;
    std::shared_ptr<RecordingManager> manager;
    platform::UserDefaults defaults{root / "defaults.json"};
    std::unique_ptr<platform::KeyboardShortcuts> shortcuts =
        std::make_unique<platform::KeyboardShortcuts>(&platform::KeyboardShortcuts::makeXGrabber, defaults);
};

TEST_F(HotKeyRecordingTest, TheStartStopKeyStartsAndStopsARecordingAndTheDesktopIsTold) {
    typeKeys("alt+s");
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 30s)) << "the hot key started nothing";
    spinEventLoop(2s);
    typeKeys("alt+s");
    ASSERT_TRUE(waitUntil([&] { return !manager->isRecordingInProgress(); }, 30s)) << "the hot key stopped nothing";

    ASSERT_TRUE(waitUntil([&] { return !daemon.notifications.empty(); }, 10s)) << "no desktop notification";
    EXPECT_EQ(daemon.notifications[0].title, "Video recorded successfully");
    EXPECT_EQ(daemon.notifications[0].body, "URL has been copied to clipboard");
    // The local back end's share address of the registered recording.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().rfind(backend.baseURL() + "share/", 0), 0u)
        << QGuiApplication::clipboard()->text().toStdString();
}

// A sign-out while the key's recording runs leaves the recording going and the key on: typed
// again it stops that recording. Once it has ended, a signed-out application grabs nothing:
// the key starts no recording.
TEST_F(HotKeyRecordingTest, AfterASignOutTheKeyStopsTheRecordingThatGoesOnAndThenStartsNothing) {
    WindowManager::shared().mainWindow(); // the shell's sign-out reactions
    typeKeys("alt+s");
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 30s)) << "the hot key started nothing";
    post(NotificationName::logOut);
    ASSERT_FALSE(UserManager::shared().isLoggedIn());
    spinEventLoop(1s);
    ASSERT_TRUE(manager->isRecordingInProgress()) << "the sign-out keeps the recording";
    EXPECT_TRUE(shortcuts->isLive(ShortcutName::startStopRecording));

    typeKeys("alt+s");
    ASSERT_TRUE(waitUntil([&] { return !manager->isRecordingInProgress(); }, 30s))
        << "the hot key no longer stops the recording after the sign-out";
    ASSERT_TRUE(waitUntil([&] { return manager->phase() == RecordingPhase::idle; }, 30s));
    EXPECT_FALSE(shortcuts->isLive(ShortcutName::startStopRecording)) << "signed out, no key is grabbed";
    typeKeys("alt+s");
    spinEventLoop(2s);
    EXPECT_FALSE(manager->isRecordingInProgress()) << "signed out, the key started a recording";
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
}

} // namespace
} // namespace ov::test
