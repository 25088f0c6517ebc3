/*
 * Computes and paints the torch mask and the click ripples without knowing any window. Callers
 * pass in positions and times and get back the regions to repaint. TorchMask keeps one path that
 * is rebuilt on each move, while RippleModel keeps start points and times and derives the rings
 * for a given moment, so a frame depends just on the time passed in.
 */
#include "recording_ui/PointerEffects.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

namespace ov {

void TorchMask::setBounds(QRect bounds) {
    bounds_ = bounds;
    if (centre_) {
        // Rebuilds the path around the same centre. The returned region is dropped, so the caller
        // must repaint everything itself.
        move(*centre_);
    }
}

QRect TorchMask::circleArea(QPointF centre) const {
    const qreal r = diameter / 2;
    // Covers the ring outside the circle and one more pixel for the smoothed edge.
    const int margin = ringWidth + 1;
    return QRectF(centre.x() - r, centre.y() - r, diameter, diameter)
        .toAlignedRect()
        .adjusted(-margin, -margin, margin, margin);
}

QRegion TorchMask::ringRegion() const {
    if (!centre_) {
        return {};
    }
    const QRect circle =
        QRectF(centre_->x() - diameter / 2, centre_->y() - diameter / 2, diameter, diameter).toAlignedRect();
    const QRect outer = circle.adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth);
    // The ring lies wholly outside the circle, so it hides nothing the torch shows. It is empty
    // before the first move.
    return (QRegion(outer, QRegion::Ellipse) - QRegion(circle, QRegion::Ellipse)) & bounds_;
}

QRegion TorchMask::move(QPointF point) {
    // Read before centre_ is overwritten, or the old circle would stay on screen. The first time
    // there is no dimming yet, so the whole bounds are dirty.
    QRegion dirty = mask_ ? QRegion(circleArea(*centre_)) : QRegion(bounds_);
    centre_ = point;
    QPainterPath path;
    // A point in the circle lies inside both shapes, an even count, and stays unfilled; a point
    // outside it lies in the rectangle alone and is dimmed.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QRectF(point.x() - diameter / 2, point.y() - diameter / 2, diameter, diameter));
    path.addRect(QRectF(bounds_));
    mask_ = std::move(path);
    dirty += circleArea(point);
    return dirty & bounds_;
}

void TorchMask::paint(QPainter& painter, const QRect& area, bool ringOnly) const {
    if (!mask_) {
        return;
    }
    painter.save();
    painter.setClipRect(area);
    if (ringOnly) {
        for (const QRect& r : ringRegion() & area) painter.fillRect(r, QColor(50, 50, 50));
        painter.restore();
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Source replaces pixels instead of blending, so repeated painting cannot darken them: an
    // alpha of 0.5 blended twice would give 0.75.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillPath(*mask_, QColor::fromRgbF(0, 0, 0, float(dimAlpha)));
    painter.restore();
}

namespace {

// Where an animation of `durationMs` that begins at `beginMs` stands at `t` (0 to 1, eased out).
qreal progress(qint64 t, qint64 beginMs, qint64 durationMs) {
    // Clamping holds the value at 0 before the start and at 1 after the end. Halfway through, the
    // cubic curve has already reached 1 - 0.5³ = 0.875.
    const qreal linear = std::clamp(qreal(t - beginMs) / qreal(durationMs), 0.0, 1.0);
    static const QEasingCurve easeOut(QEasingCurve::OutCubic);
    return easeOut.valueForProgress(linear);
}

} // namespace

QRect RippleModel::areaOf(QPointF centre) {
    // Sized for the fully grown ring plus 2 points, so one area serves every frame of the ripple.
    const qreal r = ringSize / 2 + 2;
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).toAlignedRect();
}

QRect RippleModel::addRipple(QPointF point, qint64 nowMs) {
    ripples_.push_back({point, nowMs});
    return areaOf(point);
}

