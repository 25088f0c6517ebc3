#include "upload/VideoUploadManager.h"

#include "Tessakit/Localized.h"
#include "backend/APIPath.h"
#include "backend/UserManager.h"
#include "capture/LocalCopyJoin.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/ChunkRecovery.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/S3UploadManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>

namespace ov {

using platform::VideoStatusFlag;

// One recording's upload. Its fields are used on the main thread, except `failedStep` and
// `isError`, which the manager's mutex guards (the uploader reports failures on its queue).
struct VideoUploadManager::UploadSession {
    platform::RecordConfiguration configuration;
    Dictionary dictionary;
    std::weak_ptr<VideoUploadManagerDelegate> delegate;
    std::shared_ptr<S3ChunkedUploader> uploader;
    std::optional<platform::S3Video> video;
    std::unique_ptr<NetworkRequestManager> dataManager = std::make_unique<NetworkRequestManager>();
    std::shared_ptr<S3NetworkRequestManager> statusManager;

    bool isRequestMade = false;
    bool isCompressInFlight = false;
    // Set on the main thread; read wherever a report of the session arrives.
    std::atomic<bool> isEnded{false};
    std::int32_t uploadID = 0;
    std::int64_t chunkCount = 0;
    std::optional<std::string> operationID;
    bool pollByAssetID = false;
    // Following a compress that an earlier run noted before sending: no status has come yet.
    bool awaitingFirstStatus = false;

