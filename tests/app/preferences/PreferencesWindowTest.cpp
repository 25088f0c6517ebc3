/*
 * Tests the preferences window layer by layer: the row model, the tabbed view, the whole window
 * under the window manager, and the updater behind one of the switches. A Services object provides
 * hooks that answer with fixed values and log requests in order, while Posts records
 * notifications. Defaults, the signed-in user and the window manager are shared by the whole
 * process; the fixture resets only the folders and defaults, so tests that change the others
 * prepare and restore them themselves. A simulated restart, flushing and then dropping the
 * defaults store, shows what is kept.
 */
#include "app/UpdaterController.h"
#include "app/WindowManager.h"
#include "app/preferences/PreferenceWindow.h"
#include "app/shell/SignedInUser.h"
#include "foundation/EventNames.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/PageIndicator.h"
#include "foundation/controls/SwitchView.h"
#include "platform/UserDefaults.h"
#include "platform/system/LaunchAtLogin.h"
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace ov {
namespace {

namespace fs = std::filesystem;

// The file name prefix keeps these pictures apart from those of the advanced settings tests in the
// same directory.
void saveWindowScreenshot(QWidget& widget, const std::string& name) {
    const auto dir = test::screenshotDir();
    if (dir.empty()) return;
    widget.grab().save(QString::fromStdString((dir / ("preferences-" + name + ".png")).string()));
}

// What the window's services were asked, in order.
struct Services {
    std::vector<std::string> calls;
    // Fixed answers for the getters. The setters only log and leave these fields alone, so a
    // switch click does not change what a later read returns.
    bool dockIcon = false;
    bool downloads = true;

    PreferencesHooks hooks() {
        // As with any lambda that captures this, the Services object has to outlive the models,
        // views and windows that use the hooks.
        PreferencesHooks h;
        h.isDockIconShown = [this] { return dockIcon; };
        h.setDockIconShown = [this](bool on) { calls.push_back(std::string("dock ") + (on ? "on" : "off")); };
        h.automaticallyDownloadsUpdates = [this] { return downloads; };
        h.setAutomaticallyDownloadsUpdates = [this](bool on) {
            calls.push_back(std::string("updates ") + (on ? "on" : "off"));
        };
        h.setLaunchAtLoginEnabled = [this](bool on) { calls.push_back(std::string("login ") + (on ? "on" : "off")); };
        // Events get the word "event" in front, which tells them from the calls to the services in
        // the same log.
        h.track = [this](std::string_view event) { calls.push_back("event " + std::string(event)); };
        return h;
    }
};

// Records the names posted on the default centre while it lives.
class Posts {
public:
    // Registers one observer per name. The callbacks point at this object, so it must stay where
    // it is until the destructor has removed them.
    explicit Posts(std::vector<std::string> names) {
        for (const auto& name : names) {
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, platform::ObserverQueue::posting, [this](const platform::Notification& n) {
                    seen.push_back(n.name);
                    // The type is tested first because any_cast throws on a mismatch. A boolean
                    // payload is added to the name, as in "show main window true"; other payloads
                    // leave the name alone.
                    if (n.object.type() == typeid(bool))
                        seen.back() += std::any_cast<bool>(n.object) ? " true" : " false";
                }));
        }
    }
    // Without the removal, later posts would call into a destroyed object.
    ~Posts() {
        for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<std::string> seen;

private:
    // One token per registered name, kept only for the removal.
    std::vector<platform::ObserverToken> tokens_;
};

class PreferencesWindowTest : public ::testing::Test {
protected:
    // Redirects the folders before dropping the defaults store, so a store opened afterwards uses
    // the test's own files.
    void SetUp() override {
        test::isolateUserFolders();
        platform::UserDefaults::resetStandard();
    }
};

TEST_F(PreferencesWindowTest, RowsAreReadWhenThePaneIsMade) {
    Services services;
    // Both values are the opposite of the defaults in Services, so the rows must really come from
    // the hooks.
    services.dockIcon = true;
    services.downloads = false;
    SettingsPreferenceModel fresh(services.hooks());
    ASSERT_EQ(fresh.settingsPreferences().size(), 3u);
    EXPECT_EQ(fresh.settingsPreferences()[0].name, "Show Dock Icon");
    EXPECT_TRUE(fresh.settingsPreferences()[0].isSelected);
    EXPECT_EQ(fresh.settingsPreferences()[1].name, "Download updates in background");
    EXPECT_FALSE(fresh.settingsPreferences()[1].isSelected);
    EXPECT_EQ(fresh.settingsPreferences()[2].name, "Launch at startup");
    // No hook reports the launch setting; this row comes from the stored defaults and counts as on
    // while nothing is stored.
    EXPECT_TRUE(fresh.settingsPreferences()[2].isSelected) << "never written: on";

    // The new state comes first and the row second. The rows are a snapshot from construction, so
    // only a model made later shows the change.
    fresh.preferenceChanged(false, SettingsPreferenceModel::launchAtStartup);
    EXPECT_TRUE(fresh.settingsPreferences()[2].isSelected) << "a change does not rewrite the rows";
    SettingsPreferenceModel reopened(services.hooks());
    EXPECT_FALSE(reopened.settingsPreferences()[2].isSelected) << "stored off: the next pane shows off";
}

TEST_F(PreferencesWindowTest, EachSwitchSendsItsEventThenDoesOnlyItsOwnThing) {
    // Row, new state and the complete expected log. Rows 3 and -1 lie outside the three rows and
    // must produce neither an event nor a call.
    const std::vector<std::tuple<int, bool, std::vector<std::string>>> cases = {
        {0, true, {"event macOS_ShowDockIcon_Enabled", "dock on"}},
        {0, false, {"event macOS_ShowDockIcon_Disabled", "dock off"}},
        {1, true, {"event macOS_DownloadUpdates_Enabled", "updates on"}},
        {1, false, {"event macOS_DownloadUpdates_Disabled", "updates off"}},
        {2, true, {"event macOS_LaunchAtStartup_Enabled", "login on"}},
        {2, false, {"event macOS_LaunchAtStartup_Disabled", "login off"}},
        {3, true, {}},
        {-1, false, {}},
    };
    for (const auto& [row, on, expected] : cases) {
        // New for each case, so the log holds only what this one change caused.
        Services services;
        SettingsPreferenceModel model(services.hooks());
        model.preferenceChanged(on, row);
        EXPECT_EQ(services.calls, expected) << "row " << row << (on ? " on" : " off");
    }
    Services services;
    SettingsPreferenceModel model(services.hooks());
    model.preferenceChanged(false, SettingsPreferenceModel::launchAtStartup);
    // The second argument is the value used for a missing key; being true, it would make this
    // check fail if nothing were stored.
    EXPECT_FALSE(userDefaultsBool(Defaults::launchAtLogin.key, true)) << "the choice is stored";
}

TEST_F(PreferencesWindowTest, AccountLineAndAvatarAddress) {
    using M = SettingsPreferenceModel;
    // The first address wins. An empty one counts as missing, so the second is used, and the fixed
    // text appears only when both are absent.
    EXPECT_EQ(M::emailText("a@b.test", "k@b.test"), "a@b.test");
    EXPECT_EQ(M::emailText(std::nullopt, "k@b.test"), "k@b.test");
    EXPECT_EQ(M::emailText("", "k@b.test"), "k@b.test");
    EXPECT_EQ(M::emailText(std::nullopt, std::nullopt), "No email found");
    // Being parseable is not enough: the javascript and file entries have a scheme but are
    // refused, while http and https pass.
    const std::vector<std::pair<std::optional<std::string>, bool>> avatars = {
        {"https://cdn.example.test/a.png", true},
        {"http://cdn.example.test/a.png", true},
        {"not a url", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
        {std::nullopt, false},
    };
    // A missing address is printed as "(none)" when a check fails.
    for (const auto& [text, valid] : avatars) {
        EXPECT_EQ(M::avatarURL(text).has_value(), valid) << text.value_or("(none)");
    }
}

TEST_F(PreferencesWindowTest, ShortcutsShowFirstAndTheSettingsPaneIsMadeOnce) {
    Services services;
    PreferencesView view(nullptr, services.hooks(), ShortcutLibrary{});
    view.resize(PreferenceWindow::contentWidth, PreferenceWindow::contentHeight);
    view.show();
    ASSERT_EQ(view.tabView()->buttons().size(), 2u);
    EXPECT_EQ(view.tabView()->buttons()[0]->text(), "Shortcuts");
    EXPECT_EQ(view.tabView()->buttons()[1]->text(), "Settings");
    EXPECT_TRUE(view.shortcutsView()->isVisible());
    // Asks without creating: the settings pane does not exist until its tab is opened.
    EXPECT_EQ(view.existingSettingsView(), nullptr);

    QTest::mouseClick(view.tabView()->buttons()[1], Qt::LeftButton);
    // The whole log, so making the settings pane calls no setter; only the tab switch is reported.
    EXPECT_EQ(services.calls, std::vector<std::string>{"event macOS_PreferencesTab_Switched"});
    SettingsPreferenceView* settings = view.existingSettingsView();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_FALSE(view.shortcutsView()->isVisible());

    QTest::mouseClick(view.tabView()->buttons()[0], Qt::LeftButton);
    // The same pointer after switching away, so the pane keeps its state for the next visit.
    EXPECT_EQ(view.existingSettingsView(), settings) << "hidden, not destroyed";
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(view.shortcutsView()->isVisible());
}

TEST_F(PreferencesWindowTest, SwitchesReachTheServicesAndTheAutostartEntryFollowsTheLaunchSwitch) {
    Services services;
    auto hooks = services.hooks();
    // Replaces the logging hook by the real one, so the launch switch writes an actual autostart
    // entry. That is why no "login on" or "login off" appears in the log below.
    hooks.setLaunchAtLoginEnabled = [](bool on) { platform::LaunchAtLogin::setEnabled(on); };
    // Done before the window is made, because the pane takes its account line from the signed-in
    // user.
    test::setSignedIn(true);
    PreferenceWindow window(hooks, ShortcutLibrary{});
    window.show();
    EXPECT_EQ(window.size(), QSize(380, 532));
    EXPECT_EQ(window.windowTitle(), "Preferences");
    saveWindowScreenshot(window, "window");
    QTest::mouseClick(window.preferencesView()->tabView()->buttons()[1], Qt::LeftButton);
    SettingsPreferenceView* pane = window.preferencesView()->preferenceSettingsView();
    EXPECT_EQ(pane->emailLabel()->text(), "someone@example.test");
    ASSERT_EQ(pane->cells().size(), 3u);
    // The cells follow the order of the model's rows, which lets the clicks below address them by
    // index.
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(pane->cells()[r]->textField()->text().toStdString(), pane->model().settingsPreferences()[r].name);
    }
    saveWindowScreenshot(window, "settings");
    // The isolated defaults hold no launch setting yet, so the switch starts on and the first
    // click turns it off.
    EXPECT_TRUE(pane->cells()[2]->switchView()->isSelected());

    const fs::path entry = platform::LaunchAtLogin::entryFile();
    // Drops the event of the tab switch, leaving only what the switches cause.
    services.calls.clear();
    QTest::mouseClick(pane->cells()[2]->switchView(), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(entry)) << "switched off: no autostart entry";
    QTest::mouseClick(pane->cells()[2]->switchView(), Qt::LeftButton);
    ASSERT_TRUE(fs::exists(entry)) << "switched on: the entry is written";
    // The validator is used only where it is installed; elsewhere the existence of the entry is
    // all that is checked.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        const auto run = platform::Process::run("/usr/bin/desktop-file-validate", {entry.string()});
        EXPECT_EQ(run.exitStatus, 0) << run.standardOutput << run.standardError;
    }
    // The starting values come from Services: the dock icon is off and goes on, the downloads are
    // on and go off.
    QTest::mouseClick(pane->cells()[0]->switchView(), Qt::LeftButton);
    QTest::mouseClick(pane->cells()[1]->switchView(), Qt::LeftButton);
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"event macOS_LaunchAtStartup_Disabled", "event macOS_LaunchAtStartup_Enabled",
                                        "event macOS_ShowDockIcon_Enabled", "dock on",
                                        "event macOS_DownloadUpdates_Disabled", "updates off"}));

    // A reused cell keeps no action of its previous row.
    SettingsPreferenceCellView* cell = pane->cells()[0];
    // After this the switch can still be clicked, but the click no longer reaches the model, so
    // the log stays empty.
    cell->prepareForReuse();
    services.calls.clear();
    QTest::mouseClick(cell->switchView(), Qt::LeftButton);
    EXPECT_TRUE(services.calls.empty());
    // The user is shared by the whole process and would otherwise still be signed in for the next
    // test.
    test::setSignedIn(false);
}

