// The overlays on the tests' X server without a compositing manager, and with one again: shaped
// to what they draw, so that nothing they leave see-through shows (or is recorded) black, and
// following the compositor as it goes and comes back.
#include "platform/ui/WindowStacking.h"
#include "recording_ui/ClearWindow.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/MarkupToolView.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/PointerEffectWindows.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "recording_ui/SketchWindow.h"
#include "support/Compositor.h"
#include "support/TestScene.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The target's blue as the screen shows it.
bool isTargetBlue(const QColor& c) {
    // Each channel may be off by at most 11, so red passes from 40 to 62. Black fails on all three
    // channels, and so does the same blue dimmed to half (25, 51, 102).
    return std::abs(c.red() - 0x33) < 12 && std::abs(c.green() - 0x66) < 12 && std::abs(c.blue() - 0xcc) < 12;
}
bool isBlack(const QColor& c) { return c.red() < 16 && c.green() < 16 && c.blue() < 16; }

// Tests start with the compositor stopped and the target already seen blue, so a pixel that is not
// blue later can be put down to the overlay under test.
class OverlaysWithoutCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onXServer()) GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        if (!Compositor::isSwitchable()) GTEST_SKIP() << "the tests' compositor cannot be switched here";
        ASSERT_TRUE(waitForWindowManager());
        desktop = std::make_unique<SwitchedDesktop>(false);
        ASSERT_TRUE(desktop->isReady()) << "the compositor did not stop, or the application did not see it go";
        screen = QGuiApplication::primaryScreen()->geometry();
        // Another client's window: the application's own would get the pointer as usual even
        // while an overlay holds it.
        target = std::make_unique<ForeignTarget>(screen.adjusted(0, 60, 0, -40));
        // Three waits in order: the target is shown, the window manager lists it, and its blue has
        // reached the screen. It leaves out the top 60 and bottom 40 rows, so points probed for
        // blue must lie between those.
        ASSERT_TRUE(target->isShown());
        ASSERT_TRUE(waitUntil([&] { return targetIndex() >= 0; }, 10s));
        ASSERT_TRUE(showsTheTargetAt({QPoint(100, 100), screen.center()}));
    }
    // The place in the stacking order, higher being nearer the top, or -1 while the window is not
    // listed. SetUp waits for a real index because any listed overlay would compare as above -1.
    long targetIndex() const {
        const auto order = stackingOrder();
        const auto found = std::find(order.begin(), order.end(), target->id());
        return found == order.end() ? -1 : long(found - order.begin());
    }
    // Clicks there; true when the target got it.
    bool clickReachesTheTarget(QPoint at) {
        // Only the change counts, so earlier presses do no harm. A click that an overlay keeps
        // costs the full 3 seconds before the answer is false.
        const int before = target->presses();
        clickAt(at);
        return waitUntil([&] { return target->presses() > before; }, 3s);
    }
    // This also runs after SetUp has skipped, when the pointer is still null and the reset does
    // nothing. The target stays until the fixture itself is destroyed.
    void TearDown() override { desktop.reset(); }

    // An ASSERT that fails here leaves only this helper, not the test that called it. The pause at
    // the end gives the screen time to settle before pixels are read.
    void showOver(platform::OverlayWindow& overlay, bool makeKey) {
        overlay.orderFront(makeKey);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
        ASSERT_TRUE(waitUntil([&] { return stackIndex(overlay) > targetIndex(); }, 5s));
        spinEventLoop(300ms);
    }

    QImage screenPicture() {
        // Grabs the root window, so the picture holds what all clients together put on the screen
        // and not what one widget believes it drew. A failed grab gives a null image, whose pixels
        // do not pass for the target's blue.
        platform::XConnection x;
        return x.image(x.root(), {0, 0, x.rootWidth(), x.rootHeight()}).value_or(QImage());
    }

    // Waits until the screen shows the target's blue at every point.
    bool showsTheTargetAt(const std::vector<QPoint>& points) {
        return waitUntil(
            [&] {
                // One picture serves all points of an attempt, so they must be blue at the same
                // moment; a miss leads to a fresh picture.
                const QImage picture = screenPicture();
                for (QPoint p : points) {
                    if (!isTargetBlue(picture.pixelColor(p))) return false;
                }
                return true;
            },
            5s);
    }

    void save(const std::string& name) {
        // Pictures are written only when a screenshot directory is set; no check depends on them.
        if (const auto dir = screenshotDir(); !dir.empty()) {
            screenPicture().save(QString::fromStdString((dir / (name + ".png")).string()));
        }
    }

    std::unique_ptr<SwitchedDesktop> desktop;
    QRect screen;
    std::unique_ptr<ForeignTarget> target;
};

