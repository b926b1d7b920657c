// Rows of palette indexes and of bits for the writers of the bmpfilt unit, from an image of any
// of the formats the writers take (ie1g, ie8p, ie8g, ie24RGB). These are the writers' own simple
// means until the container's quantizer, resamplers and bilevel conversion are in this build:
// exact colours or a uniform cube, the nearest pixel, a grey threshold.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "imaging/container/ieutils.h"

namespace orbipix::bmpfilt {

// A copy of an ie24RGB image whose alpha channel holds transparency, blended onto white and
// without alpha; null when the image has none (then it is written as it is).
std::unique_ptr<TIEBitmap> FlattenedOnWhite(TIEBitmap& source);

// A copy of the image at another size, each pixel the nearest source pixel (no filtering), as
// ie1g for an ie1g image and ie24RGB otherwise, with the alpha channel; null when it cannot be
// allocated.
std::unique_ptr<TIEBitmap> ResampleNearest(TIEBitmap& source, int32_t width, int32_t height);

// The image as indexes into a palette of at most `colours` entries: an ie8p image whose indexes
// fit keeps its palette; an image of no more distinct colours than that gets them exactly;
// any other image is mapped to a uniform colour cube (not a quantizer: no colour is chosen for
// the image).
class TExactOrCubeIndexes {
public:
    TExactOrCubeIndexes(TIEBitmap& bitmap, int32_t colours);
    // The palette, `colours` entries.
    const std::vector<TRGB>& Palette() const { return palette_; }
    void Row(int32_t y, uint8_t* indexes);
    // The index of a colour.
    uint8_t Index(const TRGB& c) const;

private:
    TIEBitmap& bitmap_;
    int32_t colours_;
    bool keepIndexes_ = false;
    bool exact_ = false;
    std::vector<TRGB> palette_;
    std::unordered_map<uint32_t, uint8_t> lookup_;
    std::vector<TRGB> bgr_;
};

// The image as 1-bit rows: an ie1g image as it stands with the palette black, white; an image of
// exactly two colours with them (the darker first); any other image through grey (30 R + 59 G +
// 11 B) / 100 with a threshold at 128.
class TBilevelRows {
public:
    explicit TBilevelRows(TIEBitmap& bitmap);
    const std::vector<TRGB>& Palette() const { return palette_; }
    // Packs row y, most significant bit first, into out (which the caller has zeroed).
    void Row(int32_t y, uint8_t* out);

private:
    TIEBitmap& bitmap_;
    bool twoColours_ = false;
    std::vector<TRGB> palette_;
    std::vector<TRGB> bgr_;
};

} // namespace orbipix::bmpfilt
