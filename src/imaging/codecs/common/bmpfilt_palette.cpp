/*
 * Turns an image into the forms a file writer needs: converted, flattened or resized copies, rows
 * of palette indexes, and rows of bits. The two row classes do their analysis in the constructor,
 * which settles the palette and whether rows come from the caller's bitmap or from a converted
 * copy the object owns; Row then translates one row at a time under that decision. Without a copy
 * they hold a plain pointer to the caller's bitmap, which must outlive them and stay unchanged.
 * Row may use a scratch line kept in the object, so calls on one object must not overlap.
 */
#include "imaging/codecs/common/bmpfilt_palette.h"

#include <algorithm>
#include <cstring>

#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/container/ieresamplehooks.h"

namespace orbipix::bmpfilt {

std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelFormat format) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&source);
    copy->ConvertToPixelFormat(format);
    return copy;
}

std::unique_ptr<TIEBitmap> FlattenedOnWhite(TIEBitmap& source) {
    if (source.PixelFormat() != ie24RGB || !source.HasAlphaChannel())
        return nullptr;
    TIEBitmap* alpha = source.GetAlphaChannel();
    const int32_t h = source.Height();
    bool transparent = false;
    for (int32_t y = 0; y < h && !transparent; y = (y + 3 < h || y == h - 1) ? y + 3 : h - 1) {
        const uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < source.Width(); ++x)
            if (a[x] < 255) {
                transparent = true;
                break;
            }
        if (y == h - 1)
            break;
    }
    if (!transparent)
        return nullptr;
    auto copy = std::make_unique<TIEBitmap>();
    if (!copy->Allocate(source.Width(), h, ie24RGB))
        return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const TRGB*>(source.Scanline(y));
        auto* dst = reinterpret_cast<TRGB*>(copy->Scanline(y));
        const uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < source.Width(); ++x) {
            // Scales the distance from white, so alpha 0 gives 255 and alpha 255 gives c back. The
            // + 255 is what keeps opaque pixels exact: c = 100 gives (255 * 155 + 255) / 256 = 155
            // and so 100, while without it the quotient would be 154 and the result 101.
            auto blend = [&](uint8_t c) {
                return static_cast<uint8_t>(255 - (a[x] * (255 - c) + 255) / 256);
            };
            dst[x] = TRGB{blend(src[x].b), blend(src[x].g), blend(src[x].r)};
        }
    }
    return copy;
}

std::unique_ptr<TIEBitmap> ResampleForIcon(TIEBitmap& source, int32_t width, int32_t height) {
    const int32_t sw = source.Width(), sh = source.Height();
    if (sw < 1 || sh < 1)
        return nullptr;
    const bool bilevel = source.PixelFormat() == ie1g;
    std::unique_ptr<TIEBitmap> converted;
    if (!bilevel && source.PixelFormat() != ie24RGB)
        converted = ConvertedCopy(source, ie24RGB);
    TIEBitmap& from = converted ? *converted : source;
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(width, height, bilevel ? ie1g : ie24RGB))
        return nullptr;
    TIEBitmap* alpha = from.HasAlphaChannel() ? from.GetAlphaChannel() : nullptr;
    if (sw == width && sh == height) {
        out->Assign(&from);
        return out;
    }
    // An ie1g image skips the filter even when resamplers are installed, since blended values do
    // not fit in one bit.
    if (!bilevel && IEResampleHooks().Installed()) {
        IEResampleHooks().ResampleWithFilter(from, *out, rfFastLinear);
        if (alpha != nullptr)
            IEResampleHooks().ResampleGrayChannel(*alpha, *out->GetAlphaChannel(), rfFastLinear);
        return out;
    }
    // The bilevel branch below only sets bits, so the target must start out as zeros.
    out->Fill(0);
    TIEBitmap* outAlpha = alpha != nullptr ? out->GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        // The 64-bit product cannot overflow, and dividing last keeps the result below the source
        // size: from 100 rows to 32, the last row reads 31 * 100 / 32 = 96.
        const int32_t sy = static_cast<int32_t>(int64_t{y} * sh / height);
        const uint8_t* src = from.Scanline(sy);
        uint8_t* dst = out->Scanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = static_cast<int32_t>(int64_t{x} * sw / width);
            if (!bilevel)
                reinterpret_cast<TRGB*>(dst)[x] = reinterpret_cast<const TRGB*>(src)[sx];
            else if ((src[sx >> 3] & (0x80 >> (sx & 7))) != 0)
                dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
        if (alpha != nullptr) {
            const uint8_t* a = alpha->Scanline(sy);
            uint8_t* oa = outAlpha->Scanline(y);
            for (int32_t x = 0; x < width; ++x)
                oa[x] = a[static_cast<int32_t>(int64_t{x} * sw / width)];
        }
    }
    return out;
}

