/*
 * Paints a round button whose icon and ring move independently of each other. Two animations serve
 * only as clocks: each tick asks for a repaint, and painting reads their current values. A state
 * change records the icon being left before it starts the fade, so painting can blend the two. A
 * progress change stores its target at once and lets the drawn ring catch up from wherever it
 * stands.
 */
#include "pickers/AudioPlayButton.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ov {

const QColor AudioPlayButton::playIconColor(108, 110, 119);
const QColor AudioPlayButton::accentColor(244, 122, 88);
const QColor AudioPlayButton::discColor(239, 239, 239);

namespace {

// A polygon with every corner rounded by `radius`.
QPainterPath roundedPolygon(const std::vector<QPointF>& points, qreal radius) {
    // Each corner becomes a line to a point just before it, then a quadratic curve to a point just
    // after it with the corner as control point. Closing the path draws the last edge.
    QPainterPath path;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping: for i = 0 and n =
        // 3 it gives 2.
        const QPointF prev = points[(i + n - 1) % n];
        const QPointF corner = points[i];
        const QPointF next = points[(i + 1) % n];
        auto towards = [radius](QPointF from, QPointF to) {
            const QPointF d = to - from;
            const qreal length = std::hypot(d.x(), d.y());
            // At most half of an edge is cut, so the curves at its two ends can meet but not
            // overlap. A zero-length edge returns the corner itself and avoids a division by zero.
            return length > 0 ? from + d * std::min(radius / length, 0.5) : from;
        };
        const QPointF in = towards(corner, prev);
        const QPointF out = towards(corner, next);
        if (i == 0) {
            path.moveTo(in);
        } else {
            path.lineTo(in);
        }
        path.quadTo(corner, out);
    }
    path.closeSubpath();
    return path;
}

} // namespace

AudioPlayButton::AudioPlayButton(QWidget* parent) : QAbstractButton(parent) {
    setText({});
    setCursor(Qt::PointingHandCursor);
    iconAnimation_.setDuration(iconAnimationMs);
    iconAnimation_.setStartValue(0.0);
    iconAnimation_.setEndValue(1.0);
    iconAnimation_.setEasingCurve(QEasingCurve::Linear);
    connect(&iconAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // No start or end value yet: setProgress sets both before each start.
    progressAnimation_.setDuration(progressAnimationMs);
    connect(&progressAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QPainterPath AudioPlayButton::playIconPath(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    // A box 0.4 W by 0.45 H centred, moved right by 0.05 W: left-bottom, left-top, right-middle.
    const QRectF box(QPointF((w - 0.4 * w) / 2 + 0.05 * w, (h - 0.45 * h) / 2), QSizeF(0.4 * w, 0.45 * h));
    // At 30 by 30 the corners before rounding are (10.5, 21.75), (10.5, 8.25) and (22.5, 15), and
    // the radius is 1.5.
    return roundedPolygon({box.bottomLeft(), box.topLeft(), QPointF(box.right(), box.center().y())}, 0.05 * w);
}

QPainterPath AudioPlayButton::stopIconPath(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    const QRectF box(QPointF((w - 0.4 * w) / 2, (h - 0.4 * h) / 2), QSizeF(0.4 * w, 0.4 * h));
    return roundedPolygon({box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, 0.05 * w);
}

void AudioPlayButton::setState(State state, bool animated) {
    const State old = iconState_;
    iconState_ = state;
    if (animated) {
        previousState_ = old;
        animateIcon();
    } else {
        // A fade still running must end here, or painting would go on blending from the older
        // icon.
        iconAnimation_.stop();
        previousState_ = state;
        update();
    }
}

void AudioPlayButton::viewClicked() {
    previousState_ = iconState_;
    iconState_ = iconState_ == State::play ? State::stop : State::play;
    animateIcon();
}

void AudioPlayButton::animateIcon() {
    // Starting a running animation does nothing in Qt, so it is stopped first to begin again from
    // 0.
    iconAnimation_.stop();
    iconAnimation_.start();
    update();
}

void AudioPlayButton::setProgress(double fraction, bool animated) {
    // The finite test comes first because clamp would let NaN through; NaN and both infinities
    // count as 0.
    const double target = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    // Read before the stop, while the running animation still knows the drawn position. Halfway
    // from 0.2 to 0.4, a new target of 0.5 starts from 0.3, not from 0.4.
    const double from = presentationStrokeEnd();
    progressAnimation_.stop();
    strokeEnd_ = target;
    if (animated) {
        progressAnimation_.setStartValue(from);
        progressAnimation_.setEndValue(target);
        progressAnimation_.start();
    }
    update();
}

double AudioPlayButton::presentationStrokeEnd() const {
    if (progressAnimation_.state() == QAbstractAnimation::Running) return progressAnimation_.currentValue().toDouble();
    return strokeEnd_;
}

void AudioPlayButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = this->size();
    painter.setPen(Qt::NoPen);
    painter.setBrush(discColor);
    painter.drawEllipse(QRectF(QPointF(0, 0), size));

    auto pathFor = [size](State state) { return state == State::play ? playIconPath(size) : stopIconPath(size); };
    if (isIconAnimating()) {
        const qreal t = iconAnimation_.currentValue().toDouble();
        const QColor from = iconColor(previousState_);
        const QColor to = iconColor(iconState_);
        // Both icons share this one mixed colour; halfway between grey and orange it is about
        // (176, 116, 104).
        const QColor fill = QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * static_cast<float>(t),
                                             from.greenF() + (to.greenF() - from.greenF()) * static_cast<float>(t),
                                             from.blueF() + (to.blueF() - from.blueF()) * static_cast<float>(t));
        painter.setOpacity(1 - t);
        painter.fillPath(pathFor(previousState_), fill);
        painter.setOpacity(t);
        painter.fillPath(pathFor(iconState_), fill);
        painter.setOpacity(1);
    } else {
        painter.fillPath(pathFor(iconState_), iconColor(iconState_));
    }

    const double end = presentationStrokeEnd();
    if (end > 0) {
        // From twelve o'clock, clockwise, inside the edge.
        const qreal inset = lineWidth / 2;
        // The pen is centred on the circle, hence the inset of half its width: 30 wide gives an
        // inset of 1.5 and a diameter of 27. Both sides come from the width, so the button is
        // expected to be square.
        const QRectF circle(inset, inset, size.width() - lineWidth, size.width() - lineWidth);
        QPen ring(accentColor, lineWidth);
        ring.setCapStyle(Qt::RoundCap);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so a
        // negative span runs clockwise. A quarter played is -1440.
        painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(end * 360 * 16)));
    }
}

} // namespace ov
