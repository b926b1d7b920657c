// The colour quantizer: reduces an image to a palette of a requested number of colours and
// maps colours to palette indexes. Palettes are arrays of 3-byte entries blue, green, red.
// Image sizes are 32-bit and pixel counts 64-bit, so images beyond 65,535 pixels a side work.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

// Distinct colours in order of first appearance, looked up by hashing (a linear search per
// pixel would cost up to 256 comparisons).
class TIEExactColours {
public:
    explicit TIEExactColours(int32_t capacity);
    // Adds a colour (blue, green, red); false when it is new and the table is full.
    bool Add(const uint8_t* bgr);
    // Position of the colour, -1 when absent.
    int32_t IndexOf(const uint8_t* bgr) const;
    int32_t Count() const { return int32_t(colours_.size()); }
    uint32_t Colour(int32_t i) const { return colours_[i]; } // blue in the low byte

private:
    int32_t Slot(uint32_t key) const;

    int32_t capacity_;
    std::vector<uint32_t> colours_;
    std::vector<int32_t> table_; // index + 1 into colours_, 0 = empty slot
};

// Variance-based box splitting on a 32 x 32 x 32 histogram of 5-bit channels.
class TIEBoxQuantizer {
public:
    // Row y of the image as blue, green, red bytes.
    using RowSource = std::function<const uint8_t*(uint32_t y)>;

    // Builds up to `colours` (1..256) boxes and writes their colours to palette entries
    // 0 .. BoxCount() - 1. With `refine` each entry becomes the exact mean colour of its pixels.
    TIEBoxQuantizer(uint32_t width, uint32_t height, int32_t colours, const RowSource& rows,
                    bool refine, uint8_t* palette);

    int32_t BoxCount() const { return boxCount_; }
    uint8_t Index(const uint8_t* bgr) const {
        return cellToIndex_[Cell(bgr[2] >> 3, bgr[1] >> 3, bgr[0] >> 3)];
    }

private:
    struct Box {
        double variance = 0;
        double mean[3] = {0, 0, 0}; // red, green, blue in cell units 0..31
        int64_t count = 0;
        int64_t hist[3][32] = {};
        int32_t lo[3] = {0, 0, 0};
        int32_t hi[3] = {32, 32, 32};
    };
    static int32_t Cell(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

    void Statistics(Box& box) const;
    bool SplitAlong(const Box& p, int channel, Box& lower, Box& upper) const;
    bool Split(int32_t c, int32_t n);

    std::vector<int64_t> histogram_;
    std::vector<Box> boxes_;
    std::vector<uint8_t> cellToIndex_;
    uint32_t width_, height_;
    int64_t pixelCount_;
    int32_t colours_;
    int32_t boxCount_ = 0;
};

// Chooses by the image: grey images get an even grey ramp, palette images keep their palette,
// true-colour images with few enough colours get exactly those, all others go through the box
// quantizer. The bitmap is read only while the quantizer is created.
class TIEQuantizer {
public:
    // Fills `palette` (room for `colours` entries, 1..256) with the colours to use; entries the
    // quantizer has no colour for are zero. `capacity`, `quality` and `method` are not used.
    TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t capacity, int32_t colours,
                 int32_t quality, int32_t method);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // The palette index of a colour: its position among the exact colours (-1 when absent), the
    // grey ramp step, the box of its histogram cell, or for a palette image its first equal
    // entry (the palette length when none is equal).
    int32_t RGBToIndex(const TRGB& colour) const;

    int32_t Method() const { return method_; }
    bool IsGrey() const { return isGrey_; }
    int32_t ColourCount() const { return colourCount_; }
    // How many palette entries carry a colour.
    int32_t PaletteCount() const { return paletteCount_; }

private:
    int32_t method_ = 0;
    std::unique_ptr<TIEBoxQuantizer> engine_;
    bool isGrey_ = false;
    std::unique_ptr<TIEExactColours> exactColours_;
    // Entries of a palette image, searched by RGBToIndex.
    std::unique_ptr<TIEExactColours> imagePalette_;
    int32_t imagePaletteLength_ = 0;
    bool isPaletteImage_ = false;
    int32_t colourCount_ = 0;
    int32_t paletteCount_ = 0;
};

} // namespace orbipix
