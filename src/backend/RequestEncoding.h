#pragma once

#include "platform/http/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ov {

// A parameter dictionary: a JSON object whose values are objects, arrays, numbers, booleans
// or texts.
using Dictionary = nlohmann::json;

// How a request's parameters become bytes: three flags, one byte each of one word (only the
// lowest bit of each byte counts).
struct RequestEncoding {
    bool jsonBody = false;              // byte 0: the body is JSON text instead of form text
    bool arraysWithoutBrackets = false; // byte 1: an array repeats its key instead of key[]
    bool literalBools = false;          // byte 2: booleans are "true"/"false" instead of "1"/"0"

    static constexpr std::uint32_t mask = 0x10101;
    static constexpr std::uint32_t formValue = 0x10000; // literalBools
    static constexpr std::uint32_t jsonValue = 0x10001; // literalBools + jsonBody

    static RequestEncoding fromRawValue(std::uint32_t raw);
    std::uint32_t rawValue() const;
    static RequestEncoding form() { return fromRawValue(formValue); }
    static RequestEncoding json() { return fromRawValue(jsonValue); }

    // The form text of a dictionary: top-level keys sorted, pairs joined with "&".
    static std::string queryString(const Dictionary& parameters, RequestEncoding encoding);
    static std::vector<std::pair<std::string, std::string>> queryComponents(const std::string& key,
                                                                            const nlohmann::json& value,
                                                                            RequestEncoding encoding);
    static std::vector<std::string> joinPairs(const std::vector<std::pair<std::string, std::string>>& pairs);
    // Appends the query to the request's address (after an existing query, with "&").
    static void encodeQuery(platform::HttpRequest& request, const Dictionary& query, RequestEncoding encoding);
    // Sets the body (form text or JSON text) and its Content-Type.
    static void encodeBody(platform::HttpRequest& request, const Dictionary& body, RequestEncoding encoding);

    // Percent-encodes every byte but ASCII letters, digits and "-._~/?", upper-case hex.
    static std::string escape(const std::string& text);
    // Percent-encodes every byte that `keep` does not keep, as "%" and two upper-case hex digits.
    static std::string percentEncode(const std::string& text, bool (*keep)(unsigned char));
    // Pretty-printed JSON text ("key" : value, two-space indentation) without "\/"; "" when the
    // value cannot be written (texts that are not UTF-8).
    static std::string jsonString(const nlohmann::json& value);

    static inline const std::string contentType = "application/x-www-form-urlencoded; charset=utf-8";
};

} // namespace ov
