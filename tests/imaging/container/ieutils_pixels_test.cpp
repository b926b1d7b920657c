/*
 * Checks how TIEBitmap stores, reads and keeps pixel values through fills, single-pixel access,
 * resizing and whole-image tests. Expected values are raw bytes in tables or numbers derived from
 * the pixel's position, so a shifted or misread pixel shows up. Some tests run with
 * IEMemoryThreshold at -1 and at 0, for an image in memory and one in a file; the threshold must
 * be set before the image is made. The last test covers the rounding and comparison helpers.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

class PixelTest : public ::testing::Test {
protected:
    void TearDown() override { IEMemoryThreshold = -1; }
};

// The bytes of pixel x of row y.
std::vector<uint8_t> PixelAt(TIEBitmap& b, int32_t x, int32_t y) {
    // Needs a format of whole bytes: for ie1g this division gives 0 and the result would be empty.
    const int32_t bytes = b.BitCount() / 8;
    const uint8_t* p = b.Scanline(y) + int64_t(x) * bytes;
    return std::vector<uint8_t>(p, p + bytes);
}

template <class T>
std::vector<uint8_t> BytesOf(const T& v) {
    // Copies the value as it lies in memory, so the expected bytes follow the machine's own byte
    // order. T must be trivially copyable.
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

TEST_F(PixelTest, FillWritesTheValueAsEachFormatMeansIt) {
    const TColor orange = 0x0080FF; // red 255, green 128, blue 0
    struct Case {
        const char* name;
        TIEPixelFormat format;
        double value;
        std::vector<uint8_t> pixel;
        bool full;
    };
    const Case cases[] = {
        {"grey", ie8g, 200.9, {200}, false},
        {"grey white", ie8g, 255, {255}, true},
        {"palette index", ie8p, 3, {3}, false},
        {"grey 16", ie16g, 65535, BytesOf(uint16_t(65535)), true},
        {"grey 16 mid", ie16g, 1000, BytesOf(uint16_t(1000)), false},
        {"colour", ie24RGB, orange, {0, 128, 255}, false},
        {"white", ie24RGB, 0xFFFFFF, {255, 255, 255}, true},
        {"float keeps its fraction", ie32f, 0.7, BytesOf(0.7f), false},
        {"float one", ie32f, 1.0, BytesOf(1.0f), true},
        {"cmyk", ieCMYK, orange, {255, 128, 0, 255}, false},
        {"cmyk black", ieCMYK, 0, {0, 0, 0, 1}, false},
        {"rgb48", ieRGB48, orange, BytesOf(TRGB48{65535, 32896, 0}), false},
        {"system colour (window background)", ie24RGB, 0x80000005, {255, 255, 255}, true},
    };
    // The value is a plain number for grey, palette and float formats and a TColor for colour
    // formats. 200.9 is cut to 200. For ieRGB48 each channel is multiplied by 257, so 128 becomes
    // 32896 and 255 becomes 65535.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool inFile : {false, true}) {
            IEMemoryThreshold = inFile ? 0 : -1;
            TIEBitmap image(3, 2, c.format);
            image.Fill(c.value);
            EXPECT_EQ(PixelAt(image, 0, 0), c.pixel);
            EXPECT_EQ(PixelAt(image, 2, 1), c.pixel);
            EXPECT_EQ(image.Full(), c.full);
        }
    }
}

TEST_F(PixelTest, FillOfByteFormatsCoversThePaddingAndFillRectDoesNot) {
    TIEBitmap bw(3, 2, ie1g);
    bw.Fill(1);
    // Three bits fit in one byte, but rows are padded to 4, so byte 3 holds no pixel.
    EXPECT_EQ(bw.Scanline(1)[3], 0xFF) << "padding included";
    EXPECT_TRUE(bw.Full());
    TIEBitmap grey(3, 2, ie8g);
    grey.FillRect(0, 0, 10, 10, 9);
    EXPECT_EQ(grey.Scanline(0)[2], 9);
    EXPECT_EQ(grey.Scanline(0)[3], 0) << "rectangle fills stop at the width";
}

TEST_F(PixelTest, FillRectClipsToTheImage) {
    TIEBitmap image(10, 10, ie8g);
    // Both corners are inclusive, so -5 to 2 leaves columns and rows 0 to 2.
    image.FillRect(-5, -5, 2, 2, 7);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(image.GetPixel8(x, y), x <= 2 && y <= 2 ? 7 : 0) << x << "," << y;
    image.FillRect(5, 5, 4, 9, 1); // empty
    image.FillRect(20, 0, 30, 9, 1);
    EXPECT_EQ(image.GetPixel8(9, 9), 0);
}

TEST_F(PixelTest, FillRectOfFloatsStoresTheWholeNumber) {
    TIEBitmap image(2, 2, ie32f);
    // FillRect cuts 0.7 to 0 where Fill keeps it, so the two are not interchangeable for ie32f.
    image.FillRect(0, 0, 1, 1, 0.7);
    EXPECT_EQ(image.GetPixel32f(1, 1), 0.0f);
    image.Fill(0.7);
    EXPECT_EQ(image.GetPixel32f(1, 1), 0.7f);
}

TEST_F(PixelTest, FillRectOfBitsKeepsTheNeighbouringBits) {
    TIEBitmap image(20, 1, ie1g);
    // The run 3 to 13 starts inside the first byte and ends inside the second, so bits on both
    // edges must survive; 5 to 6 below stays within one byte.
    image.FillRect(3, 0, 13, 0, 1);
    for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(TestRowBit(image.Scanline(0), x), x >= 3 && x <= 13) << x;
    image.FillRect(5, 0, 6, 0, 0);
    EXPECT_FALSE(TestRowBit(image.Scanline(0), 5));
    EXPECT_TRUE(TestRowBit(image.Scanline(0), 7));
}

TEST_F(PixelTest, PixelSettersKeepTheFullFlag) {
    TIEBitmap alpha(2, 2, ie8g);
    alpha.Fill(255);
    // Full() says that the whole image has the top value, so one lower pixel must clear it, and
    // for colours one lower channel. A float above 1, such as 2.0, still counts as full.
    alpha.SetPixel8(0, 0, 255);
    EXPECT_TRUE(alpha.Full());
    alpha.SetPixel8(0, 0, 254);
    EXPECT_FALSE(alpha.Full());

    TIEBitmap grey16(1, 1, ie16g);
    grey16.Fill(65535);
    grey16.SetPixel16(0, 0, 65534);
    EXPECT_FALSE(grey16.Full());
    TIEBitmap floats(1, 1, ie32f);
    floats.Fill(1.0);
    floats.SetPixel32f(0, 0, 2.0f);
    EXPECT_TRUE(floats.Full());
    floats.SetPixel32f(0, 0, 0.99f);
    EXPECT_FALSE(floats.Full());
    TIEBitmap rgb48(1, 1, ieRGB48);
    rgb48.Fill(0xFFFFFF);
    rgb48.SetPixel48(0, 0, TRGB48{65535, 65535, 0});
    EXPECT_FALSE(rgb48.Full());
}

TEST_F(PixelTest, GetPixelRGBReadsEveryFormatAsAColour) {
    struct Case {
        const char* name;
        TIEPixelFormat format;
        std::vector<uint8_t> pixel;
        TRGB expected;
    };
    const Case cases[] = {
        {"bit set", ie1g, {0x80}, {255, 255, 255}},
        {"bit clear", ie1g, {0x7F}, {0, 0, 0}},
        {"palette", ie8p, {2}, {10, 20, 30}},
        {"grey", ie8g, {77}, {77, 77, 77}},
        {"grey 16 high byte", ie16g, BytesOf(uint16_t(0xABCD)), {0xAB, 0xAB, 0xAB}},
        {"colour", ie24RGB, {1, 2, 3}, {1, 2, 3}},
        {"float", ie32f, BytesOf(0.5f), {127, 127, 127}},
        {"float beyond white", ie32f, BytesOf(3.0f), {255, 255, 255}},
        {"cmyk", ieCMYK, {255, 128, 0, 128}, {0, 64, 128}},
        {"rgb48 high bytes", ieRGB48, BytesOf(TRGB48{0x1234, 0x5678, 0x9ABC}), {0x9A, 0x56, 0x12}},
    };
    // 16-bit channels give their high byte, so 0xABCD becomes 0xAB. A float is scaled by 255 and
    // cut, 0.5 to 127, with 255 as the ceiling. CMYK channels are scaled by the fourth byte: 128 x
    // 128 / 255 = 64.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap image(1, 1, c.format);
        std::memcpy(image.Scanline(0), c.pixel.data(), c.pixel.size());
        if (c.format == ie8p)
            image.SetPaletteColor(2, TRGB{10, 20, 30});
        EXPECT_EQ(image.GetPixelRGB(0, 0), c.expected);
    }
}

// Content of a 10 x 10 grey image: value x + 10 y + 1, so that no pixel is 0.
void FillNumbered(TIEBitmap& image) {
    for (int32_t y = 0; y < image.Height(); ++y)
        for (int32_t x = 0; x < image.Width(); ++x)
            image.SetPixel8(x, y, uint8_t(x + 10 * y + 1));
}

TEST_F(PixelTest, ResizeKeepsTheContentWhereTheAlignmentPutsIt) {
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file" : "memory");
        IEMemoryThreshold = inFile ? 0 : -1;
        TIEBitmap image(10, 10, ie8g);
        FillNumbered(image);
        image.SetAlpha(4, 4, 50);
        // After the size come the fill value, the alpha fill value, and the horizontal and
        // vertical alignment. Alignment 1 centres, so the content moves by (20 - 10) / 2 = 5
        // columns and the alpha of (4, 4) is found at (9, 4).
        image.Resize(20, 10, 200, 0, 1, 0);
        ASSERT_EQ(image.Width(), 20);
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(image.GetPixel8(x, 3), x >= 5 && x <= 14 ? x - 5 + 31 : 200) << x;
        ASSERT_TRUE(image.HasAlphaChannel());
        EXPECT_EQ(image.GetAlphaChannel()->Width(), 20);
        EXPECT_EQ(image.GetAlpha(9, 4), 50);
        EXPECT_EQ(image.GetAlpha(0, 4), 0) << "new columns take the alpha fill value";

        TIEBitmap shrunk(10, 10, ie8g);
        FillNumbered(shrunk);
        shrunk.Resize(5, 10, 0, 0, 2, 0);
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(shrunk.GetPixel8(x, 0), x + 5 + 1) << "right alignment keeps columns 5-9";

        TIEBitmap tall(4, 4, ie8g);
        FillNumbered(tall);
        // Content moves down by 9 - 4 = 5 rows and 99 fills the rows above. Pixel (1, 8) is the
        // old (1, 3), with 1 + 30 + 1 = 32.
        tall.Resize(4, 9, 99, 0, 0, 2);
        EXPECT_EQ(tall.GetPixel8(0, 4), 99);
        EXPECT_EQ(tall.GetPixel8(1, 5), 2) << "bottom alignment moves row 0 to row 5";
        EXPECT_EQ(tall.GetPixel8(1, 8), 32);
    }
}

TEST_F(PixelTest, ResizeMovesBitsOfOneBitImages) {
    TIEBitmap image(10, 1, ie1g);
    image.FillRect(0, 0, 0, 0, 1); // only the first pixel white
    // The shift of 21 - 10 = 11 bits is not a whole number of bytes, so copying bytes alone would
    // misplace the pixel.
    image.Resize(21, 1, 0, 0, 2, 0);
    for (int32_t x = 0; x < 21; ++x)
        EXPECT_EQ(TestRowBit(image.Scanline(0), x), x == 11) << x;
    image.Resize(5, 1, 0, 0, 2, 0);
    EXPECT_EQ(image.IsAllZero(), true) << "the kept columns 16-20 hold no white";
}

TEST_F(PixelTest, SetWidthOfAPaletteImageKeepsPaletteAndCommonColumns) {
    TIEBitmap image(6, 3, ie8p);
    image.SetPaletteColor(4, TRGB{4, 5, 6});
    FillNumbered(image);
    // The row length drops from 8 to 4 bytes, so each row must move as well as shrink; (2, 2)
    // still holds 2 + 20 + 1 = 23.
    image.SetWidth(3);
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.GetPaletteColor(4), (TRGB{4, 5, 6}));
    EXPECT_EQ(image.GetPixel8(2, 2), 23);
    image.SetHeight(5);
    EXPECT_EQ(image.GetPixel8(2, 2), 23);
    EXPECT_EQ(image.GetPixel8(2, 4), 0);
}

TEST_F(PixelTest, WholeImageTestsLookAtPixelsNotPadding) {
    TIEBitmap alpha(3, 2, ie8g); // one padding byte per row
    alpha.FillRect(0, 0, 2, 1, 255);
    alpha.UpdateFullFlag();
    EXPECT_TRUE(alpha.Full()) << "zero padding does not make an opaque channel transparent";
    alpha.SetPixel8(1, 1, 0);
    alpha.UpdateFullFlag();
    EXPECT_FALSE(alpha.Full());

    TIEBitmap grey(3, 2, ie8g);
    grey.Fill(255);
    // Fill set the padding byte to 255 too, and FillRect clears just the pixels, so IsAllZero must
    // ignore what is left there.
    grey.FillRect(0, 0, 2, 1, 0);
    EXPECT_TRUE(grey.IsAllZero());
    grey.SetPixel8(2, 1, 1);
    EXPECT_FALSE(grey.IsAllZero());

    TIEBitmap rgb(2, 2, ie24RGB);
    rgb.Fill(0x808080);
    EXPECT_TRUE(rgb.IsGrayscale());
    rgb.GetPixel24Address(1, 1)->g = 1;
    EXPECT_FALSE(rgb.IsGrayscale());
    TIEBitmap palette(1, 1, ie8p);
    EXPECT_TRUE(palette.IsGrayscale());
    // For ie8p the palette decides: a coloured entry 200 is enough, though no pixel was set to it.
    palette.SetPaletteColor(200, TRGB{1, 2, 3});
    EXPECT_FALSE(palette.IsGrayscale());
}

TEST(RealTolerances, RoundAndCompareWithinOneHundredth) {
    double x = 1.23456;
    // 1.23456 x 10000 = 12345.6, which rounds to 12346. The comparisons below take 1.0 and 1.005
    // as equal, being less than 0.01 apart, but not 1.0 and 1.02.
    IERoundTo4Decimals(x);
    EXPECT_DOUBLE_EQ(x, 1.2346);
    EXPECT_TRUE(IESameValue(1.0, 1.005));
    EXPECT_FALSE(IESameValue(1.0, 1.02));
    EXPECT_TRUE(IEGreaterBeyond(1.02, 1.0));
    EXPECT_FALSE(IELessBeyond(1.0, 1.005));
}

} // namespace
} // namespace orbipix