TEST_F(PreferencesWindowTest, SignOutClosesTheWindowShowsTheMainWindowAndAsksTheHomeScreen) {
    Services services;
    // Starts with a new manager, so no window or factory of an earlier test is left.
    WindowManager::resetShared();
    auto hooks = services.hooks();
    // The hooks are captured by value because the factory runs again later, when the window is
    // shown after the sign-out.
    WindowManager::shared().registerWindow(WindowRole::preference, [hooks](const std::any&) -> QWidget* {
        return new PreferenceWindow(hooks, ShortcutLibrary{});
    });
    WindowManager::shared().showPreferenceWindow();
    // A QPointer turns null when its widget is deleted, so the end of the first window can be
    // observed safely.
    QPointer<QWidget> first = WindowManager::shared().window(WindowRole::preference);
    ASSERT_TRUE(first);
    WindowManager::shared().showPreferenceWindow();
    EXPECT_EQ(WindowManager::shared().window(WindowRole::preference), first.data()) << "one window at a time";

    // The log out name is watched as well, so that its absence from the expected list means
    // something.
    Posts posts({NotificationName::showMainWindow.text(), NotificationName::checkIfLogoutAllowed.text(),
                 NotificationName::logOut.text()});
    // The cast is valid because the factory registered for this role creates nothing but
    // PreferenceWindow.
    auto* window = static_cast<PreferenceWindow*>(first.data());
    // Tab 1 is Settings; opening it creates the pane that holds the logout button.
    window->preferencesView()->selectTab(1);
    QTest::mouseClick(window->preferencesView()->preferenceSettingsView()->logoutButton(), Qt::LeftButton);
    // The order counts: the main window is requested before the question whether logging out is
    // allowed.
    EXPECT_EQ(posts.seen, (std::vector<std::string>{"show main window true", "Check if logout allowed"}))
        << "nothing is signed out here: the home screen decides";
    // The manager gives up the window at once, while the widget itself may be deleted later, which
    // the wait below allows for.
    EXPECT_EQ(WindowManager::shared().window(WindowRole::preference), nullptr);
    EXPECT_EQ(services.calls.back(), "event macOS_LogoutButton_Clicked");
    test::waitUntil([&] { return first.isNull(); });

    WindowManager::shared().showPreferenceWindow();
    auto* second = static_cast<PreferenceWindow*>(WindowManager::shared().window(WindowRole::preference));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->preferencesView()->existingSettingsView(), nullptr) << "a new window shows Shortcuts first";
    // Asks whether the pane would be visible once its window is, so the answer does not depend on
    // the window being on screen.
    EXPECT_TRUE(second->preferencesView()->shortcutsView()->isVisibleTo(second));
    // The registered factory holds hooks that point at the local services, so it must not remain
    // in the shared manager after the test.
    WindowManager::resetShared();
}

