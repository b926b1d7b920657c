#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/processing/iechunks.h"
#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ieworkerpool.h"
#include "imaging/processing/resample.h"

namespace orbipix {
namespace {

// Fills rows whose bytes depend on the row index only, so any split must give the same image.
std::vector<uint8_t> ChunkedFill(int32_t workers, int32_t chunk) {
    constexpr int32_t kWidth = 173, kHeight = 1031;
    TIEBitmap image(kWidth, kHeight, ie24RGB);
    IERunChunks(kHeight, workers, chunk, [&](int32_t first, int32_t last) {
        for (int32_t y = first; y <= last; ++y) {
            TRGB* row = image.Row<TRGB>(y);
            for (int32_t x = 0; x < kWidth; ++x)
                row[x] = TRGB{uint8_t(x ^ y), uint8_t(x * 3 + y), uint8_t(x * y)};
        }
    });
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < kHeight; ++y)
        bytes.insert(bytes.end(), image.Scanline(y), image.Scanline(y) + image.RowLen());
    return bytes;
}

TEST(IERunChunks, GivesTheSameBytesForOneToNineWorkersAndAnyChunk) {
    const std::vector<uint8_t> reference = ChunkedFill(1, 1);
    for (int32_t chunk : {1, 16, 1000, 5000})
        for (int32_t workers = 1; workers <= 9; ++workers)
            EXPECT_EQ(ChunkedFill(workers, chunk), reference)
                << workers << " workers, chunks of " << chunk;
}

// The point of the pool: passes after the first start no threads.
TEST(IEWorkerPool, WorkersStayBetweenRuns) {
    std::atomic<int32_t> sum{0};
    IERunTasks(64, 7, [&](int32_t i) { sum += i; });
    const int32_t started = IEPoolWorkersStarted();
    EXPECT_GE(started, 1);
    EXPECT_LE(started, kIEPoolMaxWorkers);
    for (int run = 0; run < 50; ++run)
        IERunTasks(64, 7, [&](int32_t i) { sum += i; });
    EXPECT_EQ(IEPoolWorkersStarted(), started);
    EXPECT_EQ(sum.load(), 51 * (63 * 64 / 2));
}

// Several threads run passes at once (the user-interface thread, a view's delayed zoom, a
// pre-load): each completes, every index once, even with more helpers asked than exist.
TEST(IEWorkerPool, ConcurrentCallersEachRunEveryTaskOnce) {
    constexpr int kCallers = 6, kTasks = 300;
    std::vector<std::vector<std::atomic<int>>> seen(kCallers);
    for (auto& v : seen)
        v = std::vector<std::atomic<int>>(kTasks);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int run = 0; run < 20; ++run)
                IERunTasks(kTasks, kIEPoolMaxWorkers + 4, [&](int32_t i) { ++seen[c][i]; });
        });
    for (std::thread& t : callers)
        t.join();
    for (int c = 0; c < kCallers; ++c)
        for (int i = 0; i < kTasks; ++i)
            ASSERT_EQ(seen[c][i].load(), 20) << "caller " << c << " task " << i;
}

// A failure passes on only after every task that started has ended; tasks never started are
// skipped only when asked.
TEST(IEWorkerPool, RethrowsTheFailureAfterEveryStartedTaskEnded) {
    for (const bool skip : {false, true}) {
        std::atomic<int> running{0}, ran{0};
        EXPECT_THROW(IERunTasks(
                         200, 5,
                         [&](int32_t i) {
                             ++running;
                             ++ran;
                             if (i == 3)
                                 throw std::runtime_error("task fails");
                             std::this_thread::yield();
                             --running;
                         },
                         skip),
                     std::runtime_error);
        EXPECT_EQ(running.load(), 1) << "only the failed task is left counted";
        if (!skip)
            EXPECT_EQ(ran.load(), 200);
        else
            EXPECT_LE(ran.load(), 200);
    }
}

TEST(IEWorkerPool, ATaskJoinsAndPassesItsFailureOn) {
    std::atomic<int> done{0};
    {
        TIEPoolTask quiet([&] { ++done; });
        TIEPoolTask failing([] { throw std::runtime_error("work fails"); });
        quiet.Join();
        EXPECT_THROW(failing.Join(), std::runtime_error);
        failing.Join(); // once joined, nothing more to wait for or raise
    }
    EXPECT_EQ(done.load(), 1);
    {
        TIEPoolTask unjoined([&] { ++done; }); // its destructor waits for it
    }
    EXPECT_EQ(done.load(), 2);
}

std::vector<uint8_t> Bytes(TIEBitmap& image) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < image.Height(); ++y)
        bytes.insert(bytes.end(), image.Scanline(y), image.Scanline(y) + image.RowLen());
    return bytes;
}

// Resamples on several threads at once share the pool's workers and still give the bytes of a
// resample on one thread alone.
TEST(IEWorkerPool, ConcurrentResamplesGiveTheSingleThreadBytes) {
    TIEBitmap source(640, 480, ie24RGB);
    for (int32_t y = 0; y < source.Height(); ++y) {
        TRGB* row = source.Row<TRGB>(y);
        for (int32_t x = 0; x < source.Width(); ++x)
            row[x] = TRGB{uint8_t(x * 7 ^ y), uint8_t(x + 3 * y), uint8_t((x * y) >> 3)};
    }
    const int32_t saved = IEWorkerCount;
    IEWorkerCount = 1;
    TIEBitmap alone(331, 307, ie24RGB);
    ResampleWithFilter(&source, &alone, rfLanczos3);
    const std::vector<uint8_t> reference = Bytes(alone);
    IEWorkerCount = 5;
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int run = 0; run < 3; ++run) {
                TIEBitmap dest(331, 307, ie24RGB);
                ResampleWithFilter(&source, &dest, rfLanczos3);
                results[t] = Bytes(dest);
            }
        });
    for (std::thread& t : threads)
        t.join();
    IEWorkerCount = saved;
    for (const auto& r : results)
        EXPECT_EQ(r, reference);
}

} // namespace
} // namespace orbipix
