#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/objectstore/S3Client.h"
#include "platform/store/StoreEntities.h"
#include "upload/NetworkObserver.h"
#include "upload/Queue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class CoreDataManager;

// What an uploader works with. Left empty, each part is the application's own: the shared
// recording store, the shared network observer and a client built from the application's
// object-store settings.
struct ChunkedUploaderEnvironment {
    CoreDataManager* coreDataManager = nullptr;
    NetworkObserver* networkObserver = nullptr;
    std::function<std::unique_ptr<platform::S3Client>()> makeAWSClient;
    // Chunks sent at the same time, each a multipart upload of its own (the S3 command line's
    // ten requests at a time). Each holds its parts in memory while they are sent.
    int maxChunksInFlight = 10;
};

// Uploads one recording to the object store while it is being recorded: every finished chunk
// file becomes a chunk row of the store and a multipart upload of its own (one part for a chunk
// of up to `onePartLimit`) under
// "multifile_recordings/<upload id>/<chunk number>.mp4" in the bucket of the back end's video
// record. A few chunks go up at the same time, started in chunk order (the key fixes where each
// belongs, so the order they arrive in does not matter); the upload is reported finished only
// once every chunk is up. Nothing is sent before that record has arrived or while the network
// is down (waiting costs no failure). A failed chunk counts one failure and is tried again after
// every new chunk; its fourth failure stops the upload: nothing new starts, and once the
// transfers still on their way have ended the failure is reported once, until `retryUpload`.
//
// Every change of state runs on the serial queue "upload chunk"; the public calls may come from
// any thread and wait for it (but for `addVideoChunk`, which never waits), the handlers are called on it (a handler may call the uploader
// again, but must not wait for a thread that may itself be waiting for the uploader). A chunk's upload flag and failure
// count reach the store as soon as they change, so after a crash the store says what was
// uploaded. Made with `make` and shared: late results and network reports hold it weakly.
class S3ChunkedUploader final : public std::enable_shared_from_this<S3ChunkedUploader> {
public:
    using ProgressHandler = std::function<void(double fraction)>;
    using FinishedHandler = std::function<void(std::int32_t uploadID, std::int64_t chunkCount)>;
    using ErrorHandler = std::function<void(const platform::ObjectStoreError& error)>;

    static constexpr const char* queueLabel = "upload chunk";
    static constexpr const char* keyFormat = "multifile_recordings/%d/%d.mp4";
    static constexpr std::uint64_t partSize = 5 * 1024 * 1024;
    // Chunk files up to this size are sent as one part; larger files (a recording without
    // chunks) in parts of `partSize`.
    static constexpr std::uint64_t onePartLimit = 8 * 1024 * 1024;
    static constexpr std::int16_t failureLimit = 4;

    static std::shared_ptr<S3ChunkedUploader> make(platform::RecordConfiguration recordConfiguration,
                                                   ChunkedUploaderEnvironment environment = {});
    ~S3ChunkedUploader();
    S3ChunkedUploader(const S3ChunkedUploader&) = delete;
    S3ChunkedUploader& operator=(const S3ChunkedUploader&) = delete;

    // A finished chunk file, in recording order; `isLast` marks the last one. Returns at once:
    // the chunk is taken in on the uploader's queue, before any later call's effect.
    void addVideoChunk(const std::string& fileURL, bool isLast);
    // No chunk follows the ones added (the last one never came): the upload finishes once they
    // are up. Returns how many chunks there are.
    std::int64_t finishAddingChunks();
    // The chunks of a recording an earlier run did not finish: `pending` are the stored chunk
    // rows not uploaded yet (by number), `chunkCount` the recording's highest chunk number. No
    // row is written; the recording counts as complete.
    void restoreChunks(std::vector<platform::VideoChunk> pending, std::int64_t chunkCount);
    // The back end's video record, which starts the uploading; none only forgets it.
    void setS3Video(std::optional<platform::S3Video> video);
    // Builds a new object-store client and resumes after a failure.
    void retryUpload();
    // Stops for good: forgets the queued chunks and the handlers and deletes the recording's row.
    void cancelUpload();
    // Stops this run's work (the transfers, the queued chunks, the handlers) and keeps the
    // recording's rows and chunk records as they are, so that a later start resumes the upload.
    void stopUpload();

