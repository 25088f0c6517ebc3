#pragma once

#include <string>
#include <string_view>

namespace ov::Tessakit {

// Which string table user-visible texts come from.
struct Localised {
    std::string fileName; // the table's name
    std::string value;    // the text for a missing key, when not empty
    std::string comment;  // a note for translators; no effect at run time
};

inline constexpr const char* defaultTableName = "TessakitLocalizable";
// The application's own table; the shell selects it at launch.
inline constexpr const char* applicationTableName = "OVLocalizable";

// The process-wide table choice. Written once at launch on the main thread, before any text
// is looked up; read from any thread afterwards.
extern Localised localised;

// The text for a key from the table named by `localised.fileName`. A key the table lacks
// gives `localised.value` when that is not empty, else the key itself.
std::string localized(std::string_view key);

// The texts of a table by name, as JSON text (key -> text); empty when there is no such table.
std::string_view stringTableSource(std::string_view tableName);

} // namespace ov::Tessakit
