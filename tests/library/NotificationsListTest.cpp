// The in-app notifications list: the paging rules as a table (0, 9 and 10 notifications, the
// pull past the end), the view model's answers, and the list against a local back end (rows,
// next page, mark read, the link opened under the notification-link rule, empty and error states
// with "Retry"), with pictures.
#include "backend/BackendTestSupport.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/Screenshots.h"
#include "library/ListInput.h"
#include "library/NotificationsListViewController.h"
#include "library/NotificationsViewModel.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace ov::test {
namespace {

using Change = NotificationsPaging::Change;
using Outcome = NotificationsPaging::Outcome;

// The rule behind the table: from grows by the number of rows that came, and to is from + 10. An
// empty page moves neither. A page shorter than ten ends the paging.
TEST(NotificationsPagingTest, PagesMoveFromAndToOnlyWhenTheyAddRows) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pages; // (page count, list count after it)
        // What the last page alone led to; the outcomes of the pages before it are not compared.
        // Its flag is the opposite of hasMore in these rows.
        Outcome last;
        std::int64_t from, to;
        bool hasMore;
    };
    // Worked through for "then 3 more": ten rows bring from to 10, three more bring it to 13, and
    // to becomes 23. The rows to insert run from 10 up to, but not including, 13. An empty page
    // over existing rows reloads them; only an empty list shows the empty state.
    const std::vector<Case> cases = {
        {"no notifications", {{0, 0}}, {Change::showEmpty, 0, 0, true}, 0, 10, false},
        {"a first page of 9", {{9, 9}}, {Change::showList, 0, 0, true}, 9, 19, false},
        {"a first page of 10", {{10, 10}}, {Change::showList, 0, 0, false}, 10, 20, true},
        {"then 10 more", {{10, 10}, {10, 20}}, {Change::insertRows, 10, 20, false}, 20, 30, true},
        {"then 3 more", {{10, 10}, {3, 13}}, {Change::insertRows, 10, 13, true}, 13, 23, false},
        {"then nothing", {{10, 10}, {0, 10}}, {Change::reloadRows, 0, 0, true}, 10, 20, false},
    };
    for (const auto& c : cases) {
        NotificationsPaging paging;
        EXPECT_EQ(paging.from, 0);
        EXPECT_EQ(paging.to, 10);
        // A start value only, replaced by the first page.
        Outcome outcome{Change::showEmpty};
        for (const auto& [count, total] : c.pages) outcome = paging.pageArrived(count, total);
        EXPECT_EQ(outcome, c.last) << c.name;
        EXPECT_EQ(paging.from, c.from) << c.name;
        EXPECT_EQ(paging.to, c.to) << c.name;
        EXPECT_EQ(paging.hasMoreRows(), c.hasMore) << c.name;
    }
}

TEST(NotificationsPagingTest, TheNextPageIsAskedForOncePastTheEnd) {
    NotificationsPaging paging;
    // The position lies far past the end, so it is the missing full page that holds the request
    // back.
    EXPECT_FALSE(paging.shouldLoadMore(1000, 400, 50, 650)) << "nothing before a full page";
    paging.pageArrived(10, 10);
    // Rows 650 high, a 400-high view, 50 points of inset: 650 + 10 is the boundary.
    EXPECT_FALSE(paging.shouldLoadMore(310, 400, 50, 650)) << "exactly at the boundary";
    // 310.5 + 400 - 50 is 660.5, just over 660; the call before gave exactly 660. Answering true
    // also marks the load as in progress, so the call changes state.
    EXPECT_TRUE(paging.shouldLoadMore(310.5, 400, 50, 650)) << "beyond it";
    EXPECT_TRUE(paging.isLoadMoreInProgress());
    // 400 + 400 - 50 is 750, well past the boundary. Only the load in progress stops it.
    EXPECT_FALSE(paging.shouldLoadMore(400, 400, 50, 650)) << "not while the page loads";
    paging.pageArrived(0, 10);
    // The position is past the boundary again, but the empty page has ended the paging.
    EXPECT_FALSE(paging.shouldLoadMore(400, 400, 0, 650)) << "no more pages";
}

