#include <gtest/gtest.h>

#include "imaging/processing/fastresample.h"
#include "resampletestsupport.h"

namespace orbipix {
namespace {

using test::Bytes;
using test::FromBytes;
using test::Grey;
using test::NoiseImage;

TEST(FastLinearResample, NamedCases) {
    // Reducing 1000 to 300 columns: column 299 averages only source column trunc(299 / 0.3).
    std::vector<uint8_t> ramp(1000 * 3);
    for (int x = 0; x < 1000; ++x)
        ramp[x * 3] = ramp[x * 3 + 1] = ramp[x * 3 + 2] = uint8_t(x % 256);
    auto src = FromBytes(1000, 1, ie24RGB, ramp);
    TIEBitmap dest(300, 1, ie24RGB);
    FastLinearResample(src.get(), &dest);
    EXPECT_EQ(dest.Scanline(0)[299 * 3], 996 % 256);
    // Column 0 averages source columns 0 to trunc(1 / 0.3 + 1e-10) = 3.
    EXPECT_EQ(dest.Scanline(0)[0], (0 + 1 + 2 + 3) / 4);

    // Enlarging interpolates: 0 and 200 over 4 columns at fractions 0, 1/2, 0, 1/2.
    auto pair = FromBytes(2, 1, ie24RGB, Grey({0, 200}));
    TIEBitmap wide(4, 1, ie24RGB);
    FastLinearResample(pair.get(), &wide);
    EXPECT_EQ(Bytes(wide), Grey({0, 100, 200, 200}));

    // Same size: an exact copy, whatever the destination held.
    auto noise = NoiseImage(5, 4, ie24RGB, 3);
    TIEBitmap copy(5, 4, ie24RGB);
    copy.Fill(0xFF00FF);
    FastLinearResample(noise.get(), &copy);
    EXPECT_EQ(Bytes(copy), Bytes(*noise));

    // The alpha companion does the same on one channel.
    auto alpha = FromBytes(2, 1, ie8g, {0, 200});
    TIEBitmap alphaWide(4, 1, ie8g);
    ResampleGrayChannelFast(alpha.get(), &alphaWide);
    EXPECT_EQ(Bytes(alphaWide), (std::vector<uint8_t>{0, 100, 200, 200}));
}

TEST(FastestLinearResample, HalvingMeansTwoNeighboursAndTheRightOneTwice) {
    // R - L = 2, step 1: (P(L) + P(L + 1) + 2 P(R)) >> 2.
    auto src = FromBytes(6, 1, ie24RGB, Grey({0, 40, 80, 120, 160, 200}));
    TIEBitmap dest(3, 1, ie24RGB);
    FastestLinearResample(src.get(), &dest);
    // The last column covers source column 4 alone (L = R = 4).
    EXPECT_EQ(Bytes(dest), Grey({(0 + 40 + 2 * 80) >> 2, (80 + 120 + 2 * 160) >> 2, 160}));
}

TEST(ProjectToBWBitmap, WindowsAndWinners) {
    // Ten rows of white with black lines, reduced to three: windows {0}, {0..3}, {3..9}.
    auto lines = [](std::initializer_list<int> black) {
        std::vector<uint8_t> px(10 * 3, 255);
        for (int y : black)
            px[y * 3] = px[y * 3 + 1] = px[y * 3 + 2] = 0;
        return FromBytes(1, 10, ie24RGB, px);
    };
    auto project = [](TIEBitmap& src, bool whiteWins) {
        TIEBitmap dest(1, 3, ie24RGB); // becomes ie1g
        ProjectToBWBitmap(&src, &dest, whiteWins);
        EXPECT_EQ(dest.PixelFormat(), ie1g);
        return Bytes(dest);
    };
    auto row3 = lines({3});
    EXPECT_EQ(project(*row3, false), (std::vector<uint8_t>{1, 0, 0}));
    // The last window reaches the last row: a line near the bottom edge is kept.
    auto row8 = lines({8});
    EXPECT_EQ(project(*row8, false), (std::vector<uint8_t>{1, 1, 0}));
    // White wins: any white pixel makes the destination white.
    auto allBlack = lines({0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(project(*allBlack, true), (std::vector<uint8_t>{0, 0, 1}));

    // (128, 200, 200) is neither white (not all above 128) nor black (not all below 128).
    auto mixed = FromBytes(1, 1, ie24RGB, {128, 200, 200});
    for (bool whiteWins : {false, true}) {
        TIEBitmap dest(1, 1, ie1g);
        ProjectToBWBitmap(mixed.get(), &dest, whiteWins);
        EXPECT_EQ(Bytes(dest)[0], whiteWins ? 0 : 1);
    }
}

TEST(ProjectBWBitmap, KeepsThinLinesOfEitherColour) {
    // 1-bit, 8 columns into 2: windows {0}, {0..7} with the last window reaching the edge.
    auto src = FromBytes(8, 1, ie1g, {1, 1, 1, 1, 1, 1, 1, 0});
    TIEBitmap dest(2, 1, ie1g);
    ProjectBWBitmap(src.get(), &dest, false);
    EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{1, 0}));
    ProjectBWBitmap(src.get(), &dest, true);
    EXPECT_EQ(Bytes(dest), (std::vector<uint8_t>{1, 1}));
}

TEST(ResampleBWToGrayFast, EnlargingInterpolatesBetweenTheBits) {
    auto src = FromBytes(2, 1, ie1g, {0, 1});
    TIEBitmap dest(4, 1, ie24RGB);
    ResampleBWToGrayFast(src.get(), &dest);
    EXPECT_EQ(Bytes(dest), Grey({0, 127, 255, 255}));

    // Reducing both axes counts the white share of each window.
    auto checker = FromBytes(4, 2, ie1g, {1, 0, 1, 1, 0, 0, 1, 1});
    TIEBitmap half(2, 1, ie24RGB);
    ResampleBWToGrayFast(checker.get(), &half);
    TIEBitmap direct(2, 1, ie24RGB);
    ResampleBWToGray(checker.get(), 0, 0, 3, 1, &direct);
    EXPECT_EQ(Bytes(half), Bytes(direct));
    // fx = 2, fy = 2: columns 0..1 and 1..3 (trunc(-1) = 0 .. trunc(1), trunc(1) .. trunc(3)),
    // rows 0..1: 1 of 4 and 4 of 6 white.
    EXPECT_EQ(Bytes(direct), Grey({255 * 1 / 4, 255 * 4 / 6}));
}

} // namespace
} // namespace orbipix
