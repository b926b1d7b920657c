/*
 * Runs the exif command on corpus pictures and on broken input and checks the printed panel. The
 * output is a fixed list of rows, each a label, a tab and a value, and a row stays in place with
 * an empty value when the picture lacks the field.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

QString Corpus(const char* path) {
    return test::CorpusDir() + QLatin1Char('/') + QLatin1String(path);
}

TEST(ExifCommand, PrintsThePanelRowsInOrder) {
    ORBIPIX_REQUIRE_CORPUS();
    const ToolRun run = RunWith({QStringLiteral("exif"), Corpus("jpeg-exif/exiftool/GPS.jpg")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The complete text is compared, so a change to a label, the order, a number format or the
    // handling of empty values shows up here.
    const QString expected = QStringLiteral("Make\tFUJIFILM\n"
                                            "Model\tFinePixS1Pro\n"
                                            "Software\tAdobe Photoshop 7.0\n"
                                            "Date/Time\t2002-07-13 15:58:28\n"
                                            "Exposure Time\t\n"
                                            "F Number\tf/0.64\n"
                                            "ISO Speed ratings\t\n"
                                            "Exposure Program\tShutter priority\n"
                                            "Metering Mode\tMulti-segment\n"
                                            "Exposure Bias\t\n"
                                            "Flash\t\n"
                                            "Focal Length\t\n"
                                            "35mm Equivalent\t\n"
                                            "Lens Model\t\n"
                                            "GPS\t54.989667 N  ,  1.914167 W\n");
    EXPECT_EQ(run.out, expected);

    const ToolRun heic =
        RunWith({QStringLiteral("exif"), Corpus("heic/metadata-extractor/IMG_2927.HEIC")});
    ASSERT_EQ(heic.code, 0) << heic.err.toStdString();
    // The trailing newline closes the value, so extra text after it would fail the check.
    EXPECT_TRUE(heic.out.contains(QStringLiteral("Exposure Time\t1/493 sec\n")));
    EXPECT_TRUE(heic.out.contains(QStringLiteral("Lens Model\tback triple camera 4.25mm f/1.8\n")));
}

TEST(ExifCommand, FilesWithoutExifGiveEmptyRowsAndBadInputFails) {
    ORBIPIX_REQUIRE_CORPUS();
    const ToolRun plain = RunWith({QStringLiteral("exif"), Corpus("png/pngsuite/basn2c08.png")});
    ASSERT_EQ(plain.code, 0);
    // The same 15 rows as in the panel above, though a picture without Exif data fills none of the
    // first two checked next.
    EXPECT_EQ(plain.out.count(u'\n'), 15);
    EXPECT_TRUE(plain.out.startsWith(QStringLiteral("Make\t\nModel\t\n")));

    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.jpg"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    // The .jpg name does not help a file whose bytes are no picture. Here and for the missing file
    // just a nonzero code is required, not a particular one.
    EXPECT_NE(RunWith({QStringLiteral("exif"), junk}).code, 0);
    EXPECT_NE(RunWith({QStringLiteral("exif"), dir.filePath(QStringLiteral("missing.jpg"))}).code,
              0);
}

} // namespace
} // namespace orbipix::tool
