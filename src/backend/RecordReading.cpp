/*
 * Reads a text field and returns it unchanged when it parses as an address, otherwise none.
 */
#include "backend/RecordReading.h"

#include "Tessakit/FoundationHelpers.h"

namespace ov::RecordReading {

std::optional<std::string> readAddress(const Tessakit::JsonDictionary& object, const char* key) {
    auto text = read<std::string>(object, key);
    return Tessakit::urlFromOptionalString(text) ? text : std::nullopt;
}

} // namespace ov::RecordReading
