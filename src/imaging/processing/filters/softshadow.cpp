/*
 * Paints a soft shadow derived from the alpha channel of a picture. The alpha is copied, then
 * blurred and moved in place, after which each pixel is put together from its own alpha in the
 * copy and the shadow's alpha in the channel. WholeShadow does this for the entire picture, on a
 * larger canvas if asked, and RectShadow for a rectangle plus a margin. The public functions only
 * choose the worker and its mode. The copy has to be made before the blur, as nothing else keeps
 * the object's own alpha.
 */
#include "imaging/processing/filters/softshadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/container/iehelpers.h"
#include "imaging/processing/filters/convolution.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {

namespace {

int32_t RoundClamp(double v) {
    return int32_t(std::clamp(std::nearbyint(v), 0.0, 255.0));
}

// For other formats the workers return without touching the picture.
bool ShadowFormat(TIEBitmap& bitmap) {
    return !bitmap.IsEmpty() && (bitmap.PixelFormat() == ie24RGB || bitmap.PixelFormat() == ie1g);
}

// The alpha channel's pixels, rows without padding.
std::vector<uint8_t> AlphaCopy(TIEBitmap& alpha) {
    const int32_t w = alpha.Width(), h = alpha.Height();
    std::vector<uint8_t> copy(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&copy[size_t(y) * w], alpha.Scanline(y), size_t(w));
    return copy;
}

// Moves the rectangle's content by (dx, dy), 0 filling where it left; what moves beyond the
// image is lost.
void MoveRect(TIEBitmap& alpha, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx,
              int32_t dy) {
    if (dx == 0 && dy == 0)
        return;
    const int32_t w = x2 - x1 + 1;
    std::vector<uint8_t> content(size_t(w) * size_t(y2 - y1 + 1));
    // The whole rectangle is lifted out and cleared before anything is written back, because
    // source and target may overlap.
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = alpha.Scanline(y) + x1;
        std::memcpy(&content[size_t(y - y1) * w], row, size_t(w));
        std::memset(row, 0, size_t(w));
    }
    for (int32_t y = y1; y <= y2; ++y) {
        const int32_t ty = y + dy;
        if (ty < 0 || ty >= alpha.Height())
            continue;
        uint8_t* row = alpha.Scanline(ty);
        for (int32_t x = x1; x <= x2; ++x) {
            const int32_t tx = x + dx;
            if (tx >= 0 && tx < alpha.Width())
                row[tx] = content[size_t(y - y1) * w + (x - x1)];
        }
    }
}

// The object (colour p, alpha s) over the shadow (colour c, alpha b), both alphas out of scale.
void CompositeOver(uint8_t* p, uint8_t& alphaOut, double a, double o, const uint8_t* c,
                   double scale) {
    // The object covers the share a, and the shadow shows through the rest. With a = 0.5, o = 0.5,
    // p = 100 and c = 0, r is 0.75, the colour 50 / 0.75 rounds to 67 and the alpha at scale 255
    // is 191. Where both are transparent, r is 0 and the colour becomes black instead of being
    // divided.
    const double r = a + (1 - a) * o;
    alphaOut = uint8_t(std::clamp(std::nearbyint(scale * r), 0.0, 255.0));
    for (int32_t k = 0; k < 3; ++k)
        p[k] = r != 0 ? uint8_t(RoundClamp((a * p[k] + (1 - a) * o * c[k]) / r)) : 0;
}

// An ie1g layer: the object keeps its own alpha; where only the shadow is, black with its alpha.
void ShadowBits(TIEBitmap& bitmap, uint8_t* alpha, int32_t x, int32_t y, uint8_t s, uint8_t b) {
    // The second test catches s and b both 0, where the pixel must keep its colour and stay
    // transparent.
    if (s != 0 || s == b) {
        *alpha = s;
    } else {
        SetRowBit(bitmap.Scanline(y), x, false);
        *alpha = b;
    }
}

// Grows the canvas by m on each axis, the content centred, the new pixels transparent black.
void Enlarge(TIEBitmap& bitmap, int32_t m) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    TIEBitmap grown;
    // If the larger canvas cannot be allocated, the picture keeps its size and the shadow is drawn
    // within it.
    if (!grown.Allocate(w + m, h + m, bitmap.PixelFormat()))
        return;
    grown.Fill(0);
    // An odd m leaves the extra pixel at the right and bottom: m = 41 puts the content at 20 with
    // 21 beyond it. Image and alpha must use the same offset to stay aligned.
    bitmap.CopyRectTo(grown, 0, 0, m / 2, m / 2, w, h);
    TIEBitmap alpha(w + m, h + m, ie8g);
    alpha.Fill(0);
    bitmap.AlphaChannel()->CopyRectTo(alpha, 0, 0, m / 2, m / 2, w, h);
    IETakePixels(bitmap, grown);
    IETakePixels(*bitmap.AlphaChannel(), alpha);
}

