// The connection speed test: its figures, and whole tests against the local back end (the static
// file host and the guest credentials) and the tests' object store.
#include "backend/UserManager.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "upload/SpeedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SpeedTestFiguresTest, SpeedsAndTheHighestSpeedSeen) {
    struct Case {
        double bits;
        double seconds;
        double megabits;
    };
    // A megabit is 1048576 bits here, and results are rounded to two decimals: 524288 * 8 bits in
    // 3 s is 4 / 3, thus 1.33, and 131072 bits in 1 s is 0.125, thus 0.13. Zero seconds give 0
    // instead of a division by zero.
    for (const auto& c : {Case{1048576.0 * 8, 1, 8.0}, Case{524288.0 * 8, 3, 1.33}, Case{131072, 1, 0.13},
                          Case{1048576.0 * 8, 0, 0}, Case{0, 2, 0}}) {
        EXPECT_DOUBLE_EQ(SpeedTest::megabitsPerSecond(c.bits, c.seconds), c.megabits) << c.bits << " / " << c.seconds;
    }

    struct Raise {
        double speed;
        double maximumAfter;
    };
    // The maximum rises only for a speed close to it. 19.5 takes it from 20 to 21.95, which is 20
    // plus a tenth of the speed; 19.0 exactly still leaves it at 20, so the bound itself does not
    // count.
    for (const auto& r : {Raise{19.5, 21.95}, Raise{18.9, 20.0}, Raise{19.0, 20.0}}) {
        // A new object for each row, because the maximum is kept between reports.
        auto test = SpeedTest::make({});
        std::vector<double> told;
        test->downloadSpeedObserver = [&](double speed) { told.push_back(speed); };
        // 19.5 Mbit/s for one second, as bytes.
        test->reportDownloadSpeed(static_cast<std::uint64_t>(r.speed * 1048576 / 8), 1);
        EXPECT_NEAR(test->maxDownloadSpeed(), r.maximumAfter, 1e-9) << r.speed;
        // The observer gets the rounded figure: 18.9 becomes 2477260.8 bytes, cut to 2477260, and
        // is still told as exactly 18.9.
        EXPECT_EQ(told, std::vector<double>{r.speed});
    }
    // The upload's figure is the fraction of the file sent.
    auto test = SpeedTest::make({});
    // Half of 2 MiB in one second is 1 MiB, or 8 megabits.
    EXPECT_DOUBLE_EQ(test->reportUploadSpeed(0.5, 2 * 1048576, 1), 8.0);

    // The number in the key varies, so several keys are drawn to check its range.
    for (int i = 0; i < 50; ++i) {
        const std::string key = SpeedTest::uploadKey();
        ASSERT_EQ(key.rfind("test_upload/test_data_", 0), 0u);
        // The prefix checked above is 22 characters long, so the number starts at index 22.
        const int number = std::stoi(key.substr(22));
        EXPECT_TRUE(number >= 1000 && number <= 100000) << key;
    }
    // A valid token has 22 characters, with "-" and "_" allowed. Two of the refused ones also have
    // 22 but contain a slash, which would change the request path the token is put into; the last
    // is one character too long.
    EXPECT_TRUE(SpeedTestSettings::isValidGuestToken("AbCdEfGhIjKlMnOpQr-_09"));
    for (const char* token :
         {"", "short", "AbCdEfGhIjKlMnOpQr-_0/", "../../api/user/get_fed", "AbCdEfGhIjKlMnOpQr-_09x"}) {
        EXPECT_FALSE(SpeedTestSettings::isValidGuestToken(token)) << token;
    }
}

class SpeedTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
        UserManager::resetShared();
    }

    SpeedTest::Environment environment(bool withClient) {
        SpeedTest::Environment e;
        // The test file is fetched from the local back end, so its request list shows each
        // download.
        e.settings.fileHost = backend.baseURL();
        e.settings.bucket = bucket;
        e.settings.testFile = dir / "test_data.txt";
        e.isRecordingInProgress = [this] { return recording.load(); };
        // Without a client factory the environment keeps its default, and the upload then depends
        // on the guest token.
        if (withClient) {
            e.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
        }
        return e;
    }

    // Observers run on the transfers' threads.
    struct Seen {
        // Guards the three lists below, which the observers fill while the test's own thread may
        // read them.
        std::mutex mutex;
        std::vector<double> downloads, uploads;
        std::vector<std::string> skipped;
    };
    // The observers keep a reference to `seen`, so it must live as long as they can be called.
    // Calling this again with another `Seen` replaces them.
    void observe(SpeedTest& test, Seen& seen) {
        test.downloadSpeedObserver = [&seen](double s) {
            std::lock_guard l(seen.mutex);
            seen.downloads.push_back(s);
        };
        test.uploadSpeedObserver = [&seen](double s) {
            std::lock_guard l(seen.mutex);
            seen.uploads.push_back(s);
        };
        test.uploadSkipped = [&seen](const std::string& r) {
            std::lock_guard l(seen.mutex);
            seen.skipped.push_back(r);
        };
    }

    int downloads() {
        int count = 0;
        for (const auto& r : backend.requests()) count += r.path == "/static/test_data.txt";
        return count;
    }

    LocalBackend backend;
    fs::path dir = makeTempDir("ov-speed");
    // Stays empty without an object store, so the tests that do not upload can still run.
    std::string bucket = LocalObjectStore::available() ? LocalObjectStore::makeBucket() : "";
    std::atomic<bool> recording{false};
};

