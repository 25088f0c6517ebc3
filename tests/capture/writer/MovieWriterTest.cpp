#include "WriterDriver.h"

#include "capture/FFmpegHelper.h"
#include "capture/MovieWriter.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MovieJournal.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>

namespace ov {
namespace {

using test::Recording;
using test::RecordingDelegate;
namespace syn = platform::synthetic;
using platform::MediaTime;
using platform::MediaType;
using namespace std::chrono_literals;

void expectPlayable(const std::filesystem::path& file, bool withVideo, bool withAudio) {
    SCOPED_TRACE(file.filename().string());
    const auto probed = platform::MediaProbe::probe(file, {.countPackets = true});
    ASSERT_TRUE(probed.ok()) << probed.error;
    ASSERT_EQ(probed.streams.size(), static_cast<std::size_t>(withVideo) + static_cast<std::size_t>(withAudio));
    if (withAudio) {
        EXPECT_EQ(probed.streams[0].codecName, "aac"); // the sound track comes first
        EXPECT_EQ(probed.streams[0].channels, 1);
        EXPECT_EQ(probed.streams[0].sampleRate, 44100);
    }
    if (withVideo) {
        EXPECT_EQ(probed.streams.back().codecName, "h264");
        EXPECT_TRUE(test::firstVideoPacketIsKey(file));
    }
    std::string log;
    EXPECT_TRUE(test::decodesCleanly(file, &log)) << log;
}

// Video packets in the first `chunks` chunk files.
int videoPackets(const std::filesystem::path& folder, int chunks) {
    int packets = 0;
    for (int n = 1; n <= chunks; ++n) {
        const auto probed = platform::MediaProbe::probe(folder / MovieWriter::chunkFileName(n), {.countPackets = true});
        if (probed.ok() && probed.firstStream("video")) {
            packets += static_cast<int>(probed.firstStream("video")->packetCount);
        }
    }
    return packets;
}

// About 12 MiB of 1080p video with a tone: three chunks, each playable alone and starting on a key
// frame, reported once each and in order; their lengths add up to the recording with no gap.
TEST(MovieWriterTest, ChunkedRecordingRotatesAtFiveMebibytes) {
    Recording rec(true);
    rec.setUp(std::pair{1920, 1080}, true);
    rec.start();
    while (!rec.delegate().has("chunk captured-02.mp4") && rec.frames() < 900) {
        rec.feed();
    }
    for (int i = 0; i < 20; ++i) {
        rec.feed();
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitFor("chunk captured-03.mp4 last"));
    ASSERT_TRUE(rec.waitIdle());
    test::spinEventLoop(200ms); // nothing more may come
    EXPECT_EQ(rec.delegate().events(),
              (std::vector<std::string>{"start", "chunk captured-01.mp4", "chunk captured-02.mp4",
                                        "chunk captured-03.mp4 last"}));
    EXPECT_EQ(rec.files(), (std::vector<std::string>{"captured-01.mp4", "captured-02.mp4", "captured-03.mp4"}));
    EXPECT_EQ(rec.writer().statistics().droppedBuffers, 0u);

    double joined = 0;
    long packets = 0;
    for (int n = 1; n <= 3; ++n) {
        const auto file = rec.writer().chunkURL(n);
        if (n < 3) {
            EXPECT_GE(std::filesystem::file_size(file), MovieWriter::defaultChunkSize);
        }
        expectPlayable(file, true, true);
        const auto probed = platform::MediaProbe::probe(file, {.countPackets = true});
        const auto* video = probed.firstStream("video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->width, 1920);
        EXPECT_EQ(video->height, 1080);
        const auto duration = rec.writer().fileDuration(file);
        ASSERT_TRUE(duration);
        // The stored length is the chunk's frames exactly; the file agrees within one frame.
        EXPECT_NEAR(duration->seconds(), video->packetCount / 30.0, 1e-6);
        EXPECT_NEAR(video->durationSeconds, duration->seconds(), 1.0 / 30);
        joined += duration->seconds();
        packets += video->packetCount;
    }
    EXPECT_EQ(packets, rec.frames());
    EXPECT_NEAR(joined, rec.frames() / 30.0, 1e-6);
}

bool switched(Recording& rec, std::uint64_t switches = 1) {
    rec.writer().writerQueue().sync([] {});
    return rec.writer().statistics().chunkSwitches >= switches;
}

// A stop right after a switch: the previous chunk closes with more left to encode than the last
// one, yet the reports keep chunk order, every frame is in a chunk, and the next file, made ready
// ahead and never used, leaves nothing behind (neither file nor journal).
TEST(MovieWriterTest, StopRightAfterRotationReportsInOrder) {
    Recording rec(true);
    rec.setUp(std::pair{640, 360}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 200'000; });
    rec.start();
    while (!switched(rec) && rec.frames() < 900) {
        rec.feed();
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(rec.folder() / "captured-03.mp4"); }))
        << "the chunk after the switch is made ready ahead";
    rec.stopChunked();
    ASSERT_TRUE(rec.waitFor("chunk captured-02.mp4 last"));
    ASSERT_TRUE(rec.waitIdle());
    EXPECT_EQ(rec.delegate().events(),
              (std::vector<std::string>{"start", "chunk captured-01.mp4", "chunk captured-02.mp4 last"}));
    EXPECT_EQ(rec.files(), (std::vector<std::string>{"captured-01.mp4", "captured-02.mp4"}));
    expectPlayable(rec.folder() / "captured-01.mp4", true, true);
    expectPlayable(rec.folder() / "captured-02.mp4", true, true);
    EXPECT_EQ(videoPackets(rec.folder(), 2), rec.frames());
}

// A stop within a frame of a switch, while the sound lags the picture: the last chunk has only
// the switch frame and no sound buffer reached its time. Both chunks still have both tracks
// (the sound runs on to the last frame's end), so they play alone and join by position; and
// together their sound is as long as their picture.
TEST(MovieWriterTest, ChunkClosedWithinAFrameOfASwitchHasBothTracks) {
    Recording rec(true);
    rec.setUp(std::pair{640, 360}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 100'000; });
    rec.start();
    while (!switched(rec) && rec.frames() < 900) {
        rec.feedWithSoundLag(2);
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitFor("chunk captured-02.mp4 last"));
    ASSERT_TRUE(rec.waitIdle());
    EXPECT_EQ(rec.delegate().events(),
              (std::vector<std::string>{"start", "chunk captured-01.mp4", "chunk captured-02.mp4 last"}));
    double picture = 0;
    double sound = 0;
    for (const char* name : {"captured-01.mp4", "captured-02.mp4"}) {
        expectPlayable(rec.folder() / name, true, true);
        const auto probed = platform::MediaProbe::probe(rec.folder() / name, {.countPackets = true});
        ASSERT_TRUE(probed.ok() && probed.firstStream("audio") && probed.firstStream("video"));
        EXPECT_GT(probed.firstStream("audio")->packetCount, 0) << name;
        picture += probed.firstStream("video")->durationSeconds;
        sound += probed.firstStream("audio")->durationSeconds;
    }
    EXPECT_EQ(platform::MediaProbe::probe(rec.folder() / "captured-02.mp4", {.countPackets = true})
                  .firstStream("video")
                  ->packetCount,
              1);
    EXPECT_NEAR(picture, rec.frames() / 30.0, 1e-3);
    EXPECT_NEAR(sound, picture, 1024.0 / 44100);
}

// The longest run of silence in a movie's decoded sound between `from` and `to` seconds.
double longestSilence(const std::filesystem::path& movie, double from, double to) {
    const auto r = test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + movie.string(), "-map",
                                                 "0:a:0", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffmpeg");
    const auto* samples = reinterpret_cast<const std::int16_t*>(r.standardOutput.data());
    const auto count = static_cast<long>(r.standardOutput.size() / 2);
    long run = 0, longest = 0;
    for (long i = static_cast<long>(from * 44100); i < std::min(count, static_cast<long>(to * 44100)); ++i) {
        run = std::abs(samples[i]) < 64 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / 44100;
}

// A microphone whose sound comes 3 s after the picture (a source with a large latency, as a
// network or Bluetooth source reports): at a chunk switch the sound that belongs to the next
// chunk is still on its way 2 s after the switch. It was taken for a device that had stopped:
// silence went in its place, and the sound that came after cut as much of it (0.5 s at every
// switch). The sound is waited for and nothing of it is lost.
TEST(MovieWriterTest, SoundThatComesLateIsKeptAtEverySwitch) {
    Recording rec(true);
    rec.setUp(std::pair{320, 240}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 150'000; });
    rec.start();
    constexpr int lag = 90; // frames: 3 s
    while (!switched(rec, 2) || rec.frames() < 360) {
        rec.feedWithSoundLag(lag);
        ASSERT_LT(rec.frames(), 1800);
    }
    rec.stopChunked();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto events = rec.delegate().events();
        return !events.empty() && events.back().ends_with(" last");
    }));
    ASSERT_TRUE(rec.waitIdle());
    std::vector<JoinChunk> chunks;
    for (const auto& name : rec.files()) {
        chunks.push_back({rec.folder() / name, static_cast<std::int16_t>(chunks.size() + 1), std::nullopt});
    }
    const auto movies = test::makeTempDir("ov-late-sound");
    const auto joined = FFmpegHelper().mergeChunks({rec.folder(), chunks, movies});
    ASSERT_TRUE(joined.succeeded()) << joined.message;
    // The sound of the last 3 s never came before the stop; everything before it is the tone.
    const double fed = (rec.frames() - lag) / 30.0;
    EXPECT_LT(longestSilence(*joined.concatenatedVideoURL, 0.1, fed - 0.1), 0.005) << "sound was lost";
    std::filesystem::remove_all(movies);
    std::filesystem::remove_all(rec.folder());
}

// A writer that cannot keep up leaves out single video frames, counts them, and keeps every
// bit of sound.
TEST(MovieWriterTest, UnderOverloadVideoFramesAreLeftOutAndSoundIsKept) {
    Recording rec(false);
    rec.setUp(std::pair{1920, 1080}, true);
    rec.start();
    for (int i = 0; i < 89; ++i) {
        rec.feedWithoutWaiting();
    }
    rec.feed(); // the last frame once the writer has caught up: the recording ends at 3 s
    rec.writer().finishWriting();
    ASSERT_TRUE(rec.waitFor("finished captured-01.mp4"));
    const auto dropped = rec.writer().droppedVideoFrameCount();
    EXPECT_GT(dropped, 0u) << "the encoder kept up with 89 frames given at once";
    EXPECT_EQ(rec.writer().statistics().droppedBuffers, dropped) << "only pictures are left out";
    const auto probed = platform::MediaProbe::probe(rec.folder() / "captured-01.mp4", {.countPackets = true});
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_EQ(static_cast<std::uint64_t>(probed.firstStream("video")->packetCount) + dropped, 90u);
    EXPECT_NEAR(probed.firstStream("audio")->durationSeconds, 3.0, 1024.0 / 44100);
    std::string log;
    EXPECT_TRUE(test::decodesCleanly(rec.folder() / "captured-01.mp4", &log)) << log;
}

// Without video nothing starts a new chunk, however large the file grows.
TEST(MovieWriterTest, AudioOnlyRecordingIsOneChunk) {
    Recording rec(true);
    rec.setUp(std::nullopt, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 1; });
    rec.start();
    for (int i = 0; i < 60; ++i) {
        rec.feed();
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitFor("chunk captured-01.mp4 last"));
    ASSERT_TRUE(rec.waitIdle());
    EXPECT_EQ(rec.delegate().events(), (std::vector<std::string>{"start", "chunk captured-01.mp4 last"}));
    EXPECT_EQ(rec.files(), (std::vector<std::string>{"captured-01.mp4"}));
    expectPlayable(rec.folder() / "captured-01.mp4", false, true);
    EXPECT_NEAR(platform::MediaProbe::probe(rec.folder() / "captured-01.mp4").firstStream("audio")->durationSeconds,
                2.0, 0.05);
}

// Whoever is told that the recording began may hand over its buffers at once: none of them is
// turned away as if the writer were not yet recording (a sound-only recording whose sound all
// came in that moment was once "empty").
TEST(MovieWriterTest, BuffersHandedOverAsTheStartIsReportedAreRecorded) {
    Recording rec(false);
    rec.setUp(std::nullopt, true);
    std::atomic<bool> fed = false;
    rec.delegate().onStart = [&] {
        for (int i = 0; i < 30; ++i) {
            rec.feed();
        }
        fed = true;
    };
    rec.start();
    ASSERT_TRUE(test::waitUntil([&] { return fed.load(); }));
    rec.writer().finishWriting();
    ASSERT_TRUE(
        test::waitUntil([&] { return rec.delegate().count("finished") + rec.delegate().count("failed") > 0; }, 60s));
    ASSERT_EQ(rec.delegate().events(), (std::vector<std::string>{"start", "finished captured-01.mp4"}));
    EXPECT_NEAR(platform::MediaProbe::probe(rec.folder() / "captured-01.mp4").firstStream("audio")->durationSeconds,
                1.0, 0.05);
}

// Chunking off: one file, no size check, and a file left from an earlier recording is replaced.
TEST(MovieWriterTest, UnchunkedRecordingIsOneFinishedFile) {
    const auto folder = test::makeTempDir();
    {
        std::ofstream old(folder / "captured-01.mp4");
        old << "an earlier recording";
    }
    Recording rec(false, folder);
    rec.setUp(std::pair{320, 240}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 1; });
    rec.start();
    for (int i = 0; i < 30; ++i) {
        rec.feed();
    }
    rec.writer().finishWriting();
    ASSERT_TRUE(rec.waitFor("finished captured-01.mp4"));
    ASSERT_TRUE(rec.waitIdle());
    EXPECT_EQ(rec.delegate().events(), (std::vector<std::string>{"start", "finished captured-01.mp4"}));
    EXPECT_EQ(rec.files(), (std::vector<std::string>{"captured-01.mp4"}));
    expectPlayable(folder / "captured-01.mp4", true, true);
    EXPECT_NEAR(rec.writer().fileDuration(folder / "captured-01.mp4")->seconds(), 1.0, 1e-6);
}

