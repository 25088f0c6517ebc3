/*
 * Drives the drawing layer through press, drag and release and judges the result mostly by the
 * alpha of single pixels in a painted image. A stroke under way lives in the current path; on
 * release it goes into the layer's image, and painting has to show it once, not twice. The later
 * tests put the layer in its widget and reach it through posted notifications and mouse events,
 * counting beeps instead of sounding them.
 */
#include "foundation/NotificationNames.h"
#include "recording_ui/SketchLayer.h"
#include "recording_ui/SketchWindow.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The layer as it shows on a clear window: painted whole into a transparent image.
QImage rendered(const SketchLayer& layer) {
    QImage image(layer.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    layer.paint(painter, QRect(QPoint(0, 0), layer.size()));
    return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

void stroke(SketchLayer& layer, QPointF from, QPointF to) {
    layer.mouseDown(from);
    layer.mouseDragged((from + to) / 2);
    layer.mouseUp(to);
}

TEST(SketchLayerTest, WidthMovesInStepsOfFiveBetweenFiveAndAHundred) {
    SketchLayer layer(QSize(100, 100));
    EXPECT_EQ(layer.lineWidth(), 10);
    // 10 + 18 x 5 = 100, so the nineteenth step is the first refused, and a refused step must
    // leave the width as it was.
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(layer.increaseBrushSize()) << i;
    }
    EXPECT_EQ(layer.lineWidth(), 100);
    EXPECT_FALSE(layer.increaseBrushSize());
    EXPECT_EQ(layer.lineWidth(), 100);

    SketchLayer other(QSize(100, 100));
    EXPECT_TRUE(other.decreaseBrushSize());
    EXPECT_EQ(other.lineWidth(), 5);
    EXPECT_FALSE(other.decreaseBrushSize());
    EXPECT_EQ(other.lineWidth(), 5);
}

TEST(SketchLayerTest, ColoursCycleThroughThePaletteAtHalfAlpha) {
    // The palette has six entries. In C++ -1 % 6 is -1, so a negative step needs a correction: 0 -
    // 1 gives 5, and 1 - 7 = -6 gives 0.
    struct Case {
        int index, step, expected;
    } cases[] = {{0, -1, 5}, {5, 1, 0}, {2, 1, 3}, {3, -1, 2}, {0, 6, 0}, {1, -7, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(wrappedPaletteIndex(c.index, c.step), c.expected) << c.index << " " << c.step;
    }

    SketchLayer layer(QSize(10, 10));
    EXPECT_EQ(layer.lineColor(), QColor::fromRgbF(0, 0, 0, 0.5));
    layer.previousColor();
    EXPECT_EQ(layer.lineColor().rgb(), qRgb(30, 221, 225));
    EXPECT_NEAR(layer.lineColor().alphaF(), 0.5, 0.01);
    layer.nextColor();
    for (int i = 0; i < 6; ++i) {
        layer.nextColor();
    }
    EXPECT_EQ(layer.lineColor().rgb(), qRgb(0, 0, 0));
    EXPECT_NEAR(layer.lineColor().alphaF(), 0.5, 0.01);
    // A colour from outside the palette goes back to the start.
    layer.setLineColor(Qt::yellow);
    layer.nextColor();
    EXPECT_EQ(layer.lineColor().rgb(), qRgb(0, 0, 0));
}

TEST(SketchLayerTest, AClickLeavesARoundDotOfTheLineWidth) {
    SketchLayer layer(QSize(100, 100));
    layer.increaseBrushSize(); // 15
    layer.increaseBrushSize(); // 20
    layer.mouseDown({50, 50});
    layer.mouseUp({50, 50});
    const QImage image = rendered(layer);
    EXPECT_GT(alphaAt(image, 50, 50), 100);
    EXPECT_GT(alphaAt(image, 50 + 8, 50), 100); // inside the radius of 10
    EXPECT_GT(alphaAt(image, 50, 50 - 8), 100);
    EXPECT_EQ(alphaAt(image, 50 + 12, 50), 0);    // outside it
    EXPECT_EQ(alphaAt(image, 50 + 9, 50 + 9), 0); // a square would reach this corner
}

TEST(SketchLayerTest, AFinishedStrokeIsDrawnOnceAndKeepsItsWidthAndColour) {
    SketchLayer layer(QSize(200, 100));
    stroke(layer, {20, 50}, {180, 50});
    EXPECT_FALSE(layer.currentPath().has_value());
    ASSERT_FALSE(layer.image().isNull());
    const QImage before = rendered(layer);
    // Half alpha once, not the darker double of a stroke drawn over its own snapshot.
    EXPECT_NEAR(alphaAt(before, 100, 50), 128, 3);

    // The new width and colour count for the next stroke; the finished one is already pixels.
    layer.increaseBrushSize();
    layer.nextColor();
    EXPECT_EQ(rendered(layer), before);
}

TEST(SketchLayerTest, TheEraserClearsEarlierStrokesAndLeavesBlankAreasBlank) {
    SketchLayer layer(QSize(200, 200));
    stroke(layer, {20, 100}, {180, 100});
    layer.currentStyle = SketchStyle::eraser;
    layer.mouseDown({100, 20});
    // The drag ends on the pen line with no release yet, so the rendering below sees an unfinished
    // eraser stroke.
    layer.mouseDragged({100, 100});
    // While erasing, the stroke already shows as a gap.
    EXPECT_EQ(alphaAt(rendered(layer), 100, 100), 0);
    layer.mouseUp({100, 180});
    const QImage image = rendered(layer);
    EXPECT_EQ(alphaAt(image, 100, 100), 0);  // erased
    EXPECT_EQ(alphaAt(image, 100, 150), 0);  // nothing was there
    EXPECT_GT(alphaAt(image, 40, 100), 100); // the rest of the stroke stays
    // The pixels are gone from the stored image itself, not just hidden when the layer is painted.
    EXPECT_EQ(alphaAt(layer.image(), 100, 100), 0);
}

TEST(SketchLayerTest, ResetEmptiesTheLayerButKeepsWidthColourAndStyle) {
    SketchLayer layer(QSize(100, 100));
    layer.nextColor();
    layer.increaseBrushSize();
    stroke(layer, {10, 10}, {90, 90});
    // This press is left without a release so that reset has both a finished image and an open
    // path to drop.
    layer.mouseDown({50, 10});
    layer.reset();
    EXPECT_TRUE(layer.image().isNull());
    EXPECT_FALSE(layer.currentPath().has_value());
    EXPECT_EQ(layer.lineWidth(), 15);
    EXPECT_EQ(layer.lineColor().rgb(), qRgb(255, 59, 48));
    stroke(layer, {10, 90}, {90, 90});
    const QImage image = rendered(layer);
    // The old diagonal ran through (50, 50); alpha there would mean it came back with the new
    // stroke.
    EXPECT_EQ(alphaAt(image, 50, 50), 0);
    EXPECT_GT(alphaAt(image, 50, 90), 100);
}

TEST(SketchLayerTest, EachInputRepaintsOnlyTheNewSegment) {
    SketchLayer layer(QSize(1920, 1080));
    // A width of 10 reaches 5 points round the press, so 95 to 105 on each axis must be repainted;
    // the bound of 20 leaves room for a margin but not for the whole layer.
    const QRect down = layer.mouseDown({100, 100});
    EXPECT_TRUE(down.contains(QRect(95, 95, 10, 10)));
    EXPECT_LT(down.width(), 20);
    // The segment from x 100 to 300 with 5 points at each end gives 210 by 10.
    const QRect drag = layer.mouseDragged({300, 100});
    EXPECT_TRUE(drag.contains(QRect(95, 95, 210, 10)));
    EXPECT_LT(drag.height(), 20);
    EXPECT_EQ(SketchLayer(QSize(10, 10)).mouseDragged({5, 5}), QRect()); // no stroke under way
}

class SKetchViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        view.beep = [this] { ++beeps; };
    }
    SKetchView view;
    int beeps = 0;
};

