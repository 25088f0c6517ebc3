/*
 * Pure geometry and text for working out what to record of a window: displayForWindow picks a
 * display, and captureRect cuts the window to that display's bounds. Both rest on one overlap
 * helper, and an empty result means there is nothing to record.
 */
#include "recording_ui/WindowSelectionModel.h"

#include <algorithm>

namespace ov::WindowSelectionModel {

namespace {

// Disjoint rectangles would give a negative size, so it is clamped to zero: x 0 to 100 against x
// 150 to 250 has left 150, right 100 and width 0.
platform::PixelRect intersection(const platform::PixelRect& a, const platform::PixelRect& b) {
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

long long area(const platform::PixelRect& r) { return r.isEmpty() ? 0 : 1LL * r.width * r.height; }

} // namespace

platform::DisplayInfo displayOf(const Screen& screen) {
    platform::DisplayInfo display;
    display.displayID = screen.displayID;
    display.name = screen.name;
    display.bounds = screen.bounds;
    return display;
}

std::string windowTitle(const std::optional<std::string>& appName, const std::optional<std::string>& windowName) {
    return appName.value_or("") + " - " + windowName.value_or("");
}

std::optional<platform::DisplayInfo> displayForWindow(const platform::PixelRect& window,
                                                      const std::vector<platform::DisplayInfo>& displays,
                                                      const std::optional<platform::DisplayInfo>& chosen) {
    if (chosen) {
        return chosen;
    }
    const platform::DisplayInfo* best = nullptr;
    long long bestArea = 0;
    for (const auto& display : displays) {
        const long long shared = area(intersection(window, display.bounds));
        // Strictly greater, so a display sharing nothing is not picked here and the earlier of two
        // equal shares wins.
        if (shared > bestArea) {
            best = &display;
            bestArea = shared;
        }
    }
    if (best) {
        return *best;
    }
    const auto primary = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.isPrimary; });
    if (primary != displays.end()) {
        return *primary;
    }
    if (!displays.empty()) {
        return displays.front();
    }
    return std::nullopt;
}

std::optional<platform::PixelRect> captureRect(const platform::PixelRect& window, const platform::PixelRect& display) {
    const platform::PixelRect cut = intersection(window, display);
    if (cut.isEmpty()) {
        return std::nullopt;
    }
    // With a display at x 1920 and a window at x 1900, 300 wide, the cut starts at 1920, 280 wide,
    // giving x 0.
    return platform::PixelRect{cut.x - display.x, cut.y - display.y, cut.width, cut.height};
}

} // namespace ov::WindowSelectionModel
