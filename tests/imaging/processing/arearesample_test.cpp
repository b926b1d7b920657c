#include <cmath>

#include <gtest/gtest.h>

#include "imaging/processing/arearesample.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/resamplerows.h"
#include "resampletestsupport.h"

namespace orbipix {
namespace {

using test::Bytes;
using test::FromBytes;
using test::Grey;
using test::NoiseImage;

std::vector<uint8_t> Area(TIEBitmap& source, int32_t dw, int32_t dh, int32_t mode) {
    TIEBitmap dest(dw, dh, ie24RGB);
    AreaResample(&source, &dest, mode);
    return Bytes(dest);
}

TEST(AreaResample, NamedCases) {
    for (int32_t mode : {0, 1}) {
        // Pure area average: exact 3 x 3 block means, truncated; white stays white.
        std::vector<uint8_t> block(6 * 6 * 3);
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c)
                    block[(y * 6 + x) * 3 + c] = uint8_t(x < 3 ? 255 : y * 10 + x + c);
        auto src = FromBytes(6, 6, ie24RGB, block);
        const std::vector<uint8_t> means = Area(*src, 2, 2, mode);
        EXPECT_EQ(means[0], 255);
        // Rows 0..2, columns 3..5: (y * 10 + x) averages to 14 for blue.
        EXPECT_EQ(means[3], 14);
        EXPECT_EQ(means[4], 15);

        // 4 -> 3 columns (gx = 4/3): (1 P0 + 1/3 P1) 3/4, (2/3 P1 + 2/3 P2) 3/4,
        // (1/3 P2 + 1 P3) 3/4, truncated.
        auto row = FromBytes(4, 1, ie24RGB, Grey({30, 90, 150, 210}));
        EXPECT_EQ(Area(*row, 3, 1, mode), Grey({45, 120, 195})) << mode;
    }
    // Enlarging by 2 with bilinear samples the source at x = 0.5, 1.0, 1.5, 2.0.
    auto pair = FromBytes(2, 1, ie24RGB, Grey({0, 200}));
    EXPECT_EQ(Area(*pair, 4, 1, 0), Grey({100, 200, 200, 200}));
}

TEST(CubicConvolutionSum, InterpolatesAndClampsTheOvershoot) {
    EXPECT_EQ(CubicConvolutionSum(10, 20, 30, 40, 0.0), 20.0);
    EXPECT_EQ(CubicConvolutionSum(10, 20, 30, 40, 1.0), 30.0);
    EXPECT_EQ(CubicConvolutionSum(255, 0, 0, 255, 0.5), 0.0);   // -63.75
    EXPECT_EQ(CubicConvolutionSum(0, 255, 255, 0, 0.5), 255.0); // 318.75
    EXPECT_DOUBLE_EQ(CubicConvolutionSum(0, 100, 200, 0, 0.5), 187.5);
}

TEST(AreaResampleThreaded, SameBytesAsTheSingleThreadedSweep) {
    // Enlargements and reductions on both axes, so every interpolation state is swept in bands.
    auto src = NoiseImage(40, 37, ie24RGB, 17);
    for (int32_t mode : {0, 1})
        for (auto [dw, dh] :
             {std::pair{17, 13}, std::pair{93, 81}, std::pair{95, 20}, std::pair{11, 70}}) {
            const std::vector<uint8_t> single = Area(*src, dw, dh, mode);
            for (int32_t n : {2, 3, 9}) {
                const int32_t saved = IEWorkerCount;
                IEWorkerCount = n;
                TIEBitmap dest(dw, dh, ie24RGB);
                AreaResampleThreaded(src.get(), &dest, mode);
                IEWorkerCount = saved;
                EXPECT_EQ(Bytes(dest), single) << "mode " << mode << ", " << n << " workers";
            }
        }
}

} // namespace
} // namespace orbipix
