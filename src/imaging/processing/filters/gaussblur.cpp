#include "imaging/processing/filters/gaussblur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/iethreadpool.h"
#include "imaging/processing/resamplebands.h"

namespace orbipix {

namespace {

bool gPlainOnly = false;

bool UseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has && !gPlainOnly;
}

// Sums are built over chunks of this many samples, so that the accumulators stay in the
// first-level cache while every tap passes over them.
constexpr int32_t kChunk = 2048;

// The loops share one shape: acc = 32768 + W(0) c, then the symmetric taps two by two,
// acc += W(m) (a + b) for the samples m before and after, then each sample becomes acc >> 16.
// The sums are exact integers, so the order of the taps does not change a byte.

void StartPlain(uint32_t* acc, const uint8_t* c, int32_t n, uint32_t w) {
    for (int32_t j = 0; j < n; ++j)
        acc[j] = 32768u + w * c[j];
}

void AddPairPlain(uint32_t* acc, const uint8_t* a, const uint8_t* b, int32_t n, uint32_t w) {
    for (int32_t j = 0; j < n; ++j)
        acc[j] += w * uint32_t(a[j] + b[j]);
}

void FinishPlain(const uint32_t* acc, uint8_t* out, int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        out[j] = uint8_t(std::min<uint32_t>(acc[j] >> 16, 255));
}

__attribute__((target("avx2"))) void StartAvx2(uint32_t* acc, const uint8_t* c, int32_t n,
                                               uint32_t w) {
    const __m256i weight = _mm256_set1_epi32(int32_t(w));
    const __m256i half = _mm256_set1_epi32(32768);
    int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i v =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + j),
                            _mm256_add_epi32(half, _mm256_mullo_epi32(v, weight)));
    }
    StartPlain(acc + j, c + j, n - j, w);
}

__attribute__((target("avx2"))) inline __m256i Widen16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Four taps at once: acc += w1 (a1 + b1) + w2 (a2 + b2), the pair sums (at most 510) and the
// weights (below 32768) multiplied and added in 16-bit lanes.
__attribute__((target("avx2"))) void AddQuadAvx2(uint32_t* acc, const uint8_t* a1,
                                                 const uint8_t* b1, const uint8_t* a2,
                                                 const uint8_t* b2, int32_t n, uint32_t w1,
                                                 uint32_t w2) {
    const __m256i weights = _mm256_set1_epi32(int32_t((w2 << 16) | w1));
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i s1 = _mm256_add_epi16(Widen16(a1 + j), Widen16(b1 + j));
        const __m256i s2 = _mm256_add_epi16(Widen16(a2 + j), Widen16(b2 + j));
        // Lanes 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(s1, s2), weights);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(s1, s2), weights);
        auto* p = reinterpret_cast<__m256i*>(acc + j);
        _mm256_storeu_si256(
            p, _mm256_add_epi32(_mm256_loadu_si256(p), _mm256_permute2x128_si256(lo, hi, 0x20)));
        _mm256_storeu_si256(p + 1, _mm256_add_epi32(_mm256_loadu_si256(p + 1),
                                                    _mm256_permute2x128_si256(lo, hi, 0x31)));
    }
    AddPairPlain(acc + j, a1 + j, b1 + j, n - j, w1);
    AddPairPlain(acc + j, a2 + j, b2 + j, n - j, w2);
}

__attribute__((target("avx2"))) void FinishAvx2(const uint32_t* acc, uint8_t* out, int32_t n) {
    int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const auto* p = reinterpret_cast<const __m256i*>(acc + j);
        const __m256i v0 = _mm256_srli_epi32(_mm256_loadu_si256(p), 16);
        const __m256i v1 = _mm256_srli_epi32(_mm256_loadu_si256(p + 1), 16);
        // Saturating packs keep values above 255 at 255; they work per 128-bit lane, hence the
        // reordering of the 64-bit quarters.
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(v0, v1), 0xD8);
        const __m128i b =
            _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), b);
    }
    FinishPlain(acc + j, out + j, n - j);
}

