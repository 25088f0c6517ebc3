/*
 * Takes a video file chosen by the user through registration, transfer to the object store,
 * conversion and status answers. Each stage starts from the answer to the one before: importVideo
 * registers the file, uploadFile sends it, converted asks for the processing status and polled
 * reports it. Pending steps hold the uploader weakly, so releasing it ends the chain. Failures are
 * reported by stage: registered for the file check and registration, putFailed for the transfer,
 * completion for conversion and processing.
 */
#include "upload/ImportVideoUploader.h"

#include "foundation/OVFileManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/AWSClientSettings.h"
#include "upload/CoreDataManager.h"
#include "upload/S3NetworkRequestManager.h"
#include "upload/S3UploadManager.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace ov {

namespace {

// Runs `work` on the main thread with the uploader, when it still exists by then.
template <typename Work> void onMain(std::weak_ptr<ImportVideoUploader> weak, Work work) {
    // The weak reference is locked when the work runs, not when it is queued, and the resulting
    // strong one keeps the uploader alive until the work returns.
    platform::MainQueue::async([weak = std::move(weak), work = std::move(work)]() mutable {
        if (auto self = weak.lock()) work(*self);
    });
}

// Opening the file matters because a regular file with a known size may still deny reading. The
// error_code overloads report failure without throwing, and size is written only when every check
// has passed.
bool isReadableFile(const std::filesystem::path& file, std::uint64_t* size) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || error) return false;
    const auto bytes = std::filesystem::file_size(file, error);
    if (error || !std::ifstream(file, std::ios::binary).good()) return false;
    if (size) *size = bytes;
    return true;
}

} // namespace

std::shared_ptr<ImportVideoUploader> ImportVideoUploader::make() { return make(Environment{}); }

std::shared_ptr<ImportVideoUploader> ImportVideoUploader::make(Environment environment) {
    return std::shared_ptr<ImportVideoUploader>(new ImportVideoUploader(std::move(environment)));
}

ImportVideoUploader::ImportVideoUploader(Environment environment) : environment_(std::move(environment)) {
    videoRequestManager_ =
        environment_.makeBackend ? environment_.makeBackend() : std::make_shared<S3NetworkRequestManager>();
    // The back-end client gets the same manager that coreData() returns, so an import's row is
    // deleted through the manager the client was given.
    if (environment_.coreDataManager) videoRequestManager_->setCoreDataManager(environment_.coreDataManager);
}

ImportVideoUploader::~ImportVideoUploader() {
    // Requests are cancelled before the store client is shut down. Answers that still arrive find
    // the weak reference expired and start no further stage.
    videoRequestManager_->cancelAllRequests();
    // The transfer on its way is cancelled; nobody waits for the client to end.
    if (awsClient_) shutDownAWSClient(std::move(awsClient_));
}

CoreDataManager& ImportVideoUploader::coreData() const {
    return environment_.coreDataManager ? *environment_.coreDataManager : CoreDataManager::shared();
}

std::string ImportVideoUploader::contentType(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Lower-casing makes "CLIP.MOV" give ".mov" and so video/quicktime. The unsigned char
    // parameter is needed because std::tolower is undefined for negative values, which plain char
    // can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mp4" || extension == ".m4v") return "video/mp4";
    if (extension == ".mov") return "video/quicktime";
    if (extension == ".webm") return "video/webm";
    if (extension == ".mkv") return "video/x-matroska";
    if (extension == ".avi") return "video/x-msvideo";
    return "application/octet-stream";
}

void ImportVideoUploader::importVideo(ImportedVideoFile file, Callbacks callbacks) {
    std::uint64_t size = 0;
    // Checked before registering, so an unreadable file does not leave a registration behind with
    // nothing to send. When the size text cannot be made for a readable file, "2MB" is sent in its
    // place.
    if (!isReadableFile(file.file, &size)) {
        platform::log(platform::LogLevel::warning, "import", "the chosen file cannot be read");
        if (callbacks.registered) callbacks.registered(Result<platform::S3Video>::failure(OVError::dataError()));
        return;
    }
    std::weak_ptr<ImportVideoUploader> weak = weak_from_this();
    // The back end takes the size as the text a file manager shows ("5.2 MB").
    videoRequestManager_->importVideo(
        file.file.filename().string(), OVFileManager::fileSizeText(file.file).value_or("2MB"), file.description,
        file.recordFromMobile, file.fromVideoTemplateCard, std::nullopt,
        [weak, path = file.file.string(), callbacks = std::move(callbacks)](Response<platform::S3Video> answer) {
            if (const auto* error = answer.result.error()) {
                if (callbacks.registered) callbacks.registered(Result<platform::S3Video>::failure(*error));
                return;
            }
            platform::S3Video video = *answer.result.value();
            // From here on url holds the local path, which uploadFile opens as its source. The
            // caller receives the record in this form and can pass it to uploadFile again after a
            // failed put.
            video.url = path;
            if (callbacks.registered) callbacks.registered(Result<platform::S3Video>::success(video));
            // The lock comes after the registered callback, so a caller that releases the uploader
            // there stops the transfer from starting. The callback itself runs even if the
            // uploader is already gone.
            if (auto self = weak.lock()) self->uploadFile(std::move(video), callbacks);
        });
}

