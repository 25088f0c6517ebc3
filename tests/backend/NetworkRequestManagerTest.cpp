/*
 * Sends requests through the manager to a local back end and compares both what arrived there and
 * what the completion was told with exact expected values. SetUp starts each test with that back
 * end selected and the shared user reset. A test scripts its answers first, then uses the send
 * helper, which waits for one completion, or calls the manager directly where requests overlap,
 * are cancelled or need other arguments. The back end's request log is read once the answer is in.
 * Address joining, the agent text and a GET with a body are checked on static functions, without
 * any traffic.
 */
#include "BackendTestSupport.h"
#include "backend/NetworkRequestManager.h"
#include "backend/UserManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace ov {
namespace {

using test::LocalBackend;

// gtest builds a new fixture object for each test, so the request log, the scripted answers and
// the task list start afresh every time.
class NetworkRequestManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest leave out the test body, so no test goes on to wait
        // for a server that did not start.
        ASSERT_TRUE(backend.isRunning());
        backend.useAsBackend();
        test::useUniqueKeychainService();
        UserManager::resetShared();
    }
    // Environment variables belong to the process and outlive the fixture. One test sets
    // OV_AUTH_HOST and another overwrites OV_BACKEND_URL, so both are removed here; unsetenv on a
    // name that was not set does nothing.
    void TearDown() override {
        unsetenv("OV_BACKEND_URL");
        unsetenv("OV_AUTH_HOST");
    }

    // Sends one request and waits for its completion.
    std::optional<Response<Dictionary>> send(const std::string& path, RequestMethod method, const Dictionary& query,
                                             const Dictionary& body = Dictionary::object(),
                                             RequestEncoding encoding = RequestEncoding::form(),
                                             const std::vector<std::string>& formBodyKeys = {}) {
        // The completion writes through a reference to this local. An empty optional on return
        // means that no completion came within the wait, and callers have to check for that before
        // they look inside.
        std::optional<Response<Dictionary>> answer;
        manager.request(
            path, method, query, body, encoding, false, [&answer](Response<Dictionary> r) { answer = std::move(r); },
            formBodyKeys);
        // Non-fatal, because gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one. Stopping the test is left to the caller.
        EXPECT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        return answer;
    }

    // Members are destroyed in reverse order of declaration, so the manager goes first, while the
    // server it talks to still exists.
    LocalBackend backend;
    NetworkRequestManager manager;
};

const std::string formType = "application/x-www-form-urlencoded; charset=utf-8";

