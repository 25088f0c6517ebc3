/*
 * Checks the notification requests in both directions: the query fields each call sends, and how
 * the answer becomes a value or a typed error. The fixture signs in one fixed user, and
 * onlyRequest checks what was sent: it expects a single request, verifies and strips the default
 * fields, then clears the log so that a test can go through several requests in a row. A separate
 * test, which needs no server, covers how a notification's link becomes the address to open.
 */
#include "BackendTestSupport.h"
#include "backend/NotificationsRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <variant>

namespace ov {
namespace {

using NoteOutcome = std::variant<std::string, ProductURLError>;

// The address, or the error.
NoteOutcome outcome(const ProductURLResult& result) {
    // value() is null for a failure, in which case error() is dereferenced, so exactly one of the
    // two must be set. Folding both into one variant lets a table compare addresses and errors
    // with a single check.
    if (const auto* address = result.value()) return *address;
    return *result.error();
}

using nlohmann::json;
using Fields = std::map<std::string, std::string>;

const std::string noteEmail = "note@x.io";
const std::string noteToken = "tok-note";

class NotificationsRequestsTest : public test::SignedInBackendTest {
protected:
    // The base class signs in with the same two constants that onlyRequest later looks for in the
    // query.
    NotificationsRequestsTest() : SignedInBackendTest(noteEmail, noteToken) {}

    // The query of the only request the back end received, without the default parameters.
    Fields onlyRequest(const std::string& path) {
        const auto log = backend.requests();
        EXPECT_EQ(log.size(), 1u);
        // The size check above is non-fatal because this function returns a value, so this return
        // is what keeps log[0] from reading an empty log.
        if (log.empty()) return {};
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].path, path);
        // A copy that can be edited. Looking up a missing key inserts an empty value, so an absent
        // default shows up as a failed comparison.
        auto fields = log[0].queryFields();
        EXPECT_EQ(fields["email"], noteEmail);
        EXPECT_EQ(fields["authentication_token"], noteToken);
        fields.erase("email");
        fields.erase("authentication_token");
        // Removed without a check on its value. The caller can then compare the whole map, which
        // also reveals a field that should not have been sent.
        fields.erase("device");
        // Without this, the next call in the same test would find two entries.
        backend.clearRequests();
        return fields;
    }

    NotificationsRequestManager manager;
};

TEST_F(NotificationsRequestsTest, APageOfNotificationsIsReadLeniently) {
    // The first record has every field; the second has just an id given as text and a type, which
    // shows what each missing field turns into.
    backend.answerJSON("GET", "/notifications/show",
                       {{"status", true},
                        {"notifications",
                         {{"data",
                           {{{"notification_id", 7},
                             {"message", "Ada commented"},
                             {"created_at", "2 hours ago"},
                             {"image", "https://cdn.example/t.png"},
                             {"link", "https://app.example/v/1"},
                             {"viewed", false},
                             {"type", 1}},
                            {{"notification_id", "8"}, {"type", 21}}}}}}},
                       200, 1);
    auto page = wait<std::vector<Notifications>>([&](auto done) { manager.fetchNotifications(0, 10, done); });
    EXPECT_EQ(onlyRequest("/notifications/show"), (Fields{{"from", "0"}, {"to", "10"}}));
    ASSERT_TRUE(page.result.isSuccess());
    const auto& records = *page.result.value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, 7);
    EXPECT_EQ(records[0].message, "Ada commented");
    EXPECT_EQ(records[0].createdAt, "2 hours ago");
    EXPECT_EQ(records[0].thumbnail, "https://cdn.example/t.png");
    EXPECT_FALSE(records[0].isViewed);
    // Type 1 has a name, while type 21 in the second record has none and gives an empty text
    // instead of an error.
    EXPECT_EQ(records[0].typeName(), "comment");
    EXPECT_EQ(records[1].id, std::nullopt) << "an id given as text is no id";
    EXPECT_TRUE(records[1].isViewed) << "no \"viewed\": viewed";
    EXPECT_EQ(records[1].typeName(), "");

    // An empty page is a success; entries that are not a list of records are a data error.
    for (const auto& [data, succeeds] :
         std::vector<std::pair<json, bool>>{{json::array(), true}, {json("x"), false}, {json::array({1, 2}), false}}) {
        // Three rounds: an empty list succeeds, the text "x" is no list, and [1, 2] is a list
        // whose entries are not records. The last two fail as a whole page rather than giving an
        // empty one.
        backend.answerJSON("GET", "/notifications/show", {{"status", true}, {"notifications", {{"data", data}}}}, 200,
                           1);
        auto answer = wait<std::vector<Notifications>>([&](auto done) { manager.fetchNotifications(10, 20, done); });
        EXPECT_EQ(answer.result.isSuccess(), succeeds) << data.dump();
        if (!succeeds) {
            // Looked at for failures only, since a success has no error to point to.
            EXPECT_EQ(answer.result.error()->type, ErrorType::dataParsing);
        }
    }
}

