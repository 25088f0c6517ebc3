#include "platform/x11/XConnection.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace ov::platform {
namespace {

// A connection that cannot be made says why, in xcb's terms, and names the display asked for.
TEST(XConnectionTest, AFailedConnectionKeepsXcbsReason) {
    struct Case {
        const char* display;
        int code;
        const char* reason;
    };
    const Case cases[] = {
        {":979", XCB_CONN_ERROR, "no X server answers there"}, // no server on that display
        {"not a display", XCB_CONN_CLOSED_PARSE_ERR, "the display name cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto connection = XConnection::open(c.display);
        ASSERT_FALSE(connection);
        const Failure& failure = *connection.error();
        EXPECT_EQ(failure.code, c.code);
        EXPECT_NE(failure.message.find(c.display), std::string::npos) << failure.message;
        EXPECT_NE(failure.detail.find(c.reason), std::string::npos) << failure.detail;
        EXPECT_NE(failure.detail.find("xcb error " + std::to_string(c.code)), std::string::npos) << failure.detail;
        EXPECT_FALSE(XConnection(c.display).isOpen());
    }
}

} // namespace
} // namespace ov::platform
