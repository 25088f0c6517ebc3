/*
 * Checks the way back from a browser sign-in in two steps. SigninCallback::parse turns a callback
 * address into its items and the first repeated name, or into nothing when the scheme or host
 * differs. BrowserSignIn::begin opens a pending sign-in and returns its state, and accept then
 * either hands over all the items or gives a refusal text. The fixture's clock is a variable, so
 * expiry is tested without waiting.
 */
#include "app/AppDelegate.h"
#include "app/BrowserSignIn.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using Items = std::map<std::string, std::string>;

TEST(SigninCallbackTest, OnlyTheApplicationsSchemeAndHostAsWritten) {
    struct Case {
        std::string url;
        std::optional<Items> items; // none: not a sign-in callback
        std::optional<std::string> repeated = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"orbelvideo://signin?email=a%40b.example&token=t1", Items{{"email", "a@b.example"}, {"token", "t1"}}},
        {"orbelvideo://signin?token=t1&email=a%40b.example", Items{{"email", "a@b.example"}, {"token", "t1"}}},
        {"orbelvideo://signin?flag&email=", Items{{"flag", ""}, {"email", ""}}},
        {"orbelvideo://signin?a=1+2", Items{{"a", "1+2"}}}, // a plus sign is not a space
        {"orbelvideo://signin/path?a=1", Items{{"a", "1"}}},
        {"orbelvideo://signin", Items{}},
        {"orbelvideo://signin?a=1&a=2&b=3&b=4", Items{{"a", "1"}, {"b", "3"}}, "a"},
        {"orbelvideo://SIGNIN?a=1", std::nullopt},
        {"OrbelVideo://signin?a=1", std::nullopt},
        {"orbelvideo://signin.example?a=1", std::nullopt},
        {"orbelvideo://sign?a=1", std::nullopt},
        {"https://signin?a=1", std::nullopt},
        {"orbelvideo:signin?a=1", std::nullopt},
        {"signin?a=1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto callback = SigninCallback::parse(c.url);
        // An assertion, not an expectation: past it both optionals agree, so c.items can be
        // dereferenced whenever callback holds a value.
        ASSERT_EQ(callback.has_value(), c.items.has_value());
        if (callback) {
            EXPECT_EQ(callback->items, *c.items);
            EXPECT_EQ(callback->repeated, c.repeated);
        }
    }
}

class BrowserSignInTest : public ::testing::Test {
protected:
    // Declared before signIn, whose clock reads it; a test moves time on by adding to it.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    BrowserSignIn signIn{[this] { return now; }};
};

// The product's web page sends no state back: its callback is taken, whole, while the sign-in
// the user started here is pending, and only once.
TEST_F(BrowserSignInTest, TakesEveryItemOfThePendingSignInOnce) {
    const std::string state = signIn.begin();
    EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{32}")));
    EXPECT_TRUE(signIn.isPending());

    const Items items = {{"email", "a@b.example"}, {"authentication_token", "t1"}, {"provider", "google"}};
    const auto taken = signIn.accept(items, std::nullopt);
    ASSERT_TRUE(taken.items) << taken.refusal;
    EXPECT_EQ(*taken.items, items);

    EXPECT_FALSE(signIn.isPending());
    const auto again = signIn.accept(items, std::nullopt);
    EXPECT_FALSE(again.items);
    EXPECT_EQ(again.refusal, "no browser sign-in is pending");

    // A page that does send the state back sends the pending one.
    const std::string next = signIn.begin();
    const Items echoed = {{"state", next}, {"email", "a@b.example"}, {"token", "t2"}};
    const auto echoTaken = signIn.accept(echoed, std::nullopt);
    ASSERT_TRUE(echoTaken.items) << echoTaken.refusal;
    EXPECT_EQ(*echoTaken.items, echoed);

    // The bounds themselves are allowed.
    signIn.begin();
    Items largest;
    for (std::size_t i = 0; i < BrowserSignIn::maxItems; ++i) {
        // Each name has exactly the allowed length: with limits of 64 bytes and 32 items, 62
        // letters and two digits make 64. Counting from 10 to 41 keeps every number at two digits.
        largest[std::string(BrowserSignIn::maxNameLength - 2, 'n') + std::to_string(10 + i)] =
            std::string(BrowserSignIn::maxValueLength, 'v');
    }
    const auto bounded = signIn.accept(largest, std::nullopt);
    EXPECT_TRUE(bounded.items) << bounded.refusal;
}

