// What the media library picker lists and asks for, and the apply of a chosen background,
// without a window, against the local back end.
#include "pickers/LibraryListing.h"
#include "pickers/PickerTestSupport.h"
#include "pickers/VirtualBackgroundChoice.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Mode = LibraryListing::Mode;

// Only the id and name are set; the rest of the Category keeps its defaults. Passing std::nullopt
// gives the nameless category that the picker leaves out.
Category category(std::int64_t id, std::optional<std::string> name) {
    Category c;
    c.id = id;
    c.name = std::move(name);
    return c;
}

// Drives a listing without a window: time comes from a clock the test moves by hand, onChange
// calls are recorded, and requests go to the local back end as a signed-in account.
class LibraryListingTest : public SignedInBackendTest {
protected:
    LibraryListingTest() : SignedInBackendTest("picker@x.io", "tok-picker") {}

    // The listing owns its ManualClock, but that clock works on the shared state, so a test can
    // still move time through `clock` after handing it over. The callback captures the fixture, so
    // a listing must not outlive the test body that made it.
    std::unique_ptr<LibraryListing> make(Mode mode) {
        auto listing = std::make_unique<LibraryListing>(mode, std::make_unique<ManualClock>(clock));
        listing->onChange = [this](bool emptied, bool withCategories) {
            changes.emplace_back(emptied, withCategories);
        };
        return listing;
    }
    // The request a page of the listing at `offset` in `current` sends.
    LocalBackend::Request fetch(const LibraryListing& listing, const Category& current, int offset = 0) {
        // Dropping earlier requests lets the count below prove that one page costs exactly one
        // request, however often a test calls this.
        backend.clearRequests();
        bool answered = false;
        listing.fetchPage(requests, current, offset, [&answered](Response<std::vector<Video>>) { answered = true; });
        EXPECT_TRUE(waitUntil([&] { return answered; }));
        const auto sent = backend.requests();
        EXPECT_EQ(sent.size(), 1u);
        // EXPECT_EQ does not stop the test, so an empty list is handled here: back() on it would
        // be undefined, while a blank request simply fails the caller's comparisons.
        return sent.empty() ? LocalBackend::Request{} : sent.back();
    }

    std::shared_ptr<ManualClock::State> clock = std::make_shared<ManualClock::State>();
    // One pair per onChange call, oldest first: whether the list was emptied, then whether the
    // categories come back with it.
    std::vector<std::pair<bool, bool>> changes;
    VideoLibraryRequestManager requests;
};

