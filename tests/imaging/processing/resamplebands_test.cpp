#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/processing/resamplebands.h"

namespace orbipix {
namespace {

TEST(SplitBandFromBottom, TruncatedBandsUpwardsWithTheRestAtTheTop) {
    EXPECT_EQ(SplitBandFromBottom(1000, 3, 0), (TIEBand{667, 999}));
    EXPECT_EQ(SplitBandFromBottom(1000, 3, 1), (TIEBand{334, 666}));
    EXPECT_EQ(SplitBandFromBottom(1000, 3, 2), (TIEBand{0, 333}));
}

TEST(RunResamplePhases, EachPhaseSeesAllOfThePreviousOneAndAFailingBandEndsAlone) {
    for (int32_t k : {1, 4, 9}) {
        std::vector<int32_t> first(100, 0), second(100, 0);
        std::atomic<int32_t> thens{0};
        TResamplePhase fill;
        fill.Lines = 100;
        fill.Band = [&](int32_t, TIEBand band) {
            for (int32_t i = band.first; i <= band.last; ++i)
                first[size_t(i)] = i + 1;
        };
        fill.Then = [&] { ++thens; };
        TResamplePhase mirror;
        mirror.Lines = 100;
        mirror.Band = [&](int32_t, TIEBand band) {
            if (k > 1 && band.first == 0)
                throw std::runtime_error("band fails");
            for (int32_t i = band.first; i <= band.last; ++i)
                second[size_t(i)] = first[size_t(99 - i)]; // written by another band
        };
        if (k == 1) {
            RunResamplePhases(k, {fill, mirror});
        } else {
            EXPECT_NO_THROW(RunResamplePhases(k, {fill, mirror}));
        }
        EXPECT_EQ(thens, 1);
        const int32_t failed = k > 1 ? 100 / k : 0; // the first band of the second phase
        for (int32_t i = 0; i < 100; ++i)
            EXPECT_EQ(second[size_t(i)], i < failed ? 0 : 100 - i) << k << " workers, line " << i;
    }
}

} // namespace
} // namespace orbipix
