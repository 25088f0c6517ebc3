#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::platform {

// Text that arrives from the network (back end, identity service, object store) is read here
// before anything else touches it.

// Deepest nesting of arrays and objects an answer may have. Real answers are a few levels
// deep; everything that walks a JSON value (copies, comparisons, writers) recurses once per
// level, so a deeper answer is refused before it is built.
inline constexpr std::size_t maxJsonNesting = 128;

// Whether the JSON text nests arrays and objects deeper than `limit` (strings are skipped,
// escapes included). Exact for valid JSON; for invalid text the parser fails anyway.
bool jsonNestingExceeds(std::string_view text, std::size_t limit = maxJsonNesting);

struct JsonAnswer {
    enum class Outcome { parsed, invalid, tooDeep };
    Outcome outcome = Outcome::invalid;
    nlohmann::json value; // discarded unless parsed
};

// Parses an answer's body (a bare value is allowed at the top level); never throws.
JsonAnswer parseJsonAnswer(std::string_view body);

// How many characters of a service's message are shown or logged.
inline constexpr std::size_t maxMessageCharacters = 300;

// A service's message as short plain text: markup tags removed, control and direction
// characters and runs of blanks made one space, bytes that are not UTF-8 replaced by U+FFFD,
// trimmed, and cut to `maxCharacters` characters (the last one then "…"). "" when nothing
// readable is left.
std::string plainTextExcerpt(std::string_view text, std::size_t maxCharacters = maxMessageCharacters);

} // namespace ov::platform
