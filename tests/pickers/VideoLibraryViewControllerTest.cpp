/*
 * Shows the library picker in a 650 x 650 host and drives it with clicks, keys and pulls, checking
 * its cells, sheets, alerts and what it hands back. make() builds a picker that may still be
 * loading, while open() also waits for its first items. The picker reports to TemplateScreen,
 * which keeps the calls in order, and its alerts go to a recorder that answers at once. Some tests
 * use the back end's own library and others queue answers, which are used up in order. What was
 * asked, and how often, is read from the request log.
 */
#include "Tessakit/Localized.h"
#include "foundation/controls/Screenshots.h"
#include "library/ImageManager.h"
#include "library/ListInput.h"
#include "library/VideoLibraryGrid.h"
#include "pickers/PickerTestSupport.h"
#include "pickers/TemplatePickers.h"
#include "pickers/VBGFilterVc.h"
#include "pickers/VBGSearchVc.h"
#include "pickers/VideoLibraryViewController.h"
#include "platform/ui/ImageAssets.h"
#include "templates/VideoTemplatesMergeViewController.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using json = nlohmann::json;
using Mode = LibraryListing::Mode;

// Used for the sign-in and for addLibraryVideo(), so that an added video belongs to the signed-in
// user.
const std::string pickerEmail = "library-picker@x.io";

// Plays the screen that opened the picker, in both delegate roles: imported picks and applied
// backgrounds. The delegate call for a pick adds a mark to events, and a test can let the picker's
// handler add its own, which makes the order of the two comparable.
class TemplateScreen final : public TemplateDelegate, public BackDel {
public:
    struct Selected {
        bool isImage;
        std::string address;
        std::int64_t id;
        std::int64_t assetType;
    };
    void didSelectLibraryVideo(bool isImage, const std::string& address, const Video& item,
                               std::int64_t assetType) override {
        // An item without an id is recorded as 0.
        selected.push_back({isImage, address, item.id.value_or(0), assetType});
        events.push_back("delegate");
    }
    void didApplyVirtualBackground(const std::string& source, const std::string& assetID,
                                   std::int64_t background) override {
        applied.push_back({source, assetID, background});
    }
    std::vector<Selected> selected;
    // Source address, id of the video as text, and id of the background, in the order of the
    // callback's arguments.
    std::vector<std::tuple<std::string, std::string, std::int64_t>> applied;
    std::vector<std::string> events;
};

// The two texts of one alert; the hook in make() does not keep the buttons.
struct PickerAlertCall {
    QString message;
    QString informative;
};

class VideoLibraryViewControllerTest : public SignedInBackendTest {
protected:
    VideoLibraryViewControllerTest() : SignedInBackendTest(pickerEmail, "tok-library-picker") {}
    void SetUp() override {
        SignedInBackendTest::SetUp();
        // The table name is a global that texts are looked up through. TearDown puts the default
        // back, so tests that follow in the same process do not inherit this one.
        Tessakit::localised.fileName = Tessakit::applicationTableName;
    }
    void TearDown() override {
        // Goes first, while the host, the delegates and the session still exist. Deleting it also
        // removes it from host's children, so host does not delete it a second time.
        delete picker;
        Tessakit::localised.fileName = Tessakit::defaultTableName;
        SignedInBackendTest::TearDown();
    }
    // A picture once the thumbnails have come.
    void picture(QWidget& widget, const std::string& name) {
        // Thumbnails arrive on their own after the items, so a picture taken at once could lack
        // them. The result is not asserted: after a timeout the picture is still saved.
        waitUntil([] { return ImageManager::shared().pendingCount() == 0; });
        saveScreenshot(widget, name);
    }

