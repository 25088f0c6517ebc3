/*
 * Reads and writes the application's secrets in the platform's secret store, with a process-wide
 * cache in front of it. The accessors ask the cache first and go to the store only when it has no
 * usable entry. Saves and deletes go to the store first and then adjust the cache, so later
 * accessor calls see the change. `readPassword` itself bypasses the cache, which is why a save
 * uses it to learn the item's present state.
 */
#include "backend/Keychain.h"

#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/Log.h"

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace ov::Keychain {

namespace {

// What the items hold, kept after the first read so that the requests built on the main thread
// do not ask the secret service each time. The answers "holds this text" and "holds no text"
// are kept until this process writes the item; a failed read is asked again only after
// `retryAfterFailure`.
class ItemCache {
public:
    static constexpr auto retryAfterFailure = std::chrono::seconds(60);

    struct Entry {
        std::optional<std::string> text;
        // True for an answer that stays valid until the next write; `readAt` counts only when this
        // is false.
        bool definite = true;
        std::chrono::steady_clock::time_point readAt;
    };

    // An empty result means the store must be asked; an entry without text means the answer is
    // already known to be nothing. After a failed read, a call 30 seconds later still gets the
    // entry without text, and one 61 seconds later gets an empty result. The entry is returned as
    // a copy, so it can be used after the lock is released.
    std::optional<Entry> find(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find({service, account});
        if (it == entries_.end()) return std::nullopt;
        if (!it->second.definite && std::chrono::steady_clock::now() - it->second.readAt > retryAfterFailure) {
            return std::nullopt;
        }
        return it->second;
    }
    void store(const std::string& service, const std::string& account, Entry entry) {
        std::lock_guard lock(mutex_);
        entries_[{service, account}] = std::move(entry);
    }
    void forget(const std::string& service, const std::string& account) {
        std::lock_guard lock(mutex_);
        entries_.erase({service, account});
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Entry> entries_;
};

// Created on first use and never destroyed, so the cache remains usable by code that runs while
// static objects are torn down at exit.
ItemCache& cache() {
    static auto* items = new ItemCache();
    return *items;
}

using Store = platform::Keychain;

// Callers rule out success beforehand; it would fall into the default branch and be reported as a
// failure.
KeychainError errorFor(Store::Status status, const std::string& message) {
    switch (status) {
    case Store::Status::itemNotFound:
        return {KeychainError::Kind::noPassword, "The item does not exist."};
    case Store::Status::noSecretService:
        return {KeychainError::Kind::noSecretService,
                "No secret service is running (the keyring is not available): " + message};
    default:
        return {KeychainError::Kind::unhandledError, "The secret store failed: " + message};
    }
}

// A failed write: "not found" there means the store lost the item under us.
std::optional<KeychainError> writeError(const Store::Outcome& outcome) {
    if (outcome.status == Store::Status::success) {
        return std::nullopt;
    }
    auto error = errorFor(outcome.status, outcome.message);
    if (error.kind == KeychainError::Kind::noPassword) {
        error.kind = KeychainError::Kind::unhandledError;
    }
    return error;
}

// Checks the text sequence by sequence: the lead byte gives the length, and each following byte
// must start with the bits 10. For 0xC3 0xA9 the lead gives length 2, and 0xA9 >> 6 is 2, so it
// passes. Empty text passes too.
bool isUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Comparing the length with what is left keeps the loop below from reading past the end
        // when the text stops in mid-sequence.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        // 0xC0 and 0xC1 could only spell characters below 0x80, which UTF-8 requires to be written
        // as one byte.
        if (length == 2 && c < 0xC2) return false;
        i += length;
    }
    return true;
}

// The item's name only, never what it holds.
void logUnreadable(const std::string& account) {
    platform::log(platform::LogLevel::warning, "keychain",
                  "the item \"" + account + "\" holds no text; it is kept until the next sign-in replaces it");
}

std::optional<std::string> readText(const std::string& account) {
    // Taken once, so that the lookup, the read and the stored entry all use the same key even if
    // the setting changes in between.
    const std::string owner = service();
    if (auto cached = cache().find(owner, account)) {
        return cached->text;
    }
    // No cache lock is held during this call, so a slow secret service does not block threads that
    // find their item in the cache.
    auto result = readPassword(owner, account);
    ItemCache::Entry entry;
    if (const auto* text = result.value()) {
        entry.text = *text;
    } else {
        const auto kind = result.error()->kind;
        if (kind == KeychainError::Kind::unexpectedPasswordData) logUnreadable(account);
        // A missing item and an item without text are firm answers and are kept; any other failure
        // may pass, so its entry lapses and the store is asked again. Keeping the unreadable case
        // also means its log line is not repeated on each request.
        entry.definite = kind == KeychainError::Kind::noPassword || kind == KeychainError::Kind::unexpectedPasswordData;
        entry.readAt = std::chrono::steady_clock::now();
    }
    cache().store(owner, account, entry);
    return entry.text;
}

bool saveOrDelete(const std::string& account, const std::optional<std::string>& value, UnreadableItem unreadable) {
    if (!value) {
        deletePassword(service(), account);
        return true;
    }
    // The call returns an error or nothing, so a true condition here means that the save failed.
    if (savePassword(service(), account, *value, unreadable)) {
        platform::log(platform::LogLevel::error, "keychain", "Unable to save userEmail to keychain.");
        return false;
    }
    return true;
}

} // namespace

