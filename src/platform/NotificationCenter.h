#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ov::platform {

// One posted notification: a name, at most one value in `object`, and a text dictionary.
// `sender` is only for observers that filter by who posted (compared by identity).
struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::string> userInfo;
    const void* sender = nullptr;

    template <typename T> const T* objectAs() const { return std::any_cast<T>(&object); }
};

// Where an observer's block runs: inside the post on the posting thread, or on the main queue
// after the post has returned.
enum class ObserverQueue { posting, main };

using ObserverToken = std::uint64_t;

// The notification centre: block observers registered by name, posts delivered synchronously
// to posting-thread observers (in the order they registered) and asynchronously to main-queue
// observers. Registration and posting are thread-safe; an observer may post or register from
// inside its block.
class NotificationCenter final {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    ObserverToken addObserver(const std::string& name, ObserverQueue queue, Handler handler,
                              const void* senderFilter = nullptr);
    // After this returns (on the main thread) the block is not called again, not even for a
    // post whose main-queue delivery is still waiting.
    void removeObserver(ObserverToken token);

    void post(const std::string& name, std::any object = {}, std::map<std::string, std::string> userInfo = {},
              const void* sender = nullptr);
    void post(Notification notification);

    // For tests: forget every observer.
    void removeAllObservers();

private:
    struct Entry {
        ObserverToken token;
        ObserverQueue queue;
        const void* senderFilter;
        std::shared_ptr<Handler> handler;
        // Cleared by removeObserver: a delivery still queued for the main queue is dropped.
        std::shared_ptr<std::atomic<bool>> live;
    };
    std::mutex mutex_;
    std::map<std::string, std::vector<Entry>> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace ov::platform
