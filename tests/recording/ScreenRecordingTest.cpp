// A whole screen recording on the test X server with the test sound server's sine microphone:
// capture, pause, chunks handed to the uploader in order, and the verified local copy.

#include "capture/CaptureReportLog.h"
#include "capture/LocalCopyJoin.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoUploadManaging.h"
#include "foundation/FlagDefaults.h"
#include "platform/media/MovieFile.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/MovingPattern.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The upload side as the capture side sees it: takes each chunk and stores its record, the way
// the chunk uploader does, without sending anything.
class RecordingUploader final : public VideoUploadManaging {
public:
    RecordingUploader(platform::CoreDataDefault& store, platform::RecordConfiguration configuration)
        : store_(store), configuration_(std::move(configuration)) {}

    std::optional<platform::RecordConfiguration> recordConfiguration() const override { return configuration_; }
    void prepareUpload(const platform::RecordConfiguration&, std::weak_ptr<VideoUploadManagerDelegate>) override {}
    void cancelUpload(bool) override {}
    bool isError() const override { return false; }
    void setIsError(bool) override {}
    void setIsCancelled(bool) override {}
    bool addVideoChunk(const fs::path& url, bool isLast) override {
        std::lock_guard lock(mutex_);
        platform::VideoChunk chunk;
        chunk.fileURL = url.string();
        chunk.fileOffset = static_cast<std::int16_t>(calls_.size() + 1);
        chunk.recordConfiguration = configuration_.objectID;
        store_.insert(chunk);
        calls_.emplace_back(url.filename().string(), isLast);
        return true;
    }
    std::vector<std::pair<std::string, bool>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    platform::CoreDataDefault& store_;
    platform::RecordConfiguration configuration_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> calls_;
};

// Presentation times of the video packets, in order.
std::vector<double> videoPacketTimes(const fs::path& file) {
    const auto r = test::runMediaTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  "packet=pts_time", "-of", "csv=p=0", "file:" + file.string()});
    const std::string& out = r.standardOutput;
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            times.push_back(std::stod(line));
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

// Decodes every stream with the file's own frame times. Screen frames are stamped when they are
// read, so their spacing varies (variable frame rate); the times are kept as they are rather than
// forced onto a fixed rate, which would make two close frames collide.
bool decodesEveryFrame(const fs::path& file, std::string* log, const std::string& streams) {
    const auto r =
        test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-i", "file:" + file.string(), "-map",
                                      streams, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "null", "-"});
    *log = r.succeeded() ? r.standardError : r.describeFailure("ffmpeg");
    return r.succeeded() && r.standardError.empty();
}

// A recording's folder, its row in the store, and the recording manager's part: each chunk to
// the uploader, and the local copy's join after the last one.
struct JoinedRecording {
    explicit JoinedRecording(fs::path where)
        : root(std::move(where)),
          folder(root / "Library" / "recording"),
          store(root / "store"),
          configuration(insertRow(store, folder)),
          uploader(store, configuration) {
        log->onChunk = [this](const fs::path& url, bool isLast) {
            uploader.addVideoChunk(url, isLast);
            if (isLast) {
                LocalCopyJoin::mergeChunksAsync(store, configuration.objectID, root / "Movies",
                                                [this](const JoinResult& r) { joined.set_value(r); });
            }
        };
    }
    static platform::RecordConfiguration insertRow(platform::CoreDataDefault& store, const fs::path& folder) {
        platform::RecordConfiguration row;
        row.fileDirectory = folder.string();
        return *store.insert(row);
    }

    const fs::path root;
    const fs::path folder;
    platform::CoreDataDefault store;
    const platform::RecordConfiguration configuration;
    RecordingUploader uploader;
    std::promise<JoinResult> joined;
    const std::shared_ptr<test::ReportLog> log = std::make_shared<test::ReportLog>();
};

