/*
 * Checks how temporary keys are obtained from an identity. Parsing and refresh arithmetic are
 * called as static functions on literal inputs; caching, waiting and failures run through a
 * provider built on a scripted identity provider. There, credentials() first gets an identity from
 * the object the factory made, then exchanges it at the local store's endpoint. Tests that reach
 * that exchange skip when the store is not running, while parsing, refresh times and a failing
 * identity need no server. Counters are captured by reference, so they are declared before the
 * provider that uses them.
 */
#include "LocalObjectStore.h"

#include "platform/objectstore/CognitoCredentialsProvider.h"

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

using namespace ov::platform;
using ov::test::LocalObjectStore;

namespace {

// Answers with a fixed identity result and counts the calls.
class FixedIdentityProvider final : public IdentityProvider {
public:
    // Inside the initialisers `result` and `calls` name the parameters, not the members. The
    // counter stays the caller's own variable and has to outlive this object.
    FixedIdentityProvider(IdentityResult result, int& calls) : result(std::move(result)), calls(calls) {}
    // Completes on the caller's thread before returning. The stored result is copied into the
    // callback, not moved, so a second call gives the same answer.
    void getIdentity(std::function<void(IdentityResult)> completion) override {
        ++calls;
        completion(result);
    }

private:
    IdentityResult result;
    int& calls;
};

IdentityParameters identity(const std::string& token = "back-end-token") {
    return {"us-east-1:identity-1", {{cognitoLoginProvider, token}}};
}

// The endpoint is an empty string when the store's variable is unset, so a test that gets past the
// identity step has to check available() first.
CognitoConfiguration localConfiguration() {
    CognitoConfiguration configuration;
    configuration.identityPoolId = "us-east-1:test-pool";
    configuration.endpoint = LocalObjectStore::endpoint();
    return configuration;
}

} // namespace

