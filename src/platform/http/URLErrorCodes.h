#pragma once

#include <cstdint>

namespace ov::platform {

// URL-loading error codes: the HTTP layer reports transport failures with them, and the rest of
// the application reads them (as `ov::URLError`) when it sorts errors into kinds.
namespace URLError {
inline constexpr std::int64_t unknown = -1;
inline constexpr std::int64_t cancelled = -999;
inline constexpr std::int64_t badURL = -1000;
inline constexpr std::int64_t timedOut = -1001;
inline constexpr std::int64_t unsupportedURL = -1002;
inline constexpr std::int64_t cannotFindHost = -1003;
inline constexpr std::int64_t cannotConnectToHost = -1004;
inline constexpr std::int64_t networkConnectionLost = -1005;
inline constexpr std::int64_t httpTooManyRedirects = -1007;
inline constexpr std::int64_t notConnectedToInternet = -1009;
inline constexpr std::int64_t badServerResponse = -1011;
inline constexpr std::int64_t userAuthenticationRequired = -1013;
inline constexpr std::int64_t cannotDecodeRawData = -1015;
inline constexpr std::int64_t cannotParseResponse = -1017;
inline constexpr std::int64_t requestBodyStreamExhausted = -1021;
inline constexpr std::int64_t secureConnectionFailed = -1200;
} // namespace URLError

} // namespace ov::platform
