// Copies between images without converting the pixel format and scaled copies with alpha.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/container/iehelpers.h"
#include "imaging/container/iepixelreader.h"
#include "imaging/container/ieresamplehooks.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

// Moves pixel rectangles between bitmaps: plain copies, alpha merges and scaled drawing. The
// rectangle copies first go through ClipCopy, so their row loops need no bounds tests.
// StretchRectWithAlpha uses the shared hooks object when a filter is asked for, the size changes
// and the hooks are installed; it resamples into a temporary bitmap, then calls itself unfiltered
// to place the result. Without hooks it falls back to nearest-neighbour stepping. StretchNearest
// instead fills a whole target bitmap in the source's own format.
TIEResampleHooks& IEResampleHooks() {
    static TIEResampleHooks hooks;
    return hooks;
}

namespace {

// Integer division gives 0 for a format of less than 8 bits per pixel, so bit-packed rows need a
// path that doesn't use this value.
int32_t BytesPerPixel(TIEPixelFormat f) {
    return IEBitsPerPixel(f) / 8;
}

// The part of a w x h rectangle at (srcx, srcy) of a source of sw x sh that lands inside a
// destination of dw x dh at (dstx, dsty); false when nothing does.
bool ClipCopy(int32_t& srcx, int32_t& srcy, int32_t& dstx, int32_t& dsty, int32_t& w, int32_t& h,
              int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    // Clips one axis, moving the opposite start by the same amount so that pixels stay paired.
    // With s = -5, d = -3, n = 20 the first step gives s = -2, d = 0, n = 17 and the second s = 0,
    // d = 2, n = 15. The destination must go first, because its shift can bring a negative source
    // start back into range.
    const auto axis = [](int32_t& s, int32_t& d, int32_t& n, int32_t sLimit, int32_t dLimit) {
        if (d < 0) {
            s -= d;
            n += d;
            d = 0;
        }
        if (s < 0) {
            d -= s;
            n += s;
            s = 0;
        }
        n = std::min({n, sLimit - s, dLimit - d});
        return n > 0;
    };
    return axis(srcx, dstx, w, sw, dw) && axis(srcy, dsty, h, sh, dh);
}

} // namespace

// ---- Rectangle copies ----

void TIEBitmap::CopyRectTo(TIEBitmap& dest, int32_t srcx, int32_t srcy, int32_t dstx, int32_t dsty,
                           int32_t width, int32_t height) {
    if (!ClipCopy(srcx, srcy, dstx, dsty, width, height, Width(), Height(), dest.Width(),
                  dest.Height()))
        return;
    const TIEPixelFormat s = PixelFormat(), d = dest.PixelFormat();
    // Besides equal formats, the one accepted pair is 1-bit to 24-bit; any other mix leaves the
    // destination untouched.
    const bool bits = s == ie1g && d == ie1g, expand = s == ie1g && d == ie24RGB;
    if (!bits && !expand && (s != d || s == ieNull))
        return;
    const int32_t pixelBytes = BytesPerPixel(s);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = Scanline(srcy + i);
        uint8_t* dst = dest.Scanline(dsty + i);
        if (bits) {
            // The fourth argument is the number of source row bytes from the one holding srcx
            // onwards: for srcx = 19 that byte is number 2, so RowLen() - 2.
            CopyBitRun(dst, src, dstx, RowLen() - srcx / 8, width, srcx);
        } else if (expand) {
            auto* out = reinterpret_cast<TRGB*>(dst) + dstx;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t v = TestRowBit(src, srcx + x) ? 255 : 0;
                out[x] = TRGB{v, v, v};
            }
        } else {
            // The two runs can overlap when a bitmap is copied onto itself, which memcpy would not
            // allow.
            std::memmove(dst + size_t(dstx) * pixelBytes, src + size_t(srcx) * pixelBytes,
                         size_t(width) * pixelBytes);
        }
    }
}

void TIEBitmap::MergeAlphaRect(TIEBitmap& dest, int32_t srcx, int32_t srcy, int32_t dstx,
                               int32_t dsty, int32_t width, int32_t height) {
    TIEBitmap* from = GetAlphaChannel();
    TIEBitmap* to = dest.GetAlphaChannel();
    if (!from || !to ||
        !ClipCopy(srcx, srcy, dstx, dsty, width, height, Width(), Height(), dest.Width(),
                  dest.Height()))
        return;
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* src = from->Scanline(srcy + i) + srcx;
        uint8_t* dst = to->Scanline(dsty + i) + dstx;
        // The larger value wins, so merging never makes a destination pixel more transparent: 120
        // merged onto 200 leaves 200.
        for (int32_t x = 0; x < width; ++x)
            dst[x] = std::max(dst[x], src[x]);
    }
    // StretchRectWithAlpha ignores the alpha values of a source whose Full flag is set, so the
    // flag must go for the merged values to count.
    to->SetFull(false);
}

