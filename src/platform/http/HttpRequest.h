#pragma once

#include "platform/http/URLErrorCodes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpBodyStream;

// One request: the whole address (with its query), the method text, the header fields and an
// optional body, held in memory (`body`) or streamed from memory and files while it is sent
// (`bodyStream`, used when set). `timeout` is an idle limit: the request fails with `timedOut`
// when nothing is sent or received for that long.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaders headers;
    std::optional<std::string> body;
    std::shared_ptr<const HttpBodyStream> bodyStream;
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

// A transport failure: a URL-loading code and its text, and libcurl's own reason ("Failed to
// connect to 127.0.0.1 port 9: Connection refused") for the log.
struct HttpError {
    std::int64_t code = URLError::unknown;
    std::string description;
    std::string detail{};
};

// The outcome of one task: the body when a reply arrived, the HTTP part, or the error.
struct HttpResult {
    std::optional<std::string> data;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

} // namespace ov::platform
