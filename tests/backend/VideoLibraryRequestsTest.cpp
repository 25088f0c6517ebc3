/*
 * Sends the video library requests to a local back end and checks both ends: what arrived there,
 * and which value or error the caller gets. A request test hands wait() a lambda that starts the
 * request with the given `done` callback, and receives the answer passed to that callback. The
 * answer readers are static, so one test calls them on hand-made responses without sending
 * anything. Two pieces of state last longer than one request: the back end's log, cleared before
 * requests are counted again, and the static default category, which even outlives a manager.
 */
#include "BackendTestSupport.h"
#include "backend/VideoLibraryRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using nlohmann::json;
using test::LocalBackend;
using Fields = std::map<std::string, std::string>;
using LibraryManager = VideoLibraryRequestManager;

// The sign-in, the expected queries and the videos added to the back end all use this pair; they
// have to agree, or the back end would not connect the videos with the user.
const std::string libraryEmail = "lib@x.io";
const std::string libraryToken = "tok-1";

// The default parameters of the signed-in test user, as the back end decodes them.
Fields withDefaults(Fields fields) {
    // map::insert keeps a key that is already there, so a case that names one of these three
    // itself keeps its own value.
    fields.insert({{"email", libraryEmail}, {"authentication_token", libraryToken}, {"device", "ios"}});
    return fields;
}

// A successful response around the given answer. The text "raw" is a marker by which a test can
// tell that a reader passed on the response's data.
Response<Dictionary> librarySuccess(const json& answer) {
    return {Result<Dictionary>::success(answer), std::string("raw"), answer, std::nullopt};
}

class VideoLibraryRequestsTest : public test::SignedInBackendTest {
protected:
    // The base class signs this user in. `manager` is constructed after the base class and
    // destroyed before it, and each test gets a new one.
    VideoLibraryRequestsTest() : SignedInBackendTest(libraryEmail, libraryToken) {}

    // Fetches one page of the whole library. A failure is reported but does not stop the test, and
    // the caller then gets an empty list.
    std::vector<Video> list(std::int64_t offset = 0) {
        // With no category and the third argument false this is GET /video/all_videos/ followed by
        // the offset. The three flags after it have no effect on that path, as the "library page"
        // case shows with all of them true.
        auto answer = wait<std::vector<Video>>(
            [&](auto done) { manager.fetchLibraryMedia(std::nullopt, offset, false, false, false, false, done); });
        EXPECT_TRUE(answer.result.isSuccess());
        return answer.result.value() ? *answer.result.value() : std::vector<Video>{};
    }

    LibraryManager manager;
};

