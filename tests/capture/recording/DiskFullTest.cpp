#include "RecordingFakes.h"

#include "capture/MovieWriter.h"
#include "capture/StandardRecorders.h"
#include "capture/VideoFileOutput.h"
#include "platform/system/MediaProbe.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void recordOntoAFullDisk(const fs::path& root, SmallDisk& disk);

// A camera recording (the synthetic picture and tone, the real capture output, movie writer and
// join) whose disk fills while it records: the chunks written before are kept, reach the upload,
// which hears that no more come, and are joined; the user is told what happened and where the
// recording is. (RecordingManagerTest drives the same road with an injected write failure.)
TEST(DiskFullTest, ChunksWrittenBeforeTheDiskFilledAreKeptUploadedAndJoined) {
    const fs::path root = makeTempDir("ov-disk-full");
    auto disk = std::make_unique<SmallDisk>(root / "Library", "512k");
    if (!disk->mounted()) {
        fs::remove_all(root);
        GTEST_SKIP() << "no small file system can be mounted here (" << disk->error() << ")";
    }
    recordOntoAFullDisk(root, *disk);
    disk.reset();
    fs::remove_all(root);
}

void recordOntoAFullDisk(const fs::path& root, SmallDisk& disk) {
    RecordingHarness harness(root);
    PostedNotifications posted(harness.log);
    PreferenceManager::shared().recordingPreferences =
        RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
    PreferenceManager::shared().advancedPreferences = AdvancedPreferences{};

    auto env = harness.environment();
    env.system.defaultDevice = [](platform::MediaType type) {
        return std::optional(type == platform::MediaType::video ? platform::CaptureDevice::testPicture(320, 240, 30)
                                                                : platform::CaptureDevice::testTone(440, 48000, 1));
    };
    env.recorders.makeRecorder = [standard = standardRecorderFactory()](RecorderFactory::Kind kind) {
        auto recorder = standard.makeRecorder(kind);
        recorder->videoFileOutput()->setChunkSize(48 * 1024);
        return recorder;
    };
    // The join is held until the recording has ended, then run on the disk as full as it is:
    // the copy goes to the Movies folder, which has room.
    std::mutex joinMutex;
    std::vector<std::pair<JoinRequest, FFmpegHelper::Completion>> joins;
    env.mergeChunks = [&](JoinRequest request, FFmpegHelper::Completion completion) {
        std::lock_guard lock(joinMutex);
        joins.emplace_back(std::move(request), std::move(completion));
    };
    auto manager = RecordingManager::create(std::move(env));
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
    post(NotificationName::startStopRecording, false); // the bubble's record button
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 20s));
    const fs::path folder = manager->recorder()->folderURL();
    const auto configuration = harness.uploads->recordConfiguration();
    ASSERT_TRUE(configuration);

    ASSERT_TRUE(waitUntil([&] { return !harness.alerts.empty(); }, 90s)) << "the full disk went unnoticed";
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    EXPECT_TRUE(harness.log.contains("post:Recording did end"));
    EXPECT_FALSE(harness.log.contains("upload:cancel+remove"));
    EXPECT_FALSE(harness.log.contains("upload:cancel"));

    // The chunks written before the disk filled went to the upload, which heard that no more
    // come; each plays alone.
    const auto handed = harness.uploads->handed();
    ASSERT_FALSE(handed.empty()) << "no chunk was finished before the disk filled";
    EXPECT_TRUE(harness.log.contains("upload:finishChunks " + std::to_string(configuration->objectID)));
    double chunkSeconds = 0;
    for (const auto& [recording, name] : handed) {
        EXPECT_EQ(recording, configuration->objectID);
        const auto probe = platform::MediaProbe::probe(folder / name);
        ASSERT_TRUE(probe.ok()) << name << ": " << probe.error;
        EXPECT_TRUE(probe.firstStream("video")) << name;
        chunkSeconds += probe.durationSeconds;
    }

    // The chunk being written when the disk filled (the one the error names) is recovered from
    // its journal and is the last one; when the disk has no room even for that, the user is
    // told that the part being written could not be kept, not that everything was.
    ASSERT_FALSE(harness.alerts.empty());
    std::smatch failedFile;
    const std::string informative = harness.alerts.at(0).informativeText;
    ASSERT_TRUE(std::regex_search(informative, failedFile, std::regex("captured-[0-9]+\\.mp4"))) << informative;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].second, MovieWriter::chunkFileName(static_cast<int>(i + 1)));
    }
    const bool recovered = handed.back().second == failedFile.str();
    const bool toldLost = informative.find("the part being written then could not be kept") != std::string::npos;
    EXPECT_NE(recovered, toldLost) << informative;

    // Those chunks, in their order, are what is joined, into one copy, with their disk full.
    auto held = [&] {
        std::lock_guard lock(joinMutex);
        return joins.size();
    };
    ASSERT_TRUE(waitUntil([&] { return held() == 1; }, 10s)) << "no join was started";
    auto [request, completion] = [&] {
        std::lock_guard lock(joinMutex);
        return std::move(joins.front());
    }();
    ASSERT_TRUE(request.videoChunks);
    ASSERT_EQ(request.videoChunks->size(), handed.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(request.videoChunks->at(i).fileURL, folder / handed[i].second);
    }
    disk.fill();
    FFmpegHelper::mergeChunksAsync(std::move(request), std::move(completion));
    auto joined = [&] {
        auto row = harness.store->recordConfiguration(configuration->objectID);
        return row && row->concatenatedVideoURL;
    };
    ASSERT_TRUE(waitUntil(joined, 60s)) << "the chunks were not joined";
    const fs::path copy = *harness.store->recordConfiguration(configuration->objectID)->concatenatedVideoURL;
    const auto probe = platform::MediaProbe::probe(copy);
    ASSERT_TRUE(probe.ok()) << probe.error;
    EXPECT_NEAR(probe.durationSeconds, chunkSeconds, 0.1);

    // The user heard what happened and where the recording is.
    const auto& alert = harness.alerts.at(0);
    EXPECT_EQ(alert.messageText, "Unable to proceed with your recording");
    EXPECT_NE(alert.informativeText.find("What was recorded until"), std::string::npos) << alert.informativeText;
    EXPECT_NE(alert.informativeText.find(folder.string()), std::string::npos) << alert.informativeText;

    // The folder goes only once the upload is done as well.
    EXPECT_TRUE(fs::exists(folder));
    harness.uploads->finishUpload();
    EXPECT_FALSE(fs::exists(folder));
    manager.reset();
    spinEventLoop(50ms);
}

} // namespace
} // namespace ov::test
