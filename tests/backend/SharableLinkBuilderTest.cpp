/*
 * Checks the addresses the application hands to a browser or to the clipboard: pages of the web
 * application, share links, and the HTML and plain text of a copied link. The page tests share a
 * fixture that puts the web application's host into the environment, where the builder looks it up
 * on each call, so a test can change the host halfway through. The share and copy tests need no
 * such setting, since their addresses come in as arguments. Failures are expected as error values
 * or as an empty optional.
 */
#include "backend/SharableLinkBuilder.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

class ProductURLTest : public ::testing::Test {
protected:
    // Runs before each test body, so addresses built inside a test see this host. The last
    // argument overwrites a value that is already set.
    void SetUp() override { setenv("OV_WEB_APP_HOST", "https://app.example.test", 1); }
    // Also clears the hosts that single tests set themselves, so they do not carry over into the
    // next test.
    void TearDown() override { unsetenv("OV_WEB_APP_HOST"); }

    // Both values are optional so that a case can tell a missing e-mail from an empty one; the
    // builder has to refuse both.
    static User user(std::optional<std::string> email, std::optional<std::string> token) {
        User u;
        u.email = std::move(email);
        u.authToken = std::move(token);
        return u;
    }
};

// A browser address ends up in the browser's history: it names the user by e-mail (encoded
// once) and never carries the token.
TEST_F(ProductURLTest, PagesCarryTheEmailAndNeverTheToken) {
    // The result is computed while the table is filled, so the builder calls run before the first
    // check in the loop.
    struct Case {
        std::string name;
        ProductURLResult result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"video page right after a recording", ProductURLBuilder::productVideoURL(123, user("a+b@x.io", "T0k"), true),
         "https://app.example.test/video/view/123?email=a%2Bb%40x.io&tcv=true"},
        {"video page", ProductURLBuilder::productVideoURL(7, user("me@x.io", "t"), false),
         "https://app.example.test/video/view/7?email=me%40x.io"},
        {"library", ProductURLBuilder::productLibraryURL(user("me@x.io", "t")),
         "https://app.example.test/video/library?email=me%40x.io"},
        {"a user without a token", ProductURLBuilder::productLibraryURL(user("me@x.io", std::nullopt)),
         "https://app.example.test/video/library?email=me%40x.io"},
        {"an address-like e-mail", ProductURLBuilder::productVideoURL(1, user("x&y=z#w@x.io", "t"), false),
         "https://app.example.test/video/view/1?email=x%26y%3Dz%23w%40x.io"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to stop the test on failure, because the next lines dereference the result.
        ASSERT_TRUE(c.result.isSuccess());
        EXPECT_EQ(*c.result, c.expected);
        // Searches for the word itself, so a key such as authentication_token would be caught as
        // well.
        EXPECT_EQ(c.result->find("token"), std::string::npos);
    }
}

TEST_F(ProductURLTest, PagesThatCannotBeNamed) {
    struct Case {
        std::optional<std::int64_t> asset;
        std::optional<User> who;
        ProductURLError error;
    };
    // The first row lacks both the asset and the user and expects the asset's error, which fixes
    // the order of the checks. The other rows have an asset, so the user decides: no user, an
    // empty e-mail and a missing e-mail end in the same error.
    for (const auto& c : {Case{std::nullopt, std::nullopt, ProductURLError::assetIDNotFound},
                          Case{1, std::nullopt, ProductURLError::invalidCredentials},
                          Case{1, user("", "t"), ProductURLError::invalidCredentials},
                          Case{1, user(std::nullopt, "t"), ProductURLError::invalidCredentials}}) {
        auto result = ProductURLBuilder::productVideoURL(c.asset, c.who, false);
        ASSERT_TRUE(result.error());
        EXPECT_EQ(*result.error(), c.error);
    }
    // The library page takes no asset, so here the user is the only thing that can be missing.
    const auto withoutEmail = ProductURLBuilder::productLibraryURL(user(std::nullopt, "t"));
    ASSERT_TRUE(withoutEmail.error());
    EXPECT_EQ(*withoutEmail.error(), ProductURLError::invalidCredentials);

    // The user is complete this time, which leaves the unusable host as the one cause of the
    // error.
    setenv("OV_WEB_APP_HOST", "not an address", 1);
    const auto withoutBase = ProductURLBuilder::productLibraryURL(user("me@x.io", "t"));
    ASSERT_TRUE(withoutBase.error());
    EXPECT_EQ(*withoutBase.error(), ProductURLError::invalidURL);
}

