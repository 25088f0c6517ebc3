#include "UploadManagerFixture.h"

#include "foundation/NotificationNames.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

// What a recording of another account can have reached when this account's resume finds it.
struct Reached {
    const char* name;
    bool registered;
    bool uploaded;        // every chunk up, noted
    bool compressStarted; // compress noted
    bool withoutChunks;   // killed before its first chunk was finished
    bool ownerKnown;      // made under an account (else: a store of an earlier version)
};

void PrintTo(const Reached& c, std::ostream* out) { *out << c.name; }

class OwnerTest : public UploadManagerFixture, public ::testing::WithParamInterface<Reached> {
protected:
    static constexpr std::int64_t otherAccount = 8;

    // A stopped recording of `owner` with two chunk rows (none when `withoutChunks`).
    platform::RecordConfiguration recordingOf(std::optional<std::int64_t> owner, std::optional<std::string> email,
                                              bool withoutChunks = false) {
        auto recording = makeRecording();
        recording.ownerUserID = owner;
        recording.ownerEmail = email;
        recording.isStopped = true;
        EXPECT_TRUE(store->update(recording));
        if (withoutChunks) return recording;
        for (int number = 1; number <= 2; ++number) {
            EXPECT_TRUE(coreData->createVideoChunk(chunkFile(recording, number).string(),
                                                   static_cast<std::int16_t>(number), recording.objectID));
        }
        return recording;
    }
};

