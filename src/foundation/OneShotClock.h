#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ov {

// One pending delayed call on the main thread: the search delay of the pickers, the wait before
// the first status poll of a virtual background. The application's clock runs on a main-thread
// timer; tests step a clock of their own.
class OneShotClock {
public:
    virtual ~OneShotClock() = default;
    // Runs `work` once after `delay` unless cancelled first; a second call replaces the first.
    virtual void schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    virtual void cancelScheduled() = 0;
    virtual bool hasScheduled() const = 0;

    static std::unique_ptr<OneShotClock> makeMainThreadClock();
};

} // namespace ov
