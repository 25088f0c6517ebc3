/*
 * Checks the library picker's model without any widget: paging, delayed search, filters,
 * categories and applying a background. make() ties the model's callbacks to counters and lists in
 * the fixture, and its delayed search to a clock that the test steps by hand. A test queues
 * answers, starts an action, waits until isLoading() is false and then reads the model and the
 * request log. Answers queued for the same path are used up in order, so the order of the
 * answerJSON() calls decides which page gets which. VirtualBackgroundApplyTest builds on the same
 * fixture with a background list already loaded.
 */
#include "pickers/PickerTestSupport.h"
#include "pickers/VideoLibraryPickerModel.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Mode = VideoLibraryPickerModel::Mode;

class VideoLibraryPickerModelTest : public SignedInBackendTest {
protected:
    VideoLibraryPickerModelTest() : SignedInBackendTest("picker@x.io", "tok-picker") {}

    // The caller owns the model. Its callbacks write into this fixture, and the counters add up
    // over all models made in one test, so a test resets those it compares per round.
    std::unique_ptr<VideoLibraryPickerModel> make(Mode mode) {
        // The model owns the ManualClock, but the State behind it is shared with the fixture;
        // advance(*clock, ...) therefore runs work the model has scheduled.
        auto model = std::make_unique<VideoLibraryPickerModel>(mode, std::make_unique<ManualClock>(clock));
        model->onReload = [this] { ++reloads; };
        model->onInsert = [this](int first) { inserted.push_back(first); };
        model->onEmpty = [this] { ++empties; };
        model->onError = [this](const OVError& error) { errors.push_back(error); };
        return model;
    }
    // Refreshes and waits until the first page has been handled.
    void load(VideoLibraryPickerModel& model) {
        // The wait relies on isLoading() being true once refreshList() returns; otherwise it would
        // end before the page had come.
        model.refreshList();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }
    void nextPage(VideoLibraryPickerModel& model) {
        // Asks paging first, as a pull on the list would, so a test stops here when the model
        // believes that no rows are left.
        ASSERT_TRUE(model.paging.shouldLoadMore(0, 100, 0, 50)) << "pulled past the end";
        model.loadNextPage();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }
    // times is the number of requests the answer serves. The default of -1 leaves it in place,
    // which the tests that list more than once depend on.
    void answerListing(const json& items, int times = -1) {
        backend.answerJSON("GET", "/video/get_all_videos", {{"status", true}, {"libraries", items}}, 200, times);
    }

    std::shared_ptr<ManualClock::State> clock = std::make_shared<ManualClock::State>();
    int reloads = 0;
    int empties = 0;
    std::vector<int> inserted;
    std::vector<OVError> errors;
};

