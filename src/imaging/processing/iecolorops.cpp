/*
 * Changes the colours or alpha of a bitmap: grey, negative, black and white, transparency by
 * colour, masked fills, rounded corners, contrast and the combined adjustment. Most functions
 * check the format, clip the rectangle and rewrite the rows in place, reporting after each row.
 * The black-and-white conversions fill a separate 1-bit bitmap and assign it only at the end.
 * AdjustColors turns its parameters into lookup tables and runs them over the rows through
 * ForRows, on several workers when both images keep their rows in memory. Rectangles are exclusive
 * at x2, y2 except in AdjustColors, where they are inclusive.
 */
#include "imaging/processing/iecolorops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <QPoint>

#include "imaging/container/ieconvert.h"
#include "imaging/container/iegeometry.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ierenderops.h"
#include "imaging/processing/iechunks.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/iethreadpool.h"

namespace orbipix {

namespace {

// The rectangle x1..x2 - 1, y1..y2 - 1 clipped to the image; false when nothing is left.
bool ClipExclusive(TIEBitmap& bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    // The caller's bounds are changed in place, so after a true result they can index rows
    // directly. A reversed rectangle comes out as empty.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    return !bitmap.IsEmpty() && x1 < x2 && y1 < y2;
}

// Per-row progress of the rectangle's n rows: trunc(k 100 / (n - 1 + 0.5)) for row k from 1.
struct TRowProgress {
    void* Sender;
    // Held by reference, so the struct must not outlive the caller's event; each pass builds it on
    // its own stack.
    const TIEProgressEvent& OnProgress;
    int32_t rows;
    void Report(int32_t k) const {
        if (OnProgress)
            OnProgress(Sender, int32_t(std::trunc(k * 100.0 / (rows - 1 + 0.5))));
    }
};

// T must be the type in which the bitmap stores its pixels, as Row<T> only reinterprets the row.
// Callers name T explicitly, because a lambda converts to the function pointer only when T need
// not be deduced from it.
template <class T>
void InvertRows(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                const TRowProgress& progress, T (*invert)(T)) {
    for (int32_t y = y1; y < y2; ++y) {
        T* row = bitmap.Row<T>(y);
        for (int32_t x = x1; x < x2; ++x)
            row[x] = invert(row[x]);
        progress.Report(y - y1 + 1);
    }
}

} // namespace

// Gives the colour as the number that Fill expects for the bitmap's format. Mid-grey 128 becomes 1
// in ie1g, 128 in ie8g, 128 * 257 = 32896 in ie16g and about 0.502 in ie32f. The factor 257 maps
// 255 exactly to 65535. For ie8p the result is an index into this bitmap's own palette, so it
// means nothing for a bitmap with another palette.
double IEFillValueOf(TIEBitmap& bitmap, TColor colour) {
    const TRGB c = ColorToRGBTriple(colour);
    switch (bitmap.PixelFormat()) {
    case ie1g:
        return RGBTripleToGray(c) >= 128 ? 1 : 0;
    case ie8g:
        return RGBTripleToGray(c);
    case ie16g:
        return RGBTripleToGray(c) * 257;
    case ie32f:
        return RGBTripleToGray(c) / 255.0;
    case ie8p:
        return NearestPaletteIndex(bitmap.Palette(), bitmap.GetPaletteLength(), c);
    default:
        return IEColorToRGB(colour);
    }
}

// The bitmap stays ie24RGB; the grey level is written to all three channels.
void ConvertToGrayBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         void* Sender, const TIEProgressEvent& OnProgress) {
    if (bitmap.PixelFormat() != ie24RGB || !ClipExclusive(bitmap, x1, y1, x2, y2))
        return;
    const TRowProgress progress{Sender, OnProgress, y2 - y1};
    for (int32_t y = y1; y < y2; ++y) {
        TRGB* row = bitmap.Row<TRGB>(y);
        for (int32_t x = x1; x < x2; ++x) {
            const auto g = uint8_t(RGBTripleToGray(row[x]));
            row[x] = TRGB{g, g, g};
        }
        progress.Report(y - y1 + 1);
    }
}

void NegativeBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* Sender,
                    const TIEProgressEvent& OnProgress) {
    const TIEPixelFormat format = bitmap.PixelFormat();
    // Pixels share the palette entries, so the rectangle cannot be honoured here: the whole image
    // turns negative, and no progress is reported.
    if (format == ie8p) {
        for (int32_t i = 0; i < bitmap.GetPaletteLength(); ++i) {
            const TRGB c = bitmap.GetPaletteColor(i);
            // TRGB is initialised blue first, as its bytes lie in memory; the same order holds
            // wherever TRGB is built with braces below.
            bitmap.SetPaletteColor(
                i, TRGB{uint8_t(255 - c.b), uint8_t(255 - c.g), uint8_t(255 - c.r)});
        }
        return;
    }
    if (!ClipExclusive(bitmap, x1, y1, x2, y2))
        return;
    const TRowProgress progress{Sender, OnProgress, y2 - y1};
    switch (format) {
    case ie1g:
        for (int32_t y = y1; y < y2; ++y) {
            uint8_t* row = bitmap.Scanline(y);
            // x counts from the image's left edge, so the bits of the first and last byte that lie
            // outside the rectangle keep their values.
            for (int32_t x = x1; x < x2; ++x)
                row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
            progress.Report(y - y1 + 1);
        }
        break;
    case ie8g:
        InvertRows<uint8_t>(bitmap, x1, y1, x2, y2, progress,
                            [](uint8_t v) { return uint8_t(255 - v); });
        break;
    case ie16g:
        InvertRows<uint16_t>(bitmap, x1, y1, x2, y2, progress,
                             [](uint16_t v) { return uint16_t(65535 - v); });
        break;
    case ie24RGB:
        InvertRows<TRGB>(bitmap, x1, y1, x2, y2, progress, [](TRGB p) {
            return TRGB{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r)};
        });
        break;
    case ie32f:
        // Takes 0..1 as the range, so 0.25 becomes 0.75. Nothing is clamped: 1.5 becomes -0.5.
        InvertRows<float>(bitmap, x1, y1, x2, y2, progress, [](float v) { return 1 - v; });
        break;
    case ieCMYK:
        // Every ink inverted: a negative that applied twice gives back the same bytes, where a
        // detour through red, green and blue would lose precision at every application.
        InvertRows<TCMYK>(bitmap, x1, y1, x2, y2, progress, [](TCMYK p) {
            return TCMYK{uint8_t(255 - p.c), uint8_t(255 - p.m), uint8_t(255 - p.y),
                         uint8_t(255 - p.k)};
        });
        break;
    case ieRGB48:
        // Unlike TRGB, TRGB48 is initialised red first.
        InvertRows<TRGB48>(bitmap, x1, y1, x2, y2, progress, [](TRGB48 p) {
            return TRGB48{uint16_t(65535 - p.r), uint16_t(65535 - p.g), uint16_t(65535 - p.b)};
        });
        break;
    default:
        break;
    }
}

// Ordered dithering: each pixel's grey is compared with an entry of an 8 x 8 matrix chosen by its
// position. The result grows in a separate bitmap, so an abort leaves the image as it was.
void ConvertToBWOrdered(TIEBitmap& bitmap, TIOProgressRecord& progress) {
    if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty())
        return;
    TIEBitmap bw(bitmap.Width(), bitmap.Height(), ie1g);
    if (bw.IsEmpty())
        return;
    // The added 0.5 keeps the last report below 100: with 100 rows it is 99.
    const double factor = 100 / (bitmap.Height() + 0.5);
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const TRGB* row = bitmap.Row<TRGB>(y);
        // A fresh zeroed buffer for each row, as only the white bits are set below.
        std::vector<uint8_t> bits(size_t(bw.RowLen()));
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TRGB p = row[x];
            // Grey is reduced to 0..63, and near-white gets 64, one more than any other colour can
            // reach. Red 100, green 150, blue 200 gives grey 140 and so 35.
            const int32_t e = p.r > 250 && p.g > 250 && p.b > 250
                                  ? 64
                                  : ((p.r * 30 + p.g * 59 + p.b * 11) / 100) >> 2;
            if (e > IEBayerMatrix[size_t((x & 7) * 8 + (y & 7))])
                SetRowBit(bits.data(), x, true);
        }
        std::memcpy(bw.Scanline(y), bits.data(), bits.size());
        if (progress.fOnProgress)
            progress.fOnProgress(progress.Sender, int32_t(std::trunc((y + 1) * factor)));
        // Asked after the row's progress event; returning here discards bw.
        if (progress.Aborted())
            return;
    }
    bitmap.AssignImage(bw);
}

