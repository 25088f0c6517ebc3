#include "platform/store/CoreDataDefault.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreSchema.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

using namespace ov::platform;
namespace fs = std::filesystem;

namespace {

struct StoreTest : ::testing::Test {
    fs::path dir = ov::test::makeTempDir("ov-store");
    fs::path file = dir / "OrbelVideo.sqlite";
    void TearDown() override { fs::remove_all(dir); }

    static RecordConfiguration recording() {
        RecordConfiguration r;
        r.id = "6F1C";
        r.resolution = "1080";
        r.isScreenRecord = true;
        return r;
    }
    static VideoChunk chunk(ObjectID recording, std::int16_t offset) {
        VideoChunk c;
        c.fileURL = "file:///tmp/rec/captured-" + std::to_string(offset) + ".mp4";
        c.fileOffset = offset;
        c.recordConfiguration = recording;
        return c;
    }
    static S3Video video(ObjectID recording) {
        S3Video v;
        v.assetID = 42;
        v.recordConfiguration = recording;
        return v;
    }
};

std::set<std::string> names(SqliteDatabase& db, const std::string& sql) {
    std::set<std::string> out;
    auto st = db.prepare(sql);
    while (st.step()) {
        out.insert(st.text(0).value_or(""));
    }
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST_F(StoreTest, NewFileHasTheFourTablesWalAndTheCurrentLayout) {
    {
        CoreDataDefault store(dir);
        EXPECT_FALSE(store.openFailure());
        EXPECT_FALSE(store.isInMemory());
    }
    SqliteDatabase db;
    ASSERT_TRUE(db.open(file.string()));
    EXPECT_EQ(names(db, "SELECT name FROM sqlite_master WHERE type = 'table'"),
              (std::set<std::string>{"RecordConfiguration", "S3Video", "VideoStatus", "VideoChunk"}));
    EXPECT_EQ(db.queryText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.queryInt("PRAGMA user_version"), StoreSchema::currentVersion());
    EXPECT_EQ(
        names(db, "SELECT name FROM pragma_table_info('VideoChunk')"),
        (std::set<std::string>{"pk", "fileURL", "fileOffset", "isUploaded", "failureCount", "recordConfiguration"}));
    EXPECT_EQ(names(db, "SELECT name FROM pragma_table_info('VideoStatus')"),
              (std::set<std::string>{"pk", "isUploaded", "isCompressStarted", "isCompressFinished",
                                     "isRenderingStarted", "isRenderingFinished", "isRecordingCancelled", "s3Video"}));
}

TEST_F(StoreTest, RowsRoundTripThroughAReopen) {
    RecordConfiguration full = recording();
    full.audioSource = "Built-in Microphone";
    full.webcamPosition = "top-left";
    full.aspectRatio = 4.f / 3.f;
    full.width = 1920;
    full.height = 1080;
    full.videoBitRate = 5'000'000'000LL;
    full.fileDirectory = "file:///home/u/Videos/rec";
    full.isAudioAvailable = full.isStartedRecording = full.isStopped = full.canShowSendViaGmail = true;
    S3Video v;
    v.assetID = -7;
    v.webcamID = 2147483647;
    v.allowedTime = 1LL << 40;
    v.bucketID = "bucket";
    v.shareURL = "https://example.test/s/1";
    v.isGuestUser = true;

    RecordConfiguration stored;
    S3Video storedVideo;
    VideoStatus status;
    {
        CoreDataDefault store(dir);
        stored = *store.insert(full);
        v.recordConfiguration = stored.objectID;
        storedVideo = *store.insert(v, &status);
        EXPECT_EQ(status.s3Video, storedVideo.objectID);
        stored.concatenatedVideoURL = "file:///home/u/Videos/Orbel.mp4";
        EXPECT_TRUE(store.update(stored));
        EXPECT_TRUE(store.setStatusFlag(status.objectID, VideoStatusFlag::isCompressStarted, true));
    }
    CoreDataDefault store(dir);
    EXPECT_EQ(store.recordConfiguration(stored.objectID), stored);
    EXPECT_EQ(store.s3VideoOf(stored.objectID), storedVideo);
    status.isCompressStarted = true;
    EXPECT_EQ(store.uploadStatusOf(storedVideo.objectID), status);
    EXPECT_FALSE(store.update(RecordConfiguration{})) << "a row that was never stored is not updated";
}

TEST_F(StoreTest, ChunksComeBackByNumberWithTheirUploadState) {
    CoreDataDefault store(dir);
    const auto rec = store.insert(recording())->objectID;
    const auto third = store.insert(chunk(rec, 3))->objectID;
    const auto first = store.insert(chunk(rec, 1))->objectID;
    store.insert(chunk(rec, 2));
    EXPECT_TRUE(store.setChunkUploaded(first, true));
    EXPECT_TRUE(store.setChunkFailureCount(third, 3));
    EXPECT_FALSE(store.setChunkUploaded(999, true));

    const auto chunks = store.videoChunks(rec);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].fileOffset, 1);
    EXPECT_TRUE(chunks[0].isUploaded);
    EXPECT_EQ(chunks[2].fileOffset, 3);
    EXPECT_EQ(chunks[2].failureCount, 3);
    EXPECT_FALSE(chunks[2].isUploaded);

