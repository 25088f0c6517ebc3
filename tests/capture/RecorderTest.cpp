#include "CaptureReportLog.h"
#include "capture/ScreenRecorder.h"
#include "capture/StandardRecorders.h"
#include "capture/WebcamRecorder.h"
#include "platform/system/MediaProbe.h"
#include "platform/x11/DisplayList.h"
#include "support/MediaChecks.h"
#include "support/SoundServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ov {
namespace {

using platform::CaptureDevice;
using platform::CaptureRect;
using platform::MediaType;
using Status = VideoFileOutput::Status;
using test::ReportLog;
using namespace std::chrono_literals;

// A webcam recorder on the synthetic camera and tone, reporting to a log.
struct SyntheticWebcam {
    SyntheticWebcam() {
        recorder.setVideoDevice(CaptureDevice::testPicture(320, 240, 30));
        recorder.setAudioDevice(CaptureDevice::testTone(440, 48000, 2));
        recorder.setFolderURL(folder);
        recorder.setDelegate(log);
    }
    std::filesystem::path folder = test::makeTempDir("ov-recorder") / "recording";
    WebcamRecorder recorder;
    std::shared_ptr<ReportLog> log = std::make_shared<ReportLog>();
};

std::vector<std::shared_ptr<platform::CaptureInput>> inputsOf(Recordable& recorder) {
    return recorder.videoFileOutput()->session().inputs();
}

// A whole camera recording through the recorder interface: the status reads at each stage,
// the pause, and the chunks at the end.
TEST(WebcamRecorder, RecordsPausesAndStopsThroughTheRecorderInterface) {
    SyntheticWebcam cam;
    auto& r = cam.recorder;
    r.setFolderURL(cam.folder); // a second time: still fine
    ASSERT_TRUE(std::filesystem::is_directory(cam.folder));
    r.setCanAllowChunkedRecording(true);

    r.prepareSession();
    EXPECT_FALSE(r.isRecording());
    r.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return r.isRecording(); }, 15s)) << "the session delivered nothing";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.isPaused());
    std::this_thread::sleep_for(1s);
    r.pauseRecording();
    const auto paused = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.isPaused());
    EXPECT_FALSE(r.isRecording());
    std::this_thread::sleep_for(1s);
    r.resumeRecording();
    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_TRUE(r.isRecording());
    std::this_thread::sleep_for(1s);
    r.stopRecording();
    const auto stopped = std::chrono::steady_clock::now();
    const double recorded = std::chrono::duration<double>((paused - started) + (stopped - resumed)).count();
    EXPECT_FALSE(r.isRecording()) << "finishing is not recording";
    ASSERT_TRUE(test::waitUntil([&] { return cam.log->hasLastChunk(); }, 30s));
    r.resumeRecording(); // a late toggle does not revive the recording
    EXPECT_FALSE(r.isRecording());
    EXPECT_FALSE(r.isPaused());

    EXPECT_TRUE(cam.log->failures().empty());
    const auto chunks = cam.log->chunks();
    ASSERT_EQ(chunks.size(), 1u);
    const auto probe = platform::MediaProbe::probe(cam.folder / chunks[0].first);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_NE(probe.firstStream("video"), nullptr);
    ASSERT_NE(probe.firstStream("audio"), nullptr);
    EXPECT_EQ(probe.firstStream("video")->width, 320);
    // The one-second pause is cut out (the edges are only as exact as the capture latency).
    EXPECT_NEAR(probe.durationSeconds, recorded, 0.35) << "recorded " << recorded << " s around the pause";
    EXPECT_TRUE(test::waitUntil([&] { return !r.videoFileOutput()->session().isRunning(); }));
}

TEST(WebcamRecorder, CancelThrowsTheRecordingAwayAndStopsTheSession) {
    SyntheticWebcam cam;
    auto& r = cam.recorder;
    r.prepareSession();
    r.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return r.isRecording(); }, 15s));
    std::this_thread::sleep_for(300ms);
    r.cancelRecording();
    EXPECT_EQ(r.videoFileOutput()->status(), Status::cancelled);
    ASSERT_TRUE(test::waitUntil([&] { return !r.videoFileOutput()->session().isRunning(); }));
    test::spinEventLoop(300ms);
    EXPECT_TRUE(cam.log->chunks().empty());
    EXPECT_TRUE(cam.log->failures().empty());
    EXPECT_FALSE(std::filesystem::exists(cam.folder / "captured-01.mp4"));
}

