// The home screen's widget: the tabs switch the container, the segments, the settings panel,
// the sign-out question, and pictures of both tabs.
#include "app/PermissionsView.h"
#include "app/ShellServices.h"
#include "app/signin/SigninScreens.h"
#include "foundation/NotificationNames.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/Screenshots.h"
#include "library/HomeViewController.h"
#include "library/NSSelectionView.h"
#include "library/RecentVideosListView.h"
#include "platform/system/NetworkStateSource.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewRegistry.h"
#include "recording_ui/RecordingOptionsScreen.h"
#include "recording_ui/RecordingOptionsView.h"
#include "recording_ui/WindowSelectionView.h"
#include "upload/NetworkObserver.h"

#include <gtest/gtest.h>

#include <QTest>

namespace ov::test {
namespace {

// A timer that does not tick, so no periodic work can disturb the counts, waits and pictures of
// these tests.
struct QuietTimer final : RepeatingTimer {
    void resume() override {}
    void restart() override {}
    void cancel() override {}
};

// Builds the real widget around hooks that only record what they are asked or answer from a field.
// A test sets the field, drives the widget, and then reads the records.
class HomeViewControllerTest : public ::testing::Test {
protected:
    HomeViewControllerTest() {
        HomeViewController::Environment environment;
        environment.timers = [](double, std::function<void()>) { return std::make_unique<QuietTimer>(); };
        // Without this the screen would begin its periodic refreshes; the tests here are about the
        // widget alone.
        environment.startBackgroundWork = false;
        auto actions = std::make_shared<RecentVideosActions>();
        // Only the page number is noted and no videos come back, so the list stays in its loading
        // state until a test delivers some.
        actions->fetchVideos = [this](int page) { pages.push_back(page); };
        environment.listActions = actions;
        // Read when the hook is called, so a test can start an upload after the screen was built.
        environment.signOut.isUploading = [this] { return uploading; };
        environment.signOut.ask = [this] {
            ++asked;
            // Waiting is the answer that neither cancels nor signs out, which is why no cancel or
            // folder hook is set here.
            return SignOutWhileUploading::Answer::wait;
        };
        environment.signOut.post = [this](const std::string& name) { posts.push_back(name); };
        environment.missingPermissions = [this] { return missing; };
        // Changes of single keys and the switching off of all recording keys go into one list, so
        // their order can be checked too.
        environment.setShortcutEnabled = [this](const std::string& name, bool enabled) {
            hotKeys.push_back(name + (enabled ? " on" : " off"));
        };
        environment.disableShortcuts = [this] { hotKeys.push_back("recording keys off"); };
        home = std::make_unique<HomeViewController>(environment, nullptr);
        // The settings panel test computes its expected rectangles from this 420 by 500 size.
        home->resize(420, 500);
        // The first show happens before any test body runs, so its permission check and hot key
        // change are already recorded when a test begins.
        home->show();
    }

    // Goes through the tab control, which reports a choice only after its short change, so the
    // model has to be waited for. A failed wait leaves this helper but not the calling test.
    void selectTab(int index) {
        home->selectionView()->stackedButtonClicked(index);
        ASSERT_TRUE(waitUntil([&] {
            return home->model().state() ==
                   (index == 0 ? ContainerViewState::recordingOptions : ContainerViewState::recentVideos);
        }));
    }

    // Four distinct videos for the pictures. The counter is pasted in as one digit: for 3 the day
    // is 13 and the duration 00:03:12, so the loop must stay below 10.
    static std::vector<Video> someVideos() {
        std::vector<Video> videos;
        for (int i = 1; i <= 4; ++i) {
            Video v;
            v.id = i;
            v.name = "Team update " + std::to_string(i);
            v.createdAt = "2026-12-1" + std::to_string(i) + "T09:30:00Z";
            v.duration = "00:0" + std::to_string(i) + ":12";
            v.url = "https://share.example.com/" + std::to_string(i);
            videos.push_back(v);
        }
        return videos;
    }

