#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ov::Tessakit {

// A JSON dictionary as the back end sends it: a JSON object with text keys. The value type of
// a read that asks for "a dictionary" is JsonDictionary itself (it must hold an object).
using JsonDictionary = nlohmann::json;

// The components of a dotted key path; empty components stay ("a..b" -> a, "", b).
std::vector<std::string> keyPathComponents(std::string_view keyPath);

namespace detail {

template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };

// A whole number inside T's range, from a JSON number or a JSON Boolean (true is 1).
template <typename T> std::optional<T> integerFrom(const nlohmann::json& v) {
    if (v.is_boolean()) {
        return static_cast<T>(v.get<bool>() ? 1 : 0);
    }
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) {
                return std::nullopt;
            }
        } else {
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) {
                return std::nullopt;
            }
        }
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bounds are exact powers of two, so comparing in double is exact.
        const double low = static_cast<double>(std::numeric_limits<T>::min());
        const double high = std::ldexp(1.0, std::numeric_limits<T>::digits); // max + 1
        if (!std::isfinite(d) || std::trunc(d) != d || d < low || d >= high) {
            return std::nullopt;
        }
        return static_cast<T>(d);
    }
    return std::nullopt;
}

} // namespace detail

// Converts one stored JSON value to T by a type test, never a parse: text only to text, a
// whole number in range to an integer type, 0/1 (or true/false) to bool, an object to a
// JsonDictionary, an array to std::vector<E> when every element converts; null to nothing.
template <typename T> std::optional<T> convertJsonValue(const nlohmann::json& v) {
    if (v.is_null()) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return v.is_string() ? std::optional<T>(v.get<std::string>()) : std::nullopt;
    } else if constexpr (std::is_same_v<T, bool>) {
        auto n = detail::integerFrom<std::int64_t>(v);
        return (n && (*n == 0 || *n == 1)) ? std::optional<bool>(*n == 1) : std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        return detail::integerFrom<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) return std::nullopt;
        const double d = v.get<double>();
        if (std::isnan(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(d);
    } else if constexpr (std::is_same_v<T, JsonDictionary>) {
        return v.is_object() ? std::optional<T>(v) : std::nullopt;
    } else if constexpr (detail::IsVector<T>::value) {
        if (!v.is_array()) {
            return std::nullopt;
        }
        T out;
        out.reserve(v.size());
        for (const auto& element : v) {
            auto converted = convertJsonValue<typename detail::IsVector<T>::Element>(element);
            if (!converted) {
                return std::nullopt;
            }
            out.push_back(std::move(*converted));
        }
        return out;
    } else {
        static_assert(sizeof(T) == 0, "unsupported JSON read type");
    }
}

// The entry at a dotted key path, descending through nested objects only (never into arrays);
// none when a step is missing or not an object.
const nlohmann::json* entryAtKeyPath(const JsonDictionary& dictionary, std::string_view keyPath);

// The value at a dotted key path converted to T, or none.
template <typename T> std::optional<T> valueAtKeyPath(const JsonDictionary& dictionary, std::string_view keyPath) {
    const nlohmann::json* entry = entryAtKeyPath(dictionary, keyPath);
    return entry ? convertJsonValue<T>(*entry) : std::nullopt;
}

// Replaces an existing entry at the key path with `value`. Nothing changes when the value is
// none or when any step of the path does not already exist as an object; no entry is created.
void setValueAtKeyPath(JsonDictionary& dictionary, std::string_view keyPath,
                       const std::optional<nlohmann::json>& value);

// Stores the value under the key when present; none leaves the dictionary (and any old
// value) as it is.
void setIfNotNil(JsonDictionary& dictionary, const std::string& key, const std::optional<nlohmann::json>& value);

// Pretty-printed JSON text ("key" : value, two-space indentation) with unescaped slashes; ""
// when the value cannot be written (a text that is not UTF-8, nesting deeper than any answer).
std::string jsonString(const JsonDictionary& dictionary);
// A number as `jsonString` writes it: a whole floating-point value without a fraction ("3", not
// "3.0"), any other number as JSON spells it.
std::string jsonNumberText(const nlohmann::json& value);

} // namespace ov::Tessakit
