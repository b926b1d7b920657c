/*
 * Checks the metadata containers by building small lists in memory, saving them and reading the
 * bytes back. The IPTC tests compare exact layouts and then load the same buffers, whole or cut
 * short. The marker tests cover ordering and the largest payload a segment can carry, both through
 * direct calls and through a stream. The maker-note tests parse hand-built directories in both
 * byte orders and write one back. Several expected sizes and offsets follow from the literal
 * bytes, so changing a literal means recomputing them.
 */
#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/streamio.h"
#include "imaging/container/iemetadata.h"

namespace orbipix {
namespace {

// Comparing as unsigned bytes lets the expected lists hold values above 127 and makes a failed
// comparison print numbers.
std::vector<uint8_t> Bytes(const QByteArray& a) {
    return {a.begin(), a.end()};
}

TEST(TIEIPTCInfoList, SavesWithAndWithoutTheResourceHeader) {
    TIEIPTCInfoList list;
    EXPECT_TRUE(list.SaveToBuffer(true).isEmpty());
    list.AddItem(2, 120, 3, "abc");

    const QByteArray withHeader = list.SaveToBuffer(true);
    // The header takes 26 bytes, the last four being the big-endian data length 8. The item adds a
    // five-byte prefix and three data bytes: 26 + 8 = 34.
    ASSERT_EQ(withHeader.size(), 34);
    EXPECT_EQ(withHeader.left(14), QByteArray("Photoshop 3.0", 14));
    EXPECT_EQ(Bytes(withHeader.mid(22, 4)), (std::vector<uint8_t>{0, 0, 0, 8}));
    EXPECT_EQ(Bytes(withHeader.mid(26)), (std::vector<uint8_t>{0x1C, 2, 120, 0, 3, 'a', 'b', 'c'}));

    const QByteArray plain = list.SaveToBuffer(false);
    ASSERT_EQ(plain.size(), 16); // 7 + 8, padded to even
    // Without the header, a seven-byte dataset 2:0 holding the value 2 comes first. It shifts
    // every item's offset by 7 and its index by one after loading, which the next two tests rely
    // on.
    EXPECT_EQ(Bytes(plain.left(7)), (std::vector<uint8_t>{0x1C, 2, 0, 0, 2, 0, 2}));
}

TEST(TIEIPTCInfoList, LongItemsUseTheExtendedLengthAndReadBack) {
    TIEIPTCInfoList list;
    const std::vector<uint8_t> big(40000, 7);
    list.AddItem(2, 116, int(big.size()), big.data());
    const QByteArray buffer = list.SaveToBuffer(false);
    // A dataset length field has 15 usable bits, so 32767 is its limit and 40000 does not fit. The
    // top bit marks the extended form, and the low bits say that the real length follows in four
    // bytes.
    EXPECT_EQ(uint8_t(buffer[7 + 3]), 0x80);
    EXPECT_EQ(uint8_t(buffer[7 + 4]), 0x04);

    TIEIPTCInfoList back;
    back.LoadFromBuffer(buffer.constData(), int(buffer.size()));
    EXPECT_FALSE(back.UserChanged);
    ASSERT_EQ(back.Count(), 2); // the record-version dataset, then the item
    EXPECT_EQ(back.ItemDataSet(1), 116);
    EXPECT_EQ(back.ItemLength(1), 40000);
}

TEST(TIEIPTCInfoList, TruncatedBufferKeepsTheItemsBeforeTheCut) {
    TIEIPTCInfoList list;
    list.AddItem(2, 5, 2, "hi");
    list.AddItem(2, 25, 4, "word");
    const QByteArray buffer = list.SaveToBuffer(false);
    TIEIPTCInfoList back;
    // The datasets take 7 + 7 + 9 = 23 bytes, padded to 24. Cutting three leaves 21, so the last
    // item keeps its prefix (bytes 14 to 18) but only two of its four data bytes, and is dropped.
    back.LoadFromBuffer(buffer.constData(), int(buffer.size()) - 3);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.ItemDataSet(1), 5);
}

TEST(TIEMarkerList, SortPutsExifFirstAmongApp1AndIccChunksInSequence) {
    TIEMarkerList list;
    // The markers go in out of order on purpose. The explicit lengths count the embedded zero
    // bytes, which a length taken from the C string would miss.
    list.AddMarker(0xE1, "http://ns.adobe.com/xap/1.0/\0", 29);
    list.AddMarker(0xE0, "JFIF\0", 5);
    list.AddMarker(0xE1, "Exif\0\0MM", 8);
    list.AddMarker(0xE2, "ICC_PROFILE\0\x02\x02xx", 16);
    list.AddMarker(0xE2, "ICC_PROFILE\0\x01\x02xx", 16);
    list.Sort();
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(list.GetMarkerType(0), 0xE0);
    EXPECT_EQ(list.GetMarkerType(1), 0xE1);
    EXPECT_EQ(list.GetMarkerLength(1), 8); // the EXIF block
    EXPECT_EQ(list.GetMarkerLength(2), 29);
    // Byte 12 follows the 11-letter ICC signature and its zero byte and is the chunk's sequence
    // number. Chunk 2 was added before chunk 1, so sorting by type alone would leave them
    // reversed.
    EXPECT_EQ(list.GetMarkerData(3)[12], 1);
    EXPECT_EQ(list.GetMarkerData(4)[12], 2);
}

TEST(TIEMarkerList, APayloadNoSegmentCanHoldIsRefusedWhole) {
    // The buffer is as long as the largest length tried, so each non-negative case has real bytes
    // behind it. The limit is 65533 because a JPEG segment's 16-bit length counts its own two
    // bytes: 65535 - 2.
    const std::vector<uint8_t> data(70000, 'x');
    const struct {
        int length;
        bool stored;
    } cases[] = {{0, true},      {100, true},    {65533, true}, {65534, false},
                 {65535, false}, {70000, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TIEMarkerList list;
        list.AddMarker(0xFE, "kept", 4);
        EXPECT_EQ(list.AddMarker(0xE1, data.data(), c.length), c.stored);
        ASSERT_EQ(list.Count(), c.stored ? 2 : 1);
        if (c.stored) {
            EXPECT_EQ(list.GetMarkerLength(1), c.length);
        }
        // Replacing is refused the same way, the old payload staying.
        EXPECT_EQ(list.SetMarker(0, 0xED, data.data(), c.length), c.stored);
        // A refused call must leave the type alone as well as the payload. Changing the type
        // before checking the length would leave a marker that mixes old and new.
        EXPECT_EQ(list.GetMarkerType(0), c.stored ? 0xED : 0xFE);
        EXPECT_EQ(list.GetMarkerLength(0), c.stored ? c.length : 4);
    }
}

TEST(TIEMarkerList, AStreamedBlockTooLongForASegmentIsDropped) {
    TMemoryStream s;
    // The stream holds a zero byte, the block count, then type, length and payload for each block.
    // The second block proves that the payload of the dropped one is still skipped: otherwise its
    // 'x' bytes would be read as the next type and length.
    streamio::WriteU8(s, 0);
    streamio::WriteI32(s, 2);
    streamio::WriteU8(s, 0xE1);
    streamio::WriteI32(s, 65535);
    const std::vector<uint8_t> big(65535, 'x');
    s.WriteBuffer(big.data(), int64_t(big.size()));
    streamio::WriteU8(s, 0xFE);
    streamio::WriteI32(s, 1);
    s.WriteBuffer("c", 1);
    s.SetPosition(0);
    TIEMarkerList list;
    list.LoadFromStream(s);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetMarkerType(0), 0xFE);
}

TEST(MetadataStreams, RoundTripAndRefuseLengthsPastTheEnd) {
    TIEMarkerList markers;
    markers.AddMarker(0xFE, "comment", 7);
    TIEIPTCInfoList iptc;
    iptc.AddItem(2, 80, 3, "abc");
    TIEICC icc;
    icc.LoadFromBuffer("profile", 7);

    TMemoryStream s;
    markers.SaveToStream(s);
    iptc.SaveToStream(s);
    icc.SaveToStream(s);
    s.SetPosition(0);
    TIEMarkerList m2;
    TIEIPTCInfoList i2;
    TIEICC c2;
    // All three objects share one stream without any index, so they must be loaded in the order
    // they were saved, each stopping exactly at its own end.
    m2.LoadFromStream(s);
    i2.LoadFromStream(s);
    c2.LoadFromStream(s);
    EXPECT_EQ(m2, markers);
    EXPECT_EQ(i2, iptc);
    // Loading from a stream leaves the list marked as changed, whereas LoadFromBuffer clears the
    // mark.
    EXPECT_TRUE(i2.UserChanged);
    EXPECT_EQ(c2.RawSize(), 7);

    // A profile that claims 2 GB in a stream of a few bytes.
    TMemoryStream hostile(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
    EXPECT_THROW(c2.LoadFromStream(hostile), EReadError);
}

// A maker note as a camera writes it: header text, then a directory whose offsets count
// from the note's own start.
std::vector<uint8_t> FujiNote() {
    // Eight text bytes are followed by a little-endian 32-bit 12, the directory's offset, which is
    // also the length of this header.
    std::vector<uint8_t> n = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0};
    const auto put16 = [&](uint16_t v) {
        n.push_back(uint8_t(v));
        n.push_back(uint8_t(v >> 8));
    };
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            n.push_back(uint8_t(v >> (8 * i)));
    };
    put16(2);
    put16(0x1000); // ASCII, 8 bytes out of line at offset 12 + 2 + 24 + 4 = 42
    put16(2);
    put32(8);
    put32(42);
    put16(0x1001); // SHORT in line
    put16(3);
    put32(1);
    put32(3);
    put32(0);
    // The explicit length 8 keeps the zero byte in the string. It matches the ASCII entry's count
    // and brings the note to 42 + 8 = 50 bytes.
    for (char c : std::string("NORMAL \0", 8))
        n.push_back(uint8_t(c));
    return n;
}

