/*
 * Checks the resample command from its arguments to its output file. The first test writes a
 * patterned picture as PAM, runs the command on it, then repeats the scaling with a direct
 * ResampleBitmap call and requires equal pixels. The second test separates the exit codes: usage
 * for bad arguments, failure for an input that does not exist.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/processing/resamplebitmap.h"
#include "pam.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

// Packs the picture into rows of Width * 4 bytes without gaps, so one comparison covers colour and
// alpha whatever the bitmap's own row layout is.
QByteArray Rgba(TIEBitmap& image) {
    QByteArray bytes(image.Width() * 4 * image.Height(), 0);
    for (int32_t y = 0; y < image.Height(); ++y)
        RowToRGBA(image, y, reinterpret_cast<uint8_t*>(bytes.data()) + y * image.Width() * 4);
    return bytes;
}

TEST(ResampleCommand, ScalesPixelsAndAlphaAsTheEngineDoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    // A row holds 9 * 3 = 27 bytes. The pattern wraps at 256: the last byte is 26 * 9 + 6 * 31 =
    // 420, stored as 164.
    TIEBitmap source(9, 7, ie24RGB);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 27; ++x)
            source.Scanline(y)[x] = uint8_t(x * 9 + y * 31);
    // One transparent pixel is needed, because reading a PAM whose alpha samples are all 255 gives
    // a bitmap without an alpha channel.
    source.SetAlpha(2, 3, 0);
    QString error;
    ASSERT_TRUE(WritePam(in, source, error)) << error.toStdString();

    const ToolRun run =
        RunWith({QStringLiteral("resample"), in, out, QStringLiteral("5"), QStringLiteral("11"),
                 QStringLiteral("rfMitchell"), QStringLiteral("--workers"), QStringLiteral("3")});
    ASSERT_EQ(run.code, kExitSuccess) << run.err.toStdString();
    const QStringList printed = run.out.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(printed.size(), 3);
    EXPECT_EQ(printed[0], QStringLiteral("5"));
    EXPECT_EQ(printed[1], QStringLiteral("11"));
    bool isNumber = false;
    EXPECT_GE(printed[2].toDouble(&isNumber), 0.0);
    EXPECT_TRUE(isNumber);

    TIEBitmap written, reread, expected(5, 11, ie24RGB);
    ASSERT_TRUE(ReadPam(out, written, error));
    // The reference starts from the file as read back, not from source, so both results have
    // passed through the same PAM conversion.
    ASSERT_TRUE(ReadPam(in, reread, error));
    ResampleBitmap(&reread, &expected, rfMitchell);
    EXPECT_EQ(Rgba(written), Rgba(expected));
    EXPECT_TRUE(written.HasAlphaChannel());
}

TEST(ResampleCommand, BadArgumentsAndMissingFiles) {
    // Neither a.pam nor b.pam is created here, so the usage code also shows that arguments are
    // refused before a missing input counts.
    EXPECT_EQ(RunWith({QStringLiteral("resample"), QStringLiteral("a.pam"), QStringLiteral("b.pam"),
                       QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("rfSharpest")})
                  .code,
              kExitUsage);
    EXPECT_EQ(RunWith({QStringLiteral("resample"), QStringLiteral("a.pam"), QStringLiteral("b.pam"),
                       QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("rfNone")})
                  .code,
              kExitUsage);
    QTemporaryDir dir;
    const ToolRun missing =
        RunWith({QStringLiteral("resample"), dir.filePath(QStringLiteral("none.pam")),
                 dir.filePath(QStringLiteral("out.pam")), QStringLiteral("5"), QStringLiteral("5"),
                 QStringLiteral("rfNone")});
    EXPECT_EQ(missing.code, kExitFailure);
    EXPECT_FALSE(missing.err.isEmpty());
}

} // namespace
} // namespace orbipix::tool