void ConvertToBWByThreshold(TIEBitmap& bitmap, int32_t threshold, TIOProgressRecord& progress) {
    if (bitmap.PixelFormat() != ie24RGB || bitmap.IsEmpty())
        return;
    TIEBitmap bw(bitmap.Width(), bitmap.Height(), ie1g);
    if (bw.IsEmpty())
        return;
    // The pass may stop half-way, so its output replaces the image only if no abort was asked for.
    ThresholdToBW(bitmap, bw, threshold, progress);
    if (!progress.Aborted())
        bitmap.AssignImage(bw);
}

void SetTransparentColorsBitmap(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                uint8_t alpha, TRGB minColour, TRGB maxColour, void* Sender,
                                const TIEProgressEvent& OnProgress) {
    // A bitmap that is itself an alpha channel is left alone.
    if (bitmap.IsEmpty() || bitmap.IsAlpha())
        return;
    TIEBitmap& channel = *bitmap.AlphaChannel();
    const TIEPixelFormat format = bitmap.PixelFormat();
    // With an empty rectangle or another format no alpha value is written, but the flag update at
    // the end still runs.
    if (ClipExclusive(bitmap, x1, y1, x2, y2) && (format == ie24RGB || format == ie1g)) {
        const TRowProgress progress{Sender, OnProgress, y2 - y1};
        // Row copies: both images may page their rows from files.
        std::vector<uint8_t> pixels(size_t(bitmap.RowLen()));
        for (int32_t y = y1; y < y2; ++y) {
            std::memcpy(pixels.data(), bitmap.Scanline(y), pixels.size());
            uint8_t* a = channel.Scanline(y);
            for (int32_t x = x1; x < x2; ++x) {
                bool hit;
                if (format == ie24RGB) {
                    TRGB p;
                    std::memcpy(&p, pixels.data() + 3 * size_t(x), 3);
                    // Both limits are inclusive and each channel is tested alone. With limits of
                    // 200, 0, 0 and 255, 50, 50 for red, green and blue, the pixel 220, 30, 10 is
                    // hit and 220, 60, 10 is not.
                    hit = p.r >= minColour.r && p.r <= maxColour.r && p.g >= minColour.g &&
                          p.g <= maxColour.g && p.b >= minColour.b && p.b <= maxColour.b;
                } else {
                    // In 1-bit images only minColour's red matters: zero selects the clear bits,
                    // anything else the set ones. maxColour is not used.
                    hit = TestRowBit(pixels.data(), x) == (minColour.r != 0);
                }
                // Pixels that are not hit keep their alpha, so calls with different colours add
                // up.
                if (hit)
                    a[x] = alpha;
            }
            progress.Report(y - y1 + 1);
        }
    }
    channel.UpdateFullFlag();
}

void FillThroughMask(TIEBitmap& bitmap, const TIEMask& mask, TColor colour) {
    if (mask.IsEmpty() || bitmap.IsEmpty())
        return;
    // The mask's bounds are inclusive, so a selection one pixel wide has X1 equal to X2 and still
    // gives a width of 1.
    const int32_t w = mask.X2() - mask.X1() + 1, h = mask.Y2() - mask.Y1() + 1;
    if (w < 1 || h < 1)
        return;
    TIEBitmap box(w, h, bitmap.PixelFormat());
    if (box.IsEmpty())
        return;
    // The box holds palette indices, and the fill index is looked up in the bitmap's palette.
    // Sharing the palette makes that index stand for the same colour in both.
    if (bitmap.PixelFormat() == ie8p)
        bitmap.CopyPaletteTo(&box);
    box.Fill(IEFillValueOf(bitmap, colour));
    mask.CopyBitmapThroughMask(bitmap, box, false, true, false);
}

