#pragma once

#include <QPointF>
#include <QRectF>

namespace ov::platform {

// Geometry worked out with y growing upwards (the desktop toolkit's unflipped views) is
// converted to Qt's y-down space here and nowhere else. The space flips about a container:
// a rectangle at y in one space lies at flipHeight - y - height in the other, so the same
// call converts both ways.
class FlippedSpace final {
public:
    // `flipHeight` is the container's height for its own coordinates, or top + bottom of a
    // screen's rectangle for global coordinates.
    explicit constexpr FlippedSpace(qreal flipHeight) : flipHeight_(flipHeight) {}
    // A space for global coordinates on a screen whose rectangle (y down) is `screen`.
    static FlippedSpace forScreen(const QRectF& screen) { return FlippedSpace(screen.top() + screen.bottom()); }

    QRectF convert(const QRectF& r) const {
        return QRectF(r.x(), flipHeight_ - r.y() - r.height(), r.width(), r.height());
    }
    QPointF convert(const QPointF& p) const { return QPointF(p.x(), flipHeight_ - p.y()); }

private:
    qreal flipHeight_;
};

} // namespace ov::platform
