#pragma once

#include "foundation/OVError.h"

#include <chrono>
#include <functional>

namespace ov {

// How long a processing-status poll may go on. A poll started longer ago than `limit` (by
// `clock`, which tests replace) asks no more and ends with `timeoutError`, so a back end that
// never finishes cannot keep a poll alive for ever.
struct StatusPollLimit {
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes defaultLimit{60};

    std::chrono::steady_clock::duration limit = defaultLimit;
    Clock clock;

    std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point deadlineFromNow() const { return now() + limit; }
    bool hasPassed(std::chrono::steady_clock::time_point deadline) const { return now() >= deadline; }

    // Kind timeOut, the URL-loading time-out code.
    static OVError timeoutError() {
        return OVError("The video is taking too long to process. Please try again later.", ErrorType::timeOut,
                       URLError::timedOut);
    }
};

} // namespace ov
