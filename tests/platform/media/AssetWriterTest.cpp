#include "platform/media/AssetWriter.h"
#include "platform/media/MovieFile.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
}

namespace ov::platform {
namespace {

namespace syn = synthetic;
using namespace std::chrono_literals;

VideoSettings videoSettings(int w, int h, VideoScalingMode mode = VideoScalingMode::resize) {
    return VideoSettings{videoCodecH264, w, h, 2'000'000, 30, 30, mode};
}
AudioSettings audioSettings() { return AudioSettings{audioFormatMPEG4AAC, 1, 44100, 64000}; }

// Waits until the input takes the buffer (the tests feed faster than real time).
void appendWhenReady(AssetWriterInput& input, const SampleBufferRef& b) {
    ASSERT_TRUE(test::waitUntil([&] { return input.isReadyForMoreMediaData(); }, 30s));
    ASSERT_TRUE(input.append(b));
}

void finish(AssetWriter& writer) {
    std::atomic<bool> done{false};
    writer.finishWriting([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 60s));
}

// A writer with one video input of the given settings, started with its session at zero.
struct VideoOnly {
    AssetWriterRef writer;
    AssetWriterInputRef video;
};
VideoOnly startVideoOnly(const std::filesystem::path& file, const VideoSettings& settings) {
    VideoOnly v{*AssetWriter::make(file), *AssetWriterInput::makeVideo(settings)};
    if (v.writer && v.video) {
        v.writer->add(v.video);
        if (v.writer->startWriting()) {
            v.writer->startSession(MediaTime::zero());
        }
    }
    return v;
}

struct Source {
    const char* name;
    int width;
    int height;
    syn::PixelFormat pixels;
    int sampleRate;
    int channels;
    syn::SampleFormat samples;
};

class AssetWriterFormats : public ::testing::TestWithParam<Source> {};

// Every capture format becomes H.264 + AAC, sound first, starting on a key frame, one second long.
TEST_P(AssetWriterFormats, WritesPlayableMp4) {
    const Source src = GetParam();
    const auto dir = test::makeTempDir();
    auto writer = *AssetWriter::make(dir / "out.mp4");
    ASSERT_TRUE(writer);
    auto audio = *AssetWriterInput::makeAudio(audioSettings());
    auto video = *AssetWriterInput::makeVideo(videoSettings(src.width, src.height));
    ASSERT_TRUE(audio && video);
    ASSERT_TRUE(writer->canAdd(audio));
    writer->add(audio);
    writer->add(video);
    EXPECT_FALSE(writer->canAdd(video)); // once only
    ASSERT_TRUE(writer->startWriting());
    EXPECT_EQ(writer->status(), AssetWriter::Status::writing);
    const MediaTime start(1000 * 90000, 90000); // capture clocks do not start at zero
    writer->startSession(start);
    const int perBuffer = src.sampleRate / 100;
    for (int i = 0; i < 30; ++i) {
        const MediaTime t = start + MediaTime(i * 3000, 90000);
        appendWhenReady(*video, syn::videoFrame(src.width, src.height, src.pixels, static_cast<std::uint32_t>(i), t,
                                                MediaTime(3000, 90000)));
    }
    for (int k = 0; k < 100; ++k) {
        appendWhenReady(*audio, syn::tone(440, src.sampleRate, src.channels, src.samples, k * perBuffer, perBuffer,
                                          start + MediaTime(k * perBuffer, src.sampleRate)));
    }
    finish(*writer);
    EXPECT_EQ(writer->status(), AssetWriter::Status::completed);
    EXPECT_NEAR(writer->duration().seconds(), 1.0, 1e-9);

    const auto probed = platform::MediaProbe::probe(dir / "out.mp4", {.countPackets = true});
    ASSERT_TRUE(probed.ok()) << probed.error;
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0].codecType, "audio");
    EXPECT_EQ(probed.streams[0].codecName, "aac");
    EXPECT_EQ(probed.streams[0].sampleRate, 44100);
    EXPECT_EQ(probed.streams[0].channels, 1);
    EXPECT_EQ(probed.streams[1].codecName, "h264");
    EXPECT_EQ(probed.streams[1].width, src.width);
    EXPECT_EQ(probed.streams[1].height, src.height);
    EXPECT_EQ(probed.streams[1].packetCount, 30);
    EXPECT_NEAR(probed.streams[1].durationSeconds, 1.0, 0.001);
    EXPECT_NEAR(probed.streams[0].durationSeconds, 1.0, 0.05);
    EXPECT_TRUE(test::firstVideoPacketIsKey(dir / "out.mp4"));
    std::string log;
    EXPECT_TRUE(test::decodesCleanly(dir / "out.mp4", &log)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    CaptureFormats, AssetWriterFormats,
    ::testing::Values(
        Source{"bgr0_fltpStereo", 320, 240, syn::PixelFormat::bgr0, 48000, 2, syn::SampleFormat::fltp},
        Source{"bgra_s16Mono", 320, 180, syn::PixelFormat::bgra, 44100, 1, syn::SampleFormat::s16},
        Source{"yuv420p_s16Mono48k", 176, 144, syn::PixelFormat::yuv420p, 48000, 1, syn::SampleFormat::s16},
        Source{"nv12_fltpStereo44k", 640, 360, syn::PixelFormat::nv12, 44100, 2, syn::SampleFormat::fltp}),
    [](const auto& info) { return std::string(info.param.name); });

// Mean brightness of the top rows of the first picture.
double topRowsLuma(const std::filesystem::path& file) {
    const auto r =
        test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + file.string(), "-frames:v", "1", "-vf",
                                      "crop=iw:8:0:0", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    const std::string& out = r.standardOutput;
    if (!r.succeeded() || out.empty()) {
        return -1;
    }
    double sum = 0;
    for (unsigned char c : out) {
        sum += c;
    }
    return sum / static_cast<double>(out.size());
}

// The picture is scaled into the encoded size whatever the source's shape: a wide source fitted
// into a 4:3 size gets black bars above and below; filled or stretched, the picture reaches the edge.
TEST(AssetWriterTest, ScalingModesProduceTheRequestedSize) {
    for (auto mode : {VideoScalingMode::resize, VideoScalingMode::resizeAspect, VideoScalingMode::resizeAspectFill}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto dir = test::makeTempDir();
        auto [writer, video] = startVideoOnly(dir / "scaled.mp4", videoSettings(240, 180, mode));
        ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
        for (int i = 0; i < 5; ++i) {
            appendWhenReady(*video,
                            syn::videoFrame(320, 180, syn::PixelFormat::bgr0, 7, MediaTime(i, 30), MediaTime(1, 30)));
        }
        finish(*writer);
        const auto probed = platform::MediaProbe::probe(dir / "scaled.mp4", {.countPackets = true});
        ASSERT_TRUE(probed.ok()) << probed.error;
        ASSERT_EQ(probed.streams.size(), 1u);
        EXPECT_EQ(probed.streams[0].width, 240);
        EXPECT_EQ(probed.streams[0].height, 180);
        EXPECT_EQ(probed.streams[0].packetCount, 5);
        EXPECT_TRUE(test::decodesCleanly(dir / "scaled.mp4"));
        const double luma = topRowsLuma(dir / "scaled.mp4");
        if (mode == VideoScalingMode::resizeAspect) {
            EXPECT_LT(luma, 8); // black (studio-range 16 reads as 0 in full-range grey)
        } else {
            EXPECT_GT(luma, 60);
        }
    }
}

// Sound that begins before the session is cut at the session's start, whether it comes in one
// buffer or in small ones of which several lie wholly before it (as at every chunk switch): none
// of it is moved to the file's start. Frames before the session are left out.
TEST(AssetWriterTest, BuffersBeforeTheSessionAreCut) {
    constexpr int rate = 44100;
    for (const int perBuffer : {rate, 1024}) {
        SCOPED_TRACE("samples per sound buffer: " + std::to_string(perBuffer));
        const auto dir = test::makeTempDir();
        auto writer = *AssetWriter::make(dir / "cut.mp4");
        auto audio = *AssetWriterInput::makeAudio(audioSettings());
        auto video = *AssetWriterInput::makeVideo(videoSettings(160, 120));
        writer->add(audio);
        writer->add(video);
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(MediaTime(10, 1));
        for (int i = -1; i < 15; ++i) {
            appendWhenReady(
                *video, syn::videoFrame(160, 120, syn::PixelFormat::bgr0, 1, MediaTime(300 + i, 30), MediaTime(1, 30)));
        }
        // 1 s of sound from 9.5 s: half a second of it belongs to the file.
        const std::int64_t first = 19 * rate / 2;
        for (std::int64_t n = 0; n < rate; n += perBuffer) {
            const int count = static_cast<int>(std::min<std::int64_t>(perBuffer, rate - n));
            appendWhenReady(*audio,
                            syn::tone(440, rate, 1, syn::SampleFormat::fltp, n, count, MediaTime(first + n, rate)));
        }
        finish(*writer);
        ASSERT_EQ(writer->status(), AssetWriter::Status::completed);
        const auto probed = platform::MediaProbe::probe(dir / "cut.mp4", {.countPackets = true});
        ASSERT_TRUE(probed.ok()) << probed.error;
        EXPECT_EQ(probed.firstStream("video")->packetCount, 15);
        EXPECT_NEAR(probed.firstStream("audio")->durationSeconds, 0.5, 0.03);
        EXPECT_NEAR(probed.firstStream("audio")->startSeconds, 0.0, 0.03);
    }
}

// Start times of a file's packets of one stream ("a:0", "v:0"), and whether each is a key frame.
std::vector<std::pair<double, bool>> packetTimes(const std::filesystem::path& file, const std::string& stream) {
    const auto r = test::runMediaTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                                  "packet=pts_time,flags", "-of", "csv=p=0", "file:" + file.string()});
    std::vector<std::pair<double, bool>> times;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos) {
            times.emplace_back(std::stod(line.substr(0, comma)), line[comma + 1] == 'K');
        }
    }
    return times;
}

