#include "platform/ui/Layer.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ov::platform {

Layer::Layer() = default;

Layer::~Layer() { removeAllAnimations(); }

void Layer::addAnimation(const std::string& key, const std::string& keyPath, QVariantAnimation* animation) {
    removeAnimation(key);
    animations_[key] = Running{keyPath, animation, nextOrder_++};
    QObject::connect(animation, &QVariantAnimation::valueChanged, animation, [this] {
        if (onChange) {
            onChange();
        }
    });
    QObject::connect(animation, &QVariantAnimation::finished, animation, [this, key, animation] {
        auto it = animations_.find(key);
        if (it != animations_.end() && it->second.animation == animation) {
            animations_.erase(it);
            animation->deleteLater();
        }
        if (onChange) {
            onChange();
        }
    });
    animation->start();
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) {
        return;
    }
    QVariantAnimation* animation = it->second.animation;
    animations_.erase(it);
    animation->disconnect();
    animation->stop();
    animation->deleteLater();
}

void Layer::removeAllAnimations() {
    while (!animations_.empty()) {
        removeAnimation(animations_.begin()->first);
    }
}

bool Layer::hasAnimation(const std::string& key) const { return animations_.count(key) != 0; }

qreal Layer::presentationOpacity() const {
    const Running* newest = nullptr;
    for (const auto& [key, running] : animations_) {
        if (running.keyPath == "opacity" && (!newest || running.order > newest->order)) {
            newest = &running;
        }
    }
    return newest ? newest->animation->currentValue().toReal() : opacity;
}

void paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect) {
    const qreal alpha = layer.presentationOpacity();
    if (alpha <= 0) {
        return;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, layer.cornerRadius, layer.cornerRadius);

    if (layer.shadow.opacity > 0 && layer.backgroundColor) {
        // A soft shadow: rings of falling alpha around the offset shape (y of the offset is up).
        const QPointF offset(layer.shadow.offset.x(), -layer.shadow.offset.y());
        const int steps = std::max(1, static_cast<int>(layer.shadow.radius));
        for (int i = steps; i >= 1; --i) {
            QColor c = layer.shadow.color;
            c.setAlphaF(static_cast<float>(layer.shadow.opacity / (steps + 1)));
            QPainterPath ring;
            const qreal grow = i;
            ring.addRoundedRect(rect.translated(offset).adjusted(-grow, -grow, grow, grow), layer.cornerRadius + grow,
                                layer.cornerRadius + grow);
            painter.fillPath(ring.subtracted(shape), c);
        }
    }
    if (layer.backgroundColor) {
        painter.fillPath(shape, *layer.backgroundColor);
    }
    if (layer.borderColor && layer.borderWidth > 0) {
        // The border lies inside the shape, as a layer's border does.
        const qreal half = layer.borderWidth / 2;
        QPainterPath inner;
        const qreal r = std::max<qreal>(0, layer.cornerRadius - half);
        inner.addRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
        painter.strokePath(inner, QPen(*layer.borderColor, layer.borderWidth));
    }
    painter.restore();
}

QVariantAnimation* makeBasicAnimation(const QVariant& from, const QVariant& to, int durationMs) {
    auto* animation = new QVariantAnimation();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

} // namespace ov::platform
