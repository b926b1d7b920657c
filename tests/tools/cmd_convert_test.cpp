/*
 * Writes small PAM files, runs the convert command on them and reads the results back as RGBA, so
 * that every pixel format can be compared in the same four bytes. One test follows the colours
 * through the conversions, the other checks the exit codes for bad arguments and a missing input.
 * RunWith serves most of the checks, and one run starts the built program as a separate process.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

ToolRun Convert(const QStringList& arguments) {
    return RunWith(QStringList{QStringLiteral("convert")} + arguments);
}

TEST(ConvertCommand, ConvertsThroughTheProgramsConversion) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    TIEBitmap image(3, 2, ie24RGB);
    image.Fill(0x0000FF); // red
    // Five pixels stay red and only the last of the lower row is white. The one-bit case depends
    // on this mix: (5 x 53 + 255) / 6 gives the average 86, which puts red below it and white
    // above.
    image.Row<TRGB>(1)[2] = TRGB{255, 255, 255};
    QString error;
    ASSERT_TRUE(WritePam(in, image, error)) << error.toStdString();

    // The first pixel is the red one at the top left, the last the white one at the bottom right.
    struct Case {
        const char* format;
        std::vector<uint8_t> firstPixel, lastPixel; // R, G, B, A
    } cases[] = {
        {"ie8g", {76, 76, 76, 255}, {255, 255, 255, 255}},
        {"ie1g", {0, 0, 0, 255}, {255, 255, 255, 255}}, // red 53 below the average 86
        {"ie8p", {255, 0, 0, 255}, {255, 255, 255, 255}},
        {"ie16g", {54, 54, 54, 255}, {255, 255, 255, 255}}, // luma 13893 written as 54
        {"ieCMYK", {255, 0, 0, 255}, {255, 255, 255, 255}},
        {"ieRGB48", {255, 0, 0, 255}, {255, 255, 255, 255}},
        {"ie32f", {54, 54, 54, 255}, {255, 255, 255, 255}}, // round(0.2126 x 255)
    };
    for (const Case& c : cases) {
        const ToolRun run = Convert({in, out, QLatin1String(c.format)});
        ASSERT_EQ(run.code, kExitSuccess) << c.format << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("3 2 %1\n").arg(QLatin1String(c.format)));
        TIEBitmap back;
        ASSERT_TRUE(ReadPam(out, back, error));
        // Three pixels of four bytes, one full row of the picture.
        std::vector<uint8_t> rgba(12);
        RowToRGBA(back, 0, rgba.data());
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), c.firstPixel) << c.format;
        RowToRGBA(back, 1, rgba.data());
        // Skips two pixels, 8 bytes, to reach the third.
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.end()), c.lastPixel) << c.format;
    }
}

TEST(ConvertCommand, ReportsUsageAndFailures) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.pam"));
    TIEBitmap image(1, 1, ie24RGB);
    QString error;
    ASSERT_TRUE(WritePam(in, image, error));
    // An unknown format name is a usage error, as is leaving the format out below; a missing input
    // with good arguments is a failure instead.
    EXPECT_EQ(Convert({in, dir.filePath(QStringLiteral("o.pam")), QStringLiteral("ie12x")}).code,
              kExitUsage);
    EXPECT_EQ(Convert({in, dir.filePath(QStringLiteral("o.pam"))}).code, kExitUsage);
    const ToolRun missing =
        Convert({dir.filePath(QStringLiteral("none.pam")), dir.filePath(QStringLiteral("o.pam")),
                 QStringLiteral("ie8g")});
    EXPECT_EQ(missing.code, kExitFailure);
    EXPECT_FALSE(missing.err.isEmpty());

    // The built program, as checks from outside call it.
    QProcess tool;
    tool.start(QStringLiteral(ORBIPIX_TOOL_PATH),
               {QStringLiteral("convert"), in, dir.filePath(QStringLiteral("p.pam")),
                QStringLiteral("ieRGB48")});
    // Also false when the program could not be started. The exit code and the output are complete
    // only after this wait.
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), kExitSuccess);
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("1 1 ieRGB48\n"));
}

} // namespace
} // namespace orbipix::tool
