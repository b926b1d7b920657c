/*
 * Checks an EXIF reader against small JPEG streams assembled in memory, and against real image
 * files from a corpus. TiffBuilder lays out the metadata block, ExifSegment and Jpeg wrap it into
 * a stream, and Read parses that stream while it is being constructed, so a test only has to
 * inspect the reader afterwards. The text formatters and the tag tables are also called directly,
 * without a stream. Info() dereferences the parsed metadata object, so it may be used only when
 * the parse has produced one.
 */
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QDateTime>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/systemhelpers.h"
#include "imaging/exif/dexif.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// A little-endian TIFF structure built directory by directory: entries hold a tag, a type, a
// count and either inline bytes or bytes placed after the directories.
class TiffBuilder {
public:
    // Count is written as given and is not derived from Value, so a test can declare more values
    // than it supplies.
    struct Entry {
        uint16_t Tag, Type;
        uint32_t Count;
        QByteArray Value;  // the value bytes; a pointer entry gets its target's offset
        int PointsTo = -1; // index of a directory whose offset is the value
    };
    // Returns the index that PointsTo expects. Indexes follow the order of the calls, so an entry
    // may name a directory that is added later, as long as it exists when Build runs.
    int AddDirectory(std::vector<Entry> entries) {
        dirs_.push_back(std::move(entries));
        return int(dirs_.size()) - 1;
    }
    // The TIFF bytes; the first directory is IFD0 unless ifd0Offset says otherwise.
    QByteArray Build(int64_t ifd0Offset = -1) const {
        // All directory offsets are computed before anything is written, because a pointer entry
        // may refer to a later directory or back to an earlier one.
        std::vector<uint32_t> offsets;
        uint32_t at = 8;
        for (const auto& d : dirs_) {
            offsets.push_back(at);
            // A directory takes a 2-byte count, 12 bytes per entry and a 4-byte link. With one
            // entry in the first, the second starts at 8 + 2 + 12 + 4 = 26.
            at += 2 + 12 * uint32_t(d.size()) + 4;
        }
        QByteArray out("II\x2A\0", 4);
        // Only a negative argument selects the computed offset; 0 is written as it is, which one
        // of the tests relies on.
        Put32(out, ifd0Offset < 0 ? offsets[0] : uint32_t(ifd0Offset));
        QByteArray extra;
        for (size_t k = 0; k < dirs_.size(); ++k) {
            Put16(out, uint16_t(dirs_[k].size()));
            for (const Entry& e : dirs_[k]) {
                Put16(out, e.Tag);
                Put16(out, e.Type);
                Put32(out, e.Count);
                QByteArray v = e.PointsTo >= 0 ? Le32(offsets[size_t(e.PointsTo)]) : e.Value;
                // A value of up to four bytes sits in the entry itself, padded with zeros at its
                // end; an empty value becomes four zeros.
                if (v.size() <= 4) {
                    out += v.leftJustified(4, '\0', true);
                } else {
                    // After the first loop, at is the end of the last directory. A lone one-entry
                    // directory puts its first long value at 26 and the next one at 26 plus the
                    // size of the first.
                    Put32(out, at + uint32_t(extra.size()));
                    extra += v;
                }
            }
            // A zero link ends the chain, so further directories are reached through pointer
            // entries alone.
            Put32(out, 0);
        }
        return out + extra;
    }
    // Copies the integer as the host holds it in memory, which agrees with the II header on a
    // little-endian host.
    static QByteArray Le16(uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); }
    static QByteArray Le32(uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
    static QByteArray Rational(uint32_t n, uint32_t d) { return Le32(n) + Le32(d); }

private:
    static void Put16(QByteArray& b, uint16_t v) { b += Le16(v); }
    static void Put32(QByteArray& b, uint32_t v) { b += Le32(v); }
    std::vector<std::vector<Entry>> dirs_;
};

