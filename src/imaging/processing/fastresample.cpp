/*
 * Resizes bitmaps without filter kernels, in two separable passes: each source row is first
 * resampled horizontally into an intermediate of source height and destination width, then each
 * destination row is formed from whole intermediate rows. Index tables built once per axis steer
 * both passes, which must run in that order. Reductions to 1 bit per pixel take another path,
 * where a destination pixel depends on whether its window holds even one pixel of the favoured
 * colour. Reductions of 1-bit sources to grey count the set bits under each pixel instead.
 */
#include "imaging/processing/fastresample.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/resamplebands.h"

namespace orbipix {

namespace {

// A fraction of at most 131072 times a byte difference of at most 255 stays below 2^25, so
// interpolation fits 32-bit integers.
constexpr int32_t kFracOne = 131072; // 17 fractional bits
constexpr int kFracBits = 17;

// Per destination position of one axis: the left source index, the fraction past it and, for
// reductions, the last source index the position covers. The scale is the plain ratio dst / src.
struct TFastAxis {
    // The three run in parallel, with 0 <= L <= R <= src - 1; the row loops index source memory
    // from them without further checks.
    std::vector<int32_t> L, F, R;
    // In FastPasses a value above 1.0 selects interpolation from L and F, anything else the window
    // L to R.
    double Scale = 1.0;
};

// Maps position i back to i / Scale. From 6 to 3 the Scale is 0.5, so position 1 lies at 2.0 and
// its window ends at trunc(2 / 0.5) = 4; neighbouring windows share their border index. Both sizes
// must be at least 1, which the callers check first.
TFastAxis BuildFastAxis(int32_t src, int32_t dst, bool nudgeRight) {
    TFastAxis a;
    a.Scale = double(dst) / src;
    a.L.resize(size_t(dst));
    a.F.resize(size_t(dst));
    a.R.resize(size_t(dst));
    // The tiny addition keeps a window end that is whole in exact arithmetic from truncating to
    // one index less when the division lands just below it.
    const double nudge = nudgeRight ? 1e-10 : 0.0;
    for (int32_t i = 0; i < dst; ++i) {
        const double p = i / a.Scale;
        const int32_t l = std::clamp(int32_t(p), 0, src - 1);
        a.L[i] = l;
        // A position of 2.75 is stored as index 2 and fraction 0.75 x 131072 = 98304.
        a.F[i] = int32_t((p - l) * kFracOne);
        const int32_t r = int32_t(std::min(i + 1, dst - 1) / a.Scale + nudge);
        // R is never less than L, so each window holds at least one sample and its count can serve
        // as a divisor.
        a.R[i] = std::clamp(r, l, src - 1);
    }
    return a;
}

// The three further samples of a four-sample mean over [L, R].
struct TFourSamples {
    int32_t S1, S2, S3;
};

// Steps from l by a quarter of the window, at least one index at a time, and stops at r. For 10 to
// 20 the step is 2, giving 12, 14 and 16 beside 10; for 0 to 2 it is 1, giving 1, 2 and 2, so the
// end sample counts twice.
TFourSamples FourSamples(int32_t l, int32_t r) {
    const int32_t step = std::max(1, (r - l) >> 2);
    const int32_t s1 = std::min(l + step, r);
    const int32_t s2 = std::min(s1 + step, r);
    return {s1, s2, std::min(s2 + step, r)};
}

// The division truncates toward zero, so the result leans toward a: half way from 10 to 5 it is 10
// - 2 = 8.
inline int32_t Lerp(int32_t a, int32_t b, int32_t f) {
    return a + ((b - a) * f) / kFracOne;
}

// The percentage is cut to a whole number. An empty handler is skipped, so callers need no test of
// their own.
void Report(const TIEProgressEvent& onProgress, void* sender, double per) {
    if (onProgress)
        onProgress(sender, int32_t(per));
}

// ---- horizontal rows, C bytes per pixel ----

template <int C>
void BoxRow(const uint8_t* src, const TFastAxis& a, uint8_t* out) {
    // Averages the inclusive window L to R for each channel by itself, rounding down: 10, 20 and
    // 31 give 61 / 3 = 20.
    const int32_t n = int32_t(a.L.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t l = a.L[i], r = a.R[i], count = r - l + 1;
        int32_t sum[C] = {};
        for (int32_t x = l; x <= r; ++x)
            for (int c = 0; c < C; ++c)
                sum[c] += src[C * x + c];
        for (int c = 0; c < C; ++c)
            out[C * i + c] = uint8_t(sum[c] / count);
    }
}

// The last source column has no right neighbour, so it is paired with itself and the fraction has
// no effect.
template <int C>
void LinearRow(const uint8_t* src, int32_t srcWidth, const TFastAxis& a, uint8_t* out) {
    const int32_t n = int32_t(a.L.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t l = a.L[i], r = l + 1 < srcWidth ? l + 1 : l, f = a.F[i];
        for (int c = 0; c < C; ++c)
            out[C * i + c] = uint8_t(Lerp(src[C * l + c], src[C * r + c], f));
    }
}

// Costs four reads per channel however wide the window is. Four bytes add up to at most 1020, so
// the shift yields at most 255.
template <int C>
void FourSampleRow(const uint8_t* src, const TFastAxis& a, uint8_t* out) {
    const int32_t n = int32_t(a.L.size());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t l = a.L[i];
        const TFourSamples s = FourSamples(l, a.R[i]);
        for (int c = 0; c < C; ++c)
            out[C * i + c] = uint8_t(
                (src[C * l + c] + src[C * s.S1 + c] + src[C * s.S2 + c] + src[C * s.S3 + c]) >> 2);
    }
}

// ---- vertical rows: byte-wise over whole rows ----

void BoxRows(const TResampleIntermediate& inter, int32_t lo, int32_t hi, int32_t bytes,
             int32_t* sum, uint8_t* out) {
    // The buffer belongs to the caller and still holds the totals of the previous destination row.
    std::fill_n(sum, bytes, 0);
    for (int32_t y = lo; y <= hi; ++y) {
        const uint8_t* row = inter.Row(y);
        for (int32_t x = 0; x < bytes; ++x)
            sum[x] += row[x];
    }
    const int32_t count = hi - lo + 1;
    for (int32_t x = 0; x < bytes; ++x)
        out[x] = uint8_t(sum[x] / count);
}

// Both pointers may name the same row, which then comes out unchanged; this happens at the last
// source row.
void LinearRows(const uint8_t* a, const uint8_t* b, int32_t f, int32_t bytes, uint8_t* out) {
    for (int32_t x = 0; x < bytes; ++x)
        out[x] = uint8_t(Lerp(a[x], b[x], f));
}

// Rows may repeat when the window has fewer than four, and a repeated row then weighs more.
void FourRows(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* d, int32_t bytes,
              uint8_t* out) {
    for (int32_t x = 0; x < bytes; ++x)
        out[x] = uint8_t((a[x] + b[x] + c[x] + d[x]) >> 2);
}

// Chooses the averaging on reduced axes and also which passes and sizes qualify for workers.
enum class TFastKind { Linear, Fastest };

// The two passes of rfFastLinear (box averages on reduced axes) and rfFastestLinear (four-sample
// means on reduced axes); both interpolate linearly on enlarged axes.
template <int C>
void FastPasses(TIEBaseBitmap* source, TIEBaseBitmap* dest, TFastKind kind, bool allowWorkers,
                void* sender, const TIEProgressEvent& onProgress) {
    const int32_t sw = source->Width(), sh = source->Height();
    const int32_t dw = dest->Width(), dh = dest->Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    // Equal sizes are copied whole. If just one axis keeps its size both passes still run, and
    // that axis is treated as a reduced one, its Scale not being above 1.0.
    if (double(dw) / sw == 1.0 && double(dh) / sh == 1.0) {
        dest->Assign(source);
        return;
    }
    const TFastAxis cols = BuildFastAxis(sw, dw, true);
    const TFastAxis rows = BuildFastAxis(sh, dh, false);
    const int32_t bytes = dw * C;
    // Rows are already at destination width here, so the vertical pass can treat them as plain
    // bytes and needs no channel count.
    TResampleIntermediate inter(sh, bytes);
    // Both passes share one percentage range, and the extra 0.5 keeps it below 100: from 100
    // source rows to 50 destination rows the last report is 149 x 100 / 150.5, cut to 99.
    const double g = 100.0 / (sh + dh + 0.5);
    const bool progress = bool(onProgress);

    // The passes that may run on workers, each with its own size rule.
    const bool hWorkers = kind == TFastKind::Linear ? cols.Scale > 1.0 : cols.Scale <= 1.0;
    // Each pass decides for itself: an image made wider but lower with Linear may use workers
    // horizontally and not vertically.
    const bool vWorkers = kind == TFastKind::Linear ? rows.Scale > 1.0 : rows.Scale <= 1.0;
    const bool sizes = kind == TFastKind::Linear ? sw >= 300 && sh >= 300 && dw >= 600 && dh >= 600
                                                 : sw >= 300 && sh >= 300 && dw >= 300 && dh >= 300;
    const bool workers = allowWorkers && CanUseWorkers(sizes, progress, source, dest);
    const int32_t pool = workers ? ResampleWorkerCount() : 1;

    // Writes row y of the intermediate and nothing else, so bands never share output.
    auto horizontal = [&](int32_t y) {
        const uint8_t* src = source->Scanline(y);
        uint8_t* out = inter.Row(y);
        if (cols.Scale > 1.0)
            LinearRow<C>(src, sw, cols, out);
        else if (kind == TFastKind::Linear)
            BoxRow<C>(src, cols, out);
        else
            FourSampleRow<C>(src, cols, out);
    };
    // This pass has to be complete before the vertical one starts, since a destination row may
    // draw on intermediate rows from several bands.
    RunResampleBands(sh, hWorkers ? pool : 1, [&](int32_t, TIEBand band) {
        for (int32_t y = band.first; y <= band.last; ++y) {
            horizontal(y);
            if (progress)
                Report(onProgress, sender, g * y);
        }
    });

    // Box averages run on the calling thread only, so one row of sums serves them.
    const bool box = kind == TFastKind::Linear && rows.Scale <= 1.0;
    // For Linear, vWorkers is false whenever this buffer is in use. Letting box averages run on
    // workers would need one buffer per band.
    std::vector<int32_t> sums(box ? size_t(bytes) : 0);
    auto vertical = [&](int32_t k) {
        uint8_t* out = dest->Scanline(k);
        const int32_t lo = rows.L[k];
        if (rows.Scale > 1.0) {
            const int32_t hi = lo + 1 < sh ? lo + 1 : lo;
            LinearRows(inter.Row(lo), inter.Row(hi), rows.F[k], bytes, out);
        } else if (box) {
            BoxRows(inter, lo, rows.R[k], bytes, sums.data(), out);
        } else {
            const TFourSamples s = FourSamples(lo, rows.R[k]);
            FourRows(inter.Row(lo), inter.Row(s.S1), inter.Row(s.S2), inter.Row(s.S3), bytes, out);
        }
    };
    RunResampleBands(dh, vWorkers ? pool : 1, [&](int32_t, TIEBand band) {
        for (int32_t k = band.first; k <= band.last; ++k) {
            vertical(k);
            // Counting goes on from sh, so the percentage does not start over in the second pass.
            if (progress)
                Report(onProgress, sender, g * (sh + k));
        }
    });
}

// The windows of the projections along one axis: position 0 covers source line 0 only, position
// i the lines C(i - 1) to C(i) with C(i) = trunc(src / dst x i). The last window reaches the last
// source line, so that nothing at the far edge is dropped.
struct TProjectAxis {
    // Both ends are inclusive.
    std::vector<int32_t> First, Last;
};

// Each window starts at the line where the one before it ended, so neighbours overlap by one line
// and no source line is skipped. Reducing 6 to 3 gives 0 to 0, 0 to 2 and 2 to 5.
TProjectAxis BuildProjectAxis(int32_t src, int32_t dst) {
    TProjectAxis a;
    a.First.resize(size_t(dst));
    a.Last.resize(size_t(dst));
    const double ratio = double(src) / dst;
    int32_t previous = 0;
    for (int32_t i = 0; i < dst; ++i) {
        const int32_t c = std::clamp(int32_t(ratio * i), 0, src - 1);
        a.First[i] = previous;
        // With a single destination position this makes its window span the whole source.
        a.Last[i] = i + 1 == dst ? src - 1 : c;
        previous = c;
    }
    return a;
}

// Sets or clears each destination pixel whose window holds a source pixel of the winning colour.
// wins(row, x) tells whether source pixel x of a row has that colour.
template <class Wins>
void Project(TIEBaseBitmap* source, TIEBaseBitmap* dest, bool whiteWins, void* sender,
             const TIEProgressEvent& onProgress, Wins wins) {
    // The search over a two-dimensional window is split into an OR down the rows and a scan along
    // the columns, so a source row is tested once per destination row however much the column
    // windows overlap.
    const int32_t sw = source->Width(), sh = source->Height();
    const int32_t dw = dest->Width(), dh = dest->Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    // The size was read beforehand and is handed back to Allocate. A failed allocation ends the
    // work before either Access has been altered.
    if (dest->PixelFormat() != ie1g && !dest->Allocate(dw, dh, ie1g))
        return;
    // Kept so that both bitmaps go back to the caller in the access mode they came with.
    const TIEDataAccess sourceAccess = source->Access, destAccess = dest->Access;
    source->Access = iedRead;
    dest->Access = iedWrite;
    const TProjectAxis cols = BuildProjectAxis(sw, dw);
    const TProjectAxis rows = BuildProjectAxis(sh, dh);
    std::vector<uint8_t> hit(static_cast<size_t>(sw));
    const int32_t rowLen = dest->RowLen();
    for (int32_t j = 0; j < dh; ++j) {
        std::fill(hit.begin(), hit.end(), 0);
        for (int32_t y = rows.First[j]; y <= rows.Last[j]; ++y) {
            const uint8_t* row = source->Scanline(y);
            for (int32_t x = 0; x < sw; ++x)
                hit[x] |= uint8_t(wins(row, x));
        }
        uint8_t* out = dest->Scanline(j);
        // The row starts in the losing colour, so a bit needs writing only where the winner was
        // found.
        std::memset(out, whiteWins ? 0 : 255, size_t(rowLen));
        for (int32_t i = 0; i < dw; ++i) {
            bool any = false;
            // One winning pixel settles the result, so the scan ends at the first hit.
            for (int32_t x = cols.First[i]; x <= cols.Last[i] && !any; ++x)
                any = hit[x] != 0;
            if (any)
                SetRowBit(out, i, whiteWins);
        }
        Report(onProgress, sender, j * 100 / (dh + 0.5));
    }
    source->Access = sourceAccess;
    dest->Access = destAccess;
}

inline uint8_t BitValue(const uint8_t* row, int32_t x) {
    return TestRowBit(row, x) ? 255 : 0;
}

} // namespace

