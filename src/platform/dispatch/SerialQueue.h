#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ov::platform {

// A labelled serial queue: tasks run one at a time, in the order they were submitted,
// on one worker thread owned by the queue. Destroying the queue runs what is already
// queued, then joins the worker.
class SerialQueue final {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return state_->label; }

    void async(std::function<void()> task);
    // Runs the task on the queue and waits for it. Called from the queue itself, the task
    // runs inline, so a sync from inside a task never deadlocks.
    void sync(const std::function<void()>& task);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);

    // True when called from a task of this queue.
    bool isCurrent() const;
    // The label of the queue the caller runs on, or an empty text.
    static std::string currentLabel();

private:
    // Shared with the worker and with delayed calls, so a late timer never touches a freed queue.
    // The worker marks its thread with the state, not the queue: a queue let go from inside one
    // of its tasks is freed while the tasks behind it still run.
    struct State {
        explicit State(std::string name) : label(std::move(name)) {}
        const std::string label;
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        // Queues a task unless the queue is shutting down; false when dropped.
        bool push(std::function<void()> task);
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace ov::platform