// The recording's folder goes away: the next file, already made ready, takes the recording to
// the following switch, where no file can follow. The chunks closed before are still reported,
// then the failure, and nothing turns recording back on.
TEST(MovieWriterTest, FailureAtSwitchEndsTheRecording) {
    const auto base = test::makeTempDir();
    Recording rec(true, base / "recording");
    std::filesystem::create_directory(rec.folder());
    rec.setUp(std::pair{320, 240}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 20'000; });
    rec.start();
    rec.feed();
    rec.writer().writerQueue().sync([] {}); // the first chunk and its journal are made
    ASSERT_TRUE(test::waitUntil([&] {       // and the next one ahead of its switch, its journal last
        return std::filesystem::exists(platform::MovieJournal::pathFor(rec.folder() / "captured-02.mp4"));
    }));
    std::filesystem::remove_all(rec.folder()); // the disk went away under the recording
    while (!rec.delegate().has("failed") && rec.frames() < 300) {
        rec.feed();
    }
    ASSERT_TRUE(rec.waitFor("chunk captured-02.mp4")) << ::testing::PrintToString(rec.delegate().events());
    test::spinEventLoop(200ms); // every report has been handled
    const auto failures = rec.delegate().failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].domain, platform::ffmpegErrorDomain) << failures[0].failureReason;
    EXPECT_FALSE(failures[0].detail.empty()) << "FFmpeg's reason is kept";
    // The chunks closed before the failure are reported before it: the owner has every file when
    // it hears that nothing more comes.
    EXPECT_EQ(rec.delegate().events(),
              (std::vector<std::string>{"start", "chunk captured-01.mp4", "chunk captured-02.mp4", "failed"}));
    EXPECT_FALSE(rec.writer().isRecording());
    rec.feed(); // dropped
    rec.writer().writerQueue().sync([] {});
    EXPECT_FALSE(rec.writer().isRecording());
}

