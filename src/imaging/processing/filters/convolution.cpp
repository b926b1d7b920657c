/*
 * Applies 3 x 3 kernels to 8-bit greys, sharpens colour images against a local mean and turns
 * images into edge maps. Each of these reads from a copy or a separate source while it writes,
 * because an output pixel depends on neighbours that would otherwise be overwritten already. The
 * rows are split into bands, which may go to several workers when the height and the absence of a
 * progress handler allow it. The kernels live in one table shared by the whole process, to which
 * callers can add.
 */
#include "imaging/processing/filters/convolution.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/iethreadpool.h"
#include "imaging/processing/resamplebands.h"

namespace orbipix {

namespace {

// The weights run row by row from the upper left, the order in which ConvolvePixel pairs them with
// Up, Mid and Down.
struct TNamedFilter {
    TIEConvolutionFilter Kernel;
    QString Name;
};

// A deque, so that a kernel handed out stays where it is when another is added.
std::deque<TNamedFilter>& FilterTable() {
    // Built on first use. A position in this list is the index callers use, so its order matters.
    // There is no lock, so adding a kernel must not overlap with a lookup on another thread.
    static std::deque<TNamedFilter> table = {
        {{{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0}, QStringLiteral("None")},
        {{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9}, QStringLiteral("Blur")},
        {{{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1}, QStringLiteral("Edges")},
        {{{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1}, QStringLiteral("Emboss")},
        {{{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}, QStringLiteral("High Pass 1")},
        {{{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}, QStringLiteral("High Pass 2")},
        {{{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1}, QStringLiteral("High Pass 3")},
        {{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10}, QStringLiteral("Low Pass 1")},
        {{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}, QStringLiteral("Low Pass 2")},
    };
    return table;
}

// Falls back to one worker whenever CanUseWorkers refuses. Filters that work in place pass the
// same bitmap twice.
int32_t FilterWorkers(bool sizesAllow, bool hasProgress, TIEBitmap* a, TIEBitmap* b) {
    return CanUseWorkers(sizesAllow, hasProgress, a, b) ? IEBandWorkerCount(kResampleWorkerLimit)
                                                        : 1;
}

// ---- 3 x 3 convolution ----

// Sums of the table's kernels stay far below 2^19, and their divisors are small: then the
// quotient is a float product, exact after the nudge (see resamplerows.h), and the loop is one
// the compiler widens into vector steps.
constexpr int64_t kFastSumLimit = int64_t(1) << 19;
// A float product may fall just short of a whole quotient: 2295 x 1/9 must give 255, not 254. For
// results up to 255 the rounding error is smaller than this nudge, while with divisors up to 1024
// a true fraction stays at least 1/1024 below the next whole number, too far for the nudge to
// bridge. Larger results are cut to 255 anyway.
constexpr float kQuotientNudge = 1.0f / 16384.0f;

// Borrowed pointers; at the top and bottom of the image neighbouring ones may name the same row.
struct TConvolveRows {
    const uint8_t* Up;
    const uint8_t* Mid;
    const uint8_t* Down;
};

// One pixel with its columns clamped to the row (the general form, also for the two edges).
uint8_t ConvolvePixel(const TConvolveRows& r, int32_t x, int32_t width,
                      const TIEConvolutionFilter& k, int32_t divisor) {
    // Columns outside the image repeat the edge pixel: at x = 0 the left and middle weights both
    // apply to column 0.
    const int32_t l = std::max(x - 1, 0), m = x, h = std::min(x + 1, width - 1);
    // The products are 64-bit because this path, unlike the fast one, takes weights of any size.
    const int32_t* w = k.Weights;
    const int64_t sum =
        int64_t(w[0]) * r.Up[l] + int64_t(w[1]) * r.Up[m] + int64_t(w[2]) * r.Up[h] +
        int64_t(w[3]) * r.Mid[l] + int64_t(w[4]) * r.Mid[m] + int64_t(w[5]) * r.Mid[h] +
        int64_t(w[6]) * r.Down[l] + int64_t(w[7]) * r.Down[m] + int64_t(w[8]) * r.Down[h];
    // The sign of the sum is dropped, so -300 with divisor 1 gives 300 and then 255, not 0. A
    // negative divisor makes the quotient negative, which the clamp turns into 0. The divisor must
    // not be 0.
    const int64_t q = std::llabs(sum) / divisor;
    return uint8_t(std::clamp<int64_t>(q, 0, 255));
}

// Forced inline so that the body is compiled into each wrapper with that wrapper's instruction
// set. Columns x - 1 and x + 1 are read without clamping, so first must be at least 1 and last,
// which is exclusive, at most width - 1.
inline __attribute__((always_inline)) void ConvolveInterior(const TConvolveRows& r, uint8_t* out,
                                                            int32_t first, int32_t last,
                                                            const int32_t* w, float reciprocal) {
    // __restrict promises that writing to out does not change these rows, which holds because they
    // lie in a separate copy. It lets the compiler load several pixels at once.
    const uint8_t* __restrict u = r.Up;
    const uint8_t* __restrict m = r.Mid;
    const uint8_t* __restrict d = r.Down;
    for (int32_t x = first; x < last; ++x) {
        // This fits 32 bits only because the caller has held the largest possible sum against
        // kFastSumLimit.
        const int32_t sum = w[0] * u[x - 1] + w[1] * u[x] + w[2] * u[x + 1] + w[3] * m[x - 1] +
                            w[4] * m[x] + w[5] * m[x + 1] + w[6] * d[x - 1] + w[7] * d[x] +
                            w[8] * d[x + 1];
        const int32_t q = int32_t(float(std::abs(sum)) * reciprocal + kQuotientNudge);
        out[x] = uint8_t(std::min(q, 255));
    }
}

void ConvolveInteriorPlain(const TConvolveRows& r, uint8_t* out, int32_t first, int32_t last,
                           const int32_t* w, float reciprocal) {
    ConvolveInterior(r, out, first, last, w, reciprocal);
}

// Must be called only once the processor is known to have AVX2; elsewhere its instructions are
// illegal.
__attribute__((target("avx2"))) void ConvolveInteriorAvx2(const TConvolveRows& r, uint8_t* out,
                                                          int32_t first, int32_t last,
                                                          const int32_t* w, float reciprocal) {
    ConvolveInterior(r, out, first, last, w, reciprocal);
}

// ---- local mean sharpen ----

void LocalMeanCore(TIEBitmap& source, TIEBitmap& dest, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t radius, double amount, void* Sender,
                   const TIEProgressEvent& OnProgress, double progressRows) {
    // The rectangle is inclusive and must lie inside both bitmaps. These must be distinct, or
    // later means would take in rows already sharpened.
    const int32_t width = source.Width(), height = source.Height();
    // A radius of 4 gives h = 2 and, away from the edges, 4 rows by 4 columns, 16 samples, once
    // the pixel's own row and column r are left out. A radius of 0 or 1 leaves no samples, and the
    // mean is then taken as 0.
    const int64_t h = std::max(radius / 2, 0);
    // An amount of 20 adds the full difference from the mean, 10 adds half of it.
    const double factor = amount / 20;
    const int32_t workers = FilterWorkers(y2 - y1 > 9, bool(OnProgress), &source, &dest);
    IERunBands(y2 - y1 + 1, workers, [&](int32_t first, int32_t last) {
        // Column sums of the window's rows (the pixel's own row included), moved down a row at
        // a time; prefix sums along the row give each window's total.
        std::vector<int64_t> columns(size_t(width) * 3, 0), prefix(size_t(width + 1) * 3, 0);
        std::vector<int64_t> own(size_t(width) * 3);
        auto addRow = [&](int32_t y, int64_t sign) {
            const uint8_t* row = source.Scanline(y);
            for (int32_t i = 0; i < width * 3; ++i)
                columns[size_t(i)] += sign * row[i];
        };
        // The empty range makes the first row of each band build its sums from scratch, so no band
        // depends on another.
        int64_t top = 0, bottom = -1; // rows top..bottom are in the column sums
        for (int32_t y = y1 + first; y <= y1 + last; ++y) {
            const int64_t a = std::max<int64_t>(0, y - h), b = std::min<int64_t>(height - 1, y + h);
            // Windows without a common row are summed anew; with h = 0 this happens at every row.
            if (bottom < top || a > bottom || b < top) {
                std::fill(columns.begin(), columns.end(), 0);
                for (int64_t t = a; t <= b; ++t)
                    addRow(int32_t(t), 1);
            } else {
                // One step down drops at most one row and adds at most one, so the cost per row
                // does not grow with the radius.
                for (int64_t t = top; t < a; ++t)
                    addRow(int32_t(t), -1);
                for (int64_t t = bottom + 1; t <= b; ++t)
                    addRow(int32_t(t), 1);
            }
            top = a;
            bottom = b;
            const int64_t rows = b - a; // the pixel's own row left out
            const uint8_t* self = source.Scanline(y);
            for (int32_t i = 0; i < width * 3; ++i) {
                own[size_t(i)] = self[i];
                // Taking self away removes the pixel's own row from the totals, in step with rows
                // above. The first three prefix entries stay 0, one for each channel.
                prefix[size_t(i) + 3] = prefix[size_t(i)] + columns[size_t(i)] - self[i];
            }
            uint8_t* out = dest.Scanline(y);
            for (int32_t x = x1; x <= x2; ++x) {
                const int64_t l = std::max<int64_t>(0, x - h);
                const int64_t r = std::min<int64_t>(width - 1, x + h); // column r left out
                // The count shrinks with the window at the edges: at x = 0 with h = 2 only columns
                // 0 and 1 are left.
                const int64_t count = (r - l) * rows;
                for (int32_t c = 0; c < 3; ++c) {
                    const double mean =
                        count != 0 ? double(prefix[size_t(r) * 3 + c] - prefix[size_t(l) * 3 + c]) /
                                         double(count)
                                   : 0.0;
                    const double v = own[size_t(x) * 3 + c];
                    // With v 100, mean 90 and amount 10 this is 10 x 0.5 + 100 = 105. The clamp
                    // must come before the conversion, since casting a double beyond the range of
                    // int32_t is undefined.
                    const double sharp = std::clamp((v - mean) * factor + v, -1.0, 256.0);
                    out[size_t(x) * 3 + c] = ClampToByte(int32_t(sharp));
                }
            }
            if (OnProgress)
                OnProgress(Sender, int32_t((y - y1 + 1) * 100 / progressRows));
        }
    });
}

} // namespace

int32_t ConvolutionFilterCount() {
    return int32_t(FilterTable().size());
}

// The index is not checked and must lie from 0 to ConvolutionFilterCount() - 1.
const TIEConvolutionFilter& ConvolutionFilter(int32_t index) {
    return FilterTable()[size_t(index)].Kernel;
}

QString ConvolutionFilterName(int32_t index) {
    return FilterTable()[size_t(index)].Name;
}

// The comparison is case-sensitive and the first match wins, so a kernel added under a name
// already taken can be reached by index alone.
int32_t ConvolutionFilterIndex(const QString& name) {
    const auto& table = FilterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Name == name)
            return int32_t(i);
    return -1;
}

// Appends, so existing indices keep their meaning. Nothing is checked; Convolve3x3Gray reads a
// divisor of 0 as 1.
void AddConvolutionFilter(const TIEConvolutionFilter& kernel, const QString& name) {
    FilterTable().push_back({kernel, name});
}

// x2 and y2 are exclusive, and the rectangle is clipped to the image. Bitmaps other than ie8g are
// left alone.
void Convolve3x3Gray(TIEBitmap& bitmap, const TIEConvolutionFilter& kernel, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2) {
    if (bitmap.PixelFormat() != ie8g)
        return;
    const int32_t width = bitmap.Width(), height = bitmap.Height();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width);
    y2 = std::min(y2, height);
    if (x2 <= x1 || y2 <= y1)
        return;
    const int32_t divisor = kernel.Divisor == 0 ? 1 : kernel.Divisor;
    // The largest absolute sum the weights can produce, with pixels at 255; for High Pass 1 it is
    // 9 x 255 = 2295.
    int64_t reach = 0;
    for (int32_t w : kernel.Weights)
        reach += std::llabs(w) * 255;
    // 0.0 marks kernels that must take the general path because their sum or divisor is outside
    // the range where the float quotient is exact.
    const float reciprocal =
        reach < kFastSumLimit && divisor >= 1 && divisor <= 1024 ? float(1.0 / divisor) : 0.0f;
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;

    // The source rows the rectangle reads, kept apart, since the results go straight back.
    const int32_t top = std::max(0, y1 - 1), bottom = std::min(height - 1, y2);
    // Holds one row above the rectangle to one below it, as far as the image has them; y2, being
    // exclusive, is itself the row below.
    std::vector<uint8_t> copy(size_t(bottom - top + 1) * size_t(width));
    for (int32_t y = top; y <= bottom; ++y)
        std::memcpy(&copy[size_t(y - top) * width], bitmap.Scanline(y), size_t(width));
    // Clamping to the image repeats its edge rows. For y - 1 to y + 1 of a row in the rectangle
    // the result cannot leave the copied range.
    auto row = [&](int32_t y) { return &copy[size_t(std::clamp(y, 0, height - 1) - top) * width]; };

    const int32_t workers = FilterWorkers(y2 - y1 > 9, false, &bitmap, &bitmap);
    IERunBands(y2 - y1, workers, [&](int32_t first, int32_t last) {
        for (int32_t y = y1 + first; y <= y1 + last; ++y) {
            const TConvolveRows r{row(y - 1), row(y), row(y + 1)};
            uint8_t* out = bitmap.Scanline(y);
            // Columns a to b - 1 have both neighbours inside the image and may use the unclamped
            // loop. An image under three columns wide has none, so its rows go through
            // ConvolvePixel entirely.
            const int32_t a = std::max(x1, 1), b = std::min(x2, width - 1);
            if (reciprocal == 0.0f || a >= b) {
                for (int32_t x = x1; x < x2; ++x)
                    out[x] = ConvolvePixel(r, x, width, kernel, divisor);
                continue;
            }
            for (int32_t x = x1; x < a; ++x)
                out[x] = ConvolvePixel(r, x, width, kernel, divisor);
            if (avx2)
                ConvolveInteriorAvx2(r, out, a, b, kernel.Weights, reciprocal);
            else
                ConvolveInteriorPlain(r, out, a, b, kernel.Weights, reciprocal);
            for (int32_t x = b; x < x2; ++x)
                out[x] = ConvolvePixel(r, x, width, kernel, divisor);
        }
    });
}

// x2 and y2 are exclusive here but inclusive in LocalMeanCore and LocalMeanSharpenTo. A non-finite
// amount is refused because it could turn a result into NaN, which the clamp would let through.
void LocalMeanSharpen(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t radius, double amount, void* Sender,
                      const TIEProgressEvent& OnProgress) {
    if (bitmap.PixelFormat() != ie24RGB || !std::isfinite(amount))
        return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    if (x2 <= x1 || y2 <= y1)
        return;
    // The means come from the image as it was; the pixels outside the rectangle stay.
    TIEBitmap source;
    source.Assign(&bitmap);
    LocalMeanCore(source, bitmap, x1, y1, x2 - 1, y2 - 1, radius, amount, Sender, OnProgress,
                  (y2 - y1) - 1 + 0.5);
}

void LocalMeanSharpenTo(TIEBitmap& source, TIEBitmap& destination, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t radius, double amount, void* Sender,
                        const TIEProgressEvent& OnProgress) {
    // An exception raised in here ends the call without notice, and rows already written stay
    // sharpened.
    try {
        // A negative x1 or y1 ends the call instead of being clipped, whereas x2 and y2 are cut to
        // the smaller of the two images.
        if (source.PixelFormat() != ie24RGB || destination.PixelFormat() != ie24RGB ||
            !std::isfinite(amount) || x1 < 0 || y1 < 0)
            return;
        x2 = std::min({x2, source.Width() - 1, destination.Width() - 1});
        y2 = std::min({y2, source.Height() - 1, destination.Height() - 1});
        if (x2 < x1 || y2 < y1)
            return;
        // In place, the other entry makes the copy the core needs; the + 1 turns inclusive bounds
        // into exclusive ones.
        if (&source == &destination) {
            LocalMeanSharpen(source, x1, y1, x2 + 1, y2 + 1, radius, amount, Sender, OnProgress);
            return;
        }
        LocalMeanCore(source, destination, x1, y1, x2, y2, radius, amount, Sender, OnProgress,
                      (y2 - y1) + 0.5);
    } catch (...) {
        // Dropped as the callers expect.
    }
}

void SobelEdges(TIEBitmap& bitmap, void* Sender, const TIEProgressEvent& OnProgress) {
    try {
        const int32_t width = bitmap.Width(), height = bitmap.Height();
        if (bitmap.IsEmpty())
            return;
        // The grey copy must be made before Allocate and Fill, because the bitmap itself becomes
        // the output.
        TIEBitmap grey;
        grey.SetLocation(ieMemory);
        if (!grey.Allocate(width, height, ie8g))
            return;
        grey.CopyAndConvertFormat(bitmap);
        // Has to be read before Allocate. A bitmap held as ieTBitmap gets three equal channels,
        // others a single grey one.
        const bool colour = bitmap.Location() == ieTBitmap;
        if (!bitmap.Allocate(width, height, colour ? ie24RGB : ie8g))
            return;
        // The outermost pixels lack neighbours and are never computed, so 0 is their final value;
        // an image under 3 pixels wide or high stays 0 throughout.
        bitmap.Fill(0);
        if (width < 3 || height < 3)
            return;
        const int32_t channels = colour ? 3 : 1;
        const int32_t workers = FilterWorkers(height > 9, bool(OnProgress), &bitmap, &bitmap);
        // Bands count the height - 2 inner rows from 0, and the + 1 in the loop shifts them to
        // image rows 1 to height - 2.
        IERunBands(height - 2, workers, [&](int32_t first, int32_t last) {
            for (int32_t y = first + 1; y <= last + 1; ++y) {
                const uint8_t* u = grey.Scanline(y - 1);
                const uint8_t* m = grey.Scanline(y);
                const uint8_t* d = grey.Scanline(y + 1);
                uint8_t* out = bitmap.Scanline(y);
                for (int32_t x = 1; x < width - 1; ++x) {
                    // A full step from 0 to 255 between columns gives gx = 4 x 255 = 1020, which
                    // the division by 4 below brings back to 255.
                    const int32_t gx =
                        u[x + 1] + 2 * m[x + 1] + d[x + 1] - u[x - 1] - 2 * m[x - 1] - d[x - 1];
                    const int32_t gy =
                        d[x - 1] + 2 * d[x] + d[x + 1] - u[x - 1] - 2 * u[x] - u[x + 1];
                    // Slanted edges can go beyond 255 and are cut. The squares add up to at most 2
                    // x 1020 x 1020 = 2080800, well inside 32 bits.
                    const auto v =
                        uint8_t(std::min(255, int32_t(std::sqrt(double(gx * gx + gy * gy)) / 4)));
                    for (int32_t c = 0; c < channels; ++c)
                        out[size_t(x) * channels + c] = v;
                }
                if (OnProgress)
                    OnProgress(Sender, int32_t(double(y) / height * 100));
            }
        });
    } catch (...) {
        // Dropped as the callers expect.
    }
}

} // namespace orbipix
