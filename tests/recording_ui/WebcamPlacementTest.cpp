/*
 * Checks the arithmetic that puts the webcam bubble in a window, with plain numbers and no widget.
 * A placement takes a window size, margin, bubble size and corner; applySize() settles the side
 * and radius, applyPosition() the offsets. The preview size and the drag then change that state,
 * and applying size and position again brings the corner back. Offsets and frame() count upwards
 * from the bottom, while viewFrame() counts downwards from the top as widgets do.
 */
#include "recording_ui/WebcamPlacement.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// Size comes before position, because the offsets at the right and top depend on the side: 1440 -
// 250 - 30 = 1160.
WebcamPlacement placed(QSizeF window, qreal margin, WebcamSize size, WebcamPosition position) {
    WebcamPlacement p;
    p.window = window;
    p.margin = margin;
    p.size = size;
    p.position = position;
    p.applySize();
    p.applyPosition();
    return p;
}

TEST(WebcamPlacementTest, EachCornerAndSizeOnAFullScreenAndOnARecordedArea) {
    struct Case {
        QSizeF window;
        qreal margin;
        WebcamSize size;
        WebcamPosition position;
        // leading runs from the left edge. bottom is negative going up: at the top right of a
        // window 900 high the medium bubble gets -(900 - 250 - 30) = -620. With no window the same
        // sums give -280 and 280; nothing is clamped at zero.
        qreal leading, bottom;
    };
    const Case cases[] = {
        // Full screen of 1440 x 900: 30 from the edges.
        {{1440, 900}, 30, WebcamSize::medium, WebcamPosition::topRight, 1160, -620},
        {{1440, 900}, 30, WebcamSize::medium, WebcamPosition::bottomLeft, 30, -30},
        {{1440, 900}, 30, WebcamSize::small, WebcamPosition::topLeft, 30, -670},
        {{1440, 900}, 30, WebcamSize::large, WebcamPosition::bottomRight, 1110, -30},
        {{1440, 900}, 30, WebcamSize::large, WebcamPosition::topRight, 1110, -570},
        {{1440, 900}, 30, WebcamSize::small, WebcamPosition::bottomRight, 1210, -30},
        // A window recording of 800 x 600: flush with the area's edges.
        {{800, 600}, 0, WebcamSize::medium, WebcamPosition::topRight, 550, -350},
        {{800, 600}, 0, WebcamSize::small, WebcamPosition::bottomLeft, 0, 0},
        // No window: zero width and height.
        {{0, 0}, 30, WebcamSize::medium, WebcamPosition::topRight, -280, 280},
    };
    for (const auto& c : cases) {
        const auto p = placed(c.window, c.margin, c.size, c.position);
        SCOPED_TRACE(testing::Message() << rawValue(c.size) << "/" << rawValue(c.position) << " in " << c.window.width()
                                        << "x" << c.window.height());
        EXPECT_EQ(p.leadingOffset, c.leading);
        EXPECT_EQ(p.bottomOffset, c.bottom);
        EXPECT_EQ(p.width, WebcamPlacement::side(c.size));
        // Half the side makes the square a circle.
        EXPECT_EQ(p.cornerRadius, WebcamPlacement::side(c.size) / 2);
    }
}