    EXPECT_FALSE(store.insert(chunk(rec + 100, 1))) << "a chunk needs an existing recording";
    EXPECT_EQ(store.count(StoreEntity::videoChunk), 3);
}

TEST_F(StoreTest, DeletesCascadeDownButNeverUp) {
    CoreDataDefault store(dir);
    const auto kept = store.insert(recording())->objectID;
    const auto gone = store.insert(recording())->objectID;
    for (auto rec : {kept, gone}) {
        store.insert(chunk(rec, 1));
        store.insert(chunk(rec, 2));
        store.insert(video(rec));
    }
    ASSERT_EQ(store.count(StoreEntity::videoStatus), 2);

    // A recording takes its chunks, its video and that video's status with it.
    EXPECT_TRUE(store.remove(StoreEntity::recordConfiguration, gone));
    EXPECT_TRUE(store.videoChunks(gone).empty());
    EXPECT_FALSE(store.s3VideoOf(gone));
    EXPECT_EQ(store.count(StoreEntity::videoStatus), 1);

    // A video takes only its status; the recording and its chunks stay.
    const auto v = store.s3VideoOf(kept)->objectID;
    EXPECT_TRUE(store.remove(StoreEntity::s3Video, v));
    EXPECT_FALSE(store.uploadStatusOf(v));
    EXPECT_EQ(store.count(StoreEntity::videoStatus), 0);
    EXPECT_TRUE(store.recordConfiguration(kept));
    EXPECT_EQ(store.videoChunks(kept).size(), 2u);

    EXPECT_TRUE(store.remove(StoreEntity::recordConfiguration, gone)) << "an absent row is no error";
}

TEST_F(StoreTest, ASecondVideoForARecordingTakesThePlaceOfTheFirst) {
    CoreDataDefault store(dir);
    const auto rec = store.insert(recording())->objectID;
    const auto first = store.insert(video(rec))->objectID;
    auto second = video(rec);
    second.assetID = 43;
    const auto secondID = store.insert(second)->objectID;
    EXPECT_EQ(store.s3VideoOf(rec)->objectID, secondID);
    EXPECT_FALSE(store.s3Video(first)->recordConfiguration);
}

TEST_F(StoreTest, UnfinishedUploadsAreThoseNeitherUploadedNorCancelled) {
    CoreDataDefault store(dir);
    const auto unregistered = store.insert(recording())->objectID;
    const auto uploading = store.insert(recording())->objectID;
    const auto uploaded = store.insert(recording())->objectID;
    const auto cancelled = store.insert(recording())->objectID;
    const auto done = store.insert(chunk(uploading, 1))->objectID;
    store.insert(chunk(uploading, 3));
    store.insert(chunk(uploading, 2));
    store.setChunkUploaded(done, true);
    store.insert(chunk(unregistered, 1));
    VideoStatus status;
    store.insert(video(uploading));
    store.insert(video(uploaded), &status);
    store.setStatusFlag(status.objectID, VideoStatusFlag::isUploaded, true);
    store.insert(video(cancelled), &status);
    store.setStatusFlag(status.objectID, VideoStatusFlag::isRecordingCancelled, true);
    store.insert(video(store.insert(recording())->objectID)); // an import-like video of another recording
    store.insert(S3Video{});                                  // an import: no recording at all

    const auto pending = store.unfinishedUploads();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].recordConfiguration.objectID, unregistered);
    EXPECT_FALSE(pending[0].s3Video);
    EXPECT_EQ(pending[0].pendingChunks.size(), 1u);
    EXPECT_EQ(pending[1].recordConfiguration.objectID, uploading);
    ASSERT_TRUE(pending[1].uploadStatus);
    EXPECT_FALSE(pending[1].uploadStatus->isUploaded);
    ASSERT_EQ(pending[1].pendingChunks.size(), 2u);
    EXPECT_EQ(pending[1].pendingChunks[0].fileOffset, 2);
    EXPECT_EQ(pending[1].pendingChunks[1].fileOffset, 3);
}

