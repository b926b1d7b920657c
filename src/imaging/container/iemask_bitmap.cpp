// The selection applied to images: copying through the mask and the mask as alpha channel.
#include <algorithm>
#include <cstring>

#include "imaging/container/iehelpers.h"
#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

namespace {

// Box pixels of the mask with their source and destination positions inside both images.
template <class Fn>
void ForBoxRows(const TIEMask& m, TIEBitmap& dest, TIEBitmap& source, bool sourceAtBox,
                bool destAtBox, Fn&& row) {
    // Each image is either full size, where a pixel sits at its mask position, or holds just the
    // box, where it sits at the mask position minus the box corner. With the box starting at x 40,
    // mask column 45 is column 5 of an image at the box and column 45 of a full one.
    const int32_t sx = sourceAtBox ? m.X1() : 0, sy = sourceAtBox ? m.Y1() : 0;
    const int32_t tx = destAtBox ? m.X1() : 0, ty = destAtBox ? m.Y1() : 0;
    // Columns whose source and destination pixels both exist.
    const int32_t x1 = std::max({m.X1(), sx, tx});
    // The limits are inclusive and in mask coordinates: a source 20 wide at box corner 40 ends at
    // 20 - 1 + 40 = 59. A box reaching past either image is cut here, so the row callbacks index
    // without checks of their own.
    const int32_t x2 = std::min({m.X2(), source.Width() - 1 + sx, dest.Width() - 1 + tx});
    const int32_t y1 = std::max({m.Y1(), sy, ty});
    const int32_t y2 = std::min({m.Y2(), source.Height() - 1 + sy, dest.Height() - 1 + ty});
    // When no column is left after clipping, no row is visited, so the callback does not get a
    // reversed range.
    for (int32_t y = y1; y <= y2 && x1 <= x2; ++y)
        row(y, x1, x2, y - sy, y - ty, sx, tx);
}

} // namespace

// Pixels are copied only between equal formats, but the alpha step at the end runs whatever the
// two formats are.
void TIEMask::CopyBitmapThroughMask(TIEBitmap& dest, TIEBitmap& source, bool copyAlpha,
                                    bool sourceAtBox, bool destAtBox) const {
    if (IsEmpty() || !bits_ || (x2_ < x1_ && y2_ < y1_))
        return;
    const TIEPixelFormat format = source.PixelFormat();
    if (format == dest.PixelFormat() && format != ieNull) {
        // The run-time format becomes a compile-time constant, so the pixel size and the format
        // branches are settled outside the pixel loop.
        IEDispatchFormat(format, [&](auto f) {
            constexpr TIEPixelFormat F = decltype(f)::Format;
            constexpr int32_t bytes = IEBitsPerPixel(F) / 8;
            ForBoxRows(*this, dest, source, sourceAtBox, destAtBox,
                       [&](int32_t y, int32_t x1, int32_t x2, int32_t srow, int32_t drow,
                           int32_t sx, int32_t tx) {
                           const uint8_t* m = Row(y);
                           const uint8_t* s = source.Scanline(srow);
                           uint8_t* d = dest.Scanline(drow);
                           for (int32_t x = x1; x <= x2; ++x) {
                               const int32_t degree =
                                   bitsPerPixel_ == 1 ? (Selected(m, x) ? 255 : 0) : m[x];
                               if (degree == 0)
                                   continue;
                               // One-bit pixels share bytes, so they move bit by bit, and any
                               // non-zero degree copies the bit whole.
                               if constexpr (F == ie1g) {
                                   SetRowBit(d, x - tx, TestRowBit(s, x - sx));
                               } else if (bitsPerPixel_ == 1) {
                                   std::memcpy(d + (x - tx) * bytes, s + (x - sx) * bytes, bytes);
                               } else if constexpr (F == ie24RGB || F == ie8g || F == ie8p) {
                                   // Blend by the degree of selection.
                                   uint8_t* dp = d + (x - tx) * bytes;
                                   const uint8_t* sp = s + (x - sx) * bytes;
                                   // From 100 towards 200 at degree 128 the result is 100 + ((100
                                   // * 128) >> 8) = 150. The difference can be negative, which the
                                   // signed arithmetic carries.
                                   for (int32_t k = 0; k < bytes; ++k)
                                       dp[k] = uint8_t(dp[k] + (((sp[k] - dp[k]) * degree) >> 8));
                               }
                           }
                       });
        });
    }
    if (copyAlpha)
        IEMaskToAlpha(*this, dest, source, sourceAtBox, destAtBox);
}

