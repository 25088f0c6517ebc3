#pragma once

#include "platform/x11/WindowList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov {

using platform::PixelRect;

// What brings a listed window to the front later: the window as the window manager knows it,
// with the frame and title it reports.
struct WindowElement {
    std::uint32_t windowNumber = 0; // 0 when the element gives none
    std::int32_t pid = 0;
    std::optional<PixelRect> frame;
    std::optional<std::string> title;
    // Raises and focuses the window; false when it is gone.
    bool raise() const;
    // Whether no other ordinary window lies over it now.
    bool isInFront() const;
};

// One window the user can pick for a window recording.
struct WindowProperty {
    std::optional<std::string> appName;
    std::optional<std::string> windowName;
    std::optional<PixelRect> bounds;
    std::optional<std::uint32_t> id;
    std::optional<std::int32_t> pid;
    std::optional<int> level;
    int order = 0; // front-to-back position, from 0
    std::optional<WindowElement> windowElement;

    // Records are the same window when their ids are equal (two absent ids count as equal).
    bool operator==(const WindowProperty& o) const { return id == o.id; }
};

// The result of one enumeration as it is built.
struct WindowInfoData {
    std::vector<WindowProperty> outputArray;
    int order = 0;
};

// Lists the large ordinary application windows on screen. Each call returns its own list: the
// result is a value, so a chooser holding an earlier list never sees it change underneath.
class WindowGrabber final {
public:
    // The windows of one application (by process id), as the element pass sees them.
    using ElementSource =
        std::function<std::map<std::int32_t, std::vector<WindowElement>>(const std::vector<WindowProperty>& windows)>;

    static WindowGrabber& shared();

    // Windows whose layer is 0 and which are larger than 200x200; with screenBounds, only those
    // whose top-left corner lies on that display. Front to back.
    std::vector<WindowProperty> refreshWindows(std::optional<PixelRect> screenBounds = std::nullopt) const;

    // Turns one window-list entry into a record appended to `data`, or skips it.
    static void windowProperty(const platform::WindowListEntry& entry, std::optional<PixelRect> screenBounds,
                               WindowInfoData& data);
    // Gives each record the element of its window: by window number, or, for an element without
    // one, by exactly equal frame and title. Records with an id already seen are dropped.
    static std::vector<WindowProperty> attachAccessibilityElements(std::vector<WindowProperty> windows,
                                                                   const ElementSource& source);
    // The elements of the X server's windows, by process id.
    static std::map<std::int32_t, std::vector<WindowElement>> axAttributes(const std::vector<WindowProperty>& windows);

    // The source of window-list entries (the X server's by default; tests give their own).
    std::function<std::vector<platform::WindowListEntry>()> windowSource;
    ElementSource elementSource;

private:
    WindowGrabber();
};

} // namespace ov