// ---- Scaled copy with alpha ----

void TIEBitmap::StretchRectWithAlpha(TIEBitmap& dest, int32_t dstx, int32_t dsty, int32_t dstwidth,
                                     int32_t dstheight, int32_t srcx, int32_t srcy,
                                     int32_t srcwidth, int32_t srcheight, TResampleFilter filter,
                                     int32_t opacity) {
    try {
        const TIEPixelFormat format = PixelFormat();
        if ((format != ie1g && format != ie24RGB) || dest.PixelFormat() != ie24RGB ||
            dstwidth < 1 || dstheight < 1 || srcwidth < 1 || srcheight < 1)
            return;
        if (filter != rfNone && (dstwidth != srcwidth || dstheight != srcheight) &&
            IEResampleHooks().Installed()) {
            TIEBitmap scaled;
            // Only the width decides here. The source corners are passed inclusively: srcx = 10
            // with srcwidth = 100 ends at column 109.
            if (dstwidth <= srcwidth && format == ie1g && !HasAlphaChannel()) {
                scaled.Allocate(dstwidth, dstheight, ie24RGB);
                IEResampleHooks().ResampleBWToGray(*this, srcx, srcy, srcx + srcwidth - 1,
                                                   srcy + srcheight - 1, scaled);
            } else {
                // The part keeps the requested size even where the rectangle leaves the source,
                // since CopyRectTo clips and shifts: srcx = -5 lands at column 5. The scale
                // therefore stays right.
                TIEBitmap part(srcwidth, srcheight, format);
                CopyRectTo(part, srcx, srcy, 0, 0, srcwidth, srcheight);
                const bool projection = filter == rfProjectBW || filter == rfProjectWB;
                scaled.Allocate(dstwidth, dstheight, format == ie1g && projection ? ie1g : ie24RGB);
                if (format == ie24RGB)
                    IEResampleHooks().ResampleWithFilter(part, scaled, filter);
                else
                    IEResampleHooks().ResampleBWBitmap(part, scaled, filter);
                // Alpha is cut and resampled with the same rectangle and filter as the colours, so
                // both stay aligned. The Full flag is carried over because the final pass tests it
                // on the scaled bitmap.
                if (HasAlphaChannel()) {
                    TIEBitmap alphaPart(srcwidth, srcheight, ie8g);
                    GetAlphaChannel()->CopyRectTo(alphaPart, srcx, srcy, 0, 0, srcwidth, srcheight);
                    IEResampleHooks().ResampleGrayChannel(alphaPart, *scaled.GetAlphaChannel(),
                                                          filter);
                    scaled.GetAlphaChannel()->SetFull(GetAlphaChannel()->Full());
                }
            }
            // rfNone keeps this call from resampling again, so the recursion is one level deep.
            // Opacity is applied only here, hence once.
            scaled.StretchRectWithAlpha(dest, dstx, dsty, dstwidth, dstheight, 0, 0, dstwidth,
                                        dstheight, rfNone, opacity);
            return;
        }

        // Steps are fixed point with 14 fraction bits, 16384 being one source pixel. Drawing 100
        // pixels as 300 gives 5461, and the last column maps to 299 * 5461 >> 14 = 99. Truncating
        // the step keeps the mapping from running past the source rectangle.
        const int64_t ystep = int64_t(double(srcheight) / dstheight * 16384);
        const int64_t xstep = int64_t(double(srcwidth) / dstwidth * 16384);
        // Both ranges are inclusive and cut to the destination, so the row and column loops can
        // write without further destination checks.
        const int32_t c0 = std::max(dstx, 0), c1 = std::min(dstx + dstwidth, dest.Width()) - 1;
        const int32_t r0 = std::max(dsty, 0), r1 = std::min(dsty + dstheight, dest.Height()) - 1;
        if (c0 > c1 || r0 > r1)
            return;
        // Source columns and rows of the destination's; those outside the source draw nothing.
        std::vector<int32_t> cols(size_t(c1 - c0 + 1));
        // Offsets count from the unclipped dstx, so cutting the left edge doesn't shift the
        // picture: with dstx = -20 and a step of 8192, column 0 reads source column srcx + 10.
        for (int32_t c = c0; c <= c1; ++c)
            cols[size_t(c - c0)] = srcx + int32_t(((c - dstx) * xstep) >> 14);
        const auto inside = [this](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < Width() && y < Height();
        };
        const bool sourceAlpha = HasAlphaChannel() && !GetAlphaChannel()->Full();
        TIEBitmap* destAlpha = dest.GetAlphaChannel();
        const bool whole = xstep == 16384 && ystep == 16384;
        for (int32_t r = r0; r <= r1; ++r) {
            const int32_t sy = srcy + int32_t(((r - dsty) * ystep) >> 14);
            uint8_t* da = destAlpha->Scanline(r);
            if (sy < 0 || sy >= Height())
                continue;
            if (sourceAlpha) {
                const uint8_t* sa = GetAlphaChannel()->Scanline(sy);
                for (int32_t c = c0; c <= c1; ++c) {
                    const int32_t sx = cols[size_t(c - c0)];
                    if (!inside(sx, sy))
                        continue;
                    const int32_t v = sa[sx];
                    // Alpha is replaced, not blended with the old value. Opacity 128 with a source
                    // value of 200 stores 128 * 200 / 256 = 100; opacity 255 is handled apart
                    // because dividing by 256 would lower every nonzero value by one.
                    da[c] = uint8_t(opacity == 255 ? v : std::min(opacity, opacity * v / 256));
                }
            } else {
                std::memset(da + c0, uint8_t(opacity), size_t(c1 - c0 + 1));
            }
            const uint8_t* src = Scanline(sy);
            auto* out = reinterpret_cast<TRGB*>(dest.Scanline(r));
            // At unit step the source columns are consecutive, so testing the first and last
            // proves the whole run is inside. The alpha row is already written by now, so the row
            // can end here.
            if (format == ie24RGB && whole && inside(cols[0], sy) &&
                inside(cols[size_t(c1 - c0)], sy)) {
                std::memcpy(out + c0, src + size_t(cols[0]) * 3, size_t(c1 - c0 + 1) * 3);
                continue;
            }
            // The pixel reader is a template argument, which keeps the format test out of the
            // pixel loop.
            const auto copyRow = [&](auto colour) {
                for (int32_t c = c0; c <= c1; ++c) {
                    const int32_t sx = cols[size_t(c - c0)];
                    if (inside(sx, sy))
                        out[c] = colour(sx);
                }
            };
            if (format == ie24RGB)
                copyRow([src](int32_t sx) { return reinterpret_cast<const TRGB*>(src)[sx]; });
            else
                copyRow([src](int32_t sx) {
                    const uint8_t v = TestRowBit(src, sx) ? 255 : 0;
                    return TRGB{v, v, v};
                });
        }
        destAlpha->SetFull(false);
    } catch (...) {
        // Drawing never fails.
    }
}

