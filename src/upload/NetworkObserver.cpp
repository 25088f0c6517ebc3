/*
 * Turns the reports of a network source into callbacks for registered observers. The source hands
 * each path to a serial queue, where `deliver` updates the two flags and then calls the observers
 * one after another. Flags and observer list live in a block shared with the queued reports, so
 * these need no pointer to the monitor. An observer added after a report hears nothing until the
 * next one.
 */
#include "upload/NetworkObserver.h"

#include "platform/system/NetlinkNetworkSource.h"

#include <algorithm>

namespace ov {

PathMonitor::PathMonitor(std::unique_ptr<platform::NetworkStateSource> monitor) : monitor_(std::move(monitor)) {}

PathMonitor::~PathMonitor() {
    // No report starts after this; the queue then runs the reports already queued.
    if (running_) {
        // Must come before the queue goes: the source's handler holds a raw pointer to it.
        monitor_->stop();
    }
    queue_.reset();
}

void PathMonitor::start() {
    std::lock_guard lock(startMutex_);
    if (running_) {
        return;
    }
    // Made before the source starts, because the handler needs a queue from its first report on.
    queue_ = std::make_unique<platform::SerialQueue>("Monitor");
    running_ = true;
    monitor_->start([shared = shared_, queue = queue_.get()](const platform::NetworkPath& path) {
        queue->async([shared, path] { deliver(shared, path); });
    });
}

NetworkStatus PathMonitor::status(const platform::NetworkPath& path) {
    switch (path.kind) {
    case platform::InterfaceKind::wifi:
        return NetworkStatus::wifi;
    case platform::InterfaceKind::cellular:
        return NetworkStatus::cellular;
    case platform::InterfaceKind::ethernet:
        return NetworkStatus::ethernet;
    case platform::InterfaceKind::other:
    case platform::InterfaceKind::none:
        break;
    }
    // Loss of the network shows in the flag; the status stays "unknown".
    return NetworkStatus::unknown;
}

void PathMonitor::deliver(const std::shared_ptr<Shared>& shared, const platform::NetworkPath& path) {
    // Set before the callbacks run, and ahead of `hasReported`, so whoever sees that flag true
    // reads a reported availability, not the initial false.
    shared->isNetworkAvailable = path.satisfied;
    shared->hasReported = true;
    // An unsatisfied wifi path is thus delivered as (false, unknown).
    const NetworkStatus kind = path.satisfied ? status(path) : NetworkStatus::unknown;
    std::vector<Entry> entries;
    {
        std::lock_guard lock(shared->mutex);
        // An observer removed after this copy is still called for this report.
        entries = shared->observers;
    }
    // Outside the lock: a callback may add or remove observers.
    for (const auto& entry : entries) {
        entry.callback(path.satisfied, kind);
    }
}

void PathMonitor::addObserver(std::weak_ptr<const void> observer, Callback callback) {
    std::lock_guard lock(shared_->mutex);
    shared_->observers.push_back({std::move(observer), std::move(callback)});
}

void PathMonitor::removeObserver(const void* observer) {
    std::lock_guard lock(shared_->mutex);
    std::erase_if(shared_->observers, [observer](const Entry& entry) {
        auto alive = entry.observer.lock();
        // An expired entry never matches, even if a new object now has the old address.
        return alive && alive.get() == observer;
    });
}

NetworkObserver::NetworkObserver(SourceFactory makeSource) : makeSource_(std::move(makeSource)) {
    if (!makeSource_) {
        makeSource_ = [] { return std::make_unique<platform::NetlinkNetworkSource>(); };
    }
}

NetworkObserver& NetworkObserver::shared() {
    // Lives for the life of the process, like the monitor it owns.
    static auto* instance = new NetworkObserver();
    return *instance;
}

PathMonitor& NetworkObserver::pathMonitor() {
    // Concurrent first callers wait here and get the same monitor; if the factory throws, the next
    // call tries again.
    std::call_once(made_, [this] { pathMonitor_ = std::make_unique<PathMonitor>(makeSource_()); });
    return *pathMonitor_;
}

// Creates the monitor if there is none yet.
void NetworkObserver::removeObserver(const void* observer) { pathMonitor().removeObserver(observer); }

} // namespace ov
