#pragma once

#include "Tessakit/JsonDictionary.h"
#include "Tessakit/Mappable.h"

#include <optional>
#include <string>
#include <vector>

// The lenient reading of the back end's records: every field is read from the top level of a
// JSON object under its key and taken only when the value is of the field's kind; a missing
// key, null or a value of another kind leaves the field's default. Reading never fails.
namespace ov::RecordReading {

// The value under `key` converted by its kind (text only from text; an integer from a whole
// number in range or a Boolean; a flag from a Boolean or 0/1), or none.
template <typename T> std::optional<T> read(const Tessakit::JsonDictionary& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : Tessakit::convertJsonValue<T>(*it);
}

// A text that parses as an address (an empty text or one with a space does not).
std::optional<std::string> readAddress(const Tessakit::JsonDictionary& object, const char* key);

// A flag with a default: false unless the value is a Boolean or 0/1 that says true.
inline bool readFlag(const Tessakit::JsonDictionary& object, const char* key) {
    return read<bool>(object, key).value_or(false);
}

// A nested record from a JSON object.
template <Tessakit::Mappable M> std::optional<M> readRecord(const Tessakit::JsonDictionary& object, const char* key) {
    auto nested = read<Tessakit::JsonDictionary>(object, key);
    return nested ? std::optional<M>(M::fromJSON(*nested)) : std::nullopt;
}

// A list of records from an array whose elements are all objects; one element of another kind
// leaves the whole list absent.
template <Tessakit::Mappable M>
std::optional<std::vector<M>> readRecords(const Tessakit::JsonDictionary& object, const char* key) {
    auto objects = read<std::vector<Tessakit::JsonDictionary>>(object, key);
    return objects ? std::optional<std::vector<M>>(Tessakit::fromJSONArray<M>(*objects)) : std::nullopt;
}

} // namespace ov::RecordReading