TEST(ScreenRecording, PausedRecordingBecomesOrderedChunksAndAContinuousLocalCopy) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test X server (DISPLAY) and sound server (PULSE_SERVER); ./test.sh starts both";
    }
    test::MovingPattern pattern;
    ASSERT_TRUE(pattern.isShown());

    // The recording manager's part: chunks to the uploader, and the join after the last one.
    JoinedRecording recording(test::makeTempDir("ov-screen-recording"));

    setReferenceNoiseLevel(0.0f);
    ScreenRecorder recorder;
    recorder.setSessionQuality(SessionQuality::hd720);
    recorder.setCanAllowChunkedRecording(true);
    recorder.videoFileOutput()->setChunkSize(32 * 1024); // a flat moving pattern compresses well: several chunks still
    recorder.setFolderURL(recording.folder);
    recorder.setDelegate(recording.log);
    recorder.prepareSession();

    recorder.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.isRecording(); }, 15s)) << "capture did not start";
    const auto started = Clock::now();
    std::this_thread::sleep_for(3s);
    recorder.pauseRecording();
    const auto paused = Clock::now();
    std::this_thread::sleep_for(2s);
    recorder.resumeRecording();
    const auto resumed = Clock::now();
    std::this_thread::sleep_for(3s);
    recorder.stopRecording();
    const auto stopped = Clock::now();
    const double recorded = std::chrono::duration<double>((paused - started) + (stopped - resumed)).count();

    auto result = recording.joined.get_future();
    ASSERT_EQ(result.wait_for(120s), std::future_status::ready) << "no last chunk or no join";
    const auto join = result.get();
    EXPECT_TRUE(recording.log->failures().empty()) << recording.log->failures().front().failureReason;

    // Chunks reach the uploader in order, only the last one flagged.
    const auto calls = recording.uploader.calls();
    ASSERT_GE(calls.size(), 2u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, test::chunkFileName(i + 1));
        EXPECT_EQ(calls[i].second, i + 1 == calls.size());
    }

    // The output size follows the quality and is what gets encoded.
    EXPECT_EQ(recording.log->dimensions(), (std::vector<std::pair<double, double>>{{1280, 720}}));
    EXPECT_GT(userDefaultsFloat("kReferenceNoiseLevel", 0.0f), 0.3f) << "the sine tone sets the live level";

    // The local copy: verified, stored with the recording, sound first, the pause cut out.
    ASSERT_TRUE(join.succeeded()) << join.message;
    ASSERT_TRUE(join.concatenatedVideoURL);
    EXPECT_EQ(recording.store.recordConfiguration(recording.configuration.objectID)->concatenatedVideoURL,
              join.concatenatedVideoURL->string());
    const auto probe = platform::MediaProbe::probe(*join.concatenatedVideoURL);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(probe.streams[0].codecType, "audio");
    EXPECT_EQ(probe.streams[1].codecType, "video");
    EXPECT_EQ(probe.streams[1].width, 1280);
    EXPECT_EQ(probe.streams[1].height, 720);
    const double frame = 1.0 / ScreenRecorder::framesPerSecond;
    // The pause is cut out: the copy is shorter than the time from start to stop by about the
    // 2 s pause, and holds both 3 s stretches. (The wall clock brackets the four edges of the
    // recording only to within the capture delivery's latency, which reaches a second on a
    // loaded machine and only ever shortens the copy; the exact checks of the time line follow.)
    const double span = std::chrono::duration<double>(stopped - started).count();
    const double copied = probe.firstStream("video")->durationSeconds;
    EXPECT_LT(copied, span - 1.5) << "the pause is in the copy: " << copied << " s of " << span << " s";
    EXPECT_LE(copied, recorded + 0.5) << "recorded " << recorded << " s without the pause";
    EXPECT_GT(copied, recorded - 2.0) << "a stretch is missing: " << copied << " s of " << recorded << " s";
    // The time line is continuous: the copy is exactly its chunks end to end, and no hole is
    // left where the pause was or where one chunk meets the next.
    EXPECT_NEAR(join.durationSeconds, probe.firstStream("video")->durationSeconds, frame);
    const auto times = videoPacketTimes(*join.concatenatedVideoURL);
    ASSERT_GT(times.size(), 100u);
    double largestStep = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        largestStep = std::max(largestStep, times[i] - times[i - 1]);
    }
    // The pause left in would be a 2 s hole; on a loaded machine late frames are discarded at
    // capture, which leaves steps of a few frames, so the bound sits well between the two.
    EXPECT_LT(largestStep, 1.0) << "a hole in the time line";
    std::string decodeLog;
    EXPECT_TRUE(decodesEveryFrame(*join.concatenatedVideoURL, &decodeLog, "0:v")) << decodeLog;
    // The sound decodes whole and runs with the picture, from the first frame to the last.
    EXPECT_TRUE(decodesEveryFrame(*join.concatenatedVideoURL, &decodeLog, "0:a")) << decodeLog;
    // As decoded, the sound ends with the last frame to within its last packet and a packet's
    // placing after the pause; a chunk's sound missing or doubled is off by far more.
    const auto decoded = platform::decodeMovieFile(*join.concatenatedVideoURL);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    // Both start together: the picture at the start, the sound's priming not played.
    EXPECT_NEAR(decoded.videoStartSeconds, 0, 0.001);
    EXPECT_NEAR(probe.firstStream("audio")->startSeconds, 0, 0.001);
    const double soundPacket = 1024.0 / 44100;
    EXPECT_NEAR(decoded.soundSeconds, decoded.videoEndSeconds - decoded.videoStartSeconds, frame + 2 * soundPacket)
        << "sound track " << probe.firstStream("audio")->durationSeconds << " s, picture track "
        << probe.firstStream("video")->durationSeconds << " s";
    fs::remove_all(recording.root);
}

