/*
 * Tests the microphone meter and the camera preview, mostly with generated tones and pictures, so
 * that no hardware is needed. start() and stop() do their work on a session queue, so the tests
 * call waitForSessionQueue() before they read isRunning() or lastError(). Measured levels and
 * frames arrive later still, and for those the tests poll with waitUntil.
 */
#include "capture/AudioPreviewSession.h"
#include "capture/CameraPreviewSession.h"
#include "capture/CameraPreviewView.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QColor>

#include <cstdlib>
#include <memory>
#include <vector>

namespace ov {
namespace {

using platform::CaptureDevice;

// The level of the lavfi test tone: a sine of amplitude 1/8 is -21.07 dB RMS.
float testToneLevel() { return DecibalMeterLevel().level(-21.07f); }

TEST(AudioPreviewSession, MeasuresTheMicrophoneIntoTheBindableAndTheDefault) {
    auto preview = AudioPreviewSession::create(CaptureDevice::testTone(440, 48000, 2));
    // Deliveries already queued for the main thread may run after the test: the observer holds
    // what it fills.
    auto seen = std::make_shared<std::vector<float>>();
    preview->decibelBindable->observers.push_back([seen](const float& level) { seen->push_back(level); });
    preview->start();
    ASSERT_TRUE(test::waitUntil([&] { return seen->size() >= 3; })) << preview->lastError();
    EXPECT_TRUE(preview->isRunning());
    EXPECT_NEAR(seen->back(), testToneLevel(), 0.02f);
    // The fallback of -1 lies outside the meter's range of 0 to 1, so a level that was never
    // stored cannot pass.
    EXPECT_NEAR(userDefaultsFloat(Defaults::referenceNoiseLevel.key, -1.0f), testToneLevel(), 0.02f);
    // A second start while running changes nothing.
    const auto inputs = preview->session.inputs();
    preview->start();
    preview->waitForSessionQueue();
    // A second start that set the session up again would have replaced or added an input.
    EXPECT_EQ(preview->session.inputs(), inputs);
    preview->stop();
    preview->waitForSessionQueue();
    EXPECT_FALSE(preview->isRunning());
}

TEST(AudioPreviewSession, StopRightAfterStartLeavesTheMicrophoneClosed) {
    auto preview = AudioPreviewSession::create(CaptureDevice::testTone(440, 48000, 1));
    // There is no wait between start and stop, so the stop may be called before the microphone is
    // open. Several rounds give a late start more chances to show itself.
    for (int i = 0; i < 5; ++i) {
        preview->start();
        preview->stop();
        preview->waitForSessionQueue();
        EXPECT_FALSE(preview->isRunning()) << "round " << i;
    }
}

TEST(AudioPreviewSession, AnswersStartAndStopMicInput) {
    auto preview = AudioPreviewSession::create(CaptureDevice::testTone(440, 48000, 1));
    post(NotificationName::startMicInput);
    preview->waitForSessionQueue();
    EXPECT_TRUE(preview->isRunning());
    post(NotificationName::stopMicInput);
    preview->waitForSessionQueue();
    EXPECT_FALSE(preview->isRunning());
    // A session that is gone ignores the notifications.
    preview.reset();
    // Would reach a destroyed object if the session had left its observer registered.
    post(NotificationName::startMicInput);
}

TEST(AudioPreviewSession, SwitchingMicrophoneWhileRunningKeepsMeasuring) {
    auto preview = AudioPreviewSession::create(CaptureDevice::testTone(440, 48000, 1));
    preview->start();
    preview->waitForSessionQueue();
    ASSERT_TRUE(preview->isRunning());
    // The same tone at twice the amplitude: 6 dB louder.
    CaptureDevice louder = CaptureDevice::testTone(440, 48000, 1);
    // The tone is described by a lavfi filter chain, so a further filter can be added after a
    // comma.
    louder.uniqueID += ",volume=2";
    preview->captureDevice = louder;
    preview->configureInput();
    EXPECT_TRUE(preview->isRunning());
    // Twice the amplitude is 20 * log10(2) = 6.02 dB more, so about -15.05 dB.
    const float expected = DecibalMeterLevel().level(-21.07f + 6.02f);
    EXPECT_TRUE(test::waitUntil([&] {
        // The value is empty before the first measurement, and just after the switch it may still
        // be that of the quieter tone, hence the polling.
        const auto v = preview->decibelBindable->value();
        return v && std::abs(*v - expected) < 0.02f;
    }));
    preview->stop();
}

TEST(AudioPreviewSession, MissingMicrophoneIsAClearErrorNotAHang) {
    auto preview = AudioPreviewSession::create(
        CaptureDevice{platform::MediaType::audio, "pulse", "no-such-source-ov", "Unplugged microphone"});
    preview->start();
    preview->waitForSessionQueue();
    EXPECT_FALSE(preview->isRunning());
    EXPECT_NE(preview->lastError().find("Unplugged microphone"), std::string::npos) << preview->lastError();
    // No sound was read, so the meter must have no value at all, not a level of 0.
    EXPECT_FALSE(preview->decibelBindable->value());
}

TEST(AudioPreviewSession, ReadsTheSoundServersMicrophone) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs a PulseAudio server (PULSE_SERVER); ./test.sh starts one";
    }
    // This is a reference to a shared session that does not end with the test, so it has to be
    // stopped explicitly below.
    auto& preview = AudioPreviewSession::shared();
    ASSERT_TRUE(preview.captureDevice);
    preview.start();
    // The test server's tone: amplitude 1/2, -9 dB.
    const float expected = DecibalMeterLevel().level(-9.03f);
    EXPECT_TRUE(test::waitUntil([&] {
        const auto v = preview.decibelBindable->value();
        return v && std::abs(*v - expected) < 0.02f;
    })) << preview.lastError();
    preview.stop();
    preview.waitForSessionQueue();
    EXPECT_FALSE(preview.isRunning());
}