TEST_F(SKetchViewTest, FollowsTheDrawingHotKeysAndBeepsAtTheLimits) {
    // The first decrease goes from 10 to 5 and the second is refused. From 5, nineteen increases
    // reach 100 and the twentieth is refused, with one beep for each refusal.
    post(NotificationName::decreaseBrushSize);
    post(NotificationName::decreaseBrushSize);
    EXPECT_EQ(view.layer().lineWidth(), 5);
    EXPECT_EQ(beeps, 1);
    for (int i = 0; i < 20; ++i) {
        post(NotificationName::increaseBrushSize);
    }
    EXPECT_EQ(view.layer().lineWidth(), 100);
    EXPECT_EQ(beeps, 2);
    post(NotificationName::changeColorLeft);
    EXPECT_EQ(view.layer().lineColor().rgb(), qRgb(30, 221, 225));
    post(NotificationName::changeColorRight);
    post(NotificationName::changeColorRight);
    EXPECT_EQ(view.layer().lineColor().rgb(), qRgb(255, 59, 48));
}

TEST_F(SKetchViewTest, DrawsWithThePointerAndClearsOnReset) {
    view.setStyle(SketchStyle::pen);
    view.show();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, {50, 150});
    for (int x = 60; x <= 350; x += 20) {
        // A move event has no button of its own; the held one goes in the buttons argument, which
        // tells a drag from a hover. sendEvent delivers it at once, so the points arrive before
        // the release.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 150), view.mapToGlobal(QPointF(x, 150)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, {350, 150});
    ASSERT_FALSE(view.layer().image().isNull());
    EXPECT_GT(qAlpha(view.layer().image().pixel(200, 150)), 100);
    EXPECT_EQ(qAlpha(view.layer().image().pixel(200, 100)), 0);
    const auto dir = screenshotDir();
    if (!dir.empty()) {
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        view.render(&painter, {}, {}, QWidget::DrawChildren);
        painter.end();
        shot.save(QString::fromStdString((dir / "sketch-stroke.png").string()));
    }

    view.clearDrawing();
    EXPECT_TRUE(view.layer().image().isNull());
    EXPECT_EQ(view.style(), SketchStyle::pen);
}

} // namespace
} // namespace ov::test
