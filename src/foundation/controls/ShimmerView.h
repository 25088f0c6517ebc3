#pragma once

#include "platform/ui/View.h"

#include <QColor>
#include <QGradientStops>
#include <QPointer>
#include <QVariantAnimation>

#include <array>
#include <optional>

namespace ov {

// A loading placeholder: a light grey band sweeps across the view from left to right once
// every 1.5 s until stopAnimating. The band is drawn only when the view has a layer.
class ShimmerView : public platform::View {
    Q_OBJECT
public:
    static constexpr int sweepDurationMs = 1500;

    explicit ShimmerView(QWidget* parent = nullptr);
    ~ShimmerView() override;

    QColor gradientColorOne;
    QColor gradientColorTwo;

    // The horizontal gradient: its frame (the bounds when started), colours and locations.
    struct GradientLayer {
        QRectF frame;
        std::array<QColor, 3> colors;
        std::array<qreal, 3> locations{0.0, 0.5, 1.0};
        bool attached = false; // added to the view's layer (only when the view has one)
        QPointer<QVariantAnimation> sweep;
    };
    const std::optional<GradientLayer>& gradientLayer() const { return gradientLayer_; }

    void startAnimating();
    void stopAnimating();

    // The gradient's locations at `progress` (0 to 1) of one sweep.
    static std::array<qreal, 3> sweepLocations(qreal progress);
    // Stops for a gradient whose locations may lie outside 0...1: clipped to that range.
    static QGradientStops clippedStops(const std::array<QColor, 3>& colors, const std::array<qreal, 3>& locations);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<GradientLayer> gradientLayer_;
};

} // namespace ov
