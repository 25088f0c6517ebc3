#pragma once

#include <any>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ov::platform {

using UserInfo = std::map<std::string, std::string>;

// A notification name that knows the type of what it carries: `TypedName<double>` travels with
// a double in `object`, `TypedName<void>` with nothing, `TypedName<UserInfo>` with a text
// dictionary in `userInfo`. The typed `post` and `addObserver` below accept only that type, so
// a poster and an observer that disagree do not compile. The text is the identity on the wire:
// untyped posts with the same text reach typed observers.
template <typename T> class TypedName {
public:
    using Payload = T;
    explicit TypedName(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A value that may be posted under a `TypedName<T>`: one that converts to T, except that only a
// bool is taken for a bool (no pointer or number quietly becoming one).
template <typename U, typename T>
concept PayloadFor = std::is_convertible_v<U, T> &&
    (!std::is_same_v<T, bool> || std::is_same_v<std::remove_cvref_t<U>, bool>);

// What a typed observer is given: the payload, or nothing for a `TypedName<void>`.
template <typename T> struct TypedHandler { using type = std::function<void(const T&)>; };
template <> struct TypedHandler<void> { using type = std::function<void()>; };
// For the names whose object comes with a text dictionary beside it: both.
template <typename T> struct TypedHandlerWithInfo { using type = std::function<void(const T&, const UserInfo&)>; };
template <> struct TypedHandlerWithInfo<void> {};

// One posted notification: a name, at most one value in `object`, and a text dictionary.
// `sender` is only for observers that filter by who posted (compared by identity).
struct Notification {
    std::string name;
    std::any object;
    UserInfo userInfo;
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
    // A typed observer: runs with the payload. A post under the same text without an object of
    // the name's type (possible only through the untyped `post`) does not run it and is logged.
    template <typename T> ObserverToken addObserver(const TypedName<T>& name, ObserverQueue queue,
                                                    typename TypedHandler<T>::type handler,
                                                    const void* senderFilter = nullptr) {
        return addObserver(name.text(), queue, unwrap<T>(name.text(), std::move(handler)), senderFilter);
    }
    // The same, given the post's text dictionary too.
    template <typename T> ObserverToken addObserver(const TypedName<T>& name, ObserverQueue queue,
                                                    typename TypedHandlerWithInfo<T>::type handler,
                                                    const void* senderFilter = nullptr) {
        static_assert(!std::is_void_v<T> && !std::is_same_v<T, UserInfo>);
        auto info = [handler = std::move(handler)](const Notification& n) { handler(*n.objectAs<T>(), n.userInfo); };
        return addObserver(name.text(), queue, checked<T>(name.text(), std::move(info)), senderFilter);
    }
    // After this returns (on the main thread) the block is not called again, not even for a
    // post whose main-queue delivery is still waiting.
    void removeObserver(ObserverToken token);

    void post(const std::string& name, std::any object = {}, UserInfo userInfo = {}, const void* sender = nullptr);
    void post(Notification notification);

    // Typed posts: the payload must be the name's type.
    template <typename T, PayloadFor<T> U>
    void post(const TypedName<T>& name, U&& payload, const void* sender = nullptr) {
        if constexpr (std::is_same_v<T, UserInfo>) {
            post(name.text(), {}, UserInfo(std::forward<U>(payload)), sender);
        } else {
            post(name.text(), std::any(T(std::forward<U>(payload))), {}, sender);
        }
    }
    // A typed object with a text dictionary beside it.
    template <typename T, PayloadFor<T> U>
    void post(const TypedName<T>& name, U&& payload, UserInfo userInfo, const void* sender = nullptr) {
        static_assert(!std::is_same_v<T, UserInfo>);
        post(name.text(), std::any(T(std::forward<U>(payload))), std::move(userInfo), sender);
    }
    void post(const TypedName<void>& name, const void* sender = nullptr) { post(name.text(), {}, {}, sender); }
    // For a layer that hands on a payload it cannot name (it only holds it as `std::any`): the
    // object is passed as it is; a typed observer still checks it.
    template <typename T> void postForwarded(const TypedName<T>& name, std::any payload) {
        static_assert(!std::is_void_v<T> && !std::is_same_v<T, UserInfo>);
        post(name.text(), std::move(payload));
    }

    // For tests: forget every observer.
    void removeAllObservers();

private:
    template <typename T> static Handler unwrap(const std::string& text, typename TypedHandler<T>::type handler) {
        if constexpr (std::is_void_v<T>) {
            return [handler = std::move(handler)](const Notification&) { handler(); };
        } else if constexpr (std::is_same_v<T, UserInfo>) {
            return [handler = std::move(handler)](const Notification& n) { handler(n.userInfo); };
        } else {
            return checked<T>(text,
                              [handler = std::move(handler)](const Notification& n) { handler(*n.objectAs<T>()); });
        }
    }
    // Runs `handler` only for a notification whose object is a T; reports the others.
    template <typename T> static Handler checked(const std::string& text, Handler handler) {
        return [text, handler = std::move(handler)](const Notification& n) {
            if (n.objectAs<T>()) {
                handler(n);
            } else {
                reportMismatch(text);
            }
        };
    }
    static void reportMismatch(const std::string& text);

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
