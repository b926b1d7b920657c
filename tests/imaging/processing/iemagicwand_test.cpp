/*
 * Checks selection by colour, as a mask and as an outline, on pictures drawn from text and on
 * random images. Draw turns strings into a bitmap and Picture turns a mask back into strings, so a
 * failure prints as a readable shape. Outlines are judged mainly by filling them into a fresh
 * mask, which leaves the choice of vertices free. The last test computes the expected region
 * itself with a simple flood fill and compares it in every listed pixel format. Masks have to be
 * allocated to the image size before they are passed in.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/iemagicwand.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

// A picture drawn from text: '#' dark red, '+' a red 10 lighter, '.' white.
void Draw(TIEBitmap& b, const std::vector<const char*>& rows) {
    // The first string fixes the width. The other rows must be at least as long, since they are
    // indexed without a check.
    b.Allocate(int32_t(std::strlen(rows[0])), int32_t(rows.size()), ie24RGB);
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const char c = rows[size_t(y)][x];
            b.Row<TRGB>(y)[x] = c == '#'   ? TRGB{0, 0, 200}
                                : c == '+' ? TRGB{0, 0, 210}
                                           : TRGB{255, 255, 255};
        }
}

// One string per row, 'x' for a selected pixel, so whole masks can be compared with ==.
std::vector<std::string> Picture(const TIEMask& m) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < m.Height(); ++y) {
        std::string r;
        for (int32_t x = 0; x < m.Width(); ++x)
            r += m.IsPointInside(x, y) ? 'x' : '.';
        rows.push_back(r);
    }
    return rows;
}

// The red squares touch only at their corners, and so do the white ones. The lighter red sits at
// (4, 4), within a square of the seed's colour.
const std::vector<const char*> kChequer = {"##..##", "##..##", "..##..", "..##..", "##..+#"};

TEST(MagicWand, MasksOfRegionAndSimilarColours) {
    struct Case {
        const char* name;
        int mode; // 0 connected, 1 connected and dilated, 2 every similar pixel
        int32_t x, y, tolerance;
        std::vector<std::string> want;
    };
    // Dilation turns the 2 x 2 square into 3 x 3: it also grows diagonally to (2, 2) and is cut
    // off at the image border. The tolerance is inclusive: red 210 differs from 200 by 10 and is
    // taken at tolerance 10, but not at 0.
    const std::vector<Case> cases = {
        {"connected square only: diagonals do not connect",
         0,
         0,
         0,
         0,
         {"xx....", "xx....", "......", "......", "......"}},
        {"dilated by one pixel", 1, 0, 0, 0, {"xxx...", "xxx...", "xxx...", "......", "......"}},
        {"every square of the colour",
         2,
         0,
         0,
         0,
         {"xx..xx", "xx..xx", "..xx..", "..xx..", "xx...x"}},
        {"tolerance takes the lighter red",
         2,
         0,
         0,
         10,
         {"xx..xx", "xx..xx", "..xx..", "..xx..", "xx..xx"}},
        {"a white square alone", 0, 2, 0, 0, {"..xx..", "..xx..", "......", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        Draw(b, kChequer);
        TIEMask m;
        m.AllocateBits(b.Width(), b.Height(), 1);
        if (c.mode == 2)
            SelectSimilarColors(b, c.x, c.y, 1, m, c.tolerance);
        else
            MagicWandToMask(b, c.x, c.y, 1, m, c.tolerance, c.mode == 1);
        EXPECT_EQ(Picture(m), c.want);
    }
}

TEST(MagicWand, SeedOutsideTheImageDoesNothing) {
    TIEBitmap b;
    Draw(b, kChequer);
    TIEMask m;
    m.AllocateBits(b.Width(), b.Height(), 1);
    // One point just beyond each side of the 6 x 5 image. Tolerance 255 accepts any colour, so a
    // seed that was not rejected would show up as a full mask.
    for (const QPoint p : {QPoint(-1, 0), QPoint(0, -1), QPoint(6, 0), QPoint(0, 5)}) {
        MagicWandToMask(b, p.x(), p.y(), 1, m, 255, false);
        SelectSimilarColors(b, p.x(), p.y(), 1, m, 255);
        EXPECT_TRUE(MagicWandPolygon(b, p.x(), p.y(), 255, false).empty());
    }
    EXPECT_TRUE(m.IsEmpty());
}

TEST(MagicWand, OutlineOfARectangleRunsOnItsOuterCorners) {
    TIEBitmap b;
    Draw(b, {"........", "..####..", "..####..", "..####..", "........"});
    const std::vector<QPoint> outline = MagicWandPolygon(b, 3, 2, 0, false);
    ASSERT_GE(outline.size(), 4u);
    // The box starts inside out, so the first point replaces all four limits.
    int32_t x1 = 100, y1 = 100, x2 = -1, y2 = -1;
    for (const QPoint& p : outline) {
        x1 = std::min(x1, p.x());
        y1 = std::min(y1, p.y());
        x2 = std::max(x2, p.x());
        y2 = std::max(y2, p.y());
    }
    // The rectangle covers columns 2 to 5 and rows 1 to 3, so its outer corners are (2, 1) and (6,
    // 4). One pixel of slack is left for the exact vertices; the filled mask below is compared
    // strictly.
    EXPECT_NEAR(x1, 2, 1);
    EXPECT_NEAR(y1, 1, 1);
    EXPECT_NEAR(x2, 6, 1);
    EXPECT_NEAR(y2, 4, 1);
    // Filled like a selection outline, it selects the rectangle.
    TIEMask m;
    m.AllocateBits(b.Width(), b.Height(), 1);
    // The first argument is the number of polygons and the last the number of points in the single
    // one.
    m.AddPolygons(1, outline.data(), int32_t(outline.size()));
    EXPECT_EQ(Picture(m), (std::vector<std::string>{"........", "..xxxx..", "..xxxx..", "..xxxx..",
                                                    "........"}));
}

TEST(MagicWand, OutlineOfAnIslandAndOfAnLShape) {
    struct Case {
        const char* name;
        std::vector<const char*> rows;
        int32_t x, y;
        std::vector<std::string> want;
    };
    // A single pixel must still give an outline that encloses it, not one that collapses to a
    // point or line. The L has an inner corner, which a bounding box or convex outline would fill.
    const std::vector<Case> cases = {
        {"one pixel", {".....", "..#..", "....."}, 2, 1, {".....", "..x..", "....."}},
        {"L shape",
         {"......", ".#....", ".#....", ".###..", "......"},
         1,
         1,
         {"......", ".x....", ".x....", ".xxx..", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        Draw(b, c.rows);
        const std::vector<QPoint> outline = MagicWandPolygon(b, c.x, c.y, 0, false);
        ASSERT_FALSE(outline.empty());
        TIEMask m;
        m.AllocateBits(b.Width(), b.Height(), 1);
        m.AddPolygons(1, outline.data(), int32_t(outline.size()));
        EXPECT_EQ(Picture(m), c.want);
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// The region straight from its definition: every pixel 4-connected to the seed through pixels
// whose colour (as GetPixelRGB reads it) lies within the tolerance of the seed's.
TEST(MagicWand, EveryPixelFormatSelectsTheSimilarRegion) {
    for (const TIEPixelFormat format : test::kAllFormats) {
        auto b = test::RandomImage(23, 17, format, 91);
        const int32_t w = 23, h = 17, sx = 11, sy = 8, tolerance = 100;
        // The seed colour is read once and the comparison is made with it, not with the
        // neighbouring pixel, so a slow gradient cannot carry the region beyond the tolerance.
        const TRGB seed = b->GetPixelRGB(sx, sy);
        auto similar = [&](int32_t x, int32_t y) {
            const TRGB c = b->GetPixelRGB(x, y);
            // The channels are promoted to int before the subtraction, so a negative difference
            // does not wrap around.
            return std::abs(c.r - seed.r) <= tolerance && std::abs(c.g - seed.g) <= tolerance &&
                   std::abs(c.b - seed.b) <= tolerance;
        };
        std::vector<std::string> connected(size_t(h), std::string(size_t(w), '.'));
        std::vector<std::string> every = connected;
        std::vector<QPoint> todo{QPoint(sx, sy)};
        // Pixels are marked when they are pushed, not when they are taken off. Each one enters the
        // list at most once, which also guarantees that the loop ends.
        connected[size_t(sy)][size_t(sx)] = 'x';
        while (!todo.empty()) {
            const QPoint p = todo.back();
            todo.pop_back();
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n = p + d;
                // The bounds come first: && stops there, so neither the grid nor the bitmap is
                // read outside the image.
                if (n.x() >= 0 && n.y() >= 0 && n.x() < w && n.y() < h &&
                    connected[size_t(n.y())][size_t(n.x())] == '.' && similar(n.x(), n.y())) {
                    connected[size_t(n.y())][size_t(n.x())] = 'x';
                    todo.push_back(n);
                }
            }
        }
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (similar(x, y))
                    every[size_t(y)][size_t(x)] = 'x';
        TIEMask wand, colours;
        wand.AllocateBits(w, h, 1);
        colours.AllocateBits(w, h, 1);
        MagicWandToMask(*b, sx, sy, 1, wand, tolerance, false);
        SelectSimilarColors(*b, sx, sy, 1, colours, tolerance);
        EXPECT_EQ(Picture(wand), connected) << int(format);
        EXPECT_EQ(Picture(colours), every) << int(format);
    }
}

} // namespace
} // namespace orbipix
