#include "LocalObjectStore.h"

#include "platform/objectstore/CognitoCredentialsProvider.h"
#include "platform/objectstore/S3Client.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>

using namespace ov::platform;
using ov::test::LocalObjectStore;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

class S3ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        bucket = LocalObjectStore::makeBucket();
        dir = ov::test::makeTempDir("ov-s3");
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::unique_ptr<S3Client> makeClient(AwsCredentials credentials = LocalObjectStore::testCredentials(),
                                         S3ClientConfiguration configuration = LocalObjectStore::configuration()) {
        return std::make_unique<S3Client>(configuration, std::make_shared<StaticCredentialsProvider>(credentials));
    }

    // Runs one multipart upload to its end; `progress` collects what was reported.
    ObjectStoreResult<UploadResult> upload(S3Client& client, const std::filesystem::path& file, const std::string& key,
                                           std::vector<std::uint64_t>* progress = nullptr) {
        std::promise<ObjectStoreResult<UploadResult>> done;
        client.multipartUpload(
            {bucket, key, file},
            [progress](std::uint64_t sent, std::uint64_t) {
                if (progress) progress->push_back(sent);
            },
            [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
        return done.get_future().get();
    }

    ObjectStoreResult<UploadResult> put(S3Client& client, const std::filesystem::path& file, const std::string& key) {
        std::promise<ObjectStoreResult<UploadResult>> done;
        client.putObject({bucket, key, file}, {},
                         [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
        return done.get_future().get();
    }

    static std::string fileText(const std::filesystem::path& file) { return ov::test::fileContents(file); }

    std::string bucket;
    std::filesystem::path dir;
};

const ObjectStoreError& errorOf(const ObjectStoreResult<UploadResult>& result) {
    static const ObjectStoreError none{"(succeeded)", "", 0, 0, {}};
    const auto* error = result.error();
    return error ? *error : none;
}

} // namespace

// The bucket's name becomes part of the host: one that could name another host is never sent.
TEST(S3ClientBucketNames, ANameThatCouldNameAnotherHostIsRefusedBeforeAnythingIsSent) {
    for (const char* name : {"ov-local-recordings", "my.bucket_1", "Legacy_Bucket", "a"}) {
        EXPECT_TRUE(S3Client::isValidBucketName(name)) << name;
    }
    for (const auto& name : std::vector<std::string>{"", "evil.example/x", "a?b", "a#b", "user@host", "a b", "host:443",
                                                     "a\\b", "caf\xc3\xa9", std::string(256, 'a')}) {
        EXPECT_FALSE(S3Client::isValidBucketName(name)) << name;
    }
    // No endpoint: the bucket names the host, as in the product.
    S3ClientConfiguration configuration;
    configuration.retryBaseDelay = std::chrono::milliseconds(1);
    S3Client client(configuration, std::make_shared<StaticCredentialsProvider>(AwsCredentials{"AK", "SK", {}, {}}));
    const auto result = client.createMultipartUpload("evil.example/x?", "multifile_recordings/1/1", "");
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error()->code, "InvalidBucketName");
    EXPECT_EQ(result.error()->transportCode, 0) << "refused here, not by a host";
}

TEST_F(S3ClientTest, ElevenMiBGoesUpInThreePartsAndReadsBackIdentical) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 11 * MiB);
    auto client = makeClient();
    std::vector<std::uint64_t> progress;
    const auto result = upload(*client, file, "multifile_recordings/7/1.mp4", &progress);
    ASSERT_TRUE(result.isSuccess()) << errorOf(result).description();

    const auto log = LocalObjectStore::log(bucket);
    std::vector<std::pair<int, int>> parts;
    for (const auto& entry : log) {
        if (entry["op"] == "UploadPart") parts.emplace_back(entry["part"].get<int>(), entry["size"].get<int>());
    }
    std::sort(parts.begin(), parts.end()); // they go up side by side
    EXPECT_EQ(parts, (std::vector<std::pair<int, int>>{{1, 5 * MiB}, {2, 5 * MiB}, {3, 1 * MiB}}));
    EXPECT_EQ(LocalObjectStore::count(log, "CompleteMultipartUpload"), 1);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 0);

    auto back = client->getObject(bucket, "multifile_recordings/7/1.mp4");
    ASSERT_TRUE(back.isSuccess());
    EXPECT_EQ(SigV4Signer::sha256Hex(*back), SigV4Signer::sha256Hex(fileText(file)));

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 11 * MiB);
}