    Step failedStep = Step::none;
    bool isError = false;
};

namespace {

// Registers `action` for `name` on the posting thread; these names are posted on the main
// thread, and a post from elsewhere is moved there.
void observeOnMain(const platform::TypedName<void>& name, const std::shared_ptr<VideoUploadManager>& manager,
                   void (VideoUploadManager::*action)()) {
    observe<VideoUploadManager>(name, ObserverQueue::posting, manager, [action](VideoUploadManager& self) {
        if (platform::MainQueue::isMainThread()) {
            (self.*action)();
            return;
        }
        platform::MainQueue::async([weak = self.weak_from_this(), action] {
            if (auto strong = weak.lock()) ((*strong).*action)();
        });
    });
}

} // namespace

std::shared_ptr<VideoUploadManager> VideoUploadManager::make(VideoUploadManagerEnvironment environment) {
    std::shared_ptr<VideoUploadManager> manager(new VideoUploadManager(std::move(environment)));
    observeOnMain(NotificationName::retryCurrentUpload, manager, &VideoUploadManager::retryCurrentUpload);
    // Sign-out stops every upload, the ones in the background too: none may go on, or be
    // registered, under the next user's credentials.
    observeOnMain(NotificationName::logOut, manager, &VideoUploadManager::cancelAllUploads);
    return manager;
}

std::shared_ptr<VideoUploadManager> VideoUploadManager::shared() {
    // Never destroyed: answers and timers may still arrive while the process ends.
    static auto* instance = new std::shared_ptr<VideoUploadManager>(make());
    return *instance;
}

VideoUploadManager::VideoUploadManager(VideoUploadManagerEnvironment environment)
    : environment_(std::move(environment)), dataManager_(std::make_unique<NetworkRequestManager>()) {}

VideoUploadManager::~VideoUploadManager() {
    for (const auto& session : sessions_) network().pathMonitor().removeObserver(session.get());
}

CoreDataManager& VideoUploadManager::coreData() const {
    return environment_.coreDataManager ? *environment_.coreDataManager : CoreDataManager::shared();
}

NetworkObserver& VideoUploadManager::network() const {
    return environment_.networkObserver ? *environment_.networkObserver : NetworkObserver::shared();
}

ChunkedUploaderEnvironment VideoUploadManager::uploaderEnvironment() const {
    return {environment_.coreDataManager, environment_.networkObserver, environment_.makeAWSClient};
}

template <typename Action> auto VideoUploadManager::whileAlive(const SessionRef& session, Action step) {
    return [weakSelf = weak_from_this(), weakSession = std::weak_ptr<UploadSession>(session),
            step = std::move(step)](auto&&... arguments) {
        auto self = weakSelf.lock();
        auto strongSession = weakSession.lock();
        if (self && strongSession && !strongSession->isEnded) {
            std::invoke(step, *self, strongSession, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

template <typename Action> void VideoUploadManager::onMain(const SessionRef& session, Action step) {
    platform::MainQueue::async(whileAlive(session, std::move(step)));
}

// --- The record-configuration dictionary and the compress fields

Dictionary VideoUploadManager::recordConfigurationDictionary(const platform::RecordConfiguration& row) {
    Dictionary dictionary = {
        {"screenRecord", row.isScreenRecord},
        {"webCam", row.isWebcamRecord},
        {"audio", row.isAudioAvailable},
        {"separateLayer", row.isSeparateLayer},
        {"systemAudio", row.isSystemAudio},
        {"pseudoWebcam", row.isPseudoWebcam},
        {"canShowSendViaGmail", row.canShowSendViaGmail},
        {"stopped", row.isStopped},
        {"error", row.isError},
        {"startedRecording", row.isStartedRecording},
        {"aspectRatio", row.aspectRatio},
        {"initiator", "mac_desktop_app"},
    };
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"webcamPosition", &row.webcamPosition}, {"webcamSize", &row.webcamSize},   {"webcamShape", &row.webcamShape},
        {"resolution", &row.resolution},         {"audioSource", &row.audioSource},
    };
    for (const auto& [key, value] : texts) {
        if (*value) dictionary[key] = **value;
    }
    return dictionary;
}

Dictionary VideoUploadManager::compressParameters(const platform::RecordConfiguration& row, Dictionary dictionary,
                                                  std::int32_t uploadID, std::int64_t chunkCount) {
    if (row.isScreenRecord || row.isWebcamRecord) {
        dictionary["sourceConfig"] = {
            {row.isScreenRecord ? "screen" : "webcam", {{"width", row.width}, {"height", row.height}}}};
    }
    return {
        {"multi_file_recording", true},
        {row.isScreenRecord ? "screenid" : "webcamid", uploadID},
        {"recording_file_parts_info", {{std::to_string(uploadID), chunkCount}}},
        {"recordConfiguration", std::move(dictionary)},
    };
}

// --- Sessions

VideoUploadManager::SessionRef VideoUploadManager::makeSession(const platform::RecordConfiguration& configuration,
                                                               std::weak_ptr<VideoUploadManagerDelegate> delegate) {
    auto session = std::make_shared<UploadSession>();
    session->configuration = configuration;
    session->dictionary = recordConfigurationDictionary(configuration);
    session->delegate = delegate;
    session->statusManager =
        std::make_shared<S3NetworkRequestManager>(environment_.statusPollInterval, environment_.statusPollLimit);

    session->uploader = S3UploadManager::makeChunkedUploader(
        configuration,
        // Progress and failures go to the delegate from the uploader's queue.
        [delegate](double fraction) {
            if (auto target = delegate.lock()) target->uploadProgressDidChange(fraction);
        },
        whileAlive(session,
                   [](VideoUploadManager& self, const SessionRef& s, const ChunkedUploadResult& result) {
                       if (const auto* error = result.error()) {
                           self.reportFailure(s, Step::upload, *error);
                           return;
                       }
                       self.onMain(s, [success = *result](VideoUploadManager& manager, const SessionRef& same) {
                           const auto& [uploadID, chunkCount] = success;
                           manager.didFinishUploadingChunks(same, uploadID, chunkCount);
                       });
                   }),
        uploaderEnvironment());
    return session;
}

void VideoUploadManager::addSession(const SessionRef& session, bool makeCurrent) {
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
    if (makeCurrent) {
        current_ = session;
        isUploading_ = true;
    }
}

void VideoUploadManager::endSession(const SessionRef& session) {
    session->isEnded = true;
    network().pathMonitor().removeObserver(session.get());
    std::lock_guard lock(mutex_);
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), session), sessions_.end());
    if (current_ == session) {
        current_.reset();
        isUploading_ = false;
        isCancelled_ = false;
    }
}

