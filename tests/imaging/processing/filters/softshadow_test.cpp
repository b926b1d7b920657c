/*
 * Checks the soft shadow functions against a reference built in three stages: blur the layer's
 * alpha, move it by the offset, and composite the original object over it. Colour and alpha are
 * compared separately and exactly, for whole bitmaps and for rectangles with a margin. The
 * expected planes are copied before the library call, which changes the layer in place. The last
 * test covers the margins and the undoable operation, which enlarges the canvas.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filtertestsupport.h"
#include "imaging/container/iehelpers.h"
#include "imaging/processing/filters/softshadow.h"
#include "imaging/processing/imagoproc.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelBytes;
using test::PlainOf;
using test::RandomImage;
using test::RefBlurRect;
using test::TPlain;

// A layer: random colours, an opaque block with a soft-edged ring and transparent elsewhere.
std::unique_ptr<TIEBitmap> Layer(TIEPixelFormat format, int32_t w, int32_t h) {
    // The alpha reference points into the layer, so the loop shapes the layer's own channel.
    auto layer = RandomImage(w, h, format, 21);
    TIEBitmap& alpha = *layer->AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inside = x >= w / 4 && x < w / 2 && y >= h / 4 && y < h / 2;
            const bool ring = x >= w / 4 - 2 && x < w / 2 + 2 && y >= h / 4 - 2 && y < h / 2 + 2;
            // Ring values rise with x, from 84 to 123 in a layer 40 wide, so the blending is tried
            // at many partial alphas.
            alpha.Scanline(y)[x] = inside ? 255 : ring ? uint8_t(60 + x * 3) : 0;
        }
    return layer;
}

// The blurred alpha moved by (dx, dy) inside the rectangle, 0 where it left.
TPlain Moved(TPlain b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
    // Reads from b and writes to out, so overlapping source and target areas do not disturb each
    // other. Targets are tested against the picture, not the rectangle, so samples can land up to
    // dx, dy outside it.
    TPlain out = b;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            out.At(x, y, 0) = 0;
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            if (x + dx >= 0 && x + dx < b.w && y + dy >= 0 && y + dy < b.h)
                out.At(x + dx, y + dy, 0) = b.At(x, y, 0);
    return out;
}

// The object (p, s) over the shadow (c, b), alphas out of scale.
void RefComposite(int32_t* p, int32_t& alpha, double a, double o, const int32_t* c, double scale) {
    // Coverage of object and shadow together: two halves give 0.75, which at scale 255 is stored
    // as 191. Dividing by it keeps the colours free of alpha, so 100 over 200 becomes 133. Where
    // both are 0 the colour is set to 0, which also avoids dividing by zero.
    const double r = a + (1 - a) * o;
    alpha = int32_t(std::clamp(std::nearbyint(scale * r), 0.0, 255.0));
    for (int32_t k = 0; k < 3; ++k)
        p[k] = r != 0 ? int32_t(std::clamp(std::nearbyint((a * p[k] + (1 - a) * o * c[k]) / r), 0.0,
                                           255.0))
                      : 0;
}

TEST(SoftShadowTest, BitmapShadowEqualsBlurMoveAndCompositeForColourAndBits) {
    struct Case {
        TIEPixelFormat format;
        int32_t dx, dy;
        double radius;
        bool plain, paintAll;
    };
    const Case cases[] = {{ie24RGB, 3, 2, 1.5, false, false}, {ie24RGB, -4, 0, 3, false, false},
                          {ie24RGB, 0, 0, 2, false, false},   {ie24RGB, 2, 5, 2, true, false},
                          {ie24RGB, 2, 5, 2, true, true},     {ie1g, 3, -2, 1.5, false, false}};
    const TRGB colour{20, 40, 200};
    for (const Case& c : cases) {
        auto layer = Layer(c.format, 40, 30);
        const TPlain s = PlainOf(*layer->AlphaChannel());
        TPlain b = s;
        RefBlurRect(b, 0, 0, 39, 29, c.radius);
        b = Moved(b, 0, 0, 39, 29, c.dx, c.dy);
        TPlain expected = c.format == ie24RGB ? PlainOf(*layer) : TPlain{};
        std::vector<int32_t> expectedAlpha(1200);
        std::vector<bool> black(1200, false);
        // The intensity of 30 is added to each channel and limited to 255, in the blue, green, red
        // order of the samples.
        const int32_t shadow[3] = {std::min(255, 30 + colour.b), std::min(255, 30 + colour.g),
                                   std::min(255, 30 + colour.r)};
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                const int32_t sv = s.At(x, y, 0), bv = b.At(x, y, 0);
                int32_t& alpha = expectedAlpha[size_t(y * 40 + x)];
                if (c.format == ie1g) {
                    // One bit cannot blend, so the object wins wherever its alpha is not 0, and
                    // elsewhere a shadow turns the pixel black and brings its own alpha.
                    alpha = sv != 0 || sv == bv ? sv : bv;
                    black[size_t(y * 40 + x)] = !(sv != 0 || sv == bv);
                    continue;
                }
                int32_t p[3] = {expected.At(x, y, 0), expected.At(x, y, 1), expected.At(x, y, 2)};
                if (c.plain) {
                    alpha = sv;
                    // The plain variant replaces instead of mixing: the shadow shows only where
                    // the object is fully transparent, or everywhere with paintAll, and then the
                    // alpha is the shadow's too.
                    if (c.paintAll || (sv == 0 && bv != 0)) {
                        std::copy_n(shadow, 3, p);
                        alpha = bv;
                    }
                } else if (sv == 255) {
                    alpha = 255;
                } else {
                    RefComposite(p, alpha, sv / 255.0, bv / 255.0, shadow, 255);
                }
                for (int32_t k = 0; k < 3; ++k)
                    expected.At(x, y, k) = p[k];
            }
        // Same size, format and seed as the layer, so these are its bits before the shadow; a bit
        // may remain set only if it was set here and no shadow fell on it.
        auto bits = RandomImage(40, 30, ie1g, 21);
        if (c.plain)
            AddSoftShadowPlain(*layer, c.dx, c.dy, c.paintAll, 30, nullptr, {}, colour, false,
                               c.radius);
        else
            AddSoftShadowBitmap(*layer, c.dx, c.dy, 30, nullptr, {}, colour, false, c.radius);
        EXPECT_EQ(PlainOf(*layer->AlphaChannel()).v, expectedAlpha) << c.dx << " " << c.plain;
        if (c.format == ie24RGB) {
            EXPECT_EQ(PlainOf(*layer).v, expected.v) << c.dx << " " << c.plain;
        } else {
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x)
                    ASSERT_EQ(TestRowBit(layer->Scanline(y), x),
                              !black[size_t(y * 40 + x)] && TestRowBit(bits->Scanline(y), x))
                        << x << "," << y;
        }
    }
}

TEST(SoftShadowTest, RectShadowsStayInTheirGrownRectangle) {
    struct Case {
        int32_t kind; // 0 scaled, 1 faded, 2 tint
        int32_t scale;
    };
    for (const Case c : {Case{0, 255}, Case{0, 200}, Case{1, 255}, Case{2, 255}, Case{0, 0}}) {
        auto layer = Layer(ie24RGB, 60, 50);
        const TPlain before = PlainOf(*layer);
        const TPlain s = PlainOf(*layer->AlphaChannel());
        // The corners match the opaque block of a 60 x 50 layer: columns 60 / 4 = 15 to 60 / 2 - 1
        // = 29, rows 12 to 24.
        const int32_t dx = 2, dy = 1, x1 = 15, y1 = 12, x2 = 29, y2 = 24, grey = 90;
        const int32_t m = SoftShadowMargin(dx, dy, 1.2);
        TPlain b = s;
        // Blur and move cover the rectangle grown by half the margin, while compositing below runs
        // over the full margin. Beyond the half, apart from what was moved there, the reference
        // still holds the unblurred alpha.
        RefBlurRect(b, x1 - m / 2, y1 - m / 2, x2 + m / 2, y2 + m / 2, 1.2);
        b = Moved(b, x1 - m / 2, y1 - m / 2, x2 + m / 2, y2 + m / 2, dx, dy);
        TPlain expected = before, alpha = s;
        for (int32_t y = y1 - m; y <= y2 + m; ++y)
            for (int32_t x = x1 - m; x <= x2 + m; ++x) {
                const int32_t sv = s.At(x, y, 0), bv = b.At(x, y, 0);
                int32_t p[3] = {expected.At(x, y, 0), expected.At(x, y, 1), expected.At(x, y, 2)};
                int32_t& a = alpha.At(x, y, 0);
                const int32_t g[3] = {grey, grey, grey};
                // The tint changes colours only: a blurred alpha of 51 is 0.2, which moves a
                // sample of 200 to 0.8 * 200 + 0.2 * 90 = 178.
                if (c.kind == 2) {
                    for (int32_t& v : p)
                        v = int32_t(std::nearbyint((1 - bv / 255.0) * v + bv / 255.0 * grey));
                    a = sv;
                } else if (sv == 255) {
                    a = 255;
                } else if (c.scale < 1) {
                    // Scale 0 leaves the pixel as it is; the divisions by the scale below depend
                    // on this branch coming first.
                    a = sv;
                } else if (c.kind == 0) {
                    RefComposite(p, a, double(sv) / c.scale, double(bv) / c.scale, g, c.scale);
                } else {
                    // The shadow fades where the alphas are high. With no object and a blurred
                    // alpha of 102 the factor is 0.8, and its square leaves 0.64 of the shadow.
                    const double f = 1 - (bv + sv) / 510.0;
                    RefComposite(p, a, double(sv) / c.scale, f * f * bv / c.scale, g, c.scale);
                }
                for (int32_t k = 0; k < 3; ++k)
                    expected.At(x, y, k) = p[k];
            }
        int32_t margin = 0;
        if (c.kind == 0)
            margin = AddSoftShadowRect(*layer, dx, dy, c.scale, grey, x1, y1, x2, y2, 1.2);
        else if (c.kind == 1)
            margin = AddFadedShadowRect(*layer, dx, dy, c.scale, grey, x1, y1, x2, y2, 1.2);
        else
            margin = TintByBlurredAlphaRect(*layer, dx, dy, uint8_t(grey), x1, y1, x2, y2, 1.2);
        EXPECT_EQ(margin, m);
        EXPECT_EQ(PlainOf(*layer).v, expected.v) << c.kind << " " << c.scale;
        EXPECT_EQ(PlainOf(*layer->AlphaChannel()).v, alpha.v) << c.kind << " " << c.scale;
    }
}

TEST(SoftShadowTest, MarginsIntensityAndTheOperation) {
    EXPECT_EQ(SoftShadowMargin(5, 5, 4), 30);
    EXPECT_EQ(SoftShadowMargin(0, 0, 0.1), 1);
    EXPECT_EQ(SoftShadowMargin(-3, 1, 2), 16);

    // An opaque square on a transparent canvas, its shadow 10 pixels to the right: beside the
    // square the shadow is opaque, of colour black lightened by 255 x 30 %, round(76.5) = 76.
    TIEBitmap image(40, 30, ie24RGB);
    // Canvas and square are both white, so a darker sample can come only from the shadow.
    image.Fill(0x00FFFFFF);
    TIEBitmap& alpha = *image.AlphaChannel();
    alpha.Fill(0);
    for (int32_t y = 5; y < 25; ++y)
        for (int32_t x = 5; x < 25; ++x)
            alpha.Scanline(y)[x] = 255;
    TImagoProc proc;
    proc.AutoUndo = true;
    proc.AttachIEBitmap(&image);
    proc.AddSoftShadow(1.0, 10, 0, true, 0, 70);
    EXPECT_EQ(proc.GetUndoCaption(0), QStringLiteral("AddSoftShadow"));
    const int32_t m = SoftShadowMargin(10, 0, 1.0); // 25
    ASSERT_EQ(image.Width(), 40 + m);
    ASSERT_EQ(image.Height(), 30 + m);
    // The old picture sits 12 pixels in on the canvas of 65 x 55. The square then covers columns
    // 17 to 36 and its shadow 27 to 46, so column 39 lies in the shadow alone.
    const int32_t x = 27 + m / 2, y = 15 + m / 2; // inside the shadow, outside the square
    EXPECT_EQ(image.AlphaChannel()->Scanline(y)[x], 255);
    EXPECT_EQ(PixelBytes(image)[size_t(y * image.Width() + x) * 3], 76);
    // The square itself keeps its colour.
    EXPECT_EQ(PixelBytes(image)[size_t((y * image.Width()) + 10 + m / 2) * 3], 255);

    // Formats without a shadow are left alone.
    auto grey = RandomImage(10, 10, ie16g, 2);
    // The width is checked as well as the bytes, since adding a shadow can enlarge the canvas, as
    // it did above.
    const auto before = PixelBytes(*grey);
    AddSoftShadowBitmap(*grey, 2, 2, 0, nullptr, {}, TRGB{}, true, 2);
    EXPECT_EQ(PixelBytes(*grey), before);
    EXPECT_EQ(grey->Width(), 10);
}

} // namespace
} // namespace orbipix
