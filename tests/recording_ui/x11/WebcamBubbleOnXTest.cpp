// The webcam bubble on the tests' X server: only the round bubble takes the pointer, a drag with
// the real pointer moves it, and it stays above ordinary windows.
#include "foundation/PreferenceManager.h"
#include "platform/media/CaptureDevice.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/WebcamWindow.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

TEST(WebcamBubbleOnXTest, ClicksOutsideTheBubbleReachTheWindowBelowAndTheBubbleDrags) {
    if (!onXServer()) {
        GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
    }
    ASSERT_TRUE(waitForWindowManager());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ClickTarget target(screen.adjusted(0, 0, 0, -40));
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));

    PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    CameraPreviewSession camera(platform::CaptureDevice::testPicture(640, 360, 15));
    std::unique_ptr<WebcamWindow> bubble(WebcamWindow::make(std::nullopt, &camera));
    bubble->configure(WebcamPosition::bottomRight, WebcamSize::small, true, false, AspectRatio::_16x9);
    bubble->orderFront(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.get()));
    ASSERT_TRUE(waitUntil([&] { return stackIndex(*bubble) > stackIndex(target); }, 5s));
    auto* view = bubble->webcamView();
    ASSERT_TRUE(waitUntil([&] { return !view->previewLayer()->currentImage().isNull(); }, 10s)) << "frames arrive";
    spinEventLoop(100ms);

    // Each click is followed by one known to reach the target, so once that is seen the first has
    // been counted too.
    const auto reaches = [&](QPoint p) {
        const int before = target.presses;
        clickAt(p);
        clickAt({5, 200});
        EXPECT_TRUE(waitUntil([&] { return target.presses > before; }, 5s));
        return target.presses - before == 2;
    };
    const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
    EXPECT_TRUE(reaches(screen.center()));
    EXPECT_TRUE(reaches(onScreen.topLeft() + QPoint(4, 4))) << "the square's corner is outside the circle";
    EXPECT_FALSE(reaches(onScreen.center()));

    // A drag with the real pointer moves the bubble, up to the top edge and no further.
    const QPoint start = onScreen.center();
    xdotool({"mousemove", std::to_string(start.x()), std::to_string(start.y()), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(start.x() - 300), std::to_string(start.y() - 200)});
    xdotool({"mousemove", std::to_string(start.x() - 400), "0", "mouseup", "1"});
    ASSERT_TRUE(waitUntil([&] { return view->geometry().top() == 0; }, 5s))
        << "bubble at " << view->geometry().x() << "," << view->geometry().y();
    EXPECT_EQ(view->geometry().center().x(), start.x() - 400);
    // The pointer now goes through where the bubble was, and not where it is.
    EXPECT_TRUE(reaches(start));
    EXPECT_FALSE(reaches(view->mapToGlobal(view->rect().center())));

    bubble.reset();
    camera.stop();
    camera.waitForSessionQueue();
}

} // namespace
} // namespace ov::test
