/*
 * Reads and replaces entries of nested JSON objects by dotted path, and writes JSON as indented
 * text. Lookup and replacement split the path with the same function and step down one object per
 * component, so they agree on what a path means. The text writer recurses over the value and
 * appends to a single string; it reports trouble by throwing, and jsonString turns that into an
 * empty result.
 */
#include "Tessakit/JsonDictionary.h"

#include "platform/UntrustedText.h"

namespace ov::Tessakit {

// Gives at least one component: an empty path yields one empty component, and "a." yields "a" and
// "".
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

// The pointer leads into the dictionary itself, so it holds only while that dictionary is neither
// changed nor destroyed. An entry that stores JSON null gives a non-null pointer, unlike a missing
// one. An empty path looks up the key "", not the root.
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
// Returns whether the value was written. The index stays in range because keyPathComponents never
// returns an empty list. For "a.b" the first level copies entry a, the second overwrites b in that
// copy, and the copy then replaces a; each level copies its whole subtree, so large values cost
// more.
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
    // The result is dropped, so a path that does not exist is ignored silently.
    setInside(dictionary, keyPathComponents(keyPath), 0, *value);
}

void setIfNotNil(JsonDictionary& dictionary, const std::string& key, const std::optional<nlohmann::json>& value) {
    // Without the object test, indexing a null value by key would turn it into an object, and
    // indexing a text or number would throw. A present value that is JSON null is stored as null.
    if (value && dictionary.is_object()) {
        dictionary[key] = *value;
    }
}

// 3.0 gives "3" and 2.5 gives "2.5". Whole doubles below 1e15 in size are exact, so the integer
// text loses nothing; 1e15 itself goes to dump, as do NaN and infinity, which it writes as null.
std::string jsonNumberText(const nlohmann::json& value) {
    if (value.is_number_float()) {
        // The range is tested before the conversion: a double outside long long's range has no
        // integer value to convert to.
        const double d = value.get<double>();
        if (d > -1e15 && d < 1e15 && std::trunc(d) == d) {
            return std::to_string(static_cast<long long>(d));
        }
    }
    return value.dump();
}

namespace {

// Thrown to leave all levels of the recursion at once; jsonString catches it.
struct TooDeep {};

void writeJSON(const nlohmann::json& value, int indent, std::string& out) {
    // One level of recursion per level of nesting: a value deeper than any answer is refused.
    if (static_cast<std::size_t>(indent / 2) > platform::maxJsonNesting) throw TooDeep{};
    // The indent grows by two per level. Members use pad, while the closing bracket uses closePad
    // to line up with the line that opened it.
    const std::string pad(static_cast<size_t>(indent) + 2, ' ');
    const std::string closePad(static_cast<size_t>(indent), ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{\n\n" + closePad + "}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            // Dumping the key as a JSON string escapes quotes and control characters; the strict
            // handler throws on invalid UTF-8.
            out += pad + nlohmann::json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + " : ";
            writeJSON(it.value(), indent + 2, out);
        }
        out += "\n" + closePad + "}";
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[\n\n" + closePad + "]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ",\n";
            first = false;
            // The padding is added here because writeJSON does not indent its own first line,
            // which lets an object member's value follow its key directly.
            out += pad;
            writeJSON(element, indent + 2, out);
        }
        out += "\n" + closePad + "]";
    } else if (value.is_number()) {
        out += jsonNumberText(value);
    } else {
        out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
}

} // namespace

std::string jsonString(const JsonDictionary& dictionary) {
    std::string out;
    try {
        writeJSON(dictionary, 0, out);
    } catch (const nlohmann::json::exception&) {
        return {};
    } catch (const TooDeep&) {
        return {};
    }
    // This writer never escapes "/", so URLs and paths come out as they are, and a text holding
    // a backslash before a slash keeps both.
    return out;
}

} // namespace ov::Tessakit
