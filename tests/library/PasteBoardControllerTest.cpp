// The link text and HTML block of a copied link.
#include "library/PasteBoardController.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// The share address wins when the video address is present. Without it the video address gets a
// trailing "?" or, if it already has a query as in "?t=2", a trailing "&", so that more parameters
// can follow.
TEST(PasteBoardControllerTest, LinkText) {
    struct Case {
        std::optional<std::string> url, shareURL, expected;
    };
    const std::vector<Case> cases = {
        {"https://v.example.com/1", "https://s.example.com/a", "https://s.example.com/a"},
        {"https://v.example.com/1", std::nullopt, "https://v.example.com/1?"},
        {"https://v.example.com/1?t=2", std::nullopt, "https://v.example.com/1?t=2&"},
        {std::nullopt, "https://s.example.com/a", std::nullopt}, // the video address must be there
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The video address is printed on a mismatch because the cases have no names, and value_or
        // covers those that have none.
        EXPECT_EQ(PasteBoardController::linkText(c.url, c.shareURL), c.expected) << c.url.value_or("(none)");
    }
    // With no video address the copy reports false, matching the empty linkText for the same pair
    // of arguments.
    EXPECT_FALSE(PasteBoardController::copyLinkWithThumbnail(std::nullopt, "https://s.example.com/a"));
}

TEST(PasteBoardControllerTest, LinkHTML) {
    EXPECT_EQ(PasteBoardController::linkHTML("https://s.example.com/a"),
              "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n"
              "    <div style=\"padding-top: 7px;\">\n"
              "        <a href=\"https://s.example.com/a\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: "
              "pointer;\">https://s.example.com/a</a>\n"
              "    </div>\n"
              "    <div><br></div>\n"
              "</div>");
    // An address from the back end cannot end the attribute or add markup.
    const auto html = PasteBoardController::linkHTML("https://x/?a=1&b=\"><script>alert(1)</script>");
    // find returns npos when the text is absent, so this proves that the raw tag is gone, and the
    // next check proves it was escaped, not dropped.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("href=\"https://x/?a=1&amp;b=&quot;&gt;&lt;script&gt;"), std::string::npos);
}

} // namespace
} // namespace ov::test