void ImportVideoUploader::uploadFile(platform::S3Video video, Callbacks callbacksIn) {
    // One shared set of callbacks serves the progress, result, conversion and status steps, which
    // outlive this call.
    auto callbacks = std::make_shared<Callbacks>(std::move(callbacksIn));
    auto fail = [&callbacks](const OVError& error) {
        if (callbacks->putFailed) callbacks->putFailed(error);
    };
    if (!video.url || !video.bucketID || !video.deliveryToken || video.deliveryToken->empty()) {
        platform::log(platform::LogLevel::warning, "import", "the registration named no file, bucket or key");
        fail(OVError::dataError());
        return;
    }
    const std::filesystem::path file(*video.url);
    std::uint64_t size = 0;
    // Tested again because the file may have been moved or removed since registration, or before a
    // repeated call. The size read here decides how the file is sent.
    if (!isReadableFile(file, &size)) {
        platform::log(platform::LogLevel::warning, "import", "the file to upload cannot be read");
        fail(OVError::dataError());
        return;
    }
    if (!awsClient_)
        awsClient_ = environment_.makeAWSClient ? environment_.makeAWSClient() : S3UploadManager::makeAWSClient();

    std::weak_ptr<ImportVideoUploader> weak = weak_from_this();
    // Progress and the result arrive on the client's threads and move to the main thread.
    auto progress = [weak, callbacks](std::uint64_t sent, std::uint64_t total) {
        // A total of zero gives no fraction and would divide by zero. Otherwise 5 of 20 bytes sent
        // is reported as 0.25.
        if (!callbacks->progress || total == 0) return;
        const double fraction = static_cast<double>(sent) / static_cast<double>(total);
        onMain(weak, [callbacks, fraction](ImportVideoUploader&) { callbacks->progress(fraction); });
    };
    // The record is captured by value because its asset details are needed for the conversion
    // request, and its object ID for deleting the row, long after this call has returned.
    auto finished = [weak, callbacks, video](platform::ObjectStoreResult<platform::UploadResult> result) {
        onMain(weak, [callbacks, video, result = std::move(result)](ImportVideoUploader& self) {
            if (const auto* error = result.error()) {
                platform::log(platform::LogLevel::warning, "import", "the upload failed");
                if (callbacks->putFailed) callbacks->putFailed(S3UploadManager::makeError(*error));
                return;
            }
            // The conversion's answer comes later still, so it gets a weak reference of its own;
            // the strong one behind self lasts only for this piece of work.
            std::weak_ptr<ImportVideoUploader> weakSelf = self.weak_from_this();
            self.videoRequestManager_->convertVideo(video, false, true,
                                                    [weakSelf, video, callbacks](Response<std::string> answer) {
                                                        if (auto alive = weakSelf.lock()) {
                                                            alive->converted(video, std::move(answer), callbacks);
                                                        }
                                                    });
        });
    };
    // Only a file larger than one part is split. With a part size of 8 MiB, for instance, a file
    // of exactly 8 MiB goes as a single put and one byte more makes it a multipart upload.
    if (size > environment_.partSize) {
        platform::MultipartUploadRequest request;
        request.bucket = *video.bucketID;
        // The delivery token serves as the object key; CoreDataManager::fillImportedS3Video fills
        // it from "upload_key".
        request.key = *video.deliveryToken;
        request.filePath = file;
        request.partSize = environment_.partSize;
        request.contentType = contentType(file);
        awsClient_->multipartUpload(std::move(request), std::move(progress), std::move(finished));
    } else {
        platform::PutObjectRequest request;
        request.bucket = *video.bucketID;
        request.key = *video.deliveryToken;
        request.filePath = file;
        request.contentType = contentType(file);
        awsClient_->putObject(std::move(request), std::move(progress), std::move(finished));
    }
    // Reached only once the client has been given the request; the early failures above call
    // putFailed without it.
    if (callbacks->uploadStarted) callbacks->uploadStarted();
}

void ImportVideoUploader::converted(const platform::S3Video& video, Response<std::string> answer,
                                    std::shared_ptr<Callbacks> callbacks) {
    // The import's row has done its work once the back end has answered the conversion.
    coreData().deleteObjects({{platform::StoreEntity::s3Video, video.objectID}}, true);
    // The row is deleted before this test, so it goes whether the conversion was accepted or
    // refused. A failed put does not get here and leaves the row in place.
    if (const auto* error = answer.result.error()) {
        if (callbacks->completion) callbacks->completion(Result<bool>::failure(*error));
        return;
    }
    std::weak_ptr<ImportVideoUploader> weak = weak_from_this();
    // The text in the conversion's answer identifies the job whose status is asked for.
    videoRequestManager_->fetchProcessingStatus(*answer.result.value(), false,
                                                [weak, callbacks](Response<AWSVideoProcessingStatus> status) {
                                                    if (auto self = weak.lock()) self->polled(status, callbacks);
                                                });
}

void ImportVideoUploader::polled(const Response<AWSVideoProcessingStatus>& answer,
                                 const std::shared_ptr<Callbacks>& callbacks) {
    // A null value means the request itself failed, which differs from an answer saying that the
    // conversion failed; only the first carries an error to pass on.
    const auto* status = answer.result.value();
    if (!status) {
        if (callbacks->completion) callbacks->completion(Result<bool>::failure(*answer.result.error()));
        return;
    }
    // Reported before completion, so the caller sees the final status first. A status that is
    // neither success nor failed stops here and leaves the import open.
    if (callbacks->status) callbacks->status(*status);
    if (status->status == AWSVideoConvertionStatus::success) {
        if (callbacks->completion) callbacks->completion(Result<bool>::success(true));
    } else if (status->status == AWSVideoConvertionStatus::failed) {
        // A conversion that failed ends the import: the caller is told instead of waiting on.
        const std::string message = status->processingMessage.empty() ? std::string("The video could not be converted.")
                                                                      : status->processingMessage;
        if (callbacks->completion)
            callbacks->completion(Result<bool>::failure(OVError(message, ErrorType::general, 0)));
    }
}

} // namespace ov
