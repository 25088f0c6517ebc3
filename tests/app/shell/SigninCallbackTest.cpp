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
        bool repeated = false;
    };
    const std::vector<Case> cases = {
        {"orbelvideo://signin?email=a%40b.example&token=t1", Items{{"email", "a@b.example"}, {"token", "t1"}}},
        {"orbelvideo://signin?token=t1&email=a%40b.example", Items{{"email", "a@b.example"}, {"token", "t1"}}},
        {"orbelvideo://signin?flag&email=", Items{{"flag", ""}, {"email", ""}}},
        {"orbelvideo://signin?a=1+2", Items{{"a", "1+2"}}}, // a plus sign is not a space
        {"orbelvideo://signin/path?a=1", Items{{"a", "1"}}},
        {"orbelvideo://signin", Items{}},
        {"orbelvideo://signin?a=1&a=2", Items{{"a", "1"}}, true},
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
        ASSERT_EQ(callback.has_value(), c.items.has_value());
        if (callback) {
            EXPECT_EQ(callback->items, *c.items);
            EXPECT_EQ(callback->repeated, c.repeated);
        }
    }
}

class BrowserSignInTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    BrowserSignIn signIn{[this] { return now; }};
};

TEST_F(BrowserSignInTest, TakesOnlyTheEmailAndTokenOfThePendingSignInOnce) {
    const std::string state = signIn.begin();
    EXPECT_TRUE(std::regex_match(state, std::regex("[0-9a-f]{32}")));
    EXPECT_TRUE(signIn.isPending());

    const Items items = {{"state", state}, {"email", "a@b.example"}, {"token", "t1"}, {"api_key", "k"}};
    const auto taken = signIn.accept(items, false);
    ASSERT_TRUE(taken.credentials) << taken.refusal;
    EXPECT_EQ(*taken.credentials, (Items{{"email", "a@b.example"}, {"token", "t1"}}));

    // Once only.
    EXPECT_FALSE(signIn.isPending());
    const auto again = signIn.accept(items, false);
    EXPECT_FALSE(again.credentials);
    EXPECT_EQ(again.refusal, "no browser sign-in is pending");
}

TEST_F(BrowserSignInTest, RefusesWhatTheApplicationDidNotAskFor) {
    struct Case {
        std::string name;
        bool begin;
        std::chrono::minutes later;
        std::function<Items(const std::string& state)> items;
        bool repeated;
        std::string refusal;
        bool stillPending;
    };
    auto with = [](Items extra) {
        return [extra](const std::string& state) {
            Items items = {{"state", state}, {"email", "a@b.example"}, {"token", "t1"}};
            for (const auto& [k, v] : extra) items[k] = v;
            return items;
        };
    };
    const std::vector<Case> cases = {
        {"nothing pending", false, 0min, with({}), false, "no browser sign-in is pending", false},
        {"after ten minutes", true, 10min, with({}), false, "the browser sign-in expired", false},
        {"another state", true, 0min, with({{"state", "0123456789abcdef0123456789abcdef"}}), false,
         "its state does not match the pending sign-in", true},
        {"no state", true, 0min,
         [](const std::string&) {
             return Items{{"email", "a@b.example"}, {"token", "t"}};
         },
         false, "its state does not match the pending sign-in", true},
        {"an item repeated", true, 0min, with({}), true, "an item appears more than once", false},
        {"no token", true, 0min,
         [](const std::string& s) {
             return Items{{"state", s}, {"email", "a@b.example"}};
         },
         false, "it lacks the e-mail or the token", false},
        {"an empty e-mail", true, 0min, with({{"email", ""}}), false, "it lacks the e-mail or the token", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn.cancel();
        const std::string state = c.begin ? signIn.begin() : std::string("none");
        now += c.later;
        const auto result = signIn.accept(c.items(state), c.repeated);
        EXPECT_FALSE(result.credentials);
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
    const std::string older = *states.begin();
    EXPECT_FALSE(signIn.accept({{"state", older}, {"email", "a@b.example"}, {"token", "t"}}, false).credentials);
    EXPECT_TRUE(signIn.accept({{"state", newest}, {"email", "a@b.example"}, {"token", "t"}}, false).credentials);
}

} // namespace
} // namespace ov::test
