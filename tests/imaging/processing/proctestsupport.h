// Images for the processing tests: random pixels of any format, the pixel bytes of an image
// without row padding, and single pixels, so that results compare exactly.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix::test {

constexpr TIEPixelFormat kAllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48};

inline int32_t PixelSize(TIEPixelFormat f) {
    return IEBitsPerPixel(f) / 8;
}

// Random pixels and palettes. Floats are k / 256: 1 - v is exact for them, where a float below 0.5
// with bits finer than 2^-24 cannot survive a negative (1 - v has no room for them).
inline std::unique_ptr<TIEBitmap> RandomImage(int32_t w, int32_t h, TIEPixelFormat format,
                                              uint32_t seed, int64_t memoryThreshold = -1) {
    auto b = std::make_unique<TIEBitmap>();
    if (memoryThreshold >= 0)
        b->SetMemoryThreshold(memoryThreshold);
    b->Allocate(w, h, format);
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    if (format == ie8p)
        for (int32_t i = 0; i < 256; ++i)
            b->SetPaletteColor(i, TRGB{next(), next(), next()});
    for (int32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row(size_t(b->RowLen()));
        if (format == ie1g) {
            for (int32_t x = 0; x < w; ++x)
                SetRowBit(row.data(), x, (next() & 1) != 0);
        } else if (format == ie32f) {
            for (int32_t x = 0; x < w; ++x) {
                const float v = next() / 256.0f;
                std::memcpy(row.data() + 4 * x, &v, 4);
            }
        } else {
            for (int32_t i = 0; i < w * PixelSize(format); ++i)
                row[size_t(i)] = next();
        }
        std::memcpy(b->Scanline(y), row.data(), row.size());
    }
    return b;
}

// One pixel's bytes (a bit as 0 or 1).
inline std::vector<uint8_t> PixelAt(TIEBitmap& b, int32_t x, int32_t y) {
    const uint8_t* row = b.Scanline(y);
    if (b.PixelFormat() == ie1g)
        return {uint8_t(TestRowBit(row, x))};
    const int32_t n = PixelSize(b.PixelFormat());
    return std::vector<uint8_t>(row + size_t(x) * n, row + size_t(x + 1) * n);
}

// Every pixel's bytes, rows top to bottom, without padding.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const auto p = PixelAt(b, x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

} // namespace orbipix::test