TEST(CameraPreviewSession, MissingCameraIsAClearError) {
    CameraPreviewSession camera(CaptureDevice::camera("/dev/video-missing-ov"));
    camera.start();
    camera.waitForSessionQueue();
    EXPECT_FALSE(camera.isRunning());
    EXPECT_NE(camera.lastError().find("/dev/video-missing-ov"), std::string::npos) << camera.lastError();

    // With no device at all there is no path to name, but starting still has to leave an error.
    CameraPreviewSession none(std::nullopt);
    none.start();
    none.waitForSessionQueue();
    EXPECT_FALSE(none.isRunning());
    EXPECT_FALSE(none.lastError().empty());
}

TEST(CameraPreviewSession, PreviewShowsFramesMirrored) {
    CameraPreviewSession camera(CaptureDevice::testPicture(320, 240, 30));
    // The view is given a pointer to the camera, so the camera is declared first and outlives it.
    CameraPreviewView view(nullptr, &camera);
    view.resize(200, 200);
    view.attachSession();
    ASSERT_TRUE(test::waitUntil([&] { return !view.currentImage().isNull(); })) << camera.lastError();
    // The image keeps the camera's size although the view is a square of 200; cropping is left to
    // the painting.
    EXPECT_EQ(view.currentImage().size(), QSize(320, 240));
    EXPECT_FALSE(view.grab().isNull()); // paints the cropped fill without trouble
    // Three calls in a row with a single wait: the last one has to win.
    camera.stop();
    camera.start();
    camera.stop();
    camera.waitForSessionQueue();
    EXPECT_FALSE(camera.isRunning());

    // Red on the user's left half, blue on the right: the preview shows them swapped.
    AVFrame* frame = av_frame_alloc();
    frame->width = 4;
    frame->height = 2;
    frame->format = AV_PIX_FMT_BGR0;
    // Width, height and format must be set before this call, which works out the size of the
    // buffer from them.
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    for (int y = 0; y < 2; ++y) {
        // Rows are found through linesize, as FFmpeg may pad them beyond the 16 bytes that four
        // pixels take.
        auto* row = reinterpret_cast<std::uint32_t*>(frame->data[0] + y * frame->linesize[0]);
        for (int x = 0; x < 4; ++x) {
            row[x] = x < 2 ? 0x00FF0000u : 0x000000FFu; // BGR0 bytes little-endian: 0x00RRGGBB
        }
    }
    auto buffer = platform::SampleBuffer::make(frame, platform::MediaType::video, platform::MediaTime(0, 30),
                                               platform::MediaTime(1, 30));
    // The test gives up its frame before the image is made, so the sample buffer must keep the
    // pixels alive by itself.
    av_frame_free(&frame);
    const QImage shown = CameraPreviewView::mirroredImage(*buffer);
    // Column 0 shows source column 3, which is blue, and column 3 shows source column 0, which is
    // red.
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shown.pixel(3, 1)), QColor(Qt::red));
}

} // namespace
} // namespace ov
