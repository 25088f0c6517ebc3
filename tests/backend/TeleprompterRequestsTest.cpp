/*
 * Exercises the requests for teleprompter scripts from both ends: what the manager sends, and what
 * it makes of the answers. The fixture signs a user in and runs the manager against a local back
 * end, whose request log shows method, path, query and body as they arrived. Calls are
 * asynchronous, so the tests wait for the callback before they look at a result. Reading a list is
 * also tested without the network, by passing ready-made answers to parseScripts. The last test
 * walks through a script's whole life, in which later steps use the ids returned by an earlier
 * list.
 */
#include "BackendTestSupport.h"
#include "backend/TeleprompterRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using nlohmann::json;
using Fields = std::map<std::string, std::string>;
using Manager = TeleprompterRequestManager;

const std::string prompterEmail = "prompter@x.io";
const std::string prompterToken = "tok-tp";

// Expected in the query, even for requests that have a body. Fields is a map, so the order in
// which the pairs arrive is not compared.
const Fields credentials = {{"email", prompterEmail}, {"authentication_token", prompterToken}, {"device", "ios"}};

// Wraps JSON as an answer that arrived without an error. The text "raw" stands for the received
// data, so that a test can recognise it again in a response derived from this one.
Response<Dictionary> success(const json& answer) {
    return {Result<Dictionary>::success(answer), std::string("raw"), answer, std::nullopt};
}

// The default visibility of 1 is also the value parseScripts falls back to, so expected rows can
// leave it out.
TPScript script(std::optional<std::int64_t> id, std::optional<std::string> title, std::optional<std::string> content,
                std::int64_t visibility = 1) {
    return {id, std::move(title), std::move(content), visibility};
}

class TeleprompterRequestsTest : public test::SignedInBackendTest {
protected:
    TeleprompterRequestsTest() : SignedInBackendTest(prompterEmail, prompterToken) {}

    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. After a
    // failure it returns an empty list, so the caller can go on while the failure stays recorded.
    std::vector<TPScript> list() {
        auto answer = wait<std::vector<TPScript>>([&](auto done) { manager.fetchScripts(done); });
        EXPECT_TRUE(answer.result.isSuccess());
        return answer.result.value() ? *answer.result.value() : std::vector<TPScript>{};
    }

    Manager manager;
};

// Each request as the back end received it. Create, edit and delete carry the user's
// credentials; the list carries no query at all.
TEST_F(TeleprompterRequestsTest, RequestsOnTheWire) {
    // Prepares an answer for the edit case. The loop below judges what was sent and that the
    // callback came, not whether the request succeeded.
    backend.answerJSON("PUT", "/video_scripts/42", {{"status", true}});
    // The send function gets a callback without arguments, so that requests with different kinds
    // of answers fit into one table.
    struct Case {
        std::string name;
        std::function<void(Manager&, std::function<void()>)> send;
        std::string method;
        std::string path;
        Fields query;
        Fields body;
    };
    // Adapts that callback to the manager's handlers. The generic parameter takes the response of
    // a list as well as that of a create, and drops it; the callback is captured by value because
    // it is called after this lambda has returned.
    auto done = [](std::function<void()> finished) { return [finished](auto) { finished(); }; };
    // A missing title or text is left out of the body instead of being sent empty, while
    // visibility_type is sent each time, as text. The id of an edit or a delete goes into the path
    // and not into the body.
    const std::vector<Case> cases = {
        {"list", [&](Manager& m, auto f) { m.fetchScripts(done(f)); }, "GET", "/video_scripts", {}, {}},
        {"create with everything",
         [&](Manager& m, auto f) { m.createScript(script(std::nullopt, "Intro", "Hello & welcome"), done(f)); },
         "POST",
         "/video_scripts",
         credentials,
         {{"title", "Intro"}, {"script_text", "Hello & welcome"}, {"visibility_type", "1"}}},
        {"create without title or text",
         [&](Manager& m, auto f) { m.createScript(script(std::nullopt, std::nullopt, std::nullopt), done(f)); },
         "POST",
         "/video_scripts",
         credentials,
         {{"visibility_type", "1"}}},
        {"edit",
         [&](Manager& m, auto f) { m.updateScript(script(42, "T", "Text", 3), done(f)); },
         "PUT",
         "/video_scripts/42",
         credentials,
         {{"title", "T"}, {"script_text", "Text"}, {"visibility_type", "3"}}},
        {"delete",
         [&](Manager& m, auto f) { m.deleteScript(42, done(f)); },
         "DELETE",
         "/video_scripts/42",
         credentials,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the log so that the single entry expected below belongs to this case.
        backend.clearRequests();
        bool finished = false;
        c.send(manager, [&finished] { finished = true; });
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        const auto log = backend.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].path, c.path);
        EXPECT_EQ(log[0].queryFields(), c.query);
        // Matters for the list alone: its expected fields are empty, and the raw text is checked
        // too, since a query could be present and still yield no fields.
        EXPECT_TRUE(!c.query.empty() || log[0].query.empty()) << "no query at all: " << log[0].query;
        EXPECT_EQ(log[0].bodyFields(), c.body);
    }
}

