#include "imaging/codecs/psd/psdcompose.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

namespace {

// The image view's blend codes that are composed by their own formula (PsdBlendModeCode), and
// the document's own codes for modes the view has no operation for.
enum : uint8_t {
    kNormal = 0,
    kLinearDodge = 1,
    kDifference = 2,
    kDivide = 3,
    kMultiply = 4,
    kLighten = 8,
    kDarken = 9,
    kScreen = 11,
    kExclusion = 13,
    kOverlay = 14,
    kHardLight = 15,
    kSoftLight = 17,
    kColourDodge = 18,
    kColourBurn = 19,
    kVividLight = 25,
    kPinLight = 27,
    kLinearBurn = 28,
    kLinearLight = 30,
    kHue = 34,
    kSaturation = 35,
    kColour = 36,
    kLuminosity = 37,
    kSubtract = kPsdBlendSubtract,
    kHardMix = kPsdBlendHardMix,
    kDissolve = kPsdBlendDissolve,
    kLighterColour = kPsdBlendLighterColour,
    kDarkerColour = kPsdBlendDarkerColour,
};

float Screen(float b, float s) {
    return b + s - b * s;
}

float ColourDodge(float b, float s) {
    if (b <= 0.0f)
        return 0.0f;
    return s >= 1.0f ? 1.0f : std::min(1.0f, b / (1.0f - s));
}

float ColourBurn(float b, float s) {
    if (b >= 1.0f)
        return 1.0f;
    return s <= 0.0f ? 0.0f : 1.0f - std::min(1.0f, (1.0f - b) / s);
}

// The separable blend of a source over a backdrop, values 0..1, as the document's modes define
// them (the light modes' halves are the dodge, burn, screen and multiply of twice the source).
float Blend(uint8_t mode, float b, float s) {
    switch (mode) {
    case kMultiply:
        return b * s;
    case kScreen:
        return Screen(b, s);
    case kDarken:
        return std::min(b, s);
    case kLighten:
        return std::max(b, s);
    case kDifference:
        return std::abs(b - s);
    case kExclusion:
        return b + s - 2.0f * b * s;
    case kOverlay:
        return b <= 0.5f ? 2.0f * s * b : Screen(s, 2.0f * b - 1.0f);
    case kHardLight:
        return s <= 0.5f ? 2.0f * s * b : Screen(b, 2.0f * s - 1.0f);
    case kSoftLight: {
        if (s <= 0.5f)
            return b - (1.0f - 2.0f * s) * b * (1.0f - b);
        const float d = b <= 0.25f ? ((16.0f * b - 12.0f) * b + 4.0f) * b : std::sqrt(b);
        return b + (2.0f * s - 1.0f) * (d - b);
    }
    case kColourDodge:
        return ColourDodge(b, s);
    case kColourBurn:
        return ColourBurn(b, s);
    case kLinearDodge:
        return std::min(1.0f, b + s);
    case kLinearBurn:
        return std::max(0.0f, b + s - 1.0f);
    case kVividLight:
        return s <= 0.5f ? ColourBurn(b, 2.0f * s) : ColourDodge(b, 2.0f * (s - 0.5f));
    case kLinearLight:
        return std::clamp(b + 2.0f * s - 1.0f, 0.0f, 1.0f);
    case kPinLight:
        return s <= 0.5f ? std::min(b, 2.0f * s) : std::max(b, 2.0f * s - 1.0f);
    case kHardMix:
        // Levels are k / 255: a sum of exactly 1 must not fall short by a rounding.
        return b + s >= 1.0f - 1e-5f ? 1.0f : 0.0f;
    case kSubtract:
        return std::max(0.0f, b - s);
    case kDivide:
        if (s <= 0.0f)
            return b <= 0.0f ? 0.0f : 1.0f;
        return std::min(1.0f, b / s);
    default:
        return s;
    }
}

// The non-separable modes work on the colour as a whole: its luminosity (0.3, 0.59, 0.11) and
// its saturation (largest minus smallest channel).
float Lum(const float* c) {
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

void ClipColour(float* c) {
    const float l = Lum(c);
    const float n = std::min({c[0], c[1], c[2]});
    const float x = std::max({c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) {
        if (n < 0.0f)
            c[k] = l + (c[k] - l) * l / (l - n);
        if (x > 1.0f)
            c[k] = l + (c[k] - l) * (1.0f - l) / (x - l);
        c[k] = std::clamp(c[k], 0.0f, 1.0f);
    }
}

void SetLum(float* c, float l) {
    const float d = l - Lum(c);
    for (int k = 0; k < 3; ++k)
        c[k] += d;
    ClipColour(c);
}

float Sat(const float* c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

void SetSat(float* c, float s) {
    int lo = 0, hi = 0;
    for (int k = 1; k < 3; ++k) {
        if (c[k] < c[lo])
            lo = k;
        if (c[k] >= c[hi])
            hi = k;
    }
    if (c[hi] <= c[lo]) { // grey: no hue to keep
        c[0] = c[1] = c[2] = 0.0f;
        return;
    }
    const int mid = 3 - lo - hi;
    c[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]);
    c[hi] = s;
    c[lo] = 0.0f;
}

// The blend of a whole colour, red, green, blue 0..1.
void BlendColour(uint8_t mode, const float* b, const float* s, float* out) {
    switch (mode) {
    case kHue:
        std::copy_n(s, 3, out);
        SetSat(out, Sat(b));
        SetLum(out, Lum(b));
        return;
    case kSaturation:
        std::copy_n(b, 3, out);
        SetSat(out, Sat(s));
        SetLum(out, Lum(b));
        return;
    case kColour:
        std::copy_n(s, 3, out);
        SetLum(out, Lum(b));
        return;
    case kLuminosity:
        std::copy_n(b, 3, out);
        SetLum(out, Lum(s));
        return;
    // The whole colour of whichever is lighter (darker): no channel is mixed from the other.
    case kLighterColour:
        std::copy_n(Lum(s) > Lum(b) ? s : b, 3, out);
        return;
    case kDarkerColour:
        std::copy_n(Lum(s) < Lum(b) ? s : b, 3, out);
        return;
    default:
        for (int k = 0; k < 3; ++k)
            out[k] = Blend(mode, b[k], s[k]);
    }
}

// Dissolve's pattern: a threshold 0..1 fixed by the document position alone, so that a picture
// dissolves the same way on every load and a layer keeps its grain wherever it is cropped.
float DissolveThreshold(int32_t x, int32_t y) {
    uint32_t h = uint32_t(x) * 0x9E3779B1u ^ (uint32_t(y) * 0x85EBCA77u + 0x165667B1u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return float(h >> 8) / float(1u << 24);
}

uint8_t To8(float v) {
    return uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
}

// The layer's pixels as 24-bit colour with their transparency (255 where it has none).
bool Colour24(const TIEBitmap& source, TIEBitmap& colour, TIEBitmap& alpha) {
    colour.Assign(&const_cast<TIEBitmap&>(source));
    if (colour.PixelFormat() != ie24RGB)
        colour.ConvertToPixelFormat(ie24RGB);
    if (colour.PixelFormat() != ie24RGB || !alpha.Allocate(colour.Width(), colour.Height(), ie8g))
        return false;
    TIEBitmap& s = const_cast<TIEBitmap&>(source);
    if (s.HasAlphaChannel()) {
        TIEBitmap* a = s.AlphaChannel();
        for (int32_t y = 0; y < alpha.Height(); ++y)
            std::copy_n(a->Scanline(y), alpha.Width(), alpha.Scanline(y));
    } else {
        alpha.Fill(255);
    }
    colour.RemoveAlphaChannel();
    return true;
}

} // namespace

bool ComposePsdLayers(const TIEMyLayerList& layers, int32_t width, int32_t height,
                      TIEBitmap& image) {
    if (width <= 0 || height <= 0 || !limits::FitsAllocation(int64_t(width) * 4, height))
        return false;
    bool any = false;
    for (const auto& l : layers)
        any = any || (l->Visible && !l->IsMask);
    if (!any)
        return false;
    // One opaque layer that is the whole canvas: no composing.
    if (layers.size() == 1 || (layers.size() == 2 && layers[1]->IsMask && !layers[1]->Visible)) {
        const TIEMyLayer& only = *layers[0];
        if (layers.size() == 1 && only.Visible && only.Opacity >= 1.0 && only.PosX == 0 &&
            only.PosY == 0 && only.Bitmap->Width() == width && only.Bitmap->Height() == height &&
            !only.Bitmap->HasAlphaChannel()) {
            image.Assign(only.Bitmap.get());
            if (image.PixelFormat() != ie24RGB)
                image.ConvertToPixelFormat(ie24RGB);
            return image.PixelFormat() == ie24RGB;
        }
    }
    // Each layer once as 24-bit colour with its transparency.
    struct TPrepared {
        const TIEMyLayer* layer;
        const TIEMyLayer* mask;
        TIEBitmap colour, alpha;
        float opacity;
    };
    std::vector<std::unique_ptr<TPrepared>> prepared;
    for (size_t i = 0; i < layers.size(); ++i) {
        const TIEMyLayer& layer = *layers[i];
        if (!layer.Visible || layer.IsMask)
            continue;
        auto p = std::make_unique<TPrepared>();
        p->layer = &layer;
        p->mask = i + 1 < layers.size() && layers[i + 1]->IsMask ? layers[i + 1].get() : nullptr;
        p->opacity = float(std::clamp(std::lround(layer.Opacity * 255.0), 0L, 255L)) / 255.0f;
        if (Colour24(*layer.Bitmap, p->colour, p->alpha))
            prepared.push_back(std::move(p));
    }
    TIEBitmap canvas;
    if (!canvas.Allocate(width, height, ie24RGB))
        return false;
    TIEBitmap* canvasAlpha = canvas.AlphaChannel();
    if (canvasAlpha == nullptr)
        return false;
    // One row at a time, in straight colour and coverage, 0..1.
    std::vector<float> rgb(size_t(width) * 3);
    std::vector<float> cover(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        std::fill(rgb.begin(), rgb.end(), 0.0f);
        std::fill(cover.begin(), cover.end(), 0.0f);
        for (const auto& p : prepared) {
            const TIEMyLayer& layer = *p->layer;
            const int64_t ly = int64_t(y) - layer.PosY;
            if (ly < 0 || ly >= p->colour.Height())
                continue;
            const int32_t x0 = std::max(0, layer.PosX);
            const int32_t x1 =
                int32_t(std::min<int64_t>(width, int64_t(layer.PosX) + p->colour.Width()));
            const uint8_t* src = p->colour.Scanline(int32_t(ly));
            const uint8_t* a = p->alpha.Scanline(int32_t(ly));
            const TIEMyLayer* mask = p->mask;
            const int64_t my = mask ? int64_t(y) - mask->PosY : -1;
            const uint8_t* m = mask && my >= 0 && my < mask->Bitmap->Height()
                                   ? mask->Bitmap->Scanline(int32_t(my))
                                   : nullptr;
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t lx = x - layer.PosX;
                float as = a[lx] / 255.0f * p->opacity;
                if (m) {
                    const int64_t mx = int64_t(x) - mask->PosX;
                    if (mx >= 0 && mx < mask->Bitmap->Width())
                        as *= m[mx] / 255.0f;
                }
                if (as <= 0.0f)
                    continue;
                // Dissolve lays each pixel fully or not at all, as often as its coverage says.
                if (layer.BlendMode == kDissolve)
                    as = DissolveThreshold(x, y) < as ? 1.0f : 0.0f;
                if (as <= 0.0f)
                    continue;
                const float ab = cover[size_t(x)];
                const float ao = as + ab * (1.0f - as);
                float* c = &rgb[size_t(x) * 3];
                // Our rows hold blue, green, red.
                const float cs[3] = {src[lx * 3 + 2] / 255.0f, src[lx * 3 + 1] / 255.0f,
                                     src[lx * 3] / 255.0f};
                float blended[3];
                BlendColour(layer.BlendMode, c, cs, blended);
                for (int k = 0; k < 3; ++k) {
                    const float mixed = (1.0f - ab) * cs[k] + ab * blended[k];
                    c[k] = ((1.0f - as) * ab * c[k] + as * mixed) / ao;
                }
                cover[size_t(x)] = ao;
            }
        }
        uint8_t* out = canvas.Scanline(y);
        uint8_t* a = canvasAlpha->Scanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const float* c = &rgb[size_t(x) * 3];
            out[x * 3] = To8(c[2]);
            out[x * 3 + 1] = To8(c[1]);
            out[x * 3 + 2] = To8(c[0]);
            a[x] = To8(cover[size_t(x)]);
        }
    }
    image.Assign(&canvas);
    return true;
}

} // namespace orbipix
