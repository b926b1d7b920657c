/*
 * Checks how the store measures the distance from a point to an object, picks the nearest object,
 * and works out the areas that objects cover. Distances come back in image pixels, while the hit
 * limit is in screen pixels and so depends on the zoom in the hit context. ObjectDistance judges
 * one record: 0 is a hit and a positive value a miss. FindNearestObject builds a choice on such
 * distances, with drawing order, the selectable flag, the visible area and the limit taken into
 * account.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// Starts from the store's defaults, so a brush style put into Defaults() beforehand applies to the
// objects added after it. The pen width stays at the default of 1.
int32_t Add(TIEVObjectStore& store, TIEVObjectKind kind, int32_t x1, int32_t y1, int32_t x2,
            int32_t y2) {
    TIEVObjectRecord r = store.Defaults();
    r.Kind = kind;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return store.AddObjectFromRecord(r);
}

TIEVHitContext AtZoom(double zoom, int32_t maxHit = -1) {
    TIEVHitContext view;
    view.Zoom = zoom;
    view.MaxHitDistance = maxHit;
    return view;
}

// Both boxes are solid and give distance 0 at (30, 30), so the drawing order alone decides.
TEST(VectorHit, UpperOfTwoEqualBoxesWins) {
    TIEVObjectStore store;
    store.Defaults().BrushStyle = bsSolid;
    Add(store, ovkBOX, 10, 10, 50, 50);
    const int32_t upper = Add(store, ovkBOX, 10, 10, 50, 50);
    // A start value no distance here would have, so that the 0 below shows d was written.
    double d = -5;
    EXPECT_EQ(store.FindNearestObject(30, 30, true, d, AtZoom(1)), upper);
    EXPECT_EQ(d, 0);
    // -1 as the reference moves the object to the very bottom. The two handles are 0 and 1, so 1 -
    // upper is the other box.
    store.MoveObjectBelow(upper, -1);
    EXPECT_EQ(store.FindNearestObject(30, 30, true, d, AtZoom(1)), 1 - upper);
}

TEST(VectorHit, LineIsFoundWithinTheScreenLimitAtEachZoom) {
    struct Case {
        double zoom;
        int32_t away;
        double distance;
        bool found;
    };
    // The distance is the offset less 2 pixels of tolerance and half the pen width, 6 - 2.5 = 3.5.
    // The limit of 10 applies on screen: 3.5 x 2 = 7 is found, 22.5 x 0.5 = 11.25 is not, 17.5 x
    // 0.5 = 8.75 is, 6.5 x 2 = 13 is not.
    for (const Case& k : {Case{2.0, 6, 3.5, true}, Case{0.5, 25, 22.5, false},
                          Case{0.5, 20, 17.5, true}, Case{2.0, 9, 6.5, false}}) {
        TIEVObjectStore store;
        const int32_t line = Add(store, ovkLINE, 0, 100, 200, 100);
        double d = 0;
        const int32_t found =
            store.FindNearestObject(100, 100 + k.away, false, d, AtZoom(k.zoom, 10));
        // The distance is reported even when the object lies beyond the limit and no handle is
        // returned.
        EXPECT_DOUBLE_EQ(d, k.distance) << k.zoom << " " << k.away;
        EXPECT_EQ(found, k.found ? line : kIEVNone) << k.zoom << " " << k.away;
    }
}

TEST(VectorHit, DistanceByKind) {
    struct Case {
        const char* name;
        TIEVObjectKind kind;
        uint8_t brush;
        double zoom;
        int32_t x, y;
        double expected; // -2: above 0
    };
    // Boxes from (100,100) to (300,200), pen width 1, at 96 DPI.
    const Case cases[] = {
        {"clear box, 2 inside its edge", ovkBOX, bsClear, 1, 102, 150, 0},
        {"clear box, middle", ovkBOX, bsClear, 1, 200, 150, -2},
        {"clear box, 5 outside", ovkBOX, bsClear, 1, 95, 150, 4.5},
        {"solid box, middle", ovkBOX, bsSolid, 1, 200, 150, 0},
        {"solid text box, 2 outside at zoom 1", ovkMEMO, bsSolid, 1, 98, 150, 0},
        {"solid text box, 3 outside at zoom 1", ovkMEMO, bsSolid, 1, 97, 150, -2},
        {"solid text box, 1 outside at zoom 2", ovkMEMO, bsSolid, 2, 99, 150, 0},
        {"solid text box, 2 outside at zoom 2", ovkMEMO, bsSolid, 2, 98, 150, -2},
        {"picture, inside", ovkBITMAP, bsClear, 1, 200, 150, 0},
        {"ruler, 7 below its middle", ovkRULER, bsClear, 1, 200, 157, 7 * 2 / std::sqrt(5.0)},
        {"arc, centre", ovkARC, bsClear, 1, 200, 150, -2},
        {"arc, 1 outside its outline", ovkARC, bsClear, 1, 99, 150, 1.0},
        {"solid ellipse, centre", ovkELLIPSE, bsSolid, 1, 200, 150, 0},
        {"clear ellipse, centre", ovkELLIPSE, bsClear, 1, 200, 150, -2},
        {"clear ellipse, 2 inside its outline", ovkELLIPSE, bsClear, 1, 200, 103, 0},
    };
    for (const Case& k : cases) {
        TIEVObjectStore store;
        store.Defaults().BrushStyle = k.brush;
        const int32_t hobj = Add(store, k.kind, 100, 100, 300, 200);
        const double d = store.ObjectDistance(*store.Record(hobj), k.x, k.y, AtZoom(k.zoom));
        // -2 stands for a miss whose exact distance does not matter, so it has to be sorted out
        // before the comparison by value.
        if (k.expected == -2)
            EXPECT_GT(d, 0) << k.name;
        else
            EXPECT_NEAR(d, k.expected, 0.01) << k.name;
    }
}

TEST(VectorHit, BalloonTailAndAngleAndUnknownKinds) {
    TIEVObjectStore store;
    store.Defaults().BrushStyle = bsSolid;
    const int32_t balloon = Add(store, ovkMEMO, 100, 100, 200, 150);
    TIEVObjectRecord& b = *store.Record(balloon);
    // The tip is stored relative to the box's left top corner: 100 + 50 and 100 + 120.
    b.TailX = 50; // tip at (150, 220), below the box
    b.TailY = 120;
    b.TailSide = 2;
    // The defaults have the second tail switched on; without it the single tail is what the points
    // below can hit.
    b.SecondTail = 0;
    const TIEVHitContext view = AtZoom(1);
    EXPECT_EQ(store.ObjectDistance(b, 170, 170, view), 0); // inside the tail's triangle
    EXPECT_EQ(store.ObjectDistance(b, 152, 222, view), 0); // near its tip
    EXPECT_GT(store.ObjectDistance(b, 60, 215, view), 0);
    b.TailSide = 0; // no side: no tail to hit
    EXPECT_GT(store.ObjectDistance(b, 170, 170, view), 0);

    const int32_t angle = Add(store, ovkANGLE, 0, 0, 10, 10);
    TIEVObjectRecord& a = *store.Record(angle);
    // The third point is not placed yet, so the angle is just the segment from (0, 300) to (100,
    // 300). The point (150, 300) is 50 past its end, and neither tolerance nor pen width is taken
    // off.
    a.AnglePoints = {QPoint(0, 300), QPoint(100, 300), QPoint(kIEVUnplacedPoint, 0)};
    EXPECT_DOUBLE_EQ(store.ObjectDistance(a, 50, 310, view), 10);
    EXPECT_DOUBLE_EQ(store.ObjectDistance(a, 150, 300, view), 50); // one segment only

    TIEVObjectRecord strange = store.Defaults();
    strange.Kind = TIEVObjectKind(12);
    strange.X1 = 1000;
    strange.Y1 = 1000;
    const int32_t unknown = store.AddObjectFromRecord(strange);
    EXPECT_EQ(store.ObjectDistance(*store.Record(unknown), 150, 125, view), -1);
    double d = 0;
    // Even at the bottom the unknown kind wins: its -1 is smaller than the 0 of the solid balloon,
    // which also lies under (150, 125).
    store.MoveObjectBelow(unknown, -1);
    EXPECT_EQ(store.FindNearestObject(150, 125, false, d, view), unknown);
}

TEST(VectorHit, PolylinePointsAreMappedFromTheirFrame) {
    TIEVObjectStore store;
    const int32_t hobj = Add(store, ovkPOLYLINE, 100, 100, 200, 200);
    TIEVObjectRecord& r = *store.Record(hobj);
    r.Points = {{0, 0}, {10, 0}, {10, 10}};
    // The frame of 10 x 10 is stretched onto the corners, so the points become (100, 100), (200,
    // 100) and (200, 200). The point (150, 110) is then 10 below the first segment, less half the
    // pen: 9.5.
    r.PointsFrame = TIEVRect{0, 0, 10, 10};
    const TIEVHitContext view = AtZoom(1);
    EXPECT_DOUBLE_EQ(store.ObjectDistance(r, 150, 110, view), 9.5);
    EXPECT_GT(store.ObjectDistance(r, 180, 120, view), 0);
    r.BrushStyle = 6; // counts as a filled area
    EXPECT_EQ(store.ObjectDistance(r, 180, 120, view), 0);
    r.Closed = 1;
    // Closing adds the diagonal back to (100, 100). The point (110, 150) is 40 / sqrt(2), about
    // 28.28, away from it and outside the filled triangle, so the fill does not make it a hit.
    EXPECT_DOUBLE_EQ(store.ObjectDistance(r, 110, 150, view), 14.142135623730951 * 2 - 0.5);
    // A frame one pixel wide stretched over two billion: far, but no overflow.
    r.PointsFrame = TIEVRect{0, 0, 1, 1};
    // The point at x 10 now maps to about 20 billion, far past int32_t, so the mapping must be
    // done in floating point.
    r.X2 = 2000000000;
    const double far = store.ObjectDistance(r, 0, 0, view);
    EXPECT_TRUE(std::isfinite(far));
    EXPECT_GT(far, 0);
}

TEST(VectorHit, UnselectableAndInvisibleAreasAreSkipped) {
    TIEVObjectStore store;
    store.Defaults().BrushStyle = bsSolid;
    const int32_t lower = Add(store, ovkBOX, 0, 0, 50, 50);
    const int32_t upper = Add(store, ovkBOX, 0, 0, 50, 50);
    // Clears the lowest of the four default flag bits, the selectable one. With the third argument
    // true the search passes over this box and finds the lower one.
    store.Record(upper)->Flags = 14;
    double d = 0;
    EXPECT_EQ(store.FindNearestObject(20, 20, true, d, AtZoom(1)), lower);
    EXPECT_EQ(store.FindNearestObject(20, 20, false, d, AtZoom(1)), upper);
    TIEVHitContext view = AtZoom(1);
    view.VisibleArea = TIEVRect{100, 100, 200, 200};
    EXPECT_EQ(store.FindNearestObject(20, 20, false, d, view), kIEVNone);
    // When no object qualifies, the distance comes back as the largest int32_t value.
    EXPECT_EQ(d, 2147483647.0);
}

TEST(VectorHit, ExtentIsTheUnionOfUpdateAreas) {
    TIEVObjectStore store;
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // An empty store gives an inverted rectangle, with left and top at the maximum, so that a
    // union with a real area takes over the left and top.
    EXPECT_EQ(store.GetObjectsExtent(AtZoom(1)), (TIEVRect{kMax, kMax, 0, 0}));
    const int32_t box = Add(store, ovkBOX, 10, 10, 20, 20);
    // 8 pixels around the box, with right and bottom exclusive: 10 - 8 = 2 and 20 + 8 + 1 = 29.
    EXPECT_EQ(store.GetObjectsExtent(AtZoom(1)), (TIEVRect{2, 2, 29, 29}));
    store.Record(box)->Shadow = TIEVSoftShadow{1, 3.0, 4, -7, 100};
    // 8 + max(4, 7) + round(7.5) = 23 around.
    EXPECT_EQ(store.GetObjectUpdateRect(box, AtZoom(1)), (TIEVRect{-13, -13, 44, 44}));

    TIEVObjectStore lenses;
    const int32_t lens = Add(lenses, ovkELLIPSE, 100, 100, 140, 120);
    TIEVObjectRecord& l = *lenses.Record(lens);
    l.Magnifier = 1;
    l.TailX = 300;
    l.TailY = 50;
    // The source area (half the lens at zoom 2) widens it, the lens's size around its source
    // centre widens the extent.
    EXPECT_EQ(lenses.GetObjectUpdateRect(lens, AtZoom(1)), (TIEVRect{92, 37, 319, 129}));
    EXPECT_EQ(lenses.GetObjectsExtent(AtZoom(1)), (TIEVRect{92, 37, 320, 129}));

    TIEVObjectStore lines;
    const int32_t line = Add(lines, ovkLINE, 40, 40, 10, 10);
    lines.Record(line)->EndShape = 2;
    lines.Record(line)->PenWidth = 4;
    // Shapes: max(6, max(4, 6) + 8) = 14.
    EXPECT_EQ(lines.GetObjectUpdateRect(line, AtZoom(1)), (TIEVRect{-4, -4, 55, 55}));
    lines.Record(line)->PenWidth = 2147483647; // from a hostile file: clamped, no overflow
    const TIEVRect huge = lines.GetObjectUpdateRect(line, AtZoom(1));
    EXPECT_LT(huge.Left, 0);
    EXPECT_GT(huge.Right, 40);
}

// Inside an unfilled ellipse the distance to the outline counts, so the circle's centre gives its
// radius of 10 and (17, 10) gives 3. Filled, the inside is 0 while a point outside still has its
// distance.
TEST(VectorHit, EllipseOutlineDistance) {
    struct Case {
        double x, y;
        bool filled;
        double expected;
    };
    // A circle of radius 10 around (10, 10) and an ellipse 40 x 10.
    for (const Case& k : {Case{25, 10, false, 5}, Case{10, 10, false, 10}, Case{10, 10, true, 0},
                          Case{10, -3, true, 3}, Case{17, 10, false, 3}}) {
        EXPECT_NEAR(DistanceToEllipseOutline(k.x, k.y, 0, 0, 20, 20, k.filled), k.expected, 1e-6)
            << k.x << "," << k.y;
    }
    // The ellipse is centred on (20, 5) with half axes 20 and 5, so both points lie straight out
    // from the end of an axis.
    EXPECT_NEAR(DistanceToEllipseOutline(20, 12, 0, 0, 40, 10, false), 2, 1e-6);
    EXPECT_NEAR(DistanceToEllipseOutline(45, 5, 0, 0, 40, 10, false), 5, 1e-6);
    EXPECT_EQ(LensZoomFactor(0), 1.5);
    EXPECT_EQ(LensZoomFactor(1), 2.0);
    EXPECT_EQ(LensZoomFactor(3), 3.0);
}

TEST(VectorHit, CurvedLinesAskTheShapeCache) {
    TIEVObjectStore store;
    const int32_t hobj = Add(store, ovkLINE, 0, 0, 100, 0);
    TIEVObjectRecord& line = *store.Record(hobj);
    line.Curve1 = 1;
    line.Curve1DX = 50;
    line.Curve1DY = 80;
    const TIEVHitContext view = AtZoom(1);
    // Without a shape: the straight segment, without the pen's reach.
    EXPECT_DOUBLE_EQ(store.ObjectDistance(line, 50, 10, view), 8);
    // The bend widens the bounds: the bottom of 80 comes from Curve1DY, although both ends of the
    // line are at y 0.
    EXPECT_EQ(store.GetLineBounds(line), (TIEVRect{0, 0, 100, 80}));
    int asked = 0;
    // Returning true tells the store that d holds the curve's distance. The counter shows whether
    // the cache was asked at all, which must stop once the line is straight.
    store.CurveShapes.Distance = [&](const TIEVObjectRecord&, double, double, double& d) {
        ++asked;
        d = 1.5;
        return true;
    };
    store.CurveShapes.TextBounds = [](const TIEVObjectRecord&, TIEVRect& bounds) {
        bounds = TIEVRect{-20, -30, 10, 5};
        return true;
    };
    EXPECT_EQ(store.ObjectDistance(line, 50, 10, view), 0); // 1.5 - 2
    EXPECT_EQ(asked, 1);
    line.Curve1 = 0; // straight: the pen's half width counts
    EXPECT_DOUBLE_EQ(store.ObjectDistance(line, 50, 10, view), 7.5);
    EXPECT_EQ(asked, 1);
    line.LineMode = 100;
    // The text bounds are joined with the segment from (0, 0) to (100, 0). The curve is off by
    // now, so its 80 no longer counts.
    EXPECT_EQ(store.GetObjectRect(hobj), (TIEVRect{-20, -30, 100, 5}));
    EXPECT_EQ(store.GetLineBounds(line), (TIEVRect{-20, -30, 100, 5}));
    line.LineMode = 3;
    line.OptionValueA = 5;
    line.PenWidth = 4;
    // f = 4 x 2.5 / 10 + 0.75 = 1.75: round(7) around.
    EXPECT_EQ(store.GetLineBounds(line), (TIEVRect{-7, -7, 107, 7}));
}

} // namespace
} // namespace orbipix