TEST_F(BrowserSignInTest, RefusesWhatTheApplicationDidNotAskForOrCannotPassOn) {
    struct Case {
        std::string name;
        bool begin;
        std::chrono::minutes later;
        std::function<Items(const std::string& state)> items;
        // Handed to accept as the repeated name. In the refusal text a newline and the byte 0xff
        // each show as a question mark.
        std::optional<std::string> repeated;
        std::string refusal;
        // A state that does not match leaves the sign-in pending, so the right callback can still
        // be taken; the other refusals here leave nothing pending.
        bool stillPending;
    };
    // Builds a callback from two valid items, with extra added or replacing an item of the same
    // name. extra is captured by value because the returned function outlives this call.
    auto with = [](Items extra) {
        return [extra](const std::string&) {
            Items items = {{"email", "a@b.example"}, {"token", "t1"}};
            for (const auto& [k, v] : extra) items[k] = v;
            return items;
        };
    };
    Items many;
    // The bound is inclusive, so the map holds maxItems + 1 names: 33 against a limit of 32.
    for (std::size_t i = 0; i <= BrowserSignIn::maxItems; ++i) many["item" + std::to_string(i)] = "x";
    const std::vector<Case> cases = {
        {"nothing pending", false, 0min, with({}), std::nullopt, "no browser sign-in is pending", false},
        {"after ten minutes", true, 10min, with({}), std::nullopt, "the browser sign-in expired", false},
        {"another state", true, 0min, with({{"state", "0123456789abcdef0123456789abcdef"}}), std::nullopt,
         "its state does not match the pending sign-in", true},
        {"an empty state", true, 0min, with({{"state", ""}}), std::nullopt,
         "its state does not match the pending sign-in", true},
        {"an item repeated", true, 0min, with({}), "email", "the item \"email\" appears more than once", false},
        {"a repeated name that is not text", true, 0min, with({}), std::string("e\nmail\xff"),
         "the item \"e?mail?\" appears more than once", false},
        {"too many items", true, 0min, [many](const std::string&) { return many; }, std::nullopt,
         "it carries 33 items, more than 32", false},
        {"an over-long value", true, 0min, with({{"token", std::string(BrowserSignIn::maxValueLength + 1, 't')}}),
         std::nullopt, "the item \"token\" is longer than 4096 bytes", false},
        {"an over-long name", true, 0min, with({{std::string(BrowserSignIn::maxNameLength + 1, 'n'), "x"}}),
         std::nullopt, "an item's name is longer than 64 bytes", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn.cancel();
        const std::string state = c.begin ? signIn.begin() : std::string("none");
        // The clock moves after begin, so only the gap counts: at exactly ten minutes the sign-in
        // has already expired.
        now += c.later;
        const auto result = signIn.accept(c.items(state), c.repeated);
        EXPECT_FALSE(result.items);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_EQ(signIn.isPending(), c.stillPending);
    }
}

TEST_F(BrowserSignInTest, EachSignInHasItsOwnState) {
    std::set<std::string> states;
    for (int i = 0; i < 100; ++i) states.insert(signIn.begin());
    EXPECT_EQ(states.size(), 100u);
    // Only the newest one counts.
    const std::string newest = signIn.begin();
    // The set is sorted by text, so this is some earlier state, not the oldest. Its refusal leaves
    // the newest sign-in pending, which the last expectation needs.
    const std::string older = *states.begin();
    EXPECT_FALSE(signIn.accept({{"state", older}, {"email", "a@b.example"}, {"token", "t"}}, std::nullopt).items);
    EXPECT_TRUE(signIn.accept({{"state", newest}, {"email", "a@b.example"}, {"token", "t"}}, std::nullopt).items);
}

} // namespace
} // namespace ov::test
