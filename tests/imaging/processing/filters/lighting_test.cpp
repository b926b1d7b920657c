/*
 * Checks EnhanceColorsMasked byte for byte against RefPixel, a one-pixel reference that applies
 * shadows, highlights, contrast and saturation in that order. The tone mask decides how strongly
 * the shadow and highlight passes act, and the limit mask caps how much of their result is kept.
 * Further tests pin down fixed points, refused input, equal output for different worker counts and
 * an abort from the progress handler.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "filtertestsupport.h"
#include "imaging/processing/filters/lighting.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelBytes;
using test::RandomImage;
using test::WithWorkers;

// Integer form of a * b / 255 with rounding: 150 * 150 = 22500 gives 88, and 255 * 255 gives 255
// again, which a plain shift by 8 would not.
int32_t Md(int32_t a, int32_t b) {
    const int32_t p = a * b;
    return (p + ((p + 128) >> 8) + 128) >> 8;
}

// One pixel (blue, green, red) straight from the description of the adjustment.
void RefPixel(const TIELightingParams& p, const uint8_t* in, uint8_t* out, uint8_t tone,
              uint8_t limit) {
    // Works out as 2c - c * c / 255, so 40 becomes 74, while 0 and 255 stay put. The darkening
    // counterpart below takes 40 to 6.
    auto screen = [](int32_t c) { return Md(c, c + Md(510, 255 - c)); };
    auto multiply = [](int32_t c) { return Md(c, c); };
    // The slope in 16.16 fixed point, truncated: contrast 60 gives 1.3, stored as 85196.
    const int64_t F = int64_t((1 + p.contrast * 30.0 / 100 / 60) * 65536);
    auto contrast = [&](int32_t c) {
        // Samples turn about 150. With contrast 60 a sample of 200 first becomes 214; as it lies
        // above 150, the push of 14 is scaled by (255 - 200) / 105 and the result is 207. The
        // scale reaches 0 at 255, so bright samples are not driven past white.
        const int32_t k = int32_t((int64_t(c) - 150) * F / 65536 + 150);
        return p.contrast > 0 && c > 150
                   ? int32_t(std::nearbyint(c + (255.0 - c) * (k - c) / 105.0))
                   : k;
    };
    int32_t c[3] = {in[0], in[1], in[2]};
    if (p.shadows == 0 && p.highlights == 0) {
        if (p.contrast != 0)
            for (int32_t& v : c)
                v = std::clamp(contrast(v), 0, 255);
    } else {
        const float t = tone / 255.0f, l = limit / 255.0f;
        auto pass = [&](int32_t amount, int32_t step, float weight, float mixLimit) {
            const int32_t strength = int32_t(std::nearbyint(std::abs(amount) / 100.0 * 255));
            if (strength == 0)
                return;
            // The strength is spent in steps, the last one partial: amount 40 gives 102, which at
            // step 64 makes two steps weighted 1 and 38/64. The mask weight caps the blend of each
            // step.
            const int32_t n = int32_t(std::ceil(strength / double(step)));
            int32_t start[3] = {c[0], c[1], c[2]};
            if (weight > 0)
                for (int32_t i = 0; i < n; ++i) {
                    const float w = i < n - 1 ? 1.0f : float(strength - step * i) / float(step);
                    const float a = std::min(weight, w);
                    for (int32_t& v : c)
                        v = int32_t(std::nearbyint(a * float(amount > 0 ? screen(v) : multiply(v)) +
                                                   (1 - a) * float(v)));
                }
            // The outcome is mixed with the colour the pass started from. Amount 40 keeps at most
            // 195/255 of it, amount 100 all of it, unless the limit mask allows less.
            const float m = std::min(float(std::abs(amount) + 155) / 255.0f, mixLimit);
            for (int32_t k = 0; k < 3; ++k)
                c[k] = int32_t(std::nearbyint(m * float(c[k]) + (1 - m) * float(start[k])));
        };
        // Highlights use the complements of both masks and start from the result of the shadows,
        // so swapping the two calls would change the outcome.
        pass(p.shadows, 64, t, l);
        pass(p.highlights, 128, 1 - t, 1 - l);
        // No clamp here, unlike in the branch above: with contrast 60 a sample of 0 goes into the
        // saturation step as -44.
        if (p.contrast != 0)
            for (int32_t& v : c)
                v = contrast(v);
    }
    if (p.saturation != 0) {
        // Each channel's distance from the luma Y is scaled by S. Saturation -100 makes S zero and
        // leaves Y in all three channels.
        const float S = float(p.saturation + 100) / 100.0f;
        const float B = float(c[0]), G = float(c[1]), R = float(c[2]);
        const float Y = 0.3f * R + 0.59f * G + 0.11f * B;
        c[2] = int32_t(std::nearbyint(Y + S * (0.7f * R - 0.59f * G - 0.11f * B)));
        c[1] = int32_t(std::nearbyint(Y + S * (-0.3f * R + 0.41f * G - 0.11f * B)));
        c[0] = int32_t(std::nearbyint(Y + S * (-0.3f * R - 0.59f * G + 0.89f * B)));
    }
    for (int32_t k = 0; k < 3; ++k)
        out[k] = uint8_t(std::clamp(c[k], 0, 255));
}

TEST(EnhanceColorsMaskedTest, EqualsThePixelFormulaInsideTheRectangle) {
    const TIELightingParams cases[] = {{0, 0, 0, 0},    {100, 0, 0, 0},   {-60, 0, 0, 0},
                                       {0, 75, 0, 0},   {0, -100, 0, 0},  {40, -30, 25, 0},
                                       {0, 0, 60, 0},   {0, 0, -45, 0},   {0, 0, 0, 50},
                                       {0, 0, 0, -100}, {33, 66, 80, 20}, {-15, 15, -20, 35}};
    for (const TIELightingParams& p : cases) {
        auto source = RandomImage(29, 17, ie24RGB, 3);
        auto tone = RandomImage(29, 17, ie8g, 4);
        auto limit = RandomImage(29, 17, ie8g, 5);
        // Full and empty masks in the first rows, where the steps switch off.
        for (int32_t x = 0; x < 29; ++x) {
            // Periods 2 and 3 bring all four pairings of full and empty masks into row 1, the
            // first row of the rectangle.
            tone->Scanline(1)[x] = x % 2 ? 255 : 0;
            limit->Scanline(1)[x] = x % 3 ? 255 : 0;
        }
        TIEBitmap dest(29, 17, ie24RGB);
        // Both pictures start at zero, so a write outside the rectangle shows up in the
        // comparison.
        dest.Fill(0);
        TIEBitmap expected(29, 17, ie24RGB);
        expected.Fill(0);
        for (int32_t y = 1; y <= 15; ++y)
            for (int32_t x = 2; x <= 26; ++x)
                RefPixel(p, source->Scanline(y) + x * 3, expected.Scanline(y) + x * 3,
                         tone->Scanline(y)[x], limit->Scanline(y)[x]);
        WithWorkers(3, [&] {
            EnhanceColorsMasked(*source, dest, *tone, p, 2, 1, 26, 15, *limit, nullptr, {});
        });
        EXPECT_EQ(PixelBytes(dest), PixelBytes(expected))
            << p.shadows << " " << p.highlights << " " << p.contrast << " " << p.saturation;
        if (p.shadows == 0 && p.highlights == 0 && p.contrast == 0 && p.saturation == 0) {
            // Off: the rectangle is a copy.
            EXPECT_EQ(std::vector<uint8_t>(dest.Scanline(5) + 6, dest.Scanline(5) + 81),
                      std::vector<uint8_t>(source->Scanline(5) + 6, source->Scanline(5) + 81));
        }
    }
}

TEST(EnhanceColorsMaskedTest, FixedPointsAndRefusals) {
    // Contrast 60 keeps 150 and 255; shadows 100 with full masks lift a dark grey a lot.
    TIEBitmap source(3, 1, ie24RGB), dest(3, 1, ie24RGB), tone(3, 1, ie8g), limit(3, 1, ie8g);
    const uint8_t pixels[9] = {150, 150, 150, 255, 255, 255, 40, 40, 40};
    std::copy_n(pixels, 9, source.Scanline(0));
    tone.Fill(255);
    limit.Fill(255);
    EnhanceColorsMasked(source, dest, tone, {0, 0, 60, 0}, 0, 0, 2, 0, limit, nullptr, {});
    EXPECT_EQ(PixelBytes(dest)[0], 150);
    EXPECT_EQ(PixelBytes(dest)[3], 255);
    // By the reference formula 40 climbs through 74, 127 and 191 to 238 in four steps.
    EnhanceColorsMasked(source, dest, tone, {100, 0, 0, 0}, 0, 0, 2, 0, limit, nullptr, {});
    EXPECT_GT(PixelBytes(dest)[6], 150);

    // Wrong formats or mask sizes do nothing.
    std::fill_n(dest.Scanline(0), 9, uint8_t(7));
    TIEBitmap small(2, 1, ie8g);
    EnhanceColorsMasked(source, dest, small, {50, 0, 0, 0}, 0, 0, 2, 0, limit, nullptr, {});
    auto grey = RandomImage(3, 1, ie8g, 1);
    EnhanceColorsMasked(*grey, dest, tone, {50, 0, 0, 0}, 0, 0, 2, 0, limit, nullptr, {});
    EXPECT_EQ(PixelBytes(dest), std::vector<uint8_t>(9, 7));
}

TEST(EnhanceColorsMaskedTest, AbortAndWorkerCounts) {
    std::unique_ptr<TIEBitmap> lit;
    test::ExpectSameBytesForWorkerCounts([&] {
        auto source = RandomImage(120, 90, ie24RGB, 3);
        auto tone = RandomImage(120, 90, ie8g, 4);
        auto limit = RandomImage(120, 90, ie8g, 5);
        lit = RandomImage(120, 90, ie24RGB, 6);
        EnhanceColorsMasked(*source, *lit, *tone, {30, -40, 20, 10}, 0, 0, 119, 89, *limit, nullptr,
                            {});
        return std::vector<TIEBitmap*>{lit.get()};
    });

    // An abort raised from the progress handler stops after that row.
    auto source = RandomImage(20, 50, ie24RGB, 3);
    auto tone = RandomImage(20, 50, ie8g, 4);
    TIEBitmap dest(20, 50, ie24RGB);
    dest.Fill(0);
    // The handler raises the flag through the captured variable, and the filter reads it through
    // the pointer passed last. Row 4 must be written by then, and row 49 must still hold its
    // zeros.
    std::atomic<bool> abort{false};
    EnhanceColorsMasked(
        *source, dest, *tone, {0, 0, 0, 40}, 0, 0, 19, 49, *tone, nullptr,
        [&](void*, int32_t p) { abort = p >= 8; }, &abort);
    EXPECT_NE(dest.Scanline(4)[0] + dest.Scanline(4)[1] + dest.Scanline(4)[2], 0);
    EXPECT_EQ(dest.Scanline(49)[0] + dest.Scanline(49)[1] + dest.Scanline(49)[2], 0);
}

} // namespace
} // namespace orbipix
