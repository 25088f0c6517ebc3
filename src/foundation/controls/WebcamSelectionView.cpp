/*
 * Paints one corner tile and keeps its colours and cursor in step with its state. The setters
 * store a value and ask for a repaint, and paintEvent then reads the stored fields and chooses
 * between the selected and unselected colours. The dot is placed by dotFrame in a space with y
 * upwards and flipped into widget coordinates just before it is drawn.
 */
#include "foundation/controls/WebcamSelectionView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "platform/ui/Geometry.h"

#include <QPainter>
#include <QPainterPath>

namespace ov {

namespace {

constexpr qreal disabledAlpha = 0.4;

// Replaces the colour's alpha instead of multiplying it, so disabling a tile twice still gives
// 0.4, and enabling it gives 1.0.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QColor WebcamSelectionView::defaultSelectedItemColor() { return NSColor::fromRGB(244, 122, 88); }

WebcamSelectionView::WebcamSelectionView(QWidget* parent)
    : BaseNSControl(parent),
      selectedItemColor_(defaultSelectedItemColor()),
      unSelectedBorderColor_(NSColor::webcamPositionBorderUnselectedColor()),
      unSelectedPositionColor_(NSColor::webcamPositionUnselectedColor()) {}

void WebcamSelectionView::setupView() {
    BaseNSControl::setupView();
    resetCursorRects();
}

void WebcamSelectionView::setPosition(int raw) {
    // The raw value is stored even when it names no corner: after setPosition(7), position()
    // returns 7 while the dot stays in its previous corner.
    position_ = raw;
    if (auto corner = webcamPositionFromRaw(raw)) {
        _position = *corner;
    }
    update();
}

void WebcamSelectionView::setPositionCirlceSize(qreal size) {
    positionCirlceSize_ = size;
    update();
}

void WebcamSelectionView::setBorderWidth(qreal width) {
    borderWidth_ = width;
    update();
}

void WebcamSelectionView::setSelectedItemColor(const QColor& color) {
    selectedItemColor_ = color;
    update();
}

void WebcamSelectionView::setUnSelectedBorderColor(const QColor& color) {
    unSelectedBorderColor_ = color;
    update();
}

void WebcamSelectionView::setUnSelectedPositionColor(const QColor& color) {
    unSelectedPositionColor_ = color;
    update();
}

void WebcamSelectionView::setIsSelected(bool selected) {
    BaseNSControl::setIsSelected(selected);
    update();
}

void WebcamSelectionView::setIsEnabled(bool enabled) {
    // The base takes the new state first, because resetCursorRects reads isEnabled().
    BaseNSControl::setIsEnabled(enabled);
    resetCursorRects();
    // Colours set by whoever laid the tile out are replaced either way.
    const qreal alpha = enabled ? 1.0 : disabledAlpha;
    selectedItemColor_ = withAlpha(defaultSelectedItemColor(), alpha);
    unSelectedBorderColor_ = withAlpha(NSColor::webcamPositionBorderUnselectedColor(), alpha);
    unSelectedPositionColor_ = withAlpha(NSColor::webcamPositionUnselectedColor(), alpha);
    update();
}

void WebcamSelectionView::resetCursorRects() {
    if (isEnabled()) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

// For a 60 by 40 tile with border 1.5 and circle 8, the inset is 3.5, right is 48.5 and top is
// 28.5, so topRight gives (48.5, 28.5, 8, 8).
QRectF WebcamSelectionView::dotFrame(QSizeF size, WebcamPosition position, qreal border, qreal circle) {
    const qreal inset = border + 2;
    const qreal right = size.width() - inset - circle;
    const qreal top = size.height() - inset - circle;
    switch (position) {
    case WebcamPosition::bottomLeft:
        return {inset, inset, circle, circle};
    case WebcamPosition::topLeft:
        return {inset, top, circle, circle};
    case WebcamPosition::topRight:
        return {right, top, circle, circle};
    case WebcamPosition::bottomRight:
        return {right, inset, circle, circle};
    }
    return {inset, inset, circle, circle};
}

void WebcamSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The stroke is centred on the frame's edge, as a shape layer strokes its path.
    QPainterPath frame;
    frame.addRoundedRect(bounds, frameCornerRadius, frameCornerRadius);
    // The clip cuts off the outer half of the stroke along the edges: of the default width 1.5,
    // 0.75 is seen.
    painter.setClipRect(bounds);
    painter.setPen(QPen(isSelected() ? selectedItemColor_ : unSelectedBorderColor_, borderWidth_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    // QPainter counts y down from the top, so without this flip the top and bottom corners would
    // change places.
    const QRectF dot = platform::FlippedSpace(bounds.height())
                           .convert(dotFrame(bounds.size(), _position, borderWidth_, positionCirlceSize_));
    painter.setPen(Qt::NoPen);
    painter.setBrush(isSelected() ? selectedItemColor_ : unSelectedPositionColor_);
    painter.drawEllipse(dot);
}

} // namespace ov
