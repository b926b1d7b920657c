/*
 * Gives each pixel of a rectangle the mean colour of the brightness level that fills most of its
 * surroundings. The public function wraps an inner routine that clips the arguments and copies the
 * rectangle into two arrays, one of levels and one of colours. A row painter then keeps a count
 * and three colour sums for each level while a window slides along the row. Rows read only the
 * copies and write only their own pixels, so they can be painted in sequence on the caller or in
 * parallel bands with the same result.
 */
#include "imaging/processing/filters/oilpaint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "imaging/processing/iethreadpool.h"

namespace orbipix {
namespace {

// Half to even, in integers: the mean of a level's channel.
inline uint8_t RoundedMean(int64_t sum, int64_t count) {
    // The count must be above 0. With count 2, a sum of 5 gives q = 2 and a tie, and 2 is even, so
    // it stays; a sum of 7 gives q = 3, which is odd and goes up to 4.
    int64_t q = sum / count;
    const int64_t r2 = 2 * (sum % count);
    if (r2 > count || (r2 == count && (q & 1) != 0))
        ++q;
    return uint8_t(q);
}

// Levels run from 0 to `levels` inclusive, hence the extra slot. The vector count must stay
// declared first, because the other three take their size from it during construction.
struct TLevelTables {
    std::vector<int32_t> count, red, green, blue;
    explicit TLevelTables(int32_t levels)
        : count(size_t(levels) + 1), red(count.size()), green(count.size()), blue(count.size()) {}
};

void OilPaintUnsafe(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t brush, int32_t levels, void* Sender, const TIEProgressEvent& OnProgress,
                    const std::atomic<bool>* abort) {
    if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty())
        return;
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    x2 = std::min(bitmap.Width() - 1, x2);
    y2 = std::min(bitmap.Height() - 1, y2);
    if (x1 > x2 || y1 > y2)
        return;
    levels = std::clamp(levels, 1, 1024);
    brush = std::clamp(brush, 0, 255);
    // An even split leaves the window one pixel longer than the brush: brush 5 gives half 2 and
    // reach 3, so six pixels from x - 2 to x + 3. Brush 0 leaves just the pixel itself.
    const int32_t half = brush / 2, reach = std::max(0, brush - half);
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    // The level of every grey value, and the working copies of the rectangle.
    const double scale = levels / 255.0;
    // With 10 levels, grey 128 becomes 5.02 and falls in level 5, while grey 255 reaches level 10,
    // the last slot of the tables.
    std::array<uint16_t, 256> levelOf{};
    for (int32_t g = 0; g < 256; ++g)
        levelOf[size_t(g)] = uint16_t(std::nearbyint(g * scale));
    std::vector<uint16_t> level(size_t(w) * size_t(h));
    std::vector<TRGB> colour(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        const TRGB* row = bitmap.Row<TRGB>(y1 + y) + x1;
        for (int32_t x = 0; x < w; ++x) {
            const TRGB& p = row[x];
            const int32_t grey = (p.r * 30 + p.g * 59 + p.b * 11) / 100;
            level[size_t(y) * size_t(w) + size_t(x)] = levelOf[size_t(grey)];
            colour[size_t(y) * size_t(w) + size_t(x)] = p;
        }
    }
    // One row: the square slides along it, a column leaving and a column entering at each step.
    auto paintRow = [&](int32_t y, TLevelTables& t) {
        // The window is cut at the rectangle, not at the image, since the copies hold nothing
        // outside it.
        const int32_t top = std::max(0, y - half), bottom = std::min(h - 1, y + reach);
        std::fill(t.count.begin(), t.count.end(), 0);
        std::fill(t.red.begin(), t.red.end(), 0);
        std::fill(t.green.begin(), t.green.end(), 0);
        std::fill(t.blue.begin(), t.blue.end(), 0);
        // Adds (sign 1) or removes (sign -1) one column of the window. Top and bottom stay fixed
        // for the whole row, so a removal cancels exactly what was added before.
        auto column = [&](int32_t c, int32_t sign) {
            for (int32_t r = top; r <= bottom; ++r) {
                const size_t i = size_t(r) * size_t(w) + size_t(c);
                const size_t l = level[i];
                t.count[l] += sign;
                t.red[l] += sign * colour[i].r;
                t.green[l] += sign * colour[i].g;
                t.blue[l] += sign * colour[i].b;
            }
        };
        for (int32_t c = 0; c <= std::min(w - 1, reach); ++c)
            column(c, 1);
        TRGB* out = bitmap.Row<TRGB>(y1 + y) + x1;
        for (int32_t x = 0; x < w; ++x) {
            if (x > 0) {
                // For brush 5 and x = 3, column 0 leaves and column 6 enters. Columns outside the
                // rectangle were never added, so they must not be removed either.
                if (x - 1 - half >= 0)
                    column(x - 1 - half, -1);
                if (x + reach < w)
                    column(x + reach, 1);
            }
            size_t best = 0;
            for (size_t l = 1; l < t.count.size(); ++l)
                if (t.count[l] > t.count[best])
                    best = l;
            // At least 1, because the window contains the pixel itself; the means below rely on it
            // as their divisor.
            const int64_t n = t.count[best];
            out[x] = TRGB{RoundedMean(t.blue[best], n), RoundedMean(t.green[best], n),
                          RoundedMean(t.red[best], n)};
        }
    };
    if (OnProgress) {
        TLevelTables tables(levels);
        for (int32_t y = 0; y < h; ++y) {
            if (abort && abort->load())
                return;
            paintRow(y, tables);
            // Rows over (rows - 0.5) would pass 100 on the last row.
            OnProgress(Sender, std::min(100, int32_t(std::trunc((y + 1) * (100 / (h - 1 + 0.5))))));
        }
        return;
    }
    // Each band needs its own tables, since paintRow clears and refills them. The level and colour
    // copies are shared, but only read.
    IERunBands(h, IEBandWorkerCount(kResampleWorkerLimit), [&](int32_t first, int32_t last) {
        TLevelTables tables(levels);
        for (int32_t y = first; y <= last; ++y) {
            if (abort && abort->load())
                return;
            paintRow(y, tables);
        }
    });
}

} // namespace

void OilPaint(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t brush,
              int32_t levels, void* Sender, const TIEProgressEvent& OnProgress,
              const std::atomic<bool>* abort) {
    try {
        OilPaintUnsafe(bitmap, x1, y1, x2, y2, brush, levels, Sender, OnProgress, abort);
    } catch (...) {
        // Out of memory for the working copies: the picture stays as it was.
    }
}

} // namespace orbipix