TEST_F(PreferencesWindowTest, NoUserAndNoKeychainEmail) {
    test::setSignedIn(false);
    Services services;
    SettingsPreferenceView pane(nullptr, services.hooks());
    // With neither a user nor a stored address, both sources of the account line are empty and the
    // fixed text is shown.
    EXPECT_EQ(pane.emailLabel()->text(), "No email found");
    EXPECT_TRUE(pane.imageViewContainerView()->profileAvatarImageView()->image().isNull());
}

TEST_F(PreferencesWindowTest, TheAvatarIsLoadedOnlyFromAWebAddress) {
    // One address that passes the check and one that does not; the second must cause no load
    // request at all.
    for (const auto& [address, loaded] : std::vector<std::pair<std::string, bool>>{
             {"https://cdn.example.test/me.png", true}, {"not an address", false}}) {
        User user;
        user.email = "someone@example.test";
        user.userID = 7;
        user.authToken = "token";
        user.avatarURL = address;
        UserManager::shared().setCurrentUser(user);
        // The user is written in the background; waiting keeps a write of one round from running
        // into the next.
        UserManager::shared().waitForPendingWrites();
        Services services;
        auto hooks = services.hooks();
        std::vector<std::pair<std::string, platform::ImageView*>> asked;
        // Records the request instead of loading, so the test needs no network.
        hooks.loadImage = [&](const std::string& url, platform::ImageView* view) { asked.emplace_back(url, view); };
        SettingsPreferenceView pane(nullptr, hooks);
        if (loaded) {
            // An assertion and not an expectation, since the next lines read the first element.
            ASSERT_EQ(asked.size(), 1u) << address;
            EXPECT_EQ(asked[0].first, address);
            // The image has to be delivered to the avatar view of this very pane.
            EXPECT_EQ(asked[0].second, pane.imageViewContainerView()->profileAvatarImageView());
        } else {
            EXPECT_TRUE(asked.empty()) << address;
        }
    }
    test::setSignedIn(false);
}

