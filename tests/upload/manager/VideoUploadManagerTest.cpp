/*
 * Drives VideoUploadManager through whole uploads: registration, chunk upload, compress request,
 * status polls and render request. Each test scripts the back end's answers, arms a recording with
 * prepareUpload, hands over chunk files and waits for an outcome, then checks the requests sent,
 * the objects stored, the rows left and the delegate's callbacks. Other tests break the sequence
 * with failures, cancels, lost network, a second recording or a sign-out, and check which steps
 * are repeated and what is kept. Work goes on asynchronously, so a check that something does not
 * happen first lets the event loop run for a while.
 */
#include "UploadManagerFixture.h"

#include "Tessakit/Localized.h"
#include "capture/LocalCopyJoin.h"
#include "foundation/NotificationNames.h"

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;
using Status = AWSVideoConvertionStatus;

namespace {

class VideoUploadManagerTest : public UploadManagerFixture {
protected:
    // Arms a recording and hands it `count` chunks, the last one marked.
    platform::RecordConfiguration recordChunks(int count) {
        // The row is armed before its first chunk is written, since addVideoChunk names no
        // recording and feeds the upload armed last.
        auto recording = makeRecording();
        manager->prepareUpload(recording, delegate);
        for (int number = 1; number <= count; ++number) {
            // Only chunk `count` carries the last-chunk flag. Without that flag the upload would
            // keep waiting for more chunks and never send its compress request.
            EXPECT_TRUE(manager->addVideoChunk(chunkFile(recording, number), number == count));
        }
        return recording;
    }

    bool processingSucceeded() {
        // Both conditions are needed: the session can end a moment before the back end has logged
        // the render request. The log is not cleared here, so a render request left from an
        // earlier upload would satisfy the second half at once.
        return waitUntil(
            [&] { return !manager->isUploading() && !requestsTo("/video_delivery/render_immediately").empty(); }, 20s);
    }
};

// Follows one recording through the full sequence and checks each request's contents, then the
// stored chunks, the callbacks and the rows.
TEST_F(VideoUploadManagerTest, RecordingTravelsFromRegistrationToRender) {
    scriptRoad();
    const auto recording = recordChunks(3);
    EXPECT_TRUE(manager->isUploading());

    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(road(),
              (std::vector<std::string>{"POST /video", "POST /video/77/compress", "GET /operation_status/status_of",
                                        "POST /video_delivery/render_immediately"}));
    // road() folds the polls into one entry, so they are counted apart: one each for the statuses
    // 51, 52 and 53.
    EXPECT_EQ(requestsTo("/operation_status/status_of").size(), 3u);

    // Registration: the recording described as JSON text.
    const auto registration = formFields(requestsTo("/video").at(0).body);
    EXPECT_EQ(registration.at("rtt"), "550");
    // This form field holds JSON text of its own, so it is parsed a second time after the form is
    // decoded.
    const auto described = nlohmann::json::parse(registration.at("recordConfiguration"));
    EXPECT_EQ(described["screenRecord"], true);
    EXPECT_EQ(described["initiator"], "mac_desktop_app");
    EXPECT_EQ(described["resolution"], "1080p");
    // makeRecording sets no webcam position, and an unset value is left out of the description,
    // not sent as null.
    EXPECT_FALSE(described.contains("webcamPosition"));

    // Compress: the part count of the upload id, the screen's size, the id of the keys.
    const auto compress = formFields(requestsTo("/video/77/compress").at(0).body);
    EXPECT_EQ(compress.at("multi_file_recording"), "true");
    EXPECT_EQ(compress.at("screenid"), "4512");
    // The field name carries the upload id: 4512 is the screen id from the registration answer,
    // and 3 is the number of chunks handed over.
    EXPECT_EQ(compress.at("recording_file_parts_info[4512]"), "3");
    EXPECT_EQ(compress.at("recordConfiguration[sourceConfig][screen][width]"), "1920");
    EXPECT_EQ(compress.at("recordConfiguration[screenRecord]"), "true");
    EXPECT_FALSE(compress.contains("webcamid"));

    // The status polls ask for the compress answer's operation; the render for the delivery token.
    EXPECT_EQ(formFields(requestsTo("/operation_status/status_of").at(0).query).at("id"), "op-77");
    EXPECT_EQ(formFields(requestsTo("/video_delivery/render_immediately").at(0).body).at("token"), "delivery-77");

    // Every chunk is in the store byte for byte, once.
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2, 3}));
    for (int number = 1; number <= 3; ++number) {
        // chunkFile writes the same bytes again for the same recording and number, so this
        // compares the object with what was uploaded.
        EXPECT_EQ(storedObject(screenID, number), readFile(chunkFile(recording, number))) << "chunk " << number;
    }

    // The scripted 51, 52 and 53 reach the delegate as these three values, in this order and
    // without repeats.
    EXPECT_EQ(delegate->read(delegate->statuses),
              (std::vector<Status>{Status::converting, Status::processing, Status::success}));
    const auto finished = delegate->read(delegate->finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]->objectID, recording.objectID);
    EXPECT_DOUBLE_EQ(delegate->read(delegate->progresses).back(), 1.0);
    EXPECT_TRUE(delegate->read(delegate->failures).empty());
    // With the upload done the manager no longer has a current recording, although the store still
    // holds its row.
    EXPECT_FALSE(manager->recordConfiguration());
    EXPECT_TRUE(requestsTo("/video/destroy").empty());

    // The processed recording's row stays while its local copy is not stored (the chunks are
    // still to be joined, at the next start if need be), and goes with the verified copy.
    const auto kept = store->recordConfiguration(recording.objectID);
    ASSERT_TRUE(kept) << "the row went before the chunks were joined";
    const auto status = store->uploadStatusOf(store->s3VideoOf(recording.objectID)->objectID);
    EXPECT_TRUE(status && status->isCompressFinished);
    JoinResult joined;
    joined.concatenatedVideoURL = dir / "copy.mp4";
    // Storing the copy meets the second of two conditions. Compress was already marked as finished
    // above, so this call is the one that lets the row go.
    EXPECT_TRUE(LocalCopyJoin::storeResult(*store, recording.objectID, joined));
    EXPECT_FALSE(store->recordConfiguration(recording.objectID)) << "the finished recording's row is deleted";
}

