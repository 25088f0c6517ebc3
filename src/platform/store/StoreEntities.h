#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// The key of a row in the recording store; 0 for a row not stored yet.
using ObjectID = std::int64_t;

// The rows of the recording store as plain values: a copy read on the store's queue and
// handed to the caller. Changing a copy changes nothing until it is written back through the
// store. Texts and links that are absent are std::nullopt; links are kept as their text.

// One recording: how it was recorded and where its files are.
struct RecordConfiguration {
    ObjectID objectID = 0;
    std::optional<std::string> id;
    std::optional<std::string> audioSource;
    std::optional<std::string> resolution;
    std::optional<std::string> webcamPosition;
    std::optional<std::string> webcamShape;
    std::optional<std::string> webcamSize;
    std::optional<std::string> initiator;
    float aspectRatio = 0.f;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int64_t videoBitRate = 0;
    std::int64_t webcamBitRate = 0;
    std::optional<std::string> fileDirectory;
    std::optional<std::string> concatenatedVideoURL;
    bool isAudioAvailable = false;
    bool isError = false;
    bool isHighlights = false;
    bool isPseudoWebcam = false;
    bool isScreenRecord = false;
    bool isSeparateLayer = false;
    bool isStartedRecording = false;
    bool isStopped = false;
    bool isSystemAudio = false;
    bool isWebcamRecord = false;
    bool canShowSendViaGmail = false;
    // The account the recording was made under: the back end's user id, and its e-mail to show.
    // No id: an unknown owner (a recording of an earlier version, or made while nobody was
    // signed in). Its upload runs only under the account that made it.
    std::optional<std::int64_t> ownerUserID;
    std::optional<std::string> ownerEmail;

    bool operator==(const RecordConfiguration&) const = default;
};

// The account a recording is made under: the back end's user id, and the e-mail to show.
struct RecordingOwner {
    std::optional<std::int64_t> userID;
    std::optional<std::string> email;
};

// Whether the recording was made under the account `userID` (an unknown owner belongs to nobody).
inline bool isOwnedBy(const RecordConfiguration& row, std::optional<std::int64_t> userID) {
    return row.ownerUserID && userID && *row.ownerUserID == *userID;
}

// The back end's record of one recording or import.
struct S3Video {
    ObjectID objectID = 0;
    std::int32_t assetID = 0;
    std::int32_t authoringID = 0;
    std::int32_t authoringAssetID = 0;
    std::int32_t screenID = 0;
    std::int32_t webcamID = 0;
    std::int64_t allowedTime = 0;
    std::optional<std::string> bucketID;
    std::optional<std::string> uploadScreenID;
    std::optional<std::string> uploadWebcamID;
    std::optional<std::string> deliveryToken;
    std::optional<std::string> resolution;
    std::optional<std::string> url;
    std::optional<std::string> shareURL;
    std::optional<std::string> embedLink;
    std::optional<std::string> embeddedPreviewLink;
    std::optional<std::string> publicThumbnail;
    std::optional<std::string> publicPlayThumbnail;
    bool isGuestUser = false;
    // The recording it belongs to (none for an import).
    std::optional<ObjectID> recordConfiguration;

    bool operator==(const S3Video&) const = default;
};

// Upload and processing flags of one video.
struct VideoStatus {
    ObjectID objectID = 0;
    bool isUploaded = false;
    bool isCompressStarted = false;
    bool isCompressFinished = false;
    bool isRenderingStarted = false;
    bool isRenderingFinished = false;
    bool isRecordingCancelled = false;
    ObjectID s3Video = 0;

    bool operator==(const VideoStatus&) const = default;
};

enum class VideoStatusFlag {
    isUploaded,
    isCompressStarted,
    isCompressFinished,
    isRenderingStarted,
    isRenderingFinished,
    isRecordingCancelled
};

// One chunk file of a recording.
struct VideoChunk {
    ObjectID objectID = 0;
    std::string fileURL;
    std::int16_t fileOffset = 0; // the chunk number, from 1
    bool isUploaded = false;
    std::int16_t failureCount = 0;
    ObjectID recordConfiguration = 0;

    bool operator==(const VideoChunk&) const = default;
};

// A recording whose upload has not finished: no video record yet, or one whose status is
// neither uploaded nor cancelled. `pendingChunks` are its chunks not uploaded yet, by number.
struct UnfinishedUpload {
    RecordConfiguration recordConfiguration;
    std::optional<S3Video> s3Video;
    std::optional<VideoStatus> uploadStatus;
    std::vector<VideoChunk> pendingChunks;
};

enum class StoreEntity { recordConfiguration, s3Video, videoStatus, videoChunk };

} // namespace ov::platform