TEST(CognitoCredentialsProvider, ReadsTheIdentityServiceAnswers) {
    struct Row {
        const char* name;
        int status;
        const char* body;
        const char* errorCode; // empty when credentials are expected
        const char* errorMessage;
    };
    // The rows fix the parser's rules. A type keeps only what follows '#', `message` is preferred
    // to `Message` when it is text, and a failure without a usable type becomes "HTTP" plus the
    // status. Markup is stripped and white space collapsed: the JSON escape in "<p>Too\n many</p>"
    // decodes to a line break, which together with the blank after it becomes one space, giving
    // "Too many".
    const std::vector<Row> rows = {
        {"credentials", 200,
         R"({"IdentityId":"i","Credentials":{"AccessKeyId":"AK","SecretKey":"SK","SessionToken":"ST","Expiration":1.7e9}})",
         "", ""},
        {"not authorised", 400, R"({"__type":"NotAuthorizedException","message":"Invalid login token."})",
         "NotAuthorizedException", "Invalid login token."},
        {"qualified type", 400, R"({"__type":"com.amazonaws.cognito#ResourceNotFoundException","Message":"gone"})",
         "ResourceNotFoundException", "gone"},
        {"server error without a body", 500, "", "HTTP500", ""},
        {"answer without credentials", 200, R"({"IdentityId":"i"})", "MalformedAnswer",
         "The identity service's answer holds no credentials"},
        {"not JSON", 200, "<html>", "MalformedAnswer", "The identity service's answer holds no credentials"},
        // Values of the wrong kind read as absent; none may throw out of the parser.
        {"type and message of other kinds", 400, R"({"__type":7,"message":{"a":1}})", "HTTP400", ""},
        {"message not text, Message text", 400, R"({"__type":"X","message":5,"Message":"m"})", "X", "m"},
        {"credentials not an object", 200, R"({"Credentials":["AK","SK","ST"]})", "MalformedAnswer",
         "The identity service's answer holds no credentials"},
        {"key not text", 200, R"({"Credentials":{"AccessKeyId":1,"SecretKey":"SK","SessionToken":"ST"}})",
         "MalformedAnswer", "The identity service's answer holds no credentials"},
        {"message of markup", 400, R"({"__type":"<b>X</b>","message":"<p>Too\n many</p>"})", "X", "Too many"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = CognitoCredentialsProvider::parseAnswer(row.status, row.body);
        if (*row.errorCode == '\0') {
            ASSERT_TRUE(result.isSuccess());
            const auto& credentials = *result;
            EXPECT_EQ(credentials.accessKeyId, "AK");
            EXPECT_EQ(credentials.secretAccessKey, "SK");
            EXPECT_EQ(credentials.sessionToken, "ST");
            ASSERT_TRUE(credentials.expiration.has_value());
            // The service sends seconds since the epoch as a floating-point number, so 1.7e9 has
            // to come out as exactly 1700000000.
            EXPECT_EQ(std::chrono::system_clock::to_time_t(*credentials.expiration), 1700000000);
        } else {
            ASSERT_FALSE(result.isSuccess());
            EXPECT_EQ(result.error()->code, row.errorCode);
            EXPECT_EQ(result.error()->message, row.errorMessage);
            // The HTTP status is kept even when it was 200, as in the malformed answers.
            EXPECT_EQ(result.error()->httpStatus, row.status);
        }
    }
}

// An unusable expiration costs only the expiration: the keys are still returned, and `kept` is
// empty for those rows. Zero is the lowest value kept and -1 is dropped. 9.3e18 lies just above
// the largest signed 64-bit integer, about 9.22e18, and converting such a double unchecked would
// be undefined behaviour. Digits inside a JSON string do not count as a number.
TEST(CognitoCredentialsProvider, KeepsOnlyAnExpirationTheClockCanHold) {
    struct Row {
        const char* expiration;
        std::optional<std::time_t> kept;
    };
    for (const auto& row :
         {Row{"1.7e9", 1700000000}, Row{"0", 0}, Row{"1e300", {}}, Row{"-1e300", {}}, Row{"-1", {}}, Row{"9.3e18", {}},
          Row{"18446744073709551615", {}}, Row{"\"1700000000\"", {}}, Row{"null", {}}}) {
        SCOPED_TRACE(row.expiration);
        // The literal stops right after the "Expiration" key; the row's text is inserted as raw
        // JSON, which lets it be a number, a string or null.
        const auto result = CognitoCredentialsProvider::parseAnswer(
            200,
            std::string(R"({"Credentials":{"AccessKeyId":"AK","SecretKey":"SK","SessionToken":"ST","Expiration":)") +
                row.expiration + "}}");
        ASSERT_TRUE(result.isSuccess());
        const auto& expiration = result->expiration;
        ASSERT_EQ(expiration.has_value(), row.kept.has_value());
        if (expiration) {
            EXPECT_EQ(std::chrono::system_clock::to_time_t(*expiration), *row.kept);
        }
    }
}

// The brackets balance, so the body is well-formed JSON and only its depth of 60000 can be the
// reason to refuse it. A parser recursing once per level could exhaust the stack here.
TEST(CognitoCredentialsProvider, AnswerNestedVeryDeeplyIsRefused) {
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    for (const auto& body : {R"({"Credentials":)" + deep + "}", R"({"__type":"X","message":)" + deep + "}"}) {
        for (int status : {200, 400}) {
            const auto result = CognitoCredentialsProvider::parseAnswer(status, body);
            ASSERT_FALSE(result.isSuccess());
            // The second body does carry a readable "X" type, yet status 400 gives HTTP400: a body
            // nested too deeply is dropped whole, not read in part.
            EXPECT_EQ(result.error()->code, status == 200 ? "MalformedAnswer" : "HTTP400");
        }
    }
}

// No store is needed, because the failure ends credentials() before the identity service is asked.
TEST(CognitoCredentialsProvider, PassesTheIdentityProvidersFailureOnUnchanged) {
    struct BackEndFailure {
        int code;
    };
    ObjectStoreError failure;
    failure.message = "The Internet connection appears to be offline.";
    failure.underlying = BackEndFailure{-1009};
    int calls = 0;
    CognitoCredentialsProvider provider(localConfiguration(),
                                        [&] { return std::make_shared<FixedIdentityProvider>(failure, calls); });
    const auto result = provider.credentials();
    ASSERT_FALSE(result.isSuccess());
    const auto& error = *result.error();
    EXPECT_EQ(error.message, failure.message);
    // The pointer form of any_cast gives null on a type mismatch, where the value form on the next
    // line would throw.
    ASSERT_NE(std::any_cast<BackEndFailure>(&error.underlying), nullptr);
    EXPECT_EQ(std::any_cast<BackEndFailure>(error.underlying).code, -1009);
    // The -1009 sits only inside `underlying`; no transport code or HTTP status was set, and the
    // error does not count as retryable.
    EXPECT_FALSE(error.isRetryable());
}

TEST(CognitoCredentialsProvider, CachesCredentialsUntilShortlyBeforeTheyExpire) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    int calls = 0;
    int factoryCalls = 0;
    auto configuration = localConfiguration();
    CognitoCredentialsProvider provider(configuration, [&] {
        ++factoryCalls;
        return std::make_shared<FixedIdentityProvider>(identity(), calls);
    });
    const auto first = provider.credentials();
    ASSERT_TRUE(first.isSuccess());
    EXPECT_FALSE(first->sessionToken.empty());
    // Answered from the cache, which is why the identity count is still 1 below.
    provider.credentials();
    EXPECT_EQ(calls, 1);
    // Drops the cached keys but not the identity provider: the next call asks for an identity
    // again, while the factory count stays at 1.
    provider.invalidate();
    const auto second = provider.credentials();
    EXPECT_EQ(calls, 2);
    EXPECT_NE(second->sessionToken, first->sessionToken);
    EXPECT_EQ(factoryCalls, 1); // one identity provider per credentials provider
}

