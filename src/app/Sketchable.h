#pragma once

namespace ov {

// The drawing layer of the markup tools, as the window manager drives it: the sketch window's
// content (or the window itself) implements it.
class Sketchable {
public:
    enum class Style { pen = 0, eraser = 1 };
    virtual ~Sketchable() = default;
    virtual Style style() const = 0;
    // The drawing window takes the mouse again, becomes key and comes to the front.
    virtual void setStyle(Style style) = 0;
    // Clears the image and the current path, and redraws.
    virtual void clearDrawing() = 0;
};

} // namespace ov