// The parts of one upload travel side by side: while the first hangs in the store, the others
// arrive; the completion still lists them in order and the object is whole.
TEST_F(S3ClientTest, PartsOfOneUploadGoUpSideBySide) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 11 * MiB);
    LocalObjectStore::inject(bucket,
                             {{"op", "UploadPart"}, {"part", 1}, {"times", 1}, {"action", "delay"}, {"delayMs", 3000}});
    auto client = makeClient();
    std::promise<ObjectStoreResult<UploadResult>> done;
    client->multipartUpload({bucket, "multifile_recordings/8/1.mp4", file}, {},
                            [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
    // Parts 2 and 3 are there while part 1 has not been answered yet.
    const bool sideBySide = ov::test::waitUntil(
        [&] {
            bool first = false, second = false, third = false;
            for (const auto& entry : LocalObjectStore::log(bucket)) {
                if (entry["op"] != "UploadPart") continue;
                first = first || (entry["part"] == 1 && entry["status"].is_null());
                second = second || entry["part"] == 2;
                third = third || entry["part"] == 3;
            }
            return first && second && third;
        },
        std::chrono::seconds(20));
    const auto result = done.get_future().get();
    EXPECT_TRUE(sideBySide);
    ASSERT_TRUE(result.isSuccess()) << errorOf(result).description();
    auto back = client->getObject(bucket, "multifile_recordings/8/1.mp4");
    ASSERT_TRUE(back.isSuccess());
    EXPECT_TRUE(*back == fileText(file));
}

TEST_F(S3ClientTest, AWrongSecretIsRefusedWithTheServiceErrorUnchanged) {
    auto credentials = LocalObjectStore::testCredentials();
    credentials.secretAccessKey += "-wrong";
    const auto file = LocalObjectStore::writeRandomFile(dir, 1000);
    auto client = makeClient(credentials);
    const auto result = upload(*client, file, "a.mp4");
    const auto& error = errorOf(result);
    EXPECT_EQ(error.code, "SignatureDoesNotMatch");
    EXPECT_EQ(error.httpStatus, 403);
    EXPECT_EQ(error.message,
              "The request signature we calculated does not match the signature you provided. "
              "Check your key and signing method.");
    // Not worth a retry, and nothing was started that needs an abort.
    EXPECT_EQ(LocalObjectStore::log(bucket).size(), 2u); // CreateBucket, one CreateMultipartUpload
}

// The store asks whether the bucket exists before it starts a multipart upload: a bucket that
// holds objects starts one, a missing one is refused without a retry.
TEST_F(S3ClientTest, AnUploadStartsOnlyInABucketThatExists) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 1000);
    auto client = makeClient();
    for (const char* key : {"a.mp4", "b.mp4"}) {
        const auto result = upload(*client, file, key);
        EXPECT_TRUE(result.isSuccess()) << key << ": " << errorOf(result).description();
    }
    const std::string missing = bucket + "-missing";
    std::promise<ObjectStoreResult<UploadResult>> done;
    client->multipartUpload({missing, "c.mp4", file}, {},
                            [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
    const auto result = done.get_future().get();
    EXPECT_EQ(errorOf(result).code, "NoSuchBucket");
    EXPECT_EQ(errorOf(result).httpStatus, 404);
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(missing), "CreateMultipartUpload"), 1);
}

