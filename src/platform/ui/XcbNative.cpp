/*
 * Borrows Qt's X connection and reads atoms and atom lists over it, each read waiting for the
 * server's reply.
 */
#include "platform/ui/XcbNative.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace ov::platform {

xcb_connection_t* qtXcbConnection() {
    // Null both before the application object exists and on platforms other than X11.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 has the server create the atom when the name is new, so an unused name still gets one.
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::vector<std::uint32_t> atomListProperty(xcb_connection_t* connection, std::uint32_t window,
                                            std::uint32_t property) {
    std::vector<std::uint32_t> atoms;
    // The 64 counts 32-bit units, so at most 64 atoms are read.
    auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes give 3 atoms.
        atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
    }
    return atoms;
}

} // namespace ov::platform
