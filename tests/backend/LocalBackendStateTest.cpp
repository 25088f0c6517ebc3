// The local back end remembers: what it answered is in its folder before the answer leaves, so
// a back end killed at once (SIGKILL) and started again on the same folder knows the accounts,
// tokens, videos, titles, scripts, notifications and processing states, and listens on the port it
// used last. What proves a user (password, token, API key) is never in its files in clear.
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include "platform/objectstore/HttpExchange.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Answer {
    int status = 0;
    json body;
};

// One request to the back end: the parameters go in the query, a form body when given.
Answer call(const LocalBackend& backend, const std::string& method, const std::string& pathAndQuery,
            const std::string& form = {}) {
    platform::HttpExchangeRequest request;
    request.method = method;
    request.url = backend.baseURL() + pathAndQuery;
    request.body = form;
    if (!form.empty()) request.headers["content-type"] = "application/x-www-form-urlencoded; charset=utf-8";
    auto response = platform::performHttpExchange(request);
    if (!response) return {};
    return {response.value()->status, json::parse(response.value()->body, nullptr, false)};
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LocalBackendStateTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root); }

    std::string credentials() const { return "email=road%40example.com&authentication_token=" + token; }

    fs::path root = makeTempDir("ov-backend-state");
    fs::path folder = root / "local-backend";
    std::string token;
};

TEST_F(LocalBackendStateTest, EverythingItAnsweredSurvivesAKillAndARestart) {
    std::string apiKey;
    std::string videoID;
    int port = 0;
    {
        LocalBackend backend(folder);
        ASSERT_TRUE(backend.isRunning());
        port = backend.port();
        auto signedIn = call(backend, "POST", "api/sign_in.json", "email=road%40example.com&password=s3cret");
        ASSERT_EQ(signedIn.status, 200);
        token = signedIn.body["authentication_token"];
        apiKey = signedIn.body["api_key"];

        // A recording, rendered and renamed; a landing page; a script; the push token; a poll.
        auto video = call(backend, "POST", "video?" + credentials(), "recordConfiguration=%7B%7D");
        videoID = std::to_string(video.body["asset_id"].get<long long>());
        ASSERT_EQ(call(backend, "POST", "video_delivery/render_immediately?token=delivery-" + videoID).status, 200);
        ASSERT_EQ(call(backend, "PUT", "video/" + videoID + "/title?" + credentials(), "title=Kept%20title").status,
                  200);
        ASSERT_EQ(call(backend, "POST", "api/video_page/set_page_for_asset?" + credentials(),
                       "asset_id=" + videoID + "&page_id=31")
                      .status,
                  200);
        ASSERT_EQ(
            call(backend, "POST", "video_scripts?" + credentials(), "title=Intro&script_text=Hello&visibility_type=2")
                .body["status"],
            true);
        ASSERT_EQ(
            call(backend, "GET", "notifications/update_token_info?" + credentials() + "&old_token=&new_token=push-1")
                .status,
            200);
        ASSERT_EQ(call(backend, "POST", "video/" + videoID + "/compress?" + credentials(), "multi_file_recording=true")
                      .status,
                  200);
        EXPECT_EQ(call(backend, "GET", "operation_status/status_of?id=op-" + videoID).body["status"], 51);
        backend.kill(); // nothing more is written: what was answered must be on disk already
    }

    LocalBackend again(folder);
    ASSERT_TRUE(again.isRunning());
    EXPECT_EQ(again.port(), port) << "the port it used last, which is free";
    // The session of the earlier run: a request without any parameter (as the application sends
    // the script list, a title or a delete) still acts for the account that signed in.
    const auto sessionScripts = call(again, "GET", "video_scripts").body;
    EXPECT_EQ(sessionScripts["status"], true) << sessionScripts.dump();
    EXPECT_EQ(sessionScripts["all_scripts"].size(), 1u);
    EXPECT_EQ(call(again, "GET", "video/delivery/user_info?" + credentials()).body["status"], true)
        << "the token of the earlier run still signs the requests";
    const auto videos = call(again, "GET", "video/all_videos/0?" + credentials()).body["libraries"];
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0]["title"], "Kept title");
    EXPECT_EQ(std::to_string(videos[0]["id"].get<long long>()), videoID);
    const auto preview = call(again, "GET", "video/preview/" + videoID + "?" + credentials()).body;
    EXPECT_EQ(preview["page_details"]["selected_page_id"], 31);
    const auto scripts = call(again, "GET", "video_scripts?" + credentials()).body["all_scripts"];
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0]["title"], "Intro");
    EXPECT_EQ(scripts[0]["visibility_type"], 2);
    EXPECT_EQ(call(again, "GET", "operation_status/status_of?id=op-" + videoID).body["status"], 52)
        << "the polls go on where they were";
    EXPECT_EQ(call(again, "POST", "video_scripts?" + credentials(), "title=Next").body["script"]["id"], 2)
        << "ids go on from the earlier run";
    const auto another = call(again, "POST", "video?" + credentials(), "recordConfiguration=%7B%7D");
    EXPECT_GT(another.body["asset_id"].get<long long>(), std::stoll(videoID));

    // The API key and the password of the earlier run; a wrong password is still refused.
    const auto exchanged = call(again, "POST", "api/user/token.json", "email=road%40example.com&api_key=" + apiKey);
    EXPECT_EQ(exchanged.body["status"], true) << exchanged.body.dump();
    EXPECT_EQ(call(again, "POST", "api/sign_in.json", "email=road%40example.com&password=wrong").body["code"], 401);
    const auto signedIn = call(again, "POST", "api/sign_in.json", "email=road%40example.com&password=s3cret");
    ASSERT_EQ(signedIn.status, 200);
    EXPECT_TRUE(signedIn.body["authentication_token"].is_string());

    // Only digests of the secrets are kept, in files of the owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << entry.path();
        const std::string text = fileText(entry.path());
        for (const std::string& secret : {std::string("s3cret"), token, apiKey}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds a secret in clear";
        }
    }
}