// Bitmaps of other formats are passed over silently, leaving Dest as it was.
void FastLinearResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender,
                        const TIEProgressEvent& OnProgress) {
    if (Source->PixelFormat() == ie24RGB && Dest->PixelFormat() == ie24RGB)
        FastPasses<3>(Source, Dest, TFastKind::Linear, true, Sender, OnProgress);
}

void FastestLinearResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender,
                           const TIEProgressEvent& OnProgress) {
    if (Source->PixelFormat() == ie24RGB && Dest->PixelFormat() == ie24RGB)
        FastPasses<3>(Source, Dest, TFastKind::Fastest, true, Sender, OnProgress);
}

// The false argument rules out workers whatever the size. The test is on bit count and not on
// pixel format.
void ResampleGrayChannelFast(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender,
                             const TIEProgressEvent& OnProgress) {
    if (Source->BitCount() == 8 && Dest->BitCount() == 8)
        FastPasses<1>(Source, Dest, TFastKind::Linear, false, Sender, OnProgress);
}

void ProjectToBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, bool WhiteWins, void* Sender,
                       const TIEProgressEvent& OnProgress) {
    if (Source->PixelFormat() != ie24RGB)
        return;
    // A pixel counts as white with all three channels above 128, as black with all below 128.
    if (WhiteWins)
        Project(Source, Dest, true, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
            // Channel order does not matter, as all three are tested alike. A pixel of 200, 200,
            // 128 is not white, and under the other rule it is not black either.
            const uint8_t* p = row + 3 * x;
            return p[0] > 128 && p[1] > 128 && p[2] > 128;
        });
    else
        Project(Source, Dest, false, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
            const uint8_t* p = row + 3 * x;
            return p[0] < 128 && p[1] < 128 && p[2] < 128;
        });
}

void ProjectBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, bool WhiteWins, void* Sender,
                     const TIEProgressEvent& OnProgress) {
    if (Source->PixelFormat() != ie1g)
        return;
    // A set bit is white, so comparing it with WhiteWins picks out the favoured colour in both
    // directions.
    Project(Source, Dest, WhiteWins, Sender, OnProgress,
            [WhiteWins](const uint8_t* row, int32_t x) { return TestRowBit(row, x) == WhiteWins; });
}

void ResampleBWToGrayFast(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender,
                          const TIEProgressEvent& OnProgress) {
    if (Source->PixelFormat() != ie1g || Dest->PixelFormat() != ie24RGB)
        return;
    const int32_t sw = Source->Width(), sh = Source->Height();
    const int32_t dw = Dest->Width(), dh = Dest->Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const double sx = double(dw) / sw, sy = double(dh) / sh;
    if (sx == 1.0 && sy == 1.0) {
        Dest->Assign(Source);
        return;
    }
    // Averaging is used only when both axes shrink; if just one does, it too is interpolated
    // between two neighbours below. This path reports no progress.
    if (sx < 1.0 && sy < 1.0) {
        ResampleBWToGray(Source, 0, 0, sw - 1, sh - 1, Dest);
        return;
    }
    // Linear interpolation between the bit values 0 and 255 on both axes, rounding down.
    const TFastAxis cols = BuildFastAxis(sw, dw, true);
    const TFastAxis rows = BuildFastAxis(sh, dh, false);
    // One channel is enough between the passes, since the three output bytes are equal.
    TResampleIntermediate inter(sh, dw);
    const double g = 100.0 / (sh + dh + 0.5);
    // The shift rounds down for falling values too, unlike Lerp: half way from 255 to 0 this gives
    // 255 - 128 = 127, where Lerp gives 128.
    auto lerp = [](int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> kFracBits); };
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* src = Source->Scanline(y);
        uint8_t* out = inter.Row(y);
        for (int32_t i = 0; i < dw; ++i) {
            const int32_t l = cols.L[i], r = l + 1 < sw ? l + 1 : l;
            out[i] = uint8_t(lerp(BitValue(src, l), BitValue(src, r), cols.F[i]));
        }
        Report(OnProgress, Sender, g * y);
    }
    for (int32_t k = 0; k < dh; ++k) {
        const int32_t lo = rows.L[k], hi = lo + 1 < sh ? lo + 1 : lo;
        const uint8_t* a = inter.Row(lo);
        const uint8_t* b = inter.Row(hi);
        uint8_t* out = Dest->Scanline(k);
        for (int32_t i = 0; i < dw; ++i) {
            const uint8_t v = uint8_t(lerp(a[i], b[i], rows.F[k]));
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
        Report(OnProgress, Sender, g * (sh + k));
    }
}

