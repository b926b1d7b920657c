/*
 * Takes a generated picture through encode, decode and info as a JPEG, then reads the properties
 * of a HEIC photo and tries a false one. Each step works on the file the step before wrote, so the
 * early checks are fatal.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "support/testsupport.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

TEST(JpegAndHeifThroughTheTool, EncodeDecodeAndInfo) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(40, 24, ie24RGB);
    // The largest values are 39 x 6 = 234 and 23 x 10 = 230, so both gradients fit a byte without
    // wrapping.
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            image.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 6), uint8_t(y * 10), 90};
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    QString error;
    ASSERT_TRUE(WritePam(in, image, error));
    const QString jpg = dir.filePath(QStringLiteral("out.jpg"));
    const ToolRun encoded =
        RunWith({QStringLiteral("encode"), in, jpg, QStringLiteral("JPEG_QUALITY=95"),
                 QStringLiteral("JPEG_PROGRESSIVE=1")});
    ASSERT_EQ(encoded.code, 0) << encoded.err.toStdString();
    EXPECT_EQ(encoded.out, QStringLiteral("3\n"));
    const ToolRun decoded =
        RunWith({QStringLiteral("decode"), jpg, dir.filePath(QStringLiteral("back.pam"))});
    ASSERT_EQ(decoded.code, 0) << decoded.err.toStdString();
    // Size and pixel format are compared but not the pixels, since JPEG is lossy.
    EXPECT_TRUE(decoded.out.startsWith(QStringLiteral("40 24 ie24RGB 3")))
        << decoded.out.toStdString();
    const ToolRun info = RunWith({QStringLiteral("info"), jpg});
    ASSERT_EQ(info.code, 0);
    // Info gets just the file, so the progressive setting given to encode must be found in the
    // JPEG itself.
    EXPECT_TRUE(info.out.contains(QStringLiteral("JPEG_PROGRESSIVE=1")));
    EXPECT_TRUE(info.out.contains(QStringLiteral("WIDTH=40\n")));

    const QString heic =
        test::CorpusDir() + QStringLiteral("/heic/metadata-extractor/IMG_2927.HEIC");
    ASSERT_TRUE(QFile::exists(heic)) << "the corpus is missing";
    const ToolRun heicInfo = RunWith({QStringLiteral("info"), heic});
    ASSERT_EQ(heicInfo.code, 0) << heicInfo.err.toStdString();
    // The newline ends each number, so a longer one with the same first digits does not match.
    for (const char* line : {"FILETYPE=39\n", "WIDTH=3024\n", "HEIGHT=4032\n", "EXIF_HASEXIF=1\n",
                             "EXIF_ORIENTATION=1\n"})
        EXPECT_TRUE(heicInfo.out.contains(QLatin1String(line))) << line;

    // A file that is no image of its extension fails with the reason, exit code 1.
    const QString fake = dir.filePath(QStringLiteral("fake.heic"));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a HEIF file at all");
    f.close();
    const ToolRun failed =
        RunWith({QStringLiteral("decode"), fake, dir.filePath(QStringLiteral("x.pam"))});
    EXPECT_EQ(failed.code, 1);
    // The wording is left open; what counts is that a reason is given.
    EXPECT_FALSE(failed.err.isEmpty());
}

} // namespace
} // namespace orbipix::tool
