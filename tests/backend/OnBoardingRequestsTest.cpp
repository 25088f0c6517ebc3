/*
 * Checks sign-in, user information and metadata requests, and above all the recovery from a
 * rejected token: the API key is exchanged for a new token and the refused request is sent once
 * more. The outcome depends on state shared across the process, namely the current user, the token
 * exchange and the notification center, so SetUp and TearDown reset it. The recovery tests prepare
 * an outdated token, script the exchange, and then count requests per path, completions and posted
 * errors. Answer decoding is also checked on handmade responses, and the last test follows the
 * browser sign-in pages.
 */
#include "BackendTestSupport.h"
#include "backend/Keychain.h"
#include "backend/OnBoardingRequestManager.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace ov {
namespace {

using test::LocalBackend;

// Counts posted token errors beside the answers, because a refused exchange is reported through
// the notification alone and no completion hears of it.
class OnBoardingRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        test::useBackendSignedOut(backend);
        // The exchange remembers a refused token, as one of the tests below relies on. Left in
        // place, that memory could change how the next test's rejection is handled.
        TokenExchange::resetShared();
        tokenErrors = 0;
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::authenticationTokenError, platform::ObserverQueue::posting,
            [this](const std::string&) { ++tokenErrors; });
    }
    void TearDown() override {
        // The observer's lambda holds a pointer to this fixture, so it has to be gone before the
        // fixture is destroyed.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        TokenExchange::resetShared();
        test::forgetBackend();
    }

    // Asks for the user information with the default parameters; answers every completion
    // received once the first came and the event loop settled.
    std::vector<Response<NoValue>> fetchUserInfo() {
        // A vector and not an optional, so that a completion called twice shows up as two entries
        // and fails the callers' check for one.
        std::vector<Response<NoValue>> answers;
        // The parameters are read at this moment, so the first request carries whatever token is
        // current before any exchange.
        manager.fetchUserInfo(NetworkRequestManager::defaultParameters(),
                              [&](Response<NoValue> r) { answers.push_back(std::move(r)); });
        EXPECT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
        test::spinEventLoop(std::chrono::milliseconds(100));
        return answers;
    }

    // A back-end account whose API key is "key-1", and a local user holding a token the back
    // end no longer accepts.
    void signInWithStaleToken(const std::string& email = "ada@x.io") {
        // Both sides agree on the e-mail and the key and differ in the token alone, so the first
        // request is refused while an exchange can succeed. A test that wants the exchange refused
        // changes the local key afterwards.
        backend.addAccount(
            {{"email", email}, {"password", "pw"}, {"authentication_token", "current-token"}, {"api_key", "key-1"}});
        User user;
        user.email = email;
        user.authToken = "stale-token";
        user.api_key = "key-1";
        UserManager::shared().setCurrentUser(user);
    }

    // Keeps the order of the log, so a lower index means an earlier request; the tests use this to
    // tell a first attempt from its repetition.
    std::vector<LocalBackend::Request> requestsTo(const std::string& path) const {
        std::vector<LocalBackend::Request> matching;
        for (auto& request : backend.requests()) {
            if (request.path == path) matching.push_back(request);
        }
        return matching;
    }

    static std::string currentToken() {
        const auto& user = UserManager::shared().currentUser();
        // Gives an empty text both when nobody is signed in and when the user has no token, so a
        // test that needs a real token has to check for empty as well.
        return user && user->authToken ? *user->authToken : std::string();
    }

    LocalBackend backend;
    // Declared after the back end and therefore destroyed before it.
    OnBoardingRequestManager manager;
    int tokenErrors = 0;
    platform::ObserverToken observer = 0;
};

