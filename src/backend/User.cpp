/*
 * Converts the account and its counters between JSON and structs. Decoding is strict: one value of
 * the wrong kind rejects the whole record, while absent and null values just leave fields empty.
 * Encoding is deliberately not the mirror of decoding, since it leaves the token and the API key
 * out, so whoever restores a stored user must fetch those two elsewhere.
 */
#include "backend/User.h"

#include "backend/JSONNumber.h"

#include <cmath>

namespace ov {

namespace {

// Reads one optional field; false when the key holds a value of the wrong type.
bool readText(const nlohmann::json& object, const char* key, std::optional<std::string>& field) {
    auto it = object.find(key);
    // Missing and null both count as success and leave `field` untouched.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    field = it->get<std::string>();
    return true;
}

bool readInteger(const nlohmann::json& object, const char* key, std::optional<std::int64_t>& field) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // A present value that `jsonInteger` cannot turn into an integer empties the field and reports
    // failure.
    field = jsonInteger(*it);
    return field.has_value();
}

} // namespace

// Each level is checked before going deeper, so an answer of an unexpected shape gives a count of
// 0 rather than an error.
MetaData MetaData::fromDictionary(const nlohmann::json& answer) {
    MetaData metaData;
    if (answer.is_object()) {
        auto notifications = answer.find("notifications");
        if (notifications != answer.end() && notifications->is_object()) {
            auto unread = notifications->find("notification_unread");
            if (unread != notifications->end()) {
                metaData.notificationUnreadCount = jsonInteger(*unread).value_or(0);
            }
        }
    }
    return metaData;
}

std::optional<MetaData> MetaData::decode(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    std::optional<std::int64_t> count;
    // `readInteger` accepts null as missing, so the last test is what rejects a null count.
    // {"notificationUnreadCount": null} gives no value, while 3 gives a count of 3.
    if (!value.contains("notificationUnreadCount") || !readInteger(value, "notificationUnreadCount", count) || !count) {
        return std::nullopt;
    }
    return MetaData{*count};
}

nlohmann::json MetaData::encode() const { return {{"notificationUnreadCount", notificationUnreadCount}}; }

std::optional<User> User::decode(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    User user;
    // The chain stops at the first bad field; the partly filled `user` is then dropped.
    if (!readText(value, "first_name", user.name) || !readText(value, "email", user.email) ||
        !readInteger(value, "user_id", user.userID) || !readText(value, "authentication_token", user.authToken) ||
        !readText(value, "image_url", user.avatarURL) || !readText(value, "api_key", user.api_key)) {
        return std::nullopt;
    }
    if (auto it = value.find("metaData"); it != value.end() && !it->is_null()) {
        user.metaData = MetaData::decode(*it);
        // Counters that are present but unreadable fail the whole user, just like a bad text
        // field.
        if (!user.metaData) return std::nullopt;
    }
    return user;
}

nlohmann::json User::encode() const {
    nlohmann::json record = nlohmann::json::object();
    if (name) record["first_name"] = *name;
    if (email) record["email"] = *email;
    if (userID) record["user_id"] = *userID;
    if (avatarURL) record["image_url"] = *avatarURL;
    if (metaData) record["metaData"] = metaData->encode();
    return record;
}

} // namespace ov
