/*
 * Checks the geometry helpers against values that can be worked out by hand, mostly from
 * axis-aligned figures and 3-4-5 triangles. The cases pair an ordinary input with its limits:
 * zero-length segments, empty point arrays, touching edges, cosines out of range. The calls depend
 * on their arguments alone, so the tests need no set-up or order.
 */
#include <cmath>
#include <numbers>

#include <QFont>

#include <gtest/gtest.h>

#include "imaging/container/iegeometry.h"

namespace orbipix {
namespace {

TEST(GeometryTest, Distances) {
    EXPECT_DOUBLE_EQ(IEDistPointToSegment(0, 0, 3, 4, 3, 4), 5);
    // At this distance the result is the far value 1000000 instead of the true 100000; a polyline
    // without points gives the same value.
    EXPECT_DOUBLE_EQ(IEDistPointToSegment(0, 0, 100000, 0, 100001, 0), 1000000);
    EXPECT_DOUBLE_EQ(IEDistPointToSegment(5, 3, 0, 0, 10, 0), 3);  // inside the segment
    EXPECT_DOUBLE_EQ(IEDistPointToSegment(13, 4, 0, 0, 10, 0), 5); // beyond its end
    // The same point as above, 3 past the end and 4 off the axis: the segment gives 5, the endless
    // line just 4.
    EXPECT_DOUBLE_EQ(IEDistPointToLine(13, 4, 0, 0, 10, 0), 4);
    EXPECT_DOUBLE_EQ(IEDistPointToLine(3, 4, 0, 0, 0, 0), 5);
    // A point outside the box spanned by the segment gets 99999, not a distance. The next point
    // lies in its box, 5 / sqrt(2) from the diagonal.
    EXPECT_DOUBLE_EQ(IEDistPointToSegmentInBox(13, 0, 0, 0, 10, 0), 99999);
    EXPECT_DOUBLE_EQ(IEDistPointToSegmentInBox(5, 0, 0, 0, 10, 10), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(IESqrt0(-4), 0);
    EXPECT_DOUBLE_EQ(IEPointDistance(0, 0, 6, 8), 10);

    const QPoint line[] = {{0, 0}, {10, 0}, {10, 10}};
    EXPECT_DOUBLE_EQ(IEDistPointToPolyline(0, 5, line, 3, 0, 0, 0, 0, 1, 1, false), 5);
    EXPECT_DOUBLE_EQ(IEDistPointToPolyline(4, 5, line, 3, 0, 0, 0, 0, 1, 1, true),
                     std::sqrt(0.5)); // the closing diagonal
    EXPECT_DOUBLE_EQ(IEDistPointToPolyline(0, 0, line, 0, 0, 0, 0, 0, 1, 1, true), 1000000);
    // Scaled by 2 and moved by (1, 1): (10, 0) lands on (21, 1).
    EXPECT_DOUBLE_EQ(IEDistPointToPolyline(21, 1, line, 3, 0, 0, 1, 1, 2, 2, false), 0);
}

TEST(GeometryTest, PointTests) {
    const QPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(IEPointInPolygon(5, 5, square, 4, 0, 0, 0, 0, 1, 1));
    EXPECT_FALSE(IEPointInPolygon(15, 5, square, 4, 0, 0, 0, 0, 1, 1));
    // The offset of 10 moves the square to x 10..20, so the point rejected above is now inside.
    EXPECT_TRUE(IEPointInPolygon(15, 5, square, 4, 0, 0, 10, 0, 1, 1));
    EXPECT_FALSE(IEPointInPolygon(5, 5, square, 0, 0, 0, 0, 0, 1, 1));
    EXPECT_EQ(IEOrientation(0, 0, 10, 0, 5, 5), 1);
    EXPECT_EQ(IEOrientation(0, 0, 10, 0, 5, -5), -1);
    EXPECT_EQ(IEOrientation(0, 0, 10, 0, 20, 0), 0);
    EXPECT_TRUE(IEPointInTriangle(2, 1, 0, 0, 10, 0, 0, 10));
    EXPECT_TRUE(IEPointInTriangle(0, 0, 0, 0, 10, 0, 0, 10)); // a corner: two signs are 0
    // The long side runs along x + y = 10, and 9 + 9 is beyond it.
    EXPECT_FALSE(IEPointInTriangle(9, 9, 0, 0, 10, 0, 0, 10));
    EXPECT_TRUE(IEPointInRect(10, 10, QRect(QPoint(0, 0), QPoint(10, 10))));
    EXPECT_FALSE(IEPointInRect(11, 10, QRect(QPoint(0, 0), QPoint(10, 10))));
    EXPECT_TRUE(IEPointInRectAnyOrder(5, 5, 10, 10, 0, 0));
    // The corners come in reverse order, and sharing the single point (10, 10) counts as meeting.
    EXPECT_TRUE(IERectsIntersect(10, 10, 0, 0, QRect(QPoint(10, 10), QPoint(20, 20))));
    EXPECT_FALSE(IERectsIntersect(0, 0, 9, 9, QRect(QPoint(10, 10), QPoint(20, 20))));
}

TEST(GeometryTest, RectRelationAndExtend) {
    const QRect outer(QPoint(0, 0), QPoint(100, 100));
    // The relation is 2 for a rectangle wholly inside, 1 for a partial overlap and 0 for none.
    EXPECT_EQ(IERectRelation(outer, QRect(QPoint(10, 10), QPoint(20, 20))), 2);
    EXPECT_EQ(IERectRelation(outer, QRect(QPoint(90, 10), QPoint(120, 20))), 1);
    EXPECT_EQ(IERectRelation(outer, QRect(QPoint(200, 200), QPoint(300, 300))), 0);
    QRect r(QPoint(5, 5), QPoint(6, 6));
    // Only the sides that fall short move: left goes from 5 to 0 and bottom from 6 to 10, while
    // top and right stay.
    IEExtendRect(r, 0, 10);
    EXPECT_EQ(r, QRect(QPoint(0, 5), QPoint(6, 10)));
}

TEST(GeometryTest, SnapAnglesAndArcs) {
    struct Case {
        int32_t x, y, ex, ey;
    };
    const Case cases[] = {
        {10, 3, 10, 0},    {10, 8, 10, 10},   {3, 10, 0, 10},    {8, 10, 10, 10},
        {-10, -8, -8, -8}, {-10, 8, -10, 10}, {10, -8, 10, -10}, {-8, 10, -10, 10},
    };
    for (const Case& c : cases) {
        // The end point is snapped in place, so each case is copied first. (10, 3) is nearer the
        // axis and becomes (10, 0); (10, 8) is nearer the diagonal and becomes (10, 10).
        int32_t x = c.x, y = c.y;
        IESnapLineAngle(0, 0, x, y);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
    }
    EXPECT_DOUBLE_EQ(IEArcCos(0), std::numbers::pi / 2);
    // -1 is a cosine like any other: a reversal is pi, not 0.
    EXPECT_DOUBLE_EQ(IEArcCos(-1), std::numbers::pi);
    // Outside -1..1 there is no arc cosine, and the helper answers 0.
    EXPECT_DOUBLE_EQ(IEArcCos(1.5), 0);
    // The angle is the change of direction at the middle point: 0 straight on, pi / 2 for a square
    // turn, pi for a reversal. A zero-length first leg gives 0.
    EXPECT_DOUBLE_EQ(IELineAngle(0, 0, 10, 0, 20, 0), 0);
    EXPECT_NEAR(IELineAngle(0, 0, 10, 0, 10, 10), std::numbers::pi / 2, 1e-12);
    EXPECT_DOUBLE_EQ(IELineAngle(0, 0, 0, 0, 10, 10), 0);
    EXPECT_NEAR(IELineAngleF(0, 0, 10, 0, 0, 0), float(std::numbers::pi), 1e-6);
}

TEST(GeometryTest, BezierAndFontStyles) {
    QPoint one[1];
    // Point i fits t = (i + 1) / count, so the start is not among the points and a count of 1
    // yields just the end.
    IEBezierPoints(QPoint(0, 0), QPoint(5, 5), QPoint(7, 7), QPoint(10, 3), 1, one);
    EXPECT_EQ(one[0], QPoint(10, 3));
    QPoint four[4];
    IEBezierPoints(QPoint(0, 0), QPoint(0, 0), QPoint(8, 0), QPoint(8, 0), 4, four);
    EXPECT_EQ(four[1], QPoint(4, 0)); // t = 0.5 of a symmetric curve
    EXPECT_EQ(four[3], QPoint(8, 0));
    QFont font;
    font.setBold(true);
    font.setStrikeOut(true);
    // Bold contributes 1 and strike-out 8; a null font has no styles.
    EXPECT_EQ(IELogFontToStyles(&font), 1 | 8);
    EXPECT_EQ(IELogFontToStyles(nullptr), 0);
}

} // namespace
} // namespace orbipix