// Only alpha is changed, and only to 0; the colours under the corners remain. Each of the two
// curves serves a pair of corners, the second corner being the mirror image of the first.
void RoundImageCorners(TIEBitmap& bitmap, int32_t hRadius, int32_t vRadius) {
    const int32_t a = hRadius, b = vRadius;
    if (bitmap.IsEmpty() || bitmap.IsAlpha() || a <= 0 || b <= 0)
        return;
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    TIEBitmap& alpha = *bitmap.AlphaChannel();
    // The number of curve points grows with the radii and is at least 2, as both are positive by
    // now.
    const int32_t n = a + b;
    std::vector<QPoint> points(static_cast<size_t>(n));
    IEBezierPoints(QPoint(0, b), QPoint(0, 0), QPoint(a, 0), QPoint(a, 0), n, points.data());
    // Each point clears the rectangle between the corner and itself. The rectangles overlap, and
    // together they cover the area between the corner and the curve. Points beyond the image are
    // cut off by the limits in the loops, so radii larger than the image do not write outside the
    // rows.
    for (const QPoint& p : points) {
        for (int32_t y = 0; y <= std::min(p.y(), height - 1); ++y) {
            uint8_t* row = alpha.Scanline(y);
            for (int32_t x = 0; x <= std::min(p.x(), width - 1); ++x) {
                row[x] = 0;
                row[width - 1 - x] = 0;
            }
        }
    }
    // The same from the opposite corner: the rectangles now reach from the bottom-right pixel up
    // and left to each point, and are mirrored to the bottom left.
    IEBezierPoints(QPoint(width, height - b), QPoint(width, height), QPoint(width - a, height),
                   QPoint(width - a, height), n, points.data());
    for (const QPoint& p : points) {
        for (int32_t y = height - 1; y >= std::max(p.y(), 0); --y) {
            uint8_t* row = alpha.Scanline(y);
            for (int32_t x = width - 1; x >= std::max(p.x(), 0); --x) {
                row[x] = 0;
                row[width - 1 - x] = 0;
            }
        }
    }
    alpha.UpdateFullFlag();
}

// The factor is fixed-point with 65536 for 1.0. Contrast 0 gives 65536 and 60 gives 131072, twice
// the distance from the centre. Negative values follow a square root: -100 gives 1 - 10 / 30,
// stored as 43690, and -900 gives 0, which flattens the channel to its centre.
int32_t IEContrastFactor(int32_t contrast) {
    if (contrast < 0)
        return int32_t(std::trunc((1 - std::sqrt(-double(contrast)) / 30) * 65536));
    return int32_t(std::trunc((contrast / 60.0 + 1) * 65536));
}

