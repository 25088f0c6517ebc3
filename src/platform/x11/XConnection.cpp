/*
 * Opens one xcb connection and answers small synchronous questions over it about atoms, window
 * properties and pixels. Both ways of construction go through connect, which stores the
 * connection, the root window and its size once every check has passed, so a failed attempt leaves
 * the null pointer that the destructor skips. Each reader sends a request, waits for the reply and
 * turns a failed or unsuitable one into an empty result. The readers hand the stored connection
 * straight to xcb, so whoever used the quiet constructor must check isOpen before calling them.
 */
#include "platform/x11/XConnection.h"

#include "platform/x11/XcbReply.h"

#include <QImage>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ov::platform {

namespace {

// xcb's reason for a connection that failed or broke.
const char* connectionErrorText(int code) {
    switch (code) {
    case XCB_CONN_ERROR:
        return "no X server answers there, or the connection broke";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "the display name cannot be read";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display has no such screen";
    default:
        return "unknown error";
    }
}

} // namespace

XConnection::XConnection(const std::string& displayName) { (void)connect(displayName); }

Expected<std::unique_ptr<XConnection>, Failure> XConnection::open(const std::string& displayName) {
    // The Unconnected tag picks the constructor that does nothing. The public one would connect by
    // itself, and the connect below would then overwrite that first connection without closing it.
    // That constructor is private, which is why make_unique cannot be used here.
    std::unique_ptr<XConnection> x(new XConnection(Unconnected{}));
    if (auto connected = x->connect(displayName); !connected) {
        return logged(LogLevel::warning, "x11", *connected.error());
    }
    return x;
}

Expected<NoValue, Failure> XConnection::connect(const std::string& displayName) {
    const char* name = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    const std::string shown = name ? std::string(name) : std::string("(no DISPLAY)");
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect reports failure through an error object rather than a null pointer, so the code
    // has to be asked for. A null is still covered and counts as out of memory.
    if (const int code = c ? xcb_connection_has_error(c) : XCB_CONN_CLOSED_MEM_INSUFFICIENT; code != 0) {
        xcb_disconnect(c); // also frees the error object xcb hands out for a failed connection
        return Failure{"cannot connect to the X server " + shown,
                       std::string(connectionErrorText(code)) + " (xcb error " + std::to_string(code) + ")", code};
    }
    // The screen number comes from the display name: ":0.1" gives 1. xcb offers a forward iterator
    // alone, so the loop steps to that screen, and rem reaches 0 when the server has fewer
    // screens.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) {
        xcb_screen_next(&it);
    }
    if (!it.rem) {
        xcb_disconnect(c);
        return Failure{"cannot connect to the X server " + shown, connectionErrorText(XCB_CONN_CLOSED_INVALID_SCREEN),
                       XCB_CONN_CLOSED_INVALID_SCREEN};
    }
    connection_ = c;
    root_ = it.data->root;
    rootWidth_ = it.data->width_in_pixels;
    rootHeight_ = it.data->height_in_pixels;
    return NoValue{};
}

XConnection::~XConnection() {
    if (connection_) {
        xcb_disconnect(connection_);
    }
}

std::uint32_t XConnection::atom(const char* name) const {
    // The 0 is only_if_exists: the server creates an atom it does not know yet, so XCB_ATOM_NONE
    // comes back when the request failed, not when the name is new.
    auto r = xcbReply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> XConnection::cardinals(std::uint32_t window, std::uint32_t property) const {
    // The length is counted in units of four bytes, so 1 << 16 reads at most 65536 items; a longer
    // property is cut there. The first 0 keeps the property from being deleted by the read.
    auto r = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    // A property that does not exist still gets a reply, with format 0, so this test catches it
    // along with failed requests and items of another width.
    if (!r || r->format != 32) {
        return {};
    }
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    // The value length is in bytes: 12 bytes make 3 items.
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

std::optional<std::string> XConnection::text(std::uint32_t window, std::uint32_t property) const {
    auto r = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 14),
        nullptr));
    // An existing but empty property passes and yields an empty string, which keeps it apart from
    // a missing one. The bytes are returned as stored, whatever text encoding the type names.
    if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto* data = static_cast<const char*>(xcb_get_property_value(r.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

// Unlike the other two readers this one asks for a given type. When the property has a different
// type, the server replies with that type and no data, so the result is empty.
std::vector<std::uint8_t> XConnection::bytes(std::uint32_t window, std::uint32_t property, std::uint32_t type) const {
    auto r = xcbReply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1 << 14), nullptr));
    if (!r || r->format != 8) {
        return {};
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(r.get()));
    return {data, data + xcb_get_property_value_length(r.get())};
}

// The rectangle is in the drawable's own coordinates and must fit the protocol's 16-bit fields.
// The server refuses one that reaches outside the drawable, which ends as nothing here.
std::optional<QImage> XConnection::image(std::uint32_t drawable, PixelRect rect) const {
    if (rect.width <= 0 || rect.height <= 0) {
        return std::nullopt;
    }
    auto r = xcbReply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                      static_cast<std::uint16_t>(rect.height), ~0u),
        nullptr));
    if (!r || (r->depth != 24 && r->depth != 32)) {
        return std::nullopt;
    }
    const int length = xcb_get_image_data_length(r.get());
    // QImage does not check the size of a buffer it wraps, so a short reply has to be turned away
    // first. A picture of 100 by 50 needs 20000 bytes.
    if (length < rect.width * rect.height * 4) {
        return std::nullopt;
    }
    // 24- and 32-bit visuals come as 32-bit little-endian BGRX rows without padding.
    QImage wrapped(xcb_get_image_data(r.get()), rect.width, rect.height, rect.width * 4,
                   r->depth == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The wrapped image merely borrows the reply's memory, which is freed on return; the deep copy
    // owns its pixels.
    QImage copy = wrapped.copy();
    if (r->depth == 24) {
        // The server leaves the unused byte of a 24-bit pixel at 0, where RGB32 wants 0xff: drawn
        // onto a picture with alpha, such pixels would come out fully transparent.
        for (int y = 0; y < copy.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(copy.scanLine(y));
            for (int x = 0; x < copy.width(); ++x) line[x] |= 0xff000000u;
        }
    }
    return copy;
}

} // namespace ov::platform
