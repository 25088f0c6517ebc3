/*
 * Checks how AnswerRules::processResponse turns an HTTP result into a success or a failure with
 * its message, code and kind. No network is involved: reply() builds a result by hand, judge()
 * runs the rules on it and records what the completion received, and the tests compare that
 * record. The cases cover transport errors, the content type, the HTTP status and the marks inside
 * the JSON, and how these outrank one another. The raw body and the parsed reply are checked too,
 * since callers can still read them after a failure.
 */
#include "Tessakit/Localized.h"
#include "backend/Response.h"

#include <gtest/gtest.h>
#include <QString>

namespace ov {
namespace {

// Builds a result that has an answer and no transport error. An empty `contentType` leaves the
// header out altogether, which is not the same as a header with an empty value.
platform::HttpResult reply(const std::string& body, const std::string& contentType = "application/json",
                           long status = 200) {
    platform::HttpResult result;
    result.data = body;
    platform::HttpResponse response;
    response.statusCode = status;
    if (!contentType.empty()) {
        response.headers.emplace_back("Content-Type", contentType);
    }
    result.response = response;
    return result;
}

// Runs the rules and answers how often the completion ran and with what.
struct Outcome {
    // A count and not a flag, so that a completion run twice is caught as well as one never run.
    int calls = 0;
    // Stays empty when the completion never ran, so the tests check `calls` before they look
    // inside.
    std::optional<Response<Dictionary>> response;
};

Outcome judge(const platform::HttpResult& result) {
    Outcome outcome;
    // The completion writes to a local variable through a reference, so this works only because
    // the rules run it before they return.
    AnswerRules::processResponse(result, [&outcome](Response<Dictionary> r) {
        ++outcome.calls;
        outcome.response = std::move(r);
    });
    return outcome;
}

// One reply that must fail, with the error expected from it. `name` becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct FailureCase {
    const char* name;
    const char* body;
    std::string message;
    std::int64_t code;
    ErrorType type;
};

// GoogleTest finds this by the argument's namespace and prints the name; without it a failure
// would list the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureAnswerTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureAnswerTest, GivesTheMessageCodeAndKind) {
    const auto& c = GetParam();
    auto outcome = judge(reply(c.body));
    ASSERT_EQ(outcome.calls, 1);
    const auto* error = outcome.response->result.error();
    // error() gives null for a success, so this stops the test before the pointer is used.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription, c.message);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->type, c.type);
    EXPECT_EQ(outcome.response->additionalInfo, nlohmann::json::parse(c.body)) << "the whole reply is kept";
    EXPECT_EQ(outcome.response->data, c.body);
}

// Expected when a failing reply has no message to show. It is spelled out here so that a change of
// the wording fails the tests.
const std::string fallback = "Something went wrong. Please try again later.";

