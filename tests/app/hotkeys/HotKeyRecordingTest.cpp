#include "app/PushNotificationManager.h"
#include "app/ShellServices.h"
#include "app/ShortcutsManager.h"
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

// On the tests' X server: the start/stop hot key (Alt+S, typed with xdotool) starts a real screen
// recording through the recording manager and stops it; at the stop the link is on the
// clipboard and the desktop's notification daemon gets the recording's notification.
TEST(HotKeyRecordingTest, TheStartStopKeyStartsAndStopsARecordingAndTheDesktopIsTold) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    if (!std::getenv("PULSE_SERVER") || !LocalObjectStore::available()) {
        GTEST_SKIP() << "needs the sound server and the object store; ./test.sh starts them";
    }
    FakeNotificationServer daemon;
    ASSERT_TRUE(daemon.isRunning());
    daemon.use();

    const auto root = makeTempDir("ov-hotkey-recording");
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.useAsBackend();
    UploadStack upload(root / "store");
    auto& uploads = upload.uploads;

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
    PushNotificationManager notifications(std::move(push));

    RecordingManagerEnvironment env = quickRecordingEnvironment(root);
    env.system.showRecordingCompletedNotification = [&](const std::optional<std::string>& url,
                                                        const std::optional<std::string>& shareURL) {
        notifications.showRecordingCompletedNotification(url, shareURL);
    };
    upload.connect(env);
    auto manager = RecordingManager::create(std::move(env));
    RecordingManager::setShared(manager);
    QGuiApplication::clipboard()->clear();

    platform::UserDefaults defaults(root / "defaults.json");
    platform::KeyboardShortcuts shortcuts(&platform::KeyboardShortcuts::makeXGrabber, defaults);
    ShortcutsManager::registerShortcuts(shortcuts);
    ASSERT_TRUE(shortcuts.isLive(ShortcutName::startStopRecording));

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

    uploads->cancelUpload(true);
    RecordingManager::setShared(nullptr);
    spinEventLoop(200ms);
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace ov::test