TEST_F(NetworkRequestManagerTest, EveryRequestKindOnTheWire) {
    // The plus sign, the at sign and the space are here because each must be percent-encoded. A
    // bare plus, for instance, would be read as a space by a form decoder.
    test::signInAs("a+b@x.io", "tok en");
    struct Case {
        RequestMethod method;
        std::string path;
        Dictionary body;
        RequestEncoding encoding;
        std::string expectedMethod;
        std::string expectedBody;
    };
    // The form body comes out in key order, public before title, although the case lists title
    // first; true is written as a word and the space as %20, not as a plus. The JSON body is
    // indented by two spaces, has a space before the colon and leaves the slash unescaped.
    const std::vector<Case> cases = {
        {RequestMethod::GET, "video-templates", Dictionary::object(), RequestEncoding::form(), "GET", ""},
        {RequestMethod::POST,
         "video",
         {{"title", "a b"}, {"public", true}},
         RequestEncoding::form(),
         "POST",
         "public=true&title=a%20b"},
        {RequestMethod::PUT,
         "video/7/title",
         {{"title", "x/y"}},
         RequestEncoding::json(),
         "PUT",
         "{\n  \"title\" : \"x/y\"\n}"},
        {RequestMethod::DELETE, "video_scripts/3", Dictionary::object(), RequestEncoding::form(), "DELETE", ""},
    };
    for (const auto& c : cases) {
        // Empties the log so that the check for exactly one entry holds in each round and log[0]
        // belongs to the current case.
        backend.clearRequests();
        auto query = NetworkRequestManager::defaultParameters();
        query["page"] = 2;
        auto answer = send(c.path, c.method, query, c.body, c.encoding);
        ASSERT_TRUE(answer);
        auto log = backend.requests();
        ASSERT_EQ(log.size(), 1u) << c.path;
        const auto& seen = log[0];
        EXPECT_EQ(seen.method, c.expectedMethod);
        EXPECT_EQ(seen.path, "/" + c.path);
        EXPECT_EQ(seen.query, "authentication_token=tok%20en&device=ios&email=a%2Bb%40x.io&page=2");
        EXPECT_EQ(seen.body, c.expectedBody);
        // Whether there is a Content-Type depends on the body alone, not on the method. The PUT
        // case sends JSON text and is still expected to carry the form type; GET and DELETE have
        // nothing to send and carry none.
        EXPECT_EQ(seen.header("Content-Type"), c.expectedBody.empty() ? "" : formType) << c.path;
        // Application and system versions vary with the machine, so a pattern stands in for them.
        // regex_match has to cover the whole header, and the system version needs three numbers
        // joined by underscores, such as 13_0_1.
        EXPECT_TRUE(
            std::regex_match(seen.header("User-Agent"),
                             std::regex(R"(com\.tamsel\.orbelVideo\.mac/[0-9.]+ \(Macintosh; U; Intel Mac OS X )"
                                        R"(\d+_\d+_\d+; en-us\) AppleWebKit/537\.36 \(KHTML, like Gecko\) )"
                                        R"(Version/4\.0 Chrome/94\.0\.4606\.71 Mobile Safari/537\.36)")))
            << seen.header("User-Agent");
    }
}

// With both versions passed in, the complete text can be compared, which the wire test above can't
// do.
TEST_F(NetworkRequestManagerTest, UserAgentJoinsAllThreeVersionNumbers) {
    EXPECT_EQ(NetworkRequestManager::userAgent("2.4", "13_0_1"),
              "com.tamsel.orbelVideo.mac/2.4 (Macintosh; U; Intel Mac OS X 13_0_1; en-us) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Version/4.0 Chrome/94.0.4606.71 Mobile Safari/537.36");
}

// makeRequest builds the request without sending it. The integer 1 is form-encoded to q=1, and
// this GET gets a Content-Type because its body is not empty.
TEST_F(NetworkRequestManagerTest, GetWithABodySendsIt) {
    // (Checked on the built request: the local back end's HTTP library does not read GET bodies.)
    auto request = NetworkRequestManager::makeRequest("media/library", RequestMethod::GET, Dictionary::object(),
                                                      {{"q", 1}}, RequestEncoding::form(), false);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "q=1");
    EXPECT_EQ(request.header("Content-Type"), formType);
}

// Nobody is signed in after SetUp, so email and token have no value, yet both keys stay in the
// query with nothing after the equals sign.
TEST_F(NetworkRequestManagerTest, DefaultParametersAreSentEvenWhenEmpty) {
    auto answer = send("video/delivery/user_info", RequestMethod::GET, NetworkRequestManager::defaultParameters());
    ASSERT_TRUE(answer);
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].query, "authentication_token=&device=ios&email=");
    // The local back end rejects the missing token with code 401: the answer rules turn it
    // into an invalid-token failure.
    ASSERT_NE(answer->result.error(), nullptr);
    EXPECT_EQ(answer->result.error()->type, ErrorType::invalidAuthToken);
}

