#include "recording_ui/SketchLayer.h"

#include "Tessakit/ViewHelpers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ov {

const std::array<QColor, 6>& sketchPaletteColors() {
    // Black and red as the system gives them, then four of our own.
    static const std::array<QColor, 6> colors = {NSColor::fromRGB(0, 0, 0),       NSColor::fromRGB(255, 59, 48),
                                                 NSColor::fromRGB(129, 112, 205), NSColor::fromRGB(255, 154, 68),
                                                 NSColor::fromRGB(124, 221, 104), NSColor::fromRGB(30, 221, 225)};
    return colors;
}

int wrappedPaletteIndex(int index, int step) {
    const int count = static_cast<int>(sketchPaletteColors().size());
    return ((index + step) % count + count) % count;
}

SketchLayer::SketchLayer(QSize size, qreal scale) : size_(size), scale_(scale) {
    setLineColor(sketchPaletteColors()[0]);
}

void SketchLayer::resize(QSize size, qreal scale) {
    if (size == size_ && scale == scale_) {
        return;
    }
    size_ = size;
    scale_ = scale;
    if (!image_.isNull()) {
        // What was drawn stays where it was; a larger layer is clear around it.
        QImage resized(size_ * scale_, QImage::Format_ARGB32_Premultiplied);
        resized.setDevicePixelRatio(scale_);
        resized.fill(Qt::transparent);
        QPainter painter(&resized);
        painter.drawImage(QPointF(0, 0), image_);
        painter.end();
        image_ = std::move(resized);
    }
}

void SketchLayer::setLineColor(const QColor& opaqueColor) {
    lineColor_ = opaqueColor;
    lineColor_.setAlphaF(strokeAlpha);
}

QRect SketchLayer::segmentArea(QPointF from, QPointF to) const {
    const qreal margin = lineWidth_ / 2 + 2;
    return QRectF(from, to).normalized().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

QImage SketchLayer::blankImage() const {
    QImage image(size_ * scale_, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale_);
    image.fill(Qt::transparent);
    return image;
}

QRect SketchLayer::mouseDown(QPointF point) {
    QPainterPath path(point);
    path.lineTo(point);
    currentPath_ = std::move(path);
    lastPoint_ = point;
    strokeColor_ = lineColor_;
    strokeStyle_ = currentStyle;
    if (strokeMask_.isNull() || strokeMask_.size() != size_ * scale_) {
        strokeMask_ = blankImage();
    }
    strokeArea_ = segmentArea(point, point);
    // A click without a move leaves a round dot of the line's width (Qt strokes no cap on a
    // line of no length).
    QPainter painter(&strokeMask_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(point, lineWidth_ / 2, lineWidth_ / 2);
    return strokeArea_;
}

QRect SketchLayer::mouseDragged(QPointF point) {
    if (!currentPath_) {
        return {};
    }
    currentPath_->lineTo(point);
    // Only the new segment is drawn, opaque, into the stroke's mask; the stroke is shown through
    // the mask at the pen's alpha, so overlapping segments never darken each other.
    QPainter painter(&strokeMask_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(lastPoint_, point);
    const QRect area = segmentArea(lastPoint_, point);
    strokeArea_ |= area;
    lastPoint_ = point;
    return area;
}

QRect SketchLayer::mouseUp(QPointF point) {
    const QRect area = mouseDragged(point);
    commitCurrentPath();
    return area;
}

void SketchLayer::commitCurrentPath() {
    if (!currentPath_) {
        return;
    }
    if (image_.isNull()) {
        image_ = blankImage();
    }
    QPainter painter(&image_);
    compositeStroke(painter, strokeArea_);
    painter.end();
    // Committed: drawn once from the image from now on, whatever the width or colour becomes.
    currentPath_.reset();
    QPainter clear(&strokeMask_);
    clear.setCompositionMode(QPainter::CompositionMode_Clear);
    clear.fillRect(strokeArea_, Qt::transparent);
    strokeArea_ = {};
}

void SketchLayer::compositeStroke(QPainter& painter, const QRect& area) const {
    const QRect part = area & strokeArea_;
    if (part.isEmpty()) {
        return;
    }
    const QRectF source(QPointF(part.topLeft()) * scale_, QSizeF(part.size()) * scale_);
    painter.save();
    if (strokeStyle_ == SketchStyle::eraser) {
        // The eraser's mask clears what is under it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawImage(QRectF(part), strokeMask_, source);
    } else {
        // The mask tinted with the pen's colour, at the pen's alpha.
        QImage tinted = strokeMask_.copy(source.toRect());
        QPainter tint(&tinted);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor opaque = strokeColor_;
        opaque.setAlphaF(1);
        tint.fillRect(tinted.rect(), opaque);
        tint.end();
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(strokeColor_.alphaF());
        painter.drawImage(QRectF(part), tinted);
    }
    painter.restore();
}

bool SketchLayer::increaseBrushSize() {
    if (lineWidth_ >= maximumLineWidth) {
        return false;
    }
    lineWidth_ += lineWidthStep;
    return true;
}

bool SketchLayer::decreaseBrushSize() {
    if (lineWidth_ <= minimumLineWidth) {
        return false;
    }
    lineWidth_ -= lineWidthStep;
    return true;
}

void SketchLayer::stepColor(int step) {
    QColor opaque = lineColor_;
    opaque.setAlphaF(1);
    const auto& colors = sketchPaletteColors();
    const auto found = std::find(colors.begin(), colors.end(), opaque);
    // A colour outside the palette is not set by anyone; should it happen, black comes next.
    const int index = found == colors.end() ? 0 : wrappedPaletteIndex(int(found - colors.begin()), step);
    setLineColor(colors[static_cast<std::size_t>(index)]);
}

void SketchLayer::previousColor() { stepColor(-1); }

void SketchLayer::nextColor() { stepColor(1); }

void SketchLayer::reset() {
    image_ = QImage();
    currentPath_.reset();
    if (!strokeArea_.isEmpty()) {
        QPainter clear(&strokeMask_);
        clear.setCompositionMode(QPainter::CompositionMode_Clear);
        clear.fillRect(strokeArea_, Qt::transparent);
        strokeArea_ = {};
    }
}

void SketchLayer::paint(QPainter& painter, const QRect& area) const {
    painter.save();
    painter.setClipRect(area);
    if (!image_.isNull()) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRectF source(QPointF(area.topLeft()) * scale_, QSizeF(area.size()) * scale_);
        painter.drawImage(QRectF(area), image_, source);
    }
    if (currentPath_) {
        compositeStroke(painter, area);
    }
    painter.restore();
}

} // namespace ov