TEST_F(TeleprompterRequestsTest, AnEditWithoutIdSendsNothing) {
    backend.clearRequests();
    std::optional<Response<bool>> answer;
    // The callback runs before updateScript returns, which is why the answer is checked without
    // waiting.
    manager.updateScript(script(std::nullopt, "T", "Text"), [&](Response<bool> r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer->result.error());
    EXPECT_EQ(answer->result.error()->localizedDescription, OVError::somethingWentWrong().localizedDescription);
    // Gives a request that was started all the same time to arrive, so that the empty log means
    // something.
    test::spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(TeleprompterRequestsTest, ReadingAnswersAndScripts) {
    // The list.
    const auto empty = Manager::parseScripts(success({{"status", true}, {"all_scripts", json::array()}}));
    // An empty array is a valid list without scripts, whereas an answer lacking all_scripts is a
    // parsing error.
    ASSERT_TRUE(empty.result.value());
    EXPECT_TRUE(empty.result.value()->empty());
    const auto missing = Manager::parseScripts(success({{"status", true}}));
    ASSERT_TRUE(missing.result.error());
    EXPECT_EQ(missing.result.error()->type, ErrorType::dataParsing);
    EXPECT_EQ(missing.data, std::string("raw")) << "the answer's data travels with the error";

    // One script each way its fields can come.
    struct Row {
        json object;
        TPScript expected;
    };
    // A field of the wrong type counts as absent: the id "7" is not converted to 7, and a
    // visibility of "2" falls back to 1. Such a row still yields a script, even an empty object
    // does, so the list keeps its length and order.
    const std::vector<Row> rows = {
        {{{"id", 7}, {"title", "A"}, {"script_text", "B"}, {"visibility_type", 2}}, script(7, "A", "B", 2)},
        {{{"id", "7"}, {"title", 3}, {"script_text", nullptr}}, script(std::nullopt, std::nullopt, std::nullopt, 1)},
        {{{"id", 8}, {"visibility_type", "2"}}, script(8, std::nullopt, std::nullopt, 1)},
        {json::object(), script(std::nullopt, std::nullopt, std::nullopt, 1)},
    };
    // Built from the rows themselves, so that index i in the parsed list matches index i in the
    // table.
    const json objects = [&] {
        json a = json::array();
        for (const auto& r : rows) a.push_back(r.object);
        return a;
    }();
    const auto parsed = Manager::parseScripts(success({{"all_scripts", objects}}));
    ASSERT_TRUE(parsed.result.value());
    ASSERT_EQ(parsed.result.value()->size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].object.dump());
        const auto& got = (*parsed.result.value())[i];
        // Fields are compared one by one because == on scripts looks at the id alone and would
        // miss a wrong title.
        EXPECT_EQ(got.id, rows[i].expected.id);
        EXPECT_EQ(got.title, rows[i].expected.title);
        EXPECT_EQ(got.content, rows[i].expected.content);
        EXPECT_EQ(got.visibilityType, rows[i].expected.visibilityType);
    }
    // Scripts are the same script when their ids are.
    EXPECT_EQ(script(1, "a", "b"), script(1, "c", "d"));
    EXPECT_NE(script(1, "a", "b"), script(2, "a", "b"));
    // Two scripts without an id count as equal too, whatever they contain.
    EXPECT_EQ(script(std::nullopt, "a", "b"), script(std::nullopt, "c", "d"));
}

