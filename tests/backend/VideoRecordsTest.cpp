/*
 * Checks how videos, pages, contacts, categories and previews are read from JSON answers, and
 * which addresses and ids previews and pages work out from their fields. The reading tests compare
 * whole records, so a field that is filled by mistake shows up as well as one that is missed. The
 * common rule is that a value of the wrong kind leaves its own field at the default while the rest
 * is still read. The tests share no state and send no requests, so their order does not matter.
 */
#include "backend/SalesPage.h"
#include "backend/Video.h"
#include "backend/VideoPreview.h"

#include <gtest/gtest.h>

// The expected records name only the fields a case sets; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ov {
namespace {

using nlohmann::json;

// Expected records are written with designated initializers, which C++20 wants in the order of the
// members' declarations. Moving a field in one of the records means reordering the cases too.
struct VideoCase {
    json answer;
    Video expected;
};

TEST(VideoRecordsTest, VideoTakesOnlyValuesOfEachFieldsKind) {
    const std::string share = "https://v.test/share/9";
    // 42.0 counts as whole and gives 42; 42.5 and 1e300 leave the id absent, the latter because it
    // is far beyond 64 bits. "thumb" fills thumbnailURL, and "thumbnail_url" fills
    // brandingThumbnail. A space makes new_share_url unusable, but preview_video_url is taken
    // unchecked. A list with one bad element is dropped whole: [{"id": 1}, 3] leaves `libraries`
    // absent, which differs from the empty list that [] gives. Lists nest, so a listed video can
    // hold videos itself.
    const std::vector<VideoCase> cases = {
        // Nothing known: every optional absent, the counts 0, the flags false.
        {json::object(), {}},
        {{{"unknown", 1}, {"title", nullptr}, {"created_at", nullptr}}, {}},
        // Ids and counts: a whole number (or a Boolean as 0/1), never text or a fraction.
        {{{"id", 42}}, {.id = 42}},
        {{{"id", "42"}}, {}},
        {{{"id", 42.0}}, {.id = 42}},
        {{{"id", 42.5}}, {}},
        {{{"id", 1e300}}, {}},
        {{{"id", true}}, {.id = 1}},
        {{{"num_played", "7"}}, {}},
        {{{"num_played", 7}}, {.numberOfTimesPlayed = 7}},
        // Texts: only text; null is absent, "" is an empty text.
        {{{"title", ""}}, {.name = ""}},
        {{{"title", "Demo"}, {"thumb", "t.jpg"}, {"thumbnail_url", "b.jpg"}},
         {.name = "Demo", .thumbnailURL = "t.jpg", .brandingThumbnail = "b.jpg"}},
        {{{"title", 5}}, {}},
        {{{"duration", 12}}, {}},
        {{{"duration", "0:12"}}, {.duration = "0:12"}},
        {{{"created_at", "2024-05-01T10:22:03.000Z"}}, {.createdAt = "2024-05-01T10:22:03.000Z"}},
        // The share address is the answer's "new_share_url", for `url` and `shareURL` alike; a
        // text that is no address leaves both absent.
        {{{"new_share_url", share}}, {.url = share, .shareURL = share}},
        {{{"new_share_url", "https://v.test/a b"}}, {}},
        {{{"new_share_url", ""}}, {}},
        {{{"preview_video_url", "not checked"}}, {.preview_video_url = "not checked"}},
        // Flags: a Boolean or 0/1.
        {{{"is_image", 1}}, {.isImage = true}},
        {{{"is_image", "true"}}, {}},
        {{{"is_image", 2}}, {}},
        {{{"has_project_json", true}}, {.hasProjectJSON = true}},
        {{{"virtual_bg_applied", false}}, {.virtual_bg_applied = false}},
        {{{"virtual_bg_applied", nullptr}}, {}},
        // Nested records and lists.
        {{{"content", {{"selectedVideo", 7}}}}, {.content = Contents{7}}},
        {{{"content", "x"}}, {}},
        {{{"libraries", json::array()}}, {.libraries = std::vector<Video>{}}},
        {{{"libraries", {{{"id", 1}}, 3}}}, {}},
        {{{"libraries", {{{"id", 1}, {"libraries", {{{"id", 2}}}}}}}},
         {.libraries = std::vector<Video>{{.id = 1, .libraries = std::vector<Video>{{.id = 2}}}}}},
        {{{"assets", {{"libraries", {{{"id", 3}}}}, {"num_videos", 5}}}},
         {.assets = NewSetMod{5, std::vector<Video>{{.id = 3}}}}},
        {{{"assets", json::array()}}, {}},
        {{{"media_id", 4}, {"num_videos", 2}, {"default_category_id", 1}, {"asset_type", 3}, {"file_ext", "mp4"}},
         {.mediaID = 4, .fileExtension = "mp4", .num_videos = 2, .default_category_id = 1, .asset_type = 3}},
        // The local file has no key: an answer never sets it.
        {{{"localFileURL", "file:///tmp/a.mp4"}, {"local_file_url", "file:///tmp/a.mp4"}}, {}},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the answer itself tells which one failed.
        SCOPED_TRACE(c.answer.dump());
        // fromJSON returns a record for unusable input as well, so there is no error to check.
        EXPECT_EQ(Video::fromJSON(c.answer), c.expected);
    }
}

TEST(VideoRecordsTest, PagesAndContactsReadTheirRanges) {
    struct PageCase {
        json answer;
        SalesPage expected;
    };
    // page_asset_id takes 42 but neither -1 nor 5000000000, which is above the 32-bit unsigned
    // limit of 4294967295; page_id shows that the limit itself still fits. The LL suffix keeps the
    // large numbers 64 bits wide on their way into the JSON. An id of 0 is a value, not an absent
    // one. In the last case only hub_link has a space, and the three other addresses are kept.
    const std::vector<PageCase> pages = {
        {json::object(), {}},
        {{{"page_asset_id", 42}, {"page_id", 4294967295LL}, {"id", 0}},
         {.pageID = 4294967295U, .id = 0, .pageAssetID = 42}},
        {{{"page_asset_id", -1}}, {}},
        {{{"page_asset_id", 5000000000LL}}, {}},
        {{{"page_asset_id", 42.5}}, {}},
        {{{"is_default", true}, {"page_name", "Launch"}}, {.isDefault = true, .name = "Launch"}},
        // An address that does not parse leaves only that field absent.
        {{{"hub_link", "https://h.test/a b"},
          {"thumbnail", "https://h.test/t.jpg"},
          {"new_share_url", "https://h.test/s"},
          {"public_thumbnail", "https://h.test/p.jpg"}},
         {.thumbnail = "https://h.test/t.jpg",
          .shareURL = "https://h.test/s",
          .publicThumnail = "https://h.test/p.jpg"}},
    };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.answer.dump());
        EXPECT_EQ(SalesPage::fromJSON(c.answer), c.expected);
    }

    struct ContactCase {
        json answer;
        Contact expected;
    };
    // The counts follow the rule for videos: true is 1, and the text "2" is dropped. The fraction
    // 0.5 for watch_rate leaves no field set. In the last case "asset_id" is text and is lost,
    // while the id and the name beside it are kept.
    const std::vector<ContactCase> contacts = {
        {json::object(), {}},
        {{{"watch_rate", 0.5}, {"play_count", 3}, {"click_count", true}, {"opened_count", "2"}, {"is_page", 1}},
         {.playCount = 3, .clickCount = 1, .isPage = true}},
        {{{"id", 7}, {"asset_id", "8"}, {"name", "Ann"}, {"lead_status", 2}, {"company_name", nullptr}},
         {.id = 7, .name = "Ann", .leadStatus = 2}},
    };
    for (const auto& c : contacts) {
        SCOPED_TRACE(c.answer.dump());
        EXPECT_EQ(Contact::fromJSON(c.answer), c.expected);
    }
}

