// EXIF blocks built from the parameters: read back by our own reader and by exiftool, in JPEG
// and TIFF files; the searches for TIFF structures in streams; the copy between parameters.
#include <cmath>
#include <cstring>
#include <map>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

// A thumbnail whose left half is dark and right half light, so a turn shows.
std::shared_ptr<TIEBitmap> Thumbnail(int32_t w, int32_t h) {
    auto b = std::make_shared<TIEBitmap>(w, h, ie24RGB);
    // The split lies at w / 2, so a 40 pixel wide thumbnail has the dark grey in columns 0 to 19
    // and the light grey in columns 20 to 39. ExpectSameThumbnail probes one column well inside
    // each half.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            *b->GetPixel24Address(x, y) = x < w / 2 ? TRGB{20, 20, 20} : TRGB{230, 230, 230};
    return b;
}

// Fills one value of each kind a block has to carry: plain texts, fractions, a negative fraction,
// small integers, UTF-16 texts, GPS triples and a thumbnail. The tests below compare against these
// literals, so a change here has to be repeated in their expected values.
void FillExif(TIOParamsVals& p) {
    p.EXIF_HasEXIFData = true;
    p.SetExifOrientation(6);
    p.SetDpiX(300);
    p.SetDpiY(72);
    // Written straight to the field after SetDpiY, so the EXIF value is the fractional 72.5 while
    // DpiY stays at 72. The copy test relies on that difference.
    p.EXIF_YResolution = 72.5;
    p.EXIF_ResolutionUnit = 2;
    p.EXIF_Make = "Acme";
    p.EXIF_Model = "Model 7";
    p.EXIF_DateTime = "2024:05:06 07:08:09";
    p.EXIF_DateTimeOriginal = "2024:05:06 07:08:10";
    p.EXIF_DateTimeDigitized = "2024:05:06 07:08:11";
    p.EXIF_ExifVersion = "0230";
    p.EXIF_ExposureTime = 0.004;
    p.EXIF_FNumber = 2.8;
    // A negative value, so it survives only if it is written and read as a signed fraction.
    p.EXIF_ExposureBiasValue = -0.7;
    p.SetExifISOSpeedRating(0, 400);
    p.EXIF_Flash = 16;
    // Letters outside ASCII, so the comment has to travel as Unicode to come back unchanged.
    p.EXIF_UserComment = QStringLiteral("Grüße");
    p.EXIF_XPTitle = QStringLiteral("Title");
    p.EXIF_GPSVersionID = "2.2.0.0";
    p.EXIF_GPSLatitudeRef = "N";
    p.EXIF_GPSLatitudeDegrees = 48;
    p.EXIF_GPSLatitudeMinutes = 51;
    p.EXIF_GPSLatitudeSeconds = 29.5;
    p.EXIF_GPSLongitudeRef = "W";
    p.EXIF_GPSLongitudeDegrees = 2;
    p.EXIF_GPSLongitudeMinutes = 17;
    p.EXIF_GPSLongitudeSeconds = 40.25;
    p.EXIF_GPSAltitudeRef = "1";
    p.EXIF_GPSAltitude = 12.5;
    p.EXIF_GPSTimeStampHour = 7;
    p.EXIF_GPSTimeStampMinute = 8;
    p.EXIF_GPSTimeStampSecond = 9;
    p.EXIF_GPSDateStamp = "2024:05:06";
    p.EXIF_GPSMapDatum = "WGS-84";
    p.EXIF_Bitmap = Thumbnail(40, 30);
}