// A microphone that hands its sound over in blocks seconds after it was taken (PulseAudio's sine
// source: two seconds at a time, each a little short of its time through FFmpeg's reader),
// chosen for a chunked recording: the joined copy's sound is the tone from its start to its last
// frame without a hole. It used to hold a tenth of a second of silence every few seconds.
TEST(ScreenRecording, AMicrophoneOfLargeLatencyGivesALocalCopyWithItsSoundWhole) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test X server (DISPLAY) and sound server (PULSE_SERVER); ./test.sh starts both";
    }
    const std::string source = "ov_block_microphone_" + std::to_string(::getpid());
    const auto loaded = test::runMediaTool(
        "pactl", {"load-module", "module-sine-source", "source_name=" + source, "rate=48000", "frequency=440"});
    ASSERT_TRUE(loaded.succeeded()) << loaded.describeFailure("pactl");
    const std::string module = loaded.standardOutput.substr(0, loaded.standardOutput.find('\n'));
    test::MovingPattern pattern;
    ASSERT_TRUE(pattern.isShown());

    JoinedRecording recording(test::makeTempDir("ov-screen-recording"));
    ScreenRecorder recorder;
    recorder.setSessionQuality(SessionQuality::hd720);
    recorder.setCanAllowChunkedRecording(true);
    recorder.videoFileOutput()->setChunkSize(32 * 1024); // several chunks of the flat moving pattern
    recorder.setFolderURL(recording.folder);
    recorder.setDelegate(recording.log);
    recorder.setAudioDevice(platform::CaptureDevice{platform::MediaType::audio, "pulse", source, "Block microphone"});
    recorder.prepareSession();
    std::this_thread::sleep_for(2500ms); // the source's first block, as the countdown waits
    recorder.startRecording();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.isRecording(); }, 15s)) << "capture did not start";
    std::this_thread::sleep_for(10s);
    recorder.stopRecording();
    auto result = recording.joined.get_future();
    ASSERT_EQ(result.wait_for(120s), std::future_status::ready) << "no last chunk or no join";
    test::runMediaTool("pactl", {"unload-module", module});
    const auto join = result.get();
    EXPECT_TRUE(recording.log->failures().empty()) << recording.log->failures().front().failureReason;
    ASSERT_TRUE(join.succeeded()) << join.message;
    ASSERT_TRUE(join.concatenatedVideoURL);
    EXPECT_GE(recording.uploader.calls().size(), 2u) << "one chunk only: no switch on the way";

    std::string error;
    const auto sound = test::decodedSound(*join.concatenatedVideoURL, &error);
    ASSERT_FALSE(sound.empty()) << error;
    const auto probe = platform::MediaProbe::probe(*join.concatenatedVideoURL);
    ASSERT_TRUE(probe.ok() && probe.firstStream("video")) << probe.error;
    const double picture = probe.firstStream("video")->durationSeconds;
    EXPECT_GT(picture, 8.0);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 44100, picture, 0.1) << "the sound is not as long as the picture";
    // The tone without a hole: no silence longer than its zero crossings, some 20 ms, before its
    // last second (where the stop's wait may leave a little).
    const auto hole = test::longestSilence(sound, 0, 44100);
    EXPECT_LT(hole.length, 882u) << "a hole of " << hole.length * 1000 / 44100 << " ms at "
                                 << static_cast<double>(hole.at) / 44100 << " s";
    fs::remove_all(recording.root);
}

} // namespace
} // namespace ov
