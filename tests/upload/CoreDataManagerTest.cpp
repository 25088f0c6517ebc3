/*
 * Checks how upload rows are filled and stored. The fill functions turn preferences or a JSON
 * answer into plain rows without touching a store; the create functions also save the row and hand
 * it back with its object id. A video hangs on its recording through that id, and a status hangs
 * on the video, so the deletes are judged by what goes along and what stays. The size of the
 * write-ahead log tells whether changes have been flushed into the main database file.
 */
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ov;
using platform::StoreEntity;
namespace fs = std::filesystem;

namespace {

// Every test gets a new directory, because the framework builds a new fixture for each. The stores
// are locals of the test bodies, so they are closed before TearDown removes their files.
struct ManagerTest : ::testing::Test {
    fs::path dir = ov::test::makeTempDir("ov-store");
    void TearDown() override { fs::remove_all(dir); }
};

} // namespace

// Screen off with camera on is the one combination in which the chosen ratio counts, and it fixes
// the resolution at 720. Otherwise the ratio is 16:9 and the resolution follows the quality. So
// 4x3 with hd1080 gives 1.3333334 and "720" for the webcam alone, but 1.7777778 and "1080" for the
// screen alone.
TEST(RecordConfigurationFill, WebcamOnlyDrivesRatioResolutionAndFlags) {
    struct Case {
        bool screen, cam;
        AspectRatio ratio;
        SessionQuality quality;
        // Compared exactly, so the literals carry enough digits to name the same float as the
        // division: 4 / 3 rounds to 1.3333334 and 11 / 9 to 1.2222222.
        float aspect;
        const char* resolution;
        bool webcamRecord;
    };
    const Case cases[] = {
        {false, true, AspectRatio::_4x3, SessionQuality::hd1080, 1.3333334f, "720", true},
        {false, true, AspectRatio::_16x9, SessionQuality::vga360, 1.7777778f, "720", true},
        {false, true, AspectRatio::_11x9, SessionQuality::hd720, 1.2222222f, "720", true},
        {true, true, AspectRatio::_11x9, SessionQuality::vga480, 1.7777778f, "480", false},
        {true, false, AspectRatio::_4x3, SessionQuality::hd1080, 1.7777778f, "1080", false},
        {true, false, AspectRatio::_16x9, SessionQuality::hd720, 1.7777778f, "720", false},
        {false, false, AspectRatio::_4x3, SessionQuality::vga360, 1.7777778f, "360", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("screen ") + (c.screen ? "on" : "off") + ", cam " + (c.cam ? "on" : "off") + ", " +
                     displayText(c.ratio) + ", " + displayText(c.quality));
        RecordingPreferences recording;
        recording.isScreenRecordingEnabled = c.screen;
        recording.isCamEnabled = c.cam;
        AdvancedPreferences advanced;
        advanced.aspectRatio = c.ratio;
        advanced.resolution = c.quality;
        const auto row = CoreDataManager::fillRecordConfiguration(recording, advanced, std::nullopt);
        EXPECT_EQ(row.aspectRatio, c.aspect);
        EXPECT_EQ(row.resolution, c.resolution);
        // True for the webcam without the screen. With both on it is false, although the camera is
        // in use.
        EXPECT_EQ(row.isWebcamRecord, c.webcamRecord);
        EXPECT_EQ(row.isScreenRecord, c.screen);
        EXPECT_TRUE(row.isStartedRecording);
    }
}