// Takes the source as `a` and the values read back as `b`. Fractions are stored as pairs of
// integers, so values such as 0.004 or 2.8 are compared within 1e-9; 300 and 72.5 are exact in
// binary and are compared as doubles. The thumbnail is left to ExpectSameThumbnail, because a copy
// may keep another one.
void ExpectSameExif(const TIOParamsVals& a, const TIOParamsVals& b) {
    EXPECT_TRUE(b.EXIF_HasEXIFData);
    EXPECT_EQ(b.EXIF_Orientation, a.EXIF_Orientation);
    EXPECT_DOUBLE_EQ(b.EXIF_XResolution, a.EXIF_XResolution);
    EXPECT_DOUBLE_EQ(b.EXIF_YResolution, a.EXIF_YResolution);
    EXPECT_EQ(b.EXIF_Make, a.EXIF_Make);
    EXPECT_EQ(b.EXIF_Model, a.EXIF_Model);
    EXPECT_EQ(b.EXIF_DateTime, a.EXIF_DateTime);
    EXPECT_EQ(b.EXIF_DateTimeOriginal, a.EXIF_DateTimeOriginal);
    EXPECT_EQ(b.EXIF_DateTimeDigitized, a.EXIF_DateTimeDigitized);
    EXPECT_EQ(b.EXIF_ExifVersion, a.EXIF_ExifVersion);
    EXPECT_NEAR(b.EXIF_ExposureTime, a.EXIF_ExposureTime, 1e-9);
    EXPECT_NEAR(b.EXIF_FNumber, a.EXIF_FNumber, 1e-9);
    EXPECT_NEAR(b.EXIF_ExposureBiasValue, a.EXIF_ExposureBiasValue, 1e-9);
    EXPECT_EQ(b.GetExifISOSpeedRating(0), a.GetExifISOSpeedRating(0));
    EXPECT_EQ(b.EXIF_Flash, a.EXIF_Flash);
    EXPECT_EQ(b.EXIF_UserComment, a.EXIF_UserComment);
    EXPECT_EQ(b.EXIF_XPTitle, a.EXIF_XPTitle);
    EXPECT_EQ(b.EXIF_GPSVersionID, a.EXIF_GPSVersionID);
    EXPECT_EQ(b.EXIF_GPSLatitudeRef, a.EXIF_GPSLatitudeRef);
    EXPECT_NEAR(b.EXIF_GPSLatitudeSeconds, a.EXIF_GPSLatitudeSeconds, 1e-9);
    EXPECT_EQ(b.EXIF_GPSLongitudeRef, a.EXIF_GPSLongitudeRef);
    EXPECT_NEAR(b.EXIF_GPSLongitudeSeconds, a.EXIF_GPSLongitudeSeconds, 1e-9);
    EXPECT_EQ(b.EXIF_GPSAltitudeRef, a.EXIF_GPSAltitudeRef);
    EXPECT_NEAR(b.EXIF_GPSAltitude, a.EXIF_GPSAltitude, 1e-9);
    EXPECT_NEAR(b.EXIF_GPSTimeStampSecond, a.EXIF_GPSTimeStampSecond, 1e-9);
    EXPECT_EQ(b.EXIF_GPSDateStamp, a.EXIF_GPSDateStamp);
    EXPECT_EQ(b.EXIF_GPSMapDatum, a.EXIF_GPSMapDatum);
}

// The thumbnail read back: the size and the dark left half of the original.
void ExpectSameThumbnail(const TIOParamsVals& p) {
    // The ASSERT macros leave only this helper, not the calling test; here they keep the pointer
    // from being dereferenced when no thumbnail came back.
    ASSERT_TRUE(p.EXIF_Bitmap);
    TIEBitmap& t = *p.EXIF_Bitmap;
    ASSERT_EQ(t.Width(), 40);
    ASSERT_EQ(t.Height(), 30);
    // The halves were painted with 20 and 230. The limits 60 and 190 leave 40 levels on either
    // side for changes made by lossy compression, yet a mirrored or turned thumbnail still fails.
    EXPECT_LT(t.GetPixelRGB(5, 15).g, 60);
    EXPECT_GT(t.GetPixelRGB(34, 15).g, 190);
}

TEST(ExifBlock, BuiltBlockReadsBackWithTheSameValues) {
    TIOParamsVals source;
    FillExif(source);
    const QByteArray block = IESaveExifToAPP1(source);
    ASSERT_GT(block.size(), 6);
    // The lengths are given because the texts contain zero bytes, at which a plain C string would
    // end. The six byte identifier comes first, then the TIFF header: "II" for little-endian and
    // the number 42 in two bytes.
    EXPECT_EQ(block.left(6), QByteArray("Exif\0\0", 6));
    EXPECT_EQ(block.mid(6, 4), QByteArray("II\x2a\0", 4));

    TIOParamsVals back;
    ASSERT_TRUE(IELoadExifFromAPP1(block.constData(), block.size(), back));
    ExpectSameExif(source, back);
    // The resolution setters keep the DPI in step.
    EXPECT_EQ(back.DpiX, 300);
    ExpectSameThumbnail(back);
}

