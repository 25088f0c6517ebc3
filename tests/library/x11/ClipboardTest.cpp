// A copied link on the real X clipboard, read back by another program (xclip) in both forms.
#include "library/PasteBoardController.h"
#include "library/x11/XClipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ov::test {
namespace {

TEST(ClipboardTest, LinkAsHTMLAndPlainTextTogether) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server: run ./test.sh";
    if (!std::filesystem::exists("/usr/bin/xclip")) GTEST_SKIP() << "xclip is not installed";

    ASSERT_TRUE(PasteBoardController::copyLinkWithThumbnail("https://v.example.com/9", std::nullopt));
    EXPECT_EQ(readClipboard("text/plain"), "https://v.example.com/9?");

    // A second copy replaces both forms.
    const std::string link = "https://s.example.com/watch?v=9&t=1";
    ASSERT_TRUE(PasteBoardController::copyLinkWithThumbnail("https://v.example.com/9", link));
    EXPECT_EQ(readClipboard("text/html"), PasteBoardController::linkHTML(link));
    EXPECT_EQ(readClipboard("UTF8_STRING"), link);
    EXPECT_EQ(readClipboard("text/plain"), link);
}

} // namespace
} // namespace ov::test
