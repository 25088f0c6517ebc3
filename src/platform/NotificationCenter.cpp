/*
 * Keeps observers in lists by notification name and hands each post to the ones registered under
 * its name. The typed calls in the header wrap their handlers and end in the untyped functions
 * here. One mutex guards the lists, and the live flag in an entry is shared by its copies, which
 * lets a removal reach deliveries already queued.
 */
#include "platform/NotificationCenter.h"

#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

namespace ov::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter(); // lives for the process
    return *center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, ObserverQueue queue, Handler handler,
                                              const void* senderFilter) {
    std::lock_guard lock(mutex_);
    ObserverToken token = nextToken_++;
    // Handler and flag sit behind shared pointers, so copying an entry in post neither copies the
    // closure nor splits the flag.
    observers_[name].push_back(Entry{token, queue, senderFilter, std::make_shared<Handler>(std::move(handler)),
                                     std::make_shared<std::atomic<bool>>(true)});
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    for (auto& [name, entries] : observers_) {
        std::erase_if(entries, [token](const Entry& e) {
            if (e.token != token) {
                return false;
            }
            *e.live = false;
            return true;
        });
    }
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard lock(mutex_);
    for (auto& [name, entries] : observers_) {
        for (const Entry& e : entries) {
            *e.live = false;
        }
    }
    observers_.clear();
}

void NotificationCenter::reportMismatch(const std::string& text) {
    log(LogLevel::warning, "notifications", "\"" + text + "\" posted without the object its observers take; ignored");
}

void NotificationCenter::post(const std::string& name, std::any object, UserInfo userInfo, const void* sender) {
    post(Notification{name, std::move(object), std::move(userInfo), sender});
}

void NotificationCenter::post(Notification notification) {
    // Matching entries are copied under the lock and called after it is released. The mutex is not
    // recursive, so a handler that posts or registers would deadlock if it were still held.
    std::vector<Entry> targets;
    {
        std::lock_guard lock(mutex_);
        auto it = observers_.find(notification.name);
        if (it == observers_.end()) {
            return;
        }
        for (const Entry& e : it->second) {
            // A null filter accepts any sender; otherwise the pointers must be equal.
            if (!e.senderFilter || e.senderFilter == notification.sender) {
                targets.push_back(e);
            }
        }
    }
    std::shared_ptr<const Notification> shared;
    for (const Entry& e : targets) {
        if (e.queue == ObserverQueue::posting) {
            (*e.handler)(notification);
        } else {
            // The first main-queue target makes one copy that later ones share; it outlives this
            // call's notification.
            if (!shared) {
                shared = std::make_shared<const Notification>(notification);
            }
            MainQueue::async([handler = e.handler, live = e.live, shared] {
                if (*live) {
                    (*handler)(*shared);
                }
            });
        }
    }
}

} // namespace ov::platform