void VideoUploadManager::prepareUpload(const platform::RecordConfiguration& configuration,
                                       std::weak_ptr<VideoUploadManagerDelegate> delegate) {
    auto session = makeSession(configuration, std::move(delegate));
    std::size_t running = 0;
    {
        std::lock_guard lock(mutex_);
        running = current_ ? 1 : 0;
    }
    if (running) {
        platform::log(platform::LogLevel::info, "uploads",
                      "a new recording is armed while the previous upload runs; it goes on by itself");
    }
    addSession(session, true);
    {
        std::lock_guard lock(mutex_);
        beingWritten_.insert(configuration.objectID);
    }
    registerVideo(session);
}

std::optional<platform::RecordConfiguration> VideoUploadManager::recordConfiguration() const {
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    return current_->configuration;
}

std::shared_ptr<S3ChunkedUploader> VideoUploadManager::s3uploader() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->uploader : nullptr;
}

bool VideoUploadManager::addVideoChunk(const std::filesystem::path& url, bool isLast) {
    SessionRef session;
    {
        std::lock_guard lock(mutex_);
        session = current_;
    }
    if (!session) return false;
    session->uploader->addVideoChunk(url.string(), isLast);
    if (isLast) chunksComplete(session->configuration.objectID);
    return true;
}

VideoUploadManager::SessionRef VideoUploadManager::sessionOf(platform::ObjectID recording) const {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [recording](const SessionRef& s) { return s->configuration.objectID == recording; });
    return it == sessions_.end() ? nullptr : *it;
}

bool VideoUploadManager::addVideoChunkOf(platform::ObjectID recording, const std::filesystem::path& url, bool isLast) {
    auto session = sessionOf(recording);
    if (!session) return keepChunkForOwner(recording, url, isLast);
    session->uploader->addVideoChunk(url.string(), isLast);
    if (isLast) chunksComplete(recording);
    return true;
}

bool VideoUploadManager::keepChunkForOwner(platform::ObjectID recording, const std::filesystem::path& url,
                                           bool isLast) {
    auto& store = coreData().coreDataDefault();
    if (recording == 0 || !store.recordConfiguration(recording)) {
        chunksComplete(recording);
        return false;
    }
    std::int64_t number = 1;
    for (const auto& chunk : store.videoChunks(recording))
        number = std::max<std::int64_t>(number, chunk.fileOffset + 1);
    const bool kept = number <= std::numeric_limits<std::int16_t>::max() &&
                      coreData().createVideoChunk(url.string(), static_cast<std::int16_t>(number), recording);
    platform::log(kept ? platform::LogLevel::info : platform::LogLevel::error, "uploads",
                  "chunk " + std::to_string(number) + " of recording " + std::to_string(recording) +
                      (kept ? " is kept for its account" : " could not be recorded; it stays in its folder"));
    if (isLast) chunksComplete(recording);
    return kept;
}

void VideoUploadManager::chunksComplete(platform::ObjectID recording) {
    std::weak_ptr<VideoUploadManagerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (beingWritten_.erase(recording) == 0 ||
            std::any_of(sessions_.begin(), sessions_.end(),
                        [recording](const SessionRef& s) { return s->configuration.objectID == recording; }))
            return;
        delegate = resumeDelegate_;
    }
    // The recording's account signed out while it was recorded: now that it is whole, it is
    // uploaded at once when that account is signed in again by now, else it waits.
    platform::MainQueue::async([weak = weak_from_this(), delegate] {
        if (auto self = weak.lock()) self->resumeUnfinishedUploads(delegate);
    });
}

bool VideoUploadManager::finishChunksOf(platform::ObjectID recording) {
    auto session = sessionOf(recording);
    chunksComplete(recording);
    if (!session) return false;
    if (session->uploader->finishAddingChunks() == 0) {
        // Not one chunk was written: there is nothing to upload, and the folder stays.
        reportFailure(session, Step::upload, OVError(noChunkText, ErrorType::general, 0));
    }
    return true;
}

bool VideoUploadManager::isUploading() const {
    std::lock_guard lock(mutex_);
    return isUploading_ || templateMergeRunning_;
}

void VideoUploadManager::setTemplateMergeRunning(bool running) {
    std::lock_guard lock(mutex_);
    templateMergeRunning_ = running;
}

bool VideoUploadManager::isCancelled() const {
    std::lock_guard lock(mutex_);
    return isCancelled_;
}

