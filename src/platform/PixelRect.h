#pragma once

namespace ov::platform {

// A rectangle in device pixels, origin at the top-left corner of the X root window, y downwards.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

} // namespace ov::platform