TEST_F(VideoLibraryPickerModelTest, PagesOfTwentyLoadMorePastTheEndAndStopAtAShortPage) {
    struct Case {
        int firstPage;
        bool hasMore;
    };
    // 20 is the boundary: a full page may have a successor, while 19 items or none end the paging.
    for (const Case c : {Case{19, false}, Case{20, true}, Case{0, false}}) {
        SCOPED_TRACE(c.firstPage);
        backend.reset();
        // reset() clears the state of the round before, so the account is added again with the
        // token the fixture signed in with.
        backend.addAccount({{"email", "picker@x.io"}, {"authentication_token", "tok-picker"}});
        answerListing(libraryItems(c.firstPage), 1);
        auto model = make(Mode::importVideo);
        // make() does not reset the counter, and the check below is for this round alone.
        empties = 0;
        load(*model);
        EXPECT_EQ(model->totalVideos().size(), std::size_t(c.firstPage));
        EXPECT_EQ(model->paging.hasMoreRows, c.hasMore);
        // The offset moves on by the items received, not by the page size: 19 items give 19.
        EXPECT_EQ(model->paging.offset, c.firstPage);
        EXPECT_EQ(empties, c.firstPage == 0 ? 1 : 0) << "an empty first page shows the empty state";
        EXPECT_EQ(model->paging.shouldLoadMore(0, 100, 0, 50), c.hasMore) << "pulled past the end";
    }
    // The full page's next one is asked at offset 20 and appended in one insert.
    backend.clearRequests();
    auto model = make(Mode::importVideo);
    // Both pages are queued before the first request: ids 1 to 20 for offset 0, then ids 21 to 25
    // for offset 20.
    answerListing(libraryItems(20), 1);
    answerListing(libraryItems(5, 21), 1);
    load(*model);
    // Leaves only what the second page reports.
    inserted.clear();
    nextPage(*model);
    auto asked = requestsTo(backend, "/video/get_all_videos");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].queryFields()["offset"], "0");
    EXPECT_EQ(asked[1].queryFields()["offset"], "20");
    EXPECT_EQ(asked[1].queryFields()["fetch_videos"], "true");
    EXPECT_EQ(asked[1].queryFields()["fetch_images"], "false");
    // The one entry is the index of the first new row: five items go in behind the 20 shown, which
    // also moves the offset to 25.
    EXPECT_EQ(inserted, std::vector<int>{20});
    EXPECT_EQ(model->totalVideos().size(), 25u);
    EXPECT_EQ(model->paging.offset, 25);
    EXPECT_FALSE(model->paging.hasMoreRows);
    EXPECT_FALSE(model->paging.isLoadMoreInProgress);
}

TEST_F(VideoLibraryPickerModelTest, TheMaskedListComesWholeAndAsksForNoSecondPage) {
    // 25 items are more than a page of 20, yet the masked list counts as complete; the rule that a
    // full page has a successor does not apply to it.
    backend.answerJSON("POST", "/video/virtualbg/get_masked_images",
                       {{"status", true},
                        {"default_category_id", 2},
                        {"assets", {{"num_videos", 25}, {"libraries", libraryItems(25)}}}});
    backend.answerJSON(
        "GET", "/video_category",
        {{"status", true},
         {"categories", json::array({{{"id", 1}, {"name", "Backgrounds"}}, {{"id", 2}, {"name", "Office"}}})}});
    auto model = make(Mode::virtualBackground);
    model->onHeader = [] {};
    load(*model);
    // Two categories are answered and the model puts one of its own in front, which makes three.
    // They come from a request of their own, so the end of the list's loading does not cover them.
    ASSERT_TRUE(waitUntil([&] { return model->categories().size() == 3; }));
    EXPECT_EQ(model->totalVideos().size(), 25u);
    EXPECT_FALSE(model->paging.hasMoreRows);
    EXPECT_FALSE(model->paging.shouldLoadMore(0, 1000, 0, 50)) << "no further page";
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/get_masked_images").size(), 1u);
    EXPECT_TRUE(requestsTo(backend, "/video/get_all_videos").empty());
    // The two answers are joined by id: default_category_id is 2, and the category list names id 2
    // "Office".
    EXPECT_EQ(model->currentCategory().name, "Office") << "the masked answer's default category";
    EXPECT_TRUE(model->showsFilterBar());
}