// The account signed in resumes only its own recordings: one of another account, or one whose
// owner nobody knows, is never registered, uploaded, compressed, polled, rendered or destroyed
// under it, whatever it had reached; it stays whole, and the delegate hears it waits (so its
// local copy is made). Its own account's sign-in then resumes it.
TEST_P(OwnerTest, AnotherAccountsRecordingWaitsUntouchedForItsOwner) {
    const auto& c = GetParam();
    scriptRoad();
    const auto recording =
        recordingOf(c.ownerKnown ? std::optional<std::int64_t>(otherAccount) : std::nullopt,
                    c.ownerKnown ? std::optional<std::string>("a@example.test") : std::nullopt, c.withoutChunks);
    if (c.registered) {
        const auto video = coreData->createS3Video(videoAnswer(), recording.objectID);
        ASSERT_TRUE(video);
        const auto status = store->uploadStatusOf(video->objectID);
        store->setStatusFlag(status->objectID, platform::VideoStatusFlag::isUploaded, c.uploaded);
        store->setStatusFlag(status->objectID, platform::VideoStatusFlag::isCompressStarted, c.compressStarted);
    }
    const auto rowBefore = store->recordConfiguration(recording.objectID);
    const auto chunksBefore = store->videoChunks(recording.objectID);
    const auto videoBefore = store->s3VideoOf(recording.objectID);

    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u);
    spinEventLoop(500ms);
    EXPECT_TRUE(backend.requests().empty()) << "sent under the signed-in account: " << backend.requests()[0].path;
    for (const char* op : {"CreateMultipartUpload", "UploadPart", "PutObject"}) {
        EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), op), 0) << op;
    }
    EXPECT_EQ(manager->sessionCount(), 0u);
    EXPECT_EQ(delegate->read(delegate->waiting), (std::vector<platform::ObjectID>{recording.objectID}));
    EXPECT_EQ(store->recordConfiguration(recording.objectID), rowBefore);
    EXPECT_EQ(store->videoChunks(recording.objectID), chunksBefore);
    EXPECT_EQ(store->s3VideoOf(recording.objectID), videoBefore);
    EXPECT_TRUE(std::filesystem::exists(*recording.fileDirectory));
    for (const auto& chunk : chunksBefore) EXPECT_TRUE(std::filesystem::exists(chunk.fileURL)) << chunk.fileURL;
    if (!c.ownerKnown || c.withoutChunks) return;

    // Its own account signs in: the upload goes on from where it was, into its video.
    signedIn = {otherAccount, std::string("a@example.test")};
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video_delivery/render_immediately").empty(); }, 30s))
        << "the owner's upload never finished";
    EXPECT_EQ(requestsTo("/video").size(), c.registered ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Reached, OwnerTest,
                         ::testing::Values(Reached{"NeverRegistered", false, false, false, false, true},
                                           Reached{"Registered", true, false, false, false, true},
                                           Reached{"Uploaded", true, true, false, false, true},
                                           Reached{"CompressStarted", true, true, true, false, true},
                                           Reached{"RegisteredWithoutChunks", true, false, false, true, true},
                                           Reached{"UnknownOwner", false, false, false, false, false},
                                           Reached{"UnknownOwnerRegistered", true, false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class SignOutWhileRecordingTest : public UploadManagerFixture {};

// The account signs out while its recording still writes chunks: its upload stops, but every
// chunk written afterwards is recorded for it, numbered on; another account signed in meanwhile
// gets none of it, and its own account's sign-in uploads the whole recording into its video.
TEST_F(SignOutWhileRecordingTest, ChunksAfterTheSignOutAreKeptForTheOwner) {
    scriptRoad();
    auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    ASSERT_TRUE(manager->addVideoChunkOf(recording.objectID, chunkFile(recording, 1), false));
    ASSERT_TRUE(waitUntil([&] { return store->s3VideoOf(recording.objectID).has_value(); }, 10s));
    EXPECT_TRUE(manager->isBeingWritten(recording.objectID));

    const auto owner = signedIn;
    post(NotificationName::logOut);
    signedIn = {};
    EXPECT_EQ(manager->sessionCount(), 0u);
    // The recording goes on: its next chunks have no upload, and are kept.
    EXPECT_TRUE(manager->addVideoChunkOf(recording.objectID, chunkFile(recording, 2), false));
    signedIn = {8, std::string("b@example.test")};
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u) << "a recording still written is left to it";
    EXPECT_TRUE(manager->addVideoChunkOf(recording.objectID, chunkFile(recording, 3), true));
    EXPECT_FALSE(manager->isBeingWritten(recording.objectID));
    spinEventLoop(300ms);
    const auto chunks = store->videoChunks(recording.objectID);
    ASSERT_EQ(chunks.size(), 3u);
    for (int number = 1; number <= 3; ++number) EXPECT_EQ(chunks[number - 1].fileOffset, number);
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    EXPECT_TRUE(requestsTo("/video/77/compress").empty()) << "compressed with the other account signed in";
    EXPECT_EQ(manager->sessionCount(), 0u);

    // The owner signs in again: all three chunks go up into its video, compress counts them.
    signedIn = owner;
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 1u);
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video_delivery/render_immediately").empty(); }, 30s));
    EXPECT_EQ(requestsTo("/video").size(), 1u) << "registered a second time";
    ASSERT_EQ(requestsTo("/video/77/compress").size(), 1u);
    EXPECT_EQ(formFields(requestsTo("/video/77/compress")[0].body)
                  .at("recording_file_parts_info[" + std::to_string(screenID) + "]"),
              "3");
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2, 3}));
}

// The owner is back before the recording ends: the last chunk makes the whole recording upload
// at once.
TEST_F(SignOutWhileRecordingTest, TheOwnerBackBeforeTheLastChunkUploadsItThen) {
    scriptRoad();
    auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    ASSERT_TRUE(manager->addVideoChunkOf(recording.objectID, chunkFile(recording, 1), false));
    post(NotificationName::logOut);
    EXPECT_EQ(manager->resumeUnfinishedUploads(delegate), 0u) << "the owner signed in again while it records";
    EXPECT_TRUE(manager->addVideoChunkOf(recording.objectID, chunkFile(recording, 2), true));
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video_delivery/render_immediately").empty(); }, 30s));
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
}

} // namespace
