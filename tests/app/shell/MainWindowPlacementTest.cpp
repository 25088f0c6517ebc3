/*
 * Checks where the main window and its arrow land for a status item, a pointer or neither. Each
 * table row is written in y-down screen coordinates, flipped to y up for the placement call, and
 * the resulting frame is flipped back before it is compared. The arrow's edge and tip need no flip
 * back: the tip is a horizontal offset from the window's left side. A last test skips the
 * conversion and states the rule directly with y up.
 */
#include "app/MainWindowPlacement.h"
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ov::test {
namespace {

using Edge = MainWindowPlacement::ArrowEdge;

// A 1920x1080 primary screen; the trays and pointers as Qt reports them (y down).
constexpr platform::FlippedSpace space(1080);
const QRectF wholeScreen(0, 0, 1920, 1080);
// Half the width is 210, so a window centred on its anchor has its arrow tip at 210.
const QSizeF windowSize(420, 520);
// Comes to 24.5, so the tip stays within 24.5 to 395.5 across a 420 wide window.
constexpr qreal arrowMargin = 7 + 35 / 2.0; // corner radius + half the arrow's width

struct Case {
    std::string name;
    std::optional<QRectF> icon;     // y down
    std::optional<QPointF> pointer; // y down
    // The part of the screen left over by bars and panels; the expected frame lies wholly inside
    // it.
    QRectF usable;                  // y down
    QRect frame;                    // expected, y down
    Edge edge;
    qreal tipX;
};

// Every placement is worked out with y up and converted back once.
TEST(MainWindowPlacementTest, AgainstTrayGeometries) {
    const QRectF belowTopBar(0, 24, 1920, 1056);
    const QRectF aboveBottomBar(0, 0, 1920, 1040);
    // Worked example: an icon at x 1800, 24 wide, has its centre at 1812. Centring would put the
    // left side at 1602, past the limit of 1920 - 420 = 1500, so the window stops at 1500 and the
    // tip moves to 1812 - 1500 = 312.
    const std::vector<Case> cases = {
        {"top bar, icon in the middle: centred under it", QRectF(900, 0, 24, 24), std::nullopt, belowTopBar,
         QRect(702, 24, 420, 520), Edge::top, 210},
        {"top bar, icon at the right end: kept on screen, arrow under the icon", QRectF(1890, 0, 24, 24), std::nullopt,
         belowTopBar, QRect(1500, 24, 420, 520), Edge::top, 420 - arrowMargin},
        {"top bar, icon near the right end", QRectF(1800, 0, 24, 24), std::nullopt, belowTopBar,
         QRect(1500, 24, 420, 520), Edge::top, 312},
        {"top bar, icon at the left end", QRectF(4, 0, 24, 24), std::nullopt, belowTopBar, QRect(0, 24, 420, 520),
         Edge::top, arrowMargin},
        {"top bar that reserves no space: no higher than the screen's top", QRectF(900, -30, 24, 24), std::nullopt,
         wholeScreen, QRect(702, 0, 420, 520), Edge::top, 210},
        {"bottom bar: above the icon, arrow pointing down", QRectF(1800, 1044, 32, 32), std::nullopt, aboveBottomBar,
         QRect(1500, 520, 420, 520), Edge::bottom, 316},
        {"bottom bar that reserves no space", QRectF(900, 1056, 24, 24), std::nullopt, wholeScreen,
         QRect(702, 536, 420, 520), Edge::bottom, 210},
        {"left panel: under the icon, kept on screen", QRectF(0, 300, 24, 24), std::nullopt, QRectF(24, 0, 1896, 1080),
         QRect(24, 324, 420, 520), Edge::top, arrowMargin},
        {"none reported: under the click's pointer", std::nullopt, QPointF(1000, 10), belowTopBar,
         QRect(790, 24, 420, 520), Edge::top, 210},
        {"none reported, click at the bottom: above the pointer", std::nullopt, QPointF(1000, 1070), wholeScreen,
         QRect(790, 550, 420, 520), Edge::bottom, 210},
        {"none reported and no click: the top right corner", std::nullopt, std::nullopt, belowTopBar,
         QRect(1500, 24, 420, 520), Edge::top, 210},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowPlacement::Input input;
        // An absent icon or pointer stays unset, which is what selects the fallback to the pointer
        // and then to the corner.
        if (c.icon) input.statusItem = space.convert(*c.icon);
        if (c.pointer) input.pointer = space.convert(*c.pointer);
        input.screen = space.convert(c.usable);
        input.size = windowSize;
        input.arrowMargin = arrowMargin;
        const auto placement = MainWindowPlacement::place(input);
        // toRect rounds to whole pixels, so the frame is compared less strictly than the tip.
        EXPECT_EQ(space.convert(placement.frame).toRect(), c.frame);
        EXPECT_EQ(placement.arrowEdge, c.edge);
        EXPECT_DOUBLE_EQ(placement.arrowTipX, c.tipX);
    }
}

// The specified rule, with y up: the window's top edge at the status item's lower edge.
TEST(MainWindowPlacementTest, TopEdgeAtTheLowerEdgeOfTheItemWithYUp) {
    MainWindowPlacement::Input input;
    input.statusItem = QRectF(1000, 1056, 30, 24); // the item's lower edge is y = 1056
    input.screen = QRectF(0, 0, 1920, 1056);
    input.size = windowSize;
    const auto placement = MainWindowPlacement::place(input);
    // With y up, a QRectF's y is its lower edge: 536 plus the height of 520 reaches 1056. The
    // item's centre is 1000 + 15 = 1015.
    EXPECT_EQ(placement.frame, QRectF(1015 - 210, 1056 - 520, 420, 520));
}

} // namespace
} // namespace ov::test