void VideoUploadManager::setIsCancelled(bool value) {
    std::lock_guard lock(mutex_);
    isCancelled_ = value;
}

bool VideoUploadManager::isError() const {
    std::lock_guard lock(mutex_);
    return current_ && current_->isError;
}

void VideoUploadManager::setIsError(bool value) {
    std::lock_guard lock(mutex_);
    if (current_) current_->isError = value;
}

bool VideoUploadManager::isRequestMade() const {
    std::lock_guard lock(mutex_);
    return current_ && current_->isRequestMade;
}

std::size_t VideoUploadManager::sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

bool VideoUploadManager::isBeingWritten(platform::ObjectID recording) const {
    std::lock_guard lock(mutex_);
    return beingWritten_.contains(recording);
}

platform::RecordingOwner VideoUploadManager::signedInAccount() const {
    if (environment_.signedInAccount) return environment_.signedInAccount();
    const auto& users = UserManager::shared();
    if (!users.isLoggedIn() || !users.currentUser()) return {};
    return {users.currentUser()->userID, users.currentUser()->email};
}

platform::RecordConfiguration VideoUploadManager::currentRow(const SessionRef& session) const {
    // The recording manager writes the size and the stop into the store after arming.
    auto row = coreData().coreDataDefault().recordConfiguration(session->configuration.objectID);
    return row ? *row : session->configuration;
}

void VideoUploadManager::reportFailure(const SessionRef& session, Step step, const OVError& error) {
    {
        std::lock_guard lock(mutex_);
        session->failedStep = step;
        session->isError = true;
    }
    platform::log(
        platform::LogLevel::error, "uploads",
        "recording " + std::to_string(session->configuration.objectID) + " stopped: " + error.localizedDescription);
    if (auto target = session->delegate.lock()) target->uploadDidFail(error);
}

bool VideoUploadManager::setStatusFlag(const SessionRef& session, VideoStatusFlag flag) {
    if (!session->video || session->video->objectID == 0) return true;
    auto& store = coreData().coreDataDefault();
    if (auto status = store.uploadStatusOf(session->video->objectID)) {
        return store.setStatusFlag(status->objectID, flag, true);
    }
    return true;
}

// --- Registration

void VideoUploadManager::registerVideo(const SessionRef& session) {
    if (!network().pathMonitor().isNetworkAvailable() || session->isRequestMade) {
        waitForNetwork(session);
        return;
    }
    session->isRequestMade = true;
    Dictionary body = NetworkRequestManager::defaultParameters();
    body["rtt"] = 550;
    body["recordConfiguration"] = RequestEncoding::jsonString(session->dictionary);
    session->dataManager->request(rawValue(APIPath::video), RequestMethod::POST, Dictionary::object(), body,
                                  RequestEncoding::form(), false,
                                  whileAlive(session, &VideoUploadManager::handleVideoResponse));
}

void VideoUploadManager::waitForNetwork(const SessionRef& session) {
    auto& monitor = network().pathMonitor();
    monitor.removeObserver(session.get());
    monitor.addObserver(
        std::weak_ptr<UploadSession>(session),
        whileAlive(session, [](VideoUploadManager& self, const SessionRef& s, bool available, NetworkStatus) {
            // On the monitor's queue; the session lives on the main thread.
            if (available) self.onMain(s, &VideoUploadManager::networkStatusChanged);
        }));
    // A report that came between the caller's look and the observer's arrival is not repeated:
    // look again now that the observer is in place.
    if (monitor.isNetworkAvailable()) onMain(session, &VideoUploadManager::networkStatusChanged);
}

void VideoUploadManager::networkStatusChanged(const SessionRef& session) {
    if (session->isRequestMade || session->video || !network().pathMonitor().isNetworkAvailable()) return;
    network().pathMonitor().removeObserver(session.get());
    registerVideo(session);
}