TEST_F(NetworkRequestManagerTest, AddressesKeepTrailingSlashAndAuthHostIgnoresPath) {
    // The three calls cover a slash at the end of the base, one at the start of the path, and none
    // on either side; each result has a single slash at the joint. The path's own trailing slash
    // survives. In the third, the hash and the question mark become %23 and %3F, since otherwise
    // they would start a fragment or a query, while the slash between segments stays.
    EXPECT_EQ(NetworkRequestManager::appendingPathComponent("http://h:3000/", "api/user/get_federated_aws_token/"),
              "http://h:3000/api/user/get_federated_aws_token/");
    EXPECT_EQ(NetworkRequestManager::appendingPathComponent("https://h", "/api/user/token.json"),
              "https://h/api/user/token.json");
    EXPECT_EQ(NetworkRequestManager::appendingPathComponent("https://h", "video/a b#?/title"),
              "https://h/video/a%20b%23%3F/title");

    send("api/user/get_federated_aws_token/", RequestMethod::GET, Dictionary::object());
    std::string base = backend.baseURL();
    // The base address ends in a slash, which substr cuts off, so the host is given without one.
    // The last argument, 1, lets setenv replace an existing value.
    setenv("OV_AUTH_HOST", base.substr(0, base.size() - 1).c_str(), 1);
    std::optional<Response<Dictionary>> answer;
    // Called directly because send passes false for the sixth argument. With true, the request
    // goes to the OV_AUTH_HOST address and arrives as /apple/auth; the path "video" given here is
    // not used.
    manager.request("video", RequestMethod::POST, Dictionary::object(), Dictionary::object(), RequestEncoding::form(),
                    true, [&answer](Response<Dictionary> r) { answer = std::move(r); });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    auto log = backend.requests();
    // The order in the log is certain, because send had waited for the first answer before the
    // second request went out.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/api/user/get_federated_aws_token/");
    EXPECT_EQ(log[0].query, "") << "an empty query adds no question mark";
    EXPECT_EQ(log[1].path, "/apple/auth");
    EXPECT_EQ(log[1].header("Content-Type"), "") << "no body, no Content-Type";
}

TEST_F(NetworkRequestManagerTest, ChosenParametersTravelInTheBodyNotTheAddress) {
    // The last argument names the query keys to move into the body. Of the two parameters,
    // password is listed and leaves the address, while email is not listed and stays there as
    // email=me%40x.io.
    auto answer = send("api/sign_in.json", RequestMethod::POST, {{"email", "me@x.io"}, {"password", "s3cret word"}},
                       Dictionary::object(), RequestEncoding::form(), {"password"});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->result.isSuccess());
    EXPECT_EQ(answer->result.value()->value("email", ""), "me@x.io");
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].query, "email=me%40x.io");
    EXPECT_EQ(log[0].body, "password=s3cret%20word");
    EXPECT_EQ(log[0].header("Content-Type"), formType);
}

// Five kinds of answer are scripted on separate paths and then requested one after the other, each
// checked for its error type, code or text.
TEST_F(NetworkRequestManagerTest, AnswerRulesOverTheWire) {
    backend.answerText("GET", "/page", "<html><body>Bad gateway</body></html>", "text/html", 502);
    backend.answerText("GET", "/broken", "{\"status\": tr", "application/json");
    backend.answerJSON("GET", "/refused", {{"status", false}, {"message", "No access"}, {"code", 403}}, 200);
    backend.answerJSON("GET", "/list", nlohmann::json::array({1, 2}));
    backend.dropConnection("GET", "/dropped");

    // A proxy's error page is a failure with its status as the code.
    auto page = send("page", RequestMethod::GET, Dictionary::object());
    ASSERT_TRUE(page && page->result.error());
    EXPECT_EQ(page->result.error()->code, 502);
    // The raw text of the answer stays available beside the failure, even though it was not JSON.
    EXPECT_EQ(page->data, "<html><body>Bad gateway</body></html>");
    EXPECT_EQ(page->httpResponse->statusCode, 502);

    auto broken = send("broken", RequestMethod::GET, Dictionary::object());
    ASSERT_TRUE(broken && broken->result.error());
    // The JSON text breaks off in the middle of a word. That ends as an ordinary failure and not
    // as an exception out of the completion.
    EXPECT_EQ(broken->result.error()->type, ErrorType::general);

    auto refused = send("refused", RequestMethod::GET, Dictionary::object());
    ASSERT_TRUE(refused && refused->result.error());
    EXPECT_EQ(refused->result.error()->localizedDescription, "No access");
    // The HTTP status was 200, so it is the body's false status that makes this a failure. The
    // text comes from the body's message, but the body's code 403 is not handed on: the error
    // carries -1013.
    EXPECT_EQ(refused->result.error()->code, -1013);

    auto list = send("list", RequestMethod::GET, Dictionary::object());
    ASSERT_TRUE(list && list->result.value());
    // A top-level array counts as a success. The numbers are compared through the raw data, parsed
    // again so that spacing doesn't matter.
    EXPECT_EQ(nlohmann::json::parse(*list->data), nlohmann::json::array({1, 2}));

    auto dropped = send("dropped", RequestMethod::GET, Dictionary::object());
    ASSERT_TRUE(dropped && dropped->result.error());
    EXPECT_EQ(dropped->result.error()->code, -1005);
    EXPECT_EQ(dropped->result.error()->type, ErrorType::noNetwork);
}

