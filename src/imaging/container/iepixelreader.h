// Reads the pixels of one row of any pixel format as the values the other formats take from
// it: the pixel format conversion, the threshold and the averages share these rules so that a
// pixel means the same everywhere. Instantiated once per format; no per-pixel format test.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "imaging/container/ieconvert.h"
#include "imaging/container/ieutils.h"

namespace orbipix::pixel {

inline uint8_t Grey(const TRGB& c) {
    return uint8_t((c.r * GreyWeightRed + c.g * GreyWeightGreen + c.b * GreyWeightBlue) / 100);
}
// Rec. 709 luma of 8-bit channels widened to 16 bits.
inline uint16_t Grey16(const TRGB& c) {
    return uint16_t((212u * (c.r * 257u) + 713u * (c.g * 257u) + 75u * (c.b * 257u)) / 1000u);
}
inline float GreyF(const TRGB& c) {
    return float((0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255);
}
// A float sample scaled and truncated; values outside 0..1 (and NaN) are held to the range
// instead of wrapping around.
inline uint8_t FloatTo8(float v) {
    const double s = double(v) * 255;
    return s >= 255 ? 255 : (s > 0 ? uint8_t(s) : 0);
}
inline uint16_t FloatTo16(float v) {
    const double s = double(v) * 65535;
    return s >= 65535 ? 65535 : (s > 0 ? uint16_t(s) : 0);
}

// A 256-entry copy of an image's palette, zero beyond its length.
inline std::array<TRGB, 256> PaletteOf(TIEBitmap& bitmap) {
    std::array<TRGB, 256> palette{};
    const int32_t n = std::min(bitmap.GetPaletteLength(), 256);
    for (int32_t i = 0; i < n; ++i)
        palette[size_t(i)] = bitmap.GetPaletteColor(i);
    return palette;
}

template <TIEPixelFormat F>
struct Reader {
    const uint8_t* row;
    const TRGB* palette; // ie8p only

    bool Bit(int32_t x) const { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
    template <class T>
    const T& At(int32_t x) const {
        return reinterpret_cast<const T*>(row)[x];
    }

    // The ie24RGB value of the pixel.
    TRGB RGB8(int32_t x) const {
        if constexpr (F == ie1g) {
            const uint8_t v = Bit(x) ? 255 : 0;
            return {v, v, v};
        } else if constexpr (F == ie8p) {
            return palette[row[x]];
        } else if constexpr (F == ie8g) {
            return {row[x], row[x], row[x]};
        } else if constexpr (F == ie16g) {
            const uint8_t v = uint8_t(At<uint16_t>(x) >> 8);
            return {v, v, v};
        } else if constexpr (F == ie24RGB) {
            return At<TRGB>(x);
        } else if constexpr (F == ie32f) {
            const uint8_t v = FloatTo8(At<float>(x));
            return {v, v, v};
        } else if constexpr (F == ieCMYK) {
            return CMYKToRGB(At<TCMYK>(x));
        } else if constexpr (F == ieRGB48) {
            const TRGB48& p = At<TRGB48>(x);
            return {uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
        } else {
            return {};
        }
    }
    // The ie8g value.
    uint8_t Grey8(int32_t x) const {
        if constexpr (F == ie8g)
            return row[x];
        else if constexpr (F == ie1g || F == ie16g || F == ie32f)
            return RGB8(x).r;
        else
            return Grey(RGB8(x));
    }
    // The ie16g value.
    uint16_t Grey16(int32_t x) const {
        if constexpr (F == ie1g) {
            return Bit(x) ? 65535 : 0;
        } else if constexpr (F == ie8g) {
            return uint16_t(row[x] * 257);
        } else if constexpr (F == ie16g) {
            return At<uint16_t>(x);
        } else if constexpr (F == ie32f) {
            return FloatTo16(At<float>(x));
        } else if constexpr (F == ieRGB48) {
            const TRGB48& p = At<TRGB48>(x);
            return uint16_t((212u * p.r + 713u * p.g + 75u * p.b) / 1000u);
        } else {
            return pixel::Grey16(RGB8(x));
        }
    }
    // The ie32f value.
    float GreyF(int32_t x) const {
        if constexpr (F == ie1g) {
            return Bit(x) ? 1.0f : 0.0f;
        } else if constexpr (F == ie8g) {
            return float(row[x] / 255.0);
        } else if constexpr (F == ie16g) {
            return float(At<uint16_t>(x) / 65535.0);
        } else if constexpr (F == ie32f) {
            return At<float>(x);
        } else if constexpr (F == ieRGB48) {
            const TRGB48& p = At<TRGB48>(x);
            return float(
                (0.2126 * (p.r / 256.0) + 0.7152 * (p.g / 256.0) + 0.0722 * (p.b / 256.0)) / 255);
        } else {
            return pixel::GreyF(RGB8(x));
        }
    }
    // The ieRGB48 value.
    TRGB48 RGB16(int32_t x) const {
        if constexpr (F == ie16g) {
            const uint16_t v = At<uint16_t>(x);
            return {v, v, v};
        } else if constexpr (F == ie32f) {
            const uint16_t v = FloatTo16(At<float>(x));
            return {v, v, v};
        } else if constexpr (F == ieRGB48) {
            return At<TRGB48>(x);
        } else {
            const TRGB c = RGB8(x);
            return {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
        }
    }
};

} // namespace orbipix::pixel
