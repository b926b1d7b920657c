/*
 * Checks a buffering reader by running it beside a plain memory stream over the same bytes, and by
 * counting the reads that get through to its source. Results, contents and positions must agree
 * after each step. When the reader is destroyed the source must stand where the reader stood, so
 * the first test closes a scope before looking at it.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/bufferedreadstream.h"
#include "common/classes.h"

namespace orbipix {
namespace {

// A memory stream that counts the reads that reach it.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64_t Read(void* buffer, int64_t count) override {
        ++reads;
        return TMemoryStream::Read(buffer, count);
    }
    int reads = 0;
};

std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> out(n);
    // i * 31 alone would repeat every 256 bytes; i / 251 shifts the pattern, so data from a wrong
    // block shows. Byte 0 is 0, while byte 256 is 1.
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 31 + i / 251);
    return out;
}

// Random reads and seeks of every size, across block edges and past the end, give what the
// stream beneath gives read directly.
TEST(BufferedReadStream, ReadsAndSeeksAsTheStreamBeneath) {
    const std::vector<uint8_t> data = Bytes(5000);
    TMemoryStream direct{std::vector<uint8_t>(data)};
    TCountingStream source{std::vector<uint8_t>(data)};
    // Both start at 7, so the reader must begin at its source's current position, not at 0.
    source.SetPosition(7);
    direct.SetPosition(7);
    {
        TBufferedReadStream buffered(source, 64);
        // A fixed seed makes a failing step repeatable.
        std::mt19937 random(3);
        for (int step = 0; step < 2000; ++step) {
            const int kind = int(random() % 10);
            if (kind == 0) {
                // Targets run up to 5199, past the 5000 bytes of data.
                const int64_t to = int64_t(random() % 5200);
                EXPECT_EQ(buffered.Seek(to, soBeginning), direct.Seek(to, soBeginning));
            } else if (kind == 1) {
                const int64_t by = int64_t(random() % 300) - 150;
                EXPECT_EQ(buffered.Seek(by, soCurrent), direct.Seek(by, soCurrent));
            } else if (kind == 2) {
                const int64_t by = -int64_t(random() % 100);
                EXPECT_EQ(buffered.Seek(by, soEnd), direct.Seek(by, soEnd));
            } else {
                // Mostly small reads, some larger than a block.
                const int64_t n = kind == 3 ? int64_t(random() % 400) : int64_t(random() % 9);
                // The 0xEE filling shows bytes left unread after a short read, and the spare last
                // byte shows a write beyond n.
                std::vector<uint8_t> a(size_t(n) + 1, 0xEE), b(size_t(n) + 1, 0xEE);
                ASSERT_EQ(buffered.Read(a.data(), n), direct.Read(b.data(), n)) << step;
                ASSERT_EQ(a, b) << step;
            }
            ASSERT_EQ(buffered.Position(), direct.Position());
        }
        EXPECT_EQ(buffered.Size(), 5000);
        const uint8_t byte = 1;
        // The reader refuses writes by returning 0; the last check confirms that the data is
        // unchanged.
        EXPECT_EQ(buffered.Write(&byte, 1), 0);
        buffered.SetPosition(1234);
    }
    // Left where the reader stood, and nothing written.
    EXPECT_EQ(source.Position(), 1234);
    EXPECT_EQ(source.Bytes(), data);
}

TEST(BufferedReadStream, SmallReadsReachTheStreamBeneathABlockAtATime) {
    TCountingStream source{Bytes(100000)};
    TBufferedReadStream buffered(source, 4096);
    uint8_t b = 0;
    int64_t total = 0;
    while (buffered.Read(&b, 1) == 1)
        ++total;
    EXPECT_EQ(total, 100000);
    // 100000 bytes need 25 blocks of 4096, plus one read that finds the end: 26, which is 24 + 2.
    EXPECT_LE(source.reads, 100000 / 4096 + 2);
}

} // namespace
} // namespace orbipix