// Gives an empty string when exiftool is not on the search path, which the test below turns into a
// failure rather than a skip.
QString ExifTool() {
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

// exiftool -n of a file: "Group:Name" to value.
std::map<QString, QString> ExifToolTags(const QString& path) {
    QByteArray out;
    // The options ask for raw numbers (-n), bare tag names (-S), repeated tags as well (-a) and
    // the exact directory as the group (-G1). An EXPECT is used since an ASSERT cannot stand in a
    // function that returns a value; if the tool fails, the tags expected later are simply
    // missing.
    EXPECT_TRUE(test::RunTool(ExifTool(),
                              {QStringLiteral("-n"), QStringLiteral("-S"), QStringLiteral("-a"),
                               QStringLiteral("-G1"), path},
                              &out));
    std::map<QString, QString> tags;
    for (const QByteArray& line : out.split('\n')) {
        // For "[IFD0] Make: Acme", close is 5 and colon is 11, which gives the key "IFD0:Make" and
        // the value "Acme". The first ": " is taken, so colons inside a value, as in dates and
        // times, stay untouched. If a tag occurs twice in the same group, the last one wins.
        const qsizetype close = line.indexOf("] ");
        const qsizetype colon = line.indexOf(": ");
        if (line.startsWith('[') && close > 0 && colon > close)
            tags[QString::fromUtf8(line.mid(1, close - 1) + ':' +
                                   line.mid(close + 2, colon - close - 2))] =
                QString::fromUtf8(line.mid(colon + 2));
    }
    return tags;
}

TEST(ExifBlock, ExifToolReadsTheValuesInJpegAndTiffFiles) {
    ASSERT_FALSE(ExifTool().isEmpty()) << "exiftool is needed as the witness";
    QTemporaryDir dir;
    // The two names differ only in their extension, and nothing else here tells SaveToFile which
    // format to write. In the JPEG the fields sit in an APP1 segment, in the TIFF they belong to
    // the file's own directories, so both ways of writing are covered.
    for (const char* name : {"e.jpg", "e.tif"}) {
        TIEBitmap image(64, 48, ie24RGB);
        image.Fill(0x406080);
        auto io = TImagoIO::CreateForBitmap(&image);
        FillExif(io->IOParams());
        const QString path = dir.filePath(QString::fromLatin1(name));
        io->SaveToFile(path);
        ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        std::map<QString, QString> t = ExifToolTags(path);
        // Looking up a missing key in the map adds an empty string. That makes this line pass when
        // exiftool has no warning, and makes the lines below fail when a tag is absent.
        EXPECT_EQ(t[QStringLiteral("ExifTool:Warning")], QString()) << name;
        EXPECT_EQ(t[QStringLiteral("IFD0:Orientation")], QStringLiteral("6")) << name;
        // FillExif sets this only through SetDpiX(300), so the line also shows that the setter
        // reaches the EXIF field.
        EXPECT_EQ(t[QStringLiteral("IFD0:XResolution")], QStringLiteral("300")) << name;
        EXPECT_EQ(t[QStringLiteral("IFD0:YResolution")], QStringLiteral("72.5")) << name;
        EXPECT_EQ(t[QStringLiteral("IFD0:ResolutionUnit")], QStringLiteral("2")) << name;
        EXPECT_EQ(t[QStringLiteral("IFD0:Make")], QStringLiteral("Acme")) << name;
        EXPECT_EQ(t[QStringLiteral("IFD0:ModifyDate")], QStringLiteral("2024:05:06 07:08:09"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:DateTimeOriginal")],
                  QStringLiteral("2024:05:06 07:08:10"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:CreateDate")], QStringLiteral("2024:05:06 07:08:11"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:ExifVersion")], QStringLiteral("0230"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:ExposureCompensation")], QStringLiteral("-0.7"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:ISO")], QStringLiteral("400"));
        EXPECT_EQ(t[QStringLiteral("ExifIFD:UserComment")], QStringLiteral("Grüße"));
        EXPECT_EQ(t[QStringLiteral("IFD0:XPTitle")], QStringLiteral("Title"));
        // FillExif does not set the width; saving has to supply it from the 64 pixel wide image.
        EXPECT_EQ(t[QStringLiteral("ExifIFD:ExifImageWidth")], QStringLiteral("64"));
        EXPECT_EQ(t[QStringLiteral("GPS:GPSVersionID")], QStringLiteral("2 2 0 0"));
        EXPECT_EQ(t[QStringLiteral("GPS:GPSLatitudeRef")], QStringLiteral("N"));
        // Degrees, minutes and seconds joined to one number: 48 + 51/60 + 29.5/3600 is about
        // 48.858194. A mistake in any of the three parts shows here.
        EXPECT_NEAR(t[QStringLiteral("Composite:GPSLatitude")].toDouble(),
                    48 + 51 / 60.0 + 29.5 / 3600, 1e-9);
        // The composite values, signed by their references (west, below sea level).
        EXPECT_NEAR(t[QStringLiteral("Composite:GPSLongitude")].toDouble(),
                    -(2 + 17 / 60.0 + 40.25 / 3600), 1e-9);
        EXPECT_EQ(t[QStringLiteral("GPS:GPSAltitudeRef")], QStringLiteral("1"));
        EXPECT_EQ(t[QStringLiteral("Composite:GPSAltitude")], QStringLiteral("-12.5"));
        EXPECT_EQ(t[QStringLiteral("GPS:GPSTimeStamp")], QStringLiteral("07:08:09"));
        EXPECT_EQ(t[QStringLiteral("GPS:GPSDateStamp")], QStringLiteral("2024:05:06"));

        // And through our own reader, thumbnail and all for the JPEG.
        TIEBitmap back;
        auto reader = TImagoIO::CreateForBitmap(&back);
        reader->LoadFromFile(path);
        ASSERT_FALSE(reader->AbortFlag());
        EXPECT_EQ(reader->IOParams().EXIF_Orientation, 6);
        EXPECT_EQ(reader->IOParams().EXIF_DateTimeOriginal, QByteArray("2024:05:06 07:08:10"));
        EXPECT_EQ(reader->IOParams().EXIF_GPSLongitudeRef, QByteArray("W"));
        if (QByteArray(name).endsWith(".jpg")) {
            EXPECT_GT(t[QStringLiteral("IFD1:ThumbnailLength")].toInt(), 0);
            EXPECT_EQ(back.Width(), 64);
            TIOParamsVals thumb;
            const TIEMarkerList& m = reader->IOParams().JPEG_MarkerList;
            // The index is negative when there is no such marker, so it is checked before it is
            // used to fetch the data. The segment is then parsed into fresh parameters, which
            // shows that the thumbnail comes from the bytes kept in the marker list.
            const int app1 = m.IndexOf(kJpegAPP1);
            ASSERT_GE(app1, 0);
            ASSERT_TRUE(IELoadExifFromAPP1(m.GetMarkerData(app1), m.GetMarkerLength(app1), thumb));
            ExpectSameThumbnail(thumb);
        }
    }
}

