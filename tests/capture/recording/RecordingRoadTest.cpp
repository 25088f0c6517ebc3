#include "RecordingFakes.h"

#include "platform/system/MediaProbe.h"
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The summed length of the chunks grabbed (written on the recorder's thread, read after the join).
std::atomic<double> grabbedSeconds{0};

// Two one-second chunks (video and a tone) of what the X server shows, as the movie writer
// would hand them over. The screen is grabbed once and held for the second, so the chunks'
// timing does not depend on how busy the machine is.
std::vector<fs::path> grabChunks(const fs::path& folder) {
    std::vector<fs::path> files;
    auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) {
        ADD_FAILURE() << ffmpeg.error;
        return files;
    }
    const std::string display = std::getenv("DISPLAY");
    const fs::path shot = folder / "screen.png";
    auto grab =
        platform::Process::run(*ffmpeg.path, {"-nostdin", "-v", "error", "-f", "x11grab", "-video_size", "320x240",
                                              "-i", display + "+0,0", "-frames:v", "1", "file:" + shot.string()});
    EXPECT_TRUE(grab.succeeded()) << grab.describeFailure("ffmpeg");
    for (const char* name : {"captured-01.mp4", "captured-02.mp4"}) {
        auto r = platform::Process::run(*ffmpeg.path, {"-nostdin",
                                                       "-v",
                                                       "error",
                                                       "-loop",
                                                       "1",
                                                       "-framerate",
                                                       "15",
                                                       "-i",
                                                       "file:" + shot.string(),
                                                       "-f",
                                                       "lavfi",
                                                       "-i",
                                                       "sine=frequency=440:sample_rate=48000",
                                                       "-t",
                                                       "1",
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "ultrafast",
                                                       "-pix_fmt",
                                                       "yuv420p",
                                                       "-c:a",
                                                       "aac",
                                                       "-b:a",
                                                       "64k",
                                                       "file:" + (folder / name).string()});
        EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffmpeg");
        files.push_back(folder / name);
        grabbedSeconds = grabbedSeconds + platform::MediaProbe::probe(folder / name).durationSeconds;
    }
    fs::remove(shot);
    return files;
}

// The whole road on a real X server, with the real displays, free space, recording store and
// ffmpeg join; the windows, the shell, the recorder's capture session and the upload manager
// are stand-ins.
TEST(RecordingRoadTest, CountdownCaptureStopJoinAndCleanUpOnTheXServer) {
    if (!test::hasXServer()) {
        GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
    }
    const fs::path root = makeTempDir("ov-road");
    RecordingHarness harness(root);
    harness.fakeJoin = false;
    PostedNotifications posted(harness.log);
    PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    PreferenceManager::shared().recordingPreferences.isCamEnabled = false;

    auto env = harness.environment();
    const auto real = SystemHooks::defaults();
    env.system.mainScreen = real.mainScreen;
    env.system.hasMultipleScreens = real.hasMultipleScreens;
    env.system.freeDiskSpace = real.freeDiskSpace;
    auto makeRecorder = env.recorders.makeRecorder;
    env.recorders.makeRecorder = [makeRecorder](RecorderFactory::Kind kind) {
        auto recorder = makeRecorder(kind);
        std::static_pointer_cast<FakeRecorder>(recorder)->produceChunks = grabChunks;
        return recorder;
    };
    auto manager = RecordingManager::create(std::move(env));
    ASSERT_TRUE(manager->preferredScreen());
    EXPECT_EQ(manager->preferredScreen()->bounds.width, 1920);

    manager->startRecordingFromShortcut();
    EXPECT_TRUE(manager->freeDiskSpace() > 1.0f || !harness.alerts.empty());
    // A second start while the countdown runs changes nothing.
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    EXPECT_EQ(harness.recorders.size(), 1u);
    for (const char* step : {"ui:countdown 3", "ui:countdown 2", "ui:countdown 1"}) {
        EXPECT_EQ(harness.log.count(step), 1) << step;
    }
    EXPECT_LT(harness.log.indexOf("post:Recording did begin"), harness.log.indexOf("recorder:start"));
    const fs::path folder = harness.lastRecorder()->folderURL();
    auto configuration = harness.uploads->recordConfiguration();
    ASSERT_TRUE(configuration);
    platform::S3Video video;
    video.url = "https://videos.example/v/7";
    video.recordConfiguration = configuration->objectID;
    ASSERT_TRUE(harness.store->insert(video));

    post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return harness.log.contains("post:Recording did end"); }, 5s));
    EXPECT_EQ(harness.clipboard, "https://videos.example/v/7");

    // The real join runs; the folder waits for the upload too.
    auto joined = [&] {
        auto row = harness.store->recordConfiguration(configuration->objectID);
        return row && row->concatenatedVideoURL;
    };
    ASSERT_TRUE(waitUntil(joined, 60s));
    EXPECT_TRUE(fs::exists(folder));
    const fs::path copy = *harness.store->recordConfiguration(configuration->objectID)->concatenatedVideoURL;
    EXPECT_EQ(copy.parent_path(), root / "Movies" / "Orbel Video");
    auto probed = platform::MediaProbe::probe(copy);
    ASSERT_TRUE(probed.ok()) << probed.error;
    EXPECT_NEAR(probed.durationSeconds, grabbedSeconds.load(), 0.1);
    EXPECT_GT(probed.durationSeconds, 1.0);
    ASSERT_TRUE(probed.firstStream("video"));
    EXPECT_EQ(probed.firstStream("video")->width, 320);
    EXPECT_TRUE(probed.firstStream("audio"));
    // The recording is its owner's alone; the joined copy is the user's, with the usual mode.
    EXPECT_EQ(fileMode(folder), 0700);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".mp4") {
            EXPECT_EQ(fileMode(entry.path()), 0600) << entry.path();
        }
    }
    EXPECT_EQ(fileMode(copy), usualMode(false));
    EXPECT_EQ(fileMode(copy.parent_path()), usualMode(true));

    harness.uploads->finishUpload();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(copy));
    manager.reset();
    spinEventLoop(50ms);
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
