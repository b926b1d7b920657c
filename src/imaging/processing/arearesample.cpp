#include "imaging/processing/arearesample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/processing/resamplebands.h"
#include "imaging/processing/resamplerows.h"

#if defined(__AVX2__) || ((defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__))
#include <immintrin.h>
#define ORBIPIX_AREA_AVX2 1
#else
#define ORBIPIX_AREA_AVX2 0
#endif

namespace orbipix {

namespace {

// A destination edge this close before the next source edge counts as reached first.
constexpr double kEdgeMerge = 1e-4;
// Added before a mean is truncated: the pieces and their weights are not exact in floating point,
// and a mean that is a whole number (a white area, the 2/3 + 2/3 of a 4 -> 3 reduction) must
// not come out one level lower for it. Far below any step between true means.
constexpr double kMeanNudge = 1e-7;
// Each destination pixel keeps four accumulators (blue, green, red and a spare lane), so that the
// sums of a piece can be added as one vector.
constexpr size_t kAccStride = 4;

// Cubic convolution kernel with a = -1.
double CubicKernel(double x) {
    const double a = std::fabs(x);
    if (a < 1.0)
        return a * a * a - 2.0 * a * a + 1.0;
    if (a < 2.0)
        return -a * a * a + 5.0 * a * a - 8.0 * a + 4.0;
    return 0.0;
}

struct TCubicWeights {
    double K[4];
};

TCubicWeights CubicWeights(double t) {
    return {{CubicKernel(t + 1.0), CubicKernel(t), CubicKernel(t - 1.0), CubicKernel(t - 2.0)}};
}

inline double CubicSum(double a, double b, double c, double d, const TCubicWeights& w) {
    const double s = a * w.K[0] + b * w.K[1] + c * w.K[2] + d * w.K[3];
    return std::clamp(s, 0.0, 255.0);
}

// One axis cut at every source pixel edge and every destination pixel edge, left to right:
//
//   source  |  0  |  1  |  2  |  3  |
//   dest    |   0    |   1   |   2    |      (gx = 4/3)
//   pieces  |--|-|---|-|--|-|--|
//
// Each piece lies in source pixel Source, counts for destination pixel Target and is sampled at its
// far end, Frac past the start of its source pixel.
struct TAreaAxis {
    std::vector<int32_t> Target, Source, Prev, Next, Next2;
    std::vector<double> Length, Frac;
    std::vector<uint8_t> EndsTarget; // the piece ends at a destination edge
    std::vector<TCubicWeights> Cubic;
    std::vector<int32_t> FirstOfTarget; // first piece of each destination pixel, plus the end

    size_t Size() const { return Target.size(); }
};

TAreaAxis WalkAxis(int32_t src, int32_t dst, bool cubic) {
    TAreaAxis a;
    const double g = double(src) / dst;
    const size_t room = size_t(src) + size_t(dst) + 1;
    for (auto* v : {&a.Target, &a.Source, &a.Prev, &a.Next, &a.Next2})
        v->reserve(room);
    a.Length.reserve(room);
    a.Frac.reserve(room);
    a.EndsTarget.reserve(room);
    a.FirstOfTarget.assign(size_t(dst) + 1, 0);
    double pos = 0.0, edge = g;
    int32_t l = 0, k = 0;
    bool startOfTarget = true;
    while (k < dst) {
        if (startOfTarget) {
            a.FirstOfTarget[k] = int32_t(a.Target.size());
            startOfTarget = false;
        }
        const int32_t s = std::min(l, src - 1);
        a.Target.push_back(k);
        a.Source.push_back(s);
        // Neighbours repeat at the edges; the second right neighbour follows the first.
        a.Prev.push_back(s > 0 ? s - 1 : s);
        const int32_t next = s < src - 1 ? s + 1 : s;
        a.Next.push_back(next);
        a.Next2.push_back(s + 1 >= src - 1 ? next : s + 2);
        if (double(l + 1) + kEdgeMerge >= edge) {
            a.Length.push_back(edge - pos);
            a.Frac.push_back(edge - l);
            a.EndsTarget.push_back(1);
            pos = edge;
            ++k;
            edge += g;
            startOfTarget = true;
        } else {
            a.Length.push_back(double(l + 1) - pos);
            a.Frac.push_back(1.0);
            a.EndsTarget.push_back(0);
            pos = double(l + 1);
            ++l;
        }
    }
    a.FirstOfTarget[dst] = int32_t(a.Target.size());
    if (cubic) {
        a.Cubic.resize(a.Size());
        for (size_t p = 0; p < a.Size(); ++p)
            a.Cubic[p] = CubicWeights(a.Frac[p]);
    }
    return a;
}

// Which axes are interpolated: 0 both, 1 horizontal only, 2 vertical only, 3 none.
int32_t InterpolationState(double gx, double gy) {
    if (gx < 1.0 && gy < 1.0)
        return 0;
    if (gx < 1.0)
        return 1;
    if (gy < 1.0)
        return 2;
    return 3;
}

// Everything a sweep reads, shared by the workers.
struct TAreaJob {
    TIEBaseBitmap* Source;
    TIEBaseBitmap* Dest;
    int32_t Mode;
    int32_t State;
    int32_t Sw, Sh, Dw, Dh;
    double Scale; // 1 / (gx x gy)
    TAreaAxis X, Y;
};

// Rows j - 1 .. j + 2 of the source, copied so that file-stored sources work one row at a time.
class TRowWindow {
public:
    // One spare byte after each row: the vector loop reads a pixel's three bytes as four.
    explicit TRowWindow(int32_t bytes)
        : bytes_(bytes + 1), data_(size_t(bytes_) * 4, 0), row_{-1, -1, -1, -1} {}