TEST(VideoRecordsTest, PreviewReadsTheWholeAnswer) {
    // Two near-duplicates are in here on purpose: operationId is 12 and operation_id is 13, and
    // the record must take the 12. "resolution" is text, which its field does not accept, so
    // `projectjson` keeps only the 2. The empty page_details still counts as a record.
    const json answer = {{"status", true},
                         {"title", "Demo"},
                         {"asset_id", 1001},
                         {"thumb", "https://v.test/t.jpg"},
                         {"quick_preview_url", "https://v.test/q.mp4"},
                         {"signed_url", "https://v.test/s.mp4"},
                         {"share_url", "https://v.test/play/tok"},
                         {"delivery_token", "tok"},
                         {"new_share_url", "https://v.test/share/1001"},
                         {"operationId", 12},
                         {"operation_id", 13},
                         {"is_uploading", 1},
                         {"file_exists", true},
                         {"virtual_bg_applied", false},
                         {"projectjson", {{"selectedVideo", 2}, {"resolution", "1080p"}}},
                         {"page_details", json::object()},
                         // Keys the record does not read from an answer.
                         {"salesPage", {{"page_asset_id", 5}}},
                         {"hasDefaultPage", true},
                         {"virtualsrc", "https://v.test/v.mp4"}};
    // salesPage and hasDefaultPage are missing here although the answer has both keys: an answer
    // never sets them, so code that needs them has to fill them in itself.
    VideoPreview expected{.name = "Demo",
                          .assetID = 1001,
                          .thumbnail = "https://v.test/t.jpg",
                          .quickPreviewURL = "https://v.test/q.mp4",
                          .url = "https://v.test/s.mp4",
                          .deliveryURL = "https://v.test/play/tok",
                          .deliveryToken = "tok",
                          .pageDetails = PageDetails{},
                          .projectjson = Projectjson{2, std::nullopt},
                          .shareURL = "https://v.test/share/1001",
                          .operationId = 12,
                          .isUploading = true,
                          .isFileExists = true,
                          .virtual_bg_applied = false};
    EXPECT_EQ(VideoPreview::fromJSON(answer), expected);

    // Text in place of an object leaves the field absent, unlike the empty object above, which
    // gives an empty PageDetails.
    EXPECT_EQ(VideoPreview::fromJSON({{"page_details", "x"}}).pageDetails, std::nullopt);
    EXPECT_EQ(VideoPreview::fromJSON({{"signed_url", "no address"}}).url, std::nullopt);
    // The id is text and stays absent, but the name is still read: one bad field does not reject
    // the category.
    EXPECT_EQ(Category::fromJSON({{"id", "3"}, {"name", "Office"}}), (Category{"Office", std::nullopt}));
    EXPECT_EQ(Category::fromJSON({{"id", 3}, {"name", nullptr}}), (Category{std::nullopt, 3}));
}