TEST(WebcamRecorder, WithVideoOffOnlyTheMicrophoneIsAdded) {
    SyntheticWebcam cam;
    cam.recorder.setVideoEnabled(false);
    cam.recorder.prepareSession();
    const auto inputs = inputsOf(cam.recorder);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->mediaType(), MediaType::audio);
    EXPECT_FALSE(cam.recorder.videoFileOutput()->videoConnection());
    EXPECT_TRUE(cam.log->failures().empty());
}

// An enabled input that cannot be had fails the start with a recording error; the recording
// never goes on silently without it.
TEST(WebcamRecorder, AMissingCameraOrMicrophoneFailsTheStart) {
    const bool hasCamera = CaptureDevice::defaultDevice(MediaType::video).has_value();
    const auto defaultMicrophone = CaptureDevice::defaultDevice(MediaType::audio);
    struct Case {
        std::string name;
        std::function<void(WebcamRecorder&)> configure;
        std::string expectedReason; // empty: no failure
    };
    const std::vector<Case> cases = {
        {"no camera chosen", [](WebcamRecorder& r) { r.setVideoDevice(std::nullopt); },
         "Unable to fetch Video Capture device"},
        {"unplugged camera, no default",
         [](WebcamRecorder& r) { r.setVideoDevice(CaptureDevice::camera("/dev/video-gone")); },
         hasCamera ? "" : "Unable to fetch Video Capture device"},
        {"unplugged microphone",
         [](WebcamRecorder& r) {
             r.setVideoEnabled(false);
             r.setAudioDevice(CaptureDevice{MediaType::audio, "pulse", "no-such-source", "Gone"});
         },
         defaultMicrophone ? "" : "Unable to add audio input: there is no microphone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticWebcam cam;
        c.configure(cam.recorder);
        cam.recorder.videoFileOutput()->setupSession(
            [&](platform::CaptureSession& s) { return cam.recorder.configureInputs(s); });
        const auto failures = cam.log->failures();
        if (c.expectedReason.empty()) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].failureReason, c.expectedReason);
        EXPECT_EQ(failures[0].code, VideoFileOutput::errorCode);
    }
    if (defaultMicrophone) {
        // The unplugged microphone was replaced by the default one.
        SyntheticWebcam cam;
        cam.recorder.setVideoEnabled(false);
        cam.recorder.setAudioDevice(CaptureDevice{MediaType::audio, "pulse", "no-such-source", "Gone"});
        platform::CaptureSession session;
        EXPECT_FALSE(cam.recorder.configureInputs(session));
        ASSERT_EQ(session.inputs().size(), 1u);
        EXPECT_EQ(session.inputs()[0]->captureDevice(), *defaultMicrophone);
    }
}

// With no microphone at all (no sound server, or one that has only the monitors of its outputs),
// a recording with a picture goes on without sound and says so once; its file has no sound track.
// A movie's decoded sound, mixed to one channel at 44.1 kHz.
// A microphone that hands its sound over seconds after it was taken (PulseAudio's sine source
// delivers two seconds at a time and says so as its latency; network and Bluetooth sources
// report hundreds of milliseconds): at the stop the sound of the last moments is still on its
// way. The stop waits for it, so the recording's sound runs to its last frame; it used to end
// with seconds of silence. Its sound is whole throughout: the source's blocks, each a little short
// of its time, used to be placed with a tenth of a second of silence between them every few
// seconds.
TEST(WebcamRecorder, AMicrophoneWithALargeLatencyIsRecordedToTheLastFrame) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test sound server (PULSE_SERVER); ./test.sh starts it";
    }
    const auto loaded = test::runMediaTool("pactl", {"load-module", "module-sine-source",
                                                     "source_name=ov_slow_microphone", "rate=48000", "frequency=440"});
    ASSERT_TRUE(loaded.succeeded()) << loaded.describeFailure("pactl");
    const std::string module = loaded.standardOutput.substr(0, loaded.standardOutput.find('\n'));
    SyntheticWebcam cam;
    auto& r = cam.recorder;
    r.setAudioDevice(CaptureDevice{MediaType::audio, "pulse", "ov_slow_microphone", "Slow microphone"});
    r.prepareSession();
    std::this_thread::sleep_for(2500ms); // the source's first block, as a countdown would wait
    r.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return r.isRecording(); }, 15s));
    std::this_thread::sleep_for(8s);
    r.stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return cam.log->hasLastChunk(); }, 30s));
    test::runMediaTool("pactl", {"unload-module", module});
    EXPECT_TRUE(cam.log->failures().empty());
    const auto chunks = cam.log->chunks();
    ASSERT_EQ(chunks.size(), 1u);
    const auto file = cam.folder / chunks[0].first;
    const auto probe = platform::MediaProbe::probe(file);
    ASSERT_TRUE(probe.ok() && probe.firstStream("video")) << probe.error;
    const double picture = probe.firstStream("video")->startSeconds + probe.firstStream("video")->durationSeconds;
    const auto sound = test::decodedSound(file);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 44100, picture, 0.05) << "the sound is not as long as the picture";
    // The last second: the sound of the moments before the stop, most of which came after it.
    ASSERT_GT(sound.size(), 44100u);
    const auto silent =
        std::count_if(sound.end() - 44100, sound.end(), [](std::int16_t v) { return std::abs(v) < 64; });
    EXPECT_LT(static_cast<double>(silent) / 44100, 0.25) << "the sound of the last moments is missing";
    // Before it, the tone goes on without a hole (a stretch of silence longer than its zero
    // crossings, some 20 ms).
    const auto hole = test::longestSilence(sound, 0, 44100);
    EXPECT_LT(hole.length, 882u) << "a hole of " << hole.length * 1000 / 44100 << " ms at "
                                 << static_cast<double>(hole.at) / 44100 << " s";
}

