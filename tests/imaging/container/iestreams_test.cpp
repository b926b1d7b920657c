/*
 * Checks the stream helpers against literal bytes: text and run-length encoders, two read-only
 * streams, length-prefixed records, stream copying and small formatting routines. Most tests feed
 * in a short block and compare the whole output, so line breaks and end marks count too. The
 * stream tests follow the position across seeks, refills and the end of the data. The record tests
 * also supply lengths that the data does not back and expect EReadError without a huge read.
 */
#include <numeric>
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/container/iestreams.h"
#include "support/claimingstream.h"

namespace orbipix {
namespace {

// Taking ints lets the tables list values above 127, which would be narrowing errors in a braced
// list of char.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// The pointer refers to b's own storage, so b must outlive its use. The table entries passed here
// do.
const uint8_t* U(const QByteArray& b) {
    return reinterpret_cast<const uint8_t*>(b.constData());
}

TEST(IEEncoders, ASCII85) {
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // A full group is one big-endian 32-bit number written as five base-85 digits, each offset by
    // 33. "Man " is 1298230816, with digits 24, 73, 80, 78, 61, hence 9jqo^. A short group is
    // padded with zeros and n bytes give n + 1 digits, so "Ma" becomes 9jn. Only a full zero group
    // shrinks to z, so a lone zero byte is written as !!.
    const Case cases[] = {
        {Bytes({0, 0, 0, 0}), "z~>\r\n"},
        {Bytes({0}), "!!~>\r\n"},
        {Bytes({0, 0, 0, 0, 0}), "z!!~>\r\n"},
        {"Man ", "9jqo^~>\r\n"},
        {"Ma", "9jn~>\r\n"},
        {QByteArray(), "~>\r\n"},
        // The 15th full group takes the line to 75 characters, so a break follows it.
        {QByteArray(64, '\xFF'), QByteArray("s8W-!").repeated(15) + "\r\ns8W-!~>\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEASCII85Encode(U(c.in), c.in.size()), c.out) << c.in.toHex().constData();
}

TEST(IEEncoders, PackBits) {
    QByteArray rising;
    for (int i = 0; i < 130; ++i)
        rising += static_cast<char>(i);
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // A control byte n up to 127 announces n + 1 literal bytes; above 128 it repeats the next byte
    // 257 - n times; 0x80 ends the data. Both kinds stop at 128 bytes, so 200 sevens become 128
    // (0x81) and 72 (0xB9), and 130 rising bytes become 128 literals and two more.
    const Case cases[] = {
        {Bytes({1, 1, 1, 2}), Bytes({0xFE, 1, 0, 2, 0x80})},
        {QByteArray(200, 7), Bytes({0x81, 7, 0xB9, 7, 0x80})},
        // A literal run reaches up to the first repeated byte, which begins the next run.
        {Bytes({1, 2, 3, 3, 3}), Bytes({2, 1, 2, 3, 0xFF, 3, 0x80})},
        {rising, Bytes({127}) + rising.left(128) + Bytes({1, 128, 129, 0x80})},
        {QByteArray(), Bytes({0x80})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IEPackBitsEncode(U(c.in), c.in.size()).toHex(), c.out.toHex())
            << c.in.toHex().constData();
}

QByteArray Base64Lines(const QByteArray& data, int lineLength, int64_t from = 0) {
    TMemoryStream source(std::vector<uint8_t>(data.begin(), data.end()));
    // The writer encodes from the source's current position, not from its beginning, so starting
    // at 2 in "xxabc" yields the text for "abc".
    source.SetPosition(from);
    TMemoryStream text;
    IEWriteBase64Lines(source, text, lineLength);
    return QByteArray(reinterpret_cast<const char*>(text.Memory()), text.Size());
}

TEST(IEEncoders, Base64Lines) {
    EXPECT_EQ(Base64Lines("abc", 76), "YWJj\r\n");
    EXPECT_EQ(Base64Lines("ab", 76), "YWI=\r\n");
    EXPECT_EQ(Base64Lines("a", 76), "YQ==\r\n");
    EXPECT_EQ(Base64Lines(QByteArray(), 76), QByteArray());
    EXPECT_EQ(Base64Lines("xxabc", 76, 2), "YWJj\r\n");
    EXPECT_EQ(Base64Lines("abcdefg", 6), "YWJjZGVm\r\nZw==\r\n"); // 6 / 4 rounded up: 2 groups

    // Long input crosses the reader's chunks; lines of 76 characters, the last one shorter.
    QByteArray big(3 * 16384 + 100, Qt::Uninitialized);
    // The length 49252 leaves one byte over after division by 3, so the text ends in padding.
    // Padding written at an inner chunk border would break the comparison with Qt's own encoding.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    const QByteArray encoded = big.toBase64();
    QByteArray expected;
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        expected += encoded.mid(at, 76) + "\r\n";
    EXPECT_EQ(Base64Lines(big, 76), expected);
}

TEST(IEMemStream, ReadsTheBlockAndNothingBeyond) {
    std::vector<uint8_t> block(10);
    std::iota(block.begin(), block.end(), 0);
    TIEMemStream s(block.data(), 10);
    uint8_t out[12] = {};
    // The block is read-only through this stream: a write reports 0 bytes instead of throwing, and
    // resizing has no effect.
    EXPECT_EQ(s.Write("zz", 2), 0);
    s.SetSize(100);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(-3, soEnd), 7);
    // From position 7 only bytes 7, 8 and 9 remain. Read returns the shorter count, while
    // ReadBuffer below throws when 7 bytes are asked for and 6 are left.
    EXPECT_EQ(s.Read(out, 12), 3);
    EXPECT_EQ(out[2], 9);
    s.SetPosition(4);
    EXPECT_THROW(s.ReadBuffer(out, 7), EReadError);
    // Seeking past the end is allowed; the read there simply finds nothing.
    s.SetPosition(20);
    EXPECT_EQ(s.Read(out, 1), 0);
    EXPECT_EQ(block[0], 0);
}

TEST(IEBufferedReadStream, HandsOutTheSourceThroughItsBuffer) {
    std::vector<uint8_t> data(10);
    std::iota(data.begin(), data.end(), 100);
    TMemoryStream source(data);
    {
        TIEBufferedReadStream s(source, 4);
        uint8_t out[10] = {};
        // Ten bytes through a four-byte buffer need several refills within one call, and a single
        // Read must still return them all.
        EXPECT_EQ(s.Read(out, 10), 10);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 10), data);
        EXPECT_EQ(s.Read(out, 1), 0);
        EXPECT_EQ(s.Seek(-2, soEnd), 8);
        EXPECT_EQ(s.Read(out, 5), 2);
        EXPECT_EQ(out[0], 108);
        EXPECT_THROW(s.ReadBuffer(out, 1), EReadError);
    }
    source.SetPosition(3);
    TIEBufferedReadStream s(source, 4);
    // The wrapper begins where the source stands, so the three bytes before that are not handed
    // out.
    EXPECT_EQ(s.Position(), 3);
    std::vector<uint8_t> got;
    uint8_t chunk[3];
    // Requests of three against a buffer of four make reads straddle a refill. The seven remaining
    // bytes arrive as 3, 3 and 1.
    for (int64_t n; (n = s.Read(chunk, 3)) > 0;)
        got.insert(got.end(), chunk, chunk + n);
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 3, data.end()));
    // The message is checked as well as the type, so the exception has to be caught here; FAIL
    // covers the case where nothing is thrown.
    try {
        s.Write(chunk, 1);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TIEBufferedReadStream cannot write!"));
    }
}

