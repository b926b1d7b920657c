// Balloon tails and highlighter handles on records alone.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/vector/view/ievecthandles.h"

namespace orbipix {
namespace {

TIEVObjectRecord Balloon(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TIEVObjectRecord r;
    r.Kind = ovkMEMO;
    r.BrushStyle = bsSolid;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    ResetBalloonTails(r, 1.0);
    return r;
}

TEST(BalloonTailTest, TipPositionChoosesTheSideAndTheBase) {
    struct Case {
        const char* name;
        QPoint tip; // offset from the box's first corner; the box is 100 x 40
        int32_t side;
        double start, end;
    } cases[] = {
        {"below and right: bottom, right quarter", {90, 70}, 2, 69, 82},
        {"below and left: bottom, left quarter", {10, 70}, 2, 19, 32},
        {"far left and below: left side, lower half", {-50, 60}, 3, 50, 70},
        {"above and right beyond the box: right side", {170, -20}, 4, 30, 50},
        {"above: top", {30, -40}, 1, 19, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEVObjectRecord r = Balloon(0, 0, 100, 40);
        EXPECT_EQ(r.TailSide, 0); // folded: nothing laid out
        r.TailX = c.tip.x();
        r.TailY = c.tip.y();
        LayoutTail(r, false, 1.0);
        EXPECT_EQ(r.TailSide, c.side);
        EXPECT_DOUBLE_EQ(r.TailBaseStart, c.start);
        EXPECT_DOUBLE_EQ(r.TailBaseEnd, c.end);
        EXPECT_FALSE(r.TailPlaced);
    }
}

TEST(BalloonTailTest, SecondTailOnTheSameBaseIsShiftedAndPlacedBasesStay) {
    TIEVObjectRecord r = Balloon(0, 0, 100, 40);
    r.TailX = 90;
    r.TailY = 70;
    LayoutTail(r, false, 1.0);
    r.Tail2X = 95;
    r.Tail2Y = 80;
    LayoutTail(r, true, 1.0);
    EXPECT_EQ(r.Tail2Side, 2);
    EXPECT_DOUBLE_EQ(r.Tail2BaseStart, 69 - (6 + 7 + 5));
    EXPECT_DOUBLE_EQ(r.Tail2BaseEnd, 69 - 18 + 13);

    // A base placed by hand stays while the tip keeps its side.
    r.TailPlaced = 1;
    r.TailBaseStart = 10;
    r.TailBaseEnd = 20;
    r.TailX = 60;
    LayoutTail(r, false, 1.0);
    EXPECT_DOUBLE_EQ(r.TailBaseStart, 10);
    EXPECT_TRUE(r.TailPlaced);
}

TEST(BalloonTailTest, ResizingKeepsFreeTipsOnTheirSpotAndBorderTipsAtTheirFraction) {
    TIEVObjectRecord r = Balloon(10, 10, 110, 50);
    r.TailX = 90;
    r.TailY = 70; // points at (100, 80)
    LayoutTail(r, false, 1.0);
    // The second tip rests at a quarter of the bottom side.
    ASSERT_EQ(QPoint(r.Tail2X, r.Tail2Y), QPoint(25, 40));
    SetObjectRectKeepTails(r, TIEVRect{0, 0, 200, 60}, 1.0);
    EXPECT_EQ(QPoint(r.X1 + r.TailX, r.Y1 + r.TailY), QPoint(100, 80));
    EXPECT_EQ(QPoint(r.Tail2X, r.Tail2Y), QPoint(50, 60));
    // A free tip that the new box covers goes onto the nearest side.
    SetObjectRectKeepTails(r, TIEVRect{0, 0, 200, 95}, 1.0);
    EXPECT_EQ(QPoint(r.TailX, r.TailY), QPoint(100, 95));
}

TEST(BalloonTailTest, MovedBalloonGivesItsOutsideTipsBack) {
    TIEVObjectRecord r = Balloon(10, 10, 110, 50);
    r.TailX = 90;
    r.TailY = 70;
    const TBalloonTips tips = RememberTailTips(r);
    EXPECT_TRUE(tips.Outside[0]);
    EXPECT_FALSE(tips.Outside[1]);
    r.X1 += 20;
    r.X2 += 20;
    RestoreTailTips(r, tips, 1.0);
    EXPECT_EQ(QPoint(r.X1 + r.TailX, r.Y1 + r.TailY), QPoint(100, 80));
    EXPECT_EQ(QPoint(r.Tail2X, r.Tail2Y), QPoint(25, 40)); // folded: travels with the box
}

TEST(BalloonTailTest, SnappingPutsATipInsideOntoTheNearestSide) {
    struct Case {
        QPoint tip, snapped;
    } cases[] = {
        {{50, 3}, {50, 0}},     {{50, 37}, {50, 40}}, {{4, 20}, {0, 20}},
        {{97, 20}, {100, 20}},  {{20, 20}, {20, 0}}, // top wins the tie with the left
        {{150, 20}, {150, 20}},                      // outside: left alone
    };
    for (const Case& c : cases) {
        TIEVObjectRecord r = Balloon(0, 0, 100, 40);
        r.TailX = c.tip.x();
        r.TailY = c.tip.y();
        SnapTailTip(r, false);
        EXPECT_EQ(QPoint(r.TailX, r.TailY), c.snapped) << c.tip.x() << "," << c.tip.y();
    }
    // An elliptic balloon's tip goes onto the ellipse along the ray from the centre.
    TIEVObjectRecord e = Balloon(0, 0, 100, 40);
    e.Freehand = 1;
    e.TailX = 50;
    e.TailY = 30;
    SnapTailTip(e, false);
    EXPECT_EQ(QPoint(e.TailX, e.TailY), QPoint(50, 40));
}

TEST(HighlighterHandleTest, ClampingKeepsOrderAndSnapsToTheEdges) {
    TIEVObjectRecord r;
    r.Kind = ovkBOX;
    r.Highlight = 1;
    r.X1 = r.Y1 = 0;
    r.X2 = 50;
    r.Y2 = 100;
    r.TailX = -5;
    r.TailY = 700;
    r.Tail2X = 12000;
    r.Tail2Y = 400;
    ClampHighlighterHandles(r, false, 8);
    EXPECT_EQ(r.TailX, 0);
    EXPECT_EQ(r.Tail2X, 10000);
    EXPECT_EQ(r.Tail2Y, 700);
    ClampHighlighterHandles(r, true, 8); // 7 pixels from the top: onto it
    EXPECT_EQ(r.TailY, 0);
    EXPECT_EQ(r.Tail2Y, 700);
    r.Tail2Y = 9300; // 7 pixels above the bottom
    ClampHighlighterHandles(r, true, 8);
    EXPECT_EQ(r.Tail2Y, 10000);
    r.Tail2Y = 9200;
    ClampHighlighterHandles(r, true, 8);
    EXPECT_EQ(r.Tail2Y, 9200);
}

TEST(StraightenStrokeTest, RoughStaircaseEndsSquareWithoutShortSteps) {
    // Axis-locked input: every step moves along one axis, with jitter and a back-step.
    const std::vector<QPoint> stroke = {{0, 0},   {5, 0},   {10, 0},  {10, 1},  {20, 1},
                                        {18, 1},  {30, 1},  {30, 10}, {30, 25}, {32, 25},
                                        {32, 40}, {50, 40}, {50, 42}, {70, 42}, {70, 60}};
    const std::vector<QPoint> square = StraightenStroke(stroke, 5);
    ASSERT_GE(square.size(), 2u);
    EXPECT_EQ(square.front(), QPoint(0, 0));
    for (size_t i = 1; i < square.size(); ++i) {
        const QPoint a = square[i - 1], b = square[i];
        EXPECT_TRUE(a.x() == b.x() || a.y() == b.y()) << i;
        EXPECT_NE(a, b) << i;
        const bool end = i == 1 || i + 1 == square.size();
        if (!end) {
            EXPECT_GE(std::abs(b.x() - a.x()) + std::abs(b.y() - a.y()), 5) << i;
        }
        if (i >= 2) { // turns only: no two segments on one line
            const QPoint p = square[i - 2];
            EXPECT_NE(p.y() == a.y(), a.y() == b.y()) << i;
        }
    }
    // Already square strokes are kept as they are.
    const std::vector<QPoint> clean = {{0, 0}, {40, 0}, {40, 30}, {90, 30}};
    EXPECT_EQ(StraightenStroke(clean, 15), clean);
}

} // namespace
} // namespace orbipix
