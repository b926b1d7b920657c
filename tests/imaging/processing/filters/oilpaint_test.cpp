/*
 * Checks OilPaint against a brute-force reference that, for each pixel, sorts the surrounding
 * square into grey levels, picks the fullest level and averages its colours. Pictures are compared
 * in full for several brushes, level counts, rectangles and worker counts. Small hand-made
 * pictures then settle ties, plain areas and refused formats, and a last test fixes the progress
 * values.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/graphicstypes.h"
#include "filtertestsupport.h"
#include "imaging/processing/filters/oilpaint.h"
#include "imaging/processing/iecolorops.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PlainOf;
using test::RandomImage;
using test::TPlain;

// The filter straight from its description, pixel by pixel over the whole square, on samples
// stored blue, green, red.
TPlain RefOilPaint(const TPlain& in, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t b,
                   int32_t levels) {
    // Painted pixels go to a copy, so the squares of later pixels still read the untouched input.
    TPlain out = in;
    // The square reaches b / 2 pixels left and up and the rest right and down: brush 5 spans 2 + 1
    // + 3 = 6 pixels, brush 1 spans 2, and brush 0 sees just the pixel itself.
    const int32_t half = b / 2, reach = std::max(0, b - half);
    const double scale = levels / 255.0;
    auto grey = [&](int32_t x, int32_t y) {
        return (in.At(x, y, 2) * 30 + in.At(x, y, 1) * 59 + in.At(x, y, 0) * 11) / 100;
    };
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x) {
            // One slot more than levels, because grey 255 maps to the index levels itself; with 50
            // levels grey 128 lands in slot 25.
            std::vector<int64_t> count(size_t(levels) + 1), sum[3];
            for (auto& s : sum)
                s.assign(count.size(), 0);
            for (int32_t r = y - half; r <= y + reach; ++r)
                for (int32_t c = x - half; c <= x + reach; ++c) {
                    // Squares are cut at the rectangle, not at the picture, so pixels outside it
                    // have no influence on the result.
                    if (c < x1 || c > x2 || r < y1 || r > y2)
                        continue;
                    const size_t l = size_t(std::nearbyint(grey(c, r) * scale));
                    ++count[l];
                    for (int32_t ch = 0; ch < 3; ++ch)
                        sum[ch][l] += in.At(c, r, ch);
                }
            // The strict comparison keeps the lowest, darkest level on a tie. The square includes
            // its own pixel, so the chosen count is at least 1 and the division below cannot be by
            // zero.
            size_t best = 0;
            for (size_t l = 0; l < count.size(); ++l)
                if (count[l] > count[best])
                    best = l;
            for (int32_t ch = 0; ch < 3; ++ch)
                out.At(x, y, ch) =
                    int32_t(std::nearbyint(double(sum[ch][best]) / double(count[best])));
        }
    return out;
}

TEST(OilPaint, EqualsThePlainComputationForEveryBrushAndRectangle) {
    const struct {
        int32_t brush, levels, x1, y1, x2, y2;
    } cases[] = {{1, 50, 0, 0, 36, 28},  {4, 50, 0, 0, 36, 28},  {5, 50, 3, 2, 30, 20},
                 {10, 50, 0, 0, 36, 28}, {4, 8, 10, 5, 12, 27},  {0, 50, 0, 0, 36, 28},
                 {3, 255, 0, 0, 36, 28}, {4, 50, -5, -5, 99, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "brush " << c.brush << " levels " << c.levels << " (" << c.x1 << "," << c.y1
                     << ")-(" << c.x2 << "," << c.y2 << ")");
        // Few grey values, so that levels repeat and ties happen.
        auto image = RandomImage(37, 29, ie24RGB, uint32_t(c.brush * 31 + c.levels));
        for (int32_t y = 0; y < 29; ++y)
            for (int32_t x = 0; x < 37; ++x)
                if ((x + y) % 3 == 0)
                    image->Row<TRGB>(y)[x] = TRGB{40, 90, 200};
        // The reference needs corners inside the picture, while OilPaint gets the raw ones: the
        // last case turns -5,-5,99,99 into 0,0,36,28.
        const TPlain expected =
            RefOilPaint(PlainOf(*image), std::max(0, c.x1), std::max(0, c.y1), std::min(36, c.x2),
                        std::min(28, c.y2), c.brush, c.levels);
        test::ExpectSameBytesForWorkerCounts([&] {
            // Static, so that the bitmap outlives the lambda whose raw pointer is returned. Each
            // run starts from a fresh copy because OilPaint works in place.
            static std::unique_ptr<TIEBitmap> result;
            result = std::make_unique<TIEBitmap>();
            result->Assign(image.get());
            OilPaint(*result, c.x1, c.y1, c.x2, c.y2, c.brush, c.levels);
            EXPECT_EQ(PlainOf(*result).v, expected.v);
            return std::vector<TIEBitmap*>{result.get()};
        });
    }
}

TEST(OilPaint, PlainAreasStayTiesGoDarkAndOtherFormatsAreLeftAlone) {
    TIEBitmap plain(9, 7, ie24RGB);
    plain.Fill(IEFillValueOf(plain, RGBColor(10, 120, 230)));
    OilPaint(plain, 0, 0, 8, 6, 4, 50);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x)
            ASSERT_EQ(plain.Row<TRGB>(y)[x].r, 10);
    // Brush 1 on a 2 x 2 picture: each square of the top left pixel holds two dark and two
    // bright pixels; the darker level wins the tie.
    TIEBitmap tie(2, 2, ie24RGB);
    tie.Row<TRGB>(0)[0] = TRGB{0, 0, 0};
    tie.Row<TRGB>(0)[1] = TRGB{255, 255, 255};
    tie.Row<TRGB>(1)[0] = TRGB{255, 255, 255};
    tie.Row<TRGB>(1)[1] = TRGB{2, 2, 2};
    // Values 0 and 2 both fall into level 0 and white into level 50, two pixels each. The bottom
    // right pixel has no neighbours to its right or below, so it sees only itself and stays 2.
    OilPaint(tie, 0, 0, 1, 1, 1, 50);
    EXPECT_EQ(tie.Row<TRGB>(0)[0].r, 1); // (0 + 2) / 2, the dark level
    EXPECT_EQ(tie.Row<TRGB>(1)[1].r, 2);
    TIEBitmap grey(5, 5, ie8g);
    grey.Fill(77);
    grey.Row<uint8_t>(2)[2] = 200;
    // Painted, the lone 200 would give way to the 77 around it, so its survival shows that grey
    // pictures are refused.
    OilPaint(grey, 0, 0, 4, 4, 4, 50);
    EXPECT_EQ(grey.Row<uint8_t>(2)[2], 200);
}

TEST(OilPaint, ProgressAfterEveryRowEndsAtAHundred) {
    auto image = RandomImage(20, 10, ie24RGB, 7);
    std::vector<int32_t> seen;
    OilPaint(*image, 0, 0, 19, 9, 4, 50, nullptr,
             [&seen](void*, int32_t percent) { seen.push_back(percent); });
    // Ten rows give ten calls; the assertion also guards the indexing below.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.front(), 10); // trunc(1 * 100 / 9.5)
    EXPECT_EQ(seen[8], 94);      // trunc(9 * 100 / 9.5)
    EXPECT_EQ(seen.back(), 100); // not trunc(10 * 100 / 9.5) = 105
}

} // namespace
} // namespace orbipix
