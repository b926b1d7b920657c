/*
 * Checks rotation with antialiasing, pixelizing and gamma correction. Rotation is tested on sizes,
 * on flat areas that must keep their colour, and on equal bytes for several worker counts, with
 * and without a progress callback. Pixelizing and gamma are compared with values computed in the
 * test. Inputs that an operation does not handle, such as another pixel format or a bad rectangle,
 * must leave the bytes untouched.
 */
#include <gtest/gtest.h>

#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/ieprocstate.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::PixelBytes;
using test::RandomImage;

TEST(AntialiasRotateTest, QuarterTurnKeepsTheWholeImage) {
    // A quarter turn of 100 x 50 gives 50 x 100 (not one pixel less each way), also bicubic.
    for (const int32_t quality : {ieaaBilinear, ieaaBicubic}) {
        TIEBitmap b(100, 50, ie24RGB);
        b.Fill(0x0000FF); // red
        AntialiasRotate(b, 0xFFFFFF, quality, nullptr, {}, 90);
        EXPECT_EQ(b.Width(), 50);
        EXPECT_EQ(b.Height(), 100);
        // The background is white, so a red centre must come from the image.
        EXPECT_EQ(b.Row<TRGB>(50)[25], (TRGB{0, 0, 255}));
    }
}

TEST(AntialiasRotateTest, BicubicKeepsFlatAreas) {
    // A sharp black-to-white edge turned bicubically: the black half stays black away from it.
    TIEBitmap b(40, 40, ie24RGB);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            b.Row<TRGB>(y)[x] = x < 20 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    // The background is black too, so the uncovered corners cannot add brightness to the row
    // examined below.
    AntialiasRotate(b, 0, ieaaBicubic, nullptr, {}, 7);
    // Left of the edge, well inside the black half: nothing brighter than a faint grey.
    const int32_t y = b.Height() / 2;
    for (int32_t x = 8; x < b.Width() / 2 - 3; ++x)
        EXPECT_LT(b.Row<TRGB>(y)[x].g, 20) << x;
}

TEST(AntialiasRotateTest, BandsGiveTheSameBytesAndProgressRuns) {
    std::vector<uint8_t> reference;
    const int32_t saved = IEWorkerCount;
    for (int32_t workers : {1, 3, 9}) {
        // The first run, with one worker, sets the reference. The global is put back after the
        // loop, which uses only EXPECT and so cannot return early.
        IEWorkerCount = workers;
        auto b = RandomImage(120, 80, ie24RGB, 7);
        AntialiasRotate(*b, 0x123456, ieaaBilinear, nullptr, {}, 33);
        if (reference.empty())
            reference = PixelBytes(*b);
        EXPECT_EQ(PixelBytes(*b), reference) << workers;
    }
    IEWorkerCount = saved;
    int32_t last = -1;
    auto c = RandomImage(120, 80, ie24RGB, 7);
    AntialiasRotate(
        *c, 0x123456, ieaaBilinear, nullptr, [&](void*, int32_t per) { last = per; }, 33);
    // Passing a callback must not change the pixels, even if the work is then divided differently.
    EXPECT_EQ(PixelBytes(*c), reference);
    EXPECT_GE(last, 98);
}

TEST(AntialiasRotateTest, GreyChannelAndOtherFormats) {
    TIEBitmap alpha(30, 20, ie8g);
    alpha.Fill(255);
    AntialiasRotateGray(alpha, 0, ieaaBilinear, 45);
    // After 45 degrees the corner lies outside the turned image and shows the background 0, while
    // the centre keeps 255.
    EXPECT_EQ(alpha.Row<uint8_t>(0)[0], 0);
    EXPECT_EQ(alpha.Row<uint8_t>(alpha.Height() / 2)[alpha.Width() / 2], 255);
    auto other = RandomImage(30, 20, ie16g, 1);
    const auto before = PixelBytes(*other);
    AntialiasRotate(*other, 0, ieaaBilinear, nullptr, {}, 45);
    EXPECT_EQ(PixelBytes(*other), before);
}

TEST(PixelizeTest, BlocksTakeTheirAverage) {
    TIEBitmap b(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            b.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 10), uint8_t(y * 10), 7};
    // Blocks of 2 do not divide 5 x 3 evenly. The last column and row form smaller blocks that are
    // averaged over their own pixels only.
    Pixelize(b, 2);
    // Block (0, 0): columns 0..1, rows 0..1: blue (0 + 10) / 2, green (0 + 10) / 2.
    EXPECT_EQ(b.Row<TRGB>(1)[1], (TRGB{5, 5, 7}));
    // Block (2, 1): column 4, row 2 alone.
    EXPECT_EQ(b.Row<TRGB>(2)[4], (TRGB{40, 20, 7}));
    // Block size 0 and bad rectangles do nothing.
    auto r = RandomImage(10, 10, ie24RGB, 2);
    const auto before = PixelBytes(*r);
    Pixelize(*r, 0);
    // One rectangle starts left of the image, the other ends before it starts.
    PixelizeRect(*r, -1, 0, 5, 5, 2);
    PixelizeRect(*r, 5, 5, 4, 4, 2);
    EXPECT_EQ(PixelBytes(*r), before);
    // Only the rectangle changes.
    PixelizeRect(*r, 2, 2, 5, 5, 4);
    EXPECT_EQ(test::PixelAt(*r, 0, 0), std::vector<uint8_t>(before.begin(), before.begin() + 3));
    // The rectangle is inclusive: columns and rows 2 to 5 are exactly one block of 4, so its
    // opposite corners must match.
    EXPECT_EQ(test::PixelAt(*r, 2, 2), test::PixelAt(*r, 5, 5));
}

TEST(GammaTest, TableAndCorrection) {
    TIEGammaTable table;
    BuildGammaTable(1.0, table);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[size_t(i)], i);
    BuildGammaTable(2.2, table);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[255], 255);
    // 255 x (128 / 255)^(1 / 2.2) is about 186.4, giving 186: a gamma above 1 lightens the middle
    // tones.
    EXPECT_EQ(table[128], uint8_t(std::nearbyint(255 * std::pow(128 / 255.0, 1 / 2.2))));

    auto b = RandomImage(8, 4, ie24RGB, 5);
    auto unchanged = PixelBytes(*b);
    // Bits 7 select all three channels, so it is the gamma of 1.0 that leaves the image as it was.
    GammaCorrectBitmap(*b, 7, nullptr, {}, 1.0);
    EXPECT_EQ(PixelBytes(*b), unchanged);
    // Channel bits: 1 red only.
    const TRGB before = b->Row<TRGB>(0)[0];
    int32_t last = 0;
    GammaCorrectBitmap(
        *b, 1, nullptr, [&](void*, int32_t per) { last = per; }, 2.2);
    const TRGB after = b->Row<TRGB>(0)[0];
    EXPECT_EQ(after.g, before.g);
    EXPECT_EQ(after.b, before.b);
    EXPECT_EQ(after.r, table[before.r]);
    // This pins the progress formula: for four rows the last report is int(114.28) = 114, so a
    // receiver must expect values above 100.
    EXPECT_EQ(last, int32_t(4 * 100 / 3.5));
}

} // namespace
} // namespace orbipix