// One output run from the 2r + 1 input runs rows[0..2r] (rows[r] the centre): n samples.
void ConvolveTaps(const TGaussianKernel& k, const uint8_t* const* rows, uint8_t* out, int32_t n,
                  uint32_t* acc) {
    const int32_t r = k.HalfWidth;
    const bool avx2 = UseAvx2();
    for (int32_t j0 = 0; j0 < n; j0 += kChunk) {
        const int32_t cn = std::min(kChunk, n - j0);
        if (avx2)
            StartAvx2(acc, rows[r] + j0, cn, uint32_t(k.Weight(0)));
        else
            StartPlain(acc, rows[r] + j0, cn, uint32_t(k.Weight(0)));
        int32_t m = 1;
        if (avx2)
            for (; m + 1 <= r; m += 2)
                AddQuadAvx2(acc, rows[r - m] + j0, rows[r + m] + j0, rows[r - m - 1] + j0,
                            rows[r + m + 1] + j0, cn, uint32_t(k.Weight(m)),
                            uint32_t(k.Weight(m + 1)));
        for (; m <= r; ++m)
            AddPairPlain(acc, rows[r - m] + j0, rows[r + m] + j0, cn, uint32_t(k.Weight(m)));
        if (avx2)
            FinishAvx2(acc, out + j0, cn);
        else
            FinishPlain(acc, out + j0, cn);
    }
}

// Scratch of one worker for runs of up to `length` pixels of `channels` bytes.
struct TRunScratch {
    std::vector<uint8_t> Padded;
    std::vector<const uint8_t*> Rows;
    std::vector<uint32_t> Acc;
    TRunScratch(const TGaussianKernel& k, int32_t length, int32_t channels)
        : Padded(size_t(length + 2 * k.HalfWidth) * size_t(channels)),
          Rows(size_t(2 * k.HalfWidth + 1)), Acc(size_t(kChunk)) {}
};

// One run convolved along itself: the run is copied with its ends repeated r pixels beyond
// either side, and the taps are the copy shifted by whole pixels.
void BlurRun(const TGaussianKernel& k, const uint8_t* source, uint8_t* target, int32_t length,
             int32_t channels, TRunScratch& s) {
    const int32_t r = k.HalfWidth, c = channels;
    uint8_t* pad = s.Padded.data();
    std::memcpy(pad + size_t(r) * c, source, size_t(length) * c);
    for (int32_t i = 0; i < r; ++i) {
        std::memcpy(pad + size_t(i) * c, source, size_t(c));
        std::memcpy(pad + size_t(r + length + i) * c, source + size_t(length - 1) * c, size_t(c));
    }
    for (int32_t t = 0; t <= 2 * r; ++t)
        s.Rows[size_t(t)] = pad + size_t(t) * c;
    ConvolveTaps(k, s.Rows.data(), target, length * c, s.Acc.data());
}

using TLineDone = std::function<void(int32_t pass, int32_t line)>;

// Rows y1..y2, each its run x1..x2, then columns x1..x2, each its run y1..y2, in place. The
// column pass goes down a band of columns row by row, keeping copies of the last 2r + 1 source
// rows of the band, since each output row overwrites a row that later ones still read.
void BlurRectangle(TIEBaseBitmap* bitmap, int32_t channels, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, const TGaussianKernel& k, int32_t workers,
                   const TLineDone& lineDone) {
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1, r = k.HalfWidth, c = channels;
    auto rowsBand = [&](int32_t, TIEBand band) {
        TRunScratch s(k, w, c);
        for (int32_t i = band.first; i <= band.last; ++i) {
            uint8_t* row = bitmap->Scanline(y1 + i) + size_t(x1) * c;
            BlurRun(k, row, row, w, c, s);
            if (lineDone)
                lineDone(0, i);
        }
    };
    auto columnsBand = [&](int32_t, TIEBand band) {
        const int32_t bytes = (band.last - band.first + 1) * c;
        const size_t offset = size_t(x1 + band.first) * c;
        const int32_t ringRows = 2 * r + 1;
        std::vector<uint8_t> ring(size_t(ringRows) * size_t(bytes));
        std::vector<const uint8_t*> rows(static_cast<size_t>(ringRows));
        std::vector<uint32_t> acc(static_cast<size_t>(kChunk));
        auto slot = [&](int32_t i) { return ring.data() + size_t(i % ringRows) * size_t(bytes); };
        int32_t loaded = 0; // rows 0..loaded - 1 are in the ring
        for (int32_t y = 0; y < h; ++y) {
            for (; loaded < h && loaded <= y + r; ++loaded)
                std::memcpy(slot(loaded), bitmap->Scanline(y1 + loaded) + offset, size_t(bytes));
            for (int32_t t = -r; t <= r; ++t)
                rows[size_t(t + r)] = slot(std::clamp(y + t, 0, h - 1));
            ConvolveTaps(k, rows.data(), bitmap->Scanline(y1 + y) + offset, bytes, acc.data());
            if (lineDone)
                lineDone(1, y);
        }
    };
    RunResamplePhases(workers, {{h, rowsBand, {}}, {w, columnsBand, {}}});
}

