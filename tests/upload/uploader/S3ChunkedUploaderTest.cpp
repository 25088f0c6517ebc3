#include "platform/objectstore/LocalObjectStore.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/objectstore/HttpExchange.h"
#include "platform/store/CoreDataDefault.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"
#include "upload/S3UploadManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>

using namespace ov;
using platform::ManualNetworkSource;
using platform::NetworkPath;
using test::LocalObjectStore;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// The back end's federated-token answer, delivered on the main thread as the real one is.
class ScriptedTokenSource final : public FederatedTokenSource {
public:
    ScriptedTokenSource(std::shared_ptr<std::atomic<bool>> fail, std::shared_ptr<std::atomic<int>> requests)
        : fail(std::move(fail)), requests(std::move(requests)) {}
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override {
        ++*requests;
        FederatedTokenResult answer = AWSCredentials{"us-east-1:tester", "token"};
        if (*fail) answer = OVError("The request timed out.", ErrorType::timeOut, -1001);
        platform::MainQueue::async([answer, completion = std::move(completion)] { completion(answer); });
    }

private:
    std::shared_ptr<std::atomic<bool>> fail;
    std::shared_ptr<std::atomic<int>> requests;
};

// What the uploader reported, as it reported it (on its own queue).
struct Reports {
    std::mutex mutex;
    std::vector<double> progress;
    std::vector<ChunkedUploadResult> results;

    std::size_t resultCount() {
        std::lock_guard lock(mutex);
        return results.size();
    }
    std::size_t progressCount() {
        std::lock_guard lock(mutex);
        return progress.size();
    }
};

