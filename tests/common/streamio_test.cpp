#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/streamio.h"
#include "support/claimingstream.h"

namespace orbipix {
namespace {

using namespace streamio;

std::vector<uint8_t> LengthThen(int32_t length, const char* bytes) {
    TMemoryStream s;
    WriteI32(s, length);
    s.WriteBuffer(bytes, int64_t(std::strlen(bytes)));
    return s.Bytes();
}

TEST(StreamHelpers, LongTextsRoundTrip) {
    // Longer than one read chunk, with characters of both bytes set.
    QString wide;
    for (int i = 0; i < 300000; ++i)
        wide += QChar(char16_t(0x20 + i % 0xD000));
    const QByteArray narrow(200001, 'n');
    TMemoryStream s;
    WriteWide(s, wide);
    WriteNarrow(s, narrow);
    WriteWide(s, QString());
    s.SetPosition(0);
    EXPECT_EQ(ReadWide(s), wide);
    EXPECT_EQ(ReadNarrow(s), narrow);
    EXPECT_EQ(ReadWide(s), QString());
    EXPECT_EQ(s.Position(), s.Size());
}

// A length that the stream's claimed size allows but its bytes do not back: the read fails as
// the data runs out, without a 32-bit overflow of the byte count and without a buffer of the
// promised size.
TEST(StreamHelpers, PromisedLengthsBeyondTheDataFail) {
    struct Case {
        int32_t length;
        int64_t claimed; // -1: size not known ahead
    };
    const Case cases[] = {
        {0x7FFFFFFF, int64_t{6} << 30}, // doubled, the character count passes 2^31
        {0x40000000, int64_t{6} << 30}, // doubled, exactly 2^31
        {0x7FFFFFFF, -1},
        {1000000, int64_t{1} << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in " << c.claimed);
        test::TClaimingStream wide(LengthThen(c.length, "a\0b\0"), c.claimed);
        EXPECT_THROW(ReadWide(wide), EReadError);
        EXPECT_LE(wide.LargestRead(), int64_t{1} << 20);
        test::TClaimingStream narrow(LengthThen(c.length, "ab"), c.claimed);
        EXPECT_THROW(ReadNarrow(narrow), EReadError);
        EXPECT_LE(narrow.LargestRead(), int64_t{1} << 20);
    }
}

} // namespace
} // namespace orbipix