TEST_F(PreferencesWindowTest, UpdaterStoresItsSettingAndLooksInTheBackgroundOnlyWhileItIsOn) {
    UpdaterController updater;
    int checks = 0;
    // Counts checks instead of making them. The hook is set before anything that could trigger a
    // check.
    updater.backgroundCheck = [&] { ++checks; };
    EXPECT_TRUE(updater.automaticallyDownloadsUpdates()) << "on when never written";
    updater.setAutomaticallyDownloadsUpdates(false);
    EXPECT_EQ(checks, 0) << "nothing before the launch starts the checks";
    // Starting while the setting is off neither checks nor schedules anything.
    updater.startAutomaticUpdateChecks();
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(updater.isCheckingInBackground());
    updater.setAutomaticallyDownloadsUpdates(true);
    EXPECT_EQ(checks, 1) << "switched on: one check at once";
    EXPECT_TRUE(updater.isCheckingInBackground());
    // Setting the value it already has is no change, so the count stays at 1.
    updater.setAutomaticallyDownloadsUpdates(true);
    EXPECT_EQ(checks, 1);
    updater.setAutomaticallyDownloadsUpdates(false);
    EXPECT_FALSE(updater.isCheckingInBackground());
    // Writes the defaults out and drops the store, so the new controller has to read the setting
    // back.
    platform::UserDefaults::standard().synchronize();
    platform::UserDefaults::resetStandard();
    EXPECT_FALSE(UpdaterController().automaticallyDownloadsUpdates()) << "kept across a restart";
}

