// The main window on the tests' X server: a click on the status item toggles it by what the user
// sees, not by what the application asked for a moment before.
#include "app/NSMainWindow.h"
#include "app/WindowManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

namespace ov::test {
namespace {

// Shown at start, the main window waits for the X server to map it; a click on the icon that
// comes first found it "visible" and hid it, so the user saw nothing happen and had to click
// again. A click on a window that is on the screen still hides it.
TEST(MainWindowOnScreenTest, AClickBeforeTheShownWindowReachesTheScreenLeavesItShown) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    WindowManager::resetShared();
    auto& windows = WindowManager::shared();
    NSMainWindow& window = windows.mainWindow();
    windows.toggleMainWindow(false); // shown, as at start
    ASSERT_TRUE(window.windowHandle());
    ASSERT_FALSE(window.windowHandle()->isExposed()) << "the X server has mapped it already";
    windows.toggleMainWindow(false); // the user's click
    EXPECT_TRUE(windows.isMainWindowVisible()) << "the click hid a window not on the screen yet";
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed(); })) << "never on the screen";
    EXPECT_TRUE(windows.isMainWindowVisible());

    windows.toggleMainWindow(false);
    EXPECT_FALSE(windows.isMainWindowVisible()) << "on the screen, a click hides it";
    windows.toggleMainWindow(false);
    EXPECT_TRUE(windows.isMainWindowVisible());
    WindowManager::resetShared();
}

} // namespace
} // namespace ov::test
