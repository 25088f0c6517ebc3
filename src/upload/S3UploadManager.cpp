/*
 * Wires chunked uploaders to plain callbacks and builds object-store clients whose credentials
 * come from a replaceable, process-wide token source. An uploader's two possible endings, success
 * and error, are folded into one completion, with store errors translated by makeError() on the
 * way. The token source factory is shared state behind a mutex and should be set before the first
 * client is made.
 */
#include "upload/S3UploadManager.h"

#include "platform/dispatch/MainQueue.h"

#include <mutex>

namespace ov {

namespace {

std::mutex factoryMutex;
// A local static is built on first use, so the factory is ready even for code that runs during
// static initialisation. Callers hold factoryMutex while they use the reference.
FederatedTokenSourceFactory& tokenSourceFactory() {
    static FederatedTokenSourceFactory factory;
    return factory;
}

// Stands in while nobody has said where the token comes from: every request for credentials
// fails as the back end does for a user who is not signed in.
class NoTokenSource final : public FederatedTokenSource {
public:
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override {
        platform::MainQueue::async([completion = std::move(completion)] {
            completion(OVError("The user is not signed in.", ErrorType::invalidAuthToken, 0));
        });
    }
};

} // namespace

std::shared_ptr<S3ChunkedUploader> S3UploadManager::makeChunkedUploader(
    const platform::RecordConfiguration& recordConfiguration, std::function<void(double)> progress,
    std::function<void(ChunkedUploadResult)> completion, ChunkedUploaderEnvironment environment) {
    auto uploader = S3ChunkedUploader::make(recordConfiguration, std::move(environment));
    uploader->setProgressHandler([progress = std::move(progress)](double fraction) {
        if (progress) progress(fraction);
    });
    // Both end handlers need the same completion, so it is moved once into shared ownership
    // instead of being copied. It may be empty, hence the check before each call.
    auto shared = std::make_shared<std::function<void(ChunkedUploadResult)>>(std::move(completion));
    uploader->setDidFinishedUploadingVideo([shared](std::int32_t uploadID, std::int64_t chunkCount) {
        if (*shared) (*shared)(ChunkedUploadSuccess{uploadID, chunkCount});
    });
    uploader->setDidEncounteredError([shared](const platform::ObjectStoreError& error) {
        if (*shared) (*shared)(makeError(error));
    });
    return uploader;
}

OVError S3UploadManager::makeError(const platform::ObjectStoreError& error) {
    // The pointer form of any_cast gives null for another type or an empty value instead of
    // throwing.
    if (const auto* backEnd = std::any_cast<OVError>(&error.underlying)) return *backEnd;
    // A transport code wins over the HTTP status: 0 with status 503 gives 503, 7 with status 503
    // gives 7.
    const std::int64_t code = error.transportCode != 0 ? error.transportCode : error.httpStatus;
    return OVError::fromPlatformError(error.description(), code, error.detail);
}

void S3UploadManager::setFederatedTokenSourceFactory(FederatedTokenSourceFactory factory) {
    std::lock_guard lock(factoryMutex);
    tokenSourceFactory() = std::move(factory);
}

std::unique_ptr<platform::S3Client> S3UploadManager::makeAWSClient() {
    FederatedTokenSourceFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the client is built without holding the lock. A factory set later
        // therefore affects only clients made after it.
        factory = tokenSourceFactory();
    }
    if (!factory) factory = [] { return std::make_shared<NoTokenSource>(); };
    // The qualification is needed: inside the class the plain name would find this member
    // function, not the free one.
    return ov::makeAWSClient(AWSClientSettings::current(), std::move(factory));
}

} // namespace ov
