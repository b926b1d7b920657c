/*
 * Checks the selection mask: how pixels and polygons enter it, how its bounding box and Full flag
 * follow, and how it is resized, moved and drawn. Most tests build a small mask, apply one
 * operation and compare the box and a text picture of the rows, often at both 1 and 8 bits per
 * pixel so that the two storage forms must agree. The drawing tests paint on small images and
 * sample single pixels. The box is inclusive on all four sides and may be larger than the pixels
 * really selected.
 */
#include <string>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "imaging/container/iemask.h"

namespace orbipix {
namespace {

struct Box {
    int x1, y1, x2, y2;
    // Lets the assertions compare all four corners at once.
    bool operator==(const Box&) const = default;
};
Box BoxOf(const TIEMask& m) {
    return {m.X1(), m.Y1(), m.X2(), m.Y2()};
}
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Box;
// without it a failure would show raw bytes.
void PrintTo(const Box& b, std::ostream* os) {
    *os << "(" << b.x1 << "," << b.y1 << ")-(" << b.x2 << "," << b.y2 << ")";
}

// Rows of the mask as text, '#' for selected pixels.
std::vector<std::string> Picture(const TIEMask& m) {
    std::vector<std::string> rows;
    for (int y = 0; y < m.Height(); ++y) {
        std::string row;
        // Asks the mask itself, so the picture looks the same at either depth; degrees of
        // selection are not shown.
        for (int x = 0; x < m.Width(); ++x)
            row += m.IsPointInside(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(Mask, SetPixelGrowsBoxAndTracksFull) {
    for (int bpp : {1, 8}) {
        TIEMask m;
        m.AllocateBits(20, 10, bpp);
        EXPECT_TRUE(m.IsEmpty());
        // Writing 0 must not grow the box, or an untouched mask would stop being empty.
        m.SetPixel(3, 3, 0);
        EXPECT_TRUE(m.IsEmpty());
        m.SetPixel(5, 7, 1);
        // Both corners are inclusive, so a single pixel has equal corners.
        EXPECT_EQ(BoxOf(m), (Box{5, 7, 5, 7}));
        m.SetPixel(25, 1, 1); // outside: ignored
        EXPECT_EQ(BoxOf(m), (Box{5, 7, 5, 7}));
        // Rows are padded to 4 bytes: 20 bits need 3 bytes and take 4, while 20 bytes already fit.
        EXPECT_EQ(m.RowLength(), bpp == 1 ? 4 : 20);

        m.Fill(255);
        EXPECT_TRUE(m.Full());
        // At 8 bits a partial degree such as 128 is enough to end the full state; at 1 bit the
        // pixel has to be cleared.
        m.SetPixel(0, 0, bpp == 8 ? 128 : 0);
        EXPECT_FALSE(m.Full()) << bpp;
        m.CheckFull();
        EXPECT_FALSE(m.Full());
        m.SetPixel(0, 0, 255);
        // The rescan raises the flag again once the last missing pixel is back at 255.
        m.CheckFull();
        EXPECT_TRUE(m.Full());
    }
}

TEST(Mask, StoresRowsBottomUp) {
    TIEMask m;
    m.AllocateBits(9, 3, 1);
    m.SetPixel(8, 0, 1);
    // Nine bits take 2 bytes, padded to 4, and the top row of three is stored last, at offset 2 *
    // 4. Pixel 8 is the high bit of that row's second byte.
    EXPECT_EQ(m.Bits()[2 * 4 + 1], 0x80);
    EXPECT_EQ(m.Scanline(0), m.Bits() + 8);
}

// A row is filled between pairs of edge crossings, including the left one and excluding the right
// one. In row 1 of the bow tie the crossings are 0, 1, 7 and 8, which selects pixels 0 and 7. In
// row 0 they coincide in pairs and select nothing, yet the box still starts at row 0, because it
// follows the extent of the polygon and not its filled pixels.
TEST(Mask, FillPolygonScanConvertsEvenOdd) {
    struct Case {
        const char* name;
        std::vector<QPoint> points;
        Box box;
        std::vector<std::string> picture;
    } cases[] = {
        {"triangle",
         {{0, 0}, {10, 0}, {0, 10}},
         {0, 0, 9, 9},
         {"##########..", "#########...", "########....", "#######.....", "######......",
          "#####.......", "####........", "###.........", "##..........", "#...........",
          "............", "............"}},
        {"right and bottom edges open",
         {{2, 1}, {5, 1}, {5, 3}, {2, 3}},
         {2, 1, 4, 2},
         {"............", "..###.......", "..###.......", "............", "............",
          "............", "............", "............", "............", "............",
          "............", "............"}},
        {"self-crossing bow tie",
         {{0, 0}, {8, 8}, {8, 0}, {0, 8}},
         {0, 0, 7, 7},
         {"............", "#......#....", "##....##....", "###..###....", "########....",
          "###..###....", "##....##....", "#......#....", "............", "............",
          "............", "............"}},
        {"wholly above the mask",
         {{0, -9}, {5, -9}, {5, -2}},
         {TIEMask::EmptyBox, TIEMask::EmptyBox, 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        for (int bpp : {1, 8}) {
            TIEMask m;
            m.AllocateBits(12, 12, bpp);
            m.FillPolygon(255, c.points.data(), int(c.points.size()));
            EXPECT_EQ(BoxOf(m), c.box) << c.name;
            // An empty picture marks a case that must select nothing.
            if (!c.picture.empty())
                EXPECT_EQ(Picture(m), c.picture) << c.name << " " << bpp;
            else
                EXPECT_TRUE(m.IsEmpty()) << c.name;
        }
    }
}

// A polygon that misses the mask must neither stretch the box towards itself nor reset it.
TEST(Mask, PolygonOutsideKeepsTheExistingSelectionBox) {
    TIEMask m;
    m.AllocateBits(10, 10, 1);
    m.SetPixel(4, 4, 1);
    const QPoint outside[] = {{0, 20}, {5, 20}, {5, 30}};
    m.FillPolygon(1, outside, 3);
    EXPECT_EQ(BoxOf(m), (Box{4, 4, 4, 4}));
}

TEST(Mask, AddPolygonsFillsEachPartAndChecksFull) {
    TIEMask m;
    m.AllocateBits(4, 2, 8);
    // A point whose x is PolygonBreak ends one polygon and starts the next, and it counts in the 9
    // points passed. The first square fills columns 0 and 1, the second 2 and 3, so together they
    // cover the mask.
    const QPoint pts[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {TIEMask::PolygonBreak, 0},
                          {2, 0}, {4, 0}, {4, 2}, {2, 2}};
    m.AddPolygons(255, pts, 9);
    EXPECT_EQ(Picture(m), (std::vector<std::string>{"####", "####"}));
    EXPECT_TRUE(m.Full());
    EXPECT_EQ(BoxOf(m), (Box{0, 0, 3, 1}));
}

TEST(Mask, ResizeKeepsTopLeftAndClampsBox) {
    TIEMask m;
    m.AllocateBits(6, 4, 1);
    m.SetPixel(1, 0, 1);
    m.SetPixel(5, 3, 1);
    m.Resize(3, 2);
    EXPECT_EQ(Picture(m), (std::vector<std::string>{".#.", "..."}));
    // The box was (1,0)-(5,3) and is only clamped to the new size, so its corner (2,1) is not a
    // selected pixel.
    EXPECT_EQ(BoxOf(m), (Box{1, 0, 2, 1}));
    // Growing adds unselected pixels on the right and at the bottom.
    m.Resize(5, 3);
    EXPECT_EQ(Picture(m), (std::vector<std::string>{".#...", ".....", "....."}));
}

// Without clipping the move is shortened so that the entire selection stays inside: from column 2
// it can go left by 2 at most, and from row 2 of 4 down by 1. With clipping the full move is made
// and pixels that leave are lost.
TEST(Mask, TranslateMovesClipsOrLimits) {
    struct Case {
        const char* name;
        int dx, dy;
        bool clip;
        int expectDx, expectDy;
        std::vector<std::string> picture;
        Box box;
    } cases[] = {
        {"inside", 1, 1, false, 1, 1, {"......", "......", "...##.", "....#."}, {3, 2, 4, 3}},
        {"limited", -20, 5, false, -2, 1, {"......", "......", "##....", ".#...."}, {0, 2, 1, 3}},
        // (2, 1) would leave the mask and is dropped.
        {"clipped", -3, 0, true, -3, 0, {"......", "#.....", "#.....", "......"}, {0, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        for (int bpp : {1, 8}) {
            TIEMask m;
            m.AllocateBits(6, 4, bpp);
            m.SetPixel(2, 1, 255);
            m.SetPixel(3, 1, 255);
            m.SetPixel(3, 2, 255);
            // Translate writes the distance really moved back into these, so each run needs fresh
            // copies.
            int dx = c.dx, dy = c.dy;
            m.Translate(dx, dy, c.clip);
            EXPECT_EQ(dx, c.expectDx) << c.name;
            EXPECT_EQ(dy, c.expectDy) << c.name;
            EXPECT_EQ(Picture(m), c.picture) << c.name << " " << bpp;
            EXPECT_EQ(BoxOf(m), c.box) << c.name;
        }
    }
}

TEST(Mask, DrawXorInvertsSelectedPixels) {
    TIEMask m;
    m.AllocateBits(4, 2, 1);
    m.SetPixel(1, 0, 1);
    m.SetPixel(3, 1, 1);
    QImage canvas(8, 4, QImage::Format_RGB32);
    canvas.fill(qRgb(10, 20, 30));
    {
        QPainter p(&canvas);
        // The 4 x 2 mask is stretched to 8 x 4, so mask pixel (1,0) covers canvas columns 2 and 3
        // in rows 0 and 1. Inverting turns 10, 20, 30 into 245, 235, 225.
        m.DrawXor(p, QRect(0, 0, 8, 4), QRect(0, 0, 4, 2));
    }
    EXPECT_EQ(canvas.pixel(2, 0), qRgb(245, 235, 225));
    EXPECT_EQ(canvas.pixel(3, 1), qRgb(245, 235, 225));
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(canvas.pixel(7, 3), qRgb(245, 235, 225));
    EXPECT_EQ(canvas.pixel(5, 3), qRgb(10, 20, 30));
}

TEST(Mask, OutlineFollowsTheBorderAndItsChanges) {
    TIEMask m;
    m.AllocateBits(10, 10, 1);
    const QPoint square[] = {{2, 2}, {7, 2}, {7, 7}, {2, 7}};
    // The open right and bottom edges leave pixels 2 to 6 selected in both directions.
    m.FillPolygon(1, square, 4);
    const auto draw = [&m](int phase) {
        QImage canvas(10, 10, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        m.DrawOutline(p, QPoint(0, 0), QRect(0, 0, 10, 10), QSize(10, 10), Qt::black, Qt::red,
                      phase);
        return canvas;
    };
    QImage a = draw(0);
    EXPECT_EQ(a.pixel(6, 2), qRgb(0, 0, 0));       // (6 + 2) & 7 < 4
    EXPECT_EQ(a.pixel(2, 2), qRgb(255, 0, 0));     // (2 + 2) & 7 >= 4
    EXPECT_EQ(a.pixel(3, 3), qRgb(255, 255, 255)); // inside
    EXPECT_EQ(a.pixel(6, 6), qRgb(255, 0, 0));     // last selected column and row
    EXPECT_EQ(a.pixel(7, 7), qRgb(255, 255, 255)); // not selected
    // The phase is added to x + y, so (2 + 2 + 4) & 7 is 0 and this red pixel turns black;
    // stepping the phase makes the dashes move.
    EXPECT_EQ(draw(4).pixel(2, 2), qRgb(0, 0, 0));

    m.SetPixel(4, 4, 0); // a hole gets its own border at the same zoom
    // (3,3) was white before. It touches the hole only at a corner, so diagonal neighbours count
    // as border, and 3 + 3 = 6 falls in the red half.
    EXPECT_EQ(draw(0).pixel(3, 3), qRgb(255, 0, 0));
}

TEST(Mask, DrawOutsideShadesUnselectedPixels) {
    TIEMask m;
    m.AllocateBits(4, 4, 1);
    m.SetPixel(1, 1, 1);
    m.SetPixel(2, 1, 1);
    m.SetPixel(1, 2, 1);
    m.SetPixel(2, 2, 1);

    QImage checker(8, 8, QImage::Format_RGB888);
    checker.fill(qRgb(200, 200, 200));
    // The mask is drawn at twice its size, so (2,2) belongs to selected mask pixel (1,1). Outside
    // it only alternate pixels are darkened.
    m.DrawOutside(checker, QPoint(0, 0), QRect(0, 0, 4, 4), QSize(8, 8), 0);
    EXPECT_EQ(checker.pixel(0, 0), qRgb(97, 97, 97));
    EXPECT_EQ(checker.pixel(1, 0), qRgb(200, 200, 200));
    EXPECT_EQ(checker.pixel(2, 2), qRgb(200, 200, 200)); // selected

    m.SetOutsideShade(50);
    QImage shaded(4, 4, QImage::Format_RGB888);
    shaded.fill(qRgb(101, 100, 100));
    // The last argument is the first row to shade, so row 0 keeps its colour.
    m.DrawOutside(shaded, QPoint(0, 0), QRect(0, 0, 4, 4), QSize(4, 4), 1);
    EXPECT_EQ(shaded.pixel(0, 0), qRgb(101, 100, 100)); // above the first row
    EXPECT_EQ(shaded.pixel(0, 1), qRgb(50, 50, 50));    // 50.5 rounds to even
    EXPECT_EQ(shaded.pixel(1, 1), qRgb(101, 100, 100)); // selected, neighbours selected
    // (2,1) is darkened although selected, since its right neighbour is not, while (1,1) stays
    // untouched with unselected pixels on its left and above.
    EXPECT_EQ(shaded.pixel(2, 1), qRgb(50, 50, 50));    // border inside the selection
}

} // namespace
} // namespace orbipix
