#include "platform/ui/View.h"

#include <QPainter>

#include <algorithm>

namespace ov::platform {

Layer& LayerHost::ensureLayer() {
    if (!layer_) {
        layer_ = std::make_unique<Layer>();
        QWidget* w = owner_;
        layer_->onChange = [w] { w->update(); };
        owner_->update();
    }
    return *layer_;
}

void LayerHost::paintLayerIfAny(QPainter& painter) const {
    if (layer_) {
        paintLayer(painter, *layer_, layer_->frame.isEmpty() ? QRectF(owner_->rect()) : layer_->frame);
    }
}

View::View(QWidget* parent) : QWidget(parent), LayerHost(this) {}

int View::addTrackingRect() {
    const int tag = nextTrackingTag_++;
    trackingTags_.push_back(tag);
    setAttribute(Qt::WA_Hover, true);
    return tag;
}

void View::removeTrackingRect(int tag) {
    trackingTags_.erase(std::remove(trackingTags_.begin(), trackingTags_.end(), tag), trackingTags_.end());
}

void View::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLayerIfAny(painter);
}

} // namespace ov::platform