TIEBitmap* StretchNearest(TIEBitmap* source, TIEBitmap* target, void* sender,
                          const TIEProgressEvent& onProgress) {
    const int32_t w = source->Width(), h = source->Height();
    const int32_t tw = target->Width(), th = target->Height();
    const TIEPixelFormat format = source->PixelFormat();
    if (w < 1 || h < 1 || tw < 1 || th < 1 || format == ieNull)
        return target;
    if (target->PixelFormat() != format && !target->Allocate(tw, th, format))
        return target;
    source->CopyPaletteTo(target);
    // The file buffer reads a mapping in only with iedRead and writes it back only with iedWrite,
    // so the modes must suit each side's use. The early returns above come before the change and
    // have nothing to restore.
    const TIEDataAccess sourceAccess = source->Access, targetAccess = target->Access;
    source->Access = iedRead;
    target->Access = iedWrite;
    std::vector<int32_t> cols(static_cast<size_t>(tw));
    // Maps each target column once for all rows: 3 columns stretched to 7 give 0, 0, 0, 1, 1, 2,
    // 2. The cap at w - 1 guards against floating-point rounding.
    for (int32_t j = 0; j < tw; ++j)
        cols[size_t(j)] = std::min(int32_t(double(w) / tw * j), w - 1);
    const int32_t pixelBytes = BytesPerPixel(format);
    for (int32_t l = 0; l < th; ++l) {
        const int32_t sy = std::min(int32_t(double(h) / th * l), h - 1);
        const uint8_t* src = source->Scanline(sy);
        uint8_t* dst = target->Scanline(l);
        if (format == ie1g) {
            // Only set bits are written below, so the row must start out as zeros.
            std::memset(dst, 0, size_t(target->RowLen()));
            for (int32_t j = 0; j < tw; ++j)
                if (TestRowBit(src, cols[size_t(j)]))
                    SetRowBit(dst, j, true);
        } else {
            for (int32_t j = 0; j < tw; ++j)
                std::memcpy(dst + size_t(j) * pixelBytes,
                            src + size_t(cols[size_t(j)]) * pixelBytes, size_t(pixelBytes));
        }
        // The added 0.5 keeps the figure below 100: the last of 200 rows reports 99.
        if (onProgress)
            onProgress(sender, int32_t(l * 100 / (th + 0.5)));
    }
    source->Access = sourceAccess;
    target->Access = targetAccess;
    return target;
}

} // namespace orbipix
