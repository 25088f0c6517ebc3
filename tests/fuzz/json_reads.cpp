// The JSON dictionary reads every model makes of an answer, and the writers that turn a
// dictionary back into text.
#include "FuzzInput.h"
#include "Tessakit/JsonDictionary.h"
#include "platform/UntrustedText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ov::Tessakit::JsonDictionary;
using ov::Tessakit::valueAtKeyPath;

// Key paths the models read, and a few odd ones.
const char* const paths[] = {"id",   "asset_id", "data.text", "data.progress", "data.data", "user.name",
                             "a..b", "",         ".",         "status",        "code",      "url"};

// Asks for every path as each of twelve types, so a value of one JSON kind is also requested as
// kinds it is not. The results are dropped: the run fails only if a read crashes or throws.
void readAll(const JsonDictionary& answer) {
    for (const char* path : paths) {
        (void)valueAtKeyPath<std::string>(answer, path);
        (void)valueAtKeyPath<std::int64_t>(answer, path);
        (void)valueAtKeyPath<std::int32_t>(answer, path);
        (void)valueAtKeyPath<std::uint32_t>(answer, path);
        (void)valueAtKeyPath<std::int16_t>(answer, path);
        (void)valueAtKeyPath<bool>(answer, path);
        (void)valueAtKeyPath<float>(answer, path);
        (void)valueAtKeyPath<double>(answer, path);
        (void)valueAtKeyPath<JsonDictionary>(answer, path);
        (void)valueAtKeyPath<std::vector<JsonDictionary>>(answer, path);
        (void)valueAtKeyPath<std::vector<std::string>>(answer, path);
        (void)valueAtKeyPath<std::vector<std::int64_t>>(answer, path);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = ov::platform::parseJsonAnswer(ov::fuzz::text(data, size));
    // Text that did not parse ends the run here, so everything below works on a parsed value.
    if (answer.outcome != ov::platform::JsonAnswer::Outcome::parsed) return 0;
    const auto& value = answer.value;
    readAll(value);
    (void)ov::Tessakit::jsonString(value);
    (void)ov::Tessakit::jsonNumberText(value);
    if (value.is_object()) {
        // The whole value has gone through the writer already. Here its members go in alone, so
        // {"a":1,"b":"x"} also hands it a bare number and a bare string.
        for (const auto& [key, member] : value.items()) (void)ov::Tessakit::jsonNumberText(member);
        // The writes go to a copy because the original is const and is itself stored into that
        // copy below.
        auto copy = value;
        ov::Tessakit::setValueAtKeyPath(copy, "data.text", nlohmann::json("x"));
        // Storing the whole answer under one of its keys makes the copy one level deeper than the
        // input when it is written out.
        ov::Tessakit::setValueAtKeyPath(copy, "status", value);
        ov::Tessakit::setIfNotNil(copy, "id", value);
        (void)ov::Tessakit::jsonString(copy);
    }
    return 0;
}
