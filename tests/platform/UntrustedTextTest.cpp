/*
 * Checks two guards for text that comes from elsewhere: one turns a message into a short plain
 * excerpt, the other measures how deep JSON nests before its outcome is reported. Expected results
 * are spelled out as exact strings, limits and outcomes, so a change in either guard's rules shows
 * up here.
 */
#include "platform/UntrustedText.h"

#include <gtest/gtest.h>

using namespace ov::platform;

TEST(UntrustedText, MessagesBecomeShortPlainText) {
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    // The rows with invalid bytes give their length explicitly. Each bad byte becomes its own
    // U+FFFD: in the first such row 0xff and 0xc3 give two, and the bracket after them survives.
    const std::vector<Row> rows = {
        {"plain text stays", "Video not found.", "Video not found."},
        {"tags go, words stay apart", "<h1>Bad</h1><p>gateway<br/>now</p>", "Bad gateway now"},
        {"a lone angle bracket is text", "a < b and c > d", "a < b and c > d"},
        {"a tag that never closes is text", "x <b", "x <b"},
        {"entities are not decoded", "&lt;script&gt;", "&lt;script&gt;"},
        {"blanks and controls fold", " \t line\r\n\x01next\x7f  ", "line next"},
        {"direction marks go", "abc\u202Edef\u2066", "abc def"},
        {"bytes that are not UTF-8", std::string("ok\xff\xc3(", 5), "ok\uFFFD\uFFFD("},
        {"overlong and surrogate encodings", std::string("\xc0\xaf\xed\xa0\x80", 5), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"only markup", "<div><span></span></div>", ""},
        {"accents count as one character", "caf\u00e9", "caf\u00e9"},
    };
    for (const auto& row : rows) EXPECT_EQ(plainTextExcerpt(row.in), row.out) << row.name;
}

TEST(UntrustedText, LongMessagesAreCutAtACharacterWithAnEllipsis) {
    EXPECT_EQ(plainTextExcerpt("abcdef", 6), "abcdef");
    // The ellipsis counts towards the limit: seven letters at limit 6 keep five and gain the
    // ellipsis.
    EXPECT_EQ(plainTextExcerpt("abcdefg", 6), "abcde\u2026");
    EXPECT_EQ(plainTextExcerpt("abcd efg", 6), "abcd\u2026") << "no blank before the ellipsis";
    std::string accents;
    for (int i = 0; i < 400; ++i) accents += "\u00e9";
    // With no limit given, 400 characters come out as 300, ellipsis included.
    const auto cut = plainTextExcerpt(accents);
    EXPECT_EQ(cut.size(), 299 * 2 + 3) << "299 two-byte characters and the ellipsis, never half a character";
    // A long run of unclosed tags stays linear (it once scanned to the end at every '<').
    EXPECT_EQ(plainTextExcerpt(std::string(2'000'000, '<').replace(1, 1, "a"), 3), "<a\u2026");
}

TEST(UntrustedText, JsonNestingIsMeasuredOutsideStrings) {
    // Object, array, object, array make a depth of 4, which is within a limit of 4 but exceeds 3.
    EXPECT_FALSE(jsonNestingExceeds(R"({"a": [1, {"b": []}]})", 4));
    EXPECT_TRUE(jsonNestingExceeds(R"({"a": [1, {"b": []}]})", 3));
    EXPECT_TRUE(jsonNestingExceeds("[[[[", 3)) << "unclosed text counts too";
    // The second string begins with an escaped quote, which must not end it, or its brackets would
    // count.
    EXPECT_FALSE(jsonNestingExceeds(R"(["[[[[", "\"[[[[", "{{"])", 1)) << "brackets inside strings";
    EXPECT_FALSE(jsonNestingExceeds("[][][][][][]", 1));

    EXPECT_EQ(parseJsonAnswer(R"({"a": 1})").outcome, JsonAnswer::Outcome::parsed);
    EXPECT_EQ(parseJsonAnswer(R"("bare")").value, "bare");
    EXPECT_EQ(parseJsonAnswer("{'a': 1}").outcome, JsonAnswer::Outcome::invalid);
    // The brackets are balanced, so depth alone decides: one level past the maximum is refused,
    // the maximum itself still parses.
    EXPECT_EQ(parseJsonAnswer(std::string(maxJsonNesting + 1, '[') + std::string(maxJsonNesting + 1, ']')).outcome,
              JsonAnswer::Outcome::tooDeep);
    EXPECT_EQ(parseJsonAnswer(std::string(maxJsonNesting, '[') + std::string(maxJsonNesting, ']')).outcome,
              JsonAnswer::Outcome::parsed);
}