namespace {

// Scales the distance from the centre, in 64 bits so the product cannot overflow. With centre 128
// and factor 131072, 100 becomes -28 * 2 + 128 = 72, and 200 becomes 272, clamped to 255.
inline uint8_t ContrastChannel(int32_t c, int32_t centre, int64_t factor) {
    return ClampToByte(int32_t(int64_t(c - centre) * factor / 65536 + centre));
}

// The rectangle of AdjustColors, clamped to both images; false when empty.
bool ClipInclusive(TIEBitmap& source, TIEBitmap& dest, int32_t& x1, int32_t& y1, int32_t& x2,
                   int32_t& y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    // The same coordinates index both images, so the smaller one sets the limit.
    x2 = std::min({x2, dest.Width() - 1, source.Width() - 1});
    y2 = std::min({y2, dest.Height() - 1, source.Height() - 1});
    return x1 <= x2 && y1 <= y2;
}

// Runs rows y1..y2 of a per-row pass, banded when both images keep their rows in memory. False
// when the abort flag ended it.
bool ForRows(TIEBitmap& source, TIEBitmap& dest, int32_t y1, int32_t y2,
             const std::atomic<bool>* abort, const std::function<void(int32_t)>& row) {
    // Rows may be fetched by several workers at once only if earlier row pointers stay valid.
    // Otherwise the rows run one after another on the calling thread.
    const bool banded = source.RowsStay() && dest.RowsStay();
    if (!banded) {
        for (int32_t y = y1; y <= y2; ++y) {
            row(y);
            if (abort != nullptr && abort->load())
                return false;
        }
        return true;
    }
    // Shared by the workers: the first that sees the abort flag sets it, and the others stop after
    // their current row. Rows already written remain, so the target can be left partly done.
    std::atomic<bool> stopped{false};
    IERunChunks(y2 - y1 + 1, IEBandWorkerCount(kResampleWorkerLimit), 32,
                [&](int32_t lo, int32_t hi) {
                    // lo and hi are inclusive and count from y1. The row callback can run on
                    // several threads at once, so it must write to nothing but its own row.
                    for (int32_t y = y1 + lo;
                         y <= y1 + hi && !stopped.load(std::memory_order_relaxed); ++y) {
                        row(y);
                        if (abort != nullptr && abort->load())
                            stopped = true;
                    }
                });
    return !stopped.load();
}

// Applies the steps in the order offsets, contrast, saturation, hue, gamma. Steps that work on
// each channel alone are folded into tables; saturation and hue need the whole pixel and are
// computed between them. An automatic contrast centre takes an extra pass.
void AdjustColorsUnsafe(TIEBitmap& source, TIEBitmap& dest, const TIEColorAdjustParams& p,
                        int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        const std::atomic<bool>* abort) {
    if (source.PixelFormat() != ie24RGB || dest.PixelFormat() != ie24RGB)
        return;
    if (!ClipInclusive(source, dest, x1, y1, x2, y2))
        return;
    const bool same = &source == &dest;
    // The arrays run blue, green, red, like TRGB's bytes. Brightness adds to each channel's own
    // shift: 200 and 100 together are limited to 255.
    const std::array<int32_t, 3> offset = {std::clamp(p.brightness + p.blue, -255, 255),
                                           std::clamp(p.brightness + p.green, -255, 255),
                                           std::clamp(p.brightness + p.red, -255, 255)};
    const bool offsets = offset[0] != 0 || offset[1] != 0 || offset[2] != 0;
    bool todo = offsets;
    int64_t factor = 65536;
    std::array<int32_t, 3> centre = {p.centreBlue, p.centreGreen, p.centreRed};
    const bool contrast = p.contrast != 0;
    if (contrast) {
        factor = IEContrastFactor(p.contrast);
        // Contrast acts on values already shifted, so a fixed centre must shift too: centre 100
        // with offset 20 becomes 120. A -1 in any of the three leaves all of them unshifted.
        if (centre[0] != -1 && centre[1] != -1 && centre[2] != -1)
            for (size_t c = 0; c < 3; ++c)
                centre[c] = ClampToByte(centre[c] + offset[c]);
        todo = true;
    }
    const bool saturation = p.saturation != 0;
    // -100 gives factor 0 (grey), 0 gives 1 (unchanged) and 100 gives 2.
    const double satFactor = (p.saturation + 100) / 100.0;
    const bool hue = p.hue != 0;
    // Degrees become a fraction of a full turn, the unit of the hue in the HSL conversions.
    const double hueShift = p.hue / 360.0;
    const bool gamma = p.gamma != 1.0;
    TIEGammaTable gammaTable;
    if (gamma)
        BuildGammaTable(p.gamma, gammaTable);
    todo = todo || saturation || hue || gamma;

    // Without any adjustment a separate target still has to receive the pixels; when both are the
    // same bitmap nothing is left to do.
    if (!todo) {
        if (!same)
            for (int32_t y = y1; y <= y2; ++y)
                std::memcpy(dest.Row<TRGB>(y) + x1, source.Row<TRGB>(y) + x1,
                            size_t(x2 - x1 + 1) * 3);
        return;
    }
    // The skip rectangle is inclusive on all sides. If its right edge lies left of its left edge,
    // or its bottom above its top, no pixel is skipped.
    auto skipped = [&](int32_t x, int32_t y) {
        return !(x < p.skipX1 || x > p.skipX2 || y < p.skipY1 || y > p.skipY2);
    };
    // Writes f(row of `from`) into dest's row, leaving the skip rectangle alone. Rows are copied
    // first, as images paged from files hold one row at a time.
    auto pass = [&](TIEBitmap& from, auto&& perPixel) {
        // Each row has its own buffer, which keeps concurrent rows apart and also allows `from`
        // and dest to be the same bitmap.
        return ForRows(from, dest, y1, y2, abort, [&](int32_t y) {
            std::vector<TRGB> in(size_t(x2 - x1 + 1));
            std::memcpy(in.data(), from.Row<TRGB>(y) + x1, in.size() * 3);
            TRGB* out = dest.Row<TRGB>(y);
            for (int32_t x = x1; x <= x2; ++x)
                if (!skipped(x, y))
                    out[x] = perPixel(in[size_t(x - x1)]);
        });
    };

    bool applyOffsets = offsets;
    TIEBitmap* from = &source;
    if (contrast && p.centreRed < 0) {
        // Automatic centre: the offsets first, then the centre from the source's average.
        std::array<std::array<uint8_t, 256>, 3> lut{};
        for (size_t c = 0; c < 3; ++c)
            for (int32_t v = 0; v < 256; ++v)
                lut[c][size_t(v)] = ClampToByte(v + offset[c]);
        // After an abort dest is incomplete, so the second pass must not build on it.
        if (!pass(source, [&](TRGB q) { return TRGB{lut[0][q.b], lut[1][q.g], lut[2][q.r]}; }))
            return;
        int32_t r = 0, g = 0, b = 0;
        GetAverageRGB(source, r, g, b);
        centre = {b, g, r};
        // dest already contains the shifted pixels. The second pass therefore reads from it and
        // leaves the offsets out of its tables, or they would count twice.
        applyOffsets = false;
        from = &dest;
    }
    // Offsets, contrast and gamma act on each channel alone: one table per channel, with the
    // saturation and hue steps in between when they are on.
    std::array<std::array<uint8_t, 256>, 3> before{}, after{};
    // Works out each step once for the 256 possible values instead of once per pixel. Without
    // gamma the second table maps each value to itself.
    for (size_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 256; ++v) {
            int32_t x = v;
            if (applyOffsets)
                x = ClampToByte(x + offset[c]);
            if (contrast)
                x = ContrastChannel(x, centre[c], factor);
            before[c][size_t(v)] = uint8_t(x);
            after[c][size_t(v)] = gamma ? gammaTable[size_t(v)] : uint8_t(v);
        }
    const bool middle = saturation || hue;
    // With nothing in between, the two tables merge into one lookup: if before maps 100 to 120 and
    // after maps 120 to 130, before now maps 100 to 130. Overwriting is possible in place because
    // each entry is read only for itself.
    if (!middle) {
        for (size_t c = 0; c < 3; ++c)
            for (size_t v = 0; v < 256; ++v)
                before[c][v] = after[c][before[c][v]];
    }
    pass(*from, [&](TRGB q) {
        TRGB o{before[0][q.b], before[1][q.g], before[2][q.r]};
        if (!middle)
            return o;
        if (saturation) {
            // Moves each channel away from or towards the pixel's luma. For red 200, green 100,
            // blue 50 the luma is 124.5; with factor 2 red becomes 275.5, clamped to 255, and blue
            // -24.5, clamped to 0. Greys do not change.
            const double y = 0.3 * o.r + 0.59 * o.g + 0.11 * o.b;
            auto sat = [&](uint8_t c) {
                return ClampToByte(int32_t(std::nearbyint((c - y) * satFactor + y)));
            };
            o = TRGB{sat(o.b), sat(o.g), sat(o.r)};
        }
        if (hue) {
            double h, s, l;
            // Note the opposite argument orders: RGBToHSL yields hue, saturation, lightness, while
            // HSLToRGB takes lightness, saturation, hue.
            RGBToHSL(o, h, s, l);
            HSLToRGB(o, l, s, h + hueShift);
        }
        return TRGB{after[0][o.b], after[1][o.g], after[2][o.r]};
    });
}

} // namespace

