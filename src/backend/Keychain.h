#pragma once

#include "platform/Expected.h"

#include <optional>
#include <string>

// The application's secrets: the authentication token, the API key and an e-mail address,
// kept as generic-password items of the system's secret store under the application's
// service. The only code that reads or writes them; values are never printed. The accessors
// below read each item once and keep what it holds (this process's own writes keep it
// current), so that requests built on the main thread rarely wait for the secret service.
namespace ov::Keychain {

inline const std::string authTokenAccount = "auth_token";
inline const std::string apiKeyAccount = "api_key";
inline const std::string emailAccount = "email";
// The service when the application has no identifier.
inline const std::string fallbackService = "com.quenlith.customer";

struct KeychainError {
    enum class Kind {
        noPassword,             // the item does not exist
        unexpectedPasswordData, // the item exists but holds no UTF-8 text
        unhandledError,         // any other failure of the secret store
        noSecretService,        // no secret service answers on the session bus
    };
    Kind kind = Kind::unhandledError;
    std::string message;
};

using ReadResult = platform::Expected<std::string, KeychainError>;

// The application's identifier (setting "app_identifier"), or the fallback service.
std::string service();

ReadResult readPassword(const std::string& service, const std::string& account);
// What a save does with an existing item that holds no text.
enum class UnreadableItem {
    keep,    // the save fails with `unexpectedPasswordData` and the item stays as it is
    replace, // the item is replaced (the user has just signed in: the new token must be kept)
};

// Replaces the text of an existing item or adds a new one; when the secret service fails, the
// item is left as it is and the error answered. An item that holds no text is written a
// diagnostic line about and is kept, unless `unreadable` says to replace it.
std::optional<KeychainError> savePassword(const std::string& service, const std::string& account,
                                          const std::string& text, UnreadableItem unreadable = UnreadableItem::keep);
// Deletes the item; a missing item is not an error.
void deletePassword(const std::string& service, const std::string& account);

// The items under the application's service; nothing when they cannot be read for any reason.
std::optional<std::string> authToken();
std::optional<std::string> apiKey();
std::optional<std::string> email();

// Saves a token (or deletes the item for none); a failed save writes a diagnostic line and
// answers false.
bool setAuthToken(const std::optional<std::string>& token, UnreadableItem unreadable = UnreadableItem::keep);
bool setApiKey(const std::optional<std::string>& key, UnreadableItem unreadable = UnreadableItem::keep);

} // namespace ov::Keychain
