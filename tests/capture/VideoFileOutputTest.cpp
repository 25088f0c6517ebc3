#include "CaptureReportLog.h"
#include "capture/VideoFileOutput.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>

namespace ov {
namespace {

namespace syn = platform::synthetic;
using platform::CaptureConnection;
using platform::CaptureDevice;
using platform::MediaError;
using platform::MediaTime;
using Status = VideoFileOutput::Status;
using test::ReportLog;
using namespace std::chrono_literals;

constexpr std::int64_t nanos = 1'000'000'000;
constexpr int fps = 30;
constexpr int samplesPerFrame = 48000 / fps;

// A capture output whose session has synthetic inputs (never started): the test hands it
// made-up buffers on the connections of those inputs, a thirtieth of a second at a time.
class Feed {
public:
    Feed(int width, int height, bool video = true, bool audio = true)
        : width_(width),
          height_(height),
          folder_(test::makeTempDir("ov-capout")),
          log_(std::make_shared<ReportLog>()),
          output_(VideoFileOutput::make(folder_)) {
        output_->setVideoEnabled(video);
        output_->setAudioEnabled(audio);
        output_->setDelegate(log_);
    }

    // Inputs and outputs; the movie writer is made. The synthetic inputs only provide connections.
    bool setUp() {
        return output_->setupSession([&](platform::CaptureSession& session) -> std::optional<MediaError> {
            if (output_->isVideoEnabled()) {
                session.addInput(*platform::CaptureInput::device(CaptureDevice::testPicture(width_, height_, fps)));
            }
            if (output_->isAudioEnabled()) {
                session.addInput(*platform::CaptureInput::device(CaptureDevice::testTone(440, 48000, 2)));
            }
            return std::nullopt;
        });
    }

    // One step of the clock: a frame and its sound, each only when asked for. The feed waits for
    // the writer so nothing is dropped for being early.
    void step(bool video = true, bool audio = true, std::vector<float> levels = {}) {
        if (auto writer = output_->movieWriter()) {
            ASSERT_TRUE(test::waitUntil([&] { return writer->pendingBufferCount() < 6; }, 60s));
        }
        const MediaTime pts(base_ + frame_ * nanos / fps, nanos);
        if (video) {
            output_->processSampleBuffer(
                syn::videoFrame(width_, height_, syn::PixelFormat::bgr0, static_cast<std::uint32_t>(frame_), pts,
                                MediaTime(nanos / fps, nanos)),
                output_->videoConnection().value_or(CaptureConnection{}));
        }
        if (audio) {
            auto connection = output_->audioConnection().value_or(CaptureConnection{});
            connection.averagePowerLevels = std::move(levels);
            output_->processSampleBuffer(syn::tone(440, 48000, 2, syn::SampleFormat::fltp, frame_ * samplesPerFrame,
                                                   samplesPerFrame, MediaTime(frame_ * samplesPerFrame, 48000)),
                                         connection);
        }
        ++frame_;
    }
    void steps(int count, bool video = true, bool audio = true) {
        for (int i = 0; i < count; ++i) {
            step(video, audio);
        }
    }

    // Frames and their sound as fast as they can be given, without waiting for the writer (a
    // machine that cannot keep up). One picture is made once and given again at each time.
    void rush(int count) {
        if (!picture_) {
            picture_ = syn::videoFrame(width_, height_, syn::PixelFormat::bgr0, 0, MediaTime(0, nanos),
                                       MediaTime(nanos / fps, nanos));
        }
        for (int i = 0; i < count; ++i, ++frame_) {
            output_->processSampleBuffer(picture_->copyWithNewTiming(MediaTime(base_ + frame_ * nanos / fps, nanos),
                                                                     MediaTime(nanos / fps, nanos)),
                                         output_->videoConnection().value_or(CaptureConnection{}));
            output_->processSampleBuffer(syn::tone(440, 48000, 2, syn::SampleFormat::fltp, frame_ * samplesPerFrame,
                                                   samplesPerFrame, MediaTime(frame_ * samplesPerFrame, 48000)),
                                         output_->audioConnection().value_or(CaptureConnection{}));
        }
    }