    std::vector<int> pages;
    bool uploading = false;
    int asked = 0;
    std::vector<std::string> posts;
    // The screen reads this when it is shown, so a test has to change it before calling show.
    std::vector<PrivacyPermission> missing;
    std::vector<std::string> hotKeys;
    // Declared last and therefore destroyed first: the widget's hooks use the fields above, which
    // must still exist while it goes away.
    std::unique_ptr<HomeViewController> home;
};

TEST_F(HomeViewControllerTest, TabsSwitchTheContainer) {
    EXPECT_TRUE(home->recordingOptionsView()->isVisible());
    // The pointer stays null until the recent videos tab is chosen, which is why the test checks
    // it before using it below.
    EXPECT_FALSE(home->recentVideosListView()) << "made on first use";
    saveScreenshot(*home, "home-create-tab");

    selectTab(1);
    ASSERT_TRUE(home->recentVideosListView());
    EXPECT_TRUE(home->recentVideosListView()->isVisible());
    // The container's own rectangle starts at 0,0, so equal rectangles mean that the list fills it
    // from corner to corner.
    EXPECT_EQ(home->recentVideosListView()->geometry(), home->containerView()->rect()) << "it covers the segments too";
    EXPECT_FALSE(home->recordingOptionsView()->isVisible());
    // One visit asks for one page, and numbering starts at 0.
    EXPECT_EQ(pages, std::vector<int>{0});
    spinEventLoop(std::chrono::milliseconds(600)); // the indicator fades in
    saveScreenshot(*home, "home-recent-videos-loading");
    // Delivered by hand, as the fetch hook only recorded the request.
    home->recentVideosListView()->videosArrived(someVideos());
    spinEventLoop(std::chrono::milliseconds(100));
    saveScreenshot(*home, "home-recent-videos-list");

    selectTab(0);
    EXPECT_FALSE(home->recentVideosListView()->isVisible());
    EXPECT_TRUE(home->recordingOptionsView()->isVisible());
    selectTab(1);
    // The second visit asks for page 0 again and does not continue with page 1, although videos
    // had already arrived.
    EXPECT_EQ(pages, (std::vector<int>{0, 0})) << "reloaded each time the tab is chosen";
}

// Uses a tab control of its own, so its reports are counted without the home screen reacting to
// them.
TEST_F(HomeViewControllerTest, TheSelectedTabIgnoresClicks) {
    int reports = 0;
    NSSelectionView selector;
    selector.resize(selector.sizeHint());
    selector.selectionChanged = [&](int) { ++reports; };
    QTest::mouseClick(&selector, Qt::LeftButton, {}, selector.tabFrame(1).center());
    // Sent while the first change is still under way. The tab must already count as selected by
    // then, or this click would produce a second report.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, selector.tabFrame(1).center());
    EXPECT_EQ(reports, 0) << "only after the 0.2 s change";
    ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
    // Longer than the 0.2 s change, so a report wrongly caused by the second click would have
    // arrived by now.
    spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(reports, 1) << "the second click was on the selected tab";
    EXPECT_EQ(selector.selectedIndex(), 1);
    // The other tab still takes clicks afterwards, so ignoring the second one did not block the
    // control.
    QTest::mouseClick(&selector, Qt::LeftButton, {}, selector.tabFrame(0).center());
    ASSERT_TRUE(waitUntil([&] { return reports == 2; }));
    EXPECT_EQ(selector.selectedIndex(), 0);
}

TEST_F(HomeViewControllerTest, SegmentsSwitchOptionsAndVideoFlows) {
    home->videoFlowsButtonClicked();
    EXPECT_TRUE(home->videoFlowsView()->isVisible());
    EXPECT_FALSE(home->recordingOptionsView()->isVisible());
    // Making the chooser here must not bring it to the front, hence the visibility check that
    // follows.
    EXPECT_TRUE(home->windowsSelectionView()) << "the chooser is made (hidden)";
    EXPECT_FALSE(home->windowsSelectionView()->isVisible());
    saveScreenshot(*home, "home-video-flows");
    home->recordButtonClicked();
    EXPECT_TRUE(home->recordingOptionsView()->isVisible());
    EXPECT_FALSE(home->videoFlowsView()->isVisible());
    // The segments change what is visible and leave the state alone, just as in the model's own
    // table.
    EXPECT_EQ(home->model().state(), ContainerViewState::recordingOptions);
}

// The chooser inside home, at the home screen's size in the main window (420 by 520, less the
// 11-point arrow), with no window to offer: its empty state shows whole, the picture's top
// included, and its Refresh button lies inside the list.
TEST_F(HomeViewControllerTest, TheChoosersEmptyStateShowsWholeInHome) {
    // 520 less the 11 of the arrow leaves a height of 509. This is more than the fixture's 500, so
    // the size has to be set again for this test.
    home->resize(420, 520 - 11);
    WindowSelectionView& chooser = home->windowSelectionView();
    // Set before the chooser is presented, so the windows really open on the machine running the
    // test are not listed and the result is empty each time.
    chooser.loadWindows = [](std::optional<platform::PixelRect>) { return WindowSelectionView::WindowList{}; };
    home->presentWindowSelection();
    chooser.configure(false, ScreenRecordingMode::window);
    // The empty state may be judged only once loading is over; before that, an empty list could
    // simply mean that nothing has arrived yet.
    ASSERT_TRUE(waitUntil([&] { return !chooser.isLoading(); }));
    ASSERT_TRUE(chooser.isShowingEmptyState());
    NoDataView* empty = chooser.nodataView();
    const auto pictures = empty->findChildren<platform::ImageView*>();
    // Exactly one picture is required before the first is used, so the check below cannot measure
    // the wrong one.
    ASSERT_EQ(pictures.size(), 1);
    ASSERT_TRUE(empty->actionButton());
    // Children are placed relative to this rectangle, whose top is 0. A picture pushed up to y -5
    // would have its top cut off and would fail the check.
    const QRect shown = empty->rect();
    EXPECT_TRUE(shown.contains(pictures[0]->geometry()))
        << "picture at y " << pictures[0]->y() << " in a state " << shown.height() << " high";
    EXPECT_TRUE(shown.contains(empty->actionButton()->geometry()))
        << "Refresh at y " << empty->actionButton()->y() << " in a state " << shown.height() << " high";
    saveScreenshot(*home, "home-chooser-empty");
}

TEST_F(HomeViewControllerTest, SettingsPanelOpensAndCloses) {
    home->moreOptionsButtonClicked();
    ASSERT_TRUE(home->settingsView());
    // The open flag changes with the click, while the panel's position is waited for below.
    EXPECT_TRUE(home->isSettingsPanelOpen());
    EXPECT_FALSE(home->recordingOptionsView()->isEnabled()) << "the panel under it takes no input";
    const int width = qRound(HomeViewController::settingsPanelWidth);
    // The panel ends flush with the right edge: its left side is 420 less its width, and it takes
    // the full height of 500.
    EXPECT_TRUE(waitUntil([&] { return home->settingsView()->geometry() == QRect(420 - width, 0, width, 500); }));
    EXPECT_TRUE(home->settingsView()->menu().isFromSettings());
    saveScreenshot(*home, "home-settings-panel");
    home->moreOptionsButtonClicked();
    EXPECT_FALSE(home->isSettingsPanelOpen());
    EXPECT_TRUE(home->recordingOptionsView()->isEnabled());
    // The panel is closed once its left side has reached 420, just past the right edge. The view
    // itself is kept, so its geometry can still be read.
    EXPECT_TRUE(waitUntil([&] { return home->settingsView()->geometry().left() >= 420; }));

    // Hiding the screen closes it at once.
    home->moreOptionsButtonClicked();
    home->hide();
    // Checked without a wait: nobody would see a slide on a hidden screen, and the flag must be
    // right when the screen is next shown.
    EXPECT_FALSE(home->isSettingsPanelOpen());
}

// Sends the request as a notification, as other parts of the program would, and so also checks
// that the screen listens for it. The effect is waited for because it need not have happened when
// post returns.
TEST_F(HomeViewControllerTest, SignOutAsksOnlyWhileUploading) {
    post(NotificationName::checkIfLogoutAllowed);
    ASSERT_TRUE(waitUntil([&] { return !posts.empty(); }));
    EXPECT_EQ(posts, std::vector<std::string>{NotificationName::logOut.text()});
    EXPECT_EQ(asked, 0);

    posts.clear();
    uploading = true;
    post(NotificationName::checkIfLogoutAllowed);
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    // The question was asked and answered with wait, so neither a sign-out nor a cancelled upload
    // may have been announced.
    EXPECT_TRUE(posts.empty()) << "waiting keeps the user signed in";
}

// Each time the screen shows it asks which permissions are missing: while one is, its panel covers
// the whole screen and no recording hot key works; once all are granted the panel goes and the
// start/stop key works again.
TEST_F(HomeViewControllerTest, MissingPermissionsCoverTheScreenAndSwitchOffTheHotKeys) {
    EXPECT_EQ(home->deniedPermissionsView(), nullptr) << "nothing missing at the first show";
    EXPECT_EQ(hotKeys, std::vector<std::string>{ShortcutName::startStopRecording + " on"});

    // The permissions are looked up when the screen is shown, so it has to be hidden and shown
    // again for the new list to count.
    home->hide();
    // Drops the entry from the first show, so that the list below holds only what the second show
    // did.
    hotKeys.clear();
    missing = {PrivacyPermission::camera, PrivacyPermission::screencapture};
    home->show();
    auto* panel = home->deniedPermissionsView();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), home->rect()) << "over the whole screen";
    EXPECT_EQ(panel->permissions(), missing);
    EXPECT_TRUE(home->isPermissionsViewActive());
    // The order matters to this check: first the start/stop key goes off, then the remaining
    // recording keys.
    EXPECT_EQ(hotKeys, (std::vector<std::string>{ShortcutName::startStopRecording + " off", "recording keys off"}));
    saveScreenshot(*home, "home-permissions-missing");

