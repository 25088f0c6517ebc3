/*
 * Drives the crop rectangle's model without a window, by feeding it presses, drags, handle moves
 * and key events and checking the rectangle and the visibility flags after each. A rectangle first
 * comes from a press, a drag and a release; only when it is kept do handles, body moves and the
 * preview have something to work on, so most tests begin with the `kept` helper. Coordinates are
 * points with y growing upward, while body moves take deltas with y growing downward and capture
 * rectangles count from the top. Each test builds its own models, so no state passes between them.
 */
#include "platform/x11/GlobalKeyMonitor.h"
#include "recording_ui/CropModel.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// Size of the overlay in points. The expected numbers below are worked out for it, such as the top
// edge at y 900.
constexpr double W = 1440;
constexpr double H = 900;

// Presses at `from`, drags to `to` (y up) and lets go there.
CropModel drawFirst(QPointF from, QPointF to) {
    CropModel model(W, H);
    model.mouseDown(from);
    model.mouseDragged(to, {});
    model.mouseUp(to);
    return model;
}

// A kept rectangle (x, y, w, h) in y-up points.
CropModel kept(QRectF r) {
    // The drag runs from the upper left to the lower right corner, as a first drag in the other
    // direction is not kept. In y-up space the upper edge is top() + height(): for (100, 100, 400,
    // 300) the press is at (100, 400) and the release at (500, 100). Sides under 200 would
    // collapse and fail the check below.
    const CropModel model = drawFirst({r.left(), r.top() + r.height()}, {r.left() + r.width(), r.top()});
    EXPECT_EQ(model.rect(), r);
    return model;
}

TEST(CropModelTest, StartsAsAHiddenEmptyRectangleAtTheCentre) {
    const CropModel model(W, H);
    EXPECT_EQ(model.rect(), QRectF(W / 2, H / 2, 0, 0));
    EXPECT_FALSE(model.isRectangleVisible);
    EXPECT_FALSE(model.hasRectangle());
    EXPECT_TRUE(model.isHintVisible);
    EXPECT_EQ(model.overlayCursor(), CropCursor::crosshair);
    EXPECT_FALSE(model.hitTest({W / 2, H / 2}));
}