// Loads the same file twice with one reader. At first the bitmap receives the 64 pixel wide
// picture and the thumbnail is found only in the parameters; with the thumbnail flag set, the
// bitmap itself receives the 40 x 30 thumbnail.
TEST(ExifBlock, JpegLoadDeliversTheThumbnailWhenAsked) {
    QTemporaryDir dir;
    TIEBitmap image(64, 48, ie24RGB);
    image.Fill(0x406080);
    auto io = TImagoIO::CreateForBitmap(&image);
    FillExif(io->IOParams());
    const QString path = dir.filePath(QStringLiteral("t.jpg"));
    io->SaveToFileJpeg(path);
    ASSERT_FALSE(io->AbortFlag());

    TIEBitmap back;
    auto reader = TImagoIO::CreateForBitmap(&back);
    reader->LoadFromFileJpeg(path);
    ASSERT_FALSE(reader->AbortFlag());
    EXPECT_EQ(back.Width(), 64);
    ExpectSameThumbnail(reader->IOParams());
    // Has to be set before the load, because it decides which picture that load delivers.
    reader->IOParams().SetGetThumbnail(true);
    reader->LoadFromFileJpeg(path);
    ASSERT_FALSE(reader->AbortFlag());
    EXPECT_EQ(back.Width(), 40);
    EXPECT_EQ(back.Height(), 30);
}

