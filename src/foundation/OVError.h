#pragma once

#include <cstdint>
#include <string>

namespace ov {

enum class ErrorType { general, noData, timeOut, cancel, invalidAuthToken, noUserFound, dataParsing, noNetwork, serverNotFound };

// The one error value of the application: a message for the user, a kind and a code.
struct OVError {
    std::string localizedDescription;
    ErrorType type = ErrorType::general;
    std::int64_t code = 0;

    OVError() = default;
    OVError(std::string description, ErrorType kind, std::int64_t errorCode)
        : localizedDescription(std::move(description)), type(kind), code(errorCode) {}

    // Conversion from a platform error (any domain): keeps the message and the code; the kind
    // follows the URL-loading code table.
    static OVError fromPlatformError(std::string description, std::int64_t errorCode);
    static ErrorType typeForCode(std::int64_t code);

    bool operator==(const OVError&) const = default;
};

// URL-loading error codes, used by the HTTP layer when it maps transport failures.
namespace URLError {
inline constexpr std::int64_t cancelled = -999;
inline constexpr std::int64_t timedOut = -1001;
inline constexpr std::int64_t cannotFindHost = -1003;
inline constexpr std::int64_t cannotConnectToHost = -1004;
inline constexpr std::int64_t networkConnectionLost = -1005;
inline constexpr std::int64_t notConnectedToInternet = -1009;
inline constexpr std::int64_t badServerResponse = -1011;
inline constexpr std::int64_t userAuthenticationRequired = -1013;
inline constexpr std::int64_t cannotDecodeRawData = -1015;
inline constexpr std::int64_t cannotParseResponse = -1017;
inline constexpr std::int64_t secureConnectionFailed = -1200;
} // namespace URLError

} // namespace ov
