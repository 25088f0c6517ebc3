#include "UploadManagerFixture.h"

#include "capture/LocalCopyJoin.h"
#include "capture/MovieWriter.h"
#include "foundation/NotificationNames.h"
#include "platform/store/RecordingOwnerFile.h"
#include "support/MediaChecks.h"
#include "upload/ChunkRecovery.h"

#include <algorithm>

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
    bool compressNeverArrived; // the back end knows no processing of the asset
    // Expected:
    bool resumed;
    std::size_t registrations;
    std::vector<int> sent; // chunks that go up now, in order
    std::size_t compressions;
    // What the stored video record holds in place of the good answer's keys (null: no such key).
    nlohmann::json storedChanges = nlohmann::json::object();
};

void PrintTo(const LeftOver& c, std::ostream* out) { *out << c.name; }

class ResumeTest : public UploadManagerFixture, public ::testing::WithParamInterface<LeftOver> {};

TEST_P(ResumeTest, PicksUpWhereTheEarlierRunStopped) {
    const auto& c = GetParam();
    constexpr int chunkCount = 3;
    if (c.compressNeverArrived) {
        backend.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"message", "Unknown operation."}},
                           404, 1);
    }
    scriptRoad();
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));

    // The earlier run: a stopped recording with three chunk rows, joined into its local copy.
    auto recording = makeRecording();
    recording.isStopped = true;
    recording.concatenatedVideoURL = (dir / "copy.mp4").string();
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
        for (const auto& [key, value] : c.storedChanges.items()) {
            if (value.is_null()) {
                answer.erase(key);
            } else {
                answer[key] = value;
            }
        }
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
    EXPECT_EQ(formFields(polls[0].query).contains("asset_id"), c.isCompressStarted);
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);
    EXPECT_FALSE(store->recordConfiguration(recording.objectID));
    EXPECT_EQ(delegate->read(delegate->finished).size(), 1u) << "every chunk is up, also after a compress";
}

// Stored video records the upload cannot use: registered again. An earlier version stored an
// asset id out of range as 0.
const nlohmann::json noBucket = {{"upload_bucket", nullptr}};
const nlohmann::json badAssetId = {{"asset_id", 9223372036854775813u}};

