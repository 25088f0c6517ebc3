/*
 * Runs animations that override a layer's stored values and paints the layer from the result. Each
 * new value calls onChange, and the painter asks animatedValue for the key paths it reads, falling
 * back to the stored field. An ended animation is erased, so the field shows again without being
 * written. Keys decide what replaces what, while the order of adding decides which of several
 * animations on one path is seen.
 */
#include "platform/ui/Layer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace ov::platform {

namespace {

// Gradient stops move as a list of numbers.
QVariant interpolateLocations(const QList<qreal>& from, const QList<qreal>& to, qreal progress) {
    QList<qreal> out;
    const qsizetype n = std::min(from.size(), to.size());
    for (qsizetype i = 0; i < n; ++i) {
        out.append(from[i] + (to[i] - from[i]) * progress);
    }
    return QVariant::fromValue(out);
}

// Qt has no interpolation of its own for QList<qreal>, so animated gradient locations depend on
// this. Registration holds for the whole process, so once is enough.
void registerInterpolators() {
    static std::once_flag once;
    std::call_once(once, [] { qRegisterAnimationInterpolator<QList<qreal>>(interpolateLocations); });
}

QGradientStops gradientStops(const LayerGradient& gradient, const QList<qreal>& locations) {
    QGradientStops stops;
    const auto count = static_cast<qsizetype>(gradient.colors.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Three colours without locations land at 0, 0.5 and 1; a lone colour lands at 0. A list
        // that is too short places the first colours and leaves the rest at their even spacing.
        qreal at = count > 1 ? qreal(i) / qreal(count - 1) : 0;
        if (i < locations.size()) {
            at = locations[i];
        }
        stops.append({std::clamp<qreal>(at, 0, 1), gradient.colors[std::size_t(i)]});
    }
    return stops;
}

} // namespace

Layer::Layer() { registerInterpolators(); }

Layer::~Layer() {
    // Cleared first, since removing an animation calls onChange and the owner may be partly
    // destroyed by now.
    onChange = nullptr;
    removeAllAnimations();
}

void Layer::addAnimation(const std::string& keyIn, const std::string& keyPath, QVariantAnimation* animation) {
    // With order number 4, an empty key for "opacity" becomes "#opacity#4". The number grows with
    // each animation, so keyless ones run side by side.
    const std::string key = keyIn.empty() ? "#" + keyPath + "#" + std::to_string(nextOrder_) : keyIn;
    removeAnimation(key);
    animations_[key] = Running{keyPath, animation, nextOrder_++};
    // The animation is the context object, so the connection ends with it. Capturing this holds
    // because the destructor disconnects the animations still stored.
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
    // Disconnected before stopping, so neither handler runs for a removed animation. `key` may
    // refer to the erased entry itself, as removeAllAnimations passes it, so it must not be read
    // from here on. Deletion is deferred because the call may come from one of the animation's own
    // signals.
    animations_.erase(it);
    animation->disconnect();
    animation->stop();
    animation->deleteLater();
    if (onChange) {
        onChange();
    }
}

void Layer::removeAllAnimations() {
    while (!animations_.empty()) {
        removeAnimation(animations_.begin()->first);
    }
}

bool Layer::hasAnimation(const std::string& key) const { return animations_.count(key) != 0; }

bool Layer::isAnimating(const std::string& keyPath) const {
    return std::any_of(animations_.begin(), animations_.end(),
                       [&](const auto& entry) { return entry.second.keyPath == keyPath; });
}

QVariant Layer::animatedValue(const std::string& keyPath) const {
    const Running* newest = nullptr;
    for (const auto& [key, running] : animations_) {
        if (running.keyPath == keyPath && (!newest || running.order > newest->order)) {
            newest = &running;
        }
    }
    return newest ? newest->animation->currentValue() : QVariant();
}

void applyLayerTransform(QPainter& painter, const Layer& layer, const QRectF& rect) {
    const qreal scale = layer.presentation<qreal>("transform.scale", 1);
    // "transform.scale" multiplies both axes: an animated 2 with scaleY 0.5 gives sy = 1.
    const qreal sx = layer.scaleX * scale;
    const qreal sy = layer.presentation<qreal>("transform.scale.y", layer.scaleY) * scale;
    const qreal angle = layer.presentation<qreal>("transform.rotation.z", layer.rotation);
    const qreal dx = layer.presentation<qreal>("transform.translation.x", layer.translationX);
    if (sx == 1 && sy == 1 && angle == 0 && dx == 0) {
        return;
    }
    const QPointF c = rect.center();
    // The painter applies the last call to a point first: the centre moves to the origin, then
    // come scaling, rotation and the move back with the shift.
    painter.translate(c.x() + dx, c.y());
    painter.rotate(-angle * 180 / std::numbers::pi); // counter-clockwise on screen, as with y up
    painter.scale(sx, sy);
    painter.translate(-c.x(), -c.y());
}

void paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect, bool withShadow) {
    const qreal alpha = layer.presentationOpacity();
    if (alpha <= 0 || layer.hidden) {
        return;
    }
    painter.save();
    painter.setOpacity(painter.opacity() * alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    applyLayerTransform(painter, layer, rect);
    QPainterPath shape;
    shape.addRoundedRect(rect, layer.cornerRadius, layer.cornerRadius);

    // Read without a fallback, so an animated colour fills even a layer whose backgroundColor is
    // unset.
    const QVariant animatedBackground = layer.animatedValue("backgroundColor");
    const std::optional<QColor> background =
        animatedBackground.isValid() ? std::optional(animatedBackground.value<QColor>()) : layer.backgroundColor;
    const QColor shadowColor = layer.presentation<QColor>("shadowColor", layer.shadow.color);
    const qreal shadowRadius = layer.presentation<qreal>("shadowRadius", layer.shadow.radius);
    const qreal shadowAlpha = layer.shadow.opacity * shadowColor.alphaF();
    if (withShadow && shadowAlpha > 0 && (background || layer.gradient)) {
        // A soft shadow: rings of falling alpha around the offset shape (y of the offset is up).
        const QPointF offset(layer.shadow.offset.x(), -layer.shadow.offset.y());
        // With radius 3 and a shadow alpha of 0.4, three rings of alpha 0.1 are drawn. Close to
        // the offset shape all three overlap and at the outer edge one remains, which makes the
        // falloff. Radius 0 gives one ring that is not grown.
        const int steps = std::max(1, static_cast<int>(std::lround(shadowRadius)));
        for (int i = steps; i >= 1; --i) {
            QColor c = shadowColor;
            c.setAlphaF(static_cast<float>(shadowAlpha / (steps + 1)));
            QPainterPath ring;
            const qreal grow = shadowRadius <= 0 ? 0 : i;
            ring.addRoundedRect(rect.translated(offset).adjusted(-grow, -grow, grow, grow), layer.cornerRadius + grow,
                                layer.cornerRadius + grow);
            // The layer's own shape is cut out so that the shadow does not darken a see-through
            // fill.
            painter.fillPath(ring.subtracted(shape), c);
        }
    }
    if (background) {
        painter.fillPath(shape, *background);
    }
    if (layer.gradient && !layer.gradient->colors.empty()) {
        const LayerGradient& g = *layer.gradient;
        QList<qreal> model(g.locations.begin(), g.locations.end());
        const QList<qreal> locations = layer.presentation<QList<qreal>>("locations", model);
        // Unit points are y up; the rectangle is y down.
        auto at = [&](QPointF unit) {
            // For a rectangle from y 10 to 110, unit y 0 maps to 110 and 1 to 10.
            return QPointF(rect.left() + unit.x() * rect.width(), rect.bottom() - unit.y() * rect.height());
        };
        QLinearGradient fill(at(g.startPoint), at(g.endPoint));
        fill.setStops(gradientStops(g, locations));
        painter.fillPath(shape, fill);
    }
    const qreal borderWidth = layer.presentation<qreal>("borderWidth", layer.borderWidth);
    if (layer.borderColor && borderWidth > 0) {
        // The border lies inside the shape, as a layer's border does.
        const qreal half = borderWidth / 2;
        QPainterPath inner;
        const qreal r = std::max<qreal>(0, layer.cornerRadius - half);
        inner.addRoundedRect(rect.adjusted(half, half, -half, -half), r, r);
        painter.strokePath(inner, QPen(*layer.borderColor, borderWidth));
    }
    painter.restore();
}

QVariantAnimation* makeBasicAnimation(const QVariant& from, const QVariant& to, int durationMs,
                                      QEasingCurve::Type easing) {
    // No parent is set: until addAnimation takes it, the animation belongs to the caller.
    auto* animation = new QVariantAnimation();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(easing);
    return animation;
}

QVariantAnimation* makeKeyframeAnimation(const std::vector<QVariant>& values, int durationMs) {
    auto* animation = new QVariantAnimation();
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Three values sit at 0, 0.5 and 1; a single value sits at 1, the end.
        animation->setKeyValueAt(n > 1 ? qreal(i) / qreal(n - 1) : 1.0, values[i]);
    }
    animation->setDuration(durationMs);
    return animation;
}

} // namespace ov::platform
