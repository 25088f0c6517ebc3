/*
 * Creates the layer in setupView and passes the background colour straight to it, while the corner
 * radius is also kept in the view and can be read without a layer.
 */
#include "foundation/controls/BaseView.h"

#include "Tessakit/ViewHelpers.h"

namespace ov {

BaseView::BaseView(QWidget* parent) : platform::View(parent) {}

void BaseView::setupView() { ensureLayer(); }

std::optional<QColor> BaseView::backgroundColor() const { return NSView::layerBackgroundColor(*this); }

void BaseView::setBackgroundColor(std::optional<QColor> color) {
    NSView::setLayerBackgroundColor(*this, std::move(color));
}

void BaseView::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    if (layer()) {
        layer()->cornerRadius = radius;
        update();
    }
}

} // namespace ov
