/*
 * Rotates bitmaps by any angle with interpolated pixels, coarsens a rectangle into averaged blocks
 * and applies a gamma curve. A rotation works out its geometry, takes each result pixel back to a
 * point in the source and blends the pixels around it into a second bitmap, which replaces the
 * original only at the end. Block averaging and gamma change the bitmap in place. A pixel format
 * that a routine does not handle leaves the bitmap as it was.
 */
#include "imaging/processing/iepixelalgos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/iechunks.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/iethreadpool.h"

namespace orbipix {

namespace {

// The source is sampled as if it had a frame of three background pixels on every side, and the
// result is the turned framed image with that frame cut off again.
constexpr int32_t kFrame = 3;

// D and E still include the frame. The centres are in pixel-centre coordinates, so the middle of
// 10 pixels is 4.5.
struct TAARotation {
    int32_t W, H, D, E; // framed source and rotated sizes
    double cosA, sinA, cx, cy, ncx, ncy;
};

TAARotation AARotation(int32_t w, int32_t h, double angle) {
    TAARotation r{};
    r.W = w + 2 * kFrame;
    r.H = h + 2 * kFrame;
    const double theta = angle * std::numbers::pi / 180;
    r.cosA = std::cos(theta);
    r.sinA = std::sin(theta);
    // Sized from the pixel counts (not the distances between the outer pixel centres), so that a
    // quarter turn of w x h gives h x w rather than one pixel less each way.
    r.D = int32_t(std::nearbyint(std::fabs(r.cosA) * r.W + std::fabs(r.sinA) * r.H));
    // A 4 x 2 image is framed to 10 x 8. At 90 degrees D and E are 8 and 10, which leaves 2 x 4
    // without the frame; at 45 degrees both are 12.73, rounded to 13, which leaves 7 x 7.
    r.E = int32_t(std::nearbyint(std::fabs(r.sinA) * r.W + std::fabs(r.cosA) * r.H));
    r.cx = (r.W - 1) / 2.0;
    r.cy = (r.H - 1) / 2.0;
    r.ncx = (r.D - 1) / 2.0;
    r.ncy = (r.E - 1) / 2.0;
    return r;
}

// Cubic convolution weights (a = -1) of the four taps around fraction s.
inline void CubicWeights(double s, double w[4]) {
    // The four weights add up to 1 for every s, so flat areas keep their level. s = 0 gives 0, 1,
    // 0, 0; s = 0.5 gives -0.125, 0.625, 0.625, -0.125, and the negative outer taps are why a sum
    // can leave 0..255.
    w[0] = -s * (1 - s) * (1 - s);
    w[1] = 1 - 2 * s * s + s * s * s;
    w[2] = s * (1 + s - s * s);
    w[3] = -(1 - s) * s * s;
}

// Fills result rows first..last: result (x, y) is the turned framed image's (x + 3, y + 3).
template <int P>
void SampleRows(const std::vector<const uint8_t*>& src, int32_t w, int32_t h, const TAARotation& r,
                int32_t quality, const uint8_t* background, const std::vector<uint8_t*>& rows,
                int32_t resultWidth, int32_t first, int32_t last) {
    // Framed coordinates to image pixels; the frame and everything outside is background.
    auto at = [&](int32_t x, int32_t y) -> const uint8_t* {
        x -= kFrame;
        y -= kFrame;
        if (x < 0 || y < 0 || x >= w || y >= h)
            return background;
        return src[size_t(y)] + size_t(x) * P;
    };
    for (int32_t y = first; y <= last; ++y) {
        uint8_t* out = rows[size_t(y)];
        const double dy = y + kFrame - r.ncy;
        for (int32_t x = 0; x < resultWidth; ++x, out += P) {
            const double dx = x + kFrame - r.ncx;
            // Maps backwards, from result to source, so the result has no holes. At 90 degrees sx
            // falls as y grows, so the source's right column becomes the first row:
            // counterclockwise with row 0 at the top.
            const double sx = dx * r.cosA - dy * r.sinA + r.cx;
            const double sy = dx * r.sinA + dy * r.cosA + r.cy;
            // Conversions truncate toward zero; floor follows from them (no library calls in the
            // inner loop). Coordinates far outside only ever select the background.
            const double csx = std::clamp(sx, -1e6, 1e6), csy = std::clamp(sy, -1e6, 1e6);
            const auto bx = int32_t(csx), by = int32_t(csy);
            if (quality == ieaaBicubic) {
                // For negative coordinates the truncated bx makes the fraction negative too. The
                // taps bx - 1 to bx + 2 then end at 2 at most, inside the frame, so they read only
                // background.
                double wx[4], wy[4];
                CubicWeights(csx - bx, wx);
                CubicWeights(csy - by, wy);
                for (int c = 0; c < P; ++c) {
                    double v = 0;
                    for (int j = 0; j < 4; ++j) {
                        double row = 0;
                        for (int i = 0; i < 4; ++i)
                            row += wx[i] * at(bx - 1 + i, by - 1 + j)[c];
                        v += wy[j] * row;
                    }
                    // Overshoot is clipped: dark ringing must not come out as a light fringe.
                    out[c] = uint8_t(std::clamp(std::trunc(v), 0.0, 255.0));
                }
                continue;
            }
            // Measured from the true floor, so that it stays within 0..1: -2.25 truncates to -2,
            // the floor is -3 and fx is 0.75. The taps may still start at bx, since for negative
            // coordinates bx + 1 is at most 1 and so in the frame.
            const double fx = csx - (bx - (csx < bx ? 1 : 0));
            const double fy = csy - (by - (csy < by ? 1 : 0));
            const uint8_t *p00, *p10, *p01, *p11;
            const int32_t ix = bx - kFrame, iy = by - kFrame;
            // With all four pixels inside the image, one test replaces the four range checks in
            // at().
            if (ix >= 0 && iy >= 0 && ix + 1 < w && iy + 1 < h) {
                p00 = src[size_t(iy)] + size_t(ix) * P;
                p10 = p00 + P;
                p01 = src[size_t(iy + 1)] + size_t(ix) * P;
                p11 = p01 + P;
            } else {
                p00 = at(bx, by);
                p10 = at(bx + 1, by);
                p01 = at(bx, by + 1);
                p11 = at(bx + 1, by + 1);
            }
            // Example: 10 and 20 above, 30 and 50 below, fx = 0.25 and fy = 0.5 give 12.5 and 35,
            // then 23.75, stored as 23.
            for (int c = 0; c < P; ++c) {
                const double top = p00[c] + (p10[c] - p00[c]) * fx;
                const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
                // Between two values of 0..255, so the conversion is the truncation.
                out[c] = uint8_t(int32_t(top + (bottom - top) * fy));
            }
        }
    }
}

// P is the number of bytes per pixel, each interpolated by itself. The bitmap is only read until
// IETakePixels, so each earlier return leaves it unchanged.
template <int P>
void RotateSampled(TIEBitmap& bitmap, const uint8_t* background, int32_t quality, void* Sender,
                   const TIEProgressEvent& OnProgress, double angle,
                   const std::atomic<bool>* abort) {
    if (bitmap.IsEmpty() || !std::isfinite(angle))
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const TAARotation r = AARotation(w, h, angle);
    const int32_t resultWidth = r.D - 2 * kFrame, resultHeight = r.E - 2 * kFrame;
    if (resultWidth < 1 || resultHeight < 1)
        return;
    // Source rows held at once; rows paged from a file are copied first.
    std::vector<uint8_t> copy;
    std::vector<const uint8_t*> src(static_cast<size_t>(h));
    // Sampling jumps between rows, possibly on several threads, so the row pointers must all stay
    // valid until it ends. Rows that do not stay are copied one by one before the next is fetched.
    if (bitmap.RowsStay()) {
        for (int32_t y = 0; y < h; ++y)
            src[size_t(y)] = bitmap.Scanline(y);
    } else {
        copy.resize(size_t(w) * h * P);
        for (int32_t y = 0; y < h; ++y) {
            std::memcpy(copy.data() + size_t(y) * w * P, bitmap.Scanline(y), size_t(w) * P);
            src[size_t(y)] = copy.data() + size_t(y) * w * P;
        }
    }
    TIEBitmap result;
    result.SetLocation(ieMemory);
    if (!result.Allocate(resultWidth, resultHeight, bitmap.PixelFormat()))
        return;
    if (bitmap.PixelFormat() == ie8p)
        bitmap.CopyPaletteTo(&result);
    std::vector<uint8_t*> rows(static_cast<size_t>(resultHeight));
    for (int32_t y = 0; y < resultHeight; ++y)
        rows[size_t(y)] = result.Scanline(y);
    // A callback or abort flag keeps the work on the calling thread, row by row. An abort discards
    // the result even when it is seen after the last row. Progress stops short of 100: with 200
    // rows the last call reports 99.
    if (OnProgress || abort != nullptr) {
        for (int32_t y = 0; y < resultHeight; ++y) {
            SampleRows<P>(src, w, h, r, quality, background, rows, resultWidth, y, y);
            if (OnProgress)
                OnProgress(Sender, int32_t(std::trunc(y * 100.0 / resultHeight)));
            if (abort != nullptr && abort->load())
                return;
        }
    } else {
        // Bands can run side by side because SampleRows only reads the source and writes just its
        // own rows, lo to hi inclusive.
        IERunChunks(resultHeight, IEBandWorkerCount(kResampleWorkerLimit), 16,
                    [&](int32_t lo, int32_t hi) {
                        SampleRows<P>(src, w, h, r, quality, background, rows, resultWidth, lo, hi);
                    });
    }
    // Noted before the pixels change hands. The sampling does not touch the alpha channel, so it
    // is brought to the result's size separately.
    const bool hadAlpha = bitmap.HasAlphaChannel() && !bitmap.IsAlpha();
    IETakePixels(bitmap, result);
    if (hadAlpha)
        bitmap.AlphaChannel()->Resize(resultWidth, resultHeight, 255, 255, 0, 0);
}

} // namespace

void AntialiasRotate(TIEBitmap& Bitmap, TColor Background, int32_t Quality, void* Sender,
                     const TIEProgressEvent& OnProgress, double Angle,
                     const std::atomic<bool>* abort) {
    if (Bitmap.PixelFormat() != ie24RGB)
        return;
    const TRGB bg = ColorToRGBTriple(Background);
    // Blue first, the order of the bytes in a stored pixel, because SampleRows picks channels by
    // position.
    const uint8_t background[3] = {bg.b, bg.g, bg.r};
    RotateSampled<3>(Bitmap, background, Quality, Sender, OnProgress, Angle, abort);
}

// Blends the stored bytes as they are: for ie8p these are palette indices, and Background is an
// index as well.
void AntialiasRotateGray(TIEBitmap& Bitmap, uint8_t Background, int32_t Quality, double Angle) {
    if (Bitmap.PixelFormat() != ie8g && Bitmap.PixelFormat() != ie8p)
        return;
    RotateSampled<1>(Bitmap, &Background, Quality, nullptr, {}, Angle, nullptr);
}

// Here x2 and y2 are inclusive. A negative or reversed rectangle is refused outright, while one
// that runs past the right or bottom edge is cut to the image. Blocks are counted from (x1, y1),
// not from the image's corner.
void PixelizeRect(TIEBitmap& Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t BlockSize) {
    if (Bitmap.PixelFormat() != ie24RGB || BlockSize <= 0)
        return;
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1)
        return;
    x2 = std::min(x2, Bitmap.Width() - 1);
    y2 = std::min(y2, Bitmap.Height() - 1);
    if (x2 < x1 || y2 < y1)
        return;
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, b = BlockSize;
    // One column more than needed when b divides w: 8 pixels in blocks of 4 give 3 columns, the
    // last of them with no pixels.
    const int32_t columns = w / b + 1;
    // One band of block rows at a time: sums of the blocks, then the rows painted.
    std::vector<int64_t> sums(size_t(columns) * 4);
    for (int32_t j = 0; j * b < h; ++j) {
        std::fill(sums.begin(), sums.end(), 0);
        // The last band may be lower: 10 rows in blocks of 4 make bands of 4, 4 and 2, and each
        // average divides by the pixels really counted.
        const int32_t top = j * b, bottom = std::min(h - 1, top + b - 1);
        for (int32_t y = top; y <= bottom; ++y) {
            const TRGB* row = Bitmap.Row<TRGB>(y + y1) + x1;
            for (int32_t x = 0; x < w; ++x) {
                int64_t* s = &sums[size_t(x / b) * 4];
                s[0] += row[x].b;
                s[1] += row[x].g;
                s[2] += row[x].r;
                ++s[3];
            }
        }
        std::vector<TRGB> colours(static_cast<size_t>(columns));
        for (int32_t i = 0; i < columns; ++i) {
            const int64_t* s = &sums[size_t(i) * 4];
            // The test avoids a division by zero for the spare column, whose grey is not painted
            // because x / b does not reach it. Averages round down: 10 and 11 give 10.
            colours[size_t(i)] = s[3] == 0 ? TRGB{128, 128, 128}
                                           : TRGB{ClampToByte(int32_t(s[0] / s[3])),
                                                  ClampToByte(int32_t(s[1] / s[3])),
                                                  ClampToByte(int32_t(s[2] / s[3]))};
        }
        for (int32_t y = top; y <= bottom; ++y) {
            TRGB* row = Bitmap.Row<TRGB>(y + y1) + x1;
            for (int32_t x = 0; x < w; ++x)
                row[x] = colours[size_t(x / b)];
        }
    }
}

