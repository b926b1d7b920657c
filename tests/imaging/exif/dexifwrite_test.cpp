// The EXIF writer: patches of the kept segment, the header transplant, and the in-place
// rewrites of orientation and resolution with their read-back, on streams and on files (whole
// or untouched under a file-size limit); a camera file compared tag by tag with exiftool.
#include <atomic>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/exif/dexif.h"
#include "iotestsupport.h"
#include "support/exiftooltags.h"
#include "support/filesizelimit.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// The length field includes its own two bytes: the 67-byte table body used below gives 69, written
// as 00 45.
QByteArray Segment(uint8_t marker, const QByteArray& body) {
    const int len = int(body.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(len >> 8) + char(len & 0xFF) + body;
}

// A TIFF block of one IFD0 (orientation, resolution, unit) and an EXIF directory (image size),
// in either byte order.
struct TExifFields {
    // True writes the MM header with the high byte first, false writes II with the low byte first.
    bool motorola = false;
    uint16_t orientation = 1;
    uint32_t xres = 72, yres = 72;
    // The resolution tests use 1 for no unit, 2 for inches and 3 for centimetres.
    uint16_t unit = 2;
    // The entry type of each size: 3 stores 16 bits, and another type is written as a 32-bit
    // value.
    uint16_t widthType = 3, heightType = 3;
    uint32_t width = 640, height = 480;
};

// The layout is fixed and its offsets are written as constants. Adding or removing an entry moves
// everything behind it, so 74, 104 and 112 must then be worked out again.
QByteArray Tiff(const TExifFields& f) {
    const bool m = f.motorola;
    // Value 6 becomes 00 06 in Motorola order and 06 00 in Intel order.
    auto u16 = [m](uint16_t v) {
        QByteArray b(2, '\0');
        b[0] = char(m ? v >> 8 : v);
        b[1] = char(m ? v : v >> 8);
        return b;
    };
    // Built from two 16-bit halves, whose order must follow the byte order as well.
    auto u32 = [&](uint32_t v) {
        return m ? u16(uint16_t(v >> 16)) + u16(uint16_t(v))
                 : u16(uint16_t(v)) + u16(uint16_t(v >> 16));
    };
    // A SHORT occupies the first two bytes of the four-byte field in both orders. Writing 6 as a
    // 32-bit Motorola value would give 00 00 00 06, and a SHORT read from its start would be 0.
    auto inline4 = [&](uint16_t type, uint32_t v) {
        return type == 3 ? u16(uint16_t(v)) + QByteArray(2, '\0') : u32(v);
    };
    // IFD0 at 8: 5 entries (2 + 60 + 4 = 66 bytes), EXIF IFD at 74: 2 entries (30 bytes),
    // rationals at 104 and 112.
    QByteArray t = m ? QByteArray("MM\0\x2A", 4) : QByteArray("II\x2A\0", 4);
    t += u32(8);
    t += u16(5);
    t += u16(274) + u16(3) + u32(1) + inline4(3, f.orientation);
    t += u16(282) + u16(5) + u32(1) + u32(104);
    t += u16(283) + u16(5) + u32(1) + u32(112);
    t += u16(296) + u16(3) + u32(1) + inline4(3, f.unit);
    // 8 + 66 = 74, counted from the start of the TIFF block like the other offsets.
    t += u16(34665) + u16(4) + u32(1) + u32(74);
    t += u32(0);
    t += u16(2);
    t += u16(40962) + u16(f.widthType) + u32(1) + inline4(f.widthType, f.width);
    t += u16(40963) + u16(f.heightType) + u32(1) + inline4(f.heightType, f.height);
    t += u32(0);
    // Each resolution is a fraction over 1. The first starts at 74 + 30 = 104 and takes 8 bytes,
    // which puts the second at 112.
    t += u32(f.xres) + u32(1) + u32(f.yres) + u32(1);
    return t;
}

// A JPEG-shaped stream: start, the given segments, and enough of a scan to pass the rewrites'
// "not near the end" bound.
QByteArray Jpeg(const QList<QByteArray>& segments) {
    QByteArray out("\xFF\xD8", 2);
    for (const QByteArray& s : segments)
        out += s;
    // The filler 0x55 contains no 0xFF, so nothing in the scan data can be taken for a marker
    // before the end marker.
    return out + Segment(0xDB, QByteArray(67, '\x01')) + QByteArray("\xFF\xDA\x00\x02", 4) +
           QByteArray(80, '\x55') + QByteArray("\xFF\xD9", 2);
}

QByteArray ExifJpeg(const TExifFields& f) {
    return Jpeg({Segment(0xE1, QByteArray("Exif\0\0", 6) + Tiff(f))});
}

TMemoryStream StreamOf(const QByteArray& b) {
    return TMemoryStream(std::vector<uint8_t>(b.begin(), b.end()));
}

// Takes the whole buffer whatever the stream position is, so it can be called right after a write.
QByteArray BytesOf(const TMemoryStream& s) {
    return QByteArray(reinterpret_cast<const char*>(s.Memory()), qsizetype(s.Bytes().size()));
}

// Parses on construction and leaves the stream at its start, so the same stream can then go
// straight to a rewrite. A stream without EXIF leaves no object, and Tag then returns 0.
struct TReader {
    TimgData data{255};
    explicit TReader(TMemoryStream& s) {
        s.SetPosition(0);
        data.ReadJpegSections(s);
        s.SetPosition(0);
    }
    int32_t Tag(const char* name) { return TagValueAsInteger(data.ExifObj.get(), name); }
};

// Parses the bytes with a new reader, so the result shows what was stored and not what an earlier
// reader remembers.
int32_t TagOf(const QByteArray& jpeg, const char* name) {
    TMemoryStream s = StreamOf(jpeg);
    return TReader(s).Tag(name);
}

// A refusal is reported as false and must leave the stream as it was. That covers a value that is
// already stored as well as a stored value of 0 or 9, which is no orientation to replace.
TEST(ExifRewrite, OrientationIsWrittenInTheBlocksByteOrderAndOnlyWhenItReadsBack) {
    struct Case {
        const char* what;
        bool motorola;
        uint16_t stored;
        int32_t wanted;
        bool ok;
        QByteArray bytes; // expected at the value's place when written
    } cases[] = {
        {"Intel 1 to 6", false, 1, 6, true, QByteArray("\x06\x00", 2)},
        {"Motorola 1 to 6", true, 1, 6, true, QByteArray("\x00\x06", 2)},
        {"already stored", false, 6, 6, false, {}},
        {"stored 0", false, 0, 6, false, {}},
        {"stored 9", true, 9, 6, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TExifFields f;
        f.motorola = c.motorola;
        f.orientation = c.stored;
        const QByteArray before = ExifJpeg(f);
        TMemoryStream s = StreamOf(before);
        TReader r(s);
        EXPECT_EQ(r.data.SetOrientationInStream(s, c.wanted), c.ok);
        // The rewrite moves about in the stream and must return it to the start, on success and on
        // refusal alike.
        EXPECT_EQ(s.Position(), 0);
        const QByteArray after = BytesOf(s);
        if (!c.ok) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Finds the value from the reader's two recorded positions. In this layout it is byte 30:
        // 2 for the start marker, 4 for the segment header, 6 for the identifier and 18 into the
        // TIFF block.
        const int64_t p = r.data.ExifStreamPos + r.data.ExifObj->OrientationPos - 3;
        EXPECT_EQ(after.mid(qsizetype(p), 2), c.bytes);
        EXPECT_EQ(TagOf(after, "Orientation"), c.wanted);
        // Nothing but those two bytes changed.
        QByteArray patched = before;
        // Comparing the whole stream with a hand-patched copy also catches a write that strays
        // elsewhere or changes the size.
        patched.replace(qsizetype(p), 2, c.bytes);
        EXPECT_EQ(after, patched);
    }
}

TEST(ExifRewrite, AReaderUsedAgainTakesTheNewStreamsPositions) {
    TimgData reader;
    TMemoryStream first = StreamOf(ExifJpeg({}));
    reader.ReadJpegSections(first);
    // The second file's EXIF segment lies further in, behind a comment.
    const QByteArray second = Jpeg(
        {Segment(0xFE, QByteArray(40, 'c')), Segment(0xE1, QByteArray("Exif\0\0", 6) + Tiff({}))});
    TMemoryStream s = StreamOf(second);
    // Without the reset, the positions of the first stream could survive. The comment segment
    // moves the EXIF block 44 bytes further in, so the old position, byte 30, would now fall
    // inside the comment text.
    reader.Reset();
    reader.ReadJpegSections(s);
    EXPECT_TRUE(reader.SetOrientationInStream(s, 3));
    EXPECT_EQ(TagOf(BytesOf(s), "Orientation"), 3);
}

// The arguments after the stream are horizontal and vertical resolution, then width and height.
// The values differ from one another, so a swapped pair would show.
TEST(ExifRewrite, ResolutionFollowsTheUnitAndTakesTheImageSizeAlong) {
    struct Case {
        const char* what;
        bool motorola;
        uint16_t unit;
        uint16_t sizeType;
        bool ok;
    } cases[] = {
        {"inches, Intel, SHORT sizes", false, 2, 3, true},
        {"no unit (1) becomes inches, Motorola, LONG sizes", true, 1, 4, true},
        {"centimetres are left alone", false, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TExifFields f;
        f.motorola = c.motorola;
        f.unit = c.unit;
        // Both sizes get the same type here; a mixed pair is tested separately with the kept
        // segment.
        f.widthType = f.heightType = c.sizeType;
        const QByteArray before = ExifJpeg(f);
        TMemoryStream s = StreamOf(before);
        TReader r(s);
        EXPECT_EQ(r.data.SetResolutionInStream(s, 300, 150, 320, 240), c.ok);
        const QByteArray after = BytesOf(s);
        if (!c.ok) {
            // A refusal on the unit holds back the image size too, although the size does not
            // depend on the unit.
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(TagOf(after, "XResolution"), 300);
        EXPECT_EQ(TagOf(after, "YResolution"), 150);
        // Covers the row that starts with unit 1: the new resolution is stored together with a
        // unit of inches.
        EXPECT_EQ(TagOf(after, "ResolutionUnit"), 2);
        EXPECT_EQ(TagOf(after, "ExifImageWidth"), 320);
        EXPECT_EQ(TagOf(after, "ExifImageLength"), 240);
        // The orientation entry lies next to the rewritten ones in IFD0 and must come through
        // unchanged.
        EXPECT_EQ(TagOf(after, "Orientation"), 1);
    }
    // No resolution asked: success without a write to the resolution, the size still follows.
    TMemoryStream s = StreamOf(ExifJpeg({}));
    TReader r(s);
    // Zero means that no resolution is wanted. The stored 72 stays, while the width goes from 640
    // to 10.
    EXPECT_TRUE(r.data.SetResolutionInStream(s, 0, 0, 10, 20));
    EXPECT_EQ(TagOf(BytesOf(s), "XResolution"), 72);
    EXPECT_EQ(TagOf(BytesOf(s), "ExifImageWidth"), 10);
}

// These calls patch the segment held by the reader, not the stream it came from. The change
// becomes visible once WriteJpegHeader puts the kept segments out.
TEST(ExifRewrite, KeptSegmentPatchesGoIntoTheWrittenHeader) {
    TExifFields f;
    f.motorola = true;
    f.orientation = 6;
    TMemoryStream s = StreamOf(ExifJpeg(f));
    TReader r(s);
    TImageInfo& info = *r.data.ExifObj;
    info.WriteResolution(200, 100);
    info.WriteExifImageSize(480, 640);
    EXPECT_TRUE(info.WriteTagInteger("Orientation", 1));
    // An unknown name is reported as false, which tells a caller that nothing was patched.
    EXPECT_FALSE(info.WriteTagInteger("NoSuchTag", 1));
    // XResolution is RATIONAL (8 bytes): not an integer entry.
    EXPECT_FALSE(info.WriteTagInteger("XResolution", 1));
    TMemoryStream header;
    r.data.WriteJpegHeader(header);
    // The written header ends before the picture data, so a table and a scan are added to give the
    // reader a complete stream.
    const QByteArray written = BytesOf(header) + Segment(0xDB, QByteArray(67, '\x01')) +
                               QByteArray("\xFF\xDA\x00\x02", 4) + QByteArray(80, '\x55');
    EXPECT_EQ(TagOf(written, "Orientation"), 1);
    EXPECT_EQ(TagOf(written, "XResolution"), 200);
    EXPECT_EQ(TagOf(written, "YResolution"), 100);
    EXPECT_EQ(TagOf(written, "ExifImageWidth"), 480);
    EXPECT_EQ(TagOf(written, "ExifImageLength"), 640);

    // The same size as read, or a SHORT width with a LONG height, writes nothing.
    for (auto [wt, ht, w, h] : {std::tuple{3, 3, 640, 480}, std::tuple{3, 4, 10, 10}}) {
        TExifFields g;
        g.widthType = uint16_t(wt);
        g.heightType = uint16_t(ht);
        TMemoryStream gs = StreamOf(ExifJpeg(g));
        TReader gr(gs);
        // A copy taken before the call. ExifSegment is the number under which Section finds the
        // kept EXIF segment.
        const QByteArray kept = gr.data.Section(gr.data.ExifSegment)->Bytes;
        gr.data.ExifObj->WriteExifImageSize(w, h);
        EXPECT_EQ(gr.data.Section(gr.data.ExifSegment)->Bytes, kept);
    }
}

TEST(ExifRewrite, TransplantDropsTheEncodersLeadingSegmentsAndWritesTheKeptOnes) {
    // Stores 72 (0x48) in both directions, which sets it apart from the default segment with 300.
    const QByteArray jfif = Segment(0xE0, QByteArray("JFIF\0\x01\x01\x00\x00\x48\x00\x48\0\0", 14));
    const QByteArray exif = Segment(0xE1, QByteArray("Exif\0\0", 6) + Tiff({}));
    const QByteArray comment = Segment(0xFE, "made here");
    const QByteArray iptc = Segment(0xED, QByteArray("Photoshop 3.0\0", 14) + "8BIM");
    const QByteArray dqt = Segment(0xDB, QByteArray(67, '\x02'));
    const QByteArray rest = dqt + QByteArray("\xFF\xDA\x00\x02\x11\x22\xFF\xD9", 8);
    const QByteArray soi("\xFF\xD8", 2);
    // In the last row the comment is dropped and the APP0 behind it stays: once the comment check
    // has run, the APP0 check is not repeated.
    struct Case {
        const char* what;
        QByteArray encoded;
        QByteArray kept; // what follows the header
    } cases[] = {
        {"APP0 and APP1 dropped", soi + jfif + exif + rest, rest},
        {"a comment alone dropped", soi + comment + rest, rest},
        {"a quantisation table first: nothing dropped", soi + rest, rest},
        {"a comment before APP0 stays (the checks run in order)", soi + comment + jfif + rest,
         jfif + rest},
    };
    // A source with EXIF, ICC chunks, IPTC and a comment; and one with nothing.
    auto icc = [](int seq) {
        // The payload letter depends on the sequence number, b for chunk 1 and c for chunk 2, so
        // lost or exchanged chunks change the bytes.
        return Segment(0xE2, QByteArray("ICC_PROFILE\0", 12) + char(seq) + char(2) +
                                 QByteArray(20, char('a' + seq)));
    };
    const QByteArray source = Jpeg({jfif, exif, icc(1), icc(2), iptc, comment});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream src = StreamOf(source);
        TReader r(src);
        TMemoryStream encoded = StreamOf(c.encoded), out;
        ASSERT_TRUE(r.data.WriteExifJpegStream(encoded, out));
        EXPECT_EQ(out.Position(), 0);
        // The source's JFIF segment is absent here, because a source with EXIF is written with the
        // EXIF segment first. The other kept segments follow in source order.
        EXPECT_EQ(BytesOf(out), soi + exif + icc(1) + icc(2) + iptc + comment + c.kept);
    }
    // With colour management converting profiles, the chunks stay behind.
    {
        TMemoryStream src = StreamOf(source);
        TReader r(src);
        // Installing any converter is enough to switch the behaviour. The exchange hands back the
        // previous one, which must be restored because the variable is global and other tests
        // share it.
        const TConvertToSRGBProc old = EmbeddedProfileConverter.exchange(
            [](TIEBitmap&, const TIEICC&, TIOProgressRecord*) { return true; });
        TMemoryStream encoded = StreamOf(soi + rest), out;
        // EXPECT and not ASSERT, since leaving the test here would skip the line that restores the
        // converter.
        EXPECT_TRUE(r.data.WriteExifJpegStream(encoded, out));
        EmbeddedProfileConverter.store(old);
        EXPECT_EQ(BytesOf(out), soi + exif + iptc + comment + rest);
    }
    // Without EXIF: the source's JFIF segment, else the default 300 dpi one.
    const QByteArray defaultJfif("\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00",
                                 18);
    // The first source brings its own JFIF segment with 72; the second has only a comment and gets
    // the default, where 01 2C is 300 in both directions.
    for (auto [src, header] : {std::pair{Jpeg({jfif, comment}), jfif + comment},
                               std::pair{Jpeg({comment}), defaultJfif + comment}}) {
        TMemoryStream s = StreamOf(src);
        TReader r(s);
        // The encoder's stream has a JFIF segment too. It must be dropped in both cases, or the
        // result would carry two.
        TMemoryStream encoded = StreamOf(soi + jfif + rest), out;
        ASSERT_TRUE(r.data.WriteExifJpegStream(encoded, out));
        EXPECT_EQ(BytesOf(out), soi + header + rest);
    }
}

// A file that cannot be opened reads as empty, so comparing with known contents fails instead of
// passing by accident.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure too.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns 0 when the path cannot be examined. The number shows whether a name still leads to the
// same file or to a new one.
ino_t InodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(ExifRewrite, FileRewritesReplaceTheFileWholeOrKeepItByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    TExifFields f;
    // Starting without a unit lets the end of the test see the resolution rewrite change it to
    // inches.
    f.unit = 1;
    // Room for the write under the limit would be the file's size: the limit sits below it.
    const QByteArray original = ExifJpeg(f) + QByteArray(4000, '\0');
    ASSERT_TRUE(WriteFile(path, original));

    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "orientation" : "resolution");
        TimgData reader;
        ASSERT_TRUE(reader.ProcessFile(path));
        QString error;
        bool ok = false;
        {
            // The limit of 1024 bytes is below the 4000 bytes of padding alone, so writing the
            // complete file must fail. The inner scope lifts the limit before the file is read
            // back.
            test::TFileSizeLimit limit(1024);
            ok = kind == 0 ? reader.SetOrientationInFile(path, 3, &error)
                           : reader.SetResolutionInFile(path, 240, 240, 0, 0, &error);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadFile(path), original);
        // Hidden files are counted as well, so a temporary file left behind by the failed write
        // would be noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Held open, the old file's inode cannot be handed to the new one.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const ino_t before = InodeOf(path);
    TimgData reader;
    ASSERT_TRUE(reader.ProcessFile(path));
    // Both rewrites use the positions from one parse. That works because the first replaces values
    // in place and keeps the size, so nothing has moved when the second runs.
    EXPECT_TRUE(reader.SetOrientationInFile(path, 8));
    EXPECT_TRUE(reader.SetResolutionInFile(path, 240, 120, 0, 0));
    EXPECT_NE(InodeOf(path), before) << "a new file took the name";
    const QByteArray after = ReadFile(path);
    // The padding behind the picture must survive as well, so the whole file is carried over and
    // not just the part up to the end marker.
    EXPECT_EQ(after.size(), original.size());
    EXPECT_EQ(TagOf(after, "Orientation"), 8);
    EXPECT_EQ(TagOf(after, "XResolution"), 240);
    EXPECT_EQ(TagOf(after, "YResolution"), 120);
    EXPECT_EQ(TagOf(after, "ResolutionUnit"), 2);
    // A missing file is a clear failure.
    QString error;
    // The reader still holds the data of the other photo, so the failure has to come from opening
    // the path.
    EXPECT_FALSE(reader.SetOrientationInFile(dir.filePath(QStringLiteral("none.jpg")), 1, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(ExifRewrite, CameraFileKeepsEveryTagButTheChangedOnes) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        << "exiftool (libimage-exiftool-perl) is needed";
    const QString source =
        test::CorpusDir() +
        QStringLiteral("/jpeg-exif/metadata-extractor/FujiFilm_FinePixS1Pro_1.jpg");
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    // Works on a copy, because the rewrites below replace the file they are given.
    ASSERT_TRUE(WriteFile(photo, ReadFile(source)));
    const QStringList tags = test::ExifToolTags(photo);
    // Guards the comparisons that follow: two empty tag lists would also show no difference.
    ASSERT_GT(tags.size(), 100);
    for (const char* group : {"[GPS]", "[ICC_Profile]", "[IPTC]", "[XMP-", "[IFD1]"})
        EXPECT_TRUE(tags.join(QLatin1Char(10)).contains(QLatin1String(group))) << group;

    // In place: only the orientation changes.
    TimgData reader;
    ASSERT_TRUE(reader.ProcessFile(photo));
    ASSERT_TRUE(reader.SetOrientationInFile(photo, 6));
    QStringList turned = test::ExifToolTags(photo);
    EXPECT_TRUE(turned.contains(QStringLiteral("[IFD0] Orientation : 6")));
    // The orientation lines are taken out of both lists, so any remaining difference is a tag the
    // rewrite should have left alone.
    EXPECT_EQ(test::TagDifference(test::TagsWithout(tags, {QStringLiteral(" Orientation ")}),
                                  test::TagsWithout(turned, {QStringLiteral(" Orientation ")})),
              "");

    // A new picture behind the kept header, as a save does: the metadata stays, the size and
    // orientation follow the new picture.
    ASSERT_TRUE(reader.ProcessFile(photo));
    // Small enough that the colour ramps fit a byte: 95 * 2 = 190 and 63 * 3 = 189.
    TIEBitmap picture(96, 64, ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x)
            picture.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 2), uint8_t(y * 3), 90};
    TMemoryStream encoded;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    // The progress record holds only a pointer, so the flag must outlive the encoding.
    progress.Aborting = &abort;
    WriteJpegStream(encoded, picture, params, progress);
    // The patches must come before the file is written, because the kept segment goes out as it
    // stands at that moment. Orientation returns to 1 since the new picture is not turned.
    reader.ExifObj->WriteResolution(150, 150);
    reader.ExifObj->WriteExifImageSize(96, 64);
    ASSERT_TRUE(reader.ExifObj->WriteTagInteger("Orientation", 1));
    const QString saved = dir.filePath(QStringLiteral("saved.jpg"));
    QString error;
    ASSERT_TRUE(reader.WriteExifJpegFile(encoded, saved, &error)) << error.toStdString();
    const QStringList out = test::ExifToolTags(saved);
    EXPECT_TRUE(out.contains(QStringLiteral("[IFD0] Orientation : 1")));
    EXPECT_TRUE(out.contains(QStringLiteral("[ExifIFD] ExifImageWidth : 96")));
    EXPECT_TRUE(out.contains(QStringLiteral("[ExifIFD] ExifImageHeight : 64")));
    EXPECT_TRUE(out.contains(QStringLiteral("[IFD0] XResolution : 150")));
    // Names are as narrow as the change allows. With the [IFD0] prefix, the thumbnail's own
    // resolution in IFD1 is still compared.
    const QStringList changed = {
        QStringLiteral(" Orientation "), QStringLiteral("ExifImageWidth"),
        QStringLiteral("ExifImageHeight"), QStringLiteral("[IFD0] XResolution"),
        QStringLiteral("[IFD0] YResolution"),
        // the new picture's own coding, and where the thumbnail now
        // lies in the file (the JFIF segment before it is gone)
        QStringLiteral("[JFIF]"), QStringLiteral("[Adobe]"), QStringLiteral("ThumbnailOffset")};
    EXPECT_EQ(
        test::TagDifference(test::TagsWithout(turned, changed), test::TagsWithout(out, changed)),
        "");
    // The file decodes with an independent decoder to the new picture's size.
    QByteArray identify;
    ASSERT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("djpeg")),
                              {QStringLiteral("-pnm"), saved}, &identify));
    // The decoder's header gives colour pixels, 96 by 64, with a maximum of 255, which confirms
    // that the transplanted header left the picture decodable.
    EXPECT_TRUE(identify.startsWith("P6\n96 64\n255\n"));
}

} // namespace
} // namespace orbipix