    // A picker of that mode over the host, not waited for.
    void make(Mode mode) {
        // Lets one test make several pickers in turn; the old one is gone before the next is built
        // over the same host. On the first call the pointer is null and nothing happens.
        delete picker;
        host.resize(650, 650);
        picker = platform::makeView<VideoLibraryViewController>(mode, &host);
        picker->delegate = &screen;
        picker->backdelegate = &screen;
        // Answers at once in place of a dialog, which would block the test until someone clicked.
        picker->runAlert = [this](const QString& m, const QString& i, const QStringList&) {
            alerts.push_back({m, i});
            return 1000;
        };
        // Fills the host, so the positions of the sheets can be worked out from 650 x 650.
        picker->setGeometry(host.rect());
        picker->show();
        host.show();
    }
    // A picker of that mode once its first page shows.
    void open(Mode mode) {
        make(mode);
        // Waits for items as well as for the end of loading, so it suits lists that have some;
        // tests with an empty first page call make() and do their own waiting.
        ASSERT_TRUE(waitUntil([&] { return !picker->isLoading() && !picker->viewModel().totalVideos.empty(); }));
    }
    // The offsets in the order they were asked. The length of the result also shows whether a page
    // was asked twice.
    std::vector<std::string> listingOffsets() {
        std::vector<std::string> offsets;
        for (auto& r : requestsTo(backend, "/video/get_all_videos")) offsets.push_back(r.queryFields()["offset"]);
        return offsets;
    }
    void click(QWidget* widget) {
        // On a null widget this leaves the helper before the pointer is used; the test that called
        // it goes on.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // True at once when nothing is loading, so it belongs after an action that has already started
    // a request.
    bool settled() {
        return waitUntil([&] { return !picker->isLoading(); });
    }

    QWidget host;
    VideoLibraryViewController* picker = nullptr;
    TemplateScreen screen;
    std::vector<PickerAlertCall> alerts;
};

TEST_F(VideoLibraryViewControllerTest, BackgroundsAreChosenThenAppliedToTheCardsVideo) {
    const auto video = backend.addLibraryVideo({{"email", pickerEmail}, {"title", "Card clip"}, {"rendered", true}});
    const std::int64_t asset = video["id"].get<std::int64_t>();
    make(Mode::virtualBackground);
    picker->virtualassetId = asset;
    // No answer is queued in this test: the four backgrounds are the back end's own.
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 4; }));
    // The name comes from the category list, which is a request of its own, so it needs a separate
    // wait.
    ASSERT_TRUE(waitUntil([&] { return picker->categoriesButton()->label()->text() == "Backgrounds"; }))
        << "the default category of the masked answer";
    EXPECT_TRUE(picker->filterView()->isVisible());
    EXPECT_TRUE(picker->applyButton()->isVisible());
    EXPECT_FALSE(picker->paging.hasMoreRows);

    // Called while no cell is chosen, so the user is asked to choose one.
    picker->uploadbackground();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Alert");
    EXPECT_EQ(alerts[0].informative, "Please select Virtual Background..");

    // A click in this mode marks the cell and leaves the picker open; the result comes after
    // Apply.
    click(picker->cell(1));
    EXPECT_TRUE(picker->isHighlighted(1));
    EXPECT_FALSE(picker->isHighlighted(0));
    EXPECT_TRUE(screen.applied.empty()) << "nothing is handed back before Apply";
    picture(*picker, "library-picker-backgrounds");

    click(picker->applyButton());
    ASSERT_TRUE(waitUntil([&] { return !screen.applied.empty(); }));
    // The source is compared by its beginning alone: rfind(text, 0) can match at position 0 and
    // nowhere else, so a result of 0 means that the address starts with that text. The key behind
    // it is not known to the test.
    const auto& [source, assetText, background] = screen.applied[0];
    EXPECT_EQ(assetText, std::to_string(asset));
    EXPECT_EQ(background, picker->viewModel().totalVideos[1].id);
    // The address carries the video's key, as every play address of the back end does.
    EXPECT_EQ(source.rfind(
                  backend.baseURL() + "video/" + assetText + "/virtual/" + std::to_string(background) + ".mp4?key=", 0),
              0u)
        << source;
}

