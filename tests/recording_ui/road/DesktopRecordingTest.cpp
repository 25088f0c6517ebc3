// Recordings on the tests' X server once without a compositing manager and once with one: a
// known moving scene is what the recording holds, with the tool bar shown and the countdown
// run, and the cropper's area recording holds the area's pixels; the tool bar stays above the
// drawing, torch and click-emphasis layers whatever tool is chosen, and its Stop stops.
#include "recording_ui/road/MarkupRecordingTest.h"

#include "foundation/NotificationNames.h"
#include "foundation/controls/ImageButton.h"
#include "platform/ui/WindowStacking.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/MarkupToolView.h"
#include "recording_ui/MarkupToolWindow.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "support/Compositor.h"
#include "support/TestScene.h"

#include <QScopeGuard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool isBackgroundBlue(const QColor& c) {
    return std::abs(c.red() - 0x33) < 30 && std::abs(c.green() - 0x66) < 30 && std::abs(c.blue() - 0xcc) < 30;
}

class DesktopRecordingTest : public MarkupRecordingTest, public ::testing::WithParamInterface<bool> {
protected:
    bool composited() const { return GetParam(); }
    std::string desktopName() const { return composited() ? "composited" : "plain"; }

    void SetUp() override {
        if (!onXServer()) GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        if (!Compositor::isSwitchable()) GTEST_SKIP() << "the tests' compositor cannot be switched here";
        ASSERT_TRUE(waitForWindowManager());
        desktop = std::make_unique<SwitchedDesktop>(composited());
        ASSERT_TRUE(desktop->isReady()) << "no " << desktopName() << " desktop";
        screen = QGuiApplication::primaryScreen()->geometry();
        // Another client's windows: the desktop's background and the scene on it.
        background = std::make_unique<ForeignTarget>(screen.adjusted(0, 60, 0, -40));
        scene = std::make_unique<TestScene>(QRect(140, 180, 640, 360));
        ASSERT_TRUE(background->isShown() && scene->isShown());
        spinEventLoop(500ms);
        makeRecordingManager("ov-desktop-recording", countdownStep);
    }

    void TearDown() override {
        endRecordingManager();
        scene.reset();
        background.reset();
        desktop.reset();
        MarkupRecordingTest::TearDown();
    }

    MarkupToolWindow* toolbar() const {
        return dynamic_cast<MarkupToolWindow*>(WindowManager::shared().window(WindowRole::markupTool));
    }
    // The centre of the tool bar's button for `item` (global coordinates).
    QPoint button(ToolItem item) const {
        auto* bar = toolbar()->markupToolView();
        const QRect frame(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        return QPoint(frame.left() + int(MarkupToolModel::itemWidth) * int(item) + 20, frame.center().y());
    }

    // Stops the recording and answers its pictures.
    std::vector<QImage> stopAndRead() {
        post(NotificationName::startStopRecording, true);
        std::vector<QImage> frames;
        EXPECT_TRUE(waitUntil(
            [&] {
                frames = framesOf(root);
                return frames.size() >= 8;
            },
            30s));
        return frames;
    }

    // The scene is in the recorded pictures (which show `area` of the screen); pictured as
    // `picture`, the scene on the screen beside the scene in a recorded picture.
    void expectTheScene(const std::vector<QImage>& frames, QRect area, const std::string& picture) {
        ASSERT_NO_FATAL_FAILURE(scene->expectRecordedIn(frames, area, desktopName()));
        if (const auto dir = screenshotDir(); !dir.empty()) {
            platform::XConnection x;
            const QImage live = x.image(x.root(), {0, 0, x.rootWidth(), x.rootHeight()}).value_or(QImage());
            scene->besideRecorded(live, frames[frames.size() / 2], area)
                .save(QString::fromStdString((dir / (picture + "-" + desktopName() + ".png")).string()));
        }
    }

    std::optional<std::chrono::milliseconds> countdownStep;
    std::unique_ptr<SwitchedDesktop> desktop;
    QRect screen;
    std::unique_ptr<ForeignTarget> background;
    std::unique_ptr<TestScene> scene;
};

TEST_P(DesktopRecordingTest, TheSceneIsRecordedWithTheToolBarShownAfterTheCountdown) {
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.countDownWindow() != nullptr; }, 5s)) << "no countdown";
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    ASSERT_NE(toolbar(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar()));
    const QPoint barCentre = button(ToolItem::torch);
    spinEventLoop(2s);
    const auto frames = stopAndRead();
    ASSERT_NO_FATAL_FAILURE(expectTheScene(frames, screen, "desktop-recorded-scene"));

    // Beside the scene the desktop shows as it is (nothing black over it), and the tool bar is
    // there.
    const QImage& last = frames.back();
    const auto at = [&](QPoint p) {
        return last.pixelColor(p.x() * last.width() / screen.width(), p.y() * last.height() / screen.height());
    };
    for (QPoint p : {QPoint(1400, 300), QPoint(1000, 800), QPoint(300, 700), QPoint(1600, 900)}) {
        EXPECT_TRUE(isBackgroundBlue(at(p))) << p.x() << "," << p.y() << " shows " << at(p).name().toStdString();
    }
    EXPECT_FALSE(isBackgroundBlue(at(barCentre))) << "no tool bar in the recording";
}

