/*
 * Covers the choice of a display or window to record, first as arithmetic on rectangles and then
 * through the chooser itself. The model tests find a window's display and cut its rectangle to it.
 * The view tests replace the loaders with the fixture's lists and collect what the handlers report
 * in events and requests. Loading finishes later than configure() or a choice that starts it, so a
 * test sets up its lists, triggers the load, calls load() to wait, and then selects items.
 */
#include "foundation/controls/NoDataView.h"
#include "recording_ui/WindowSelectionModel.h"
#include "recording_ui/WindowSelectionView.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using platform::DisplayInfo;
using platform::PixelRect;

DisplayInfo display(std::uint32_t id, PixelRect bounds, bool primary = false) {
    DisplayInfo d;
    d.displayID = id;
    d.name = "DP-" + std::to_string(id);
    d.bounds = bounds;
    d.isPrimary = primary;
    return d;
}

// The result counts from the display's own corner, not from the desktop's. A window without a
// common area gives nullopt, not an empty rectangle.
TEST(WindowSelectionModelTest, CaptureRectanglesAreCutToTheWindowsDisplay) {
    const PixelRect main{0, 0, 1440, 900};
    const PixelRect second{1440, 0, 1920, 1080};
    struct Case {
        const char* name;
        PixelRect window;
        PixelRect display;
        std::optional<PixelRect> expected;
    };
    // Worked through: a window from x 1000 to 1800 meets the second display, which starts at 1440,
    // in 1440 to 1800, so x is 0 and the width 360. One from x -100 to 700 and y 800 to 1400 keeps
    // 700 x 100 of the main display. At x 1440 the main display has already ended, so touching
    // leaves zero width and no result.
    const Case cases[] = {
        {"on the main display", {100, 50, 800, 600}, main, PixelRect{100, 50, 800, 600}},
        {"on the second display", {1540, 100, 800, 600}, second, PixelRect{100, 100, 800, 600}},
        {"partly off the left and bottom", {-100, 800, 800, 600}, main, PixelRect{0, 800, 700, 100}},
        {"across two displays, cut to the second", {1000, 100, 800, 600}, second, PixelRect{0, 100, 360, 600}},
        {"wholly off its display", {1500, 100, 300, 300}, main, std::nullopt},
        {"touching the edge only", {1440, 0, 100, 100}, main, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowSelectionModel::captureRect(c.window, c.display), c.expected);
    }
}

TEST(WindowSelectionModelTest, AWindowIsRecordedOnTheChosenDisplayElseWhereMostOfItIs) {
    const std::vector<DisplayInfo> displays = {display(1, {0, 0, 1440, 900}, true), display(2, {1440, 0, 1920, 1080})};
    // From x 1200 to 2000 the window has 240 columns on display 1 and 560 on display 2.
    EXPECT_EQ(WindowSelectionModel::displayForWindow({1200, 100, 800, 600}, displays, std::nullopt)->displayID, 2u);
    EXPECT_EQ(WindowSelectionModel::displayForWindow({100, 100, 800, 600}, displays, std::nullopt)->displayID, 1u);
    // A chosen display wins even where the window has no part on it.
    EXPECT_EQ(WindowSelectionModel::displayForWindow({100, 100, 800, 600}, displays, displays[1])->displayID, 2u);
    // A window off both displays falls back to display 1, the primary one.
    EXPECT_EQ(WindowSelectionModel::displayForWindow({-900, -900, 100, 100}, displays, std::nullopt)->displayID, 1u);
    // With no displays there is nothing to fall back to, so the result is empty.
    EXPECT_FALSE(WindowSelectionModel::displayForWindow({0, 0, 10, 10}, {}, std::nullopt));

    EXPECT_EQ(WindowSelectionModel::windowTitle("Mail", "Inbox"), "Mail - Inbox");
    // The separator stays when a window has no name.
    EXPECT_EQ(WindowSelectionModel::windowTitle("Mail", std::nullopt), "Mail - ");
}

// A plain colour with a white block in it, so that thumbnails can be told apart in the
// screenshots.
QImage picture(QColor colour, QSize size = {320, 180}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(20, 20), size / 3), Qt::white);
    return image;
}

