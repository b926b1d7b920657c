#include <gtest/gtest.h>

#include "imaging/vector/ievectstore.h"
#include "imaging/vector/text/ievcurvecache.h"

namespace orbipix {
namespace {

TIEVObjectRecord Line(int x1, int y1, int x2, int y2) {
    TIEVObjectRecord r;
    r.Kind = ovkLINE;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return r;
}

TIEVObjectRecord Bezier(int x1, int y1, int x2, int y2, int c1dx, int c1dy) {
    TIEVObjectRecord r = Line(x1, y1, x2, y2);
    r.Curve1 = 1;
    r.Curve1DX = c1dx;
    r.Curve1DY = c1dy;
    return r;
}

TIEVObjectRecord SmoothPolyline(int x1, int y1, int x2, int y2, bool closed) {
    TIEVObjectRecord r;
    r.Kind = ovkPOLYLINE;
    r.SmoothPolyline = 1;
    r.Freehand = 1;
    r.Closed = closed ? 1 : 0;
    for (int i = 0; i <= 20; ++i)
        r.Points.emplace_back(i * 10, (i % 4) * 15);
    r.PointsFrame = {0, 0, 200, 45};
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    return r;
}

TEST(VectorCurveCache, KeysNameTheGeometry) {
    TIEVObjectRecord poly = SmoothPolyline(10, 20, 110, 80, true);
    poly.Points.resize(57);
    EXPECT_EQ(TIEVCurveShapeCache::CurveShapeKey(poly), QStringLiteral("POLY10,20,110,80,57C"));
    TIEVObjectRecord text = Line(0, 0, 90, 30);
    text.LineMode = 100;
    text.TextFontHeight = -27;
    text.LineTextHeight = 33;
    text.PenWidth = 2;
    EXPECT_EQ(TIEVCurveShapeCache::CurveShapeKey(text),
              QStringLiteral("0,0,90,30,30,10,60,20,-27,33,2"));
    TIEVObjectRecord arrow = Bezier(0, 0, 90, 30, 5, -40);
    arrow.EndShape = 1;
    EXPECT_EQ(TIEVCurveShapeCache::CurveShapeKey(arrow),
              QStringLiteral("0,0,90,30,5,-40,60,20,True,1"));
    EXPECT_TRUE(TIEVCurveShapeCache::CurveShapeKey(Line(0, 0, 90, 30)).isEmpty());
}

TEST(VectorCurveCache, BezierShapeIsTheRasterOfItsCentreCurve) {
    TIEVCurveShapeCache cache;
    TIEVObjectRecord straight = Line(0, 0, 90, 30);
    EXPECT_EQ(cache.GetCurveShape(straight), nullptr);
    TIEVObjectRecord flat = Bezier(0, 10, 90, 10, 30, 0); // all four points on one row
    EXPECT_EQ(cache.GetCurveShape(flat), nullptr);
    TIEVObjectRecord curve = Bezier(0, 0, 100, 0, 0, 80); // bulges down to y = 35 at x = 20
    const TCurvedLinePoints* shape = cache.GetCurveShape(curve);
    ASSERT_NE(shape, nullptr);
    EXPECT_FALSE(shape->HasPath);
    EXPECT_GT(shape->Count, 100);
    EXPECT_LE(shape->Count, (101 + 80) * 2 + 2);
    // On the curve (not on the straight segment) the distance is 0; far away it is large.
    EXPECT_EQ(cache.CurveShapeDistance(20, 35, shape), 0);
    EXPECT_GT(cache.CurveShapeDistance(50, 0, shape), 10);
    EXPECT_EQ(cache.CurveShapeDistance(1, 1, nullptr), 100000);
    EXPECT_EQ(cache.GetCurveShape(curve), shape); // found again, not rebuilt
    EXPECT_EQ(cache.Count(), 1);
    // Coordinates from a damaged file: no bitmap of that size, the segment measures it.
    TIEVObjectRecord huge = Bezier(-2000000000, 0, 2000000000, 5, 0, 2000000000);
    EXPECT_EQ(cache.GetCurveShape(huge), nullptr);
}

TEST(VectorCurveCache, SmoothPolylinesWithTheSameCornersShareOneShape) {
    TIEVCurveShapeCache cache;
    TIEVObjectRecord a = SmoothPolyline(0, 0, 200, 45, false);
    TIEVObjectRecord b = a;
    b.Points[5] = QPoint(57, 3); // points are not part of the key
    const TCurvedLinePoints* shape = cache.GetCurveShape(a);
    ASSERT_NE(shape, nullptr);
    EXPECT_TRUE(shape->HasPath);
    EXPECT_EQ(cache.GetCurveShape(b), shape);
    EXPECT_EQ(a.GeometryHash, 0 * 7 + 200 * 11 + 0 * 5 + 45 * 17 + 21 * 3);
    EXPECT_TRUE(shape->Path.contains(QPointF(100, 30)));  // on the curve (point 10 at y 30)
    EXPECT_FALSE(shape->Path.contains(QPointF(100, 44))); // well off it
    TIEVObjectRecord closed = SmoothPolyline(0, 0, 200, 45, true);
    ASSERT_NE(cache.GetCurveShape(closed), nullptr);
    EXPECT_EQ(closed.GeometryHash, a.GeometryHash + 17321);
    EXPECT_EQ(cache.Count(), 2);
    TIEVObjectRecord two = SmoothPolyline(0, 0, 200, 45, false);
    two.Points.resize(2);
    EXPECT_EQ(cache.GetCurveShape(two), nullptr);
}

TEST(VectorCurveCache, TextLineMeasuresItsHeightOnceAndIsHitInItsBand) {
    TIEVCurveShapeCache cache;
    TIEVObjectStore store;
    cache.Connect(store);
    TIEVObjectRecord r = Line(10, 100, 210, 100);
    r.LineMode = 100;
    r.LineText = QStringLiteral("Text");
    r.FontName = "DejaVu Sans";
    r.TextFontHeight = -20;
    const int32_t hobj = store.AddObjectFromRecord(r);
    TIEVObjectRecord* stored = store.Record(hobj);
    ASSERT_NE(cache.GetCurveShape(*stored), nullptr);
    EXPECT_GT(stored->LineTextHeight, 15);
    EXPECT_LT(stored->LineTextHeight, 30);
    const TCurvedLinePoints* again = cache.GetCurveShape(*stored);
    // An unmeasured record measures again: its height 0 does not say which text it carries.
    const TCurvedLinePoints* unmeasured = cache.GetCurveShape(r);
    ASSERT_NE(unmeasured, nullptr);
    EXPECT_EQ(unmeasured->Bounds.Top, again->Bounds.Top);
    // The band reaches above the line, where the text stands.
    double d = -1;
    TIEVHitContext view;
    EXPECT_EQ(store.FindNearestObject(110, 100 - stored->LineTextHeight / 2, true, d, view), hobj);
    EXPECT_LT(store.GetObjectRect(hobj).Top, 100 - stored->LineTextHeight);
    // Moving the line leaves the old shape until the purge.
    store.MoveAllObjects(0, 50);
    ASSERT_NE(cache.GetCurveShape(*stored), nullptr);
    const int before = cache.Count();
    cache.PurgeCurveCache(store);
    EXPECT_LT(cache.Count(), before);
    EXPECT_GE(cache.Count(), 1);
}

TEST(VectorCurveCache, WordsTypedOnAnEmptyTextLineGetABandAsHighAsThem) {
    TIEVCurveShapeCache cache;
    TIEVObjectRecord r = Line(10, 100, 210, 100);
    r.LineMode = 100;
    r.FontName = "DejaVu Sans";
    r.TextFontHeight = -40;
    const TCurvedLinePoints* empty = cache.GetCurveShape(r);
    ASSERT_NE(empty, nullptr);
    const int32_t emptyHeight = r.LineTextHeight;
    // Typing resets the measured height, as the board does on every change of the words.
    r.LineText = QStringLiteral("Text");
    r.LineTextHeight = 0;
    const TCurvedLinePoints* typed = cache.GetCurveShape(r);
    ASSERT_NE(typed, nullptr);
    EXPECT_GT(r.LineTextHeight, emptyHeight);
    EXPECT_LT(typed->Bounds.Top, 100 - r.LineTextHeight);
    EXPECT_LT(typed->Bounds.Top, empty->Bounds.Top);
}

} // namespace
} // namespace orbipix
