// What the writers of the bmpfilt unit need of an image beyond its rows: copies in another pixel
// format or size, rows of palette indexes, and rows of bits. Each works from an image of any
// pixel format and never changes it.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "imaging/container/iequantizer.h"
#include "imaging/container/ieutils.h"

namespace orbipix::bmpfilt {

// A copy of the image converted to the format by the container's conversion, with the alpha
// channel.
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelFormat format);

// A copy of an ie24RGB image whose alpha channel holds transparency, blended onto white and
// without alpha; null when the image has none (then it is written as it is).
std::unique_ptr<TIEBitmap> FlattenedOnWhite(TIEBitmap& source);

// A copy of the image at an icon's size, with the alpha channel: an ie1g image stays ie1g and
// takes the nearest pixel; any other becomes ie24RGB scaled with the fast linear filter of the
// installed resamplers (the nearest pixel while none is installed). Null when it cannot be
// allocated.
std::unique_ptr<TIEBitmap> ResampleForIcon(TIEBitmap& source, int32_t width, int32_t height);

// The image as indexes into a palette of at most `colours` entries: an ie8p image whose indexes
// all fit keeps them and its palette; any other image goes through the quantizer, in 24 bits.
class TIndexedRows {
public:
    TIndexedRows(TIEBitmap& bitmap, int32_t colours);
    // The palette, `colours` entries.
    const std::vector<TRGB>& Palette() const { return palette_; }
    void Row(int32_t y, uint8_t* indexes);
    // The index of a colour, always inside the palette.
    uint8_t Index(const TRGB& c) const;

private:
    TIEBitmap* source_;
    std::unique_ptr<TIEBitmap> converted_;
    int32_t colours_;
    bool keepIndexes_ = false;
    std::vector<TRGB> palette_;
    std::unique_ptr<TIEQuantizer> quantizer_;
    std::vector<TRGB> bgr_;
};

// The image as 1-bit rows: an ie1g image as it stands with the palette black, white; an image of
// exactly two colours with them (the darker by 0.21 R + 0.71 G + 0.08 B first); any other image
// through a copy converted to ie1g, with the palette black, white.
class TBilevelRows {
public:
    explicit TBilevelRows(TIEBitmap& bitmap);
    const std::vector<TRGB>& Palette() const { return palette_; }
    // Packs row y, most significant bit first, into out (which the caller has zeroed).
    void Row(int32_t y, uint8_t* out);

private:
    TIEBitmap* source_;
    std::unique_ptr<TIEBitmap> converted_;
    bool twoColours_ = false;
    std::vector<TRGB> palette_;
    std::vector<TRGB> bgr_;
};

} // namespace orbipix::bmpfilt
