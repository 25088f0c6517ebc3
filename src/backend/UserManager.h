#pragma once

#include "backend/Keychain.h"
#include "backend/User.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

namespace platform {
class SerialQueue;
}

// The single owner of the signed-in user. Restores the user from the user defaults on first
// use, saves the record (without any token) on every change on its own queue, keeps the token
// and the API key in the keychain, and answers the signed-in test. Used on the main thread.
class UserManager final {
public:
    static inline const std::string userDetailsKey = "keychain_manager_userdetails";
    static inline const std::string queueLabel = "com.tamsel.orbelVideo.mac.userManagerQueue";

    static UserManager& shared();
    // Tests: waits for pending writes, then forgets the instance, so the next `shared()`
    // restores the user as a new start of the application would.
    static void resetShared();

    // Who the crash reporter should name (set by the application shell at start-up).
    static void setCrashReporterUserHandler(std::function<void(const std::string& email)> handler);

    ~UserManager();
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    const std::optional<User>& currentUser() const { return currentUser_; }
    // Every call counts as a change: a present user is saved (record and keychain items), none
    // deletes the keychain items.
    void setCurrentUser(std::optional<User> user);
    // The user who has just signed in: like `setCurrentUser`, and a keychain item that holds no
    // text (kept until now) is replaced by the new token or key.
    void signIn(User user);
    // Changes one field in place (token after an exchange, metadata); saves like a change.
    void updateCurrentUser(const std::function<void(User&)>& change);

    bool isLoggedIn() const;

    // The signed-in user's back-end id, or none; readable from any thread (the analytics
    // tracker's visitor). Follows every change of the current user.
    static std::optional<std::int64_t> signedInUserID();

    // Waits until the writes queued so far are done.
    void waitForPendingWrites();

private:
    UserManager();
    void restore();
    void saveUserDetails(User user, Keychain::UnreadableItem unreadable = Keychain::UnreadableItem::keep);
    void reportUser(const User& user) const;
    // Publishes the current user's id for `signedInUserID`.
    void publishUserID() const;

    std::optional<User> currentUser_;
    // On the queue: the stored record is an earlier version's that still holds the token or the
    // key, kept until the keychain holds them.
    bool recordHoldsSecrets_ = false;
    std::unique_ptr<platform::SerialQueue> dispatchQueue_;
};

} // namespace ov
