#include "upload/S3ChunkedUploader.h"

#include "foundation/OVError.h"
#include "platform/Log.h"
#include "upload/AWSClientSettings.h"
#include "upload/CoreDataManager.h"
#include "upload/S3UploadManager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace ov {

using platform::ObjectStoreError;

std::shared_ptr<S3ChunkedUploader> S3ChunkedUploader::make(platform::RecordConfiguration recordConfiguration,
                                                           ChunkedUploaderEnvironment environment) {
    return std::shared_ptr<S3ChunkedUploader>(
        new S3ChunkedUploader(std::move(recordConfiguration), std::move(environment)));
}

static ChunkedUploaderEnvironment completed(ChunkedUploaderEnvironment environment) {
    if (!environment.coreDataManager) environment.coreDataManager = &CoreDataManager::shared();
    if (!environment.networkObserver) environment.networkObserver = &NetworkObserver::shared();
    if (!environment.makeAWSClient) environment.makeAWSClient = &S3UploadManager::makeAWSClient;
    return environment;
}

S3ChunkedUploader::S3ChunkedUploader(platform::RecordConfiguration configuration, ChunkedUploaderEnvironment env)
    : environment(completed(std::move(env))),
      monitor(environment.networkObserver->pathMonitor()),
      recordConfiguration(std::move(configuration)),
      uploadQueue(std::make_unique<platform::SerialQueue>(queueLabel)) {}

S3ChunkedUploader::~S3ChunkedUploader() {
    // Queued tasks find the uploader gone and do nothing; the transfer in flight is cancelled.
    uploadQueue.reset();
    shutDownAWSClient(std::move(awsClient));
}

