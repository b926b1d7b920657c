#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/vector/text/ievmeasure.h"

namespace orbipix {
namespace {

TLogFontA Face(int32_t height) {
    TLogFontA f;
    f.lfHeight = height;
    f.SetFaceName("DejaVu Sans");
    return f;
}

QImage White(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

bool Ink(const QImage& image, int x, int y) {
    return image.pixel(x, y) != qRgb(255, 255, 255);
}

struct Ruler {
    QImage image = White(420, 200);
    TIEVRect label = kIEVNoRect;
    void Draw(QPoint a, QPoint b, uint8_t style, uint8_t unit = ieuPIXELS, double q = 1.0,
              QPoint origin = {}) {
        QPainter p(&image);
        DrawRulerMeasure(p, a.x(), a.y(), b.x(), b.y(), unit, 0, 1, style, q, label, Face(-11),
                         origin, IEVMeasureUnitSizes(unit, 96, 96, 1.0));
    }
    // Columns that hold ink off the ruler's own row, between rows y0 and y1.
    std::vector<int> InkColumns(int y0, int y1, int row) const {
        std::vector<int> cols;
        for (int x = 0; x < image.width(); ++x)
            for (int y = y0; y <= y1; ++y)
                if (y != row && Ink(image, x, y)) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    }
};

TEST(VectorMeasure, RulerWithCoincidingEndsDrawsNothing) {
    Ruler r;
    r.label = {1, 2, 3, 4};
    r.Draw(QPoint(50, 50), QPoint(50, 50), 0);
    EXPECT_EQ(r.label, (TIEVRect{1, 2, 3, 4}));
    EXPECT_EQ(r.image, White(420, 200));
}

TEST(VectorMeasure, InchTicksEveryTenthOfAnInchFromTheFirstEnd) {
    // 96 DPI at 100 %: a tick every 9.6 pixels, medium every 48, large (labelled) every 96.
    for (const bool leftward : {false, true}) {
        SCOPED_TRACE(leftward);
        Ruler r;
        const QPoint a(leftward ? 210 : 10, 50), b(leftward ? 10 : 210, 50);
        r.Draw(a, b, 0, ieuINCHES);
        const int dir = leftward ? -1 : 1;
        struct Tick {
            int k, half;
        } ticks[] = {{0, 12}, {1, 6}, {5, 8}, {10, 12}, {20, 12}};
        for (const Tick& t : ticks) {
            SCOPED_TRACE(t.k);
            const int x = a.x() + dir * int(std::trunc(t.k * 9.6));
            EXPECT_TRUE(Ink(r.image, x, 50 - t.half + 1));
            EXPECT_FALSE(Ink(r.image, x, 50 - t.half - 2));
        }
        // Between ticks only the segment itself.
        EXPECT_FALSE(Ink(r.image, a.x() + dir * 14, 47));
        // Nothing beyond the ends; labels grow the label rectangle below the ruler.
        EXPECT_FALSE(Ink(r.image, b.x() + dir * 5, 50));
        EXPECT_LE(r.label.Left, 10);
        EXPECT_GE(r.label.Right, 210);
        EXPECT_LT(r.label.Top, 30); // labels above the ticks
        EXPECT_GE(r.label.Bottom, 62);
    }
}

TEST(VectorMeasure, RulerTicksInTinyUnitsAreThinnedAndBounded) {
    Ruler r;
    r.Draw(QPoint(0, 100), QPoint(400, 100), 0, ieuNANOMETERS);
    const std::vector<int> cols = r.InkColumns(99, 99, 100); // every tick crosses this row
    ASSERT_FALSE(cols.empty());
    EXPECT_LE(cols.size(), 400u / 2 + 1);
    EXPECT_EQ(cols.front(), 0);
    // A ruler across the whole coordinate range still ends.
    Ruler huge;
    huge.Draw(QPoint(-2000000000, 100), QPoint(2000000000, 100), 0, ieuNANOMETERS);
    EXPECT_LE(huge.label.Left, -2000000000);
    EXPECT_GE(huge.label.Right, 2000000000);
}

TEST(VectorMeasure, LengthLabelTextAndPlacement) {
    const TIEVMeasureStyle pixels;
    EXPECT_EQ(IEVRulerLabelText(10, 5, 20, 5, ieuPIXELS, 1.0, pixels),
              QStringLiteral("11.05 pixels"));
    EXPECT_EQ(IEVRulerLabelText(20, 5, 10, 5, ieuPIXELS, 1.0, pixels),
              QStringLiteral("9.06 pixels"));
    EXPECT_EQ(
        IEVRulerLabelText(0, 0, 95, 0, ieuINCHES, 1.0, IEVMeasureUnitSizes(ieuINCHES, 96, 96, 1)),
        QStringLiteral("1.00 inches"));
    // Where the text lands along a horizontal ruler from x = 20 to x = 380.
    struct Case {
        uint8_t style;
        int minX, maxX; // bounds of the text's ink
    } cases[] = {{1, 20, 150}, {2, 120, 280}, {3, 250, 380}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.style));
        Ruler r;
        r.Draw(QPoint(20, 100), QPoint(380, 100), c.style);
        // The text stands below the line; the end bars are at the ends.
        const std::vector<int> cols = r.InkColumns(101, 140, -1);
        std::vector<int> text;
        for (int x : cols)
            if (x > 22 && x < 378)
                text.push_back(x);
        ASSERT_FALSE(text.empty());
        EXPECT_GE(text.front(), c.minX);
        EXPECT_LE(text.back(), c.maxX);
        EXPECT_TRUE(Ink(r.image, 20, 92)); // end bar 9 up
    }
    Ruler bare;
    bare.Draw(QPoint(20, 100), QPoint(380, 100), 4);
    EXPECT_TRUE(bare.InkColumns(0, 199, 100).empty());
    EXPECT_EQ(bare.label, (TIEVRect{20, 100, 380, 100}));
}

TEST(VectorMeasure, VertexAngleIsSweptCounterClockwiseOnTheScreen) {
    const TIEVMeasureStyle style;
    struct Case {
        QPoint p0, p1, p2;
        const char16_t* label;
    } cases[] = {
        {{0, 0}, {5, 0}, {10, 0}, u"180.00\u00B0"},  // middle between the others
        {{10, 0}, {0, 0}, {0, 10}, u"270.00\u00B0"}, // third below, first to the right
        {{10, 0}, {0, 0}, {0, -10}, u"90.00\u00B0"}, // third above
        {{10, 0}, {0, 0}, {-10, -10}, u"135.00\u00B0"},
        {{10, 0}, {0, 0}, {20, 0}, u"360.00\u00B0"}, // both legs one way: a full turn
    };
    for (const Case& c : cases) {
        const double a = VertexAngle(c.p0.x(), c.p0.y(), c.p1.x(), c.p1.y(), c.p2.x(), c.p2.y());
        EXPECT_EQ(IEVAngleLabelText(a, style), QString::fromUtf16(c.label));
    }
    EXPECT_EQ(CCWTurn(0, 0, 5, 0, 10, 0), 1);
    EXPECT_EQ(CCWTurn(0, 0, 10, 0, 5, 0), 0);
    EXPECT_EQ(CCWTurn(0, 0, 5, 0, -5, 0), -1);
    EXPECT_EQ(CCWTurn(-2000000000, 0, 2000000000, 1, 2000000000, 2000000000), 1);
}

TEST(VectorMeasure, AngleDrawsLegsThenArcAndLabelWhenComplete) {
    const auto draw = [](std::array<QPoint, 3> pts, double q, TIEVRect& label) {
        QImage image = White(300, 300);
        QPainter p(&image);
        DrawAngleMeasure(
            p, pts, 0, 1, label, [](QPoint b) { return b * 2; }, q, QPoint(0, 0),
            TIEVMeasureStyle{});
        p.end();
        return image;
    };
    TIEVRect label = kIEVNoRect;
    QImage two = draw({QPoint(100, 50), QPoint(50, 50), QPoint(kIEVUnplacedPoint, 0)}, 1, label);
    EXPECT_EQ(label, (TIEVRect{100, 100, 200, 100})); // the layer positions, no label or arc
    EXPECT_TRUE(Ink(two, 150, 100));
    label = kIEVNoRect;
    QImage three = draw({QPoint(100, 50), QPoint(50, 50), QPoint(50, 100)}, 1, label);
    // Arc radius: a quarter of the shorter leg (100 / 4 = 25) around the middle point (100, 100).
    EXPECT_TRUE(Ink(three, 75, 100) || Ink(three, 76, 100)); // at 180 degrees: inside the sweep
    EXPECT_FALSE(Ink(three, 118, 82));                       // at 45 degrees: outside it
    EXPECT_LE(label.Left, 75);
    EXPECT_GE(label.Bottom, 200);
    // Zoomed far out, the label font stays readable (3 points at least).
    TIEVRect tiny = kIEVNoRect;
    draw({QPoint(100, 50), QPoint(50, 50), QPoint(50, 100)}, 1000, tiny);
    EXPECT_GE(tiny.Right - 100, 3 * 4); // "270.00" and the degree sign, at least a few pixels
    TIEVRect none = {1, 1, 2, 2};
    draw({QPoint(kIEVUnplacedPoint, 0), QPoint(), QPoint()}, 1, none);
    EXPECT_EQ(none, (TIEVRect{1, 1, 2, 2}));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Measures from damaged files: coordinates at the ends of the range, for every label style.
TEST(VectorMeasure, ExtremeCoordinatesDrawWithoutFault) {
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const QPoint ends[][2] = {{{lo, lo}, {hi, hi}}, {{hi, 0}, {lo, 5}}, {{0, lo}, {3, hi}}};
    for (const auto& e : ends)
        for (uint8_t style = 0; style <= 4; ++style) {
            Ruler r;
            r.Draw(e[0], e[1], style, ieuMICRONS, 1.0, QPoint(lo, hi));
            r.Draw(e[0], e[1], style, ieuPIXELS, 1e-9);
        }
    QImage image = White(50, 50);
    QPainter p(&image);
    TIEVRect label = kIEVNoRect;
    for (const auto& e : ends)
        DrawAngleMeasure(p, {e[0], e[1], QPoint(lo, 0)}, 0, 1, label, {}, 1.0, QPoint(hi, lo),
                         TIEVMeasureStyle{});
}

} // namespace
} // namespace orbipix