// withElement = false leaves windowElement empty, which makes a window the chooser refuses to
// record.
WindowProperty window(std::uint32_t id, const std::string& app, const std::string& name, PixelRect bounds,
                      bool withElement = true) {
    WindowProperty w;
    w.id = id;
    w.appName = app;
    w.windowName = name;
    w.bounds = bounds;
    if (withElement) {
        w.windowElement = WindowElement{};
    }
    return w;
}

class WindowSelectionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made without a parent, so the fixture owns the view.
        view.reset(platform::makeView<WindowSelectionView>());
        view->resize(420, 520);
        // The second screen has no name on purpose: its label must then be made from its order,
        // "Desktop 2".
        screens = {{picture(Qt::darkCyan), 1, 1, "DP-1", {0, 0, 1440, 900}},
                   {picture(Qt::darkMagenta), 2, 2, "", {1440, 0, 1920, 1080}}};
        // The loaders return the fixture's lists as they are when called, so a test can change
        // them up to the load. They also note how often and with which bounds windows were asked
        // for.
        view->loadDisplays = [this] { return screens; };
        view->loadWindows = [this](std::optional<PixelRect> bounds) {
            ++windowLoads;
            lastBounds = bounds;
            return windows;
        };
        windows.displays = {display(1, {0, 0, 1440, 900}, true), display(2, {1440, 0, 1920, 1080})};
        // Tests select these by index. 0 lies on display 1 and 1 on display 2; 2 starts at y 2000,
        // below both displays; 3 is on display 1 but has no element.
        windows.windows = {window(0x400011, "Mail", "Inbox", {100, 50, 800, 600}),
                           window(0x400012, "Editor", "notes.txt", {1500, 100, 800, 600}),
                           window(0x400013, "Terminal", "", {2000, 2000, 400, 300}),
                           window(0x400014, "Viewer", "no element", {100, 100, 400, 300}, false)};
        // The other two windows have no picture, so the list must cope with a missing one.
        windows.images = {{0x400011, picture(Qt::darkGreen)}, {0x400012, picture(Qt::darkBlue)}};
        // Choices are written down as text in order of arrival, so one comparison checks both
        // content and sequence.
        view->screenSelectionHandler = [this](const Screen& s, bool final) {
            events.push_back("display " + std::to_string(s.order) + (final ? " final" : ""));
        };
        view->dismissHandler = [this] { events.push_back("dismiss"); };
        view->windowSelectionHandler = [this](const RecordingRequest& r) { requests.push_back(r); };
        view->show();
    }

    // Waits for the load in progress, up to five seconds. Call it after configure() and after a
    // choice that loads a new list; before that the items are still the old ones.
    void load() {
        ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 5s));
    }

    // Does nothing unless a screenshot directory is set. The view is grabbed by itself, without a
    // desktop behind it.
    void saveScreenshot(const std::string& name) {
        const auto dir = screenshotDir();
        if (!dir.empty()) {
            view->grab().save(QString::fromStdString((dir / (name + ".png")).string()));
        }
    }

    std::unique_ptr<WindowSelectionView> view;
    std::vector<Screen> screens;
    WindowSelectionView::WindowList windows;
    // Atomic, so a loader may count on another thread than the one that checks.
    std::atomic<int> windowLoads{0};
    std::optional<PixelRect> lastBounds;
    std::vector<std::string> events;
    std::vector<RecordingRequest> requests;
};

TEST_F(WindowSelectionViewTest, ADisplayChoiceInFullScreenModeIsFinalAndDismisses) {
    view->configure(true, ScreenRecordingMode::fullScreen);
    EXPECT_EQ(view->titleLabel()->text(), "Select Display");
    // Loading begins within configure(), so load() cannot slip through before it has started.
    EXPECT_TRUE(view->isLoading());
    load();
    ASSERT_EQ(view->collectionView()->numberOfItems(), 2);
    auto* second = static_cast<WindowSelectionViewItem*>(view->collectionView()->item(1));
    EXPECT_EQ(second->textField()->text(), "Desktop 2");
    saveScreenshot("chooser-displays");

    view->selectItem(1);
    // The choice is reported before the chooser is dismissed.
    EXPECT_EQ(events, (std::vector<std::string>{"display 2 final", "dismiss"}));
}

