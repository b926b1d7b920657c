#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/draw/ievdrawcolor.h"

namespace orbipix {
namespace {

TEST(VectorDrawColor, ShadesOfABase) {
    struct Case {
        TColor base, candidate;
        bool shade;
    } cases[] = {
        {0x3080F0, 0x555555, true},  // the neutral grey is a shade of everything
        {0x3080F0, 0xFFFFFF, false}, // white never is
        {0xFFFFFF, 0xFFFFFF, false},
        {0x000000, 0x000000, true}, // black's only shade is itself
        {0x3080F0, ScaleColorLightness(0x3080F0, 0.6), true},
        {0x3080F0, ScaleColorLightness(0x3080F0, 0.3), false}, // darker than any offered shade
        {0x0000FF, 0xFF0000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShadeOf(c.base, c.candidate), c.shade)
            << std::hex << c.base << " " << c.candidate;
}

TEST(VectorDrawColor, NearnessAndLightness) {
    EXPECT_TRUE(IsColorNear(0x102030, 0x142434));
    EXPECT_FALSE(IsColorNear(0x102030, 0x102035)); // a difference of 5 is not near
    const TColor half = ScaleColorLightness(0x808080, 0.5);
    EXPECT_TRUE(IsColorNear(half, 0x404040)) << std::hex << half;
    // Lightness is clamped: doubling white stays white, scaling a hue keeps it a hue.
    EXPECT_EQ(ScaleColorLightness(0xFFFFFF, 2.0), 0xFFFFFFu);
    const TColor darkRed = ScaleColorLightness(0x0000FF, 0.5);
    EXPECT_GT(darkRed & 0xFF, 0u);
    EXPECT_EQ(darkRed & 0xFFFF00, 0u);
}

TEST(VectorDrawColor, AlphaFromRedAndSnap) {
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(6, 1, ie24RGB));
    const uint8_t reds[6] = {0, 5, 6, 249, 250, 255};
    auto* px = reinterpret_cast<TRGB*>(b.Scanline(0));
    for (int i = 0; i < 6; ++i)
        px[i] = TRGB{uint8_t(255 - reds[i]), 7, reds[i]};
    b.AlphaChannel()->Fill(255);
    AlphaFromRed(b);
    const uint8_t* a = b.AlphaChannel()->Scanline(0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a[i], reds[i]);
    SnapAlpha(b);
    const uint8_t snapped[6] = {0, 0, 6, 249, 255, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a[i], snapped[i]) << i;

    TIEBitmap noAlpha; // left alone, no crash
    ASSERT_TRUE(noAlpha.Allocate(2, 2, ie24RGB));
    AlphaFromRed(noAlpha);
    SnapAlpha(noAlpha);
    EXPECT_FALSE(noAlpha.HasAlphaChannel());
}

TEST(VectorDrawColor, FadeOutsideImageDividesOnlyTheOutsidePart) {
    struct Case {
        bool chessboard;
        TColor background;
        int divisor;
    } cases[] = {
        {true, 0x202020, 2}, {true, 0x2020A0, 3}, {false, 0x202020, 3}, {false, 0xFFFFFF, 5}};
    for (const Case& c : cases) {
        TIEBitmap r;
        ASSERT_TRUE(r.Allocate(4, 2, ie24RGB));
        r.AlphaChannel()->Fill(240);
        TIEVFadeView view{QRect(0, 0, 10, 10), c.chessboard, c.background};
        // The rendering overlaps the image's right edge by two columns.
        auto saved = FadeOutsideImage(true, view, r, QPoint(8, 3));
        ASSERT_NE(saved, nullptr);
        for (int y = 0; y < 2; ++y) {
            const uint8_t* a = r.AlphaChannel()->Scanline(y);
            EXPECT_EQ(a[0], 240);
            EXPECT_EQ(a[1], 240);
            EXPECT_EQ(a[2], 240 / c.divisor);
            EXPECT_EQ(a[3], 240 / c.divisor);
            EXPECT_EQ(saved->Scanline(y)[3], 240); // the copy is the alpha as it was
        }
    }
    TIEBitmap inside;
    ASSERT_TRUE(inside.Allocate(4, 2, ie24RGB));
    inside.AlphaChannel()->Fill(240);
    const TIEVFadeView view{QRect(0, 0, 10, 10), true, 0};
    EXPECT_EQ(FadeOutsideImage(true, view, inside, QPoint(1, 1)), nullptr);
    EXPECT_EQ(FadeOutsideImage(false, view, inside, QPoint(9, 9)), nullptr);
    EXPECT_EQ(inside.AlphaChannel()->Scanline(1)[3], 240);
}

} // namespace
} // namespace orbipix
