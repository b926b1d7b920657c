/*
 * Checks the vector drawing helpers in two ways. Pure functions for units, pen metrics, geometry
 * and paths are compared with known numbers. The drawing calls paint on small RGB32 images, whose
 * pixels are then counted or probed at chosen points. Each painting test opens its painter in an
 * inner block, so that painting has ended before the image is read or replaced.
 */
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/draw/ievdrawlines.h"
#include "imaging/vector/draw/ievdrawprims.h"

namespace orbipix {
namespace {

QImage White(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Both sides are masked to the low 24 bits, so the alpha byte that qRgb sets to 255 plays no part
// in the match.
int CountColour(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF) ? 1 : 0;
    return n;
}

TEST(VectorDrawPrims, UnitsAndPenMetrics) {
    // Twelve points times 4/3 gives 16, and the height carries a minus sign; the next line takes
    // the same pair back.
    EXPECT_EQ(PointsToFontHeight(12), -16);
    EXPECT_EQ(FontHeightToPoints(-16), 12);
    // The low byte of the integer is red, so 0x0000FF becomes opaque red and not blue.
    EXPECT_EQ(ColorToGPColor(0x0000FF), QColor(255, 0, 0, 255));

    // An empty pattern is a valid result here, returned for both 5 and 0 as first argument. The
    // filled patterns below have an even number of entries, as dashes and gaps alternate.
    EXPECT_TRUE(GPPenDashPattern(5, 1, false).empty());
    EXPECT_TRUE(GPPenDashPattern(0, 1, false).empty());
    EXPECT_EQ(GPPenDashPattern(2, 1, false), (std::vector<qreal>{2.0, 2.0}));
    EXPECT_EQ(GPPenDashPattern(1, 1, true), (std::vector<qreal>{8.0, 3.0}));
    EXPECT_EQ(GPPenDashPattern(4, 7, false),
              (std::vector<qreal>{3.0, 1.125, 1.125, 1.125, 1.125, 1.125}));

    const TIEVDrawScale plain;
    EXPECT_DOUBLE_EQ(GetOutlinePenWidthFactor(2, plain), 4.0);
    // A first member of 2.0 or a true second member is enough by itself to lower the factor from 4
    // to 3.
    EXPECT_DOUBLE_EQ(GetOutlinePenWidthFactor(2, TIEVDrawScale{2.0, false}), 3.0);
    EXPECT_DOUBLE_EQ(GetOutlinePenWidthFactor(2, TIEVDrawScale{1.0, true}), 3.0);

    const auto m1 = GetArrowCapMetrics(1, 1.0, plain);
    EXPECT_FLOAT_EQ(m1.Height, 8 * 0.85f);
    EXPECT_FLOAT_EQ(m1.Width, 5 * 1.2f);
    // Small scales shrink the caps, but never below 0.6 of their size.
    const auto small = GetArrowCapMetrics(2, 0.3, plain);
    // The requested scale 0.3 is raised to 0.6, giving 1.68 * 0.6 = 1.008.
    EXPECT_FLOAT_EQ(small.DotRadius, 1.68f * 0.6f);
    // Except for wide pens at high DPI.
    EXPECT_FLOAT_EQ(GetArrowCapMetrics(2, 0.3, TIEVDrawScale{2.0, false}).DotRadius, 1.68f);
}

TEST(VectorDrawPrims, EllipsePointTowardATarget) {
    // Box 0..20 x 0..10: centre (10, 5), semi-axes 10 and 5.
    struct Case {
        // Each target lies straight out from the centre, so the expected point is the end of a
        // semi-axis: (30, 5) gives (20, 5).
        double tx, ty, x, y;
    } cases[] = {{30, 5, 20, 5}, {-30, 5, 0, 5}, {10, 40, 10, 10}, {10, -40, 10, 0}};
    for (const Case& c : cases) {
        const QPointF p = EllipsePointToward(c.tx, c.ty, 0, 0, 20, 10);
        EXPECT_NEAR(p.x(), c.x, 1e-4) << c.tx << "," << c.ty;
        EXPECT_NEAR(p.y(), c.y, 1e-4) << c.tx << "," << c.ty;
    }
    QPointF tl, br;
    GetEllipseInnerRect(0, 0, 20, 20, tl, br);
    // The inner rectangle touches the circle at 45 degrees: 10 - 7.071 = 2.929 at the top left and
    // 17.071 at the bottom right.
    EXPECT_NEAR(tl.x(), 10 - 10 / std::sqrt(2.0), 1e-4);
    EXPECT_NEAR(br.y(), 10 + 10 / std::sqrt(2.0), 1e-4);
}

TEST(VectorDrawPrims, RectangleFrameAndFill) {
    // Width 0: only filled.
    QImage img = White(20, 20);
    {
        QPainter p(&img);
        // The corners are passed in reverse and must be put in order. The right and bottom edges
        // are exclusive, so 2 to 12 covers 10 x 10 = 100 pixels.
        GPDrawRectangle(p, 12, 12, 2, 2, TIEVPen{Qt::red, 0, 0}, Qt::blue, false);
    }
    EXPECT_EQ(CountColour(img, qRgb(0, 0, 255)), 100);
    EXPECT_EQ(CountColour(img, qRgb(255, 0, 0)), 0);
    // Width 3: the frame is inset so that it stays on the filled area.
    img = White(20, 20);
    {
        QPainter p(&img);
        GPDrawRectangle(p, 2, 2, 12, 12, TIEVPen{Qt::red, 3, 0}, Qt::blue, false);
    }
    EXPECT_EQ(img.pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
    // Pixel 11 is the last one inside the exclusive edge 12, so the frame has to reach it without
    // spilling over.
    EXPECT_EQ(img.pixel(11, 11) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixel(7, 7) & 0xFFFFFF, 0x0000FFu);
}

TEST(VectorDrawPrims, RoundRectangleRadiiAreClamped) {
    // Oversized radii are cut to the box's own width and height, here 40 and 20; radii of 0 are
    // raised to 1.
    const QPainterPath big = RoundRectanglePath(0, 0, 40, 20, 500, 500);
    const QPainterPath exact = RoundRectanglePath(0, 0, 40, 20, 40, 20);
    EXPECT_EQ(big, exact);
    const QPainterPath zero = RoundRectanglePath(0, 0, 40, 20, 0, 0);
    EXPECT_EQ(zero, RoundRectanglePath(0, 0, 40, 20, 1, 1));
    EXPECT_TRUE(zero.contains(QPointF(0.5, 10)));
}

TEST(VectorDrawPrims, OutlinedLineInTheMaskPassKeepsItsOwnColour) {
    for (bool mask : {false, true}) {
        QImage img(60, 30, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            // The third member selects the mask pass. There the green of the outline must not
            // appear, yet the border itself is still painted.
            TIEVOutline outline{3, Qt::green, mask, 1.0};
            GPDrawLineWithCaps(p, {10, 15}, {50, 15}, TIEVPen{Qt::white, 3, 0}, ckNone, ckArrow,
                               1.0, outline, TIEVDrawScale{}, false);
        }
        const int green = CountColour(img, qRgb(0, 255, 0));
        if (mask)
            EXPECT_EQ(green, 0);
        else
            EXPECT_GT(green, 20);
        // The border lies outside the stroke: two pixels above the line is covered either way.
        EXPECT_NE(img.pixel(30, 12) & 0xFFFFFF, 0u) << mask;
    }
}

TEST(VectorDrawPrims, ArrowAndDotCapsAtTheLineEnds) {
    QImage img = White(100, 40);
    {
        QPainter p(&img);
        GPDrawLineWithCaps(p, {10, 20}, {90, 20}, TIEVPen{Qt::black, 2, 0}, ckDot, ckArrow, 1.0,
                           TIEVOutline{}, TIEVDrawScale{}, false);
    }
    // The arrow is wider than the pen near the tip; the dot is wider than the pen at the start.
    EXPECT_EQ(img.pixel(80, 17) & 0xFFFFFF, 0u);
    // A pen of width 2 centred on y 20 stays clear of row 17, so black there at x 80 and x 10 can
    // only come from the caps.
    EXPECT_EQ(img.pixel(50, 17) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(img.pixel(10, 17) & 0xFFFFFF, 0u);
    // Nothing past the tip.
    EXPECT_EQ(img.pixel(93, 20) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(VectorDrawPrims, DegenerateInputDrawsNothing) {
    QImage img = White(20, 20);
    // The copy shares its pixels until the painter writes to img, which then detaches, so before
    // keeps the blank state.
    const QImage before = img;
    {
        QPainter p(&img);
        GPDrawPolylineWithCaps(p, {{1, 1}}, false, TIEVPen{Qt::black, 3, 0}, ckArrow, ckArrow, 1.0,
                               TIEVOutline{}, TIEVDrawScale{}, true);
        // Three distinct points are given here, but with the flag set and no caps the image must
        // still stay unchanged.
        GPDrawPolylineWithCaps(p, {{1, 1}, {5, 5}, {9, 1}}, true, TIEVPen{Qt::black, 3, 0}, ckNone,
                               ckNone, 1.0, TIEVOutline{}, TIEVDrawScale{}, true);
        GPDrawMarkerStroke(p, {{3, 3}}, TIEVPen{Qt::black, 6, 0}, true, 1.0, true);
    }
    EXPECT_EQ(img, before);
}

TEST(VectorDrawPrims, ChiselMarkerIsFlatterThanRoundOne) {
    auto height = [](bool marker) {
        QImage img = White(60, 40);
        {
            QPainter p(&img);
            GPDrawMarkerStroke(p, {{10, 20}, {50, 20}}, TIEVPen{Qt::black, 12, 3}, marker, 1.0,
                               false);
        }
        int rows = 0;
        // Counts the fully black rows in column 30, midway along the stroke and away from its
        // ends. Blended edge pixels are not counted, hence the tolerance of one row: about 12 for
        // the round pen, about 4 for the chisel.
        for (int y = 0; y < 40; ++y)
            rows += (img.pixel(30, y) & 0xFFFFFF) == 0 ? 1 : 0;
        return rows;
    };
    EXPECT_NEAR(height(false), 12, 1);
    EXPECT_NEAR(height(true), 4, 1);
}

} // namespace
} // namespace orbipix
