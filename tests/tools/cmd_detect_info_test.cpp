#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "toolframe.h"

namespace orbipix::tool {
namespace {

struct ToolResult {
    int code;
    QString out;
    QString err;
};

ToolResult Tool(const QStringList& arguments) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = RunTool(arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return ToolResult{code, out, err};
}

QString Corpus(const char* path) {
    return test::CorpusDir() + QLatin1Char('/') + QLatin1String(path);
}

TEST(DetectAndInfoCommands, ReportTheFileTypeAndTheParameters) {
    ORBIPIX_REQUIRE_CORPUS();
    const ToolResult png = Tool({QStringLiteral("detect"), Corpus("png/pngsuite/basn2c08.png")});
    EXPECT_EQ(png.code, 0);
    EXPECT_EQ(png.out, QStringLiteral("8\n"));

    const ToolResult info = Tool({QStringLiteral("info"), Corpus("bmp/bmpsuite/g/pal8.bmp")});
    ASSERT_EQ(info.code, 0) << info.err.toStdString();
    const QStringList lines = info.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* line :
         {"FILETYPE=5", "WIDTH=127", "HEIGHT=64", "BITSPERSAMPLE=8", "SAMPLESPERPIXEL=1", "DPIX=72",
          "DPIY=72", "IMAGECOUNT=0", "COLORMAPCOUNT=252", "FILETYPESTR=Windows Bitmap (BMP) ver.3"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    // Values left at their defaults are not listed.
    EXPECT_FALSE(info.out.contains(QStringLiteral("JPEG_QUALITY=")));
}

TEST(DetectAndInfoCommands, FailuresAndUsage) {
    QTemporaryDir dir;
    const QString noise = dir.filePath(QStringLiteral("noise.bin"));
    QFile f(noise);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(64, '\x11'));
    f.close();

    EXPECT_EQ(Tool({QStringLiteral("detect"), noise}).out, QStringLiteral("0\n"));
    const ToolResult missing =
        Tool({QStringLiteral("detect"), dir.filePath(QStringLiteral("none"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(missing.err.isEmpty());
    const ToolResult unknown = Tool({QStringLiteral("info"), noise});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown image format")));
    EXPECT_EQ(
        Tool({QStringLiteral("info"), noise, QStringLiteral("--index"), QStringLiteral("x")}).code,
        2);
    EXPECT_EQ(Tool({QStringLiteral("detect")}).code, 2);
}

} // namespace
} // namespace orbipix::tool
