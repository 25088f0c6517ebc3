/*
 * Drives the HTTP client against a local backend and checks its answers, error codes,
 * cancellation, progress and lifetime. A test scripts the backend's routes where it needs them,
 * starts tasks, and then waits on the main thread, where completions and progress are delivered,
 * so the wait has to let those callbacks run. Tests that expect no callback instead let the event
 * loop run past the moment the late answer would have come.
 */
#include "platform/dispatch/MainQueue.h"
#include "platform/http/HttpClient.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace ov::platform {
namespace {

using test::LocalBackend;

class HttpClientTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a backend
    // that did not start.
    void SetUp() override { ASSERT_TRUE(backend.isRunning()); }

    HttpRequest get(const std::string& path) {
        HttpRequest request;
        // Paths passed in carry no leading slash, unlike the backend's routes: get("slow") reaches
        // the route "/slow".
        request.url = backend.baseURL() + path;
        return request;
    }

    // Runs one request to its end.
    HttpResult run(HttpRequest request) {
        std::optional<HttpResult> result;
        client.dataTask(std::move(request), [&result](HttpResult r) {
            EXPECT_TRUE(MainQueue::isMainThread());
            result = std::move(r);
        });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        return result.value_or(HttpResult{});
    }

    // Members are destroyed in reverse order, so the client goes first, while the backend it talks
    // to still stands.
    LocalBackend backend;
    HttpClient client;
};

TEST_F(HttpClientTest, AnswerWithStatusHeadersAndBody) {
    // An HTTP error status is still an answer: 404 arrives with a response and a body, and no
    // error. The route matches although the request adds a query, and the MIME type comes without
    // its charset.
    backend.answerText("GET", "/page", "<h1>gone</h1>", "text/html; charset=UTF-8", 404);
    auto result = run(get("page?a=1"));
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 404);
    EXPECT_EQ(result.response->mimeType(), "text/html");
    EXPECT_EQ(result.data, "<h1>gone</h1>");
    EXPECT_EQ(result.response->url, backend.baseURL() + "page?a=1");
}

TEST_F(HttpClientTest, TransportFailuresMapToURLErrorCodes) {
    backend.dropConnection("GET", "/dropped");
    backend.delay("GET", "/slow", 3000, {{"late", true}});

    struct Case {
        const char* name;
        HttpRequest request;
        std::int64_t code;
        const char* detail = ""; // in libcurl's reason
    };
    HttpRequest slow = get("slow");
    // The answer takes 3000 ms, so a limit of 400 ms runs out long before it.
    slow.timeout = std::chrono::milliseconds(400);
    HttpRequest refused;
    refused.url = "http://127.0.0.1:1/";
    HttpRequest file;
    file.url = "file:///etc/hostname";
    HttpRequest malformed;
    // The bracket of the IPv6 host is never closed, so the URL cannot be parsed.
    malformed.url = "http://[::1";
    for (auto& c : {Case{"dropped", get("dropped"), URLError::networkConnectionLost},
                    Case{"idle too long", slow, URLError::timedOut},
                    Case{"refused", refused, URLError::cannotConnectToHost, "127.0.0.1 port 1"},
                    Case{"not http", file, URLError::unsupportedURL}, Case{"malformed", malformed, URLError::badURL}}) {
        auto result = run(c.request);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name << ": " << result.error->description;
        // An empty expected detail is found at position 0 of any text, so this line checks only
        // the refused case; the next one requires some reason from all of them.
        EXPECT_NE(result.error->detail.find(c.detail), std::string::npos) << c.name << ": " << result.error->detail;
        EXPECT_FALSE(result.error->detail.empty()) << c.name;
        EXPECT_FALSE(result.data) << c.name;
    }
}

TEST_F(HttpClientTest, CancelledTaskNeverCompletes) {
    backend.delay("GET", "/slow", 600, {{"late", true}});
    int completions = 0;
    auto first = client.dataTask(get("slow"), [&completions](HttpResult) { ++completions; });
    auto second = client.dataTask(get("slow"), [&completions](HttpResult) { ++completions; });
    // Cancelled from another thread while in flight, and at once on this one.
    std::thread([first] { first->cancel(); }).join();
    second->cancel();
    EXPECT_TRUE(first->isCancelled());
    // Twice the backend's 600 ms delay, so an answer that was not dropped would have been counted
    // by now.
    test::spinEventLoop(std::chrono::milliseconds(1200));
    EXPECT_EQ(completions, 0);
    // Cancelling must also take the transfers out of the client, not just silence their
    // completions.
    EXPECT_TRUE(test::waitUntil([&] { return client.activeTransferCount() == 0; }));

    // A task that already finished ignores a late cancel.
    std::optional<HttpResult> done;
    // No answer is scripted for this path; any outcome will do, since the task only has to finish
    // before the cancel.
    auto third = client.dataTask(get("missing"), [&done](HttpResult r) { done = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return done.has_value(); }));
    third->cancel();
    EXPECT_TRUE(third->isFinished());
    EXPECT_FALSE(third->isCancelled());
}