class SlowPollTest : public VideoUploadManagerTest {
protected:
    // Set in the constructor because SetUp copies the interval into the manager's environment
    // before the test body runs.
    SlowPollTest() { pollInterval = 400ms; }
};

TEST_F(SlowPollTest, StatusPollsWaitTheIntervalBetweenAnswers) {
    scriptRoad();
    recordChunks(1);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/operation_status/status_of").size() == 1; }, 20s));
    // Half of the 400 ms interval: long enough to catch a poll sent right after the answer, short
    // enough that the regular one is not yet due.
    spinEventLoop(200ms);
    EXPECT_EQ(requestsTo("/operation_status/status_of").size(), 1u) << "the next poll waits for the interval";
    ASSERT_TRUE(processingSucceeded());
}

// A back end whose processing never finishes: the polls stop at the limit, the failure is told
// once and the recording is kept; a retry polls the same operation again.
class PollLimitTest : public VideoUploadManagerTest {
protected:
    // With the fixture's 60 ms interval this limit leaves room for several polls before the
    // time-out.
    PollLimitTest() { pollLimit = 400ms; }
};

TEST_F(PollLimitTest, ProcessingThatNeverEndsIsReportedAndRetried) {
    backend.answerJSON("POST", "/video", videoAnswer());
    backend.answerJSON("POST", "/video/77/compress", {{"api", {"op-77"}}});
    // Without a count this answer is served to every poll, so only the limit can end the polling.
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(51));
    const auto recording = recordChunks(1);

    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }, 20s));
    const auto error = delegate->read(delegate->failures).at(0);
    EXPECT_EQ(error, StatusPollLimit::timeoutError());
    EXPECT_TRUE(manager->isError());
    EXPECT_TRUE(store->recordConfiguration(recording.objectID)) << "the recording is kept";
    EXPECT_TRUE(std::filesystem::exists(*recording.fileDirectory));
    const auto polls = requestsTo("/operation_status/status_of").size();
    // At least two polls show that the limit ended a running series and that the first answer was
    // not taken as a failure.
    EXPECT_GE(polls, 2u);
    // Four intervals of 60 ms, or 240 ms, in which a poll that was still scheduled would have
    // arrived.
    spinEventLoop(4 * pollInterval);
    EXPECT_EQ(requestsTo("/operation_status/status_of").size(), polls) << "the polling has stopped";
    EXPECT_EQ(delegate->read(delegate->failures).size(), 1u);

    // Clears both the log and the scripted answers. What is counted from here on belongs to the
    // retry, which has to find op-77 in what the manager kept, since no compress answer is
    // scripted again.
    backend.reset(); // the processing ends after all
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));
    backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});
    post(NotificationName::retryCurrentUpload);
    ASSERT_TRUE(processingSucceeded());
    EXPECT_TRUE(requestsTo("/video/77/compress").empty()) << "no second compress";
    EXPECT_EQ(formFields(requestsTo("/operation_status/status_of").at(0).query).at("id"), "op-77");
    EXPECT_FALSE(manager->isError());
}