// Credentials living shorter than the refresh margin (the identity service can hand out 90 s
// ones) are used for most of their life, not fetched again for every request.
TEST(CognitoCredentialsProvider, ShortLivedCredentialsAreFetchedOncePerLife) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    // Lifetimes are set per identity in a store shared by the whole run, so the process id keeps
    // this setting away from other identities.
    const std::string shortLived = "us-east-1:short-lived-" + std::to_string(::getpid());
    // Has to precede the first credentials() call, since the lifetime applies to keys handed out
    // afterwards.
    LocalObjectStore::setIdentityLifetime(shortLived, 90);
    int calls = 0;
    CognitoCredentialsProvider provider(localConfiguration(), [&] {
        return std::make_shared<FixedIdentityProvider>(
            IdentityParameters{shortLived, {{cognitoLoginProvider, "back-end-token"}}}, calls);
    });
    const auto first = provider.credentials();
    ASSERT_TRUE(first.isSuccess());
    // With a 90 s life the refresh is due after 67.5 s, far longer than these calls take.
    // Subtracting the full 300 s margin instead would put it before the fetch and renew the keys
    // on every call.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(provider.credentials()->sessionToken, first->sessionToken);
    EXPECT_EQ(calls, 1);
}

TEST(CognitoCredentialsProvider, RefreshesNearTheEndOfALifeButAtMostOncePerLife) {
    using namespace std::chrono;
    using TimePoint = CognitoCredentialsProvider::TimePoint;
    const TimePoint fetched = system_clock::now();
    CognitoConfiguration configuration; // a 300 s margin, not before three quarters of a life
    struct Row {
        const char* name;
        std::optional<seconds> life;
        std::optional<milliseconds> refreshAfter;
    };
    // The expected time is the later of the end minus 300 s and three quarters of the life. An
    // hour gives max(3300, 2700) = 3300 s, ten minutes max(300, 450) = 450 s, and 90 s max(-210,
    // 67.5) = 67.5 s. The two bounds meet at a life of 1200 s. Without an expiration, or with one
    // already past, there is no refresh time.
    for (const auto& row : {
             Row{"an hour: the margin before the end", hours(1), seconds(3300)},
             Row{"ten minutes: the margin still", minutes(10), seconds(450)},
             Row{"90 s: three quarters of the life", seconds(90), milliseconds(67500)},
             Row{"one second", seconds(1), milliseconds(750)},
             Row{"no expiry: until the store refuses them", std::nullopt, std::nullopt},
             Row{"already past by this clock: until the store refuses them", seconds(-30), std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        std::optional<TimePoint> expiration;
        if (row.life) expiration = fetched + *row.life;
        const auto at = CognitoCredentialsProvider::refreshTime(fetched, expiration, configuration);
        ASSERT_EQ(at.has_value(), row.refreshAfter.has_value());
        if (at) {
            EXPECT_EQ(duration_cast<milliseconds>(*at - fetched), *row.refreshAfter);
        }
    }
}

// The identity comes from a back-end request that may take longer than the identity service's
// own request: the wait for it lasts `identityTimeout`, and only an answer later than that
// fails as a timed-out wait.
TEST(CognitoCredentialsProvider, WaitsForASlowIdentityAsLongAsItsRequestMayTake) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    // Answers from another thread after its back-end request took `delay`.
    class SlowIdentityProvider final : public IdentityProvider {
    public:
        explicit SlowIdentityProvider(std::chrono::milliseconds delay) : delay(delay) {}
        // Destroying a joinable std::thread ends the process, and the thread reads `delay` through
        // `this`, so destruction waits for a late answer.
        ~SlowIdentityProvider() override {
            if (answering.joinable()) answering.join();
        }
        void getIdentity(std::function<void(IdentityResult)> completion) override {
            // One instance can serve one call only: assigning to a thread that is still joinable
            // would terminate. In the failing row the completion runs after credentials() has
            // given up, so it must not rely on that call's stack.
            answering = std::thread([this, completion = std::move(completion)] {
                std::this_thread::sleep_for(delay);
                completion(identity());
            });
        }

    private:
        std::chrono::milliseconds delay;
        std::thread answering;
    };
    struct Row {
        std::chrono::milliseconds delay;
        std::chrono::milliseconds identityTimeout;
        bool succeeds;
    };
    // The first delay, 800 ms, exceeds the 300 ms request timeout but not the 20 s identity
    // timeout, so success shows that the two limits are separate. The second, 1500 ms, outlasts
    // its 300 ms identity timeout.
    for (const auto& row : {Row{std::chrono::milliseconds(800), std::chrono::seconds(20), true},
                            Row{std::chrono::milliseconds(1500), std::chrono::milliseconds(300), false}}) {
        auto configuration = localConfiguration();
        configuration.requestTimeout = std::chrono::milliseconds(300); // the identity service's request
        configuration.identityTimeout = row.identityTimeout;
        CognitoCredentialsProvider provider(configuration,
                                            [&] { return std::make_shared<SlowIdentityProvider>(row.delay); });
        const auto result = provider.credentials();
        if (row.succeeds) {
            EXPECT_TRUE(result.isSuccess());
            continue;
        }
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->transportCode, URLError::timedOut);
    }
}

// Uses another login name and token than identity() does. The refusal travels over HTTP and must
// arrive with the service's own code and message.
TEST(CognitoCredentialsProvider, TheServicesRefusalIsPassedOn) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    int calls = 0;
    CognitoCredentialsProvider provider(localConfiguration(), [&] {
        return std::make_shared<FixedIdentityProvider>(
            IdentityParameters{"us-east-1:identity-1", {{"accounts.example.com", "t"}}}, calls);
    });
    const auto result = provider.credentials();
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error()->code, "NotAuthorizedException");
    EXPECT_EQ(result.error()->message, "Invalid login token.");
}