TEST_F(StoreTest, AVersionOneFileIsMigratedWithItsRowsKept) {
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(file.string()));
        ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON"));
        const auto migrated = StoreSchema::migrateTo(db, 1);
        ASSERT_TRUE(migrated) << migrated.error()->text();
        ASSERT_EQ(db.queryInt("PRAGMA user_version"), 1);
        ASSERT_TRUE(
            db.exec("INSERT INTO RecordConfiguration (pk, id, resolution) VALUES (5, 'A1', '720');"
                    "INSERT INTO VideoChunk (fileURL, fileOffset, recordConfiguration) VALUES ('file:///c1', 1, 5);"
                    "INSERT INTO S3Video (pk, assetID, recordConfiguration) VALUES (8, 77, 5);"
                    "INSERT INTO VideoStatus (isUploaded, s3Video) VALUES (1, 8);"));
    }
    {
        CoreDataDefault store(dir);
        EXPECT_FALSE(store.openFailure());
        EXPECT_EQ(store.recordConfiguration(5)->resolution, "720");
        EXPECT_EQ(store.videoChunks(5).at(0).fileURL, "file:///c1");
        EXPECT_EQ(store.s3VideoOf(5)->assetID, 77);
        EXPECT_TRUE(store.uploadStatusOf(8)->isUploaded);
        // Cascades still hold across the migrated file.
        EXPECT_TRUE(store.remove(StoreEntity::recordConfiguration, 5));
        EXPECT_EQ(store.count(StoreEntity::videoStatus), 0);
    }
    SqliteDatabase db;
    ASSERT_TRUE(db.open(file.string()));
    EXPECT_EQ(db.queryInt("PRAGMA user_version"), StoreSchema::currentVersion());
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'VideoChunk_recordConfiguration'"), 1);
}

// A store of the layout before recordings had owners: every row stays as it was, and its
// recordings get an unknown owner (the file cannot tell who made them).
TEST_F(StoreTest, AStoreWithoutOwnersIsMigratedWithEveryRowKeptAndAnUnknownOwner) {
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(file.string()));
        ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON"));
        ASSERT_TRUE(StoreSchema::migrateTo(db, 2));
        ASSERT_TRUE(db.exec(
            "INSERT INTO RecordConfiguration (pk, id, resolution, width, height, fileDirectory, concatenatedVideoURL, "
            "isScreenRecord, isStopped) VALUES (5, 'A1', '1080', 1920, 1080, '/rec/a1', '/movies/a1.mp4', 1, 1);"
            "INSERT INTO RecordConfiguration (pk, id, fileDirectory) VALUES (6, 'B2', '/rec/b2');"
            "INSERT INTO VideoChunk (fileURL, fileOffset, isUploaded, recordConfiguration) VALUES "
            "('/rec/a1/1.mp4', 1, 1, 5), ('/rec/a1/2.mp4', 2, 0, 5), ('/rec/b2/1.mp4', 1, 0, 6);"
            "INSERT INTO S3Video (pk, assetID, bucketID, deliveryToken, shareURL, recordConfiguration) VALUES "
            "(8, 77, 'bucket', 'token-77', 'https://example.test/s/77', 5), (9, 90, 'bucket', NULL, NULL, NULL);"
            "INSERT INTO VideoStatus (isUploaded, isCompressStarted, s3Video) VALUES (0, 0, 8), (1, 1, 9);"));
    }
    CoreDataDefault store(dir);
    EXPECT_FALSE(store.openFailure());
    const auto rows = store.recordConfigurations();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "A1");
    EXPECT_EQ(rows[0].resolution, "1080");
    EXPECT_EQ(rows[0].width, 1920);
    EXPECT_EQ(rows[0].fileDirectory, "/rec/a1");
    EXPECT_EQ(rows[0].concatenatedVideoURL, "/movies/a1.mp4");
    EXPECT_TRUE(rows[0].isScreenRecord && rows[0].isStopped);
    EXPECT_EQ(rows[1].id, "B2");
    for (const auto& row : rows) {
        EXPECT_FALSE(row.ownerUserID) << *row.id;
        EXPECT_FALSE(row.ownerEmail) << *row.id;
        EXPECT_FALSE(isOwnedBy(row, 42)) << *row.id;
    }
    EXPECT_EQ(store.count(StoreEntity::videoChunk), 3);
    ASSERT_EQ(store.videoChunks(5).size(), 2u);
    EXPECT_TRUE(store.videoChunks(5)[0].isUploaded);
    EXPECT_EQ(store.s3VideoOf(5)->deliveryToken, "token-77");
    EXPECT_EQ(store.s3VideoOf(5)->shareURL, "https://example.test/s/77");
    EXPECT_EQ(store.s3Videos().size(), 2u);
    EXPECT_TRUE(store.uploadStatusOf(9)->isCompressStarted);
    EXPECT_EQ(store.unfinishedUploads().size(), 2u);

    // The migrated file takes owners from now on.
    auto owned = *store.recordConfiguration(6);
    owned.ownerUserID = 42;
    owned.ownerEmail = "a@example.test";
    ASSERT_TRUE(store.update(owned));
    EXPECT_TRUE(isOwnedBy(*store.recordConfiguration(6), 42));
    EXPECT_FALSE(isOwnedBy(*store.recordConfiguration(6), 43));
    EXPECT_EQ(store.recordConfiguration(6)->ownerEmail, "a@example.test");
}