// Each request as the back end received it: method, path, query and body.
TEST_F(VideoLibraryRequestsTest, RequestsOnTheWire) {
    // One request and what must arrive for it. `send` starts the request and calls its second
    // argument when the answer is in; an empty `query` stands for a request without any query
    // text.
    struct Case {
        std::string name;
        std::function<void(LibraryManager&, std::function<void()>)> send;
        std::string method;
        std::string path;
        Fields query;
        std::string body;
    };
    // Adapts a callback without arguments to the requests' callbacks, whose answer types differ;
    // hence the generic parameter. The answer is dropped, as only the sent request matters here.
    // `finished` is captured by copy because the inner lambda outlives this call.
    auto done = [](std::function<void()> finished) { return [finished](auto) { finished(); }; };
    // The last two flags of searchVideos work together: true, true asks for pictures only
    // (fetch_images true, fetch_videos false), and true, false for videos only. With the first of
    // them false neither key is sent, even if the second is true. Category 3 gives cat_id=3, while
    // 0 and no category both leave cat_id out. The masked pictures ignore the category and send
    // asset_id as the text "null". The page id 4294967295 is the largest 32-bit unsigned number
    // and must arrive without turning negative.
    const std::vector<Case> cases = {
        {"search for the picker",
         [&](LibraryManager& m, auto f) { m.searchVideos(20, 1, "sea & sky", 3, true, true, done(f)); }, "POST",
         "/api/video/search_videos",
         withDefaults({{"search_token", "sea & sky"},
                       {"from", "20"},
                       {"type", "1"},
                       {"cat_id", "3"},
                       {"fetch_images", "true"},
                       {"fetch_videos", "false"}}),
         ""},
        {"search without category or picker",
         [&](LibraryManager& m, auto f) { m.searchVideos(0, 0, "demo", std::nullopt, false, true, done(f)); }, "POST",
         "/api/video/search_videos", withDefaults({{"search_token", "demo"}, {"from", "0"}, {"type", "0"}}), ""},
        {"search in the all-videos category (id 0) names no category",
         [&](LibraryManager& m, auto f) { m.searchVideos(0, 1, "demo", 0, true, false, done(f)); }, "POST",
         "/api/video/search_videos",
         withDefaults({{"search_token", "demo"},
                       {"from", "0"},
                       {"type", "1"},
                       {"fetch_images", "false"},
                       {"fetch_videos", "true"}}),
         ""},
        {"library page",
         [&](LibraryManager& m, auto f) { m.fetchLibraryMedia(std::nullopt, 20, false, true, true, true, done(f)); },
         "GET", "/video/all_videos/20", withDefaults({}), ""},
        {"category 0 is no category",
         [&](LibraryManager& m, auto f) { m.fetchLibraryMedia(0, 0, false, false, false, false, done(f)); }, "GET",
         "/video/all_videos/0", withDefaults({}), ""},
        {"category page",
         [&](LibraryManager& m, auto f) { m.fetchLibraryMedia(3, 40, false, false, false, false, done(f)); }, "GET",
         "/category_videos/3/40", withDefaults({}), ""},
        {"picker page",
         [&](LibraryManager& m, auto f) { m.fetchLibraryMedia(std::nullopt, 40, true, true, false, false, done(f)); },
         "GET", "/video/get_all_videos",
         withDefaults({{"categoryId", "0"}, {"fetch_images", "true"}, {"fetch_videos", "false"}, {"offset", "40"}}),
         ""},
        {"masked pictures",
         [&](LibraryManager& m, auto f) { m.fetchLibraryMedia(2, 0, true, true, true, false, done(f)); }, "POST",
         "/video/virtualbg/get_masked_images", withDefaults({{"asset_id", "null"}, {"auth_token", libraryToken}}), ""},
        {"preview", [&](LibraryManager& m, auto f) { m.fetchVideoPreview("1001", done(f)); }, "GET",
         "/video/preview/1001", withDefaults({{"from_quick_record", "true"}}), ""},
        // These three carry no query at all, not even the default parameters.
        {"landing page",
         [&](LibraryManager& m, auto f) { m.setPageForAsset(4294967295U, 1001, done(f)); },
         "POST",
         "/api/video_page/set_page_for_asset",
         {},
         "asset_id=1001&page_id=4294967295"},
        {"title",
         [&](LibraryManager& m, auto f) { m.updateTitle("x/y & \"z\"", "1001", done(f)); },
         "PUT",
         "/video/1001/title",
         {},
         "{\n  \"title\" : \"x/y & \\\"z\\\"\"\n}"},
        {"delete",
         [&](LibraryManager& m, auto f) { m.deleteVideos("1001,1002", done(f)); },
         "POST",
         "/video/destroy",
         {},
         "asset_ids=1001%2C1002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the log would still hold the request of the case before, and the count
        // below would be wrong.
        backend.clearRequests();
        bool finished = false;
        c.send(manager, [&finished] { finished = true; });
        // The callback marks the end of the exchange, so the request is certain to be in the log
        // once this returns.
        ASSERT_TRUE(test::waitUntil([&] { return finished; }));
        const auto log = backend.requests();
        // Exactly one: no second attempt and no extra request. It is an ASSERT because log[0] is
        // read right after it.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].path, c.path);
        // Compared as decoded fields, so neither the order of the parameters nor their escaping
        // matters: "sea & sky" is expected as plain text.
        EXPECT_EQ(log[0].queryFields(), c.query);
        // An empty field map alone would not prove that nothing was sent, so for cases without a
        // query the raw text must be empty as well.
        EXPECT_TRUE(!c.query.empty() || log[0].query.empty()) << "no query at all: " << log[0].query;
        // Bodies are compared as raw text, so spacing, order and escapes count. The comma between
        // two ids arrives as %2C in a form; in the title's JSON the quotes are escaped and the
        // slash is not.
        EXPECT_EQ(log[0].body, c.body);
    }
}

TEST_F(VideoLibraryRequestsTest, MailFormAndEscapedBody) {
    auto answer = wait<bool>([&](auto done) {
        // The two texts surround the thumbnail: the third argument comes before it, the fourth
        // after it. The line breaks and quotes in them exercise the HTML escaping.
        manager.sendMail({"a@x.io", "b@x.io"}, "Hi\nthere", "Look <here> & \"there\"\nnow", "it's\n", "1001",
                         std::string("55"), done);
    });
    ASSERT_TRUE(answer.result.value());
    EXPECT_TRUE(*answer.result.value());
    const auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/app/mobile/mail/send");
    // The account parameters travel in the query, while the mail itself is a form in the body.
    EXPECT_EQ(log[0].queryFields(), withDefaults({}));
    // Only the content is turned into HTML: < becomes &lt;, each line break <br>, the apostrophe
    // &#39;. The subject keeps its line break as it is. The first text gets a <div> of its own,
    // the second follows the thumbnail without one. The recipients are joined by a comma, and
    // asset 1001 appears as the merge field ${asset-1001} both in the content and in
    // merge_field_infos.
    EXPECT_EQ(log[0].bodyFields(), (Fields{{"referer", "ov-mobile-app"},
                                           {"context", "sales"},
                                           {"add_to_contacts", "true"},
                                           {"subject", "Hi\nthere"},
                                           {"to_mails", "a@x.io,b@x.io"},
                                           {"assets", "1001"},
                                           {"content",
                                            "<div>Look &lt;here&gt; &amp; &quot;there&quot;<br>now</div> <div><span "
                                            "class='ov-merge-field'>${asset-1001}</span></div> it&#39;s<br>"},
                                           {"merge_field_infos", "${asset-1001}"},
                                           {"customAsset", "55"}}));

    // Without a custom asset the key is left out; an empty text before the thumbnail still
    // gives its empty block.
    EXPECT_EQ(LibraryManager::mailContent("", "7", "after"),
              "<div></div> <div><span class='ov-merge-field'>${asset-7}</span></div> after");
    // The first mail did carry customAsset; if it stayed in the log, at(0) below would look at
    // that one.
    backend.clearRequests();
    wait<bool>([&](auto done) { manager.sendMail({"a@x.io"}, "S", "", "", "7", std::nullopt, done); });
    EXPECT_FALSE(backend.requests().at(0).bodyFields().contains("customAsset"));
}

TEST_F(VideoLibraryRequestsTest, ReadersOfTheAnswers) {
    // A failure is passed on as it came, with the answer's other parts.
    const OVError refused("No access", ErrorType::invalidAuthToken, -1013);
    // A failed response that still has its text and its additional information, so that losing
    // either part on the way through a reader could be noticed.
    const Response<Dictionary> failure{Result<Dictionary>::failure(refused), std::string("raw"), {{"code", 401}}, {}};
    // The refusal must come back unchanged: a reader that looked for its key first would report
    // the data error instead. The same holds for the readers that otherwise answer false.
    EXPECT_EQ(*LibraryManager::parseCategories(failure).result.error(), refused);
    EXPECT_EQ(*LibraryManager::handleTitleResponse(failure).result.error(), refused);
    EXPECT_EQ(LibraryManager::handleStatusResponse(failure).additionalInfo, failure.additionalInfo);

    // The lists: absent is the data error, an element of another kind too.
    struct ListCase {
        json answer;
        std::optional<std::size_t> count; // none: the data error
    };
    // Two objects give 2 videos. An empty list is a success with 0, but a missing list is an
    // error. In the last case the valid first element does not help: one element that is no object
    // fails the whole list, and no shortened list is returned.
    for (const auto& c : std::vector<ListCase>{{{{"libraries", {{{"id", 1}}, {{"id", 2}}}}}, 2},
                                               {{{"libraries", json::array()}}, 0},
                                               {json::object(), std::nullopt},
                                               {{{"libraries", {{{"id", 1}}, "x"}}}, std::nullopt}}) {
        SCOPED_TRACE(c.answer.dump());
        auto read = LibraryManager::parseLibraries(librarySuccess(c.answer), false);
        // Holds for the failing cases too: the response's text is passed on even when the reader
        // sets the data error.
        EXPECT_EQ(read.data, "raw");
        if (c.count) {
            ASSERT_TRUE(read.result.value());
            EXPECT_EQ(read.result.value()->size(), *c.count);
        } else {
            ASSERT_TRUE(read.result.error());
            EXPECT_EQ(*read.result.error(), OVError::dataError());
        }
    }
    // The expected Category names its fields in the order name, id, which is not the order in the
    // answer.
    auto categories =
        LibraryManager::parseCategories(librarySuccess({{"categories", {{{"id", 1}, {"name", "Office"}}}}}));
    ASSERT_TRUE(categories.result.value());
    EXPECT_EQ(*categories.result.value(), (std::vector<Category>{{"Office", 1}}));
    EXPECT_EQ(*LibraryManager::parseCategories(librarySuccess(json::object())).result.error(), OVError::dataError());

    // The masked list: the library inside "assets", and the default category remembered even
    // when the answer is otherwise unusable.
    auto masked =
        LibraryManager::parseLibraries(librarySuccess({{"default_category_id", 4}, {"assets", json::object()}}), true);
    // An empty "assets" object gives an empty list, whereas a plain answer without "libraries" is
    // the data error.
    ASSERT_TRUE(masked.result.value());
    EXPECT_TRUE(masked.result.value()->empty());
    // The answer has the integer 4; it is kept as text.
    EXPECT_EQ(LibraryManager::defaultCategoryID(), "4");
    // The answer has no "assets" and is an error, yet the 9 is stored. The default category must
    // therefore be read before the list is checked.
    EXPECT_EQ(*LibraryManager::parseLibraries(librarySuccess({{"default_category_id", 9}}), true).result.error(),
              OVError::dataError());
    EXPECT_EQ(LibraryManager::defaultCategoryID(), "9");
    // Called only for its effect on the default category; the returned list is not looked at. The
    // "5" is text, so the 9 from the call before has to remain.
    LibraryManager::parseLibraries(
        librarySuccess({{"default_category_id", "5"}, {"assets", {{"libraries", {{{"id", 1}}}}}}}), true);
    EXPECT_EQ(LibraryManager::defaultCategoryID(), "9") << "only an integer replaces it";

    // The flags never fail on their own.
    struct FlagCase {
        // A plain function pointer is enough, because the readers are static and share this
        // signature.
        Response<bool> (*reader)(const Response<Dictionary>&);
        json answer;
        bool expected;
    };
    // The e-mail flag accepts true and the number 1, but not 2 and not the text "1". The title
    // needs the exact text "success", so a capital S gives false. The status needs a real Boolean.
    // The mail reader needs nothing from the answer: even an empty object means sent.
    const std::vector<FlagCase> flags = {
        {&LibraryManager::handleEmailSettingsResponse, {{"is_email_set", 1}}, true},
        {&LibraryManager::handleEmailSettingsResponse, {{"is_email_set", true}}, true},
        {&LibraryManager::handleEmailSettingsResponse, {{"is_email_set", "1"}}, false},
        {&LibraryManager::handleEmailSettingsResponse, {{"is_email_set", 2}}, false},
        {&LibraryManager::handleEmailSettingsResponse, json::object(), false},
        {&LibraryManager::handleTitleResponse, {{"message", "success"}}, true},
        {&LibraryManager::handleTitleResponse, {{"message", "Success"}}, false},
        {&LibraryManager::handleTitleResponse, json::object(), false},
        {&LibraryManager::handleStatusResponse, {{"status", true}}, true},
        {&LibraryManager::handleStatusResponse, {{"status", "true"}}, false},
        {&LibraryManager::handleStatusResponse, json::object(), false},
        {&LibraryManager::handleSendMailResponse, json::object(), true},
    };
    for (const auto& c : flags) {
        SCOPED_TRACE(c.answer.dump());
        auto read = c.reader(librarySuccess(c.answer));
        // A value must be present in the false cases as well: an unexpected answer is a success
        // holding false, not an error.
        ASSERT_TRUE(read.result.value());
        EXPECT_EQ(*read.result.value(), c.expected);
    }

    // The preview needs "status" true; the landing page a usable address.
    auto preview = LibraryManager::handlePreviewResponse(librarySuccess({{"status", true}}));
    ASSERT_TRUE(preview.result.value());
    // Only "status" is required. With nothing else in the answer the preview is a record of
    // defaults, not an error.
    EXPECT_EQ(*preview.result.value(), VideoPreview{});
    // The title is usable, but "status" is the text "true" and not a Boolean, so the answer is
    // refused as a whole.
    EXPECT_EQ(
        *LibraryManager::handlePreviewResponse(librarySuccess({{"status", "true"}, {"title", "x"}})).result.error(),
        OVError::somethingWentWrong());
    EXPECT_EQ(*LibraryManager::handlePreviewResponse(librarySuccess({{"title", "x"}})).result.error(),
              OVError::somethingWentWrong());
    EXPECT_EQ(*LibraryManager::handleSetPageResponse(librarySuccess({{"new_selected_page_url", "https://p.test/1"}}))
                   .result.value(),
              "https://p.test/1");
    // The text contains spaces and does not parse as an address. It ends in the same data error as
    // a missing key and is not handed to the caller.
    EXPECT_EQ(*LibraryManager::handleSetPageResponse(librarySuccess({{"new_selected_page_url", "not an address"}}))
                   .result.error(),
              OVError::dataError());
    EXPECT_EQ(*LibraryManager::handleSetPageResponse(librarySuccess(json::object())).result.error(),
              OVError::dataError());
}

// The library of the signed-in user as the local back end keeps it, through every request.
TEST_F(VideoLibraryRequestsTest, LibraryOfOneUser) {
    // Four videos are added in all, and two may be listed: the third is not rendered and the
    // fourth belongs to another account.
    const auto first = backend.addLibraryVideo({{"email", libraryEmail}, {"title", "Quarterly demo"}});
    const auto second = backend.addLibraryVideo({{"email", libraryEmail}, {"title", "Team update"}});
    backend.addLibraryVideo({{"email", libraryEmail}, {"title", "Still uploading"}, {"rendered", false}});
    backend.addAccount({{"email", "other@x.io"}, {"authentication_token", "tok-2"}});
    backend.addLibraryVideo({{"email", "other@x.io"}, {"title", "Not mine"}});
    // The back end assigns the ids, so everything below works with these two values and no fixed
    // numbers.
    const auto firstID = first["id"].get<std::int64_t>();
    const auto secondID = second["id"].get<std::int64_t>();

    // Index 0 is the video added last, which makes `firstID` the second entry.
    auto videos = list();
    ASSERT_EQ(videos.size(), 2u) << "newest first, rendered ones only, this user's only";
    EXPECT_EQ(videos[0].name, "Team update");
    EXPECT_EQ(videos[1].id, firstID);
    // The base URL already ends with a slash, so "share/" is appended without one. `url` has no
    // source of its own and repeats the share address.
    EXPECT_EQ(videos[1].shareURL, backend.baseURL() + "share/" + std::to_string(firstID));
    EXPECT_EQ(videos[1].url, videos[1].shareURL);

    // "QUARTER" finds "Quarterly demo": the search takes part of a title and ignores case.
    auto found = wait<std::vector<Video>>(
        [&](auto done) { manager.searchVideos(0, 0, "QUARTER", std::nullopt, false, false, done); });
    ASSERT_TRUE(found.result.value());
    ASSERT_EQ(found.result.value()->size(), 1u);
    EXPECT_EQ(found.result.value()->at(0).id, firstID);

    // A landing page, then the preview that shows it.
    auto page = wait<std::string>([&](auto done) { manager.setPageForAsset(12, firstID, done); });
    ASSERT_TRUE(page.result.value());
    EXPECT_EQ(*page.result.value(), backend.baseURL() + "page/12?asset_id=" + std::to_string(firstID));
    // Has to come after setPageForAsset, since the page checked below is the one chosen there.
    auto preview = wait<VideoPreview>([&](auto done) { manager.fetchVideoPreview(std::to_string(firstID), done); });
    ASSERT_TRUE(preview.result.value());
    EXPECT_EQ(preview.result.value()->assetID, firstID);
    EXPECT_EQ(preview.result.value()->name, "Quarterly demo");
    // The address is worked out again from the preview's page details, and must equal the one the
    // earlier request answered.
    EXPECT_EQ(preview.result.value()->pageDetails->pageURL(preview.result.value()->deliveryToken),
              *page.result.value());
    // The preview read from an answer has no default page, so the thumbnail comes from the
    // delivery address, and the token appears only in the path, not as a parameter.
    EXPECT_EQ(preview.result.value()->thumbnailAndPlayURLs(),
              backend.baseURL() + "thumbnail/delivery-" + std::to_string(firstID) + "?is_play_time=true");
    // The error text the caller sees is the back end's own message, not a general one.
    auto missing = wait<VideoPreview>([&](auto done) { manager.fetchVideoPreview("999999", done); });
    ASSERT_TRUE(missing.result.error());
    EXPECT_EQ(missing.result.error()->localizedDescription, "Video not found.");

    // Title, then delete; both show in the next listing.
    auto titled = wait<bool>([&](auto done) { manager.updateTitle("Q3 demo", std::to_string(firstID), done); });
    // Both halves are needed: a value can be present and still be false when the title was not
    // accepted.
    ASSERT_TRUE(titled.result.value() && *titled.result.value());
    auto deleted = wait<bool>([&](auto done) { manager.deleteVideos(std::to_string(secondID), done); });
    ASSERT_TRUE(deleted.result.value() && *deleted.result.value());
    // Two videos less the deleted one leaves one, the older video under its new title.
    videos = list();
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].name, "Q3 demo");

    // The categories and the e-mail settings, asked through the base request by their holders.
    auto categories = wait<std::vector<Category>>([&](auto done) {
        // The base request delivers the plain dictionary; the callback passes it through the
        // static reader before calling `done`, so wait() receives the typed answer.
        manager.request("video_category", RequestMethod::GET, NetworkRequestManager::defaultParameters(),
                        Dictionary::object(), RequestEncoding::form(), false,
                        [done](Response<Dictionary> r) { done(LibraryManager::parseCategories(r)); });
    });
    ASSERT_TRUE(categories.result.value());
    EXPECT_FALSE(categories.result.value()->empty());
    // Works like the categories: a plain request, with the reader applied inside the callback.
    auto mailSet = wait<bool>([&](auto done) {
        manager.request("user/get_email_settings", RequestMethod::GET, NetworkRequestManager::defaultParameters(),
                        Dictionary::object(), RequestEncoding::form(), false,
                        [done](Response<Dictionary> r) { done(LibraryManager::handleEmailSettingsResponse(r)); });
    });
    ASSERT_TRUE(mailSet.result.value() && *mailSet.result.value());

    // The media library for the picker: pictures of a category, and the masked list with its
    // default category.
    auto pictures =
        wait<std::vector<Video>>([&](auto done) { manager.fetchLibraryMedia(2, 0, true, true, false, false, done); });
    ASSERT_TRUE(pictures.result.value());
    // Without this check an empty list would pass the loop below with nothing tested.
    ASSERT_FALSE(pictures.result.value()->empty());
    for (const auto& item : *pictures.result.value()) EXPECT_TRUE(item.isImage) << item.name.value_or("");
    // The third and fifth arguments are both true, which selects the masked list; the call for
    // pictures above has the fifth false and so stays with the ordinary picker list.
    auto maskedList = wait<std::vector<Video>>(
        [&](auto done) { manager.fetchLibraryMedia(std::nullopt, 0, true, false, true, false, done); });
    ASSERT_TRUE(maskedList.result.value());
    EXPECT_FALSE(maskedList.result.value()->empty());
    // The value is static and may hold what another test left, such as the "9" from the reader
    // test. The masked answer just received has to have replaced it.
    EXPECT_EQ(LibraryManager::defaultCategoryID(), "1");
}