TEST_F(SpeedTestRun, DownloadsOnceThenUploadsTheFileToTheTestBucket) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "no object store";
    auto test = SpeedTest::make(environment(true));
    Seen seen;
    observe(*test, seen);
    ASSERT_TRUE(test->start());
    // Comes right after the first start, while that test is still running.
    EXPECT_FALSE(test->start()) << "one test at a time";
    ASSERT_TRUE(waitUntil([&] { return !test->isSpeedTestInProgress(); }, 60s));
    {
        std::lock_guard l(seen.mutex);
        EXPECT_FALSE(seen.downloads.empty());
        EXPECT_FALSE(seen.uploads.empty());
        EXPECT_GT(seen.downloads.back(), 0) << ::testing::PrintToString(seen.downloads);
        EXPECT_GT(seen.uploads.back(), 0);
    }
    // The file is larger than one part of 5 MiB, so its upload appears in the log as a completed
    // multipart upload.
    EXPECT_EQ(fs::file_size(dir / "test_data.txt"), 6u * 1024 * 1024);
    int uploaded = 0;
    for (const auto& entry : LocalObjectStore::log(bucket)) {
        if (entry["op"] == "CompleteMultipartUpload") {
            ++uploaded;
            EXPECT_EQ(entry["key"].get<std::string>().rfind("test_upload/test_data_", 0), 0u);
        }
    }
    EXPECT_EQ(uploaded, 1);

    // A second test finds the file: no download, no download speed, straight to the upload.
    Seen again;
    // From here the second run reports into `again`, so the first run's figures cannot hide a
    // repeated download.
    observe(*test, again);
    ASSERT_TRUE(test->start());
    ASSERT_TRUE(waitUntil([&] { return !test->isSpeedTestInProgress(); }, 60s));
    // The request list was not cleared, so this one download is the first run's.
    EXPECT_EQ(downloads(), 1);
    std::lock_guard l(again.mutex);
    EXPECT_TRUE(again.downloads.empty());
    EXPECT_FALSE(again.uploads.empty());
}

TEST_F(SpeedTestRun, WithoutAGuestTokenTheUploadIsSkippedAndSaysSo) {
    auto e = environment(false);
    e.settings.guestToken = "";
    auto test = SpeedTest::make(e);
    Seen seen;
    observe(*test, seen);
    ASSERT_TRUE(test->start());
    ASSERT_TRUE(waitUntil([&] { return !test->isSpeedTestInProgress(); }, 30s));
    std::lock_guard l(seen.mutex);
    EXPECT_FALSE(seen.downloads.empty()) << "the download half still runs";
    EXPECT_TRUE(seen.uploads.empty());
    EXPECT_EQ(seen.skipped, std::vector<std::string>{"no guest token is set"});
}

TEST_F(SpeedTestRun, NeverWhileRecordingAndAFailedDownloadEndsTheTest) {
    recording = true;
    auto test = SpeedTest::make(environment(true));
    Seen seen;
    observe(*test, seen);
    // The refused start must also leave no test marked as running, or the start below would fail.
    EXPECT_FALSE(test->start());
    EXPECT_FALSE(test->isSpeedTestInProgress());
    recording = false;

    backend.answerText("GET", "/static/test_data.txt", "gone", "text/plain", 404);
    ASSERT_TRUE(test->start());
    ASSERT_TRUE(waitUntil([&] { return !test->isSpeedTestInProgress(); }, 30s));
    // The text of the 404 answer must not be saved as the test file: the next test would find it,
    // skip the download and upload it.
    EXPECT_FALSE(fs::exists(dir / "test_data.txt"));
    std::lock_guard l(seen.mutex);
    // Neither list has an entry, as the test ends before its upload half; a skipped upload is
    // reported only when that half is reached.
    EXPECT_TRUE(seen.uploads.empty());
    EXPECT_TRUE(seen.skipped.empty());

    // A download-only test ends with its download.
    auto downloadOnly = SpeedTest::make(environment(true));
    backend.reset();
    // `false` leaves out the upload. Only the end of the test is checked here, not its figures.
    ASSERT_TRUE(downloadOnly->start(false));
    EXPECT_TRUE(waitUntil([&] { return !downloadOnly->isSpeedTestInProgress(); }, 30s));
}

// The guest token in the path is the request's one credential: a signed-in user's e-mail and
// token stay out of it.
TEST_F(SpeedTestRun, TheGuestCredentialsRequest) {
    User user;
    user.email = "speed@x.io";
    user.authToken = "user-token";
    // Signed in on purpose: if the request took anything from the current user, the exact
    // comparisons below would show it.
    UserManager::shared().setCurrentUser(user);
    auto source = std::make_shared<GuestCredentialsSource>("AbCdEfGhIjKlMnOpQr-_09");
    std::optional<FederatedTokenResult> answer;
    source->getFederatedAWSToken([&](FederatedTokenResult result) { answer = std::move(result); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    const auto* credentials = answer->value();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->id, "us-east-1:local-guest");
    EXPECT_EQ(credentials->token, "local-guest-token");
    const auto request = backend.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/user_guest/get_federated_aws_token/AbCdEfGhIjKlMnOpQr-_09");
    // The whole map is compared, so any additional field, such as an e-mail, fails the test.
    EXPECT_EQ(request.queryFields(),
              (std::map<std::string, std::string>{{"is_test_tools", "true"}, {"region", "us-east-1"}}));
    EXPECT_EQ(request.body, "");
    // The manager is shared by the whole process, so the user is removed before later tests use
    // it.
    UserManager::shared().setCurrentUser(std::nullopt);
    UserManager::resetShared();
}

} // namespace
} // namespace ov::test