class S3ChunkedUploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        bucket = LocalObjectStore::makeBucket();
        dir = test::makeTempDir("ov-uploader");
        store = std::make_unique<platform::CoreDataDefault>(dir / "store");
        manager = std::make_unique<CoreDataManager>(*store);
        recording = *store->insert(platform::RecordConfiguration{});

        network = std::make_unique<NetworkObserver>([this] {
            auto made = std::make_unique<ManualNetworkSource>(NetworkPath{true, platform::InterfaceKind::ethernet});
            source = made.get();
            return made;
        });
        network->pathMonitor().start();
        ASSERT_TRUE(test::waitUntil([&] { return network->pathMonitor().isNetworkAvailable(); }));

        environment.coreDataManager = manager.get();
        environment.networkObserver = network.get();
        environment.makeAWSClient = [this] {
            ++clientsBuilt;
            return LocalObjectStore::makeClient();
        };
    }

    void TearDown() override {
        uploader.reset();
        network.reset();
        manager.reset();
        store.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    void makeUploader() {
        uploader = S3UploadManager::makeChunkedUploader(
            recording,
            [reports = reports](double fraction) {
                std::lock_guard lock(reports->mutex);
                reports->progress.push_back(fraction);
            },
            [reports = reports](ChunkedUploadResult result) {
                std::lock_guard lock(reports->mutex);
                reports->results.push_back(std::move(result));
            },
            environment);
    }

    // A chunk file of pseudo-random bytes named as the writer names them.
    std::filesystem::path chunkFile(int number, std::size_t size = 64 * 1024) {
        const std::string data = test::pseudoRandomBytes(size, static_cast<std::uint64_t>(number) * 7919 + size);
        char name[32];
        std::snprintf(name, sizeof name, "captured-%.2i.mp4", number);
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }

    platform::S3Video video(std::int32_t uploadID) const {
        platform::S3Video row;
        row.bucketID = bucket;
        row.screenID = uploadID;
        row.webcamID = uploadID + 1;
        row.uploadScreenID = "screen";
        return row;
    }

    // The chunk numbers of the bucket's upload attempts, in the order they began.
    std::vector<int> attempts() const {
        std::vector<int> numbers;
        for (const auto& entry : LocalObjectStore::log(bucket)) {
            if (entry["op"] != "CreateMultipartUpload") continue;
            const std::string key = entry["key"];
            numbers.push_back(std::stoi(key.substr(key.rfind('/') + 1)));
        }
        return numbers;
    }

    // The same, as a sorted list: chunks that go up side by side arrive in any order.
    std::vector<int> sortedAttempts(std::size_t from = 0, std::size_t count = SIZE_MAX) const {
        auto numbers = attempts();
        if (from >= numbers.size()) return {};
        const std::size_t end = from + std::min(count, numbers.size() - from);
        std::vector<int> part(numbers.begin() + static_cast<std::ptrdiff_t>(from),
                              numbers.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(part.begin(), part.end());
        return part;
    }
    // Chunk numbers in the order their uploads were completed on the store.
    std::vector<int> completions() const {
        std::vector<int> numbers;
        for (const auto& entry : LocalObjectStore::log(bucket)) {
            if (entry["op"] != "CompleteMultipartUpload" || entry["status"] != 200) continue;
            const std::string key = entry["key"];
            numbers.push_back(std::stoi(key.substr(key.rfind('/') + 1)));
        }
        return numbers;
    }

    // Requests of `op` under the key prefix answer 403 AccessDenied (not retried) `times` times.
    void deny(const std::string& prefix, const char* op, int times) {
        LocalObjectStore::inject(bucket, {{"prefix", prefix},
                                          {"op", op},
                                          {"times", times},
                                          {"action", "error"},
                                          {"status", 403},
                                          {"code", "AccessDenied"}});
    }
    // The first `times` parts under the key prefix are answered only after `delayMs`.
    void delayFirstPart(const std::string& prefix, int delayMs, int times = 1) {
        LocalObjectStore::inject(
            bucket,
            {{"prefix", prefix}, {"op", "UploadPart"}, {"times", times}, {"action", "delay"}, {"delayMs", delayMs}});
    }
    // A new uploader with one chunk, and the video record that starts it.
    std::filesystem::path startWithOneChunk(std::int32_t uploadID, bool isLast) {
        makeUploader();
        const auto file = chunkFile(1);
        uploader->addVideoChunk(file.string(), isLast);
        uploader->setS3Video(video(uploadID));
        return file;
    }
    // The first result, when it is a failure.
    std::optional<OVError> firstFailure() {
        if (!waitForResults(1)) return std::nullopt;
        const auto outcome = result(0);
        if (!!outcome.isSuccess()) return std::nullopt;
        return *outcome.error();
    }

    bool waitForResults(std::size_t count, std::chrono::milliseconds timeout = 30s) {
        return test::waitUntil([&] { return reports->resultCount() >= count; }, timeout);
    }

    ChunkedUploadResult result(std::size_t index) {
        std::lock_guard lock(reports->mutex);
        return reports->results.at(index);
    }

    void expectStored(std::int32_t uploadID, const std::vector<std::filesystem::path>& files) {
        platform::S3Client reader(
            LocalObjectStore::configuration(),
            std::make_shared<platform::StaticCredentialsProvider>(LocalObjectStore::testCredentials()));
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto key = S3ChunkedUploader::objectKey(uploadID, static_cast<std::int16_t>(i + 1));
            SCOPED_TRACE(key);
            auto object = reader.getObject(bucket, key);
            ASSERT_TRUE(object.isSuccess());
            const std::string expected = test::fileContents(files[i]);
            EXPECT_TRUE(*object == expected) << "object differs from its chunk file";
        }
    }

    // The chunk rows as a process started after a crash would read them: a connection of its
    // own on the store file.
    std::vector<platform::VideoChunk> storedChunks() {
        platform::CoreDataDefault reopened(dir / "store");
        return reopened.videoChunks(recording.objectID);
    }

    std::string bucket;
    std::filesystem::path dir;
    std::unique_ptr<platform::CoreDataDefault> store;
    std::unique_ptr<CoreDataManager> manager;
    platform::RecordConfiguration recording;
    std::unique_ptr<NetworkObserver> network;
    ManualNetworkSource* source = nullptr;
    std::atomic<int> clientsBuilt{0};
    ChunkedUploaderEnvironment environment;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<S3ChunkedUploader> uploader;
};

} // namespace

