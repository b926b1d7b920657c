/*
 * Checks the line helpers against expected values, then draws whole lines into small images and
 * probes single pixels. The drawing tests share Context, which bundles the caller's painter, pen
 * and label rectangle for DrawLineByMode; results come back through the image and that rectangle.
 * Colours passed as plain numbers have red in the low byte, while pixels read back have it in the
 * high byte, so 0x0000FF shows up as 0xFF0000.
 */
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/draw/ievdrawlines.h"

namespace orbipix {
namespace {

// The two shape codes are read as a pair: end 2 is an arrow after start 0 or 2 but a dot after
// start 1. Start 1 with end 0 puts arrows on both ends, which flagE turns flat. A start of 3 drops
// the end cap as well.
TEST(VectorDrawLines, CapKindsOfTheEndShapes) {
    struct Case {
        uint8_t start, end, flagE;
        TIEVCapKind sc, ec;
    } cases[] = {
        {0, 2, 0, ckNone, ckArrow},
        {2, 2, 0, ckDot, ckArrow},
        {0, 1, 0, ckNone, ckArrowFlat},
        {2, 1, 0, ckDot, ckArrowFlat},
        {1, 2, 0, ckNone, ckDot},
        {2, 0, 0, ckDot, ckNone},
        {1, 1, 0, ckDot, ckDot},
        {1, 0, 0, ckArrow, ckArrow},
        {1, 0, 1, ckArrowFlat, ckArrowFlat},
        {0, 0, 0, ckNone, ckNone},
        {3, 2, 0, ckNone, ckNone},
    };
    for (const Case& c : cases) {
        TIEVObjectRecord r;
        r.StartShape = c.start;
        r.EndShape = c.end;
        r.OptionFlagE = c.flagE;
        // Nothing is set beforehand, so both results must be written even for pairs without caps.
        TIEVCapKind sc, ec;
        GetLineCapKinds(r, sc, ec);
        EXPECT_EQ(sc, c.sc) << int(c.start) << "," << int(c.end);
        EXPECT_EQ(ec, c.ec) << int(c.start) << "," << int(c.end);
    }
}

TEST(VectorDrawLines, ArrowLengthDashValuesAndExtension) {
    struct Len {
        int32_t width;
        double scale;
        int32_t expected;
    } lens[] = {{0, 1, 18}, {1, 1, 18}, {2, 1, 19},  {3, 1, 26},
                {4, 1, 35}, {6, 1, 52}, {2, 1.5, 28}};
    for (const Len& l : lens)
        EXPECT_EQ(GetMinArrowLineLength(l.width, l.scale), l.expected) << l.width;

    const TIEVArrowDash one = ArrowDashValues(1, 0, 1.0);
    EXPECT_DOUBLE_EQ(one.ArrowDashGap, 3.2);
    EXPECT_DOUBLE_EQ(one.ArrowDashLength, 3.2 * 2.7);
    const TIEVArrowDash outlined = ArrowDashValues(2, 4, 1.0);
    EXPECT_DOUBLE_EQ(outlined.ArrowDashGap, 7);
    EXPECT_DOUBLE_EQ(outlined.ArrowDashLength, 7 * 2.8);
    EXPECT_DOUBLE_EQ(ArrowDashValues(9, 0, 2.0).ArrowDashGap, 2.5);

    // The segment grows past its second point: direction (0.6, 0.8) times 5 adds (3, 4).
    // Coincident points have no direction and stay put.
    const QPointF r = ExtendSegment({0, 0}, {3, 4}, 5);
    EXPECT_NEAR(r.x(), 6, 1e-12);
    EXPECT_NEAR(r.y(), 8, 1e-12);
    EXPECT_EQ(ExtendSegment({2, 2}, {2, 2}, 5), QPointF(2, 2));
}

TEST(VectorDrawLines, SmoothingCutsCornersAndKeepsTheEnds) {
    const std::vector<QPointF> two{{0, 0}, {10, 0}};
    EXPECT_EQ(SmoothPolylinePoints(two, 4, 0.5), two);
    const std::vector<QPointF> three{{0, 0}, {100, 0}, {100, 100}};
    // Strength 0 cuts at 0.05, strength above 1 at 0.45.
    const auto weak = SmoothPolylinePoints(three, 1, 0.0);
    // One round leaves two points on each of the two edges and keeps both ends, 4 + 2 = 6. A cut
    // of 0.05 on an edge 100 long gives x = 5 and x = 95.
    ASSERT_EQ(weak.size(), 6u);
    EXPECT_EQ(weak.front(), QPointF(0, 0));
    EXPECT_EQ(weak.back(), QPointF(100, 100));
    EXPECT_NEAR(weak[1].x(), 5, 1e-9);
    EXPECT_NEAR(weak[2].x(), 95, 1e-9);
    EXPECT_NEAR(SmoothPolylinePoints(three, 1, 7.0)[1].x(), 45, 1e-9);
    // Iterations clamped to 1..10: 0 is one round, 50 is ten.
    EXPECT_EQ(SmoothPolylinePoints(three, 0, 0.5).size(), 6u);
    EXPECT_EQ(SmoothPolylinePoints(three, 50, 0.5), SmoothPolylinePoints(three, 10, 0.5));
}

TEST(VectorDrawLines, AndFillTintsLikeAMarker) {
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(1, 0, qRgb(0, 0, 0));
    img.setPixel(2, 0, qRgb(40, 200, 90));
    // Both corners are inclusive, so clipping leaves x 0 to 2 on row 0. Channels are ANDed
    // separately: (40, 200, 90) with (255, 255, 0) gives (40, 200, 0), or 0x28C800.
    AndFillRect(img, -5, -5, 2, 0, 0x00FFFF); // yellow, clipped to the image
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(img.pixel(1, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(img.pixel(2, 0) & 0xFFFFFF, QRgb(0x28C800));
    EXPECT_EQ(img.pixel(3, 0) & 0xFFFFFF, 0xFFFFFFu); // outside the rectangle
    EXPECT_EQ(img.pixel(0, 1) & 0xFFFFFF, 0xFFFFFFu);

    QImage grey(3, 1, QImage::Format_Grayscale8);
    grey.fill(10);
    AndFillRect(grey, 0, 0, 1, 0, 0x8080C8);
    // A grey image takes the colour's low byte as it stands; ANDing 0xC8 with the old 10 would
    // give 8.
    EXPECT_EQ(grey.pixel(0, 0) & 0xFF, 0xC8u);
    EXPECT_EQ(grey.pixel(2, 0) & 0xFF, 10u);
    AndFillRect(grey, 5, 5, 9, 9, 0); // outside: nothing, no fault

    QImage mask(3, 1, QImage::Format_Grayscale8);
    mask.setPixel(0, 0, 0);
    mask.setPixel(1, 0, 200);
    mask.setPixel(2, 0, 250);
    QImage target(3, 1, QImage::Format_RGB32);
    target.fill(Qt::white);
    // The brightest mask pixel counts as the top although it is below 255. On a white target the
    // AND leaves the chosen colour unchanged.
    AndFillRectByMask(target, 0, 0, 2, 0, mask, 0x0000FF, 0x00FF00);
    EXPECT_EQ(target.pixel(0, 0) & 0xFFFFFF, 0xFF0000u); // below the top value: inside colour
    EXPECT_EQ(target.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.pixel(2, 0) & 0xFFFFFF, 0x00FF00u); // the top: ANDed with the outside
}

TEST(VectorDrawLines, BracketFigures) {
    for (int type = 0; type <= 7; ++type) {
        const QPainterPath path = BuildBracketPath(type, 1.0, {0, 100}, {200, 100}, {});
        ASSERT_FALSE(path.isEmpty()) << type;
        // Even and odd types bulge to opposite sides of the line (even ones downwards here).
        const QRectF box = path.boundingRect();
        const bool above = box.top() < 99;
        const bool below = box.bottom() > 101;
        // Without this check an odd figure reaching out on both sides would pass the next one.
        EXPECT_NE(above, below) << type;
        EXPECT_EQ(above, type % 2 == 1) << type;
    }
    EXPECT_TRUE(BuildBracketPath(8, 1.0, {0, 0}, {100, 0}, {}).isEmpty());
    // Drawn the other way round, a figure keeps its side on the screen.
    EXPECT_GT(BuildBracketPath(2, 1.0, {200, 100}, {0, 100}, {}).boundingRect().bottom(), 101);
}

// The context holds bare pointers, so painter and label must outlive it. Origin shifts the
// reported label but not the pixels drawn.
TIEVLineContext Context(QPainter& p, bool mask, TIEVRect& label) {
    TIEVLineContext c;
    c.Painter = &p;
    c.PenColor = mask ? QColor(255, 255, 255) : QColor(Qt::red);
    c.PenWidth = 4;
    c.MaskPass = mask;
    c.LabelRect = &label;
    c.Origin = QPoint(100, 50);
    return c;
}

TEST(VectorDrawLines, FadingArrowMaskRisesFromTailToTip) {
    TIEVObjectRecord r;
    r.Kind = ovkLINE;
    r.LineMode = 4;
    r.PenWidth = 4;
    r.OptionFlagB = 1;
    r.PenColor = 0x0000FF;
    QImage mask(220, 60, QImage::Format_RGB32);
    mask.fill(Qt::black);
    // Starts inside out, so widening it by any point sets all four sides.
    TIEVRect label{2000000000, 2000000000, -2000000000, -2000000000};
    {
        QPainter p(&mask);
        DrawLineByMode(r, Context(p, true, label), {10, 30}, {210, 30});
    }
    EXPECT_LT(qRed(mask.pixel(14, 30)), 10);   // transparent at the tail
    EXPECT_GT(qRed(mask.pixel(200, 30)), 245); // full near the tip
    // The tail (10, 30) plus Origin (100, 50) gives (110, 80); half the pen width is not added.
    EXPECT_EQ(label.Left, 110);
    EXPECT_EQ(label.Right, 310);
    EXPECT_EQ(label.Top, 80);

    QImage colour(220, 60, QImage::Format_RGB32);
    colour.fill(Qt::black);
    {
        QPainter p(&colour);
        DrawLineByMode(r, Context(p, false, label), {10, 30}, {210, 30});
    }
    EXPECT_EQ(colour.pixel(14, 30) & 0xFFFFFF, 0xFF0000u); // the colour pass is solid
    EXPECT_EQ(colour.pixel(200, 30) & 0xFFFFFF, 0xFF0000u);
}

TEST(VectorDrawLines, ModeZeroWithHandlesDrawsACurve) {
    TIEVObjectRecord r;
    r.Kind = ovkLINE;
    r.X1 = 10;
    r.Y1 = 50;
    r.X2 = 190;
    r.Y2 = 50;
    // Handle offsets count from the first end, giving controls (70, 10) and (130, 10). Halfway, y
    // = (50 + 3 * 10 + 3 * 10 + 50) / 8 = 20, the row probed below.
    r.Curve1 = 1;
    r.Curve1DX = 60;
    r.Curve1DY = -40;
    r.Curve2 = 1;
    r.Curve2DX = 120;
    r.Curve2DY = -40;
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::black);
    TIEVRect label{2000000000, 2000000000, -2000000000, -2000000000};
    {
        QPainter p(&img);
        TIEVLineContext c = Context(p, true, label);
        c.ToTarget = [](double x, double y) { return QPointF(x, y); };
        DrawLineByMode(r, c, {10, 50}, {190, 50});
    }
    EXPECT_EQ(img.pixel(100, 50) & 0xFFFFFF, 0u); // not the straight line
    EXPECT_NE(img.pixel(100, 20) & 0xFFFFFF, 0u); // the curve's top
    // With handles lying on the line it is still a curve, drawn along the line.
    r.Curve1DY = r.Curve2DY = 0;
    img.fill(Qt::black);
    {
        QPainter p(&img);
        TIEVLineContext c = Context(p, true, label);
        c.ToTarget = [](double x, double y) { return QPointF(x, y); };
        DrawLineByMode(r, c, {10, 50}, {190, 50});
    }
    EXPECT_NE(img.pixel(100, 50) & 0xFFFFFF, 0u);
}

} // namespace
} // namespace orbipix
