/*
 * Paints a three-colour gradient whose stops are moved by a looping animation. startAnimating
 * fills gradientLayer_ and starts the sweep; each tick stores new locations there and asks for a
 * repaint, and paintEvent turns them into stops within the range Qt accepts. While gradientLayer_
 * is empty, no gradient is drawn.
 */
#include "foundation/controls/ShimmerView.h"

#include "Tessakit/Palette.h"

#include <QPainter>

namespace ov {

namespace {
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The gradient's colour at unit position x.
QColor colorAt(const std::array<QColor, 3>& colors, const std::array<qreal, 3>& locations, qreal x) {
    if (x <= locations[0]) {
        return colors[0];
    }
    // The first location at or past x picks the pair of colours to blend, so the locations must
    // ascend.
    for (std::size_t i = 1; i < locations.size(); ++i) {
        if (x <= locations[i]) {
            const qreal span = locations[i] - locations[i - 1];
            return mix(colors[i - 1], colors[i], span > 0 ? (x - locations[i - 1]) / span : 1);
        }
    }
    return colors.back();
}
} // namespace

ShimmerView::ShimmerView(QWidget* parent)
    : platform::View(parent), gradientColorOne(NSColor::grey85()), gradientColorTwo(NSColor::grey95()) {}

ShimmerView::~ShimmerView() { stopAnimating(); }

std::array<qreal, 3> ShimmerView::sweepLocations(qreal progress) {
    // Progress 0 gives -1, -0.5, 0 and progress 1 gives 1, 1.5, 2. At both ends the view shows
    // only the outer colour, so the loop restarts without a jump.
    return {-1.0 + 2 * progress, -0.5 + 2 * progress, 0.0 + 2 * progress};
}

QGradientStops ShimmerView::clippedStops(const std::array<QColor, 3>& colors, const std::array<qreal, 3>& locations) {
    QGradientStops stops;
    stops.append({0.0, colorAt(colors, locations, 0.0)});
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // The two ends have stops of their own, so only locations strictly between them are added.
        // At progress 0.25 the locations are -0.5, 0, 0.5, and the stops are 0 (middle colour),
        // 0.5 and 1 (outer colour).
        if (locations[i] > 0.0 && locations[i] < 1.0) {
            stops.append({locations[i], colors[i]});
        }
    }
    stops.append({1.0, colorAt(colors, locations, 1.0)});
    return stops;
}

void ShimmerView::startAnimating() {
    // A repeated call restarts the sweep with the current colours and bounds, and leaves no second
    // animation running.
    stopAnimating();
    GradientLayer gradient;
    gradient.frame = QRectF(rect());
    gradient.colors = {gradientColorOne, gradientColorTwo, gradientColorOne};
    gradient.attached = hasLayer();
    auto* sweep = new QVariantAnimation(this);
    sweep->setStartValue(0.0);
    sweep->setEndValue(1.0);
    sweep->setDuration(sweepDurationMs);
    sweep->setLoopCount(-1);
    connect(sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (gradientLayer_) {
            gradientLayer_->locations = sweepLocations(value.toReal());
            update();
        }
    });
    gradient.sweep = sweep;
    gradientLayer_ = gradient;
    sweep->start();
}

void ShimmerView::stopAnimating() {
    if (!gradientLayer_) {
        return;
    }
    if (gradientLayer_->sweep) {
        gradientLayer_->sweep->stop();
        gradientLayer_->sweep->deleteLater();
    }
    gradientLayer_.reset();
    update();
}

void ShimmerView::paintEvent(QPaintEvent* event) {
    platform::View::paintEvent(event);
    if (!gradientLayer_ || !gradientLayer_->attached) {
        return;
    }
    const QRectF frame = gradientLayer_->frame;
    QLinearGradient gradient(frame.topLeft(), frame.topRight());
    gradient.setStops(clippedStops(gradientLayer_->colors, gradientLayer_->locations));
    QPainter painter(this);
    painter.fillRect(frame, gradient);
}

} // namespace ov