TEST(S3ChunkedUploaderKeys, KeyNamesTheUploadIdAndTheChunkNumber) {
    struct Row {
        const char* name;
        std::optional<std::string> uploadScreenID;
        std::int32_t expected;
    };
    const std::vector<Row> rows = {
        {"upload screen id present", "abc", 11},
        {"upload screen id empty", "", 11},
        {"no upload screen id", std::nullopt, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::S3Video video;
        video.screenID = 11;
        video.webcamID = 12;
        video.uploadScreenID = row.uploadScreenID;
        EXPECT_EQ(S3ChunkedUploader::uploadIDOf(video), row.expected);
    }
    EXPECT_EQ(S3ChunkedUploader::objectKey(4512, 3), "multifile_recordings/4512/3.mp4");
    EXPECT_EQ(S3ChunkedUploader::objectKey(12, 32767), "multifile_recordings/12/32767.mp4");
}

TEST(S3UploadManagerErrors, ErrorRecordKeepsTheBackEndsErrorOrTheTransfersCode) {
    const OVError backEnd("Your session has expired.", ErrorType::invalidAuthToken, 401);
    platform::ObjectStoreError credential;
    credential.message = backEnd.localizedDescription;
    credential.underlying = backEnd;
    EXPECT_TRUE(S3ChunkedUploader::isCredentialFailure(credential));
    EXPECT_EQ(S3UploadManager::makeError(credential), backEnd);

    platform::ObjectStoreError offline;
    offline.message = "Could not connect to the server.";
    offline.transportCode = -1005;
    EXPECT_FALSE(S3ChunkedUploader::isCredentialFailure(offline));
    EXPECT_EQ(S3UploadManager::makeError(offline),
              OVError("Could not connect to the server.", ErrorType::noNetwork, -1005));

    platform::ObjectStoreError denied{"AccessDenied", "Access Denied", 403, 0, {}};
    EXPECT_EQ(S3UploadManager::makeError(denied), OVError("AccessDenied: Access Denied", ErrorType::general, 403));

    // A connection really refused: libcurl's reason travels into the error record.
    platform::HttpExchangeRequest request;
    request.method = "GET";
    request.url = "http://127.0.0.1:1/bucket/key";
    const auto refused = platform::performHttpExchange(request);
    ASSERT_FALSE(refused);
    const OVError record = S3UploadManager::makeError(*refused.error());
    EXPECT_EQ(record.code, URLError::cannotConnectToHost);
    EXPECT_NE(record.detail.find("127.0.0.1 port 1"), std::string::npos) << record.detail;
}

TEST_F(S3ChunkedUploaderTest, ChunksAddedWhileRecordingEndAsIdenticalObjectsInChunkOrder) {
    makeUploader();
    // Chunks written before the back end answered wait, stored, and nothing is sent.
    std::vector<std::filesystem::path> files = {chunkFile(1, 5 * kMiB + 200 * 1024), chunkFile(2), chunkFile(3)};
    for (const auto& file : files) uploader->addVideoChunk(file.string(), false);
    test::spinEventLoop(200ms);
    uploader->snapshot(); // the chunks handed over have been taken in
    EXPECT_TRUE(attempts().empty());
    ASSERT_EQ(storedChunks().size(), 3u);
    EXPECT_EQ(storedChunks()[2].fileOffset, 3);
    EXPECT_EQ(storedChunks()[2].fileURL, files[2].string());

    uploader->setS3Video(video(4512));
    files.push_back(chunkFile(4, 100));
    uploader->addVideoChunk(files.back().string(), true);

    ASSERT_TRUE(waitForResults(1));
    const auto outcome = result(0);
    ASSERT_TRUE(outcome.isSuccess());
    EXPECT_EQ(*outcome, ChunkedUploadSuccess(4512, 4));
    EXPECT_EQ(sortedAttempts(), (std::vector<int>{1, 2, 3, 4}));
    expectStored(4512, files);
    // Every chunk went up as one part, the 5.2 MiB one too.
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart"), 4);
    for (const auto& chunk : storedChunks()) EXPECT_TRUE(chunk.isUploaded) << chunk.fileOffset;

    std::lock_guard lock(reports->mutex);
    ASSERT_FALSE(reports->progress.empty());
    for (double fraction : reports->progress) {
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
    }
    EXPECT_DOUBLE_EQ(reports->progress.back(), 1.0);
    EXPECT_EQ(reports->results.size(), 1u);
}

TEST_F(S3ChunkedUploaderTest, FailedChunkIsTriedAgainAfterTheNewChunks) {
    deny("multifile_recordings/7/2.mp4", "CreateMultipartUpload", 1);
    // One chunk at a time, so the store sees the tries in the order they start.
    environment.maxChunksInFlight = 1;
    makeUploader();
    std::vector<std::filesystem::path> files;
    for (int number = 1; number <= 4; ++number) {
        files.push_back(chunkFile(number));
        uploader->addVideoChunk(files.back().string(), number == 4);
    }
    uploader->setS3Video(video(7));

    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(7, 4));
    EXPECT_EQ(attempts(), (std::vector<int>{1, 2, 3, 4, 2}));
    expectStored(7, files);
    const auto chunks = storedChunks();
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[1].failureCount, 1);
    EXPECT_EQ(chunks[0].failureCount, 0);
}

