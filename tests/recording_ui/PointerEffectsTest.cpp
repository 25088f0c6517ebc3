/*
 * Checks the pointer dimming and the click ripples at two levels. TorchMask and RippleModel are
 * driven directly, with positions and millisecond times passed in by hand, so no waiting is
 * needed. The last test drives the widgets that hold these models on the real event loop, and
 * saves pictures when a screenshot folder is set.
 */
#include "recording_ui/PointerEffectWindows.h"
#include "recording_ui/PointerEffects.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

QImage renderedTorch(const TorchMask& torch, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The fill comes first because a new QImage holds uninitialised pixels; after it, a pixel's
    // alpha is the dimming alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    torch.paint(painter, QRect(QPoint(0, 0), size));
    return image;
}

void saveOverGrey(QWidget& view, const std::string& name) {
    const auto dir = screenshotDir();
    if (dir.empty()) {
        return;
    }
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 205, 210));
    QPainter painter(&image);
    // DrawChildren without DrawWindowBackground keeps the widget's own background off the grey.
    // The painter must end before the image is saved.
    view.render(&painter, {}, {}, QWidget::DrawChildren);
    painter.end();
    image.save(QString::fromStdString((dir / (name + ".png")).string()));
}

TEST(TorchMaskTest, DimsAllButACircleAtThePointerAndRepaintsOnlyTheOldAndNewCircles) {
    const QRect bounds(0, 0, 1920, 1080);
    TorchMask torch(bounds);
    EXPECT_FALSE(torch.mask().has_value());
    EXPECT_EQ(qAlpha(renderedTorch(torch, bounds.size()).pixel(10, 10)), 0); // nothing yet

    EXPECT_EQ(torch.move({500, 500}), QRegion(bounds)); // the first mask dims everything
    const QImage image = renderedTorch(torch, bounds.size());
    EXPECT_EQ(qAlpha(image.pixel(500, 500)), 0);
    EXPECT_EQ(qAlpha(image.pixel(590, 500)), 0);
    // The dimming is about 0.3 of 255, so 77. The pixels 90 and 110 from the centre bracket a
    // radius of about 100.
    EXPECT_NEAR(qAlpha(image.pixel(610, 500)), 77, 2);
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 77, 2);

    const QRegion dirty = torch.move({520, 510});
    EXPECT_TRUE(dirty.contains(QRect(400, 400, 200, 200)));
    EXPECT_TRUE(dirty.contains(QRect(420, 410, 200, 200)));
    // The two 200-point squares together span 220 x 210, so 240 x 240 leaves a small margin and
    // rules out a full repaint.
    EXPECT_LT(dirty.boundingRect().width() * dirty.boundingRect().height(), 240 * 240);

    // A pointer 50 points from the edge: the circle is cut by it.
    torch.move({1870, 540});
    const QImage edge = renderedTorch(torch, bounds.size());
    EXPECT_EQ(qAlpha(edge.pixel(1919, 540)), 0);
    EXPECT_NEAR(qAlpha(edge.pixel(1760, 540)), 77, 2);
    // On another screen: the whole view is dimmed.
    torch.move({-500, 540});
    EXPECT_NEAR(qAlpha(renderedTorch(torch, bounds.size()).pixel(0, 540)), 77, 2);
}

TEST(RippleModelTest, TenQuickClicksGiveTenRipplesAndLeaveNothingBehind) {
    RippleModel ripples;
    // Clicks start at 0, 50, ... 450 ms and a ripple lives 500 ms: the ninth ends at 900 and the
    // tenth at 950, so 949 still keeps one.
    for (int i = 0; i < 10; ++i) {
        ripples.addRipple(QPointF(100 + 10 * i, 100), i * 50);
    }
    EXPECT_EQ(ripples.rippleCount(), 10u);
    // At 450 ms every ripple shows at least one ring.
    const auto rings = ripples.rings(450);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(std::any_of(rings.begin(), rings.end(), [&](const RippleModel::Ring& r) {
            return r.centre.x() == 100 + 10 * i;
        })) << i;
    }
    EXPECT_EQ(ripples.removeFinished(949).rectCount() > 0, true); // the first nine are over
    EXPECT_EQ(ripples.rippleCount(), 1u);
    ripples.removeFinished(950);
    EXPECT_EQ(ripples.rippleCount(), 0u);
    EXPECT_TRUE(ripples.rings(950).empty());
}

TEST(RippleModelTest, TheOuterRingGrowsAndFadesAndTheSecondFollows) {
    RippleModel ripples;
    ripples.addRipple({0, 0}, 0);
    // One ring shows up to 99 ms, two from 150 to 399, then the second alone until nothing is left
    // at 500.
    struct Case {
        qint64 t;
        std::size_t rings;
    } cases[] = {{0, 1}, {99, 1}, {150, 2}, {399, 2}, {450, 1}, {499, 1}, {500, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ripples.rings(c.t).size(), c.rings) << c.t;
    }
    const auto start = ripples.rings(0);
    EXPECT_NEAR(start[0].diameter, 75 * 0.3, 0.01);
    EXPECT_EQ(start[0].opacity, 1);
    const auto later = ripples.rings(399);
    EXPECT_GT(later[0].diameter, 74);
    EXPECT_LT(later[0].opacity, 0.05);
    EXPECT_LT(later[1].diameter, later[0].diameter);
}

TEST(PointerEffectViewsTest, TheTorchAndTheRipplesDrawAtThePointer) {
    MouseTorchView torch;
    torch.resize(640, 400);
    torch.updateMask(torch.mapToGlobal(QPoint(320, 200)));
    EXPECT_EQ(torch.torch().centre(), QPointF(320, 200));
    saveOverGrey(torch, "markup-torch");

    MouseEmphasisView emphasis;
    emphasis.resize(200, 200);
    // Ten clicks on one spot stay ten ripples; they are not merged.
    for (int i = 0; i < 10; ++i) {
        emphasis.showRipple(emphasis.mapToGlobal(QPoint(100, 100)));
    }
    EXPECT_EQ(emphasis.ripples().rippleCount(), 10u);
    // 200 ms is well inside a ripple's 500, so the picture still has rings in it.
    spinEventLoop(200ms);
    saveOverGrey(emphasis, "markup-ripple");
    EXPECT_TRUE(waitUntil([&] { return !emphasis.isAnimating(); }, 3s));
    EXPECT_EQ(emphasis.ripples().rippleCount(), 0u);
}

} // namespace
} // namespace ov::test
