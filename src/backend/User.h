#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// Per-user counters, stored with the user and filled from the user-metadata answer.
struct MetaData {
    std::int64_t notificationUnreadCount = 0;

    // From the metadata answer: the integer at "notifications" then "notification_unread"
    // (0 when missing or not an integer).
    static MetaData fromDictionary(const nlohmann::json& answer);
    // From the stored record: "notificationUnreadCount" is required.
    static std::optional<MetaData> decode(const nlohmann::json& value);
    nlohmann::json encode() const;

    bool operator==(const MetaData&) const = default;
};

// The signed-in account. The same keys serve for the sign-in answer and for the stored record;
// the stored record never holds the token nor the API key.
struct User {
    std::optional<std::string> name;      // "first_name"
    std::optional<std::string> email;     // "email"
    std::optional<std::int64_t> userID;   // "user_id"
    std::optional<std::string> authToken; // "authentication_token"
    std::optional<std::string> avatarURL; // "image_url"
    std::optional<std::string> api_key;   // "api_key"
    std::optional<MetaData> metaData;     // "metaData"

    // Missing keys leave a field empty; a present key with a value of the wrong JSON type makes
    // the whole decoding fail (null counts as missing).
    static std::optional<User> decode(const nlohmann::json& value);
    // The stored record: "first_name", "email", "user_id", "image_url", "metaData" when set.
    nlohmann::json encode() const;

    bool operator==(const User&) const = default;
};

} // namespace ov
