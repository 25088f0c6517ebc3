/*
 * Draws two rings over the box's background: a resting border and a selection border whose width
 * moves between 0 and selectedBorderWidth. The ring layers are built on first use from the stored
 * values, and painted only once setupBorderLayers has run on a box that already has a layer, so
 * setupView comes first. Enter and leave events start the width animations, and the layers'
 * onChange callbacks ask for the repaint.
 */
#include "foundation/controls/BoxView.h"

#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"

#include <QEnterEvent>
#include <QPainter>

namespace ov {

BoxView::BoxView(QWidget* parent)
    : BaseNSControl(parent),
      unSelectedBorderColor_(NSColor::textfieldBorderColor()),
      selectedBorderColor_(NSColor::accentOrange()) {
    selectedBorderColor_.setAlphaF(0.6f); // the default is stored as is
}

void BoxView::setupView() {
    setEnabled(true);
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    resetCursorRects();
}

platform::Layer& BoxView::unselectedLayer() {
    // Copies the values stored so far; later changes arrive through the setters, which write to
    // both the field and the layer.
    if (!unselectedLayer_) {
        unselectedLayer_ = std::make_unique<platform::Layer>();
        unselectedLayer_->cornerRadius = cornerRadius_;
        unselectedLayer_->borderWidth = unSelectedBorderWidth_;
        unselectedLayer_->borderColor = unSelectedBorderColor_;
        unselectedLayer_->onChange = [this] { update(); };
    }
    return *unselectedLayer_;
}

platform::Layer& BoxView::selectableLayer() {
    if (!selectableLayer_) {
        selectableLayer_ = std::make_unique<platform::Layer>();
        selectableLayer_->cornerRadius = cornerRadius_;
        selectableLayer_->borderColor = selectedBorderColor_;
        selectableLayer_->borderWidth = 0; // invisible until animated
        selectableLayer_->onChange = [this] { update(); };
    }
    return *selectableLayer_;
}

void BoxView::setUnSelectedBorderWidth(qreal width) {
    unSelectedBorderWidth_ = width;
    unselectedLayer().borderWidth = width;
    update();
}

void BoxView::setUnSelectedBorderColor(const QColor& color) {
    unSelectedBorderColor_ = color;
    unselectedLayer().borderColor = color;
    update();
}

void BoxView::setSelectedBorderColor(const QColor& color) {
    selectedBorderColor_ = color;
    // selectableLayer copies this colour when it builds the ring, so it has to be set before the
    // ring is first used.
    selectedBorderColor_.setAlphaF(0.4f);
}

void BoxView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    unselectedLayer().cornerRadius = radius;
    if (layer()) {
        layer()->cornerRadius = radius;
    }
    update();
}

void BoxView::awakeFromNib() { setupBorderLayers(); }

void BoxView::setupBorderLayers() {
    // paintEvent dereferences both ring pointers once ringsInstalled_ is true, so both are made
    // before the flag is set.
    if (layer()) {
        unselectedLayer();
        selectableLayer();
        ringsInstalled_ = true;
    }
    addTrackingRect();
    update();
}

qreal BoxView::presentedSelectionWidth() const {
    // The fallback is the ring's stored width, or 0 while no ring has been made.
    return selectableLayer_ ? selectableLayer_->presentation<qreal>("borderWidth", selectableLayer_->borderWidth) : 0;
}

void BoxView::animateSelectedBorder() {
    platform::Layer& ring = selectableLayer();
    // borderWidth holds the target, not the width on screen, so a repeated call leaves a running
    // animation alone.
    if (ring.borderWidth == selectedBorderWidth) {
        return;
    }
    ring.removeAnimation("borderUnselectedAnimation");
    const qreal from = presentedSelectionWidth();
    // The target is stored before the animation is added, so the ring stays at this width when the
    // animation ends. With the default that is 2.0, reached in 200 ms.
    ring.borderWidth = selectedBorderWidth;
    ring.addAnimation("borderSelectedAnimation", "borderWidth",
                      platform::makeBasicAnimation(from, ring.borderWidth, borderDurationMs, QEasingCurve::InQuad));
}

void BoxView::animateUnselectedBorder() {
    if (!canRemoveFocus) {
        return;
    }
    platform::Layer& ring = selectableLayer();
    if (ring.borderWidth == 0) {
        return;
    }
    ring.removeAnimation("borderSelectedAnimation");
    const qreal from = presentedSelectionWidth();
    ring.borderWidth = 0;
    ring.addAnimation("borderUnselectedAnimation", "borderWidth",
                      platform::makeBasicAnimation(from, 0.0, borderDurationMs, QEasingCurve::InQuad));
}

void BoxView::resetCursorRects() {
    if (isEnabled() && !isInActive) {
        setCursor(preferredCursor);
    } else {
        unsetCursor();
    }
}

void BoxView::paintEvent(QPaintEvent* event) {
    BaseNSControl::paintEvent(event);
    if (!ringsInstalled_) {
        return;
    }
    QPainter painter(this);
    const QRectF bounds(rect());
    // The resting ring goes first, so the selection ring covers it where they overlap.
    platform::paintLayer(painter, *unselectedLayer_, bounds);
    platform::paintLayer(painter, *selectableLayer_, bounds);
}

void BoxView::enterEvent(QEnterEvent* event) {
    BaseNSControl::enterEvent(event);
    if (!isEnabled() || trackingRectCount() == 0) {
        return;
    }
    // When another view covers the box at the pointer, the box counts as inactive: it gives up its
    // cursor and the ring does not grow.
    const bool uncovered = platform::isUncovered(*this, platform::hitTest(*this, event->globalPosition()));
    isInActive = !uncovered;
    resetCursorRects();
    if (uncovered) {
        animateSelectedBorder();
    }
}

void BoxView::leaveEvent(QEvent* event) {
    BaseNSControl::leaveEvent(event);
    if (isEnabled() && trackingRectCount() > 0) {
        // No check of isInActive is needed: if the ring never grew, its width is 0 and the call
        // returns early.
        animateUnselectedBorder();
    }
}

void BoxView::changeEvent(QEvent* event) {
    BaseNSControl::changeEvent(event);
    // Qt also sends this when a parent is enabled or disabled, which no setter of the box would
    // notice.
    if (event->type() == QEvent::EnabledChange) {
        resetCursorRects();
    }
}

} // namespace ov