void VideoUploadManager::handleVideoResponse(const SessionRef& session, const Response<Dictionary>& response) {
    session->isRequestMade = false;
    if (const auto* answer = response.result.value()) {
        // An answer the road cannot use is refused before anything is stored: a retry registers
        // the video afresh, and no unusable record holds the upload back at the next start.
        auto video = CoreDataManager::fillS3Video(*answer);
        if (!isUsableRegistration(video)) {
            platform::log(platform::LogLevel::warning, "uploads",
                          "the registration answer names no usable bucket or ids");
            reportFailure(session, Step::registration, OVError::dataError());
            return;
        }
        // When the store cannot keep the record (it logged why), the upload goes on from memory.
        if (auto stored = coreData().createS3Video(*answer, session->configuration.objectID)) {
            video = std::move(*stored);
        }
        session->video = video;
        session->uploader->setS3Video(video);
        return;
    }
    if (!network().pathMonitor().isNetworkAvailable()) {
        waitForNetwork(session);
        return;
    }
    reportFailure(session, Step::registration, *response.result.error());
}

bool VideoUploadManager::isUsableRegistration(const platform::S3Video& video) {
    // The asset id names the compress, status and destroy requests; the upload id names every
    // chunk's key. An id that was absent, zero, negative or too large for its field is unusable.
    return video.bucketID && platform::S3Client::isValidBucketName(*video.bucketID) && video.assetID > 0 &&
           S3ChunkedUploader::uploadIDOf(video) > 0;
}

// --- Compress, processing, render

void VideoUploadManager::didFinishUploadingChunks(const SessionRef& session, std::int32_t uploadID,
                                                  std::int64_t chunkCount) {
    session->uploadID = uploadID;
    session->chunkCount = chunkCount;
    setStatusFlag(session, VideoStatusFlag::isUploaded);
    if (auto target = session->delegate.lock()) target->uploadDidFinish(currentRow(session));
    compressVideo(session);
}

void VideoUploadManager::compressVideo(const SessionRef& session) {
    if (session->isCompressInFlight) return;
    // Compress (and the render it leads to) must not be sent twice: it is noted before it is
    // sent, so a later start follows it instead of sending it again. A note the store refuses
    // (a full disk) holds it back until a retry.
    if (!setStatusFlag(session, VideoStatusFlag::isCompressStarted)) {
        platform::log(platform::LogLevel::error, "uploads", "compress not sent: the store could not note it");
        reportFailure(session, Step::compress, OVError::somethingWentWrong());
        return;
    }
    session->isCompressInFlight = true;
    const auto row = currentRow(session);
    const std::int64_t assetID = session->video ? session->video->assetID : 0;
    Dictionary body = NetworkRequestManager::defaultParameters();
    body.update(compressParameters(row, session->dictionary, session->uploadID, session->chunkCount));
    session->dataManager->request(formatPath(APIPath::compressVideo, assetID), RequestMethod::POST,
                                  Dictionary::object(), body, RequestEncoding::form(), false,
                                  whileAlive(session, &VideoUploadManager::handleCompressResponse));
}

void VideoUploadManager::handleCompressResponse(const SessionRef& session, const Response<Dictionary>& response) {
    session->isCompressInFlight = false;
    const auto* answer = response.result.value();
    if (!answer) {
        reportFailure(session, Step::compress, *response.result.error());
        return;
    }
    const auto api = answer->find("api");
    if (api == answer->end() || !api->is_array() || api->empty() ||
        !std::all_of(api->begin(), api->end(), [](const auto& item) { return item.is_string(); })) {
        // Without an operation id there is nothing to follow: the compress is asked again at a retry.
        reportFailure(session, Step::compress, OVError::dataError());
        return;
    }
    session->operationID = api->front().get<std::string>();
    session->pollByAssetID = false;
    pollProcessingStatus(session);
}

void VideoUploadManager::pollProcessingStatus(const SessionRef& session) {
    if (!session->operationID) return;
    session->statusManager->fetchProcessingStatus(*session->operationID, session->pollByAssetID,
                                                  whileAlive(session, &VideoUploadManager::handleProcessingStatus));
}

