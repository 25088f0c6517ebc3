#pragma once

#include "app/Sketchable.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>

class QPainter;

namespace ov {

using SketchStyle = Sketchable::Style;

// The six colours of the pen, opaque, in the palette's order (black first).
const std::array<QColor, 6>& sketchPaletteColors();
// The index `step` places from `index` in the palette, wrapping at both ends.
int wrappedPaletteIndex(int index, int step);

// The drawing layer without a window: the stroke being drawn as a path, everything drawn before
// as one image of the layer's size, the style, width and colour of the pen. Points are in the
// layer's coordinates (y down); each input answers the part of the layer to repaint.
class SketchLayer {
public:
    static constexpr qreal initialLineWidth = 10;
    static constexpr qreal minimumLineWidth = 5;
    static constexpr qreal maximumLineWidth = 100;
    static constexpr qreal lineWidthStep = 5;
    static constexpr qreal strokeAlpha = 0.5;

    // `size` in points; `scale` device pixels per point (the image is kept in device pixels).
    explicit SketchLayer(QSize size = {}, qreal scale = 1);

    QSize size() const { return size_; }
    void resize(QSize size, qreal scale);

    SketchStyle currentStyle = SketchStyle::pen;
    // Always a palette colour at alpha 0.5.
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor& opaqueColor);
    qreal lineWidth() const { return lineWidth_; }

    const std::optional<QPainterPath>& currentPath() const { return currentPath_; }
    // Everything committed so far (null until the first stroke ends).
    const QImage& image() const { return image_; }

    // A press starts a stroke with a dot of the line width; a drag extends it; the release ends
    // it and commits it into the image, after which it is no longer the current path.
    QRect mouseDown(QPointF point);
    QRect mouseDragged(QPointF point);
    QRect mouseUp(QPointF point);

    // Width steps of 5 between 5 and 100; false (the width unchanged) at the limit.
    bool increaseBrushSize();
    bool decreaseBrushSize();
    // The previous or next palette colour, wrapping; a colour not in the palette starts at black.
    void previousColor();
    void nextColor();
    // Empties the layer; width, colour and style stay.
    void reset();

    // Draws the image, then the current stroke (the eraser clears what is under it), clipped to
    // `area`.
    void paint(QPainter& painter, const QRect& area) const;

private:
    QImage blankImage() const;
    QRect segmentArea(QPointF from, QPointF to) const;
    // Draws the stroke under way (its mask, in its colour or as an eraser) over `area`.
    void compositeStroke(QPainter& painter, const QRect& area) const;
    void commitCurrentPath();
    void stepColor(int step);

    QSize size_;
    qreal scale_ = 1;
    QColor lineColor_;
    qreal lineWidth_ = initialLineWidth;
    std::optional<QPainterPath> currentPath_;
    QPointF lastPoint_;
    QImage image_;
    // The stroke under way, opaque, drawn a segment at a time; its colour and style are taken
    // when it starts.
    QImage strokeMask_;
    QRect strokeArea_;
    QColor strokeColor_;
    SketchStyle strokeStyle_ = SketchStyle::pen;
};

} // namespace ov