void Pixelize(TIEBitmap& Bitmap, int32_t BlockSize) {
    if (Bitmap.IsEmpty())
        return;
    PixelizeRect(Bitmap, 0, 0, Bitmap.Width() - 1, Bitmap.Height() - 1, BlockSize);
}

void BuildGammaTable(double Gamma, TIEGammaTable& Table) {
    for (int32_t i = 0; i < 256; ++i) {
        // Gamma above 1 brightens: with 2, entry 64 becomes 127.75, stored as 128, while 0 and 255
        // stay. A NaN gamma leaves the table as the identity, and 0 makes the exponent infinite,
        // so the entries below 255 become 0.
        const double v = 255 * std::pow(i / 255.0, 1 / Gamma);
        Table[size_t(i)] =
            std::isnan(v) ? uint8_t(i) : uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0));
    }
}

void GammaCorrectBitmap(TIEBitmap& Bitmap, int32_t Channels, void* Sender,
                        const TIEProgressEvent& OnProgress, double Gamma) {
    if (Bitmap.PixelFormat() != ie24RGB || Bitmap.IsEmpty())
        return;
    TIEGammaTable table;
    BuildGammaTable(Gamma, table);
    // Bit 1 selects red, 2 green and 4 blue, so 5 changes red and blue. With 0 the pixels stay as
    // they are, but progress is still reported.
    const bool red = Channels == 7 || (Channels & 1) != 0;
    const bool green = Channels == 7 || (Channels & 2) != 0;
    const bool blue = Channels == 7 || (Channels & 4) != 0;
    const double d = 100 / std::max(Bitmap.Height() - 0.5, 1.0);
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        TRGB* row = Bitmap.Row<TRGB>(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) {
            if (red)
                row[x].r = table[row[x].r];
            if (green)
                row[x].g = table[row[x].g];
            if (blue)
                row[x].b = table[row[x].b];
        }
        if (OnProgress)
            OnProgress(Sender, int32_t(std::trunc((y + 1) * d)));
    }
}

} // namespace orbipix
