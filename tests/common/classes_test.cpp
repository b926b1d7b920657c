/*
 * Pins down how the memory stream treats its end when reading, seeking and writing, and what a
 * count of zero means to CopyFrom.
 */
#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/exceptions.h"

namespace orbipix {
namespace {

TEST(TMemoryStream, ReadsWhatWasWrittenAndStopsAtTheEnd) {
    TMemoryStream s;
    const char text[] = "orbipix";
    s.WriteBuffer(text, 7);
    EXPECT_EQ(s.Size(), 7);
    s.SetPosition(3);
    char out[8] = {};
    // Eight bytes are asked for at position 3 of 7, so four come back; the zeroed buffer ends the
    // string.
    EXPECT_EQ(s.Read(out, 8), 4);
    EXPECT_STREQ(out, "ipix");
    EXPECT_EQ(s.Read(out, 1), 0);
}

TEST(TMemoryStream, ReadBufferPastTheEndRaises) {
    TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
    uint8_t out[4];
    EXPECT_THROW(s.ReadBuffer(out, 4), EReadError);
}

TEST(TMemoryStream, WritingPastTheEndZeroFillsTheGap) {
    TMemoryStream s;
    // Seeking past the end is allowed; the write then fills positions 0 to 3.
    s.Seek(4, soBeginning);
    const uint8_t b = 9;
    s.WriteBuffer(&b, 1);
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{0, 0, 0, 0, 9}));
}

TEST(TStream, CopyFromZeroCopiesTheWholeSource) {
    TMemoryStream src(std::vector<uint8_t>{1, 2, 3, 4});
    src.SetPosition(2);
    TMemoryStream dst;
    // The source stands at 2, yet all four bytes are copied, so a count of zero starts from the
    // beginning.
    EXPECT_EQ(dst.CopyFrom(src, 0), 4);
    EXPECT_EQ(dst.Bytes(), src.Bytes());
}

} // namespace
} // namespace orbipix