void VideoUploadManager::handleProcessingStatus(const SessionRef& session,
                                                const Response<AWSVideoProcessingStatus>& response) {
    const auto* status = response.result.value();
    const bool firstStatus = std::exchange(session->awaitingFirstStatus, false);
    if (!status) {
        if (firstStatus && response.httpResponse) {
            // The back end knows no processing of the compress an earlier run noted: that run
            // ended before its request arrived. It is sent now.
            platform::log(platform::LogLevel::warning, "uploads", "an earlier compress never arrived; sending it");
            compressVideo(session);
            return;
        }
        // The polling has ended; a retry takes it up again with the same operation.
        reportFailure(session, Step::status, *response.result.error());
        return;
    }
    if (auto target = session->delegate.lock()) target->processingStatusDidChange(*status);
    if (status->status == AWSVideoConvertionStatus::failed) {
        reportFailure(session, Step::processing,
                      OVError(Tessakit::localized("ov.mobile.error.somethingWentWrong"), ErrorType::general,
                              static_cast<std::int64_t>(AWSVideoConvertionStatus::failed)));
        return;
    }
    if (status->status != AWSVideoConvertionStatus::success) return;

    // The render is sent once, after its being due is noted; without the note (a full disk) the
    // next start follows the processing again and renders then.
    if (!setStatusFlag(session, VideoStatusFlag::isCompressFinished)) {
        platform::log(platform::LogLevel::error, "uploads", "render not sent: the store could not note it");
        endSession(session);
        return;
    }
    renderVideo(session);
    // The row stays until the local copy is stored too: until then the next start joins the chunks.
    LocalCopyJoin::forgetWhenDone(coreData().coreDataDefault(), session->configuration.objectID);
    endSession(session);
}

void VideoUploadManager::renderVideo(const SessionRef& session) {
    if (!session->video || !session->video->deliveryToken) return;
    const auto videoRow = session->video->objectID;
    Dictionary body = {{"token", *session->video->deliveryToken}};
    dataManager_->request(rawValue(APIPath::renderDelivery), RequestMethod::POST,
                          NetworkRequestManager::defaultParameters(), body, RequestEncoding::form(), false,
                          [weakSelf = weak_from_this(), videoRow](Response<Dictionary> response) {
                              auto self = weakSelf.lock();
                              if (!self || !response.result.isSuccess() || videoRow == 0) return;
                              // The recording's rows are usually gone by now; a kept one is marked.
                              auto& store = self->coreData().coreDataDefault();
                              if (auto status = store.uploadStatusOf(videoRow)) {
                                  store.setStatusFlag(status->objectID, VideoStatusFlag::isRenderingStarted, true);
                              }
                          });
}

// --- Cancel and retry

void VideoUploadManager::destroyVideo(std::int32_t assetID, NetworkRequestManager::Completion completion) {
    if (assetID <= 0) return; // no video of that id was ever registered
    // Only the asset's id, in the form body; no query.
    dataManager_->request(
        rawValue(APIPath::destroyVideo), RequestMethod::POST, Dictionary::object(), {{"asset_ids", assetID}},
        RequestEncoding::form(), false, completion ? std::move(completion) : [](Response<Dictionary>) {});
}

void VideoUploadManager::destroyVideo(const SessionRef& session) {
    if (session->video) destroyVideo(session->video->assetID);
}

void VideoUploadManager::cancelUpload(bool removeRecordingFolder) {
    SessionRef session;
    bool keepFolder = false;
    {
        std::lock_guard lock(mutex_);
        session = current_;
        keepFolder = isCancelled_;
    }
    if (!session) {
        std::lock_guard lock(mutex_);
        isUploading_ = false;
        isCancelled_ = false;
        return;
    }
    cancelSession(session, removeRecordingFolder && !keepFolder, true);
}

void VideoUploadManager::cancelAllUploads() {
    std::vector<SessionRef> sessions;
    {
        std::lock_guard lock(mutex_);
        sessions = sessions_;
    }
    for (const auto& session : sessions) {
        // Only this run's work stops. The recording's rows, its video record and its folder stay
        // as they are: the chunks may be the only copy of the recording, and the next start
        // resumes the upload where it stopped. The back end's videos stay too: earlier
        // recordings' links may have been shared already.
        session->dataManager->cancelAllRequests();
        session->statusManager->cancelAllRequests();
        session->uploader->stopUpload();
        session->delegate.reset();
        endSession(session);
    }
}