TEST_P(DesktopRecordingTest, TheCroppersAreaRecordingHoldsTheAreasPixels) {
    recordScreenOnly(ScreenRecordingMode::customSize);
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.screenCropperWindow() != nullptr; }, 5s));
    auto* cropper = overlays.screenCropperWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cropper));
    spinEventLoop(200ms);
    // An area round the scene, a little larger.
    const QRect area(100, 140, 720, 440);
    xdotool({"mousemove", std::to_string(area.left()), std::to_string(area.top()), "mousedown", "1"});
    xdotool({"mousemove", "500", "400"});
    xdotool({"mousemove", std::to_string(area.right() + 1), std::to_string(area.bottom() + 1), "mouseup", "1"});
    auto* panel = cropper->screenCropperView()->postSelectionInfoView();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 5s));
    auto* start = panel->startRecordingButton();
    const QPoint centre = start->mapToGlobal(start->rect().center());
    ASSERT_TRUE(pointerReaches(*cropper, centre)) << "the start button never took the pointer";
    clickAt(centre);
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    EXPECT_EQ(manager->request().captureRect, (platform::PixelRect{area.x(), area.y(), area.width(), area.height()}));
    spinEventLoop(2s);
    const auto frames = stopAndRead();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().size(), area.size());
    expectTheScene(frames, area, "desktop-recorded-area");
}

