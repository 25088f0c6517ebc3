#pragma once

#include "foundation/OVError.h"
#include "platform/Expected.h"
#include "platform/objectstore/ObjectStoreError.h"
#include "upload/AWSClientSettings.h"
#include "upload/S3ChunkedUploader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace ov {

// Every chunk is up: the upload id of the keys and the number of chunks.
using ChunkedUploadSuccess = std::pair<std::int32_t, std::int64_t>;
using ChunkedUploadResult = platform::Expected<ChunkedUploadSuccess, OVError>;

// Makes the chunked uploader of a recording. Never instantiated.
class S3UploadManager final {
public:
    S3UploadManager() = delete;

    // An uploader whose progress goes to `progress` and whose end (every chunk up, or a chunk
    // that failed four times) goes to `completion`, on the uploader's queue.
    static std::shared_ptr<S3ChunkedUploader> makeChunkedUploader(
        const platform::RecordConfiguration& recordConfiguration, std::function<void(double)> progress,
        std::function<void(ChunkedUploadResult)> completion, ChunkedUploaderEnvironment environment = {});

    // The application's error record for a failed transfer: the back end's own error when the
    // credentials could not be had, else the store's message with the transport or HTTP code.
    static OVError makeError(const platform::ObjectStoreError& error);

    // Who asks the back end for the federated token of the uploaders' clients; filled at
    // start-up. Without it a client's credentials fail as a sign-in error.
    static void setFederatedTokenSourceFactory(FederatedTokenSourceFactory factory);
    // A client built from the application's object-store settings.
    static std::unique_ptr<platform::S3Client> makeAWSClient();
};

} // namespace ov