TEST_F(S3ChunkedUploaderTest, FourthFailureStopsAndReportsOnceThenRetryResumesFromThatChunk) {
    deny("multifile_recordings/9/1.mp4", "UploadPart", 4);
    const auto first = startWithOneChunk(9, false);

    const auto failure = firstFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 403);
    EXPECT_TRUE(uploader->snapshot().isUploadFailed);
    EXPECT_FALSE(uploader->snapshot().isUploadInProgress);
    // Every failed try was aborted on the store; the count starts again at 0 for a retry.
    const auto log = LocalObjectStore::log(bucket);
    EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 4);
    EXPECT_EQ(storedChunks().at(0).failureCount, 0);

    // Later chunks queue but nothing is sent, and the failure is not reported again.
    const auto second = chunkFile(2);
    uploader->addVideoChunk(second.string(), true);
    test::spinEventLoop(300ms);
    EXPECT_EQ(attempts(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(reports->resultCount(), 1u);

    const int clientsBefore = clientsBuilt;
    uploader->retryUpload();
    EXPECT_EQ(clientsBuilt, clientsBefore + 1);
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(*(result(1)), ChunkedUploadSuccess(9, 2));
    EXPECT_EQ(sortedAttempts(0, 4), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(sortedAttempts(4), (std::vector<int>{1, 2}));
    expectStored(9, {first, second});
}

TEST_F(S3ChunkedUploaderTest, CredentialFailureRebuildsTheClientAndTheLimitStopsBeforeAnotherTry) {
    auto fail = std::make_shared<std::atomic<bool>>(true);
    auto tokenRequests = std::make_shared<std::atomic<int>>(0);
    AWSClientSettings settings;
    settings.identityPoolId = "us-east-1:test-pool";
    settings.objectStoreEndpoint = LocalObjectStore::endpoint();
    settings.identityEndpoint = LocalObjectStore::endpoint();
    settings.retryBaseDelay = 20ms;
    environment.makeAWSClient = [&, settings, fail, tokenRequests] {
        ++clientsBuilt;
        return makeAWSClient(
            settings, [fail, tokenRequests] { return std::make_shared<ScriptedTokenSource>(fail, tokenRequests); });
    };
    const auto file = startWithOneChunk(21, true);

    EXPECT_EQ(firstFailure(), OVError("The request timed out.", ErrorType::timeOut, -1001));
    // One client for the first try and a new one after each of the four failures; the report
    // came with nothing in flight, and no fifth try follows it.
    EXPECT_EQ(clientsBuilt, 5);
    EXPECT_FALSE(uploader->snapshot().isUploadInProgress);
    test::spinEventLoop(300ms);
    EXPECT_EQ(*tokenRequests, 4);
    EXPECT_EQ(reports->resultCount(), 1u);
    EXPECT_TRUE(attempts().empty());

    // The back end answers again: a retry uploads the single chunk.
    *fail = false;
    uploader->retryUpload();
    ASSERT_TRUE(waitForResults(2));
    EXPECT_EQ(*(result(1)), ChunkedUploadSuccess(21, 1));
    expectStored(21, {file});
}

TEST_F(S3ChunkedUploaderTest, WaitsForTheNetworkWithoutCountingFailures) {
    source->setPath({false, platform::InterfaceKind::none});
    ASSERT_TRUE(test::waitUntil([&] { return !network->pathMonitor().isNetworkAvailable(); }));
    makeUploader();
    std::vector<std::filesystem::path> files = {chunkFile(1), chunkFile(2)};
    uploader->addVideoChunk(files[0].string(), false);
    uploader->setS3Video(video(33));
    uploader->addVideoChunk(files[1].string(), false);
    // A repeated report of the outage changes nothing.
    source->setPath({false, platform::InterfaceKind::none});
    test::spinEventLoop(300ms);
    EXPECT_TRUE(attempts().empty());
    EXPECT_EQ(uploader->snapshot().successfullyUploadedChunksCount, 0);

    source->setPath({true, platform::InterfaceKind::wifi});
    ASSERT_TRUE(test::waitUntil([&] { return uploader->snapshot().successfullyUploadedChunksCount == 2; }, 30s));
    EXPECT_EQ(sortedAttempts(), (std::vector<int>{1, 2}));

    // Down again between chunks: the last one waits, then completes the upload.
    source->setPath({false, platform::InterfaceKind::none});
    ASSERT_TRUE(test::waitUntil([&] { return !network->pathMonitor().isNetworkAvailable(); }));
    files.push_back(chunkFile(3));
    uploader->addVideoChunk(files.back().string(), true);
    test::spinEventLoop(300ms);
    EXPECT_EQ(attempts().size(), 2u);
    source->setPath({true, platform::InterfaceKind::ethernet});
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(33, 3));
    EXPECT_EQ(sortedAttempts(), (std::vector<int>{1, 2, 3}));
    for (const auto& chunk : storedChunks()) EXPECT_EQ(chunk.failureCount, 0) << chunk.fileOffset;
    expectStored(33, files);
}

TEST_F(S3ChunkedUploaderTest, CancelDuringTransfersSendsNothingMore) {
    // Both chunks are held in the store when the cancel comes.
    delayFirstPart("multifile_recordings/44/", 1500, 2);
    makeUploader();
    uploader->addVideoChunk(chunkFile(1).string(), false);
    uploader->addVideoChunk(chunkFile(2).string(), false);
    uploader->setS3Video(video(44));
    ASSERT_TRUE(
        test::waitUntil([&] { return LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart") == 2; }));

    uploader->cancelUpload();
    const auto progressAtCancel = reports->progressCount();
    EXPECT_FALSE(store->recordConfiguration(recording.objectID).has_value());
    EXPECT_TRUE(storedChunks().empty());

    // The late results only clear the cancel flag, once both have come; nothing more is sent
    // or reported.
    ASSERT_TRUE(test::waitUntil([&] { return !uploader->snapshot().isUploadCancelled; }, 10s));
    uploader->addVideoChunk(chunkFile(3).string(), true);
    test::spinEventLoop(500ms);
    EXPECT_EQ(sortedAttempts(), (std::vector<int>{1, 2}));
    EXPECT_EQ(reports->progressCount(), progressAtCancel);
    EXPECT_EQ(reports->resultCount(), 0u);
    EXPECT_EQ(uploader->snapshot().successfullyUploadedChunksCount, 0);
}

// While one chunk is held up in the store, the chunks after it go up; the upload is reported
// finished only once that first chunk is up too.
TEST_F(S3ChunkedUploaderTest, LaterChunksGoUpWhileAnEarlierOneIsStillOnItsWay) {
    delayFirstPart("multifile_recordings/61/1.mp4", 2500);
    makeUploader();
    std::vector<std::filesystem::path> files;
    for (int number = 1; number <= 3; ++number) {
        files.push_back(chunkFile(number));
        uploader->addVideoChunk(files.back().string(), number == 3);
    }
    uploader->setS3Video(video(61));

    ASSERT_TRUE(test::waitUntil([&] { return completions().size() == 2; }, 20s));
    auto done = completions();
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<int>{2, 3}));
    EXPECT_EQ(reports->resultCount(), 0u) << "finished before the first chunk was up";

    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(61, 3));
    EXPECT_EQ(completions().back(), 1);
    expectStored(61, files);
    std::lock_guard lock(reports->mutex);
    for (double fraction : reports->progress) EXPECT_LE(fraction, 1.0);
    EXPECT_DOUBLE_EQ(reports->progress.back(), 1.0);
}

// A chunk reaches its fourth failure while another is still on its way: nothing new starts,
// the other one ends (and counts), and only then is the failure reported, once.
TEST_F(S3ChunkedUploaderTest, TheFailureLimitIsReportedOnceTheTransfersInFlightHaveEnded) {
    deny("multifile_recordings/62/1.mp4", "UploadPart", 4);
    delayFirstPart("multifile_recordings/62/2.mp4", 2000);
    makeUploader();
    uploader->addVideoChunk(chunkFile(1).string(), false);
    uploader->addVideoChunk(chunkFile(2).string(), false);
    uploader->setS3Video(video(62));

    const auto failure = firstFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 403);
    const auto state = uploader->snapshot();
    EXPECT_TRUE(state.isUploadFailed);
    EXPECT_FALSE(state.isUploadInProgress);
    EXPECT_EQ(state.successfullyUploadedChunksCount, 1);
    const auto chunks = storedChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_FALSE(chunks[0].isUploaded);
    EXPECT_EQ(chunks[0].failureCount, 0);
    EXPECT_TRUE(chunks[1].isUploaded);
    EXPECT_EQ(sortedAttempts(), (std::vector<int>{1, 1, 1, 1, 2}));

    uploader->addVideoChunk(chunkFile(3).string(), true);
    test::spinEventLoop(300ms);
    EXPECT_EQ(attempts().size(), 5u);
    EXPECT_EQ(reports->resultCount(), 1u);
}

