#include "SignedInUser.h"
#include "app/NSMainWindow.h"
#include "app/PlaceholderScreens.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/Screenshots.h"
#include "platform/UserDefaults.h"
#include "platform/store/StoreEntities.h"
#include "platform/x11/DesktopWatcher.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScopeGuard>

#include <thread>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// The main window's screens follow the account: the sign-in screen while nobody is signed in,
// home once "Login Success" comes, sign-in again after "Log out", with sign-out's clean-up.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowManager::resetShared();
        registerPlaceholderScreens();
        setSignedIn(false);
        auto& services = ShellServices::shared();
        services = {};
        services.missingPermissions = [this] { return missing; };
        services.setShortcutEnabled = [this](const std::string& name, bool on) {
            log.push_back(std::string(on ? "enable " : "disable ") + name);
        };
        services.disableShortcuts = [this] { log.push_back("disable the hot keys but start/stop"); };
        services.updatePushToken = [this](const std::optional<std::string>& old, const std::string& now) {
            log.push_back("push token " + old.value_or("none") + " -> '" + now + "'");
        };
        for (WindowRole role : {WindowRole::preview, WindowRole::videoFlows, WindowRole::onboarding}) {
            WindowManager::shared().registerWindow(role, [](const std::any&) { return new QWidget; });
        }
        arrowColours = observe(NotificationName::changeArrowWidth, ObserverQueue::posting,
                               [this](const QColor& colour) { arrows.push_back(colour); });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(arrowColours);
        WindowManager::resetShared();
        ShellServices::shared() = {};
        setSignedIn(false);
        platform::UserDefaults::standard().remove(Defaults::didFinishedOnboarding.key);
        platform::UserDefaults::standard().remove(Defaults::fcmToken.key);
    }

    static NSMainWindow& window() { return WindowManager::shared().mainWindow(); }
    static std::string content() {
        return window().contentView() ? window().contentView()->objectName().toStdString() : "none";
    }

    Log log;
    std::vector<PrivacyPermission> missing;
    std::vector<QColor> arrows;
    platform::ObserverToken arrowColours = 0;
};

TEST_F(MainWindowTest, SignedOutShowsSignInAndLoginSuccessShowsHome) {
    WindowManager::shared().toggleMainWindow();
    EXPECT_EQ(content(), "SignedOutPlaceholder");
    EXPECT_EQ(window().size(), QSize(420, 520));
    // The screen fills the body under the arrow.
    EXPECT_EQ(window().contentView()->geometry(), QRect(0, 11, 420, 509));
    saveScreenshot(window(), "main-window-signed-out", QColor(0x50, 0x60, 0x70));

    setSignedIn(true);
    setDidFinishedOnboarding(true);
    post(NotificationName::loginSuccess);
    EXPECT_EQ(content(), "SignedInPlaceholder");
    EXPECT_EQ(log, Log{"enable Start/Stop Recording"});
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0], QColor(Qt::white));
    saveScreenshot(window(), "main-window-signed-in", QColor(0x50, 0x60, 0x70));

    // The home screen is made once and kept; the notifications list is made anew each time.
    QWidget* home = window().contentView();
    post(NotificationName::notificationsListViewController);
    EXPECT_EQ(arrows.back(), QColor::fromRgbF(245 / 255.0, 192 / 255.0, 178 / 255.0, 0.15));
    post(NotificationName::homeViewController);
    EXPECT_EQ(window().contentView(), home);
}

