#include "imaging/codecs/psd/psdcompose.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

namespace {

// The image view's blend codes that are composed by their own formula (PsdBlendModeCode).
enum : uint8_t {
    kNormal = 0,
    kDifference = 2,
    kMultiply = 4,
    kLighten = 8,
    kDarken = 9,
    kScreen = 11,
};

// The separable blend of a source over a backdrop, values 0..1.
float Blend(uint8_t mode, float backdrop, float source) {
    switch (mode) {
    case kMultiply:
        return backdrop * source;
    case kScreen:
        return backdrop + source - backdrop * source;
    case kDarken:
        return std::min(backdrop, source);
    case kLighten:
        return std::max(backdrop, source);
    case kDifference:
        return std::abs(backdrop - source);
    default:
        return source;
    }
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
                const float ab = cover[size_t(x)];
                const float ao = as + ab * (1.0f - as);
                float* c = &rgb[size_t(x) * 3];
                // Our rows hold blue, green, red.
                for (int k = 0; k < 3; ++k) {
                    const float cs = src[lx * 3 + 2 - k] / 255.0f, cb = c[k];
                    const float mixed = (1.0f - ab) * cs + ab * Blend(layer.BlendMode, cb, cs);
                    c[k] = ((1.0f - as) * ab * cb + as * mixed) / ao;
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
