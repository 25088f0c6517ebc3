#pragma once

#include "backend/NetworkRequestManager.h"
#include "capture/VideoUploadManaging.h"
#include "platform/objectstore/S3Client.h"
#include "platform/store/StoreEntities.h"
#include "upload/S3ChunkedUploader.h"
#include "upload/S3NetworkRequestManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ov {

class CoreDataManager;
class NetworkObserver;

// What the upload manager works with. Left empty, each part is the application's own: the
// shared recording store, the shared network observer, clients built from the application's
// object-store settings, and status polls every 3 seconds for at most 60 minutes.
struct VideoUploadManagerEnvironment {
    CoreDataManager* coreDataManager = nullptr;
    NetworkObserver* networkObserver = nullptr;
    std::function<std::unique_ptr<platform::S3Client>()> makeAWSClient;
    std::chrono::milliseconds statusPollInterval = S3NetworkRequestManager::defaultPollInterval;
    StatusPollLimit statusPollLimit;
    // The account signed in now (none: nobody); the signed-in user of `UserManager` when unset.
    // Called on the main thread.
    std::function<platform::RecordingOwner()> signedInAccount;
};

// Drives the upload of each recording to its end: registers the video with the back end
// (POST "video", held while the network is down and sent when it returns), feeds the back
// end's video record to the recording's chunk uploader, asks the back end to compress the
// multi-file recording once every chunk is up (POST "video/<asset id>/compress"), follows the
// processing status until it finishes, asks for the delivery render and then deletes the
// recording's row.
//
// Every recording has an upload session of its own. The current session is the one of the
// recording armed last; a session that a newer recording replaced, or one resumed from an
// earlier run, goes on in the background, and no answer of one session ever acts on another.
//
// A failed registration, chunk upload, compress, status poll or processing, and a processing
// still unfinished after `statusPollLimit`, is reported to the session's delegate
// (`uploadDidFail`) and kept until "Retry Current Upload", which resumes exactly the failed step;
// nothing is destroyed by a retry.
//
// Threads: `prepareUpload`, `cancelUpload`, `retryCurrentUpload`, `resumeUnfinishedUploads`
// and every back-end answer run on the main thread. `recordConfiguration`, `addVideoChunk` and
// the flags may be called from any thread (the movie writer's callback queue). Progress and
// upload failures reach the delegate on the uploader's queue; the rest on the main thread.
class VideoUploadManager final : public VideoUploadManaging, public std::enable_shared_from_this<VideoUploadManager> {
public:
    // Builds a manager that observes "Retry Current Upload" for its whole life.
    static std::shared_ptr<VideoUploadManager> make(VideoUploadManagerEnvironment environment = {});
    // The application's one manager, made on first use and never destroyed.
    static std::shared_ptr<VideoUploadManager> shared();

    ~VideoUploadManager() override;
    VideoUploadManager(const VideoUploadManager&) = delete;
    VideoUploadManager& operator=(const VideoUploadManager&) = delete;

    // --- VideoUploadManaging
    std::optional<platform::RecordConfiguration> recordConfiguration() const override;
    void prepareUpload(const platform::RecordConfiguration& configuration,
                       std::weak_ptr<VideoUploadManagerDelegate> delegate) override;
    // Cancels the current session: its requests and polls, the chunk uploader (which deletes
    // the recording's row), and the back end's video. The folder is removed only when
    // `removeRecordingFolder` is set and `isCancelled` is not.
    void cancelUpload(bool removeRecordingFolder) override;
    // Sign-out: stops this run's work on every session, the background ones too, and keeps
    // every recording's rows, video record and folder, so that the next start resumes each
    // upload where it stopped. The back end's videos are never destroyed here (an earlier
    // recording's link may have been shared).
    void cancelAllUploads();
    bool isError() const override;
    void setIsError(bool value) override;
    void setIsCancelled(bool value) override;
    bool addVideoChunk(const std::filesystem::path& url, bool isLast) override;
    bool addVideoChunkOf(platform::ObjectID recording, const std::filesystem::path& url, bool isLast) override;
    bool finishChunksOf(platform::ObjectID recording) override;

    // From the arming of a recording until its processing succeeds or it is cancelled, and while
    // a template merge runs.
    bool isUploading() const;
    // A template merge is being sent, rendered or processed (the recording road waits for it).
    void setTemplateMergeRunning(bool running);
    bool isCancelled() const;
    // A registration of the current recording is in flight.
    bool isRequestMade() const;
    // The current recording's chunk uploader, or none.
    std::shared_ptr<S3ChunkedUploader> s3uploader() const;
    // Sessions still running, the current one included.
    std::size_t sessionCount() const;

    // Resumes every failed step of every session (the observer of "Retry Current Upload").
    void retryCurrentUpload();

    // Picks up the uploads that an earlier run (or an account signed out since) left unfinished,
    // of the account signed in now only: for every stored recording of that account whose chunk
    // files are all still there, the uploader is rebuilt from the stored chunk rows
    // and sends what is not up yet, the recording is registered when it never was, and the
    // compress request follows once (a recording whose compress had already started is only
    // followed to its end). A recording that never finished a chunk is removed from the store,
    // and its video, when it was registered, destroyed. A recording of another account, or of an
    // unknown owner, is never registered, uploaded, compressed, rendered or destroyed here: it
    // waits, and the delegate hears `recordingWaitsForOwner` so that its local copy exists. A
    // recording this run is still writing is left to its recording. Called at start and at every
    // sign-in; the delegate is kept for the recordings whose last chunk comes while their owner
    // is signed out. Returns how many were resumed.
    std::size_t resumeUnfinishedUploads(std::weak_ptr<VideoUploadManagerDelegate> delegate);

