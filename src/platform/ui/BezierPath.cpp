/*
 * Records drawing steps as a list of elements and replays them into a QPainterPath on request. The
 * rectangle methods are built from the basic steps, so the list holds just four kinds of element.
 * A curve is stored as its control points followed by its end, the order in which cgPath() hands
 * them on.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>

namespace ov::platform {

// Compares all three points, also those a kind does not use; the methods here leave them at (0,
// 0), so they do not upset the result.
bool BezierPath::Element::operator==(const Element& other) const {
    return kind == other.kind && std::equal(std::begin(points), std::end(points), std::begin(other.points));
}

void BezierPath::moveTo(QPointF point) { elements_.push_back({ElementKind::moveTo, {point, {}, {}}}); }

void BezierPath::lineTo(QPointF point) { elements_.push_back({ElementKind::lineTo, {point, {}, {}}}); }

// The end comes first among the parameters but last in the stored element.
void BezierPath::curveTo(QPointF end, QPointF control1, QPointF control2) {
    elements_.push_back({ElementKind::curveTo, {control1, control2, end}});
}

void BezierPath::closePath() { elements_.push_back({ElementKind::closePath, {}}); }

void BezierPath::appendRect(const QRectF& rect) {
    moveTo(rect.topLeft());
    lineTo(rect.topRight());
    lineTo(rect.bottomRight());
    // The fourth side, back to the top left, is drawn by closing the path.
    lineTo(rect.bottomLeft());
    closePath();
}

void BezierPath::appendRoundedRect(const QRectF& rect, qreal xRadius, qreal yRadius) {
    // A radius is at most half its side: on a rectangle of 100 by 20, radii of 15 become 15 across
    // and 10 down. The width and height must not be negative, since std::clamp needs its bounds in
    // order.
    const qreal rx = std::clamp(xRadius, 0.0, rect.width() / 2);
    const qreal ry = std::clamp(yRadius, 0.0, rect.height() / 2);
    if (rx == 0 || ry == 0) {
        appendRect(rect);
        return;
    }
    // The control points of a quarter circle sit this share of the radius from its ends.
    constexpr qreal k = 0.5522847498;
    const qreal l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();
    // Starts just right of the top left corner and runs along the top, right, bottom and left
    // sides. With a radius of 10, a control point lies about 5.52 from its end of the arc towards
    // the corner.
    moveTo({l + rx, t});
    lineTo({r - rx, t});
    curveTo({r, t + ry}, {r - rx + k * rx, t}, {r, t + ry - k * ry});
    lineTo({r, b - ry});
    curveTo({r - rx, b}, {r, b - ry + k * ry}, {r - rx + k * rx, b});
    lineTo({l + rx, b});
    curveTo({l, b - ry}, {l + rx - k * rx, b}, {l, b - ry + k * ry});
    lineTo({l, t + ry});
    curveTo({l + rx, t}, {l, t + ry - k * ry}, {l + rx - k * rx, t});
    closePath();
}

QPainterPath cgPath(const BezierPath& path) {
    QPainterPath result;
    for (const auto& element : path.elements()) {
        switch (element.kind) {
        case BezierPath::ElementKind::moveTo:
            result.moveTo(element.points[0]);
            break;
        case BezierPath::ElementKind::lineTo:
            result.lineTo(element.points[0]);
            break;
        case BezierPath::ElementKind::curveTo:
            result.cubicTo(element.points[0], element.points[1], element.points[2]);
            break;
        case BezierPath::ElementKind::closePath:
            // Qt starts the next subpath at (0, 0), so elements added after a close need a move
            // first unless they are to begin there.
            result.closeSubpath();
            break;
        }
    }
    return result;
}

} // namespace ov::platform