void AdjustColors(TIEBitmap& source, TIEBitmap& dest, const TIEColorAdjustParams& params,
                  int32_t x1, int32_t y1, int32_t x2, int32_t y2, const std::atomic<bool>* abort) {
    // Exceptions from workers arrive here too, since IERunChunks raises them again on the calling
    // thread. None reaches the caller, who gets no sign of the failure.
    try {
        AdjustColorsUnsafe(source, dest, params, x1, y1, x2, y2, abort);
    } catch (...) {
        // The adjustment window calls this for every preview; a failure leaves the preview as it
        // was.
    }
}

// Works in place with x2 and y2 exclusive. The centres are used as given: a negative one does not
// ask for the average here, unlike in AdjustColors.
void ContrastBitmap(TIEBitmap& bitmap, int32_t contrast, int32_t centreRed, int32_t centreGreen,
                    int32_t centreBlue, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    void* Sender, const TIEProgressEvent& OnProgress) {
    if (bitmap.PixelFormat() != ie24RGB || !ClipExclusive(bitmap, x1, y1, x2, y2))
        return;
    const int64_t factor = IEContrastFactor(contrast);
    const TRowProgress progress{Sender, OnProgress, y2 - y1};
    for (int32_t y = y1; y < y2; ++y) {
        TRGB* row = bitmap.Row<TRGB>(y);
        for (int32_t x = x1; x < x2; ++x)
            row[x] = TRGB{ContrastChannel(row[x].b, centreBlue, factor),
                          ContrastChannel(row[x].g, centreGreen, factor),
                          ContrastChannel(row[x].r, centreRed, factor)};
        progress.Report(y - y1 + 1);
    }
}

