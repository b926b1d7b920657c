// The EXIF blocks of the corpus JPEG files read through the TIFF directory code, against
// ImageMagick's reading of the same fields.
#include <QDirIterator>

#include <gtest/gtest.h>

#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/io/core/imagoio_params.h"
#include "iotestsupport.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// The TIFF structure of the first APP1 "Exif" segment, empty when there is none.
QByteArray ExifBlock(const std::vector<uint8_t>& jpeg) {
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            break;
        const uint8_t* body = jpeg.data() + at + 4;
        if (marker == 0xE1 && length >= 8 && std::memcmp(body, "Exif\0\0", 6) == 0)
            return QByteArray(reinterpret_cast<const char*>(body + 6), qsizetype(length - 8));
        at += 2 + length;
    }
    return {};
}

TEST(TiffExifBlocks, CorpusJpegsAgreeWithTheWitness) {
    const QString root = test::CorpusDir() + QStringLiteral("/jpeg-exif");
    ASSERT_TRUE(QDir(root).exists()) << "the corpus is missing: " << root.toStdString();
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is missing (witness)";
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    int blocks = 0, compared = 0, makerNotes = 0;
    QDirIterator it(root, {QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        const QByteArray block = ExifBlock(test::ReadWholeFile(path));
        if (block.isEmpty())
            continue;
        TIOParamsVals params;
        params.Width = 77;
        if (!ReadExifBlock(block.constData(), block.size(), params))
            continue; // a block whose TIFF structure cannot be read
        ++blocks;
        EXPECT_TRUE(params.EXIF_HasEXIFData);
        EXPECT_EQ(params.Width, 77);
        makerNotes += params.EXIF_MakerNote.Entries().empty() ? 0 : 1;
        QByteArray witness;
        if (!test::RunTool(identify,
                           {QStringLiteral("-format"),
                            QStringLiteral("%[EXIF:Make]|%[EXIF:Model]|%[EXIF:DateTimeOriginal]|"
                                           "%[EXIF:GPSLatitudeRef]"),
                            path + QStringLiteral("[0]")},
                           &witness))
            continue;
        const QList<QByteArray> fields = witness.split('|');
        if (fields.size() != 4)
            continue;
        // ImageMagick lists only this file's first directory: its EXIF and GPS directories,
        // which hold the date and position read here, are not followed by the witness.
        if (path.endsWith(QLatin1String("metadata-extractor/Sony_DSC-HX5V_2.jpg"))) {
            EXPECT_EQ(params.EXIF_DateTimeOriginal, QByteArray("2010:05:15 17:12:05"));
            EXPECT_EQ(params.EXIF_Make, fields[0].trimmed());
            continue;
        }
        ++compared;
        EXPECT_EQ(params.EXIF_Make.trimmed(), fields[0].trimmed());
        EXPECT_EQ(params.EXIF_Model.trimmed(), fields[1].trimmed());
        EXPECT_EQ(params.EXIF_DateTimeOriginal.trimmed(), fields[2].trimmed());
        EXPECT_EQ(params.EXIF_GPSLatitudeRef, fields[3].trimmed());
    }
    std::printf("%d EXIF blocks read, %d compared, %d with maker-note entries\n", blocks, compared,
                makerNotes);
    EXPECT_GT(compared, 20);
    EXPECT_GT(makerNotes, 5);
}

} // namespace
} // namespace orbipix