// A registration answered by an error page that is not JSON (a proxy's 502) stores nothing,
// is reported, and a retry registers again.
TEST_F(VideoUploadManagerTest, RegistrationAnsweredByAnErrorPageStoresNothing) {
    // Scripted before the good answers and for one request only, so the first registration meets
    // the error page and the retry meets scriptRoad's answer.
    backend.answerText("POST", "/video", "<html><body>502 Bad Gateway</body></html>", "text/html", 502, 1);
    scriptRoad();
    const auto recording = recordChunks(1);
    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }, 20s));
    // The body cannot be parsed, so the code reported is the HTTP status.
    EXPECT_EQ(delegate->read(delegate->failures).at(0).code, 502);
    EXPECT_FALSE(store->s3VideoOf(recording.objectID)) << "no video record without a bucket is stored";

    post(NotificationName::retryCurrentUpload);
    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(requestsTo("/video").size(), 2u);
}

// A stopped recording whose last chunk never came ends its upload with the chunks it has, also
// when they are all up already; with no chunk at all the failure is reported and the folder stays.
TEST_F(VideoUploadManagerTest, UploadWithoutItsLastChunkEndsWithTheChunksItHas) {
    scriptRoad();
    const auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    // Both chunks go in without the last-chunk flag, as when a recording stops before its final
    // chunk is written.
    for (int number = 1; number <= 2; ++number) manager->addVideoChunk(chunkFile(recording, number), false);
    ASSERT_TRUE(waitUntil([&] { return completedChunks().size() == 2; }, 20s));
    spinEventLoop(100ms);
    EXPECT_TRUE(requestsTo("/video/77/compress").empty()) << "still waiting for the last chunk";

    // Takes the place of the missing flag. Both chunks are already up, so no further chunk
    // completion will come to move the upload on; this call has to do it. It returns true because
    // an upload of that recording exists.
    EXPECT_TRUE(manager->finishChunksOf(recording.objectID));
    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(formFields(requestsTo("/video/77/compress").at(0).body).at("recording_file_parts_info[4512]"), "2");
    EXPECT_EQ(delegate->read(delegate->finished).size(), 1u);

    // The second half arms a recording and ends it with no chunk. The delegate is the same one,
    // and it had no failure until now, so the single failure awaited below belongs to this upload.
    const auto empty = makeRecording();
    manager->prepareUpload(empty, delegate);
    EXPECT_TRUE(manager->finishChunksOf(empty.objectID));
    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }));
    EXPECT_EQ(delegate->read(delegate->failures).at(0).localizedDescription, VideoUploadManager::noChunkText);
    EXPECT_TRUE(manager->isError());
    EXPECT_TRUE(std::filesystem::exists(*empty.fileDirectory));
    EXPECT_FALSE(manager->finishChunksOf(987654)) << "no upload of that recording";
}

TEST_F(VideoUploadManagerTest, ArmingOfflineRegistersOnceWhenTheNetworkReturns) {
    setNetwork(false);
    scriptRoad();
    // Arming and adding chunks both work offline; the chunks wait until a registration can be
    // sent.
    recordChunks(2);
    spinEventLoop(300ms);
    EXPECT_TRUE(backend.requests().empty()) << "nothing is sent while offline";

    setNetwork(true);
    // Drops the network again right after its return. Each return could start a registration, so
    // the count of one below shows that the second does not repeat what the first began.
    setNetwork(false);
    setNetwork(true);
    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
}

TEST_F(VideoUploadManagerTest, ChunksRecordedBeforeTheRegistrationAnswerAllGoUp) {
    // The first registration is answered after 600 ms, which leaves time to add all four chunks
    // before any upload id is known.
    backend.delay("POST", "/video", 600, videoAnswer(), 1);
    scriptRoad();
    const auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    for (int number = 1; number <= 4; ++number) manager->addVideoChunk(chunkFile(recording, number), number == 4);
    // The registration is out but unanswered, so the chunks just added have to be held until the
    // answer names the bucket and ids.
    EXPECT_TRUE(manager->isRequestMade());
    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(formFields(requestsTo("/video/77/compress").at(0).body).at("recording_file_parts_info[4512]"), "4");
}

// Each failing step is told to the delegate once, keeps the upload running, and a retry resumes
// exactly that step without destroying the video.
struct FailureCase {
    const char* name;
    // Runs before scriptRoad, so its single-use answers are served first and the retry finds the
    // good ones.
    std::function<void(LocalBackend&, const nlohmann::json& video)> script;
    // The failed request counts too: a registration that is refused once and then accepted makes
    // 2.
    std::size_t registrations; // POST "video" requests by the end
    std::size_t compressions;  // POST "video/77/compress" requests by the end
};