TEST_P(DesktopRecordingTest, TheToolBarStaysAboveTheLayersWhateverToolIsChosenAndItsStopStops) {
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    ASSERT_NE(toolbar(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbar()));
    const auto layersUnderTheBar = [&] {
        const long bar = stackIndex(*toolbar());
        for (WindowRole role : {WindowRole::sketch, WindowRole::torch, WindowRole::mouseEmphasis}) {
            if (QWidget* layer = WindowManager::shared().window(role); layer && layer->isVisible()) {
                const long index = stackIndex(*layer);
                if (index < 0 || index > bar) return false;
            }
        }
        return bar >= 0;
    };
    const auto activeIsALayer = [&] {
        platform::XConnection x;
        const auto active = x.cardinals(x.root(), x.atom("_NET_ACTIVE_WINDOW"));
        QWidget* sketch = WindowManager::shared().window(WindowRole::sketch);
        return sketch && !active.empty() && active.front() == xid(*sketch);
    };
    for (ToolItem tool :
         {ToolItem::mouseEmphasis, ToolItem::highlight, ToolItem::torch, ToolItem::eraser, ToolItem::highlight}) {
        const QPoint at = button(tool);
        ASSERT_TRUE(pointerReaches(*toolbar(), at)) << "the tool bar does not take the pointer at its button";
        clickAt(at);
        spinEventLoop(300ms);
        EXPECT_TRUE(waitUntil(layersUnderTheBar, 5s)) << "a layer stacks above the tool bar after tool " << int(tool);
        EXPECT_FALSE(activeIsALayer()) << "the drawing layer took the focus after tool " << int(tool);
    }
    // The pen is on: a stroke, then Stop on the bar.
    xdotool({"mousemove", "300", "700", "mousedown", "1"});
    xdotool({"mousemove", "600", "700", "mouseup", "1"});
    EXPECT_TRUE(waitUntil(layersUnderTheBar, 5s));
    const QPoint stop = button(ToolItem::stop);
    ASSERT_TRUE(pointerReaches(*toolbar(), stop)) << "the drawing layer holds the pointer over Stop";
    // Pressed on Stop and dragged away before the release: the user backed out, the recording goes on.
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", std::to_string(stop.x() - 60), std::to_string(stop.y() - 40)});
    xdotool({"mousemove", std::to_string(stop.x() - 200), std::to_string(stop.y() - 150)});
    xdotool({"mouseup", "1"});
    spinEventLoop(500ms);
    EXPECT_TRUE(manager->isRecordingInProgress()) << "a release away from Stop stopped the recording";
    ASSERT_TRUE(pointerReaches(*toolbar(), stop));
    clickAt(stop);
    EXPECT_TRUE(waitUntil([&] { return !manager->isRecordingInProgress(); }, 10s)) << "Stop did not stop";
}

// The compositor lags behind as the countdown closes (it is stopped for a moment, as on a busy
// machine): the recording begins once the countdown has left the screen, so no recorded picture
// holds it.
class LaggingCompositorTest : public DesktopRecordingTest {
protected:
    LaggingCompositorTest() { countdownStep = 300ms; }
};

TEST_P(LaggingCompositorTest, TheCountdownIsNotRecordedWhileTheScreenStillShowsIt) {
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.countDownWindow() != nullptr; }, 5s));
    // A pixel of the ring, as a screen capture reads it.
    auto* ring = overlays.countDownWindow()->countDownView()->circleView();
    const QPoint mark = ring->mapToGlobal(QPoint(3, ring->height() / 2));
    const auto screenShowsTheRing = [&] {
        platform::XConnection x;
        const auto pixel = x.image(x.root(), {mark.x(), mark.y(), 1, 1});
        if (!pixel) return false;
        const QColor seen = pixel->pixelColor(0, 0);
        const QColor ringColour = CountdownView::countdownColor();
        return std::abs(seen.red() - ringColour.red()) < 24 && std::abs(seen.green() - ringColour.green()) < 24 &&
               std::abs(seen.blue() - ringColour.blue()) < 24;
    };
    ASSERT_TRUE(waitUntil(screenShowsTheRing, 5s)) << "the countdown never showed";
    ASSERT_TRUE(Compositor::freeze());
    auto thaw = qScopeGuard([] { Compositor::thaw(); });
    ASSERT_TRUE(waitUntil([&] { return overlays.countDownWindow() == nullptr; }, 5s));
    spinEventLoop(300ms); // how far the compositor lags behind
    EXPECT_TRUE(screenShowsTheRing()) << "the stopped compositor drew the desktop again";
    thaw.dismiss();
    ASSERT_TRUE(Compositor::thaw());
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    spinEventLoop(1500ms);
    const auto frames = stopAndRead();
    scene->expectRecordedIn(frames, screen, desktopName());
}

INSTANTIATE_TEST_SUITE_P(Desktops, LaggingCompositorTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Composited"); });

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopRecordingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Composited") : std::string("Plain");
                         });

} // namespace
} // namespace ov::test
