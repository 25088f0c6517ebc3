/*
 * Calls a replaceable handler from a platform timer source that is created on the first resume()
 * and not at construction. The handler lives in this object, not in the source, so it can change
 * while the timer runs and survives cancel() and restart().
 */
#include "foundation/DispatchTimer.h"

#include "platform/dispatch/TimerSource.h"

#include <chrono>
#include <mutex>

namespace ov {

namespace {
std::chrono::nanoseconds seconds(double s) {
    // The fraction is kept down to whole nanoseconds and the rest cut off: 0.25 becomes 250000000.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}
} // namespace

std::shared_ptr<DispatchTimer> DispatchTimer::create(double delayDuration, double beginTime) {
    return std::shared_ptr<DispatchTimer>(new DispatchTimer(delayDuration, beginTime));
}

DispatchTimer::DispatchTimer(double delayDuration, double beginTime)
    : delayDuration_(delayDuration), beginTime_(beginTime), handlerMutex_(std::make_shared<std::mutex>()) {}

DispatchTimer::~DispatchTimer() {
    if (timer_) {
        timer_->cancel();
    }
}

void DispatchTimer::setEventHandler(std::function<void()> handler) {
    std::lock_guard lock(*handlerMutex_);
    eventHandler_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

std::function<void()> DispatchTimer::currentHandler() {
    std::lock_guard lock(*handlerMutex_);
    return eventHandler_ ? *eventHandler_ : std::function<void()>();
}

std::shared_ptr<platform::TimerSource> DispatchTimer::makeTimer() {
    auto source = platform::TimerSource::make(seconds(beginTime_), seconds(delayDuration_));
    // A shared pointer here would form a cycle, timer to source to closure to timer, and the
    // destructor would never run.
    std::weak_ptr<DispatchTimer> weak = weak_from_this();
    source->setEventHandler([weak] {
        // A tick after the owner dropped the timer does nothing.
        if (auto self = weak.lock()) {
            // The handler is a copy called outside the lock, so it may itself call setEventHandler
            // without deadlock.
            if (auto handler = self->currentHandler()) {
                handler();
            }
        }
    });
    return source;
}

void DispatchTimer::resume() {
    if (state_ == State::resumed) {
        return;
    }
    state_ = State::resumed;
    // After cancel() this creates nothing, so resume() alone does not revive the timer; restart()
    // does.
    if (!timer_ && !cancelledOnce_) {
        timer_ = makeTimer();
    }
    if (timer_) {
        timer_->resume();
    }
}

void DispatchTimer::cancel() {
    if (timer_) {
        timer_->setEventHandler(nullptr);
        timer_->cancel();
    }
    state_ = State::cancelled;
    timer_.reset();
    cancelledOnce_ = true;
}

void DispatchTimer::restart() {
    cancel();
    // Must follow cancel(), which sets the flag again.
    cancelledOnce_ = false;
    timer_ = makeTimer();
    state_ = State::suspended;
    resume();
}

} // namespace ov
