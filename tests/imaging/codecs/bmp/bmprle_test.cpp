/*
 * Rows go through the BMP filter's RLE4 and RLE8 encoders and decoders, and the results are
 * compared as bytes or pixels. Encode returns exactly the bytes one row produced; Decode replays
 * bytes into a grid that starts at -1, so a skipped pixel differs from a written 0. The round trip
 * joins the two, while the other tests feed one side with hand-made input.
 */
#include <random>

#include <gtest/gtest.h>

#include "imaging/codecs/bmp/bmpfilt_rle.h"

namespace orbipix {
namespace {

using Image = std::vector<std::vector<int>>; // rows in file order, -1 = not written

Image Decode(bool four, const std::vector<uint8_t>& data, int32_t w, int32_t h) {
    Image img(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w), -1));
    auto put = [&](int32_t r, int32_t c, uint8_t v) {
        // The assertion leaves only the lambda: a pixel outside the image fails the test and is
        // not stored, and decoding goes on.
        ASSERT_TRUE(r >= 0 && r < h && c >= 0 && c < w);
        img[static_cast<size_t>(r)][static_cast<size_t>(c)] = v;
    };
    auto done = [](int32_t) { return true; };
    if (four)
        DecodeRle4(data.data(), static_cast<int64_t>(data.size()), w, h, put, done);
    else
        DecodeRle8(data.data(), static_cast<int64_t>(data.size()), w, h, put, done);
    return img;
}

std::vector<uint8_t> Encode(bool four, const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out(row.size() * 10 + 2);
    const int32_t n = four
                          ? EncodeRle4Row(row.data(), static_cast<int32_t>(row.size()), out.data())
                          : EncodeRle8Row(row.data(), static_cast<int32_t>(row.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(BmpRle, RowsRoundTripForBothDepths) {
    std::mt19937 random(5);
    for (bool four : {false, true}) {
        // Widths 1 to 4 straddle the three-pixel minimum for absolute runs, and 255 to 257 the
        // largest count one byte holds.
        for (int32_t width : {1, 2, 3, 4, 255, 256, 257, 600, 1000}) {
            SCOPED_TRACE(testing::Message() << (four ? "RLE4 " : "RLE8 ") << width);
            std::vector<uint8_t> row(static_cast<size_t>(width));
            const uint32_t levels = four ? 16 : 256;
            for (size_t i = 0; i < row.size();) {
                const uint8_t v = static_cast<uint8_t>(random() % levels);
                // Mixed runs and single pixels.
                for (size_t n = random() % 3 == 0 ? 1 + random() % 300 : 1; n > 0 && i < row.size();
                     --n)
                    row[i++] = v;
            }
            const auto encoded = Encode(four, row);
            ASSERT_LE(encoded.size(), row.size() * 10 + 2);
            EXPECT_EQ(encoded.size() % 2, 0u);
            const Image img = Decode(four, encoded, width, 1);
            EXPECT_EQ(img[0], std::vector<int>(row.begin(), row.end()));
        }
    }
}

// 1000 is 3 x 255 + 235, so four pairs come out before the 0, 0 that ends the row.
TEST(BmpRle, LongRunsSplitAt255) {
    const auto encoded = Encode(false, std::vector<uint8_t>(1000, 7));
    EXPECT_EQ(encoded, (std::vector<uint8_t>{255, 7, 255, 7, 255, 7, 235, 7, 0, 0}));
}

// After a 0, the counts 0, 1 and 2 are commands, so an absolute run needs three pixels. RLE4 still
// fits 1, 2 in one run, as the nibbles of 0x12 alternate.
TEST(BmpRle, ShortLiteralsAreWrittenAsRuns) {
    EXPECT_EQ(Encode(false, {1, 2}), (std::vector<uint8_t>{1, 1, 1, 2, 0, 0}));
    EXPECT_EQ(Encode(true, {1, 2}), (std::vector<uint8_t>{2, 0x12, 0, 0}));
    // Three literal pixels: an absolute run padded to an even byte count.
    EXPECT_EQ(Encode(false, {1, 2, 3}), (std::vector<uint8_t>{0, 3, 1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(Encode(true, {1, 2, 3}), (std::vector<uint8_t>{0, 3, 0x12, 0x30, 0, 0}));
}

TEST(BmpRle, DecodesDeltasAbsoluteRunsAndTheEnd) {
    // Row 0: run of 2, delta (1, 1) to row 1 column 3, absolute 3 pixels, end of bitmap.
    const Image img = Decode(false, {2, 9, 0, 2, 1, 1, 0, 3, 4, 5, 6, 0, 0, 1, 2, 7}, 6, 3);
    EXPECT_EQ(img[0], (std::vector<int>{9, 9, -1, -1, -1, -1}));
    // The run 2, 7 after the end command must be ignored; it would otherwise replace the 6 in the
    // last column.
    EXPECT_EQ(img[1], (std::vector<int>{-1, -1, -1, 4, 5, 6}));
    EXPECT_EQ(img[2], std::vector<int>(6, -1));
}

// In three columns the five 1s fill the row, then 7, 8 and 9 land in turn on column 2, where the 9
// stays.
TEST(BmpRle, PixelsPastTheRowEndStayInTheRow) {
    // RLE8 writes them into the last column, RLE4 drops them.
    EXPECT_EQ(Decode(false, {5, 1, 0, 3, 7, 8, 9, 0}, 3, 1)[0], (std::vector<int>{1, 1, 9}));
    EXPECT_EQ(Decode(true, {5, 0x12, 0, 0}, 3, 1)[0], (std::vector<int>{1, 2, 1}));
}

// The pixels kept are not compared: the check is the bounds assertion in Decode, on a 4 x 2 image
// at both depths.
TEST(BmpRle, HostileCommandsStayInsideTheImage) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {0, 2, 255, 255, 5, 1},         // delta far past the end
        {0, 255, 1, 2},                 // absolute run longer than the data
        {0, 0, 0, 0, 0, 0, 0, 0, 3, 3}, // more rows than the image has
        {0, 2},                         // delta without its two bytes
    };
    for (bool four : {false, true})
        for (const auto& data : inputs)
            Decode(four, data, 4, 2);
}

} // namespace
} // namespace orbipix