TEST_F(S3ClientTest, APartThatKeepsFailingAbortsOnceThenAFreshUploadUnderTheSameKeySucceeds) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 11 * MiB);
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"}, {"part", 2}, {"times", 5}, {"status", 500}});
    auto client = makeClient();
    const std::string key = "multifile_recordings/9/2.mp4";

    const auto failed = upload(*client, file, key);
    EXPECT_EQ(errorOf(failed).httpStatus, 500);
    EXPECT_EQ(errorOf(failed).code, "InternalError");
    auto log = LocalObjectStore::log(bucket);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 1);
    int partTwoAttempts = 0;
    for (const auto& entry : log) partTwoAttempts += entry["op"] == "UploadPart" && entry["part"] == 2 ? 1 : 0;
    EXPECT_EQ(partTwoAttempts, 5); // the first try and four retries
    EXPECT_EQ(LocalObjectStore::count(log, "CompleteMultipartUpload"), 0);

    const auto second = upload(*client, file, key);
    ASSERT_TRUE(second.isSuccess()) << errorOf(second).description();
    log = LocalObjectStore::log(bucket);
    EXPECT_EQ(LocalObjectStore::count(log, "CreateMultipartUpload"), 2);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 1);
    std::set<std::string> uploadIds;
    for (const auto& entry : log) {
        if (entry["op"] == "UploadPart") uploadIds.insert(entry["uploadId"].get<std::string>());
    }
    EXPECT_EQ(uploadIds.size(), 2u);
    auto back = client->getObject(bucket, key);
    ASSERT_TRUE(back.isSuccess());
    EXPECT_TRUE(*back == fileText(file));
}

TEST_F(S3ClientTest, TransientFailuresAreRetriedAndOthersAreNot) {
    struct Row {
        const char* name;
        nlohmann::json fault;
        bool succeeds;
        int attempts;
    };
    const std::vector<Row> rows = {
        {"server error twice", {{"status", 500}, {"times", 2}}, true, 3},
        {"slow down", {{"status", 503}, {"code", "SlowDown"}, {"times", 1}}, true, 2},
        {"throttled", {{"status", 429}, {"code", "TooManyRequests"}, {"times", 1}}, true, 2},
        {"dropped connection", {{"action", "drop"}, {"times", 1}}, true, 2},
        {"no answer within the request timeout", {{"action", "delay"}, {"delayMs", 3000}, {"times", 1}}, true, 2},
        {"server error beyond the retries", {{"status", 500}, {"times", 9}}, false, 5},
        {"access denied", {{"status", 403}, {"code", "AccessDenied"}, {"times", 9}}, false, 1},
    };
    auto configuration = LocalObjectStore::configuration();
    configuration.requestTimeout = std::chrono::milliseconds(700);
    auto client = makeClient(LocalObjectStore::testCredentials(), configuration);
    const auto file = LocalObjectStore::writeRandomFile(dir, 64 * 1024);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::string key = "put/" + std::to_string(i) + ".mp4";
        auto fault = rows[i].fault;
        fault["op"] = "PutObject";
        fault["prefix"] = key;
        LocalObjectStore::inject(bucket, fault);
        const auto result = put(*client, file, key);
        EXPECT_EQ(result.isSuccess(), rows[i].succeeds) << errorOf(result).description();
        int attempts = 0;
        for (const auto& entry : LocalObjectStore::log(bucket)) attempts += entry["key"] == key ? 1 : 0;
        EXPECT_EQ(attempts, rows[i].attempts);
    }
}

TEST_F(S3ClientTest, ACompletionAnsweredWithAnErrorBodyIsAFailure) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 6 * MiB);
    LocalObjectStore::inject(bucket, {{"op", "CompleteMultipartUpload"},
                                      {"action", "error200"},
                                      {"code", "InternalError"},
                                      {"message", "We encountered an internal error."},
                                      {"times", 9}});
    auto client = makeClient();
    const auto result = upload(*client, file, "c.mp4");
    EXPECT_EQ(errorOf(result).code, "InternalError");
    EXPECT_EQ(errorOf(result).message, "We encountered an internal error.");
    const auto log = LocalObjectStore::log(bucket);
    EXPECT_EQ(LocalObjectStore::count(log, "CompleteMultipartUpload"), 5);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 1);
    auto missing = client->getObject(bucket, "c.mp4");
    ASSERT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.error()->code, "NoSuchKey");
}

