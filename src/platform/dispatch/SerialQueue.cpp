#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/TimerSource.h"

#include <future>

namespace ov::platform {

namespace {
thread_local const void* tCurrentState = nullptr;
}

bool SerialQueue::State::push(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (stopping) {
        return false;
    }
    tasks.push_back(std::move(task));
    cv.notify_one();
    return true;
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {
    worker_ = std::thread(&SerialQueue::run, state_);
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->cv.notify_all();
    }
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach(); // the last owner let go from inside one of our own tasks
        } else {
            worker_.join();
        }
    }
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
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) {
                break; // stopping and drained
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        task();
    }
    tCurrentState = nullptr;
}

} // namespace ov::platform
