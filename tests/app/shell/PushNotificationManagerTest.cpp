/*
 * Runs PushNotificationManager against an environment of lambdas: token reports, icon requests and
 * copied links land in the fixture's members, while notifications go through the real
 * DesktopNotifications to a fake server on the session bus. Each test builds its manager from
 * environment(), drives it directly and compares what was recorded. Authorisation answers and
 * notifications may arrive later, so the tests wait on the event loop before they judge them. The
 * defaults and the notification centre are process-wide, which is why SetUp resets both.
 */
#include "app/PushNotificationManager.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/system/DesktopNotifications.h"
#include "support/FakeNotificationServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The defaulted comparison lets EXPECT_EQ compare whole vectors, so a surplus report or a wrong
// order fails too.
struct Report {
    std::optional<std::string> oldToken;
    std::string newToken;
    bool operator==(const Report&) const = default;
};

class PushNotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateUserFolders();
        // The token is kept in the standard defaults; one left by an earlier test would break the
        // expectation that the first manager starts with none.
        platform::UserDefaults::resetStandard();
        platform::NotificationCenter::defaultCenter().removeAllObservers();
    }
    // Observers may capture a test's locals by reference, as the fcmToken one does, so none may
    // stay registered for the next test.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeAllObservers(); }

    PushNotificationManager::Environment environment() {
        PushNotificationManager::Environment env;
        env.isLoggedIn = [] { return true; };
        env.reportToken = [this](const std::optional<std::string>& oldToken, const std::string& newToken) {
            reports.push_back({oldToken, newToken});
        };
        env.showNotificationIcon = [this] { ++icons; };
        env.notificationsAvailable = [] { return platform::DesktopNotifications::shared().isAvailable(); };
        env.notify = [](const std::string& title, const std::string& body) {
            platform::DesktopNotifications::shared().notify(title, body);
        };
        // Stands in for the clipboard: it records the share link when there is one, else the
        // video's own address.
        env.copyLink = [this](const std::string& url, const std::optional<std::string>& shareURL) {
            copied.push_back(shareURL.value_or(url));
        };
        // Short enough for the 100 ms and 150 ms spins below to outlast it.
        env.deliveryDelay = 50ms;
        return env;
    }

    std::vector<Report> reports;
    std::vector<std::string> copied;
    int icons = 0;
};

TEST_F(PushNotificationManagerTest, TheFirstTokenReportSendsTheNewTokenAsTheOldOneAndTheTokenIsKept) {
    std::vector<std::string> posted;
    observe(NotificationName::fcmToken, ObserverQueue::posting,
            [&](const platform::UserInfo& info) { posted.push_back(info.at("token")); });
    PushNotificationManager manager(environment());
    EXPECT_EQ(manager.currentToken(), std::nullopt);
    // A missing token is neither reported nor posted: the lists below hold only t1 and t2, and t1
    // is reported with no old token.
    manager.tokenDidChange(std::nullopt);
    manager.tokenDidChange("t1");
    manager.tokenDidChange("t2");
    EXPECT_EQ(reports, (std::vector<Report>{{std::nullopt, "t1"}, {"t1", "t2"}}));
    EXPECT_EQ(posted, (std::vector<std::string>{"t1", "t2"}));
    // The literal key pins where the token is stored, which is what a restarted manager reads.
    EXPECT_EQ(platform::UserDefaults::standard().stringValue("FCM_TOKKEN_KEY"), "t2");

    // The next start begins from the stored token.
    PushNotificationManager restarted(environment());
    EXPECT_EQ(restarted.currentToken(), "t2");

    restarted.handleRemoteMessage({{"gcm.message_id", "1"}});
    EXPECT_TRUE(waitUntil([&] { return icons == 1; })) << "the tray icon shows the notification image";
}

TEST_F(PushNotificationManagerTest, ARecordingsNotificationReachesTheDesktopWithItsTexts) {
    FakeNotificationServer daemon;
    ASSERT_TRUE(daemon.isRunning()) << "needs a session bus: ./test.sh runs the tests inside one";
    // The server must be in use before the manager asks for authorisation, since the answer
    // depends on whether a service is there.
    daemon.use();
    PushNotificationManager manager(environment());

    std::optional<bool> authorised;
    manager.checkAuthorizationStatus([&](bool answer) { authorised = answer; });
    ASSERT_TRUE(waitUntil([&] { return authorised.has_value(); }));
    EXPECT_TRUE(*authorised);

    // Without the video's address: no clipboard change and no notification.
    manager.showRecordingCompletedNotification(std::nullopt, "https://example.test/share/1");
    manager.showRecordingCompletedNotification("https://example.test/video/1", "https://example.test/share/1");
    EXPECT_EQ(copied, std::vector<std::string>{"https://example.test/share/1"});
    ASSERT_TRUE(waitUntil([&] { return !daemon.notifications.empty(); }));
    // One notification has come already; spinning past the delivery delay gives a second one time
    // to appear, so the count also shows that the call without an address sent none.
    spinEventLoop(100ms);
    ASSERT_EQ(daemon.notifications.size(), 1u);
    EXPECT_EQ(daemon.notifications[0].appName, "Orbel Video");
    EXPECT_EQ(daemon.notifications[0].title, "Video recorded successfully");
    EXPECT_EQ(daemon.notifications[0].body, "URL has been copied to clipboard");
    EXPECT_EQ(daemon.notifications[0].hints["desktop-entry"], "orbel-video");

    // A recording recovered at start: the same road, its own texts naming the recording.
    manager.showRecoveredRecordingNotification(std::nullopt, "https://example.test/share/2", "Demo");
    manager.showRecoveredRecordingNotification("https://example.test/video/2", std::nullopt, "Demo");
    EXPECT_EQ(copied, (std::vector<std::string>{"https://example.test/share/1", "https://example.test/video/2"}));
    ASSERT_TRUE(waitUntil([&] { return daemon.notifications.size() > 1; }));
    spinEventLoop(100ms);
    ASSERT_EQ(daemon.notifications.size(), 2u);
    EXPECT_EQ(daemon.notifications[1].title, "Recording recovered");
    EXPECT_EQ(daemon.notifications[1].body,
              "Demo was recovered after Orbel Video ended unexpectedly. URL has been copied to clipboard");
}

TEST_F(PushNotificationManagerTest, WithoutANotificationServiceTheLinkIsStillCopied) {
    // Points the notifications at a bus name that nobody owns, so the authorisation answer is
    // false; the optional tells that answer from none yet.
    ScopedEnv none("OV_NOTIFICATIONS_SERVICE", "org.orbelvideo.test.NobodyHere");
    PushNotificationManager manager(environment());
    std::optional<bool> authorised;
    manager.checkAuthorizationStatus([&](bool answer) { authorised = answer; });
    ASSERT_TRUE(waitUntil([&] { return authorised.has_value(); }));
    EXPECT_FALSE(*authorised);
    manager.showRecordingCompletedNotification("https://example.test/video/2", std::nullopt);
    EXPECT_EQ(copied, std::vector<std::string>{"https://example.test/video/2"});
    spinEventLoop(150ms); // the notification is tried and goes nowhere
}

} // namespace
} // namespace ov::test