// gtest finds this overload by argument type and prints the case's name in failure messages in
// place of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The first registration answer is the good one with `changes` applied (a null value removes
// the key): the road must refuse it rather than use a bucket or an id it cannot.
FailureCase unusableRegistration(const char* name, nlohmann::json changes) {
    return {name,
            [changes](LocalBackend& b, const nlohmann::json& video) {
                auto answer = video;
                for (const auto& [key, value] : changes.items()) {
                    // Null stands for removal: {"upload_bucket", nullptr} sends an answer without
                    // that key, while {"asset_id", -77} replaces the value.
                    if (value.is_null()) {
                        answer.erase(key);
                    } else {
                        answer[key] = value;
                    }
                }
                // The HTTP status is 200, so the manager can refuse this answer only by checking
                // its contents.
                b.answerJSON("POST", "/video", answer, 200, 1);
            },
            2, 1};
}

class UploadFailureTest : public VideoUploadManagerTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs the same course for each case: one step fails, the failure is reported once, a retry is
// posted and the upload reaches its end. The request totals then show which step was repeated.
TEST_P(UploadFailureTest, IsReportedAndRetried) {
    GetParam().script(backend, videoAnswer());
    scriptRoad();
    recordChunks(2);

    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }, 20s));
    // Gives a second report or an automatic retry time to appear before the count is taken again.
    spinEventLoop(200ms);
    EXPECT_EQ(delegate->read(delegate->failures).size(), 1u);
    // A failed upload still counts as running: its session stays so that the retry can continue
    // it, and isError() tells it from a healthy one.
    EXPECT_TRUE(manager->isUploading());
    EXPECT_TRUE(manager->isError());

    post(NotificationName::retryCurrentUpload);
    ASSERT_TRUE(processingSucceeded());
    EXPECT_FALSE(manager->isError());
    EXPECT_EQ(requestsTo("/video").size(), GetParam().registrations);
    EXPECT_EQ(requestsTo("/video/77/compress").size(), GetParam().compressions);
    EXPECT_TRUE(requestsTo("/video/destroy").empty());
    // Each chunk is there exactly once, so the retry has neither skipped one nor sent a finished
    // one again.
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
}