TEST(RecordConfigurationFill, AudioPositionAndAFreshId) {
    RecordingPreferences in;
    AdvancedPreferences advanced;
    in.micEnabled = false;
    const auto silent = CoreDataManager::fillRecordConfiguration(in, advanced, std::nullopt);
    EXPECT_FALSE(silent.audioSource);
    EXPECT_FALSE(silent.isAudioAvailable);
    in.micEnabled = true;
    const auto withMic = CoreDataManager::fillRecordConfiguration(in, advanced, "USB Mic");
    EXPECT_EQ(withMic.audioSource, "USB Mic");
    EXPECT_TRUE(withMic.isAudioAvailable);
    // Guards the dereference below: both ids are optionals.
    ASSERT_TRUE(withMic.id && silent.id);
    // 36 characters is the length of a UUID written as text: 32 hexadecimal digits and four
    // hyphens.
    EXPECT_EQ(withMic.id->size(), 36u);
    EXPECT_NE(withMic.id, silent.id);

    // The row keeps the corner as text, so these words are part of the stored format and not just
    // labels.
    const std::pair<WebcamPosition, const char*> corners[] = {{WebcamPosition::topLeft, "top-left"},
                                                              {WebcamPosition::topRight, "top-right"},
                                                              {WebcamPosition::bottomRight, "bottom-right"},
                                                              {WebcamPosition::bottomLeft, "bottom-left"}};
    for (const auto& [corner, text] : corners) {
        advanced.webcamPosition = corner;
        EXPECT_EQ(CoreDataManager::fillRecordConfiguration(in, advanced, std::nullopt).webcamPosition, text);
    }
}

TEST(S3VideoFill, AFullRegistrationAnswer) {
    const auto answer = nlohmann::json::parse(R"({
        "asset_id": 101, "authoring_id": 102, "authoring_asset_id": 103, "upload_bucket": "orbel-uploads",
        "upload_webcam_key": "wk", "upload_screen_key": "sk", "allowed_time": 5400000000,
        "resolution": "1080", "delivery_token": "dt", "public_thumbnail": "https://cdn.test/t.jpg",
        "public_play_thumbnail": "https://cdn.test/p.jpg", "screen_id": 11, "url": "https://app.test/v/1",
        "embed_link": "https://app.test/e/1", "embedded_preview_link": "https://app.test/ep/1",
        "is_guest_user": true, "webcam_id": 12, "new_share_url": "https://app.test/s/1"})");
    // Several fields are named differently from their keys: the upload keys land in
    // `uploadWebcamID` and `uploadScreenID`, the bucket in `bucketID`, and `new_share_url` in
    // `shareURL`. Distinct numbers for the ids would expose two fields that were swapped.
    const auto v = CoreDataManager::fillS3Video(answer);
    EXPECT_EQ(v.assetID, 101);
    EXPECT_EQ(v.authoringID, 102);
    EXPECT_EQ(v.authoringAssetID, 103);
    EXPECT_EQ(v.bucketID, "orbel-uploads");
    EXPECT_EQ(v.uploadWebcamID, "wk");
    EXPECT_EQ(v.uploadScreenID, "sk");
    // This value is above 4294967295, the largest unsigned 32-bit number, so it survives only in a
    // 64-bit field.
    EXPECT_EQ(v.allowedTime, 5400000000LL);
    EXPECT_EQ(v.resolution, "1080");
    EXPECT_EQ(v.deliveryToken, "dt");
    EXPECT_EQ(v.publicThumbnail, "https://cdn.test/t.jpg");
    EXPECT_EQ(v.publicPlayThumbnail, "https://cdn.test/p.jpg");
    EXPECT_EQ(v.screenID, 11);
    EXPECT_EQ(v.url, "https://app.test/v/1");
    EXPECT_EQ(v.embedLink, "https://app.test/e/1");
    EXPECT_EQ(v.embeddedPreviewLink, "https://app.test/ep/1");
    EXPECT_TRUE(v.isGuestUser);
    EXPECT_EQ(v.webcamID, 12);
    EXPECT_EQ(v.shareURL, "https://app.test/s/1");
}