TEST(CropModelTest, TheFirstDragKeepsOnlyRectanglesOfAtLeastTheMinimumSize) {
    struct Case {
        const char* name;
        QPointF press;
        QPointF release;
        bool keptRectangle;
    };
    // The limit is inclusive here: (100, 700) to (300, 500) is exactly 200 by 200 and is kept,
    // while 199.9 on either axis is not. The drag up and left also spans 200 each way, but against
    // the drawing direction, so it collapses.
    const Case cases[] = {
        {"exactly 200 x 200", {100, 700}, {300, 500}, true},
        {"199.9 x 400", {100, 700}, {299.9, 300}, false},
        {"400 x 199.9", {100, 700}, {500, 500.1}, false},
        {"up and left of the press", {500, 500}, {300, 700}, false},
        {"960 x 540", {0, 900}, {960, 360}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CropModel model(W, H);
        model.mouseDown(c.press);
        EXPECT_TRUE(model.isSelectionInProcess);
        model.mouseDragged(c.release, {});
        EXPECT_FALSE(model.isHintVisible);
        EXPECT_TRUE(model.isSizeLabelVisible);
        // The result is true exactly when the rectangle was kept, in step with the info panel
        // being shown.
        const bool timer = model.mouseUp(c.release);
        EXPECT_FALSE(model.isSelectionInProcess);
        EXPECT_EQ(model.isRectangleVisible, c.keptRectangle);
        EXPECT_EQ(model.isInfoPanelVisible, c.keptRectangle);
        EXPECT_EQ(timer, c.keptRectangle);
        if (!c.keptRectangle) {
            // Collapsed at the release point; back to the state without a rectangle.
            EXPECT_EQ(model.rect(), QRectF(c.release, QSizeF(0, 0)));
            EXPECT_TRUE(model.isHintVisible);
            EXPECT_FALSE(model.isSizeLabelVisible);
            EXPECT_EQ(model.overlayCursor(), CropCursor::crosshair);
        }
    }
}

TEST(CropModelTest, APressWhileARectangleExistsChangesNothing) {
    CropModel model = kept({100, 100, 400, 300});
    // The press lies outside the rectangle, yet it starts no new selection, and the drag after it
    // has no effect either.
    model.mouseDown({900, 800});
    model.mouseDragged({1000, 50}, {});
    EXPECT_FALSE(model.isSelectionInProcess);
    EXPECT_EQ(model.rect(), QRectF(100, 100, 400, 300));
    EXPECT_EQ(model.overlayCursor(), CropCursor::none);
}

TEST(CropModelTest, ResizingNeverGoesToOrBelowTheMinimum) {
    CropModel model = kept({100, 100, 400, 300}); // top edge at 400
    // The top handle dragged down step by step: 250 high is fine, 200 is refused, and the edge
    // stays at the last accepted step rather than snapping to the limit.
    for (double y : {350.0, 300.0, 290.0}) {
        // With the bottom at 100, y 350 gives a height of 250 and is taken; 300 gives 200 and 290
        // gives 190, both refused.
        model.dragHandle(DragPosition::topCenter, {300, y}, {});
    }
    EXPECT_EQ(model.rect(), QRectF(100, 100, 400, 250));
    // A height of 200.5 is accepted where 200 was refused: resizing needs more than the minimum,
    // unlike the first drag, which may end exactly on it.
    model.dragHandle(DragPosition::topCenter, {300, 300.5}, {});
    EXPECT_EQ(model.rect().height(), 200.5);

    // A corner dragged past the minimum in one axis moves only the other.
    model = kept({100, 100, 400, 300});
    // The width grows to 700 - 100 = 600, but the height would be 400 - 350 = 50, so the bottom
    // edge stays at 100.
    model.dragHandle(DragPosition::bottomRight, {700, 350}, {}); // height would be 50
    EXPECT_EQ(model.rect(), QRectF(100, 100, 600, 300));
    // Here the height grows to 500 - 100 = 400, while the width would be 700 - 550 = 150, so the
    // left edge stays.
    model.dragHandle(DragPosition::topLeft, {550, 500}, {}); // width would be 150
    EXPECT_EQ(model.rect(), QRectF(100, 100, 600, 400));
    EXPECT_FALSE(model.isInfoPanelVisible);
    EXPECT_TRUE(model.isSizeLabelVisible);
    // The info panel stays hidden while a handle is dragged and returns only with dragEnded().
    EXPECT_TRUE(model.dragEnded());
    EXPECT_TRUE(model.isInfoPanelVisible);
}

TEST(CropModelTest, EachHandleMovesItsOwnEdges) {
    struct Case {
        DragPosition handle;
        QRectF expected;
    };
    // From (100, 100, 400, 300), every handle dragged to (50, 450).
    const Case cases[] = {
        {DragPosition::topLeft, {50, 100, 450, 350}},      {DragPosition::topRight, {100, 100, 210, 350}},
        {DragPosition::topCenter, {100, 100, 400, 350}},   {DragPosition::bottomLeft, {50, 100, 450, 300}},
        {DragPosition::bottomRight, {100, 100, 400, 300}}, {DragPosition::bottomCenter, {100, 100, 400, 300}},
        {DragPosition::centerLeft, {50, 100, 450, 300}},   {DragPosition::centerRight, {100, 100, 400, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.handle));
        CropModel model = kept({100, 100, 400, 300});
        // The top right handle goes to x 310, giving a width of 210; at x 50 the width would be
        // negative and only the height would change. That refusal is what the unchanged
        // centerRight case shows, and y 450 does the same to the bottom handles, as it lies above
        // the top edge at 400.
        model.dragHandle(c.handle, {c.handle == DragPosition::topRight ? 310.0 : 50.0, 450}, {});
        EXPECT_EQ(model.rect(), c.expected);
    }
}

TEST(CropModelTest, MovesStopShortOfTheOverlaysEdgesAxisByAxis) {
    // The left edge is only 3 points from the border, so a step of -5 would put it at -2. That
    // axis is refused while the vertical step still counts.
    CropModel model = kept({3, 100, 400, 300});
    // dy grows downward: -10 moves the rectangle up in y-up space.
    model.dragHandle(DragPosition::center, {}, {-5, -10});
    EXPECT_EQ(model.rect(), QRectF(3, 110, 400, 300));
    model.dragHandle(DragPosition::center, {}, {3, 0});
    EXPECT_EQ(model.rect(), QRectF(6, 110, 400, 300));
    // Past the top: the vertical step is dropped whole, not clamped.
    model.dragHandle(DragPosition::center, {}, {0, -500});
    // The step would have put the bottom at 610 and the top at 910, above the overlay's 900.
    EXPECT_EQ(model.rect(), QRectF(6, 110, 400, 300));

    // A rectangle filling the overlay cannot move at all.
    CropModel full = kept({0, 0, W, H});
    for (QPointF delta : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
        full.dragHandle(DragPosition::center, {}, delta);
    }
    EXPECT_EQ(full.rect(), QRectF(0, 0, W, H));
}

TEST(CropModelTest, HitTestsTryTheHandlesFirstEvenOutsideTheRectangle) {
    CropModel model = kept({100, 100, 400, 300});
    struct Case {
        QPointF point;
        std::optional<DragPosition> expected;
    };
    // Around the left handle at (100, 250) the reach is 6 points, limit included: x 94 still hits
    // and 93.9 does not. Corners follow y-up, so (100, 400) is the top left one. Points inside
    // that touch no handle give the centre.
    const Case cases[] = {
        {{95, 250}, DragPosition::centerLeft}, // 5 points left of the left edge, level with the middle
        {{94, 250}, DragPosition::centerLeft},
        {{93.9, 250}, std::nullopt},
        {{100, 400}, DragPosition::topLeft},
        {{505, 95}, DragPosition::bottomRight},
        {{300, 250}, DragPosition::center},
        {{300, 96}, DragPosition::bottomCenter},
        {{700, 700}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(model.hitTest(c.point), c.expected);
    }
    EXPECT_EQ(CropModel::handleCursor(DragPosition::centerLeft), CropCursor::resizeHorizontal);
    EXPECT_EQ(CropModel::handleCursor(DragPosition::topRight), CropCursor::resizeDiagonalUp);
    // In preview even a point in the middle of the body hits nothing.
    model.setPreview(true);
    EXPECT_FALSE(model.hitTest({300, 250}));
}

TEST(CropModelTest, SizeTextAndCaptureRectAreInPixelsOfTheOverlaysScreen) {
    const CropModel model = kept({0, 360, 960, 540});
    EXPECT_EQ(model.sizeText(1), "960 x 540");
    EXPECT_EQ(model.sizeText(2), "1920 x 1080");
    // The top edge touches the top of the 900-point screen: y 0 from the top.
    EXPECT_EQ(model.captureRect(1), (platform::PixelRect{0, 0, 960, 540}));
    EXPECT_EQ(model.captureRect(2), (platform::PixelRect{0, 0, 1920, 1080}));

    // collapseSelection puts all edges at (10, 500), so it must come before the two assignments.
    // The trailing offset is counted from the right border: 1440 - 1329.25 puts the right edge at
    // 110.75. The width of 100.75 is shown as 100, so the fraction is cut off, not rounded.
    CropModel fraction(W, H);
    fraction.collapseSelection({10, 500});
    fraction.trailing = -(W - 110.75);
    fraction.bottom = -200;
    EXPECT_EQ(fraction.sizeText(1), "100 x 300");
}

TEST(CropModelTest, TheCommandKeyAloneLetsTheBodyBeDraggedAndEscapeCloses) {
    using namespace platform;
    CropModel model = kept({100, 100, 400, 300});
    EXPECT_EQ(model.handleModifierEvent(commandModifier, -1), CropModel::KeyOutcome::activate);
    EXPECT_TRUE(model.isDraggingInProgress);
    // Device-dependent low bits do not count.
    EXPECT_EQ(model.handleModifierEvent(commandModifier | 0x8, -1), CropModel::KeyOutcome::activate);
    // A second modifier next to command ends the dragging state again, so the body moves with the
    // command key alone.
    EXPECT_EQ(model.handleModifierEvent(commandModifier | shiftModifier, -1), CropModel::KeyOutcome::none);
    EXPECT_FALSE(model.isDraggingInProgress);
    EXPECT_EQ(model.handleModifierEvent(0, 53), CropModel::KeyOutcome::close);

    model.setPreview(true);
    EXPECT_FALSE(model.isRectangleVisible);
    EXPECT_FALSE(model.isInfoPanelVisible);
    // The key that closed the overlay a moment ago is ignored during the preview.
    EXPECT_EQ(model.handleModifierEvent(0, 53), CropModel::KeyOutcome::none);
    // A press and release in preview must not bring the info panel back.
    model.mouseDown({10, 10});
    EXPECT_FALSE(model.mouseUp({10, 10}));
    EXPECT_FALSE(model.isInfoPanelVisible);
}

} // namespace
} // namespace ov::test