    bool startAndWait() {
        output_->startRecording();
        // The writer's start is taken up on its callback queue; buffers before that are dropped.
        return test::waitUntil([&] { return output_->status() == Status::recording; });
    }

    VideoFileOutput& output() { return *output_; }
    std::shared_ptr<VideoFileOutput> shared() { return output_; }
    ReportLog& log() { return *log_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    int width_;
    int height_;
    std::filesystem::path folder_;
    std::shared_ptr<ReportLog> log_;
    std::shared_ptr<VideoFileOutput> output_;
    platform::SampleBufferRef picture_;
    std::int64_t frame_ = 0;
    std::int64_t base_ = 1000 * nanos; // capture times are host-clock times, far from zero
};

TEST(VideoFileOutputSize, FollowsQualityNeverEnlargesAndAppliesAspectRatio) {
    struct Case {
        double w, h;
        std::optional<SessionQuality> quality;
        std::optional<AspectRatio> ratio;
        double expectedW, expectedH;
    };
    const Case cases[] = {
        {2880, 1800, SessionQuality::hd1080, std::nullopt, 1728, 1080},
        {2880, 1800, SessionQuality::hd720, std::nullopt, 1152, 720},
        {1920, 1080, SessionQuality::hd720, std::nullopt, 1280, 720}, // equal shapes scale to the target
        {1920, 1080, SessionQuality::hd1080, std::nullopt, 1920, 1080},
        {1000, 600, SessionQuality::hd1080, std::nullopt, 1000, 600}, // never enlarged
        {800, 1200, SessionQuality::hd720, std::nullopt, 480, 720},
        {1920, 1080, SessionQuality::vga360, std::nullopt, 640, 360},
        {1280, 720, std::nullopt, AspectRatio::_4x3, 960, 720},
        {1280, 720, std::nullopt, std::nullopt, 1280, 720},
        {1280, 720, SessionQuality::hd1080, AspectRatio::_4x3, 1280, 720}, // the quality wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto [w, h] = VideoFileOutput::outputSize(c.w, c.h, c.quality, c.ratio);
        EXPECT_DOUBLE_EQ(w, c.expectedW);
        EXPECT_NEAR(h, c.expectedH, 1e-9);
    }
    EXPECT_EQ(VideoFileOutput::targetWidth(SessionQuality::vga480), 854); // 853.33 made even upwards
    // A source wider than 16:9 at 480p: the width leads, and it is 854.
    const auto [w480, h480] = VideoFileOutput::outputSize(2560, 1080, SessionQuality::vga480, std::nullopt);
    EXPECT_DOUBLE_EQ(w480, 854);
    EXPECT_NEAR(h480, 1080.0 * 854 / 2560, 1e-9);
}

// The status machine: each operation from each status it must not act in changes nothing.
TEST(VideoFileOutputStatus, OperationsOnlyActFromTheirStatus) {
    Feed feed(64, 48);
    ASSERT_TRUE(feed.setUp());
    auto& out = feed.output();

    EXPECT_FALSE(out.pause()) << "nothing to pause while idle";
    EXPECT_FALSE(out.resume());
    EXPECT_EQ(out.status(), Status::idle);

    out.stopRecording(); // idle: resets the clock, finishes nothing
    EXPECT_EQ(out.status(), Status::idle);

    feed.step(); // the formats are known: the writer can take the start
    ASSERT_TRUE(feed.startAndWait());
    out.startRecording(); // a second start changes nothing
    EXPECT_EQ(out.status(), Status::recording);
    EXPECT_FALSE(out.resume()) << "resume only from paused";
    EXPECT_TRUE(out.pause());
    EXPECT_EQ(out.status(), Status::paused);
    EXPECT_FALSE(out.pause());
    EXPECT_TRUE(out.resume());

    out.cancelRecording();
    EXPECT_EQ(out.status(), Status::cancelled);
    // Late toggles and a late writer start never revive a cancelled recording.
    EXPECT_FALSE(out.pause());
    EXPECT_FALSE(out.resume());
    out.movieWriterDidStartRecording();
    EXPECT_EQ(out.status(), Status::cancelled);
    test::spinEventLoop(100ms);
    EXPECT_TRUE(feed.log().chunks().empty());
    EXPECT_TRUE(feed.log().finished().empty());
}

TEST(VideoFileOutputStatus, WriterFailureGoesIdleAndReachesTheDelegate) {
    Feed feed(64, 48);
    ASSERT_TRUE(feed.setUp());
    feed.step();
    ASSERT_TRUE(feed.startAndWait());
    const MediaError error{MovieWriter::errorDomain, 0, "disk full", "write failed"};
    feed.output().movieWriterDidFail(error);
    EXPECT_EQ(feed.output().status(), Status::idle);
    ASSERT_EQ(feed.log().failures().size(), 1u);
    EXPECT_EQ(feed.log().failures()[0], error);
    EXPECT_FALSE(feed.output().resume());
}

// A stop before any frame reached the writer ends with a clear failure, never an open
// recording: whether the session delivered nothing at all (the writer's start still waits for
// the formats) or the writer was started but got no frame of the recording.
TEST(VideoFileOutputStatus, StopWithNothingWrittenReportsAFailure) {
    for (const bool delivered : {false, true}) {
        SCOPED_TRACE(delivered ? "formats known" : "nothing delivered");
        Feed feed(64, 48);
        ASSERT_TRUE(feed.setUp());
        if (delivered) {
            feed.step();
            ASSERT_TRUE(feed.startAndWait());
        } else {
            feed.output().startRecording();
            EXPECT_EQ(feed.output().status(), Status::preparingToRecord);
        }
        feed.output().stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return !feed.log().failures().empty(); }, 20s));
        EXPECT_EQ(feed.log().failures()[0].code, MovieWriter::emptyRecordingErrorCode);
        EXPECT_TRUE(feed.log().chunks().empty());
        EXPECT_EQ(feed.output().status(), Status::idle);
    }
}