TEST_F(OverlaysWithoutCompositorTest, TheCountdownShowsItsRingAndNumberOverTheScreenNotBlack) {
    CountdownWindow countdown(std::nullopt);
    // The shape must be there before the window is first shown.
    ASSERT_TRUE(countdown.isShaped());
    showOver(countdown, false);
    const QPoint centre = screen.center();
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), QPoint(1500, 900), centre + QPoint(150, 0)}))
        << "the countdown's backdrop shows instead of the screen";
    const QImage picture = screenPicture();
    // 72 right of the centre lies on the ring. The target's red is only 51 there, so a value above
    // 200 can be neither the screen showing through nor black.
    const QColor ring = picture.pixelColor(centre + QPoint(72, 0));
    EXPECT_GT(ring.red(), 200) << ring.name().toStdString();
    EXPECT_FALSE(countdown.shape().contains(QPoint(100, 100)));
    EXPECT_TRUE(countdown.shape().contains(centre + QPoint(72, 0)));
    save("desktop-plain-countdown");
    // Clicks beside the ring still pass.
    EXPECT_TRUE(clickReachesTheTarget(QPoint(300, 300)));
}

TEST_F(OverlaysWithoutCompositorTest, TheToolBarWindowShowsOnlyItsBarAndFollowsTheCompositor) {
    // Set before the window is made, since the preferences are shared and an earlier test may have
    // left the tools off.
    PreferenceManager::shared().advancedPreferences.showMarkupTools = true;
    std::unique_ptr<MarkupToolWindow> toolbar(MarkupToolWindow::make(std::nullopt));
    showOver(*toolbar, false);
    const QRect bar = toolbar->markupToolView()->geometry();
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), screen.center(), bar.topLeft() - QPoint(20, 20)}));
    EXPECT_FALSE(isBlack(screenPicture().pixelColor(bar.center())));
    EXPECT_TRUE(toolbar->shape().contains(bar.center()));
    save("desktop-plain-toolbar");

    // The compositor comes back: the window is whole again (see-through where it draws nothing).
    ASSERT_TRUE(Compositor::start());
    // The application learns of the switch through its event loop, so the shape is waited for
    // after both the start and the stop.
    ASSERT_TRUE(waitUntil([&] { return !toolbar->isShaped(); }, 5s));
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), screen.center()}));
    // And goes again: shaped again.
    ASSERT_TRUE(Compositor::stop());
    ASSERT_TRUE(waitUntil([&] { return toolbar->isShaped(); }, 5s));
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), screen.center()}));
}