TEST_F(PreferencesWindowTest, UpdaterLooksAfterTheLaunchNotDuringIt) {
    UpdaterController updater;
    int checks = 0;
    updater.backgroundCheck = [&] { ++checks; };
    // The real delay is at least a minute; the test shortens it to 50 milliseconds on its own
    // instance.
    EXPECT_GE(UpdaterController::defaultLaunchCheckDelay, std::chrono::minutes(1));
    // The setting is on before the checks start, so this call makes no check of its own, and the
    // count is still 0 below.
    updater.setAutomaticallyDownloadsUpdates(true);
    updater.launchCheckDelay = std::chrono::milliseconds(50);
    updater.startAutomaticUpdateChecks();
    EXPECT_EQ(checks, 0) << "the launch makes no request";
    // Background checking counts as running from the start, before the first check has been made.
    EXPECT_TRUE(updater.isCheckingInBackground());
    ASSERT_TRUE(test::waitUntil([&] { return checks == 1; })) << "the launch's check comes after its delay";

    // Switched off before the delay ends: the launch's check does not come.
    UpdaterController quiet;
    int quietChecks = 0;
    quiet.backgroundCheck = [&] { ++quietChecks; };
    quiet.launchCheckDelay = std::chrono::milliseconds(50);
    quiet.startAutomaticUpdateChecks();
    quiet.setAutomaticallyDownloadsUpdates(false);
    // Four times the delay of 50 milliseconds, long enough for a check that had not been cancelled
    // to show up.
    test::spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_EQ(quietChecks, 0);
    quiet.setAutomaticallyDownloadsUpdates(true);
    // Switching on after the start checks immediately instead of waiting out the launch delay
    // again.
    EXPECT_EQ(quietChecks, 1) << "switched on again: one check at once";
}

} // namespace
} // namespace ov