// Each listing asks for its own page: the masked backgrounds, a category's items of one content
// type, or a search.
TEST_F(LibraryListingTest, EachListingAsksForItsOwnPage) {
    struct Case {
        const char* name;
        Mode mode;
        // Null where the listing is tested as made; otherwise the user's action that comes before
        // the request.
        std::function<void(LibraryListing&)> change;
        Category current;
        std::string method, path;
        std::map<std::string, std::string> fields; // besides the default parameters
    };
    const Category all = category(0, "All Videos");
    const Category office = category(3, "Office");
    // The returned function keeps only the pointer to the text, which is fine for string literals
    // because they live as long as the program.
    const auto search = [](const char* text) { return [text](LibraryListing& l) { l.searchTextChanged(text); }; };
    // Each row asks for offset 20, so the place of the page shows: listings send it as "offset",
    // searches as "from", and the masked backgrounds send none because one answer holds them all.
    // With no content type chosen both fetch flags are "false", which means everything, not
    // nothing. Category id 0 is sent as "0" by a listing but left out of a search.
    const std::vector<Case> cases = {
        {"import video",
         Mode::importVideo,
         nullptr,
         all,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "0"}, {"fetch_images", "false"}, {"fetch_videos", "true"}, {"offset", "20"}}},
        {"import image in a category",
         Mode::importImage,
         nullptr,
         office,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "3"}, {"fetch_images", "true"}, {"fetch_videos", "false"}, {"offset", "20"}}},
        {"backgrounds",
         Mode::virtualBackground,
         nullptr,
         all,
         "POST",
         "/video/virtualbg/get_masked_images",
         {{"asset_id", "null"}, {"auth_token", "tok-picker"}}},
        {"backgrounds, then a category",
         Mode::virtualBackground,
         [](LibraryListing& l) { l.categoryChosen(); },
         office,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "3"}, {"fetch_images", "false"}, {"fetch_videos", "false"}, {"offset", "20"}}},
        {"Only Images",
         Mode::virtualBackground,
         [](LibraryListing& l) { l.applyFilter(MediaContentType::images); },
         all,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "0"}, {"fetch_images", "true"}, {"fetch_videos", "false"}, {"offset", "20"}}},
        {"Only Videos",
         Mode::importImage,
         [](LibraryListing& l) { l.applyFilter(MediaContentType::videos); },
         all,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "0"}, {"fetch_images", "false"}, {"fetch_videos", "true"}, {"offset", "20"}}},
        {"All Types",
         Mode::importVideo,
         [](LibraryListing& l) { l.applyFilter(MediaContentType::all); },
         all,
         "GET",
         "/video/get_all_videos",
         {{"categoryId", "0"}, {"fetch_images", "false"}, {"fetch_videos", "false"}, {"offset", "20"}}},
        {"a search in a category",
         Mode::importImage,
         search("book"),
         office,
         "POST",
         "/api/video/search_videos",
         {{"search_token", "book"},
          {"from", "20"},
          {"type", "1"},
          {"cat_id", "3"},
          {"fetch_images", "true"},
          {"fetch_videos", "false"}}},
        {"a search in all videos names no category",
         Mode::importVideo,
         search("book"),
         all,
         "POST",
         "/api/video/search_videos",
         {{"search_token", "book"},
          {"from", "20"},
          {"type", "1"},
          {"fetch_images", "false"},
          {"fetch_videos", "true"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto listing = make(c.mode);
        if (c.change) c.change(*listing);
        // Longer than the half second a search waits after the last text, so in the search rows
        // the text is in force before the request is built.
        ManualClock::advance(*clock, 1s);
        auto sent = fetch(*listing, c.current, 20);
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.path, c.path);
        auto fields = sent.queryFields();
        // The parameters sent with each request are removed and the rest compared as a whole map,
        // so an unexpected extra field fails as surely as a missing one.
        for (const char* standard : {"email", "authentication_token", "device"}) fields.erase(standard);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(listing->isWholeInOneAnswer(), c.path == "/video/virtualbg/get_masked_images");
    }
}

TEST_F(LibraryListingTest, SearchStartsHalfASecondAfterTheLastChangedText) {
    auto listing = make(Mode::importImage);
    // Four keys, each within 0.5 s of the one before: one search, for the four letters.
    for (const char* text : {"b", "bo", "boo", "book"}) {
        listing->searchTextChanged(text);
        // The keys fall at 0, 300, 600 and 900 ms and the loop ends at 1200 ms. A delay counted
        // from the first key would have fired by now; each key has to start it again.
        ManualClock::advance(*clock, 300ms);
    }
    EXPECT_TRUE(changes.empty()) << "the last key was 300 ms ago";
    // The listing counts as a search from the typing on, before the delayed search itself starts.
    EXPECT_TRUE(listing->isSearchList());
    // 300 + 200 ms is exactly the half second after the last key, so the search starts on the
    // boundary and not after it.
    ManualClock::advance(*clock, 200ms);
    ASSERT_EQ(changes, (std::vector<std::pair<bool, bool>>{{true, false}})) << "emptied, the categories kept";
    EXPECT_EQ(listing->searchText(), "book");
    EXPECT_EQ(fetch(*listing, category(0, "All Videos")).queryFields()["search_token"], "book");

    // The text of the last search again (typed away and back) starts none.
    listing->searchTextChanged("books");
    // 100 ms is too short for "books" to start a search. When the delay after "book" ends, the
    // text equals the last one searched, so the count of changes stays at 1.
    ManualClock::advance(*clock, 100ms);
    listing->searchTextChanged("book");
    ManualClock::advance(*clock, 1000ms);
    EXPECT_EQ(changes.size(), 1u);

    // Clearing the field shows the listing again at once, with the categories.
    listing->searchFieldCleared();
    // The clock is not moved between the clearing and these checks, so the change must be reported
    // within the call. Since the text stays "book", it is the search state and not the text that
    // decides which address the next page asks.
    EXPECT_FALSE(listing->isSearchList());
    EXPECT_EQ(changes.back(), std::make_pair(false, true));
    EXPECT_EQ(listing->searchText(), "book") << "kept";
    EXPECT_EQ(fetch(*listing, category(0, "All Videos")).path, "/video/get_all_videos");

    // Typing the field empty ends the search after the delay, like clearing it.
    listing->searchTextChanged("tree");
    // No time passes between the two texts, so "tree" is replaced before its delay ends and is
    // never searched for.
    listing->searchTextChanged("");
    ManualClock::advance(*clock, 500ms);
    EXPECT_FALSE(listing->isSearchList());
    EXPECT_EQ(changes.back(), std::make_pair(false, true));
}