// One recording cut into two files by a second writer given the same inputs: the encoders run
// on, the second file starts with a key frame at the cut, and each file takes the sound of its
// own part of the time line, so the sound runs on from one file into the next without a gap or
// an overlap. The first file closes once its part is written, before the second.
TEST(AssetWriterTest, ARecordingCutIntoFilesKeepsOneTimeLine) {
    const auto dir = test::makeTempDir();
    constexpr int rate = 44100;
    const MediaTime start(5000 * 90000, 90000);
    auto audio = *AssetWriterInput::makeAudio(audioSettings());
    auto video = *AssetWriterInput::makeVideo(videoSettings(160, 120));
    auto first = *AssetWriter::make(dir / "first.mp4");
    first->add(audio);
    first->add(video);
    ASSERT_TRUE(first->startWriting());
    first->startSession(start);
    std::int64_t sampleCount = 0;
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const MediaTime t = start + MediaTime(i * 3000, 90000);
            appendWhenReady(*video, syn::videoFrame(160, 120, syn::PixelFormat::bgr0, static_cast<std::uint32_t>(i), t,
                                                    MediaTime(3000, 90000)));
            const std::int64_t until = static_cast<std::int64_t>(i + 1) * rate / 30;
            appendWhenReady(*audio,
                            syn::tone(440, rate, 1, syn::SampleFormat::fltp, sampleCount,
                                      static_cast<int>(until - sampleCount), start + MediaTime(sampleCount, rate)));
            sampleCount = until;
        }
    };
    feed(0, 30);
    auto second = *AssetWriter::make(dir / "second.mp4");
    ASSERT_TRUE(second->canAdd(audio) && second->canAdd(video));
    second->add(audio);
    second->add(video);
    ASSERT_TRUE(second->startWriting());
    second->startSession(start + MediaTime(1, 1));
    std::atomic<int> closed{0};
    std::atomic<int> firstClosedAs{0};
    first->finishWriting([&] { firstClosedAs = ++closed; });
    feed(30, 61);
    finish(*second);
    ASSERT_TRUE(test::waitUntil([&] { return closed.load() == 1; }));
    EXPECT_EQ(firstClosedAs, 1);
    ASSERT_EQ(first->status(), AssetWriter::Status::completed);
    ASSERT_EQ(second->status(), AssetWriter::Status::completed);
    EXPECT_EQ(first->duration(), MediaTime(90000, 90000));
    EXPECT_EQ(second->duration(), MediaTime(31 * 3000, 90000));

    const double packet = 1024.0 / rate;
    const auto firstVideo = packetTimes(dir / "first.mp4", "v:0");
    const auto secondVideo = packetTimes(dir / "second.mp4", "v:0");
    ASSERT_EQ(firstVideo.size(), 30u);
    ASSERT_EQ(secondVideo.size(), 31u);
    EXPECT_TRUE(secondVideo.front().second) << "the second file starts with a key frame";
    EXPECT_NEAR(secondVideo.front().first, 0.0, 1e-6);
    const auto firstSound = packetTimes(dir / "first.mp4", "a:0");
    const auto secondSound = packetTimes(dir / "second.mp4", "a:0");
    ASSERT_FALSE(firstSound.empty());
    ASSERT_FALSE(secondSound.empty());
    // The first file's last sound packet starts before the cut and the second's first at or
    // after it: together one run of packets, one packet length apart.
    EXPECT_LT(firstSound.back().first, 1.0);
    EXPECT_GE(firstSound.back().first + packet, 1.0);
    EXPECT_GE(secondSound.front().first, 0.0);
    EXPECT_NEAR(1.0 + secondSound.front().first - firstSound.back().first, packet, 1e-4);
    for (const char* name : {"first.mp4", "second.mp4"}) {
        std::string log;
        EXPECT_TRUE(test::decodesCleanly(dir / name, &log)) << name << ": " << log;
    }
}

