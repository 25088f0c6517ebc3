#pragma once

#include <QImage>
#include <QRegion>

class QWidget;

namespace ov::platform {

// The shapes of windows that float over the desktop where no compositing manager runs. Such a
// window's see-through pixels would show black (and be recorded black); it is cut instead to
// what it draws, with the X Shape extension's bounding region: its shape is its picture.

// A pixel counts as drawn from this alpha on (more than half opaque); fainter ones (shadows, a
// dimming) are left out of a shape.
inline constexpr int shapeAlphaThreshold = 128;

// The part of `image` whose alpha is at least `threshold`, as rectangles (image pixels, moved
// by `offset`). Rows with the same runs are merged into one band.
QRegion alphaRegion(const QImage& image, int threshold = shapeAlphaThreshold, QPoint offset = {});

// The pixels `widget` draws now (with its children, over nothing), in the coordinates of its
// top-level window. Not to be called while the widget paints.
QRegion paintedRegion(QWidget* widget, int threshold = shapeAlphaThreshold);

// `image` as it shows without a compositor: every pixel from the threshold on in its own colour,
// fully opaque; the others cleared (premultiplied formats keep a darkened colour otherwise).
QImage opaqueForm(const QImage& image, int threshold = shapeAlphaThreshold);

// Sets the window's bounding shape (window coordinates; empty: nothing of it shows), sending
// only what changed since `previous` when that is less. Without an X server nothing is sent.
void setBoundingShape(QWidget* window, const QRegion& previous, const QRegion& shape);
// The whole window shows again.
void clearBoundingShape(QWidget* window);

// Every pointer event goes to `window` while it holds the grab, except those over the
// application's other windows, which reach them as usual (an XInput 2 grab of the client pointer
// with owner events). A shaped window that must take the pointer everywhere (a layer being drawn
// on, a selection being dragged out) holds one, as its shape alone would let clicks through.
class PointerGrab final {
public:
    PointerGrab() = default;
    ~PointerGrab() { release(); }
    PointerGrab(const PointerGrab&) = delete;
    PointerGrab& operator=(const PointerGrab&) = delete;

    // False when the X server refuses (another client holds a grab) or there is none.
    bool grab(QWidget* window, bool crosshair);
    void release();
    bool isHeld() const { return window_ != 0; }

private:
    unsigned long window_ = 0;
    int device_ = 0;
    unsigned long cursor_ = 0;
};

} // namespace ov::platform
