#pragma once

#include "Tessakit/JsonDictionary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// One in-app notification of the user (a comment, a reply, views, an upload, ...), read
// leniently from one answer entry: a missing key or a value of another kind leaves the field's
// default. Reading never fails.
struct Notifications {
    std::optional<std::int64_t> id;       // "notification_id" (an integer only)
    std::optional<std::string> message;   // "message"
    std::optional<std::string> createdAt; // "created_at", as sent
    std::optional<std::string> thumbnail; // "image"
    std::optional<std::string> link;      // "link"
    bool isViewed = true;                 // "viewed"
    std::int64_t type = 0;                // "type"

    static Notifications fromJSON(const Tessakit::JsonDictionary& json);

    // The name of the type, also the name of its icon: 1 "comment" ... 20 "calendar"; any
    // other type gives "".
    std::string typeName() const;
};

} // namespace ov