// The frame at a cut may never reach the encoder (the writer left it out under load): the next
// file then begins with a later frame. The first file's last picture still ends at the cut, not
// at that later frame, so the files' pictures add up to the recording's time line.
TEST(AssetWriterTest, FilesAddUpToTheTimeLineWhenTheFrameAtTheCutIsLeftOut) {
    const auto dir = test::makeTempDir();
    const MediaTime start(7000 * 90000, 90000);
    auto video = *AssetWriterInput::makeVideo(videoSettings(160, 120));
    auto first = *AssetWriter::make(dir / "first.mp4");
    first->add(video);
    ASSERT_TRUE(first->startWriting());
    first->startSession(start);
    auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            appendWhenReady(*video, syn::videoFrame(160, 120, syn::PixelFormat::bgr0, static_cast<std::uint32_t>(i),
                                                    start + MediaTime(i * 3000, 90000), MediaTime(3000, 90000)));
        }
    };
    feed(0, 30);
    auto second = *AssetWriter::make(dir / "second.mp4");
    second->add(video);
    ASSERT_TRUE(second->startWriting());
    second->startSession(start + MediaTime(1, 1)); // the cut: frame 30, which never comes
    first->finishWriting([] {});
    feed(33, 61); // the second file's first picture is 0.1 s after the cut
    finish(*second);
    ASSERT_TRUE(test::waitUntil([&] { return first->status() == AssetWriter::Status::completed; }));
    ASSERT_EQ(second->status(), AssetWriter::Status::completed);
    EXPECT_EQ(first->duration(), MediaTime(90000, 90000));

    const auto firstInfo = inspectMovieFile(dir / "first.mp4");
    const auto secondInfo = inspectMovieFile(dir / "second.mp4");
    ASSERT_TRUE(firstInfo.first(MediaType::video) && secondInfo.first(MediaType::video));
    EXPECT_NEAR(firstInfo.first(MediaType::video)->endSeconds(), 1.0, 1e-3);
    EXPECT_NEAR(firstInfo.first(MediaType::video)->endSeconds() + secondInfo.first(MediaType::video)->endSeconds(),
                61 / 30.0, 1e-3);
    EXPECT_TRUE(test::decodesCleanly(dir / "second.mp4"));
}