TEST_F(StoreTest, AnUnusableFileIsMovedAsideAndAFreshStoreIsMade) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* cause; // in the report, as SQLite or the layout check gave it
    };
    const std::vector<Case> cases = {
        {"not a database", [&] { std::ofstream(file, std::ios::binary) << std::string(8192, 'x'); },
         "not a usable database: file is not a database"},
        {"a newer layout",
         [&] {
             SqliteDatabase db;
             ASSERT_TRUE(db.open(file.string()));
             ASSERT_TRUE(db.exec("CREATE TABLE Future (x); PRAGMA user_version = 99"));
         },
         "written by a newer version (layout 99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.make();
        const std::string before = readAll(file);
        {
            CoreDataDefault store(dir);
            ASSERT_TRUE(store.openFailure());
            EXPECT_NE(store.openFailure()->find("moved to"), std::string::npos) << *store.openFailure();
            EXPECT_NE(store.openFailure()->find(c.cause), std::string::npos) << *store.openFailure();
            EXPECT_FALSE(store.isInMemory());
            EXPECT_TRUE(store.wasReplaced());
            EXPECT_TRUE(store.insert(recording()));
        }
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with("OrbelVideo.sqlite.unreadable-") &&
                e.path().extension() != ".sqlite-wal") {
                aside.push_back(e.path());
            }
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(readAll(aside[0]) == before) << "the old file is kept as it was";
        CoreDataDefault again(dir);
        EXPECT_FALSE(again.openFailure()) << "the failure is reported once, not at every start";
        EXPECT_EQ(again.count(StoreEntity::recordConfiguration), 1);
    }
}

std::vector<fs::path> setAside(const fs::path& dir) {
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("OrbelVideo.sqlite.unreadable-")) aside.push_back(e.path());
    }
    return aside;
}

