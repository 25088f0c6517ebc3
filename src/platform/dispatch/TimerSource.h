#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace ov::platform {

// A repeating timer source: the first tick comes `begin` after the source is made
// (not after resume), then every `interval`; each tick runs the handler on the global
// queue. Starts suspended. A cancelled source never runs its handler again, also not a
// tick that was already due.
class TimerSource final : public std::enable_shared_from_this<TimerSource> {
public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<TimerSource> make(std::chrono::nanoseconds begin, std::chrono::nanoseconds interval);

    void setEventHandler(std::function<void()> handler);
    void resume();
    void cancel();
    bool isCancelled() const;

    // A one-shot delayed call on the timer thread (used by the queues' asyncAfter).
    // The callable must only hand work over; it runs on the shared timer thread.
    static void scheduleOnce(std::chrono::nanoseconds delay, std::function<void()> fn);

private:
    TimerSource(Clock::time_point deadline, std::chrono::nanoseconds interval);
    void fire(); // called by the timer thread
    static void arm(std::weak_ptr<TimerSource> weak, Clock::time_point when, unsigned generation);

    friend class TimerThread;
    mutable std::mutex mutex_;
    std::function<void()> handler_;
    Clock::time_point deadline_;
    std::chrono::nanoseconds interval_;
    bool resumed_ = false;
    bool cancelled_ = false;
    unsigned generation_ = 0;
};

} // namespace ov::platform
