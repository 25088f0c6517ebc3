#include "platform/system/Process.h"
#include "platform/ui/WindowStacking.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// A plain window that counts the presses it receives.
class Target final : public QWidget {
public:
    explicit Target(const QColor& colour) : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool) {
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setAutoFillBackground(true);
        setGeometry(700, 400, 300, 200);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool clickAt(QPoint at) {
    return platform::Process::run("/usr/bin/xdotool",
                                  {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"})
        .succeeded();
}

// On the tests' X server with its window manager: a window with a higher level stays above one
// with a lower level even when that one is shown later, and a window that lets clicks through
// hands them to the window under it.
class WindowStackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    }
    bool shown(QWidget& window) {
        return waitUntil(
            [&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); });
    }
    // Clicks the middle until one of the two windows has the press; answers which.
    Target* pressed(Target& a, Target& b) {
        a.presses = b.presses = 0;
        Target* hit = nullptr;
        waitUntil(
            [&] {
                spinEventLoop(50ms);
                if (!clickAt(a.geometry().center())) return false;
                spinEventLoop(100ms);
                hit = a.presses ? &a : b.presses ? &b : nullptr;
                return hit != nullptr;
            },
            10s);
        return hit;
    }
};

TEST_F(WindowStackingTest, HigherLevelsStayAboveAndClickThroughPassesDown) {
    Target toolbar(Qt::darkBlue);
    Target overlay(Qt::darkRed);
    platform::setWindowLevel(&toolbar, 1002);
    platform::setWindowLevel(&overlay, 102);
    platform::orderFront(&toolbar, true);
    ASSERT_TRUE(shown(toolbar));
    platform::orderFront(&overlay, false); // shown later, but lower
    ASSERT_TRUE(shown(overlay));
    EXPECT_EQ(pressed(toolbar, overlay), &toolbar);

    // Clicks pass through the toolbar to the overlay, and stop passing when asked.
    platform::setIgnoresMouseEvents(&toolbar, true);
    EXPECT_TRUE(platform::ignoresMouseEvents(&toolbar));
    EXPECT_EQ(pressed(toolbar, overlay), &overlay);
    platform::setIgnoresMouseEvents(&toolbar, false);
    EXPECT_EQ(pressed(toolbar, overlay), &toolbar);
}

} // namespace
} // namespace ov::test
