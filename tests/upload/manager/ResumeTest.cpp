#include "UploadManagerFixture.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

// What an earlier run left in the store, and what resuming it must do.
struct LeftOver {
    const char* name;
    bool registered;           // the video record was stored
    std::vector<int> uploaded; // chunk numbers already up
    bool isUploaded;           // the status row says every chunk is up
    bool isCompressStarted;
    bool chunkFileMissing;
    // Expected:
    bool resumed;
    std::size_t registrations;
    std::vector<int> sent; // chunks that go up now, in order
    std::size_t compressions;
    bool bucketless = false; // the stored video record names no bucket
};

void PrintTo(const LeftOver& c, std::ostream* out) { *out << c.name; }

class ResumeTest : public UploadManagerFixture, public ::testing::WithParamInterface<LeftOver> {};

TEST_P(ResumeTest, PicksUpWhereTheEarlierRunStopped) {
    const auto& c = GetParam();
    constexpr int chunkCount = 3;
    scriptRoad();
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));

    // The earlier run: a stopped recording with three chunk rows.
    auto recording = makeRecording();
    recording.isStopped = true;
    store->update(recording);
    for (int number = 1; number <= chunkCount; ++number) {
        auto chunk = coreData->createVideoChunk(chunkFile(recording, number).string(),
                                                static_cast<std::int16_t>(number), recording.objectID);
        ASSERT_TRUE(chunk);
        if (std::find(c.uploaded.begin(), c.uploaded.end(), number) != c.uploaded.end()) {
            store->setChunkUploaded(chunk->objectID, true);
        }
    }
    if (c.registered) {
        auto answer = videoAnswer();
        if (c.bucketless) answer.erase("upload_bucket");
        auto video = coreData->createS3Video(answer, recording.objectID);
        ASSERT_TRUE(video);
        const auto status = store->uploadStatusOf(video->objectID);
        store->setStatusFlag(status->objectID, platform::VideoStatusFlag::isUploaded, c.isUploaded);
        store->setStatusFlag(status->objectID, platform::VideoStatusFlag::isCompressStarted, c.isCompressStarted);
    }
    if (c.chunkFileMissing) std::filesystem::remove(chunkFile(recording, chunkCount));

    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), c.resumed ? 1u : 0u);
    EXPECT_FALSE(manager->isUploading()) << "a resumed upload never blocks a new recording";
    if (!c.resumed) {
        spinEventLoop(300ms);
        EXPECT_TRUE(backend.requests().empty());
        EXPECT_TRUE(store->recordConfiguration(recording.objectID)) << "nothing is thrown away";
        return;
    }

    ASSERT_TRUE(waitUntil([&] { return manager->sessionCount() == 0; }, 20s));
    EXPECT_EQ(requestsTo("/video").size(), c.registrations);
    EXPECT_EQ(completedChunks(), c.sent);
    for (int number : c.sent) EXPECT_EQ(storedObject(screenID, number), readFile(chunkFile(recording, number)));
    const auto compress = requestsTo("/video/77/compress");
    ASSERT_EQ(compress.size(), c.compressions);
    if (!compress.empty()) {
        EXPECT_EQ(formFields(compress[0].body).at("recording_file_parts_info[4512]"), "3");
        EXPECT_EQ(formFields(compress[0].body).at("recordConfiguration[sourceConfig][screen][width]"), "1920");
    }
    const auto polls = requestsTo("/operation_status/status_of");
    ASSERT_FALSE(polls.empty());
    // Polls follow the compress answer's operation, or the asset when that answer is gone.
    EXPECT_EQ(formFields(polls[0].query).contains("asset_id"), c.compressions == 0);
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);
    EXPECT_FALSE(store->recordConfiguration(recording.objectID));
    EXPECT_EQ(delegate->read(delegate->finished).size(), 1u) << "every chunk is up, also after a compress";
}

INSTANTIATE_TEST_SUITE_P(
    LeftOvers, ResumeTest,
    ::testing::Values(LeftOver{"HalfUploaded", true, {1}, false, false, false, true, 0, {2, 3}, 1},
                      LeftOver{"NeverRegistered", false, {}, false, false, false, true, 1, {1, 2, 3}, 1},
                      LeftOver{"AllUpButNotNoted", true, {1, 2, 3}, false, false, false, true, 0, {}, 1},
                      LeftOver{"UploadedNotCompressed", true, {1, 2, 3}, true, false, false, true, 0, {}, 1},
                      LeftOver{"CompressStarted", true, {1, 2, 3}, true, true, false, true, 0, {}, 0},
                      LeftOver{"ChunkFileGone", true, {1}, false, false, true, false, 0, {}, 0},
                      LeftOver{"RegisteredWithoutBucket", true, {}, false, false, false, true, 1, {1, 2, 3}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadManagerFixture, RecordingWithoutFinishedChunksIsLeftAlone) {
    makeRecording();
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
    EXPECT_EQ(store->count(platform::StoreEntity::recordConfiguration), 1);
}

} // namespace
