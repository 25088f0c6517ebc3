#include "platform/system/Permissions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov::platform {
namespace {

// The permissions as Linux answers them: the screen of an X11 session, and Wayland named as
// not supported.
TEST(Permissions, TheScreenIsGrantedInAnX11SessionOnly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server";
    test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
    test::ScopedEnv x11("XDG_SESSION_TYPE", "x11");
    EXPECT_TRUE(Permissions::screenCapture().granted);
    EXPECT_TRUE(Permissions::globalInput().granted) << "the tests' X server has XInput 2";
    {
        test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
        const auto check = Permissions::screenCapture();
        EXPECT_FALSE(check.granted);
        EXPECT_NE(check.advice.find("Wayland sessions are not supported"), std::string::npos);
        EXPECT_FALSE(Permissions::globalInput().granted);
    }
    {
        test::ScopedEnv nowhere("DISPLAY", ":4242");
        const auto check = Permissions::screenCapture();
        EXPECT_FALSE(check.granted);
        EXPECT_NE(check.advice.find("needs an X11 session"), std::string::npos);
    }
}

TEST(Permissions, ADeviceThatDoesNotOpenSaysWhatTheUserCanDo) {
    for (const auto& check : {Permissions::camera(), Permissions::microphone()}) {
        EXPECT_EQ(check.advice.empty(), check.granted);
    }
}

} // namespace
} // namespace ov::platform