// A value that cannot be used costs just its own field: the fill neither throws nor drops the rest
// of the answer. Numbers fall back to 0, flags to false, and links and texts to an empty optional.
TEST(S3VideoFill, AbsentMistypedAndNonLinkValuesGiveDefaults) {
    struct Case {
        const char* answer;
        std::function<void(const platform::S3Video&)> check;
    };
    const Case cases[] = {
        {R"({})", [](const auto& v) { EXPECT_EQ(v, platform::S3Video{}); }},
        {R"({"upload_webcam_key": "wk", "webcam_id": 9})",
         [](const auto& v) {
             // One absent key does not disturb its neighbour: a recording with only a webcam gets
             // just the webcam key.
             EXPECT_FALSE(v.uploadScreenID);
             EXPECT_EQ(v.uploadWebcamID, "wk");
         }},
        {R"({"asset_id": "12", "screen_id": 12.5, "webcam_id": 4294967296, "authoring_id": {"id": 3}})",
         [](const auto& v) {
             // The text "12" is not read as a number, and 12.5 below is not cut down to 12.
             EXPECT_EQ(v.assetID, 0);
             EXPECT_EQ(v.screenID, 0);
             EXPECT_EQ(v.webcamID, 0) << "out of range is not wrapped";
             EXPECT_EQ(v.authoringID, 0);
         }},
        {R"({"asset_id": 12.0, "is_guest_user": 1, "allowed_time": -1})",
         [](const auto& v) {
             // A whole number written as 12.0 is accepted, unlike 12.5. In the same answer the
             // number 1 counts as true, whereas the text "yes" in the next case does not.
             EXPECT_EQ(v.assetID, 12);
             EXPECT_TRUE(v.isGuestUser);
             // Negative times are kept as they came, not clamped to 0.
             EXPECT_EQ(v.allowedTime, -1);
         }},
        {R"({"url": "", "new_share_url": "not a link", "embed_link": 5, "public_thumbnail": null,
             "upload_bucket": 3, "is_guest_user": "yes"})",
         [](const auto& v) {
             EXPECT_FALSE(v.url);
             // Being a string is not enough for a link field: "not a link" is dropped just like
             // the number and the null beside it.
             EXPECT_FALSE(v.shareURL);
             EXPECT_FALSE(v.embedLink);
             EXPECT_FALSE(v.publicThumbnail);
             EXPECT_FALSE(v.bucketID);
             EXPECT_FALSE(v.isGuestUser);
         }},
        {R"([1, 2, 3])", [](const auto& v) { EXPECT_EQ(v, platform::S3Video{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Parsing happens here, so the function sees valid JSON of whatever shape. The last case
        // passes an array, which is treated like an object without keys.
        c.check(CoreDataManager::fillS3Video(nlohmann::json::parse(c.answer)));
    }
}

TEST(S3VideoFill, AnImportAnswerFillsItsOwnKeys) {
    // An import answer uses other keys for the same fields: `upload_video_id` goes to `webcamID`,
    // `operationid` to `authoringID` and `upload_key` to `deliveryToken`. The `asset_id` of 99 is
    // there to be ignored, so `assetID` must be 31 from `authoring_asset_id`.
    const auto v = CoreDataManager::fillImportedS3Video(nlohmann::json::parse(
        R"({"authoring_asset_id": 31, "upload_video_id": 32, "operationid": 33, "upload_key": "imports/a.mp4",
            "upload_bucket": "b", "asset_id": 99, "share_url": "https://app.test/s"})"));
    EXPECT_EQ(v.assetID, 31);
    EXPECT_EQ(v.webcamID, 32);
    EXPECT_EQ(v.authoringID, 33);
    EXPECT_EQ(v.deliveryToken, "imports/a.mp4");
    EXPECT_EQ(v.bucketID, "b");
    // `share_url` is present in the answer but is not a key that this fill reads.
    EXPECT_FALSE(v.shareURL);
    EXPECT_FALSE(v.recordConfiguration);
}

TEST_F(ManagerTest, CreatedRowsAreLinkedAndStored) {
    // Declared before the manager that works on it, so it is destroyed after it.
    platform::CoreDataDefault store(dir);
    CoreDataManager manager(store);
    RecordingPreferences recording;
    recording.isScreenRecordingEnabled = false;
    AdvancedPreferences advanced;
    advanced.aspectRatio = AspectRatio::_4x3;
    const auto rec = manager.createRecordConfiguration(recording, advanced, "Mic");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->aspectRatio, 1.3333334f);
    ASSERT_TRUE(rec);
    // Reading the row back by its id must give the same value, which shows that the returned copy
    // matches what was stored.
    EXPECT_EQ(store.recordConfiguration(rec->objectID), rec);
    ASSERT_TRUE(manager.createVideoChunk("file:///r/captured-1.mp4", 1, rec->objectID));
    ASSERT_TRUE(manager.createVideoChunk("file:///r/captured-2.mp4", 2, rec->objectID));
    // No recording has this id, so the chunk is refused instead of being stored without a parent.
    EXPECT_FALSE(manager.createVideoChunk("file:///x.mp4", 1, rec->objectID + 50));

    const auto video = manager.createS3Video(nlohmann::json{{"asset_id", 5}, {"webcam_id", 6}}, rec->objectID);
    ASSERT_TRUE(video);
    EXPECT_EQ(store.s3VideoOf(rec->objectID), video);
    // Creating a video also creates its status row, which starts as not uploaded.
    const auto status = store.uploadStatusOf(video->objectID);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isUploaded);

    const auto imported = manager.createImportedS3Video(nlohmann::json{{"upload_key", "k"}});
    ASSERT_TRUE(imported);
    // An import has no recording behind it, yet it gets a status row as well. This missing link is
    // what the sign-out delete below selects by.
    EXPECT_FALSE(imported->recordConfiguration);
    EXPECT_TRUE(store.uploadStatusOf(imported->objectID));

    // Sign-out: the import's record goes; the stored recording keeps its record and status, so
    // that the next start resumes its upload into the same video.
    EXPECT_TRUE(manager.deleteS3VideosWithoutRecording());
    EXPECT_FALSE(store.s3Video(imported->objectID));
    EXPECT_EQ(store.s3VideoOf(rec->objectID), video);
    EXPECT_TRUE(store.uploadStatusOf(video->objectID));
    EXPECT_EQ(store.count(StoreEntity::s3Video), 1);

    // Every video record and status goes, the recordings and chunks stay.
    EXPECT_TRUE(manager.deleteAllS3Videos());
    EXPECT_EQ(store.count(StoreEntity::s3Video), 0);
    EXPECT_EQ(store.count(StoreEntity::videoStatus), 0);
    EXPECT_EQ(store.videoChunks(rec->objectID).size(), 2u);

    EXPECT_TRUE(manager.deleteObjects({{StoreEntity::recordConfiguration, rec->objectID}}, true));
    // Deleting the recording takes its two chunks along. The count covers the whole table, so it
    // also shows that the chunk refused earlier left no row.
    EXPECT_EQ(store.count(StoreEntity::videoChunk), 0);
    EXPECT_EQ(fs::file_size(dir / "OrbelVideo.sqlite-wal"), 0u) << "a delete with saving flushes";
}