TEST_F(WindowSelectionViewTest, InWindowModeADisplayChoiceListsThatDisplaysWindows) {
    // True puts the choice of a display first; with false, as in later tests, window mode goes
    // straight to the windows.
    view->configure(true, ScreenRecordingMode::window);
    load();
    view->selectItem(1);
    // Not final and no dismissal: the chooser stays for the second step.
    EXPECT_EQ(events, (std::vector<std::string>{"display 2"}));
    EXPECT_EQ(view->titleLabel()->text(), "Select Window");
    load();
    // The second load is limited to the bounds of the chosen display.
    EXPECT_EQ(lastBounds, (PixelRect{1440, 0, 1920, 1080}));
    ASSERT_EQ(view->collectionView()->numberOfItems(), 4);
    auto* first = static_cast<WindowSelectionViewItem*>(view->collectionView()->item(0));
    EXPECT_EQ(first->textField()->text(), "Mail - Inbox");
    saveScreenshot("chooser-windows");

    // The display chosen wins: the window at (100, 50) is cut to display 2 and is not on it.
    view->selectItem(0);
    EXPECT_TRUE(requests.empty());
    view->selectItem(1);
    ASSERT_EQ(requests.size(), 1u);
    // Counted from display 2, which begins at x 1440: 1500 - 1440 = 60.
    EXPECT_EQ(requests[0].captureRect, (PixelRect{60, 100, 800, 600}));
    EXPECT_EQ(requests[0].display->displayID, 2u);
    EXPECT_EQ(requests[0].window, 0x400012u);
}

TEST_F(WindowSelectionViewTest, AWindowChoiceRecordsItsRectangleOnItsOwnDisplayOnly) {
    view->configure(false, ScreenRecordingMode::window);
    load();
    // Without a chosen display the windows are asked for without bounds.
    EXPECT_FALSE(lastBounds);
    view->selectItem(3); // nothing brings it to the front: not recorded
    view->selectItem(2); // wholly off every display: nothing to record
    EXPECT_TRUE(requests.empty());
    view->selectItem(0);
    view->selectItem(1);
    ASSERT_EQ(requests.size(), 2u);
    // Display 1 begins at (0, 0), so the rectangle is unchanged; the next request is moved by
    // display 2's origin.
    EXPECT_EQ(requests[0].captureRect, (PixelRect{100, 50, 800, 600}));
    EXPECT_EQ(requests[0].display->displayID, 1u);
    EXPECT_EQ(requests[1].captureRect, (PixelRect{60, 100, 800, 600}));
    EXPECT_EQ(requests[1].display->displayID, 2u);
    EXPECT_TRUE(events.empty()); // the chooser stays; starting hides it
}