TEST_F(LibraryListingTest, TheFilterEndsTheMaskedListAndTheFilterBar) {
    auto listing = make(Mode::virtualBackground);
    EXPECT_TRUE(listing->masked());
    EXPECT_TRUE(listing->showsFilterBar());
    // One call leaves the masked list, hides the filter bar and sets the content type. Leaving the
    // masked list is what moves the next page from the masked images address to the general one.
    listing->applyFilter(MediaContentType::videos);
    EXPECT_FALSE(listing->masked());
    EXPECT_FALSE(listing->showsFilterBar());
    EXPECT_EQ(listing->contentType(), MediaContentType::videos);
    EXPECT_EQ(changes, (std::vector<std::pair<bool, bool>>{{false, false}})) << "the first page at once, kept list";
}

TEST_F(LibraryListingTest, CategoriesOfferTheNamedOnesAndTheBackgroundsStartInTheirDefault) {
    const std::vector<Category> categories = {category(0, "All Videos"), category(1, "Backgrounds"),
                                              category(2, std::nullopt), category(3, "Office")};
    const auto named = LibraryListing::namedCategories(categories);
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[2].name, "Office") << "the nameless one is not offered";
    // Rows count within the named list, not the full one: Office is at index 3 of the categories
    // but in row 2 once the nameless one is dropped.
    EXPECT_EQ(LibraryListing::rowOf(named, category(3, "Office")), 2);
    EXPECT_EQ(LibraryListing::rowOf(named, category(9, "Gone")), 0) << "not found: the first row";

    // The masked answer names the default category; the backgrounds start in it, once.
    backend.answerJSON("POST", "/video/virtualbg/get_masked_images",
                       {{"status", true}, {"default_category_id", 3}, {"assets", {{"libraries", libraryItems(2)}}}});
    auto imports = make(Mode::importVideo);
    auto backgrounds = make(Mode::virtualBackground);
    // The default category's id arrives with this answer, so the fetch has to finish before
    // adoptDefaultCategory can find anything; the request it returns is not needed.
    fetch(*backgrounds, categories[0]);
    EXPECT_FALSE(imports->adoptDefaultCategory(categories)) << "only the backgrounds";
    // The answer gave only the id 3; the name comes from looking that id up in the categories
    // passed in.
    const auto adopted = backgrounds->adoptDefaultCategory(categories);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->name, "Office");
    EXPECT_FALSE(backgrounds->adoptDefaultCategory(categories)) << "once: the user's choice then stands";
}

TEST(LibraryItemKindTest, AssetTypesPickTheItemAndItsMark) {
    struct Case {
        std::optional<std::int64_t> assetType;
        LibraryItemKind kind;
        const char* overlay;
    };
    // Besides the three types with a kind of their own, both a missing type and 17 come out as
    // video. isImage is left alone here, so the kind follows from asset_type.
    for (const Case c : {Case{19, LibraryItemKind::image, "imagefr"}, Case{14, LibraryItemKind::document, "documentfr"},
                         Case{6, LibraryItemKind::gif, "giffr"}, Case{std::nullopt, LibraryItemKind::video, "videofr"},
                         Case{17, LibraryItemKind::video, "videofr"}}) {
        Video item;
        item.asset_type = c.assetType;
        EXPECT_EQ(libraryItemKind(item), c.kind);
        EXPECT_STREQ(overlayImageName(c.kind), c.overlay);
    }
    // A pick hands back the address of its kind.
    Video picture;
    picture.isImage = true;
    picture.asset_type = 19;
    picture.thumbnailURL = "http://x/thumb.jpg";
    // Both addresses are filled in, so the checks show which one is picked: the thumbnail for an
    // image, the preview video otherwise.
    picture.preview_video_url = "http://x/preview.mp4";
    EXPECT_EQ(LibraryPick::of(picture).address, "http://x/thumb.jpg");
    EXPECT_EQ(LibraryPick::of(picture).assetType, 19);
    Video clip = picture;
    clip.isImage = false;
    // A pick reports a missing asset type as 0.
    clip.asset_type.reset();
    EXPECT_EQ(LibraryPick::of(clip).address, "http://x/preview.mp4");
    EXPECT_EQ(LibraryPick::of(clip).assetType, 0);
}