QByteArray Segment(uint8_t marker, const QByteArray& body) {
    // The length field counts its own two bytes and is stored high byte first: a 4-byte body gives
    // 00 06. It has 16 bits, so a body can hold at most 65533 bytes.
    const int len = int(body.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(len >> 8) + char(len & 0xFF) + body;
}

// The explicit size keeps both zero bytes of the identifier. Offsets inside the TIFF block count
// from the byte after it.
QByteArray ExifSegment(const QByteArray& tiff) {
    return Segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
}

QByteArray Jpeg(const QList<QByteArray>& segments) {
    QByteArray out("\xFF\xD8", 2);
    for (const QByteArray& s : segments)
        out += s;
    // An empty scan header and the end marker close the stream, so the reader meets a scan after
    // the last metadata segment.
    return out + QByteArray("\xFF\xDA\x00\x02\xFF\xD9", 6);
}

// The stream lives only as long as the constructor, so whatever a test looks at must already be
// held by the reader.
struct Read {
    TimgData reader{255};
    bool ok = false;
    explicit Read(const QByteArray& jpeg) {
        TMemoryStream stream(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
        ok = reader.ReadJpegSections(stream);
    }
    TImageInfo& Info() { return *reader.ExifObj; }
};

// Sends one entry through the whole reader and returns its text from the tag list. With gps set,
// the entry goes into a directory of its own behind a GPS pointer, because the same tag number
// means something else in the main table.
QByteArray TextOf(uint16_t tag, uint16_t type, uint32_t count, const QByteArray& value,
                  bool gps = false) {
    TiffBuilder b;
    if (gps) {
        // The last field is PointsTo: index 1 is the directory added on the next line.
        b.AddDirectory({{34853, 4, 1, {}, 1}});
        b.AddDirectory({{tag, type, count, value}});
    } else {
        b.AddDirectory({{tag, type, count, value}});
    }
    Read r(Jpeg({ExifSegment(b.Build())}));
    EXPECT_TRUE(r.ok);
    const auto& list = r.Info().TagTable;
    for (const TTagEntry& e : list)
        if (e.Tag == tag)
            return e.Data;
    // A marker text rather than an empty one, since an empty text is a valid result for a listed
    // tag.
    return "<missing>";
}

TEST(ExifReader, ValueTextsFollowTheTagTables) {
    using B = TiffBuilder;
    // Some rows need arithmetic. Shutter speed 6/1 is an exponent: 2 to the power -6 is 1/64, or
    // 0.0156. The bias stores -2 as its unsigned bit pattern, and type 10 makes the reader take it
    // as signed. GPS seconds 2998/100 become 29.98, printed with eleven decimals.
    struct Case {
        const char* what;
        uint16_t tag, type;
        uint32_t count;
        QByteArray value;
        QByteArray text;
        bool gps = false;
    } cases[] = {
        {"orientation 6", 274, 3, 1, B::Le16(6), "CounterClockwise 90\xB0"},
        {"orientation outside the list", 274, 3, 1, B::Le16(2), ""},
        {"list entry after a blank is never found", 262, 3, 1, B::Le16(2), ""},
        {"exposure time", 33434, 5, 1, B::Rational(1, 60), "1/60 sec"},
        {"f-number", 33437, 5, 1, B::Rational(28, 10), "F2.8"},
        {"resolution", 282, 5, 1, B::Rational(72, 1), "72.00"},
        {"focal length padded", 37386, 5, 1, B::Rational(63, 10), " 6.30 mm"},
        {"flash auto", 37385, 3, 1, B::Le16(25), "On, auto mode"},
        {"flash suppressed", 37385, 3, 1, B::Le16(16), "Off, surpressed"},
        {"flash off", 37385, 3, 1, B::Le16(0), "Off"},
        {"flash red-eye", 37385, 3, 1, B::Le16(65), "On, red-eye reduction"},
        {"components", 37121, 7, 4, QByteArray("\x01\x02\x03\x00", 4), "YCbCr"},
        {"wide title", 0x9C9B, 1, 6, QByteArray("H\0i\0\0\0", 6), "Hi"},
        {"ascii", 271, 2, 6, QByteArray("Canon\0", 6), "Canon"},
        {"shutter speed", 37377, 10, 1, B::Rational(6, 1), "0.0156 sec (1/64)"},
        {"negative bias stays signed", 37380, 10, 1, B::Rational(uint32_t(-2), 3), "-2/3"},
        {"gps coordinate", 2, 5, 3,
         B::Rational(48, 1) + B::Rational(51, 1) + B::Rational(2998, 100),
         "48 51' 29.98000000000\"", true},
        {"gps time", 7, 5, 3, B::Rational(14, 1) + B::Rational(5, 1) + B::Rational(3, 1), "14:5:3",
         true},
        {"gps differential named from the gps table", 30, 3, 1, B::Le16(1), "1", true},
        {"user comment trimmed", 37510, 7, 14, QByteArray("ASCII\0\0\0 hello ", 14), "hello"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(c.tag, c.type, c.count, c.value, c.gps), c.text) << c.what;
}

// The two limits differ. FormatValue stops after 128 values, while the list text stops after 50
// characters: ten one-digit items with their separators take 30, and five two-digit items take the
// other 20, which ends the text after "14, ".
TEST(ExifReader, ArraysShowTheirFirst128Values) {
    QByteArray values;
    for (int i = 0; i < 200; ++i)
        values += TiffBuilder::Le16(uint16_t(i));
    // No segment is needed here, because FormatValue gets the bytes and their type as arguments.
    TImageInfo info(nullptr, 255);
    const QByteArray all = info.FormatValue(values, 3, {}, {});
    // Each value equals its index, so 128 values show as 127 commas and a final 127.
    EXPECT_EQ(all.count(','), 127);
    EXPECT_TRUE(all.endsWith(", 127"));
    // In the lists a tag without a formatter shows its first 50 printable characters.
    EXPECT_EQ(TextOf(258, 3, 200, values),
              QByteArray("0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "));
}

TEST(ExifReader, WalksSubDirectoriesOnceAndInOrder) {
    TiffBuilder b;
    const QByteArray date("2019:05:03 12:34:56\0", 20);
    // IFD0: make, EXIF pointer (to 1), model; EXIF: original date and a pointer back to IFD0.
    b.AddDirectory({{271, 2, 4, QByteArray("Abc\0", 4)},
                    {34665, 4, 1, {}, 1},
                    {272, 2, 4, QByteArray("Xyz\0", 4)},
                    {0xBEEF, 3, 1, TiffBuilder::Le16(7)}});
    // The back pointer forms a cycle. The reader must list the pointer entry without walking IFD0
    // again, or Make would appear twice or the walk would not end.
    b.AddDirectory({{36867, 2, 20, date}, {40965, 4, 1, {}, 0}});
    Read r(Jpeg({ExifSegment(b.Build())}));
    ASSERT_TRUE(r.ok);
    TImageInfo& info = r.Info();
    QList<QByteArray> names;
    for (const TTagEntry& e : info.TagTable)
        names << e.Name;
    // A pointer's own entry follows the entries of the directory it points to.
    EXPECT_EQ(names, (QList<QByteArray>{"Make", "DateTimeOriginal", "InteroperabilityOffset",
                                        "ExifOffset", "Model"}));
    EXPECT_EQ(info.CameraMake, "Abc");
    EXPECT_EQ(info.CameraModel, "Xyz");
    // The unlisted tag is in the dump only.
    EXPECT_TRUE(info.TraceStr.contains("\r\nUnknown = 7"));
    // The dump shows the spaced description, whereas the list above holds the compact name.
    EXPECT_TRUE(info.TraceStr.contains("\r\nDate Time Original = 2019:05:03 12:34:56"));
    // The entry exists, but its text "Abc" is not a number, so the result is 0, the same as for an
    // absent tag.
    EXPECT_EQ(TagValueAsInteger(&info, "make"), 0);
    EXPECT_EQ(QDateTime(WallClockOf(info.GetDateTime())),
              QDateTime(QDate(2019, 5, 3), QTime(12, 34, 56)));
}

// TagValueAsInteger has no separate error result: a zero denominator, an absent tag and a null
// object all give 0. The lower-case lookup below shows that names match without regard to case.
TEST(ExifReader, NumbersAndDatesByName) {
    TiffBuilder b;
    b.AddDirectory({{274, 3, 1, TiffBuilder::Le16(6)},
                    {282, 5, 1, TiffBuilder::Rational(72, 1)},
                    {283, 5, 1, TiffBuilder::Rational(1, 0)},
                    {34665, 4, 1, {}, 1}});
    b.AddDirectory({{36868, 2, 20, QByteArray("2021:07:04 18:30:05\0", 20)}});
    Read r(Jpeg({ExifSegment(b.Build())}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(TagValueAsInteger(&r.Info(), "orientation"), 6);
    EXPECT_EQ(TagValueAsInteger(&r.Info(), "XResolution"), 72);
    EXPECT_EQ(TagValueAsInteger(&r.Info(), "YResolution"), 0);
    EXPECT_EQ(TagValueAsInteger(&r.Info(), "Artist"), 0);
    EXPECT_EQ(TagValueAsInteger(nullptr, "Orientation"), 0);
    // Only the digitised date: still a date.
    EXPECT_EQ(WallClockOf(r.Info().GetDateTime()), QDateTime(QDate(2021, 7, 4), QTime(18, 30, 5)));
    // The in-place orientation rewrite computes its target from this position, so reading must
    // record it.
    EXPECT_GT(r.Info().OrientationPos, 0);

    // An all-zero date has the right shape but names no day; the reader reports it as 0.0, its
    // value for no date.
    TiffBuilder zeros;
    zeros.AddDirectory({{306, 2, 20, QByteArray("0000:00:00 00:00:00\0", 20)}});
    Read z(Jpeg({ExifSegment(zeros.Build())}));
    EXPECT_EQ(z.Info().GetDateTime(), 0.0);
}

TEST(ExifReader, FirstDirectoryOffsetZeroIsReadAtTheUsualPlace) {
    TiffBuilder b;
    b.AddDirectory({{271, 2, 4, QByteArray("Abc\0", 4)}});
    // Build(0) changes only the offset in the header. The directory itself still lies at byte 8,
    // where the reader has to look for it.
    Read r(Jpeg({ExifSegment(b.Build(0))}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Info().CameraMake, "Abc");
}

// Segment numbers start at 1 and follow the order in the stream, so the expected numbers below
// depend on the order of each list.
TEST(ExifReader, SegmentRules) {
    TiffBuilder b;
    b.AddDirectory({{271, 2, 4, QByteArray("Abc\0", 4)}});
    const QByteArray exif = ExifSegment(b.Build());
    const QByteArray app0 = Segment(0xE0, "JFIF");
    const QByteArray icc = Segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14));
    // An APP1 segment without the Exif identifier, so it takes an APP1 place but is not parsed as
    // EXIF.
    const QByteArray xmp = Segment(0xE1, "http://ns");
    const QByteArray com = Segment(0xFE, "note");
    {
        // Three APP1 kept, the fourth given back.
        Read r(Jpeg({exif, xmp, xmp, xmp}));
        EXPECT_EQ(r.reader.ExifSegment, 1);
        EXPECT_EQ(r.reader.App1Second, 2);
        EXPECT_EQ(r.reader.App1Third, 3);
        EXPECT_EQ(r.reader.SectionCount, 4); // three APP1 and the scan
    }
    {
        // APP2 chunks are kept apart and do not count; EXIF as the fifth counted segment
        // without earlier metadata is not examined.
        Read r(Jpeg({app0, icc, app0, icc, app0, app0, exif}));
        EXPECT_FALSE(r.ok);
        // The four APP0 segments alone bring the count to four, which makes the EXIF segment the
        // fifth. If the ICC chunks counted too, it would be the seventh.
        EXPECT_EQ(r.reader.IccChunks.size(), 2u);
        EXPECT_FALSE(r.reader.HasExifSegment());
    }
    {
        // With a comment first, EXIF as the sixth segment is kept as a plain APP1.
        Read r(Jpeg({com, app0, app0, app0, app0, exif}));
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.reader.HasExifSegment());
        // The comment is segment 1 and the APP0 segments are 2 to 5, so the EXIF segment is 6.
        EXPECT_EQ(r.reader.App1Second, 6);
    }
    {
        Read r(QByteArray("\x89PNG", 4));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reader.ExifObj, nullptr);
    }
}

TEST(ExifReader, HostileBlocksReadWhatIsThere) {
    TiffBuilder b;
    // The second entry claims far more bytes than the 12 supplied. The EXIF pointer leads far past
    // the block. The GPS pointer lands inside IFD0's own count field, where bytes 00 0F read as
    // 3840 entries.
    b.AddDirectory({{271, 2, 4, QByteArray("Abc\0", 4)},
                    {272, 2, 0x7FFFFFFF, QByteArray("long", 4) + QByteArray(8, 'x')},
                    {34665, 4, 1, TiffBuilder::Le32(0xFFFFFFF0)},
                    {34853, 4, 1, TiffBuilder::Le32(9)}});
    QByteArray tiff = b.Build();
    Read r(Jpeg({ExifSegment(tiff)}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Info().CameraMake, "Abc");
    // A value running past the end is cut short rather than read beyond it.
    EXPECT_LE(r.Info().CameraModel.size(), 40);

    // An entry count far beyond the block abandons the directory.
    QByteArray big = tiff;
    // The TIFF header takes 8 bytes, so bytes 8 and 9 are IFD0's entry count. FF 7F reads as 32767
    // entries, which would need 393204 bytes.
    big[8] = char(0xFF);
    big[9] = char(0x7F);
    Read r2(Jpeg({ExifSegment(big)}));
    EXPECT_EQ(r2.reader.ErrStr, "Illegally sized directory");
    EXPECT_TRUE(r2.Info().TagTable.empty());

    // Every cut of the segment reads without a fault.
    const QByteArray whole = Jpeg({ExifSegment(tiff)});
    // Starts with an empty stream and drops at least the last byte. No result is checked, because
    // it depends on where the cut falls; only a crash would fail here.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        Read(whole.left(cut));
}

TEST(ExifTexts, Formatters) {
    EXPECT_EQ(FormatShutterSpeed("0/1"), "1.0000 sec");
    EXPECT_EQ(FormatShutterSpeed("6/1"), "0.0156 sec (1/64)");
    // Such an exponent makes the time vanish to zero, so no reciprocal is shown.
    EXPECT_EQ(FormatShutterSpeed("4294967295/1"), "0.0000 sec");
    EXPECT_EQ(RationalTextToFloat("1 1/2"), 1.5);
    EXPECT_EQ(RationalTextToFloat(" 3/4 "), 0.75);
    // Text without a slash is not taken as a fraction and gives 0, not 3.
    EXPECT_EQ(RationalTextToFloat("3"), 0.0);
    EXPECT_EQ(RationalTextToFloat("1/0"), 0.0);
    // A coordinate needs all three parts; two give an empty text.
    EXPECT_EQ(FormatGpsCoordinate("48/1, 51/1"), "");
    EXPECT_EQ(FormatGpsCoordinate("48/2, 0/1, 0/1"), "24 00' 0.00000000000\"");
    // 97/2 is 48.5 degrees, and the half degree carries over as 30 minutes.
    EXPECT_EQ(FormatGpsCoordinate("97/2, 0/1, 0/1"), "48 30' 0.00000000000\"");
    EXPECT_EQ(DecodeCodeList("0:Auto,1:Manual", " 1"), "Manual");
    EXPECT_EQ(DecodeCodeList("0:Auto,1:Manual", "2"), "");
    // The literal is split because a b right after \x01 would be read as another hex digit.
    EXPECT_EQ(PrintableText(QByteArray("a\x01"
                                       "b",
                                       3)),
              "a.b");
    // A blank goes in where a capital follows a small letter. That leaves GPSLatitude and FNumber
    // whole and splits YCbCr only after the b.
    struct {
        const char* name;
        const char* split;
    } names[] = {{"ImageWidth", "Image Width"},
                 {"ExifImageWidth", "Exif Image Width"},
                 {"YCbCrPositioning", "YCb Cr Positioning"},
                 {"GPSLatitude", "GPSLatitude"},
                 {"FNumber", "FNumber"},
                 {"InteroperabilityIndex", "Interoperability Index"}};
    for (const auto& n : names)
        EXPECT_EQ(SplitAtCapitals(n.name), QByteArray(n.split)) << n.name;
}

TEST(ExifTables, RowsAreSortedAndUnknownIsLast) {
    EXPECT_EQ(FetchExifTag(0x0112, kExifMainDir).Name, "Orientation");
    EXPECT_EQ(FetchExifTag(0x0112, kExifThumbDir).Name, "Orientation");
    EXPECT_EQ(FetchExifTag(0x001E, kExifGpsDir).Name, "GPSDifferential");
    EXPECT_EQ(FetchExifTag(0xA405, kExifMainDir).Desc, "Focal Length in 35mm Film");
    // A failed lookup still returns a usable entry, with tag 0 and a name to display, so callers
    // need no null check.
    const TTagEntry unknown = FetchExifTag(0xBEEF, kExifMainDir);
    EXPECT_EQ(unknown.Tag, 0);
    EXPECT_EQ(unknown.Name, "Unknown");
    EXPECT_EQ(FetchExifTag(0x0001, kExifGpsDir).Name, "GPSLatitudeRef");
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ExifReaderFiles, ReadsJpegAndTiffFilesByExtension) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString corpus = test::CorpusDir() + u'/';
    {
        TimgData r(255);
        EXPECT_TRUE(r.ProcessFile(corpus + QStringLiteral("jpeg-exif/exiftool/GPS.jpg")));
        EXPECT_EQ(r.ErrStr, "<none>");
        ASSERT_NE(r.ExifObj, nullptr);
        EXPECT_EQ(r.ExifObj->CameraMake, "FUJIFILM");
        EXPECT_EQ(r.ExifObj->DateTime, "2002:07:13 15:58:28");
        EXPECT_GT(r.ExifStreamPos, 0);
        // The GPS directory is walked into the lists too.
        EXPECT_EQ(r.ExifObj->TagText("GPSLatitudeRef"), "N");
    }
    {
        TimgData r(255);
        EXPECT_TRUE(r.ProcessFile(
            corpus + QStringLiteral("jpeg-exif/metadata-extractor/Canon_IXUS_400.jpg")));
        // An assertion, because the next lines use the metadata object and its thumbnail.
        ASSERT_TRUE(r.HasThumbnail());
        // The thumbnail's fields are checked only after this separate call.
        r.ExifObj->ProcessThumbnail();
        EXPECT_EQ(r.ExifObj->ThumbCompression, 6);
        EXPECT_FALSE(r.ExifObj->ThumbTable.empty());
        EXPECT_TRUE(r.ExifObj->ThumbTrace.contains("Compression = Jpeg"));
    }
    {
        // The first directory is taken at offset 8 of a TIFF file.
        TimgData r(255);
        EXPECT_TRUE(r.ProcessFile(corpus + QStringLiteral("tiff/libtiffpic/dscf0013.tif")));
        ASSERT_NE(r.ExifObj, nullptr);
        EXPECT_TRUE(r.ExifObj->TiffFmt);
        EXPECT_EQ(r.ExifObj->CameraModel, "MX-2900ZOOM");
        EXPECT_EQ(WallClockOf(r.ExifObj->GetDateTime()),
                  QDateTime(QDate(2004, 11, 10), QTime(0, 0, 31)));
    }
    {
        TimgData r(255);
        EXPECT_FALSE(r.ProcessFile(corpus + QStringLiteral("png/pngsuite/basn2c08.png")));
        EXPECT_EQ(r.ErrStr, "Not an EXIF file");
        // The same reader is used again on a directory path. The earlier error text must not
        // linger, and no metadata object may remain.
        EXPECT_FALSE(r.ProcessFile(corpus + QStringLiteral("png")));
        EXPECT_EQ(r.ErrStr, "");
        EXPECT_EQ(r.ExifObj, nullptr);
    }
}

} // namespace
} // namespace orbipix