TEST(AssetWriterTest, CancelDeletesTheFileAndReportsNothing) {
    const auto dir = test::makeTempDir();
    auto [writer, video] = startVideoOnly(dir / "gone.mp4", videoSettings(160, 120));
    ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
    for (int i = 0; i < 10; ++i) {
        appendWhenReady(*video,
                        syn::videoFrame(160, 120, syn::PixelFormat::bgr0, 1, MediaTime(i, 30), MediaTime(1, 30)));
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "gone.mp4"));
    writer->cancelWriting();
    EXPECT_EQ(writer->status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.mp4"));
    EXPECT_FALSE(
        video->append(syn::videoFrame(160, 120, syn::PixelFormat::bgr0, 1, MediaTime(11, 30), MediaTime(1, 30))));
}

// A cancel that overtakes a finish still under way releases the finish's completion, which
// (as the chunk writer's does) holds the writer: nothing may keep the writer alive after that.
TEST(AssetWriterTest, CancelDuringAFinishReleasesTheWriter) {
    const auto dir = test::makeTempDir();
    auto [writer, video] = startVideoOnly(dir / "late.mp4", videoSettings(1920, 1080));
    ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
    auto frame = syn::videoFrame(1920, 1080, syn::PixelFormat::bgr0, 5, MediaTime::zero(), MediaTime(1, 30));
    for (int i = 0; i < video->videoBacklogLimit() && video->isReadyForMoreMediaData(); ++i) {
        ASSERT_TRUE(video->append(frame->copyWithNewTiming(MediaTime(i, 30), MediaTime(1, 30))));
    }
    std::weak_ptr<AssetWriter> weak = writer;
    std::atomic<bool> completed{false};
    writer->finishWriting([held = writer, &completed] { completed = true; });
    writer->cancelWriting();
    if (completed) {
        GTEST_SKIP() << "the finish completed before the cancel came";
    }
    EXPECT_EQ(writer->status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "late.mp4"));
    video.reset();
    writer.reset();
    EXPECT_TRUE(weak.expired());
}

