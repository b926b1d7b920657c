#include <cmath>
#include <vector>

#include <QPolygonF>

#include <gtest/gtest.h>

#include "imaging/vector/draw/ievdrawgeom.h"

namespace orbipix {
namespace {

// The figures of a path of straight edges, each without its closing repeat.
std::vector<QPolygonF> Figures(const QPainterPath& path) {
    std::vector<QPolygonF> out;
    for (QPolygonF poly : path.toSubpathPolygons()) {
        if (poly.size() > 1 && poly.front() == poly.back())
            poly.removeLast();
        out.push_back(poly);
    }
    return out;
}

void ExpectPoints(const QPolygonF& got, const std::vector<QPointF>& want) {
    ASSERT_EQ(got.size(), qsizetype(want.size())) << "points";
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[qsizetype(i)].x(), want[i].x(), 0.01) << i;
        EXPECT_NEAR(got[qsizetype(i)].y(), want[i].y(), 0.01) << i;
    }
}

TIEVArrowFrame Frame(QPointF s, QPointF t, double h, int32_t step = 5, int32_t dash = 0) {
    TIEVArrowFrame f;
    f.S = s;
    f.T = t;
    f.HalfWidth = h;
    f.Step = step;
    f.DashOption = dash;
    return f;
}

TEST(VectorDrawGeom, AnglesDistancesAndIntersections) {
    struct Angle {
        double x2, y2, deg;
    } angles[] = {{0, -5, 270}, {-5, 0, 180}, {0, 0, 0}, {5, 5, 45}, {-5, -5, 225}, {5, -5, 315}};
    for (const Angle& a : angles)
        EXPECT_NEAR(LineAngleDeg(0, 0, a.x2, a.y2), a.deg, 1e-9) << a.x2 << "," << a.y2;

    EXPECT_EQ(DistanceToSegment(50010, 0, 0, 0, 10, 0), 1000000.0);
    EXPECT_NEAR(DistanceToSegment(13, 4, 0, 0, 10, 0), 5.0, 1e-9);
    EXPECT_NEAR(DistanceToSegment(5, -3, 0, 0, 10, 0), 3.0, 1e-9);
    EXPECT_NEAR(DistanceToSegment(3, 4, 0, 0, 0, 0), 5.0, 1e-9);
    EXPECT_EQ(SafeSqrt(-4), 0.0);

    // Left of a rightward line is up on the screen.
    const QPointF left = PointBesideLine(true, 0, 0, 10, 0, 0.5, 0.5);
    EXPECT_NEAR(left.x(), 5, 1e-6);
    EXPECT_NEAR(left.y(), -5, 1e-6);
    EXPECT_EQ(PointBesideLine(false, 3, 4, 3, 4, 1, 1), QPointF(3, 4));

    QPointF hit;
    EXPECT_TRUE(IntersectLines(0, 0, 10, 10, 0, 10, 10, 0, hit));
    EXPECT_NEAR(hit.x(), 5, 1e-9);
    EXPECT_NEAR(hit.y(), 5, 1e-9);
    EXPECT_TRUE(IntersectLines(4, 0, 4, 0, 0, 0, 10, 0, hit)); // a point on the other segment
    EXPECT_FALSE(IntersectLines(4, 1, 4, 1, 0, 0, 10, 0, hit));
}

TEST(VectorDrawGeom, SizeScalesOfTheStep) {
    EXPECT_DOUBLE_EQ(ArrowSizeScale(5), 1.2);
    EXPECT_NEAR(ArrowSizeScale(1), 0.8, 1e-12);
    EXPECT_NEAR(ArrowSizeScale(9), 1.6, 1e-12);
    EXPECT_DOUBLE_EQ(WideArrowSizeScale(5), 0.56);
    EXPECT_DOUBLE_EQ(WideSweptArrowSizeScale(5), 0.6);
}

TEST(VectorDrawGeom, SolidArrowOutlines) {
    // Straight head: the base and the barb share their distance from the tip.
    QPainterPath two;
    BuildArrowModePath(two, true, 2, Frame({0, 0}, {400, 0}, 2.5), false, false, false, false);
    auto figs = Figures(two);
    ASSERT_EQ(figs.size(), 1u);
    ExpectPoints(figs[0], {{0, 0}, {364, 6.25}, {364, 16.5}, {400, 0}, {364, -16.5}, {364, -6.25}});

    QPainterPath one;
    BuildArrowModePath(one, true, 1, Frame({0, 0}, {200, 0}, 2.5), false, false, false, false);
    figs = Figures(one);
    ASSERT_EQ(figs.size(), 1u);
    ExpectPoints(figs[0],
                 {{0, 0}, {165.8, 6.25}, {161, 16.5}, {200, 0}, {161, -16.5}, {165.8, -6.25}});

    // Shorter than its head: the head alone at full size, reaching behind the tail.
    QPainterPath shortOne;
    BuildArrowModePath(shortOne, true, 1, Frame({0, 0}, {30, 0}, 2.5), false, false, false, false);
    figs = Figures(shortOne);
    ASSERT_EQ(figs.size(), 1u);
    ExpectPoints(figs[0], {{-4.2, 6.25}, {-9, 16.5}, {30, 0}, {-9, -16.5}, {-4.2, -6.25}});

    // The same arrow pointing the other way is its mirror image.
    QPainterPath back;
    BuildArrowModePath(back, true, 2, Frame({400, 0}, {0, 0}, 2.5), false, false, false, false);
    EXPECT_EQ(back.boundingRect().toAlignedRect(), two.boundingRect().toAlignedRect());
}

