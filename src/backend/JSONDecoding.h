#pragma once

#include "backend/Response.h"
#include "foundation/OVError.h"
#include "platform/Expected.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The strict reading of the records that the back end's answers are decoded into (templates,
// music tracks, virtual-background answers). Unlike the lenient records, one value of the wrong
// kind fails the whole answer: no partial record or list is ever produced.
//
// Rules: a required key that is missing, null or of another kind fails; an optional key that is
// missing or null stays empty, one of another kind fails; an integer is a JSON number that is a
// whole number within 64 bits; a flag is JSON true or false only (1 is not a flag); a text is a
// JSON string, kept unchanged; a real is any JSON number; an address is a text that parses as a
// URL (not empty, no characters a URL cannot hold). Keys are matched exactly; unknown keys are
// ignored.
namespace ov::JSONDecoding {

// Why a value could not be decoded, and where (a key path such as "[2].option_list[0]").
struct DecodingError {
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    Kind kind = Kind::dataCorrupted;
    std::string codingPath;
    std::string reason; // never holds a value of the answer

    // The application's error for it: the platform's phrase ("... it is missing." for a missing
    // value, "... isn't in the correct format." otherwise), its code, the general kind.
    OVError toOVError() const;
};

class DecodingFailure : public std::exception {
public:
    explicit DecodingFailure(DecodingError error) : error_(std::move(error)) {}
    const DecodingError& error() const { return error_; }
    const char* what() const noexcept override { return "decoding failed"; }

private:
    DecodingError error_;
};

class KeyedDecoder;

template <typename T> struct IsList : std::false_type {};
template <typename T> struct IsList<std::vector<T>> : std::true_type {};

// A record that decodes itself from a JSON object.
template <typename R>
concept Decodable = requires(const KeyedDecoder& decoder) {
    { R::decode(decoder) } -> std::same_as<R>;
};

// One JSON object being decoded; each read throws DecodingFailure on a rule broken.
class KeyedDecoder {
public:
    // Fails unless `value` is an object.
    KeyedDecoder(const nlohmann::json& value, std::string codingPath);

    template <typename T> T decode(const char* key) const {
        const nlohmann::json* value = find(key);
        if (!value) fail(DecodingError::Kind::keyNotFound, key, "no value for the key");
        if (value->is_null()) fail(DecodingError::Kind::valueNotFound, key, "null where a value is required");
        return decodeValue<T>(*value, path(key));
    }

    template <typename T> std::optional<T> decodeIfPresent(const char* key) const {
        const nlohmann::json* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        return decodeValue<T>(*value, path(key));
    }

    std::string decodeURL(const char* key) const;
    std::optional<std::string> decodeURLIfPresent(const char* key) const;

    // One value by the rules above.
    template <typename T> static T decodeValue(const nlohmann::json& value, const std::string& codingPath) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (!value.is_string()) mismatch(codingPath, "text");
            return value.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) mismatch(codingPath, "true or false");
            return value.get<bool>();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return integer(value, codingPath);
        } else if constexpr (std::is_same_v<T, double>) {
            if (!value.is_number()) mismatch(codingPath, "number");
            return value.get<double>();
        } else if constexpr (Decodable<T>) {
            return T::decode(KeyedDecoder(value, codingPath));
        } else if constexpr (IsList<T>::value) {
            if (!value.is_array()) mismatch(codingPath, "array");
            T list;
            list.reserve(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                list.push_back(
                    decodeValue<typename T::value_type>(value[i], codingPath + "[" + std::to_string(i) + "]"));
            }
            return list;
        } else {
            static_assert(sizeof(T) == 0, "no decoding rule for this type");
        }
    }

    [[noreturn]] static void mismatch(const std::string& codingPath, const char* expected);
    [[noreturn]] static void corrupted(const std::string& codingPath, const char* reason);

private:
    const nlohmann::json* find(const char* key) const;
    std::string path(const char* key) const;
    [[noreturn]] void fail(DecodingError::Kind kind, const char* key, const char* reason) const;
    static std::int64_t integer(const nlohmann::json& value, const std::string& codingPath);

    const nlohmann::json& object_;
    std::string codingPath_;
};

// One diagnostic line: the record, the key path and what was wrong.
void logFailure(const char* what, const DecodingError& error);

// A decoded value, or why it could not be decoded.
template <typename T> using Decoded = platform::Expected<T, DecodingError>;

// Decodes a value (a record, a list of records, ...) as a whole, or gives the failure.
template <typename T> Decoded<T> decode(const nlohmann::json& value) {
    try {
        return Decoded<T>::success(KeyedDecoder::decodeValue<T>(value, ""));
    } catch (const DecodingFailure& failure) {
        return Decoded<T>::failure(failure.error());
    }
}

// The same as a request result: the value, or the failure as the application's error (with a
// diagnostic line naming the record and the key path, never a value).
template <typename T> Result<T> decodeResult(const nlohmann::json& value, const char* what) {
    auto decoded = decode<T>(value);
    if (auto* record = decoded.value()) return Result<T>::success(std::move(*record));
    const auto& error = *decoded.error();
    logFailure(what, error);
    return Result<T>::failure(error.toOVError());
}

} // namespace ov::JSONDecoding