TEST_F(S3ChunkedUploaderTest, DroppingTheUploaderMidTransferIsSafe) {
    delayFirstPart("multifile_recordings/55/", 800);
    startWithOneChunk(55, true);
    ASSERT_TRUE(
        test::waitUntil([&] { return LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart") == 1; }));
    uploader.reset();
    test::spinEventLoop(1200ms);
    EXPECT_EQ(reports->resultCount(), 0u);
    // The chunk row stays as it was: not uploaded, for whoever picks the recording up.
    ASSERT_EQ(storedChunks().size(), 1u);
    EXPECT_FALSE(storedChunks()[0].isUploaded);
}

TEST_F(S3ChunkedUploaderTest, AChunkTheStoreCannotKeepIsStillUploaded) {
    // A recording whose row is gone: the store refuses its chunk rows.
    ASSERT_TRUE(store->remove(platform::StoreEntity::recordConfiguration, recording.objectID));
    const auto file = startWithOneChunk(66, true);
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(66, 1));
    expectStored(66, {file});
    EXPECT_TRUE(storedChunks().empty());
}

// A chunk of the usual size costs three requests (create, its one part, complete); a file past
// the one-part limit (a recording without chunks) still goes in parts of 5 MiB.
TEST_F(S3ChunkedUploaderTest, RequestsPerChunkStayThreeUpToTheOnePartLimit) {
    struct Case {
        std::size_t size;
        int parts;
    };
    const Case cases[] = {{100, 1},
                          {5 * kMiB, 1},
                          {5 * kMiB + 200 * 1024, 1},
                          {static_cast<std::size_t>(S3ChunkedUploader::onePartLimit), 1},
                          {static_cast<std::size_t>(S3ChunkedUploader::onePartLimit) + 1, 2}};
    makeUploader();
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.push_back(chunkFile(static_cast<int>(i) + 1, cases[i].size));
        uploader->addVideoChunk(files.back().string(), i + 1 == std::size(cases));
    }
    uploader->setS3Video(video(70));
    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(70, static_cast<std::int64_t>(std::size(cases))));
    const auto log = LocalObjectStore::log(bucket);
    expectStored(70, files);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto key = S3ChunkedUploader::objectKey(70, static_cast<std::int16_t>(i + 1));
        SCOPED_TRACE(key);
        std::map<std::string, int> requests;
        for (const auto& entry : log) {
            if (entry["key"] == key) ++requests[entry["op"].get<std::string>()];
        }
        EXPECT_EQ(requests,
                  (std::map<std::string, int>{
                      {"CreateMultipartUpload", 1}, {"UploadPart", cases[i].parts}, {"CompleteMultipartUpload", 1}}));
    }
}

