#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "common/systemhelpers.h"
#include "imaging/exif/exifblock.h"
#include "imaging/exif/exifvalues.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

QString Corpus(const char* path) {
    return test::CorpusDir() + QLatin1Char('/') + QLatin1String(path);
}

QDateTime Taken(const QString& name) {
    return WallClockOf(GetDateTaken(name));
}

// A copy of a corpus file under another name, with a known file time.
QString CopyAs(const QTemporaryDir& dir, const char* source, const char* name) {
    const QString target = dir.filePath(QString::fromUtf8(name));
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(Corpus(source), target));
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    SetFileModifiedTime(target, DateTimeOf(QDate(2001, 2, 3), QTime(4, 5, 6)));
    return target;
}

TEST(DateTaken, ExifDateWhereTheFormatCarriesOneElseTheFileTime) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const QDateTime fileTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    struct Case {
        const char* source;
        const char* name;
        QDateTime taken;
    } cases[] = {
        // DateTimeOriginal of a JPEG, read by the EXIF reader.
        {"jpeg-exif/exiftool/GPS.jpg", "a.jpg", QDateTime(QDate(2002, 7, 13), QTime(15, 58, 28))},
        {"jpeg-exif/exiftool/Canon.jpg", "b.JPEG", QDateTime(QDate(2003, 12, 4), QTime(6, 46, 52))},
        // The EXIF block inside a HEIF file, found by its signature.
        {"heic/metadata-extractor/IMG_2927.HEIC", "c.heic",
         QDateTime(QDate(2020, 5, 4), QTime(18, 39, 11))},
        // A JPEG named as a camera RAW file: its TIFF header is searched.
        {"jpeg-exif/exiftool/Canon.jpg", "d.CR2", QDateTime(QDate(2003, 12, 4), QTime(6, 46, 52))},
        // Formats that carry no date here, and a JPEG without EXIF: the file time.
        {"png/pngsuite/basn2c08.png", "e.png", fileTime},
        {"jpeg-exif/exiftool/Canon.jpg", "f.bmp", fileTime},
        {"jpeg/libgdiplus/test.jpg", "g.jpg", fileTime},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Taken(CopyAs(dir, c.source, c.name)), c.taken) << c.name;
    EXPECT_EQ(GetDateTaken(dir.filePath(QStringLiteral("missing.tif"))) > 0, true);
}

TEST(DateTaken, TiffHeaderSearches) {
    const QByteArray tiff("II\x2A\0\x08\0\0\0\x01\0", 10);
    {
        TMemoryStream s(std::vector<uint8_t>(tiff.begin(), tiff.end()));
        EXPECT_EQ(IEFindTIFFHeader(s), 0);
        EXPECT_EQ(s.Position(), 0);
    }
    {
        // A first directory beyond the stream is no header.
        const QByteArray far("MM\0\x2A\0\0\x10\0junk", 12);
        TMemoryStream s(std::vector<uint8_t>(far.begin(), far.end()));
        EXPECT_EQ(IEFindTIFFHeader(s), -1);
    }
    {
        // An "Exif" signature across the 128 KB block boundary is still seen.
        std::vector<uint8_t> bytes(131072 - 2, 'x');
        const QByteArray tail = QByteArray("Exif\0\0", 6) + tiff + QByteArray(8, 0);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        TMemoryStream s(std::move(bytes));
        EXPECT_EQ(IEFindExifTIFF(s), 131072 - 2 + 6);
        EXPECT_EQ(s.Position(), 0);
    }
}

} // namespace
} // namespace orbipix
