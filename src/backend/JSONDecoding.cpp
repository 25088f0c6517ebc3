/*
 * Holds the steps that the decoder's templates rely on: key lookup, key paths, the integer and URL
 * checks, and the throwing of failures. A broken rule throws from however deep the record is
 * nested, and the free `decode` template catches it and returns it as a value. `decodeResult` then
 * logs the details and hands on only a general error.
 */
#include "backend/JSONDecoding.h"

#include "Tessakit/FoundationHelpers.h"
#include "backend/JSONNumber.h"
#include "platform/Log.h"

namespace ov::JSONDecoding {

namespace {

// The codes and phrases of the platform's decoding errors.
constexpr std::int64_t valueMissingCode = 4865;
constexpr std::int64_t wrongFormatCode = 4864;
const char* const valueMissingText = "The data couldn't be read because it is missing.";
const char* const wrongFormatText = "The data couldn't be read because it isn't in the correct format.";

} // namespace

// Wrong types and corrupted values share one phrase and code; the key path and the reason are not
// carried over, so they are found only in the log line.
OVError DecodingError::toOVError() const {
    const bool missing = kind == Kind::keyNotFound || kind == Kind::valueNotFound;
    return OVError::fromPlatformError(missing ? valueMissingText : wrongFormatText,
                                      missing ? valueMissingCode : wrongFormatCode);
}

void logFailure(const char* what, const DecodingError& error) {
    platform::log(platform::LogLevel::warning, "back end",
                  std::string("cannot decode ") + what + " at \"" + error.codingPath + "\": " + error.reason);
}

// Keeps a reference to `value`, not a copy, so the JSON must outlive the decoder.
KeyedDecoder::KeyedDecoder(const nlohmann::json& value, std::string codingPath)
    : object_(value), codingPath_(std::move(codingPath)) {
    // Reads the member because the parameter has already been moved from. Passing this check is
    // what lets `find` treat the value as an object without testing again.
    if (!value.is_object()) mismatch(codingPath_, "object");
}

const nlohmann::json* KeyedDecoder::find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

// No dot is put before a key at the top level: "name" there, but "[2].name" inside the third
// element of a list.
std::string KeyedDecoder::path(const char* key) const {
    return codingPath_.empty() ? std::string(key) : codingPath_ + "." + key;
}

void KeyedDecoder::fail(DecodingError::Kind kind, const char* key, const char* reason) const {
    throw DecodingFailure({kind, path(key), reason});
}

void KeyedDecoder::mismatch(const std::string& codingPath, const char* expected) {
    throw DecodingFailure({DecodingError::Kind::typeMismatch, codingPath, std::string("expected ") + expected});
}

void KeyedDecoder::corrupted(const std::string& codingPath, const char* reason) {
    throw DecodingFailure({DecodingError::Kind::dataCorrupted, codingPath, reason});
}

// Two kinds of failure: the text "3" or true is a type mismatch, 2.5 is corrupted data; 3.0 is
// accepted as 3.
std::int64_t KeyedDecoder::integer(const nlohmann::json& value, const std::string& codingPath) {
    if (!value.is_number()) mismatch(codingPath, "integer");
    auto whole = jsonInteger(value);
    if (!whole) corrupted(codingPath, "a number that is not a whole 64-bit integer");
    return *whole;
}

std::string KeyedDecoder::decodeURL(const char* key) const {
    auto text = decode<std::string>(key);
    // Parsing serves only as a test; the caller gets the text exactly as it arrived.
    if (!Tessakit::urlFromOptionalString(text)) corrupted(path(key), "text that is not a valid URL");
    return text;
}

std::optional<std::string> KeyedDecoder::decodeURLIfPresent(const char* key) const {
    auto text = decodeIfPresent<std::string>(key);
    if (text && !Tessakit::urlFromOptionalString(text)) corrupted(path(key), "text that is not a valid URL");
    return text;
}

} // namespace ov::JSONDecoding
