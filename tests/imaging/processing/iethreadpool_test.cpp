/*
 * Checks how image rows are shared out among worker threads, from band arithmetic up to real
 * threads. IESplitBands and IEBandWorkerCount are compared with known numbers, then IERunBands
 * must fill an image identically for any split, and the pool must join its workers even when one
 * throws. IEWorkerCount is program-wide, so the test that changes it puts it back.
 */
#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/processing/iethreadpool.h"

namespace orbipix {
namespace {

// Band length is n / k cut to a whole number, and the last band runs on to n - 1: 10 lines on 4
// give 2 each and 4 to the last. Bounds are inclusive, so {0, -1} is an empty band.
TEST(IESplitBands, CutsTruncatedBandsAndGivesTheRestToTheLast) {
    struct Case {
        int32_t n;
        int32_t k;
        std::vector<TIEBand> bands;
    };
    const Case cases[] = {
        {1000, 3, {{0, 332}, {333, 665}, {666, 999}}},
        {10, 4, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}},
        {7, 1, {{0, 6}}},
        {2, 3, {{0, -1}, {0, -1}, {0, 1}}}, // fewer lines than workers: only the last works
        {0, 2, {{0, -1}, {0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " lines on " << c.k);
        EXPECT_EQ(IESplitBands(c.n, c.k), c.bands);
    }
}

TEST(IEBandWorkerCount, ClampsTheProgramWideCountToTheLimit) {
    const int32_t saved = IEWorkerCount;
    IEWorkerCount = 0;
    EXPECT_EQ(IEBandWorkerCount(kResampleWorkerLimit), 1);
    IEWorkerCount = 7;
    EXPECT_EQ(IEBandWorkerCount(kResampleWorkerLimit), 7);
    EXPECT_EQ(IEBandWorkerCount(kBlurWorkerLimit), 5);
    IEWorkerCount = 12;
    EXPECT_EQ(IEBandWorkerCount(kResampleWorkerLimit), 9);
    IEWorkerCount = saved;
    EXPECT_GE(IEStartupWorkerCount(), 1);
    EXPECT_LE(IEStartupWorkerCount(), 5);
}

// A pass in which every row depends on its own index only must give the same bytes for any
// number of workers.
TEST(IERunBands, GivesTheSameBytesForOneToNineWorkers) {
    // 997 is prime, so from two workers on the bands are uneven: with 9, eight get 110 rows and
    // the last 117.
    constexpr int32_t kWidth = 301, kHeight = 997;
    std::vector<uint8_t> reference;
    for (int32_t workers = 1; workers <= 9; ++workers) {
        TIEBitmap image(kWidth, kHeight, ie24RGB);
        std::atomic<int> bandsRun{0};
        IERunBands(kHeight, workers, [&](int32_t first, int32_t last) {
            ++bandsRun;
            for (int32_t y = first; y <= last; ++y) {
                TRGB* row = image.Row<TRGB>(y);
                for (int32_t x = 0; x < kWidth; ++x)
                    row[x] = TRGB{uint8_t(x ^ y), uint8_t(x + y), uint8_t(x * y)};
            }
        });
        EXPECT_EQ(bandsRun.load(), workers);
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < kHeight; ++y)
            bytes.insert(bytes.end(), image.Scanline(y), image.Scanline(y) + image.RowLen());
        if (workers == 1)
            reference = bytes;
        else
            EXPECT_EQ(bytes, reference) << workers << " workers";
    }
}

TEST(TIEThreadPool, JoinsEveryWorkerAndSurvivesAFailingOne) {
    TIEThreadPool pool;
    pool.WaitForAll(); // empty: returns at once
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i)
        pool.AddAndStart([&done, i] {
            if (i == 1)
                throw std::runtime_error("worker failure");
            ++done;
        });
    // Finished workers still count until WaitForAll joins them, so 4 holds however far the threads
    // have got.
    EXPECT_EQ(pool.Count(), 4);
    // An exception leaving WaitForAll would fail the test, so the pool must absorb it; IERunBands
    // below passes it on to its caller.
    pool.WaitForAll();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(pool.Count(), 0);
    pool.WaitForAll();

    EXPECT_THROW(IERunBands(100, 3,
                            [](int32_t first, int32_t) {
                                // 100 lines on 3 start at 0, 33 and 66, so the middle band throws.
                                if (first == 33)
                                    throw std::runtime_error("band failure");
                            }),
                 std::runtime_error);
}

} // namespace
} // namespace orbipix
