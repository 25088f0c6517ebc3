#pragma once

#include "platform/objectstore/ObjectStoreError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ov::platform {

// One HTTP request of the object-store and identity clients, run to its end on the calling
// thread with libcurl. The body is in memory (its own, or the caller's bytes, which must stay
// while the exchange runs) or a range of a file read as it is sent.
struct HttpExchangeRequest {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    std::string_view bodyView; // when not empty, sent instead of `body`
    std::optional<std::filesystem::path> bodyFile;
    std::uint64_t bodyOffset = 0;
    std::uint64_t bodyLength = 0;
    // Idle timeout, as the platform's request timeout: the request fails when no byte has
    // moved either way for this long (a slow but moving upload of a big part goes on). Zero
    // for none.
    std::chrono::milliseconds timeout{30000};
    std::function<void(std::uint64_t sent)> progress;
    const std::atomic<bool>* cancelled = nullptr;
};

struct HttpExchangeResponse {
    int status = 0;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

// Returns the response (any status), or a transport error with a URL-loading code.
Expected<HttpExchangeResponse, ObjectStoreError> performHttpExchange(const HttpExchangeRequest& request);

} // namespace ov::platform
