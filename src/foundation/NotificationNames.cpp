/*
 * Forwards plain string names to the default notification centre, beside the header's typed
 * templates.
 */
#include "foundation/NotificationNames.h"

namespace ov {

platform::ObserverToken observe(const std::string& name, ObserverQueue queue,
                                std::function<void(const Notification&)> handler, const void* senderFilter) {
    return platform::NotificationCenter::defaultCenter().addObserver(name, queue, std::move(handler), senderFilter);
}

// The object travels as std::any, so the compiler cannot check its type against the name.
void post(const std::string& name, std::any object, std::map<std::string, std::string> userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object), std::move(userInfo));
}

} // namespace ov