// The web application as alerts name it: its host, with the port when the address names one (the
// local back end's pages are on a port of 127.0.0.1).
TEST_F(ProductURLTest, TheWebApplicationsHostKeepsItsPort) {
    // The scheme is dropped from the name, and no port is added when the address has none.
    EXPECT_EQ(ProductURLBuilder::webAppHostName(), "app.example.test");
    setenv("OV_WEB_APP_HOST", "http://127.0.0.1:41227", 1);
    EXPECT_EQ(ProductURLBuilder::webAppHostName(), "127.0.0.1:41227");
    // Pages are built from the same setting, and they keep its scheme and port: http stays http.
    const auto page = ProductURLBuilder::productLibraryURL(user("me@x.io", "t"));
    ASSERT_TRUE(page.isSuccess());
    EXPECT_EQ(*page, "http://127.0.0.1:41227/video/library?email=me%40x.io");
}

TEST(SharableLinkBuilderTest, ShareURLReplacesTheWholeQuery) {
    // Nothing of the old query survives: a=1&b=2 gives way to the token alone.
    EXPECT_EQ(SharableLinkBuilder::shareURL(std::string("https://v.test/p/9?a=1&b=2"), std::string("tok")),
              "https://v.test/p/9?custom_asset_token=tok");
    EXPECT_EQ(SharableLinkBuilder::shareURL(std::string("https://v.test/p/9"), std::string("t k")),
              "https://v.test/p/9?custom_asset_token=t%20k");
    // Without an address or without a token there is no link at all, rather than a link lacking
    // its token.
    EXPECT_EQ(SharableLinkBuilder::shareURL(std::string("https://v.test/p"), std::nullopt), std::nullopt);
    EXPECT_EQ(SharableLinkBuilder::shareURL(std::nullopt, std::string("t")), std::nullopt);
}

// The first argument is the thumbnail, the second the page. The page address appears three times
// in the HTML: in both links and as the image's alternative text.
TEST(SharableLinkBuilderTest, CopyLinkSnippet) {
    auto link =
        SharableLinkBuilder::copyLinkHTML(std::string("https://i.test/t.jpg"), std::string("https://v.test/p?x=1"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->html,
              "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n"
              "    <a href=\"https://v.test/p?x=1\" target=\"_blank\" tabindex=\"-1\">\n"
              "        <img src=\"https://i.test/t.jpg\" alt=\"https://v.test/p?x=1\" width=\"360\" height=\"200\">\n"
              "    </a>\n"
              "    <div style=\"padding-top: 7px;\">\n"
              "        <a href=\"https://v.test/p?x=1\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: pointer;\">"
              "Watch Video</a>\n"
              "    </div>\n"
              "    <div><br></div>\n"
              "</div>");
    // The text ends in a separator chosen by the address: an ampersand when it already has a
    // query, a question mark when it has none.
    EXPECT_EQ(link->text, "https://v.test/p?x=1& Watch Video");
    EXPECT_EQ(SharableLinkBuilder::copyLinkHTML(std::string("t"), std::string("https://v.test/p"))->text,
              "https://v.test/p? Watch Video");
    // A missing thumbnail means no snippet, even though the page address alone would be enough for
    // the text.
    EXPECT_EQ(SharableLinkBuilder::copyLinkHTML(std::nullopt, std::string("https://v.test/p")), std::nullopt);
}

TEST(SharableLinkBuilderTest, CopyLinkAddressesCannotLeaveTheirAttributes) {
    // An address holding a quotation mark, an apostrophe or markup stays inside its attribute;
    // the plain text keeps the address as it is.
    const std::string page = "https://v.test/p?a=1&b=\"><script>x</script>'";
    auto link = SharableLinkBuilder::copyLinkHTML(std::string("https://i.test/t.jpg?\" onerror=\"x"), page);
    ASSERT_TRUE(link);
    // The ampersand has to be escaped before the other characters; done last, it would turn &quot;
    // into &amp;quot;.
    const std::string escaped = "https://v.test/p?a=1&amp;b=&quot;&gt;&lt;script&gt;x&lt;/script&gt;&#39;";
    EXPECT_NE(link->html.find("<a href=\"" + escaped + "\" target"), std::string::npos) << link->html;
    EXPECT_NE(link->html.find("<img src=\"https://i.test/t.jpg?&quot; onerror=&quot;x\" alt=\"" + escaped + "\""),
              std::string::npos)
        << link->html;
    EXPECT_EQ(link->html.find("<script>"), std::string::npos);
    EXPECT_EQ(link->text, page + "& Watch Video");
}

} // namespace
} // namespace ov