// Lays a window of about fx by fy source pixels around each destination position. Set bits are
// summed along the columns once per destination row, so a window's total is one subtraction
// however wide it is. Expects x2 >= x1 and y2 >= y1.
void ResampleBWToGray(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      TIEBaseBitmap* Dest) {
    const int32_t sw = Source->Width(), sh = Source->Height();
    const int32_t dw = Dest->Width(), dh = Dest->Height();
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    if (Source->PixelFormat() != ie1g || Dest->PixelFormat() != ie24RGB)
        return;
    const double fx = double(x2 - x1 + 1) / dw, fy = double(y2 - y1 + 1) / dh;
    // The row window uses the whole part of fy for its lower half, the column window the exact
    // fx.
    std::vector<int32_t> first(static_cast<size_t>(dw)), last(static_cast<size_t>(dw));
    for (int32_t i = 0; i < dw; ++i) {
        // Windows are centred on fx x i. With fx 4 and x1 0, position 0 spans columns -2 to 2,
        // clamped to 0 to 2, and position 1 spans 2 to 6. The clamp keeps the indices valid for
        // counts.
        first[i] = std::clamp(x1 + int32_t(fx * i - fx / 2), 0, sw - 1);
        last[i] = std::clamp(x1 + int32_t(fx / 2 + fx * i), 0, sw - 1);
    }
    // Set bits per source column over the rows of the current window, then prefix sums.
    std::vector<int32_t> counts(size_t(sw) + 1);
    for (int32_t j = 0; j < dh; ++j) {
        // With fy 2.5 and y1 0, row 1 covers source rows 1 to 3. Since r1 is never less than r0,
        // the pixel count below cannot be zero.
        const int32_t r0 = std::clamp(y1 + int32_t(fy * j - fy / 2), 0, sh - 1);
        const int32_t r1 = std::clamp(y1 + int32_t(int32_t(fy) / 2.0 + fy * j), 0, sh - 1);
        std::fill(counts.begin(), counts.end(), 0);
        for (int32_t y = r0; y <= r1; ++y) {
            const uint8_t* row = Source->Scanline(y);
            for (int32_t x = 0; x < sw; ++x)
                counts[x + 1] += TestRowBit(row, x) ? 1 : 0;
        }
        // Afterwards counts[n] holds the set bits of columns 0 to n - 1. counts[0] stays 0, so a
        // window starting at column 0 needs no special case.
        for (int32_t x = 0; x < sw; ++x)
            counts[x + 1] += counts[x];
        uint8_t* out = Dest->Scanline(j);
        const int32_t rowsInWindow = r1 - r0 + 1;
        for (int32_t i = 0; i < dw; ++i) {
            // Three rows by five columns with 6 bits set give 255 x 6 / 15 = 102.
            const int32_t set = counts[last[i] + 1] - counts[first[i]];
            const int32_t pixels = rowsInWindow * (last[i] - first[i] + 1);
            const uint8_t v = uint8_t(255 * set / pixels);
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
    }
}

} // namespace orbipix
