#pragma once

#include "platform/objectstore/CredentialsProvider.h"
#include "platform/objectstore/ObjectStoreError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov::platform {

struct S3ClientConfiguration {
    std::string region = "us-east-1";
    // Empty: the bucket's own address (with transfer acceleration when `accelerate`). Else a
    // base address such as "http://127.0.0.1:9000", reached path style (tests, ./run.sh).
    std::string endpoint;
    bool accelerate = true;
    std::chrono::milliseconds requestTimeout{30000}; // no byte moved for this long; zero for none
    // Retries with full jitter: before retry n (0-based) a random wait in [0, base * 2^n].
    std::chrono::milliseconds retryBaseDelay{1000};
    int maxRetries = 4;
    // Parts of one multipart upload sent at a time.
    int maxConcurrentParts = 4;
};

struct MultipartUploadRequest {
    std::string bucket;
    std::string key;
    std::filesystem::path filePath;
    std::uint64_t partSize = 5 * 1024 * 1024; // every part but the last has this size
    std::string contentType = "video/mp4";    // empty: the object gets none
    bool abortOnFailure = true;
};

struct PutObjectRequest {
    std::string bucket;
    std::string key;
    std::filesystem::path filePath;
    std::string contentType = "video/mp4";
};

struct UploadResult {
    std::string eTag;
};

struct CompletedPart {
    int partNumber = 0;
    std::string eTag;
};

template <typename T> using ObjectStoreResult = Expected<T, ObjectStoreError>;
using UploadCompletion = std::function<void(ObjectStoreResult<UploadResult>)>;
// Bytes of the file sent so far and the file's size; never goes backwards.
using UploadProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// An S3 client: multipart uploads of a file (each part read once, hashed as it is read and sent
// from memory, signed with its payload hash, a few of them at a time), single puts streamed from a file, the
// retry rule, and an asynchronous shutdown. Requests reuse the connections of one pool.
// Each transfer runs on a thread of its own that ends with it; progress and completions are
// called there (one call at a time per transfer). Several transfers may run at once. Every failure after a multipart upload has started aborts it,
// once, after the parts still on their way have ended.
class S3Client final {
public:
    S3Client(S3ClientConfiguration configuration, std::shared_ptr<CredentialsProvider> credentials);
    ~S3Client(); // shuts down without waiting (as shutdown with no completion)
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    void multipartUpload(MultipartUploadRequest request, UploadProgress progress, UploadCompletion completion);
    void putObject(PutObjectRequest request, UploadProgress progress, UploadCompletion completion);

    // Cancels the transfers in flight (they complete with a cancelled error), then calls
    // `completion` on a thread of its own once every transfer thread has ended. Nobody has to
    // wait for it; the client can be destroyed right after.
    void shutdown(std::function<void()> completion = {});

    // The single requests, with the retry rule; they block the calling thread.
    ObjectStoreResult<std::string> createMultipartUpload(const std::string& bucket, const std::string& key,
                                                         const std::string& contentType);
    ObjectStoreResult<std::string> uploadPart(const std::string& bucket, const std::string& key,
                                              const std::string& uploadId, int partNumber,
                                              const std::filesystem::path& file, std::uint64_t offset,
                                              std::uint64_t length,
                                              const std::function<void(std::uint64_t)>& progress = {});
    ObjectStoreResult<std::string> completeMultipartUpload(const std::string& bucket, const std::string& key,
                                                           const std::string& uploadId,
                                                           const std::vector<CompletedPart>& parts);
    ObjectStoreResult<bool> abortMultipartUpload(const std::string& bucket, const std::string& key,
                                                 const std::string& uploadId);
    ObjectStoreResult<bool> createBucket(const std::string& bucket);
    ObjectStoreResult<std::string> getObject(const std::string& bucket, const std::string& key);

    // Letters, digits, ".", "-" and "_", at most 255 (every name the store has ever accepted);
    // a request for any other bucket fails with "InvalidBucketName" before it is sent.
    static bool isValidBucketName(std::string_view bucket);

    // The address of an object (path style with an endpoint, else the bucket's host).
    std::string objectUrl(const std::string& bucket, const std::string& key) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

} // namespace ov::platform