// Another program holds the file while the store opens (a second copy of the application, one
// recovering the journal), longer than one try waits: the store waits for it and keeps its
// rows; nothing is set aside.
TEST_F(StoreTest, AFileAnotherConnectionHoldsIsWaitedForAndKept) {
    ObjectID kept = 0;
    {
        CoreDataDefault store(dir);
        kept = store.insert(recording())->objectID;
        ASSERT_TRUE(store.insert(chunk(kept, 1)));
    }
    // Held as a connection in exclusive locking mode holds it (readers of the journal wait too).
    SqliteDatabase holder;
    ASSERT_TRUE(holder.open(file.string()));
    ASSERT_TRUE(holder.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE"));
    ASSERT_TRUE(holder.exec("INSERT INTO RecordConfiguration (id) VALUES ('held')"));
    std::thread release([&] {
        std::this_thread::sleep_for(CoreDataDefault::busyTimeout + std::chrono::seconds(1));
        holder.exec("COMMIT");
        holder.close();
    });
    CoreDataDefault store(dir);
    const auto rows = store.recordConfigurations();
    release.join();
    EXPECT_FALSE(store.openFailure()) << *store.openFailure();
    EXPECT_FALSE(store.isInMemory());
    EXPECT_FALSE(store.wasReplaced());
    ASSERT_EQ(rows.size(), 2u) << "the rows of the held file, and what its holder wrote";
    EXPECT_EQ(rows[0].objectID, kept);
    EXPECT_EQ(store.videoChunks(kept).size(), 1u);
    EXPECT_TRUE(setAside(dir).empty());
}

// A sound file the store cannot use this time (here its disk is full, so the journal cannot
// grow for the layout update) is left where it is with its rows: this run keeps rows in memory
// and says so, and a later start with room uses the file again.
TEST_F(StoreTest, ASoundFileThatCannotBeUsedNowIsLeftAsItIs) {
    const fs::path small = dir / "small";
    ov::test::SmallDisk disk(small, "256k");
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here (" << disk.error() << ")";
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open((small / "OrbelVideo.sqlite").string()));
        ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL"));
        ASSERT_TRUE(StoreSchema::migrateTo(db, 1));
        ASSERT_TRUE(db.exec("INSERT INTO RecordConfiguration (id) VALUES ('unfinished')"));
    }
    disk.fill();
    {
        CoreDataDefault store(small);
        EXPECT_TRUE(store.isInMemory());
        ASSERT_TRUE(store.openFailure());
        EXPECT_NE(store.openFailure()->find("left as it is"), std::string::npos) << *store.openFailure();
        EXPECT_TRUE(setAside(small).empty()) << *store.openFailure();
        EXPECT_FALSE(store.wasReplaced());
    }
    fs::remove(small / ".filler");
    CoreDataDefault again(small);
    EXPECT_FALSE(again.openFailure());
    ASSERT_EQ(again.recordConfigurations().size(), 1u);
    EXPECT_EQ(again.recordConfigurations()[0].id, "unfinished");
}

// A failed call keeps SQLite's own reason and code, not only the fact that it failed.
TEST_F(StoreTest, FailuresCarrySQLitesReasonAndCode) {
    SqliteDatabase missing;
    const auto opened = missing.open((dir / "no such folder" / "x.sqlite").string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error()->detail, "unable to open database file");
    EXPECT_EQ(opened.error()->code, SQLITE_CANTOPEN);

    std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
    SqliteDatabase notADatabase;
    ASSERT_TRUE(notADatabase.open(file.string())); // SQLite reads the file only when asked
    const auto migrated = StoreSchema::migrate(notADatabase);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error()->text(), "cannot read the store's version: file is not a database");
    EXPECT_EQ(migrated.error()->code, SQLITE_NOTADB);

    SqliteDatabase db;
    ASSERT_TRUE(db.open(":memory:"));
    ASSERT_TRUE(db.exec("CREATE TABLE t (x UNIQUE); INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (1)"));
    const auto failure = db.failure("insert");
    EXPECT_EQ(failure.text(), "insert: UNIQUE constraint failed: t.x");
    EXPECT_EQ(failure.code, SQLITE_CONSTRAINT_UNIQUE);
}

// The store holds delivery tokens and share links: only its owner may read it.
TEST_F(StoreTest, StoreAndItsJournalsAreReadableByTheirOwnerAlone) {
    using ov::test::fileMode;
    const auto expectPrivate = [](const fs::path& folder) {
        EXPECT_EQ(fileMode(folder), 0700);
        for (const char* name : {"OrbelVideo.sqlite", "OrbelVideo.sqlite-wal", "OrbelVideo.sqlite-shm"}) {
            EXPECT_EQ(fileMode(folder / name), 0600) << name;
        }
    };
    {
        CoreDataDefault store(dir / "new" / "Orbel Video");
        ASSERT_TRUE(store.insert(recording()));
        expectPrivate(dir / "new" / "Orbel Video");
        EXPECT_EQ(fileMode(dir / "new"), 0700) << "a missing parent is made private too";
    }

    // What an earlier version left readable by everyone is tightened when the store opens.
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(file.string()));
        ASSERT_TRUE(db.exec("PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
        for (const char* name : {"OrbelVideo.sqlite", "OrbelVideo.sqlite-wal", "OrbelVideo.sqlite-shm"}) {
            fs::permissions(dir / name, fs::perms(0644));
        }
        fs::permissions(dir, fs::perms(0755));
        CoreDataDefault store(dir);
        ASSERT_TRUE(store.insert(recording()));
        expectPrivate(dir);
    }

    // So is the fresh file made after an unusable one was moved aside.
    const auto aside = dir / "aside";
    fs::create_directories(aside);
    std::ofstream(aside / "OrbelVideo.sqlite", std::ios::binary) << std::string(8192, 'x');
    CoreDataDefault store(aside);
    ASSERT_TRUE(store.openFailure());
    ASSERT_TRUE(store.insert(recording()));
    expectPrivate(aside);
}

