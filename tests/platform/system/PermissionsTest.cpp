#include "platform/media/ScreenCastPortal.h"
#include "platform/system/Permissions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov::platform {
namespace {

// The permissions as Linux answers them: the screen of an X11 session, and of a Wayland session
// whose desktop shares the screen.
TEST(Permissions, TheScreenIsGrantedWhereItCanBeRead) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server";
    test::ScopedEnv noWayland("WAYLAND_DISPLAY", "");
    test::ScopedEnv x11("XDG_SESSION_TYPE", "x11");
    EXPECT_TRUE(Permissions::screenCapture().granted);
    EXPECT_TRUE(Permissions::globalInput().granted) << "the tests' X server has XInput 2";
    {
        // A Wayland session whose bus has no screen-sharing portal (the tests' own portal is
        // asked under a name nobody owns).
        test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
        const std::string portal = ScreenCastPortal::serviceName();
        ScreenCastPortal::setServiceName("org.freedesktop.portal.NobodyOwnsThis");
        const auto check = Permissions::screenCapture();
        ScreenCastPortal::setServiceName(portal);
        EXPECT_FALSE(check.granted);
        EXPECT_NE(check.advice.find("offers no screen sharing"), std::string::npos) << check.advice;
        EXPECT_TRUE(Permissions::globalInput().granted) << "the windows' X server has XInput 2";
        if (std::getenv("OV_TEST_WAYLAND_DISPLAY")) {
            EXPECT_TRUE(Permissions::screenCapture().granted) << "the tests' desktop portal shares the screen";
        }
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