// Buffers outside a running recording are dropped; the pause is cut out of the time line; the
// file starts with a video frame; the quality's size is reported once and is what gets encoded;
// chunks come in order with only the last one flagged.
TEST(VideoFileOutputRecording, ChunksArePausedCutAndEncodedAtTheReportedSize) {
    Feed feed(640, 400);
    feed.output().setSessionQuality(SessionQuality::vga360);
    feed.output().setChunkSize(60 * 1024);
    ASSERT_TRUE(feed.setUp());

    feed.steps(5); // before the start: formats fixed, writer built, nothing written
    EXPECT_EQ(feed.log().dimensions(), (std::vector<std::pair<double, double>>{{576, 360}}));
    ASSERT_TRUE(feed.startAndWait());
    feed.steps(6, false, true); // sound before the first frame of the recording is dropped
    feed.steps(30);             // 1 s
    ASSERT_TRUE(feed.output().pause());
    feed.steps(30); // 1 s dropped
    ASSERT_TRUE(feed.output().resume());
    feed.steps(30); // 1 s, moved back by the pause
    feed.output().stopRecording();
    feed.steps(5); // after the stop: dropped
    ASSERT_TRUE(test::waitUntil([&] { return feed.log().hasLastChunk(); }, 60s));

    const auto chunks = feed.log().chunks();
    ASSERT_GE(chunks.size(), 2u);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].first, test::chunkFileName(i + 1));
        EXPECT_EQ(chunks[i].second, i + 1 == chunks.size());
    }
    EXPECT_EQ(feed.log().dimensions().size(), 1u) << "the size is reported once per writer";
    EXPECT_TRUE(feed.log().failures().empty());

    double total = 0;
    for (const auto& [name, last] : chunks) {
        const auto probe = platform::MediaProbe::probe(feed.folder() / name);
        ASSERT_TRUE(probe.ok()) << probe.error;
        ASSERT_NE(probe.firstStream("video"), nullptr);
        EXPECT_EQ(probe.firstStream("video")->width, 576);
        EXPECT_EQ(probe.firstStream("video")->height, 360);
        EXPECT_TRUE(test::firstVideoPacketIsKey(feed.folder() / name));
        total += probe.firstStream("video")->durationSeconds;
    }
    EXPECT_NEAR(total, 2.0, 1.5 / fps) << "two seconds recorded around a one-second pause";
}

