#include "platform/store/StoreSchema.h"

#include "platform/store/SqliteDatabase.h"

namespace ov::platform {

namespace {

// Version 1: the four tables. Never change a step once released: add a new one.
const char* const kVersion1 = R"SQL(
CREATE TABLE RecordConfiguration (
    pk INTEGER PRIMARY KEY,
    id TEXT,
    audioSource TEXT,
    resolution TEXT,
    webcamPosition TEXT,
    webcamShape TEXT,
    webcamSize TEXT,
    initiator TEXT,
    aspectRatio REAL NOT NULL DEFAULT 0,
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    videoBitRate INTEGER NOT NULL DEFAULT 0,
    webcamBitRate INTEGER NOT NULL DEFAULT 0,
    fileDirectory TEXT,
    concatenatedVideoURL TEXT,
    isAudioAvailable INTEGER NOT NULL DEFAULT 0,
    isError INTEGER NOT NULL DEFAULT 0,
    isHighlights INTEGER NOT NULL DEFAULT 0,
    isPseudoWebcam INTEGER NOT NULL DEFAULT 0,
    isScreenRecord INTEGER NOT NULL DEFAULT 0,
    isSeparateLayer INTEGER NOT NULL DEFAULT 0,
    isStartedRecording INTEGER NOT NULL DEFAULT 0,
    isStopped INTEGER NOT NULL DEFAULT 0,
    isSystemAudio INTEGER NOT NULL DEFAULT 0,
    isWebcamRecord INTEGER NOT NULL DEFAULT 0,
    canShowSendViaGmail INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE S3Video (
    pk INTEGER PRIMARY KEY,
    assetID INTEGER NOT NULL DEFAULT 0,
    authoringID INTEGER NOT NULL DEFAULT 0,
    authoringAssetID INTEGER NOT NULL DEFAULT 0,
    screenID INTEGER NOT NULL DEFAULT 0,
    webcamID INTEGER NOT NULL DEFAULT 0,
    allowedTime INTEGER NOT NULL DEFAULT 0,
    bucketID TEXT,
    uploadScreenID TEXT,
    uploadWebcamID TEXT,
    deliveryToken TEXT,
    resolution TEXT,
    url TEXT,
    shareURL TEXT,
    embedLink TEXT,
    embeddedPreviewLink TEXT,
    publicThumbnail TEXT,
    publicPlayThumbnail TEXT,
    isGuestUser INTEGER NOT NULL DEFAULT 0,
    recordConfiguration INTEGER UNIQUE REFERENCES RecordConfiguration(pk) ON DELETE CASCADE
);
CREATE TABLE VideoStatus (
    pk INTEGER PRIMARY KEY,
    isUploaded INTEGER NOT NULL DEFAULT 0,
    isCompressStarted INTEGER NOT NULL DEFAULT 0,
    isCompressFinished INTEGER NOT NULL DEFAULT 0,
    isRenderingStarted INTEGER NOT NULL DEFAULT 0,
    isRenderingFinished INTEGER NOT NULL DEFAULT 0,
    isRecordingCancelled INTEGER NOT NULL DEFAULT 0,
    s3Video INTEGER NOT NULL UNIQUE REFERENCES S3Video(pk) ON DELETE CASCADE
);
CREATE TABLE VideoChunk (
    pk INTEGER PRIMARY KEY,
    fileURL TEXT NOT NULL,
    fileOffset INTEGER NOT NULL,
    isUploaded INTEGER NOT NULL DEFAULT 0,
    failureCount INTEGER NOT NULL DEFAULT 0,
    recordConfiguration INTEGER NOT NULL REFERENCES RecordConfiguration(pk) ON DELETE CASCADE
);
)SQL";

// Version 2: the chunks of a recording are read by recording and number, and a recording's
// delete cascades to its chunks; without this index both scan every chunk row.
const char* const kVersion2 = R"SQL(
CREATE INDEX VideoChunk_recordConfiguration ON VideoChunk(recordConfiguration, fileOffset);
)SQL";

// Version 3: the account each recording was made under. A store of an earlier layout cannot
// tell whose its recordings are: they keep every value and get no owner (an unknown owner),
// so no later account ever uploads them as its own.
const char* const kVersion3 = R"SQL(
ALTER TABLE RecordConfiguration ADD COLUMN ownerUserID INTEGER;
ALTER TABLE RecordConfiguration ADD COLUMN ownerEmail TEXT;
)SQL";

Expected<NoValue, Failure> runSteps(SqliteDatabase& db, int target) {
    const auto version = db.queryInt("PRAGMA user_version");
    if (!version) {
        return db.failure("cannot read the store's version");
    }
    if (*version > StoreSchema::currentVersion()) {
        return Failure{"the store was written by a newer version (layout " + std::to_string(*version) + ")"};
    }
    for (const auto& step : StoreSchema::migrations()) {
        if (step.toVersion <= *version || step.toVersion > target) {
            continue;
        }
        SqliteTransaction tx(db);
        if (!tx.began() || !db.exec(step.sql) || !db.exec("PRAGMA user_version = " + std::to_string(step.toVersion)) ||
            !tx.commit()) {
            return db.failure("migration to layout " + std::to_string(step.toVersion) + " failed");
        }
    }
    return NoValue{};
}

} // namespace

const std::vector<StoreSchema::Migration>& StoreSchema::migrations() {
    static const std::vector<Migration> steps = {{1, kVersion1}, {2, kVersion2}, {3, kVersion3}};
    return steps;
}

int StoreSchema::currentVersion() { return migrations().back().toVersion; }

Expected<NoValue, Failure> StoreSchema::migrate(SqliteDatabase& db) { return runSteps(db, currentVersion()); }

Expected<NoValue, Failure> StoreSchema::migrateTo(SqliteDatabase& db, int version) { return runSteps(db, version); }

} // namespace ov::platform
