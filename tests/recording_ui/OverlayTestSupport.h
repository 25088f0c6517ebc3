#pragma once

// Helpers of the overlay tests: recordings of the screen alone, and driving the overlays on the
// tests' X server with real input.

#include "foundation/PreferenceManager.h"
#include "platform/system/Process.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/WindowStacking.h"
#include "platform/x11/XConnection.h"
#include "support/Compositor.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {

// The stored preferences of a screen recording in `mode` without camera, microphone or tool bar.
inline void recordScreenOnly(ScreenRecordingMode mode) {
    auto& recording = PreferenceManager::shared().recordingPreferences;
    recording = RecordingPreferences{};
    recording.isScreenRecordingEnabled = true;
    recording.isCamEnabled = false;
    recording.micEnabled = false;
    recording.screenRecordingMode = mode;
    PreferenceManager::shared().advancedPreferences.showMarkupTools = false;
    PreferenceManager::shared().advancedPreferences.showTimer = false;
}

// Whether the test runs on an X server through Qt's X11 platform.
inline bool onXServer() { return QGuiApplication::platformName() == "xcb"; }

// The tests' desktop with its compositor or without it (support/Compositor.h) for the life of
// the object, as the application sees it: made, it has waited until the application saw the
// compositor come or go; gone, the compositor runs again and the application has seen it back.
class SwitchedDesktop {
public:
    explicit SwitchedDesktop(bool composited) : desktop_(std::make_unique<Desktop>(composited)) {
        ready_ = desktop_->isReady() &&
                 waitUntil([&] { return platform::hasCompositor() == composited; }, std::chrono::seconds(5));
    }
    ~SwitchedDesktop() {
        desktop_.reset();
        waitUntil([] { return platform::hasCompositor(); }, std::chrono::seconds(5));
    }
    SwitchedDesktop(const SwitchedDesktop&) = delete;
    SwitchedDesktop& operator=(const SwitchedDesktop&) = delete;
    bool isReady() const { return ready_; }

private:
    std::unique_ptr<Desktop> desktop_;
    bool ready_ = false;
};

// Waits until the window manager runs (it may still be starting on a loaded machine).
inline bool waitForWindowManager() {
    return waitUntil(
        [] {
            platform::XConnection x;
            return !x.cardinals(x.root(), x.atom("_NET_SUPPORTING_WM_CHECK")).empty();
        },
        std::chrono::seconds(20));
}

// Runs xdotool with the arguments (real pointer and key events through XTEST).
inline void xdotool(const std::vector<std::string>& arguments) {
    static const auto lookup = platform::Process::findExecutable("xdotool", "xdotool_path");
    ASSERT_TRUE(lookup.path) << lookup.error;
    const auto result = platform::Process::run(*lookup.path, arguments);
    ASSERT_TRUE(result.succeeded()) << result.describeFailure("xdotool");
}

inline void clickAt(QPoint global) {
    xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y()), "click", "1"});
}

// A plain frameless window at level 0 that counts the presses it receives.
class ClickTarget : public QWidget {
public:
    explicit ClickTarget(QRect geometry) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
        setWindowTitle("Click target");
        setGeometry(geometry);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0x33, 0x66, 0xcc));
        setPalette(p);
        setAutoFillBackground(true);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// The managed windows bottom to top, as the window manager stacks them.
inline std::vector<std::uint32_t> stackingOrder() {
    platform::XConnection x;
    return x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"));
}

inline std::uint32_t xid(const QWidget& window) { return static_cast<std::uint32_t>(window.winId()); }

inline long stackIndex(const QWidget& window) {
    const auto order = stackingOrder();
    const auto found = std::find(order.begin(), order.end(), xid(window));
    return found == order.end() ? -1 : long(found - order.begin());
}

// Moves the pointer to `global` and waits until the X server hands a click there to `window`:
// the window manager copies a changed input region onto its frame in its own time, and a click
// sent before that passes through to what lies below.
inline bool pointerReaches(const QWidget& window, QPoint global) {
    xdotool({"mousemove", std::to_string(global.x()), std::to_string(global.y())});
    return waitUntil(
        [&] {
            platform::XConnection x;
            auto* c = x.get();
            auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, x.root()), nullptr);
            if (!pointer) return false;
            const xcb_window_t top = pointer->child;
            std::free(pointer);
            // The top-level window under the pointer is the client itself or the frame around it.
            for (xcb_window_t w = xid(window); w != XCB_NONE && w != x.root();) {
                if (w == top) return true;
                auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
                if (!tree) return false;
                w = tree->parent;
                std::free(tree);
            }
            return false;
        },
        std::chrono::seconds(5));
}

// The overlay tests on the tests' X server: a window at level 0 under the overlays that counts the
// clicks reaching it, and showing an overlay above it.
class OnXServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onXServer()) {
            GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_TRUE(waitForWindowManager());
        screen = QGuiApplication::primaryScreen()->geometry();
        // Not quite the whole screen: the window manager would take a borderless window
        // covering all of it for a full-screen one, stacked above everything when focused. The
        // tray's strut along the top may push it down a little.
        target = std::make_unique<ClickTarget>(screen.adjusted(0, 0, 0, -40));
        target->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(target.get()));
    }

    // Shows an overlay and waits until the window manager stacks it above the target.
    void showOver(platform::OverlayWindow& overlay, bool makeKey) {
        overlay.orderFront(makeKey);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay));
        ASSERT_TRUE(waitUntil([&] { return stackIndex(overlay) > stackIndex(*target); }, std::chrono::seconds(5)));
        spinEventLoop(std::chrono::milliseconds(100));
    }

    QRect screen;
    std::unique_ptr<ClickTarget> target;
};

} // namespace ov::test
