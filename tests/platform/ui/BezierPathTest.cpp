// Drawing paths as views build them, and their conversion for painters and layers.
#include "platform/ui/BezierPath.h"

#include <gtest/gtest.h>

namespace ov::platform {
namespace {

// The painter path's elements as (type, x, y).
std::vector<std::tuple<int, qreal, qreal>> elementsOf(const QPainterPath& path) {
    std::vector<std::tuple<int, qreal, qreal>> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        out.emplace_back(static_cast<int>(e.type), e.x, e.y);
    }
    return out;
}

TEST(BezierPathTest, MoveTwoLinesAndCloseGiveOneClosedSubpathOfThreePoints) {
    BezierPath path;
    path.moveTo({0, 0});
    path.lineTo({10, 0});
    path.lineTo({10, 5});
    path.closePath();
    const QPainterPath converted = cgPath(path);
    EXPECT_EQ(converted.toSubpathPolygons().size(), 1u);
    const QPolygonF polygon = converted.toSubpathPolygons().front();
    EXPECT_TRUE(polygon.isClosed());
    EXPECT_EQ(polygon.size(), 4) << "three points and the closing one";
    EXPECT_EQ(polygon[1], QPointF(10, 0));
    EXPECT_EQ(polygon[2], QPointF(10, 5));
}

TEST(BezierPathTest, AnEmptyPathGivesAnEmptyPath) { EXPECT_TRUE(cgPath(BezierPath()).isEmpty()); }

TEST(BezierPathTest, CurvesKeepTheirControlPointsInOrder) {
    BezierPath path;
    path.moveTo({0, 0});
    path.curveTo({30, 0}, {10, 20}, {20, 20});
    const auto elements = elementsOf(cgPath(path));
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[1], std::make_tuple(static_cast<int>(QPainterPath::CurveToElement), 10.0, 20.0));
    EXPECT_EQ(elements[2], std::make_tuple(static_cast<int>(QPainterPath::CurveToDataElement), 20.0, 20.0));
    EXPECT_EQ(elements[3], std::make_tuple(static_cast<int>(QPainterPath::CurveToDataElement), 30.0, 0.0));
}

TEST(BezierPathTest, ARoundedRectangleConvertsToTheSameOutline) {
    const QRectF rect(2, 3, 40, 30);
    BezierPath path;
    path.appendRoundedRect(rect, 6, 6);
    QPainterPath expected;
    expected.addRoundedRect(rect, 6, 6);
    const QPainterPath converted = cgPath(path);
    EXPECT_EQ(converted.boundingRect(), expected.boundingRect());
    // Same area inside: points near the corners, the edges and the centre agree.
    for (const QPointF p : {QPointF(3, 4), QPointF(4.5, 5.5), QPointF(22, 3.5), QPointF(22, 18), QPointF(41.5, 32.5),
                            QPointF(40, 31), QPointF(2.5, 18)}) {
        EXPECT_EQ(converted.contains(p), expected.contains(p)) << p.x() << "," << p.y();
    }
    // Lines and curves only, one closed subpath.
    EXPECT_EQ(converted.toSubpathPolygons().size(), 1u);
}

TEST(BezierPathTest, TwoRectanglesWithTheEvenOddRuleLeaveTheStripBetweenThem) {
    // The level bar's mask: the part above the level and the whole bounds.
    BezierPath mask;
    mask.appendRect(QRectF(0, 0, 4, 9));
    mask.appendRect(QRectF(0, 0, 4, 30));
    QPainterPath visible = cgPath(mask);
    visible.setFillRule(Qt::OddEvenFill);
    EXPECT_FALSE(visible.contains(QPointF(2, 5)));
    EXPECT_TRUE(visible.contains(QPointF(2, 20)));
}

} // namespace
} // namespace ov::platform