TEST(IEBufferedReadStream, ASourceThatShrankEndsTheReading) {
    TMemoryStream source(std::vector<uint8_t>(10, 1));
    TIEBufferedReadStream s(source, 4);
    source.SetSize(5);
    uint8_t out[10] = {};
    EXPECT_EQ(s.Read(out, 3), 3);
    EXPECT_EQ(s.Read(out, 3), 2); // what the source still has, though its old size said more
    EXPECT_EQ(s.Read(out, 3), 0);
    EXPECT_EQ(s.Read(out, 1000000), 0);
}

TEST(IERecords, RoundTripAndRefuseWhatTheStreamCannotHold) {
    TMemoryStream s;
    IEWriteAnsiString(s, "abc");
    IEWriteWideString(s, QStringLiteral("A\u00E9"));
    IEWriteStringList(s, {"x", "", "yz"});
    // The strings take 4 + 3 and 4 + 2 x 2 bytes, since a wide record counts UTF-16 units and not
    // bytes. The last two of the 17 bytes begin the list's count.
    const std::vector<uint8_t> head(s.Bytes().begin(), s.Bytes().begin() + 17);
    EXPECT_EQ(head,
              (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 'A', 0, 0xE9, 0, 3, 0}));
    s.SetPosition(0);
    EXPECT_EQ(IEReadAnsiString(s), QByteArray("abc"));
    EXPECT_EQ(IEReadWideString(s), QStringLiteral("A\u00E9"));
    // The old entry shows that reading replaces the list's contents instead of adding to them.
    QByteArrayList list{"stale"};
    IEReadStringList(s, list);
    EXPECT_EQ(list, (QByteArrayList{"x", "", "yz"}));

    const std::vector<uint8_t> hostile[] = {
        {0xFF, 0xFF, 0xFF, 0x7F, 'a'}, // 2 GB promised, one byte there
        {0xFF, 0xFF, 0xFF, 0xFF},      // negative
        {5, 0, 0, 0, 'a', 'b'},        // truncated
        {1, 0},                        // truncated length
    };
    for (const auto& bytes : hostile) {
        TMemoryStream h(bytes);
        EXPECT_THROW(IEReadAnsiString(h), EReadError);
        // The failed read has already moved the position, so each reader is sent back to the
        // start.
        h.SetPosition(0);
        EXPECT_THROW(IEReadWideString(h), EReadError);
        h.SetPosition(0);
        EXPECT_THROW(IEReadStringList(h, list), EReadError);
    }

    // Lengths that a large (or unsized) stream seems to hold but its bytes do not back fail as
    // the data runs out: no 32-bit overflow doubling the character count, no buffer of the
    // promised size.
    const std::vector<uint8_t> promised = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 'b', 0};
    // The promised 0x7FFFFFFF characters take 4294967294 bytes as wide text. A claimed size of 6
    // GiB covers that, so comparing with the stream's size cannot catch it; -1 stands for an
    // unknown size. Only four bytes really follow the length, and reading in pieces of at most 1
    // MiB finds that out early.
    for (const int64_t claimed : {int64_t{6} << 30, int64_t{-1}}) {
        test::TClaimingStream wide(promised, claimed);
        EXPECT_THROW(IEReadWideString(wide), EReadError) << claimed;
        EXPECT_LE(wide.LargestRead(), int64_t{1} << 20) << claimed;
        test::TClaimingStream narrow(promised, claimed);
        EXPECT_THROW(IEReadAnsiString(narrow), EReadError) << claimed;
        EXPECT_LE(narrow.LargestRead(), int64_t{1} << 20) << claimed;
    }
}

