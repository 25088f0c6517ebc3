#pragma once

#include "backend/Response.h"
#include "backend/Video.h"
#include "platform/objectstore/S3Client.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov {

// Puts a picture the user imports for a template card into the object store. The back end
// registers the picture first (POST "video/import_media_for_product_review" with "local_file",
// `VideoTemplatesRequestManager::importLocalFile`); its answer names where the bytes go (the
// first record's bucket and key), and `importImage` puts them there in one request.
//
// Made with `make` and shared; the caller keeps it as long as the import should go on: the put
// on its way holds it weakly, and once it is released the result is dropped. Every callback runs
// on the main thread.
class ImageImporter final : public std::enable_shared_from_this<ImageImporter> {
public:
    struct Environment {
        std::function<std::unique_ptr<platform::S3Client>()> makeAWSClient; // the user's identity when empty
    };

    static std::shared_ptr<ImageImporter> make(Environment environment = {});
    ~ImageImporter();
    ImageImporter(const ImageImporter&) = delete;
    ImageImporter& operator=(const ImageImporter&) = delete;

    // The registration's answer: a failure is passed on to `completion`; an empty list, or a
    // first record without bucket or key, fails with the data error. Otherwise `targetReceived`
    // gets that record, the bytes are put under its bucket and key, and `completion` gets true
    // or the put's error.
    void importImage(const Result<std::vector<Video>>& answer, std::string bytes,
                     std::function<void(const Video&)> targetReceived, std::function<void(Result<bool>)> completion);
    // Puts the bytes to the record's bucket and key again (after a failed put).
    void uploadFile(const Video& target, std::string bytes, std::function<void(Result<bool>)> completion);

    // The content type of a picture, from its first bytes (PNG, JPEG, GIF, BMP; else bytes).
    static std::string contentType(const std::string& bytes);

private:
    explicit ImageImporter(Environment environment);

    Environment environment_;
    std::unique_ptr<platform::S3Client> awsClient_;
};

} // namespace ov
