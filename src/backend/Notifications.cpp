/*
 * Copies one JSON entry into a notification record, field by field, and maps its type number to a
 * name; input that is not an object gives a default record.
 */
#include "backend/Notifications.h"

#include "backend/RecordReading.h"

#include <array>

namespace ov {

using namespace RecordReading;

Notifications Notifications::fromJSON(const Tessakit::JsonDictionary& json) {
    Notifications record;
    if (!json.is_object()) {
        return record;
    }
    if (const auto id = json.find("notification_id"); id != json.end() && id->is_number_integer()) {
        record.id = id->get<std::int64_t>();
    }
    record.message = read<std::string>(json, "message");
    record.createdAt = read<std::string>(json, "created_at");
    record.thumbnail = read<std::string>(json, "image");
    record.link = read<std::string>(json, "link");
    // An entry without this flag counts as viewed, not as new.
    record.isViewed = read<bool>(json, "viewed").value_or(true);
    record.type = read<std::int64_t>(json, "type").value_or(0);
    return record;
}

std::string Notifications::typeName() const {
    static const std::array<const char*, 20> names = {
        "comment",     "reply",  "views",   "upload",      "reactions", "annoucement", "assignment",
        "education",   "others", "gmail",   "subtitles",   "lead.gen",  "custom.poll", "compaign",
        "notify.user", "manual", "shopify", "video.reply", "zoom",      "calendar"};
    // Type 1 is names[0] and 20 is names[19]; the range test comes first because 0 - 1 would wrap
    // to a huge index.
    return type >= 1 && type <= 20 ? names[static_cast<std::size_t>(type - 1)] : "";
}

} // namespace ov