TEST(ExifBlock, JpegSavePutsTheFieldsInOrder) {
    struct Case {
        QByteArray version;
        int32_t orientation;
        QByteArray versionWritten;
        int32_t orientationWritten;
    };
    // Orientations outside 1 to 8 are written as 1, so 0 and 9 change while 3 and 8 stay. An empty
    // version, one that is no number and "0009" become "0210", whereas "0010" is kept, which puts
    // the limit between 9 and 10.
    const Case cases[] = {
        {"", 0, "0210", 1},     {"abc", 9, "0210", 1},  {"0009", 3, "0210", 3},
        {"0230", 8, "0230", 8}, {"0010", 1, "0010", 1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        TIEBitmap image(16, 16, ie8g);
        image.Fill(100);
        auto io = TImagoIO::CreateForBitmap(&image);
        io->IOParams().EXIF_HasEXIFData = true;
        io->IOParams().EXIF_ExifVersion = c.version;
        io->IOParams().SetExifOrientation(c.orientation);
        const QString path = dir.filePath(QStringLiteral("v.jpg"));
        io->SaveToFileJpeg(path);
        ASSERT_FALSE(io->AbortFlag());
        TIEBitmap back;
        auto reader = TImagoIO::CreateForBitmap(&back);
        reader->LoadFromFileJpeg(path);
        EXPECT_EQ(reader->IOParams().EXIF_ExifVersion, c.versionWritten) << c.version.data();
        EXPECT_EQ(reader->IOParams().EXIF_Orientation, c.orientationWritten);
        // Never set by this test: the save takes it from the image.
        EXPECT_EQ(reader->IOParams().EXIF_ExifImageWidth, 16);
    }
}

// A JPEG segment states its length in 16 bits, the two length bytes included, so it holds at most
// 65533 bytes of data. A longer block is expected to be left out as a whole while the picture is
// still saved.
TEST(ExifBlock, BlocksTooLongForOneSegmentNeverBreakTheJpeg) {
    QTemporaryDir dir;
    TIEBitmap image(16, 16, ie24RGB);
    image.Fill(0x102030);
    auto io = TImagoIO::CreateForBitmap(&image);
    FillExif(io->IOParams());
    // 40,000 UTF-16 characters: 80,000 bytes, more than a segment holds.
    io->IOParams().EXIF_UserComment = QString(40000, QLatin1Char('x'));
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    io->SaveToFileJpeg(path);
    ASSERT_FALSE(io->AbortFlag());
    // A second decoder has to deliver all 16 x 16 pixels at four bytes each, 1024 bytes, so the
    // file is readable by more than our own reader.
    EXPECT_EQ(test::ImageMagickRGBA(path).size(), size_t(16 * 16 * 4));
    TIEBitmap back;
    auto reader = TImagoIO::CreateForBitmap(&back);
    reader->LoadFromFileJpeg(path);
    EXPECT_FALSE(reader->AbortFlag());
    EXPECT_FALSE(reader->IOParams().EXIF_HasEXIFData);

    // Without the comment the block fits again, thumbnail included.
    io->IOParams().EXIF_UserComment = QStringLiteral("short");
    io->SaveToFileJpeg(path);
    // The same reader is used again, so this load also has to replace the state left by the file
    // without EXIF.
    reader->LoadFromFileJpeg(path);
    EXPECT_EQ(reader->IOParams().EXIF_UserComment, QStringLiteral("short"));
}

TEST(ExifBlock, LoadRefusesWhatIsNoBlock) {
    // In turn: the identifier with nothing after it; a directory offset of 65535 in a block of 14
    // bytes; a sound TIFF header behind the wrong identifier; and no data at all.
    const QByteArray cases[] = {
        QByteArray("Exif\0\0", 6),
        QByteArray("Exif\0\0II\x2a\0\xff\xff\0\0", 14),
        QByteArray("JFIF\0\0II\x2a\0\x08\0\0\0\0\0", 16),
        QByteArray(),
    };
    for (const QByteArray& c : cases) {
        TIOParamsVals p;
        EXPECT_FALSE(IELoadExifFromAPP1(c.constData(), c.size(), p)) << c.toHex().data();
        // A refused block must also leave the flag off, or callers would take the empty fields for
        // real EXIF.
        EXPECT_FALSE(p.EXIF_HasEXIFData);
    }
}

TEST(ExifBlock, FindTiffHeader) {
    struct Case {
        QByteArray bytes;
        int64_t start;
        int64_t found;
    };
    // The result counts from the position where the search starts, not from the start of the
    // stream: the raw-camera case starts at 2 and is found at 0. The second case points to a
    // directory at 4096 in a stream of 12 bytes, so its header does not count.
    const Case cases[] = {
        {QByteArray("II\x2a\0\x08\0\0\0\0\0\0\0", 12), 0, 0},
        {QByteArray("MM\0\x2a\0\0\x10\0\0\0\0\0", 12), 0, -1}, // directory beyond the stream
        {QByteArray("junkjunkMM\0\x2a\0\0\0\x08\0\0\0\0", 20), 0, 8},
        {QByteArray("xxII\x52\x4f\x08\0\0\0\0\0\0\0", 14), 2, 0}, // a raw-camera magic
        {QByteArray("II\x2b\0\x08\0\0\0\0\0\0\0", 12), 0, -1},    // magic 43
    };
    for (const Case& c : cases) {
        TMemoryStream s{std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())};
        s.SetPosition(c.start);
        EXPECT_EQ(IEFindTIFFHeader(s), c.found) << c.bytes.toHex().data();
        // The search must put the stream back where it was, whether or not it found a header.
        EXPECT_EQ(s.Position(), c.start);
    }
}

