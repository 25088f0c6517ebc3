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

// A labelled serial queue: tasks run one at a time, in the order they were submitted, on a
// worker thread of the queue. The thread starts with the first task and ends after a few idle
// seconds (the next task starts another), so a queue that has nothing to do holds no thread.
// Destroying the queue runs what is already queued, then waits for the worker to end.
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
    struct State : std::enable_shared_from_this<State> {
        explicit State(std::string name) : label(std::move(name)) {}
        const std::string label;
        std::mutex mutex;
        std::condition_variable cv;    // a task came, or the queue stops
        std::condition_variable ended; // the worker has ended
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        bool workerRunning = false;
        // Queues a task unless the queue is shutting down (false when dropped), and starts a
        // worker when none runs.
        bool push(std::function<void()> task);
    };
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

// How long a queue's worker waits for a task before it ends.
inline constexpr std::chrono::seconds serialQueueIdleLimit{5};

} // namespace ov::platform
