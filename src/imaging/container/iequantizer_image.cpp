/*
 * Builds a palette of at most 256 colours from a bitmap and maps single colours to palette
 * indexes. The constructor chooses one of several sources: the exact colours, a box quantizer, the
 * image's own palette or evenly spaced greys. RGBToIndex later recognises that choice by the
 * members the constructor left set, so both must test for the same state.
 */
#include <algorithm>

#include "imaging/container/iequantizer.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

TIEQuantizer::TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t capacity, int32_t colours,
                           int32_t quality, int32_t method) {
    // The caller's palette needs room for this many entries, since they are all zeroed next, even
    // if fewer colours turn up.
    colourCount_ = std::clamp(colours, 1, 256);
    std::fill(palette, palette + colourCount_, TRGB{});
    isGrey_ = bitmap.IsGrayscale();
    const TIEPixelFormat format = bitmap.PixelFormat();
    const int32_t width = bitmap.Width(), height = bitmap.Height();

    if (!isGrey_ && format == ie24RGB) {
        exactColours_ = std::make_unique<TIEExactColours>(colourCount_);
        bool few = true;
        // Stops at the first pixel that Add refuses, so an image with many colours is seldom
        // scanned whole.
        for (int32_t y = 0; y < height && few; ++y) {
            const uint8_t* p = bitmap.Scanline(y);
            for (int32_t x = 0; x < width && few; ++x, p += 3)
                few = exactColours_->Add(p);
        }
        if (few) {
            paletteCount_ = exactColours_->Count();
            for (int32_t i = 0; i < paletteCount_; ++i) {
                const uint32_t c = exactColours_->Colour(i);
                palette[i] = TRGB{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
            }
            return;
        }
        // RGBToIndex asks exactColours_ first, so a half-filled table left here would hide the
        // engine.
        exactColours_.reset();
        method_ = 1;
        engine_ = std::make_unique<TIEBoxQuantizer>(
            uint32_t(width), uint32_t(height), colourCount_,
            [&bitmap](uint32_t y) { return bitmap.Scanline(int32_t(y)); }, width > 1 && height > 1,
            reinterpret_cast<uint8_t*>(palette));
        paletteCount_ = engine_->BoxCount();
        return;
    }
    if (format == ie8p) {
        isPaletteImage_ = true;
        imagePaletteLength_ = bitmap.GetPaletteLength();
        imagePalette_ = std::make_unique<TIEExactColours>(imagePaletteLength_);
        for (int32_t i = 0; i < imagePaletteLength_; ++i) {
            const TRGB c = bitmap.GetPaletteColor(i);
            imagePalette_->Add(&c.b);
        }
        paletteCount_ = std::min(colourCount_, imagePaletteLength_);
        for (int32_t i = 0; i < paletteCount_; ++i)
            palette[i] = bitmap.GetPaletteColor(i);
    } else if (isGrey_) {
        paletteCount_ = colourCount_;
        for (int32_t i = 0; i < colourCount_; ++i) {
            // With 16 colours entry 3 is 256 / 16 * 3 = 48, and RGBToIndex takes 48 back to 48 *
            // 16 / 256 = 3.
            const uint8_t v = uint8_t(int32_t(256.0 / colourCount_ * i));
            palette[i] = TRGB{v, v, v};
        }
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::RGBToIndex(const TRGB& colour) const {
    if (exactColours_)
        return exactColours_->IndexOf(&colour.b);
    if (isGrey_)
        return colour.r * colourCount_ / 256;
    if (engine_)
        return engine_->Index(&colour.b);
    if (isPaletteImage_) {
        const int32_t i = imagePalette_->IndexOf(&colour.b);
        return i < 0 ? imagePaletteLength_ : i;
    }
    return 0;
}

} // namespace orbipix
