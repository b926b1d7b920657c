/*
 * Checks pixel format conversion, mostly with tiny images whose results can be worked out by hand.
 * A table of one-pixel sources drives both the copying and the in-place conversion, and a reader
 * turns any result into plain numbers for comparison. Further tests cover what one pixel cannot
 * show: dithering, thresholds, palette reduction, alpha channels, size mismatches and other kinds
 * of storage. Converting can change the source as well as the destination, so a source is built
 * afresh where its original content matters.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/ieconvert.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// A pixel as numbers: ie1g {bit}, ie8p {index, r, g, b}, ie8g/ie16g/ie32f {v},
// ie24RGB and ieRGB48 {r, g, b}, ieCMYK {c, m, y, k}.
std::vector<double> PixelAt(TIEBitmap& b, int32_t x, int32_t y) {
    // Takes the bitmap by non-const reference and reads through Scanline and Row, so it works
    // wherever the pixels are stored.
    const uint8_t* row = b.Scanline(y);
    switch (b.PixelFormat()) {
    case ie1g:
        // The leftmost pixel is the highest bit. For x = 10 the byte is 10 >> 3 = 1 and the shift
        // is 7 - 2 = 5.
        return {double((row[x >> 3] >> (7 - (x & 7))) & 1)};
    case ie8p: {
        // Both the index and the colour behind it are returned, so a right colour at the wrong
        // palette position still fails.
        const TRGB c = b.GetPaletteColor(row[x]);
        return {double(row[x]), double(c.r), double(c.g), double(c.b)};
    }
    case ie8g:
        return {double(row[x])};
    case ie16g:
        return {double(b.Row<uint16_t>(y)[x])};
    case ie24RGB: {
        const TRGB c = b.Row<TRGB>(y)[x];
        return {double(c.r), double(c.g), double(c.b)};
    }
    case ie32f:
        return {double(b.Row<float>(y)[x])};
    case ieCMYK: {
        const TCMYK c = b.Row<TCMYK>(y)[x];
        return {double(c.c), double(c.m), double(c.y), double(c.k)};
    }
    case ieRGB48: {
        const TRGB48 c = b.Row<TRGB48>(y)[x];
        return {double(c.r), double(c.g), double(c.b)};
    }
    default:
        // An unlisted format gives an empty list, which the size check in the table test turns
        // into a failure.
        return {};
    }
}

// A 1 x 1 image holding one pixel.
using Setter = std::function<void(TIEBitmap&)>;
// The setter runs on an existing 1 x 1 bitmap of the given format, so one entry can fill any
// number of fresh images.
struct Source {
    const char* name;
    TIEPixelFormat format;
    Setter set;
};

const Source kWhiteBit{"1-bit white", ie1g, [](TIEBitmap& b) { b.Scanline(0)[0] = 0x80; }};
const Source kOrangeIndex{"palette orange", ie8p, [](TIEBitmap& b) {
                              // TRGB lists blue, green, red, so {0, 128, 255} is orange. PixelAt
                              // returns red first, which is why the expected values read 255, 128,
                              // 0.
                              b.SetPaletteColor(5, TRGB{0, 128, 255});
                              b.Scanline(0)[0] = 5;
                          }};
const Source kGrey128{"grey 128", ie8g, [](TIEBitmap& b) { b.Scanline(0)[0] = 128; }};
// The two bytes differ, so keeping the high byte (128) can be told apart from taking the low one
// (64).
const Source kGrey16{"grey16 0x8040", ie16g, [](TIEBitmap& b) { b.Row<uint16_t>(0)[0] = 0x8040; }};
const Source kRed{"24-bit red", ie24RGB, [](TIEBitmap& b) { b.Row<TRGB>(0)[0] = TRGB{0, 0, 255}; }};
const Source kOrange{"24-bit orange", ie24RGB, [](TIEBitmap& b) {
                         b.Row<TRGB>(0)[0] = TRGB{0, 128, 255};
                     }};
const Source kBlack{"24-bit black", ie24RGB, [](TIEBitmap& b) { b.Row<TRGB>(0)[0] = TRGB{}; }};
// 0.5 x 255 is 127.5 and the table expects 127, so floats are cut off here and not rounded.
const Source kHalf{"float 0.5", ie32f, [](TIEBitmap& b) { b.Row<float>(0)[0] = 0.5f; }};
const Source kOver{"float 1.7", ie32f, [](TIEBitmap& b) { b.Row<float>(0)[0] = 1.7f; }};
const Source kUnder{"float -0.2", ie32f, [](TIEBitmap& b) { b.Row<float>(0)[0] = -0.2f; }};
const Source kDarkRed{"CMYK dark red", ieCMYK, [](TIEBitmap& b) {
                          // The channels are stored inverted, 255 meaning no ink. Red is c x k /
                          // 255 = 255 x 128 / 255 = 128, while the zeros in m and y remove green
                          // and blue.
                          b.Row<TCMYK>(0)[0] = TCMYK{255, 0, 0, 128};
                      }};
const Source kOrange48{"48-bit orange", ieRGB48, [](TIEBitmap& b) {
                           // Unlike TRGB, this type lists red first. The green word 32768 has the
                           // high byte 128, but it is not 128 widened to 16 bits, which would be
                           // 128 x 257 = 32896.
                           b.Row<TRGB48>(0)[0] = TRGB48{65535, 32768, 0};
                       }};

// One conversion with its result in PixelAt's order. The 16-bit greys weigh the words as (212 R +
// 713 G + 75 B) div 1000: palette orange widens green to 32896 and gives 37348, while 48-bit
// orange keeps 32768 and gives 37257. Eight-bit grey uses other weights, and float grey uses
// 0.2126 and 0.7152, so the three cannot be derived from each other.
struct Case {
    // A reference is enough because the sources are namespace constants that live as long as the
    // table.
    const Source& source;
    TIEPixelFormat target;
    std::vector<double> expected;
    // 1 picks a threshold taken from the average colour, 0 the ordered dither. It matters only for
    // 1-bit targets.
    uint8_t bwConversion = 1;
};

// Every pair of formats (and the rules behind it) with one pixel.
const Case kCases[] = {
    {kWhiteBit, ie8p, {1, 255, 255, 255}},
    {kWhiteBit, ie8g, {255}},
    {kWhiteBit, ie16g, {65535}},
    {kWhiteBit, ie24RGB, {255, 255, 255}},
    {kWhiteBit, ie32f, {1.0}},
    {kWhiteBit, ieCMYK, {255, 255, 255, 255}},
    {kWhiteBit, ieRGB48, {65535, 65535, 65535}},
    {kOrangeIndex, ie1g, {1}},    // threshold 144 from the average, grey 144
    {kOrangeIndex, ie1g, {1}, 0}, // dither: level 152 div 4 = 38 > entry 0
    {kOrangeIndex, ie8g, {152}},  // (30 x 255 + 59 x 128) div 100
    {kOrangeIndex, ie16g, {37348}},
    {kOrangeIndex, ie24RGB, {255, 128, 0}},
    {kOrangeIndex, ie32f, {(0.2126 * 255 + 0.7152 * 128) / 255}},
    {kOrangeIndex, ieCMYK, {255, 128, 0, 255}},
    {kOrangeIndex, ieRGB48, {65535, 32896, 0}},
    {kGrey128, ie1g, {1}},
    {kGrey128, ie8p, {128, 128, 128, 128}},
    {kGrey128, ie16g, {32896}},
    {kGrey128, ie24RGB, {128, 128, 128}},
    {kGrey128, ie32f, {128 / 255.0}},
    {kGrey128, ieCMYK, {255, 255, 255, 128}},
    {kGrey128, ieRGB48, {32896, 32896, 32896}},
    {kGrey16, ie1g, {1}, 0}, // level 0x8040 div 1024 = 32
    {kGrey16, ie8p, {128, 128, 128, 128}},
    {kGrey16, ie8g, {128}},
    {kGrey16, ie24RGB, {128, 128, 128}},
    {kGrey16, ie32f, {0x8040 / 65535.0}},
    {kGrey16, ieCMYK, {255, 255, 255, 128}},
    {kGrey16, ieRGB48, {0x8040, 0x8040, 0x8040}},
    {kRed, ie1g, {1}}, // threshold 53 from the average, grey 53
    {kRed, ie8p, {0, 255, 0, 0}},
    {kRed, ie8g, {76}},
    {kRed, ie16g, {13893}},
    {kRed, ie32f, {0.2126}},
    {kRed, ieCMYK, {255, 0, 0, 255}},
    {kRed, ieRGB48, {65535, 0, 0}},
    {kOrange, ieCMYK, {255, 128, 0, 255}},
    {kBlack, ieCMYK, {0, 0, 0, 1}},
    {kBlack, ie1g, {0}},
    {kHalf, ie1g, {1}, 0}, // level 127 div 4
    {kHalf, ie8p, {127, 127, 127, 127}},
    {kHalf, ie8g, {127}},
    {kHalf, ie16g, {32767}},
    {kHalf, ie24RGB, {127, 127, 127}},
    {kHalf, ieCMYK, {255, 255, 255, 127}},
    {kHalf, ieRGB48, {32767, 32767, 32767}},
    {kOver, ie8g, {255}}, // out-of-range floats are held to the range
    {kOver, ie16g, {65535}},
    {kUnder, ie24RGB, {0, 0, 0}},
    {kDarkRed, ie1g, {1}},
    {kDarkRed, ie8p, {0, 128, 0, 0}},
    {kDarkRed, ie8g, {38}},
    {kDarkRed, ie16g, {(212 * 128 * 257) / 1000}},
    {kDarkRed, ie24RGB, {128, 0, 0}},
    {kDarkRed, ie32f, {0.2126 * 128 / 255}},
    {kDarkRed, ieRGB48, {32896, 0, 0}},
    {kOrange48, ie1g, {1}},
    {kOrange48, ie1g, {1}, 0},
    {kOrange48, ie8p, {0, 255, 128, 0}},
    {kOrange48, ie8g, {152}},
    {kOrange48, ie16g, {37257}}, // (212 R + 713 G + 75 B) div 1000 of the words
    {kOrange48, ie24RGB, {255, 128, 0}},
    {kOrange48, ie32f, {(0.2126 * 65535 / 256 + 0.7152 * 128) / 255}},
    {kOrange48, ieCMYK, {255, 128, 0, 255}},
};

TEST(PixelFormatConversion, EveryPairFollowsTheTable) {
    for (const Case& c : kCases) {
        TIEBitmap source(1, 1, c.source.format);
        c.source.set(source);
        TIEBitmap dest(1, 1, c.target);
        dest.BWConversion = c.bwConversion;
        dest.CopyAndConvertFormat(source);
        const std::vector<double> got = PixelAt(dest, 0, 0);
        // This has to be an ASSERT: the loop below indexes both lists by the size of the result.
        ASSERT_EQ(got.size(), c.expected.size()) << c.source.name << " to " << int(c.target);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-6)
                << c.source.name << " to format " << int(c.target) << " value " << i;

        // The same through the in-place conversion.
        TIEBitmap inPlace(1, 1, c.source.format);
        // The pixel is set again on a new image because the copy above may have converted its
        // source to another format.
        c.source.set(inPlace);
        inPlace.BWConversion = c.bwConversion;
        inPlace.ConvertToPixelFormat(c.target);
        ASSERT_EQ(inPlace.PixelFormat(), c.target);
        EXPECT_EQ(PixelAt(inPlace, 0, 0).size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(PixelAt(inPlace, 0, 0)[i], c.expected[i], 1e-6) << c.source.name;
    }
}

// A pixel turns white when its matrix entry is below the level, which is the 8-bit value div 4 or
// the 16-bit value div 1024. The 8 x 8 matrix holds 0 to 63 and the top level is 63, so even full
// white leaves one black pixel. The 1 x 1 cases see only entry 0.
TEST(PixelFormatConversion, OrderedDitherUsesTheMatrix) {
    struct Dither {
        TIEPixelFormat format;
        double value;
        int32_t size;
        int32_t whitePixels;
    } cases[] = {
        {ie8g, 3, 1, 0},       // level 0: entry 0 < 0 is false
        {ie8g, 4, 1, 1},       // level 1
        {ie8g, 255, 8, 63},    // entry 63 stays black
        {ie32f, 1.0, 8, 63},   // trunc(1.0 x 255) div 4 = 63
        {ie16g, 65535, 8, 63}, // 65535 div 1024 = 63
        {ie8g, 128, 8, 32},    // level 32: entries 0..31
    };
    for (const Dither& d : cases) {
        TIEBitmap source(d.size, d.size, d.format);
        source.Fill(d.value);
        TIEBitmap dest(d.size, d.size, ie1g);
        dest.BWConversion = 0;
        dest.CopyAndConvertFormat(source);
        int32_t white = 0;
        for (int32_t y = 0; y < d.size; ++y)
            for (int32_t x = 0; x < d.size; ++x)
                white += int32_t(PixelAt(dest, x, y)[0]);
        EXPECT_EQ(white, d.whitePixels) << int(d.format) << " " << d.value;
    }
    // The black pixel of a white 8 x 8 block is where the matrix holds 63: column 7, row 0.
    TIEBitmap source(8, 8, ie8g), dest(8, 8, ie1g);
    source.Fill(255);
    dest.BWConversion = 0;
    dest.CopyAndConvertFormat(source);
    EXPECT_EQ(PixelAt(dest, 7, 0)[0], 0);
    // The mirrored position has to be white, which catches a matrix indexed with row and column
    // exchanged.
    EXPECT_EQ(PixelAt(dest, 0, 7)[0], 1);
}

TEST(PixelFormatConversion, ThresholdComesFromTheAverageColour) {
    // Half black, half grey 100: average 50, so grey 100 is white and black stays black.
    TIEBitmap source(4, 1, ie8g);
    source.Fill(0);
    // Pixels 0 and 1 stay black and pixels 2 and 3 turn white, giving the bits 0011. The test
    // masks with 0xF0 because only four pixels of the byte belong to the image.
    source.Scanline(0)[2] = source.Scanline(0)[3] = 100;
    TIEBitmap dest(4, 1, ie1g);
    dest.CopyAndConvertFormat(source);
    EXPECT_EQ(dest.Scanline(0)[0] & 0xF0, 0x30);

    // A white image uses at most 175; a dark 16-bit image by its high bytes (here 80), not the
    // raw words.
    TIEBitmap dark(2, 1, ie16g);
    // The high bytes are 60 and 100 with an average of 80, so only the second pixel is white: bits
    // 01, hence 0x40.
    dark.Row<uint16_t>(0)[0] = 60 * 256;
    dark.Row<uint16_t>(0)[1] = 100 * 256;
    TIEBitmap bw(2, 1, ie1g);
    bw.CopyAndConvertFormat(dark);
    EXPECT_EQ(bw.Scanline(0)[0] & 0xC0, 0x40);
}

TEST(PixelFormatConversion, ThresholdByEntropyFallsBackOnOneLevel) {
    TIEBitmap flat(3, 3, ie8g);
    // A single level leaves nothing to split. The fallback threshold equals the pixels' own value,
    // and a pixel equal to the threshold counts as white.
    flat.Fill(20);
    TIEBitmap bw(3, 3, ie1g);
    // -2 asks for the entropy split. The empty progress record has no callback set, so this also
    // runs the conversion without one.
    ThresholdToBW(flat, bw, -2, TIOProgressRecord{});
    // The average threshold (20) makes the image white; a histogram split cannot be found.
    EXPECT_EQ(bw.Scanline(0)[0] & 0xE0, 0xE0);

    // Four levels: the entropy split lies above 30 (the average would be 30 itself).
    TIEBitmap levels(4, 1, ie8g);
    // The average is 122 / 4 = 30.5, cut to 30, which would turn the pixel of 30 white and give
    // 0x70. The entropy split puts it on the black side and gives 0x30, so the two methods can be
    // told apart.
    const uint8_t values[] = {10, 30, 40, 42};
    std::memcpy(levels.Scanline(0), values, 4);
    TIEBitmap split(4, 1, ie1g);
    int32_t calls = 0;
    TIOProgressRecord progress;
    progress.fOnProgress = [&calls](void*, int32_t per) {
        ++calls;
        EXPECT_EQ(per, 66); // (0 + 1) x 100 / 1.5
    };
    ThresholdToBW(levels, split, -2, progress);
    EXPECT_EQ(split.Scanline(0)[0] & 0xF0, 0x30);
    // The image has one row, and the conversion reports progress once for it.
    EXPECT_EQ(calls, 1);
}

TEST(PixelFormatConversion, PaletteReductionFillsUnusedEntriesWithZero) {
    // 300 colours into 16: the box quantizer's entries, then zeros.
    TIEBitmap source(300, 2, ie24RGB);
    // All 300 colours differ although blue wraps at 256: pixels that share a blue value have
    // different greens. That is more than a full palette could hold, so exact colours are not an
    // option.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 300; ++x)
            source.Row<TRGB>(y)[x] = TRGB{uint8_t(x), uint8_t(255 - x / 2), uint8_t(x * 7)};
    TIEBitmap dest(300, 2, ie8p);
    // Filling the palette with a nonzero colour first makes entries the conversion fails to clear
    // show up.
    for (int32_t i = 0; i < 256; ++i)
        dest.SetPaletteColor(i, TRGB{9, 9, 9}); // whatever was there before
    dest.PaletteUsed = 16;
    dest.CopyAndConvertFormat(source);
    for (int32_t i = 16; i < 256; ++i)
        EXPECT_EQ(dest.GetPaletteColor(i), TRGB{}) << i;
    // Each entry in use is the exact mean colour of the pixels that map to it.
    int64_t sums[16][4] = {};
    // Both rows are the same, so the means of row 0 are the means of the whole image.
    for (int32_t x = 0; x < 300; ++x) {
        const uint8_t index = dest.Scanline(0)[x];
        // The index selects a row of sums, so a value of 16 or more has to stop the test before
        // the additions.
        ASSERT_LT(index, 16);
        const TRGB c = source.Row<TRGB>(0)[x];
        sums[index][0] += c.r;
        sums[index][1] += c.g;
        sums[index][2] += c.b;
        ++sums[index][3];
    }
    int32_t used = 0;
    for (int32_t k = 0; k < 16; ++k) {
        // An entry no pixel maps to has no mean, and dividing by its count would fail. The check
        // on used below then requires that there was no such entry.
        if (sums[k][3] == 0)
            continue;
        ++used;
        const TRGB entry = dest.GetPaletteColor(k);
        // Palette channels are whole numbers, so a correctly rounded mean can be off by at most
        // half a unit.
        EXPECT_NEAR(entry.r, double(sums[k][0]) / sums[k][3], 0.5) << k;
        EXPECT_NEAR(entry.g, double(sums[k][1]) / sums[k][3], 0.5) << k;
        EXPECT_NEAR(entry.b, double(sums[k][2]) / sums[k][3], 0.5) << k;
    }
    EXPECT_EQ(used, 16);
}

TEST(PixelFormatConversion, AlphaChannelMovesToTheDestination) {
    TIEBitmap source(2, 1, ie24RGB);
    source.GetAlphaChannel()->Scanline(0)[1] = 7;
    source.GetAlphaChannel()->SetFull(false);
    TIEBitmap dest(2, 1, ie8g);
    dest.CopyAndConvertFormat(source);
    // The alpha channel is handed over, not copied: afterwards the source has none. A caller that
    // still needs it must keep its own copy.
    EXPECT_FALSE(source.HasAlphaChannel());
    ASSERT_TRUE(dest.HasAlphaChannel());
    EXPECT_EQ(dest.GetAlphaChannel()->Scanline(0)[1], 7);

    // In place: kept, also through the 24-bit detour of CMYK.
    TIEBitmap cmyk(2, 1, ieCMYK);
    cmyk.GetAlphaChannel()->Scanline(0)[0] = 9;
    // CMYK has no direct way to 16-bit grey, so the image is converted twice. The alpha channel
    // has to survive both steps.
    cmyk.SetPixelFormat(ie16g);
    EXPECT_EQ(cmyk.PixelFormat(), ie16g);
    ASSERT_TRUE(cmyk.HasAlphaChannel());
    EXPECT_EQ(cmyk.GetAlphaChannel()->Scanline(0)[0], 9);
}

TEST(PixelFormatConversion, OtherSizesAndDetoursLeaveTheirMarks) {
    TIEBitmap source(8, 8, ie8g), dest(8, 9, ie24RGB);
    source.Fill(77);
    dest.Fill(0);
    // The heights differ (8 and 9), so nothing is converted and the destination keeps its zeros
    // instead of receiving the rows that would fit.
    dest.CopyAndConvertFormat(source);
    EXPECT_EQ(PixelAt(dest, 0, 0), (std::vector<double>{0, 0, 0}));

    // CMYK to grey goes through 24 bits, and the source stays converted.
    TIEBitmap cmyk(1, 1, ieCMYK), grey(1, 1, ie8g);
    cmyk.Row<TCMYK>(0)[0] = TCMYK{255, 255, 255, 255};
    grey.CopyAndConvertFormat(cmyk);
    // The detour changes the source itself, so code that uses a CMYK source afterwards has to
    // expect 24-bit pixels.
    EXPECT_EQ(cmyk.PixelFormat(), ie24RGB);
    EXPECT_EQ(PixelAt(grey, 0, 0)[0], 255);
}

TEST(PixelFormatConversion, WorksOnImagesHeldInTemporaryFiles) {
    // The limit is a global that is consulted when an image gets its storage, so it has to be set
    // before the image is built. The pixels take at least 60 bytes, well over 16, and go to a
    // file.
    IEMemoryThreshold = 16;
    TIEBitmap image(20, 3, ie8g);
    ASSERT_EQ(image.Location(), ieFile);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 20; ++x)
            image.Scanline(y)[x] = uint8_t(x * 10 + y);
    // Each row becomes six times as long here, so the pixels cannot simply be rewritten within the
    // old storage. The values reach at most 192 and widen by 257.
    image.SetPixelFormat(ieRGB48);
    EXPECT_EQ(image.Location(), ieFile);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(image.Row<TRGB48>(y)[x].g, (x * 10 + y) * 257) << x << "," << y;
    // Later tests in the same process share this setting, and -1 lets them get their images
    // without the tiny limit.
    IEMemoryThreshold = -1;
}

TEST(PixelFormatConversion, QImageStorageConvertsEveryPixel) {
    TIEBitmap image(3, 1, ie24RGB);
    image.Row<TRGB>(0)[1] = TRGB{0, 0, 255};
    // Asking for the bitmap is what moves the pixels into QImage storage. The call matters for
    // this effect as much as for the pointer it returns.
    ASSERT_NE(image.GetVclBitmap(), nullptr);
    ASSERT_EQ(image.Location(), ieTBitmap);
    image.SetPixelFormat(ie8g);
    EXPECT_EQ(image.Location(), ieTBitmap);
    // Red gives 30 x 255 div 100 = 76. The neighbours are left black, so a shifted pixel would
    // show.
    EXPECT_EQ(image.Scanline(0)[1], 76);
    // QImage storage holds no 16-bit grey: it stays 8-bit.
    image.SetPixelFormat(ie16g);
    // The request for 16 bits is dropped without an error. Callers must read PixelFormat()
    // afterwards before choosing a row type.
    EXPECT_EQ(image.PixelFormat(), ie8g);
    EXPECT_EQ(image.Scanline(0)[1], 76);
}

TEST(ColourSpaces, CmykAndLabRoundTrip) {
    // Black gets k = 1, not 0. For other colours k is the largest channel and the rest are scaled
    // against it, as in the orange line below.
    EXPECT_EQ(RGBToCMYK(TRGB{0, 0, 0}), (TCMYK{0, 0, 0, 1}));
    EXPECT_EQ(RGBToCMYK(TRGB{0, 128, 255}), (TCMYK{255, 128, 0, 255}));
    EXPECT_EQ(CMYKToRGB(TCMYK{255, 0, 0, 128}), (TRGB{0, 0, 128}));
    EXPECT_EQ(CMYKToRGB(TCMYK{255, 255, 255, 255}), (TRGB{255, 255, 255}));

    const auto white = IERGBToLab(TRGB{255, 255, 255});
    EXPECT_GE(white[0], 254); // L 100 x 2.55
    // The a and b values are signed but stored in unsigned bytes, so a slight negative such as 255
    // has to be read as -1 before taking its size.
    EXPECT_LE(std::abs(int8_t(white[1])), 1);
    for (const TRGB c :
         {TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{40, 90, 200}, TRGB{200, 30, 10}}) {
        // The trip is not exact, so each channel is allowed to be off by up to 6. The dark and
        // bright ends and two strong colours are tried.
        const TRGB back = IELabToRGB(IERGBToLab(c));
        // a and b are truncated to whole units on the way.
        EXPECT_LE(std::abs(back.r - c.r), 6);
        EXPECT_LE(std::abs(back.g - c.g), 6);
        EXPECT_LE(std::abs(back.b - c.b), 6);
    }
}

} // namespace
} // namespace orbipix
