#include "Tessakit/JsonDictionary.h"

namespace ov::Tessakit {

std::vector<std::string> keyPathComponents(std::string_view keyPath) {
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        auto dot = keyPath.find('.', start);
        components.emplace_back(keyPath.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return components;
        }
        start = dot + 1;
    }
}

const nlohmann::json* entryAtKeyPath(const JsonDictionary& dictionary, std::string_view keyPath) {
    const nlohmann::json* current = &dictionary;
    for (const auto& component : keyPathComponents(keyPath)) {
        if (!current->is_object()) {
            return nullptr;
        }
        auto it = current->find(component);
        if (it == current->end()) {
            return nullptr;
        }
        current = &*it;
    }
    return current;
}

namespace {
bool setInside(nlohmann::json& object, const std::vector<std::string>& components, std::size_t index,
               const nlohmann::json& value) {
    if (!object.is_object()) {
        return false;
    }
    auto it = object.find(components[index]);
    if (it == object.end()) {
        return false;
    }
    if (index + 1 == components.size()) {
        *it = value;
        return true;
    }
    // Write into a copy so a path that fails further down leaves everything unchanged.
    nlohmann::json copy = *it;
    if (!setInside(copy, components, index + 1, value)) {
        return false;
    }
    *it = std::move(copy);
    return true;
}
} // namespace

void setValueAtKeyPath(JsonDictionary& dictionary, std::string_view keyPath,
                       const std::optional<nlohmann::json>& value) {
    if (!value) {
        return;
    }
    setInside(dictionary, keyPathComponents(keyPath), 0, *value);
}

void setIfNotNil(JsonDictionary& dictionary, const std::string& key, const std::optional<nlohmann::json>& value) {
    if (value && dictionary.is_object()) {
        dictionary[key] = *value;
    }
}

std::string jsonString(const JsonDictionary& dictionary) {
    // The writer never escapes "/", so URLs and paths come out as they are; replacing "\/"
    // afterwards would corrupt texts that hold a real backslash before a slash.
    try {
        return dictionary.dump(2);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

} // namespace ov::Tessakit