// kComposite blends object and shadow by their alphas. kPlain writes the shadow colour only where
// the object is fully transparent and the shadow is not; kPlainAll writes it over every pixel of a
// colour picture.
enum TWholeKind { kComposite, kPlain, kPlainAll };

void WholeShadow(TIEBitmap& bitmap, int32_t dx, int32_t dy, TWholeKind kind, int32_t lightening,
                 void* Sender, const TIEProgressEvent& OnProgress, TRGB colour, bool enlarge,
                 double radius) {
    if (!ShadowFormat(bitmap))
        return;
    bitmap.AlphaChannel()->SetFull(false);
    if (enlarge)
        Enlarge(bitmap, SoftShadowMargin(dx, dy, radius));
    // Taken after the canvas grew: that replaces the alpha channel.
    TIEBitmap& alpha = *bitmap.AlphaChannel();
    alpha.SetFull(false);
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const std::vector<uint8_t> own = AlphaCopy(alpha);
    GaussianBlurBitmap(&alpha, Sender, OnProgress, radius);
    MoveRect(alpha, 0, 0, w - 1, h - 1, dx, dy);
    // Lightening is added to each channel and capped at 255, so black with 102 gives a grey of
    // 102. Blue comes first, as in the pixel rows.
    const uint8_t c[3] = {uint8_t(std::min(255, lightening + colour.b)),
                          uint8_t(std::min(255, lightening + colour.g)),
                          uint8_t(std::min(255, lightening + colour.r))};
    const bool colourLayer = bitmap.PixelFormat() == ie24RGB;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* a = alpha.Scanline(y);
        uint8_t* row = colourLayer ? bitmap.Scanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t s = own[size_t(y) * w + x], b = a[x];
            // A 1-bit layer has no room for a shadow colour, so mode and colour play no part here.
            if (!colourLayer) {
                ShadowBits(bitmap, &a[x], x, y, s, b);
            } else if (kind == kComposite) {
                // An opaque object hides the shadow completely; only its alpha has to be restored,
                // since the channel now holds the shadow.
                if (s == 255)
                    a[x] = 255;
                else
                    CompositeOver(row + size_t(x) * 3, a[x], s / 255.0, b / 255.0, c, 255);
            } else if (kind == kPlainAll || (s == 0 && b != 0)) {
                std::memcpy(row + size_t(x) * 3, c, 3);
                a[x] = b;
            } else {
                a[x] = s;
            }
        }
    }
}

// kScaled composites with alphas measured against `scale`, kFaded does the same with a weakened
// shadow, and kTint mixes the grey into the colours and leaves the object's alpha as it was.
enum TRectKind { kScaled, kFaded, kTint };

