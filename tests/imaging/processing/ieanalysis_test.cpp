// Histogram sampling, colour counts, averages, the two-colour test, comparison and the packed DIB
// of the clipboard.
#include <gtest/gtest.h>

#include "imaging/container/iemask.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/ieanalysis.h"

namespace orbipix {
namespace {

// Builds the value byte by byte, lowest byte first, so the result depends neither on the host's
// byte order nor on the alignment of the offset. There is no bounds check: at + 3 must lie inside
// the array.
uint32_t U32(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint16_t(p[0] | p[1] << 8);
}

TEST(Histogram, RowsAreSampledByTheStepAndTheMaskLimitsThePixels) {
    TIEBitmap b(3, 2000, ie24RGB);
    for (int32_t y = 0; y < 2000; ++y)
        for (int32_t x = 0; x < 3; ++x)
            b.Row<TRGB>(y)[x] = TRGB{uint8_t(y % 4), 100, 200}; // blue, green, red
    THistogram h;
    // Blue is y % 4, so it reveals which rows were read. A step of 4 meets only rows with blue 0,
    // which is why h[1].B stays 0 below.
    ComputeHistogram(b, h, 0, 0, 3, 2000, nullptr, false);
    // Every 4th row (2000 div 500): blue is 0 in all of them.
    EXPECT_EQ(h[0].B, 500u * 3);
    EXPECT_EQ(h[1].B, 0u);
    EXPECT_EQ(h[200].R, 1500u);
    // The grey index is (15400 + 15000 + 0) >> 8 = 118. The shift drops the fraction of 118.75.
    EXPECT_EQ(h[(200 * 77 + 100 * 150 + 0 * 29) >> 8].Gray, 1500u);
    EXPECT_EQ(h[100].Sum, 1500u);
    ComputeHistogram(b, h, 0, 0, 3, 2000, nullptr, true); // every 2nd row
    // A step of 2 meets blue 0 and blue 2 in turn, 500 rows each, so the two counts add up to
    // 3000.
    EXPECT_EQ(h[0].B + h[2].B, 1000u * 3);

    TIEMask mask;
    mask.AllocateBits(3, 2000, 1);
    mask.SetPixel(1, 0, 1);
    mask.SyncRect();
    ComputeHistogram(b, h, 0, 0, 99, 99, &mask, true); // x2, y2 clamped
    // Only pixel (1, 0) is selected. The count of 1 also shows that a call starts from a cleared
    // table, because the run before left far more in h[200].R.
    EXPECT_EQ(h[200].R, 1u);

    TIEBitmap grey(4, 4, ie8g);
    // The marker shows that an unsupported format does not even clear the table.
    h[7].R = 42;
    ComputeHistogram(grey, h, 0, 0, 4, 4, nullptr, true);
    EXPECT_EQ(h[7].R, 42u) << "other formats leave the table alone";
}

TEST(CountColors, DistinctColoursOfTheRectangle) {
    TIEBitmap b(10, 10, ie24RGB);
    b.Fill(0x123456);
    EXPECT_EQ(CountColors(b, 0, 0, 10, 10, nullptr), 1);
    b.Row<TRGB>(3)[4] = TRGB{1, 2, 3};
    b.Row<TRGB>(9)[9] = TRGB{1, 2, 4};
    EXPECT_EQ(CountColors(b, 0, 0, 10, 10, nullptr), 3);
    // The smaller rectangle still holds the fill and pixel (4, 3) but loses (9, 9), hence 2.
    EXPECT_EQ(CountColors(b, 0, 0, 9, 9, nullptr), 2); // x2 and y2 exclusive
    TIEBitmap grey(4, 4, ie8g);
    EXPECT_EQ(CountColors(grey, 0, 0, 4, 4, nullptr), 0);
}

TEST(AverageRGB, EveryFormatGivesChannelValues) {
    struct {
        TIEPixelFormat format;
        double fill;
        int32_t expected;
    } cases[] = {
        {ie8g, 77, 77},
        {ie16g, 0x8000, 128}, // the high byte, not the 16-bit value
        {ie24RGB, 0x404040, 64},
        {ie32f, 0.5, 127},
    };
    for (const auto& c : cases) {
        TIEBitmap b(8, 6, c.format);
        b.Fill(c.fill);
        int32_t r = 0, g = 0, bl = 0;
        GetAverageRGB(b, r, g, bl);
        EXPECT_EQ(r, c.expected) << c.format;
        EXPECT_EQ(bl, c.expected) << c.format;
        // On a uniform image the sampled average must equal the full one, whichever pixels it
        // picks.
        GetAverageRGBSampled(b, r, g, bl);
        EXPECT_EQ(g, c.expected) << c.format;
    }
    TIEBitmap half(10, 2, ie1g);
    // The corners of FillRect are inclusive: columns 0 to 4 are five of ten, so the mean is 127.5
    // and comes out as 127.
    half.FillRect(0, 0, 4, 1, 1); // left half white
    int32_t r = 0, g = 0, bl = 0;
    GetAverageRGB(half, r, g, bl);
    EXPECT_EQ(r, 127);
}

TEST(ExtractTwoColorMask, TheDarkerColourIsBitZero) {
    TIEBitmap b(9, 3, ie24RGB);
    b.Fill(0xFFFFFF);
    b.Row<TRGB>(1)[4] = TRGB{0, 0, 0};
    TRGB first, second;
    auto mask = ExtractTwoColorMask(b, first, second);
    ASSERT_NE(mask, nullptr);
    // White is met first in scan order, yet black must be returned first: the order goes by
    // brightness, not by position.
    EXPECT_EQ(first, (TRGB{0, 0, 0}));
    EXPECT_EQ(second, (TRGB{255, 255, 255}));
    EXPECT_EQ(mask->PixelFormat(), ie1g);
    // Pixel 0 is the highest bit of the byte, so pixel 4 is 0x08 and 0xFF without it is 0xF7.
    EXPECT_EQ(mask->Scanline(1)[0], 0xF7); // bit 1 for white, the black pixel 4 is 0
    EXPECT_EQ(mask->Scanline(0)[0], 0xFF);

    TIEBitmap one(4, 4, ie24RGB);
    one.Fill(0x00FF00);
    EXPECT_EQ(ExtractTwoColorMask(one, first, second), nullptr);
    // Together with the green fill, these two pixels make three colours.
    one.Row<TRGB>(0)[0] = TRGB{1, 1, 1};
    one.Row<TRGB>(3)[3] = TRGB{2, 2, 2};
    EXPECT_EQ(ExtractTwoColorMask(one, first, second), nullptr) << "three colours";
}

TEST(CompareBitmaps, PixelsAndAlphaChannels) {
    TIEBitmap a(5, 5, ie24RGB), b(5, 5, ie24RGB);
    a.Fill(0x10);
    b.Fill(0x10);
    EXPECT_TRUE(CompareBitmaps(a, b));
    // Called for its side effect: it gives b an alpha channel, and that alone must make the images
    // differ.
    b.GetAlphaChannel();
    EXPECT_FALSE(CompareBitmaps(a, b)) << "only one has an alpha channel";
    a.GetAlphaChannel();
    EXPECT_TRUE(CompareBitmaps(a, b));
    b.SetAlpha(2, 2, 9);
    EXPECT_FALSE(CompareBitmaps(a, b));
    TIEBitmap c(5, 4, ie24RGB);
    EXPECT_FALSE(CompareBitmaps(a, c));
}

TEST(BitmapToDIB, HeaderTableAndBottomUpRows) {
    TIEBitmap b(10, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        b.Row<TRGB>(y)[0] = TRGB{uint8_t(y), 0, 0};
    // An all-zero rectangle stands for the whole image.
    const QByteArray dib = BitmapToDIB(b, 0, 0, 0, 0, 96);
    // Ten pixels take 30 bytes, padded to a multiple of four: 32. Three rows make 96, after a
    // header of 40 bytes.
    EXPECT_EQ(dib.size(), 40 + 96); // row length 32, image size 96
    EXPECT_EQ(U32(dib, 0), 40u);
    EXPECT_EQ(U32(dib, 4), 10u);
    EXPECT_EQ(U32(dib, 8), 3u);
    EXPECT_EQ(U16(dib, 14), 24);
    EXPECT_EQ(U32(dib, 20), 96u);
    EXPECT_EQ(U32(dib, 24), 3780u); // round(96 x 39.37)
    EXPECT_EQ(uint8_t(dib[40]), 2) << "the bottom row first";

    TIEBitmap bits(20, 2, ie1g);
    bits.Scanline(0)[1] = 0x81; // pixels 8 and 15
    // Columns 8 to 15 are exactly the second byte of the source row, so it becomes the first byte
    // of the copy.
    const QByteArray part = BitmapToDIB(bits, 8, 0, 16, 1, 0);
    EXPECT_EQ(U32(part, 4), 8u);
    EXPECT_EQ(U32(part, 8), 1u);
    EXPECT_EQ(U32(part, 24), 0u);
    // The two table entries sit at 40 and 44, so the pixels begin at 48.
    EXPECT_EQ(U32(part, 44), 0xFFFFFFFFu) << "entry 1 is white";
    EXPECT_EQ(uint8_t(part[48]), 0x81) << "the bits from x1 on";

    TIEBitmap grey(3, 1, ie8g);
    const QByteArray g = BitmapToDIB(grey, 0, 0, 0, 0, 72);
    // 256 entries of four bytes make 1024, and the row of three pixels is padded to four bytes.
    EXPECT_EQ(g.size(), 40 + 1024 + 4);
    EXPECT_EQ(uint8_t(g[40 + 4 * 200 + 1]), 200);
}

TEST(SelectionToDIB, UnselectedPixelsShowTheFillColour) {
    TIEBitmap b(6, 6, ie24RGB);
    b.Fill(0x0000FF); // red
    TIEMask mask;
    mask.AllocateBits(6, 6, 1);
    mask.SetPixel(2, 2, 1);
    mask.SetPixel(3, 3, 1);
    mask.SyncRect();
    // The DIB covers only the bounding box of the selection, here (2, 2) to (3, 3).
    const QByteArray dib = SelectionToDIB(b, mask, TRGB{255, 0, 0}, 96);
    EXPECT_EQ(U32(dib, 4), 2u);
    EXPECT_EQ(U32(dib, 8), 2u);
    // Bottom row first: (2, 3) is unselected (blue fill), (3, 3) selected (red).
    EXPECT_EQ(uint8_t(dib[40]), 255);
    // The second pixel of the row starts at byte 43 and its red is the third byte, 45.
    EXPECT_EQ(uint8_t(dib[40 + 5]), 255);
}

} // namespace
} // namespace orbipix