TEST(VideoRecordsTest, ThumbnailAddressOfACopiedLink) {
    // Only the public thumbnail is set, since it is the only part of the page the expected
    // addresses show.
    SalesPage page;
    page.publicThumnail = "https://p.test/public.jpg";
    struct Case {
        std::optional<std::string> deliveryURL;
        std::optional<std::string> token;
        bool hasDefaultPage;
        std::optional<SalesPage> salesPage;
        std::optional<std::string> expected;
    };
    // Each "/play/" in the path becomes "/thumbnail/", in lower case only, so "/PLAY/" stays. The
    // new parameter joins an existing query with & and goes before the fragment: abc?x=1&y=2#t
    // becomes abc?x=1&y=2&is_play_time=true#t. The token is added only with a default page, and is
    // escaped: t&k=1 turns into t%26k%3D1. Without a token the bare key remains. A default page
    // without a sales page falls back to the delivery address, and without either there is no
    // address.
    const std::vector<Case> cases = {
        {"https://v.test/play/abc", "tok", false, std::nullopt, "https://v.test/thumbnail/abc?is_play_time=true"},
        {"https://v.test/play/abc?x=1&y=2#t", "tok", false, std::nullopt,
         "https://v.test/thumbnail/abc?x=1&y=2&is_play_time=true#t"},
        {"https://v.test/play/a/play/b", std::nullopt, false, std::nullopt,
         "https://v.test/thumbnail/a/thumbnail/b?is_play_time=true"},
        {"https://v.test/PLAY/abc", std::nullopt, false, std::nullopt, "https://v.test/PLAY/abc?is_play_time=true"},
        {std::nullopt, "tok", false, std::nullopt, std::nullopt},
        // With a default page: the page's public thumbnail, and the viewer token.
        {"https://v.test/play/abc", "tok", true, page,
         "https://p.test/public.jpg?is_play_time=true&custom_asset_token=tok"},
        {"https://v.test/play/abc", "t&k=1", true, std::nullopt,
         "https://v.test/thumbnail/abc?is_play_time=true&custom_asset_token=t%26k%3D1"},
        {"https://v.test/play/abc", std::nullopt, true, std::nullopt,
         "https://v.test/thumbnail/abc?is_play_time=true&custom_asset_token"},
        // Without a default page the landing page is not used.
        {std::nullopt, "tok", false, page, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new preview for each case, so no token or page is carried over from the case before.
        VideoPreview preview;
        preview.deliveryURL = c.deliveryURL;
        preview.deliveryToken = c.token;
        preview.hasDefaultPage = c.hasDefaultPage;
        preview.salesPage = c.salesPage;
        SCOPED_TRACE(c.deliveryURL.value_or("(none)") + " default page " + std::to_string(c.hasDefaultPage));
        EXPECT_EQ(preview.thumbnailAndPlayURLs(), c.expected);
    }
}

TEST(VideoRecordsTest, PageAddressesAndMailAsset) {
    // All four addresses are present at first. The test then removes the winning one step by step,
    // which brings out the order: new selected, new default, selected, default.
    const json all = {{"new_selected_page_url", "https://p.test/new-selected"},
                      {"new_default_page_url", "https://p.test/new-default"},
                      {"selected_page_url", "https://p.test/selected?old=1"},
                      {"default_page_url", "https://p.test/default"}};
    auto page = PageDetails::fromJSON(all);
    // The two new addresses are returned as they are, without the token.
    EXPECT_EQ(page.pageURL("tok"), "https://p.test/new-selected");
    page.newSelectedPageURL.reset();
    EXPECT_EQ(page.pageURL("tok"), "https://p.test/new-default");
    page.newDefaultPageURL.reset();
    // The older addresses do need the token. It replaces the existing query, so "old=1" is gone
    // from the result.
    EXPECT_EQ(page.pageURL("tok"), "https://p.test/selected?custom_asset_token=tok");
    page.selectedPageURL.reset();
    EXPECT_EQ(page.pageURL("tok"), "https://p.test/default?custom_asset_token=tok");
    // Only the older default address is left. Without a token it cannot be completed, so there is
    // no address at all, not one lacking the parameter.
    EXPECT_EQ(page.pageURL(std::nullopt), std::nullopt);
    EXPECT_EQ(PageDetails::fromJSON(json::object()), PageDetails{});

    // A listed video's preview for a mail: its addresses, no viewer token.
    const auto listed = Video::fromJSON({{"id", 9},
                                         {"title", "Demo"},
                                         {"thumb", "t.jpg"},
                                         {"preview_video_url", "q.mp4"},
                                         {"new_share_url", "https://v.test/share/9"}});
    // The share address serves as delivery address too. The token is an empty text and the
    // operation id 0, so both are present, unlike in a default preview.
    EXPECT_EQ(VideoPreview::fromVideo(listed), (VideoPreview{.name = "Demo",
                                                             .assetID = 9,
                                                             .thumbnail = "t.jpg",
                                                             .quickPreviewURL = "q.mp4",
                                                             .deliveryURL = "https://v.test/share/9",
                                                             .deliveryToken = "",
                                                             .shareURL = "https://v.test/share/9",
                                                             .operationId = 0}));
    // The pair is the id as text and whether that id belongs to a page.
    EXPECT_EQ(VideoPreview::fromVideo(listed).mailAssetID(), (VideoPreview::MailAsset{"9", false}));

    VideoPreview preview;
    // With no asset id the text is "0", not an empty text.
    EXPECT_EQ(preview.mailAssetID(), (VideoPreview::MailAsset{"0", false}));
    preview.assetID = 1001;
    // Setting the sales page alone changes nothing: its id 77 is used only once hasDefaultPage is
    // true as well.
    preview.salesPage = SalesPage{.pageAssetID = 77};
    EXPECT_EQ(preview.mailAssetID(), (VideoPreview::MailAsset{"1001", false})) << "no default page";
    preview.hasDefaultPage = true;
    EXPECT_EQ(preview.mailAssetID(), (VideoPreview::MailAsset{"77", true}));
    // A default page without an asset id of its own falls back to the video's 1001, and the flag
    // goes back to false with it.
    preview.salesPage->pageAssetID.reset();
    EXPECT_EQ(preview.mailAssetID(), (VideoPreview::MailAsset{"1001", false}));
}

} // namespace
} // namespace ov