// Frames given faster than the encoder takes them: the frames left out reach the owner with the
// recording, once, before its last chunk, and the sound is whole.
TEST(VideoFileOutputRecording, FramesLeftOutUnderOverloadAreReportedBeforeTheLastChunk) {
    Feed feed(1920, 1080);
    ASSERT_TRUE(feed.setUp());
    feed.steps(1);
    ASSERT_TRUE(feed.startAndWait());
    feed.rush(60);
    feed.steps(1); // the last frame once the writer has caught up: 61 frames recorded
    feed.output().stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return feed.log().hasLastChunk(); }, 120s));

    const auto reports = feed.log().leftOutReports();
    ASSERT_EQ(reports.size(), 1u) << "the writer kept up with 60 frames given at once";
    EXPECT_GT(reports[0].first, 0u);
    EXPECT_EQ(reports[0].first, feed.output().droppedVideoFrameCount());
    EXPECT_EQ(reports[0].second + 1, feed.log().chunks().size());
    double sound = 0;
    for (const auto& [name, last] : feed.log().chunks()) {
        const auto probe = platform::MediaProbe::probe(feed.folder() / name);
        ASSERT_TRUE(probe.ok() && probe.firstStream("audio")) << name << ": " << probe.error;
        sound += probe.firstStream("audio")->durationSeconds;
    }
    EXPECT_NEAR(sound, 61.0 / fps, 1.5 / fps);
}

// While recording, a buffer is handed to the writer without waiting for the writer's queue: a
// writer that is busy (here held up altogether) never holds up the capture, whose discards of
// late frames would otherwise come in bursts.
TEST(VideoFileOutputRecording, ABusyWriterNeverHoldsUpTheCapture) {
    Feed feed(320, 240);
    ASSERT_TRUE(feed.setUp());
    feed.steps(2);
    ASSERT_TRUE(feed.startAndWait());
    feed.steps(3);
    auto writer = feed.output().movieWriter();
    ASSERT_TRUE(writer);
    std::promise<void> release;
    writer->writerQueue().async([held = release.get_future().share()] { held.wait(); });

    auto handedOver = std::async(std::launch::async, [&] { feed.rush(10); });
    const bool returned = handedOver.wait_for(20s) == std::future_status::ready;
    release.set_value();
    handedOver.wait();
    EXPECT_TRUE(returned) << "the capture waited for the writer's queue";
    feed.output().stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return feed.log().hasLastChunk(); }, 60s));
}

TEST(VideoFileOutputRecording, WithoutVideoTheFirstSoundStartsTheFile) {
    Feed feed(64, 48, false, true);
    feed.output().setCanAllowChunkedRecording(false);
    ASSERT_TRUE(feed.setUp());
    feed.output().startRecording(); // before any buffer: the first sound sets the writer up and starts it
    feed.step(false, true);
    ASSERT_TRUE(test::waitUntil([&] { return feed.output().status() == Status::recording; }));
    feed.steps(30, false, true);
    feed.output().stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return !feed.log().finished().empty(); }, 30s));
    EXPECT_EQ(feed.output().status(), Status::finished);
    EXPECT_TRUE(feed.log().chunks().empty());
    const auto probe = platform::MediaProbe::probe(feed.log().finished()[0]);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_EQ(probe.firstStream("video"), nullptr);
    ASSERT_NE(probe.firstStream("audio"), nullptr);
    EXPECT_NEAR(probe.firstStream("audio")->durationSeconds, 1.0, 0.05);
}