// Only the clipped box rows are written; alpha outside them stays as GetAlphaChannel delivers it.
void IEMaskToAlpha(const TIEMask& mask, TIEBitmap& dest, TIEBitmap& source, bool sourceAtBox,
                   bool destAtBox) {
    if (mask.IsEmpty() || !mask.bits_ || dest.IsAlpha())
        return;
    TIEBitmap* destAlpha = dest.GetAlphaChannel();
    TIEBitmap* sourceAlpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
    ForBoxRows(
        mask, dest, source, sourceAtBox, destAtBox,
        [&](int32_t y, int32_t x1, int32_t x2, int32_t srow, int32_t drow, int32_t sx, int32_t tx) {
            const uint8_t* m = mask.Row(y);
            // A source without an alpha channel counts as opaque, 255 for each pixel.
            const uint8_t* s = sourceAlpha ? sourceAlpha->Scanline(srow) : nullptr;
            uint8_t* d = destAlpha->Scanline(drow);
            for (int32_t x = x1; x <= x2; ++x) {
                const int32_t degree =
                    mask.bitsPerPixel_ == 1 ? (mask.Selected(m, x) ? 255 : 0) : m[x];
                const int32_t a = s ? s[x - sx] : 255;
                // Source alpha 200 under degree 128 gives 128, and alpha 50 under degree 255 stays
                // 50.
                d[x - tx] = uint8_t(degree == 0 ? 0 : std::min(a, degree));
            }
        });
    // Values below 255 may have been stored, so the channel can no longer pass for fully opaque.
    destAlpha->SetFull(false);
}

} // namespace orbipix

namespace orbipix {

// Without a mask the bitmap keeps its size and is filled with 255. A mask that has no bits yet
// reports 0 bits per pixel and changes nothing.
void TIEBitmap::CopyFromTIEMask(const TIEMask* mask) {
    if (mask == nullptr) {
        Fill(255);
        return;
    }
    if (mask->BitsPerPixel() != 1 && mask->BitsPerPixel() != 8)
        return;
    if (!Allocate(mask->Width(), mask->Height(), mask->BitsPerPixel() == 1 ? ie1g : ie8g))
        return;
    // The two row lengths may be padded differently, so the shorter one bounds the copy.
    const size_t bytes = size_t(std::min<int64_t>(RowLen(), mask->RowLength()));
    for (int32_t y = 0; y < Height(); ++y)
        std::memcpy(Scanline(y), mask->Scanline(y), bytes);
    SetFull(mask->Full());
}

void TIEBitmap::CopyToTIEMask(TIEMask& mask) {
    if (PixelFormat() != ie1g && PixelFormat() != ie8g)
        return;
    mask.AllocateBits(Width(), Height(), PixelFormat() == ie1g ? 1 : 8);
    const size_t bytes = size_t(std::min<int64_t>(RowLen(), mask.RowLength()));
    for (int32_t y = 0; y < Height(); ++y)
        std::memcpy(mask.Scanline(y), Scanline(y), bytes);
    // The box follows the pixels, or the mask would pass for empty.
    mask.SyncRect();
    // AllocateBits has reset the flag, so it is carried over after that call.
    mask.SetFull(Full());
}

} // namespace orbipix
