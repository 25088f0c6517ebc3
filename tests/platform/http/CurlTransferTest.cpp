/*
 * Runs raw header lines from one table through the two functions that recognise a status line and
 * split any other line into a name and a value.
 */
#include "platform/http/CurlTransfer.h"

#include <gtest/gtest.h>

namespace ov::platform {
namespace {

TEST(CurlTransfer, ParsesReceivedHeaderLines) {
    struct Row {
        const char* line;
        bool statusLine;
        std::optional<std::pair<std::string, std::string>> field;
    };
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\n", true, std::nullopt},
        {"HTTP/2 100\r\n", true, std::nullopt},
        {"\r\n", false, std::nullopt},
        {"Content-Type: text/plain\r\n", false, std::pair{"Content-Type", "text/plain"}},
        {"ETag:\t \"abc\" \t\r\n", false, std::pair{"ETag", "\"abc\""}},
        {"X-Empty:\r\n", false, std::pair{"X-Empty", ""}},
        {"Location: http://host/a:b\n", false, std::pair{"Location", "http://host/a:b"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isStatusLine(row.line), row.statusLine) << row.line;
        // Status lines skip the field check, so their null field goes unused; the blank line's
        // null does count, as the end of the headers is not a field.
        if (!row.statusLine) {
            EXPECT_EQ(parseHeaderField(row.line), row.field) << row.line;
        }
    }
}

} // namespace
} // namespace ov::platform
