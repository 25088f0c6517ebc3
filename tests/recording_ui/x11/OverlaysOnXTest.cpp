/*
 * Puts the countdown, the clear window and the area cropper over a window that counts presses,
 * then drives the real pointer and keyboard to see who gets the input. The click tests share
 * clicksReachingTarget, which turns changes of that count into one yes or no for each point. An
 * overlay has to be brought up with showOver before any click, because the window below must
 * already be covered. The other checks read the window manager's own properties and the cropper's
 * model, waiting where the answer arrives later.
 */
#include "foundation/controls/ImageButton.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/ClearWindow.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

class OverlaysOnXTest : public OnXServerTest {
protected:
    // Clicks at each point and says which reached the target: each click is followed by one at
    // `passes`, known to reach it, so once that one is seen the first has been counted too.
    std::vector<bool> clicksReachingTarget(const std::vector<QPoint>& points, QPoint passes = {5, 1000}) {
        // The point in `passes` must be one the overlay lets through, or the wait runs its full 5
        // seconds and fails the test.
        std::vector<bool> reached;
        for (QPoint p : points) {
            const int before = target->presses;
            clickAt(p);
            clickAt(passes);
            EXPECT_TRUE(waitUntil([&] { return target->presses > before; }, 5s));
            reached.push_back(target->presses - before == 2);
        }
        // One entry for each point, in the order given, so callers can compare with a literal
        // list.
        return reached;
    }
};

TEST_F(OverlaysOnXTest, ClicksPassTheCountdownOutsideItsRingOnly) {
    CountdownWindow countdown(std::nullopt);
    showOver(countdown, true);
    EXPECT_EQ(countdown.geometry(), screen);
    const QPoint centre = screen.center();
    const auto reached =
        clicksReachingTarget({QPoint(40, 40), centre + QPoint(200, 0), centre, centre + QPoint(0, 70)});
    // 200 right of the centre is already beyond the ring, while 70 below it still counts as the
    // ring and keeps the click.
    EXPECT_EQ(reached, (std::vector<bool>{true, true, false, false}));
}

TEST_F(OverlaysOnXTest, TheClearWindowPassesEveryClick) {
    std::unique_ptr<ClearWindow> clear(ClearWindow::make(std::nullopt));
    showOver(*clear, false);
    // These points and the default passing click at (5, 1000) are fixed, so the screen has to be
    // larger than 1500 by 1000.
    const auto reached = clicksReachingTarget({QPoint(60, 60), screen.center(), QPoint(1500, 900)});
    EXPECT_EQ(reached, (std::vector<bool>{true, true, true}));
}

TEST_F(OverlaysOnXTest, OverlaysStayInLevelOrderOnEveryWorkspaceOutsideTheTaskBar) {
    CountdownWindow countdown(std::nullopt);
    std::unique_ptr<ScreenCropperWindow> cropper(ScreenCropperWindow::make(std::nullopt));
    showOver(countdown, false);
    // Shown later, the cropper (1000) still stays under the countdown (1050).
    showOver(*cropper, true);
    // A higher index is nearer the top. The window manager restacks in its own time, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return stackIndex(countdown) > stackIndex(*cropper); }, 5s));

    platform::XConnection x;
    for (QWidget* window : {static_cast<QWidget*>(&countdown), static_cast<QWidget*>(cropper.get())}) {
        // 0xFFFFFFFF is the value that puts a window on all workspaces.
        EXPECT_EQ(x.cardinals(xid(*window), x.atom("_NET_WM_DESKTOP")), std::vector<std::uint32_t>{0xFFFFFFFF});
        const auto state = x.cardinals(xid(*window), x.atom("_NET_WM_STATE"));
        // The state list may hold other atoms in any order, so each wanted one is searched for.
        for (const char* wanted : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            EXPECT_NE(std::find(state.begin(), state.end(), x.atom(wanted)), state.end()) << wanted;
        }
    }
}

TEST_F(OverlaysOnXTest, DraggingOnTheCropperSelectsAnAreaAndEscapeCloses) {
    std::unique_ptr<ScreenCropperWindow> cropper(ScreenCropperWindow::make(std::nullopt));
    int closes = 0;
    cropper->onClose = [&] { ++closes; };
    showOver(*cropper, true);
    auto& view = *cropper->screenCropperView();
    ASSERT_TRUE(view.hasKeyMonitor());

    // From (100, 100) to (1060, 640) gives 960 by 540. The stop at (500, 400) makes the selection
    // grow in steps, as a hand would.
    xdotool({"mousemove", "100", "100", "mousedown", "1"});
    xdotool({"mousemove", "500", "400"});
    xdotool({"mousemove", "1060", "640", "mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return !view.model().isSelectionInProcess && view.model().hasRectangle(); }, 5s));
    EXPECT_EQ(view.dimensionLabel()->text(), "960 x 540");
    EXPECT_EQ(view.model().captureRect(cropper->scale()), (platform::PixelRect{100, 100, 960, 540}));
    ASSERT_TRUE(waitUntil([&] { return view.postSelectionInfoView()->isVisible(); }, 5s));

    // Inside the selection, away from the button, clicks reach the window below; outside it the
    // dimmed area keeps them.
    const auto reached = clicksReachingTarget({QPoint(200, 200), QPoint(1500, 900)}, QPoint(900, 600));
    // The selection spans 100 to 1060 across and 100 to 640 down, so the passing click moves to
    // (900, 600); the default would land on the dimmed area and never be counted.
    EXPECT_EQ(reached, (std::vector<bool>{true, false}));

    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }, 5s));
}

} // namespace
} // namespace ov::test