TEST_F(HttpClientTest, ManyRequestsEachCompleteOnceInOneConnectionPool) {
    constexpr int count = 24;
    std::vector<int> completions(count, 0);
    std::vector<std::string> bodies(count);
    for (int i = 0; i < count; ++i) {
        backend.answerJSON("GET", "/item/" + std::to_string(i), {{"i", i}});
    }
    for (int i = 0; i < count; ++i) {
        // The index is copied because the callback runs after the loop has moved on. Callbacks
        // come on the main thread and each writes its own slot, so no lock is needed.
        client.dataTask(get("item/" + std::to_string(i)), [&, i](HttpResult r) {
            ++completions[static_cast<size_t>(i)];
            bodies[static_cast<size_t>(i)] = r.data.value_or("");
        });
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(completions.begin(), completions.end(), [](int n) { return n > 0; }); }));
    // The wait above ends as soon as every count is at least 1; the extra 100 ms gives a second
    // completion time to show up as a 2.
    test::spinEventLoop(std::chrono::milliseconds(100));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(completions[static_cast<size_t>(i)], 1);
        // The number in the body must match the request's own index, which shows that no answers
        // were swapped among the parallel transfers; -1 stands for a body without one.
        EXPECT_EQ(nlohmann::json::parse(bodies[static_cast<size_t>(i)]).value("i", -1), i);
    }
}

TEST_F(HttpClientTest, UploadReportsProgressOnTheMainThread) {
    backend.answerJSON("POST", "/upload", {{"ok", true}});
    HttpRequest request = get("upload");
    request.method = "POST";
    request.body = std::string(3 * 1024 * 1024, 'x');
    request.setHeader("Content-Type", "application/octet-stream");
    HttpProgress last;
    int reports = 0;
    std::optional<HttpResult> result;
    client.dataTask(
        std::move(request), [&result](HttpResult r) { result = std::move(r); },
        [&](const HttpProgress& progress) {
            EXPECT_TRUE(MainQueue::isMainThread());
            // Reports may repeat a value but never go back.
            EXPECT_GE(progress.sent, last.sent);
            last = progress;
            ++reports;
        });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->error);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(last.totalToSend, 3 * 1024 * 1024);
    // The last report must reach the full 3 * 1024 * 1024 = 3145728 bytes, and must have come by
    // the time the completion is seen.
    EXPECT_EQ(last.sent, 3 * 1024 * 1024);
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body.size(), 3u * 1024 * 1024);
    EXPECT_EQ(log[0].header("Content-Type"), "application/octet-stream");
}

TEST_F(HttpClientTest, RequestWithoutBodyCarriesNoContentType) {
    HttpRequest post = get("empty");
    post.method = "POST";
    // The result is ignored, as only the request logged by the backend matters.
    run(post);
    HttpRequest put = get("empty");
    put.method = "PUT";
    run(put);
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& seen : log) {
        // libcurl by itself labels a POST as application/x-www-form-urlencoded, so the client has
        // to suppress that header when there is no body.
        EXPECT_EQ(seen.header("Content-Type"), "") << seen.method;
        EXPECT_EQ(seen.body, "") << seen.method;
    }
    EXPECT_EQ(log[1].method, "PUT");
}

TEST_F(HttpClientTest, DestroyingTheClientDropsRequestsInFlight) {
    backend.delay("GET", "/slow", 500, {{"late", true}});
    int completions = 0;
    {
        HttpClient shortLived;
        shortLived.dataTask(get("slow"), [&completions](HttpResult) { ++completions; });
        // Gives the request 100 ms to get under way; the client is then destroyed well before the
        // answer is due at 500 ms.
        test::spinEventLoop(std::chrono::milliseconds(100));
    }
    // Together with the first 100 ms this makes about 1000 ms, past the time of the answer, so a
    // completion that outlived its client would be counted.
    test::spinEventLoop(std::chrono::milliseconds(900));
    EXPECT_EQ(completions, 0);
}

} // namespace
} // namespace ov::platform