TEST(TIETagsHandler, ReadsAnOffsetHeaderNoteAndWritesItBack) {
    const std::vector<uint8_t> note = FujiNote();
    TMemoryStream exif;
    exif.SetSize(100); // the note sits inside an EXIF block, here at position 100
    exif.SetPosition(100);
    exif.WriteBuffer(note.data(), int64_t(note.size()));
    exif.SetPosition(100);

    TIETagsHandler h;
    // Reading starts at the stream's position, 100. An offset of 42 taken from the start of the
    // stream would land in the filler instead of the text.
    h.ReadMakerNote(exif, int(note.size()), true);
    EXPECT_EQ(h.DeviceInfo().HeaderKind, 2);
    ASSERT_EQ(h.Entries().size(), 2u);
    EXPECT_EQ(h.GetTagCount(0x1000), 8);
    EXPECT_EQ(h.GetIntegerTag(0x1001, 0), 3);
    EXPECT_TRUE(h.TagExists(0x1001));
    EXPECT_FALSE(h.TagExists(0x1002));
    const auto& ifd = h.IFDStream().Bytes();
    // The text is found through the entry's Value, which after reading is a position in the
    // handler's own IFD stream. The test therefore doesn't depend on where the handler puts the
    // data.
    const uint32_t at = h.Entries()[0].Value;
    ASSERT_LE(at + 8, ifd.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ifd[at]), 6), "NORMAL");

    TMemoryStream out;
    out.SetSize(100);
    out.SetPosition(100);
    EXPECT_EQ(h.WriteMakerNote(out), int(note.size()));
    // Writing at position 100 again must give the same bytes, so the stored offsets have to count
    // from the note's start and not from the stream's.
    EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin() + 100, out.Bytes().end()), note);
}

