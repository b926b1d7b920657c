/*
 * Checks the in-place colour operations on small images whose results can be worked out by hand:
 * negative, grey, black and white, transparency, filling, rounded corners and colour adjustment.
 * Most tests build a bitmap, run one operation and compare raw pixel bytes, so row padding stays
 * out of the comparison. Rectangle conventions differ: x2 and y2 are exclusive for the negative
 * and inclusive for AdjustColors. The adjustment is also run with several worker counts and on
 * paged storage, which must all give the same bytes. That test changes the global IEWorkerCount
 * and has to put it back.
 */
#include <gtest/gtest.h>

#include "imaging/container/iemask.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/ieprocstate.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::kAllFormats;
using test::PixelAt;
using test::PixelBytes;
using test::RandomImage;

TEST(NegativeTest, TwiceRestoresEveryFormatExactly) {
    for (const TIEPixelFormat format : kAllFormats) {
        auto b = RandomImage(17, 6, format, 31);
        const auto before = PixelBytes(*b);
        // For ie8p nothing is demanded of the pixel bytes after a single pass. Instead a palette
        // entry is remembered and must be back after the second one.
        const TRGB entry = format == ie8p ? b->GetPaletteColor(9) : TRGB{};
        NegativeBitmap(*b, 0, 0, 17, 6, nullptr, {});
        if (format != ie8p) {
            EXPECT_NE(PixelBytes(*b), before) << int(format);
        }
        NegativeBitmap(*b, 0, 0, 17, 6, nullptr, {});
        // Bytes are compared, so the round trip has to be bit-exact for ie32f as well, not merely
        // close.
        EXPECT_EQ(PixelBytes(*b), before) << int(format);
        if (format == ie8p) {
            EXPECT_EQ(b->GetPaletteColor(9), entry);
        }
    }
}