TEST_F(VideoLibraryRequestsTest, FailuresReachTheCaller) {
    // Signed out (no token anywhere): the back end refuses, the caller hears an invalid token.
    test::signInAs(libraryEmail, "");
    // The token stored at set-up is gone from the keychain before the request falls back to it.
    UserManager::shared().waitForPendingWrites();
    auto refused = wait<VideoPreview>([&](auto done) { manager.fetchVideoPreview("1", done); });
    ASSERT_TRUE(refused.result.error());
    EXPECT_EQ(refused.result.error()->type, ErrorType::invalidAuthToken);

    // A scripted failure of the back end, and a dropped connection (every time: the HTTP
    // library sends a request again once when a kept connection closes).
    test::signInAs(libraryEmail, libraryToken);
    // The last argument limits the failure to one request, so the listing after it gets a normal
    // answer. The path is the one a library page with offset 0 asks for.
    backend.answerJSON("GET", "/video/all_videos/0", {{"status", false}, {"message", "Down for maintenance"}}, 503, 1);
    // Set for the search path only, so it does not disturb the two listings that come first.
    backend.dropConnection("POST", "/api/video/search_videos");
    auto down = wait<std::vector<Video>>(
        [&](auto done) { manager.fetchLibraryMedia(std::nullopt, 0, false, false, false, false, done); });
    ASSERT_TRUE(down.result.error());
    // The message is taken from the body of the 503 answer, so an error status does not keep the
    // answer from being read.
    EXPECT_EQ(down.result.error()->localizedDescription, "Down for maintenance");
    // list() itself checks for success, so an empty list here means a library without videos and
    // not a second failure.
    EXPECT_TRUE(list().empty()) << "the next request is answered again";
    auto dropped =
        wait<std::vector<Video>>([&](auto done) { manager.searchVideos(0, 0, "x", std::nullopt, false, false, done); });
    ASSERT_TRUE(dropped.result.error());
    EXPECT_EQ(dropped.result.error()->type, ErrorType::noNetwork);
    // Requests that ended in an error must leave the manager's task list too, just like answered
    // ones.
    EXPECT_TRUE(manager.tasks().empty());
}

} // namespace
} // namespace ov