TEST(WebcamPlacementTest, SidesMarginsAndCameraWindowWidths) {
    EXPECT_EQ(WebcamPlacement::side(WebcamSize::small), 200);
    EXPECT_EQ(WebcamPlacement::side(WebcamSize::medium), 250);
    EXPECT_EQ(WebcamPlacement::side(WebcamSize::large), 300);
    // The margin drops to 0 when the first argument is true and the mode is not full screen; in
    // the other cases here it is 30.
    EXPECT_EQ(WebcamPlacement::marginFor(true, ScreenRecordingMode::fullScreen), 30);
    EXPECT_EQ(WebcamPlacement::marginFor(true, ScreenRecordingMode::window), 0);
    EXPECT_EQ(WebcamPlacement::marginFor(true, ScreenRecordingMode::customSize), 0);
    EXPECT_EQ(WebcamPlacement::marginFor(false, ScreenRecordingMode::customSize), 30);
    // The height is 720 throughout: 720 * 16 / 9 = 1280, 720 * 4 / 3 = 960, 720 * 11 / 9 = 880.
    // Rounding keeps a fraction in the division from failing the comparison.
    EXPECT_EQ(qRound(WebcamPlacement::cameraWindowWidth(AspectRatio::_16x9)), 1280);
    EXPECT_EQ(qRound(WebcamPlacement::cameraWindowWidth(AspectRatio::_4x3)), 960);
    EXPECT_EQ(qRound(WebcamPlacement::cameraWindowWidth(AspectRatio::_11x9)), 880);
}

TEST(WebcamPlacementTest, CentreModeAndBackToTheCorner) {
    auto p = placed({1440, 900}, 30, WebcamSize::medium, WebcamPosition::topRight);
    // The preview side is 350 whatever the stored size: (1440 - 350) / 2 = 545 from the left and
    // (900 - 350) / 2 = 275 up.
    p.applyPreviewSize();
    EXPECT_EQ(p.width, 350);
    EXPECT_EQ(p.cornerRadius, 175);
    EXPECT_EQ(p.leadingOffset, 545);
    EXPECT_EQ(p.bottomOffset, -275);
    // In the widget's space (y down) it is centred too.
    EXPECT_EQ(p.viewFrame(), QRectF(545, 275, 350, 350));
    // The stored size and corner outlive the preview, so these two calls are enough to return. The
    // top is 900 - 620 - 250 = 30.
    p.applySize();
    p.applyPosition();
    EXPECT_EQ(p.viewFrame(), QRectF(1160, 30, 250, 250));
}

// The 5 is kept at the left, bottom and right but not at the top, so x runs from 5 to 1185 and y
// from 5 to 650.
TEST(WebcamPlacementTest, ADragFollowsThePointerAndStopsAtTheEdges) {
    struct Case {
        const char* name;
        QPointF pointer; // in the window, y up; the press was 50, 50 inside the bubble
        QPointF origin;  // where the bubble's bottom-left corner ends
    };
    const Case cases[] = {
        {"free", {600, 400}, {550, 350}},
        {"past the left edge", {-200, 400}, {5, 350}},
        {"past the bottom edge", {600, -80}, {550, 5}},
        {"past the right edge", {2000, 400}, {1440 - 5 - 250, 350}},
        {"past the top edge: flush with it", {600, 1400}, {550, 900 - 250}},
        {"into the top-right corner", {5000, 5000}, {1185, 650}},
        {"into the bottom-left corner", {-5000, -5000}, {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = placed({1440, 900}, 30, WebcamSize::medium, WebcamPosition::bottomLeft);
        // The press point stays under the pointer: (600, 400) less (50, 50) puts the corner at
        // (550, 350).
        p.pressAt({50, 50});
        p.dragTo(c.pointer);
        // frame() has y going up, so QRectF's topLeft(), the smallest x and y, is the bubble's
        // lower left corner.
        EXPECT_EQ(p.frame().topLeft(), c.origin);
        // A drag keeps the stored corner: the next placement puts it back.
        EXPECT_EQ(p.position, WebcamPosition::bottomLeft);
    }
    // Successive moves follow the pointer, not the first press position alone.
    auto p = placed({1440, 900}, 30, WebcamSize::small, WebcamPosition::bottomLeft);
    p.pressAt({20, 30});
    p.dragTo({300, 300});
    p.dragTo({310, 290});
    // The last move alone decides: 310 - 20 = 290 and 290 - 30 = 260.
    EXPECT_EQ(p.frame().topLeft(), QPointF(290, 260));
    p.applyPosition();
    EXPECT_EQ(p.frame().topLeft(), QPointF(30, 30));
}

} // namespace
} // namespace ov
