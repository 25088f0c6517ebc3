#include "backend/Keychain.h"

#include "platform/AppSettings.h"
#include "platform/Keychain.h"
#include "platform/Log.h"

namespace ov::Keychain {

namespace {

using Store = platform::Keychain;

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

bool isUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        if (length == 2 && c < 0xC2) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> readText(const std::string& account) {
    auto result = readPassword(service(), account);
    if (auto* text = std::get_if<std::string>(&result)) {
        return *text;
    }
    return std::nullopt;
}

void saveOrDelete(const std::string& account, const std::optional<std::string>& value) {
    if (value) {
        if (savePassword(service(), account, *value)) {
            platform::log(platform::LogLevel::error, "keychain", "Unable to save userEmail to keychain.");
        }
    } else {
        deletePassword(service(), account);
    }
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
    if (!lookup.data || !isUTF8(*lookup.data)) {
        return KeychainError{KeychainError::Kind::unexpectedPasswordData, "The item holds no text."};
    }
    return *lookup.data;
}

std::optional<KeychainError> savePassword(const std::string& service, const std::string& account,
                                          const std::string& text) {
    auto existing = readPassword(service, account);
    if (std::holds_alternative<std::string>(existing)) {
        return writeError(Store::update(service, account, text));
    }
    const auto& error = std::get<KeychainError>(existing);
    if (error.kind != KeychainError::Kind::noPassword) {
        return error;
    }
    return writeError(Store::add(service, account, text));
}

void deletePassword(const std::string& service, const std::string& account) { Store::remove(service, account); }

std::optional<std::string> authToken() { return readText(authTokenAccount); }
std::optional<std::string> apiKey() { return readText(apiKeyAccount); }
std::optional<std::string> email() { return readText(emailAccount); }

void setAuthToken(const std::optional<std::string>& token) { saveOrDelete(authTokenAccount, token); }
void setApiKey(const std::optional<std::string>& key) { saveOrDelete(apiKeyAccount, key); }

} // namespace ov::Keychain
