/*
 * Pins down how values are read from and written to nested JSON by dotted key path, and how JSON
 * is turned into text. A path is split into components and followed through objects only; the
 * value found must then already have the requested type, otherwise the read gives nullopt. Models
 * build on the same readers, so a bad field empties one optional while an element that is not an
 * object rejects its whole array. Writes are the mirror image: they replace what exists and
 * otherwise change nothing.
 */
#include "Tessakit/Mappable.h"

#include <gtest/gtest.h>

namespace ov::Tessakit {
namespace {

using nlohmann::json;

// A model in the shape of the back end's: optional fields read with the typed readers.
struct Category {
    std::optional<std::string> name;
    std::optional<std::int64_t> id;
    // Each field is read on its own, so a missing or wrongly typed entry leaves that optional
    // empty and the model is still made.
    static Category fromJSON(const JsonDictionary& json) {
        return {valueAtKeyPath<std::string>(json, "name"), valueAtKeyPath<std::int64_t>(json, "id")};
    }
};
// Fails the build here, at the model, if Category stops meeting the concept the model readers ask
// for.
static_assert(Mappable<Category>);

TEST(KeyPathTest, ReadsFollowNestedObjectsOnly) {
    // Two keys are awkward on purpose: "" is a real key under "user", and "a..b" is one key that
    // contains the separator.
    const json d = json::parse(R"({"user":{"name":"Ann","tags":["a","b"],"": {"x": "empty key"}},
                                   "list":[{"name":"Ann"}], "a..b": 1, "text":"t"})");
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "user.name"), "Ann");
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "list.name"), std::nullopt); // never into arrays
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "list.0.name"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "text.length"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "user.missing"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "user..x"), "empty key"); // empty components stay
    // The path splits into "a", "" and "b", so the single key spelled "a..b" can't be reached.
    EXPECT_EQ(valueAtKeyPath<int>(d, "a..b"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::vector<std::string>>(d, "user.tags"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(valueAtKeyPath<JsonDictionary>(d, "user")->at("name"), "Ann");
    EXPECT_EQ(valueAtKeyPath<JsonDictionary>(d, "list"), std::nullopt);
    // An empty path is one empty component, not an empty list, so it names the key "" rather than
    // the root.
    EXPECT_EQ(keyPathComponents(""), std::vector<std::string>{""});
}

TEST(KeyPathTest, ConversionIsATypeTestNeverAParse) {
    const json d = json::parse(R"({"s":"12","i":12,"f":12.0,"half":12.5,"t":true,"z":0,"two":2,"neg":-1,
                                   "big":4294967296,"n":null,"mixed":[1,"2"]})");
    // text
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "s"), "12");
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "i"), std::nullopt);
    // integers: whole numbers in range, Booleans as 1 and 0
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "s"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "i"), 12);
    // 12.0 is stored as floating point but is whole, so it converts; 12.5 would lose its fraction
    // and is refused.
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "f"), 12);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "half"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "t"), 1);
    // A value that doesn't fit is refused, not wrapped: -1 has no unsigned form, and 4294967296 is
    // one more than the largest 32-bit unsigned value.
    EXPECT_EQ(valueAtKeyPath<std::uint32_t>(d, "neg"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::int32_t>(d, "big"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::uint32_t>(d, "big"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "big"), 4294967296);
    // Booleans: only 0 and 1
    EXPECT_EQ(valueAtKeyPath<bool>(d, "i"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<bool>(d, "two"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<bool>(d, "z"), false);
    EXPECT_EQ(valueAtKeyPath<bool>(d, "t"), true);
    EXPECT_EQ(valueAtKeyPath<bool>(d, "s"), std::nullopt);
    // null reads nothing whatever is asked for
    EXPECT_EQ(valueAtKeyPath<std::string>(d, "n"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "n"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<bool>(d, "n"), std::nullopt);
    // one element of the wrong type spoils the whole array
    EXPECT_EQ(valueAtKeyPath<std::vector<int>>(d, "mixed"), std::nullopt);
}

TEST(KeyPathTest, ModelsAndArraysOfModels) {
    const json d = json::parse(R"({"category":{"name":"News","id":"7"},
                                   "good":[{"name":"A","id":1},{"id":2}],
                                   "bad":[{"name":"A"},{"name":"B"},"C"], "empty":[]})");
    auto category = mappableAtKeyPath<Category>(d, "category");
    ASSERT_TRUE(category);
    EXPECT_EQ(category->name, "News");
    EXPECT_EQ(category->id, std::nullopt); // "7" is text

    auto good = mappableArrayAtKeyPath<Category>(d, "good");
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 2u);
    EXPECT_EQ((*good)[0].name, "A");
    EXPECT_EQ((*good)[1].name, std::nullopt);
    EXPECT_EQ((*good)[1].id, 2);
    // "C" is not an object, so the two good elements before it are dropped too. The second element
    // of "good" merely lacks a name, which a model tolerates.
    EXPECT_EQ(mappableArrayAtKeyPath<Category>(d, "bad"), std::nullopt);
    // An empty array is a successful read of no models, distinct from the nullopt of a failed one.
    EXPECT_EQ(mappableArrayAtKeyPath<Category>(d, "empty")->size(), 0u);
    EXPECT_EQ(mappableAtKeyPath<Category>(d, "good"), std::nullopt);

    // A map with plain int values is first widened to JSON, then goes through the same fromJSON as
    // parsed data.
    auto widened = fromAnyDictionary<Category>(std::map<std::string, int>{{"id", 9}});
    EXPECT_EQ(widened.id, 9);
}

TEST(KeyPathTest, WritesOnlyReplaceExistingEntries) {
    json d = json::parse(R"({"a":{"b":1},"c":"old","s":"text"})");
    // The copy is deep, so one comparison after the four refused writes shows that none of them
    // changed or added anything at any level.
    const json original = d;
    setValueAtKeyPath(d, "x.b", json(2));       // first key missing
    setValueAtKeyPath(d, "a.missing", json(2)); // last key missing
    setValueAtKeyPath(d, "s.b", json(2));       // not an object on the way
    setValueAtKeyPath(d, "a.b", std::nullopt);  // nothing never removes
    EXPECT_EQ(d, original);

    // The new value need not have the old one's type: a number becomes text here, and text becomes
    // an array below.
    setValueAtKeyPath(d, "a.b", json("two"));
    setValueAtKeyPath(d, "c", json::array({1}));
    EXPECT_EQ(d, json::parse(R"({"a":{"b":"two"},"c":[1],"s":"text"})"));

    setIfNotNil(d, "c", std::nullopt);
    EXPECT_EQ(d.at("c"), json::array({1}));
    // Unlike the key path setter, this one adds a missing key; the two agree only in ignoring
    // nullopt.
    setIfNotNil(d, "new", json(5));
    EXPECT_EQ(d.at("new"), 5);
}

TEST(KeyPathTest, JsonStringKeepsSlashesAndRoundTrips) {
    json d = {{"path", "a/b/c"}, {"url", "https://example.com/x?y=1"}, {"backslash", "a\\/b"}, {"n", 3}};
    const std::string text = jsonString(d);
    EXPECT_NE(text.find("\"a/b/c\""), std::string::npos);
    // The value is a\/b, written in JSON as a\\/b. The only backslash followed by a slash is
    // therefore the second one, two characters after the 'a'; an escaped slash would break this.
    EXPECT_EQ(text.find("\\/"), text.find("a\\\\/b") + 2); // only the real backslash is escaped
    EXPECT_EQ(json::parse(text), d);
    EXPECT_NE(text.find('\n'), std::string::npos); // pretty-printed

    // These bytes are not valid UTF-8. The failure comes back as an empty string instead of an
    // exception.
    EXPECT_EQ(jsonString(json{{"bad", std::string("\xff\xfe")}}), "");
}

TEST(KeyPathTest, NumbersOutsideATypesRangeNeverConvert) {
    const json d = {{"huge", 1e300}, {"tiny", -1e300}, {"whole", 3.0}, {"half", 2.5}, {"big", 18446744073709551615u}};
    // 1e300 is whole but far beyond any 64-bit integer, so its text must come from the JSON dump;
    // 3.0 fits and loses its ".0".
    EXPECT_EQ(jsonNumberText(d["huge"]), d["huge"].dump());
    EXPECT_EQ(jsonNumberText(d["tiny"]), d["tiny"].dump());
    EXPECT_EQ(jsonNumberText(d["whole"]), "3");
    // The largest float is about 3.4e38, so 1e300 is refused rather than turned into infinity. 2.5
    // is exact in a float and passes.
    EXPECT_EQ(valueAtKeyPath<float>(d, "huge"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<float>(d, "half"), 2.5f);
    EXPECT_EQ(valueAtKeyPath<double>(d, "huge"), 1e300);
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "huge"), std::nullopt);
    // This is 2^64 - 1: above the signed 64-bit maximum, yet exactly the unsigned one.
    EXPECT_EQ(valueAtKeyPath<std::int64_t>(d, "big"), std::nullopt);
    EXPECT_EQ(valueAtKeyPath<std::uint64_t>(d, "big"), 18446744073709551615u);
    EXPECT_EQ(valueAtKeyPath<std::int32_t>(d, "whole"), 3);
}

TEST(KeyPathTest, JsonStringRefusesNestingDeeperThanAnyAnswer) {
    // Built without recursion; its destruction does not recurse either.
    auto nested = [](std::size_t levels) {
        json value = 1;
        for (std::size_t i = 0; i < levels; ++i) {
            json outer = json::object();
            // Moving keeps every step cheap; copying the value would walk the whole nesting built
            // so far.
            outer["a"] = std::move(value);
            value = std::move(outer);
        }
        return value;
    };
    // Too deep a value is reported like any other failure, with an empty string. The limit lies
    // somewhere from 100 levels, which pass, up to 60000.
    EXPECT_EQ(jsonString(nested(60000)), "");
    EXPECT_NE(jsonString(nested(100)), "");
}

} // namespace
} // namespace ov::Tessakit
