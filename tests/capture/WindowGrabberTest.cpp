/*
 * Checks how WindowGrabber turns raw window entries into records, which entries it leaves out, and
 * how it pairs records with accessibility elements. The first three tests use hand-built input and
 * need no display; the last two create X windows through TestWindows, poll refreshWindows() until
 * they turn up, and skip when hasXServer() is false. In those two, `find` searches the local
 * `windows` vector, so its iterators, and references taken from them, hold only until that vector
 * is assigned again.
 */
#include "capture/WindowGrabber.h"

#include "X11Fixture.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <QColor>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>

namespace ov {
namespace {

using platform::WindowListEntry;

// The defaults pass the layer filter, so a test changes only what it is about. Passing nullopt as
// the layer models a window that reports none, which is not the same as layer 0.
WindowListEntry entry(std::uint32_t number, PixelRect bounds, std::optional<int> layer = 0) {
    WindowListEntry e;
    e.number = number;
    e.ownerPID = 4242;
    e.ownerName = "App";
    e.name = "Window " + std::to_string(number);
    e.bounds = bounds;
    e.layer = layer;
    return e;
}

// The size limit is exclusive in both directions: 201 passes, 200 does not. When a display is
// given, only the window's top-left corner decides. This display covers x from 1920 up to but not
// including 3200 (1920 + 1280), so a corner at 1920 is in and one at 3200 is out. The window at
// 1900 is dropped although 980 of its 1000 columns lie on the display.
TEST(WindowGrabber, FiltersBySizeLayerAndDisplay) {
    const PixelRect display{1920, 0, 1280, 1024};
    struct Case {
        const char* what;
        WindowListEntry e;
        std::optional<PixelRect> screen;
        bool listed;
    };
    const Case cases[] = {
        {"201 by 201", entry(1, {10, 10, 201, 201}), std::nullopt, true},
        {"200 wide", entry(2, {10, 10, 200, 201}), std::nullopt, false},
        {"200 high", entry(3, {10, 10, 201, 200}), std::nullopt, false},
        {"floating layer", entry(4, {10, 10, 800, 600}, 3), std::nullopt, false},
        {"no layer", entry(5, {10, 10, 800, 600}, std::nullopt), std::nullopt, false},
        {"corner on the display", entry(6, {1920, 0, 800, 600}), display, true},
        {"corner left of the display, most of it on it", entry(7, {1900, 10, 1000, 600}), display, false},
        {"corner on the right edge (excluded)", entry(8, {3200, 10, 400, 400}), display, false},
    };
    for (const Case& c : cases) {
        // windowProperty() adds to the data it is given and advances `order` for each window it
        // accepts, so every case needs a fresh one for the expected 0 or 1 to hold.
        WindowInfoData data;
        WindowGrabber::windowProperty(c.e, c.screen, data);
        EXPECT_EQ(data.outputArray.size(), c.listed ? 1u : 0u) << c.what;
        EXPECT_EQ(data.order, c.listed ? 1 : 0) << c.what;
    }
    WindowListEntry noBounds = entry(9, {});
    // The empty braces give a zero-sized rectangle, which the size limit would reject anyway; the
    // reset makes the bounds absent, which is a separate case.
    noBounds.bounds.reset();
    WindowInfoData data;
    WindowGrabber::windowProperty(noBounds, std::nullopt, data);
    EXPECT_TRUE(data.outputArray.empty());
}

TEST(WindowGrabber, FillsRecordsInOrderAndNamesUnknownOwners) {
    WindowInfoData data;
    // With no owner name, the record's application name is built from the process id, here 777. A
    // missing title gets no such substitute and stays empty.
    auto anonymous = entry(20, {0, 0, 300, 300});
    anonymous.ownerName.reset();
    anonymous.ownerPID = 777;
    anonymous.name.reset();
    WindowGrabber::windowProperty(entry(10, {0, 0, 100, 100}), std::nullopt, data); // skipped: takes no position
    WindowGrabber::windowProperty(entry(11, {5, 6, 640, 480}), std::nullopt, data);
    WindowGrabber::windowProperty(anonymous, std::nullopt, data);
    ASSERT_EQ(data.outputArray.size(), 2u);
    const auto& first = data.outputArray[0];
    EXPECT_EQ(first.order, 0);
    EXPECT_EQ(first.appName, "App");
    EXPECT_EQ(first.windowName, "Window 11");
    EXPECT_EQ(first.id, 11u);
    EXPECT_EQ(first.pid, 4242);
    EXPECT_EQ(first.level, 0);
    EXPECT_EQ(first.bounds, (PixelRect{5, 6, 640, 480}));
    const auto& second = data.outputArray[1];
    EXPECT_EQ(second.order, 1);
    EXPECT_EQ(second.appName, "((unknown)) (777)");
    EXPECT_FALSE(second.windowName);
}

// Five records go in and four come out. Window 100 is titled "Notes", yet it must get element 100
// and not element 101, which carries that title: a number match beats frame and title. Window 102
// has no numbered element and gets "Draft" by equal frame and title. Window 103 ends with none,
// because one candidate is 501 wide instead of 500 and the other has its number but no frame.
TEST(WindowGrabber, ElementsMatchByNumberElseByExactFrameAndTitle) {
    std::vector<WindowProperty> windows(4);
    for (int i = 0; i < 4; ++i) {
        windows[i].id = 100 + i;
        windows[i].pid = 7;
        windows[i].bounds = PixelRect{0, 0, 500, 400};
        windows[i].order = i;
    }
    windows[0].windowName = "Notes";
    windows[1].windowName = "Mail";
    windows[2].windowName = "Draft";
    windows[3].windowName = "Off";
    windows.push_back(windows[0]); // same id again: dropped
    const auto source = [](const std::vector<WindowProperty>&) {
        std::map<std::int32_t, std::vector<WindowElement>> table;
        // Elements are grouped by process id, so the key has to equal the pid given to the windows
        // above.
        table[7] = {
            WindowElement{101, 7, PixelRect{0, 0, 500, 400}, "Notes"}, // number wins over title
            WindowElement{100, 7, PixelRect{9, 9, 1, 1}, "whatever"},  // number match, frame ignored
            WindowElement{0, 7, PixelRect{0, 0, 500, 400}, "Draft"},   // no number: frame and title
            WindowElement{0, 7, PixelRect{0, 0, 501, 400}, "Off"},     // frame differs by a pixel
            WindowElement{103, 7, std::nullopt, "Off"},                // no frame: unusable
        };
        return table;
    };
    const auto result = WindowGrabber::attachAccessibilityElements(windows, source);
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[0].windowElement->windowNumber, 100u);
    EXPECT_EQ(result[1].windowElement->windowNumber, 101u);
    ASSERT_TRUE(result[2].windowElement);
    EXPECT_EQ(result[2].windowElement->title, "Draft");
    EXPECT_FALSE(result[3].windowElement);
}

TEST(WindowGrabber, ListsRealWindowsOnTheXServer) {
    if (!test::hasXServer()) {
        GTEST_SKIP() << "needs an X server with a window manager (DISPLAY); ./test.sh starts Xvfb and openbox";
    }
    test::TestWindows x;
    ASSERT_TRUE(x.isOpen());
    const auto big = x.create(201, 201, "Listed window", "OvListedApp", 0xCC3333);
    const auto narrow = x.create(200, 201, "Narrow window", "OvNarrowApp");
    auto& grabber = WindowGrabber::shared();
    std::vector<WindowProperty> windows;
    const auto find = [&](std::uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == id; });
    };
    // Mapping a window is asynchronous: the server and the window manager handle it after create()
    // has returned, so the list is fetched again until the window is in it.
    ASSERT_TRUE(test::waitUntil([&] {
        windows = grabber.refreshWindows();
        return find(big) != windows.end();
    })) << "the 201x201 window never appeared";
    EXPECT_EQ(find(narrow), windows.end());
    const auto& w = *find(big);
    EXPECT_EQ(w.appName, "OvListedApp");
    EXPECT_EQ(w.windowName, "Listed window");
    EXPECT_EQ(w.pid, static_cast<std::int32_t>(getpid()));
    EXPECT_EQ(w.bounds->width, 201);
    EXPECT_EQ(w.bounds->height, 201);
    EXPECT_EQ(w.level, 0);
    ASSERT_TRUE(w.windowElement);
    EXPECT_EQ(w.windowElement->windowNumber, big);
    for (std::size_t i = 1; i < windows.size(); ++i) {
        EXPECT_LT(windows[i - 1].order, windows[i].order);
    }
    // Each call gives its own list: an earlier result is not changed by a later refresh.
    auto before = windows;
    // No window has its corner in this one-pixel area, so the list is empty. The result goes into
    // a new variable because `w` still refers into `windows`.
    const auto again = grabber.refreshWindows(PixelRect{-100000, -100000, 1, 1});
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(before.size(), windows.size());

    const auto image = platform::WindowList::windowImage(big);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(201, 201));
    // The server paints this pixel from the background colour passed to create(); the test itself
    // draws nothing. QColor built from a QRgb ignores alpha, so this line cannot detect a
    // transparent image, hence the canvas check below.
    EXPECT_EQ(QColor(image->pixel(100, 100)), QColor(0xCC, 0x33, 0x33));
    // Drawn onto a picture with alpha (as a thumbnail is), it stays opaque.
    QImage canvas(image->size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of this statement, which finishes the painting
    // before the canvas is read.
    QPainter(&canvas).drawImage(QPoint(0, 0), *image);
    EXPECT_EQ(qAlpha(canvas.pixel(100, 100)), 255) << "the picture draws as nothing";
    EXPECT_TRUE(w.windowElement->raise());
    // X resource ids keep their top three bits zero, so no window can have this id and raising it
    // must report failure.
    EXPECT_FALSE(platform::WindowList::raiseWindow(0x7FFFFFF0));
}

