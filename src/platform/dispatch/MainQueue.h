#pragma once

#include <chrono>
#include <functional>

namespace ov::platform {

// The main queue: tasks run on the thread of the Qt event loop, in the order they were
// posted from any one thread. Needs a QCoreApplication; without one, tasks are dropped
// with a diagnostic line.
class MainQueue final {
public:
    static void async(std::function<void()> task);
    static void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // Runs the task on the main thread and waits for it; inline when already there. Returns
    // without running it when the task is dropped (no application, or it quit meanwhile).
    static void sync(const std::function<void()>& task);
    static bool isMainThread();
};

// The system's global concurrent queue: a small pool of worker threads.
class GlobalQueue final {
public:
    static void async(std::function<void()> task);
};

} // namespace ov::platform
