/*
 * Flattens a parameter dictionary into percent-encoded form text, or hands it on as JSON text, and
 * puts the result into a request's address or body. queryString sorts the top-level keys,
 * queryComponents walks each value down to its leaves and yields pairs that are already escaped,
 * and joinPairs glues key to value without escaping again. encodeQuery and encodeBody build on
 * queryString. The flags travel by value through the recursion, so the calls share no changing
 * state.
 */
#include "backend/RequestEncoding.h"

#include "Tessakit/FoundationHelpers.h"
#include "Tessakit/JsonDictionary.h"

#include <algorithm>

namespace ov {

namespace {

bool isKept(unsigned char c) { return Tessakit::isUrlQueryValueAllowed(static_cast<char>(c)) || c == '/' || c == '?'; }

} // namespace

RequestEncoding RequestEncoding::fromRawValue(std::uint32_t raw) {
    // Bits outside the mask are dropped, so raw 0x10003 comes back from rawValue as 0x10001.
    raw &= mask;
    // The braces fill the fields in declaration order, so reordering the flags in the struct would
    // silently swap their meaning.
    return {(raw & 0x1) != 0, (raw & 0x100) != 0, (raw & 0x10000) != 0};
}

std::uint32_t RequestEncoding::rawValue() const {
    return (jsonBody ? 0x1u : 0u) | (arraysWithoutBrackets ? 0x100u : 0u) | (literalBools ? 0x10000u : 0u);
}

std::string RequestEncoding::percentEncode(const std::string& text, bool (*keep)(unsigned char)) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Bytes are taken as unsigned because a signed byte such as 0xC3 would be negative and index
    // outside the hex table. A two-byte character C3 A9 becomes "%C3%A9".
    for (unsigned char c : text) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string RequestEncoding::escape(const std::string& text) { return percentEncode(text, isKept); }

// Recurses with the raw key and escapes it only at a leaf, so that the brackets added on the way
// are escaped exactly once. With literalBools, key "a" and value {"b":[true]} give the pair
// "a%5Bb%5D%5B%5D" and "true". An empty object or array yields no pair, so its key disappears,
// while null is sent as "%3Cnull%3E".
std::vector<std::pair<std::string, std::string>> RequestEncoding::queryComponents(const std::string& key,
                                                                                  const nlohmann::json& value,
                                                                                  RequestEncoding encoding) {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto append = [&pairs](std::vector<std::pair<std::string, std::string>> more) {
        pairs.insert(pairs.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            append(queryComponents(key + "[" + it.key() + "]", it.value(), encoding));
        }
    } else if (value.is_array()) {
        // The key is extended once per array level: a nested array gets "key[][]", or plain "key"
        // when brackets are off.
        const std::string elementKey = encoding.arraysWithoutBrackets ? key : key + "[]";
        for (const auto& element : value) {
            append(queryComponents(elementKey, element, encoding));
        }
    } else if (value.is_boolean()) {
        const bool flag = value.get<bool>();
        pairs.emplace_back(escape(key), encoding.literalBools ? (flag ? "true" : "false") : (flag ? "1" : "0"));
    } else if (value.is_number()) {
        pairs.emplace_back(escape(key), escape(Tessakit::jsonNumberText(value)));
    } else if (value.is_string()) {
        pairs.emplace_back(escape(key), escape(value.get<std::string>()));
    } else {
        // null and anything else: its text form.
        pairs.emplace_back(escape(key), escape(value.is_null() ? "<null>" : value.dump()));
    }
    return pairs;
}

std::vector<std::string> RequestEncoding::joinPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> joined;
    joined.reserve(pairs.size());
    for (const auto& [key, value] : pairs) {
        // The "=" is written even for an empty value, giving "key=".
        joined.push_back(key + "=" + value);
    }
    return joined;
}

std::string RequestEncoding::queryString(const Dictionary& parameters, RequestEncoding encoding) {
    if (!parameters.is_object()) {
        return {};
    }
    std::vector<std::string> keys;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        keys.push_back(it.key());
    }
    // The order is by byte, so "B" comes before "a". Only the top level is sorted here; nested
    // objects keep their own iteration order.
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& key : keys) {
        auto more = queryComponents(key, parameters.at(key), encoding);
        pairs.insert(pairs.end(), more.begin(), more.end());
    }
    std::string text;
    for (const auto& part : joinPairs(pairs)) {
        // Testing the text works as a first-item check because a joined part holds at least "=",
        // so the text is not empty after the first one.
        if (!text.empty()) text += "&";
        text += part;
    }
    return text;
}

void RequestEncoding::encodeQuery(platform::HttpRequest& request, const Dictionary& query, RequestEncoding encoding) {
    if (!query.is_object() || query.empty()) {
        return;
    }
    std::string url = request.url;
    std::string fragment;
    if (auto hash = url.find('#'); hash != std::string::npos) {
        fragment = url.substr(hash);
        url.erase(hash);
    }
    std::string existing;
    bool hadQuery = false;
    if (auto question = url.find('?'); question != std::string::npos) {
        existing = url.substr(question + 1);
        url.erase(question);
        hadQuery = true;
    }
    std::string composed = hadQuery ? existing + "&" : std::string();
    composed += queryString(query, encoding);
    request.url = url + "?" + composed + fragment;
}

std::string RequestEncoding::jsonString(const nlohmann::json& value) { return Tessakit::jsonString(value); }

void RequestEncoding::encodeBody(platform::HttpRequest& request, const Dictionary& body, RequestEncoding encoding) {
    // JSON mode passes on a value of whatever kind, while form mode turns one that is not an
    // object into an empty body, as queryString does.
    if (encoding.jsonBody) {
        request.body = jsonString(body);
    } else {
        RequestEncoding form = encoding;
        form.jsonBody = false;
        request.body = queryString(body, form);
    }
    request.setHeader("Content-Type", contentType);
}

} // namespace ov