Notifications note(std::int64_t id, bool viewed = false) {
    Notifications n;
    n.id = id;
    n.message = "Note " + std::to_string(id);
    n.isViewed = viewed;
    return n;
}

// A successful answer with one page. Without info it says nothing about the unread count, so the
// count's observer stays quiet.
Response<std::vector<Notifications>> page(std::vector<Notifications> list, Dictionary info = Dictionary::object()) {
    return {Result<std::vector<Notifications>>::success(std::move(list)), std::nullopt, std::move(info), std::nullopt};
}

// Wraps a bare result, success or failure, in a response with no further information.
template <typename T> Response<T> answer(Result<T> result) {
    return {std::move(result), std::nullopt, Dictionary::object(), std::nullopt};
}

TEST(NotificationsViewModelTest, PagesMarksAndFailures) {
    NotificationsViewModel model;
    std::vector<std::size_t> pages;
    std::vector<std::int64_t> unread;
    std::vector<int> marked;
    std::vector<bool> allMarked;
    std::vector<OVError> errors;
    // The observers run later, from the event loop, while the model's own list changes at once.
    // That is why the vectors here are waited for and the notifications are not.
    model.notificationsBindable->observer = [&](const std::vector<Notifications>& p) { pages.push_back(p.size()); };
    model.notificationUnreadCountBindable->observer = [&](std::int64_t n) { unread.push_back(n); };
    model.markNotificationReadBindable->observer = [&](int row) { marked.push_back(row); };
    model.markAllNotificationsReadBindable->observer = [&](bool ok) { allMarked.push_back(ok); };
    model.errorBindable->observer = [&](const OVError& e) { errors.push_back(e); };

    // The last argument is where the page starts: 0 replaces the list, a higher one appends to it.
    // The list goes from 2 rows to 3, then back to 1.
    model.handleNotificationsResponse(page({note(1), note(2)}, {{"notifications", {{"unread_messages", 2}}}}), 0);
    model.handleNotificationsResponse(page({note(3)}), 2);
    model.handleNotificationsResponse(page({note(9)}), 0); // a first page again replaces the list
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 3; }));
    // Observers get the page that came and not the whole list: the second page reports 1 although
    // the list then held 3.
    EXPECT_EQ(pages, (std::vector<std::size_t>{2, 1, 1}));
    EXPECT_EQ(unread, std::vector<std::int64_t>{2}) << "only a page that says";
    ASSERT_EQ(model.notifications.size(), 1u);
    EXPECT_EQ(model.notifications[0].id, 9);
    // Appended after the one row left, so rows 0, 1 and 2 are the notes 9, 10 and 11.
    model.handleNotificationsResponse(page({note(10), note(11)}), 1);
    ASSERT_EQ(model.notifications.size(), 3u);

    // The last argument is the row in the list, not the id: row 1 is note 10.
    model.handleMarkReadResponse(answer(Result<bool>::success(false)), 1);
    EXPECT_FALSE(model.notifications[1].isViewed) << "a refusal leaves it unread";
    model.handleMarkReadResponse(answer(Result<bool>::success(true)), 1);
    EXPECT_TRUE(model.notifications[1].isViewed);
    // Only the accepted mark tells its observer; the refused one before it is not counted.
    ASSERT_TRUE(waitUntil([&] { return marked.size() == 1; }));
    EXPECT_EQ(marked[0], 1);

    model.handleMarkAllReadResponse(answer(Result<bool>::success(false)));
    EXPECT_FALSE(model.notifications[0].isViewed);
    model.handleMarkAllReadResponse(answer(Result<bool>::success(true)));
    for (const auto& n : model.notifications) EXPECT_TRUE(n.isViewed);
    ASSERT_TRUE(waitUntil([&] { return allMarked.size() == 2; }));
    // Unlike a single mark, marking all reports a refusal too, as false.
    EXPECT_EQ(allMarked, (std::vector<bool>{false, true}));

    const OVError busy("Server is busy", ErrorType::general, 0);
    model.handleNotificationsResponse(
        {Result<std::vector<Notifications>>::failure(busy), std::nullopt, Dictionary::object(), std::nullopt}, 3);
    // A failure of either kind of request arrives at the same error observer.
    model.handleMarkReadResponse(answer(Result<bool>::failure(busy)), 0);
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(model.notifications.size(), 3u) << "a failure changes nothing else";
    // The wait above ends with the second error. This gives a page or a mark sent by mistake time
    // to arrive before the counts are checked.
    spinEventLoop(std::chrono::milliseconds(20));
    // The three pages at the start and the one appended.
    EXPECT_EQ(pages.size(), 4u);
    EXPECT_EQ(marked.size(), 1u);
}