// The marks of failure here are a status of false, 0 or "error", a success of false, and the type
// OAuthException. For the message, err_msg goes before error_msg and error_msg before message;
// detailed_message also goes before message, and a value that is not text is passed over. A
// missing code gives -1, and 12 stays 12, but 401, 403 and 422 turn into -1013 with the kind
// invalidAuthToken. The text "401" is not taken as a number, so it gives -1.
INSTANTIATE_TEST_SUITE_P(
    Rules, FailureAnswerTest,
    ::testing::Values(
        FailureCase{"StatusFalseWithMessage", R"({"status": false, "message": "Nope"})", "Nope", -1,
                    ErrorType::general},
        FailureCase{"StatusError", R"({"status": "error"})", fallback, -1, ErrorType::general},
        FailureCase{"StatusZero", R"({"status": 0})", fallback, -1, ErrorType::general},
        FailureCase{"SuccessFalse", R"({"success": false, "code": 12})", fallback, 12, ErrorType::general},
        FailureCase{"ErrMsgFirst", R"({"status": false, "message": "m", "error_msg": "e", "err_msg": "first"})",
                    "first", -1, ErrorType::general},
        FailureCase{"ErrorMsgSecond", R"({"status": false, "message": "m", "error_msg": "second"})", "second", -1,
                    ErrorType::general},
        FailureCase{"DetailedBeforeMessage", R"({"status": false, "message": "m", "detailed_message": "d"})", "d", -1,
                    ErrorType::general},
        FailureCase{"NonTextMessageSkipped", R"({"status": false, "err_msg": 5, "message": "m"})", "m", -1,
                    ErrorType::general},
        FailureCase{"OAuthException401", R"({"type": "OAuthException", "code": 401, "error_msg": "expired"})",
                    "expired", -1013, ErrorType::invalidAuthToken},
        FailureCase{"Code403", R"({"status": false, "code": 403})", fallback, -1013, ErrorType::invalidAuthToken},
        FailureCase{"Code422", R"({"success": false, "code": 422})", fallback, -1013, ErrorType::invalidAuthToken},
        FailureCase{"CodeAsText", R"({"status": false, "code": "401"})", fallback, -1, ErrorType::general},
        FailureCase{"CodeNoNetwork", R"({"status": false, "code": -1009})", fallback, -1009, ErrorType::noNetwork}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerRulesTest, SuccessAnswersKeepTheObject) {
    // None of these bodies has a mark of failure: a status of 2 is not 0, another type than
    // OAuthException says nothing, and an empty object counts as a success too.
    for (const char* body : {R"({"success": true, "status": true, "data": {"id": 1}})", R"({"status": 2})",
                             R"({"status": 1, "success": 1})", R"({"type": "other"})", R"({})"}) {
        auto outcome = judge(reply(body));
        ASSERT_EQ(outcome.calls, 1) << body;
        ASSERT_NE(outcome.response->result.value(), nullptr) << body;
        EXPECT_EQ(*outcome.response->result.value(), nlohmann::json::parse(body));
        EXPECT_EQ(outcome.response->additionalInfo, nlohmann::json::parse(body));
    }
}

// Below 500 the answer's own marks decide. A server error (5xx) is a failure unless its answer says
// it succeeded ("status" or "success" true); its own failure marks keep their message and code.
TEST(AnswerRulesTest, ServerErrorsFailUnlessTheAnswerSaysItSucceeded) {
    struct Case {
        const char* body;
        long status;
        int calls;
        bool fails;
        std::string message;
        std::int64_t code;
    };
    const std::string phrase500 = platform::HttpResponse::localizedStringForStatusCode(500);
    // The object {"id": 3} has no marks, so it succeeds at 200 and 404 and fails at 500 with the
    // status as its code and the standard phrase as its message. A message of its own replaces the
    // phrase, and a code of its own replaces the status: the "Busy" reply at 503 gives 7.
    for (const auto& c : {
             Case{R"({"id": 3})", 200, 1, false, "", 0},
             Case{R"({"id": 3})", 404, 1, false, "", 0},
             Case{R"({"id": 3})", 500, 1, true, phrase500, 500},
             Case{R"({"message": "Internal server error"})", 502, 1, true, "Internal server error", 502},
             Case{R"({"status": true, "id": 3})", 500, 1, false, "", 0},
             Case{R"({"success": 1})", 503, 1, false, "", 0},
             Case{R"({"status": false, "message": "Busy", "code": 7})", 503, 1, true, "Busy", 7},
             Case{R"({"status": false, "code": -999})", 500, 1, true, AnswerRules::defaultFailureMessage, -999},
         }) {
        // The same body appears with several statuses, so a failure has to report both to point at
        // one case.
        SCOPED_TRACE(std::string(c.body) + " at " + std::to_string(c.status));
        // The charset after the media type must not stop the reply from being read as JSON.
        auto outcome = judge(reply(c.body, "application/json; charset=utf-8", c.status));
        ASSERT_EQ(outcome.calls, c.calls);
        EXPECT_EQ(outcome.response->httpResponse->statusCode, c.status);
        EXPECT_EQ(outcome.response->additionalInfo, nlohmann::json::parse(c.body)) << "the whole reply is kept";
        if (!c.fails) {
            EXPECT_TRUE(outcome.response->result.isSuccess());
            continue;
        }
        const auto* error = outcome.response->result.error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->localizedDescription, c.message);
        EXPECT_EQ(error->code, c.code);
    }
}

TEST(AnswerRulesTest, NonJSONArraysAndBareValuesSucceedEmpty) {
    struct Case {
        const char* body;
        const char* type;
    };
    // The content type is looked at before the body: {"status": false} sent as text/plain is not
    // parsed, so its mark of failure has no effect. Arrays, texts and null are valid JSON, but
    // there is no object in them to hand on, so the result is empty.
    for (auto c : {Case{"<html>Bad gateway</html>", "text/html"}, Case{"[1,2]", "application/json"},
                   Case{"\"text\"", "application/json"}, Case{"null", "application/json"},
                   Case{"{\"status\": false}", "text/plain"}, Case{"", "text/plain"}, Case{"{}", ""}}) {
        auto outcome = judge(reply(c.body, c.type, 200));
        ASSERT_EQ(outcome.calls, 1) << c.body;
        ASSERT_NE(outcome.response->result.value(), nullptr) << c.body;
        EXPECT_TRUE(outcome.response->result.value()->empty());
        EXPECT_TRUE(outcome.response->additionalInfo.empty());
        EXPECT_EQ(outcome.response->data, c.body) << "the raw body stays available";
    }
    // A JSON array or bare value decides by its body whatever the status.
    auto array = judge(reply("[1]", "application/json", 502));
    // Compare the object without marks at status 500, which fails: that rule holds for objects
    // only.
    ASSERT_EQ(array.calls, 1);
    EXPECT_TRUE(array.response->result.isSuccess());
}

