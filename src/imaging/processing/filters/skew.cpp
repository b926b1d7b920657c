/*
 * Estimates how far the lines of a page are tilted, in degrees. SkewDetectionBitmap turns the page
 * into a 1-bit map, scaled first if asked, either through the edge detector or straight from a
 * 1-bit page. The black pixels of that map vote for straight lines in HoughVote, first in tenths
 * of a degree and then in hundredths around the coarse winner. The voting tables count angles of
 * the line's normal, so level lines sit at 90 and the callers subtract 90. A result of 0 stands
 * both for a level page and for input that could not be measured.
 */
#include "imaging/processing/filters/skew.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/container/iedraw.h"
#include "imaging/container/iehelpers.h"
#include "imaging/processing/resample.h"

namespace orbipix {

namespace {

// The edge detector works on the page wrapped around by this many pixels on every side and looks
// for no edge within kBorder of the padded image's edges.
constexpr int32_t kPad = 27;
// Also the room for the adaptive window: up to 25 pixels on either side of an inner pixel still
// lie within the grid. Being 2 below kPad, it lets the search reach two wrapped pixels past the
// page.
constexpr int32_t kBorder = 25;

// The degree-to-radian factor of the angle tables: pi taken as 3.1415926535.
constexpr double kDegree = 0.017453292519444445;
// A factor of 0.75 is stored as 98304.
constexpr double kFixedOne = 131072; // 17-bit fixed point of the tables

// A row-major grid without bounds checks. Cells start at zero, and the edge detector relies on
// that: an unset gradient means no edge and an unset mark means not visited.
template <class T>
struct TGrid {
    int32_t w = 0, h = 0;
    std::vector<T> v;
    TGrid(int32_t width, int32_t height) : w(width), h(height), v(size_t(width) * height) {}
    T& operator()(int32_t x, int32_t y) { return v[size_t(y) * w + x]; }
    T operator()(int32_t x, int32_t y) const { return v[size_t(y) * w + x]; }
};

// The infinite symmetric exponential filter along one line of n samples (in place).
void Isef(float* line, int32_t n, intptr_t step, float b, std::vector<float>& r,
          std::vector<float>& a) {
    // The forward pass includes the sample itself and the backward pass is added from the next
    // sample on, so the centre counts once. Away from the ends the weights add up to 1: for b =
    // 0.9 the two passes contribute about 0.526 and 0.474, and a flat area keeps its value.
    const float c1 = (1 - b) / (1 + b), c2 = b * c1;
    // Starts as if everything before the line were 0, which darkens the ends. The padding keeps
    // the page's own pixels 27 samples away from them.
    r[0] = c1 * line[0];
    for (int32_t i = 1; i < n; ++i)
        r[size_t(i)] = c1 * line[i * step] + b * r[size_t(i - 1)];
    a[size_t(n - 1)] = c2 * line[(n - 1) * step];
    for (int32_t i = n - 2; i >= 0; --i)
        a[size_t(i)] = c2 * line[i * step] + b * a[size_t(i + 1)];
    // The line is overwritten only now, as both passes had to read the unsmoothed samples.
    for (int32_t i = 0; i < n - 1; ++i)
        line[i * step] = r[size_t(i)] + a[size_t(i + 1)];
    line[(n - 1) * step] = r[size_t(n - 1)];
}

// A rounded quotient t / 131072, halves away from zero.
int64_t RoundFixed(int64_t t) {
    // Integer division cuts towards zero, so negative values are mirrored to round alike: 65536
    // gives 1, -65536 gives -1 and 65535 gives 0.
    return t >= 0 ? (t + 65536) / 131072 : -((-t + 65536) / 131072);
}

// Votes of every black pixel for the lines through it at the angles of the table indices
// first..last (angle = index x step degrees); returns the index and nothing else when no pixel
// votes (count 0).
struct THoughBest {
    int32_t index = 0;
    uint32_t count = 0;
};

THoughBest HoughVote(TIEBitmap& edges, int32_t first, int32_t last, double step, void* Sender,
                     const TIEProgressEvent& OnProgress) {
    const int32_t w = edges.Width(), h = edges.Height();
    // Half the diagonal is the greatest distance of a line from the centre; adding it turns signed
    // distances into indices 0..2e. A 600 x 800 map has e = 500 and 1001 distances.
    const auto e = int32_t(std::sqrt(double(w) * w + double(h) * h) / 2);
    const int32_t distances = 2 * e + 1, bins = last - first + 1;
    THoughBest best;
    // An angle range of 0 asks for indices 900..898 and ends here with count 0.
    if (bins < 1)
        return best;
    std::vector<int64_t> cosines(static_cast<size_t>(bins)), sines(static_cast<size_t>(bins));
    for (int32_t k = 0; k < bins; ++k) {
        // Theta is the direction of the line's normal. At 90 degrees the cosine is 0 and the
        // distance is simply py + e, so pixels of one row vote together.
        const double theta = (first + k) * step * kDegree;
        cosines[size_t(k)] = int64_t(std::cos(theta) * kFixedOne);
        sines[size_t(k)] = int64_t(std::sin(theta) * kFixedOne);
    }
    std::vector<uint32_t> votes(size_t(bins) * size_t(distances), 0);
    const int32_t bytes = (w + 7) / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = edges.Scanline(y);
        for (int32_t i = 0; i < bytes; ++i) {
            // A set bit is white, so this skips eight white pixels at once. The limit at w in the
            // loop below keeps the padding bits of the last byte from voting.
            if (row[i] == 0xFF)
                continue;
            for (int32_t x = i * 8; x < std::min(w, i * 8 + 8); ++x) {
                if (TestRowBit(row, x))
                    continue;
                const int64_t px = x - w / 2, py = y - h / 2;
                for (int32_t k = 0; k < bins; ++k) {
                    const int64_t d =
                        RoundFixed(px * cosines[size_t(k)]) + e + RoundFixed(py * sines[size_t(k)]);
                    // e is cut to an integer and the two terms are rounded separately, so a corner
                    // pixel can land just outside the table.
                    if (d >= 0 && d < distances)
                        ++votes[size_t(k) * distances + size_t(d)];
                }
            }
        }
        if (OnProgress)
            OnProgress(Sender, int32_t(int64_t(y) * 100 / h));
    }
    for (int32_t k = 0; k < bins; ++k)
        for (int32_t d = 0; d < distances; ++d)
            if (votes[size_t(k) * distances + size_t(d)] > best.count) {
                // The strongest single line decides, not the sum over an angle. The strict
                // comparison lets the lowest angle win a tie, and the index is stored in the
                // caller's numbering, not as a bin offset.
                best.count = votes[size_t(k) * distances + size_t(d)];
                best.index = first + k;
            }
    return best;
}

// Removes the binary residue left by subtracting 90. Without it 90.1 - 90 falls just under 0.1,
// and the coarse search would skip its refinement.
double RoundHundredths(double v) {
    return std::nearbyint(v * 100) / 100;
}

} // namespace

