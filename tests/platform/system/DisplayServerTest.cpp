#include "platform/system/DisplayServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace ov::platform {
namespace {

TEST(DisplayServer, TheSessionDecidesTheCaptureRoad) {
    struct Case {
        std::map<std::string, std::string> environment;
        DisplayServer expected;
    };
    const Case cases[] = {
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, DisplayServer::x11},
        {{{"DISPLAY", ":0"}}, DisplayServer::x11}, // a plain X server, no login manager
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, DisplayServer::wayland}, // XWayland's DISPLAY too
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "tty"}}, DisplayServer::wayland},
        {{{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, DisplayServer::wayland}, // default socket left out
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "x11"}}, DisplayServer::x11},
    };
    for (const Case& c : cases) {
        const auto read = [&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::string() : found->second;
        };
        std::string described;
        for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
        EXPECT_EQ(detectDisplayServer(read), c.expected) << described;
    }
}

// The windows go through XWayland on a Wayland session unless the user chose a platform.
TEST(DisplayServer, AWaylandSessionOpensTheWindowsThroughXWayland) {
    const struct {
        const char* waylandDisplay;
        const char* chosen;
        std::string platform;
    } cases[] = {
        {"wayland-0", "", "xcb"},
        {"wayland-0", "offscreen", "offscreen"}, // the user's (or the tests') choice stands
        {"", "", ""},                            // X11: Qt picks as usual
    };
    for (const auto& c : cases) {
        test::ScopedEnv session("XDG_SESSION_TYPE", "");
        test::ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        test::ScopedEnv platform("QT_QPA_PLATFORM", c.chosen);
        ensureX11Windows();
        const char* now = std::getenv("QT_QPA_PLATFORM");
        EXPECT_EQ(now ? std::string(now) : std::string(), c.platform) << c.waylandDisplay << " " << c.chosen;
    }
}

} // namespace
} // namespace ov::platform
