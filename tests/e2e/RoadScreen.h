#pragma once

// The application's windows on the tests' X server as the user's road sees them (by their names,
// through xwininfo and the X server itself), clicks on them with xdotool, and pictures of the
// screen.
#include "foundation/controls/Screenshots.h"
#include "platform/system/Process.h"
#include "platform/x11/XConnection.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ov::test::road {

// A window on the X server: its id and its frame on the screen.
struct XWindow {
    std::string id;
    QRect frame;
};

inline platform::ProcessResult x(const std::string& program, const std::vector<std::string>& arguments) {
    return platform::Process::run("/usr/bin/" + program, arguments);
}

// The application's windows on screen named `title` (or `title` and more after a space), by
// `xwininfo -tree`.
inline std::vector<XWindow> applicationWindows(const std::string& title = "Orbel Video") {
    const auto tree = x("xwininfo", {"-root", "-tree"});
    std::vector<XWindow> windows;
    // 0x800006 "Orbel Video": ("orbel-video" "orbel-video")  22x22+0+0  +1897+1
    static const std::regex line(
        R"re(^\s*(0x[0-9a-f]+) "([^"]*)": \("orbel-video" "orbel-video"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re");
    std::istringstream lines(tree.standardOutput);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        const std::string name = m[2];
        if (name != title && name.rfind(title + " ", 0) != 0) continue;
        const auto state = x("xwininfo", {"-id", m[1]});
        if (state.standardOutput.find("Map State: IsViewable") == std::string::npos) continue;
        windows.push_back({m[1], QRect(std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[3]), std::stoi(m[4]))});
    }
    return windows;
}

// The alert the application shows (its one dialog window), while it is on screen.
inline std::optional<XWindow> alertWindow() {
    for (const auto& window : applicationWindows()) {
        const auto type = x("xprop", {"-id", window.id, "_NET_WM_WINDOW_TYPE"});
        if (type.standardOutput.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos) return window;
    }
    return std::nullopt;
}

// Whether the window of `id` is mapped and seen.
inline bool isViewable(const std::string& window) {
    return x("xwininfo", {"-id", window}).standardOutput.find("Map State: IsViewable") != std::string::npos;
}

// The application's window of `size` on screen named `title` (see applicationWindows).
inline std::optional<XWindow> windowOfSize(QSize size, const std::string& title = "Orbel Video") {
    for (const auto& window : applicationWindows(title)) {
        if (window.frame.size() == size) return window;
    }
    return std::nullopt;
}

inline void click(QPoint at) {
    const auto run = x("xdotool", {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    EXPECT_TRUE(run.succeeded()) << run.describeFailure("xdotool");
}

// The windows under the pointer, from the root down, each with its WM_CLASS ("" when it has none).
inline std::vector<std::pair<xcb_window_t, std::string>> windowsUnderThePointer() {
    platform::XConnection connection;
    xcb_connection_t* c = connection.get();
    const std::uint32_t wmClass = connection.atom("WM_CLASS");
    std::vector<std::pair<xcb_window_t, std::string>> chain;
    for (xcb_window_t w = connection.root(); w != XCB_NONE;) {
        chain.emplace_back(w, connection.text(w, wmClass).value_or(""));
        auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
        if (!pointer) break;
        w = pointer->child;
        std::free(pointer);
    }
    return chain;
}

// Whether the X server hands the pointer to a window of the application: the window under the
// pointer, or one of the windows it lies in, is of class "orbel-video".
inline bool pointerIsOnTheApplication() {
    for (const auto& [window, wmClass] : windowsUnderThePointer()) {
        if (wmClass.find("orbel-video") != std::string::npos) return true;
    }
    return false;
}

// What holds the pointer instead, for a failure's message: the chain of windows under it and the
// window tree.
inline std::string describeThePointer() {
    std::ostringstream text;
    text << "windows under the pointer:";
    for (const auto& [window, wmClass] : windowsUnderThePointer()) {
        text << " 0x" << std::hex << window << std::dec << " \"" << wmClass.c_str() << "\"";
    }
    text << "\n" << x("xwininfo", {"-root", "-tree"}).standardOutput;
    return text.str();
}

// Clicks at `at` once a click there reaches the application: a window just shown or moved
// takes the pointer only once the window manager and the server have settled it, and a click
// before that lands on what lies below.
inline void clickTheApplication(QPoint at) {
    const auto run = x("xdotool", {"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    EXPECT_TRUE(run.succeeded()) << run.describeFailure("xdotool");
    EXPECT_TRUE(waitUntil(pointerIsOnTheApplication, std::chrono::seconds(10)))
        << "the application never took the pointer at " << at.x() << "," << at.y() << "; " << describeThePointer();
    click(at);
}

inline void screenshot(const std::string& name) {
    if (screenshotDir().empty()) return;
    platform::XConnection connection;
    if (const auto image =
            connection.image(connection.root(), {0, 0, connection.rootWidth(), connection.rootHeight()})) {
        saveScreenshot(*image, name);
    }
}

// The screen's picture inside `frame`.
inline QImage grab(const QRect& frame) {
    platform::XConnection connection;
    const auto image = connection.image(connection.root(), {frame.x(), frame.y(), frame.width(), frame.height()});
    return image ? *image : QImage();
}

// Waits until what the screen shows in `frame` differs from `before` and then holds still for a
// moment: the animation the last click started has ended, whatever the machine's load.
inline bool settlesAfterChange(const QRect& frame, const QImage& before) {
    QImage last;
    return waitUntil(
        [&] {
            const QImage now = grab(frame);
            if (now == before) return false;
            const bool still = now == last;
            last = now;
            if (!still) spinEventLoop(std::chrono::milliseconds(150));
            return still;
        },
        std::chrono::seconds(15));
}

inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The clipboard in one of its forms, read by xclip while this process's event loop runs (so a
// clipboard this process owns answers too).
inline std::string readClipboardAnswering(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("/usr/bin/xclip"), {"-o", "-selection", "clipboard", "-t", target});
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(20))) return {};
    return xclip.readAllStandardOutput().toStdString();
}

// The chooser's buttons of the card the Video Flows window shows, left to right, by where the
// window draws them: squares of the chooser's colour.
inline std::vector<QPoint> cardChoiceButtons(const XWindow& flows) {
    const QImage shown = grab(flows.frame);
    const QColor choice(255, 245, 245);
    std::map<int, std::pair<int, int>> columns; // x -> first and last y of the colour
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixelColor(x, y) != choice) continue;
            auto [it, added] = columns.try_emplace(x, y, y);
            it->second.second = y;
        }
    }
    std::vector<QPoint> centres;
    int first = -1, last = -1, top = 0, bottom = 0;
    auto close = [&] {
        if (first >= 0 && last - first >= 60 && last - first <= 100 && bottom - top >= 60) {
            centres.emplace_back((first + last) / 2, (top + bottom) / 2);
        }
    };
    for (const auto& [x, ys] : columns) {
        if (first >= 0 && x == last + 1) {
            last = x;
            top = std::min(top, ys.first);
            bottom = std::max(bottom, ys.second);
            continue;
        }
        close();
        first = last = x;
        top = ys.first;
        bottom = ys.second;
    }
    close();
    return centres;
}

} // namespace ov::test::road