TEST_F(StoreTest, AFolderThatCannotBeMadeKeepsRowsInMemoryAndSaysSo) {
    std::ofstream(dir / "file") << "x";
    CoreDataDefault store(dir / "file" / "sub");
    EXPECT_TRUE(store.isInMemory());
    ASSERT_TRUE(store.openFailure());
    EXPECT_NE(store.openFailure()->find("in memory"), std::string::npos);
    const auto rec = store.insert(recording());
    ASSERT_TRUE(rec);
    EXPECT_TRUE(store.insert(chunk(rec->objectID, 1)));
    EXPECT_FALSE(store.saveChangesToDB());
}

TEST_F(StoreTest, SaveMovesTheJournalIntoTheFileAndWritesNothingWhenNothingIsPending) {
    CoreDataDefault store(dir);
    const auto rec = store.insert(recording())->objectID;
    store.insert(chunk(rec, 1));
    ASSERT_GT(fs::file_size(dir / "OrbelVideo.sqlite-wal"), 0u);

    ASSERT_TRUE(store.saveChangesToDB());
    EXPECT_EQ(fs::file_size(dir / "OrbelVideo.sqlite-wal"), 0u);
    // The file alone, without its journal, now holds the rows.
    const auto copy = dir / "copy.sqlite";
    fs::copy_file(file, copy);
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(copy.string()));
        EXPECT_EQ(db.queryInt("SELECT count(*) FROM VideoChunk"), 1);
    }
    const std::string saved = readAll(file);
    const auto savedTime = fs::last_write_time(file);
    ASSERT_TRUE(store.saveChangesToDB());
    EXPECT_EQ(readAll(file), saved);
    EXPECT_EQ(fs::last_write_time(file), savedTime);
    EXPECT_EQ(fs::file_size(dir / "OrbelVideo.sqlite-wal"), 0u);
}

TEST_F(StoreTest, CallsFromManyThreadsAllLandAndAsyncRunsOnTheStoreQueue) {
    CoreDataDefault store(dir);
    const auto rec = store.insert(recording())->objectID;
    constexpr int threads = 4;
    constexpr int perThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const auto c = store.insert(chunk(rec, static_cast<std::int16_t>(t * perThread + i + 1)));
                ASSERT_TRUE(c);
                store.setChunkUploaded(c->objectID, i % 2 == 0);
                store.setChunkFailureCount(c->objectID, static_cast<std::int16_t>(i % 4));
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const auto chunks = store.videoChunks(rec);
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(threads * perThread));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].fileOffset, static_cast<std::int16_t>(i + 1));
        const int n = static_cast<int>(i) % perThread;
        EXPECT_EQ(chunks[i].isUploaded, n % 2 == 0);
        EXPECT_EQ(chunks[i].failureCount, n % 4);
    }

    std::atomic<bool> ran{false};
    std::string label;
    std::size_t seen = 0;
    store.async([&](CoreDataDefault& s) {
        label = SerialQueue::currentLabel();
        seen = s.videoChunks(rec).size(); // a nested call runs inline
        ran = true;
    });
    ASSERT_TRUE(ov::test::waitUntil([&] { return ran.load(); }));
    EXPECT_EQ(label, "Coredata managed object context queue");
    EXPECT_EQ(seen, chunks.size());
}

TEST_F(StoreTest, WorkQueuedBeforeTheStoreClosesIsWritten) {
    {
        CoreDataDefault store(dir);
        for (int i = 0; i < 5; ++i) {
            store.async([](CoreDataDefault& s) { ASSERT_TRUE(s.insert(recording())); });
        }
    }
    CoreDataDefault store(dir);
    EXPECT_EQ(store.count(StoreEntity::recordConfiguration), 5);
}
