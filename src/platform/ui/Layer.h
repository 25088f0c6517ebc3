#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QPainter;
class QVariantAnimation;

namespace ov::platform {

// A drop shadow under a layer's shape.
struct LayerShadow {
    QColor color = Qt::black;
    qreal opacity = 0;     // 0 draws no shadow
    qreal radius = 3;      // blur reach in points
    QPointF offset{0, -3}; // y up, like the layers it stands in for
};

// What a view's backing layer holds: the widget that owns it paints it (see paintLayer).
// Model values change at once; an animation added under a key shows its own value for the
// animated property until it ends, then the model value shows again.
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
    QRectF frame; // in the owner's coordinates; empty means the owner's bounds

    // Runs `animation` for `keyPath` ("opacity" is the one the painter reads), replacing any
    // animation stored under `key`. The layer owns the animation and starts it.
    void addAnimation(const std::string& key, const std::string& keyPath, QVariantAnimation* animation);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    bool hasAnimation(const std::string& key) const;

    // The opacity on screen: the newest running opacity animation's value, else the model.
    qreal presentationOpacity() const;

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

// Paints a layer's shadow, fill and border into `rect` (the caller's coordinates), at the
// layer's presentation opacity.
void paintLayer(QPainter& painter, const Layer& layer, const QRectF& rect);

// A basic opacity fade: from `from` to `to` over `durationMs` with the default (ease-in-out)
// timing.
QVariantAnimation* makeBasicAnimation(const QVariant& from, const QVariant& to, int durationMs);

} // namespace ov::platform