TEST_F(VideoLibraryViewControllerTest, FilterSheetChoosesTheContentType) {
    open(Mode::virtualBackground);
    click(picker->filterbyLb());
    VBGFilterVc* sheet = picker->filterSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    // The sheet is 250 high in a host of 650, so its top edge lies at 400, and it takes the full
    // width.
    EXPECT_EQ(sheet->geometry(), QRect(0, 650 - 250, 650, 250)) << "the bottom strip";
    EXPECT_TRUE(sheet->isChecked(0)) << "no type chosen yet: All Types";
    picture(*picker, "library-picker-filter-sheet");

    // Drops the requests made while opening, so the one listing counted below is the filter's.
    backend.clearRequests();
    click(sheet->row(2)); // "Only Images"
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(settled());
    const auto asked = requestsTo(backend, "/video/get_all_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["fetch_images"], "true");
    EXPECT_EQ(asked[0].queryFields()["fetch_videos"], "false");
    EXPECT_FALSE(picker->filterView()->isVisible()) << "no filter bar after a choice";

    // Opened again (from the model's state) it shows the choice; the same row again keeps it.
    picker->vwClicked();
    // Asks the picker for the sheet again, so the test does not depend on whether the picker
    // reuses the old one.
    sheet = picker->filterSheet();
    EXPECT_TRUE(sheet->isChecked(2));
    click(sheet->row(2));
    EXPECT_EQ(picker->listing().contentType(), MediaContentType::images);
    // Waits out any loading that the repeated choice started, so that no late request lands in the
    // log after it is cleared below.
    ASSERT_TRUE(settled());

    // The close mark hands nothing back.
    picker->vwClicked();
    backend.clearRequests();
    click(picker->filterSheet()->cancelImg());
    EXPECT_FALSE(picker->filterSheet()->isVisible());
    EXPECT_TRUE(requestsTo(backend, "/video/get_all_videos").empty());
}

TEST_F(VideoLibraryViewControllerTest, SearchSheetHandsThePickBackForOneApply) {
    const auto video = backend.addLibraryVideo({{"email", pickerEmail}, {"title", "Card clip"}, {"rendered", true}});
    open(Mode::virtualBackground);
    // Needed by the apply request that the pick in the sheet sets off later, so it is set before
    // the sheet opens.
    picker->virtualassetId = video["id"].get<std::int64_t>();
    click(picker->searchlb());
    VBGSearchVc* sheet = picker->searchSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->geometry(), picker->rect());
    // No category was chosen in this test, so this is the one the picker started with; it goes out
    // as cat_id in the search below.
    EXPECT_EQ(sheet->viewModel().categoryId, 1) << "the picker's category";

    backend.clearRequests();
    QTest::keyClicks(sheet->titleTextField(), "sof");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    // Time for a request to reach the log; an immediate check would find it empty in either case.
    QTest::qWait(50);
    EXPECT_TRUE(requestsTo(backend, "/video/0/1/search_videos").empty()) << "three characters send nothing";

    // Typed behind the "sof" still in the field, which gives "soft": four characters are enough to
    // search.
    QTest::keyClicks(sheet->titleTextField(), "t");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->collectionView()->numberOfItems() == 1; }));
    const auto asked = requestsTo(backend, "/video/0/1/search_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["search_token"], "soft");
    EXPECT_EQ(asked[0].queryFields()["cat_id"], "1");
    // count() tells a missing field from an empty one, whereas operator[] would give empty text
    // for both.
    EXPECT_EQ(asked[0].queryFields().count("email"), 0u);
    picture(*picker, "library-picker-search-sheet");

    // Nothing found in the category: "No Data".
    sheet->titleTextField()->setText("forest");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->noData()->isVisible(); }));
    picture(*picker, "library-picker-search-no-data");
    // A search with a result after one without: the "No Data" view has to go away again. setText()
    // replaces the whole field, so nothing of "forest" is left.
    sheet->titleTextField()->setText("soft light");
    QTest::keyClick(sheet->titleTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->collectionView()->numberOfItems() == 1; }));
    EXPECT_FALSE(sheet->noData()->isVisible());

    // The pick is applied without the Apply button: the sheet closes, and one request goes out for
    // the item found.
    click(sheet->cell(0));
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !screen.applied.empty(); }));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/apply").size(), 1u) << "one apply, never two";
    EXPECT_EQ(std::get<2>(screen.applied[0]), 502) << "Soft light";

    // The way back: Back closes the sheet and leaves the picker as it was.
    picker->searchlbClicked();
    // Back closes the sheet alone, in contrast to an import pick, which hides the picker too.
    click(picker->searchSheet()->backButton());
    EXPECT_FALSE(picker->searchSheet()->isVisible());
    EXPECT_TRUE(picker->isVisible());
}