TEST_F(VideoLibraryPickerModelTest, SearchStartsHalfASecondAfterTheLastChangedText) {
    answerListing(libraryItems(3));
    backend.answerJSON("POST", "/api/video/search_videos", {{"status", true}, {"libraries", libraryItems(2, 40)}});
    auto model = make(Mode::importImage);
    load(*model);
    // Reads the log anew on each call, so the count can be compared at several moments.
    const auto searches = [&] { return requestsTo(backend, "/api/video/search_videos"); };

    // Four keys, each within 0.5 s of the one before: one search, for the four letters.
    for (const char* text : {"b", "bo", "boo", "book"}) {
        // Each key replaces the scheduled search and sets a new deadline. The keys fall at 0, 300,
        // 600 and 900 ms, so "book" is due at 1400 ms. The loop ends at 1200 ms, and the step of
        // 200 ms after it lands exactly on the deadline, which is enough for the work to run.
        model->searchTextChanged(text);
        ManualClock::advance(*clock, 300ms);
    }
    EXPECT_TRUE(searches().empty()) << "the last key was 300 ms ago";
    ManualClock::advance(*clock, 200ms);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    ASSERT_EQ(searches().size(), 1u);
    auto fields = searches()[0].queryFields();
    EXPECT_EQ(fields["search_token"], "book");
    EXPECT_EQ(fields["from"], "0");
    EXPECT_EQ(fields["type"], "1");
    EXPECT_EQ(fields["fetch_images"], "true");
    EXPECT_EQ(model->totalVideos().size(), 2u);
    EXPECT_TRUE(model->isSearchList());

    // The text of the last search again (typed away and back) starts none.
    model->searchTextChanged("books");
    // Too short for "books" to fall due before the text changes back.
    ManualClock::advance(*clock, 100ms);
    model->searchTextChanged("book");
    // Well past the half second, so work still scheduled has run by now; the unchanged count shows
    // that the repeated text started no search.
    ManualClock::advance(*clock, 1000ms);
    EXPECT_EQ(searches().size(), 1u);

    // Clearing the field shows the listing again at once, with no search.
    backend.clearRequests();
    model->searchFieldCleared();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_FALSE(model->isSearchList());
    EXPECT_TRUE(searches().empty());
    // The listing was queued without a limit, so the same three items are answered a second time.
    EXPECT_EQ(model->totalVideos().size(), 3u);
    EXPECT_EQ(model->searchText(), "book") << "kept";
}

TEST_F(VideoLibraryPickerModelTest, FilterAsksForItsContentTypeFromTheFirstPageAndEndsTheFilterBar) {
    // Four masked items against two in the plain listing: the number of items tells which list the
    // model shows.
    backend.answerJSON("POST", "/video/virtualbg/get_masked_images",
                       {{"status", true}, {"assets", {{"libraries", libraryItems(4)}}}});
    answerListing(libraryItems(2, 50));
    // The expected flags for each type. For all types both are sent as "false", not as "true".
    struct Case {
        MediaContentType type;
        const char* images;
        const char* videos;
    };
    // One model goes through the three filters in turn, so the second and third start from a list
    // that is already filtered.
    auto model = make(Mode::virtualBackground);
    load(*model);
    for (const Case c :
         {Case{MediaContentType::images, "true", "false"}, Case{MediaContentType::videos, "false", "true"},
          Case{MediaContentType::all, "false", "false"}}) {
        SCOPED_TRACE(contentTypeTitle(c.type));
        backend.clearRequests();
        model->applyFilter(c.type);
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        auto asked = requestsTo(backend, "/video/get_all_videos");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].queryFields()["fetch_images"], c.images);
        EXPECT_EQ(asked[0].queryFields()["fetch_videos"], c.videos);
        EXPECT_EQ(asked[0].queryFields()["offset"], "0");
        EXPECT_FALSE(model->showsFilterBar());
        EXPECT_FALSE(model->masked());
        EXPECT_EQ(model->contentType(), c.type);
        EXPECT_EQ(model->totalVideos().size(), 2u) << "the masked list is replaced";
    }
}

TEST_F(VideoLibraryPickerModelTest, CategoryListSkipsNamelessCategoriesAndListsTheRowsOwn) {
    backend.answerJSON(
        "GET", "/video_category",
        {{"status", true},
         {"categories",
          json::array({{{"id", 1}, {"name", "Backgrounds"}}, {{"id", 2}}, {{"id", 3}, {"name", "Nature"}}})}});
    answerListing(libraryItems(1));
    auto model = make(Mode::importVideo);
    model->onHeader = [] {};
    load(*model);
    // Three answered categories plus the model's own first one. The nameless category stays in
    // categories() and is left out of namedCategories() alone.
    ASSERT_TRUE(waitUntil([&] { return model->categories().size() == 4; }));
    const auto named = model->namedCategories();
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[2].name, "Nature") << "the nameless one is not offered";
    EXPECT_EQ(model->currentCategoryRow(), 0);
    backend.clearRequests();
    model->selectCategory(named[2]);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->currentCategory().id, 3);
    // Rows count the named categories: id 3 is at index 3 of categories(), but in row 2 because
    // the nameless one before it is skipped.
    EXPECT_EQ(model->currentCategoryRow(), 2);
    auto asked = requestsTo(backend, "/video/get_all_videos");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryFields()["categoryId"], "3");
}