TEST(WebcamRecorder, WithoutAMicrophoneThePictureIsRecordedWithoutSound) {
    for (const bool monitorsOnly : {false, true}) {
        SCOPED_TRACE(monitorsOnly ? "only monitors of outputs" : "no sound server");
        std::optional<test::MonitorOnlySoundServer> server;
        if (monitorsOnly) {
            server.emplace();
            ASSERT_TRUE(server->started()) << "pulseaudio did not start";
        }
        test::ScopedEnv pulse("PULSE_SERVER", server ? server->address() : "unix:/nonexistent/ov-no-sound-server");
        if (CaptureDevice::defaultDevice(MediaType::audio)) {
            continue; // this machine has a sound card of its own
        }
        SyntheticWebcam cam;
        auto& r = cam.recorder;
        r.setAudioDevice(std::nullopt);
        r.setCanAllowChunkedRecording(true);
        r.prepareSession();
        EXPECT_EQ(cam.log->noSoundReports().size(), 1u);
        EXPECT_TRUE(cam.log->failures().empty());
        ASSERT_EQ(inputsOf(r).size(), 1u);
        EXPECT_EQ(inputsOf(r)[0]->mediaType(), MediaType::video);

        r.startRecording();
        ASSERT_TRUE(test::waitUntil([&] { return r.isRecording(); }, 15s)) << "the session delivered nothing";
        std::this_thread::sleep_for(700ms);
        r.stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return cam.log->hasLastChunk(); }, 30s));
        EXPECT_TRUE(cam.log->failures().empty());
        const auto probe = platform::MediaProbe::probe(cam.folder / cam.log->chunks().at(0).first);
        ASSERT_TRUE(probe.ok()) << probe.error;
        EXPECT_NE(probe.firstStream("video"), nullptr);
        EXPECT_EQ(probe.firstStream("audio"), nullptr);
        EXPECT_EQ(cam.log->noSoundReports().size(), 1u) << "told once";
    }
}

// A source lost while recording (here a microphone that stops delivering) ends the recording as
// a stop does: what was recorded is finished into its last chunk, and the failure is reported
// after it, so nothing recorded is lost.
TEST(WebcamRecorder, ALostSourceEndsTheRecordingAsAStop) {
    SyntheticWebcam cam;
    auto& r = cam.recorder;
    auto tone = CaptureDevice::testTone(440, 48000, 1);
    tone.uniqueID += ":duration=1.5";
    r.setAudioDevice(tone);
    r.setCanAllowChunkedRecording(true);
    std::atomic<int> failuresBeforeLastChunk{-1};
    cam.log->onChunk = [&](const std::filesystem::path&, bool isLast) {
        if (isLast) {
            failuresBeforeLastChunk = static_cast<int>(cam.log->failures().size());
        }
    };
    r.prepareSession();
    r.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return r.isRecording(); }, 15s)) << "the session delivered nothing";
    ASSERT_TRUE(test::waitUntil([&] { return !cam.log->failures().empty(); }, 30s)) << "the lost source went unnoticed";
    EXPECT_FALSE(r.isRecording());
    ASSERT_TRUE(cam.log->hasLastChunk());
    EXPECT_EQ(failuresBeforeLastChunk.load(), 0) << "the failure came before the last chunk";
    const auto failures = cam.log->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].failureReason.find("Test tone"), std::string::npos) << failures[0].failureReason;
    const auto probe = platform::MediaProbe::probe(cam.folder / cam.log->chunks().back().first);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_GT(probe.durationSeconds, 0.5);
    EXPECT_TRUE(test::waitUntil([&] { return !r.videoFileOutput()->session().isRunning(); }));
}