// A cancel that comes while the finish is flushing the encoder (it holds frames back for its
// look-ahead) still deletes the file, as it does at any other time.
TEST(AssetWriterTest, CancelDuringTheFinalFlushDeletesTheFile) {
    const auto dir = test::makeTempDir();
    auto started = startVideoOnly(dir / "flushing.mp4", videoSettings(1920, 1080));
    auto& writer = started.writer;
    auto& video = started.video;
    ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
    auto frame = syn::videoFrame(1920, 1080, syn::PixelFormat::bgr0, 7, MediaTime::zero(), MediaTime(1, 30));
    for (int i = 0; i < 12; ++i) {
        appendWhenReady(*video, frame->copyWithNewTiming(MediaTime(i, 30), MediaTime(1, 30)));
    }
    ASSERT_TRUE(test::waitUntil([&] { return writer->pendingBufferCount() == 0; }, 30s));
    std::atomic<bool> completed{false};
    writer->finishWriting([&completed] { completed = true; });
    std::this_thread::sleep_for(30ms); // the encoding thread is now flushing the held-back frames
    writer->cancelWriting();
    if (completed) {
        GTEST_SKIP() << "the finish completed before the cancel came";
    }
    EXPECT_EQ(writer->status(), AssetWriter::Status::cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir / "flushing.mp4"));
}

// A full backlog makes the input not ready instead of blocking the caller.
TEST(AssetWriterTest, FullBacklogRefusesWithoutBlocking) {
    const auto dir = test::makeTempDir();
    auto [writer, video] = startVideoOnly(dir / "busy.mp4", videoSettings(1920, 1080));
    ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
    auto frame = syn::videoFrame(1920, 1080, syn::PixelFormat::bgr0, 3, MediaTime::zero(), MediaTime(1, 30));
    int accepted = 0;
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        if (video->isReadyForMoreMediaData()) {
            ASSERT_TRUE(video->append(frame->copyWithNewTiming(MediaTime(i, 30), MediaTime(1, 30))));
            ++accepted;
        } else {
            refused = !video->append(frame->copyWithNewTiming(MediaTime(i, 30), MediaTime(1, 30)));
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(writer->pendingBufferCount(), video->videoBacklogLimit());
    finish(*writer);
    EXPECT_EQ(writer->status(), AssetWriter::Status::completed);
    EXPECT_EQ(platform::MediaProbe::probe(dir / "busy.mp4", {.countPackets = true}).firstStream("video")->packetCount,
              accepted);
}

// A plain-coloured BGR0 picture of `width` x `height` (B, G, R bytes as given).
SampleBufferRef plainPicture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r, int index) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_BGR0;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame, 32), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = 0;
        }
    }
    auto buffer = SampleBuffer::make(frame, MediaType::video, MediaTime(index, 30), MediaTime(1, 30));
    av_frame_free(&frame);
    return buffer;
}