TEST_F(OnBoardingRequestsTest, SignInSendsThePasswordInTheBodyAndDecodesTheUser) {
    // The ampersand in the password would split the form field in two if it were sent unencoded.
    // Finding p&ss word whole in the decoded body shows that it was not.
    backend.addAccount({{"email", "ada@x.io"}, {"password", "p&ss word"}, {"api_key", "key-1"}, {"user_id", 7}});
    std::optional<Response<User>> answer;
    manager.signIn("ada@x.io", "p&ss word", [&](Response<User> r) { answer = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));

    ASSERT_TRUE(answer->result.value());
    EXPECT_EQ(answer->result.value()->email, "ada@x.io");
    EXPECT_EQ(answer->result.value()->userID, 7);
    EXPECT_EQ(answer->result.value()->api_key, "key-1");
    auto sent = requestsTo("/api/sign_in.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // Neither the e-mail nor the password may appear in the address.
    EXPECT_EQ(sent[0].query, "");
    EXPECT_EQ(sent[0].bodyFields(),
              (std::map<std::string, std::string>{{"email", "ada@x.io"}, {"password", "p&ss word"}}));

    // Without the reset, the next wait would end at once on the first answer, and the wrong
    // password would never be looked at.
    answer.reset();
    manager.signIn("ada@x.io", "wrong", [&](Response<User> r) { answer = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->result.error());
    EXPECT_EQ(answer->result.error()->localizedDescription, "Invalid email or password.");
}

TEST_F(OnBoardingRequestsTest, AnswersAreDecodedOrBecomeFailures) {
    // Builds a successful response the way the handlers receive it, with the JSON also as raw text
    // and as additional information, so that they can be called without a server.
    auto success = [](const Dictionary& json) {
        return Response<Dictionary>{Result<Dictionary>::success(json), json.dump(), json, std::nullopt};
    };
    // Sign-in.
    auto user = OnBoardingRequestManager::handleSignInResponse(
        success({{"first_name", "Ada"}, {"email", "a@x.io"}, {"user_id", 3}, {"authentication_token", "t"}}));
    ASSERT_TRUE(user.result.value());
    EXPECT_EQ(user.result.value()->authToken, "t");
    // The additional information keeps the original answer, so a caller can still read fields
    // beyond the decoded user.
    EXPECT_EQ(user.additionalInfo["first_name"], "Ada");
    // A user_id given as text fails the whole decoding instead of being converted or left out. The
    // original answer still comes along with the failure.
    auto textID = OnBoardingRequestManager::handleSignInResponse(success({{"email", "a@x.io"}, {"user_id", "3"}}));
    ASSERT_TRUE(textID.result.error());
    EXPECT_EQ(textID.additionalInfo["user_id"], "3");
    OVError refusal("Invalid email or password.", ErrorType::general, -1);
    auto failed = OnBoardingRequestManager::handleSignInResponse(
        {Result<Dictionary>::failure(refusal), std::nullopt, {{"code", 401}}, std::nullopt});
    ASSERT_TRUE(failed.result.error());
    // A failed request passes through with its error unchanged; it is not replaced by a decoding
    // error.
    EXPECT_EQ(*failed.result.error(), refusal);

    // Single sign-on.
    auto sso = OnBoardingRequestManager::handleSSOResponse(success({{"page_to_reload", "https://s/x"}}));
    ASSERT_TRUE(sso.result.value());
    EXPECT_EQ(sso.result.value()->page_to_reload, "https://s/x");
    // A missing status does not stop the decoding, in contrast to one of the wrong type, as in the
    // next two checks: "yes" for status and 5 for the page both fail.
    EXPECT_FALSE(sso.result.value()->status);
    EXPECT_TRUE(OnBoardingRequestManager::handleSSOResponse(success({{"status", "yes"}})).result.error());
    EXPECT_TRUE(OnBoardingRequestManager::handleSSOResponse(success({{"page_to_reload", 5}})).result.error());
}

TEST_F(OnBoardingRequestsTest, OnlyAnIntegerCodeOf401403Or422IsATokenRejection) {
    struct Case {
        Dictionary answer;
        bool failure;
        bool rejection;
    };
    // The code must be an integer: the text "403" and the number 403.5 don't count. The last row
    // has the same code as the second and differs only in that the request succeeded, which alone
    // rules out a rejection.
    const std::vector<Case> cases = {
        {{{"code", 401}}, true, true},       {{{"code", 403}}, true, true},   {{{"code", 422}}, true, true},
        {{{"code", "403"}}, true, false},    {{{"code", 500}}, true, false},  {{{"code", 403.5}}, true, false},
        {Dictionary::object(), true, false}, {{{"code", 403}}, false, false},
    };
    for (const auto& c : cases) {
        // Each failure gets the same default error, so the decision can rest only on the code in
        // the additional information and on whether the request failed.
        Response<Dictionary> response{
            c.failure ? Result<Dictionary>::failure(OVError()) : Result<Dictionary>::success(c.answer), std::nullopt,
            c.answer, std::nullopt};
        EXPECT_EQ(OnBoardingRequestManager::isTokenRejection(response), c.rejection) << c.answer.dump();
    }
}

TEST_F(OnBoardingRequestsTest, ARejectedTokenIsExchangedOnceAndTheRequestSentAgain) {
    signInWithStaleToken();
    auto answers = fetchUserInfo();

    // The first refusal is kept from the caller, who hears once, with the answer to the second
    // attempt.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].result.isSuccess());
    EXPECT_EQ(answers[0].additionalInfo["user_email"], "ada@x.io");
    auto exchanges = requestsTo("/api/user/token.json");
    ASSERT_EQ(exchanges.size(), 1u);
    // The key travels in the body only.
    EXPECT_EQ(exchanges[0].query, "");
    EXPECT_EQ(exchanges[0].bodyFields(),
              (std::map<std::string, std::string>{{"api_key", "key-1"}, {"email", "ada@x.io"}}));
    // The server picks the new token, so the test can require only that it is neither the old one
    // nor empty, and that the repeated request used it.
    const std::string renewed = currentToken();
    EXPECT_NE(renewed, "stale-token");
    EXPECT_FALSE(renewed.empty());
    auto userInfo = requestsTo("/video/delivery/user_info");
    // One refused attempt and one repetition. The repeated query must be given the new token, as
    // sending the stored one again would just be refused once more.
    ASSERT_EQ(userInfo.size(), 2u);
    EXPECT_EQ(userInfo[0].queryFields()["authentication_token"], "stale-token");
    EXPECT_EQ(userInfo[1].queryFields()["authentication_token"], renewed);
    EXPECT_EQ(tokenErrors, 0);
}

TEST_F(OnBoardingRequestsTest, ParallelRejectionsShareOneExchangeAndEachIsSentAgainOnce) {
    signInWithStaleToken();
    // The last argument limits this refusal to three requests, one for each first attempt. The
    // repetitions then get the back end's own answer.
    backend.answerJSON("POST", "/api/v1/me/ios/get_user_metadata", {{"status", false}, {"code", 403}}, 200, 3);
    // The delay holds the exchange open for 300 ms, long enough for the other two refusals to
    // arrive and join it. Its token is the one the account accepts, so the repetitions succeed.
    backend.delay("POST", "/api/user/token.json", 300, {{"status", true}, {"auth_token", "current-token"}}, 1);
    std::vector<Response<MetaData>> answers;
    for (int i = 0; i < 3; ++i) {
        manager.fetchUserMetadata([&](Response<MetaData> r) { answers.push_back(std::move(r)); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; }));
    test::spinEventLoop(std::chrono::milliseconds(50));

    for (const auto& answer : answers) EXPECT_TRUE(answer.result.isSuccess());
    EXPECT_EQ(requestsTo("/api/user/token.json").size(), 1u);
    auto metadata = requestsTo("/api/v1/me/ios/get_user_metadata");
    // Three first attempts and three repetitions. No repetition can leave before the exchange has
    // ended, so entries 3 to 5 are the ones with the new token.
    ASSERT_EQ(metadata.size(), 6u);
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(metadata[i].bodyFields()["authentication_token"], "current-token");
        // This request carries its token in the body, so the repetition must replace it there and
        // not add one to the query.
        EXPECT_EQ(metadata[i].queryFields().count("authentication_token"), 0u);
    }
    EXPECT_EQ(currentToken(), "current-token");
}

TEST_F(OnBoardingRequestsTest, AnExchangeThatDoesNotHappenDeliversTheOriginalFailureAndSignsNobodyOut) {
    struct Case {
        const char* name;
        std::function<void(LocalBackend&)> script;
    };
    // Three ways for an exchange to end without a verdict on the key: the connection closes, the
    // server is busy with 503, or the answer is a success that contains no token.
    const std::vector<Case> cases = {
        // Every time: the HTTP client tries a dropped reused connection once more.
        {"dropped", [](LocalBackend& b) { b.dropConnection("POST", "/api/user/token.json"); }},
        {"server error",
         [](LocalBackend& b) { b.answerText("POST", "/api/user/token.json", "busy", "text/html", 503, 1); }},
        {"no token",
         [](LocalBackend& b) {
             b.answerJSON("POST", "/api/user/token.json", {{"status", true}}, 200, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come first, as it drops the account and the scripts of the previous round; the
        // account and the new script are then added in that order.
        backend.reset();
        signInWithStaleToken();
        c.script(backend);
        auto answers = fetchUserInfo();

        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].result.error());
        // The caller gets the refusal of its own request with code 401, not the 503 or the broken
        // connection of the exchange.
        EXPECT_EQ(answers[0].result.error()->type, ErrorType::invalidAuthToken);
        EXPECT_EQ(answers[0].additionalInfo["code"], 401);
        EXPECT_TRUE(UserManager::shared().isLoggedIn());
        EXPECT_EQ(currentToken(), "stale-token");
        // Without a new token there is nothing to gain from a second attempt, so the request is
        // not repeated.
        EXPECT_EQ(requestsTo("/video/delivery/user_info").size(), 1u);
        EXPECT_EQ(tokenErrors, 0);
    }
}

TEST_F(OnBoardingRequestsTest, ARefusedExchangePostsOneTokenErrorAndCallsNoCompletion) {
    signInWithStaleToken();
    // Only the local key changes while the account keeps key-1, so the back end refuses the
    // exchange itself.
    UserManager::shared().updateCurrentUser([](User& user) { user.api_key = "revoked-key"; });
    int completions = 0;
    // Two requests with the same outdated token, to show that they share one exchange and also one
    // error.
    manager.fetchUserInfo(NetworkRequestManager::defaultParameters(), [&](Response<NoValue>) { ++completions; });
    manager.fetchUserMetadata([&](Response<MetaData>) { ++completions; });
    // The completions stay silent here, so the posted error is the event to wait for. The extra
    // 200 ms give a second error or a late completion time to show itself.
    ASSERT_TRUE(test::waitUntil([&] { return tokenErrors > 0; }));
    test::spinEventLoop(std::chrono::milliseconds(200));

    EXPECT_EQ(tokenErrors, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(requestsTo("/api/user/token.json").size(), 1u);

    // A request rejected with the same token after the refusal (one that was still under way)
    // asks for no second exchange and posts no second error.
    manager.fetchUserMetadata([&](Response<MetaData>) { ++completions; });
    // One metadata request was sent before and this is the second, so a size of two means that it
    // has reached the server.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/api/v1/me/ios/get_user_metadata").size() == 2; }));
    test::spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_EQ(tokenErrors, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(requestsTo("/api/user/token.json").size(), 1u);
}

TEST_F(OnBoardingRequestsTest, ARequestRejectedAgainAfterTheExchangeEndsWithItsFailure) {
    signInWithStaleToken();
    // No limit is given, so the first attempt and the repetition are both refused, even though the
    // exchange in between succeeds.
    backend.answerJSON("GET", "/video/delivery/user_info", {{"status", false}, {"code", 422}, {"message", "no"}});
    auto answers = fetchUserInfo();

    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].result.error());
    // One exchange and two attempts, then the failure is delivered. A second exchange for the same
    // request could go round for ever.
    EXPECT_EQ(requestsTo("/api/user/token.json").size(), 1u);
    EXPECT_EQ(requestsTo("/video/delivery/user_info").size(), 2u);
}

TEST_F(OnBoardingRequestsTest, WithNobodySignedInTheNewTokenGoesToTheKeychainOnly) {
    if (!test::keyringAvailable()) GTEST_SKIP() << "needs the test keyring";
    backend.addAccount({{"email", "kc@x.io"}, {"authentication_token", "t"}, {"api_key", "key-9"}});
    ASSERT_FALSE(Keychain::savePassword(Keychain::service(), Keychain::emailAccount, "kc@x.io"));
    // With no current user, the e-mail, the key and the outdated token exist in the keychain
    // alone, so both the first request and the exchange have to read them there.
    Keychain::setApiKey("key-9");
    Keychain::setAuthToken("stale");
    std::optional<Response<NoValue>> answer;
    manager.fetchUserInfo(NetworkRequestManager::defaultParameters(), [&](Response<NoValue> r) { answer = r; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));

    EXPECT_TRUE(answer->result.isSuccess());
    // Renewing the token must not sign anybody in as a side effect.
    EXPECT_FALSE(UserManager::shared().currentUser());
    auto stored = Keychain::authToken();
    ASSERT_TRUE(stored);
    EXPECT_NE(*stored, "stale");
    // The last request is the repetition, and it must carry the very token that was stored.
    EXPECT_EQ(requestsTo("/video/delivery/user_info").back().queryFields()["authentication_token"], *stored);
    // Keychain entries are not tied to the fixture's lifetime, so all three are taken out again.
    Keychain::setAuthToken(std::nullopt);
    Keychain::setApiKey(std::nullopt);
    Keychain::deletePassword(Keychain::service(), Keychain::emailAccount);
}

TEST_F(OnBoardingRequestsTest, MetadataReachesTheCompletionThenTheUser) {
    backend.addAccount({{"email", "m@x.io"}, {"authentication_token", "tok"}, {"notification_unread", 4}});
    test::signInAs("m@x.io", "tok");
    std::optional<std::int64_t> countSeenByCompletion;
    std::optional<Response<MetaData>> answer;
    manager.fetchUserMetadata([&](Response<MetaData> r) {
        const auto& user = UserManager::shared().currentUser();
        // Records what the user holds while the completion runs; -1 stands for no metadata yet.
        // The later checks find -1 here and 4 on the user, so the completion comes before the
        // update and must take the count from its argument.
        countSeenByCompletion = user->metaData ? user->metaData->notificationUnreadCount : -1;
        answer = std::move(r);
    });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->result.value());
    EXPECT_EQ(answer->result.value()->notificationUnreadCount, 4);
    EXPECT_EQ(countSeenByCompletion, -1);
    EXPECT_EQ(UserManager::shared().currentUser()->metaData, MetaData{4});

    // An answer without "notifications" counts 0.
    backend.answerJSON("POST", "/api/v1/me/ios/get_user_metadata", {{"status", true}}, 200, 1);
    // Clears the first answer, which would otherwise end the next wait immediately.
    answer.reset();
    manager.fetchUserMetadata([&](Response<MetaData> r) { answer = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->result.value()->notificationUnreadCount, 0);

    // Nobody signed in: dropped.
    UserManager::shared().setCurrentUser(std::nullopt);
    backend.answerJSON("POST", "/api/v1/me/ios/get_user_metadata", {{"status", true}}, 200, 1);
    int calls = 0;
    manager.fetchUserMetadata([&](Response<MetaData>) { ++calls; });
    // Two metadata requests went out earlier in this test, so the third entry is this one. The log
    // is watched because no completion is expected, although the answer is a success.
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/api/v1/me/ios/get_user_metadata").size() == 3; }));
    test::spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(UserManager::shared().currentUser());
}

// As the product's pages, the local back end's pages send the e-mail and the token back and not
// the application's state, unless a test asks for it.
TEST_F(OnBoardingRequestsTest, BrowserPagesOfTheLocalBackEndCallTheAppBack) {
    std::optional<Response<SSOUser>> sso;
    manager.signInWithSSO("acme corp", [&](Response<SSOUser> r) { sso = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return sso.has_value(); }));
    ASSERT_TRUE(sso->result.value());
    // The space in the domain reaches the page's path as %20, while the request itself delivers
    // the domain as "acme corp" once decoded.
    EXPECT_EQ(sso->result.value()->page_to_reload, backend.baseURL() + "sso/acme%20corp");
    EXPECT_EQ(requestsTo("/users/sign_in_with_sso").at(0).queryFields()["domain"], "acme corp");

    // Plays the part of the browser. The client does not follow redirects by default, so the 302
    // and its Location can be read directly.
    httplib::Client browser("127.0.0.1", backend.port());
    // Two rounds over two pages, four combinations in all, so that the echo setting is checked on
    // both sign-in routes.
    for (const bool echo : {false, true}) {
        backend.echoSignInState(echo);
        for (const std::string page : {"/users/auth/google_oauth2?signin_from=ios_mac_app&state=s%201",
                                       "/sso/acme%20corp?signin_from=ios_mac_app&state=s%201"}) {
            SCOPED_TRACE(page + (echo ? " (echoing the state)" : ""));
            auto result = browser.Get(page);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 302);
            const std::string location = result->get_header_value("Location");
            // The helper that stands in for a browser in other tests must report the same redirect
            // as a real request. The base address ends in a slash already, so the page's leading
            // one is cut off.
            EXPECT_EQ(backend.browserRedirect(backend.baseURL() + page.substr(1)), location);
            const std::string prefix = "orbelvideo://signin?";
            // rfind with position 0 can match only at the start, so this tests for a prefix. It is
            // fatal because the next line cuts off exactly that many characters.
            ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;
            auto items = LocalBackend::Request::decodeForm(location.substr(prefix.size()));
            EXPECT_EQ(items["email"], "browser.user@example.com");
            EXPECT_FALSE(items["token"].empty());
            if (echo) {
                // The state was sent as s%201 and has to come back as the same text after
                // decoding, neither cut short nor encoded twice.
                EXPECT_EQ(items["state"], "s 1");
            } else {
                EXPECT_FALSE(items.contains("state"));
            }
        }
    }
}

} // namespace
} // namespace ov
