/*
 * Tests curve measuring, the building of arrow outlines along a curve, and flattening of curves
 * into lines. A TIEVCurve is built from points with their control points; MeasureCurve then fills
 * the tables behind the length lookups, so the tests call it before reading them. The arrow
 * builder gets a straight outline from a callback and bends it along the curve, which a test
 * replaces with a simple triangle. Collinear control points keep the expected coordinates easy to
 * work out.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievcurve.h"

namespace orbipix {
namespace {

TEST(VectorCurve, ArcLengthToParameterEndsAndBeyond) {
    // The first entry is the start point and its control, later ones an incoming control and its
    // end point. This makes the curve (0, 0), (0, 60), (100, 60), (100, 0), symmetric about x =
    // 50.
    TIEVCurve curve({{0, 0, 0, 60}, {100, 60, 100, 0}});
    curve.MeasureCurve();
    EXPECT_FLOAT_EQ(curve.ArcLengthToParameter(0), 0);
    EXPECT_FLOAT_EQ(curve.ArcLengthToParameter(1), 1);
    EXPECT_FLOAT_EQ(curve.ArcLengthToParameter(1.5f), 1.5f); // beyond the table: unchanged
    // Half the length of a symmetric curve is its middle.
    EXPECT_NEAR(curve.ArcLengthToParameter(0.5f), 0.5f, 1e-3);
    ASSERT_EQ(curve.Samples().size(), size_t(TIEVCurve::kSamples));
    EXPECT_EQ(curve.Samples()[0], 0);
}

TEST(VectorCurve, ThirdCurvePointMirrorsTheControlThroughTheJoint) {
    TIEVCurve curve({{0, 0, 10, 20}, {30, 20, 40, 0}, {70, -10, 80, 0}});
    ASSERT_EQ(curve.SegmentCount(), 2);
    const auto& e = curve.Entries();
    EXPECT_EQ(e[3], QPointF(40, 0));
    EXPECT_EQ(e[4], QPointF(50, -20)); // 2 * (40, 0) - (30, 20)
    // Evaluating needs no measuring first; segment 1 at parameter 1 is the last end point.
    EXPECT_EQ(curve.Evaluate(1, 1), QPointF(80, 0));
    curve.MeasureCurve();
    EXPECT_EQ(curve.SegmentLengths().size(), 2u);
}

TEST(VectorCurve, Mode100IsTheCurveOffsetByTheRoundedHalfWidth) {
    const auto path =
        BuildArrowAlongCurvePath(100, 0, 0, -7.4, QPoint(10, 50), QPoint(40, 50), QPoint(70, 50),
                                 QPoint(110, 50), false, false, false, false);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->elementCount(), 2);
    // y < 0 lies left of the direction: a left-to-right line on screen has it above.
    EXPECT_NEAR(path->elementAt(0).x, 10, 1e-3);
    // The half width -7.4 rounds to -7, and 50 - 7 = 43.
    EXPECT_NEAR(path->elementAt(0).y, 43, 1e-3);
    EXPECT_NEAR(path->elementAt(1).x, 110, 1e-2);
    EXPECT_NEAR(path->elementAt(1).y, 43, 1e-3);
    EXPECT_EQ(path->fillRule(), Qt::WindingFill);
}

TEST(VectorCurve, ArrowOnAStraightCurveKeepsTheStraightOutline) {
    QPointF seenTail;
    // Stands in for the straight arrow: a triangle lying along the x axis, from half width h at
    // the tail to a point at the tip.
    const TIEVStraightArrowBuilder triangle = [&seenTail](QPainterPath& p, int, int, int, double h,
                                                          QPointF tail, QPointF tip, bool, bool,
                                                          bool, bool) {
        seenTail = tail;
        p.moveTo(tail.x(), -h);
        p.cubicTo(QPointF(tail.x(), -h), tip, tip); // straight edges as degenerate curves
        p.cubicTo(tip, QPointF(tail.x(), h), QPointF(tail.x(), h));
        p.closeSubpath();
        return true;
    };
    for (const bool rounded : {false, true}) {
        SCOPED_TRACE(rounded);
        const auto path =
            BuildArrowAlongCurvePath(3, 0, 0, 5, QPoint(0, 20), QPoint(30, 20), QPoint(60, 20),
                                     QPoint(90, 20), rounded, false, false, false, triangle);
        ASSERT_TRUE(path);
        // With rounding on, the outline starts one unit along the curve, and the left bound below
        // moves with it.
        EXPECT_EQ(seenTail, QPointF(rounded ? 1 : 0, 0));
        const QRectF b = path->boundingRect();
        EXPECT_NEAR(b.left(), rounded ? 1 : 0, 0.05);
        EXPECT_NEAR(b.right(), 90, 0.05);
        EXPECT_NEAR(b.top(), 15, 0.05);
        EXPECT_NEAR(b.bottom(), 25, 0.05);
    }
    // Without a builder the arrow modes cannot be built; unknown modes are empty.
    EXPECT_FALSE(
        BuildArrowAlongCurvePath(3, 0, 0, 5, {}, {}, {}, QPoint(9, 0), false, false, false, false));
    // An unknown mode still returns a path, though an empty one, whereas a missing builder returns
    // none at all.
    const auto other =
        BuildArrowAlongCurvePath(50, 0, 0, 5, {}, {}, {}, QPoint(9, 0), false, false, false, false);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isEmpty());
}

TEST(VectorCurve, FlattenStaysWithinToleranceAndIsBoundedForHugeCurves) {
    QPainterPath curve(QPointF(0, 0));
    curve.cubicTo(0, 100, 100, 100, 100, 0);
    const QPainterPath flat = IEVFlattenPath(curve, 0.25);
    // QPainterPath stores the move and the single curve as four elements, so more than four means
    // the curve was really split.
    ASSERT_GT(flat.elementCount(), 4);
    for (int i = 0; i < flat.elementCount(); ++i)
        EXPECT_TRUE(flat.elementAt(i).isMoveTo() || flat.elementAt(i).isLineTo());
    // Midpoints of the chords lie within the tolerance of the curve (the curve at t = 1/2 is 75).
    EXPECT_NEAR(flat.boundingRect().bottom(), 75, 0.25);
    QPainterPath huge(QPointF(-2e9, 0));
    huge.cubicTo(0, 2e9, 0, -2e9, 2e9, 0);
    // The tiny tolerance would ask for a vast number of pieces; the result is capped at one move
    // and 4096 lines.
    EXPECT_LE(IEVFlattenPath(huge, 0.001).elementCount(), 4097);
}

} // namespace
} // namespace orbipix