int32_t RectShadow(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t scale, int32_t grey,
                   int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius, TRectKind kind) {
    // Radius 0 selects the 3 x 3 blur, with the margin computed as for radius 2. The margin is
    // returned even when nothing is drawn.
    const bool box = radius == 0;
    const int32_t m = SoftShadowMargin(dx, dy, box ? 2.0 : radius);
    if (!ShadowFormat(bitmap))
        return m;
    TIEBitmap& alpha = *bitmap.AlphaChannel();
    alpha.SetFull(false);
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const std::vector<uint8_t> own = AlphaCopy(alpha);
    // The blur reaches half the margin, the painting below all of it, which leaves room for the
    // move. With dx = 4, dy = 2 and radius 3 the margin is 23: the blur grows by 11, the move adds
    // up to 4, and 15 is still within 23.
    const int32_t bx1 = std::max(0, x1 - m / 2), by1 = std::max(0, y1 - m / 2);
    const int32_t bx2 = std::min(w - 1, x2 + m / 2), by2 = std::min(h - 1, y2 + m / 2);
    if (bx2 < bx1 || by2 < by1)
        return m;
    if (box) {
        // Right and bottom handed over as they are: the convolution takes them as exclusive.
        Convolve3x3Gray(alpha, ConvolutionFilter(ConvolutionFilterIndex(QStringLiteral("Blur"))),
                        bx1, by1, bx2, by2);
    } else {
        GaussianBlurGrayRect(alpha, bx1, by1, bx2, by2, radius);
    }
    MoveRect(alpha, bx1, by1, bx2, by2, dx, dy);
    const int32_t cx1 = std::max(0, x1 - m), cy1 = std::max(0, y1 - m);
    const int32_t cx2 = std::min(w - 1, x2 + m), cy2 = std::min(h - 1, y2 + m);
    const uint8_t c[3] = {uint8_t(grey), uint8_t(grey), uint8_t(grey)};
    const bool colourLayer = bitmap.PixelFormat() == ie24RGB;
    for (int32_t y = cy1; y <= cy2; ++y) {
        uint8_t* a = alpha.Scanline(y);
        uint8_t* row = colourLayer ? bitmap.Scanline(y) : nullptr;
        for (int32_t x = cx1; x <= cx2; ++x) {
            const uint8_t s = own[size_t(y) * w + x], b = a[x];
            if (!colourLayer) {
                if (s == 0 && b == 0)
                    a[x] = 0;
                else
                    ShadowBits(bitmap, &a[x], x, y, s, b);
                continue;
            }
            uint8_t* p = row + size_t(x) * 3;
            if (kind == kTint) {
                // The blurred alpha is the strength of the tint: b = 51 gives k = 0.2, so a
                // channel of 200 mixed with grey 0 becomes 160.
                const double k = b / 255.0;
                for (int32_t i = 0; i < 3; ++i)
                    p[i] = uint8_t(RoundClamp((1 - k) * p[i] + k * grey));
                a[x] = s;
            } else if (s == 255) {
                a[x] = 255;
            } else if (scale < 1) {
                // Keeps a scale of 0 out of the divisions below; the object's alpha is put back
                // and no shadow is drawn.
                a[x] = s;
            } else if (kind == kScaled) {
                CompositeOver(p, a[x], double(s) / scale, double(b) / scale, c, scale);
            } else {
                // The shadow weakens as the two alphas grow. For b = 102 and s = 0 the fade is 0.8
                // and the shadow keeps 0.64 of its alpha; with both at 255 nothing would be left.
                const double fade = 1 - (b + s) / 510.0;
                CompositeOver(p, a[x], double(s) / scale, fade * fade * b / scale, c, scale);
            }
        }
    }
    return m;
}

} // namespace

int32_t SoftShadowMargin(int32_t dx, int32_t dy, double radius) {
    // The limits keep the conversion to an integer in range for extreme radii. With dx = 5, dy =
    // -3 and radius 4 the margin is 10 + 20 = 30, and it is never below 1.
    const double reach = std::clamp(5 * radius, -1e6, 1e6);
    return std::max(2 * std::max(std::abs(dx), std::abs(dy)) + int32_t(reach), 1);
}

void AddSoftShadowBitmap(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t lightening,
                         void* Sender, const TIEProgressEvent& OnProgress, TRGB shadowColour,
                         bool enlarge, double radius) {
    WholeShadow(bitmap, dx, dy, kComposite, lightening, Sender, OnProgress, shadowColour, enlarge,
                radius);
}

void AddSoftShadowPlain(TIEBitmap& bitmap, int32_t dx, int32_t dy, bool paintAll,
                        int32_t lightening, void* Sender, const TIEProgressEvent& OnProgress,
                        TRGB shadowColour, bool enlarge, double radius) {
    WholeShadow(bitmap, dx, dy, paintAll ? kPlainAll : kPlain, lightening, Sender, OnProgress,
                shadowColour, enlarge, radius);
}

int32_t AddSoftShadowRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t scale, int32_t grey,
                          int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
    return RectShadow(bitmap, dx, dy, scale, grey, x1, y1, x2, y2, radius, kScaled);
}

int32_t AddFadedShadowRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t scale, int32_t grey,
                           int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
    return RectShadow(bitmap, dx, dy, scale, grey, x1, y1, x2, y2, radius, kFaded);
}

int32_t TintByBlurredAlphaRect(TIEBitmap& bitmap, int32_t dx, int32_t dy, uint8_t grey, int32_t x1,
                               int32_t y1, int32_t x2, int32_t y2, double radius) {
    // The tint branch does not read the scale, so the 255 has no effect on the result.
    return RectShadow(bitmap, dx, dy, 255, grey, x1, y1, x2, y2, radius, kTint);
}

} // namespace orbipix
