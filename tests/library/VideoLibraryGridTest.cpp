// The library grid: the view model's categories and pages, the layout's item sizes, the items'
// texts and states (placeholder, loading, shown; a failed thumbnail; reuse), and the grid
// against a local back end: placeholders, pages of 20, the next page on a pull past the end, the
// offset kept on relayout, the empty and error states, with pictures.
#include "Tessakit/Localized.h"
#include "backend/BackendTestSupport.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/CollectionView.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/Screenshots.h"
#include "foundation/controls/ShimmerView.h"
#include "library/ImageManager.h"
#include "library/ListInput.h"
#include "library/VideoLibraryGrid.h"
#include "library/VideoLibraryViewModel.h"
#include "platform/ui/ImageView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QScrollBar>
#include <QWheelEvent>

#include <deque>

namespace ov::test {
namespace {

// Tests the grid from its parts up to the whole. The view model gets ready-made responses, the
// layout is checked by its arithmetic, the cells get their thumbnails from a queue that the test
// empties by hand, and the grid controller at the end makes real requests to the back end.
// Observers of the view model may hear of a result only once the event loop runs, so the tests
// wait for the effect instead of reading it straight after the call. To show that something does
// not happen, they let the loop run for a while and then look.
Video gridVideo(std::int64_t id) {
    Video v;
    v.id = id;
    v.name = "Video " + std::to_string(id);
    return v;
}

// Only the result is filled in; the other members stay empty, as these tests do not look at them.
Response<std::vector<Video>> page(std::vector<Video> videos) {
    return {Result<std::vector<Video>>::success(std::move(videos)), std::nullopt, Dictionary::object(), std::nullopt};
}

Response<std::vector<Video>> failed(const OVError& error) {
    return {Result<std::vector<Video>>::failure(error), std::nullopt, Dictionary::object(), std::nullopt};
}

// Joins name and id, as in "Office#4", so that one comparison checks both along with the order. A
// missing name shows as "?" and a missing id as -1.
std::vector<std::string> names(const std::vector<Category>& categories) {
    std::vector<std::string> out;
    for (const auto& c : categories) out.push_back(c.name.value_or("?") + "#" + std::to_string(c.id.value_or(-1)));
    return out;
}

// --- The view model

// The application's string table, as at launch.
struct ApplicationTexts {
    // Filled before the constructor's body runs, so it holds the earlier table name, which the
    // destructor puts back. The name is shared by the whole process. Tests declare this object
    // before the view model, so the table is in force while the model is built and until it is
    // gone.
    std::string before = Tessakit::localised.fileName;
    ApplicationTexts() { Tessakit::localised.fileName = Tessakit::applicationTableName; }
    ~ApplicationTexts() { Tessakit::localised.fileName = before; }
};

TEST(VideoLibraryViewModelTest, PagesReplaceOrAppendAndAFailureKeepsTheList) {
    ApplicationTexts texts;
    VideoLibraryViewModel model;
    EXPECT_TRUE(model.categories.empty());
    EXPECT_EQ(model.currentCategory, model.allVideosCategory);
    EXPECT_EQ(model.allVideosCategory.name, "All Videos");
    EXPECT_EQ(model.allVideosCategory.id, 0);
    EXPECT_EQ(model.virtualvideoCategory.id, 0);

    std::vector<std::vector<Video>> pages;
    std::vector<OVError> errors;
    // Observers are set before the first response, so that both pages are counted.
    model.videosBindable->observer = [&](const std::vector<Video>& p) { pages.push_back(p); };
    model.errorBindable->observer = [&](const OVError& e) { errors.push_back(e); };

    // The flag chooses between replacing and appending: false starts the list with 1 and 2, true
    // then adds 3 behind them.
    model.handleVideosResponse(page({gridVideo(1), gridVideo(2)}), false);
    model.handleVideosResponse(page({gridVideo(3)}), true);
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 2; }));
    EXPECT_EQ(model.totalVideos, (std::vector<Video>{gridVideo(1), gridVideo(2), gridVideo(3)}));
    EXPECT_EQ(pages[1], std::vector<Video>{gridVideo(3)}) << "the page only, not the whole list";

    const OVError offline("The Internet connection appears to be offline.", ErrorType::noNetwork, -1009);
    // Passed as a further page, the failure must leave the three loaded videos alone.
    model.handleVideosResponse(failed(offline), true);
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], offline);
    EXPECT_EQ(model.totalVideos.size(), 3u);
    // Gives a wrong page notification time to arrive before the count is checked.
    spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_EQ(pages.size(), 2u) << "a failure notifies only the error";

    // An empty first page is still a success: it clears the list and notifies with an empty page,
    // so the observer learns that there is nothing to show.
    model.handleVideosResponse(page({}), false);
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 3; }));
    EXPECT_TRUE(pages[2].empty());
    EXPECT_TRUE(model.totalVideos.empty());
}