TIndexedRows::TIndexedRows(TIEBitmap& bitmap, int32_t colours)
    : source_(&bitmap), colours_(colours), bgr_(static_cast<size_t>(bitmap.Width())) {
    // Gets its full size first, because the quantizer below receives a bare pointer to the entries
    // along with their count.
    palette_.assign(static_cast<size_t>(colours), TRGB{});
    if (bitmap.PixelFormat() == ie8p) {
        // Indexes that all fit the palette size are kept as they are.
        bool fits = true;
        // One index outside the palette sends the whole image to the quantizer. With 255 colours,
        // an image that uses index 255 is quantized, which leaves entry 255 to a caller that
        // reserves it for transparency.
        for (int32_t y = 0; y < bitmap.Height() && fits; ++y) {
            const uint8_t* row = bitmap.Scanline(y);
            for (int32_t x = 0; x < bitmap.Width() && fits; ++x)
                fits = row[x] < colours;
        }
        if (fits) {
            keepIndexes_ = true;
            for (int32_t i = 0; i < colours; ++i)
                palette_[static_cast<size_t>(i)] = bitmap.GetPaletteColor(i);
            return;
        }
    }
    if (bitmap.PixelFormat() != ie24RGB) {
        converted_ = ConvertedCopy(bitmap, ie24RGB);
        source_ = converted_.get();
    }
    quantizer_ = std::make_unique<TIEQuantizer>(*source_, palette_.data(), colours, colours, -1, 0);
}

uint8_t TIndexedRows::Index(const TRGB& c) const {
    if (!quantizer_)
        return 0;
    // The clamp keeps the result a valid position in palette_, whatever the quantizer answers.
    return static_cast<uint8_t>(std::clamp(quantizer_->RGBToIndex(c), 0, colours_ - 1));
}

void TIndexedRows::Row(int32_t y, uint8_t* indexes) {
    if (keepIndexes_) {
        std::memcpy(indexes, source_->Scanline(y), static_cast<size_t>(source_->Width()));
        return;
    }
    RowToBGR(*source_, y, bgr_.data());
    for (size_t x = 0; x < bgr_.size(); ++x)
        indexes[x] = Index(bgr_[x]);
}

TBilevelRows::TBilevelRows(TIEBitmap& bitmap)
    : source_(&bitmap), bgr_(static_cast<size_t>(bitmap.Width())) {
    palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (bitmap.PixelFormat() == ie1g)
        return;
    // Collects distinct colours in order of appearance and gives up at the third. An image of a
    // single colour does not count as two and goes through the ie1g conversion as well.
    std::vector<TRGB> found;
    for (int32_t y = 0; y < bitmap.Height() && found.size() <= 2; ++y) {
        RowToBGR(bitmap, y, bgr_.data());
        for (const TRGB& c : bgr_) {
            if (found.empty() || (!(found[0] == c) && (found.size() < 2 || !(found[1] == c))))
                found.push_back(c);
            if (found.size() > 2)
                break;
        }
    }
    if (found.size() == 2) {
        twoColours_ = true;
        auto luma = [](const TRGB& c) { return 0.21 * c.r + 0.71 * c.g + 0.08 * c.b; };
        // Puts the darker colour at index 0, as black is in the default palette. Red weighs 0.21 *
        // 255 = 53.55 and blue 0.08 * 255 = 20.4, so blue comes first; on a tie the order of
        // appearance stays.
        if (luma(found[1]) < luma(found[0]))
            std::swap(found[0], found[1]);
        palette_ = found;
        return;
    }
    converted_ = ConvertedCopy(bitmap, ie1g);
    source_ = converted_.get();
}

// The ie1g path overwrites the packed bytes, 2 of them for a width of 10. The two-colour path only
// ORs in the bits of pixels equal to palette_[1], so anything left in out would show up as extra
// pixels.
void TBilevelRows::Row(int32_t y, uint8_t* out) {
    const int32_t w = source_->Width();
    if (!twoColours_) {
        std::memcpy(out, source_->Scanline(y), static_cast<size_t>((w + 7) / 8));
        return;
    }
    RowToBGR(*source_, y, bgr_.data());
    for (int32_t x = 0; x < w; ++x)
        if (bgr_[static_cast<size_t>(x)] == palette_[1])
            out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

} // namespace orbipix::bmpfilt
