/*
 * Turns bitmaps into rows of palette indexes or of single bits, and holds helpers that blend alpha
 * onto white and scale by nearest pixel. The two row classes work in two phases: the constructor
 * scans the bitmap and fixes the palette, then Row converts one row at a time against it. The
 * bitmap must therefore stay unchanged until the last Row. Row reuses the buffer bgr_, so calls on
 * one object must not overlap.
 */
#include "imaging/io/bmpfilt_palette.h"

#include <cstring>

#include "imaging/io/bmpfilt_common.h"

namespace orbipix::bmpfilt {

namespace {

uint32_t Key(const TRGB& c) {
    return static_cast<uint32_t>(c.b) | static_cast<uint32_t>(c.g) << 8 |
           static_cast<uint32_t>(c.r) << 16;
}

// The weights add up to 100, so equal channels keep their value and white gives 255.
int32_t Grey(const TRGB& c) {
    return (30 * c.r + 59 * c.g + 11 * c.b) / 100;
}

// Levels per channel of the uniform cube: 6 x 7 x 6 = 252 colours, or 2 x 3 x 2 = 12.
void CubeLevels(int32_t colours, int& r, int& g, int& b) {
    // Any count below 252 gets the 12-colour cube, so 16 colours leave four entries unused.
    if (colours >= 252) {
        r = 6;
        g = 7;
        b = 6;
    } else {
        r = 2;
        g = 3;
        b = 2;
    }
}

// Rounds to the nearest level: with 6 levels, 25 gives 252 / 255 = 0 and 26 gives 257 / 255 = 1.
uint8_t Level(int v, int levels) {
    return static_cast<uint8_t>((v * (levels - 1) + 127) / 255);
}

} // namespace

// Returns nullptr when there is nothing to blend, and also when the copy cannot be allocated.
std::unique_ptr<TIEBitmap> FlattenedOnWhite(TIEBitmap& source) {
    if (source.PixelFormat() != ie24RGB || !source.HasAlphaChannel())
        return nullptr;
    TIEBitmap* alpha = source.GetAlphaChannel();
    const int32_t h = source.Height();
    bool transparent = false;
    // Looks at every third row and the last one: for 8 rows these are 0, 3, 6 and 7. They alone
    // decide whether a copy is made.
    for (int32_t y = 0; y < h && !transparent; y = (y + 3 < h || y == h - 1) ? y + 3 : h - 1) {
        const uint8_t* a = alpha->GetScanline(y);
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
        const auto* src = reinterpret_cast<const TRGB*>(source.GetScanline(y));
        auto* dst = reinterpret_cast<TRGB*>(copy->GetScanline(y));
        const uint8_t* a = alpha->GetScanline(y);
        for (int32_t x = 0; x < source.Width(); ++x) {
            auto blend = [&](uint8_t c) {
                // Adding 255 before the division keeps both ends exact: for c = 0, alpha 255 gives
                // 255 - 65280 / 256 = 0 and alpha 0 gives 255 - 0 = 255.
                return static_cast<uint8_t>(255 - (a[x] * (255 - c) + 255) / 256);
            };
            dst[x] = TRGB{blend(src[x].b), blend(src[x].g), blend(src[x].r)};
        }
    }
    return copy;
}

std::unique_ptr<TIEBitmap> ResampleNearest(TIEBitmap& source, int32_t width, int32_t height) {
    const int32_t sw = source.Width(), sh = source.Height();
    if (sw < 1 || sh < 1)
        return nullptr;
    const bool bilevel = source.PixelFormat() == ie1g;
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(width, height, bilevel ? ie1g : ie24RGB))
        return nullptr;
    // The bilevel branch below only sets bits, so the rows must start at zero.
    out->Fill(0);
    std::vector<TRGB> bgr(static_cast<size_t>(sw));
    TIEBitmap* alpha = source.HasAlphaChannel() ? source.GetAlphaChannel() : nullptr;
    TIEBitmap* outAlpha = alpha != nullptr ? out->GetAlphaChannel() : nullptr;
    for (int32_t y = 0; y < height; ++y) {
        // Rounds down, so 10 rows scaled to 4 read rows 0, 2, 5 and 7. The 64-bit product keeps
        // large sizes from overflowing.
        const int32_t sy = static_cast<int32_t>(int64_t{y} * sh / height);
        const uint8_t* src = source.GetScanline(sy);
        uint8_t* dst = out->GetScanline(y);
        if (!bilevel)
            RowToBGR(source, sy, bgr.data());
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = static_cast<int32_t>(int64_t{x} * sw / width);
            if (bilevel) {
                if ((src[sx >> 3] & (0x80 >> (sx & 7))) != 0)
                    dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                reinterpret_cast<TRGB*>(dst)[x] = bgr[static_cast<size_t>(sx)];
            }
        }
        if (alpha != nullptr) {
            const uint8_t* a = alpha->GetScanline(sy);
            uint8_t* oa = outAlpha->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                oa[x] = a[static_cast<int32_t>(int64_t{x} * sw / width)];
        }
    }
    return out;
}