// Y, U and V at the centre of the first picture of a file.
std::array<int, 3> centreYuv(const std::filesystem::path& file, int width, int height) {
    const auto r = test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + file.string(), "-frames:v",
                                                 "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    const std::string& out = r.standardOutput;
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    if (!r.succeeded() || out.size() < luma * 3 / 2) {
        return {-1, -1, -1};
    }
    const std::size_t c = static_cast<std::size_t>(height / 4) * (width / 2) + width / 4;
    return {static_cast<unsigned char>(out[static_cast<std::size_t>(height / 2) * width + width / 2]),
            static_cast<unsigned char>(out[luma + c]), static_cast<unsigned char>(out[luma + luma / 4 + c])};
}

// Captured colours keep their BT.601 studio-range values whichever way the picture is converted:
// pixel for pixel (the screen at its own size), cropped to fill, or scaled with bars.
TEST(AssetWriterTest, ColoursKeepTheirValuesInEveryConversion) {
    struct Colour {
        const char* name;
        std::uint8_t b, g, r;
        int y, u, v;
    };
    const Colour colours[] = {{"red", 0, 0, 255, 81, 90, 240},
                              {"green", 0, 255, 0, 145, 54, 34},
                              {"blue", 255, 0, 0, 41, 240, 110},
                              {"white", 255, 255, 255, 235, 128, 128},
                              {"grey", 128, 128, 128, 126, 128, 128}};
    struct Shape {
        const char* name;
        int sourceWidth, sourceHeight;
        VideoScalingMode mode;
    };
    const Shape shapes[] = {{"same size", 160, 96, VideoScalingMode::resize},
                            {"cropped", 200, 96, VideoScalingMode::resizeAspectFill},
                            {"scaled", 320, 192, VideoScalingMode::resizeAspect}};
    for (const auto& shape : shapes) {
        for (const auto& colour : colours) {
            SCOPED_TRACE(std::string(shape.name) + " " + colour.name);
            const auto dir = test::makeTempDir();
            auto [writer, video] = startVideoOnly(dir / "plain.mp4", videoSettings(160, 96, shape.mode));
            ASSERT_EQ(writer->status(), AssetWriter::Status::writing);
            for (int i = 0; i < 3; ++i) {
                appendWhenReady(*video,
                                plainPicture(shape.sourceWidth, shape.sourceHeight, colour.b, colour.g, colour.r, i));
            }
            finish(*writer);
            const auto yuv = centreYuv(dir / "plain.mp4", 160, 96);
            EXPECT_NEAR(yuv[0], colour.y, 3);
            EXPECT_NEAR(yuv[1], colour.u, 3);
            EXPECT_NEAR(yuv[2], colour.v, 3);
        }
    }
}

TEST(AssetWriterTest, ErrorsAreReported) {
    const auto noFolder = AssetWriter::make("/nonexistent-folder/x.mp4");
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error()->domain, ffmpegErrorDomain);
    EXPECT_FALSE(noFolder.error()->failureReason.empty());

    const auto dir = test::makeTempDir();
    auto writer = *AssetWriter::make(dir / "bad.mp4");
    EXPECT_FALSE(writer->canApply(VideoSettings{"vp9", 320, 240, 0, 30, 30, VideoScalingMode::resize}));
    EXPECT_FALSE(writer->canApply(VideoSettings{videoCodecH264, 0, 240, 0, 30, 30, VideoScalingMode::resize}));
    EXPECT_FALSE(writer->canApply(AudioSettings{audioFormatMPEG4AAC, 0, 44100, 64000}));
    EXPECT_FALSE(AssetWriterInput::makeAudio(AudioSettings{"mp3", 1, 44100, 64000}));
    // An encoder FFmpeg refuses to open (AAC has no 9 kHz): FFmpeg's reason is the detail.
    const auto refused = AssetWriterInput::makeAudio(AudioSettings{audioFormatMPEG4AAC, 1, 9000, 64000});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error()->code, -EINVAL); // AVERROR(EINVAL)
    EXPECT_NE(refused.error()->failureReason.find("Cannot open the AAC encoder"), std::string::npos);
    EXPECT_EQ(refused.error()->detail, "Invalid argument");
    // No inputs: nothing to write.
    EXPECT_FALSE(writer->startWriting());
    EXPECT_EQ(writer->status(), AssetWriter::Status::failed);
    ASSERT_TRUE(writer->error());
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.mp4"));
    // Finishing a writer that never started completes at once.
    bool called = false;
    writer->finishWriting([&] { called = true; });
    EXPECT_TRUE(called);
}

} // namespace
} // namespace ov::platform
