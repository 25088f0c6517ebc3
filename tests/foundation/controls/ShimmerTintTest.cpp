/*
 * Checks the moving highlight of the shimmer and the recolouring of images. A running animation
 * moves three gradient locations from left of the view to right of it, and clippedStops() turns
 * them into stops that Qt accepts, which must lie between 0 and 1. The static helpers are tested
 * with fixed progress values, the running view by waiting for a location to be reached. The tint
 * is checked pixel by pixel.
 */
#include "foundation/controls/ImageTint.h"
#include "foundation/controls/ShimmerView.h"

#include "Screenshots.h"
#include "Tessakit/Palette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QPainter>

#include <memory>

namespace ov {
namespace {

using namespace std::chrono_literals;

TEST(ShimmerView, StartsWithTheGreysAndSweepsLeftToRight) {
    std::unique_ptr<ShimmerView> view(platform::makeView<ShimmerView>());
    view->ensureLayer();
    view->resize(200, 60);
    EXPECT_EQ(view->gradientColorOne, NSColor::grey85());
    EXPECT_EQ(view->gradientColorTwo, NSColor::grey95());
    view->startAnimating();
    ASSERT_TRUE(view->gradientLayer());
    const auto& gradient = *view->gradientLayer();
    EXPECT_TRUE(gradient.attached);
    EXPECT_EQ(gradient.frame, QRectF(0, 0, 200, 60));
    EXPECT_EQ(gradient.colors[0], NSColor::grey85());
    EXPECT_EQ(gradient.colors[1], NSColor::grey95());
    EXPECT_EQ(gradient.colors[2], NSColor::grey85());
    ASSERT_TRUE(gradient.sweep);
    EXPECT_EQ(gradient.sweep->duration(), 1500);
    // A loop count of -1 makes a Qt animation repeat until it is stopped, so stopAnimating() is
    // what ends the sweep.
    EXPECT_EQ(gradient.sweep->loopCount(), -1);

    // The frame is fixed when started.
    view->resize(300, 60);
    EXPECT_EQ(view->gradientLayer()->frame, QRectF(0, 0, 200, 60));

    ASSERT_TRUE(test::waitUntil([&] { return view->gradientLayer()->locations[1] > 0.4; }, 3s));
    test::saveScreenshot(*view, "shimmer-mid-sweep");

    view->stopAnimating();
    EXPECT_FALSE(view->gradientLayer());
}

TEST(ShimmerView, SweepLocationsAndClippedStops) {
    using L = std::array<qreal, 3>;
    // The three locations keep a distance of 0.5 and move by 2 in total, so the band starts with
    // its right end at 0 and finishes with its left end at 1.
    EXPECT_EQ(ShimmerView::sweepLocations(0), (L{-1.0, -0.5, 0.0}));
    EXPECT_EQ(ShimmerView::sweepLocations(1), (L{1.0, 1.5, 2.0}));
    EXPECT_EQ(ShimmerView::sweepLocations(0.5), (L{0.0, 0.5, 1.0}));

    const std::array<QColor, 3> colors{QColor(0, 0, 0), QColor(200, 200, 200), QColor(0, 0, 0)};
    // Band half way in: the light colour sits at 0.25.
    const QGradientStops stops = ShimmerView::clippedStops(colors, ShimmerView::sweepLocations(0.375));
    // Progress 0.375 gives the locations -0.25, 0.25 and 0.75. The first lies outside and is
    // replaced by a stop at 0, the other two stay, and a stop at 1 closes the range, which makes
    // four.
    ASSERT_EQ(stops.size(), 4);
    EXPECT_EQ(stops[0].first, 0.0);
    EXPECT_EQ(stops[1].first, 0.25);
    EXPECT_EQ(stops[1].second, colors[1]);
    EXPECT_EQ(stops[2].first, 0.75);
    EXPECT_EQ(stops.back().first, 1.0);
    EXPECT_EQ(stops.back().second, colors[2]);
    // Before the band enters, the whole width has the first colour.
    const QGradientStops before = ShimmerView::clippedStops(colors, ShimmerView::sweepLocations(0));
    for (const auto& stop : before) {
        EXPECT_EQ(stop.second, colors[0]);
    }
}

TEST(ShimmerView, WithoutALayerNothingShowsAndStopStillEnds) {
    std::unique_ptr<ShimmerView> view(platform::makeView<ShimmerView>());
    view->stopAnimating(); // before any start: nothing happens
    view->resize(100, 20);
    view->startAnimating();
    ASSERT_TRUE(view->gradientLayer());
    EXPECT_FALSE(view->gradientLayer()->attached);
    // The QPointer turns null if stopping deletes the animation, so the last check can accept
    // either a deleted or a stopped one without touching freed memory.
    QPointer<QVariantAnimation> sweep = view->gradientLayer()->sweep;
    view->stopAnimating();
    EXPECT_FALSE(view->gradientLayer());
    EXPECT_TRUE(!sweep || sweep->state() == QAbstractAnimation::Stopped);
}

TEST(ImageTint, RecoloursOpaquePixelsAndKeepsAlpha) {
    QImage glyph(20, 20, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter painter(&glyph);
        painter.fillRect(5, 5, 10, 10, Qt::black);
        painter.fillRect(0, 0, 5, 5, QColor(0, 0, 0, 128));
    }
    // A deep copy shares no pixels with the glyph, so a write into the glyph's buffer would show
    // up in the comparison.
    const QImage before = glyph.copy();
    const QImage red = tinted(glyph, Qt::red);
    EXPECT_EQ(glyph, before); // the original is unchanged
    EXPECT_EQ(red.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(red.pixelColor(18, 18).alpha(), 0);
    EXPECT_EQ(red.pixelColor(2, 2).alpha(), 128);
    // The image stores premultiplied values, but pixelColor() divides the alpha out again, so
    // half-transparent red still reads as 255.
    EXPECT_EQ(red.pixelColor(2, 2).red(), 255);
    EXPECT_EQ(red.pixelColor(2, 2).green(), 0);

    QImage clear(8, 8, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QImage stillClear = tinted(clear, Qt::red);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(stillClear.pixelColor(x, y).alpha(), 0);
        }
    }
    EXPECT_TRUE(tinted(QImage(), Qt::red).isNull());
}

} // namespace
} // namespace ov
