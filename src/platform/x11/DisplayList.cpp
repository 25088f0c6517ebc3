/*
 * Lists the monitors of an X display and takes pictures of areas of its root window. Both public
 * calls open a connection of their own for the length of the call. The list comes from RandR, from
 * Xinerama when that reports more screens, or else from the root window's size, so it is empty
 * only when the display cannot be opened.
 */
#include "platform/x11/DisplayList.h"

#include "platform/x11/XcbReply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ov::platform {

namespace {

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto r = xcbReply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    // The name in the reply has no terminating zero, so its length has to be passed along.
    return r ? std::string(xcb_get_atom_name_name(r.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())))
             : std::string();
}

std::vector<DisplayInfo> randrMonitors(const XConnection& x) {
    xcb_connection_t* c = x.get();
    const auto* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!ext || !ext->present) {
        return {};
    }
    auto version = xcbReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // The monitor requests came with RandR 1.5; a server that answers 1.4 gives an empty list
    // here, which leaves the choice to the other sources.
    if (!version || (version->major_version == 1 && version->minor_version < 5)) {
        return {};
    }
    // The 1 asks for active monitors only.
    auto monitors = xcbReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x.root(), 1), nullptr));
    if (!monitors) {
        return {};
    }
    const std::uint32_t edidAtom = x.atom("EDID");
    std::vector<DisplayInfo> out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        DisplayInfo d;
        d.name = atomName(c, m->name);
        d.bounds = PixelRect{m->x, m->y, m->width, m->height};
        d.isPrimary = m->primary != 0;
        const int outputs = xcb_randr_monitor_info_outputs_length(m);
        // A monitor without outputs gets its place in the list, counted from 1, in place of an
        // output id.
        d.displayID = outputs > 0 ? xcb_randr_monitor_info_outputs(m)[0] : static_cast<std::uint32_t>(out.size() + 1);
        if (outputs > 0 && edidAtom != XCB_ATOM_NONE) {
            auto prop = xcbReply(xcb_randr_get_output_property_reply(
                c, xcb_randr_get_output_property(c, d.displayID, edidAtom, XCB_ATOM_INTEGER, 0, 256, 0, 0), nullptr));
            // An output without the property answers with format 0, which leaves edid empty.
            if (prop && prop->format == 8) {
                const auto* data = xcb_randr_get_output_property_data(prop.get());
                d.edid.assign(data, data + xcb_randr_get_output_property_data_length(prop.get()));
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<DisplayInfo> xineramaScreens(const XConnection& x) {
    xcb_connection_t* c = x.get();
    const auto* ext = xcb_get_extension_data(c, &xcb_xinerama_id);
    if (!ext || !ext->present) {
        return {};
    }
    auto active = xcbReply(xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr));
    if (!active || !active->state) {
        return {};
    }
    auto screens = xcbReply(xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr));
    if (!screens) {
        return {};
    }
    std::vector<DisplayInfo> out;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(screens.get()); it.rem;
         xcb_xinerama_screen_info_next(&it)) {
        DisplayInfo d;
        d.displayID = static_cast<std::uint32_t>(out.size() + 1);
        d.name = "screen " + std::to_string(out.size());
        d.bounds = PixelRect{it.data->x_org, it.data->y_org, it.data->width, it.data->height};
        // Xinerama marks no primary screen, so the first one listed is taken for it.
        d.isPrimary = out.empty();
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace

std::vector<DisplayInfo> DisplayList::displays(const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection) {
        return {};
    }
    const XConnection& x = **connection;
    auto list = randrMonitors(x);
    // Xinerama wins only with strictly more screens: 2 against 1 replaces the RandR list, while 2
    // against 2 keeps it, along with its monitor names and EDID data.
    if (auto screens = xineramaScreens(x); screens.size() > list.size()) {
        list = std::move(screens);
    }
    if (list.empty()) {
        list.push_back(DisplayInfo{1, "screen 0", PixelRect{0, 0, x.rootWidth(), x.rootHeight()}, true, {}});
    }
    // The primary display comes first, the others go left to right and then top to bottom: with
    // the primary at x 1920 and others at 0 and 3840, the order is 1920, 0, 3840. Displays at the
    // same position, such as mirrored ones, keep the order they were reported in.
    std::stable_sort(list.begin(), list.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        if (a.isPrimary != b.isPrimary) {
            return a.isPrimary;
        }
        return a.bounds.x != b.bounds.x ? a.bounds.x < b.bounds.x : a.bounds.y < b.bounds.y;
    });
    return list;
}

std::optional<QImage> DisplayList::snapshot(PixelRect bounds, const std::string& displayName) {
    const auto connection = XConnection::open(displayName);
    if (!connection) {
        return std::nullopt;
    }
    const XConnection& x = **connection;
    // The bounds are in root window coordinates, the same as DisplayInfo::bounds, so a listed
    // display's bounds can be passed in unchanged.
    return x.image(x.root(), bounds);
}

} // namespace ov::platform
