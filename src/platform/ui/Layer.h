#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPointF>
#include <QRectF>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace ov::platform {

// A drop shadow under a layer's shape. The colour's own alpha and `opacity` multiply.
struct LayerShadow {
    QColor color = Qt::black;
    qreal opacity = 0;     // 0 draws no shadow
    qreal radius = 3;      // blur reach in points
    QPointF offset{0, -3}; // y up, like the layers it stands in for
};

// A linear gradient filling a layer's shape (what a gradient layer holds).
struct LayerGradient {
    std::vector<QColor> colors;
    std::vector<qreal> locations; // one per colour; empty spreads the colours evenly
    QPointF startPoint{0.5, 0};   // unit coordinates of the layer, y up
    QPointF endPoint{0.5, 1};
};

// What a view's backing layer holds: the widget that owns it paints it (see paintLayer).
// Model values change at once; an animation added under a key shows its own value for the
// animated key path until it ends, then the model value shows again.
//
// Key paths the painter reads: "opacity", "backgroundColor", "borderWidth", "shadowRadius",
// "shadowColor", "locations" (a QList<qreal>), "transform.scale",
// "transform.scale.y", "transform.rotation.z" (radians, counter-clockwise on screen) and
// "transform.translation.x". Transforms act about the centre of the layer's rectangle.
class Layer final {
public:
    Layer();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::optional<QColor> backgroundColor;
    qreal cornerRadius = 0;
    std::optional<QColor> borderColor;
    qreal borderWidth = 0;
    qreal opacity = 1;
    LayerShadow shadow;
    std::optional<LayerGradient> gradient;
    QRectF frame; // in the owner's coordinates; empty means the owner's bounds
    bool hidden = false;
    qreal scaleX = 1;
    qreal scaleY = 1;
    qreal rotation = 0; // radians about z, counter-clockwise on screen
    qreal translationX = 0;

    // Runs `animation` for `keyPath`, replacing any animation stored under `key`. The layer
    // owns the animation and starts it. An empty key stores it under a key of its own, as an
    // animation added without a key.
    void addAnimation(const std::string& key, const std::string& keyPath, QVariantAnimation* animation);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    bool hasAnimation(const std::string& key) const;
    // Whether any running animation drives `keyPath`.
    bool isAnimating(const std::string& keyPath) const;

    // The value on screen for `keyPath`: the newest running animation's current value, or an
    // invalid QVariant when none runs.
    QVariant animatedValue(const std::string& keyPath) const;
    template <typename T> T presentation(const std::string& keyPath, const T& model) const {
        const QVariant v = animatedValue(keyPath);
        return v.isValid() ? v.value<T>() : model;
    }
    // The opacity on screen: the newest running opacity animation's value, else the model.
    qreal presentationOpacity() const { return presentation<qreal>("opacity", opacity); }

    // Called whenever an animation produces a new value (the owner repaints).
    std::function<void()> onChange;

private:
    struct Running {
        std::string keyPath;
        QVariantAnimation* animation;
        std::uint64_t order;
    };
    std::map<std::string, Running> animations_;
    std::uint64_t nextOrder_ = 0;
};

// Paints a layer's shadow (unless `withShadow` is false), fill (colour, then gradient) and
// border into `rect` (the caller's coordinates), at its presentation values.
void paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect, bool withShadow = true);
// Applies the layer's presentation transform about the centre of `rect` to the painter.
void applyLayerTransform(QPainter& painter, const Layer& layer, const QRectF& rect);

// A basic animation from `from` to `to` over `durationMs` with the default (ease-in-out)
// timing, or the given one.
QVariantAnimation* makeBasicAnimation(const QVariant& from, const QVariant& to, int durationMs,
                                      QEasingCurve::Type easing = QEasingCurve::InOutQuad);
// A keyframe animation through `values`, evenly spaced in time, with linear timing.
QVariantAnimation* makeKeyframeAnimation(const std::vector<QVariant>& values, int durationMs);

} // namespace ov::platform
