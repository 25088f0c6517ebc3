/*
 * Holds the signed-in user in memory and mirrors every change to the keychain and the user
 * defaults. Changes take effect in memory at once on the caller's thread, while the storage work
 * runs in order on a serial queue. The user's id is also copied into a mutex-guarded global, so
 * that other threads can read it without touching the instance. `recordHoldsSecrets_` belongs to
 * the queue and guards the move of secrets out of an old record.
 */
#include "backend/UserManager.h"

#include "backend/Keychain.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/dispatch/SerialQueue.h"

#include <mutex>

namespace ov {

namespace {

std::unique_ptr<UserManager>& sharedStorage() {
    static std::unique_ptr<UserManager> instance;
    return instance;
}

std::function<void(const std::string&)>& crashReporterHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

// Empty text counts as no value, both when storing secrets and when testing for a sign-in.
bool hasText(const std::optional<std::string>& value) { return value && !value->empty(); }

std::mutex gUserIDMutex;
std::optional<std::int64_t> gUserID;

void setPublishedUserID(std::optional<std::int64_t> id) {
    std::lock_guard lock(gUserIDMutex);
    gUserID = id;
}

} // namespace

UserManager& UserManager::shared() {
    auto& instance = sharedStorage();
    if (!instance) {
        instance.reset(new UserManager());
        // The instance is stored before it restores, so a crash-reporter handler that calls
        // `shared()` during the restore gets this instance instead of building another.
        instance->restore();
    }
    return *instance;
}

void UserManager::resetShared() {
    auto& instance = sharedStorage();
    if (instance) {
        // Queued blocks capture `this`, so they must finish before the instance is destroyed.
        instance->waitForPendingWrites();
        instance.reset();
    }
    setPublishedUserID(std::nullopt);
}

std::optional<std::int64_t> UserManager::signedInUserID() {
    std::lock_guard lock(gUserIDMutex);
    return gUserID;
}

void UserManager::publishUserID() const { setPublishedUserID(currentUser_ ? currentUser_->userID : std::nullopt); }

// Set this before the first `shared()`, or the restored user is not reported until the next
// change.
void UserManager::setCrashReporterUserHandler(std::function<void(const std::string&)> handler) {
    crashReporterHandler() = std::move(handler);
}

UserManager::UserManager() : dispatchQueue_(std::make_unique<platform::SerialQueue>(queueLabel)) {}

// Defined here because the header only forward-declares `SerialQueue`, and destroying the
// `unique_ptr` needs the complete type.
UserManager::~UserManager() = default;

void UserManager::restore() {
    auto data = platform::UserDefaults::standard().data(userDetailsKey);
    if (!data) {
        return;
    }
    // With exceptions off, broken text parses to a discarded value, which is not an object, so
    // `decode` rejects it.
    auto json = nlohmann::json::parse(*data, nullptr, false);
    auto user = User::decode(json);
    if (!user) {
        // An unreadable record counts as nobody signed in; it stays until overwritten or removed.
        return;
    }
    // A record written by an earlier version may still hold the secrets: move them into the
    // keychain and write the record again without them.
    const bool heldSecrets = user->authToken.has_value() || user->api_key.has_value();
    // Secrets found in the record win over the keychain's; the keychain fills only the gaps.
    if (!user->authToken) {
        user->authToken = Keychain::authToken();
    }
    if (!user->api_key) {
        user->api_key = Keychain::apiKey();
    }
    currentUser_ = user;
    publishUserID();
    // The flag is raised on the queue ahead of the save, so the save's block is certain to see it.
    if (heldSecrets) {
        // The record is written again without them only once the keychain holds them.
        dispatchQueue_->async([this] { recordHoldsSecrets_ = true; });
        saveUserDetails(*user);
    }
    reportUser(*user);
}

void UserManager::setCurrentUser(std::optional<User> user) {
    currentUser_ = std::move(user);
    publishUserID();
    if (currentUser_) {
        saveUserDetails(*currentUser_);
        reportUser(*currentUser_);
    } else {
        // Queued rather than done at once, so that a save already waiting cannot put the secrets
        // back after they are deleted.
        dispatchQueue_->async([this] {
            Keychain::setAuthToken(std::nullopt);
            Keychain::setApiKey(std::nullopt);
            // The sign-out removes the stored record itself.
            recordHoldsSecrets_ = false;
        });
    }
}

void UserManager::signIn(User user) {
    currentUser_ = std::move(user);
    publishUserID();
    saveUserDetails(*currentUser_, Keychain::UnreadableItem::replace);
    reportUser(*currentUser_);
}

void UserManager::updateCurrentUser(const std::function<void(User&)>& change) {
    if (!currentUser_) {
        return;
    }
    // The change works on a copy and goes through `setCurrentUser`, so saving, publishing the id
    // and reporting all follow. With nobody signed in, `change` is not called.
    User user = *currentUser_;
    change(user);
    setCurrentUser(std::move(user));
}

void UserManager::saveUserDetails(User user, Keychain::UnreadableItem unreadable) {
    // The block owns its copy of the user, so later changes on the main thread cannot alter what
    // is written.
    dispatchQueue_->async([this, user = std::move(user), unreadable] {
        const bool tokenKept =
            Keychain::setAuthToken(hasText(user.authToken) ? user.authToken : std::nullopt, unreadable);
        // Both items are tried before the results are tested, so a refused token does not keep the
        // key from being stored.
        const bool keyKept = Keychain::setApiKey(hasText(user.api_key) ? user.api_key : std::nullopt, unreadable);
        if (recordHoldsSecrets_ && !(tokenKept && keyKept)) {
            // Written without them, the record would lose the user's only copy of the token.
            platform::log(platform::LogLevel::warning, "user",
                          "the stored user record keeps its token until the keychain can hold it");
            return;
        }
        platform::UserDefaults::standard().setData(userDetailsKey, user.encode().dump());
        recordHoldsSecrets_ = false;
    });
}

void UserManager::reportUser(const User& user) const {
    if (user.email && crashReporterHandler()) {
        crashReporterHandler()(*user.email);
    }
}

// The keychain is asked when memory holds no token, so the answer can be true without a current
// user.
bool UserManager::isLoggedIn() const {
    if (currentUser_ && hasText(currentUser_->authToken)) {
        return true;
    }
    return hasText(Keychain::authToken());
}

void UserManager::waitForPendingWrites() {
    // The queue is serial, so the empty block runs after everything queued earlier; only then are
    // the defaults synchronized.
    dispatchQueue_->sync([] {});
    platform::UserDefaults::standard().synchronize();
}

} // namespace ov