void ShenCastanEdges(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, double ratio, double b,
                     int32_t thinFactor, bool hysteresis) {
    const int32_t w = source.Width(), h = source.Height();
    // Any other format or an empty page leaves dest untouched.
    if (source.PixelFormat() != ie24RGB || w < 1 || h < 1)
        return;
    const int32_t pw = w + 2 * kPad, ph = h + 2 * kPad;
    TGrid<float> image(pw, ph);
    {
        std::vector<uint8_t> grey(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = source.Scanline(y);
            for (int32_t x = 0; x < w; ++x)
                grey[size_t(y) * w + x] =
                    uint8_t(RGBTripleToGray(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}));
        }
        for (int32_t y = 0; y < ph; ++y)
            for (int32_t x = 0; x < pw; ++x) {
                // The remainder of a negative number is negative in C++, hence the second step.
                // For w = 10 and x = 0, -27 % 10 is -7 and becomes column 3, so pages narrower
                // than the padding wrap several times.
                const int32_t sx = ((x - kPad) % w + w) % w, sy = ((y - kPad) % h + h) % h;
                image(x, y) = grey[size_t(sy) * w + sx];
            }
    }
    // Smoothing: down every column, then along every row.
    TGrid<float> smooth = image;
    {
        // Shared by the column and the row pass, so sized for the longer side.
        std::vector<float> r(size_t(std::max(pw, ph))), a(size_t(std::max(pw, ph)));
        for (int32_t x = 0; x < pw; ++x)
            Isef(&smooth(x, 0), ph, pw, float(b), r, a);
        for (int32_t y = 0; y < ph; ++y)
            Isef(&smooth(0, y), pw, 1, float(b), r, a);
    }
    auto inner = [&](int32_t x, int32_t y) {
        return x > kBorder - 1 && x < pw - kBorder && y > kBorder - 1 && y < ph - kBorder;
    };
    // The binary Laplacian: where the smoothed image lies above the image.
    TGrid<uint8_t> lap(pw, ph);
    // 1 marks pixels darker than their smoothed surroundings. The border stays 0 whatever its
    // values are.
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            lap(x, y) = inner(x, y) && smooth(x, y) - image(x, y) > 0 ? 1 : 0;
    // Zero crossings and their adaptive gradient.
    TGrid<float> grad(pw, ph);
    const int32_t half = windowSize / 2;
    for (int32_t y = kBorder; y <= ph - kBorder - 1; ++y)
        for (int32_t x = kBorder; x <= pw - kBorder - 1; ++x) {
            // Edges are placed on the dark side only: the pixel is 1, a direct neighbour is 0, and
            // the smoothed image gets brighter towards that neighbour.
            if (lap(x, y) != 1)
                continue;
            const float dy = smooth(x, y + 1) - smooth(x, y - 1);
            const float dx = smooth(x + 1, y) - smooth(x - 1, y);
            const bool crossing = (lap(x, y + 1) == 0 && dy > 0) ||
                                  (lap(x + 1, y) == 0 && dx > 0) ||
                                  (lap(x, y - 1) == 0 && dy < 0) || (lap(x - 1, y) == 0 && dx < 0);
            if (!crossing)
                continue;
            double sum0 = 0, sum1 = 0;
            int32_t n0 = 0, n1 = 0;
            for (int32_t j = -half; j <= half; ++j)
                for (int32_t i = -half; i <= half; ++i) {
                    if (lap(x + i, y + j) == 0) {
                        sum0 += smooth(x + i, y + j);
                        ++n0;
                    } else {
                        sum1 += smooth(x + i, y + j);
                        ++n1;
                    }
                }
            // The gradient is the mean of the 0 side less the mean of the 1 side within the
            // window, for example 200 - 120 = 80. A side without pixels has sum 0, so the test
            // also prevents a division by zero.
            const double mean0 = sum0 != 0 ? sum0 / n0 : 0, mean1 = sum1 != 0 ? sum1 / n1 : 0;
            grad(x, y) = float(mean0 - mean1);
        }
    // Thresholds from the histogram of the gradient.
    double lo = std::fabs(grad(20 % pw, 20 % ph)), hi = lo;
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            if (inner(x, y)) {
                lo = std::min(lo, double(grad(x, y)));
                hi = std::max(hi, double(grad(x, y)));
            }
    std::vector<int64_t> histogram(256, 0);
    // The added 1 keeps the divisor above zero when all gradients are equal, and keeps the largest
    // gradient below bin 256.
    const double scale = 256 / (hi - lo + 1);
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
            if (inner(x, y))
                ++histogram[size_t(std::clamp(int32_t(scale * (grad(x, y) - lo)), 0, 255))];
    const auto target = int64_t(ph * ratio * pw);
    int32_t k = 255;
    int64_t count = histogram[255];
    // Bins are added from the strongest gradient downwards until the target is met. The target
    // counts the whole padded grid but the histogram only its inner part, so the walk can end at
    // bin 0; the high threshold then equals lo.
    while (count < target && k > 0)
        count += histogram[size_t(--k)];
    const double high = k * (hi - lo + 1) / 256 + lo;
    const double low = hysteresis ? high / 2 : high;
    // Tracing: from every strong pixel, a walk that marks each pixel it reaches and goes on to its
    // first neighbour (in a fixed order) that can still be marked.
    TGrid<uint8_t> mark(pw, ph);
    static constexpr int32_t kSteps[8][2] = {{1, 0},  {-1, 0},  {1, 1},  {0, 1},
                                             {-1, 1}, {-1, -1}, {0, -1}, {1, -1}};
    // A mark of 0 is unvisited, 1 an edge, and 255 a pixel that was reached but rejected. Both
    // nonzero marks close a pixel, so a walk never steps on it again.
    auto open = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < pw && y < ph && mark(x, y) == 0 && grad(x, y) != 0;
    };
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
            if (!inner(x, y) || !(grad(x, y) > high) || !open(x, y))
                continue;
            int32_t cx = x, cy = y, depth = 0;
            while (true) {
                // A pixel at or below the low threshold is rejected, yet the walk goes on through
                // it. Every step closes one more pixel, which is why the loop ends.
                mark(cx, cy) = grad(cx, cy) > low ? 1 : 255;
                bool markedNeighbour = false;
                int32_t nx = -1, ny = -1;
                for (const auto& s : kSteps) {
                    const int32_t tx = cx + s[0], ty = cy + s[1];
                    markedNeighbour = markedNeighbour || (tx >= 0 && ty >= 0 && tx < pw &&
                                                          ty < ph && mark(tx, ty) == 1);
                    if (nx < 0 && open(tx, ty)) {
                        nx = tx;
                        ny = ty;
                    }
                }
                // With thinFactor 3, steps 1 and 2 of a walk are dropped when they touch a marked
                // pixel, while step 3 is kept. The starting pixel, depth 0, is exempt.
                if (thinFactor > 0 && depth > 0 && depth % thinFactor != 0 && markedNeighbour)
                    mark(cx, cy) = 255;
                if (nx < 0)
                    break;
                cx = nx;
                cy = ny;
                ++depth;
            }
        }
    dest.Allocate(w, h, ie1g);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = dest.Scanline(y);
        std::fill_n(row, dest.RowLen(), uint8_t(0xFF)); // white
        // The last row stays white, and so does the first column, as x starts at 1.
        if (y == h - 1)
            break;
        for (int32_t x = 1; x < w; ++x)
            if (mark(x + kPad, y + kPad) == 1)
                SetRowBit(row, x, false);
    }
}