TEST_F(S3ClientTest, AMissingFileFailsWithoutStartingAnUpload) {
    auto client = makeClient();
    const auto result = upload(*client, dir / "gone.mp4", "gone.mp4");
    EXPECT_EQ(errorOf(result).code, "NoSuchFile");
    EXPECT_EQ(LocalObjectStore::log(bucket).size(), 1u); // only the bucket's creation
}

TEST_F(S3ClientTest, ShutdownCancelsATransferInFlightWithoutWaitingForIt) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 6 * MiB);
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"}, {"action", "delay"}, {"delayMs", 20000}, {"times", 1}});
    auto client = makeClient();
    std::promise<ObjectStoreResult<UploadResult>> done;
    client->multipartUpload({bucket, "slow.mp4", file}, {},
                            [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
    auto future = done.get_future();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::promise<void> stopped;
    const auto start = std::chrono::steady_clock::now();
    client->shutdown([&stopped] { stopped.set_value(); });
    client.reset();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(errorOf(future.get()).isCancelled());
    EXPECT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

namespace {

// The address space of the process, in KiB: a thread that ended but was never joined keeps its
// stack mapped.
long virtualSizeKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    }
    return 0;
}

} // namespace

// A client that sends one file after another holds no thread between them: each transfer's
// thread ends with it.
TEST_F(S3ClientTest, EachTransfersThreadEndsWithTheTransfer) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 64 * 1024);
    auto client = makeClient();
    ASSERT_TRUE(upload(*client, file, "warm-up.mp4").isSuccess());
    ASSERT_TRUE(put(*client, file, "warm-up-put.mp4").isSuccess());
    const long before = virtualSizeKiB();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(upload(*client, file, "multifile_recordings/3/" + std::to_string(i) + ".mp4").isSuccess());
        ASSERT_TRUE(put(*client, file, "single/" + std::to_string(i) + ".mp4").isSuccess());
    }
    // 24 kept stacks would be 192 MiB more; a few MiB of the allocator's own come and go.
    EXPECT_LT(virtualSizeKiB() - before, 32 * 1024) << "transfer threads outlive their transfers";
}

namespace {

// The back end's identity for the signed-in user, counted.
class CountingIdentityProvider final : public IdentityProvider {
public:
    explicit CountingIdentityProvider(std::atomic<int>& calls) : calls(calls) {}
    void getIdentity(std::function<void(IdentityResult)> completion) override {
        ++calls;
        completion(IdentityParameters{"us-east-1:identity-1", {{cognitoLoginProvider, "back-end-token"}}});
    }

private:
    std::atomic<int>& calls;
};

} // namespace

TEST_F(S3ClientTest, AnExpiredTokenFetchesCredentialsOnceMoreAndTheUploadGoesOn) {
    std::atomic<int> identities{0};
    CognitoConfiguration cognito;
    cognito.identityPoolId = "us-east-1:test-pool";
    cognito.endpoint = LocalObjectStore::endpoint();
    auto provider = std::make_shared<CognitoCredentialsProvider>(
        cognito, [&identities] { return std::make_shared<CountingIdentityProvider>(identities); });
    S3Client client(LocalObjectStore::configuration(), provider);
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"}, {"part", 2}, {"action", "expired"}, {"times", 1}});

    const auto file = LocalObjectStore::writeRandomFile(dir, 11 * MiB);
    const auto result = upload(client, file, "expired.mp4");
    ASSERT_TRUE(result.isSuccess()) << errorOf(result).description();
    EXPECT_EQ(identities.load(), 2);
    const auto log = LocalObjectStore::log(bucket);
    EXPECT_EQ(LocalObjectStore::count(log, "UploadPart"), 4);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 0);
}