void S3ChunkedUploader::onQueue(std::function<void(S3ChunkedUploader&)> task) {
    uploadQueue->async([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

// --- Public calls: each waits for the queue, so its effect is in place when it returns.

void S3ChunkedUploader::addVideoChunk(const std::string& fileURL, bool isLast) {
    // The writer hands chunks over on its own queue, which must not wait for a transfer being
    // started or a store write: the chunk is taken in on the uploader's queue, in the order of
    // the calls, and every later call finds it there.
    uploadQueue->async([weak = weak_from_this(), fileURL, isLast] {
        if (auto self = weak.lock()) self->takeVideoChunk(fileURL, isLast);
    });
}

void S3ChunkedUploader::takeVideoChunk(const std::string& fileURL, bool isLast) {
    if (videoChunksCount >= std::numeric_limits<std::int16_t>::max()) {
        platform::log(platform::LogLevel::warning, "uploader",
                      "chunk " + std::to_string(videoChunksCount + 1) +
                          " is past the highest chunk number and stays local: " + fileURL);
        canFinishUploading = canFinishUploading || isLast;
        return;
    }
    const auto number = static_cast<std::int16_t>(videoChunksCount + 1);
    auto row = environment.coreDataManager->createVideoChunk(fileURL, number, recordConfiguration.objectID);
    if (!row) {
        // The store could not keep the row (the store logged why): the chunk is still uploaded.
        row = platform::VideoChunk{0, fileURL, number, false, 0, recordConfiguration.objectID};
    }
    videoChunksCount = number;
    uploadableVideoChunks.enqueue(std::make_shared<platform::VideoChunk>(std::move(*row)));
    canFinishUploading = isLast;
    uploadNextChunk();
}

std::int64_t S3ChunkedUploader::finishAddingChunks() {
    std::int64_t count = 0;
    uploadQueue->sync([&] {
        count = videoChunksCount;
        if (canFinishUploading || count == 0) return;
        canFinishUploading = true;
        // Every chunk may be up already: nothing else would report the end.
        if (successfullyUploadedChunksCount == videoChunksCount && didFinishedUploadingVideo) {
            didFinishedUploadingVideo(uploadID.value_or(0), videoChunksCount);
        }
    });
    return count;
}

void S3ChunkedUploader::restoreChunks(std::vector<platform::VideoChunk> pending, std::int64_t chunkCount) {
    uploadQueue->sync([&] {
        videoChunksCount = chunkCount;
        successfullyUploadedChunksCount = chunkCount - static_cast<std::int64_t>(pending.size());
        for (auto& chunk : pending) {
            uploadableVideoChunks.enqueue(std::make_shared<platform::VideoChunk>(std::move(chunk)));
        }
        canFinishUploading = true;
        uploadNextChunk();
    });
}

void S3ChunkedUploader::setS3Video(std::optional<platform::S3Video> video) {
    uploadQueue->sync([&] {
        s3Video = std::move(video);
        if (!s3Video) return;
        bucketID = s3Video->bucketID;
        uploadID = uploadIDOf(*s3Video);
        if (!bucketID || bucketID->empty()) {
            platform::log(platform::LogLevel::error, "uploader",
                          "the video record names no bucket; nothing is uploaded");
        }
        uploadNextChunk();
    });
}

void S3ChunkedUploader::retryUpload() {
    uploadQueue->sync([&] {
        // Transfers in flight go on with their client: shutting it down would fail chunks that
        // were on their way. A failure not reported yet is then dropped, as retried.
        if (isUploadInProgress) {
            if (!isUploadFailed) return;
            unreportedFailure.reset();
        } else {
            rebuildClient();
        }
        isUploadFailed = false;
        uploadNextChunk();
    });
}

void S3ChunkedUploader::cancelUpload() { stop(true); }

void S3ChunkedUploader::stopUpload() { stop(false); }

void S3ChunkedUploader::stop(bool forgetRecording) {
    uploadQueue->sync([&] {
        isUploadCancelled = true;
        if (forgetRecording && recordConfiguration.objectID != 0) {
            environment.coreDataManager->deleteObjects(
                {{platform::StoreEntity::recordConfiguration, recordConfiguration.objectID}}, true);
        }
        videoChunksCount = 0;
        canFinishUploading = false;
        progressHandler = nullptr;
        didFinishedUploadingVideo = nullptr;
        didEncounteredError = nullptr;
        failedChunks.removeAll();
        uploadableVideoChunks.removeAll();
        s3Video.reset();
        unreportedFailure.reset();
        if (!currentUploadRequests.empty()) {
            // The transfers end with cancelled results, which only clear the cancel flag.
            for (auto& [transfer, pending] : currentUploadRequests) shutDownAWSClient(pending.client);
            shutDownAWSClient(std::move(awsClient));
            cancelledTransfers += currentUploadRequests.size();
            currentUploadRequests.clear();
            isUploadInProgress = false;
        }
    });
}

void S3ChunkedUploader::setProgressHandler(ProgressHandler handler) {
    uploadQueue->sync([&] { progressHandler = std::move(handler); });
}

void S3ChunkedUploader::setDidFinishedUploadingVideo(FinishedHandler handler) {
    uploadQueue->sync([&] { didFinishedUploadingVideo = std::move(handler); });
}

void S3ChunkedUploader::setDidEncounteredError(ErrorHandler handler) {
    uploadQueue->sync([&] { didEncounteredError = std::move(handler); });
}

S3ChunkedUploader::Snapshot S3ChunkedUploader::snapshot() {
    Snapshot state;
    uploadQueue->sync([&] {
        state = {videoChunksCount,   successfullyUploadedChunksCount,
                 canFinishUploading, isUploadInProgress,
                 isUploadCancelled,  isUploadFailed,
                 bucketID,           uploadID};
    });
    return state;
}

std::string S3ChunkedUploader::objectKey(std::int32_t uploadID, std::int16_t fileOffset) {
    char key[64];
    std::snprintf(key, sizeof key, keyFormat, static_cast<int>(uploadID), static_cast<int>(fileOffset));
    return key;
}

std::int32_t S3ChunkedUploader::uploadIDOf(const platform::S3Video& video) {
    return video.uploadScreenID ? video.screenID : video.webcamID;
}

bool S3ChunkedUploader::isCredentialFailure(const ObjectStoreError& error) {
    // The identity provider passes the back end's own error through unchanged.
    return std::any_cast<OVError>(&error.underlying) != nullptr;
}

// --- On the queue.

void S3ChunkedUploader::uploadNextChunk() {
    if (!monitor.isNetworkAvailable()) {
        // One registration however often this runs.
        monitor.removeObserver(this);
        monitor.addObserver(weak_from_this(), [weak = weak_from_this()](bool available, NetworkStatus) {
            if (auto self = weak.lock()) self->networkStatusChanged(available);
        });
        return;
    }
    if (isUploadFailed || !s3Video || !bucketID || bucketID->empty()) return;
    const auto limit = static_cast<std::size_t>(std::max(1, environment.maxChunksInFlight));
    while (currentUploadRequests.size() < limit) {
        auto next = uploadableVideoChunks.dequeue();
        if (!next) next = failedChunks.dequeue();
        if (!next) return;
        uploadChunk(*next);
    }
}

void S3ChunkedUploader::networkStatusChanged(bool available) {
    // Called on the monitor's queue; the uploader's state lives on its own.
    if (!available) return;
    onQueue([](S3ChunkedUploader& self) {
        self.monitor.removeObserver(&self);
        self.uploadNextChunk();
    });
}

void S3ChunkedUploader::uploadChunk(const ChunkRef& chunk) {
    // A chunk already up is skipped; the caller goes on with the next one.
    if (chunk->isUploaded) return;
    failedChunks.removeFirst([&](const ChunkRef& queued) { return queued == chunk; });
    platform::MultipartUploadRequest request;
    request.bucket = *bucketID;
    request.key = objectKey(*uploadID, chunk->fileOffset);
    request.filePath = chunk->fileURL;
    // A chunk of the usual size goes up as a single part: the multipart upload then costs one
    // request for its bytes instead of one for every 5 MiB and a small remainder.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(request.filePath, sizeError);
    request.partSize = !sizeError && size > partSize && size <= onePartLimit ? size : partSize;
    request.contentType.clear(); // no content type, as for every chunk object
    request.abortOnFailure = true;
    isUploadInProgress = true;
    // Already on the upload queue: the transfer starts from here.
    startMultipartUpload(std::move(request), chunk);
}

void S3ChunkedUploader::startMultipartUpload(platform::MultipartUploadRequest request, const ChunkRef& chunk) {
    const std::uint64_t transfer = ++transfersStarted;
    const auto& running = client();
    currentUploadRequests[transfer] = PendingUpload{chunk, request.key, running, 0.0};
    const std::weak_ptr<S3ChunkedUploader> weak = weak_from_this();
    running->multipartUpload(
        std::move(request),
        [weak, transfer](std::uint64_t sent, std::uint64_t total) {
            const double fraction = total == 0 ? 1.0 : static_cast<double>(sent) / static_cast<double>(total);
            if (auto self = weak.lock()) {
                self->onQueue(
                    [transfer, fraction](S3ChunkedUploader& uploader) { uploader.reportProgress(transfer, fraction); });
            }
        },
        [weak, transfer](platform::ObjectStoreResult<platform::UploadResult> result) {
            if (auto self = weak.lock()) {
                self->onQueue([result = std::move(result), transfer](S3ChunkedUploader& uploader) {
                    uploader.handleChunkUploadResult(result, transfer);
                });
            }
        });
}

void S3ChunkedUploader::reportProgress(std::uint64_t transfer, double fraction) {
    const auto found = currentUploadRequests.find(transfer);
    if (found == currentUploadRequests.end()) return;
    found->second.fraction = fraction;
    if (isUploadCancelled || !progressHandler || videoChunksCount == 0) return;
    // The chunks on their way count with the part of them sent.
    double sent = static_cast<double>(successfullyUploadedChunksCount);
    for (const auto& [number, pending] : currentUploadRequests) sent += pending.fraction;
    progressHandler(sent / static_cast<double>(videoChunksCount));
}

void S3ChunkedUploader::handleChunkUploadResult(const platform::ObjectStoreResult<platform::UploadResult>& result,
                                                std::uint64_t transfer) {
    const auto found = currentUploadRequests.find(transfer);
    if (found == currentUploadRequests.end()) {
        // A transfer a cancel stopped: its result only clears the cancel flag, once the last
        // of them has come.
        if (cancelledTransfers > 0 && --cancelledTransfers == 0) isUploadCancelled = false;
        return;
    }
    const PendingUpload ended = std::move(found->second);
    currentUploadRequests.erase(found);
    isUploadInProgress = !currentUploadRequests.empty();
    const ChunkRef& chunk = ended.chunk;

    if (result.isSuccess()) {
        ++successfullyUploadedChunksCount;
        chunk->isUploaded = true;
        if (chunk->objectID != 0) {
            environment.coreDataManager->coreDataDefault().setChunkUploaded(chunk->objectID, true);
        }
        if (successfullyUploadedChunksCount == videoChunksCount && canFinishUploading) {
            if (didFinishedUploadingVideo) didFinishedUploadingVideo(uploadID.value_or(0), videoChunksCount);
        } else {
            transferEnded();
        }
        return;
    }

    const auto& error = *result.error();
    platform::log(platform::LogLevel::warning, "uploader",
                  "chunk " + std::to_string(chunk->fileOffset) + " failed: " + error.description() +
                      (error.detail.empty() ? "" : " (" + error.detail + ")"));
    ++chunk->failureCount;
    failedChunks.enqueue(chunk);
    // A client is rebuilt once: transfers that ran on one already replaced fail the same way.
    if (isCredentialFailure(error) && ended.client == awsClient) rebuildClient();
    if (chunk->failureCount >= failureLimit) {
        // Nothing new starts; a retry tries this chunk again from a count of 0. The first
        // failure to reach the limit is the one reported.
        chunk->failureCount = 0;
        isUploadFailed = true;
        if (!unreportedFailure) unreportedFailure = error;
    }
    storeFailureCount(*chunk);
    transferEnded();
}

void S3ChunkedUploader::transferEnded() {
    if (!isUploadFailed) {
        uploadNextChunk();
        return;
    }
    // The failure is reported with no transfer in flight, so a retry finds nothing running.
    if (!isUploadInProgress && unreportedFailure) {
        const auto error = std::move(*unreportedFailure);
        unreportedFailure.reset();
        if (didEncounteredError) didEncounteredError(error);
    }
}

const std::shared_ptr<platform::S3Client>& S3ChunkedUploader::client() {
    if (!awsClient) awsClient = environment.makeAWSClient();
    return awsClient;
}

void S3ChunkedUploader::rebuildClient() {
    auto replaced = std::move(awsClient);
    awsClient = environment.makeAWSClient();
    // Transfers still running on the old client end there; it goes with the last of them.
    const bool inUse = std::any_of(currentUploadRequests.begin(), currentUploadRequests.end(),
                                   [&](const auto& entry) { return entry.second.client == replaced; });
    if (!inUse) shutDownAWSClient(std::move(replaced));
}

void S3ChunkedUploader::storeFailureCount(const platform::VideoChunk& chunk) {
    if (chunk.objectID != 0) {
        environment.coreDataManager->coreDataDefault().setChunkFailureCount(chunk.objectID, chunk.failureCount);
    }
}

} // namespace ov