double HoughSkewFine(TIEBitmap& edges, double angle) {
    // Written as a negated range so that a NaN angle is refused too.
    if (!(angle >= -20 && angle <= 20) || edges.PixelFormat() != ie1g)
        return 0;
    // An angle of 1.3 searches the indices 9120..9139, which are 1.20 to 1.39 degrees.
    const auto first = int32_t(std::nearbyint((angle + 90) * 100 - 10));
    const auto last = int32_t(std::nearbyint((angle + 90) * 100 + 10)) - 1;
    const THoughBest best = HoughVote(edges, first, last, 0.01, nullptr, {});
    if (best.count == 0)
        return 0;
    return best.index / 100.0 - 90;
}

double HoughSkewCoarse(TIEBitmap& edges, int32_t angleRange, void* Sender,
                       const TIEProgressEvent& OnProgress) {
    if (edges.PixelFormat() != ie1g || angleRange < 0 || angleRange > 180 || edges.IsEmpty())
        return 0;
    // A range of 30 gives the indices 750..1048, or -15 to 14.8 degrees.
    const THoughBest best =
        HoughVote(edges, 900 - 5 * angleRange, 900 + 5 * angleRange - 2, 0.1, Sender, OnProgress);
    // A page without a single edge pixel has no skew to speak of.
    if (best.count == 0)
        return 0;
    const double coarse = RoundHundredths(best.index / 10.0 - 90);
    if (std::fabs(coarse) < 0.1)
        return coarse;
    double fine = coarse;
    // The refinement allocates a vote table of its own; if that throws, the coarse angle is still
    // a usable answer.
    try {
        fine = RoundHundredths(HoughSkewFine(edges, coarse));
    } catch (...) {
        return coarse;
    }
    // Also discards the 0 that the refinement returns for angles beyond 20 degrees: with a coarse
    // 35 the difference is far above 0.1, so 35 stands.
    return std::fabs(fine - coarse) <= 0.1 ? fine : coarse;
}

