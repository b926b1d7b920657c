/*
 * Checks how image lines are shared out among workers and what a run guarantees when some of the
 * work fails. Bands are ranges of lines with inclusive ends; a phased run finishes one phase's
 * bands, calls its Then once and only then starts the next phase. The callbacks write to plain
 * vectors without a lock, which works because bands do not overlap and a run returns or throws
 * only after its workers have ended. Counters touched by several workers are atomic.
 */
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

TEST(RunResamplePhases, EachPhaseSeesAllOfThePreviousOne) {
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
            for (int32_t i = band.first; i <= band.last; ++i)
                second[size_t(i)] = first[size_t(99 - i)]; // written by another band
        };
        RunResamplePhases(k, {fill, mirror});
        // Only fill has a Then, so the count is 1 for any k, not one per worker; mirror leaves its
        // own unset, which the run accepts.
        EXPECT_EQ(thens, 1);
        for (int32_t i = 0; i < 100; ++i)
            EXPECT_EQ(second[size_t(i)], 100 - i) << k << " workers, line " << i;
    }
}

// A band that fails leaves its lines unwritten: the run must fail rather than hand back a
// half-written result, for any worker count and any band, after every worker has stopped.
TEST(RunResamplePhases, AFailingBandFailsTheRunAndStopsLaterPhases) {
    for (int32_t k : {1, 2, 4, 9}) {
        for (int32_t failing : {0, k - 1}) {
            std::atomic<int32_t> laterBands{0}, thens{0}, running{0};
            TResamplePhase fail;
            fail.Lines = 100;
            fail.Band = [&](int32_t worker, TIEBand) {
                // The failing worker leaves before the decrement, so its own 1 stays. A worker
                // still inside its band at the check would raise the count above that.
                ++running;
                if (worker == failing)
                    throw std::runtime_error("band fails");
                --running;
            };
            fail.Then = [&] { ++thens; };
            TResamplePhase later;
            later.Lines = 100;
            later.Band = [&](int32_t, TIEBand) { ++laterBands; };
            EXPECT_THROW(RunResamplePhases(k, {fail, later}), std::runtime_error)
                << k << " workers, band " << failing;
            EXPECT_EQ(laterBands, 0) << k << " workers, band " << failing;
            EXPECT_EQ(thens, 0) << k << " workers, band " << failing;
            EXPECT_EQ(running, 1) << "every other band ended before the run returned";
        }
    }
    // A failing Then likewise.
    TResamplePhase first;
    first.Lines = 10;
    first.Band = [](int32_t, TIEBand) {};
    // Here the bands succeed and the exception comes from the step between two phases.
    first.Then = [] { throw std::runtime_error("then fails"); };
    std::atomic<int32_t> laterBands{0};
    TResamplePhase later;
    later.Lines = 10;
    later.Band = [&](int32_t, TIEBand) { ++laterBands; };
    EXPECT_THROW(RunResamplePhases(4, {first, later}), std::runtime_error);
    EXPECT_EQ(laterBands, 0);
}

TEST(RunResampleBands, AFailingBandFailsTheRunOnceAllBandsHaveEnded) {
    for (bool fromBottom : {false, true}) {
        for (int32_t k : {1, 3, 9}) {
            for (int32_t failing : {0, k - 1}) {
                std::vector<int32_t> lines(90, 0);
                EXPECT_THROW(RunResampleBands(
                                 90, k,
                                 [&](int32_t index, TIEBand band) {
                                     // Throws before touching lines, so the whole band stays 0 and
                                     // the loss can be counted exactly.
                                     if (index == failing)
                                         throw std::runtime_error("band fails");
                                     for (int32_t i = band.first; i <= band.last; ++i)
                                         lines[size_t(i)] = 1;
                                 },
                                 fromBottom),
                             std::runtime_error)
                    << k << " workers, band " << failing;
                // The bands that did not fail were all done by the time the run returned.
                int32_t done = 0;
                for (int32_t v : lines)
                    done += v;
                const TIEBand lost =
                    fromBottom ? SplitBandFromBottom(90, k, failing) : IESplitBands(90, k)[failing];
                EXPECT_EQ(done, 90 - (lost.last - lost.first + 1));
            }
        }
    }
}

} // namespace
} // namespace orbipix
