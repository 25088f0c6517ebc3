#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/TimerSource.h"

#include <future>

namespace ov::platform {

namespace {
thread_local const void* tCurrentState = nullptr;
}

bool SerialQueue::State::push(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard lock(mutex);
        if (stopping) {
            return false;
        }
        tasks.push_back(std::move(task));
        start = !workerRunning;
        workerRunning = true;
        cv.notify_one();
    }
    if (start) {
        try {
            std::thread(&SerialQueue::run, shared_from_this()).detach();
        } catch (...) {
            std::lock_guard lock(mutex);
            workerRunning = false;
            ended.notify_all();
            throw;
        }
    }
    return true;
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->cv.notify_all();
    if (isCurrent()) {
        return; // the last owner let go from inside one of our own tasks: the worker drains and ends
    }
    state_->ended.wait(lock, [this] { return !state_->workerRunning; });
}

void SerialQueue::async(std::function<void()> task) { state_->push(std::move(task)); }

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    if (!state_->push([&] {
            task();
            done.set_value();
        })) {
        task(); // shutting down: run it here rather than never
        return;
    }
    finished.wait();
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    // The timer thread only hands the task over; a queue destroyed meanwhile drops it.
    std::weak_ptr<State> weak = state_;
    TimerSource::scheduleOnce(delay, [weak, task = std::move(task)]() mutable {
        if (auto state = weak.lock()) {
            state->push(std::move(task));
        }
    });
}

bool SerialQueue::isCurrent() const { return tCurrentState == state_.get(); }

std::string SerialQueue::currentLabel() {
    return tCurrentState ? static_cast<const State*>(tCurrentState)->label : std::string();
}

void SerialQueue::run(std::shared_ptr<State> state) {
    tCurrentState = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->tasks.empty()) {
            if (state->stopping) {
                break; // stopping and drained
            }
            if (!state->cv.wait_for(lock, serialQueueIdleLimit,
                                    [&] { return state->stopping || !state->tasks.empty(); })) {
                break; // idle: the thread ends, the next task starts another
            }
            continue;
        }
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // what it held goes before the queue may count as drained
        lock.lock();
    }
    state->workerRunning = false;
    state->ended.notify_all();
    tCurrentState = nullptr;
}

} // namespace ov::platform