TEST(ExifBlock, FindExifTiffAcrossABlockBoundary) {
    TIOParamsVals p;
    FillExif(p);
    const QByteArray block = IESaveExifToAPP1(p, false);
    // "Exif" starts 3 bytes before the 128 KB boundary.
    std::vector<uint8_t> bytes(131072 - 3, 0x20);
    // With this start, "Exi" ends one 128 KB block and "f" opens the next, so a search that looks
    // at each block by itself would miss the word.
    bytes.insert(bytes.end(), block.begin(), block.end());
    bytes.resize(bytes.size() + 1000, 0x20);
    TMemoryStream s{std::move(bytes)};
    // The result is the position of the TIFF header, 131075, six bytes past the start of the
    // identifier.
    EXPECT_EQ(IEFindExifTIFF(s), 131072 - 3 + 6);
    EXPECT_EQ(s.Position(), 0);

    // Read from there: the EXIF fields of the structure.
    s.SetPosition(131072 - 3 + 6);
    TIOParamsVals back;
    ASSERT_TRUE(IEReadExifFromTIFF(s, back, false));
    // The position is restored after reading; IEReadExifDates below depends on it, as it starts
    // from the same place without another seek.
    EXPECT_EQ(s.Position(), 131072 - 3 + 6);
    EXPECT_EQ(back.EXIF_Make, QByteArray("Acme"));
    EXPECT_EQ(back.EXIF_Orientation, 6);
    EXPECT_EQ(back.EXIF_DateTimeOriginal, p.EXIF_DateTimeOriginal);
    TIOParamsVals dates;
    ASSERT_TRUE(IEReadExifDates(s, dates));
    EXPECT_EQ(dates.EXIF_DateTime, p.EXIF_DateTime);
    EXPECT_EQ(dates.EXIF_DateTimeDigitized, p.EXIF_DateTimeDigitized);

    // 300,000 bytes are more than two blocks of 131072, so the search has to go through several
    // blocks and still end with -1.
    TMemoryStream none{std::vector<uint8_t>(300000, 0x20)};
    EXPECT_EQ(IEFindExifTIFF(none), -1);
}

TEST(ExifBlock, CopyTakesTheDescriptionFromTheTiffFieldAndKeepsTheThumbnail) {
    TIOParamsVals source, dest;
    FillExif(source);
    source.TIFF_ImageDescription = "from the page";
    source.EXIF_ImageDescription = "not this";
    const std::shared_ptr<TIEBitmap> own = Thumbnail(8, 8);
    dest.EXIF_Bitmap = own;
    // The copy prefers the TIFF description to the EXIF one, and leaves the destination's
    // thumbnail alone: the pointer compared below must still be the 8 x 8 bitmap.
    IECopyExifParams(source, dest);
    EXPECT_EQ(dest.EXIF_ImageDescription, QByteArray("from the page"));
    EXPECT_EQ(dest.EXIF_Bitmap, own);
    EXPECT_EQ(dest.DpiX, 300);
    EXPECT_EQ(dest.DpiY, 72);
    EXPECT_EQ(dest.TIFF_Orientation, 6);
    dest.TIFF_ImageDescription = source.EXIF_ImageDescription = source.TIFF_ImageDescription;
    dest.EXIF_Bitmap = source.EXIF_Bitmap;
    ExpectSameExif(source, dest);
}

TEST(ExifBlock, StrToFloatTakesEitherSeparator) {
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(QStringLiteral("1,5"), 0), 1.5);
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(QStringLiteral("1.5"), 0), 1.5);
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(QStringLiteral(" -2 "), 0), -2);
    // Two separators make no number, so the fallback is returned. The fallback is 7 here and 0
    // above, so that it cannot be mistaken for a parsed value.
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(QStringLiteral("1,5,2"), 7), 7);
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(QStringLiteral("abc"), 7), 7);
}

} // namespace
} // namespace orbipix
