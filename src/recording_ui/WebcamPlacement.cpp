/*
 * Works out the webcam bubble's rectangle as plain arithmetic with y up, touching no widget. The
 * apply calls and dragTo() write the offsets and size, and frame() and viewFrame() turn these into
 * rectangles for the caller. The window size must be set first, because the corner, centre and
 * drag results are measured from it. applySize() changes no offset, so a resized bubble needs
 * applyPosition() after it.
 */
#include "recording_ui/WebcamPlacement.h"

#include "platform/ui/Geometry.h"

namespace ov {

qreal WebcamPlacement::side(WebcamSize size) {
    switch (size) {
    case WebcamSize::small:
        return 200;
    case WebcamSize::medium:
        return 250;
    case WebcamSize::large:
        return 300;
    }
    return 250;
}

qreal WebcamPlacement::cameraWindowWidth(AspectRatio ratio) {
    return static_cast<qreal>(static_cast<float>(cameraWindowHeight) * widthPerHeight(ratio));
}

qreal WebcamPlacement::marginFor(bool screenRecording, ScreenRecordingMode mode) {
    return screenRecording && mode != ScreenRecordingMode::fullScreen ? 0 : cornerMargin;
}

void WebcamPlacement::applySize() {
    const qreal s = side(size);
    width = height = s;
    cornerRadius = s / 2;
}

// For topRight with side 200 and margin 30 in a 1440 x 900 window, leading is 1440 - 200 - 30 =
// 1210 and bottom is -(900 - 200 - 30) = -670.
void WebcamPlacement::applyPosition() {
    const qreal s = side(size);
    const qreal m = margin;
    const qreal w = window.width();
    const qreal h = window.height();
    switch (position) {
    case WebcamPosition::bottomLeft:
        leadingOffset = m;
        bottomOffset = -m;
        break;
    case WebcamPosition::topLeft:
        leadingOffset = m;
        bottomOffset = -(h - s - m);
        break;
    case WebcamPosition::topRight:
        leadingOffset = w - s - m;
        bottomOffset = -(h - s - m);
        break;
    case WebcamPosition::bottomRight:
        leadingOffset = w - s - m;
        bottomOffset = -m;
        break;
    }
}

void WebcamPlacement::applyPreviewSize() {
    width = height = centreSide;
    cornerRadius = centreSide / 2;
    leadingOffset = window.width() / 2 - centreSide / 2;
    bottomOffset = -(window.height() / 2 - centreSide / 2);
}

void WebcamPlacement::pressAt(QPointF pointInBubble) { firstMouseDownPoint = pointInBubble; }

void WebcamPlacement::dragTo(QPointF pointInWindow) {
    // The pointer in the bubble's coordinates, moved by what it moved since the press.
    const QPointF origin = frame().topLeft();
    const QPointF inBubble = pointInWindow - origin;
    qreal x = origin.x() + (inBubble.x() - firstMouseDownPoint.x());
    qreal y = origin.y() + (inBubble.y() - firstMouseDownPoint.y());
    // The right and top limits are tested last, so they win when the window is too small for both.
    // They use the current width and height, so a 350-point centred bubble is held too.
    if (x <= dragInset) x = dragInset;
    if (y <= dragInset) y = dragInset;
    if (x + width >= window.width() - dragInset) x = window.width() - dragInset - width;
    if (y + height >= window.height()) y = window.height() - height;
    leadingOffset = x;
    bottomOffset = -y;
}

// With y up, QRectF's "top" is the lower edge: the origin is the bottom-left corner.
QRectF WebcamPlacement::frame() const { return QRectF(leadingOffset, -bottomOffset, width, height); }

QRectF WebcamPlacement::viewFrame() const { return platform::FlippedSpace(window.height()).convert(frame()); }

} // namespace ov