    const uint8_t* Row(TIEBaseBitmap* source, int32_t y) {
        for (int s = 0; s < 4; ++s)
            if (row_[s] == y) {
                age_[s] = ++clock_;
                return Slot(s);
            }
        int oldest = 0;
        for (int s = 1; s < 4; ++s)
            if (age_[s] < age_[oldest])
                oldest = s;
        std::memcpy(Slot(oldest), source->Scanline(y), size_t(bytes_ - 1));
        row_[oldest] = y;
        age_[oldest] = ++clock_;
        return Slot(oldest);
    }

private:
    uint8_t* Slot(int s) { return data_.data() + size_t(s) * size_t(bytes_); }
    int32_t bytes_;
    std::vector<uint8_t> data_;
    int32_t row_[4];
    uint64_t age_[4] = {};
    uint64_t clock_ = 0;
};

// The four rows of a y piece (j - 1, j, j + 1, j + 2 with the edge rule), each only when the state
// and mode read it.
struct TPieceRows {
    const uint8_t* R[4];
};

// The value of the source surface that piece p of the x axis samples, for one channel c.
template <int Mode, int State>
inline double Sample(const TAreaAxis& x, size_t p, int c, const TPieceRows& rows, double fy,
                     const TCubicWeights& cy) {
    const uint8_t* r1 = rows.R[1];
    const int32_t l = 3 * x.Source[p] + c;
    if constexpr (State == 3) {
        return r1[l];
    } else if constexpr (Mode == 0) {
        const uint8_t* r2 = rows.R[2];
        const double fx = x.Frac[p];
        const int32_t l1 = 3 * x.Next[p] + c;
        if constexpr (State == 0)
            return ((1.0 - fx) * r1[l] + fx * r1[l1]) * (1.0 - fy) +
                   fy * ((1.0 - fx) * r2[l] + fx * r2[l1]);
        else if constexpr (State == 1)
            return (1.0 - fx) * r1[l] + fx * r1[l1];
        else
            return (1.0 - fy) * r1[l] + fy * r2[l];
    } else {
        const int32_t lm = 3 * x.Prev[p] + c, l1 = 3 * x.Next[p] + c, l2 = 3 * x.Next2[p] + c;
        if constexpr (State == 0) {
            const TCubicWeights& cx = x.Cubic[p];
            // Each row is first interpolated horizontally and truncated.
            auto across = [&](const uint8_t* r) {
                return double(int32_t(CubicSum(r[lm], r[l], r[l1], r[l2], cx)));
            };
            return CubicSum(across(rows.R[0]), across(r1), across(rows.R[2]), across(rows.R[3]),
                            cy);
        } else if constexpr (State == 1) {
            return CubicSum(r1[lm], r1[l], r1[l1], r1[l2], x.Cubic[p]);
        } else {
            return CubicSum(rows.R[0][l], r1[l], rows.R[2][l], rows.R[3][l], cy);
        }
    }
}

// Adds one y piece of height e to the accumulators of every destination column: piece by piece
// from left to right, each column's three sums held in registers over its pieces.
template <int Mode, int State>
void AccumulatePiece(const TAreaJob& job, const TPieceRows& rows, double e, double fy,
                     const TCubicWeights& cy, double* acc) {
    const TAreaAxis& x = job.X;
    for (int32_t t = 0; t < job.Dw; ++t) {
        double* a = acc + kAccStride * size_t(t);
        double a0 = a[0], a1 = a[1], a2 = a[2];
        const size_t last = size_t(x.FirstOfTarget[t + 1]);
        for (size_t p = size_t(x.FirstOfTarget[t]); p < last; ++p) {
            const double o = x.Length[p] * e;
            a0 += o * Sample<Mode, State>(x, p, 0, rows, fy, cy);
            a1 += o * Sample<Mode, State>(x, p, 1, rows, fy, cy);
            a2 += o * Sample<Mode, State>(x, p, 2, rows, fy, cy);
        }
        a[0] = a0;
        a[1] = a1;
        a[2] = a2;
    }
}

#if ORBIPIX_AREA_AVX2
// AccumulatePiece of the pure area average with the three channel sums of a column in one vector:
// the same products and sums in the same order. The first piece of a destination row starts the
// sums from zero instead of reading them.
template <bool First>
__attribute__((target("avx2"))) void AccumulateAreaAvx2(const TAreaJob& job, const uint8_t* row,
                                                        double e, double* acc) {
    const TAreaAxis& x = job.X;
    for (int32_t t = 0; t < job.Dw; ++t) {
        double* a = acc + kAccStride * size_t(t);
        __m256d s = First ? _mm256_setzero_pd() : _mm256_loadu_pd(a);
        const size_t last = size_t(x.FirstOfTarget[t + 1]);
        for (size_t p = size_t(x.FirstOfTarget[t]); p < last; ++p) {
            const double o = x.Length[p] * e;
            int32_t pixel; // blue, green, red and the next byte, which lands in the spare lane
            std::memcpy(&pixel, row + 3 * size_t(x.Source[p]), 4);
            const __m256d samples = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixel)));
            s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(o), samples));
        }
        _mm256_storeu_pd(a, s);
    }
}
#endif