class VideoLibraryCategoriesTest : public SignedInBackendTest {
protected:
    VideoLibraryCategoriesTest() : SignedInBackendTest("library@x.io", "library-token") {}
};

TEST_F(VideoLibraryCategoriesTest, AllVideosLeadsTheBackEndsCategoriesOnce) {
    ApplicationTexts texts;
    VideoLibraryViewModel model;
    std::vector<OVError> errors;
    model.errorBindable->observer = [&](const OVError& e) { errors.push_back(e); };

    // Even with no categories from the back end the list holds the model's own entry, which is
    // what the wait below looks for.
    backend.answerJSON("GET", "/video_category", {{"status", true}, {"categories", nlohmann::json::array()}}, 200, 1);
    model.fetchCategories();
    ASSERT_TRUE(waitUntil([&] { return !model.categories.empty(); }));
    EXPECT_EQ(names(model.categories), std::vector<std::string>{"All Videos#0"});

    backend.answerJSON(
        "GET", "/video_category",
        {{"status", true}, {"categories", {{{"id", 4}, {"name", "Office"}}, {{"id", 9}, {"name", "Nature"}}}}}, 200, 1);
    model.fetchCategories();
    // Three is the model's own entry plus the two sent. If a second fetch added to the list
    // instead of rebuilding it, there would be four, with "All Videos" twice.
    ASSERT_TRUE(waitUntil([&] { return model.categories.size() == 3; }));
    EXPECT_EQ(names(model.categories), (std::vector<std::string>{"All Videos#0", "Office#4", "Nature#9"}));

    // A failure leaves the list and reports.
    backend.answerJSON("GET", "/video_category", {{"status", true}}, 200, 1);
    // The answer has a status of true but no categories, which counts as a data error.
    model.fetchCategories();
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(errors[0], OVError::dataError());
    EXPECT_EQ(model.categories.size(), 3u);
    // Reads the latest request, so no other request may come between the fetch and this line.
    EXPECT_EQ(backend.requests().back().queryFields().at("email"), "library@x.io");
}

// --- Layout

TEST(VideoLibraryGridLayoutTest, TwoItemsPerRowAtTheGridsWidth) {
    struct Case {
        int width;
        QSize item;
    };
    const VideoLibraryGridLayout layout;
    // With n items in a row there are n + 1 gaps of 10, and the rest is shared: (300 - 30) / 2 =
    // 135 and (650 - 30) / 2 = 310. A width of 30 leaves nothing, and at 0 the result would be
    // negative, so it is held at 0. The height stays 150 throughout.
    for (const Case& c : {Case{300, {135, 150}}, Case{400, {185, 150}}, Case{420, {195, 150}}, Case{650, {310, 150}},
                          Case{30, {0, 150}}, Case{0, {0, 150}}}) {
        EXPECT_EQ(layout.itemSize(c.width), c.item) << c.width;
    }
    VideoLibraryGridLayout three;
    // Despite its name, this is the number of items in one row: (400 - 40) / 3 = 120.
    three.defaultRowCount = 3;
    EXPECT_EQ(three.itemSize(400), QSize(120, 150));

    // Installed on a grid, two items share each row with 10 points around and between them.
    QWidget window;
    // The window is the grid's parent and deletes it, so the reference needs no clean-up of its
    // own.
    auto& grid = *new CollectionView(&window);
    layout.install(grid);
    struct Tiles : CollectionViewDataSource {
        int numberOfItems(CollectionView&) override { return 3; }
        QWidget* makeItem(CollectionView&, int) override { return new QWidget; }
    } tiles;
    grid.dataSource = &tiles;
    grid.reloadData();
    // The second item starts at 10 + 135 + 10 = 155. The third wraps to a new row at 10 + 150 + 10
    // = 170, and two rows with three gaps make a height of 330.
    grid.relayout(300);
    EXPECT_EQ(grid.item(0)->geometry(), QRect(10, 10, 135, 150));
    EXPECT_EQ(grid.item(1)->geometry(), QRect(155, 10, 135, 150));
    EXPECT_EQ(grid.item(2)->geometry(), QRect(10, 170, 135, 150));
    EXPECT_EQ(grid.height(), 330);
}

