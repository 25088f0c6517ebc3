#include "platform/system/Process.h"
#include "platform/ui/ActivationPolicy.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace ov::test {
namespace {

// The window manager's own record of a window's state, as a task bar reads it.
std::string netWmState(const QWidget& window) {
    return platform::Process::run("/usr/bin/xprop", {"-id", std::to_string(window.winId()), "_NET_WM_STATE"})
        .standardOutput;
}

// On the tests' X server with its window manager: the ordinary windows of an accessory
// application stay out of the task bar, from their first showing on; turning the policy to
// regular puts the windows on screen into it at once, and back.
TEST(ActivationPolicyTest, OrdinaryWindowsFollowThePolicyOnScreenAndWhenShown) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    if (!std::filesystem::exists("/usr/bin/xprop")) GTEST_SKIP() << "needs xprop";
    platform::setActivationPolicy(platform::ActivationPolicy::accessory);
    QWidget window(nullptr, Qt::Window);
    window.setWindowTitle(QStringLiteral("Preferences"));
    window.resize(300, 200);
    QWidget panel(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    EXPECT_TRUE(platform::isOrdinaryWindow(&window));
    EXPECT_FALSE(platform::isOrdinaryWindow(&panel));
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    EXPECT_TRUE(waitUntil([&] { return platform::skipsTaskbar(&window); }));
    EXPECT_NE(netWmState(window).find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << netWmState(window);

    platform::setActivationPolicy(platform::ActivationPolicy::regular);
    EXPECT_TRUE(waitUntil([&] { return !platform::skipsTaskbar(&window); })) << netWmState(window);
    EXPECT_EQ(netWmState(window).find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos);

    platform::setActivationPolicy(platform::ActivationPolicy::accessory);
    EXPECT_TRUE(waitUntil([&] { return platform::skipsTaskbar(&window); })) << netWmState(window);

    // Hidden and shown again, it keeps to the policy.
    platform::setActivationPolicy(platform::ActivationPolicy::regular);
    window.hide();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed(); }));
    spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_FALSE(platform::skipsTaskbar(&window)) << netWmState(window);
}

} // namespace
} // namespace ov::test
