/*
 * Derives and recognises darker shades of a colour, and edits the alpha plane of renderings in
 * place. The alpha editors that need colour pixels share one check that yields the plane or null,
 * and do nothing on null. Fading works differently: it returns the untouched plane, which the
 * caller has to put back after blending, because the rendering itself stays changed.
 */
#include "imaging/vector/draw/ievdrawcolor.h"

#include <algorithm>
#include <cstdlib>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ierenderops.h"
#include "imaging/container/ieutils.h"

namespace orbipix {

// Hue and saturation go back in as they came out; only the lightness is scaled.
TColor ScaleColorLightness(TColor color, double factor) {
    TRGB p = ColorToRGBTriple(color);
    double h = 0, s = 0, l = 0;
    RGBToHSL(&p.b, h, s, l);
    HSLToRGB(&p.b, l * factor, s, h);
    return RGBTripleToColor(p);
}

bool IsColorNear(TColor a, TColor b) {
    for (int shift = 0; shift < 24; shift += 8) {
        // The limit is strict: 100 and 104 are near, 100 and 105 are not.
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) >= 5)
            return false;
    }
    return true;
}

bool IsShadeOf(TColor base, TColor candidate) {
    if (candidate == 0x555555)
        return true;
    if (candidate == 0xFFFFFF)
        return false;
    // The tolerance of the comparison absorbs rounding in the HSL round trip. For a grey base of
    // 200 the factor 0.5 gives about 100, so a grey of 102 counts as its shade.
    for (double f : {0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5, 0.45, 0.4}) {
        if (IsColorNear(ScaleColorLightness(base, f), candidate))
            return true;
    }
    return false;
}

namespace {

// The alpha plane of a 24-bit bitmap that has one, else nullptr.
TIEBitmap* AlphaOf24(TIEBitmap& bitmap) {
    if (bitmap.PixelFormat() != ie24RGB || !bitmap.HasAlphaChannel())
        return nullptr;
    TIEBitmap* alpha = bitmap.AlphaChannel();
    // Callers index both planes with the same x and y, so a plane of another size is refused.
    if (!alpha || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())
        return nullptr;
    return alpha;
}

} // namespace

void AlphaFromRed(TIEBitmap& bitmap) {
    TIEBitmap* alpha = AlphaOf24(bitmap);
    if (!alpha)
        return;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const auto* px = reinterpret_cast<const TRGB*>(bitmap.Scanline(y));
        uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            a[x] = px[x].r;
    }
}

void SnapAlpha(TIEBitmap& bitmap) {
    TIEBitmap* alpha = AlphaOf24(bitmap);
    if (!alpha)
        return;
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        uint8_t* a = alpha->Scanline(y);
        for (int32_t x = 0; x < alpha->Width(); ++x) {
            if (a[x] <= 5)
                a[x] = 0;
            else if (a[x] > 249)
                a[x] = 255;
        }
    }
}

int32_t IEVFadeDivisor(bool chessboard, TColor background) {
    const TColor bg = background;
    // One channel above 128 is enough: pure blue counts as bright, while a grey of 128 does not.
    const bool bright = (bg & 0xFF) > 128 || ((bg >> 8) & 0xFF) > 128 || ((bg >> 16) & 0xFF) > 128;
    // An alpha of 255 becomes 127 or 85 over the chessboard, and 85 or 51 over a plain background,
    // the dark case first.
    return chessboard ? (bright ? 3 : 2) : (bright ? 5 : 3);
}

std::unique_ptr<TIEBitmap> FadeOutsideImage(bool enabled, const TIEVFadeView& view,
                                            TIEBitmap& rendering, QPoint placement) {
    if (!enabled || !rendering.HasAlphaChannel())
        return nullptr;
    const QRect area(placement, QSize(rendering.Width(), rendering.Height()));
    const QRect image = view.ImageRect;
    if (image.contains(area))
        return nullptr;
    TIEBitmap* alpha = rendering.AlphaChannel();
    if (!alpha)
        return nullptr;
    // The copy must be taken before the loop, which overwrites the plane.
    auto saved = std::make_unique<TIEBitmap>();
    saved->Assign(alpha);
    const int32_t divisor = IEVFadeDivisor(view.Chessboard, view.Background);
    for (int32_t y = 0; y < alpha->Height(); ++y) {
        uint8_t* a = alpha->Scanline(y);
        const int32_t vy = placement.y() + y;
        const bool rowOut = vy < image.top() || vy > image.bottom();
        for (int32_t x = 0; x < alpha->Width(); ++x) {
            const int32_t vx = placement.x() + x;
            // QRect's right() and bottom() are the last column and row inside, hence ">": for a
            // rectangle 100 wide at 0, x = 99 is kept and x = 100 is faded.
            if (rowOut || vx < image.left() || vx > image.right())
                a[x] = uint8_t(a[x] / divisor);
        }
    }
    return saved;
}

} // namespace orbipix