TEST_F(WindowSelectionViewTest, AWindowThatCannotBeRecordedIsExplainedAndTheChooserStays) {
    auto unknown = window(0x400015, "Player", "no size", {0, 0, 0, 0});
    // No bounds at all is a case apart from bounds that lie off the displays, and it has its own
    // notice.
    unknown.bounds.reset();
    windows.windows.push_back(unknown);
    view->configure(false, ScreenRecordingMode::window);
    load();
    EXPECT_TRUE(view->notice().isEmpty());

    // Each window fails for one reason: 2 has an element but lies off the displays, 3 lies on one
    // but has no element, 4 has an element but no bounds. So the order of the checks does not
    // matter here.
    const struct {
        int item;
        QString notice;
    } cases[] = {{2, WindowSelectionView::offDisplayNotice},
                 {3, WindowSelectionView::noElementNotice},
                 {4, WindowSelectionView::noBoundsNotice}};
    for (const auto& c : cases) {
        view->selectItem(c.item);
        EXPECT_EQ(view->notice(), c.notice) << c.item;
        EXPECT_TRUE(requests.empty()) << c.item;
        EXPECT_TRUE(events.empty()) << "the chooser stays open";
        EXPECT_TRUE(view->isVisible());
    }
    saveScreenshot("chooser-window-cannot-be-recorded");
    // A window that can be recorded clears the notice and starts.
    view->selectItem(0);
    // A successful choice must not leave the last refusal on show.
    EXPECT_TRUE(view->notice().isEmpty());
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(WindowSelectionViewTest, TheApplicationsOwnWindowsAreNotListed) {
    // The window the chooser is shown in, as the window server lists it.
    const auto own = static_cast<std::uint32_t>(view->window()->winId());
    // Put in front and given usable bounds and an element, so nothing but being the application's
    // own window can keep it out. Five go in and four remain.
    windows.windows.insert(windows.windows.begin(), window(own, "orbel-video", "Orbel Video", {0, 0, 420, 520}));
    view->configure(false, ScreenRecordingMode::window);
    load();
    ASSERT_EQ(view->collectionView()->numberOfItems(), 4);
    for (int i = 0; i < 4; ++i) {
        auto* item = static_cast<WindowSelectionViewItem*>(view->collectionView()->item(i));
        EXPECT_NE(item->textField()->text(), "orbel-video - Orbel Video");
    }
}

TEST_F(WindowSelectionViewTest, OnWaylandTheListSaysWhichWindowsItCannotShow) {
    using platform::DisplayServer;
    using platform::ScreenCastOffer;
    // On Wayland the notice hangs on the offer's first number, the one in which the last two rows
    // differ: 1 keeps the notice about windows, 3 points to the picker.
    const struct {
        DisplayServer server;
        std::optional<ScreenCastOffer> offer;
        QString notice;
    } cases[] = {
        {DisplayServer::x11, std::nullopt, QString()},
        {DisplayServer::wayland, std::nullopt, WindowSelectionView::waylandWindowsNotice},             // no portal
        {DisplayServer::wayland, ScreenCastOffer{1, 3, 5}, WindowSelectionView::waylandWindowsNotice}, // monitors
        {DisplayServer::wayland, ScreenCastOffer{3, 3, 5}, WindowSelectionView::waylandPickerNotice},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowSelectionView::windowsNotice(c.server, c.offer), c.notice);
    }
    // The list's notice shows above the windows it has.
    windows.notice = WindowSelectionView::waylandWindowsNotice;
    view->configure(false, ScreenRecordingMode::window);
    load();
    EXPECT_EQ(view->notice(), WindowSelectionView::waylandWindowsNotice);
    // A notice and a filled list go together; the empty state is for a list without windows.
    EXPECT_FALSE(view->isShowingEmptyState());
    saveScreenshot("chooser-window-wayland");
}

TEST_F(WindowSelectionViewTest, AnEmptyWindowListOffersRefresh) {
    windows.windows.clear();
    view->configure(false, ScreenRecordingMode::window);
    load();
    EXPECT_TRUE(view->isShowingEmptyState());
    // The content must fit the view, or the refresh button could be cut off.
    EXPECT_TRUE(view->nodataView()->rect().contains(view->nodataView()->contentFrame())) << "shown whole";
    saveScreenshot("chooser-empty");
    // Changed before the handler is called, as the refresh reads the list again.
    windows.windows = {window(0x400011, "Mail", "Inbox", {100, 50, 800, 600})};
    ASSERT_TRUE(view->nodataView()->actionButtonHandler);
    view->nodataView()->actionButtonHandler(view->nodataView());
    // The empty state goes as soon as the new load starts, before its result is in.
    EXPECT_FALSE(view->isShowingEmptyState());
    load();
    EXPECT_EQ(view->collectionView()->numberOfItems(), 1);
    // One load from configure() and one from the refresh.
    EXPECT_EQ(windowLoads, 2);
    EXPECT_FALSE(view->isShowingEmptyState());
}

TEST_F(WindowSelectionViewTest, OnlyTheNewestLoadIsShown) {
    view->configure(false, ScreenRecordingMode::window);
    // Asks for displays while the windows may still be loading; from here on the first result is
    // out of date.
    view->configure(true, ScreenRecordingMode::fullScreen);
    load();
    // Gives the outdated window list time to arrive, so the checks below would notice if it
    // replaced the displays.
    spinEventLoop(50ms);
    EXPECT_TRUE(std::holds_alternative<std::vector<Screen>>(view->displayable()));
    // Two displays, where the window list would have given four items.
    EXPECT_EQ(view->collectionView()->numberOfItems(), 2);
}

} // namespace
} // namespace ov::test