TEST_F(TeleprompterRequestsTest, StatusAnswersOfCreateAndEdit) {
    struct Case {
        json answer;
        // Distinguishes three outcomes: a success holding true, a success holding false, and an
        // error.
        std::optional<bool> success; // none: a failure
    };
    // Only the boolean true reads as true. The text "true" still gives a successful response, but
    // with the value false, while a status of false with a message becomes an error.
    const std::vector<Case> cases = {
        {{{"status", true}}, true},
        {{{"status", "true"}}, false},
        {{{"status", false}, {"message", "No."}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        // Set again for each case, before the request, so that the back end replies with this row.
        backend.answerJSON("POST", "/video_scripts", c.answer, 200, 1);
        auto answer = wait<bool>([&](auto done) { manager.createScript(script(std::nullopt, "t", "c"), done); });
        if (c.success) {
            ASSERT_TRUE(answer.result.value());
            EXPECT_EQ(*answer.result.value(), *c.success);
        } else {
            EXPECT_TRUE(answer.result.error());
        }
    }
}

// Against the local back end's own scripts: create, list, edit, delete; another user's token is
// refused. The list names nobody: the back end answers it for the account of its session.
TEST_F(TeleprompterRequestsTest, CreateListEditDeleteRoundTrip) {
    EXPECT_TRUE(list().empty());
    for (const auto& entry : {std::pair{"Intro", "Hello"}, std::pair{"Outro", "Bye"}}) {
        auto created =
            wait<bool>([&](auto done) { manager.createScript(script(std::nullopt, entry.first, entry.second), done); });
        ASSERT_TRUE(created.result.value());
        EXPECT_TRUE(*created.result.value());
    }
    // Scripts come back in the order they were created, which the indexes below rely on.
    auto scripts = list();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].title, "Intro");
    EXPECT_EQ(scripts[1].content, "Bye");
    // The id was given by the back end, as the scripts were created without one; the edit needs it
    // to name its script.
    ASSERT_TRUE(scripts[0].id);

    auto edited =
        wait<bool>([&](auto done) { manager.updateScript(script(scripts[0].id, "Intro 2", "Hello again"), done); });
    ASSERT_TRUE(edited.result.value());
    auto deleted = wait<bool>([&](auto done) { manager.deleteScript(*scripts[1].id, done); });
    ASSERT_TRUE(deleted.result.value());
    // Fetched anew, because the earlier copy does not change with the edit and the delete.
    scripts = list();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].title, "Intro 2");
    EXPECT_EQ(scripts[0].content, "Hello again");

    auto gone = wait<bool>([&](auto done) { manager.deleteScript(9999, done); });
    EXPECT_TRUE(gone.result.error()) << "a script that is not the user's";
    // The manager stays the same while the signed-in user changes, so the refusal shows that
    // credentials are taken at the time of each request.
    test::signInAs(prompterEmail, "not-the-token");
    auto refused = wait<bool>([&](auto done) { manager.createScript(script(std::nullopt, "T", "C"), done); });
    EXPECT_TRUE(refused.result.error());
}

} // namespace
} // namespace ov
