#pragma once

#include "platform/Expected.h"
#include "platform/http/URLErrorCodes.h"

#include <any>
#include <cstdint>
#include <string>

namespace ov::platform {

// A failed object-store or identity request, as the service (or the transport) reported it.
// `code` is the service's own error code ("SignatureDoesNotMatch", "NotAuthorizedException",
// ...), empty for transport failures, which carry a URL-loading code (`URLError`) in
// `transportCode`.
// A failure of the identity source (the back end's token request) travels unchanged in
// `underlying`, so the caller sees the very error the back end gave.
struct ObjectStoreError {
    std::string code;
    std::string message;
    int httpStatus = 0;
    std::int64_t transportCode = 0;
    std::any underlying;
    std::string detail{}; // libcurl's reason for a transport failure, for the log

    bool isCancelled() const { return transportCode == URLError::cancelled; }
    bool isExpiredToken() const {
        return code == "ExpiredToken" || code == "ExpiredTokenException" || code == "TokenRefreshRequired";
    }
    // Worth another attempt: transport failures, timeouts, server errors and throttling.
    bool isRetryable() const {
        if (isCancelled() || underlying.has_value()) return false;
        if (transportCode != 0) return true;
        return httpStatus >= 500 || httpStatus == 429 || code == "SlowDown" || code == "RequestTimeout" ||
               code == "InternalError" || code == "ServiceUnavailable" || code == "Throttling";
    }
    // The file to upload is missing or shorter than expected.
    static ObjectStoreError unreadableFile(const std::string& path) {
        ObjectStoreError error;
        error.code = "NoSuchFile";
        error.message = "Cannot read the file to upload: " + path;
        return error;
    }

    std::string description() const {
        if (!code.empty()) return code + ": " + message;
        return message;
    }
};

} // namespace ov::platform