// The next chunk's file cannot be made (its name is taken by a folder that will not go): the
// recording goes on in the current chunk, past its size, and tries again every second; once the
// file can be made the switch comes. No frame is lost on the way, and each chunk is whole.
TEST(MovieWriterTest, AChunkThatCannotBeMadeReadyLeavesTheFramesInTheChunkBefore) {
    Recording rec(true);
    const auto blocked = rec.folder() / "captured-03.mp4";
    std::filesystem::create_directories(blocked / "taken");
    rec.setUp(std::pair{320, 240}, true);
    rec.writer().writerQueue().sync([&] { rec.writer().chunkSize = 20'000; });
    rec.start();
    while (!switched(rec) && rec.frames() < 300) {
        rec.feed();
    }
    // Well past the second chunk's size: it keeps every frame while the third cannot be made.
    for (int i = 0; i < 60; ++i) {
        rec.feed();
    }
    EXPECT_TRUE(rec.writer().isRecording());
    EXPECT_FALSE(switched(rec, 2));
    std::filesystem::remove_all(blocked);
    const auto deadline = std::chrono::steady_clock::now() + 30s; // the next try is due within a second
    while (!switched(rec, 2) && std::chrono::steady_clock::now() < deadline) {
        rec.feed();
    }
    for (int i = 0; i < 10; ++i) {
        rec.feed();
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitFor("chunk captured-03.mp4 last")) << ::testing::PrintToString(rec.delegate().events());
    ASSERT_TRUE(rec.waitIdle());
    EXPECT_EQ(rec.delegate().events(),
              (std::vector<std::string>{"start", "chunk captured-01.mp4", "chunk captured-02.mp4",
                                        "chunk captured-03.mp4 last"}));
    EXPECT_TRUE(rec.delegate().failures().empty());
    EXPECT_EQ(rec.files(), (std::vector<std::string>{"captured-01.mp4", "captured-02.mp4", "captured-03.mp4"}));
    for (int n = 1; n <= 3; ++n) {
        expectPlayable(rec.folder() / MovieWriter::chunkFileName(n), true, true);
    }
    EXPECT_GT(std::filesystem::file_size(rec.folder() / "captured-02.mp4"), 2 * 20'000u);
    EXPECT_EQ(videoPackets(rec.folder(), 3), rec.frames()) << "a frame was lost";
}

// The first file is open and its encoders running before the first frame, so the recording
// loses nothing at its start: the frames a capture held while the recording began come at once
// (as many as its budget of captured 1080p pictures) and every one is written. A writer let go
// before its recording began leaves nothing behind.
TEST(MovieWriterTest, NoFrameIsLeftOutAtTheStart) {
    {
        Recording unused(true);
        unused.setUp(std::pair{320, 240}, true);
        EXPECT_TRUE(std::filesystem::exists(unused.folder() / "captured-01.mp4"))
            << "the first file is made only with the first frame";
        const auto folder = unused.folder();
        unused.writer().cancelWriting(); // not recording: no report, the files opened ahead go
        unused.writer().writerQueue().sync([] {});
        EXPECT_TRUE(unused.files().empty());
        EXPECT_TRUE(unused.delegate().events().empty());
    }
    std::filesystem::path folder;
    {
        Recording letGo(true);
        letGo.setUp(std::pair{320, 240}, true);
        folder = letGo.folder();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    Recording rec(false);
    rec.setUp(std::pair{1920, 1080}, true);
    rec.start();
    const int held = platform::CaptureDataOutput::maxVideoFramesHeld;
    for (int i = 0; i < held; ++i) {
        rec.feedWithoutWaiting();
    }
    while (rec.frames() < 45) {
        rec.feed();
    }
    rec.writer().finishWriting();
    ASSERT_TRUE(rec.waitFor("finished captured-01.mp4"));
    EXPECT_EQ(rec.writer().droppedVideoFrameCount(), 0u);
    EXPECT_EQ(rec.writer().statistics().droppedBuffers, 0u);
    const auto probed = platform::MediaProbe::probe(rec.folder() / "captured-01.mp4", {.countPackets = true});
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_EQ(probed.firstStream("video")->packetCount, 45);
}

TEST(MovieWriterTest, CancelReportsNothingAndLeavesNoFile) {
    Recording rec(true);
    rec.setUp(std::pair{320, 240}, true);
    rec.writer().cancelWriting(); // not recording: nothing happens
    EXPECT_EQ(rec.writer().status(), MovieWriter::Status::idle());
    rec.start();
    for (int i = 0; i < 10; ++i) {
        rec.feed();
    }
    rec.writer().cancelWriting();
    ASSERT_TRUE(rec.waitIdle());
    rec.writer().writerQueue().sync([] {}); // the cancel has run
    test::spinEventLoop(200ms);
    EXPECT_EQ(rec.delegate().events(), (std::vector<std::string>{"start"}));
    EXPECT_TRUE(rec.files().empty());
    rec.feed(); // dropped: no longer recording
    rec.writer().writerQueue().sync([] {});
    EXPECT_TRUE(rec.files().empty());
}

// A stop before any buffer was written still ends the recording: the owner hears of an empty
// recording instead of waiting for a file that never comes.
TEST(MovieWriterTest, StopBeforeAnyFrameReportsEmptyRecording) {
    for (bool chunking : {true, false}) {
        SCOPED_TRACE(chunking);
        Recording rec(chunking);
        rec.setUp(std::pair{320, 240}, true);
        rec.start();
        if (chunking) {
            rec.stopChunked();
        } else {
            rec.writer().finishWriting();
        }
        ASSERT_TRUE(rec.waitFor("failed"));
        ASSERT_TRUE(rec.waitIdle());
        ASSERT_EQ(rec.delegate().failures().size(), 1u);
        EXPECT_EQ(rec.delegate().failures()[0], MovieWriter::makeEmptyRecordingError());
        EXPECT_EQ(rec.delegate().count("chunk"), 0u);
        EXPECT_EQ(rec.delegate().count("finished"), 0u);
        EXPECT_TRUE(rec.files().empty());
    }
}

// A first writer that cannot be set up fails the recording at once and leaves the writer idle.
TEST(MovieWriterTest, SetupFailureIsReported) {
    struct Case {
        const char* name;
        bool missingFolder;
        const char* codec; // none: the settings are left empty
        std::string domain;
        int sampleRate = 0;     // the sound's, when not the default
        const char* cause = ""; // FFmpeg's reason, in the error's detail
    };
    const Case cases[] = {
        {"folder gone", true, nullptr, platform::ffmpegErrorDomain},
        {"unknown codec", false, "vp9", MovieWriter::errorDomain},
        // AAC has no 9 kHz: FFmpeg refuses to open the encoder, and says why.
        {"encoder refused", false, nullptr, MovieWriter::errorDomain, 9000, "Cannot open the AAC encoder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto base = test::makeTempDir();
        Recording rec(true, c.missingFolder ? base / "removed" : base);
        platform::VideoSettings settings;
        if (c.codec) settings = {c.codec, 320, 240, 1'000'000, 30, 30, {}};
        platform::AudioSettings sound;
        if (c.sampleRate) sound = {platform::audioFormatMPEG4AAC, 1, c.sampleRate, 64000};
        testing::internal::CaptureStderr();
        rec.setUp(std::pair{320, 240}, true, settings, sound);
        const bool failed = rec.waitFor("failed");
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(failed);
        ASSERT_TRUE(rec.waitIdle());
        const auto failures = rec.delegate().failures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].domain, c.domain);
        EXPECT_NE(failures[0].detail.find(c.cause), std::string::npos) << failures[0].detail;
        EXPECT_NE(logged.find(c.cause), std::string::npos) << logged;
        if (*c.cause) {
            EXPECT_NE(failures[0].detail.find("Invalid argument"), std::string::npos) << failures[0].detail;
        }
        if (c.domain == MovieWriter::errorDomain) {
            EXPECT_EQ(failures[0].code, MovieWriter::makeError().code);
            EXPECT_EQ(failures[0].localizedDescription, "Recording cannot be started");
            EXPECT_EQ(failures[0].failureReason, "Cannot setup asset writer input.");
        }
        rec.feed(); // nothing is written
        EXPECT_FALSE(rec.writer().isRecording());
    }
}

TEST(MovieWriterTest, VideoSettingsFollowSourceShapeAndQuality) {
    struct Case {
        const char* name;
        int w, h;
        platform::VideoSettings given;
        std::optional<SessionQuality> quality;
        std::optional<AspectRatio> aspect;
        std::optional<std::pair<int, int>> outputSize;
        platform::VideoSettings expected;
    };
    using platform::VideoScalingMode;
    const std::string h264 = platform::videoCodecH264;
    const Case cases[] = {
        {"1080p defaults",
         1920,
         1080,
         {},
         {},
         {},
         {},
         {h264, 1920, 1080, 20'943'360, 30, 30, VideoScalingMode::resize}},
        {"small picture", 320, 240, {}, {}, {}, {}, {h264, 320, 240, 311'040, 30, 30, VideoScalingMode::resize}},
        {"camera 4:3",
         1280,
         720,
         {},
         {},
         AspectRatio::_4x3,
         {},
         {h264, 960, 720, 9'308'160, 30, 30, VideoScalingMode::resizeAspectFill}},
        {"camera 11:9",
         1280,
         720,
         {},
         {},
         AspectRatio::_11x9,
         {},
         {h264, 880, 720, 9'308'160, 30, 30, VideoScalingMode::resizeAspectFill}},
        {"quality wins over shape",
         1280,
         720,
         {},
         SessionQuality::hd720,
         AspectRatio::_4x3,
         {},
         {h264, 1280, 720, 9'308'160, 30, 30, VideoScalingMode::resizeAspect}},
        {"incomplete settings get the source size",
         1280,
         720,
         {"", 0, 0, 5'000'000, 0, 0, {}},
         {},
         {},
         {},
         {"", 1280, 720, 5'000'000, 0, 0, VideoScalingMode::resize}},
        {"caller's output size",
         2560,
         1440,
         {},
         SessionQuality::hd720,
         {},
         std::pair{1280, 720},
         {h264, 1280, 720, 9'308'160, 30, 30, VideoScalingMode::resizeAspect}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->quality = c.quality;
        auto writer = MovieWriter::make(test::makeTempDir(), delegate);
        writer->aspectRatio = c.aspect;
        writer->outputSize = c.outputSize;
        platform::FormatDescription format;
        format.width = c.w;
        format.height = c.h;
        EXPECT_EQ(writer->effectiveVideoSettings(format, c.given), c.expected);
    }
    EXPECT_EQ(MovieWriter::effectiveAudioSettings({}),
              (platform::AudioSettings{platform::audioFormatMPEG4AAC, 1, 44100, 64000}));
    EXPECT_EQ(MovieWriter::effectiveAudioSettings({"lpcm", 2, 48000, 128000}),
              (platform::AudioSettings{platform::audioFormatMPEG4AAC, 2, 48000, 128000}));
}

TEST(MovieWriterTest, ChunkNamesArePaddedToTwoDigits) {
    auto writer = MovieWriter::make("/recordings/x", std::weak_ptr<MovieWriterDelegate>{});
    EXPECT_EQ(writer->chunkURL(1), std::filesystem::path("/recordings/x/captured-01.mp4"));
    EXPECT_EQ(writer->chunkURL(10), std::filesystem::path("/recordings/x/captured-10.mp4"));
    EXPECT_EQ(writer->chunkURL(100), std::filesystem::path("/recordings/x/captured-100.mp4"));
}

} // namespace
} // namespace ov