TEST_F(VideoLibraryViewControllerTest, ImportPicksCloseThePickerAndHandTheItemBack) {
    // One item for each kind of mark: a picture (19), a GIF (6), a document (14) and an item
    // without an asset type, which counts as a video.
    backend.answerJSON("GET", "/video/get_all_videos",
                       {{"status", true},
                        {"libraries", json::array({libraryItem(7, "Logo", true, 19), libraryItem(8, "Intro", false, 6),
                                                   libraryItem(9, "Spec sheet", true, 14), libraryItem(10, "Clip")})}});
    open(Mode::importVideo);
    int dismissed = 0;
    // The dismissal, the handler and the delegate are separate hooks. The handler writes to the
    // same events list as the delegate, so their order can be checked.
    picker->onDismiss = [&] { ++dismissed; };
    picker->videoPickerHandler = [this](const Video&) { screen.events.push_back("handler"); };
    // open() waited for the model's items; the grid's cells are waited for here, before they are
    // looked at.
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 4; }));
    EXPECT_FALSE(picker->filterView()->isVisible());
    EXPECT_EQ(picker->applyButton(), nullptr);
    EXPECT_EQ(picker->overlay(1)->size(), QSize(30, 23)) << "the GIF mark";
    EXPECT_EQ(picker->overlay(0)->image(), platform::namedImage("imagefr"));
    EXPECT_EQ(picker->overlay(3)->image(), platform::namedImage("videofr"));
    // Pictures and documents are the grid's picture items (no play count), the others its clips.
    EXPECT_TRUE(qobject_cast<ImageLibraryCollectionViewCell*>(picker->cell(0)));
    EXPECT_TRUE(qobject_cast<ImageLibraryCollectionViewCell*>(picker->cell(2)));
    EXPECT_EQ(picker->overlay(2)->image(), platform::namedImage("documentfr"));
    // The GIF has the cell of a clip; what sets it apart is its mark.
    EXPECT_TRUE(qobject_cast<VideoLibraryCollectionViewCell*>(picker->cell(1)));
    // Worked out from the viewport, whose width may differ from the host's 650. A viewport of 630,
    // for example, gives (630 - 30) / 2 = 300 for each cell.
    EXPECT_EQ(picker->cell(0)->size(), QSize((picker->scrollview()->viewport()->width() - 30) / 2, 250))
        << "two columns, 250 high";
    picture(*picker, "library-picker-import");

    // The item without an asset type is a clip, so the handler is called before the delegate. The
    // picker hides itself but stays alive, which allows it to be shown again below.
    click(picker->cell(3));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(screen.selected.size(), 1u);
    EXPECT_EQ(screen.events, (std::vector<std::string>{"handler", "delegate"})) << "the handler first";
    EXPECT_FALSE(screen.selected[0].isImage);
    EXPECT_EQ(screen.selected[0].address, "http://127.0.0.1:1/preview/10.mp4");

    // The next order is compared by itself, while selected keeps growing, hence the two entries
    // expected below.
    screen.events.clear();
    picker->show();
    click(picker->cell(0));
    ASSERT_EQ(screen.selected.size(), 2u);
    EXPECT_EQ(screen.events, std::vector<std::string>{"delegate"}) << "a picture skips the handler";
    EXPECT_EQ(screen.selected[1].address, "http://127.0.0.1:1/thumb/7.jpg");
    EXPECT_EQ(screen.selected[1].assetType, 19);
}

TEST_F(VideoLibraryViewControllerTest, TheMergeScreensPickerHandsBackTheItemsAssetType) {
    backend.answerJSON(
        "GET", "/video/get_all_videos",
        {{"status", true}, {"libraries", json::array({libraryItem(8, "Intro", false, 17), libraryItem(10, "Clip")})}});
    // Installs the factory through which the merge screen opens its picker; the test calls that
    // factory directly, without building the merge screen.
    registerTemplatePickers();
    struct Pick {
        std::int64_t id;
        bool isImage;
        std::string address;
        std::int64_t assetType;
    };
    std::vector<Pick> picks;
    LibraryPickRequest request;
    request.kind = LibraryPickRequest::Kind::importVideo;
    // Takes the place of the delegate: a picker made by the factory passes its pick on through
    // this function, with the asset type as the last argument.
    request.picked = [&picks](const Video& item, bool isImage, const std::string& address, std::int64_t assetType) {
        picks.push_back({item.id.value_or(0), isImage, address, assetType});
    };
    host.resize(650, 650);
    // The picker deletes itself once it is done: it is not the fixture's to delete.
    QPointer<VideoLibraryViewController> made = qobject_cast<VideoLibraryViewController*>(
        VideoTemplatesMergeViewController::libraryPickerFactory()(&host, request));
    // Null if the factory built another kind of widget. The QPointer also turns null once the
    // picker has deleted itself, so after the pick the test looks at picks and no longer at made.
    ASSERT_TRUE(made);
    made->setGeometry(host.rect());
    host.show();
    ASSERT_TRUE(waitUntil([&] { return made->collectionView()->numberOfItems() == 2; }));
    click(made->cell(0));
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].id, 8);
    EXPECT_FALSE(picks[0].isImage);
    EXPECT_EQ(picks[0].address, "http://127.0.0.1:1/preview/8.mp4");
    // 17 has no mark of its own and is shown as a video, yet the number is handed on as it came.
    EXPECT_EQ(picks[0].assetType, 17);
    // The factory is shared by everything in the process, so it is taken out again for the tests
    // that follow.
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

