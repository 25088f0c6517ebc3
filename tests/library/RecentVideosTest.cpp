// The recent videos list: its states as a table, the browser pages it opens, and the list view
// against a local back end (loading, list, empty, error, "Go to library", the "Link copied"
// message), with pictures of each state.
#include "backend/BackendTestSupport.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/Screenshots.h"
#include "library/RecentVideosListView.h"
#include "library/RecentVideosModel.h"
#include "platform/AppSettings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>

namespace ov::test {
namespace {

// Checks the list's rules on the bare model first, then the same rules through the whole view. The
// model tests hand pages and errors to a RecentVideosListModel and read back its state, rows and
// no-data content. The view tests let the view make its own requests, while its actions only write
// into the fixture's records. Both kinds depend on reload() putting the model back to loading at
// once; the view tests wait for it to leave that state before they look at anything else.
// OV_WEB_APP_HOST belongs to the whole process, so a test that sets it also removes it.
Video video(std::int64_t id, bool isImage = false) {
    Video v;
    v.id = id;
    v.name = "Video " + std::to_string(id);
    v.isImage = isImage;
    return v;
}

// Videos get the ids 1 to count and the images, added last, the ids from 1000, so the two ranges
// stay apart for counts below 1000. videos(19, 1) gives 1 to 19 and then 1000.
std::vector<Video> videos(int count, int images = 0) {
    std::vector<Video> list;
    for (int i = 0; i < count; ++i) list.push_back(video(i + 1));
    for (int i = 0; i < images; ++i) list.push_back(video(1000 + i, true));
    return list;
}

TEST(RecentVideosListModelTest, StatesAndGoToLibrary) {
    using State = RecentVideosListModel::State;
    struct Case {
        const char* name;
        std::vector<Video> page;
        State state;
        // What is left once the images are dropped, not the size of the page.
        std::size_t rows;
        bool goToLibrary;
    };
    // The button depends on the videos that remain, with 20 as the limit. A page of 19 videos and
    // one image holds 20 items but gives 19 rows and no button, while 25 videos show that the test
    // is "at least 20", not "exactly 20".
    const std::vector<Case> cases = {
        {"no videos", {}, State::empty, 0, false},
        {"only images", videos(0, 3), State::empty, 0, false},
        {"one video", videos(1), State::list, 1, false},
        {"19 videos", videos(19), State::list, 19, false},
        {"20 videos", videos(20), State::list, 20, true},
        {"20 items of which one an image", videos(19, 1), State::list, 19, false},
        {"25 videos", videos(25), State::list, 25, true},
    };
    for (const auto& c : cases) {
        // A fresh model for each case, so that its starting state is checked as well and no rows
        // carry over from the case before.
        RecentVideosListModel model;
        EXPECT_EQ(model.state(), State::loading);
        EXPECT_FALSE(model.showsGoToLibrary());
        model.videosArrived(c.page);
        EXPECT_EQ(model.state(), c.state) << c.name;
        EXPECT_EQ(model.videos().size(), c.rows) << c.name;
        EXPECT_EQ(model.showsGoToLibrary(), c.goToLibrary) << c.name;
        // No case here fails to load, so only the empty state may offer no-data content; the error
        // state has its own checks in NoDataTexts.
        EXPECT_EQ(model.noData().has_value(), c.state == State::empty) << c.name;
        // Rows and button must go as soon as the reload starts, without waiting for the new
        // answer.
        model.reload();
        EXPECT_EQ(model.state(), State::loading) << c.name;
        EXPECT_TRUE(model.videos().empty()) << c.name;
        EXPECT_FALSE(model.showsGoToLibrary()) << c.name;
    }
}

TEST(RecentVideosListModelTest, NoDataTexts) {
    RecentVideosListModel model;
    model.videosArrived({});
    // One comparison covers picture, text and button title, down to the space after the line
    // break.
    EXPECT_EQ(*model.noData(),
              (RecentVideosListModel::NoData{
                  "Empty-state",
                  "You haven't recorded any videos yet.\n Click on start recording to record your first video!",
                  "Start Recording"}));
    model.reload();
    // A missing network gets a picture of its own; the text is the error's description, passed on
    // unchanged.
    model.loadFailed(OVError("The Internet connection appears to be offline.", ErrorType::noNetwork, -1009));
    EXPECT_EQ(*model.noData(),
              (RecentVideosListModel::NoData{"internet", "The Internet connection appears to be offline.", "Retry"}));
    model.reload();
    // An error of another kind falls back to the general picture but still brings its own text.
    model.loadFailed(OVError::dataError());
    EXPECT_EQ(model.noData()->imageName, "Something-went-wrong");
    EXPECT_EQ(model.noData()->text, OVError::dataError().localizedDescription);

    // A video with neither name nor date: the title is absent rather than an empty string, and the
    // description stops after its fixed words.
    Video bare;
    EXPECT_FALSE(RecentVideosListModel::rowTitle(bare).has_value()) << "the row keeps its own title";
    EXPECT_EQ(RecentVideosListModel::rowDescription(bare), "Recorded on ");
    bare.createdAt = "2026-12-16T10:00:00Z";
    EXPECT_EQ(RecentVideosListModel::rowDescription(bare), "Recorded on 2026-12-16T10:00:00Z");
}

TEST(RecentVideosListModelTest, BrowserPagesCarryTheEmailAndNoToken) {
    // The host ends in a slash here and has none in the view tests below. Both must give links
    // with a single slash before "video".
    setenv("OV_WEB_APP_HOST", "https://app.example.com/", 1);
    User user;
    // The plus sign has to be encoded as %2B, because a bare plus in a query is commonly read as a
    // space and the page would get another address.
    user.email = "ada+1@x.io";
    // The token is set so that the exact comparisons below would fail if it found its way into a
    // link.
    user.authToken = "secret-token";
    EXPECT_EQ(BrowserPages::videoPage(42, user), "https://app.example.com/video/view/42?email=ada%2B1%40x.io");
    EXPECT_EQ(BrowserPages::libraryPage(user), "https://app.example.com/video/library?email=ada%2B1%40x.io");
    EXPECT_FALSE(BrowserPages::videoPage(std::nullopt, user)) << "no id";
    EXPECT_FALSE(BrowserPages::libraryPage(std::nullopt)) << "nobody signed in";
    unsetenv("OV_WEB_APP_HOST");
}

// The date as the back end sends it (ISO 8601, one long word) shows whole in each row.
void expectDatesWhole(const std::vector<RecentVideosItemView*>& rows) {
    for (const auto* row : rows) {
        const QLabel* label = row->descriptionLabel();
        const QString shown = label->text();
        QString visible = shown;
        // The label's text holds zero-width spaces, which let the long date break across lines.
        // They are taken out before the text is compared with the model's.
        visible.remove(QChar(0x200B));
        EXPECT_EQ(visible.toStdString(), RecentVideosListModel::rowDescription(row->video()));
        // Measures the text wrapped at the label's present width, with 1000 as ample height. A
        // piece that cannot be broken makes the result wider than the label, and too many lines
        // make it higher. The label must already have its final size, so callers let the event
        // loop run first.
        const QRect needed =
            label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, shown);
        EXPECT_LE(needed.width(), label->width()) << shown.toStdString() << " is cut at the right";
        EXPECT_LE(needed.height(), label->height()) << shown.toStdString() << " is cut at the bottom";
    }
}

// --- The list view against a local back end

class RecentVideosListViewTest : public SignedInBackendTest {
protected:
    // addVideos and the expected links repeat this email; change them together, or the list comes
    // back empty.
    RecentVideosListViewTest() : SignedInBackendTest("recent@x.io", "recent-token") {}

