/*
 * Runs timers on one detached thread that sleeps until the nearest deadline in an ordered map. A
 * source enters that map on resume, and when its entry comes due `fire` posts the handler to the
 * global queue and arms the next tick, so a slow handler does not hold up other timers. Entries
 * refer to their source weakly and carry the generation read when they were armed; cancel raises
 * the generation, which makes entries and posted ticks from before it do nothing. One-shot calls
 * skip all this and run directly on the timer thread.
 */
#include "platform/dispatch/TimerSource.h"

#include "platform/dispatch/MainQueue.h"

#include <condition_variable>
#include <map>
#include <thread>

namespace ov::platform {

// One thread for every timer of the process: waits for the nearest deadline and hands the
// tick to the global queue.
class TimerThread {
public:
    static TimerThread& shared() {
        static TimerThread* t = new TimerThread(); // never destroyed, like the system's timers
        return *t;
    }

    void add(TimerSource::Clock::time_point when, std::function<void()> fn) {
        {
            std::lock_guard lock(mutex_);
            // Calls with equal deadlines keep the order in which they were added, as a multimap
            // inserts after its equals.
            entries_.emplace(when, std::move(fn));
        }
        // The new entry may be due before the one being waited for, so the thread has to wake and
        // look again.
        cv_.notify_one();
    }

private:
    TimerThread() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                cv_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            if (TimerSource::Clock::now() < first->first) {
                cv_.wait_until(lock, first->first);
                continue;
            }
            auto fn = std::move(first->second);
            entries_.erase(first);
            // The call runs unlocked because a repeating source adds its next deadline from inside
            // it, and `add` takes this same mutex.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<TimerSource::Clock::time_point, std::function<void()>> entries_;
};

std::shared_ptr<TimerSource> TimerSource::make(std::chrono::nanoseconds begin, std::chrono::nanoseconds interval) {
    // The constructor is private, so `make_shared` cannot be used. Shared ownership is required:
    // `resume` calls `shared_from_this`.
    return std::shared_ptr<TimerSource>(new TimerSource(Clock::now() + begin, interval));
}

TimerSource::TimerSource(Clock::time_point deadline, std::chrono::nanoseconds interval)
    : deadline_(deadline), interval_(interval) {}

void TimerSource::setEventHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void TimerSource::resume() {
    Clock::time_point when;
    unsigned generation;
    {
        std::lock_guard lock(mutex_);
        // A second resume would put a second chain of ticks into the map.
        if (resumed_ || cancelled_) {
            return;
        }
        resumed_ = true;
        when = deadline_;
        generation = generation_;
    }
    arm(shared_from_this(), when, generation);
}

// Fires the timer at `when` unless it has been cancelled since `generation` was read.
void TimerSource::arm(std::weak_ptr<TimerSource> weak, Clock::time_point when, unsigned generation) {
    TimerThread::shared().add(when, [weak, generation] {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            if (self->generation_ == generation) {
                self->fire();
            }
        }
    });
}

void TimerSource::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    handler_ = nullptr;
    ++generation_;
}

bool TimerSource::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// Runs under mutex_ on the timer thread: hands the tick over and arms the next one.
void TimerSource::fire() {
    if (cancelled_) {
        return;
    }
    std::weak_ptr<TimerSource> weak = weak_from_this();
    unsigned generation = generation_;
    GlobalQueue::async([weak, generation] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        std::function<void()> handler;
        {
            std::lock_guard lock(self->mutex_);
            if (self->cancelled_ || self->generation_ != generation) {
                return;
            }
            // The copy lets the handler run without the mutex, so it may itself call `cancel` or
            // `setEventHandler`.
            handler = self->handler_;
        }
        if (handler) {
            handler();
        }
    });
    // An interval of zero or less makes the source fire once.
    if (interval_.count() <= 0) {
        return;
    }
    // Counting from the old deadline keeps ticks on a fixed grid. With a deadline of 100 ms, an
    // interval of 100 ms and the time now 350 ms, the next tick is at 400 ms.
    deadline_ += interval_;
    auto now = Clock::now();
    while (deadline_ < now) {
        deadline_ += interval_; // missed ticks are not replayed
    }
    arm(weak, deadline_, generation);
}

void TimerSource::scheduleOnce(std::chrono::nanoseconds delay, std::function<void()> fn) {
    TimerThread::shared().add(Clock::now() + delay, std::move(fn));
}

} // namespace ov::platform
