#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/processing/resamplefilters.h"

namespace orbipix {
namespace {

using TTaps = std::vector<std::pair<int32_t, int32_t>>; // (source index, weight)

TTaps TapsOf(const TResampleContributions& c, int32_t i) {
    TTaps taps;
    for (int32_t k = c.First(i); k < c.First(i) + c.Taps(i); ++k)
        taps.emplace_back(c.Index[k], c.Weight[k]);
    return taps;
}

TEST(BuildContributions, WeightsOfNamedCases) {
    struct TCase {
        const char* name;
        int32_t src, dst, filter, position;
        TTaps taps;
        int32_t divisor;
    };
    const TCase cases[] = {
        // Same size with the tent: the centre tap alone, weight 256.
        {"same size", 5, 5, 1, 2, {{2, 256}}, 256},
        // Corner-aligned enlargement 2 -> 3: position 1 sits half-way between the two pixels.
        {"half-way", 2, 3, 1, 1, {{0, 128}, {1, 128}}, 256},
        // Reduction 4 -> 2 with the box (scale 1/3, stretched to 3 pixels): tap -1 mirrors to 1
        // without repeating pixel 0.
        {"left mirror", 4, 2, 7, 0, {{1, 85}, {0, 85}, {1, 85}}, 255},
        // ... and the right edge repeats the last pixel: taps 2, 3, 4 -> 2, 3, 3.
        {"right mirror", 4, 2, 7, 1, {{2, 85}, {3, 85}, {3, 85}}, 255},
        // A one-pixel source scales by dst / src: every tap mirrors into pixel 0.
        {"one pixel", 1, 4, 5, 3, {{0, 2}, {0, -17}, {0, 69}, {0, 228}, {0, -34}, {0, 8}}, 256},
        // Values outside 1..12 use the rfLinear row.
        {"outside the table", 2, 3, 40, 1, {{0, 128}, {1, 128}}, 256},
    };
    for (const TCase& c : cases) {
        const TResampleContributions w = BuildContributions(c.src, c.dst, c.filter);
        ASSERT_EQ(w.Count, c.dst) << c.name;
        EXPECT_EQ(TapsOf(w, c.position), c.taps) << c.name;
        EXPECT_EQ(w.Divisor[c.position], c.divisor) << c.name;
    }
}

TEST(BuildContributions, WeightsThatRoundToNothingLeaveTheDivisor256) {
    // Reducing 1200 to 2 stretches every weight below one half: none is stored.
    const TResampleContributions w = BuildContributions(1200, 2, 5);
    EXPECT_EQ(w.Taps(0), 0);
    EXPECT_EQ(w.Divisor[0], 256);
}

TEST(ResampleKernel, EdgesOfTheBoxAndTheLinearTent) {
    const TResampleKernel& box = ResampleKernel(7);
    EXPECT_EQ(box.Support, 1.0);
    EXPECT_EQ(box.Func(0.5), 1.0);
    EXPECT_EQ(box.Func(-0.5), 0.0);
    const TResampleKernel& linear = ResampleKernel(8);
    EXPECT_EQ(linear.Func(-1.0), 0.0);
    EXPECT_EQ(linear.Func(-0.25), 0.75);
    // The short windowed sincs stretch their lobe and keep the window sinc(x / 3).
    EXPECT_NEAR(ResampleKernel(11).Func(1.0), -0.08954, 1e-5);
    EXPECT_EQ(ResampleKernel(11).Func(1.5), 0.0);
}

TEST(TResampleWeigher, RangesWeighedInAnyOrderGiveTheSameLists) {
    const TResampleContributions whole = BuildContributions(6000, 1500, 5);
    TResampleWeigher weigher(6000, 1500, 5);
    weigher.Weigh(1000, 1499);
    weigher.Weigh(0, 499);
    weigher.Weigh(500, 999);
    const TResampleContributions pieces = weigher.Take();
    EXPECT_EQ(pieces.TapCount, whole.TapCount);
    EXPECT_EQ(pieces.Index, whole.Index);
    EXPECT_EQ(pieces.Weight, whole.Weight);
    EXPECT_EQ(pieces.Divisor, whole.Divisor);
    EXPECT_EQ(pieces.MaxTaps, whole.MaxTaps);
}

} // namespace
} // namespace orbipix