TEST_F(VideoLibraryViewControllerTest, EmptyAndFailedListsShowTheirViewsAndRetry) {
    // Both answers serve one request each: the first load gets the empty list and the refresh gets
    // the failure. Retry then reaches the back end's own listing.
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", json::array()}}, 200, 1);
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    // open() would wait for items, which this list does not have.
    make(Mode::importImage);
    ASSERT_TRUE(waitUntil([&] { return picker->noDataView()->isVisible(); }));
    EXPECT_TRUE(picker->findChildren<QLabel*>().size() > 0);
    picture(*picker, "library-picker-empty");

    picker->refreshList();
    ASSERT_TRUE(settled());
    // The view is already visible from the empty list, so its visibility would prove nothing; the
    // action button shows that it has changed to the error.
    ASSERT_TRUE(waitUntil([&] { return picker->noDataView()->actionButton() != nullptr; }));
    picture(*picker, "library-picker-error");
    // Retry asks again and shows the listing.
    backend.clearRequests();
    picker->noDataView()->actionButtonClicked();
    // Looked at straight after the click, before a wait lets the answer in and the cells replace
    // the placeholders.
    EXPECT_TRUE(picker->showsPlaceholders()) << "the shimmer while the empty list loads";
    ASSERT_TRUE(settled());
    EXPECT_GT(picker->collectionView()->numberOfItems(), 0);
    EXPECT_FALSE(picker->noDataView()->isVisible());
    EXPECT_EQ(requestsTo(backend, "/video/get_all_videos").size(), 1u);
}

TEST_F(VideoLibraryViewControllerTest, PagesOfTwentyAndTheNextOnePastTheEnd) {
    struct Case {
        int firstPage;
        bool hasMore;
    };
    // 20 is a full page and may have a successor; 19 items or none end the paging, and with none
    // the empty state shows as well.
    for (const Case c : {Case{19, false}, Case{20, true}, Case{0, false}}) {
        SCOPED_TRACE(c.firstPage);
        backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", libraryItems(c.firstPage)}},
                           200, 1);
        // Replaces the picker of the round before, so paging starts again at offset 0. The answer
        // had to be queued first, as the new picker is loading as soon as make() returns.
        make(Mode::importVideo);
        EXPECT_TRUE(picker->showsPlaceholders()) << "the shimmer while the first page loads";
        ASSERT_TRUE(settled());
        EXPECT_EQ(picker->collectionView()->numberOfItems(), c.firstPage);
        EXPECT_EQ(picker->paging.hasMoreRows, c.hasMore);
        EXPECT_EQ(picker->paging.offset, c.firstPage);
        EXPECT_EQ(picker->noDataView()->isVisible(), c.firstPage == 0) << "an empty first page: the empty state";
    }
    // The full page's next one is asked at offset 20 and appended.
    backend.clearRequests();
    // The full page has ids 1 to 20 and the short one ids 21 to 25, queued in the order in which
    // they will be asked for.
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", libraryItems(20)}}, 200, 1);
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", libraryItems(5, 21)}}, 200, 1);
    make(Mode::importVideo);
    ASSERT_TRUE(settled());
    // Lets pending layout events run, so that the scroll view knows the height of its new content
    // before it is pulled.
    QApplication::processEvents();
    pullPastTheEnd(*picker->scrollview());
    pullPastTheEnd(*picker->scrollview()); // a second pull while the page loads asks for nothing more
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 25; }));
    // One entry for the first load and one for the two pulls together.
    EXPECT_EQ(listingOffsets(), (std::vector<std::string>{"0", "20"}));
    EXPECT_EQ(picker->paging.offset, 25);
    EXPECT_FALSE(picker->paging.hasMoreRows) << "a short page ends paging";

    // A failed page while items are shown: the "Error" alert, and the list stays.
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", libraryItems(20)}}, 200, 1);
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    // A new picker, as the one before has reached its last page and would ask for nothing more.
    make(Mode::importVideo);
    ASSERT_TRUE(settled());
    QApplication::processEvents();
    pullPastTheEnd(*picker->scrollview());
    // With items on screen a failure goes to an alert, so the list is not covered; a failure with
    // no items uses the empty view and its button.
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].message, "Error");
    EXPECT_EQ(alerts[0].informative, "Server is busy");
    EXPECT_EQ(picker->collectionView()->numberOfItems(), 20);
    EXPECT_FALSE(picker->paging.isLoadMoreInProgress) << "the user may pull again";
}