TEST(TIETagsHandler, BigEndianNotesKeepTheirInlineElementsInOrder) {
    // One entry: tag 1, SHORT, count 2, values 5 and 7 in the value field; then a LONG 9.
    const std::vector<uint8_t> note = {0, 2, 0, 1, 0, 3, 0, 0, 0, 2, 0, 5, 0, 7, 0,
                                       2, 0, 4, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    TMemoryStream s(note);
    TIETagsHandler h;
    h.ReadMakerNote(s, int(note.size()), false);
    ASSERT_EQ(h.Entries().size(), 2u);
    // Two SHORTs share one four-byte value field. Swapping the field as a single 32-bit number
    // would exchange them, giving 7 and then 5.
    EXPECT_EQ(h.GetIntegerTag(1, 0), 5);
    EXPECT_EQ(h.GetIntegerTag(1, 1), 7);
    EXPECT_EQ(h.GetIntegerTag(2, 0), 9);
    // Tag 2 has one element, so index 1 is past its count and reads as 0 instead of taking
    // neighbouring bytes.
    EXPECT_EQ(h.GetIntegerTag(2, 1), 0);
}

TEST(TIETagsHandler, RejectsTinyAndOversizedDirectories) {
    TIETagsHandler h;
    // One byte cannot even hold the two-byte entry count.
    TMemoryStream one(std::vector<uint8_t>{1});
    h.ReadMakerNote(one, 1, true);
    EXPECT_TRUE(h.Entries().empty());

    // 257 entries need 2 + 257 x 12 + 4 = 3090 bytes, which fit in 4000. The refusal therefore has
    // to come from the entry count, not from running out of data.
    std::vector<uint8_t> huge(4000, 0);
    huge[0] = 0x01; // 257 entries
    huge[1] = 0x01;
    TMemoryStream s(huge);
    h.ReadMakerNote(s, int(huge.size()), true);
    EXPECT_TRUE(h.Entries().empty());
    EXPECT_EQ(h.MakerNoteSize(), 0);
}

} // namespace
} // namespace orbipix
