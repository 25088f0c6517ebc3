// The markup tool bar's window on the tests' X server: the elapsed-time badge as the screen shows
// it, and dragging the bar away from a recorded area by its badge with the real pointer.
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageButton.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/MarkupToolView.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/TimerView.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

class MarkupToolOnXTest : public OnXServerTest {
protected:
    std::unique_ptr<MarkupToolWindow> showWindow(bool tools, bool timer) {
        auto& advanced = PreferenceManager::shared().advancedPreferences;
        advanced.showMarkupTools = tools;
        advanced.showTimer = timer;
        std::unique_ptr<MarkupToolWindow> window(MarkupToolWindow::make(std::nullopt));
        showOver(*window, true);
        return window;
    }

    // The share of the area's pixels on the screen that are the badge's dark grey.
    static double darkShare(QRect area) {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90) ++dark;
            }
        }
        return shot.isNull() ? 0 : double(dark) / (shot.width() * shot.height());
    }
};

TEST_F(MarkupToolOnXTest, WithTheToolsOffTheWindowShowsTheRunningTimeAloneAndPassesClicks) {
    auto window = showWindow(false, true);
    auto* timer = window->timerView();
    ASSERT_TRUE(timer);
    EXPECT_FALSE(window->markupToolView()->isVisible());
    // 10 from the right edge, centred on the hidden bar: its bottom 10 above the screen's.
    const QRect badge(screen.width() - 10 - 100, screen.height() - 10 - 40, 100, 40);
    EXPECT_EQ(timer->geometry(), badge);

    platform::NotificationCenter::defaultCenter().post(NotificationName::timerUpdate, 65.0);
    ASSERT_TRUE(waitUntil([&] { return timer->timerLabel()->text() == "00:01:05"; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return darkShare(badge.adjusted(20, 4, -4, -4)) > 0.5; }, 5s))
        << "the badge is on the screen";
    if (const auto dir = screenshotDir(); !dir.empty()) {
        QGuiApplication::primaryScreen()
            ->grabWindow(0, screen.width() - 420, screen.height() - 120, 420, 120)
            .save(QString::fromStdString((dir / "markup-timer-alone-on-x.png").string()));
    }
    EXPECT_LT(darkShare(QRect(screen.width() - 400, screen.height() - 90, 200, 40)), 0.1)
        << "nothing else of the window shows";

    // A click on the badge reaches the window below it (which ends 40 above the screen's bottom).
    const QPoint onBadge(badge.center().x(), badge.top() + 5);
    ASSERT_TRUE(pointerReaches(*target, onBadge)) << "the badge keeps the pointer";
    const int before = target->presses;
    xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return target->presses == before + 1; }, 5s));
}

TEST_F(MarkupToolOnXTest, PlacedByARecordedAreaTheBarIsDraggedByItsBadgeAndAClickStillActs) {
    auto window = showWindow(true, true);
    auto* bar = window->markupToolView();
    auto* timer = window->timerView();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->geometry().right() + 1 + MarkupToolWindow::timerGap, bar->geometry().left())
        << "the badge sits left of the bar";
    int emphasis = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::mouseEmphasisWindow.text(), platform::ObserverQueue::posting,
        [&](const platform::Notification&) { ++emphasis; });
    const auto drag = [](QPoint from, QPoint by) {
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", std::to_string(from.x() + by.x() / 3), std::to_string(from.y() + by.y() / 3)});
        xdotool({"mousemove", std::to_string(from.x() + by.x()), std::to_string(from.y() + by.y())});
        xdotool({"mouseup", "1"});
    };

    window->positionInWindow({400, 200, 800, 400});
    ASSERT_TRUE(window->isMovableByWindowBackground());
    const QRect placed = bar->geometry();
    auto* button = bar->button(ToolItem::mouseEmphasis);

    // Pressed on a button and dragged off it: the usual way out of a click. Nothing moves or acts.
    const QPoint onButton = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(pointerReaches(*window, onButton));
    drag(onButton, QPoint(-300, -150));
    spinEventLoop(300ms);
    EXPECT_EQ(bar->geometry(), placed) << "a drag from a button does not move the bar";
    EXPECT_EQ(emphasis, 0) << "released away from the button: no click";

    // The badge is the bar's handle.
    const QPoint onBadge = timer->mapToGlobal(timer->rect().center());
    ASSERT_TRUE(pointerReaches(*window, onBadge)) << "the badge takes the pointer";
    drag(onBadge, QPoint(-300, -150));
    ASSERT_TRUE(waitUntil([&] { return bar->geometry().topLeft() == placed.topLeft() + QPoint(-300, -150); }, 5s))
        << bar->geometry().x() << "," << bar->geometry().y();
    EXPECT_EQ(timer->geometry().right() + 1 + MarkupToolWindow::timerGap, bar->geometry().left())
        << "the badge goes with it";
    spinEventLoop(200ms);
    EXPECT_EQ(emphasis, 0) << "the drag clicked no button";

    // Where it was dropped the bar takes the pointer, and a click there still acts.
    const QPoint moved = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(pointerReaches(*window, moved));
    xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return emphasis == 1; }, 5s));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MarkupToolOnXTest, InAFullScreenRecordingTheBarStaysInItsCorner) {
    auto window = showWindow(true, false);
    auto* bar = window->markupToolView();
    EXPECT_FALSE(window->timerView());
    EXPECT_FALSE(window->isMovableByWindowBackground());
    const QRect corner = bar->geometry();
    const QPoint start = bar->mapToGlobal(bar->button(ToolItem::resetDraw)->geometry().center());
    ASSERT_TRUE(pointerReaches(*window, start));
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(start.x() - 300), std::to_string(start.y() - 150)});
    xdotool({"mouseup", "1"});
    spinEventLoop(200ms);
    EXPECT_EQ(bar->geometry(), corner);
}

} // namespace
} // namespace ov::test
