/*
 * Turns a back-end JSON object into a script record, giving fields it cannot read a default
 * instead of failing.
 */
#include "backend/TPScript.h"

#include "backend/RecordReading.h"

namespace ov {

TPScript TPScript::fromJSON(const Tessakit::JsonDictionary& json) {
    using RecordReading::read;
    TPScript script;
    // Only whole numbers are ids and kinds (a Boolean is not).
    const auto integer = [&json](const char* key) -> std::optional<std::int64_t> {
        // The key is tested first because `at` throws on a missing one. 3 is accepted; 3.0, true
        // and "3" are not.
        if (!json.is_object() || !json.contains(key) || !json.at(key).is_number_integer()) return std::nullopt;
        return read<std::int64_t>(json, key);
    };
    script.id = integer("id");
    script.title = read<std::string>(json, "title");
    script.content = read<std::string>(json, "script_text");
    script.visibilityType = integer("visibility_type").value_or(1);
    return script;
}

} // namespace ov