// Whatever the back end answers, the caller hears exactly once: nothing it says leaves a
// registration, a poll or a token request waiting for ever.
TEST_F(NetworkRequestManagerTest, EveryAnswerKindCompletesExactlyOnce) {
    struct Case {
        const char* kind;
        nlohmann::json script;
        bool fails;
    };
    // Some rows differ in one point only. The code -999 is tried with HTTP 200 and with 500, and
    // must reach the caller as a failure both times. An empty body fails when it is declared as
    // JSON but succeeds as plain text, and the bare number 42 succeeds although it is not an
    // object.
    const Case cases[] = {
        {"success", {{"json", {{"status", true}}}}, false},
        {"refusal", {{"json", {{"status", false}, {"message", "No"}}}}, true},
        {"refusal coded cancelled", {{"json", {{"status", false}, {"code", -999}}}}, true},
        {"refusal coded cancelled at 500", {{"status", 500}, {"json", {{"success", false}, {"code", -999}}}}, true},
        {"refusal coded expired", {{"json", {{"type", "OAuthException"}, {"code", 401}}}}, true},
        {"server error", {{"status", 503}, {"json", {{"message", "down"}}}}, true},
        {"array", {{"json", nlohmann::json::array({1})}}, false},
        {"bare value", {{"body", "42"}, {"contentType", "application/json"}}, false},
        {"bad JSON", {{"body", "{\"status\": tr"}, {"contentType", "application/json"}}, true},
        {"empty JSON body", {{"body", ""}, {"contentType", "application/json"}}, true},
        {"empty text body", {{"body", ""}, {"contentType", "text/plain"}}, false},
        {"error page", {{"status", 502}, {"body", "<html/>"}, {"contentType", "text/html"}}, true},
        {"dropped connection", {{"drop", true}}, true},
    };
    // Counters rather than flags, since a second call would leave a flag unchanged. Both vectors
    // get their full size before any request starts, so the completions can write by index.
    std::vector<int> calls(std::size(cases), 0);
    std::vector<bool> failed(std::size(cases), false);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The table is const, so a copy receives the method and the path. Each case has its own
        // path, /kind0 to /kind12, which lets all of them be under way at once without mixing up
        // their answers.
        auto answer = cases[i].script;
        answer["method"] = "GET";
        answer["path"] = "/kind" + std::to_string(i);
        backend.script(answer);
        // The index is captured by value because the loop moves on before the answers arrive; the
        // vectors are captured by reference so that the results land here.
        manager.request("kind" + std::to_string(i), RequestMethod::GET, Dictionary::object(), Dictionary::object(),
                        RequestEncoding::form(), false, [&calls, &failed, i](Response<Dictionary> response) {
                            ++calls[i];
                            failed[i] = !response.result.isSuccess();
                        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::ranges::all_of(calls, [](int n) { return n > 0; }); }))
        << "an answer left its caller waiting";
    test::spinEventLoop(std::chrono::milliseconds(300)); // a second call would come on the same loop
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].kind);
        EXPECT_EQ(calls[i], 1);
        EXPECT_EQ(failed[i], cases[i].fails);
    }
}