TEST(VectorDrawGeom, ModesOutOfRangeAreClampedAndEveryModeCloses) {
    for (int mode = -5; mode <= 15; ++mode) {
        for (bool rounded : {false, true}) {
            for (bool ball : {false, true}) {
                QPainterPath path;
                BuildArrowModePath(path, true, mode, Frame({10, 20}, {310, 120}, 3), rounded, ball,
                                   false, false);
                ASSERT_FALSE(path.isEmpty()) << mode;
                const QRectF box = path.boundingRect();
                // Every outline reaches the tip (a rounded head rounds it off a little) and does
                // not run off far from the line.
                const double slack = rounded ? 4 : 1;
                EXPECT_TRUE(box.adjusted(-slack, -slack, slack, slack).contains(QPointF(310, 120)))
                    << mode << " " << rounded << ball << " " << box.x() << "," << box.y() << " "
                    << box.right() << "," << box.bottom();
                EXPECT_TRUE(QRectF(-60, -60, 440, 260).contains(box)) << mode << " " << rounded;
            }
        }
    }
    QPainterPath clampedLow, one;
    BuildArrowModePath(clampedLow, true, -5, Frame({0, 0}, {100, 0}, 2), false, false, false,
                       false);
    BuildArrowModePath(one, true, 1, Frame({0, 0}, {100, 0}, 2), false, false, false, false);
    EXPECT_EQ(clampedLow, one);
    // A zero-length line gives a degenerate outline on the tail, without fault.
    QPainterPath none;
    BuildArrowModePath(none, true, 4, Frame({7, 7}, {7, 7}, 2), true, true, true, false);
    for (int i = 0; i < none.elementCount(); ++i)
        EXPECT_EQ(QPointF(none.elementAt(i)), QPointF(7, 7));
}

TEST(VectorDrawGeom, DashedShaftFollowsTheDashOption) {
    // Lengths of the dashes along the axis, in units of the half width (u = 1 here).
    auto dashLengths = [](int32_t option) {
        TIEVArrowFrame f = Frame({0, 0}, {200, 0}, 1.0, 5, option);
        f.Dash.ArrowDashGap = 2;
        f.Dash.ArrowDashLength = 6;
        QPainterPath path;
        BuildArrowModePath(path, true, 4, f, false, false, false, false);
        std::vector<double> lengths;
        auto figs = Figures(path);
        figs.pop_back(); // the last piece runs into the head
        for (const QPolygonF& fig : figs)
            lengths.push_back(std::round(fig.boundingRect().width()));
        return lengths;
    };
    const auto dashDot = dashLengths(3);
    ASSERT_GE(dashDot.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(dashDot[i], i % 2 == 0 ? 6 : 2) << i;
    const auto dashDotDot = dashLengths(4);
    ASSERT_GE(dashDotDot.size(), 4u);
    EXPECT_EQ(dashDotDot[0], 6);
    EXPECT_EQ(dashDotDot[1], 2);
    EXPECT_EQ(dashDotDot[2], 2);
    EXPECT_EQ(dashDotDot[3], 6);
    // Dashes stop before the head base (12ku = 14.4 back from the tip).
    TIEVArrowFrame f = Frame({0, 0}, {200, 0}, 1.0, 5, 1);
    QPainterPath path;
    BuildArrowModePath(path, true, 4, f, false, false, false, false);
    auto figs = Figures(path);
    figs.pop_back();
    for (const QPolygonF& fig : figs)
        EXPECT_LE(fig.boundingRect().right(), 200 - 14.4 + 1e-6);
    // Above 4 dashes like 1.
    EXPECT_EQ(dashLengths(7), dashLengths(1));
}

TEST(VectorDrawGeom, TailBallOnlyWhenTheLineHasRoomForIt) {
    // Mode 4, h = 2: R = 2 sqrt(2.75^2 + 1) ~ 5.85, head 12ku = 28.8: the ball needs ~40.5.
    QPainterPath shortLine, plain;
    BuildArrowModePath(shortLine, true, 4, Frame({0, 0}, {36, 0}, 2), false, true, false, false);
    BuildArrowModePath(plain, true, 4, Frame({0, 0}, {36, 0}, 2), false, false, false, false);
    EXPECT_EQ(shortLine, plain);
    QPainterPath longLine;
    BuildArrowModePath(longLine, true, 4, Frame({0, 0}, {200, 0}, 2), false, true, false, false);
    // The ball is wider than the shaft at the tail.
    EXPECT_LT(longLine.boundingRect().left(), 0.5);
    EXPECT_TRUE(longLine.contains(QPointF(5.8, 4.0)));
    EXPECT_FALSE(plain.contains(QPointF(5.8, 4.0)));
}

TEST(VectorDrawGeom, RoundedCornerStaysWithinItsEdges) {
    QPainterPath path;
    QPointF s, e;
    path.moveTo(0, 0);
    AddRoundedCorner(path, true, true, QPointF(0, 0), QPointF(0, 0), QPointF(10, 0),
                     QPointF(10, 10), 100, s, e);
    // The radius is shrunk to half the shorter edge.
    EXPECT_NEAR(s.x(), 5, 1e-9);
    EXPECT_NEAR(s.y(), 0, 1e-9);
    EXPECT_NEAR(e.x(), 10, 1e-9);
    EXPECT_NEAR(e.y(), 5, 1e-9);
    EXPECT_TRUE(QRectF(-0.01, -0.01, 10.02, 10.02).contains(path.boundingRect()));
}

} // namespace
} // namespace orbipix