// The writer hands a chunk over on its own queue: that returns while the uploader's queue is
// busy (here held in building its first client), and the chunk still goes up in its place.
TEST_F(S3ChunkedUploaderTest, HandingAChunkOverNeverWaitsForTheUploadersQueue) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> building{false};
    environment.makeAWSClient = [this, released, &building] {
        building = true;
        released.wait();
        ++clientsBuilt;
        return LocalObjectStore::makeClient();
    };
    makeUploader();
    const std::vector<std::filesystem::path> files = {chunkFile(1), chunkFile(2)};
    uploader->addVideoChunk(files[0].string(), false);
    auto starting = std::async(std::launch::async, [this] { uploader->setS3Video(video(71)); });
    ASSERT_TRUE(test::waitUntil([&] { return building.load(); }));

    auto handOver = std::async(std::launch::async, [&] { uploader->addVideoChunk(files[1].string(), true); });
    // Not a measure of speed: a hand-over that waits for the queue stays blocked until released.
    const bool returnedWhileBusy = handOver.wait_for(10s) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(returnedWhileBusy) << "the hand-over waited for the uploader's queue";
    starting.get();
    handOver.get();

    ASSERT_TRUE(waitForResults(1));
    EXPECT_EQ(*(result(0)), ChunkedUploadSuccess(71, 2));
    expectStored(71, files);
    const auto chunks = storedChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].fileOffset, 2);
    EXPECT_TRUE(chunks[1].isUploaded);
}
