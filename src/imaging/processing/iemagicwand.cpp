/*
 * Turns a seed pixel and a tolerance into a selection. One colour test serves two routes: a flood
 * fill that yields a byte map with a bounding box, and a plain scan of the whole image that needs
 * no map. The filled region is either written to the caller's mask or redrawn on an enlarged grid,
 * whose border is traced into a polygon. The entry points must check the seed first, because the
 * fill reads its pixel and indexes the map without checks of its own.
 */
#include "imaging/processing/iemagicwand.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// The pixels of the 4-connected region similar to the seed, one byte per pixel of the image,
// and the region's bounding box.
struct TRegion {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Inside;
    int32_t X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;
    bool At(int32_t x, int32_t y) const { return Inside[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Compares with the seed, not with the neighbouring pixel, so a slow gradient cannot carry a fill
// away: seed value 100 and tolerance 10 accept 90..110 however long the path. A negative tolerance
// rejects even the seed.
struct TSimilar {
    TIEBitmap& Bitmap;
    TRGB Seed;
    int32_t Tolerance;
    bool operator()(int32_t x, int32_t y) const {
        const TRGB c = Bitmap.GetPixelRGB(x, y);
        return std::abs(c.r - Seed.r) <= Tolerance && std::abs(c.g - Seed.g) <= Tolerance &&
               std::abs(c.b - Seed.b) <= Tolerance;
    }
};

bool SeedInside(TIEBitmap& bitmap, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < bitmap.Width() && y < bitmap.Height();
}

// Scan-line seed fill: each stacked segment is a run of the row above or below a filled run that
// still has to be looked at.
TRegion FillRegion(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance) {
    TRegion region;
    region.Width = bitmap.Width();
    region.Height = bitmap.Height();
    region.Inside.assign(size_t(region.Width) * size_t(region.Height), 0);
    const TSimilar similar{bitmap, bitmap.GetPixelRGB(x, y), tolerance};
    region.X1 = region.X2 = x;
    region.Y1 = region.Y2 = y;
    // The map is asked first. That saves the colour read for filled pixels and also ends the fill,
    // since a pixel once set is not taken again.
    const auto fillable = [&](int32_t px, int32_t py) {
        return !region.Inside[size_t(py) * size_t(region.Width) + size_t(px)] && similar(px, py);
    };
    struct TSeed {
        int32_t X, Y;
    };
    std::vector<TSeed> stack;
    stack.reserve(size_t(2) * size_t(region.Width));
    stack.push_back({x, y});
    while (!stack.empty()) {
        const TSeed s = stack.back();
        stack.pop_back();
        // Several runs may have stacked seeds in the same stretch of a row; those popped later
        // find it filled.
        if (!fillable(s.X, s.Y))
            continue;
        int32_t left = s.X, right = s.X;
        while (left > 0 && fillable(left - 1, s.Y))
            --left;
        while (right < region.Width - 1 && fillable(right + 1, s.Y))
            ++right;
        uint8_t* row = region.Inside.data() + size_t(s.Y) * size_t(region.Width);
        std::fill(row + left, row + right + 1, uint8_t(1));
        region.X1 = std::min(region.X1, left);
        region.X2 = std::max(region.X2, right);
        region.Y1 = std::min(region.Y1, s.Y);
        region.Y2 = std::max(region.Y2, s.Y);
        // Only columns left..right are examined, which keeps the region 4-connected: the diagonal
        // neighbours at left - 1 and right + 1 do not count.
        for (const int32_t ny : {s.Y - 1, s.Y + 1}) {
            if (ny < 0 || ny >= region.Height)
                continue;
            bool inRun = false;
            for (int32_t nx = left; nx <= right; ++nx) {
                const bool f = fillable(nx, ny);
                // One seed per stretch is enough, as it is widened when popped. With 2..9 just
                // filled and 0..3 and 6..7 fillable in the next row, seeds go in at 2 and 6, and
                // the first later widens to 0..3.
                if (f && !inRun)
                    stack.push_back({nx, ny});
                inRun = f;
            }
        }
    }
    return region;
}

} // namespace

void MagicWandToMask(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t value, TIEMask& mask,
                     int32_t tolerance, bool dilate) {
    if (!SeedInside(bitmap, x, y))
        return;
    const TRegion region = FillRegion(bitmap, x, y, tolerance);
    for (int32_t j = region.Y1; j <= region.Y2; ++j)
        for (int32_t i = region.X1; i <= region.X2; ++i) {
            // With a negative tolerance the box is the seed pixel alone and unset, so the mask
            // stays as it was.
            if (!region.At(i, j))
                continue;
            if (!dilate) {
                mask.SetPixel(i, j, value);
                continue;
            }
            // Clamping keeps the writes inside the image: for (0, 0) the nine writes fall on four
            // pixels.
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    mask.SetPixel(std::clamp(i + dx, 0, region.Width - 1),
                                  std::clamp(j + dy, 0, region.Height - 1), value);
        }
}

void SelectSimilarColors(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t value, TIEMask& mask,
                         int32_t tolerance) {
    if (!SeedInside(bitmap, x, y))
        return;
    const TSimilar similar{bitmap, bitmap.GetPixelRGB(x, y), tolerance};
    for (int32_t j = 0; j < bitmap.Height(); ++j)
        for (int32_t i = 0; i < bitmap.Width(); ++i)
            if (similar(i, j))
                mask.SetPixel(i, j, value);
}

std::vector<QPoint> MagicWandPolygon(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance,
                                     bool dilate) {
    std::vector<QPoint> points;
    if (!SeedInside(bitmap, x, y))
        return points;
    try {
        const TRegion region = FillRegion(bitmap, x, y, tolerance);
        const int32_t bw = region.X2 - region.X1 + 1, bh = region.Y2 - region.Y1 + 1;
        // The region within its box, grown by one pixel when asked (not past the box).
        std::vector<uint8_t> box(size_t(bw) * size_t(bh), 0);
        for (int32_t j = 0; j < bh; ++j)
            for (int32_t i = 0; i < bw; ++i) {
                if (!region.At(region.X1 + i, region.Y1 + j))
                    continue;
                if (!dilate) {
                    box[size_t(j) * size_t(bw) + size_t(i)] = 1;
                    continue;
                }
                // Clamped to the box, whereas MagicWandToMask clamps to the image: a full
                // rectangle keeps its size here, and only gaps and notches within the box shrink.
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        box[size_t(std::clamp(j + dy, 0, bh - 1)) * size_t(bw) +
                            size_t(std::clamp(i + dx, 0, bw - 1))] = 1;
            }

        // Every pixel becomes a 4 x 4 block of cells, so that the outline runs on cells between
        // the blocks and can pass between pixels that only touch at a corner.
        const int32_t gw = 4 * bw + 4, gh = 4 * bh + 4;
        // Pixel i covers cells 4i + 2 to 4i + 5, so blocks of adjoining pixels merge and two free
        // cells remain on every side. One pixel gives an 8 x 8 grid with its block on 2..5.
        // Values: 0 free, 1 block, 3 border, 2 border already traced.
        std::vector<uint8_t> grid(size_t(gw) * size_t(gh), 0);
        const auto cell = [&](int32_t c, int32_t r) -> uint8_t& {
            return grid[size_t(r) * size_t(gw) + size_t(c)];
        };
        for (int32_t j = 0; j < bh; ++j)
            for (int32_t i = 0; i < bw; ++i)
                if (box[size_t(j) * size_t(bw) + size_t(i)])
                    for (int32_t r = 4 * j + 2; r <= 4 * j + 5; ++r)
                        std::fill_n(&cell(4 * i + 2, r), 4, uint8_t(1));

        // Border cells: the cell just outside each run of block cells, seen from all four sides.
        for (int32_t r = 0; r < gh; ++r) {
            // Only the value 1 counts as a run, so marks left by one pass do not disturb the next.
            bool inRun = false;
            for (int32_t c = 0; c < gw; ++c) {
                const bool one = cell(c, r) == 1;
                if (one && !inRun && c > 0)
                    cell(c - 1, r) = 3;
                inRun = one;
            }
            inRun = false;
            for (int32_t c = gw - 1; c >= 0; --c) {
                const bool one = cell(c, r) == 1;
                if (one && !inRun && c < gw - 1)
                    cell(c + 1, r) = 3;
                inRun = one;
            }
        }
        for (int32_t c = 0; c < gw; ++c) {
            bool inRun = false;
            for (int32_t r = 0; r < gh; ++r) {
                const bool one = cell(c, r) == 1;
                if (one && !inRun && r > 0)
                    cell(c, r - 1) = 3;
                inRun = one;
            }
            inRun = false;
            for (int32_t r = gh - 1; r >= 0; --r) {
                const bool one = cell(c, r) == 1;
                if (one && !inRun && r < gh - 1)
                    cell(c, r + 1) = 3;
                inRun = one;
            }
        }

        // The start: the border cell nearest the top-left corner of all border cells.
        int32_t minC = gw, minR = gh;
        for (int32_t r = 0; r < gh; ++r)
            for (int32_t c = 0; c < gw; ++c)
                if (cell(c, r) == 3) {
                    minC = std::min(minC, c);
                    minR = std::min(minR, r);
                }
        if (minC == gw)
            return points;
        int32_t sc = -1, sr = -1;
        int64_t best = -1;
        for (int32_t r = 0; r < gh; ++r)
            for (int32_t c = 0; c < gw; ++c)
                if (cell(c, r) == 3) {
                    const int64_t d =
                        int64_t(c - minC) * (c - minC) + int64_t(r - minR) * (r - minR);
                    // On a tie the first in row order stays: around a single pixel (2, 1) and (1,
                    // 2) are equally near, and (2, 1) is taken.
                    if (best < 0 || d < best) {
                        best = d;
                        sc = c;
                        sr = r;
                    }
                }
        cell(sc, sr) = 2;

        // Chain codes (y downwards) and the order in which the tracer looks for the next cell.
        static constexpr int32_t kCodeDX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        static constexpr int32_t kCodeDY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
        static constexpr int32_t kSearch[8] = {0, 2, 4, 6, 1, 3, 5, 7};
        const auto border = [&](int32_t c, int32_t r) {
            return c >= 0 && r >= 0 && c < gw && r < gh && cell(c, r) == 3;
        };
        std::vector<uint8_t> codes;
        int32_t cc = sc, cr = sr, direction = kSearch[4];
        // Each turn tries one step in the last direction, then searches for another from there.
        // Traced cells no longer pass border(), so the path cannot run back over itself and the
        // loop must end.
        for (;;) {
            if (border(cc + kCodeDX[direction], cr + kCodeDY[direction])) {
                cc += kCodeDX[direction];
                cr += kCodeDY[direction];
                cell(cc, cr) = 2;
                codes.push_back(uint8_t(direction));
            }
            bool moved = false;
            for (const int32_t code : kSearch) {
                if (!border(cc + kCodeDX[code], cr + kCodeDY[code]))
                    continue;
                cc += kCodeDX[code];
                cr += kCodeDY[code];
                cell(cc, cr) = 2;
                codes.push_back(uint8_t(code));
                direction = code;
                moved = true;
                break;
            }
            if (!moved)
                break;
        }
        // Adds the closing step if the trace stopped beside its start. Around a single pixel it
        // stops at (1, 2), and code 1 leads back to (2, 1).
        for (int32_t code = 0; code < 8; ++code)
            if (cc + kCodeDX[code] == sc && cr + kCodeDY[code] == sr) {
                codes.push_back(uint8_t(code));
                break;
            }

        // The left border of pixel i is cell 4i + 1 and the right one 4i + 6; less 1 and divided
        // by 4 they give i and i + 1, the pixel's two edges.
        int32_t px = sc + 4 * region.X1 - 1, py = sr + 4 * region.Y1 - 1;
        int32_t previous = -1;
        for (const uint8_t code : codes) {
            // A point is stored only where the direction changes. A corner passed diagonally
            // changes it twice and can repeat a point: pixel (0, 0) gives (0, 0), (1, 0), (1, 0),
            // (1, 1), (1, 1), (0, 1), (0, 1), (0, 0).
            if (code != previous)
                points.emplace_back(px / 4, py / 4);
            px += kCodeDX[code];
            py += kCodeDY[code];
            previous = code;
        }
        if (points.empty())
            points.emplace_back(px / 4, py / 4);
    } catch (const std::bad_alloc&) {
        // Drops the points gathered so far, so running out of memory does not hand back part of an
        // outline.
        points.clear();
    }
    return points;
}

} // namespace orbipix
