// The local back end serves the web pages the application opens in the browser when the launcher
// names it the web application: a video's page (its title and its movie in a player), the library
// and the notifications, as plain HTML, to the signed-in user only.
#include "platform/objectstore/HttpExchange.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Holds the parts of a reply that the checks read. No HTTP status is 0, so a default `PageReply`
// stands for an exchange that gave no response.
struct PageReply {
    int status = 0;
    std::string body;
    std::string contentType;
};

// Sends a plain GET with no headers or body, so who is asking rests on the query and on the
// session the back end holds. A failed exchange returns the default reply, whose status 0 fails
// the status check instead of stopping the test.
PageReply get(const std::string& url) {
    platform::HttpExchangeRequest request;
    request.method = "GET";
    request.url = url;
    const auto response = platform::performHttpExchange(request);
    if (!response) return {};
    // A reply without this header gives an empty type, so the end iterator is not dereferenced.
    const auto type = response.value()->headers.find("content-type");
    return {response.value()->status, response.value()->body,
            type == response.value()->headers.end() ? std::string() : type->second};
}

TEST(LocalBackendPagesTest, TheVideoLibraryAndNotificationsPagesShowWhatItHolds) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    const std::string email = "pages+1@example.com";
    // The address is percent-encoded because a bare `+` in a query is commonly read as a space:
    // `pages+1@` has to travel as `pages%2B1%40`.
    const std::string query = "?email=pages%2B1%40example.com";
    // The first notification carries quotes, angle brackets and a link, the second has neither
    // link nor date, so the page has to cope with both escaping and absent fields.
    backend.addAccount({{"email", email},
                        {"authentication_token", "pages-token"},
                        {"notifications",
                         {{{"notification_id", 2},
                           {"message", "Ann watched \"Demo <1>\""},
                           {"link", "http://127.0.0.1:9/x"},
                           {"created_at", "2026-12-17T10:00:00Z"},
                           {"viewed", false}},
                          {{"notification_id", 1}, {"message", "Welcome aboard"}, {"viewed", true}}}}});
    backend.addAccount({{"email", "other@example.com"}, {"authentication_token", "other-token"}});
    const fs::path folder = makeTempDir("ov-pages");
    const auto written = writeTestMovie(folder / "clip.mp4", 1.0);
    ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
    // Added before the other video because the library check below relies on this order. It has no
    // movie, which also makes it the case for a page without a player.
    const json older = backend.addLibraryVideo({{"email", email}, {"title", "Older"}, {"rendered", true}});
    const json video = backend.addLibraryVideo(
        {{"email", email}, {"title", "Demo <1> & co"}, {"rendered", true}, {"movie", (folder / "clip.mp4").string()}});
    // This video and the next must stay out of the library page, one for not being rendered and
    // one for belonging to the other account.
    backend.addLibraryVideo({{"email", email}, {"title", "Still uploading"}, {"rendered", false}});
    const json others = backend.addLibraryVideo({{"email", "other@example.com"}, {"title", "Not yours"}});
    const std::string id = std::to_string(video.at("id").get<long long>());
    const std::string viewPage = backend.baseURL() + "video/view/" + id + query + "&tcv=true";

    // Before any sign-in no page shows anything.
    EXPECT_EQ(get(viewPage).status, 403);
    EXPECT_EQ(get(backend.baseURL() + "video/library" + query).status, 403);

    // Has to come after the 403 checks. The same address now answers 200, so the session alone
    // makes the difference.
    backend.beginSession(email);
    const PageReply page = get(viewPage);
    ASSERT_EQ(page.status, 200) << page.body;
    // `rfind` with position 0 matches only at the start, so a charset after the type is accepted.
    EXPECT_EQ(page.contentType.rfind("text/html", 0), 0u) << page.contentType;
    EXPECT_NE(page.body.find("<h1 id=\"title\">Demo &lt;1&gt; &amp; co</h1>"), std::string::npos) << page.body;
    std::smatch source;
    ASSERT_TRUE(std::regex_search(page.body, source, std::regex("<video[^>]* src=\"([^\"]+)\""))) << page.body;
    // An attribute writes `&` as `&amp;`, which is turned back before the address is requested, or
    // a second parameter would arrive with `amp;` in its name.
    const std::string movie = std::regex_replace(source[1].str(), std::regex("&amp;"), "&");
    EXPECT_EQ(movie.rfind(backend.baseURL() + "video/" + id + "/play.mp4?key=", 0), 0u) << movie;
    const PageReply played = get(movie);
    EXPECT_EQ(played.status, 200);
    EXPECT_EQ(played.contentType, "video/mp4");
    EXPECT_EQ(played.body.size(), fs::file_size(folder / "clip.mp4")) << "the video's own movie";

    const PageReply noMovie = get(backend.baseURL() + "video/view/" + std::to_string(older.at("id").get<long long>()));
    EXPECT_EQ(noMovie.status, 200) << "a page without e-mail is the signed-in user's";
    EXPECT_NE(noMovie.body.find("Older"), std::string::npos);
    EXPECT_EQ(noMovie.body.find("<video"), std::string::npos) << "no movie, no player";

    // The e-mail matches the session here, so the refusal concerns the video and is 404. In the
    // next check the video is the user's own but the e-mail is not, which gives 403.
    EXPECT_EQ(get(backend.baseURL() + "video/view/" + std::to_string(others.at("id").get<long long>()) + query).status,
              404)
        << "another user's video";
    EXPECT_EQ(get(backend.baseURL() + "video/view/" + id + "?email=other%40example.com").status, 403)
        << "an e-mail that is not the signed-in user's";

    const PageReply library = get(backend.baseURL() + "video/library" + query);
    ASSERT_EQ(library.status, 200);
    const auto newer = library.body.find("Demo &lt;1&gt; &amp; co");
    const auto old = library.body.find("Older");
    // Both titles must be found before their positions are compared: `npos` is the largest value,
    // so a missing older title would pass the order check.
    ASSERT_NE(newer, std::string::npos) << library.body;
    ASSERT_NE(old, std::string::npos);
    EXPECT_LT(newer, old) << "newest first";
    // The link carries the e-mail query on, so the page it opens is asked for the same user.
    EXPECT_NE(library.body.find("href=\"/video/view/" + id + query + "\""), std::string::npos) << library.body;
    EXPECT_EQ(library.body.find("Still uploading"), std::string::npos) << "listed once rendered";
    EXPECT_EQ(library.body.find("Not yours"), std::string::npos);

    const PageReply notifications = get(backend.baseURL() + "notifications" + query);
    ASSERT_EQ(notifications.status, 200);
    EXPECT_NE(notifications.body.find("<li class=\"unread\"><a href=\"http://127.0.0.1:9/x\">Ann watched "
                                      "&quot;Demo &lt;1&gt;&quot;</a>"),
              std::string::npos)
        << notifications.body;
    // A viewed notification has no `unread` class, and without a link its text follows the tag
    // directly.
    EXPECT_NE(notifications.body.find("<li>Welcome aboard"), std::string::npos);
    fs::remove_all(folder);
}

} // namespace
} // namespace ov::test
