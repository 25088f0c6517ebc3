#include "capture/WindowGrabber.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace ov {

bool WindowElement::raise() const { return windowNumber != 0 && platform::WindowList::raiseWindow(windowNumber); }

bool WindowElement::isInFront() const {
    return windowNumber != 0 && platform::WindowList::isInFrontOfItsLayer(windowNumber);
}

WindowGrabber::WindowGrabber()
    : windowSource([] { return platform::WindowList::onScreenWindows(); }),
      elementSource(&WindowGrabber::axAttributes) {}

WindowGrabber& WindowGrabber::shared() {
    static WindowGrabber* instance = new WindowGrabber(); // lives as long as the process
    return *instance;
}

std::vector<WindowProperty> WindowGrabber::refreshWindows(std::optional<PixelRect> screenBounds) const {
    WindowInfoData data;
    for (const auto& entry : windowSource()) {
        windowProperty(entry, screenBounds, data);
    }
    return attachAccessibilityElements(std::move(data.outputArray), elementSource);
}

void WindowGrabber::windowProperty(const platform::WindowListEntry& entry, std::optional<PixelRect> screenBounds,
                                   WindowInfoData& data) {
    if (!entry.layer || *entry.layer != 0) {
        return;
    }
    if (!entry.bounds || entry.bounds->width <= 200 || entry.bounds->height <= 200) {
        return;
    }
    if (screenBounds) {
        const PixelRect& s = *screenBounds;
        const PixelRect& b = *entry.bounds;
        if (b.x < s.x || b.x >= s.x + s.width || b.y < s.y || b.y >= s.y + s.height) {
            return;
        }
    }
    WindowProperty p;
    if (entry.ownerName) {
        p.appName = entry.ownerName;
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "((unknown)) (%d)", entry.ownerPID.value_or(0));
        p.appName = std::string(text);
    }
    p.pid = entry.ownerPID;
    p.windowName = entry.name;
    p.bounds = entry.bounds;
    p.id = entry.number;
    p.level = entry.layer;
    p.order = data.order++;
    data.outputArray.push_back(std::move(p));
}

std::vector<WindowProperty> WindowGrabber::attachAccessibilityElements(std::vector<WindowProperty> windows,
                                                                       const ElementSource& source) {
    // Records with an id already present are dropped, as a set of records would.
    std::vector<WindowProperty> unique;
    std::set<std::optional<std::uint32_t>> seen;
    for (auto& w : windows) {
        if (seen.insert(w.id).second) {
            unique.push_back(std::move(w));
        }
    }
    const auto table = source ? source(unique) : std::map<std::int32_t, std::vector<WindowElement>>{};
    for (auto& record : unique) {
        const auto entry = table.find(record.pid.value_or(0));
        if (entry == table.end()) {
            continue;
        }
        for (const WindowElement& element : entry->second) {
            if (!element.frame || !element.title) {
                continue;
            }
            if (element.windowNumber != 0) {
                if (record.id && element.windowNumber == *record.id) {
                    record.windowElement = element;
                }
                continue;
            }
            if (record.bounds && *record.bounds == *element.frame && record.windowName &&
                *record.windowName == *element.title) {
                record.windowElement = element;
                break;
            }
        }
    }
    std::sort(unique.begin(), unique.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    return unique;
}

std::map<std::int32_t, std::vector<WindowElement>> WindowGrabber::axAttributes(
    const std::vector<WindowProperty>& windows) {
    // A window that does not name its process (no _NET_WM_PID: Tk, some Java and many plain X
    // clients) is looked up under process id 0, as its record is; on X its element is the window
    // itself, found by its window id like any other.
    std::set<std::int32_t> pids;
    for (const auto& w : windows) {
        pids.insert(w.pid.value_or(0));
    }
    std::map<std::int32_t, std::vector<WindowElement>> table;
    if (pids.empty()) {
        return table;
    }
    // Every on-screen window of those applications (minimised ones are not on screen, so they
    // are left out as the element pass requires).
    for (const auto& e : platform::WindowList::onScreenWindows()) {
        const std::int32_t pid = e.ownerPID.value_or(0);
        if (!pids.contains(pid) || !e.number) {
            continue;
        }
        table[pid].push_back(WindowElement{*e.number, pid, e.bounds, e.name.value_or("")});
    }
    return table;
}

} // namespace ov