TEST_F(OverlaysWithoutCompositorTest, TheCropperFramesItsSelectionAndTheScreenShowsThroughAround) {
    std::unique_ptr<ScreenCropperWindow> cropper(ScreenCropperWindow::make(std::nullopt));
    showOver(*cropper, true);
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), QPoint(1500, 900)})) << "the cropper's dimming is black";
    // Before the first rectangle the cropper takes every press, shaped or not.
    EXPECT_TRUE(waitUntil([&] { return cropper->holdsPointerGrab(); }, 5s));
    xdotool({"mousemove", "100", "100", "mousedown", "1"});
    xdotool({"mousemove", "500", "400"});
    xdotool({"mousemove", "1060", "640", "mouseup", "1"});
    auto& view = *cropper->screenCropperView();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isSelectionInProcess && view.model().hasRectangle(); }, 5s));
    EXPECT_EQ(view.model().captureRect(cropper->scale()), (platform::PixelRect{100, 100, 960, 540}));
    // The press at (100, 100) fell where the screen shows through; that the target counted nothing
    // proves the grab brought it to the cropper.
    EXPECT_EQ(target->presses(), 0);
    // With a rectangle chosen the grab has to end, or clicks inside the selection could not reach
    // the window below.
    EXPECT_TRUE(waitUntil([&] { return !cropper->holdsPointerGrab(); }, 5s));
    EXPECT_TRUE(showsTheTargetAt({QPoint(300, 300), QPoint(1500, 900), QPoint(50, 100)}));
    const QImage picture = screenPicture();
    // The selection starts at x = 100, so x = 98 is just outside its left edge, where the frame is
    // drawn.
    EXPECT_FALSE(isTargetBlue(picture.pixelColor(QPoint(98, 300)))) << "no frame left of the selection";
    save("desktop-plain-cropper");
}

TEST_F(OverlaysWithoutCompositorTest, TheTorchIsARingAndStrokesShowInTheirColour) {
    std::unique_ptr<MouseTorchWindow> torch(ClearWindow::make<MouseTorchWindow>(std::nullopt));
    showOver(*torch, false);
    xdotool({"mousemove", "800", "500"});
    // The view follows the pointer with a delay; probing sooner could find the ring still at its
    // old place.
    ASSERT_TRUE(waitUntil([&] { return torch->torchView()->torch().centre() == QPointF(800, 500); }, 5s));
    EXPECT_TRUE(showsTheTargetAt({QPoint(100, 100), QPoint(800, 500), QPoint(1500, 900)}));
    // The centre at (800, 500) must stay clear, while 101 to its right the ring must cover the
    // blue.
    EXPECT_TRUE(waitUntil([&] { return !isTargetBlue(screenPicture().pixelColor(QPoint(800 + 101, 500))); }, 5s))
        << "no ring round the torch's circle";
    save("desktop-plain-torch");
    // The torch goes first so that its ring cannot turn up in the pictures of the stroke.
    torch.reset();

    std::unique_ptr<SketchWindow> sketch(ClearWindow::make<SketchWindow>(std::nullopt));
    showOver(*sketch, false);
    sketch->sketchView()->setStyle(Sketchable::Style::pen);
    // The layer takes the pointer everywhere though it shows only its strokes.
    ASSERT_TRUE(waitUntil([&] { return sketch->holdsPointerGrab(); }, 5s));
    xdotool({"mousemove", "400", "300", "mousedown", "1"});
    // Steps of 50 draw a level line from x = 400 to 900 at y = 300. The later probe at (600, 300)
    // is on it, and (600, 400) is well clear of it.
    for (int x = 450; x <= 900; x += 50) xdotool({"mousemove", std::to_string(x), "300"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return !sketch->sketchView()->layer().image().isNull(); }, 5s));
    EXPECT_EQ(target->presses(), 0) << "the stroke went to the window below";
    // Black pen at full strength on the stroke; the screen everywhere else.
    EXPECT_TRUE(waitUntil([&] { return isBlack(screenPicture().pixelColor(QPoint(600, 300))); }, 5s));
    EXPECT_TRUE(showsTheTargetAt({QPoint(600, 400), QPoint(100, 100)}));
    save("desktop-plain-stroke");
    // Ignoring the mouse must also give up the grab; while it is held, the click at (600, 500)
    // would go to the sketch although nothing is drawn there.
    platform::setIgnoresMouseEvents(sketch.get(), true);
    EXPECT_TRUE(waitUntil([&] { return !sketch->holdsPointerGrab(); }, 5s));
    EXPECT_TRUE(clickReachesTheTarget(QPoint(600, 500)));
}

} // namespace
} // namespace ov::test