// An error page that is not JSON (a proxy's 502, a server's 500) is a failure whose code is the
// HTTP status; below 400 such an answer stays an empty success.
TEST(AnswerRulesTest, NonJSONErrorStatusesAreFailures) {
    struct Case {
        const char* body;
        const char* type;
        long status;
        bool fails;
    };
    // The limit lies between 399, still a success, and 400. The body {"status": true} does not
    // rescue the 400, because as text/plain it is never read for marks.
    for (auto c : {Case{"<html>Bad gateway</html>", "text/html", 502, true}, Case{"", "text/plain", 500, true},
                   Case{"Not Found", "text/plain", 404, true}, Case{"{\"status\": true}", "text/plain", 400, true},
                   Case{"<html>moved</html>", "text/html", 399, false}, Case{"ok", "text/plain", 204, false}}) {
        auto outcome = judge(reply(c.body, c.type, c.status));
        ASSERT_EQ(outcome.calls, 1) << c.status;
        EXPECT_EQ(outcome.response->data, c.body) << "the raw body stays available";
        EXPECT_EQ(outcome.response->httpResponse->statusCode, c.status);
        if (!c.fails) {
            EXPECT_TRUE(outcome.response->result.isSuccess()) << c.status;
            continue;
        }
        const auto* error = outcome.response->result.error();
        ASSERT_NE(error, nullptr) << c.status;
        EXPECT_EQ(error->code, c.status);
        EXPECT_EQ(error->type, ErrorType::general);
        // The message is the phrase for the status, so the HTML of the 502 page is not what the
        // user gets to see.
        EXPECT_EQ(error->localizedDescription, platform::HttpResponse::localizedStringForStatusCode(c.status));
    }
}

TEST(AnswerRulesTest, BadJSONIsAGeneralFailureWithoutTheBody) {
    // A reply cut short, an empty one and one with single quotes, all announced as JSON with
    // status 200. The empty body succeeds as text/plain, so it is the announced type that makes it
    // a failure here.
    for (const char* body : {"{\"status\": tru", "", "{'a': 1}"}) {
        auto outcome = judge(reply(body));
        ASSERT_EQ(outcome.calls, 1);
        const auto* error = outcome.response->result.error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->type, ErrorType::general);
        // Comparing with the fixed text keeps out the parser's own message, which may quote the
        // input.
        EXPECT_EQ(error->localizedDescription, AnswerRules::jsonParseErrorMessage) << "never a quote of the body";
    }
}

// A body nested `levels` deep: {"a":{"a":...1...}} or [[...1...]].
std::string nested(std::size_t levels, bool objects) {
    std::string body;
    // An object level takes 6 bytes, 5 to open and 1 to close; an array level takes only 2. Two
    // object levels give {"a":{"a":1}}.
    body.reserve(levels * 6);
    for (std::size_t i = 0; i < levels; ++i) body += objects ? "{\"a\":" : "[";
    body += "1";
    for (std::size_t i = 0; i < levels; ++i) body += objects ? "}" : "]";
    return body;
}

TEST(AnswerRulesTest, AnswerNestedDeeperThanAnyRealOneIsADataError) {
    for (bool objects : {false, true}) {
        // The body is well formed, so its depth is the only reason to refuse it. That is why the
        // kind is dataParsing with code 0, where malformed JSON gives a general failure.
        const std::string body = nested(60000, objects);
        auto outcome = judge(reply(body));
        ASSERT_EQ(outcome.calls, 1);
        const auto* error = outcome.response->result.error();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->type, ErrorType::dataParsing);
        EXPECT_EQ(error->code, 0);
        EXPECT_EQ(error->localizedDescription, Tessakit::localized("ov.mobile.error.dataError"));
        // Even a reply refused for its depth keeps its raw body.
        EXPECT_EQ(outcome.response->data, body);
    }
    // Real answers are far shallower; a hundred levels still read.
    auto outcome = judge(reply(R"({"status": true, "data": )" + nested(100, true) + "}"));
    ASSERT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.response->result.isSuccess());
}

