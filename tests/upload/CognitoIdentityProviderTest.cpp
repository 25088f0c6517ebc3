/*
 * Follows a federated token from the back end's answer to an object upload. The first test
 * converts answers straight into identity parameters, the middle ones run real transfers with a
 * client built from a token source factory, and the last ones check settings and object addresses.
 * Transfers need a configured object store and are skipped without one. The fake token source
 * answers through the main queue, so a transfer can finish only while the test thread keeps
 * running the main loop.
 */
#include "platform/objectstore/LocalObjectStore.h"

#include "backend/NetworkRequestManager.h"
#include "platform/dispatch/MainQueue.h"
#include "support/TestSupport.h"
#include "upload/AWSClientSettings.h"
#include "upload/CognitoIdentityProvider.h"

#include <gtest/gtest.h>

using namespace ov;
using platform::IdentityParameters;
using platform::ObjectStoreError;
using test::LocalObjectStore;

namespace {

// The back end's federated-token answer, delivered on the main thread as the real one is.
class FakeTokenSource final : public FederatedTokenSource {
public:
    // The counter is a reference because the client, not the test, ends up owning the source. The
    // test can still read the number afterwards, and the counter must outlive the source.
    FakeTokenSource(FederatedTokenResult answer, std::atomic<int>& calls) : answer(std::move(answer)), calls(calls) {}
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override {
        ++calls;
        // The answer is copied into the block instead of being read through `this`, so the block
        // stays valid even if the source is destroyed before the main queue gets to it. The
        // completion is never called from inside the request itself.
        platform::MainQueue::async([answer = answer, completion = std::move(completion)] { completion(answer); });
    }

private:
    FederatedTokenResult answer;
    std::atomic<int>& calls;
};

} // namespace

TEST(CognitoIdentityProvider, TurnsTheBackEndsAnswerIntoIdentityParameters) {
    // Serves both as the input of the last row and as the expected value, so the closing check
    // compares the whole error and not just its text.
    const OVError offline("The Internet connection appears to be offline.", ErrorType::noNetwork, -1009);
    struct Row {
        const char* name;
        FederatedTokenResult answer;
        bool succeeds;
        const char* message;
        // Separates the two kinds of failure: a back-end error travels on inside `underlying`,
        // while incomplete credentials leave no OVError there.
        bool carriesBackEndError;
    };
    const std::vector<Row> rows = {
        {"id and token", AWSCredentials{"us-east-1:abc", "tok"}, true, "", false},
        {"id without token", AWSCredentials{"us-east-1:abc", std::nullopt}, false,
         "AWS Credentials recieved from the server is not valid", false},
        {"token without id", AWSCredentials{std::nullopt, "tok"}, false,
         "AWS Credentials recieved from the server is not valid", false},
        {"back-end failure", offline, false, "The Internet connection appears to be offline.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = CognitoIdentityProvider::identityFor(row.answer);
        if (row.succeeds) {
            ASSERT_TRUE(result.isSuccess());
            const auto& identity = *result;
            EXPECT_EQ(identity.identityId, "us-east-1:abc");
            // The token becomes the value of a single login entry. Comparing the whole map also
            // rules out extra entries.
            EXPECT_EQ(identity.logins, (std::map<std::string, std::string>{{"cognito-identity.amazonaws.com", "tok"}}));
            continue;
        }
        ASSERT_FALSE(result.isSuccess());
        const auto& error = *result.error();
        EXPECT_EQ(error.message, row.message);
        // Both kinds of failure are final. The transfer test without a token depends on this when
        // it expects exactly one request.
        EXPECT_FALSE(error.isRetryable());
        // The pointer form of any_cast gives null for an empty or differently typed value instead
        // of throwing, so one line serves the rows with and without a back-end error.
        const auto* backEnd = std::any_cast<OVError>(&error.underlying);
        EXPECT_EQ(backEnd != nullptr, row.carriesBackEndError);
        if (backEnd) {
            EXPECT_EQ(*backEnd, offline);
        }
    }
}

class AWSClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp at once and the test body does not run, so the fields below keep
        // their empty defaults.
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        bucket = LocalObjectStore::makeBucket();
        dir = test::makeTempDir("ov-awsclient");
        file = LocalObjectStore::writeRandomFile(dir, 4096);
        settings.identityPoolId = "us-east-1:test-pool";
        // Identity calls and object calls go to the same local server, which keeps these tests off
        // the public service.
        settings.objectStoreEndpoint = LocalObjectStore::endpoint();
        settings.identityEndpoint = LocalObjectStore::endpoint();
        // If a transfer does retry, short steps keep it well inside the 20 seconds that `put`
        // waits.
        settings.retryBaseDelay = std::chrono::milliseconds(20);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no directory has been made yet.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Puts the file with a client built for `answer`; the test thread runs the main loop.
    std::optional<platform::ObjectStoreResult<platform::UploadResult>> put(platform::S3Client& client) {
        // Shared ownership instead of references to locals: if the wait below gives up, a
        // completion that arrives later still writes to live memory.
        auto outcome = std::make_shared<std::optional<platform::ObjectStoreResult<platform::UploadResult>>>();
        // Set after the outcome is stored. The atomic makes that earlier write visible to the
        // waiting thread, so the outcome may be read once the flag is true and not before.
        auto done = std::make_shared<std::atomic<bool>>(false);
        client.putObject({bucket, "import.mp4", file}, {}, [outcome, done](auto result) {
            *outcome = std::move(result);
            *done = true;
        });
        test::waitUntil([&] { return done->load(); }, std::chrono::seconds(20));
        // An empty optional means the wait ran out, which callers check before they look at the
        // result itself.
        return done->load() ? *outcome : std::nullopt;
    }

    std::string bucket;
    std::filesystem::path dir;
    std::filesystem::path file;
    AWSClientSettings settings;
};

