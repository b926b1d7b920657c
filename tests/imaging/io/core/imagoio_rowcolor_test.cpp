/*
 * Checks the conversion of pixel rows between colour layouts, the trip from RGB to Lab and back,
 * and the quality estimate taken from a JPEG's quantisation tables. Convert runs the row converter
 * over a pre-filled buffer, so the tests see both what was written and what was left alone.
 * JpegWithTables builds just enough of a JPEG in memory for the estimators, which read it through
 * a TMemoryStream. The inputs are written out or computed here, so no image files are needed.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/ieconvert.h"
#include "imaging/io/core/imagoio_rowcolor.h"

namespace orbipix {
namespace {

// outBytes is the size of one destination pixel, not of the row. The 0xAA fill makes a byte the
// converter did not write stand out, which the pair without a rule relies on.
std::vector<uint8_t> Convert(std::vector<uint8_t> src, int from, int to, int count, int outBytes) {
    std::vector<uint8_t> out(size_t(count * outBytes), 0xAA);
    RowColorConverter(src.data(), from, out.data(), nullptr, count, to);
    return out;
}

// Grey results are truncated, not rounded: 255 * 30 / 100 is 76.5 and is expected as 76.
TEST(ConvertRowColors, LayoutPairs) {
    using V = std::vector<uint8_t>;
    // Two pixels each: blue-green-red output.
    EXPECT_EQ(Convert({1, 2, 3, 4, 5, 6}, rlRGB, rlBGR, 2, 3), (V{3, 2, 1, 6, 5, 4}));
    // Bit 0x80 on the source layout must not change the outcome of a BGR to BGR copy.
    EXPECT_EQ(Convert({1, 2, 3}, rlBGR | 0x80, rlBGR, 1, 3), (V{1, 2, 3}));
    // The samples are 0x1234, 0x5678 and 0x9ABC. Each keeps its high byte, and the order turns
    // round for BGR, so 0x9A comes first.
    EXPECT_EQ(Convert({0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, rlRGB16LE, rlBGR, 1, 3),
              (V{0x9A, 0x56, 0x12}));
    EXPECT_EQ(Convert({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, rlRGB16BE, rlBGR, 1, 3),
              (V{0x9A, 0x56, 0x12}));
    // Black and pure red to inverted CMYK, and back.
    EXPECT_EQ(Convert({0, 0, 0, 0, 0, 255}, rlBGR, rlCMYKInv, 2, 4),
              (V{0, 0, 0, 1, 255, 0, 0, 255}));
    // The last byte scales the other three: 255 * 128 / 255 leaves 128 in red.
    EXPECT_EQ(Convert({255, 255, 255, 255, 255, 0, 0, 128}, rlCMYKInv, rlBGR, 2, 3),
              (V{255, 255, 255, 0, 0, 128}));
    // Grey with the weights 30, 59, 11: pure red, green and blue.
    EXPECT_EQ(Convert({0, 0, 255, 0, 255, 0, 255, 0, 0}, rlBGR, rlGray, 3, 1), (V{76, 150, 28}));
    // A pair without a rule leaves the destination alone.
    EXPECT_EQ(Convert({1, 2, 3}, rlGray, rlRGB, 1, 3), (V{0xAA, 0xAA, 0xAA}));
}

TEST(ConvertRowColors, LabRoundTripStaysClose) {
    for (const TRGB c : {MakeRGB(255, 255, 255), MakeRGB(200, 30, 40), MakeRGB(10, 120, 250),
                         MakeRGB(0, 0, 0), MakeRGB(128, 128, 128)}) {
        const TRGB back = IELabToRGB(IERGBToLab(c));
        EXPECT_NEAR(back.r, c.r, 6);
        EXPECT_NEAR(back.g, c.g, 6);
        EXPECT_NEAR(back.b, c.b, 6);
    }
    EXPECT_GE(IERGBToLab(MakeRGB(255, 255, 255))[0], 254); // L 100 scaled by 2.55, truncated
}

// A JPEG head with one DQT segment holding the standard tables scaled as an encoder does for
// the given qualities.
std::vector<uint8_t> JpegWithTables(int lumaQuality, int chromaQuality, bool wide = false) {
    // Maps a zigzag position to a row-by-row index: position 2 gives 8, the start of the second
    // row. The tables below are stored row by row, while a DQT segment needs zigzag order.
    static const int natural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    static const int luma[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                 58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                 22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                 77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                 103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
    static const int chroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                   24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                   99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // The APP0 length of 4 counts its own two bytes and the two letters, so the DQT marker follows
    // directly.
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'};
    std::vector<uint8_t> seg;
    for (int id = 0; id < 2; ++id) {
        const int q = id == 0 ? lumaQuality : chromaQuality;
        // Quality 90 gives a scale of 20 and quality 20 gives 250. The quality must not be 0,
        // which would divide by zero.
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        seg.push_back(uint8_t((wide ? 0x10 : 0) | id));
        for (int i = 0; i < 64; ++i) {
            const int base = id == 0 ? luma[natural[i]] : chroma[natural[i]];
            // With scale 20 the base 16 becomes (320 + 50) / 100 = 3. The upper limit of 255 is
            // why the high byte of a wide entry can be 0.
            const int v = std::clamp((base * scale + 50) / 100, 1, 255);
            if (wide)
                seg.push_back(0);
            seg.push_back(uint8_t(v));
        }
    }
    // The length includes its own two bytes but not the marker: 2 * 65 + 2 = 132, or 2 * 129 + 2 =
    // 260 for wide tables, which needs the high byte.
    const int length = int(seg.size()) + 2;
    out.insert(out.end(), {0xFF, 0xDB, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(EstimateJpegStreamQuality, MeanOfTheTableEstimates) {
    TMemoryStream s(JpegWithTables(90, 85));
    const std::vector<int32_t> q = JpegTableQualities(s);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], 90);
    EXPECT_EQ(q[1], 85);
    s.SetPosition(0);
    // The mean of 90 and 85 is 87.5, expected as 87.
    EXPECT_EQ(EstimateJpegStreamQuality(s), 87);
    TMemoryStream wide(JpegWithTables(75, 75, true));
    EXPECT_NEAR(EstimateJpegStreamQuality(wide), 75, 1);
    // At scale 250 the larger entries hit the limit of 255 and no longer show the scale, hence the
    // wider tolerance.
    TMemoryStream low(JpegWithTables(20, 20));
    EXPECT_NEAR(EstimateJpegStreamQuality(low), 20, 2);

    TMemoryStream png(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0});
    EXPECT_THROW(EstimateJpegStreamQuality(png), EConvertError);
}

} // namespace
} // namespace orbipix
