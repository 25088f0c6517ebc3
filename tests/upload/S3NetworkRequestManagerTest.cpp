/*
 * Checks three back-end calls behind an upload: fetching a federated token, registering an import
 * and starting a conversion. A test sets up an answer at the local back end, makes the call, runs
 * the main loop until the completion has come, and compares both the result and the request that
 * was recorded. An import also writes a row through the core data manager. A user is signed in
 * beforehand because the import and conversion requests carry the email and token.
 */
#include "Tessakit/Localized.h"
#include "backend/UserManager.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/store/SqliteDatabase.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/S3NetworkRequestManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace ov {

// A signed-in user and a local back end.
class S3NetworkRequestManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
        // The process id keeps this run's identifier apart from that of another run at the same
        // time. It is set before the shared user manager is reset and used again.
        setenv("OV_APP_IDENTIFIER", ("org.orbelvideo.test.s3." + std::to_string(::getpid())).c_str(), 1);
        UserManager::resetShared();
        User user;
        user.email = "a@x.io";
        user.authToken = "tok";
        UserManager::shared().setCurrentUser(user);
        manager->setCoreDataManager(&coreData);
    }

    // The one answer of a call, waited for on the main thread.
    template <typename T, typename Start> Response<T> answerOf(Start start) {
        std::optional<Response<T>> answer;
        start([&](Response<T> response) { answer = std::move(response); });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that has one to return.
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        // After a wait that ran out, callers get a failure to check instead of an empty optional
        // to dereference.
        return answer ? *answer : Response<T>{Result<T>::failure(OVError()), {}, {}, {}};
    }

    test::LocalBackend backend;
    // Imports keep their rows in a store of their own.
    platform::CoreDataDefault store{test::makeTempDir()};
    // Works on `store`, so it must stay declared after it: members are built in this order and
    // destroyed in reverse. The long interval keeps timed flushes out of the tests.
    CoreDataManager coreData{store, 3600};
    std::shared_ptr<S3NetworkRequestManager> manager = std::make_shared<S3NetworkRequestManager>();
};

TEST_F(S3NetworkRequestManagerTest, FederatedTokenIsAskedForFromAnyThreadAndPassedOn) {
    struct Row {
        const char* name;
        // 0 stands for a dropped connection here and not for an HTTP status.
        int status;
        nlohmann::json body;
        std::optional<std::string> id;
        // A missing token is still a success at this level. The credentials are passed on as they
        // came, and the identity provider is what turns them into an error.
        std::optional<std::string> token;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"id and token", 200, {{"identity_id", "us-east-1:abc"}, {"token", "t"}}, "us-east-1:abc", "t", false},
        {"id without token", 200, {{"identity_id", "us-east-1:abc"}}, "us-east-1:abc", std::nullopt, false},
        {"connection lost", 0, nullptr, std::nullopt, std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Makes the first recorded request belong to this row.
        backend.clearRequests();
        if (row.status == 0) {
            backend.dropConnection(
                "POST", "/api/user/get_federated_aws_token/"); // the client retries a dropped reused connection once
        } else {
            backend.answerJSON("POST", "/api/user/get_federated_aws_token/", row.body, row.status, 1);
        }
        std::optional<FederatedTokenResult> answer;
        bool onMain = false;
        // The join comes before the main loop runs again, so the call has to return without
        // waiting for the main queue; otherwise both threads would wait for each other. The
        // completion then runs during the wait below.
        std::thread([&] {
            manager->getFederatedAWSToken([&](FederatedTokenResult result) {
                onMain = platform::MainQueue::isMainThread();
                answer = std::move(result);
            });
        }).join();
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(!answer->isSuccess(), row.fails);
        // Null for the failing row, which has no credentials to compare.
        if (const auto* credentials = answer->value()) {
            EXPECT_EQ(credentials->id, row.id);
            EXPECT_EQ(credentials->token, row.token);
        }
        const auto requests = backend.requests();
        ASSERT_FALSE(requests.empty()); // the HTTP layer may try a lost connection again
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/user/get_federated_aws_token/");
        // Looks for single parameters rather than the whole query, so their order and other
        // parameters do not matter here.
        EXPECT_NE(requests[0].query.find("region=us-east-1"), std::string::npos) << requests[0].query;
        EXPECT_NE(requests[0].query.find("device=ios"), std::string::npos) << requests[0].query;
        // The parameters travel in the query even though this is a POST.
        EXPECT_TRUE(requests[0].body.empty());
    }
}