TEST(IECopyStream, CopiesWhatTheSourceHolds) {
    std::vector<uint8_t> data(196608 + 5);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31);
    TMemoryStream source(data);
    source.SetPosition(100);
    TMemoryStream whole;
    // A count of 0 means the whole source from its beginning, whatever its position: starting from
    // 100 would return 100 bytes fewer. The size, 3 x 65536 + 5, leaves a small remainder at the
    // end.
    EXPECT_EQ(IECopyStream(whole, source, 0), static_cast<int64_t>(data.size()));
    EXPECT_EQ(whole.Bytes(), data);

    source.SetPosition(data.size() - 3);
    TMemoryStream tail;
    // With a positive count the copy starts at the current position and returns what it could get,
    // here 3 of 1000.
    EXPECT_EQ(IECopyStream(tail, source, 1000), 3);
    EXPECT_EQ(IECopyStream(tail, source, -4), 0);
    EXPECT_EQ(tail.Size(), 3);

    uint8_t block[4] = {};
    TIEMemStream readOnly(block, 4);
    source.SetPosition(0);
    // This target accepts 0 bytes, which the copy reports as an exception instead of a short
    // count.
    EXPECT_THROW(IECopyStream(readOnly, source, 10), EWriteError);

    bool failed = false;
    IEStreamWriteChecked(whole, failed, "ab", 2);
    EXPECT_FALSE(failed);
    IEStreamWriteChecked(readOnly, failed, "ab", 2);
    // This write goes to a writable stream, yet the flag stays set. A caller can make a row of
    // writes and check once at the end.
    IEStreamWriteChecked(whole, failed, "ab", 2);
    EXPECT_TRUE(failed);
}

TEST(IESmallRoutines, TextsAndSizes) {
    const TGUID guid{0x0A1B2C3D, 0xBEEF, 0x0012, {0xAB, 0xCD, 0, 1, 2, 3, 4, 0xFF}};
    EXPECT_EQ(IEGUIDToString(guid), QStringLiteral("{0a1b2c3d-beef-0012-abcd-0001020304ff}"));

    struct Fit {
        int32_t w, h, boxW, boxH, outW, outH;
    };
    // 4000 x 10 shrinks by 40, which would make the height 0.25, so it is held at 1. An image that
    // already fits is not enlarged, and one with a zero side is left as it is.
    const Fit fits[] = {{4000, 10, 100, 100, 100, 1},
                        {50, 100, 100, 100, 50, 100},
                        {300, 200, 150, 150, 150, 100},
                        {0, 5, 100, 100, 0, 5}};
    for (const Fit& f : fits) {
        int32_t w = f.w, h = f.h;
        IEFitSizeKeepAspect(w, h, f.boxW, f.boxH);
        EXPECT_EQ(w, f.outW) << f.w << "x" << f.h;
        EXPECT_EQ(h, f.outH) << f.w << "x" << f.h;
    }

    const QLocale saved;
    // German writes a decimal comma, so a routine that followed the default locale would return
    // 3,25. The default is shared by the whole process and has to be put back afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(IEFloatToTextDot(3.25), QStringLiteral("3.25"));
    EXPECT_EQ(IEFloatToTextDot(1.0 / 3), QStringLiteral("0.333333333333333"));
    QLocale::setDefault(saved);

    TMemoryStream s;
    IEWriteLine(s, "%%EOF");
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'%', '%', 'E', 'O', 'F', '\r', '\n'}));
}

} // namespace
} // namespace orbipix