class VirtualBackgroundApplyTest : public SignedInBackendTest {
protected:
    VirtualBackgroundApplyTest() : SignedInBackendTest("picker@x.io", "tok-picker") {}
    // The callbacks are set before any test applies, and they record what was reported so that
    // tests can wait for it.
    void SetUp() override {
        SignedInBackendTest::SetUp();
        choice.onApplied = [this](const VBGsetupModel& answer, std::int64_t background) {
            applied.emplace_back(answer.virtualsrc.value_or(""), background);
        };
        choice.onApplyFailed = [this](const OVError& error) { failures.push_back(error); };
    }
    json applyBody(std::size_t index) {
        auto asked = requestsTo(backend, "/video/virtualbg/apply");
        // A request that was not sent gives a null value, so the comparison fails instead of
        // reading past the end.
        return index < asked.size() ? json::parse(asked[index].body) : json();
    }

    VirtualBackgroundChoice choice;
    std::vector<std::pair<std::string, std::int64_t>> applied;
    std::vector<OVError> failures;
};

TEST_F(VirtualBackgroundApplyTest, ApplySendsTheChosenItemOnceAndReportsTheNewSource) {
    EXPECT_EQ(choice.apply(1234), VirtualBackgroundChoice::ApplyOutcome::nothingChosen);
    choice.choose(502);
    backend.answerJSON("POST", "/video/virtualbg/apply",
                       {{"success", true}, {"virtualsrc", "http://127.0.0.1:1/video/1234/virtual.mp4"}});
    EXPECT_EQ(choice.apply(1234), VirtualBackgroundChoice::ApplyOutcome::sent);
    // The event loop has not run since the first call, so its answer cannot have been handled yet.
    // The request count below shows that this second call sent nothing.
    EXPECT_EQ(choice.apply(1234), VirtualBackgroundChoice::ApplyOutcome::alreadySending) << "one apply at a time";
    ASSERT_TRUE(waitUntil([&] { return !applied.empty(); }));
    // The field names are easy to swap: "videoid" carries the chosen background (502), "assetId"
    // the number given to apply (1234).
    EXPECT_EQ(applyBody(0), (json{{"videoid", 502}, {"assetId", 1234}}));
    EXPECT_EQ(requestsTo(backend, "/video/virtualbg/apply").size(), 1u);
    EXPECT_EQ(applied[0], std::make_pair(std::string("http://127.0.0.1:1/video/1234/virtual.mp4"), std::int64_t(502)));
}

TEST_F(VirtualBackgroundApplyTest, AnAnswerNotDoneOrAFailureKeepsTheChoice) {
    choice.choose(std::nullopt); // an item without an id: applied with 0
    // Two answers for the same address, used in turn: the first apply gets "success" false, the
    // second "status" false with a message. Both must end as failures although the HTTP status is
    // 200.
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", false}}, 200, 1);
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"status", false}, {"message", "No such video"}}, 200, 1);
    choice.apply(77);
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(applyBody(0)["videoid"], 0);
    // Sent only because the first failure has been waited for: while an apply is under way,
    // another is turned away. The choice is not made again, so this also relies on it having been
    // kept.
    choice.apply(77);
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 2; }));
    EXPECT_EQ(failures[1].localizedDescription, "No such video");
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(choice.chosen(), 0);
    EXPECT_FALSE(choice.isApplying());
}

} // namespace
} // namespace ov::test