int32_t BlurWorkers(bool sizesAllow, bool hasProgress, TIEBaseBitmap* bitmap) {
    return CanUseWorkers(sizesAllow, hasProgress, bitmap, bitmap)
               ? IEBandWorkerCount(kBlurWorkerLimit)
               : 1;
}

bool HasProgress(const TIEProgressEvent& OnProgress) {
    return bool(OnProgress);
}

void BlurRunOf(const TGaussianKernel& kernel, const uint8_t* source, uint8_t* target,
               int32_t length, int32_t channels) {
    if (length < 1)
        return;
    TRunScratch s(kernel, length, channels);
    BlurRun(kernel, source, target, length, channels, s);
}

} // namespace

void LimitBlurToPlainLoops(bool limit) {
    gPlainOnly = limit;
}

void BuildGaussianKernel(TGaussianKernel& kernel, double radius) {
    constexpr int32_t n = TGaussianKernel::kMaxHalfWidth;
    double sum = 0;
    for (int32_t i = -n; i <= n; ++i) {
        const double q = i / radius;
        kernel.Samples[i + n] = std::exp(-(q * q) / 2);
        sum += kernel.Samples[i + n];
    }
    for (int32_t i = -n; i <= n; ++i)
        kernel.Weights[i + n] = int32_t(std::nearbyint(kernel.Samples[i + n] * 65536 / sum));
    int32_t r = n;
    while (r > 1 && kernel.Weight(r) == 0 && kernel.Weight(-r) == 0)
        --r;
    kernel.HalfWidth = uint8_t(r);
}

void GaussianBlurRow24(const TGaussianKernel& kernel, const uint8_t* source, uint8_t* target,
                       int32_t length) {
    BlurRunOf(kernel, source, target, length, 3);
}

void GaussianBlurRow8(const TGaussianKernel& kernel, const uint8_t* source, uint8_t* target,
                      int32_t length) {
    BlurRunOf(kernel, source, target, length, 1);
}

void GaussianBlurBitmap(TIEBaseBitmap* bitmap, void* Sender, const TIEProgressEvent& OnProgress,
                        double radius) {
    if (bitmap == nullptr || !(radius > 0))
        return;
    TGaussianKernel kernel;
    BuildGaussianKernel(kernel, radius);
    const TIEPixelFormat format = bitmap->PixelFormat();
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    if ((format != ie8g && format != ie24RGB) || w < 1 || h < 1)
        return;
    const int32_t workers = BlurWorkers(w > 9 && h > 9, HasProgress(OnProgress), bitmap);
    TLineDone lineDone;
    if (HasProgress(OnProgress)) {
        const double d = 100.0 / (w + h);
        lineDone = [&, d](int32_t pass, int32_t line) {
            // Columns go by in rows here: row i of the column pass stands for i w / h columns.
            const double done = pass == 0 ? line : h + double(line + 1) * w / h;
            OnProgress(Sender, int32_t(done * d));
        };
    }
    BlurRectangle(bitmap, format == ie24RGB ? 3 : 1, 0, 0, w - 1, h - 1, kernel, workers, lineDone);
}