// The two numbers closing each case tell where the retry resumes. 2, 1 repeats the registration;
// 1, 2 keeps the registration and repeats the compress; 1, 1 repeats only the status poll. The
// case name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, UploadFailureTest,
    ::testing::Values(
        FailureCase{"Registration",
                    [](LocalBackend& b, const nlohmann::json&) {
                        b.answerJSON("POST", "/video", {{"status", false}, {"message", "Busy"}, {"code", 500}}, 500, 1);
                    },
                    2, 1},
        // A back end answering "cancelled" has refused: the step fails like any refusal.
        FailureCase{"RegistrationAnsweredCancelled",
                    [](LocalBackend& b, const nlohmann::json&) {
                        b.answerJSON("POST", "/video", {{"status", false}, {"code", -999}}, 200, 1);
                    },
                    2, 1},
        unusableRegistration("RegistrationWithoutBucket", {{"upload_bucket", nullptr}}),
        unusableRegistration("RegistrationWithBucketNamingAnotherHost", {{"upload_bucket", "evil.example/x?"}}),
        unusableRegistration("RegistrationWithAssetIdOutOfRange", {{"asset_id", 9223372036854775813u}}),
        unusableRegistration("RegistrationWithNegativeAssetId", {{"asset_id", -77}}),
        unusableRegistration("RegistrationWithAssetIdAsText", {{"asset_id", "77"}}),
        unusableRegistration("RegistrationWithScreenIdOutOfRange",
                             {{"screen_id", std::numeric_limits<std::int64_t>::min()}}),
        unusableRegistration("RegistrationWithWebcamIdOutOfRange",
                             {{"upload_screen_key", nullptr}, {"webcam_id", 1e308}}),
        FailureCase{"Compress",
                    [](LocalBackend& b, const nlohmann::json&) {
                        b.answerJSON("POST", "/video/77/compress",
                                     {{"status", false}, {"message", "Busy"}, {"code", 503}}, 503, 1);
                    },
                    1, 2},
        FailureCase{"CompressAnsweredCancelled",
                    [](LocalBackend& b, const nlohmann::json&) {
                        b.answerJSON("POST", "/video/77/compress", {{"status", false}, {"code", -999}}, 200, 1);
                    },
                    1, 2},
        FailureCase{"CompressWithoutOperation",
                    [](LocalBackend& b, const nlohmann::json&) {
                        // A successful answer with an empty list names no operation to poll, so it
                        // counts as a failed compress and the compress is sent again.
                        b.answerJSON("POST", "/video/77/compress", {{"api", nlohmann::json::array()}}, 200, 1);
                    },
                    1, 2},
        FailureCase{
            "StatusRequest",
            [](LocalBackend& b, const nlohmann::json&) {
                // The first poll succeeds and the second fails, so the failure strikes in the
                // middle of polling. The operation is still valid, and the retry just goes on
                // asking about it.
                b.answerJSON("GET", "/operation_status/status_of", {{"status", 51}}, 200, 1);
                b.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"message", "Busy"}}, 502, 1);
            },
            1, 1},
        FailureCase{"StatusRequestAnsweredCancelled",
                    [](LocalBackend& b, const nlohmann::json&) {
                        b.answerJSON("GET", "/operation_status/status_of", {{"status", false}, {"code", -999}}, 200, 1);
                    },
                    1, 1},
        FailureCase{"Processing",
                    [](LocalBackend& b, const nlohmann::json&) {
                        // Here the request succeeds but reports that processing failed. Polling
                        // the same operation again would be of no use, so the retry needs a new
                        // compress, hence the 2.
                        b.answerJSON("GET", "/operation_status/status_of", {{"status", 54}}, 200, 1);
                    },
                    1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoUploadManagerTest, UnusableRegistrationIsNeitherStoredNorUsed) {
    auto answer = videoAnswer();
    answer["asset_id"] = 0;
    answer["screen_id"] = -4512;
    // No count is given, so any further registration would get the same unusable answer and
    // nothing could cover up a wrong acceptance.
    backend.answerJSON("POST", "/video", answer);
    recordChunks(2);

    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }, 20s));
    const auto failure = delegate->read(delegate->failures).front();
    EXPECT_EQ(failure.type, ErrorType::dataParsing);
    EXPECT_EQ(failure.localizedDescription, Tessakit::localized("ov.mobile.error.dataError"));
    spinEventLoop(300ms);
    // If a video record had been stored, a retry would resume with its ids of 0 and -4512 and not
    // ask for new ones.
    EXPECT_EQ(store->count(platform::StoreEntity::s3Video), 0) << "a retry registers afresh";
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), "CreateMultipartUpload"), 0)
        << "no chunk went anywhere";
    // road() folds repeats, so this shows that no other path was requested, not how often the
    // registration was sent.
    EXPECT_EQ(road(), (std::vector<std::string>{"POST /video"}));
}

TEST_F(VideoUploadManagerTest, ChunkUploadFailureIsRetriedByTheUploader) {
    scriptRoad();
    // The fault stays in force for up to 1000 part uploads, so it outlasts the first reported
    // failure and has to be lifted before the retry can succeed.
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"}, {"times", 1000}, {"status", 500}});
    recordChunks(1);
    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->failures).size() == 1; }, 30s));
    EXPECT_TRUE(manager->isError());
    // A compress request names the number of parts, so it must not go out while a chunk is missing
    // from the store.
    EXPECT_TRUE(requestsTo("/video/77/compress").empty());

    // Removes the fault and also empties the bucket's operation log.
    resetObjectStore();
    post(NotificationName::retryCurrentUpload);
    ASSERT_TRUE(processingSucceeded());
    EXPECT_EQ(requestsTo("/video/77/compress").size(), 1u);
}

TEST_F(VideoUploadManagerTest, CancelDestroysTheVideoAndKeepsTheFolderOnlyWhenAsked) {
    backend.answerJSON("POST", "/video/destroy", {{"status", true}});
    // Runs the same cancel twice, with and without the flag. The folder is the only thing that
    // should differ; the row goes and the video is destroyed in both rounds.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "isCancelled set" : "isCancelled not set");
        // Both logs are emptied for each round; otherwise the second would see the first one's
        // destroy request and finished chunk and pass its waits too early.
        backend.clearRequests();
        resetObjectStore();
        backend.answerJSON("POST", "/video", videoAnswer(), 200, 1);
        const auto recording = makeRecording();
        manager->prepareUpload(recording, delegate);
        manager->addVideoChunk(chunkFile(recording, 1), false);
        ASSERT_TRUE(waitUntil([&] { return completedChunks().size() == 1; }, 20s));
        // The cancel can destroy a video on the back end only when the store has a record of it,
        // so the test waits for that record as well as for the chunk.
        ASSERT_TRUE(waitUntil([&] { return store->s3VideoOf(recording.objectID).has_value(); }));

        manager->setIsCancelled(keep);
        manager->cancelUpload(true);
        EXPECT_FALSE(manager->isUploading());
        // The cancel uses the flag up, so it does not carry over to the next recording.
        EXPECT_FALSE(manager->isCancelled());
        EXPECT_FALSE(manager->recordConfiguration());
        EXPECT_EQ(std::filesystem::exists(*recording.fileDirectory), keep);
        EXPECT_FALSE(store->recordConfiguration(recording.objectID));
        ASSERT_TRUE(waitUntil([&] { return requestsTo("/video/destroy").size() == 1; }));
        const auto destroy = requestsTo("/video/destroy").at(0);
        EXPECT_EQ(destroy.method, "POST");
        EXPECT_EQ(destroy.query, "") << "no default parameters, no query at all";
        // The whole body is this one field: the account fields that a status poll carries are not
        // sent.
        EXPECT_EQ(formFields(destroy.body), (std::map<std::string, std::string>{{"asset_ids", "77"}}));
    }
}