void VideoUploadManager::cancelSession(const SessionRef& session, bool removeRecordingFolder, bool destroy) {
    session->dataManager->cancelAllRequests();
    session->statusManager->cancelAllRequests();
    if (removeRecordingFolder && session->configuration.fileDirectory) {
        OVFileManager::removeItemIfExists(std::filesystem::path(*session->configuration.fileDirectory));
    }
    if (destroy) destroyVideo(session);
    // The uploader deletes the recording's row and forgets its chunks.
    session->uploader->cancelUpload();
    session->delegate.reset();
    {
        std::lock_guard lock(mutex_);
        beingWritten_.erase(session->configuration.objectID);
    }
    endSession(session);
}

void VideoUploadManager::retryCurrentUpload() {
    std::vector<std::pair<SessionRef, Step>> toRetry;
    {
        std::lock_guard lock(mutex_);
        for (const auto& session : sessions_) {
            // The current recording's uploader is always asked; others only after a failure.
            if (session->failedStep != Step::none || session == current_) {
                toRetry.emplace_back(session, session->failedStep);
                session->failedStep = Step::none;
                session->isError = false;
            }
        }
    }
    for (const auto& [session, step] : toRetry) retry(session, step);
}

void VideoUploadManager::retry(const SessionRef& session, Step step) {
    switch (step) {
    case Step::registration:
        registerVideo(session);
        break;
    case Step::none:
    case Step::upload:
        session->uploader->retryUpload();
        break;
    case Step::compress:
    case Step::processing:
        compressVideo(session);
        break;
    case Step::status:
        pollProcessingStatus(session);
        break;
    }
}

// --- Resuming an earlier run's uploads

void VideoUploadManager::discardRecordingWithoutChunks(const platform::RecordConfiguration& row,
                                                       const std::optional<platform::S3Video>& video) {
    // The recording stopped before its first chunk was finished, and nothing of it could be
    // recovered: there is nothing to upload, and no link was ever handed out for it. Its folder
    // (a file that never got past its header) goes with it.
    const auto id = std::to_string(row.objectID);
    const auto recording = row.objectID;
    const auto folder = row.fileDirectory;
    const auto forget = [folder, recording](VideoUploadManager& self) {
        if (folder) OVFileManager::removeItemIfExists(*folder);
        self.coreData().deleteObjects({{platform::StoreEntity::recordConfiguration, recording}}, true);
    };
    if (!video || video->assetID <= 0) {
        platform::log(platform::LogLevel::info, "uploads",
                      "recording " + id + " never finished a chunk and is removed");
        forget(*this);
        return;
    }
    // The row goes once the back end has answered the destroy; without an answer (no network)
    // it stays, and the next start asks again.
    platform::log(platform::LogLevel::info, "uploads",
                  "recording " + id + " never finished a chunk; its video is destroyed");
    destroyVideo(video->assetID, [weakSelf = weak_from_this(), forget](Response<Dictionary> response) {
        auto self = weakSelf.lock();
        if (!self || !response.httpResponse) return;
        forget(*self);
    });
}

void VideoUploadManager::finishProcessedRecording(const platform::RecordConfiguration& row,
                                                  const std::vector<platform::VideoChunk>& chunks,
                                                  const std::weak_ptr<VideoUploadManagerDelegate>& delegate) {
    // The back end has the video; what is left is the local copy. Stored: the row and any
    // folder left behind go. Not stored but the chunks are there: they are joined now.
    auto& store = coreData().coreDataDefault();
    const auto id = std::to_string(row.objectID);
    const bool hasChunkFile = std::any_of(chunks.begin(), chunks.end(), [](const auto& chunk) {
        std::error_code error;
        return std::filesystem::is_regular_file(chunk.fileURL, error);
    });
    if (LocalCopyJoin::forgetWhenDone(store, row.objectID) || !hasChunkFile) {
        platform::log(platform::LogLevel::info, "uploads", "recording " + id + " is done and forgotten");
        if (row.fileDirectory) OVFileManager::removeItemIfExists(*row.fileDirectory);
        coreData().deleteObjects({{platform::StoreEntity::recordConfiguration, row.objectID}}, true);
        return;
    }
    platform::log(platform::LogLevel::info, "uploads", "recording " + id + " is processed; joining its chunks");
    if (auto target = delegate.lock()) target->uploadDidFinish(row);
}