std::vector<RippleModel::Ring> RippleModel::rings(qint64 nowMs) const {
    std::vector<Ring> out;
    for (const Ripple& ripple : ripples_) {
        const qint64 t = nowMs - ripple.startMs;
        // Finished ripples may still be in the list, since only removeFinished drops them.
        if (t < 0 || t >= durationMs) {
            continue;
        }
        // The outer ring: grows from 0.3 over 0.4 s, fades from 0.1 s over 0.3 s.
        if (t < 400) {
            // At 200 ms the scale is 0.3 + 0.7 × 0.875 = 0.91 and the opacity about 0.30, while
            // the second ring stands at scale 0.58 and full opacity.
            const qreal scale = 0.3 + 0.7 * progress(t, 0, 400);
            const qreal opacity = 1 - progress(t, 100, 300);
            if (opacity > 0) {
                out.push_back({ripple.centre, ringSize * scale, ringBorder * scale, opacity});
            }
        }
        // The second ring: from nothing at 0.1 s over 0.4 s, fades from 0.2 s over 0.3 s.
        if (t >= 100) {
            const qreal scale = progress(t, 100, 400);
            const qreal opacity = 1 - progress(t, 200, 300);
            // At exactly 100 ms the scale is 0, and the ring is left out.
            if (opacity > 0 && scale > 0) {
                out.push_back({ripple.centre, ringSize * scale, ringBorder * scale, opacity});
            }
        }
    }
    return out;
}

QRegion RippleModel::removeFinished(qint64 nowMs) {
    QRegion removed;
    // The same limit as in rings, so a ripple is forgotten just when it stops being drawn.
    const auto finished = [&](const Ripple& r) { return nowMs - r.startMs >= durationMs; };
    // Areas are collected before the erase, because remove_if overwrites the finished entries.
    for (const Ripple& r : ripples_) {
        if (finished(r)) {
            removed += areaOf(r.centre);
        }
    }
    ripples_.erase(std::remove_if(ripples_.begin(), ripples_.end(), finished), ripples_.end());
    return removed;
}

QRegion RippleModel::area() const {
    QRegion region;
    for (const Ripple& r : ripples_) {
        region += areaOf(r.centre);
    }
    return region;
}

void RippleModel::paint(QPainter& painter, const std::vector<Ring>& rings) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The system's red.
    const QColor red(255, 59, 48);
    for (const Ring& ring : rings) {
        QColor color = red;
        color.setAlphaF(float(ring.opacity));
        painter.setPen(QPen(color, ring.borderWidth));
        // With diameter 60 and border 4 the path has radius 28, and the stroke runs from 26 to 30,
        // ending at the ring's outer edge.
        const qreal d = ring.diameter - ring.borderWidth; // the pen is centred on the path
        painter.drawEllipse(ring.centre, d / 2, d / 2);
    }
    painter.restore();
}

void RippleModel::paintOpaque(QPainter& painter, const std::vector<Ring>& rings) {
    // Fills the very region used as the window's shape, with no smoothed edge pixels.
    for (const QRect& r : opaqueRegion(rings)) painter.fillRect(r, QColor(255, 59, 48));
}

QRegion RippleModel::opaqueRegion(const std::vector<Ring>& rings) {
    QRegion region;
    for (const Ring& ring : rings) {
        // Without transparency a ring cannot fade, so it vanishes at half opacity: the outer one
        // about 162 ms after the press, the second at about 262 ms.
        if (ring.opacity < 0.5 || ring.diameter < 2) continue;
        const QRectF outer(ring.centre.x() - ring.diameter / 2, ring.centre.y() - ring.diameter / 2, ring.diameter,
                           ring.diameter);
        // At least 1, or a thin ring's inner and outer ellipses could coincide and leave nothing.
        const qreal b = std::max<qreal>(ring.borderWidth, 1);
        region += QRegion(outer.toAlignedRect(), QRegion::Ellipse) -
                  QRegion(outer.adjusted(b, b, -b, -b).toAlignedRect(), QRegion::Ellipse);
    }
    return region;
}

} // namespace ov
