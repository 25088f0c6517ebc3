/*
 * Stores, reads and deletes secrets through libsecret's synchronous calls, with a bound on how
 * long each may take. Each such call first takes one process-wide mutex, then starts a
 * CallDeadline whose watchdog thread cancels the call if it overruns. Errors pass through one
 * helper that picks the status, frees the GError and replaces the text when the deadline was the
 * cause. Replacing an item is built from a lookup followed by a store.
 */
#include "platform/Keychain.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ov::platform {

namespace {

// Atomic because setCallTimeLimit writes it without taking the keychain mutex.
std::atomic<std::chrono::milliseconds::rep> gCallTimeLimit{Keychain::defaultCallTimeLimit.count()};

// Cancels the secret-service call it guards when that has not returned within the time limit.
class CallDeadline {
public:
    // Copies the limit, so a change made meanwhile affects only later calls and message names the
    // limit that really applied.
    CallDeadline() : cancellable_(g_cancellable_new()), limit_(gCallTimeLimit.load()) {
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            // The predicate is tested before waiting, so a call that finishes before this thread
            // gets going is not missed, and spurious wake-ups do not end the wait. It returns
            // false only when the time is up with done_ still unset.
            if (!returned_.wait_for(lock, std::chrono::milliseconds(limit_), [this] { return done_; })) {
                // Set before the cancellation, so a call that returns because of it finds expired
                // already true.
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~CallDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        returned_.notify_all();
        // The join must come before the unref, as the watchdog may still be cancelling through the
        // pointer.
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // The call was cancelled for taking too long: its error says so instead.
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }
    std::string message() const {
        return "The secret service did not answer within " + std::to_string(limit_) + " ms.";
    }

private:
    GCancellable* cancellable_;
    const std::chrono::milliseconds::rep limit_;
    std::mutex mutex_;
    std::condition_variable returned_;
    bool done_ = false;
    bool expired_ = false;
    // Started in the constructor's body, once the mutex, the condition and the flags it uses have
    // been initialized.
    std::thread watchdog_;
};

// Static, so the pointer stays valid for every call. The entry with a null name ends the attribute
// list, and with SECRET_SCHEMA_NONE the schema name takes part in matching, along with service and
// account.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "org.orbelvideo.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// One call at a time: libsecret's sync calls share one service proxy.
std::mutex& keychainMutex() {
    static std::mutex mutex;
    return mutex;
}

// D-Bus and I/O failures mean nothing answers for the secret service: no session bus, or no
// process owning org.freedesktop.secrets that the bus could start.
bool isMissingService(const GError* error) {
    // Within the D-Bus domain only the listed codes count as a missing service; others, such as
    // access denied, become failed through statusForError.
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_FILE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
            return true;
        default:
            return false;
        }
    }
    // The whole I/O domain counts, including the cancelled error that a deadline produces. Errors
    // from other domains, libsecret's own among them, give failed.
    return error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
}

Keychain::Status statusForError(const GError* error) {
    return isMissingService(error) ? Keychain::Status::noSecretService : Keychain::Status::failed;
}

// Takes ownership of the error: the text is copied before the free, and the pointer must not be
// used afterwards. Null gives an empty text.
std::string takeMessage(GError* error) {
    std::string message = error && error->message ? error->message : "";
    if (error) {
        g_error_free(error);
    }
    return message;
}

std::string label(const std::string& service, const std::string& account) { return service + " " + account; }

// The status and text of a failed call; one cut short by its deadline says so.
std::pair<Keychain::Status, std::string> failure(GError* error, CallDeadline& deadline) {
    // The status has to be read first, because takeMessage frees the error.
    const Keychain::Status status = statusForError(error);
    std::string message = takeMessage(error);
    // Asked only for calls that failed, so one that succeeds just as the time runs out keeps its
    // result.
    if (deadline.expired()) {
        return {Keychain::Status::noSecretService, deadline.message()};
    }
    return {status, std::move(message)};
}

} // namespace

void Keychain::setCallTimeLimit(std::chrono::milliseconds limit) { gCallTimeLimit = limit.count(); }

Keychain::Lookup Keychain::find(const std::string& service, const std::string& account) {
    std::lock_guard lock(keychainMutex());
    // Created after the lock is held, so waiting for another caller's turn does not use up this
    // call's time.
    CallDeadline deadline;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
    if (error) {
        if (value) {
            secret_value_unref(value);
        }
        auto [status, message] = failure(error, deadline);
        return {status, std::nullopt, std::move(message)};
    }
    // No value and no error means that nothing matched, which is kept apart from a failure.
    if (!value) {
        return {Status::itemNotFound, std::nullopt, {}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Built with the explicit length, so data containing zero bytes comes back whole.
    Lookup lookup{Status::success, std::string(bytes ? bytes : "", length), {}};
    secret_value_unref(value);
    return lookup;
}

Keychain::Outcome Keychain::add(const std::string& service, const std::string& account, const std::string& data) {
    std::lock_guard lock(keychainMutex());
    CallDeadline deadline;
    GError* error = nullptr;
    // The size is passed explicitly, since a negative length would make libsecret stop at the
    // first zero byte.
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
    gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label(service, account).c_str(), value, deadline.cancellable(), &error,
        "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (error) {
        auto [status, message] = failure(error, deadline);
        return {status, std::move(message)};
    }
    // A false result without an error becomes failed with an empty message.
    return {stored ? Status::success : Status::failed, {}};
}

// Takes no lock of its own: find and add each lock the non-recursive mutex, so holding it here
// would deadlock. Each of them also runs under its own deadline.
Keychain::Outcome Keychain::update(const std::string& service, const std::string& account, const std::string& data) {
    // Storing under the same attributes replaces the item's secret in the Secret Service.
    auto existing = find(service, account);
    if (existing.status != Status::success) {
        return {existing.status, existing.message};
    }
    return add(service, account, data);
}

Keychain::Outcome Keychain::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(keychainMutex());
    CallDeadline deadline;
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), deadline.cancellable(), &error, "service", service.c_str(),
                                                  "account", account.c_str(), nullptr);
    if (error) {
        auto [status, message] = failure(error, deadline);
        return {status, std::move(message)};
    }
    // Without an error, false means that no item matched.
    return {removed ? Status::success : Status::itemNotFound, {}};
}

} // namespace ov::platform