// Tk, some Java and many plain X clients set no _NET_WM_PID: such a window is listed, found by its
// window id and can be brought to the front, like any other.
TEST(WindowGrabber, AWindowThatNamesNoProcessIsFoundByItsWindowId) {
    if (!test::hasXServer()) {
        GTEST_SKIP() << "needs an X server with a window manager (DISPLAY); ./test.sh starts Xvfb and openbox";
    }
    test::TestWindows x;
    ASSERT_TRUE(x.isOpen());
    // The last argument leaves out _NET_WM_PID; the second window has it, so both kinds are looked
    // up in the same refresh.
    const auto anonymous = x.create(320, 240, "No process", "OvAnonymousApp", 0x33AA33, false);
    const auto named = x.create(320, 240, "With process", "OvNamedApp", 0x3333AA);
    std::vector<WindowProperty> windows;
    const auto find = [&](std::uint32_t id) {
        return std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.id == id; });
    };
    ASSERT_TRUE(test::waitUntil([&] {
        windows = WindowGrabber::shared().refreshWindows();
        // Both windows must be in the same list, since each poll replaces `windows` and the checks
        // below look up both.
        return find(anonymous) != windows.end() && find(named) != windows.end();
    })) << "the windows never appeared";
    const auto& w = *find(anonymous);
    EXPECT_FALSE(w.pid);
    EXPECT_EQ(w.appName, "OvAnonymousApp");
    ASSERT_TRUE(w.windowElement) << "a window without a process id cannot be picked";
    EXPECT_EQ(w.windowElement->windowNumber, anonymous);
    ASSERT_TRUE(find(named)->windowElement);
    EXPECT_EQ(find(named)->windowElement->windowNumber, named);
    EXPECT_TRUE(w.windowElement->raise());
    // A successful raise() does not mean the stacking order has changed yet, so the state is
    // polled.
    EXPECT_TRUE(test::waitUntil([&] { return w.windowElement->isInFront(); }));
}

} // namespace
} // namespace ov