std::size_t VideoUploadManager::resumeUnfinishedUploads(std::weak_ptr<VideoUploadManagerDelegate> delegate) {
    auto& store = coreData().coreDataDefault();
    std::size_t resumed = 0;
    std::set<platform::ObjectID> beingWritten;
    {
        std::lock_guard lock(mutex_);
        resumeDelegate_ = delegate;
        beingWritten = beingWritten_;
    }
    // Only the signed-in account's recordings go to the back end, under its credentials.
    const auto account = signedInAccount().userID;
    for (const auto& row : store.recordConfigurations()) {
        const auto id = std::to_string(row.objectID);
        if (sessionOf(row.objectID) || beingWritten.contains(row.objectID)) continue;
        const auto stored = store.s3VideoOf(row.objectID);
        auto video = stored;
        if (video && !isUsableRegistration(*video)) {
            // A record without a usable bucket or ids cannot take the chunks (an earlier version
            // stored such answers): the recording is registered again.
            platform::log(platform::LogLevel::warning, "uploads",
                          "recording " + id + " has a video record the upload cannot use; registering it again");
            video.reset();
        }
        const auto status = video ? store.uploadStatusOf(video->objectID) : std::nullopt;
        if (status && status->isRecordingCancelled) continue;
        const bool compressStarted = status && status->isCompressStarted;
        const bool uploaded = status && status->isUploaded;
        if (!compressStarted) {
            // A run that ended while writing a chunk: what it wrote of it becomes its last chunk.
            ChunkRecovery::recoverChunks(coreData(), row);
        }
        const auto chunks = store.videoChunks(row.objectID);
        if (status && status->isCompressFinished) {
            // The video is in its owner's account; only the local copy is left to make.
            finishProcessedRecording(row, chunks, delegate);
            continue;
        }
        if (!isOwnedBy(row, account)) {
            // Another account's recording (or one nobody can say whose it is) is never sent under
            // this account's credentials, nor destroyed: it waits, whole, for its owner.
            platform::log(platform::LogLevel::info, "uploads",
                          "recording " + id + " waits for " + (row.ownerUserID ? "its account" : "its unknown owner") +
                              " to sign in");
            if (auto target = delegate.lock()) target->recordingWaitsForOwner(row);
            continue;
        }
        if (chunks.empty()) {
            discardRecordingWithoutChunks(row, stored);
            continue;
        }
        std::vector<platform::VideoChunk> pending;
        std::int64_t chunkCount = 0;
        for (const auto& chunk : chunks) {
            chunkCount = std::max<std::int64_t>(chunkCount, chunk.fileOffset);
            if (!chunk.isUploaded) pending.push_back(chunk);
        }
        std::error_code error;
        if (std::any_of(pending.begin(), pending.end(),
                        [&](const auto& chunk) { return !std::filesystem::is_regular_file(chunk.fileURL, error); })) {
            platform::log(platform::LogLevel::warning, "uploads",
                          "recording " + id + " is not resumed: chunk files are missing");
            continue;
        }

        auto session = makeSession(row, delegate);
        session->video = video;
        session->chunkCount = chunkCount;
        if (video) session->uploadID = S3ChunkedUploader::uploadIDOf(*video);
        addSession(session, false);
        ++resumed;
        platform::log(platform::LogLevel::info, "uploads",
                      "resuming recording " + id + " with " + std::to_string(pending.size()) + " of " +
                          std::to_string(chunkCount) + " chunks to send");

        if (compressStarted) {
            // Compress was sent (it is noted before it goes): follow it to its end. Every chunk
            // is up, which the delegate hears as for any finished upload.
            if (auto target = session->delegate.lock()) target->uploadDidFinish(row);
            session->operationID = std::to_string(video->assetID);
            session->pollByAssetID = true;
            session->awaitingFirstStatus = true;
            pollProcessingStatus(session);
        } else if (video && (pending.empty() || uploaded)) {
            // Every chunk is up (perhaps not yet noted): the compress request is next.
            didFinishUploadingChunks(session, session->uploadID, chunkCount);
        } else {
            session->uploader->restoreChunks(std::move(pending), chunkCount);
            if (!video) {
                registerVideo(session);
            } else {
                session->uploader->setS3Video(video);
            }
        }
    }
    return resumed;
}

} // namespace ov