    void setProgressHandler(ProgressHandler handler);
    void setDidFinishedUploadingVideo(FinishedHandler handler);
    void setDidEncounteredError(ErrorHandler handler);

    // The object key of a chunk.
    static std::string objectKey(std::int32_t uploadID, std::int16_t fileOffset);
    // The number in the keys: the screen id when the record has an upload screen id (even an
    // empty one), else the webcam id.
    static std::int32_t uploadIDOf(const platform::S3Video& video);
    // The back end's token request failed: the client is rebuilt at once.
    static bool isCredentialFailure(const platform::ObjectStoreError& error);

    // What the uploader holds at this moment (read on its queue).
    struct Snapshot {
        std::int64_t videoChunksCount = 0;
        std::int64_t successfullyUploadedChunksCount = 0;
        bool canFinishUploading = false;
        bool isUploadInProgress = false;
        bool isUploadCancelled = false;
        bool isUploadFailed = false;
        std::optional<std::string> bucketID;
        std::optional<std::int32_t> uploadID;
    };
    Snapshot snapshot();

private:
    using ChunkRef = std::shared_ptr<platform::VideoChunk>;
    // A transfer in flight, kept so that a cancel can reach it.
    struct PendingUpload {
        ChunkRef chunk;
        std::string key;
        // The client it runs on: a rebuild of the client lets it end there.
        std::shared_ptr<platform::S3Client> client;
        double fraction = 0; // of the chunk's file sent
    };

    S3ChunkedUploader(platform::RecordConfiguration recordConfiguration, ChunkedUploaderEnvironment environment);

    // Cancels or stops (see above), waiting for the queue.
    void stop(bool forgetRecording);
    // All below run on `uploadQueue`.
    void takeVideoChunk(const std::string& fileURL, bool isLast);
    void uploadNextChunk();
    void networkStatusChanged(bool available);
    void uploadChunk(const ChunkRef& chunk);
    void startMultipartUpload(platform::MultipartUploadRequest request, const ChunkRef& chunk);
    void reportProgress(std::uint64_t transfer, double fraction);
    void handleChunkUploadResult(const platform::ObjectStoreResult<platform::UploadResult>& result,
                                 std::uint64_t transfer);
    // A transfer has ended: the next chunks start, or a failure waiting for it is reported.
    void transferEnded();
    const std::shared_ptr<platform::S3Client>& client();
    void rebuildClient();
    void storeFailureCount(const platform::VideoChunk& chunk);
    // Runs `task` on the queue while the uploader exists.
    void onQueue(std::function<void(S3ChunkedUploader&)> task);

    ChunkedUploaderEnvironment environment;
    PathMonitor& monitor;

    std::shared_ptr<platform::S3Client> awsClient;
    std::int64_t videoChunksCount = 0;
    Queue<ChunkRef> uploadableVideoChunks;
    // The transfers in flight, by their number (numbered from 1 as they start).
    std::map<std::uint64_t, PendingUpload> currentUploadRequests;
    std::uint64_t transfersStarted = 0;
    // Results still to come of the transfers a cancel stopped.
    std::size_t cancelledTransfers = 0;
    // The failure that stopped the upload, reported once no transfer is left in flight.
    std::optional<platform::ObjectStoreError> unreportedFailure;
    bool canFinishUploading = false;
    bool isUploadInProgress = false;
    bool isUploadCancelled = false;
    bool isUploadFailed = false;
    std::int64_t successfullyUploadedChunksCount = 0;
    Queue<ChunkRef> failedChunks;
    platform::RecordConfiguration recordConfiguration;
    std::optional<platform::S3Video> s3Video;
    std::optional<std::string> bucketID;
    std::optional<std::int32_t> uploadID;
    ProgressHandler progressHandler;
    FinishedHandler didFinishedUploadingVideo;
    ErrorHandler didEncounteredError;
    // Last so that it goes first: the queue runs out before the fields go.
    std::unique_ptr<platform::SerialQueue> uploadQueue;
};

} // namespace ov