TEST_F(VideoUploadManagerTest, CancelBeforeTheRegistrationAnswerDropsTheLateAnswer) {
    backend.delay("POST", "/video", 500, videoAnswer());
    const auto recording = makeRecording();
    manager->prepareUpload(recording, delegate);
    manager->addVideoChunk(chunkFile(recording, 1), true);
    // Waits until the request has arrived, so that the cancel falls between it and the answer,
    // which is held back for 500 ms.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/video").size() == 1; }));
    manager->cancelUpload(true);
    // Outlasts the 500 ms delay, so the late answer has come in before the checks. It must store
    // no video record and start no chunk upload.
    spinEventLoop(900ms);
    EXPECT_TRUE(requestsTo("/video/destroy").empty()) << "there is no video record to destroy";
    EXPECT_EQ(LocalObjectStore::count(LocalObjectStore::log(bucket), "CreateMultipartUpload"), 0);
    EXPECT_EQ(store->count(platform::StoreEntity::s3Video), 0);
    manager->cancelUpload(true); // nothing runs: safe
}

TEST_F(VideoUploadManagerTest, AnswersOfAReplacedRecordingNeverActOnTheNewOne) {
    // The first recording's registration answers late, after a second recording was armed.
    backend.delay("POST", "/video", 700, videoAnswer(77, 4512, 4513), 1);
    // The second registration is answered at once, so the answers come back in reverse order. An
    // answer applied to whichever recording is current would give 77 to the wrong one.
    backend.answerJSON("POST", "/video", videoAnswer(88, 5512, 5513));
    for (const int asset : {77, 88}) {
        backend.answerJSON("POST", "/video/" + std::to_string(asset) + "/compress",
                           {{"api", {"op-" + std::to_string(asset)}}});
    }
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));
    backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});

    const auto first = makeRecording();
    manager->prepareUpload(first, delegate);
    manager->addVideoChunk(chunkFile(first, 1), true);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/video").size() == 1; }));

    // A delegate of its own for the second recording shows which upload each callback belongs to.
    auto second = std::make_shared<RecordingDelegate>();
    const auto recording = makeRecording();
    manager->prepareUpload(recording, second);
    // The manager's current recording is the one armed last; the first upload goes on in the
    // background.
    EXPECT_EQ(manager->recordConfiguration()->objectID, recording.objectID);
    for (int number = 1; number <= 2; ++number) manager->addVideoChunk(chunkFile(recording, number), number == 2);

    // Zero sessions means that both uploads have ended, the replaced one included.
    ASSERT_TRUE(waitUntil([&] { return manager->sessionCount() == 0; }, 20s));
    // The first recording has one chunk and the second has two, so chunks counted for the wrong
    // upload would change these numbers.
    EXPECT_EQ(formFields(requestsTo("/video/77/compress").at(0).body).at("recording_file_parts_info[4512]"), "1");
    EXPECT_EQ(formFields(requestsTo("/video/88/compress").at(0).body).at("recording_file_parts_info[5512]"), "2");
    EXPECT_EQ(storedObject(4512, 1), readFile(chunkFile(first, 1)));
    EXPECT_EQ(storedObject(5512, 2), readFile(chunkFile(recording, 2)));
    EXPECT_EQ(delegate->read(delegate->finished).size(), 1u);
    EXPECT_EQ(second->read(second->finished).size(), 1u);
    EXPECT_EQ(second->read(second->finished)[0]->objectID, recording.objectID);
    EXPECT_FALSE(manager->isUploading());
}