TEST_F(S3NetworkRequestManagerTest, ImportSendsItsFormAndKeepsTheAnsweredRow) {
    // Runs once with a contact and once without. Without one the key must be missing from the
    // form, not sent with an empty value.
    for (const std::optional<std::string>& contact : {std::optional<std::string>("77"), std::optional<std::string>()}) {
        SCOPED_TRACE(contact.value_or("no contact"));
        backend.clearRequests();
        const auto response = answerOf<platform::S3Video>(
            [&](auto done) { manager->importVideo("clip.mp4", "1048576", "Demo", true, false, contact, done); });
        const auto* row = response.result.value();
        ASSERT_TRUE(row) << response.result.error()->localizedDescription;
        EXPECT_GE(row->assetID, 1000);
        // The local back end derives the other values from the asset id: 1000 would give the
        // webcam id 10001 and the key "imports/1000.mp4". Checking the relation instead of fixed
        // numbers lets the id grow from one import to the next.
        EXPECT_EQ(row->webcamID, row->assetID * 10 + 1);
        EXPECT_EQ(row->deliveryToken, "imports/" + std::to_string(row->assetID) + ".mp4");
        EXPECT_TRUE(row->bucketID && !row->bucketID->empty());
        EXPECT_EQ(store.s3Video(row->objectID), *row) << "the row is in the store";
        // The raw answer stays available next to the row. The default of 0 cannot pass for a
        // match, since the asset id is at least 1000.
        EXPECT_EQ(response.additionalInfo.value("operationid", 0), row->assetID);
        ASSERT_TRUE(response.httpResponse);

        const auto requests = backend.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/video/import");
        EXPECT_EQ(requests[0].query, "");
        // The form is compared as a whole, so its order matters: keys are sorted, which puts
        // `contact_id` between the token and the description. The @ of the email is encoded as
        // %40, and flags are written as words.
        std::string expected = "authentication_token=tok&";
        if (contact) expected += "contact_id=77&";
        expected +=
            "description=Demo&device=ios&email=a%40x.io&file_name=clip.mp4&initiator=ios_app&"
            "is_from_video_template_card=false&record_from_mobile=true&size=1048576";
        EXPECT_EQ(requests[0].body, expected);
    }
}

TEST_F(S3NetworkRequestManagerTest, ImportFailuresReachTheCompletion) {
    auto import = [&] {
        return answerOf<platform::S3Video>(
            [&](auto done) { manager->importVideo("clip.mp4", "10", "", false, true, std::nullopt, done); });
    };

    // The back end's refusal is passed on as it came.
    backend.answerJSON("POST", "/video/import", {{"status", false}, {"message", "Quota exceeded"}}, 200, 1);
    // The HTTP status is 200, but a body with `status` false still counts as a failure, and its
    // message becomes the error text.
    auto refused = import();
    ASSERT_FALSE(refused.result.isSuccess());
    EXPECT_EQ(refused.result.error()->localizedDescription, "Quota exceeded");

    // An answer the store keeps no row of is a data error, with the answer still attached.
    {
        // The store opens (and lays out) its file on its own queue: the trigger needs its tables.
        ASSERT_FALSE(store.isInMemory());
        platform::SqliteDatabase db;
        // Triggers belong to the database file and not to a connection, so one created here also
        // applies to the store's own inserts. It aborts each insert into S3Video, which makes
        // saving fail although the back end answers normally.
        ASSERT_TRUE(db.open(store.storeFile().string()));
        // The store may be writing on its own connection: wait for its lock as the store does.
        ASSERT_TRUE(
            db.exec("PRAGMA busy_timeout = 5000; CREATE TRIGGER refuse BEFORE INSERT ON S3Video BEGIN "
                    "SELECT RAISE(ABORT, 'full'); END;"));
    }
    // The refusal no longer applies, so this import gets the ordinary answer, as the `upload_key`
    // below shows. Only keeping the row fails.
    auto unkept = import();
    ASSERT_FALSE(unkept.result.isSuccess());
    EXPECT_EQ(unkept.result.error()->type, ErrorType::dataParsing);
    EXPECT_EQ(unkept.result.error()->localizedDescription, Tessakit::localized("ov.mobile.error.dataError"));
    EXPECT_TRUE(unkept.additionalInfo.contains("upload_key"));
    EXPECT_TRUE(unkept.data && !unkept.data->empty());
    // Neither the refused import nor the unkept one has left a row.
    EXPECT_TRUE(store.s3Videos().empty());
}

