// What the filter tests share: images as plain arrays of samples for the reference computations,
// and runs of a routine under a given number of band workers.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"

namespace orbipix::test {

// The samples of an 8-bit image (1 or 3 per pixel), rows without padding.
struct TPlain {
    int32_t w = 0, h = 0, c = 1;
    std::vector<int32_t> v;
    int32_t& At(int32_t x, int32_t y, int32_t ch) { return v[size_t((y * w + x) * c + ch)]; }
    int32_t At(int32_t x, int32_t y, int32_t ch) const { return v[size_t((y * w + x) * c + ch)]; }
};

inline TPlain PlainOf(TIEBitmap& b) {
    TPlain p{b.Width(), b.Height(), b.PixelFormat() == ie24RGB ? 3 : 1, {}};
    for (int32_t y = 0; y < p.h; ++y)
        for (int32_t i = 0; i < p.w * p.c; ++i)
            p.v.push_back(b.Scanline(y)[i]);
    return p;
}

inline void StorePlain(const TPlain& p, TIEBitmap& b) {
    for (int32_t y = 0; y < p.h; ++y)
        for (int32_t i = 0; i < p.w * p.c; ++i)
            b.Scanline(y)[i] = uint8_t(p.v[size_t(y * p.w * p.c + i)]);
}

// Runs work with IEWorkerCount set to n.
inline void WithWorkers(int32_t n, const std::function<void()>& work) {
    const int32_t saved = IEWorkerCount;
    IEWorkerCount = n;
    work();
    IEWorkerCount = saved;
}

} // namespace orbipix::test