TEST_F(NetworkRequestManagerTest, CancelledRequestsNeverComplete) {
    backend.delay("GET", "/slow", 800, {{"status", true}});
    int completions = 0;
    for (int i = 0; i < 3; ++i) {
        manager.request("slow", RequestMethod::GET, Dictionary::object(), Dictionary::object(), RequestEncoding::form(),
                        false, [&completions](Response<Dictionary>) { ++completions; });
    }
    // The requests are listed as soon as request returns, before any answer has come.
    EXPECT_EQ(manager.tasks().size(), 3u);
    manager.cancelAllRequests();
    EXPECT_TRUE(manager.tasks().empty());
    // Waits 700 ms longer than the scripted delay, so that an answer the cancellation had not
    // stopped would have time to arrive and be counted.
    test::spinEventLoop(std::chrono::milliseconds(1500));
    EXPECT_EQ(completions, 0);
}

TEST_F(NetworkRequestManagerTest, ReleasedManagerNeverCompletes) {
    backend.delay("GET", "/slow", 300, {{"status", true}});
    int completions = 0;
    // A manager of its own, because the fixture's one lives until the test is over and could not
    // be released half-way.
    auto owned = std::make_unique<NetworkRequestManager>();
    owned->request("slow", RequestMethod::GET, Dictionary::object(), Dictionary::object(), RequestEncoding::form(),
                   false, [&completions](Response<Dictionary>) { ++completions; });
    // Destroyed while the answer is still 300 ms away. The following 800 ms would show a
    // completion that outlived its manager.
    owned.reset();
    test::spinEventLoop(std::chrono::milliseconds(800));
    EXPECT_EQ(completions, 0);
}

TEST_F(NetworkRequestManagerTest, FinishedRequestsLeaveTheTaskList) {
    // Four seconds leave room for the five quick requests to finish while this one is still
    // running.
    backend.delay("GET", "/slow", 4000, {{"status", true}});
    int completions = 0;
    manager.request("slow", RequestMethod::GET, Dictionary::object(), Dictionary::object(), RequestEncoding::form(),
                    false, [&completions](Response<Dictionary>) { ++completions; });
    // Many finished requests (as a poll makes) leave nothing behind; the slow one stays listed.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(send("quick", RequestMethod::GET, Dictionary::object()));
        // Read right after send returns: a finished request must have left the list by the time
        // its caller has seen the answer.
        EXPECT_EQ(manager.tasks().size(), 1u) << "only the request still running";
    }
    // The default limit of waitUntil has to be longer than the scripted 4000 ms for this check to
    // pass.
    ASSERT_TRUE(test::waitUntil([&] { return completions == 1; }));
    EXPECT_TRUE(manager.tasks().empty());
}

// The failure keeps libcurl's reason beside the text for the user, and the log says it.
TEST_F(NetworkRequestManagerTest, UnreachableBackEndIsAFailureNotSilence) {
    // Nothing is expected to listen on port 1, so the connection is refused quickly. The manager
    // already exists at this point, which means the address has to be read when a request is made
    // and not when the manager is built.
    setenv("OV_BACKEND_URL", "http://127.0.0.1:1/", 1);
    testing::internal::CaptureStderr();
    auto answer = send("video", RequestMethod::GET, Dictionary::object());
    // Fetched before the first ASSERT, because a fatal check that returned earlier would leave
    // stderr captured for the tests that follow.
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer && answer->result.error());
    const OVError& error = *answer->result.error();
    // The user's text is fixed and names no address; the host and port appear in detail alone, and
    // the same detail must turn up in the log.
    EXPECT_EQ(error.code, -1004);
    EXPECT_EQ(error.localizedDescription, "Could not connect to the server.");
    EXPECT_NE(error.detail.find("127.0.0.1 port 1"), std::string::npos) << error.detail;
    EXPECT_NE(logged.find(error.detail), std::string::npos) << logged;
}

} // namespace
} // namespace ov