// What one sweep writes to: the accumulators of the destination row being built (zero between
// rows), the row window and the finished row.
struct TAreaScratch {
    explicit TAreaScratch(const TAreaJob& job)
        : Acc(kAccStride * size_t(job.Dw), 0.0), Window(3 * job.Sw),
          Out(size_t(3) * size_t(job.Dw)) {}
    std::vector<double> Acc;
    TRowWindow Window;
    std::vector<uint8_t> Out;
};

// Sweeps the y pieces of destination rows firstRow .. firstRow + rowCount - 1 from top to bottom.
template <int Mode, int State>
void SweepBand(const TAreaJob& job, int32_t firstRow, int32_t rowCount, TAreaScratch& scratch,
               void* sender, const TIEProgressEvent& onProgress) {
    if (rowCount <= 0)
        return;
    const TAreaAxis& y = job.Y;
    const int32_t bytes = 3 * job.Dw;
    std::vector<double>& acc = scratch.Acc;
    TRowWindow& window = scratch.Window;
    std::vector<uint8_t>& out = scratch.Out;
    // Which rows a piece reads: the piece's own row always, the others when interpolating
    // vertically (bicubic: four rows; bilinear: the next one).
    const bool vertical = State == 0 || State == 2;
    const bool four = Mode == 1 && vertical;
    int32_t written = 0;
#if ORBIPIX_AREA_AVX2
    const bool wide = State == 3 && ResampleRowsUseAvx2();
#else
    const bool wide = false;
#endif
    for (int32_t p = y.FirstOfTarget[firstRow]; p < y.FirstOfTarget[firstRow + rowCount]; ++p) {
        const int32_t j = y.Source[p];
        const bool firstOfRow = p == y.FirstOfTarget[y.Target[p]];
        if (firstOfRow && !wide)
            std::fill(acc.begin(), acc.end(), 0.0);
        TPieceRows rows{};
        // The window keeps four rows, so fetch the ones read by this piece in order.
        if (four)
            rows.R[0] = window.Row(job.Source, y.Prev[p]);
        rows.R[1] = window.Row(job.Source, j);
        if (vertical)
            rows.R[2] = window.Row(job.Source, y.Next[p]);
        if (four)
            rows.R[3] = window.Row(job.Source, y.Next2[p]);
        static const TCubicWeights kNone{};
#if ORBIPIX_AREA_AVX2
        if (wide && firstOfRow)
            AccumulateAreaAvx2<true>(job, rows.R[1], y.Length[p], acc.data());
        else if (wide)
            AccumulateAreaAvx2<false>(job, rows.R[1], y.Length[p], acc.data());
        else
#endif
            AccumulatePiece<Mode, State>(job, rows, y.Length[p], y.Frac[p],
                                         Mode == 1 ? y.Cubic[p] : kNone, acc.data());
        if (!y.EndsTarget[p])
            continue;
        const int32_t row = y.Target[p];
        for (int32_t t = 0; t < job.Dw; ++t)
            for (int c = 0; c < 3; ++c) {
                const double v = acc[kAccStride * size_t(t) + size_t(c)] * job.Scale + kMeanNudge;
                out[3 * size_t(t) + size_t(c)] = uint8_t(std::clamp(int32_t(v), 0, 255));
            }
        std::memcpy(job.Dest->Scanline(row), out.data(), size_t(bytes));
        ++written;
        if (onProgress)
            onProgress(sender, int32_t(double(written) / job.Dh * 100.0));
    }
}

