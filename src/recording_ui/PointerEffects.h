#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRegion>

#include <optional>
#include <vector>

class QPainter;

namespace ov {

// The torch without a window: black at 30 % over the whole view except a circle 200 points
// across centred on the pointer. One mask (the view's rectangle with the circle cut out, even-odd)
// is made per pointer move; before the first move there is none and nothing is darkened.
// Where nothing can be darkened (no compositor), a dark ring round the circle shows instead.
class TorchMask {
public:
    static constexpr qreal diameter = 200;
    static constexpr qreal dimAlpha = 0.3;
    static constexpr int ringWidth = 3;

    explicit TorchMask(QRect bounds = {}) : bounds_(bounds) {}
    void setBounds(QRect bounds);

    // The pointer is at `point` (view coordinates): the new mask, and what to repaint (the old
    // and the new circle; everything the first time).
    QRegion move(QPointF point);

    const std::optional<QPainterPath>& mask() const { return mask_; }
    std::optional<QPointF> centre() const { return centre_; }
    // The dimming, or with `ringOnly` the ring, clipped to `area`.
    void paint(QPainter& painter, const QRect& area, bool ringOnly = false) const;
    // The ring's pixels just outside the circle (none before the first move).
    QRegion ringRegion() const;

private:
    QRect circleArea(QPointF centre) const;

    QRect bounds_;
    std::optional<QPointF> centre_;
    std::optional<QPainterPath> mask_;
};

// The click ripples without a window: one per left press, two red rings 75 points across that
// grow and fade at the pointer (the outer from 30 % of its size over 0.4 s, fading from 0.1 s;
// the second from nothing, 0.1 s later). A ripple is gone 0.5 s after its click. Times are
// milliseconds on any steady clock.
class RippleModel {
public:
    static constexpr qreal ringSize = 75;
    static constexpr qreal ringBorder = 5;
    static constexpr int durationMs = 500;

    struct Ring {
        QPointF centre;
        qreal diameter;    // the outer edge
        qreal borderWidth; // scaled with the ring
        qreal opacity;
    };

    // A press at `point`; answers the area the ripple covers.
    QRect addRipple(QPointF point, qint64 nowMs);
    // The rings to draw at `nowMs` (rings not yet started or already faded are left out).
    std::vector<Ring> rings(qint64 nowMs) const;
    // Forgets the ripples that have ended; answers the area they covered.
    QRegion removeFinished(qint64 nowMs);
    // The area of every ripple under way.
    QRegion area() const;
    std::size_t rippleCount() const { return ripples_.size(); }

    static void paint(QPainter& painter, const std::vector<Ring>& rings);
    // Without a compositor: the rings at least half opaque, fully opaque, and their pixels.
    static void paintOpaque(QPainter& painter, const std::vector<Ring>& rings);
    static QRegion opaqueRegion(const std::vector<Ring>& rings);

private:
    struct Ripple {
        QPointF centre;
        qint64 startMs;
    };
    static QRect areaOf(QPointF centre);
    std::vector<Ripple> ripples_;
};

} // namespace ov