TEST(VideoFileOutputLevel, AudioBuffersSetTheLiveLevelAndBuffersWithoutFormatAreIgnored) {
    Feed feed(64, 48);
    ASSERT_TRUE(feed.setUp());
    setReferenceNoiseLevel(0.5f);
    feed.step(false, true, {}); // a connection without channel powers leaves the level alone
    EXPECT_FLOAT_EQ(userDefaultsFloat("kReferenceNoiseLevel", 0.2f), 0.5f);

    feed.step(false, true, {-20.0f, -40.0f});
    const float expected = feed.output().meterTable.level(-30.0f);
    EXPECT_FLOAT_EQ(userDefaultsFloat("kReferenceNoiseLevel", 0.2f), expected);
    EXPECT_EQ(feed.output().decibelBindable->value(), expected);

    // No buffer, or one that says nothing of its format, changes nothing and reaches nobody.
    feed.output().processSampleBuffer(nullptr, *feed.output().audioConnection());
    EXPECT_TRUE(feed.log().dimensions().empty());
}

// The recording clock: counts while recording, holds while paused, shows 0 after a stop.
TEST(VideoFileOutputClock, CountsHoldsWhilePausedAndResetsAtStop) {
    Feed feed(64, 48);
    feed.output().setVideoTimeInterval(0.05);
    ASSERT_TRUE(feed.setUp());
    std::mutex mutex;
    std::vector<double> posted;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::timerUpdate, ObserverQueue::posting, [&](double seconds) {
            std::lock_guard lock(mutex);
            posted.push_back(seconds);
        });
    auto last = [&] {
        std::lock_guard lock(mutex);
        return posted.empty() ? -1.0 : posted.back();
    };
    feed.step();
    ASSERT_TRUE(feed.startAndWait());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::spinEventLoop(10ms);
            return last() >= 0.15;
        },
        5s));
    ASSERT_TRUE(feed.output().pause());
    test::spinEventLoop(60ms);
    const double held = last();
    test::spinEventLoop(200ms);
    EXPECT_DOUBLE_EQ(last(), held);
    ASSERT_TRUE(feed.output().resume());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::spinEventLoop(10ms);
            return last() > held;
        },
        5s));
    EXPECT_NEAR(last(), held + 0.05, 1e-9) << "continues from where it held";
    feed.output().stopRecording();
    EXPECT_EQ(last(), 0.0);
    test::spinEventLoop(200ms);
    EXPECT_EQ(last(), 0.0) << "no tick after the stop";
    EXPECT_EQ(feed.output().timePassed(), 0.0);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(VideoFileOutputSetup, AnOutputThatCannotBeAddedFailsTheStartAndAddsNoAudio) {
    Feed feed(64, 48);
    // Another video output already holds the session's video slot.
    auto other = std::make_shared<platform::CaptureDataOutput>();
    other->queue = std::make_shared<platform::SerialQueue>("other output");
    feed.output().session().addOutput(other);
    EXPECT_FALSE(feed.setUp());
    const auto failures = feed.log().failures();
    ASSERT_EQ(failures.size(), 1u);
    const auto& error = failures[0];
    EXPECT_EQ(error.domain, VideoFileOutput::errorDomain);
    EXPECT_EQ(error.code, VideoFileOutput::errorCode);
    EXPECT_EQ(error.localizedDescription, "Unable to begin recording. Unknow Error");
    EXPECT_EQ(error.failureReason, "Unable to add video output");
    EXPECT_FALSE(feed.output().audioConnection()) << "no audio output after the video one failed";
    EXPECT_NE(feed.output().movieWriter(), nullptr) << "the set-up still runs to the end";
}

TEST(VideoFileOutputSetup, AnInputThatCannotBeAddedFailsTheStart) {
    Feed feed(64, 48);
    const auto error =
        VideoFileOutput::makeError("Unable to begin recording. Unknown Error", "Unable to add Video input");
    EXPECT_FALSE(feed.output().setupSession([&](platform::CaptureSession&) { return error; }));
    ASSERT_EQ(feed.log().failures().size(), 1u) << "only the first failure is reported";
    EXPECT_EQ(feed.log().failures()[0], error);
}

} // namespace
} // namespace ov