using TSweep = void (*)(const TAreaJob&, int32_t, int32_t, TAreaScratch&, void*,
                        const TIEProgressEvent&);

TSweep SelectSweep(int32_t mode, int32_t state) {
    static const TSweep table[2][4] = {
        {SweepBand<0, 0>, SweepBand<0, 1>, SweepBand<0, 2>, SweepBand<0, 3>},
        {SweepBand<1, 0>, SweepBand<1, 1>, SweepBand<1, 2>, SweepBand<0, 3>},
    };
    return table[mode == 1 ? 1 : 0][state];
}

bool PrepareJob(TIEBaseBitmap* source, TIEBaseBitmap* dest, int32_t mode, TAreaJob& job) {
    if (source->PixelFormat() != ie24RGB || dest->PixelFormat() != ie24RGB)
        return false;
    job.Source = source;
    job.Dest = dest;
    job.Mode = mode == 1 ? 1 : 0;
    job.Sw = source->Width();
    job.Sh = source->Height();
    job.Dw = dest->Width();
    job.Dh = dest->Height();
    if (job.Sw < 1 || job.Sh < 1 || job.Dw < 1 || job.Dh < 1)
        return false;
    const double gx = double(job.Sw) / job.Dw, gy = double(job.Sh) / job.Dh;
    job.State = InterpolationState(gx, gy);
    job.Scale = 1.0 / (gx * gy);
    const bool cubic = job.Mode == 1;
    job.X = WalkAxis(job.Sw, job.Dw, cubic);
    job.Y = WalkAxis(job.Sh, job.Dh, cubic);
    return true;
}

} // namespace

double CubicConvolutionSum(int32_t a, int32_t b, int32_t c, int32_t d, double t) {
    return CubicSum(a, b, c, d, CubicWeights(t));
}

void AreaResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, int32_t Mode, void* Sender,
                  const TIEProgressEvent& OnProgress) {
    TAreaJob job;
    if (!PrepareJob(Source, Dest, Mode, job))
        return;
    TAreaScratch scratch(job);
    SelectSweep(job.Mode, job.State)(job, 0, job.Dh, scratch, Sender, OnProgress);
}

void AreaResampleThreaded(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, int32_t Mode, void* Sender,
                          const TIEProgressEvent& OnProgress) {
    TAreaJob job;
    if (!PrepareJob(Source, Dest, Mode, job))
        return;
    const TSweep sweep = SelectSweep(job.Mode, job.State);
    const int32_t workers = ResampleWorkerCount();
    std::vector<TAreaScratch> scratch;
    scratch.reserve(size_t(workers));
    for (int32_t w = 0; w < workers; ++w)
        scratch.emplace_back(job);
    RunResampleBands(
        job.Dh, workers,
        [&](int32_t w, TIEBand band) {
            sweep(job, band.first, band.last - band.first + 1, scratch[size_t(w)], Sender, {});
        },
        true);
}

} // namespace orbipix
