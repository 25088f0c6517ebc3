/*
 * Turns a microphone level into a rounded step and glides the bar towards it. Each update computes
 * the step and starts two animations, one for the filled share and one for the colour; their ticks
 * write filled_ and color_ and ask for a repaint. Painting reads just those two values, so it
 * shows whatever point the animations have reached.
 */
#include "recording_ui/AudioVisualisationView.h"

#include "platform/ui/BezierPath.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <sstream>

namespace ov {

AudioVisualisationView::Step AudioVisualisationView::step(double level) {
    // std::clamp would let a NaN through, so levels that are not finite count as silence.
    if (!std::isfinite(level)) level = 0;
    // 0.64 becomes 0.6 and stays low, while 0.66 becomes 0.7 and is high: the threshold is tested
    // after rounding.
    const double rounded = std::clamp(std::round(level * 10) / 10, 0.0, 1.0);
    Step s;
    s.level = rounded;
    s.durationMs = rounded == 0 ? 100 : 200;
    s.isHigh = rounded > 0.6;
    std::ostringstream key;
    key << "backgroundColor - " << rounded;
    s.animationKey = key.str();
    return s;
}

AudioVisualisationView::AudioVisualisationView(QWidget* parent)
    : platform::View(parent),
      lowIntensityColor(0, 255, 0, 178),
      highIntensityColor(255, 0, 0, 178),
      color_(lowIntensityColor) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AudioVisualisationView::update(double level) {
    const Step s = step(level);
    last_ = s;
    const auto animate = [this](QPointer<QVariantAnimation>& slot, const QVariant& from, const QVariant& to,
                                int durationMs, auto apply) {
        // Stopping deletes the running animation, so two never write the same value. The QPointer
        // clears itself once an animation is deleted, including one that ran to its end. The new
        // one starts from the value shown now, which avoids a jump.
        if (slot) slot->stop();
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(durationMs);
        animation->setEasingCurve(QEasingCurve::Linear);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, apply](const QVariant& value) {
            apply(value);
            // Qualified because update(double) hides QWidget's repaint call.
            QWidget::update();
        });
        slot = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    animate(fillAnimation_, filled_, s.level, s.durationMs, [this](const QVariant& v) { filled_ = v.toDouble(); });
    animate(colorAnimation_, color_, s.isHigh ? highIntensityColor : lowIntensityColor, 200,
            [this](const QVariant& v) { color_ = v.value<QColor>(); });
}

void AudioVisualisationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.width() / 2;
    QPainterPath pill;
    pill.addRoundedRect(bounds, radius, radius);
    painter.fillPath(pill, QColor(Qt::gray));
    if (!last_) return; // no level yet: only the track
    // The mask: the part above the level and the whole bounds, even-odd, which leaves the strip
    // from the bottom up to the level.
    const double h = filledHeight(bounds.height(), filled_);
    platform::BezierPath mask;
    mask.appendRect(QRectF(0, 0, bounds.width(), bounds.height() - h));
    mask.appendRect(bounds);
    QPainterPath visible = platform::cgPath(mask);
    // With bounds 100 high and 0.3 filled, h is 30: the rows from 0 to 70 are covered twice and
    // drop out, and those from 70 to 100 are covered once and stay.
    visible.setFillRule(Qt::OddEvenFill);
    painter.setClipPath(pill);
    painter.setClipPath(visible, Qt::IntersectClip);
    painter.fillRect(bounds, color_);
}

} // namespace ov