// --- The list against a local back end

nlohmann::json notifications(int count, int firstUnread = 0) {
    nlohmann::json list = nlohmann::json::array();
    // Two rows are unread, firstUnread and the one after it: with 0 these are rows 0 and 1, and
    // row 2 is the first one read. The ids start at 100, so an id cannot be confused with its row.
    for (int i = 0; i < count; ++i) {
        list.push_back({{"notification_id", 100 + i},
                        {"message", "Ada commented on \"Quarterly review " + std::to_string(i + 1) + "\""},
                        {"created_at", std::to_string(i + 1) + " hours ago"},
                        {"link", "https://app.example.com/video/view/" + std::to_string(i + 1) + "?c=1"},
                        {"viewed", i >= firstUnread + 2 || i < firstUnread},
                        {"type", 1 + i % 5}});
    }
    return list;
}

class NotificationsListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        // The host of the links in notifications(), which makes them the web app's own pages.
        setenv("OV_WEB_APP_HOST", "https://app.example.com", 1);
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a value left here would reach the tests
        // that follow.
        unsetenv("OV_WEB_APP_HOST");
        unsetenv("OV_BACKEND_URL");
    }

    void signIn(const nlohmann::json& list) {
        // The account goes in after the reset, which would otherwise take it away again. The
        // e-mail and token match those of the user below.
        useBackendAs(backend, "bell@x.io", "bell-token");
        backend.reset();
        backend.addAccount({{"email", "bell@x.io"}, {"authentication_token", "bell-token"}, {"notifications", list}});
    }

    std::unique_ptr<NotificationsListViewController> makeList() {
        NotificationsListActions actions;
        actions.openURL = [this](const std::string& url) { opened.push_back(url); };
        actions.hideMainWindow = [this] { ++hides; };
        // Read again at each call, so a test can sign the user out while the list is open.
        actions.currentUser = [this] { return user; };
        actions.close = [this] { ++closes; };
        // The view has no parent; the unique_ptr owns it.
        auto list = std::unique_ptr<NotificationsListViewController>(
            platform::makeView<NotificationsListViewController>(actions));
        list->show();
        QApplication::processEvents();
        return list;
    }

    // Returns the query fields of the calls to one path, in the order they came. What identifies
    // the user and the device is removed, so a test can compare the remaining fields exactly.
    std::vector<std::map<std::string, std::string>> requestsTo(const std::string& path) {
        std::vector<std::map<std::string, std::string>> out;
        for (const auto& r : backend.requests()) {
            if (r.path != path) continue;
            auto fields = r.queryFields();
            fields.erase("email");
            fields.erase("authentication_token");
            fields.erase("device");
            out.push_back(fields);
        }
        return out;
    }

    LocalBackend backend;
    // The same account as in signIn(), held by the app's side.
    std::optional<User> user = [] {
        User u;
        u.email = "bell@x.io";
        u.authToken = "bell-token";
        return u;
    }();
    std::vector<std::string> opened;
    int hides = 0, closes = 0;
};

