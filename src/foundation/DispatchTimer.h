#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace ov {

namespace platform {
class TimerSource;
}

// A repeating timer on a timer source (not the event loop): ticks run on the global queue,
// never on the main thread. The first tick comes `beginTime` seconds after the source is made,
// then every `delayDuration` seconds. resume/cancel/restart are called from the owner's thread.
class DispatchTimer final : public std::enable_shared_from_this<DispatchTimer> {
public:
    enum class State { suspended = 0, resumed = 1, cancelled = 2 };

    static std::shared_ptr<DispatchTimer> create(double delayDuration, double beginTime);
    ~DispatchTimer();

    double delayDuration() const { return delayDuration_; }
    double beginTime() const { return beginTime_; }
    State state() const { return state_; }
    bool hasTimer() const { return timer_ != nullptr; }

    // Read at each tick; may be replaced at any time.
    void setEventHandler(std::function<void()> handler);

    void resume();
    void cancel();
    void restart();

private:
    DispatchTimer(double delayDuration, double beginTime);
    std::shared_ptr<platform::TimerSource> makeTimer();
    std::function<void()> currentHandler();

    double delayDuration_;
    double beginTime_;
    std::shared_ptr<platform::TimerSource> timer_;
    std::shared_ptr<std::function<void()>> eventHandler_;
    std::shared_ptr<std::mutex> handlerMutex_;
    State state_ = State::suspended;
    bool cancelledOnce_ = false; // after a cancel the source is not made again, except by restart
};

} // namespace ov