    // A recording armed in this run whose last chunk has not come yet.
    bool isBeingWritten(platform::ObjectID recording) const;
    // The account signed in now, whose recordings this manager uploads (main thread).
    platform::RecordingOwner signedInAccount() const;

    // Whether a video record (from the registration answer, or stored) can carry the upload:
    // it names a bucket the store accepts, and the asset id and the id of its chunk keys are positive.
    static bool isUsableRegistration(const platform::S3Video& video);

    // The recording as the back end is told about it.
    static Dictionary recordConfigurationDictionary(const platform::RecordConfiguration& row);
    // The compress request's own fields (the default parameters go with them).
    static Dictionary compressParameters(const platform::RecordConfiguration& row, Dictionary dictionary,
                                         std::int32_t uploadID, std::int64_t chunkCount);

    // The failure reported when a stopped recording ends without any chunk.
    static constexpr const char* noChunkText = "The recording has no video to upload.";

private:
    struct UploadSession;
    using SessionRef = std::shared_ptr<UploadSession>;
    enum class Step { none, registration, upload, compress, status, processing };

    explicit VideoUploadManager(VideoUploadManagerEnvironment environment);

    CoreDataManager& coreData() const;
    NetworkObserver& network() const;
    ChunkedUploaderEnvironment uploaderEnvironment() const;
    SessionRef makeSession(const platform::RecordConfiguration& configuration,
                           std::weak_ptr<VideoUploadManagerDelegate> delegate);
    void addSession(const SessionRef& session, bool makeCurrent);
    void endSession(const SessionRef& session);
    // A callback that runs `step` (a member function or a callable taking the manager, the
    // session and the callback's arguments) only while the manager and the session exist and
    // the session has not ended.
    template <typename Action> auto whileAlive(const SessionRef& session, Action step);
    // Runs `step` so guarded on the main thread.
    template <typename Action> void onMain(const SessionRef& session, Action step);

    // On the main thread.
    void registerVideo(const SessionRef& session);
    void waitForNetwork(const SessionRef& session);
    void networkStatusChanged(const SessionRef& session);
    void handleVideoResponse(const SessionRef& session, const Response<Dictionary>& response);
    void didFinishUploadingChunks(const SessionRef& session, std::int32_t uploadID, std::int64_t chunkCount);
    void compressVideo(const SessionRef& session);
    void handleCompressResponse(const SessionRef& session, const Response<Dictionary>& response);
    void pollProcessingStatus(const SessionRef& session);
    void handleProcessingStatus(const SessionRef& session, const Response<AWSVideoProcessingStatus>& response);
    void renderVideo(const SessionRef& session);
    void destroyVideo(const SessionRef& session);
    // POST "video/destroy" for a registered video (none for an id that names no video).
    void destroyVideo(std::int32_t assetID, NetworkRequestManager::Completion completion = {});
    void cancelSession(const SessionRef& session, bool removeRecordingFolder, bool destroy);
    void retry(const SessionRef& session, Step step);
    void finishProcessedRecording(const platform::RecordConfiguration& row,
                                  const std::vector<platform::VideoChunk>& chunks,
                                  const std::weak_ptr<VideoUploadManagerDelegate>& delegate);
    void discardRecordingWithoutChunks(const platform::RecordConfiguration& row,
                                       const std::optional<platform::S3Video>& video);
    // Any thread.
    void reportFailure(const SessionRef& session, Step step, const OVError& error);
    // False when the flag could not be written (a full disk); a session without a status row
    // has nothing to note.
    bool setStatusFlag(const SessionRef& session, platform::VideoStatusFlag flag);
    SessionRef sessionOf(platform::ObjectID recording) const;
    platform::RecordConfiguration currentRow(const SessionRef& session) const;
    // A chunk of a recording without an upload session (its account signed out while it was
    // recorded): its chunk row is written, numbered after the ones before, so that the upload
    // resumes with it once the owner signs in again. False when the recording is not stored.
    bool keepChunkForOwner(platform::ObjectID recording, const std::filesystem::path& url, bool isLast);
    // The recording's last chunk has come, or none will: it no longer counts as being written.
    void chunksComplete(platform::ObjectID recording);

    VideoUploadManagerEnvironment environment_;
    // Fire-and-forget requests that outlive a session: the delivery render and the destroy.
    std::unique_ptr<NetworkRequestManager> dataManager_;

    mutable std::mutex mutex_;
    SessionRef current_;
    std::vector<SessionRef> sessions_;
    bool isUploading_ = false;
    bool templateMergeRunning_ = false;
    bool isCancelled_ = false;
    // Recordings armed in this run whose last chunk has not come yet: no resume touches them.
    std::set<platform::ObjectID> beingWritten_;
    // The delegate of the latest resume, for recordings kept for their owner.
    std::weak_ptr<VideoUploadManagerDelegate> resumeDelegate_;
};

} // namespace ov
