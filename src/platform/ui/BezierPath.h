#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace ov::platform {

// A drawing path as views build it: move, line, cubic curve and close elements in order. Layers
// and painters take a QPainterPath; `cgPath` converts.
class BezierPath final {
public:
    enum class ElementKind { moveTo, lineTo, curveTo, closePath };
    struct Element {
        ElementKind kind;
        // moveTo and lineTo: points[0]; curveTo: the two control points, then the end point.
        QPointF points[3];
        bool operator==(const Element& other) const;
    };

    void moveTo(QPointF point);
    void lineTo(QPointF point);
    void curveTo(QPointF end, QPointF control1, QPointF control2);
    void closePath();
    // A closed rectangle: its four corners from the origin, counter-clockwise in y-up terms.
    void appendRect(const QRectF& rect);
    // A closed rectangle with rounded corners, made of lines and quarter-circle curves.
    void appendRoundedRect(const QRectF& rect, qreal xRadius, qreal yRadius);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

// A new path with the elements of `path` in order: move, line, cubic curve (to its end point with
// its two control points) and close; nothing transformed.
QPainterPath cgPath(const BezierPath& path);

} // namespace ov::platform