    // Titles count up in the order of adding, so the highest number is the newest video.
    void addVideos(int count) {
        for (int i = 0; i < count; ++i) {
            backend.addLibraryVideo(
                {{"email", "recent@x.io"}, {"title", "Recording " + std::to_string(i + 1)}, {"rendered", true}});
        }
    }

    // A list whose actions are recorded; the requests are the real ones.
    std::unique_ptr<RecentVideosListView> makeList() {
        RecentVideosActions actions;
        actions.openPreview = [this](const Video& v) { previews.push_back(v); };
        actions.openURL = [this](const std::string& url) { opened.push_back(url); };
        actions.hideMainWindow = [this] { ++hides; };
        // Each call is recorded, even for a video without a link. The result tells the view
        // whether there is anything to announce.
        actions.copyLink = [this](const Video& v) {
            copied.push_back(v);
            return v.url.has_value();
        };
        actions.startRecording = [this] { ++recordings; };
        // The actions hold a pointer to the fixture, so a list must not outlive its test. The
        // tests keep it in a local variable, which goes first.
        auto list = std::make_unique<RecentVideosListView>(actions);
        // The button's expected geometry in GoToLibraryUnderAFullPage is worked out from this
        // size.
        list->resize(420, 449);
        list->show();
        return list;
    }

