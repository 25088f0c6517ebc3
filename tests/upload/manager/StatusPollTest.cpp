/*
 * Checks how S3NetworkRequestManager repeats a processing-status request until a finished status,
 * a failed request, a cancel or a time limit ends it. The tests script answers on a local back
 * end, start one poll and count the requests that arrive there. Each ending is proved the same
 * way: wait for the expected answer, let the event loop run for several more intervals, then
 * require that the request count has not moved.
 */
#include "UploadManagerFixture.h"

#include "upload/S3NetworkRequestManager.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;
using Status = AWSVideoConvertionStatus;

namespace {

// Built on the plain gtest fixture, so these tests need no object store and also run when its
// endpoint is not set.
class StatusPollTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
    }

    // Polls `operation` and collects every answer.
    void poll(bool byAssetID = false) {
        manager->fetchProcessingStatus("op-5", byAssetID, [this](Response<AWSVideoProcessingStatus> response) {
            if (const auto* status = response.result.value()) {
                answers.push_back(*status);
            } else {
                ++failures;
            }
        });
    }

    // Counts every request the back end has logged, which equals the number of polls only because
    // nothing else is sent here.
    std::size_t polls() const { return backend.requests().size(); }

    LocalBackend backend;
    std::shared_ptr<S3NetworkRequestManager> manager = std::make_shared<S3NetworkRequestManager>(100ms);
    std::vector<AWSVideoProcessingStatus> answers;
    int failures = 0;
};

TEST_F(StatusPollTest, PollsWhileInProgressAndStopsAtTheEnd) {
    const std::string path = "/operation_status/status_of";
    // The trailing 1 makes an answer good for one request, so the three are served in order. The
    // last has no count and would also answer a fourth poll, which would then show up in the
    // totals below.
    backend.answerJSON("GET", path, {{"status", 51}, {"data", {{"progress", 30}}}}, 200, 1);
    backend.answerJSON("GET", path, {{"status", 77}}, 200, 1); // unknown: in progress
    backend.answerJSON("GET", path,
                       {{"status", 54}, {"reference_id", 12345}, {"data", {{"data", {{{"thumbnailurl", "t.jpg"}}}}}}});
    poll();
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    spinEventLoop(400ms);
    EXPECT_EQ(polls(), 3u) << "no poll after a finished status";
    EXPECT_EQ(answers[0].status, Status::converting);
    EXPECT_EQ(answers[0].percentage, 30);
    EXPECT_EQ(answers[1].status, Status::processing);
    EXPECT_EQ(answers[2].status, Status::failed);
    EXPECT_EQ(answers[2].thumbnail, "t.jpg");
    EXPECT_EQ(answers[2].referenceID, "12345");
    EXPECT_EQ(answers[2].percentage, 0);
    EXPECT_FALSE(manager->hasPendingPoll());

    const auto query = formFields(backend.requests().at(0).query);
    EXPECT_EQ(query.at("id"), "op-5");
    EXPECT_FALSE(query.contains("asset_id"));
    EXPECT_GT(std::stod(query.at("_")), 1.7e9) << "the current time in seconds";
    EXPECT_TRUE(query.contains("email") && query.contains("authentication_token") && query.contains("device"));
}

TEST_F(StatusPollTest, CancelBetweenPollsAndFailedRequestsEndThePolling) {
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}}, 200, 1);
    poll(true);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_TRUE(formFields(backend.requests().at(0).query).contains("asset_id"));
    // The first answer is in and the next poll is due 100 ms later, so the cancel falls into the
    // pause and has a waiting poll to drop, not a running request.
    manager->cancelAllRequests();
    spinEventLoop(400ms);
    EXPECT_EQ(polls(), 1u);
    EXPECT_FALSE(manager->hasPendingPoll());

    backend.clearRequests();
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"message", "Gone"}}, 500);
    poll();
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    spinEventLoop(400ms);
    EXPECT_EQ(polls(), 1u) << "a failed request ends the polling";
}

TEST_F(StatusPollTest, PollingEndsWithATimeOutAfterItsLimit) {
    // A back end that never finishes: the poll asks until the limit has passed on the test's
    // clock, then ends with a time-out failure and sends nothing more.
    auto now = std::chrono::steady_clock::time_point{};
    StatusPollLimit limit;
    // The lambda reads `now` by reference, so the limit advances only when the test moves the
    // variable, however long the real polling takes.
    limit.clock = [&now] { return now; };
    manager = std::make_shared<S3NetworkRequestManager>(20ms, limit);
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}});
    std::optional<OVError> failure;
    manager->fetchProcessingStatus("op-5", false, [&](Response<AWSVideoProcessingStatus> response) {
        if (const auto* error = response.result.error()) failure = *error;
    });
    ASSERT_TRUE(waitUntil([&] { return polls() >= 3; }));
    now += StatusPollLimit::defaultLimit - 1s;
    const auto before = polls();
    // One further request could have been under way when the clock moved. A second one must have
    // been started after it.
    ASSERT_TRUE(waitUntil([&] { return polls() > before + 1; })) << "still polling just before the limit";
    EXPECT_FALSE(failure);

    // Together with the step above this makes exactly the default limit since the first poll.
    now += 1s;
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->type, ErrorType::timeOut);
    EXPECT_EQ(failure->code, URLError::timedOut);
    const auto last = polls();
    spinEventLoop(200ms);
    EXPECT_EQ(polls(), last) << "no poll after the time-out";
    EXPECT_FALSE(manager->hasPendingPoll());
    EXPECT_TRUE(manager->tasks().empty()) << "finished polls leave the task list";
}

} // namespace