TEST(AnswerRulesTest, FailureMessagesAreShownAsShortPlainText) {
    std::string page;
    while (page.size() < 5000) page += "<div class=\"e\"><b>Server</b>\n error\t</div>";
    // dump() escapes the quotes, line breaks and tabs of the page, so the reply is valid JSON and
    // the rules get the page back unchanged.
    auto outcome = judge(reply(nlohmann::json{{"status", false}, {"message", page}}.dump()));
    ASSERT_EQ(outcome.calls, 1);
    // Refers into `outcome`, so it must not be used after `outcome` is assigned again below.
    const auto& text = outcome.response->result.error()->localizedDescription;
    // rfind with position 0 tests for a prefix. The tags are dropped and each run of white space
    // becomes one space: "Server</b>", a line break and " error" give "Server error", and the tab
    // before the next piece gives the space between the two.
    EXPECT_EQ(text.rfind("Server error Server error", 0), 0u) << text;
    EXPECT_EQ(text.find('<'), std::string::npos);
    // The limit counts UTF-16 units, as QString does, and not bytes: the closing ellipsis is one
    // unit but three bytes in UTF-8.
    EXPECT_LE(QString::fromStdString(text).size(), 300);
    EXPECT_TRUE(text.ends_with("\u2026")) << "a cut message says so";
    EXPECT_EQ(outcome.response->additionalInfo["message"], page) << "the answer itself is kept whole";

    // A message with nothing readable in it gives the general text.
    outcome = judge(reply(R"({"status": false, "message": "<p>\n</p>"})"));
    EXPECT_EQ(outcome.response->result.error()->localizedDescription, fallback);
}

// Only a request this client cancelled goes unanswered. A back end's answer coded "cancelled" is
// its refusal (a general failure, so no caller takes it for its own cancel), and an outcome with
// neither data nor error is a failure too.
TEST(AnswerRulesTest, OnlyOwnCancelsGoUnanswered) {
    // The client's own cancel arrives as a transport error, and the completion is then not run at
    // all.
    platform::HttpResult cancelled;
    cancelled.error = platform::HttpError{platform::URLError::cancelled, "cancelled"};
    EXPECT_EQ(judge(cancelled).calls, 0);

    // A result with nothing set must still be answered, or its caller would wait for ever.
    auto empty = judge(platform::HttpResult{});
    ASSERT_EQ(empty.calls, 1);
    ASSERT_NE(empty.response->result.error(), nullptr);
    EXPECT_EQ(empty.response->result.error()->code, platform::URLError::badServerResponse);

    // Here the code comes from the JSON of a reply and not from the transport, and that difference
    // is why the completion runs. The number is kept, so a caller has to go by the kind to tell a
    // refusal from its own cancel.
    auto refused = judge(reply(R"({"status": false, "code": -999, "message": "Stopped"})"));
    ASSERT_EQ(refused.calls, 1);
    const OVError* error = refused.response->result.error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->type, ErrorType::general);
    EXPECT_EQ(error->code, -999);
    EXPECT_EQ(error->localizedDescription, "Stopped");
    EXPECT_EQ(refused.response->additionalInfo["code"], -999);
}

TEST(AnswerRulesTest, TransportErrorsKeepTheirCodeAndKind) {
    struct Case {
        std::int64_t code;
        ErrorType type;
    };
    // The kind is a coarser view of the code: -1009 and -1005 both count as noNetwork, and -1004
    // is only general. The code itself is passed on unchanged, so the two can still be told apart.
    for (auto c :
         {Case{-1001, ErrorType::timeOut}, Case{-1003, ErrorType::serverNotFound}, Case{-1009, ErrorType::noNetwork},
          Case{-1005, ErrorType::noNetwork}, Case{-1004, ErrorType::general}}) {
        platform::HttpResult failed;
        // Only the error is set, with no response or data, so the kind can come from nothing but
        // the code.
        failed.error = platform::HttpError{c.code, "text"};
        auto outcome = judge(failed);
        ASSERT_EQ(outcome.calls, 1);
        ASSERT_NE(outcome.response->result.error(), nullptr);
        EXPECT_EQ(outcome.response->result.error()->code, c.code);
        EXPECT_EQ(outcome.response->result.error()->type, c.type);
        EXPECT_EQ(outcome.response->result.error()->localizedDescription, "text");
    }
}

} // namespace
} // namespace ov