TEST_F(VideoLibraryViewControllerTest, TheMaskedListComesWholeInItsDefaultCategory) {
    // 25 items are more than a page of 20, so paging by size would expect more; the masked list
    // has to be taken as complete all the same.
    backend.answerJSON("POST", "/video/virtualbg/get_masked_images",
                       {{"status", true}, {"default_category_id", 2}, {"assets", {{"libraries", libraryItems(25)}}}});
    backend.answerJSON(
        "GET", "/video_category",
        {{"status", true},
         {"categories", json::array({{{"id", 1}, {"name", "Backgrounds"}}, {{"id", 2}, {"name", "Office"}}})}});
    make(Mode::virtualBackground);
    ASSERT_TRUE(waitUntil([&] { return picker->collectionView()->numberOfItems() == 25; }));
    ASSERT_TRUE(waitUntil([&] { return picker->categoriesButton()->label()->text() == "Office"; }))
        << "the masked answer's default category";
    EXPECT_FALSE(picker->paging.hasMoreRows);
    QApplication::processEvents();
    pullPastTheEnd(*picker->scrollview());
    // No request is expected, so there is no event to wait for; the pause gives one the chance to
    // appear before the log is counted.
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/get_masked_images").size(), 1u) << "no further page";
    EXPECT_TRUE(requestsTo(backend, "/video/get_all_videos").empty());
    EXPECT_TRUE(picker->filterView()->isVisible());
}

// The category button's list ticks the category shown and lists the one chosen.
TEST_F(VideoLibraryViewControllerTest, TheCategoryListTicksTheCurrentCategoryAndListsTheChosenOne) {
    backend.answerJSON(
        "GET", "/video_category",
        {{"status", true},
         {"categories",
          json::array({{{"id", 1}, {"name", "Backgrounds"}}, {{"id", 2}}, {{"id", 3}, {"name", "Nature"}}})}});
    open(Mode::importVideo);
    // "All Videos", which is added in front, and the three answered categories; the nameless one
    // is still counted here and drops out in the list shown.
    ASSERT_TRUE(waitUntil([&] { return picker->viewModel().categories.size() == 4; }));
    // Compares the image named "mark" in each row with the check image. It returns all rows that
    // match, so a second tick would be noticed as well as a missing one.
    const auto checked = [this] {
        std::vector<int> rows;
        const auto& all = picker->categoryList()->rows();
        for (std::size_t r = 0; r < all.size(); ++r) {
            if (all[r]->findChild<platform::ImageView*>("mark")->image() == platform::namedImage("check")) {
                rows.push_back(int(r));
            }
        }
        return rows;
    };
    click(picker->categoriesButton());
    ASSERT_TRUE(picker->categoryList() && picker->categoryList()->isVisible());
    ASSERT_EQ(picker->categoryList()->rows().size(), 3u) << "the nameless category is not offered";
    EXPECT_EQ(checked(), std::vector<int>{0}) << "All Videos";
    picture(*picker, "library-picker-categories");

    backend.clearRequests();
    // The rows are "All Videos", "Backgrounds" and "Nature", so row 2 is the category with id 3;
    // the nameless id 2 takes no row.
    click(picker->categoryList()->rows()[2]);
    EXPECT_FALSE(picker->categoryList()->isVisible());
    ASSERT_TRUE(settled());
    EXPECT_EQ(picker->viewModel().currentCategory.id, 3);
    EXPECT_EQ(picker->categoriesButton()->label()->text(), "Nature");
    const auto asked = requestsTo(backend, "/video/get_all_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["categoryId"], "3");
    EXPECT_EQ(asked[0].queryFields()["offset"], "0");

    // Opened again, it ticks the category now shown.
    click(picker->categoriesButton());
    EXPECT_EQ(checked(), std::vector<int>{2});
}

} // namespace
} // namespace ov::test