TEST_F(VideoUploadManagerTest, LastChunkWrittenAfterTheNextRecordingIsArmedReachesItsOwnUpload) {
    backend.answerJSON("POST", "/video", videoAnswer(77, 4512, 4513), 200, 1);
    backend.answerJSON("POST", "/video", videoAnswer(88, 5512, 5513), 200, 1);
    // A compress answer is scripted for asset 77 alone, because the second recording gets no
    // chunks and is not expected to come that far.
    backend.answerJSON("POST", "/video/77/compress", {{"api", {"op-77"}}});
    backend.answerJSON("GET", "/operation_status/status_of", statusAnswer(53));
    backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});

    const auto first = makeRecording();
    manager->prepareUpload(first, delegate);
    manager->addVideoChunk(chunkFile(first, 1), false);
    // The next recording is armed before the writer of the first has finished its last chunk.
    const auto second = makeRecording();
    manager->prepareUpload(second, std::make_shared<RecordingDelegate>());
    // Finds the upload by the recording's id. addVideoChunk would have given this chunk to the
    // second recording, which is the current one by now.
    EXPECT_TRUE(manager->addVideoChunkOf(first.objectID, chunkFile(first, 2), true));
    // An id without an upload is refused with false, and the chunk is not given to the current
    // recording instead.
    EXPECT_FALSE(manager->addVideoChunkOf(first.objectID + 1000, chunkFile(first, 3), true));

    ASSERT_TRUE(waitUntil([&] { return delegate->read(delegate->finished).size() == 1; }, 20s));
    EXPECT_EQ(delegate->read(delegate->finished)[0]->objectID, first.objectID);
    // The delegate can hear of the finished upload before the compress request is in the log, so
    // that is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video/77/compress").empty(); }, 20s));
    EXPECT_EQ(formFields(requestsTo("/video/77/compress").at(0).body).at("recording_file_parts_info[4512]"), "2");
    EXPECT_EQ(storedObject(4512, 2), readFile(chunkFile(first, 2)));
    // The second recording's upload took nothing of the first.
    EXPECT_EQ(manager->recordConfiguration()->objectID, second.objectID);
    EXPECT_TRUE(requestsTo("/video/88/compress").empty());
}

// Sign-out stops the local work of every upload and never destroys a video on the back end: an
// earlier recording's link may have been copied and shared already. Nothing of a recording goes
// either: its rows, its video record and its chunks stay for the next start to resume, also
// when its local copy is stored.
TEST_F(VideoUploadManagerTest, SignOutStopsEveryUploadTheBackgroundOnesToo) {
    backend.answerJSON("POST", "/video", videoAnswer(77, 4512, 4513), 200, 1);
    backend.answerJSON("POST", "/video", videoAnswer(88, 5512, 5513), 200, 1);
    backend.answerJSON("POST", "/video/destroy", {{"status", true}});
    std::vector<platform::RecordConfiguration> recordings;
    for (int i = 0; i < 2; ++i) {
        // Neither recording is finished, so both uploads wait for more chunks.
        recordings.push_back(makeRecording());
        manager->prepareUpload(recordings.back(), delegate);
        manager->addVideoChunk(chunkFile(recordings.back(), 1), false);
    }
    // Both recordings upload their chunk number 1 to the same bucket, so the list is {1, 1}: two
    // entries for two different objects.
    ASSERT_TRUE(waitUntil([&] { return completedChunks().size() == 2; }, 20s));
    EXPECT_EQ(manager->sessionCount(), 2u);

    // Only the first recording's local join has been stored.
    auto joined = *store->recordConfiguration(recordings[0].objectID);
    joined.concatenatedVideoURL = (dir / "joined.mp4").string();
    ASSERT_TRUE(store->update(joined));

    post(NotificationName::logOut);
    // Checked without a wait, so the sessions have to be gone by the time post() returns.
    EXPECT_EQ(manager->sessionCount(), 0u);
    EXPECT_FALSE(manager->isUploading());
    for (const auto& recording : recordings) {
        EXPECT_TRUE(store->recordConfiguration(recording.objectID)) << "a recording's row was deleted";
        EXPECT_EQ(store->videoChunks(recording.objectID).size(), 1u);
        EXPECT_TRUE(store->s3VideoOf(recording.objectID));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(*recording.fileDirectory) / "captured-01.mp4"))
            << "a recording's chunks were removed";
    }
    // A destroy request would arrive only after the sign-out, so it gets 300 ms to appear before
    // its absence is checked.
    spinEventLoop(300ms);
    EXPECT_TRUE(requestsTo("/video/destroy").empty());
}