TEST_F(VideoLibraryPickerModelTest, FailuresReachTheErrorAndKeepTheList) {
    answerListing(libraryItems(20), 1);
    // Queued behind the full page, so the second page receives it. Status false counts as a
    // failure even with HTTP 200, and the message becomes the error's text.
    backend.answerJSON("GET", "/video/get_all_videos", {{"status", false}, {"message", "Server is busy"}}, 200, 1);
    auto model = make(Mode::importVideo);
    load(*model);
    nextPage(*model);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].localizedDescription, "Server is busy");
    EXPECT_EQ(model->totalVideos().size(), 20u);
    EXPECT_FALSE(model->paging.isLoadMoreInProgress) << "the user may pull again";
}

TEST_F(VideoLibraryPickerModelTest, ImportPicksHandBackTheAddressOfTheirKind) {
    // The ids are part of the addresses, so a mixed-up item would show. The second item has no
    // asset type, which is handed back as 0.
    answerListing(json::array({libraryItem(7, "Logo", true, 19), libraryItem(8, "Clip", false)}));
    auto model = make(Mode::importImage);
    load(*model);
    // In an import mode selectItem() returns the pick at once; in the virtual background mode it
    // marks a choice and returns nothing.
    const auto picture = model->selectItem(0);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->isImage);
    EXPECT_EQ(picture->address, "http://127.0.0.1:1/thumb/7.jpg");
    EXPECT_EQ(picture->assetType, 19);
    const auto clip = model->selectItem(1);
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->isImage);
    EXPECT_EQ(clip->address, "http://127.0.0.1:1/preview/8.mp4");
    EXPECT_EQ(clip->assetType, 0);
    EXPECT_FALSE(model->selectItem(2)) << "outside the list";
}

TEST(LibraryItemKindTest, AssetTypesPickTheCellAndItsMark) {
    struct Case {
        std::optional<std::int64_t> assetType;
        LibraryItemKind kind;
        const char* overlay;
    };
    // A missing type and a type without a mark of its own, here 17, both fall back to the video
    // cell.
    for (const Case c : {Case{19, LibraryItemKind::image, "imagefr"}, Case{14, LibraryItemKind::document, "documentfr"},
                         Case{6, LibraryItemKind::gif, "giffr"}, Case{std::nullopt, LibraryItemKind::video, "videofr"},
                         Case{17, LibraryItemKind::video, "videofr"}}) {
        Video item;
        item.asset_type = c.assetType;
        EXPECT_EQ(libraryItemKind(item), c.kind);
        EXPECT_STREQ(overlayImageName(c.kind), c.overlay);
    }
}

// Starts each test with a loaded list of three backgrounds: 501 at index 0, 502 at index 1 and an
// item without an id at index 2.
class VirtualBackgroundApplyTest : public VideoLibraryPickerModelTest {
protected:
    void SetUp() override {
        VideoLibraryPickerModelTest::SetUp();
        json items = json::array({libraryItem(501, "Blue"), libraryItem(502, "Office")});
        items.push_back({{"title", "No id"}});
        backend.answerJSON("POST", "/video/virtualbg/get_masked_images",
                           {{"status", true}, {"assets", {{"libraries", items}}}});
        model = make(Mode::virtualBackground);
        // Goes out as assetId, while the chosen background goes out as videoid.
        model->virtualassetId = 1234;
        model->onApplied = [this](const VBGsetupModel& answer, std::int64_t background) {
            applied.emplace_back(answer.virtualsrc.value_or(""), background);
        };
        model->onApplyFailed = [this](const OVError& error) { failures.push_back(error); };
        load(*model);
    }
    // Body of the apply request at that position, or a null value when there were fewer, so that a
    // missing request fails the comparison and does not read past the end.
    json applyBody(std::size_t index) {
        auto asked = requestsTo(backend, "/video/virtualbg/apply");
        return index < asked.size() ? json::parse(asked[index].body) : json();
    }