TEST_F(AWSClientTest, TwoClientsEachMakeTheirOwnIdentityProviderAndAskForTheirOwnToken) {
    std::atomic<int> managers{0};
    std::atomic<int> requests{0};
    const auto factory = [&]() -> std::shared_ptr<FederatedTokenSource> {
        ++managers;
        return std::make_shared<FakeTokenSource>(AWSCredentials{"us-east-1:abc", "tok"}, requests);
    };
    // Each round builds, uses and shuts down its own client. Two rounds must give two factory
    // calls and two token requests; an identity provider shared between clients would leave the
    // counts at 1.
    for (int i = 0; i < 2; ++i) {
        auto client = makeAWSClient(settings, factory);
        const auto result = put(*client);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->isSuccess()) << result->error()->description();
        shutDownAWSClient(std::move(client));
    }
    EXPECT_EQ(managers.load(), 2);
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(AWSClientTest, AnAnswerWithoutTokenFailsTheTransferWithTheNotValidText) {
    std::atomic<int> requests{0};
    auto client = makeAWSClient(settings, [&]() -> std::shared_ptr<FederatedTokenSource> {
        // The back end's answer is itself a success that holds an id. The failure arises later,
        // when it is turned into identity parameters.
        return std::make_shared<FakeTokenSource>(AWSCredentials{"us-east-1:abc", std::nullopt}, requests);
    });
    const auto result = put(*client);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->isSuccess());
    const auto& error = *result->error();
    EXPECT_EQ(error.message, "AWS Credentials recieved from the server is not valid");
    EXPECT_FALSE(error.underlying.has_value()); // an ordinary failure, not a back-end one
    EXPECT_EQ(requests.load(), 1);              // not retried
    // The store's own log proves that the transfer stopped before an upload request was sent, not
    // merely that it reported an error.
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), "PutObject"), 0);
}

TEST_F(AWSClientTest, ABackEndFailureReachesTheTransferUnchanged) {
    const OVError expired("Your session has expired.", ErrorType::invalidAuthToken, 401);
    std::atomic<int> requests{0};
    auto client = makeAWSClient(settings, [&]() -> std::shared_ptr<FederatedTokenSource> {
        return std::make_shared<FakeTokenSource>(expired, requests);
    });
    const auto result = put(*client);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->isSuccess());
    const auto* backEnd = std::any_cast<OVError>(&result->error()->underlying);
    ASSERT_NE(backEnd, nullptr);
    // Equality with the original error lets calling code still tell an expired session from an
    // ordinary upload failure.
    EXPECT_EQ(*backEnd, expired);
}

TEST(AWSClientSettings, ComeFromTheApplicationSettings) {
    const test::ScopedEnv pool("OV_IDENTITY_POOL_ID", "us-east-1:pool-from-env");
    const test::ScopedEnv speedBucket("OV_SPEED_TEST_BUCKET", "speed-bucket");
    const test::ScopedEnv guest("OV_GUEST_TOKEN", "guest");
    const test::ScopedEnv endpoint("OV_S3_ENDPOINT", "");
    const auto settings = AWSClientSettings::current();
    EXPECT_EQ(settings.identityPoolId, "us-east-1:pool-from-env");
    EXPECT_EQ(settings.speedTestBucket, "speed-bucket");
    EXPECT_EQ(settings.guestCredentialsToken, "guest");
    EXPECT_EQ(settings.region, "us-east-1");
    EXPECT_EQ(settings.requestTimeout, std::chrono::seconds(30));
    EXPECT_EQ(settings.maxRetries, 4);
    // The wait for the back end's token outlasts that request itself (a slow answer is still its answer).
    EXPECT_GT(cognitoConfiguration(settings).identityTimeout, NetworkRequestManager::timeoutInterval);
    // Without an endpoint the client goes to the bucket's transfer-acceleration address.
    auto client = makeAWSClient(settings, [] { return std::shared_ptr<FederatedTokenSource>(); });
    // The bucket becomes part of the host name here, and the slashes in the key stay as path
    // separators. A factory that returns null is enough, because building an address asks for no
    // token.
    EXPECT_EQ(client->objectUrl("bucket-1", "multifile_recordings/3/1.mp4"),
              "https://bucket-1.s3-accelerate.amazonaws.com/multifile_recordings/3/1.mp4");
}

// With an endpoint the bucket moves into the path. The rows show that a trailing slash is not
// doubled, that an address without a scheme gets https, and that the space in "a b/1.mp4" becomes
// %20 while its slash stays.
TEST(AWSClientSettings, AnEndpointIsReachedPathStyle) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/bucket-1/a%20b/1.mp4"},
        {"http://127.0.0.1:9000/", "http://127.0.0.1:9000/bucket-1/a%20b/1.mp4"},
        {"store.example:9000", "https://store.example:9000/bucket-1/a%20b/1.mp4"},
    };
    for (const auto& [endpoint, url] : rows) {
        AWSClientSettings settings;
        settings.objectStoreEndpoint = endpoint;
        auto client = makeAWSClient(settings, [] { return std::shared_ptr<FederatedTokenSource>(); });
        EXPECT_EQ(client->objectUrl("bucket-1", "a b/1.mp4"), url);
    }
}