TEST_F(ManagerTest, TheTimerFlushesTheJournalAndAnEmptyDeleteOnlySaves) {
    platform::CoreDataDefault store(dir);
    const auto wal = dir / "OrbelVideo.sqlite-wal";
    {
        // With an interval of 3600 the timer cannot fire within this block, so the flush seen
        // below must come from the delete call. The block also ends this manager before the next
        // one starts on the same store.
        CoreDataManager manager(store, 3600);
        manager.createRecordConfiguration({}, {}, std::nullopt);
        // The log has to hold something first; otherwise an empty log afterwards would prove
        // nothing.
        ASSERT_GT(fs::file_size(wal), 0u);
        EXPECT_TRUE(manager.deleteObjects({}, true));
        EXPECT_EQ(fs::file_size(wal), 0u);
        // An empty list deletes nothing: the row outlives the flush.
        EXPECT_EQ(store.count(StoreEntity::recordConfiguration), 1);
    }
    // Nothing calls for a save from here on, so only the short timer can empty the log. The wait
    // allows far more than 0.2 to tolerate a slow machine.
    CoreDataManager manager(store, 0.2);
    manager.createRecordConfiguration({}, {}, std::nullopt);
    ASSERT_GT(fs::file_size(wal), 0u);
    EXPECT_TRUE(ov::test::waitUntil([&] { return fs::file_size(wal) == 0; }, std::chrono::seconds(5)));
}
