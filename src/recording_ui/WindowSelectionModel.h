#pragma once

#include "capture/ScreenListUtil.h"
#include "platform/x11/DisplayList.h"

#include <optional>
#include <string>
#include <vector>

namespace ov {

// The arithmetic of the window chooser, apart from its view.
namespace WindowSelectionModel {

// The display of a chooser's display record.
platform::DisplayInfo displayOf(const Screen& screen);

// "<application> - <window>", a missing part counting as empty.
std::string windowTitle(const std::optional<std::string>& appName, const std::optional<std::string>& windowName);

// The display a window is recorded on: the display the user chose, else the one that holds the
// largest part of the window, else the primary display. None without displays.
std::optional<platform::DisplayInfo> displayForWindow(const platform::PixelRect& window,
                                                      const std::vector<platform::DisplayInfo>& displays,
                                                      const std::optional<platform::DisplayInfo>& chosen);

// What to record of a window on a display: the window's rectangle cut to the display, relative
// to the display's top-left corner (device pixels). None when no part of it is on the display:
// such a choice records nothing.
std::optional<platform::PixelRect> captureRect(const platform::PixelRect& window, const platform::PixelRect& display);

} // namespace WindowSelectionModel

} // namespace ov
