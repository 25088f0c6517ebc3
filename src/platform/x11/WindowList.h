#pragma once

#include "platform/x11/XConnection.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// One entry of the window server's list of windows on screen. A value the server does not give
// is absent.
struct WindowListEntry {
    std::optional<std::string> ownerName; // the application (WM_CLASS class, else the process name)
    std::optional<std::int32_t> ownerPID; // _NET_WM_PID
    std::optional<std::string> name;      // _NET_WM_NAME, else WM_NAME
    std::optional<PixelRect> bounds;      // the client area in root-window pixels
    std::optional<std::uint32_t> number;  // the X window id
    std::optional<int> layer;             // 0 for ordinary windows (see windowLayer)
};

// The managed windows of an X display, read through the window manager's hints.
class WindowList final {
public:
    // Layers, from the window type and state: ordinary application windows and dialogs are 0.
    static constexpr int floatingLayer = 3;
    static constexpr int dockLayer = 20;
    static constexpr int popUpLayer = 101;

    // The windows on screen, front to back: viewable, not minimised, desktop elements left out.
    static std::vector<WindowListEntry> onScreenWindows(const std::string& displayName = {});
    // The current contents of one window; nothing when it is gone or cannot be read.
    static std::optional<QImage> windowImage(std::uint32_t window, const std::string& displayName = {});
    // Asks the window manager to raise and focus the window; false when the window is gone.
    static bool raiseWindow(std::uint32_t window, const std::string& displayName = {});
    // Whether no other window of the same layer lies over any part of the window; false when it
    // is not on screen.
    static bool isInFrontOfItsLayer(std::uint32_t window, const std::string& displayName = {});
};

} // namespace ov::platform