namespace {

// The rectangle routines' common frame; exceptions are dropped (the bitmap may be partly
// blurred).
void BlurRectOf(TIEBitmap& bitmap, TIEPixelFormat format, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, void* Sender, const TIEProgressEvent& OnProgress, double radius) {
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || !(radius > 0) || bitmap.PixelFormat() != format)
        return;
    x2 = std::min(x2, bitmap.Width() - 1);
    y2 = std::min(y2, bitmap.Height() - 1);
    if (x2 < x1 || y2 < y1)
        return;
    try {
        TGaussianKernel kernel;
        BuildGaussianKernel(kernel, radius);
        const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
        const int32_t workers = BlurWorkers(w > 10 && h > 10, HasProgress(OnProgress), &bitmap);
        TLineDone lineDone;
        if (HasProgress(OnProgress)) {
            const double d = 100.0 / ((y2 - y1) + (x2 - x1) + 0.5);
            lineDone = [&, d](int32_t pass, int32_t line) {
                const double done = pass == 0 ? line + 1 : h + double(line) * w / h;
                OnProgress(Sender, int32_t(done * d));
            };
        }
        BlurRectangle(&bitmap, format == ie24RGB ? 3 : 1, x1, y1, x2, y2, kernel, workers,
                      lineDone);
    } catch (...) {
        // Dropped as the callers expect; what was blurred stays.
    }
}

} // namespace

void GaussianBlurRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      void* Sender, const TIEProgressEvent& OnProgress, double radius) {
    BlurRectOf(bitmap, ie24RGB, x1, y1, x2, y2, Sender, OnProgress, radius);
}

void GaussianBlurGrayRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          double radius) {
    BlurRectOf(bitmap, ie8g, x1, y1, x2, y2, nullptr, {}, radius);
}

double UnsharpRadius(double radius) {
    static constexpr double kSmall[] = {0, 0.33, 0.39, 0.55, 0.62, 0.68, 0.74, 0.82, 0.87, 0.95};
    if (radius < 1) {
        const double tenths = std::nearbyint(radius * 10);
        if (tenths >= 1 && tenths <= 9)
            return kSmall[int32_t(tenths)];
    }
    return radius;
}

void UnsharpMask(TIEBitmap& source, TIEBitmap& target, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2, void* Sender, const TIEProgressEvent& OnProgress, int32_t threshold,
                 double radius, double amount) {
    if (source.PixelFormat() != ie24RGB || target.PixelFormat() != ie24RGB)
        return;
    x2 = std::min({x2, source.Width() - 1, target.Width() - 1});
    y2 = std::min({y2, source.Height() - 1, target.Height() - 1});
    if (x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1)
        return;
    try {
        GaussianBlurRect(target, x1, y1, x2, y2, Sender, OnProgress, UnsharpRadius(radius));
        const int32_t n = (x2 - x1 + 1) * 3;
        const int32_t workers =
            CanUseWorkers(y2 - y1 > 9, HasProgress(OnProgress), &source, &target)
                ? IEBandWorkerCount(kBlurWorkerLimit)
                : 1;
        IERunBands(y2 - y1 + 1, workers, [&](int32_t first, int32_t last) {
            for (int32_t y = y1 + first; y <= y1 + last; ++y) {
                const uint8_t* s = source.Scanline(y) + size_t(x1) * 3;
                uint8_t* t = target.Scanline(y) + size_t(x1) * 3;
                for (int32_t j = 0; j < n; ++j) {
                    const int32_t d = int32_t(s[j]) - int32_t(t[j]);
                    // Below the threshold the source stays: these are the tones left smooth.
                    t[j] = std::abs(2 * d) >= threshold
                               ? uint8_t(std::clamp(std::nearbyint(s[j] + amount * d), 0.0, 255.0))
                               : s[j];
                }
            }
        });
    } catch (...) {
        // Dropped as the callers expect.
    }
}

} // namespace orbipix