TEST_F(NotificationsRequestsTest, MarkingReadAndTheTokenReportOnTheWire) {
    // The local back end's own answer: {"status": "success"}.
    auto all = wait<bool>([&](auto done) { manager.markAllAsRead(done); });
    EXPECT_EQ(onlyRequest("/notifications/mark_read"), (Fields{{"all", "true"}}));
    ASSERT_TRUE(all.result.isSuccess());
    EXPECT_TRUE(*all.result.value());

    Notifications note;
    note.id = 42;
    // The request still succeeds with this answer. Success of the call and the boolean inside it
    // are separate, so a caller has to look at both.
    backend.answerJSON("GET", "/notifications/mark_read", {{"status", "done"}});
    auto one = wait<bool>([&](auto done) { manager.markAsRead(note, done); });
    EXPECT_EQ(onlyRequest("/notifications/mark_read"), (Fields{{"notification_id", "42"}}));
    ASSERT_TRUE(one.result.isSuccess());
    EXPECT_FALSE(*one.result.value()) << "a status other than \"success\" is false";

    // Without an id nothing is sent.
    auto refused = wait<bool>([&](auto done) { manager.markAsRead(Notifications{}, done); });
    EXPECT_FALSE(refused.result.isSuccess());
    EXPECT_TRUE(backend.requests().empty());

    // The first report sends the new token as the old one; sign-out sends an empty new token.
    manager.updateTokenInfo(std::nullopt, "t1");
    // updateTokenInfo is given no completion, so the entry in the server's log is the sign to wait
    // for. onlyRequest clears the log afterwards, which lets the same condition work for the
    // second report.
    ASSERT_TRUE(test::waitUntil([&] { return !backend.requests().empty(); }));
    EXPECT_EQ(onlyRequest("/notifications/update_token_info"), (Fields{{"old_token", "t1"}, {"new_token", "t1"}}));
    manager.updateTokenInfo("t1", "");
    ASSERT_TRUE(test::waitUntil([&] { return !backend.requests().empty(); }));
    EXPECT_EQ(onlyRequest("/notifications/update_token_info"), (Fields{{"old_token", "t1"}, {"new_token", ""}}));
}

// Only the web application's own pages learn who the user is, by e-mail (encoded once); no link
// carries the token.
TEST(NotificationLink, OnlyTheWebApplicationsHttpsPagesGetTheUsersEmail) {
    // The host that decides which links count as the web application's own; the table below is
    // written around it.
    test::ScopedEnv web("OV_WEB_APP_HOST", "https://app.example.com");
    User user;
    user.email = "ada+1@x.io";
    // The user holds a token so that the exact comparisons below would fail if it got into an
    // address.
    user.authToken = "tok";
    // The plus sign becomes %2B and the at sign %40. Encoding a second time would turn %2B into
    // %252B and break the match.
    const std::string signIn = "email=ada%2B1%40x.io";
    struct Case {
        std::optional<std::string> link;
        NoteOutcome expected;
    };
    // The host is compared without regard to case, and the e-mail goes in before the fragment,
    // after an ampersand if there is a query already. Another port, plain http, a longer host
    // name, our host appearing only in the query, or a user name before the host leave the link
    // unchanged. Other schemes, plain text and a missing link are errors.
    const std::vector<Case> cases = {
        {"https://app.example.com/video/1", "https://app.example.com/video/1?" + signIn},
        {"https://APP.example.com/v?a=1#c", "https://APP.example.com/v?a=1&" + signIn + "#c"},
        {"https://app.example.com:8443/v", "https://app.example.com:8443/v"},
        {"http://app.example.com/v", "http://app.example.com/v"},
        {"https://app.example.com.evil.io/v", "https://app.example.com.evil.io/v"},
        {"https://evil.io/?next=https://app.example.com", "https://evil.io/?next=https://app.example.com"},
        {"https://user@app.example.com/v", "https://user@app.example.com/v"},
        {"javascript:alert(1)", ProductURLError::invalidReportURL},
        {"file:///etc/passwd", ProductURLError::invalidReportURL},
        {"not a link", ProductURLError::invalidReportURL},
        {std::nullopt, ProductURLError::invalidReportURL},
    };
    for (const auto& c : cases) {
        Notifications note;
        note.link = c.link;
        EXPECT_EQ(outcome(NotificationsRequestManager::productReportURL(note, user)), c.expected)
            << c.link.value_or("none");
    }
    // The same host as in the table, but with no user there is no e-mail to add. The result is an
    // error and not the bare link.
    Notifications ours;
    ours.link = "https://app.example.com/v";
    EXPECT_EQ(outcome(NotificationsRequestManager::productReportURL(ours, std::nullopt)),
              NoteOutcome(ProductURLError::invalidCredentials));
}

} // namespace
} // namespace ov
