#include "imaging/processing/arearesample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/processing/resamplebands.h"

namespace orbipix {

namespace {

// A destination edge this close before the next source edge counts as reached first.
constexpr double kEdgeMerge = 1e-4;
// Added before a mean is truncated: the pieces and their weights are not exact in floating point,
// and a mean that is a whole number (a white area, the 2/3 + 2/3 of a 4 -> 3 reduction) must
// not come out one level lower for it. Far below any step between true means.
constexpr double kMeanNudge = 1e-7;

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
    TRowWindow(int32_t rowBytes)
        : bytes_(rowBytes), data_(size_t(rowBytes) * 4), row_{-1, -1, -1, -1} {}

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
        std::memcpy(Slot(oldest), source->GetScanline(y), size_t(bytes_));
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

template <int Mode, int State>
void AccumulatePiece(const TAreaJob& job, const TPieceRows& rows, double e, double fy,
                     const TCubicWeights& cy, double* acc) {
    const TAreaAxis& x = job.X;
    const size_t n = x.Size();
    const uint8_t* r0 = rows.R[0];
    const uint8_t* r1 = rows.R[1];
    const uint8_t* r2 = rows.R[2];
    const uint8_t* r3 = rows.R[3];
    for (size_t p = 0; p < n; ++p) {
        const double o = x.Length[p] * e;
        double* a = acc + 3 * size_t(x.Target[p]);
        const int32_t l = 3 * x.Source[p];
        if constexpr (State == 3) {
            for (int c = 0; c < 3; ++c)
                a[c] += o * r1[l + c];
        } else if constexpr (Mode == 0) {
            const double fx = x.Frac[p];
            const int32_t l1 = 3 * x.Next[p];
            for (int c = 0; c < 3; ++c) {
                double v;
                if constexpr (State == 0)
                    v = ((1.0 - fx) * r1[l + c] + fx * r1[l1 + c]) * (1.0 - fy) +
                        fy * ((1.0 - fx) * r2[l + c] + fx * r2[l1 + c]);
                else if constexpr (State == 1)
                    v = (1.0 - fx) * r1[l + c] + fx * r1[l1 + c];
                else
                    v = (1.0 - fy) * r1[l + c] + fy * r2[l + c];
                a[c] += o * v;
            }
        } else {
            const int32_t lm = 3 * x.Prev[p], l1 = 3 * x.Next[p], l2 = 3 * x.Next2[p];
            for (int c = 0; c < 3; ++c) {
                double v;
                if constexpr (State == 0) {
                    const TCubicWeights& cx = x.Cubic[p];
                    // Each row is first interpolated horizontally and truncated.
                    auto across = [&](const uint8_t* r) {
                        return double(
                            int32_t(CubicSum(r[lm + c], r[l + c], r[l1 + c], r[l2 + c], cx)));
                    };
                    v = CubicSum(across(r0), across(r1), across(r2), across(r3), cy);
                } else if constexpr (State == 1) {
                    v = CubicSum(r1[lm + c], r1[l + c], r1[l1 + c], r1[l2 + c], x.Cubic[p]);
                } else {
                    v = CubicSum(r0[l + c], r1[l + c], r2[l + c], r3[l + c], cy);
                }
                a[c] += o * v;
            }
        }
    }
}

template <int Mode, int State>
void SweepBand(const TAreaJob& job, int32_t firstRow, int32_t rowCount, void* sender,
               const TIEProgressEvent& onProgress) {
    if (rowCount <= 0)
        return;
    const TAreaAxis& y = job.Y;
    const int32_t bytes = 3 * job.Dw;
    std::vector<double> acc(size_t(bytes), 0.0);
    TRowWindow window(3 * job.Sw);
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    // Which rows a piece reads: the piece's own row always, the others when interpolating
    // vertically (bicubic: four rows; bilinear: the next one).
    const bool vertical = State == 0 || State == 2;
    const bool four = Mode == 1 && vertical;
    int32_t written = 0;
    for (int32_t p = y.FirstOfTarget[firstRow]; p < y.FirstOfTarget[firstRow + rowCount]; ++p) {
        const int32_t j = y.Source[p];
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
        AccumulatePiece<Mode, State>(job, rows, y.Length[p], y.Frac[p],
                                     Mode == 1 ? y.Cubic[p] : kNone, acc.data());
        if (!y.EndsTarget[p])
            continue;
        const int32_t row = y.Target[p];
        for (int32_t i = 0; i < bytes; ++i) {
            const double v = acc[i] * job.Scale + kMeanNudge;
            out[i] = uint8_t(std::clamp(int32_t(v), 0, 255));
            acc[i] = 0.0;
        }
        std::memcpy(job.Dest->GetScanline(row), out.data(), size_t(bytes));
        ++written;
        if (onProgress)
            onProgress(sender, int32_t(double(written) / job.Dh * 100.0));
    }
}

using TSweep = void (*)(const TAreaJob&, int32_t, int32_t, void*, const TIEProgressEvent&);

TSweep SelectSweep(int32_t mode, int32_t state) {
    static const TSweep table[2][4] = {
        {SweepBand<0, 0>, SweepBand<0, 1>, SweepBand<0, 2>, SweepBand<0, 3>},
        {SweepBand<1, 0>, SweepBand<1, 1>, SweepBand<1, 2>, SweepBand<0, 3>},
    };
    return table[mode == 1 ? 1 : 0][state];
}

bool PrepareJob(TIEBaseBitmap* source, TIEBaseBitmap* dest, int32_t mode, TAreaJob& job) {
    if (source->GetPixelFormat() != ie24RGB || dest->GetPixelFormat() != ie24RGB)
        return false;
    job.Source = source;
    job.Dest = dest;
    job.Mode = mode == 1 ? 1 : 0;
    job.Sw = source->GetWidth();
    job.Sh = source->GetHeight();
    job.Dw = dest->GetWidth();
    job.Dh = dest->GetHeight();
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
    SelectSweep(job.Mode, job.State)(job, 0, job.Dh, Sender, OnProgress);
}

void AreaResampleThreaded(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, int32_t Mode, void* Sender,
                          const TIEProgressEvent& OnProgress) {
    TAreaJob job;
    if (!PrepareJob(Source, Dest, Mode, job))
        return;
    const TSweep sweep = SelectSweep(job.Mode, job.State);
    RunResampleBands(
        job.Dh, ResampleWorkerCount(),
        [&](int32_t, TIEBand band) {
            sweep(job, band.first, band.last - band.first + 1, Sender, {});
        },
        true);
}

} // namespace orbipix
