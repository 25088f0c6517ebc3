/*
 * Lists the windows on screen, captures one as an image, raises one, and tells whether one is
 * uncovered within its layer. Each call opens its own connection, and a failure to connect gives
 * an empty result or false. The list comes from the window manager's stacking property, so it is
 * empty when that property is missing. Its front-to-back order is what isInFrontOfItsLayer()
 * relies on.
 */
#include "platform/x11/WindowList.h"

#include "platform/x11/XcbReply.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace ov::platform {

namespace {

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The kernel cuts this name to 15 characters, so it serves only as a fallback for the window
// class. There is none once the process has ended.
std::optional<std::string> processName(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (in && std::getline(in, name) && !name.empty()) {
        return name;
    }
    return std::nullopt;
}

} // namespace

std::vector<WindowListEntry> WindowList::onScreenWindows(const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection) {
        return {};
    }
    const XConnection& x = **connection;
    xcb_connection_t* c = x.get();
    const auto stacking = x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST_STACKING")); // bottom to top
    const std::uint32_t wmPid = x.atom("_NET_WM_PID");
    const std::uint32_t netName = x.atom("_NET_WM_NAME");
    const std::uint32_t wmType = x.atom("_NET_WM_WINDOW_TYPE");
    const std::uint32_t wmState = x.atom("_NET_WM_STATE");
    const std::uint32_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
    const std::uint32_t above = x.atom("_NET_WM_STATE_ABOVE");
    const std::uint32_t typeDesktop = x.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    const std::uint32_t typeDock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
    const std::vector<std::uint32_t> popUpTypes = {
        x.atom("_NET_WM_WINDOW_TYPE_MENU"),         x.atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
        x.atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),   x.atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),
        x.atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"), x.atom("_NET_WM_WINDOW_TYPE_COMBO"),
        x.atom("_NET_WM_WINDOW_TYPE_DND"),          x.atom("_NET_WM_WINDOW_TYPE_SPLASH")};

    std::vector<WindowListEntry> out;
    // Walks the property backwards, so that the front window comes first in the result.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const std::uint32_t window = *it;
        // A window may close between the reading of the list and this request; it then has no
        // reply and is skipped.
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        const auto state = x.cardinals(window, wmState);
        const auto types = x.cardinals(window, wmType);
        if (contains(state, hidden) || contains(types, typeDesktop)) {
            continue; // minimised, or the desktop itself
        }
        WindowListEntry e;
        e.number = window;
        // The order of the tests decides: a dock that also has the ABOVE state gets dockLayer, not
        // floatingLayer.
        if (contains(types, typeDock)) {
            e.layer = dockLayer;
        } else if (std::any_of(types.begin(), types.end(), [&](auto t) { return contains(popUpTypes, t); })) {
            e.layer = popUpLayer;
        } else {
            e.layer = contains(state, above) ? floatingLayer : 0;
        }
        if (const auto pid = x.cardinals(window, wmPid); !pid.empty()) {
            e.ownerPID = static_cast<std::int32_t>(pid.front());
        }
        if (const auto wmClass = x.text(window, XCB_ATOM_WM_CLASS)) {
            // "instance\0Class\0": the class names the application.
            const auto nul = wmClass->find('\0');
            // For "xterm\0XTerm\0" the first NUL is at 5, the rest from 6 is "XTerm\0", and the
            // next line cuts it to "XTerm". Text without a NUL is used whole.
            std::string cls = nul == std::string::npos ? *wmClass : wmClass->substr(nul + 1);
            cls = cls.substr(0, cls.find('\0'));
            if (!cls.empty()) {
                e.ownerName = cls;
            }
        }
        if (!e.ownerName && e.ownerPID) {
            e.ownerName = processName(*e.ownerPID);
        }
        // The UTF-8 title is preferred; the older WM_NAME is read only when it is absent.
        e.name = x.text(window, netName);
        if (!e.name) {
            e.name = x.text(window, XCB_ATOM_WM_NAME);
        }
        auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        // Geometry gives a position relative to the parent, which is often the window manager's
        // frame, so the window's own corner is translated to root coordinates instead.
        auto origin =
            xcbReply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, x.root(), 0, 0), nullptr));
        // When either reply is missing, the window is still listed, but without bounds.
        if (geometry && origin) {
            e.bounds = PixelRect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<QImage> WindowList::windowImage(std::uint32_t window, const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection) {
        return std::nullopt;
    }
    const XConnection& x = **connection;
    auto geometry = xcbReply(xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), window), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    // The rectangle is relative to the window, not to the root, so it starts at 0,0.
    return x.image(window, PixelRect{0, 0, geometry->width, geometry->height});
}

bool WindowList::raiseWindow(std::uint32_t window, const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection) {
        return false;
    }
    const XConnection& x = **connection;
    xcb_connection_t* c = x.get();
    // The requests below have no reply, so a window that no longer exists has to be noticed here.
    // A result of true means that they were sent, not that the window came to the front.
    if (!xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr))) {
        return false;
    }
    // _NET_ACTIVE_WINDOW from a pager-like source (2) is honoured by window managers without
    // focus-stealing prevention getting in the way.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root with the substructure masks, which is how a window manager receives such
    // requests.
    xcb_send_event(c, 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // Also asks for the restacking directly, which works when no window manager is there to act on
    // the message.
    const std::uint32_t stackAbove = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &stackAbove);
    // Without the flush, both requests could remain in the output buffer.
    xcb_flush(c);
    return true;
}

bool WindowList::isInFrontOfItsLayer(std::uint32_t window, const std::string& displayName) {
    const auto windows = onScreenWindows(displayName); // front to back
    const auto target =
        std::find_if(windows.begin(), windows.end(), [window](const WindowListEntry& e) { return e.number == window; });
    // A window that is not listed, or whose bounds are unknown, does not count as in front.
    if (target == windows.end() || !target->bounds) {
        return false;
    }
    const auto overlaps = [](const PixelRect& a, const PixelRect& b) {
        // Strict comparisons, so windows that only touch do not overlap: with one at x 0, width
        // 100, and the other at x 100, the test 100 < 100 fails.
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    // Stops at the target, so only windows in front of it are tested. Those in another layer, or
    // without bounds, do not count as covering it.
    return std::none_of(windows.begin(), target, [&](const WindowListEntry& e) {
        return e.layer == target->layer && e.bounds && overlaps(*e.bounds, *target->bounds);
    });
}

} // namespace ov::platform