TEST(Recorders, OptionsLiveInTheCaptureOutput) {
    ScreenRecorder screen;
    screen.setSessionQuality(SessionQuality::hd720);
    screen.setCanAllowChunkedRecording(false);
    screen.setVideoDevice(CaptureDevice::testPicture(64, 48, 30));
    EXPECT_EQ(screen.videoFileOutput()->sessionQuality(), SessionQuality::hd720);
    EXPECT_FALSE(screen.videoFileOutput()->canAllowChunkedRecording());
    EXPECT_FALSE(screen.videoDevice()) << "a screen recorder has no camera";

    WebcamRecorder webcam;
    webcam.setAspectRatio(AspectRatio::_4x3);
    EXPECT_EQ(webcam.videoFileOutput()->aspectRatio(), AspectRatio::_4x3);
    const auto folder = test::makeTempDir("ov-recorder") / "a" / "b";
    webcam.setFolderURL(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(webcam.videoFileOutput()->folderURL(), folder);
    EXPECT_FALSE(webcam.isRecording());
    EXPECT_FALSE(webcam.isPaused());

    const auto factory = standardRecorderFactory();
    EXPECT_NE(dynamic_cast<ScreenRecorder*>(factory.makeRecorder(RecorderFactory::Kind::screen).get()), nullptr);
    EXPECT_NE(dynamic_cast<WebcamRecorder*>(factory.makeRecorder(RecorderFactory::Kind::webcam).get()), nullptr);
}

class ScreenRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::hasXServer()) {
            GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
        }
        displays = platform::DisplayList::displays();
        ASSERT_FALSE(displays.empty());
        recorder.setAudioEnabled(false);
    }
    std::optional<platform::MediaError> addScreen() { return recorder.configureInputs(session); }

    std::vector<platform::DisplayInfo> displays;
    ScreenRecorder recorder;
    platform::CaptureSession session;
};

TEST_F(ScreenRecorderTest, RecordsTheWholePrimaryDisplayByDefault) {
    EXPECT_EQ(recorder.displayID(), displays.front().displayID);
    recorder.setDisplayID(std::nullopt);
    ASSERT_FALSE(addScreen());
    ASSERT_EQ(session.inputs().size(), 1u);
    const auto& input = *session.inputs()[0];
    EXPECT_TRUE(input.isScreen());
    EXPECT_EQ(input.bounds(), displays.front().bounds);
    EXPECT_TRUE(input.cropRect().isEmpty());
    EXPECT_EQ(session.sessionPreset(), "high");
}

TEST_F(ScreenRecorderTest, CropsToTheCaptureRectangle) {
    recorder.setCaptureRect(CaptureRect{100, 50, 640, 360});
    ASSERT_FALSE(addScreen());
    ASSERT_EQ(session.inputs().size(), 1u);
    EXPECT_EQ(session.inputs()[0]->cropRect(), (CaptureRect{100, 50, 640, 360}));
}

TEST_F(ScreenRecorderTest, AMissingDisplayOrAnAreaOutsideItFailsTheStart) {
    const auto& bounds = displays.front().bounds;
    struct Case {
        std::optional<DisplayID> display;
        std::optional<CaptureRect> rect;
        std::string reason;
    };
    const Case cases[] = {
        {0xFFFFFF, std::nullopt, "Unable to add screen input: the display to record is not connected."},
        {std::nullopt, CaptureRect{bounds.width + 10, 0, 100, 100},
         "Unable to add screen input: the area to record lies outside the display."},
    };
    for (const auto& c : cases) {
        ScreenRecorder r;
        r.setAudioEnabled(false);
        r.setDisplayID(c.display);
        r.setCaptureRect(c.rect);
        platform::CaptureSession s;
        const auto error = r.configureInputs(s);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->failureReason, c.reason);
        EXPECT_TRUE(s.inputs().empty());
    }
}

} // namespace
} // namespace ov
