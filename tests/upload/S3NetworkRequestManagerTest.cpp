#include "backend/UserManager.h"
#include "platform/dispatch/MainQueue.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "upload/S3NetworkRequestManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace ov {

TEST(S3NetworkRequestManager, FederatedTokenIsAskedForFromAnyThreadAndPassedOn) {
    test::LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.useAsBackend();
    setenv("OV_APP_IDENTIFIER", ("org.orbelvideo.test.s3." + std::to_string(::getpid())).c_str(), 1);
    UserManager::resetShared();
    User user;
    user.email = "a@x.io";
    user.authToken = "tok";
    UserManager::shared().setCurrentUser(user);

    struct Row {
        const char* name;
        int status;
        nlohmann::json body;
        std::optional<std::string> id;
        std::optional<std::string> token;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"id and token", 200, {{"identity_id", "us-east-1:abc"}, {"token", "t"}}, "us-east-1:abc", "t", false},
        {"id without token", 200, {{"identity_id", "us-east-1:abc"}}, "us-east-1:abc", std::nullopt, false},
        {"connection lost", 0, nullptr, std::nullopt, std::nullopt, true},
    };
    auto manager = std::make_shared<S3NetworkRequestManager>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        backend.clearRequests();
        if (row.status == 0) {
            backend.dropConnection("POST", "/api/user/get_federated_aws_token/"); // the client retries a dropped reused connection once
        } else {
            backend.answerJSON("POST", "/api/user/get_federated_aws_token/", row.body, row.status, 1);
        }
        std::optional<FederatedTokenResult> answer;
        bool onMain = false;
        std::thread([&] {
            manager->getFederatedAWSToken([&](FederatedTokenResult result) {
                onMain = platform::MainQueue::isMainThread();
                answer = std::move(result);
            });
        }).join();
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(std::holds_alternative<OVError>(*answer), row.fails);
        if (const auto* credentials = std::get_if<AWSCredentials>(&*answer)) {
            EXPECT_EQ(credentials->id, row.id);
            EXPECT_EQ(credentials->token, row.token);
        }
        const auto requests = backend.requests();
        ASSERT_FALSE(requests.empty()); // the HTTP layer may try a lost connection again
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/user/get_federated_aws_token/");
        EXPECT_NE(requests[0].query.find("region=us-east-1"), std::string::npos) << requests[0].query;
        EXPECT_NE(requests[0].query.find("device=ios"), std::string::npos) << requests[0].query;
        EXPECT_TRUE(requests[0].body.empty());
    }
}

} // namespace ov
