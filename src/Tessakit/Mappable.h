#pragma once

#include "Tessakit/JsonDictionary.h"

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::Tessakit {

// A model that builds itself from a JSON dictionary. `fromJSON` never fails: a field that
// cannot be read stays empty.
template <typename M>
concept Mappable = requires(const JsonDictionary& json) {
    { M::fromJSON(json) } -> std::same_as<M>;
};

// One model per element, in order.
template <Mappable M> std::vector<M> fromJSONArray(const std::vector<JsonDictionary>& array) {
    std::vector<M> models;
    models.reserve(array.size());
    for (const auto& element : array) {
        models.push_back(M::fromJSON(element));
    }
    return models;
}

// A model from a dictionary of any JSON-convertible values, widened to a JSON dictionary.
template <Mappable M, typename V> M fromAnyDictionary(const std::map<std::string, V>& dictionary) {
    JsonDictionary json = JsonDictionary::object();
    for (const auto& [key, value] : dictionary) {
        json[key] = value;
    }
    return M::fromJSON(json);
}

// The model read from the object at the key path, or none.
template <Mappable M> std::optional<M> mappableAtKeyPath(const JsonDictionary& dictionary, std::string_view keyPath) {
    auto object = valueAtKeyPath<JsonDictionary>(dictionary, keyPath);
    return object ? std::optional<M>(M::fromJSON(*object)) : std::nullopt;
}

// The models read from an array of objects at the key path; none when the entry is missing,
// not an array, or holds anything but objects.
template <Mappable M>
std::optional<std::vector<M>> mappableArrayAtKeyPath(const JsonDictionary& dictionary, std::string_view keyPath) {
    auto objects = valueAtKeyPath<std::vector<JsonDictionary>>(dictionary, keyPath);
    return objects ? std::optional<std::vector<M>>(fromJSONArray<M>(*objects)) : std::nullopt;
}

} // namespace ov::Tessakit