// Tries three ways in turn: the bitmap's own indexes, its exact colours, then a uniform cube. The
// cube needs room for at least 12 colours, and an index of one byte allows at most 256.
TExactOrCubeIndexes::TExactOrCubeIndexes(TIEBitmap& bitmap, int32_t colours)
    : bitmap_(bitmap), colours_(colours), bgr_(static_cast<size_t>(bitmap.Width())) {
    palette_.assign(static_cast<size_t>(colours), TRGB{});
    if (bitmap.PixelFormat() == ie8p) {
        // Indexes that fit the palette size are kept as they are.
        bool fits = true;
        for (int32_t y = 0; y < bitmap.Height() && fits; ++y) {
            const uint8_t* row = bitmap.GetScanline(y);
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                if (row[x] >= colours) {
                    fits = false;
                    break;
                }
        }
        if (fits) {
            keepIndexes_ = true;
            for (int32_t i = 0; i < colours; ++i)
                palette_[static_cast<size_t>(i)] = bitmap.GetPaletteColor(i);
            return;
        }
    }
    exact_ = true;
    for (int32_t y = 0; y < bitmap.Height() && exact_; ++y) {
        RowToBGR(bitmap, y, bgr_.data());
        for (const TRGB& c : bgr_) {
            if (lookup_.count(Key(c)) != 0)
                continue;
            // With 16 colours, the seventeenth distinct one ends the exact case.
            if (static_cast<int32_t>(lookup_.size()) >= colours) {
                exact_ = false;
                break;
            }
            palette_[lookup_.size()] = c;
            // The size is read before the insertion, so the index matches the palette entry just
            // filled.
            lookup_.emplace(Key(c), static_cast<uint8_t>(lookup_.size()));
        }
    }
    if (exact_)
        return;
    int lr = 0, lg = 0, lb = 0;
    CubeLevels(colours, lr, lg, lb);
    palette_.assign(static_cast<size_t>(colours), TRGB{});
    // Index uses the same order, with blue running fastest. In the larger cube, levels 5, 6, 5
    // land on (5 * 7 + 6) * 6 + 5 = 251, the last entry.
    for (int r = 0; r < lr; ++r)
        for (int g = 0; g < lg; ++g)
            for (int b = 0; b < lb; ++b)
                palette_[static_cast<size_t>((r * lg + g) * lb + b)] =
                    TRGB{static_cast<uint8_t>(b * 255 / (lb - 1)),
                         static_cast<uint8_t>(g * 255 / (lg - 1)),
                         static_cast<uint8_t>(r * 255 / (lr - 1))};
}

uint8_t TExactOrCubeIndexes::Index(const TRGB& c) const {
    if (exact_) {
        const auto it = lookup_.find(Key(c));
        return it != lookup_.end() ? it->second : 0;
    }
    // In the larger cube, red 255, green 128 and blue 0 have levels 5, 3 and 0, which gives (5 * 7
    // + 3) * 6 + 0 = 228.
    int lr = 0, lg = 0, lb = 0;
    CubeLevels(colours_, lr, lg, lb);
    return static_cast<uint8_t>((Level(c.r, lr) * lg + Level(c.g, lg)) * lb + Level(c.b, lb));
}

void TExactOrCubeIndexes::Row(int32_t y, uint8_t* indexes) {
    if (keepIndexes_) {
        std::memcpy(indexes, bitmap_.GetScanline(y), static_cast<size_t>(bitmap_.Width()));
        return;
    }
    RowToBGR(bitmap_, y, bgr_.data());
    for (size_t x = 0; x < bgr_.size(); ++x)
        indexes[x] = Index(bgr_[x]);
}

TBilevelRows::TBilevelRows(TIEBitmap& bitmap)
    : bitmap_(bitmap), bgr_(static_cast<size_t>(bitmap.Width())) {
    palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (bitmap.PixelFormat() == ie1g)
        return;
    std::vector<TRGB> found;
    // Stops at the third distinct colour, as the code below needs to know only whether there are
    // exactly two.
    for (int32_t y = 0; y < bitmap.Height() && found.size() <= 2; ++y) {
        RowToBGR(bitmap, y, bgr_.data());
        for (const TRGB& c : bgr_) {
            if (found.empty() || (!(found[0] == c) && (found.size() < 2 || !(found[1] == c))))
                found.push_back(c);
            if (found.size() > 2)
                break;
        }
    }
    if (found.size() != 2)
        return;
    twoColours_ = true;
    auto luma = [](const TRGB& c) { return 0.21 * c.r + 0.71 * c.g + 0.08 * c.b; };
    // Index 0 goes to the darker colour, as in the default black and white palette.
    if (luma(found[1]) < luma(found[0]))
        std::swap(found[0], found[1]);
    palette_ = found;
}

void TBilevelRows::Row(int32_t y, uint8_t* out) {
    const int32_t w = bitmap_.Width();
    if (bitmap_.PixelFormat() == ie1g) {
        std::memcpy(out, bitmap_.GetScanline(y), static_cast<size_t>((w + 7) / 8));
        return;
    }
    // From here on bits are only set, so the caller must pass out zeroed. Pixel 10, for example,
    // sets 0x20 in byte 1.
    RowToBGR(bitmap_, y, bgr_.data());
    for (int32_t x = 0; x < w; ++x) {
        const TRGB& c = bgr_[static_cast<size_t>(x)];
        // With one colour or more than two, a grey of 128 or above becomes white.
        const bool one = twoColours_ ? c == palette_[1] : Grey(c) >= 128;
        if (one)
            out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

} // namespace orbipix::bmpfilt
