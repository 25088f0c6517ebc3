/*
 * Sends a picture's bytes to the object store under the bucket and key that its registration
 * returned. importImage checks the answer and reports the target, then uploadFile writes the bytes
 * to a temporary file, starts one put and brings the result back to the main thread. Failures
 * found before the put reach the completion before the call returns; the put's own result comes
 * later. The store client is made at the first put and reused for later ones.
 */
#include "upload/ImageImporter.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/AWSClientSettings.h"
#include "upload/S3UploadManager.h"

#include <QDir>
#include <QTemporaryFile>

namespace ov {

namespace {

bool startsWith(const std::string& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.compare(0, magic.size(), magic) == 0;
}

} // namespace

// The constructor is private, so the shared pointer is built from a plain new. Shared ownership is
// required: uploadFile takes a weak reference to the importer, which would be empty for an object
// held any other way.
std::shared_ptr<ImageImporter> ImageImporter::make(Environment environment) {
    return std::shared_ptr<ImageImporter>(new ImageImporter(std::move(environment)));
}

ImageImporter::ImageImporter(Environment environment) : environment_(std::move(environment)) {}

ImageImporter::~ImageImporter() {
    // The put on its way is cancelled; nobody waits for the client to end.
    if (awsClient_) shutDownAWSClient(std::move(awsClient_));
}

std::string ImageImporter::contentType(const std::string& bytes) {
    if (startsWith(bytes, "\x89PNG")) return "image/png";
    if (startsWith(bytes, "\xFF\xD8\xFF")) return "image/jpeg";
    // Four bytes cover both GIF signatures, GIF87a and GIF89a. Bytes shorter than a signature do
    // not match it, so empty input ends as application/octet-stream.
    if (startsWith(bytes, "GIF8")) return "image/gif";
    if (startsWith(bytes, "BM")) return "image/bmp";
    return "application/octet-stream";
}

void ImageImporter::importImage(const Result<std::vector<Video>>& answer, std::string bytes,
                                std::function<void(const Video&)> targetReceived,
                                std::function<void(Result<bool>)> completion) {
    if (const auto* error = answer.error()) {
        if (completion) completion(Result<bool>::failure(*error));
        return;
    }
    const auto& records = *answer.value();
    if (records.empty() || !records.front().bucket || !records.front().key) {
        platform::log(platform::LogLevel::warning, "import", "the picture's registration named no bucket or key");
        if (completion) completion(Result<bool>::failure(OVError::dataError()));
        return;
    }
    const Video target = records.front();
    // Called before the put starts, so the caller already holds the record it needs to call
    // uploadFile again should the put fail.
    if (targetReceived) targetReceived(target);
    uploadFile(target, std::move(bytes), std::move(completion));
}

void ImageImporter::uploadFile(const Video& target, std::string bytes, std::function<void(Result<bool>)> completion) {
    auto done = std::make_shared<std::function<void(Result<bool>)>>(std::move(completion));
    auto fail = [done](const OVError& error) {
        if (*done) (*done)(Result<bool>::failure(error));
    };
    // importImage checks only that a key is present, so an empty one gets this far and fails here,
    // after targetReceived has run.
    if (!target.bucket || !target.key || target.key->empty()) {
        fail(OVError::dataError());
        return;
    }
    // The client sends a file: the bytes go to a file of the user's own for the time of the put.
    auto file = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/orbel-video-picture-XXXXXX"));
    // The client reads the file by its name, so buffered bytes must be flushed before the put
    // starts. A short write counts as a failure, which keeps a truncated picture from being sent.
    if (!file->open() || file->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file->flush()) {
        platform::log(platform::LogLevel::warning, "import", "the picture could not be put aside for its upload");
        fail(OVError::dataError());
        return;
    }
    if (!awsClient_) {
        awsClient_ = environment_.makeAWSClient ? environment_.makeAWSClient() : S3UploadManager::makeAWSClient();
    }
    platform::PutObjectRequest request;
    request.bucket = *target.bucket;
    request.key = *target.key;
    request.filePath = file->fileName().toStdString();
    request.contentType = contentType(bytes);
    std::weak_ptr<ImageImporter> weak = weak_from_this();
    // The result arrives on the client's threads and moves to the main thread, where the file goes.
    awsClient_->putObject(std::move(request), nullptr,
                          [weak, done, file](platform::ObjectStoreResult<platform::UploadResult> result) mutable {
                              platform::MainQueue::async([weak, done, file, result = std::move(result)]() mutable {
                                  // Released ahead of the early return, so this hold on the
                                  // temporary file is given up even when the importer is gone and
                                  // the result is dropped.
                                  file.reset();
                                  if (!weak.lock() || !*done) return;
                                  if (const auto* error = result.error()) {
                                      platform::log(platform::LogLevel::warning, "import",
                                                    "the picture's upload failed");
                                      (*done)(Result<bool>::failure(S3UploadManager::makeError(*error)));
                                      return;
                                  }
                                  (*done)(Result<bool>::success(true));
                              });
                          });
}

} // namespace ov