TEST_F(NotificationsListViewTest, PagesOfTenThenMarkReadAndOpenTheLink) {
    signIn(notifications(13));
    // Thirteen makes one full page and a short one of three, which ends the paging.
    auto list = makeList();
    // The first page is asked for as the list opens, and its answer cannot have been handled yet.
    EXPECT_TRUE(list->activityIndicator()->isAnimating());
    ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 10; }));
    EXPECT_FALSE(list->activityIndicator()->isAnimating());
    EXPECT_TRUE(list->paging().hasMoreRows());
    const auto* first = list->rows()[0];
    EXPECT_EQ(first->titleLabel()->text(), "Ada commented on \"Quarterly review 1\"");
    EXPECT_EQ(first->timeStampLabel()->text(), "1 hours ago") << "as the back end wrote it";
    EXPECT_EQ(first->layer()->backgroundColor, platform::namedColorAsset("notifications_unread_background_color"));
    // Row 2 is the first one already read, so it has no background of its own.
    EXPECT_EQ(list->rows()[2]->layer()->backgroundColor, QColor(Qt::transparent));
    EXPECT_FALSE(first->thumbnailImageView()->image().isNull()) << "the type's icon";
    EXPECT_EQ(first->height(), NotificationsListViewController::rowHeight);
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*list, "notifications-list");

    pullPastTheEnd(*list->enclosingScrollView());
    // The first page's successor is still on its way, so this pull must not ask again. The
    // comparison of the requests below shows that it did not.
    pullPastTheEnd(*list->enclosingScrollView()); // once per end
    ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 13; }));
    EXPECT_FALSE(list->paging().hasMoreRows());
    EXPECT_EQ(list->rows()[12]->titleLabel()->text(), "Ada commented on \"Quarterly review 13\"");
    using Fields = std::map<std::string, std::string>;
    // The second call asks up to 20 although 13 exist: the window is always ten wide and does not
    // know the total.
    EXPECT_EQ(requestsTo("/notifications/show"),
              (std::vector<Fields>{{{"from", "0"}, {"to", "10"}}, {{"from", "10"}, {"to", "20"}}}));

    // A click marks it read and opens its link with the e-mail, never the token (the web app's
    // own https page), then the main window goes.
    click(*list->rows()[0]);
    ASSERT_EQ(opened.size(), 1u);
    // The link already has a query, so the e-mail is joined with & and its @ is written as %40.
    EXPECT_EQ(opened[0], "https://app.example.com/video/view/1?c=1&email=bell%40x.io");
    EXPECT_EQ(hides, 1);
    // The link opens at the click, but the row changes its colour only when the back end has
    // accepted the mark.
    ASSERT_TRUE(waitUntil([&] { return list->rows()[0]->layer()->backgroundColor == QColor(Qt::transparent); }));
    EXPECT_TRUE(list->viewModel().notifications[0].isViewed);
    // Row 0 carries the id 100.
    EXPECT_EQ(requestsTo("/notifications/mark_read"), (std::vector<Fields>{{{"notification_id", "100"}}}));

    // An already read one is marked again and opened again.
    click(*list->rows()[0]);
    EXPECT_EQ(opened.size(), 2u);
    // Opening is immediate and was checked at once; the request takes the way through the back end
    // and is waited for.
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/notifications/mark_read").size() == 2; }));

    click(*list->backButton());
    EXPECT_EQ(closes, 1);
}