INSTANTIATE_TEST_SUITE_P(
    LeftOvers, ResumeTest,
    ::testing::Values(
        LeftOver{"HalfUploaded", true, {1}, false, false, false, false, true, 0, {2, 3}, 1},
        LeftOver{"NeverRegistered", false, {}, false, false, false, false, true, 1, {1, 2, 3}, 1},
        LeftOver{"AllUpButNotNoted", true, {1, 2, 3}, false, false, false, false, true, 0, {}, 1},
        LeftOver{"UploadedNotCompressed", true, {1, 2, 3}, true, false, false, false, true, 0, {}, 1},
        LeftOver{"CompressStarted", true, {1, 2, 3}, true, true, false, false, true, 0, {}, 0},
        // Compress is noted before it is sent: a run that ended before it arrived sends it now.
        LeftOver{"CompressNotedButNeverArrived", true, {1, 2, 3}, true, true, false, true, true, 0, {}, 1},
        LeftOver{"ChunkFileGone", true, {1}, false, false, true, false, false, 0, {}, 0},
        LeftOver{"RegisteredWithoutBucket", true, {}, false, false, false, false, true, 1, {1, 2, 3}, 1, noBucket},
        LeftOver{"RegisteredWithAssetIdOutOfRange",
                 true,
                 {},
                 false,
                 false,
                 false,
                 false,
                 true,
                 1,
                 {1, 2, 3},
                 1,
                 badAssetId}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording killed before its first chunk was finished: nothing to upload, and no link was
// ever handed out for it.
struct Unfinished {
    const char* name;
    bool registered;
    bool backEndAnswers;
    // Expected:
    std::size_t destroys;
    bool removed;
};

void PrintTo(const Unfinished& c, std::ostream* out) { *out << c.name; }

class NoChunkTest : public UploadManagerFixture, public ::testing::WithParamInterface<Unfinished> {};

TEST_P(NoChunkTest, RecordingIsRemovedAndItsVideoDestroyed) {
    const auto& c = GetParam();
    if (c.backEndAnswers) {
        backend.answerJSON("POST", "/video/destroy", {{"status", true}});
    } else {
        backend.dropConnection("POST", "/video/destroy");
    }
    const auto recording = makeRecording();
    if (c.registered) {
        ASSERT_TRUE(coreData->createS3Video(videoAnswer(), recording.objectID));
    }
    for (const char* name : {"captured-01.mp4", "captured-02.mp4"}) {
        std::ofstream(std::filesystem::path(*recording.fileDirectory) / name) << "ftyp";
    }

    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/video/destroy").size() == c.destroys; }));
    ASSERT_TRUE(waitUntil([&] { return !store->recordConfiguration(recording.objectID) == c.removed; }));
    spinEventLoop(300ms);
    EXPECT_EQ(!store->recordConfiguration(recording.objectID), c.removed);
    if (c.destroys) {
        EXPECT_EQ(formFields(requestsTo("/video/destroy")[0].body).at("asset_ids"), "77");
    }
    EXPECT_TRUE(requestsTo("/video").empty()) << "never registered again";
    // Its folder (what a writer killed before its first fragment leaves) goes with the row.
    EXPECT_EQ(std::filesystem::exists(*recording.fileDirectory), !c.removed);
    EXPECT_EQ(manager->sessionCount(), 0u);
    if (c.removed) {
        EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
        spinEventLoop(200ms);
        EXPECT_EQ(requestsTo("/video/destroy").size(), c.destroys) << "a later start has nothing left to do";
    }
}

INSTANTIATE_TEST_SUITE_P(LeftOvers, NoChunkTest,
                         ::testing::Values(Unfinished{"NeverRegistered", false, true, 0, true},
                                           Unfinished{"Registered", true, true, 1, true},
                                           Unfinished{"RegisteredBackEndUnreachable", true, false, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording the back end has processed (compress finished) whose chunks were not joined yet
// when that run ended (a full disk, a join that failed): its row is what lets a later start
// make its local copy, and it goes only once nothing is left to do.
struct Processed {
    const char* name;
    bool copyStored;
    bool chunksOnDisk;
    // Expected:
    bool joinAsked; // the delegate hears the upload is done and joins
    bool forgotten; // the row and the folder go
};

void PrintTo(const Processed& c, std::ostream* out) { *out << c.name; }

class ProcessedTest : public UploadManagerFixture, public ::testing::WithParamInterface<Processed> {};

TEST_P(ProcessedTest, ItsChunksAreJoinedBeforeItIsForgotten) {
    const auto& c = GetParam();
    auto recording = makeRecording();
    recording.isStopped = true;
    if (c.copyStored) recording.concatenatedVideoURL = (dir / "copy.mp4").string();
    store->update(recording);
    for (int number = 1; number <= 2; ++number) {
        const auto file = chunkFile(recording, number);
        ASSERT_TRUE(coreData->createVideoChunk(file.string(), static_cast<std::int16_t>(number), recording.objectID));
        if (!c.chunksOnDisk) std::filesystem::remove(file);
    }
    const auto video = coreData->createS3Video(videoAnswer(), recording.objectID);
    ASSERT_TRUE(video);
    const auto status = store->uploadStatusOf(video->objectID);
    for (auto flag : {platform::VideoStatusFlag::isUploaded, platform::VideoStatusFlag::isCompressStarted,
                      platform::VideoStatusFlag::isCompressFinished}) {
        store->setStatusFlag(status->objectID, flag, true);
    }

    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
    const auto finished = delegate->read(delegate->finished);
    ASSERT_EQ(finished.size(), c.joinAsked ? 1u : 0u);
    EXPECT_EQ(!store->recordConfiguration(recording.objectID), c.forgotten);
    EXPECT_EQ(!std::filesystem::exists(*recording.fileDirectory), c.forgotten);
    spinEventLoop(200ms);
    EXPECT_TRUE(backend.requests().empty()) << "the back end is done with it";
    if (!c.joinAsked) return;

    // The join the delegate runs stores the copy: then the row goes.
    EXPECT_EQ(finished[0]->objectID, recording.objectID);
    JoinResult joined;
    joined.concatenatedVideoURL = dir / "copy.mp4";
    EXPECT_TRUE(LocalCopyJoin::storeResult(*store, recording.objectID, joined));
    EXPECT_FALSE(store->recordConfiguration(recording.objectID));
}

INSTANTIATE_TEST_SUITE_P(LeftOvers, ProcessedTest,
                         ::testing::Values(Processed{"NotJoined", false, true, true, false},
                                           Processed{"Joined", true, true, false, true},
                                           Processed{"NotJoinedChunksGone", false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Compress must not be sent twice: it is noted before it goes. While the store's disk is full
// the note fails, so nothing is sent and the step fails with a retry; with room again the retry
// sends it once, and a later start follows it instead of sending it again.
class FullStoreDiskTest : public UploadManagerFixture {
protected:
    FullStoreDiskTest() { storeDiskSize = "4m"; }
};

TEST_F(FullStoreDiskTest, CompressIsNotedBeforeItIsSent) {
    scriptRoad();
    auto recording = makeRecording();
    recording.isStopped = true;
    recording.concatenatedVideoURL = (dir / "copy.mp4").string();
    store->update(recording);
    for (int number = 1; number <= 2; ++number) {
        auto chunk = coreData->createVideoChunk(chunkFile(recording, number).string(),
                                                static_cast<std::int16_t>(number), recording.objectID);
        ASSERT_TRUE(chunk);
        store->setChunkUploaded(chunk->objectID, true);
    }
    const auto video = coreData->createS3Video(videoAnswer(), recording.objectID);
    ASSERT_TRUE(video);
    store->setStatusFlag(store->uploadStatusOf(video->objectID)->objectID, platform::VideoStatusFlag::isUploaded, true);
    store->saveChangesToDB(); // the journal emptied: the next write needs room
    storeDisk->fill();

    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);
    ASSERT_TRUE(waitUntil([&] { return !delegate->read(delegate->failures).empty(); }));
    spinEventLoop(200ms);
    EXPECT_TRUE(requestsTo("/video/77/compress").empty()) << "sent without its note";

    std::filesystem::remove(dir / "store" / ".filler");
    post(NotificationName::retryCurrentUpload);
    ASSERT_TRUE(waitUntil([&] { return manager->sessionCount() == 0; }, 20s));
    EXPECT_EQ(requestsTo("/video/77/compress").size(), 1u);
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);

    // A later start finds the recording done (its copy stored): nothing is sent again.
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
    spinEventLoop(300ms);
    EXPECT_EQ(requestsTo("/video/77/compress").size(), 1u);
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);
}

} // namespace

namespace {

class FoundAgainTest : public UploadManagerFixture {};

// The store had to be replaced (it was damaged): the recordings it knew are found again from
// their folders beside it, each owned by the account its folder notes. The signed-in account's
// one with chunks is resumed and uploaded like any unfinished recording, its size and sound read
// from its chunks; its one with nothing readable goes with its folder. Another account's, and
// one whose folder notes no owner (an earlier version made it), wait whole for their owner. A
// folder a row names, other folders and a removal cut short are no recordings.
TEST_F(FoundAgainTest, RecordingFoldersWithoutARowAreFoundAgainForTheirOwners) {
    namespace fs = std::filesystem;
    const fs::path recordings = dir / "store";
    const fs::path lost = recordings / "6F1C2A40-0000-4000-8000-00000000000A";
    const fs::path unreadable = recordings / "6F1C2A40-0000-4000-8000-00000000000B";
    const fs::path named = recordings / "6F1C2A40-0000-4000-8000-00000000000C";
    const fs::path halfRemoved = recordings / ".6F1C2A40-0000-4000-8000-00000000000D.removing";
    const fs::path another = recordings / "6F1C2A40-0000-4000-8000-00000000000E";
    const fs::path older = recordings / "6F1C2A40-0000-4000-8000-00000000000F";
    const platform::RecordingOwner otherAccount{8, std::string("other@example.test")};
    for (const auto& folder : {lost, unreadable, named, halfRemoved, another, older, recordings / "private"}) {
        fs::create_directories(folder);
    }
    for (const auto& folder : {lost, another, older}) {
        for (int number : {1, 2}) {
            const auto made = writeTestMovie(folder / MovieWriter::chunkFileName(number), 1.0, 30, true, "320x240");
            ASSERT_TRUE(made.succeeded()) << made.describeFailure("ffmpeg");
        }
    }
    ASSERT_TRUE(platform::writeRecordingOwner(lost, signedIn));
    ASSERT_TRUE(platform::writeRecordingOwner(unreadable, signedIn));
    ASSERT_TRUE(platform::writeRecordingOwner(another, otherAccount));
    std::ofstream(unreadable / MovieWriter::chunkFileName(1), std::ios::binary) << std::string(4096, 'x');
    std::ofstream(halfRemoved / MovieWriter::chunkFileName(1), std::ios::binary) << "left";
    std::ofstream(recordings / "private" / "speed.bin", std::ios::binary) << "data";
    platform::RecordConfiguration row;
    row.fileDirectory = named.string();
    ASSERT_TRUE(store->insert(row));

    EXPECT_EQ(ChunkRecovery::adoptRecordingFolders(*coreData, recordings), 4);
    EXPECT_EQ(store->count(platform::StoreEntity::recordConfiguration), 5);
    EXPECT_FALSE(fs::exists(halfRemoved));
    EXPECT_TRUE(fs::exists(recordings / "private" / "speed.bin"));
    const auto rowOf = [&](const fs::path& folder) {
        std::optional<platform::RecordConfiguration> found;
        for (const auto& stored : store->recordConfigurations()) {
            if (stored.fileDirectory == folder.string()) found = stored;
        }
        return found;
    };
    const auto found = rowOf(lost);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isStopped);
    EXPECT_TRUE(found->isScreenRecord);
    EXPECT_TRUE(found->isAudioAvailable);
    EXPECT_EQ(found->width, 320);
    EXPECT_EQ(found->height, 240);
    EXPECT_EQ(found->ownerUserID, signedIn.userID);
    EXPECT_EQ(found->ownerEmail, signedIn.email);
    ASSERT_EQ(store->videoChunks(found->objectID).size(), 2u);
    const auto othersRow = rowOf(another);
    const auto oldersRow = rowOf(older);
    ASSERT_TRUE(othersRow && oldersRow);
    EXPECT_EQ(othersRow->ownerUserID, otherAccount.userID);
    EXPECT_EQ(othersRow->ownerEmail, otherAccount.email);
    EXPECT_FALSE(oldersRow->ownerUserID) << "no note: nobody can say whose it is";
    EXPECT_FALSE(oldersRow->ownerEmail);
    EXPECT_EQ(ChunkRecovery::adoptRecordingFolders(*coreData, recordings), 0) << "each folder is found once";

    scriptRoad();
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);
    ASSERT_TRUE(waitUntil([&] { return manager->sessionCount() == 0; }, 30s));
    EXPECT_FALSE(fs::exists(unreadable)) << "nothing in it could ever be uploaded";
    EXPECT_EQ(requestsTo("/video").size(), 1u) << "only the signed-in account's recording is registered";
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
    EXPECT_EQ(delegate->read(delegate->finished).size(), 1u) << "uploaded, processed, and joined next";
    EXPECT_EQ(storedObject(screenID, 2), readFile(lost / MovieWriter::chunkFileName(2)));
    const auto waiting = delegate->read(delegate->waiting);
    for (const auto& waits : {*othersRow, *oldersRow}) {
        EXPECT_NE(std::find(waiting.begin(), waiting.end(), waits.objectID), waiting.end())
            << waits.fileDirectory.value_or("") << " is handed over to be joined locally";
    }
    for (const auto& folder : {another, older}) {
        EXPECT_TRUE(fs::exists(folder / MovieWriter::chunkFileName(1)));
        EXPECT_TRUE(fs::exists(folder / MovieWriter::chunkFileName(2)));
    }
    EXPECT_FALSE(store->s3VideoOf(othersRow->objectID));
    EXPECT_FALSE(store->s3VideoOf(oldersRow->objectID));
}

} // namespace