// The blending code's conversions, on the pixel's blue, green, red bytes.
void RGBToHSL(const TRGB& pixel, double& hue, double& saturation, double& lightness) {
    // The byte pointer selects the other overload, so this does not call itself.
    orbipix::RGBToHSL(reinterpret_cast<const uint8_t*>(&pixel), hue, saturation, lightness);
}

// Hue is in turns, and one turn is added or removed, which covers -1 to 2. The result rises from
// m1 to m2 over the first sixth, stays at m2 until one half, falls back until two thirds and is m1
// for the rest. With m1 = 0.2 and m2 = 0.8, hue 1/12 gives 0.5.
double HueToChannel(double hue, double m1, double m2) {
    if (hue < 0)
        hue += 1;
    else if (hue > 1)
        hue -= 1;
    if (6 * hue < 1)
        return m1 + (m2 - m1) * 6 * hue;
    if (2 * hue < 1)
        return m2;
    if (3 * hue < 2)
        return m1 + (m2 - m1) * (2.0 / 3 - hue) * 6;
    return m1;
}

void HSLToRGB(TRGB& pixel, double lightness, double saturation, double hue) {
    orbipix::HSLToRGB(reinterpret_cast<uint8_t*>(&pixel), lightness, saturation, hue);
}

// Hue is in degrees, saturation and value run from 0 to 99. One turn is corrected and the rest
// clamped: 400 becomes 40 and -30 becomes 330, but 800 becomes 440 and then 359.
void HSVToRGB(TRGB& pixel, int32_t hue, int32_t saturation, int32_t value) {
    if (hue < 0)
        hue += 360;
    if (hue > 359)
        hue -= 360;
    hue = std::clamp(hue, 0, 359);
    saturation = std::clamp(saturation, 0, 99);
    value = std::clamp(value, 0, 99);
    int32_t r, g, b;
    if (saturation == 0) {
        r = g = b = value;
    } else {
        // Integer arithmetic on the 0..99 scale, where 5940 is 99 * 60. Hue 90 with saturation and
        // value 99 gives sector 1, f = 30, pp = 0 and q = 99 - 49 = 50, hence red 50, green 99,
        // blue 0.
        const int32_t f = hue % 60, sector = hue / 60, sv = value * saturation;
        const int32_t pp = value - sv / 99;
        const int32_t q = value - sv * f / 5940;
        const int32_t t = value - sv * (60 - f) / 5940;
        const int32_t v = value;
        switch (sector) {
        case 0:
            r = v, g = t, b = pp;
            break;
        case 1:
            r = q, g = v, b = pp;
            break;
        case 2:
            r = pp, g = v, b = t;
            break;
        case 3:
            r = pp, g = q, b = v;
            break;
        case 4:
            r = t, g = pp, b = v;
            break;
        // Only sector 5 gets here, as hue is at most 359.
        default:
            r = v, g = pp, b = q;
            break;
        }
    }
    // Stretches 0..99 to 0..255 as the last step: 99 becomes 255 and 50 becomes 129.
    auto scale = [](int32_t c) { return ClampToByte(int32_t(std::nearbyint(c / 99.0 * 255))); };
    pixel = MakeRGBTriple(scale(r), scale(g), scale(b));
}

} // namespace orbipix