    home->hide();
    hotKeys.clear();
    missing.clear();
    home->show();
    // The pointer from before is still valid because the panel is hidden, not destroyed, once
    // nothing is missing.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(home->isPermissionsViewActive()) << "the flag says it was shown once";
    EXPECT_EQ(hotKeys, std::vector<std::string>{ShortcutName::startStopRecording + " on"});
}

// Follows a network change from the source through the monitor and the home screen to the words on
// the panel. It needs the real panel and its own environment, so it does not use the fixture.
TEST(HomeConnectionLineTest, TheOptionsPanelSaysAtOnceWhenTheNetworkGoesAndComes) {
    // The real options panel, with services that reach nothing.
    platform::ViewRegistry::shared().registerFactory(
        "RecordingOptionsView", [] { return new RecordingOptionsScreen(RecordingOptionsServices{}); });
    auto owned =
        std::make_unique<platform::ManualNetworkSource>(platform::NetworkPath{false, platform::InterfaceKind::none});
    // The monitor takes ownership on the next line. This pointer is kept to change the network
    // later and is valid while the monitor lives.
    auto* source = owned.get();
    PathMonitor monitor(std::move(owned));
    monitor.start();
    // Waiting for the first report makes sure the home screen is built when the monitor already
    // knows it is offline, rather than knowing nothing.
    ASSERT_TRUE(waitUntil([&] { return monitor.hasReported(); }));

    HomeViewController::Environment environment;
    environment.timers = [](double, std::function<void()>) { return std::make_unique<QuietTimer>(); };
    environment.startBackgroundWork = false;
    // The screen gets a plain pointer. The monitor is declared before the screen, so it is
    // destroyed after it.
    environment.network = &monitor;
    HomeViewController home(environment, nullptr);
    home.resize(420, 500);
    home.show();
    // The panel sits inside the screen made by the factory registered above. A different view
    // under that name would give null and stop the test here.
    auto* panel = home.recordingOptionsView()->findChild<RecordingOptionsView*>();
    ASSERT_TRUE(panel);
    // Reads the label anew on each call, so the checks see the present text and not an earlier
    // one.
    const auto line = [panel] { return panel->internetSpeedLabel()->text(); };

    // Offline before the home screen was made: said from the start.
    EXPECT_EQ(panel->internetSpeed(), InternetSpeed::none);
    EXPECT_TRUE(line().contains("You have no internet connection")) << line().toStdString();
    saveScreenshot(home, "home-offline");

    // Online with nothing measured: no word about the speed.
    source->setPath({true, platform::InterfaceKind::ethernet});
    ASSERT_TRUE(waitUntil([&] { return panel->internetSpeed() == InternetSpeed::unmeasured; }));
    EXPECT_TRUE(line().isEmpty()) << line().toStdString();
    // The measurement is handed over directly, as the background work is off. Its effect is
    // checked without waiting, so it has to show before the call returns.
    home.speedMeasured(20);
    EXPECT_EQ(panel->internetSpeed(), InternetSpeed::fast);
    EXPECT_TRUE(line().contains("The internet speed is ")) << line().toStdString();
    saveScreenshot(home, "home-measured");

    source->setPath({false, platform::InterfaceKind::none});
    ASSERT_TRUE(waitUntil([&] { return panel->internetSpeed() == InternetSpeed::none; }));
    EXPECT_TRUE(line().contains("You have no internet connection")) << line().toStdString();
    // Offline wins over a speed a test still measures.
    home.speedMeasured(3);
    // Leaves time for a late update, so the check would also catch a speed that replaced the
    // offline message a moment later.
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(panel->internetSpeed(), InternetSpeed::none);
    EXPECT_TRUE(line().contains("You have no internet connection")) << line().toStdString();

    // Back online: the speed measured before the outage is not claimed again.
    source->setPath({true, platform::InterfaceKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return panel->internetSpeed() == InternetSpeed::unmeasured; }));
    // The same value that was ignored while offline counts now. Here 3 gives good where 20 gave
    // fast, so the result cannot be left over from before the outage.
    home.speedMeasured(3);
    EXPECT_EQ(panel->internetSpeed(), InternetSpeed::good);
}

} // namespace
} // namespace ov::test
