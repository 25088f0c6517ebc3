#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace ov::platform {

// A fire-and-forget HTTP POST on libcurl: the request runs on one background queue and its
// answer, status and errors are dropped. TLS peers are verified; no redirects are followed;
// only http and https are spoken. The request carries exactly the given header fields (besides
// Host and Content-Length); nothing about it is logged, so headers may hold keys.
class SimplePost final {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    static void send(std::string url, Headers headers, std::string body, std::chrono::seconds timeout);
    // Waits until every request handed over so far has finished (for tests and orderly exits).
    static void waitForPending();
};

} // namespace ov::platform