TEST_F(LocalBackendStateTest, NotificationsAndTheirReadStateAreKept) {
    {
        LocalBackend backend(folder);
        const json notifications = json::array({{{"notification_id", 1}, {"viewed", false}, {"title", "One"}},
                                                {{"notification_id", 2}, {"viewed", false}, {"title", "Two"}}});
        backend.addAccount(
            {{"email", "road@example.com"}, {"authentication_token", "admin-token"}, {"notifications", notifications}});
        token = "admin-token";
        ASSERT_EQ(call(backend, "GET", "notifications/mark_read?" + credentials() + "&notification_id=2").status, 200);
        backend.kill();
    }
    LocalBackend again(folder);
    const auto shown = call(again, "GET", "notifications/show?" + credentials() + "&from=0&to=10").body;
    ASSERT_EQ(shown["notifications"]["data"].size(), 2u);
    EXPECT_EQ(shown["notifications"]["unread_messages"], 1);
    EXPECT_EQ(shown["notifications"]["data"][1]["viewed"], true);
}

// Listens on 127.0.0.1:`port` for as long as it lives.
struct PortTaker {
    explicit PortTaker(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        taken = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    }
    ~PortTaker() { ::close(fd); }
    int fd = -1;
    bool taken = false;
};

TEST_F(LocalBackendStateTest, ItTakesAnotherPortWhenItsLastIsTakenAndOneFolderServesOneBackEnd) {
    int first = 0;
    {
        LocalBackend backend(folder);
        first = backend.port();
        LocalBackend second(folder);
        EXPECT_FALSE(second.isRunning()) << "a second back end on the same folder does not start";
        backend.kill();
    }
    PortTaker taker(first);
    ASSERT_TRUE(taker.taken);
    LocalBackend again(folder);
    ASSERT_TRUE(again.isRunning());
    EXPECT_NE(again.port(), first);
    EXPECT_EQ(fileText(folder / "port"), std::to_string(again.port()) + "\n");
}

} // namespace
} // namespace ov::test
