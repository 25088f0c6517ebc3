#pragma once

#include "platform/Expected.h"
#include "platform/PixelRect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;
class QImage;

namespace ov::platform {

// One connection to an X server (the display named, or $DISPLAY), with the small property
// readers the window list and the display list share. Closed when destroyed.
class XConnection final {
public:
    // Connects, or says why not: xcb's error code and its meaning, logged as well.
    static Expected<std::unique_ptr<XConnection>, Failure> open(const std::string& displayName = {});
    // Connects quietly; `isOpen` tells whether it worked.
    explicit XConnection(const std::string& displayName = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isOpen() const { return connection_ != nullptr; }
    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    int rootWidth() const { return rootWidth_; }
    int rootHeight() const { return rootHeight_; }

    std::uint32_t atom(const char* name) const;
    // Every 32-bit item of a property (CARDINAL, WINDOW, ATOM lists), empty when missing.
    std::vector<std::uint32_t> cardinals(std::uint32_t window, std::uint32_t property) const;
    // A text property of any type; nothing when missing.
    std::optional<std::string> text(std::uint32_t window, std::uint32_t property) const;
    // The raw bytes of a property (EDID blobs), empty when missing.
    std::vector<std::uint8_t> bytes(std::uint32_t window, std::uint32_t property, std::uint32_t type) const;

    // The pixels of a rectangle of a drawable (a window: its own contents; the root: what is on
    // screen), or nothing when it cannot be read.
    std::optional<QImage> image(std::uint32_t drawable, PixelRect rect) const;

private:
    struct Unconnected {};
    explicit XConnection(Unconnected) {}
    Expected<NoValue, Failure> connect(const std::string& displayName);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    int rootWidth_ = 0;
    int rootHeight_ = 0;
};

} // namespace ov::platform