// The local back end's own upload routes carry a recording to its end, as ./run.sh uses them.
TEST_F(VideoUploadManagerTest, LocalBackEndRoutesCarryTheRoad) {
    ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
    // The bucket variable is set just around this construction, so the back end made here works
    // with the test's bucket and the environment is clean again for later ones.
    LocalBackend routes;
    ::unsetenv("OV_LOCAL_S3_BUCKET");
    ASSERT_TRUE(routes.isRunning());
    // Redirects the manager's requests from the fixture's back end to this one, so the checks
    // below read its log and not road() or requestsTo().
    routes.useAsBackend();
    const auto recording = recordChunks(2);
    ASSERT_TRUE(waitUntil([&] { return manager->sessionCount() == 0; }, 20s));
    // The render request goes out as the session ends; the back end may log it a moment later.
    waitUntil([&] {
        const auto requests = routes.requests();
        // The log may still be empty at first, and calling back() on an empty vector is undefined,
        // so emptiness is tested first. The result of the wait is not used; a missing render
        // request shows in the path comparison below.
        return !requests.empty() && requests.back().path == "/video_delivery/render_immediately";
    });
    std::vector<std::string> paths;
    for (const auto& request : routes.requests()) {
        if (paths.empty() || paths.back() != request.path) paths.push_back(request.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/video", "/video/1000/compress", "/operation_status/status_of",
                                               "/video_delivery/render_immediately"}));
    EXPECT_EQ(delegate->read(delegate->statuses),
              (std::vector<Status>{Status::converting, Status::processing, Status::success}));
    // Nothing is scripted here, so the ids are the ones this back end hands out: asset 1000 in the
    // path above and upload id 10000 in the object key.
    EXPECT_EQ(storedObject(10000, 2), readFile(chunkFile(recording, 2)));
    EXPECT_TRUE(delegate->read(delegate->failures).empty());
}

// The record-configuration dictionary and the compress fields for each kind of recording.
TEST(VideoUploadManagerParameters, DescribeEachKindOfRecording) {
    // One row for each combination of screen and webcam, with the id field and the source name it
    // should lead to. A screen takes precedence: when both are recorded, the screen's id and size
    // are sent.
    struct Case {
        const char* name;
        bool screen, webcam;
        const char* idKey;
        const char* source; // "" when no source configuration is sent
    };
    for (const auto& c :
         {Case{"screen", true, false, "screenid", "screen"},
          Case{"screen and webcam", true, true, "screenid", "screen"},
          Case{"webcam only", false, true, "webcamid", "webcam"}, Case{"audio only", false, false, "webcamid", ""}}) {
        SCOPED_TRACE(c.name);
        // Nothing is stored or uploaded here: the two functions are static and work from this row
        // alone. The fields left unset are the ones expected to be absent below.
        platform::RecordConfiguration row;
        row.isScreenRecord = c.screen;
        row.isWebcamRecord = c.webcam;
        row.width = 1280;
        row.height = 720;
        row.webcamShape = "circle";
        const auto dictionary = VideoUploadManager::recordConfigurationDictionary(row);
        EXPECT_EQ(dictionary["screenRecord"], c.screen);
        EXPECT_EQ(dictionary["webCam"], c.webcam);
        EXPECT_EQ(dictionary["webcamShape"], "circle");
        for (const char* absent : {"webcamPosition", "webcamSize", "resolution", "audioSource"}) {
            EXPECT_FALSE(dictionary.contains(absent)) << absent;
        }

        // 31 stands for the upload id and 6 for the number of parts, which together give the
        // object {"31": 6} checked below.
        const auto fields = VideoUploadManager::compressParameters(row, dictionary, 31, 6);
        EXPECT_EQ(fields[c.idKey], 31);
        EXPECT_EQ(fields["recording_file_parts_info"], (nlohmann::json{{"31", 6}}));
        EXPECT_EQ(fields["multi_file_recording"], true);
        const auto& sent = fields["recordConfiguration"];
        // An empty source name marks the audio-only case. It has no picture and so no size to
        // send, and the key has to be missing, not empty.
        if (*c.source) {
            EXPECT_EQ(sent["sourceConfig"], (nlohmann::json{{c.source, {{"width", 1280}, {"height", 720}}}}));
        } else {
            EXPECT_FALSE(sent.contains("sourceConfig"));
        }
        // On the wire: form fields with nested keys and literal Booleans.
        const auto wire = formFields(RequestEncoding::queryString(fields, RequestEncoding::form()));
        // Booleans have to be written as the words true and false, not as 1 and 0, and nested keys
        // take the form outer[inner].
        EXPECT_EQ(wire.at("multi_file_recording"), "true");
        EXPECT_EQ(wire.at("recordConfiguration[screenRecord]"), c.screen ? "true" : "false");
    }
}

} // namespace
