#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov::platform {

// URL-loading error codes reported by the HTTP layer (the same values the rest of the
// application knows as its URL error codes).
namespace HttpErrorCode {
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
inline constexpr std::int64_t secureConnectionFailed = -1200;
} // namespace HttpErrorCode

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request: the whole address (with its query), the method text, the header fields and an
// optional body. `timeout` is an idle limit: the request fails with `timedOut` when nothing
// is sent or received for that long.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaders headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout{60000};

    void setHeader(const std::string& name, const std::string& value);
    std::optional<std::string> header(const std::string& name) const;
};

// The HTTP part of a reply: the final address (after redirects), the status code and the
// header fields of the final answer.
struct HttpResponse {
    std::string url;
    long statusCode = 0;
    HttpHeaders headers;

    std::optional<std::string> header(const std::string& name) const;
    // The media type of Content-Type without parameters, in lower case ("" when absent).
    std::string mimeType() const;
    // The standard phrase of a status code ("Not Found"; "unknown" for codes it does not know).
    static std::string localizedStringForStatusCode(long code);
};

// A transport failure: a URL-loading code and its text.
struct HttpError {
    std::int64_t code = HttpErrorCode::unknown;
    std::string description;
};

// The outcome of one task: the body when a reply arrived, the HTTP part, or the error.
struct HttpResult {
    std::optional<std::string> data;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

} // namespace ov::platform
