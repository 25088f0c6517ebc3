#pragma once

#include "foundation/RecordingSettings.h"
#include "foundation/SessionQuality.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace ov {

// Where the webcam bubble sits in its window, worked out in points with y up (origin at the
// window's bottom-left corner) as a left offset and a bottom offset (negative = up), the way the
// bubble's constraints hold it. `viewFrame` converts to the widget's y-down space.
class WebcamPlacement final {
public:
    static constexpr qreal cornerMargin = 30; // from the screen's edges in a full-screen recording
    static constexpr qreal dragInset = 5;     // a dragged bubble stays this far from three edges
    static constexpr qreal centreSide = 350;  // the bubble in centre mode
    static constexpr qreal cameraWindowHeight = 720;

    // The bubble's side for a size: 200, 250, 300.
    static qreal side(WebcamSize size);
    // The camera window's width: 720 x the ratio (the ratio held in single precision).
    static qreal cameraWindowWidth(AspectRatio ratio);
    // 0 when the window covers the recorded area exactly (a window or custom-area screen
    // recording), else 30.
    static qreal marginFor(bool screenRecording, ScreenRecordingMode mode);

    // The window the bubble lives in (zero without one) and the margin from its edges.
    QSizeF window;
    qreal margin = cornerMargin;
    WebcamSize size = WebcamSize::medium;
    WebcamPosition position = WebcamPosition::bottomLeft;

    // The constraints: left edge, bottom edge (negative = up from the bottom), width, height,
    // and the corner radius of the round picture. Laid out at first 30 from the bottom-left.
    qreal leadingOffset = 30;
    qreal bottomOffset = -30;
    qreal width = 250;
    qreal height = 250;
    qreal cornerRadius = 125;

    // Side and radius from `size`.
    void applySize();
    // Into the corner of `position`, `margin` from the edges.
    void applyPosition();
    // Centre mode: 350 x 350 in the middle of the window.
    void applyPreviewSize();

    // A drag: the press position in the bubble's own coordinates (y up), then each pointer
    // position in the window's coordinates (y up). The bubble stays 5 points inside the left,
    // right and bottom edges and flush with the top edge at most; the stored corner is kept.
    void pressAt(QPointF pointInBubble);
    void dragTo(QPointF pointInWindow);

    // The bubble's rectangle with y up, and in the widget's y-down space.
    QRectF frame() const;
    QRectF viewFrame() const;

private:
    QPointF firstMouseDownPoint;
};

} // namespace ov
