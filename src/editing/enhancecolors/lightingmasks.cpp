#include "editing/enhancecolors/lightingmasks.h"

#include <algorithm>
#include <cmath>

#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/resamplebitmap.h"

namespace orbipix {
namespace {

bool Aborted(const std::atomic<bool>* abort) {
    return abort && abort->load();
}

// The working copy of a mask: the source reduced into the box (fast linear) or copied.
void Reduce(TIEBitmap& source, TIEBitmap& mask, int32_t box) {
    int32_t w = source.Width(), h = source.Height();
    if (w > box || h > box) {
        IEFitSizeKeepAspect(w, h, box, box);
        mask.Allocate(w, h, ie24RGB);
        TIEBitmap copy; // the resampler may touch its source's alpha: never the caller's picture
        copy.Assign(&source);
        ResampleBitmap(&copy, &mask, rfFastLinear);
    } else {
        mask.Assign(&source);
    }
    if (mask.PixelFormat() != ie24RGB)
        mask.ConvertToPixelFormat(ie24RGB);
}

// Grey, inverted, through the curve, blurred by the working width over `blurDivisor`,
// stretched back to the source's size, grey bytes.
void Shape(TIEBitmap& mask, const std::array<uint8_t, 256>& curve, double blurDivisor,
           int32_t width, int32_t height) {
    ConvertToGrayBitmap(mask, 0, 0, mask.Width(), mask.Height(), nullptr, {});
    NegativeBitmap(mask, 0, 0, mask.Width(), mask.Height(), nullptr, {});
    for (int32_t y = 0; y < mask.Height(); ++y) {
        TRGB* row = mask.Row<TRGB>(y);
        for (int32_t x = 0; x < mask.Width(); ++x) {
            const uint8_t v = curve[row[x].r];
            row[x] = TRGB{v, v, v};
        }
    }
    GaussianBlurBitmap(&mask, nullptr, {}, double(mask.Width()) / blurDivisor);
    if (mask.Width() != width || mask.Height() != height) {
        TIEBitmap back(width, height, ie24RGB);
        ResampleBitmap(&mask, &back, rfFastLinear);
        mask.Assign(&back);
    }
    mask.ConvertToPixelFormat(ie8g);
}

} // namespace

int32_t FindHighlightLevel(TIEBitmap& image, double fraction) {
    if (image.PixelFormat() != ie24RGB)
        return 255;
    std::array<int64_t, 256> bins{};
    int64_t total = 0;
    for (int32_t y = 0; y < image.Height(); ++y) {
        const TRGB* row = image.Row<TRGB>(y);
        for (int32_t x = 0; x < image.Width(); ++x) {
            const int32_t sum = row[x].r + row[x].g + row[x].b;
            // Round half to even of sum / 3: a third never lands on .5, so plain rounding.
            ++bins[size_t((sum + 1) / 3)];
        }
        total += image.Width();
    }
    if (total == 0)
        return 0;
    const int64_t limit = int64_t(std::nearbyint(double(total) * fraction));
    int32_t result = 255;
    int64_t running = 0;
    for (int32_t level = 255; level >= 0; --level) {
        running += bins[size_t(level)];
        if (running > limit)
            break;
        result = level;
    }
    return result;
}

std::array<uint8_t, 256> BuildShadowCurve(int32_t highlightLevel) {
    const int32_t k =
        int32_t(std::nearbyint(((255 - highlightLevel) * 1.7 / 255 + 3.3) / 10 * 255));
    // Natural cubic spline through three knots: the middle second derivative alone is unknown.
    const double x0 = 0, x1 = 153, x2 = 256;
    const double y0 = 255, y1 = 255 - k, y2 = -1;
    const double h0 = x1 - x0, h1 = x2 - x1;
    const double m1 = 6 * ((y2 - y1) / h1 - (y1 - y0) / h0) / (2 * (h0 + h1));
    // S on [xa, xb] with second derivatives ma, mb.
    auto segment = [](double x, double xa, double xb, double ya, double yb, double ma, double mb) {
        const double h = xb - xa, a = (xb - x) / h, b = (x - xa) / h;
        return a * ya + b * yb + ((a * a * a - a) * ma + (b * b * b - b) * mb) * h * h / 6;
    };
    std::array<int32_t, 257> v{};
    for (int32_t x = 0; x <= 256; ++x) {
        const float s = x <= 153 ? float(segment(x, x0, x1, y0, y1, 0, m1))
                                 : float(segment(x, x1, x2, y1, y2, m1, 0));
        v[size_t(x)] = int32_t(std::clamp(s, 0.0f, 255.0f));
    }
    v[255] = 0;
    std::array<uint8_t, 256> curve{};
    for (size_t i = 0; i < 256; ++i)
        curve[i] = uint8_t(255 - v[i]);
    return curve;
}

void BuildLightingMasks(TIEBitmap& source, TIEBitmap& broad, TIEBitmap& fine,
                        const std::atomic<bool>* abort) {
    if (source.PixelFormat() != ie24RGB || source.IsEmpty())
        return;
    const int32_t w = source.Width(), h = source.Height();
    Reduce(source, fine, 1000);
    // The broad mask takes the fine working copy's curve.
    const std::array<uint8_t, 256> curve = BuildShadowCurve(FindHighlightLevel(fine, 0.05));
    if (Aborted(abort))
        return;
    Shape(fine, curve, 200, w, h);
    if (Aborted(abort))
        return;
    Reduce(source, broad, 500);
    Shape(broad, curve, 50, w, h);
}

} // namespace orbipix