std::string service() {
    std::string identifier = platform::AppSettings::value("app_identifier", "com.tamsel.orbelVideo.mac");
    return identifier.empty() ? fallbackService : identifier;
}

ReadResult readPassword(const std::string& service, const std::string& account) {
    auto lookup = Store::find(service, account);
    if (lookup.status != Store::Status::success) {
        return errorFor(lookup.status, lookup.message);
    }
    // An item holding empty text is still a successful read, distinct from an item that holds no
    // data.
    if (!lookup.data || !isUTF8(*lookup.data)) {
        return KeychainError{KeychainError::Kind::unexpectedPasswordData, "The item holds no text."};
    }
    return *lookup.data;
}

std::optional<KeychainError> savePassword(const std::string& service, const std::string& account,
                                          const std::string& text, UnreadableItem unreadable) {
    // This read decides the write: a missing item is added, an existing one is updated, and when
    // the read itself fails nothing is written.
    auto existing = readPassword(service, account);
    std::optional<KeychainError> failed;
    const auto* error = existing.error();
    if (error && error->kind == KeychainError::Kind::unexpectedPasswordData && unreadable == UnreadableItem::keep) {
        // Not ours to overwrite unasked: whatever wrote it may still need it.
        logUnreadable(account);
        return *error;
    }
    if (error && error->kind != KeychainError::Kind::noPassword &&
        error->kind != KeychainError::Kind::unexpectedPasswordData) {
        failed = *error;
    } else if (error && error->kind == KeychainError::Kind::noPassword) {
        failed = writeError(Store::add(service, account, text));
    } else {
        if (error) {
            platform::log(platform::LogLevel::info, "keychain",
                          "the item \"" + account + "\" held no text; the new sign-in replaces it");
        }
        failed = writeError(Store::update(service, account, text));
    }
    if (failed) {
        // After a failure it is not certain what the store holds, so the entry is dropped and the
        // next accessor call asks the store.
        cache().forget(service, account);
    } else {
        cache().store(service, account, {text, true, {}});
    }
    return failed;
}

void deletePassword(const std::string& service, const std::string& account) {
    Store::remove(service, account);
    // Records the absence instead of forgetting the entry, so the next accessor call answers
    // without asking the store.
    cache().store(service, account, {std::nullopt, true, {}});
}

std::optional<std::string> authToken() { return readText(authTokenAccount); }
std::optional<std::string> apiKey() { return readText(apiKeyAccount); }
std::optional<std::string> email() { return readText(emailAccount); }

bool setAuthToken(const std::optional<std::string>& token, UnreadableItem unreadable) {
    return saveOrDelete(authTokenAccount, token, unreadable);
}
bool setApiKey(const std::optional<std::string>& key, UnreadableItem unreadable) {
    return saveOrDelete(apiKeyAccount, key, unreadable);
}

} // namespace ov::Keychain