TEST(NegativeTest, ValuesAndRectangle) {
    // Both vectors hold the raw bytes of one pixel as they lie in memory, so their size is also
    // the pixel size.
    struct Case {
        TIEPixelFormat format;
        std::vector<uint8_t> in, out;
    };
    const float quarter = 0.25f, threeQuarters = 0.75f;
    std::vector<uint8_t> q(4), tq(4);
    std::memcpy(q.data(), &quarter, 4);
    std::memcpy(tq.data(), &threeQuarters, 4);
    // Multi-byte channels are written low byte first: 0x0010 becomes 0xFFEF, listed as EF, FF. For
    // ie8g, 255 - 10 = 245.
    const Case cases[] = {
        {ie8g, {10}, {245}},
        {ie16g, {0x10, 0x00}, {0xEF, 0xFF}},
        {ie24RGB, {0, 100, 255}, {255, 155, 0}},
        {ie32f, q, tq},
        {ieRGB48, {1, 0, 2, 0, 3, 0}, {0xFE, 0xFF, 0xFD, 0xFF, 0xFC, 0xFF}},
    };
    for (const Case& c : cases) {
        TIEBitmap b(3, 2, c.format);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                std::memcpy(b.Scanline(y) + x * c.in.size(), c.in.data(), c.in.size());
        // x2 and y2 exclusive: only pixel (1, 0) .. (2, 0).
        NegativeBitmap(b, 1, 0, 3, 1, nullptr, {});
        EXPECT_EQ(PixelAt(b, 0, 0), c.in) << int(c.format);
        EXPECT_EQ(PixelAt(b, 1, 0), c.out) << int(c.format);
        EXPECT_EQ(PixelAt(b, 2, 0), c.out) << int(c.format);
        EXPECT_EQ(PixelAt(b, 1, 1), c.in) << int(c.format);
    }
    TIEBitmap bits(10, 1, ie1g);
    NegativeBitmap(bits, 2, 0, 5, 1, nullptr, {});
    // Columns 2 to 4 flip and column 5 does not, so the end is exclusive inside a byte too.
    EXPECT_EQ(PixelBytes(bits), (std::vector<uint8_t>{0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(GrayTest, SharedWeights) {
    TIEBitmap b(2, 1, ie24RGB);
    b.Row<TRGB>(0)[0] = TRGB{255, 255, 255};
    b.Row<TRGB>(0)[1] = TRGB{0, 0, 255};
    ConvertToGrayBitmap(b, 0, 0, 2, 1, nullptr, {});
    EXPECT_EQ(b.Row<TRGB>(0)[0], (TRGB{255, 255, 255}));
    // With the histogram's weights 77, 150 and 29, pure red gives 255 x 77 >> 8 = 76. They sum to
    // 256, so white stays at 255.
    EXPECT_EQ(b.Row<TRGB>(0)[1], (TRGB{76, 76, 76}));
}

TEST(BlackAndWhiteTest, ThresholdAndOrdered) {
    TIEBitmap b(4, 1, ie24RGB);
    const uint8_t greys[] = {0, 99, 100, 255};
    for (int32_t x = 0; x < 4; ++x)
        b.Row<TRGB>(0)[x] = TRGB{greys[x], greys[x], greys[x]};
    TIOProgressRecord progress;
    ConvertToBWByThreshold(b, 100, progress);
    // The format must be asserted first: the expected list has one value per pixel, which fits
    // only a bit image.
    ASSERT_EQ(b.PixelFormat(), ie1g);
    // A value equal to the threshold turns white: 100 is set, 99 is not.
    EXPECT_EQ(PixelBytes(b), (std::vector<uint8_t>{0, 0, 1, 1}));

    TIEBitmap white(8, 8, ie24RGB);
    white.Fill(0xFFFFFF);
    ConvertToBWOrdered(white, progress);
    ASSERT_EQ(white.PixelFormat(), ie1g);
    // White has to light all 64 cells, the one with the highest matrix entry included.
    EXPECT_EQ(PixelBytes(white), std::vector<uint8_t>(64, 1));
    // Mid grey 128: level 32 lights the matrix entries below 32, half of them.
    TIEBitmap grey(8, 8, ie24RGB);
    grey.Fill(0x808080);
    ConvertToBWOrdered(grey, progress);
    // Each pixel reads as 0 or 1, so the sum is the number of white pixels.
    int32_t set = 0;
    for (uint8_t v : PixelBytes(grey))
        set += v;
    EXPECT_EQ(set, 32);
    // Other formats are left alone.
    auto other = RandomImage(4, 4, ie8g, 1);
    ConvertToBWOrdered(*other, progress);
    EXPECT_EQ(other->PixelFormat(), ie8g);
}

TEST(TransparencyTest, ColourRangeAndBits) {
    TIEBitmap b(3, 1, ie24RGB);
    b.Row<TRGB>(0)[0] = TRGB{255, 255, 255};
    b.Row<TRGB>(0)[1] = TRGB{254, 255, 255};
    b.Row<TRGB>(0)[2] = TRGB{0, 0, 0};
    // The range includes both ends: with the same colour as minimum and maximum only exact white
    // matches. A blue of 254 is enough to stay opaque.
    SetTransparentColorsBitmap(b, 0, 0, 3, 1, 0, TRGB{255, 255, 255}, TRGB{255, 255, 255}, nullptr,
                               {});
    EXPECT_EQ(PixelBytes(*b.AlphaChannel()), (std::vector<uint8_t>{0, 255, 255}));
    // Full() has to turn false as soon as some alpha value is below 255.
    EXPECT_FALSE(b.AlphaChannel()->Full());

    TIEBitmap bits(4, 1, ie1g);
    SetRowBit(bits.Scanline(0), 1, true);
    // Both limits are black, so the clear bits take alpha 7 and the set bit keeps 255.
    SetTransparentColorsBitmap(bits, 0, 0, 4, 1, 7, TRGB{}, TRGB{}, nullptr, {});
    EXPECT_EQ(PixelBytes(*bits.AlphaChannel()), (std::vector<uint8_t>{7, 255, 7, 7}));
}

TEST(FillAndCornersTest, MaskAndRoundedCorners) {
    TIEBitmap b(6, 4, ie24RGB);
    TIEMask mask;
    mask.AllocateBits(6, 4, 1);
    mask.SetPixel(2, 1, 1);
    mask.SetPixel(3, 2, 1);
    mask.SyncRect();
    FillThroughMask(b, mask, 0x0000FF);
    EXPECT_EQ(b.Row<TRGB>(1)[2], (TRGB{0, 0, 255}));
    EXPECT_EQ(b.Row<TRGB>(2)[3], (TRGB{0, 0, 255}));
    // Pixel (3, 1) lies inside the mask's bounding box but is not selected, so a fill of the whole
    // box would fail here.
    EXPECT_EQ(b.Row<TRGB>(1)[3], (TRGB{0, 0, 0}));

    TIEBitmap c(20, 20, ie24RGB);
    RoundImageCorners(c, 5, 5);
    TIEBitmap& alpha = *c.AlphaChannel();
    for (const auto& corner : {std::pair{0, 0}, {19, 0}, {0, 19}, {19, 19}})
        EXPECT_EQ(alpha.GetPixel8(corner.first, corner.second), 0);
    EXPECT_EQ(alpha.GetPixel8(10, 10), 255);
    // The middle of the top edge is outside the corner radius and must stay opaque.
    EXPECT_EQ(alpha.GetPixel8(10, 0), 255);
    EXPECT_FALSE(alpha.Full());
}

// The caller owns the returned bitmap and must delete it.
TIEBitmap* OnePixel(TRGB p) {
    auto* b = new TIEBitmap(1, 1, ie24RGB);
    b->Row<TRGB>(0)[0] = p;
    return b;
}

TEST(AdjustColorsTest, Steps) {
    struct Case {
        const char* name;
        TIEColorAdjustParams params;
        TRGB in, out;
    };
    TIEColorAdjustParams offsets;
    offsets.brightness = 10;
    // Brightness and the channel offset add up before the clamp: red 20 + 10 + 250 = 280 becomes
    // 255, while blue gets only the 10.
    offsets.red = 250;
    TIEColorAdjustParams flat;
    flat.contrast = -900; // factor 0: every pixel becomes the centre
    flat.centreRed = 100, flat.centreGreen = 50, flat.centreBlue = 0;
    TIEColorAdjustParams grey;
    grey.saturation = -100;
    TIEColorAdjustParams gamma;
    // Gamma 2 is a square root on the 0..1 scale: 255 x sqrt(64 / 255) = 127.7, rounded to 128.
    // The ends 0 and 255 stay put.
    gamma.gamma = 2.0;
    TIEColorAdjustParams hue;
    hue.hue = 120; // red becomes green
    const Case cases[] = {
        {"offsets clamp", offsets, TRGB{0, 100, 20}, TRGB{10, 110, 255}},
        {"contrast -900", flat, TRGB{200, 30, 70}, TRGB{0, 50, 100}},
        {"saturation -100", grey, TRGB{0, 0, 255}, TRGB{76, 76, 76}}, // round(76.5), halves to even
        {"gamma 2", gamma, TRGB{64, 0, 255}, TRGB{128, 0, 255}},
        {"hue 120", hue, TRGB{0, 0, 255}, TRGB{0, 255, 0}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TIEBitmap> b(OnePixel(c.in));
        // Source and destination may be the same bitmap. The rectangle is inclusive, so four zeros
        // mean the single pixel (0, 0).
        AdjustColors(*b, *b, c.params, 0, 0, 0, 0);
        EXPECT_EQ(b->Row<TRGB>(0)[0], c.out) << c.name;
    }
}

TEST(AdjustColorsTest, CopyWhenNothingToDoAndSkipRectangle) {
    auto source = RandomImage(10, 5, ie24RGB, 3);
    TIEBitmap dest(10, 5, ie24RGB);
    // With default parameters the call must still copy the pixels, and a rectangle larger than the
    // image is cut to it.
    AdjustColors(*source, dest, TIEColorAdjustParams{}, 0, 0, 100, 100);
    EXPECT_EQ(PixelBytes(dest), PixelBytes(*source));

    TIEBitmap target(10, 5, ie24RGB);
    TIEColorAdjustParams p;
    p.brightness = 255;
    p.skipX1 = 2, p.skipY1 = 1, p.skipX2 = 3, p.skipY2 = 2;
    AdjustColors(*source, target, p, 0, 0, 9, 4);
    // The target starts out black and is not the source, so a skipped pixel shows as black rather
    // than as the source colour.
    EXPECT_EQ(target.Row<TRGB>(1)[2], (TRGB{})); // skipped: not written
    EXPECT_EQ(target.Row<TRGB>(0)[0], (TRGB{255, 255, 255}));
    // Other formats do nothing.
    auto grey = RandomImage(4, 4, ie8g, 2);
    const auto before = PixelBytes(*grey);
    AdjustColors(*grey, *grey, p, 0, 0, 3, 3);
    EXPECT_EQ(PixelBytes(*grey), before);
}

TEST(AdjustColorsTest, AutomaticCentreIsTheAverage) {
    TIEBitmap b(2, 1, ie24RGB);
    b.Row<TRGB>(0)[0] = TRGB{100, 100, 100};
    b.Row<TRGB>(0)[1] = TRGB{200, 200, 200};
    TIEColorAdjustParams p;
    p.contrast = 60; // factor 2 around the average 150
    AdjustColors(b, b, p, 0, 0, 1, 0);
    // Darker and lighter pixels move apart by the same amount: 150 - 2 x 50 = 50 and 150 + 2 x 50
    // = 250.
    EXPECT_EQ(b.Row<TRGB>(0)[0], (TRGB{50, 50, 50}));
    EXPECT_EQ(b.Row<TRGB>(0)[1], (TRGB{250, 250, 250}));
}

TEST(AdjustColorsTest, SameBytesForAnyWorkerCountAndAbort) {
    TIEColorAdjustParams p;
    p.brightness = 12, p.contrast = 25, p.saturation = 30, p.hue = 40, p.gamma = 1.4;
    const int32_t saved = IEWorkerCount;
    std::vector<uint8_t> reference;
    // Runs with 1, 5 and 9 workers. The single-worker run supplies the reference for the others.
    for (int32_t workers = 1; workers <= 9; workers += 4) {
        IEWorkerCount = workers;
        auto b = RandomImage(64, 301, ie24RGB, 4);
        AdjustColors(*b, *b, p, 0, 0, 63, 300);
        if (reference.empty())
            reference = PixelBytes(*b);
        EXPECT_EQ(PixelBytes(*b), reference) << workers;
    }
    // Restored by hand. The loop uses EXPECT only, so a mismatch cannot leave the test before this
    // line.
    IEWorkerCount = saved;
    // Paged from a file: the same.
    auto file = RandomImage(64, 301, ie24RGB, 4, 0);
    AdjustColors(*file, *file, p, 0, 0, 63, 300);
    EXPECT_EQ(PixelBytes(*file), reference);
    // A set abort flag stops after the first row.
    std::atomic<bool> abort{true};
    auto stopped = RandomImage(64, 301, ie24RGB, 4, 0);
    const auto before = PixelBytes(*stopped);
    AdjustColors(*stopped, *stopped, p, 0, 0, 63, 300, &abort);
    const auto after = PixelBytes(*stopped);
    // Only the last row is compared, because the first may already have been changed when the flag
    // is seen.
    EXPECT_EQ(std::vector<uint8_t>(after.end() - 64 * 3, after.end()),
              std::vector<uint8_t>(before.end() - 64 * 3, before.end()));
}

TEST(HslHsvTest, Conversions) {
    TRGB p;
    // Hue is in degrees, while saturation and value run from 0 to 99, so 99 means full.
    HSVToRGB(p, 0, 99, 99);
    EXPECT_EQ(p, MakeRGBTriple(255, 0, 0));
    HSVToRGB(p, 120, 99, 99);
    EXPECT_EQ(p, MakeRGBTriple(0, 255, 0));
    HSVToRGB(p, 50, 0, 99);
    EXPECT_EQ(p, MakeRGBTriple(255, 255, 255));
    for (const TRGB c : {MakeRGBTriple(12, 200, 77), MakeRGBTriple(255, 255, 0), TRGB{}}) {
        double h, s, l;
        RGBToHSL(c, h, s, l);
        TRGB back;
        // The argument order is reversed against RGBToHSL: lightness first, hue last. All three
        // are doubles, so the compiler would not notice a swap.
        HSLToRGB(back, l, s, h);
        EXPECT_EQ(back, c);
    }
    EXPECT_EQ(IEContrastFactor(-900), 0);
    // The factor is fixed-point with 65536 as one, so 131072 is the factor 2 that contrast 60
    // means in the average test.
    EXPECT_EQ(IEContrastFactor(60), 131072);
}

} // namespace
} // namespace orbipix