// --- Items

// An image manager whose downloads end when the test says.
struct HeldImages {
    // Downloads wait here in the order they were asked for, each with its address and the call
    // that ends it.
    std::deque<std::pair<std::string, ImageManager::FetchCompletion>> pending;
    // The fetch function keeps a pointer to this object, so it has to stay where it was built.
    ImageManager manager{[this](const std::string& url, ImageManager::FetchCompletion done) {
        pending.emplace_back(url, std::move(done));
    }};
    // Ends the oldest download; no value means that it failed. One must be waiting. The entry
    // leaves the queue before its completion runs, so a completion that asks for another image
    // finds the queue in order.
    void finish(std::optional<std::string> bytes) {
        auto next = std::move(pending.front());
        pending.pop_front();
        next.second(std::move(bytes));
    }
};

// Makes a real PNG file in memory, since the image manager is given encoded bytes and not a
// picture.
std::string pngBytes(QColor color) {
    QImage image(16, 9, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The caller owns the cell. The cell keeps a plain pointer to the manager, so the tests declare
// the HeldImages first and it outlives the cell. 185 by 150 is the item size at a grid width of
// 400.
VideoLibraryCollectionViewCell* makeCell(HeldImages& images) {
    auto* cell = platform::makeView<VideoLibraryCollectionViewCell>();
    cell->imageManager = &images.manager;
    cell->resize(185, 150);
    return cell;
}

TEST(VideoLibraryCellTest, TextsAndTheirDefaults) {
    Video named = gridVideo(1);
    named.numberOfTimesPlayed = 1;
    Video unnamed;
    unnamed.numberOfTimesPlayed = 12;
    // The other kind of source record. Both are turned into the same LibraryItemContent, with the
    // same default title.
    LibrariesArray item;
    item.num_played = 0;
    struct Case {
        LibraryItemContent content;
        std::string title, subtitle;
    };
    // The word stays "plays" for a count of 1 as well.
    for (const Case& c : {Case{LibraryItemContent::from(named), "Video 1", "1 plays"},
                          Case{LibraryItemContent::from(unnamed), "New Recording", "12 plays"},
                          Case{LibraryItemContent::from(item), "New Recording", "0 plays"}}) {
        EXPECT_EQ(c.content.title, c.title);
        EXPECT_EQ(c.content.subtitle, c.subtitle);
    }
    HeldImages images;
    std::unique_ptr<VideoLibraryCollectionViewCell> cell(makeCell(images));
    cell->configureWithVideo(named, false);
    EXPECT_EQ(cell->title1()->text(), "Video 1");
    EXPECT_EQ(cell->subtitle()->text(), "1 plays");
    // The thumbnail sits inside the margins, 8 points above the title; title and play count
    // at the bottom.
    EXPECT_EQ(cell->previewImage()->geometry(), QRect(8, 8, 169, 101));
    // Worked out from the bottom of the 185 by 150 cell: the play count takes the last 15 points
    // from 135, the title the 18 above it from 117, and the thumbnail ends 8 points higher at 109.
    // Margins of 8 on both sides leave a width of 169.
    EXPECT_EQ(cell->title1()->geometry(), QRect(8, 117, 169, 18));
    EXPECT_EQ(cell->subtitle()->geometry(), QRect(8, 135, 169, 15));
    // Given in the thumbnail's own coordinates: the strip fills the lower right corner of its 169
    // by 101 area.
    EXPECT_EQ(cell->gradientDurationBackground()->geometry(), QRect(169 - 65, 101 - 15, 65, 15));
}

TEST(VideoLibraryCellTest, PlaceholderLoadingAndShown) {
    HeldImages images;
    std::unique_ptr<VideoLibraryCollectionViewCell> cell(makeCell(images));
    Video v = gridVideo(7);
    // Nothing connects to this address, as HeldImages takes the request instead.
    v.thumbnailURL = "http://127.0.0.1:9/thumbnail/7.jpg";
    v.duration = "01:05";

    // Placeholder: the shimmer and the texts, no request.
    cell->configureWithVideo(v, true);
    EXPECT_TRUE(cell->previewShimmerView()->gradientLayer().has_value());
    EXPECT_TRUE(images.pending.empty());
    // The cell itself is not shown in this test, so isVisible() would be false in every state.
    // isVisibleTo() asks whether the icon would show along with its cell.
    EXPECT_FALSE(cell->playIcon()->isVisibleTo(cell.get()));
    EXPECT_FALSE(cell->gradientDurationBackground()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->title1()->text(), "Video 7");

    // Loading: the spinner, no play icon yet.
    cell->configureWithVideo(v, false);
    EXPECT_FALSE(cell->previewShimmerView()->gradientLayer().has_value());
    // Exactly one request: the placeholder made none, and the real content asks once.
    ASSERT_EQ(images.pending.size(), 1u);
    EXPECT_EQ(images.pending.front().first, *v.thumbnailURL);
    EXPECT_TRUE(cell->loadingIndicator()->isAnimating());
    EXPECT_FALSE(cell->playIcon()->isVisibleTo(cell.get()));

    // A failed thumbnail still shows the play icon and the duration.
    images.finish(std::nullopt);
    EXPECT_TRUE(cell->playIcon()->isVisibleTo(cell.get()));
    EXPECT_TRUE(cell->gradientDurationBackground()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->durationLabel()->text(), "01:05");
    EXPECT_FALSE(cell->loadingIndicator()->isAnimating());

    // Without a duration the strip stays hidden; without a thumbnail nothing is asked for.
    v.duration.reset();
    // The failed download left nothing in the cache, so the same address is asked for again and
    // finish() has a request to end.
    cell->configureWithVideo(v, false);
    images.finish(pngBytes(Qt::blue));
    EXPECT_TRUE(cell->playIcon()->isVisibleTo(cell.get()));
    EXPECT_FALSE(cell->gradientDurationBackground()->isVisibleTo(cell.get()));
    EXPECT_EQ(cell->durationLabel()->text(), "");
    v.thumbnailURL.reset();
    cell->configureWithVideo(v, false);
    EXPECT_TRUE(images.pending.empty());
    // The blue thumbnail from the step before must be cleared although no new one replaces it.
    EXPECT_TRUE(cell->previewImage()->image().isNull());
}

TEST(VideoLibraryCellTest, AReusedItemNeverShowsTheOldThumbnail) {
    HeldImages images;
    std::unique_ptr<VideoLibraryCollectionViewCell> cell(makeCell(images));
    Video first = gridVideo(1);
    first.thumbnailURL = "http://127.0.0.1:9/1.png";
    cell->configureWithVideo(first, false);
    // Reuse stops the spinner and drops the cell's interest in the thumbnail, but the download
    // itself stays in the queue.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->loadingIndicator()->isAnimating());
    Video second = gridVideo(2);
    cell->configureWithVideo(second, true); // now a placeholder
    images.finish(pngBytes(Qt::red));       // the first item's thumbnail ends late
    // The late red image belongs to the first video. Accepting it would put the wrong picture on
    // the second one and show a play icon on a placeholder.
    EXPECT_TRUE(cell->previewImage()->image().isNull());
    EXPECT_FALSE(cell->playIcon()->isVisibleTo(cell.get()));
    EXPECT_TRUE(images.manager.cache().contains(*first.thumbnailURL)) << "it still fills the cache";

    // The image item: title and thumbnail, reuse cancels likewise.
    auto image = std::unique_ptr<ImageLibraryCollectionViewCell>(platform::makeView<ImageLibraryCollectionViewCell>());
    image->imageManager = &images.manager;
    image->resize(185, 150);
    LibrariesArray item;
    item.thumb = "http://127.0.0.1:9/2.png";
    image->configureWithLibraryItem(item);
    EXPECT_EQ(image->title1()->text(), "New Recording");
    EXPECT_EQ(image->title1()->geometry(), QRect(8, 117, 169, 18));
    image->prepareForReuse();
    // The first video's download has already left the queue and the placeholder asked for none, so
    // this ends the image item's own request.
    images.finish(pngBytes(Qt::green));
    EXPECT_TRUE(image->previewImage()->image().isNull());
}

// --- The grid against a local back end

class VideoLibraryGridTest : public SignedInBackendTest {
protected:
    // addVideos repeats this email; with a different one the grid would find no videos.
    VideoLibraryGridTest() : SignedInBackendTest("grid@x.io", "grid-token") {}

    void addVideos(int count) {
        for (int i = 0; i < count; ++i) {
            backend.addLibraryVideo(
                {{"email", "grid@x.io"}, {"title", "Recording " + std::to_string(i + 1)}, {"rendered", true}});
        }
    }

    std::unique_ptr<VideoLibraryGridController> makeGrid() {
        auto grid = std::unique_ptr<VideoLibraryGridController>(platform::makeView<VideoLibraryGridController>());
        grid->resize(420, 449);
        grid->show();
        // Lets the grid take its first layout before a test asks for content.
        QApplication::processEvents();
        grid->didSelectVideo = [this](const Video& v) { selected.push_back(v); };
        return grid;
    }

    // Gives the offsets of the page requests in the order they arrived. Other requests, such as
    // those for thumbnails, are left out. The prefix is 18 characters long, so
    // "/video/all_videos/20" becomes "20".
    std::vector<std::string> pageRequests() const {
        std::vector<std::string> out;
        for (const auto& r : backend.requests()) {
            if (r.path.rfind("/video/all_videos/", 0) == 0) out.push_back(r.path.substr(18));
        }
        return out;
    }

    static QScrollBar* bar(VideoLibraryGridController& grid) { return grid.scrollview()->verticalScrollBar(); }
    std::vector<Video> selected;
};

TEST_F(VideoLibraryGridTest, PlaceholdersThenPagesOfTwentyWithTheOffsetKept) {
    addVideos(25);
    auto grid = makeGrid();
    grid->refreshList();
    // Read before the event loop runs again, so the placeholders come from refreshList itself and
    // do not wait for the back end.
    EXPECT_TRUE(grid->showsPlaceholders());
    ASSERT_EQ(grid->collectionView()->numberOfItems(), VideoLibraryGridController::placeholderCount);
    auto* placeholder = dynamic_cast<VideoLibraryCollectionViewCell*>(grid->collectionView()->item(0));
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->previewShimmerView()->gradientLayer().has_value());
    // The grid is 420 wide, and (420 - 30) / 2 = 195.
    EXPECT_EQ(placeholder->size(), QSize(195, 150));
    saveScreenshot(*grid, "library-grid-loading");

    ASSERT_TRUE(waitUntil([&] { return !grid->showsPlaceholders(); }));
    EXPECT_EQ(grid->collectionView()->numberOfItems(), 20);
    EXPECT_TRUE(grid->paging.hasMoreRows);
    // The offset counts the videos already loaded and is where the next page starts.
    EXPECT_EQ(grid->paging.offset, 20);
    auto* first = dynamic_cast<VideoLibraryCollectionViewCell*>(grid->collectionView()->item(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title1()->text(), "Recording 25") << "the newest first";
    EXPECT_EQ(first->subtitle()->text(), "0 plays");
    EXPECT_TRUE(waitUntil([&] { return first->playIcon()->isVisibleTo(first); })) << "its thumbnail arrives";
    // The play icon also appears after a failed download, so the picture is checked separately.
    EXPECT_FALSE(first->previewImage()->image().isNull());
    spinEventLoop(std::chrono::milliseconds(100));
    saveScreenshot(*grid, "library-grid-full");

    // A relayout (a new width, a new page) leaves the scroll offset where the user put it.
    bar(*grid)->setValue(400);
    // Ten rows make the content 1610 points high, so 400 stays well within the scroll range at
    // both widths, and a changed value could only come from the relayout.
    grid->resize(430, 449);
    QApplication::processEvents();
    EXPECT_EQ(bar(*grid)->value(), 400);

    pullPastTheEnd(*grid->scrollview());
    pullPastTheEnd(*grid->scrollview()); // a second pull while the page loads asks for nothing more
    ASSERT_TRUE(waitUntil([&] { return grid->collectionView()->numberOfItems() == 25; }));
    // Two requests for two pages: the second pull found the next page already loading and added
    // none.
    EXPECT_EQ(pageRequests(), (std::vector<std::string>{"0", "20"}));
    // The second page brought 5 videos of a possible 20, so there is nothing left to ask for.
    EXPECT_FALSE(grid->paging.hasMoreRows) << "a short page ends paging";
    EXPECT_EQ(grid->viewModel().totalVideos.size(), 25u);

    // A click on an item hands its video on.
    click(*grid->collectionView()->item(24));
    ASSERT_EQ(selected.size(), 1u);
    // Item 24 is the last of 25 with the newest first, and so the oldest recording.
    EXPECT_EQ(selected[0].name, "Recording 1");
}

TEST_F(VideoLibraryGridTest, EmptyAndErrorStatesWithRetry) {
    auto grid = makeGrid();
    grid->refreshList();
    ASSERT_TRUE(waitUntil([&] { return !grid->showsPlaceholders(); }));
    EXPECT_EQ(grid->collectionView()->numberOfItems(), 0);
    EXPECT_TRUE(grid->noDataView()->isVisible());
    // An empty first page ends paging too, so a pull on the empty grid has nothing to ask for.
    EXPECT_FALSE(grid->paging.hasMoreRows);

    // A failed first page: the error and "Retry", which asks for the same page again.
    backend.answerJSON("GET", "/video/all_videos/0", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    // The videos are there before the failure, but the refresh gets the prepared error, which
    // serves one request. The retry then finds both.
    addVideos(2);
    grid->refreshList();
    // refreshList has brought the placeholders back, so this waits for the new answer and not for
    // the old empty state.
    ASSERT_TRUE(waitUntil([&] { return !grid->showsPlaceholders(); }));
    ASSERT_TRUE(grid->noDataView()->actionButton());
    EXPECT_TRUE(grid->noDataView()->isVisible());
    spinEventLoop(std::chrono::milliseconds(50));
    saveScreenshot(*grid, "library-grid-error");
    grid->noDataView()->actionButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return grid->collectionView()->numberOfItems() == 2; }));
    EXPECT_FALSE(grid->noDataView()->isVisible());
    // The empty load, the failed one and the retry, each for the first page.
    EXPECT_EQ(pageRequests(), (std::vector<std::string>{"0", "0", "0"}));

    // A page handed over just before the grid goes never reaches it.
    grid->viewModel().handleVideosResponse(page({gridVideo(1)}), false);
    // The grid goes while the notification may still be waiting in the event loop.
    grid.reset();
    // Runs the loop so that such a notification would be delivered now; an observer still tied to
    // the grid would then reach into a deleted object.
    spinEventLoop(std::chrono::milliseconds(50));
}

} // namespace
} // namespace ov::test