    std::unique_ptr<VideoLibraryPickerModel> model;
    std::vector<std::pair<std::string, std::int64_t>> applied;
    std::vector<OVError> failures;
};

TEST_F(VirtualBackgroundApplyTest, ApplySendsTheChosenItemAndReportsTheNewSource) {
    // Nothing is chosen yet, so no request goes out; the single request counted at the end
    // confirms it.
    EXPECT_EQ(model->apply(), VideoLibraryPickerModel::ApplyOutcome::nothingChosen);
    EXPECT_FALSE(model->selectItem(1)) << "a choice, not a pick";
    EXPECT_EQ(model->highlightedIndex(), 1);
    backend.answerJSON("POST", "/video/virtualbg/apply",
                       {{"success", true}, {"virtualsrc", "http://127.0.0.1:1/video/1234/virtual.mp4"}});
    // sent means that the request is on its way; the result comes later through onApplied. The
    // second call arrives before that and is turned down.
    EXPECT_EQ(model->apply(), VideoLibraryPickerModel::ApplyOutcome::sent);
    EXPECT_EQ(model->apply(), VideoLibraryPickerModel::ApplyOutcome::alreadySending) << "one apply at a time";
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    EXPECT_EQ(applyBody(0), (json{{"videoid", 502}, {"assetId", 1234}}));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/apply").size(), 1u);
    EXPECT_EQ(applied[0], std::make_pair(std::string("http://127.0.0.1:1/video/1234/virtual.mp4"), std::int64_t(502)));
}

TEST_F(VirtualBackgroundApplyTest, ApplyUsesTheItemChosenEvenAfterTheListChanged) {
    model->selectItem(1); // "Office", id 502
    // A content type is chosen: the list is replaced and index 1 is now another item.
    answerListing(json::array({libraryItem(900, "Other 1"), libraryItem(901, "Other 2")}));
    // After this, index 1 stands for item 901. The request below still carries 502, so the model
    // keeps the chosen item and not just its index.
    model->applyFilter(MediaContentType::images);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_FALSE(model->highlightedIndex()) << "the chosen item is not in the new list";
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", true}});
    model->apply();
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    EXPECT_EQ(applyBody(0)["videoid"], 502);
    EXPECT_EQ(applied[0].first, "") << "no virtualsrc: empty text";
}

TEST_F(VirtualBackgroundApplyTest, AnAnswerNotDoneOrAFailureKeepsTheChoice) {
    model->selectItem(2); // without an id: applied with 0
    // Two kinds of failure: an answer that says it was not done, and an error with a message. The
    // first brings no text, so just its arrival is checked.
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", false}}, 200, 1);
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"status", false}, {"message", "No such video"}}, 200, 1);
    model->apply();
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(applyBody(0)["videoid"], 0);
    // Accepted without a new selectItem(), so the failed attempt has ended and the choice is still
    // there.
    model->apply();
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures[1].localizedDescription, "No such video");
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(model->highlightedIndex(), 2);
    EXPECT_FALSE(model->isApplying());
}

TEST_F(VirtualBackgroundApplyTest, APickFromTheSearchIsAppliedOnceWithItsOwnId) {
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", true}, {"virtualsrc", "http://x/v.mp4"}});
    LibrariesArray found;
    found.id = 777;
    // Sends the request by itself: no apply() follows, and the id comes from the item found, not
    // from the loaded list.
    model->pickFromSearch(found);
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/apply").size(), 1u);
    EXPECT_EQ(applyBody(0)["videoid"], 777);
    EXPECT_EQ(applied[0].second, 777);
}

} // namespace
} // namespace ov::test
