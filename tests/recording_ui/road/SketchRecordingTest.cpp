// The drawing layer during a real screen recording on the tests' X server: strokes drawn with
// real pointer input end up in the recorded picture, and a layer that is switched off lets
// clicks reach the window under it.
#include "recording_ui/road/MarkupRecordingTest.h"

#include "foundation/NotificationNames.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/PointerEffectWindows.h"
#include "recording_ui/SketchWindow.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Red enough to be a ripple's ring over the blue window.
bool isRingRed(const QColor& c) { return c.red() > 150 && c.blue() < 150; }

class SketchRecordingTest : public MarkupRecordingTest {
protected:
    void SetUp() override {
        if (!onXServer()) {
            GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_TRUE(waitForWindowManager());
        makeRecordingManager("ov-sketch-recording");
    }

    SKetchView* sketch() const { return dynamic_cast<SKetchView*>(WindowManager::shared().sketch()); }
};

TEST_F(SketchRecordingTest, StrokesTorchAndRipplesAreRecordedAndClicksPassThroughWhenNoToolIsActive) {
    ClickTarget below(QRect(200, 200, 800, 500));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    auto* toolbar = dynamic_cast<MarkupToolWindow*>(WindowManager::shared().window(WindowRole::markupTool));
    ASSERT_NE(toolbar, nullptr);

    // The pen, wide and red; the tool bar shows its palette.
    post(NotificationName::sketchWindow);
    ASSERT_NE(toolbar->colorPalatteView(), nullptr);
    EXPECT_TRUE(toolbar->colorPalatteView()->isVisible());
    ASSERT_NE(sketch(), nullptr);
    for (int i = 0; i < 4; ++i) {
        post(NotificationName::increaseBrushSize);
    }
    post(NotificationName::changeColorRight);
    QWidget* window = sketch()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_FALSE(platform::ignoresMouseEvents(window));
    ASSERT_TRUE(pointerReaches(*window, {300, 450})) << "the drawing layer never took the pointer";

    xdotool({"mousedown", "1"});
    for (int x = 350; x <= 900; x += 50) {
        xdotool({"mousemove", std::to_string(x), "450"});
    }
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return !sketch()->layer().image().isNull(); }, 5s));
    EXPECT_GT(qAlpha(sketch()->layer().image().pixel(600, 450)), 100);
    EXPECT_EQ(below.presses, 0); // the layer took the drag

    // Off again: the drawing stays, clicks go to the window below.
    post(NotificationName::sketchWindow);
    EXPECT_TRUE(platform::ignoresMouseEvents(window));
    ASSERT_TRUE(pointerReaches(below, {600, 300})) << "the drawing still takes the pointer";
    clickAt({600, 300});
    EXPECT_TRUE(waitUntil([&] { return below.presses == 1; }, 5s)) << "the click did not pass through the drawing";

    // Click emphasis: the click passes and leaves a ripple.
    post(NotificationName::mouseEmphasisWindow);
    QWidget* emphasis = WindowManager::shared().window(WindowRole::mouseEmphasis);
    ASSERT_NE(emphasis, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(emphasis));
    ASSERT_TRUE(pointerReaches(below, {400, 300})) << "the ripples take the pointer";
    clickAt({400, 300});
    EXPECT_TRUE(waitUntil([&] { return below.presses == 2; }, 5s)) << "the click did not pass through the ripples";
    spinEventLoop(700ms);

    // The torch (the click emphasis goes): it follows the pointer and lets clicks through.
    post(NotificationName::torchWindow);
    EXPECT_EQ(WindowManager::shared().window(WindowRole::mouseEmphasis), nullptr);
    QWidget* torch = WindowManager::shared().window(WindowRole::torch);
    ASSERT_NE(torch, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(torch));
    ASSERT_TRUE(pointerReaches(below, {790, 600})) << "the torch takes the pointer";
    xdotool({"mousemove", "800", "600"});
    auto* torchView = static_cast<MouseTorchWindow*>(torch)->torchView();
    EXPECT_TRUE(waitUntil([&] { return torchView->torch().centre() == QPointF(800, 600); }, 5s))
        << "the torch did not follow the pointer";
    clickAt({800, 600});
    EXPECT_TRUE(waitUntil([&] { return below.presses == 3; }, 5s)) << "the click did not pass through the torch";
    spinEventLoop(800ms);

    // The drawing window closes with the recording: its size is taken before the stop.
    const QSize windowSize = window->size();
    post(NotificationName::startStopRecording, true);
    std::vector<QImage> frames;
    ASSERT_TRUE(waitUntil(
        [&] {
            frames = framesOf(root);
            return !frames.empty();
        },
        30s));
    const QImage& last = frames.back();
    const qreal sx = last.width() / qreal(windowSize.width());
    const qreal sy = last.height() / qreal(windowSize.height());
    const auto at = [&](const QImage& frame, int x, int y) { return frame.pixelColor(qRound(x * sx), qRound(y * sy)); };

    // The stroke: red at half alpha over the window's blue (both under the torch's dimming).
    const QColor stroke = at(last, 600, 450);
    const QColor plain = at(last, 600, 300);
    EXPECT_GT(stroke.red(), plain.red() + 40) << stroke.name().toStdString() << " over " << plain.name().toStdString();
    EXPECT_LT(stroke.blue(), plain.blue() - 30)
        << stroke.name().toStdString() << " over " << plain.name().toStdString();
    // The torch: the window is brighter in the circle at the pointer than outside it.
    const QColor lit = at(last, 860, 600);
    EXPECT_GT(lit.blue(), plain.blue() + 30) << lit.name().toStdString() << " against " << plain.name().toStdString();
    // A ripple round the second click, in some picture.
    const QImage* ripple = nullptr;
    for (const QImage& frame : frames) {
        for (int dx = 8; dx <= 40 && !ripple; ++dx) {
            if (isRingRed(at(frame, 400 + dx, 300)) || isRingRed(at(frame, 400 - dx, 300))) {
                ripple = &frame;
            }
        }
    }
    EXPECT_NE(ripple, nullptr) << "no ripple in " << frames.size() << " pictures";
    if (const auto dir = screenshotDir(); !dir.empty()) {
        last.save(QString::fromStdString((dir / "markup-recorded-stroke-torch.png").string()));
        if (ripple) {
            ripple->save(QString::fromStdString((dir / "markup-recorded-ripple.png").string()));
        }
    }
    EXPECT_TRUE(waitUntil([&] { return WindowManager::shared().sketch() == nullptr; }, 5s));
}

} // namespace
} // namespace ov::test
