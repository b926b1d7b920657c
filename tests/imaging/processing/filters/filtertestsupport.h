// What the filter tests share: images as plain arrays of samples for the reference computations,
// and runs of a routine under a given number of band workers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/processing/ieprocstate.h"
#include "proctestsupport.h"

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

// The bytes of the images that run() leaves, under 1, 3 and 8 band workers: one and the same.
inline void ExpectSameBytesForWorkerCounts(const std::function<std::vector<TIEBitmap*>()>& run) {
    std::vector<std::vector<uint8_t>> results;
    for (const int32_t workers : {1, 3, 8})
        WithWorkers(workers, [&] {
            std::vector<uint8_t> bytes;
            for (TIEBitmap* b : run()) {
                const auto more = PixelBytes(*b);
                bytes.insert(bytes.end(), more.begin(), more.end());
            }
            results.push_back(bytes);
        });
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// The kernel straight from its definition: g(i) = exp(-(i / radius)^2 / 2) for |i| <= 100,
// weights round(g 65536 / sum g), cut to the outermost non-zero weight (at least 1).
struct TRefKernel {
    int32_t r = 100;
    std::vector<int64_t> w = std::vector<int64_t>(201);
    int64_t W(int32_t i) const { return w[size_t(i + 100)]; }
};

inline TRefKernel RefKernel(double radius) {
    TRefKernel k;
    double g[201], sum = 0;
    for (int32_t i = 0; i < 201; ++i) {
        g[i] = std::exp(-std::pow((i - 100) / radius, 2) / 2);
        sum += g[i];
    }
    for (int32_t i = 0; i < 201; ++i)
        k.w[size_t(i)] = std::llround(std::nearbyint(g[i] * 65536 / sum));
    while (k.r > 1 && k.W(k.r) == 0 && k.W(-k.r) == 0)
        --k.r;
    return k;
}

// One run: out(p) = (32768 + sum W(k) in(clamp(p + k))) >> 16.
inline std::vector<int32_t> RefRun(const TRefKernel& k, const std::vector<int32_t>& in) {
    const auto n = int32_t(in.size());
    std::vector<int32_t> out(in.size());
    for (int32_t p = 0; p < n; ++p) {
        int64_t acc = 32768;
        for (int32_t t = -k.r; t <= k.r; ++t)
            acc += k.W(t) * in[size_t(std::clamp(p + t, 0, n - 1))];
        out[size_t(p)] = int32_t(std::min<int64_t>(acc >> 16, 255));
    }
    return out;
}

// Rows x1..x2 of every row y1..y2, then the columns, each channel on its own.
inline void RefBlurRect(TPlain& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
    const TRefKernel k = RefKernel(radius);
    for (int32_t ch = 0; ch < p.c; ++ch) {
        for (int32_t y = y1; y <= y2; ++y) {
            std::vector<int32_t> run;
            for (int32_t x = x1; x <= x2; ++x)
                run.push_back(p.At(x, y, ch));
            run = RefRun(k, run);
            for (int32_t x = x1; x <= x2; ++x)
                p.At(x, y, ch) = run[size_t(x - x1)];
        }
        for (int32_t x = x1; x <= x2; ++x) {
            std::vector<int32_t> run;
            for (int32_t y = y1; y <= y2; ++y)
                run.push_back(p.At(x, y, ch));
            run = RefRun(k, run);
            for (int32_t y = y1; y <= y2; ++y)
                p.At(x, y, ch) = run[size_t(y - y1)];
        }
    }
}

} // namespace orbipix::test
