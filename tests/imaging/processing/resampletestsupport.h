// Small images for the resampling tests: filled from seeds or given pixel by pixel, and read back
// as plain bytes (three per pixel for ie24RGB, one for 8-bit, 0/1 per pixel for ie1g).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix::test {

inline int BytesPerSample(TIEPixelFormat format) {
    return format == ie24RGB ? 3 : 1;
}

// Noise with flat areas and hard edges, so that both overshoot and plain averages show.
inline std::unique_ptr<TIEBitmap> NoiseImage(int32_t w, int32_t h, TIEPixelFormat format,
                                             uint32_t seed, int64_t memoryThreshold = -1) {
    auto b = std::make_unique<TIEBitmap>();
    if (memoryThreshold >= 0)
        b->SetMemoryThreshold(memoryThreshold);
    b->Allocate(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->Scanline(y);
        for (int32_t x = 0; x < w * BytesPerSample(format); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 24;
            const uint8_t v = r < 64 ? 0 : r < 128 ? 255 : uint8_t(r);
            if (format == ie1g)
                SetRowBit(row, x, v > 127);
            else
                row[x] = v;
        }
    }
    return b;
}

inline std::unique_ptr<TIEBitmap> FromBytes(int32_t w, int32_t h, TIEPixelFormat format,
                                            const std::vector<uint8_t>& bytes) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    const int n = BytesPerSample(format);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->Scanline(y);
        for (int32_t x = 0; x < w * n; ++x) {
            const uint8_t v = bytes[size_t(y) * w * n + x];
            if (format == ie1g)
                SetRowBit(row, x, v != 0);
            else
                row[x] = v;
        }
    }
    return b;
}

// The bytes of grey ie24RGB pixels: each value repeated over blue, green and red.
inline std::vector<uint8_t> Grey(const std::vector<uint8_t>& values) {
    // Indexed writes: GCC 12 at -O2 misreads an insert into a vector of known size as an
    // overflow.
    std::vector<uint8_t> out(values.size() * 3);
    for (size_t i = 0; i < values.size(); ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = values[i];
    return out;
}

inline std::vector<uint8_t> Bytes(TIEBaseBitmap& b) {
    const int32_t w = b.Width(), h = b.Height();
    const TIEPixelFormat format = b.PixelFormat();
    const int n = BytesPerSample(format);
    std::vector<uint8_t> out;
    out.reserve(size_t(w) * h * n);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = b.Scanline(y);
        for (int32_t x = 0; x < w * n; ++x)
            out.push_back(format == ie1g ? uint8_t(TestRowBit(row, x)) : row[x]);
    }
    return out;
}

} // namespace orbipix::test