TEST_F(NotificationsListViewTest, LinksThatAreNotOpened) {
    // One row for each reason a link may stay shut or be treated differently: no link, a scheme
    // that is not a web page, another host, and a record without an id.
    auto list_ = nlohmann::json::array({
        {{"notification_id", 1}, {"message", "no link"}, {"viewed", false}},
        {{"notification_id", 2}, {"message", "a script"}, {"link", "javascript:alert(1)"}},
        {{"notification_id", 3}, {"message", "elsewhere"}, {"link", "https://other.example.org/p?x=1"}},
        {{"message", "no id"}, {"link", "https://app.example.com/n"}},
    });
    signIn(list_);
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return list->rows().size() == 4; }));
    EXPECT_FALSE(list->paging().hasMoreRows()) << "a short first page never asks for more";
    // Neither click hides the main window, since that goes together with opening a link.
    for (int row : {0, 1}) list->selectRow(row);
    EXPECT_TRUE(opened.empty()) << "no link, or not a web page: nothing opens";
    EXPECT_EQ(hides, 0);
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/notifications/mark_read").size() == 2; })) << "still marked";
    list->selectRow(2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://other.example.org/p?x=1") << "another host gets no credentials";

    // A record without an id cannot be marked: the error state shows over the rows.
    list->selectRow(3);
    // This error comes without any earlier failure of the back end, whose answers have been good
    // so far.
    ASSERT_TRUE(waitUntil([&] { return list->showsNoData(); }));
    EXPECT_EQ(list->rows().size(), 4u);
    // The link of the record without an id was opened all the same; only the marking failed.
    EXPECT_EQ(opened.size(), 2u);

    // Nobody signed in: nothing opens.
    user.reset();
    // The same row opened its link a few lines above, so the missing user is the only difference.
    list->selectRow(2);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(NotificationsListViewTest, EmptyAndErrorStatesWithRetry) {
    signIn(nlohmann::json::array());
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return list->showsNoData(); }));
    EXPECT_TRUE(list->rows().empty());
    EXPECT_FALSE(list->paging().hasMoreRows());
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*list, "notifications-empty");

    // A failed first page, then "Retry" asks for the same page again.
    signIn(notifications(12));
    // The status is 200, so the failure is told by the body alone. The last argument limits this
    // answer to one request, which lets the retry get the real list.
    backend.answerJSON("GET", "/notifications/show", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    // A second list beside the first, since the first page is asked for when a list opens.
    auto failing = makeList();
    ASSERT_TRUE(waitUntil([&] { return failing->showsNoData(); }));
    // Checked before the click below relies on it.
    ASSERT_TRUE(failing->noDataView()->actionButton());
    EXPECT_FALSE(failing->activityIndicator()->isAnimating());
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*failing, "notifications-error");
    failing->noDataView()->actionButtonClicked();
    // The retry brings the full first page; two of the twelve rows remain for the next one.
    ASSERT_TRUE(waitUntil([&] { return failing->rows().size() == 10; }));
    EXPECT_FALSE(failing->showsNoData());

    // A failed next page: "Retry" asks for the same page and appends it.
    backend.answerJSON("GET", "/notifications/show", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    pullPastTheEnd(*failing->enclosingScrollView());
    ASSERT_TRUE(waitUntil([&] { return failing->showsNoData(); }));
    EXPECT_EQ(failing->rows().size(), 10u) << "the rows stay beneath";
    failing->noDataView()->actionButtonClicked();
    // 10 + 2: the retried page was appended and did not replace the rows shown.
    ASSERT_TRUE(waitUntil([&] { return failing->rows().size() == 12; }));
    EXPECT_FALSE(failing->showsNoData());
    const auto shows = requestsTo("/notifications/show");
    // Guards the index size() - 2 in the next check.
    ASSERT_GE(shows.size(), 2u);
    EXPECT_EQ(shows[shows.size() - 2], shows.back()) << "the same from and to again";
    // The failed page left from at 10. Had it moved, the retry would have skipped the last two
    // rows.
    EXPECT_EQ(shows.back().at("from"), "10");

    // A page handed over just before the list goes never reaches it.
    failing->viewModel().handleNotificationsResponse(page({note(1)}), 0);
    // The page is waiting in the event loop at this moment, as observers are told later, so the
    // list is destroyed before the delivery.
    failing.reset();
    // Lets that delivery come due. Nothing is compared: the test passes if it does not touch the
    // destroyed list.
    spinEventLoop(std::chrono::milliseconds(50));
}

} // namespace
} // namespace ov::test