// 90 s credentials, shorter than the refresh margin, serve a whole upload: one back-end token
// and one set of credentials, not one for every request.
TEST_F(S3ClientTest, ShortLivedCredentialsServeEveryRequestOfAnUpload) {
    const std::string shortLived = "us-east-1:short-" + bucket;
    LocalObjectStore::setIdentityLifetime(shortLived, 90);
    std::atomic<int> identities{0};
    class ShortLivedIdentity final : public IdentityProvider {
    public:
        ShortLivedIdentity(std::string id, std::atomic<int>& calls) : id(std::move(id)), calls(calls) {}
        void getIdentity(std::function<void(IdentityResult)> completion) override {
            ++calls;
            completion(IdentityParameters{id, {{cognitoLoginProvider, "back-end-token"}}});
        }

    private:
        std::string id;
        std::atomic<int>& calls;
    };
    CognitoConfiguration cognito;
    cognito.identityPoolId = "us-east-1:test-pool";
    cognito.endpoint = LocalObjectStore::endpoint();
    auto provider = std::make_shared<CognitoCredentialsProvider>(
        cognito, [&] { return std::make_shared<ShortLivedIdentity>(shortLived, identities); });
    S3Client client(LocalObjectStore::configuration(), provider);
    const auto file = LocalObjectStore::writeRandomFile(dir, 11 * MiB);
    for (const char* key : {"1.mp4", "2.mp4"}) {
        const auto result = upload(client, file, key);
        ASSERT_TRUE(result.isSuccess()) << errorOf(result).description();
    }
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart"), 6);
    EXPECT_EQ(identities.load(), 1);
}

// The local store refuses what the real one refuses, so the client's tests mean something.
TEST_F(S3ClientTest, TheLocalStoreHoldsMultipartUploadsToTheServicesRules) {
    const auto file = LocalObjectStore::writeRandomFile(dir, 6 * MiB);
    auto client = makeClient();
    const auto start = [&](const std::string& key) {
        auto created = client->createMultipartUpload(bucket, key, "video/mp4");
        EXPECT_TRUE(created.isSuccess());
        return *created;
    };
    const auto part = [&](const std::string& key, const std::string& id, int number, std::uint64_t offset,
                          std::uint64_t length) {
        auto etag = client->uploadPart(bucket, key, id, number, file, offset, length);
        EXPECT_TRUE(etag.isSuccess());
        return CompletedPart{number, *etag};
    };
    const auto codeOf = [](const ObjectStoreResult<std::string>& result) {
        const auto* error = result.error();
        return error ? error->code : std::string();
    };

    // Every part but the last needs 5 MiB.
    std::string id = start("small.mp4");
    auto first = part("small.mp4", id, 1, 0, 1 * MiB);
    auto second = part("small.mp4", id, 2, 1 * MiB, 1 * MiB);
    EXPECT_EQ(codeOf(client->completeMultipartUpload(bucket, "small.mp4", id, {first, second})), "EntityTooSmall");

    // The listed ETags must be those of the parts, in ascending order.
    id = start("etag.mp4");
    first = part("etag.mp4", id, 1, 0, 5 * MiB);
    second = part("etag.mp4", id, 2, 5 * MiB, 1 * MiB);
    EXPECT_EQ(codeOf(client->completeMultipartUpload(bucket, "etag.mp4", id, {first, {2, "\"0123\""}})), "InvalidPart");
    EXPECT_EQ(codeOf(client->completeMultipartUpload(bucket, "etag.mp4", id, {second, first})), "InvalidPartOrder");
    EXPECT_EQ(codeOf(client->completeMultipartUpload(bucket, "etag.mp4", id, {first, second})), "");

    // An aborted upload is gone.
    id = start("aborted.mp4");
    part("aborted.mp4", id, 1, 0, 5 * MiB);
    EXPECT_TRUE(client->abortMultipartUpload(bucket, "aborted.mp4", id).isSuccess());
    const auto late = client->uploadPart(bucket, "aborted.mp4", id, 2, file, 5 * MiB, 1 * MiB);
    EXPECT_EQ(codeOf(late), "NoSuchUpload");

    // A session token the identity service never handed out is refused.
    auto forged = LocalObjectStore::testCredentials();
    forged.sessionToken = "forged";
    auto forgedClient = makeClient(forged);
    EXPECT_EQ(codeOf(forgedClient->createMultipartUpload(bucket, "forged.mp4", "video/mp4")), "InvalidToken");
}