TEST_F(S3NetworkRequestManagerTest, ConvertSendsItsQueryAndTakesOnlyABareString) {
    platform::S3Video video;
    // The asset id goes into the path and the webcam id into the query as `video_id`. Different
    // values show that the two are not mixed up.
    video.assetID = 1234;
    video.webcamID = 12341;
    auto convert = [&] {
        // The two flags have opposite values, so swapping them would show in the query as
        // `compression_required` and `save_as_new`.
        return answerOf<std::string>([&](auto done) { manager->convertVideo(video, false, true, done); });
    };

    // The local back end answers with the operation id.
    const auto started = convert();
    ASSERT_TRUE(started.result.isSuccess()) << started.result.error()->localizedDescription;
    EXPECT_EQ(*started.result.value(), "op-1234");
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/video/1234/convert");
    EXPECT_EQ(requests[0].query,
              "authentication_token=tok&compression_required=false&device=ios&email=a%40x.io&"
              "save_as_new=true&video_id=12341");
    EXPECT_TRUE(requests[0].body.empty());

    // Looked up by key like the message under test, so the comparison does not depend on the
    // language.
    const std::string wentWrong = Tessakit::localized("ov.mobile.error.somethingWentWrong");
    struct Row {
        const char* name;
        std::string body;
        const char* contentType;
        std::optional<std::string> value; // none: a failure with `message`
        std::string message;
    };
    // Only a JSON string counts as an operation id. Quoted "ok" gives the value ok, while the same
    // letters without quotes are not JSON. An object is not searched, even when it holds an
    // `operation_id`.
    const std::vector<Row> rows = {
        {"bare string", "\"ok\"", "application/json", "ok", ""},
        {"object", R"({"operation_id": "op-1"})", "application/json", std::nullopt, wentWrong},
        {"array", R"(["ok"])", "application/json", std::nullopt, wentWrong},
        {"not JSON", "ok", "text/plain", std::nullopt, wentWrong},
        {"refusal", R"({"status": false, "message": "No such video"})", "application/json", std::nullopt,
         "No such video"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the local back end's usual answer, so each row controls the exact text and
        // content type that the call receives.
        backend.answerText("POST", "/video/1234/convert", row.body, row.contentType, 200, 1);
        const auto response = convert();
        if (row.value) {
            ASSERT_TRUE(response.result.isSuccess()) << response.result.error()->localizedDescription;
            EXPECT_EQ(*response.result.value(), *row.value);
        } else {
            ASSERT_FALSE(response.result.isSuccess());
            EXPECT_EQ(response.result.error()->localizedDescription, row.message);
            // An answer of the wrong shape is a general error. A refusal brings its own message,
            // and its type is left open here.
            if (row.message == wentWrong) {
                EXPECT_EQ(response.result.error()->type, ErrorType::general);
            }
        }
    }
}

} // namespace ov