// Without a compositor the see-through parts round the panel would show black: the window is cut
// to the panel and its arrow while none runs, and is whole again when one comes back, as often as
// the compositor comes and goes.
TEST_F(MainWindowTest, TheWindowIsCutToItsPanelWhileNoCompositorRuns) {
    auto& desktop = platform::DesktopWatcher::shared();
    WindowManager::shared().toggleMainWindow();
    EXPECT_TRUE(window().mask().isEmpty()) << "whole while a compositor runs";
    const auto restore = qScopeGuard([&] { desktop.simulateCompositor(true); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        desktop.simulateCompositor(false);
        const QRegion cut = window().mask();
        EXPECT_TRUE(cut.contains(window().rect().center()));
        EXPECT_TRUE(cut.contains(QPoint(window().width() / 2, 12))) << "the body under the arrow";
        EXPECT_FALSE(cut.contains(QPoint(0, 0))) << "beside the arrow";
        EXPECT_FALSE(cut.contains(QPoint(window().width() - 1, window().height() - 1))) << "a rounded corner";
        desktop.simulateCompositor(true);
        EXPECT_TRUE(window().mask().isEmpty()) << "whole again once a compositor runs";
    }
}

TEST_F(MainWindowTest, LoginSuccessOpensOnboardingWhileAPermissionIsMissing) {
    window();
    setSignedIn(true);
    setDidFinishedOnboarding(false);
    missing = {PrivacyPermission::screencapture};
    post(NotificationName::loginSuccess);
    EXPECT_NE(WindowManager::shared().window(WindowRole::onboarding), nullptr);
    EXPECT_EQ(content(), "SignedOutPlaceholder");
    EXPECT_TRUE(log.empty()) << "no hot key yet";
}

TEST_F(MainWindowTest, HomeWithNobodySignedInShowsSignIn) {
    window();
    QPointer<QWidget> first = window().contentView();
    post(NotificationName::homeViewController);
    EXPECT_EQ(content(), "SignedOutPlaceholder");
    EXPECT_NE(window().contentView(), first.data()) << "a new sign-in screen each time";
}

// Sign-out (also after the back end refused the token, from any thread): the push token is
// withdrawn, the user record, the keychain items and the video records of no stored recording
// go, the signed-in user's windows close, sign-in shows and the hot keys go off.
TEST_F(MainWindowTest, SignOutCleansUpInOrder) {
    for (bool fromTokenError : {false, true}) {
        SCOPED_TRACE(fromTokenError ? "token error from another thread" : "Log out");
        setSignedIn(true);
        platform::UserDefaults::standard().set(Defaults::fcmToken.key, "push-1");
        auto& store = CoreDataManager::shared();
        ASSERT_TRUE(store.createImportedS3Video(nlohmann::json{{"upload_key", "k"}}));
        // A recording whose upload the next start resumes keeps its video record.
        platform::RecordConfiguration pendingRow;
        pendingRow.fileDirectory = "/nonexistent/pending";
        const auto pending = store.coreDataDefault().insert(pendingRow);
        ASSERT_TRUE(pending);
        ASSERT_TRUE(store.createS3Video(nlohmann::json{{"asset_id", 5}}, pending->objectID));
        auto& windows = WindowManager::shared();
        windows.showPreviewWindow({});
        windows.showVideoFlowsWindow();
        setDidFinishedOnboarding(true);
        post(NotificationName::loginSuccess);
        ASSERT_EQ(content(), "SignedInPlaceholder");
        log.clear();

        if (fromTokenError) {
            std::thread([] { post(NotificationName::authenticationTokenError, std::string("expired")); }).join();
            ASSERT_TRUE(waitUntil([&] { return !log.empty(); }));
        } else {
            post(NotificationName::logOut);
        }
        EXPECT_EQ(log, (Log{"push token push-1 -> ''", "disable Start/Stop Recording",
                            "disable the hot keys but start/stop"}));
        EXPECT_FALSE(UserManager::shared().isLoggedIn());
        EXPECT_FALSE(platform::UserDefaults::standard().data(UserManager::userDetailsKey));
        EXPECT_EQ(store.coreDataDefault().count(platform::StoreEntity::s3Video), 1);
        EXPECT_TRUE(store.coreDataDefault().s3VideoOf(pending->objectID));
        store.coreDataDefault().remove(platform::StoreEntity::recordConfiguration, pending->objectID);
        EXPECT_EQ(windows.window(WindowRole::preview), nullptr);
        EXPECT_EQ(windows.window(WindowRole::videoFlows), nullptr);
        EXPECT_EQ(content(), "SignedOutPlaceholder");
    }
}

} // namespace
} // namespace ov::test
