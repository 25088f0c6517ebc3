#pragma once

#include <QSize>

namespace ov {

// The application's standard window content sizes, in points.
struct WindowSize {
    int width;
    int height;

    constexpr QSize size() const { return {width, height}; }
};

inline constexpr WindowSize mainWindowSize{420, 520};
inline constexpr WindowSize settingsWindowSize{191, 409};
inline constexpr WindowSize preferencesWindowSize{380, 532};
inline constexpr WindowSize onboardingWindowSize{520, 532};
inline constexpr WindowSize previewWindowSize{800, 584};
inline constexpr WindowSize videoFlowsWindowSize{650, 650};
// The default content size of views that lists and pickers load.
inline constexpr WindowSize defaultContentSize{650, 650};

} // namespace ov
