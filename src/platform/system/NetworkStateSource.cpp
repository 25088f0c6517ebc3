/*
 * Holds the mutex while the handler runs, so stop waits for a running report and a handler must
 * not call back into the same source.
 */
#include "platform/system/NetworkStateSource.h"

namespace ov::platform {

void ManualNetworkSource::start(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    handler_(path_);
}

void ManualNetworkSource::stop() {
    std::lock_guard lock(mutex_);
    handler_ = nullptr;
}

void ManualNetworkSource::setPath(NetworkPath path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    if (handler_) {
        handler_(path_);
    }
}

} // namespace ov::platform
