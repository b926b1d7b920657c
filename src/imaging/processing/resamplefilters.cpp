/*
 * Turns a filter number and a pair of axis lengths into integer weight lists for resampling one
 * axis. The filter number picks a kernel with its half-width; the constructor derives the scale
 * from the lengths and sizes the lists, Weigh samples the kernel around each destination position,
 * and Take moves the finished lists out. Weigh writes just the slots of the positions it is given,
 * so disjoint ranges can share one weigher, but Take has to wait for all of them.
 */
#include "imaging/processing/resamplefilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbipix {

namespace {

double Sinc(double x) {
    // The quotient below would be 0 / 0 here; 1 is the limit of the function.
    if (x == 0.0)
        return 1.0;
    const double a = std::numbers::pi * x;
    return std::sin(a) / a;
}

double Triangle(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double Hermite(double x) {
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

double Bell(double x) {
    x = std::fabs(x);
    // The two pieces meet at 0.5, where both give 0.5.
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5) {
        const double t = x - 1.5;
        return 0.5 * t * t;
    }
    return 0.0;
}

double BSpline(double x) {
    x = std::fabs(x);
    if (x < 1.0)
        return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2.0) {
        const double t = 2.0 - x;
        return t * t * t / 6.0;
    }
    return 0.0;
}

double Lanczos3(double x) {
    return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// Mitchell-Netravali with B = C = 1/3.
double Mitchell(double x) {
    x = std::fabs(x);
    const double xx = x * x;
    if (x < 1.0)
        return (7.0 * x * xx - 12.0 * xx + 16.0 / 3.0) / 6.0;
    if (x < 2.0)
        return (-(7.0 / 3.0) * x * xx + 12.0 * xx - 20.0 * x + 32.0 / 3.0) / 6.0;
    return 0.0;
}

// The box is closed on the right so that a sample half-way between two pixels takes one of them.
double Box(double x) {
    // With a centre of 2.5, pixel 2 has x = 0.5 and counts, pixel 3 has x = -0.5 and does not.
    return x > -0.5 && x <= 0.5 ? 1.0 : 0.0;
}

double Linear(double x) {
    if (x >= -1.0 && x < 0.0)
        return 1.0 + x;
    if (x >= 0.0 && x < 1.0)
        return 1.0 - x;
    return 0.0;
}

// The short windowed sincs: the window is always sinc(x / 3), the cut-off stretches the lobe.
double Lanczos1(double x) {
    x = std::fabs(x);
    return x < 1.5 ? Sinc(1.04 * x) * Sinc(x / 3.0) : 0.0;
}

double Lanczos2(double x) {
    return std::fabs(x) < 2.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

double Lanczos4(double x) {
    x = std::fabs(x);
    return x < 1.5 ? Sinc(1.125 * x) * Sinc(x / 3.0) : 0.0;
}

double Lanczos5(double x) {
    x = std::fabs(x);
    return x < 1.5 ? Sinc(0.99 * x) * Sinc(x / 3.0) : 0.0;
}

// The row number is the filter value, so the order matters. A support smaller than the kernel's
// real reach would cut off taps.
const TResampleKernel kKernels[13] = {
    {Linear, 1.0}, // placeholder for value 0, never used by the engine
    {Triangle, 1.0}, {Hermite, 1.0},  {Bell, 1.5},     {BSpline, 2.0},
    {Lanczos3, 3.0}, {Mitchell, 2.0}, {Box, 1.0},      {Linear, 1.0},
    {Lanczos1, 1.5}, {Lanczos2, 2.0}, {Lanczos4, 1.5}, {Lanczos5, 1.5},
};

constexpr int kLinearRow = 8;

// Left edge mirrors without repeating pixel 0, right edge repeats the last pixel.
int32_t MirrorIndex(int64_t j, int32_t n) {
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * int64_t(n) - 1 - j;
    // One fold may still land outside a very short axis: with n = 2, j = -3 becomes 3 and is
    // clamped to 1.
    return int32_t(std::clamp<int64_t>(j, 0, n - 1));
}

} // namespace

const TResampleKernel& ResampleKernel(int filter) {
    if (filter < 1 || filter > 12)
        filter = kLinearRow;
    return kKernels[filter];
}

int32_t TResampleContributions::IncreasingSpan(int32_t i) const {
    const int32_t first = First(i), last = first + Taps(i);
    if (first == last)
        return 0;
    for (int32_t k = first + 1; k < last; ++k)
        if (Index[k] <= Index[k - 1])
            return 0;
    return Index[last - 1] - Index[first] + 1;
}

TResampleWeigher::TResampleWeigher(int32_t srcLen, int32_t dstLen, int filter)
    : kernel_(&ResampleKernel(filter)) {
    if (srcLen < 1 || dstLen < 1)
        return;
    // With one sample on either side the corner formula would divide by zero or give a scale of 0,
    // by which width_ and the centres are divided.
    scale_ =
        (srcLen == 1 || dstLen == 1) ? double(dstLen) / srcLen : double(dstLen - 1) / (srcLen - 1);
    // Reducing widens the kernel in source pixels: 5 samples to 3 give scale 0.5, so a support of
    // 1 becomes 2 and Room 7.
    width_ = scale_ < 1.0 ? kernel_->Support / scale_ : kernel_->Support;
    // Room for every candidate tap from Floor(c - w) to Ceil(c + w).
    c_.Count = dstLen;
    c_.Sources = srcLen;
    c_.Room = int32_t(std::ceil(width_)) * 2 + 3;
    c_.TapCount.resize(size_t(dstLen));
    c_.Index.resize(size_t(c_.Room) * size_t(dstLen));
    c_.Weight.resize(c_.Index.size());
    c_.Divisor.resize(size_t(dstLen));
}

void TResampleWeigher::Weigh(int32_t first, int32_t last) {
    const bool reducing = scale_ < 1.0;
    for (int32_t i = first; i <= last; ++i) {
        int32_t* idx = c_.Index.data() + c_.First(i);
        int32_t* wts = c_.Weight.data() + c_.First(i);
        const double center = i / scale_;
        const int64_t left = int64_t(std::floor(center - width_));
        const int64_t right = int64_t(std::ceil(center + width_));
        int32_t n = 0, sum = 0;
        for (int64_t j = left; j <= right && n < c_.Room; ++j) {
            const double x = center - double(j);
            // The factor scale_ offsets the wider kernel, keeping the sum near 256. For 5 to 3
            // with Triangle, position 1 has centre 2 and weights 64, 128, 64 on pixels 1 to 3;
            // position 0 gets the same weights on pixels 1, 0, 1.
            const double v =
                reducing ? 256.0 * scale_ * kernel_->Func(x * scale_) : 256.0 * kernel_->Func(x);
            const int32_t w = int32_t(std::nearbyint(v));
            if (w == 0)
                continue;
            idx[n] = MirrorIndex(j, c_.Sources);
            wts[n] = w;
            sum += w;
            ++n;
        }
        c_.TapCount[i] = n;
        // Rounding can move the sum off 256, so the real sum is kept; 256 stands in for a zero
        // divisor.
        c_.Divisor[i] = sum != 0 ? sum : 256;
    }
}

TResampleContributions TResampleWeigher::Take() {
    c_.MaxTaps = 0;
    for (int32_t n : c_.TapCount)
        c_.MaxTaps = std::max(c_.MaxTaps, n);
    return std::move(c_);
}

TResampleContributions BuildContributions(int32_t srcLen, int32_t dstLen, int filter) {
    TResampleWeigher weigher(srcLen, dstLen, filter);
    // For an empty axis the constructor has allocated nothing, so Weigh must not run; the result
    // has Count 0.
    if (srcLen >= 1 && dstLen >= 1)
        weigher.Weigh(0, dstLen - 1);
    return weigher.Take();
}

} // namespace orbipix
