// Colour reduction for GIF frames: fixed palettes, colour lookups, an octree quantizer and
// error-diffusion ditherers that turn a true-colour picture into palette indexes. Pure
// functions of their input; safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>

#include "imaging/gifanim/gifimage.h"

namespace orbipix {

// A picture of palette indexes, rows top to bottom.
struct TReducedPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Indexes;
    std::vector<uint8_t> Palette; // red, green, blue per entry
    bool Empty() const { return Indexes.empty(); }
};

// Maps a colour to a palette index and gives back that entry's colour.
class TColorLookup {
public:
    virtual ~TColorLookup() = default;
    virtual int32_t MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                               int32_t& outB) = 0;
    virtual int32_t ColorCount() const = 0;
};

// The 216-colour cube: level = (value + 3) div 51 per component.
class TNetscapeColorLookup : public TColorLookup {
public:
    int32_t MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                       int32_t& outB) override;
    int32_t ColorCount() const override { return 216; }
};

class TGrayScaleLookup : public TColorLookup {
public:
    int32_t MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                       int32_t& outB) override;
    int32_t ColorCount() const override { return 256; }
};

class TMonochromeLookup : public TColorLookup {
public:
    int32_t MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                       int32_t& outB) override;
    int32_t ColorCount() const override { return 2; }
};

// Nearest entry of a palette (least squared distance, the first of equals).
class TSlowColorLookup : public TColorLookup {
public:
    explicit TSlowColorLookup(std::vector<uint8_t> palette);
    int32_t MatchColor(int32_t r, int32_t g, int32_t b, int32_t& outR, int32_t& outG,
                       int32_t& outB) override;
    int32_t ColorCount() const override { return int32_t(palette_.size() / 3); }

private:
    std::vector<uint8_t> palette_;
    std::vector<int32_t> cache_; // 15-bit colour key -> index + 1, for exact colours seen
    std::vector<uint32_t> cacheKey_;
};

// Fixed palettes.
std::vector<uint8_t> WebSafePalette();
std::vector<uint8_t> Gray256Palette();
std::vector<uint8_t> BlackWhitePalette();
std::vector<uint8_t> SystemGrayPalette();

// The octree quantizer: at most `maxColors` colours of the pixels added, in tree order.
class TColorQuantizer {
public:
    TColorQuantizer(int32_t maxColors, int32_t colorBits);
    ~TColorQuantizer();
    void AddColor(uint8_t r, uint8_t g, uint8_t b);
    std::vector<uint8_t> ColorTable() const;

private:
    struct TOctreeNode;
    void Reduce();
    std::unique_ptr<TOctreeNode> root_;
    int32_t leafCount_ = 0;
    int32_t maxColors_;
    int32_t colorBits_;
    TOctreeNode* reducible_[9] = {};
};

// A palette quantized from the picture.
std::vector<uint8_t> QuantizedPalette(const QImage& picture, int32_t colors, int32_t colorBits);

// Reduces the picture (any format; read as 24 bits) to palette indexes by the reduction and the
// dither kind. crNone, the system palettes (crSystem20, crHalftone256, crOptimizedWithSystem),
// crGivenPalette without a palette and out-of-range values give an empty result.
TReducedPicture ReduceToPalette(const QImage& picture, TGIFColorReduction reduction,
                                TGIFDitherKind dither, int32_t reductionBits = 8,
                                const std::vector<uint8_t>& givenPalette = {});

} // namespace orbipix
