// A full-screen recording with the camera on, through the real recorder and overlays on the
// tests' X server: the bubble shows during the countdown, is in the recorded picture in the corner
// the user chose, and goes at the stop.
#include "capture/recording/RecordingFakes.h"

#include "capture/StandardRecorders.h"
#include "foundation/controls/Screenshots.h"
#include "platform/media/CaptureDevice.h"
#include "platform/system/MediaProbe.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/RecordingOverlays.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first picture after half a second of a recorded file, as an image.
QImage pictureOf(const fs::path& file, const fs::path& folder) {
    const fs::path png = folder / "frame.png";
    // Putting -ss before -i makes ffmpeg seek in the input, and the file: prefix keeps a colon in
    // a path from being read as a protocol. A failed run is reported but does not end the test
    // here: a picture that cannot be loaded comes back as a null QImage, which the caller asserts
    // on.
    const auto r = runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", "0.5", "-i", "file:" + file.string(),
                                           "-frames:v", "1", "file:" + png.string()});
    EXPECT_TRUE(r.succeeded()) << r.standardError;
    return QImage(QString::fromStdString(png.string()));
}

// Encoding shifts colours a little, so each channel may be up to 39 off: red 12 to 90, green 63 to
// 141, blue 165 to 243.
bool isBackdrop(QColor c) {
    return std::abs(c.red() - 0x33) < 40 && std::abs(c.green() - 0x66) < 40 && std::abs(c.blue() - 0xcc) < 40;
}

TEST(WebcamBubbleRecordingTest, TheBubbleIsRecordedInItsCorner) {
    if (!onXServer()) {
        GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
    }
    ASSERT_TRUE(waitForWindowManager());
    const fs::path root = makeTempDir("ov-bubble-road");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A plain backdrop under everything, so the bubble's picture can be told from it.
    ClickTarget backdrop(screen.adjusted(0, 0, 0, -40));
    // The backdrop ends 40 pixels above the screen's bottom edge, so points expected to show its
    // blue must lie above that strip.
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

    recordScreenOnly(ScreenRecordingMode::fullScreen);
    PreferenceManager::shared().recordingPreferences.isCamEnabled = true;
    auto& advanced = PreferenceManager::shared().advancedPreferences;
    advanced.webcamPosition = WebcamPosition::bottomRight;
    advanced.webcamSize = WebcamSize::small;
    advanced.isWebcamInCentre = false;
    auto& camera = CameraPreviewSession::shared();
    camera.captureDevice = platform::CaptureDevice::testPicture(640, 360, 15);
    camera.configure();

    RecordingHarness harness(root);
    RecordingOverlays overlays;
    auto env = harness.environment();
    env.recorders = standardRecorderFactory();
    env.countdownInterval = 300ms;
    const auto real = SystemHooks::defaults();
    env.system.mainScreen = real.mainScreen;
    env.system.hasMultipleScreens = real.hasMultipleScreens;
    env.system.freeDiskSpace = real.freeDiskSpace;
    // The hooks go into env.ui before env is moved into the manager; the overlays can be given the
    // manager only once it exists.
    overlays.fillHooks(env.ui);
    auto manager = RecordingManager::create(std::move(env));
    overlays.setManager(manager);

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.countDownWindow() != nullptr; }, 5s));
    ASSERT_NE(overlays.webcamWindow(), nullptr) << "the bubble shows during the countdown";
    auto* view = overlays.webcamWindow()->webcamView();
    ASSERT_TRUE(waitUntil([&] { return !view->previewLayer()->currentImage().isNull(); }, 10s));
    // Taken while the bubble is up, because its window is gone after the stop and the picture
    // checks below still need the place.
    const QRect bubble(view->mapToGlobal(QPoint(0, 0)), view->size());
    // 230 is the 200-pixel bubble plus a 30-pixel margin: on a 1920x1080 screen it starts at
    // (1690, 850).
    EXPECT_EQ(bubble, QRect(screen.width() - 230, screen.height() - 230, 200, 200));

    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
    // The recording must run well past the half second at which pictureOf takes its picture.
    spinEventLoop(1500ms);
    post(NotificationName::startStopRecording, true);
    fs::path chunk;
    ASSERT_TRUE(waitUntil(
        [&] {
            // With the error code, a Library folder that does not exist yet gives an empty walk,
            // and the next poll tries again.
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(root / "Library", error)) {
                // An .mp4 can be present before it is complete, so only one that the probe can
                // read ends the wait.
                if (entry.path().extension() == ".mp4" && platform::MediaProbe::probe(entry.path()).ok()) {
                    chunk = entry.path();
                    return true;
                }
            }
            return false;
        },
        30s));
    EXPECT_TRUE(waitUntil([&] { return overlays.webcamWindow() == nullptr; }, 5s)) << "gone at the stop";

    const QImage picture = pictureOf(chunk, root);
    ASSERT_FALSE(picture.isNull());
    // The picture may differ in size from the screen: at 1280 pixels for a 1920-wide screen, x
    // 1789 is read at 1193.
    const qreal sx = qreal(picture.width()) / screen.width();
    const qreal sy = qreal(picture.height()) / screen.height();
    const auto at = [&](QPoint p) { return picture.pixelColor(qRound(p.x() * sx), qRound(p.y() * sy)); };
    EXPECT_FALSE(isBackdrop(at(bubble.center()))) << "the camera picture is in the bubble's corner";
    EXPECT_FALSE(isBackdrop(at(bubble.center() + QPoint(0, 60))));
    // This point is about 132 pixels from the bubble's centre, beyond the circle's radius of 100
    // but inside its square; the one 60 below the centre is within the circle.
    EXPECT_TRUE(isBackdrop(at(bubble.topLeft() + QPoint(6, 6)))) << "outside the round picture";
    EXPECT_TRUE(isBackdrop(at(screen.center() + QPoint(200, 120)))) << "(away from the drawn pointer)";
    EXPECT_TRUE(isBackdrop(at(QPoint(bubble.center().x(), 200)))) << "nothing in the top-right corner";
    saveScreenshot(picture, "road-webcam-bubble-frame");

    manager.reset();
    spinEventLoop(50ms);
    // The camera session is shared and outlives this test, so it is stopped and its queue waited
    // for before the test ends.
    camera.stop();
    camera.waitForSessionQueue();
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
