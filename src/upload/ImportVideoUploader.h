#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "backend/Response.h"
#include "platform/objectstore/S3Client.h"
#include "platform/store/StoreEntities.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ov {

class CoreDataManager;
class S3NetworkRequestManager;

// A video file the user brings in from disk.
struct ImportedVideoFile {
    std::filesystem::path file; // only ever read: never changed, moved or removed
    std::string description;
    bool recordFromMobile = false;
    bool fromVideoTemplateCard = false;
};

// Puts an existing video file into the object store for the back end: registers it ("video/import"),
// sends the file to the bucket and key of the answer (one put streamed from disk, a multipart
// upload of 5 MiB parts above that size, never the whole file in memory), asks the back end to
// convert it and follows its processing status to the end.
//
// Made with `make` and shared; the caller keeps it as long as the import should go on: the
// pending work holds it weakly, and once it is released the chain stops without a word (the
// transfer on its way is cancelled). Every callback runs on the main thread.
class ImportVideoUploader final : public std::enable_shared_from_this<ImportVideoUploader> {
public:
    struct Callbacks {
        // The registration's answer: the import's video row (bucket, key, asset), or why not.
        std::function<void(Result<platform::S3Video>)> registered;
        // The transfer is under way (once per upload).
        std::function<void()> uploadStarted;
        // The fraction of the file sent, 0...1.
        std::function<void(double fraction)> progress;
        // The file could not be read or the transfer failed for good: nothing was converted.
        // `uploadFile` with the registered row tries again.
        std::function<void(const OVError& error)> putFailed;
        // Each processing-status answer.
        std::function<void(const AWSVideoProcessingStatus& status)> status;
        // The end: true once processing succeeded; the convert request's, a poll's or the
        // processing's failure otherwise.
        std::function<void(Result<bool>)> completion;
    };

    struct Environment {
        CoreDataManager* coreDataManager = nullptr;                            // the shared store when empty
        std::function<std::unique_ptr<platform::S3Client>()> makeAWSClient;    // the user's identity when empty
        std::function<std::shared_ptr<S3NetworkRequestManager>()> makeBackend; // a fresh one when empty
        std::uint64_t partSize = 5 * 1024 * 1024;                              // files above it go in parts
    };

    static std::shared_ptr<ImportVideoUploader> make();
    static std::shared_ptr<ImportVideoUploader> make(Environment environment);
    ~ImportVideoUploader();
    ImportVideoUploader(const ImportVideoUploader&) = delete;
    ImportVideoUploader& operator=(const ImportVideoUploader&) = delete;

    // Registers the file (its name, its size as text ("5.2 MB"), the description and the two flags), then
    // uploads it as `uploadFile` does. A file that cannot be read is refused before anything
    // is sent: registered(data error).
    void importVideo(ImportedVideoFile file, Callbacks callbacks);

    // Uploads a registered import again (after `putFailed` or a failed conversion): the row's
    // `url` (the file's path), `bucketID` and `deliveryToken` (the key) name what goes where.
    void uploadFile(platform::S3Video video, Callbacks callbacks);

    // The content type an imported file is stored with, from its extension.
    static std::string contentType(const std::filesystem::path& file);

private:
    explicit ImportVideoUploader(Environment environment);
    CoreDataManager& coreData() const;
    void converted(const platform::S3Video& video, Response<std::string> answer, std::shared_ptr<Callbacks> callbacks);
    void polled(const Response<AWSVideoProcessingStatus>& answer, const std::shared_ptr<Callbacks>& callbacks);

    Environment environment_;
    std::shared_ptr<S3NetworkRequestManager> videoRequestManager_;
    std::unique_ptr<platform::S3Client> awsClient_;
};

} // namespace ov