    // True for list, empty and error alike, so a test still has to check which of them it got.
    static bool settled(const RecentVideosListView& list) {
        return list.model().state() != RecentVideosListModel::State::loading;
    }

    std::vector<Video> previews;
    std::vector<std::string> opened;
    std::vector<Video> copied;
    int hides = 0, recordings = 0;
};

TEST_F(RecentVideosListViewTest, ListsTheNewestFirstWithItsRowTexts) {
    addVideos(3);
    auto list = makeList();
    // The event loop has not run since the list was made, so the first request is still open here.
    EXPECT_TRUE(list->activityIndicator()->isVisible()) << "loading";
    EXPECT_TRUE(list->rows().empty());
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    ASSERT_EQ(list->model().state(), RecentVideosListModel::State::list);
    // Lets the rows get their final sizes before the labels are measured.
    spinEventLoop(std::chrono::milliseconds(50));
    const auto rows = list->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->titleLabel()->text(), "Recording 3") << "the newest at the top";
    EXPECT_TRUE(rows[0]->descriptionLabel()->text().startsWith("Recorded on 20"));
    expectDatesWhole(rows);
    EXPECT_FALSE(list->activityIndicator()->isVisible());
    // The button may not exist yet or may be hidden; both are right for a short page.
    EXPECT_TRUE(!list->seeAllVideosButton() || !list->seeAllVideosButton()->isVisible());
    // The thumbnails arrive from the back end.
    EXPECT_TRUE(waitUntil([&] { return !rows[2]->thumbnailImageView()->image().isNull(); }));
    spinEventLoop(std::chrono::milliseconds(100));
    saveScreenshot(*list, "recent-videos-list");

    const auto& requests = backend.requests();
    // Looked up by path, not position, since the thumbnails come from the same back end.
    const auto page =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == "/video/all_videos/0"; });
    ASSERT_NE(page, requests.end());
    EXPECT_EQ(page->method, "GET");
}

TEST_F(RecentVideosListViewTest, GoToLibraryUnderAFullPage) {
    addVideos(20);
    setenv("OV_WEB_APP_HOST", "https://app.example.com", 1);
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    EXPECT_EQ(list->rows().size(), 20u);
    spinEventLoop(std::chrono::milliseconds(50));
    // A full page scrolls: the scroll bar takes its share of the rows' width.
    expectDatesWhole(list->rows());
    ASSERT_TRUE(list->seeAllVideosButton());
    EXPECT_TRUE(list->seeAllVideosButton()->isVisible());
    // A strip along the bottom over the full width: 449 less 40 puts its top at 409.
    EXPECT_EQ(list->seeAllVideosButton()->geometry(), QRect(0, 449 - 40, 420, 40));
    saveScreenshot(*list, "recent-videos-go-to-library");
    list->goToLibraryButtonClicked();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://app.example.com/video/library?email=recent%40x.io");
    // A reload takes it away until the page is back.
    list->reload();
    // Checked without running the event loop, so it is the reload itself that hides the button and
    // not the answer.
    EXPECT_FALSE(list->seeAllVideosButton()->isVisible());
    unsetenv("OV_WEB_APP_HOST");
}

TEST_F(RecentVideosListViewTest, EmptyStateInvitesARecording) {
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    EXPECT_EQ(list->model().state(), RecentVideosListModel::State::empty);
    ASSERT_TRUE(list->noDataView());
    EXPECT_TRUE(list->noDataView()->isVisible());
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*list, "recent-videos-empty");
    ASSERT_TRUE(list->noDataView()->actionButton());
    list->noDataView()->actionButtonClicked();
    EXPECT_EQ(recordings, 1);
}

