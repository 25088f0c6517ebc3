#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/system/NetworkStateSource.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ov {

enum class NetworkStatus { wifi, cellular, ethernet, unknown, unavailable };

// Watches the network and tells registered observers when its state is reported: once when
// started, then at every change. Until it has been started and has reported once, the network
// counts as unavailable. Reports and callbacks run on the serial queue "Monitor".
class PathMonitor final {
public:
    using Callback = std::function<void(bool available, NetworkStatus status)>;

    explicit PathMonitor(std::unique_ptr<platform::NetworkStateSource> monitor);
    ~PathMonitor();
    PathMonitor(const PathMonitor&) = delete;
    PathMonitor& operator=(const PathMonitor&) = delete;

    // Starts reporting; a second call does nothing.
    void start();
    bool isRunning() const { return running_; }
    bool isNetworkAvailable() const { return shared_->isNetworkAvailable; }
    // Whether the state has been reported at least once (before that, "unavailable" only means
    // "not known yet").
    bool hasReported() const { return shared_->hasReported; }

    // The observer is held weakly, the callback (and what it keeps) strongly. Adding twice gives
    // two entries. Callbacks run in registration order, also for an observer that no longer
    // exists: each callback checks its own weakly held owner.
    void addObserver(std::weak_ptr<const void> observer, Callback callback);
    // Removes every entry of the observer while it exists; entries of observers that are gone
    // stay.
    void removeObserver(const void* observer);

    // The status a report gives for the source's kind of interface.
    static NetworkStatus status(const platform::NetworkPath& path);

private:
    struct Entry {
        std::weak_ptr<const void> observer;
        Callback callback;
    };
    // What a report touches: kept alive by the queued reports, so none outlives it.
    struct Shared {
        std::mutex mutex;
        std::vector<Entry> observers;
        std::atomic<bool> isNetworkAvailable{false};
        std::atomic<bool> hasReported{false};
    };
    static void deliver(const std::shared_ptr<Shared>& shared, const platform::NetworkPath& path);

    std::unique_ptr<platform::NetworkStateSource> monitor_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::unique_ptr<platform::SerialQueue> queue_;
    std::mutex startMutex_;
    std::atomic<bool> running_{false};
};

// The one network observer of the application.
class NetworkObserver final {
public:
    using SourceFactory = std::function<std::unique_ptr<platform::NetworkStateSource>()>;

    // The kernel's route and link changes by default; tests give a source of their own.
    explicit NetworkObserver(SourceFactory makeSource = nullptr);
    NetworkObserver(const NetworkObserver&) = delete;
    NetworkObserver& operator=(const NetworkObserver&) = delete;

    static NetworkObserver& shared();

    // The active monitor, made on first use (not started).
    PathMonitor& pathMonitor();
    // Removes the observer's entries from the active monitor.
    void removeObserver(const void* observer);

private:
    SourceFactory makeSource_;
    std::once_flag made_;
    std::unique_ptr<PathMonitor> pathMonitor_;
};

} // namespace ov
