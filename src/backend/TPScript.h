#pragma once

#include "Tessakit/JsonDictionary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// One teleprompter script as the back end keeps it, read leniently: a value of another kind
// leaves the field's default. Two scripts are equal when their ids are (two without an id too).
struct TPScript {
    std::optional<std::int64_t> id;     // "id"
    std::optional<std::string> title;   // "title"
    std::optional<std::string> content; // "script_text"
    std::int64_t visibilityType = 1;    // "visibility_type"

    static TPScript fromJSON(const Tessakit::JsonDictionary& json);
    bool operator==(const TPScript& other) const { return id == other.id; }
};

} // namespace ov