TEST_F(RecentVideosListViewTest, ErrorStateRetriesTheSameRequest) {
    // The failure is in the body, as the HTTP status is 200. The final 1 limits this answer to one
    // request, so the retry gets the real list.
    backend.answerJSON("GET", "/video/all_videos/0", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    addVideos(1);
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    ASSERT_EQ(list->model().state(), RecentVideosListModel::State::error);
    EXPECT_EQ(list->model().noData()->text, "Server is busy");
    EXPECT_EQ(list->model().noData()->imageName, "Something-went-wrong");
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*list, "recent-videos-error");

    list->noDataView()->actionButtonClicked(); // "Retry"
    // The retry returns to loading at once; otherwise the next wait would end on the old error
    // state.
    EXPECT_EQ(list->model().state(), RecentVideosListModel::State::loading);
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    EXPECT_EQ(list->model().state(), RecentVideosListModel::State::list);
    EXPECT_FALSE(list->noDataView()->isVisible());
}

TEST_F(RecentVideosListViewTest, AnAnswerWithoutLibrariesIsADataError) {
    // A status of true is not enough: without the list of videos the answer counts as broken, not
    // as an empty library.
    backend.answerJSON("GET", "/video/all_videos/0", {{"status", true}});
    auto list = makeList();
    ASSERT_TRUE(waitUntil([&] { return settled(*list); }));
    EXPECT_EQ(list->model().state(), RecentVideosListModel::State::error);
    EXPECT_EQ(list->model().noData()->text, OVError::dataError().localizedDescription);
}

TEST_F(RecentVideosListViewTest, OpeningAVideo) {
    setenv("OV_WEB_APP_HOST", "https://app.example.com", 1);
    auto list = makeList();
    Video withPreview = video(7);
    // The preview address decides the way: with it the video goes to openPreview and the main
    // window hides, without it the browser page is used.
    withPreview.preview_video_url = "https://cdn.example.com/7.mp4";
    list->openVideo(withPreview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(hides, 1) << "the main window goes";
    EXPECT_TRUE(opened.empty());

    list->openVideo(video(8)); // no quick preview: its page in the browser
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://app.example.com/video/view/8?email=recent%40x.io");
    EXPECT_EQ(opened[0].find("recent-token"), std::string::npos) << "no token in a browser link";
    list->openVideo(Video{}); // no id: nothing opens
    EXPECT_EQ(opened.size(), 1u);
    unsetenv("OV_WEB_APP_HOST");
}

TEST_F(RecentVideosListViewTest, LinkCopiedMessageStaysTwoSecondsAfterTheLastCopy) {
    auto list = makeList();
    Video v = video(3);
    v.url = "https://share.example.com/3";
    list->copyLink(v);
    ASSERT_TRUE(list->linkCopiedToClipboardInfoMessageView());
    QTimer* timer = list->copyLinkViewTimer();
    ASSERT_TRUE(timer && timer->isActive());
    EXPECT_EQ(timer->interval(), RecentVideosListView::linkCopiedMessageMs);
    // The opacity need not have reached its end value when copyLink returns, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return list->linkCopiedMessageOpacity() == 1.0; }));
    saveScreenshot(*list, "recent-videos-link-copied");

    // Uses up part of the time, so that a restart shows clearly: of two seconds at most about 1700
    // ms are left before the second copy, and nearly 2000 ms after it.
    spinEventLoop(std::chrono::milliseconds(300));
    const int leftBefore = timer->remainingTime();
    list->copyLink(v); // a second copy within the two seconds starts them again
    EXPECT_GT(timer->remainingTime(), leftBefore);
    EXPECT_EQ(copied.size(), 2u);

    // Restarts the view's own timer with 1 ms, which takes the normal path for hiding the message
    // without waiting two seconds.
    timer->start(1); // the time is up
    EXPECT_TRUE(waitUntil([&] { return list->linkCopiedMessageOpacity() == 0.0; }));

    // A video without a link copies nothing and shows nothing.
    list->copyLink(video(4));
    // The copy action returned false for the missing link, so the timer was not started again.
    EXPECT_FALSE(timer->isActive());
}

} // namespace
} // namespace ov::test