double SkewDetectionBitmap(TIEBitmap& bitmap, int32_t resampleWidth, int32_t angleRange,
                           bool edgeDetect, const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat format = bitmap.PixelFormat();
    if ((format != ie24RGB && format != ie1g) || bitmap.IsEmpty())
        return 0;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    TIEBitmap edges;
    // Window 7, ratio 0.99, smoothing 0.9, no thinning, with hysteresis. The detector accepts
    // ie24RGB only, so 1-bit pages are converted before they get here.
    auto detect = [&](TIEBitmap& colour) { ShenCastanEdges(colour, edges, 7, 0.99, 0.9, 0, true); };
    if (resampleWidth < 1 || resampleWidth == w) {
        if (format == ie24RGB) {
            detect(bitmap);
        } else if (edgeDetect) {
            TIEBitmap colour;
            TIOProgressRecord progress;
            ExpandBWBitmapTo24(bitmap, colour, progress);
            detect(colour);
        } else {
            edges.Assign(&bitmap);
        }
    } else {
        // Keeps the proportions: 2000 x 3000 scaled to width 400 gives height 600. A very flat
        // page can come out at 0 rows, and the skew is then reported as 0. The 64-bit product
        // avoids overflow.
        const int64_t scaledHeight = int64_t(resampleWidth) * h / w;
        if (scaledHeight < 1 || scaledHeight > 1000000)
            return 0;
        // Nearest-pixel scaling keeps the page 1-bit, so its black pixels can vote without an edge
        // pass.
        if (format == ie1g && !edgeDetect) {
            TIEBitmap scaled(resampleWidth, int32_t(scaledHeight), ie1g);
            StretchNearest(&bitmap, &scaled);
            edges.Assign(&scaled);
        } else {
            TIEBitmap scaled(resampleWidth, int32_t(scaledHeight), ie24RGB);
            if (format == ie24RGB)
                ResampleWithFilter(&bitmap, &scaled, rfFastLinear);
            else
                ResampleBWBitmap(&bitmap, &scaled, rfFastLinear);
            detect(scaled);
        }
    }
    return HoughSkewCoarse(edges, angleRange, Sender, OnProgress);
}

} // namespace orbipix
