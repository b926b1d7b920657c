/*
 * Encodes a 40 x 24 picture to JPEG with the tool itself and runs the lossless command on it,
 * checking the printed size, the size info reads back and the exit codes for refused calls.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

QString S(const char* text) {
    return QString::fromLatin1(text);
}

// The tool's lossless command writes the turned file and prints its size; unknown operations
// and bad crops are usage errors, a file that is no JPEG a failure with the reason.
TEST(LosslessThroughTheTool, TurnsCropsAndRefuses) {
    QTemporaryDir dir;
    TIEBitmap image;
    image.Allocate(40, 24, ie24RGB);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x)
            image.Row<TRGB>(y)[x] = TRGB{uint8_t(x * 6), uint8_t(y * 10), 90};
    const QString pam = dir.filePath(S("in.pam")), jpg = dir.filePath(S("in.jpg")),
                  out = dir.filePath(S("out.jpg"));
    QString error;
    ASSERT_TRUE(WritePam(pam, image, error));
    ASSERT_EQ(RunWith({S("encode"), pam, jpg}).code, 0);

    // Whole 16 pixel blocks are moved, so a partial block cannot end up at the left or top edge
    // and is cut off. Rotate90 brings the bottom to the left, so the height of 24 shrinks to 16
    // and the result is 16 x 40. Transpose moves neither partial edge there and keeps everything.
    const struct {
        QStringList args;
        const char* printed;
    } cases[] = {
        {{S("rotate90")}, "16 40\n"},   {{S("rotate180")}, "32 16\n"},
        {{S("rotate270")}, "24 32\n"},  {{S("flipH")}, "32 24\n"},
        {{S("flipV")}, "40 16\n"},      {{S("transpose")}, "24 40\n"},
        {{S("transverse")}, "16 32\n"}, {{S("crop"), S("17"), S("3"), S("10"), S("10")}, "11 13\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ToolRun run = RunWith(QStringList{S("lossless"), jpg, out} + c.args);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        // The crop starts at 17,3, which is moved back to the block corner 16,0, while its far
        // edges stay at 27 and 13: 11 x 13.
        EXPECT_EQ(run.out, S(c.printed));
        const ToolRun info = RunWith({S("info"), out});
        EXPECT_TRUE(info.out.contains(S("WIDTH=") + run.out.section(QLatin1Char(' '), 0, 0)));
    }
    EXPECT_EQ(RunWith({S("lossless"), jpg, out, S("spin")}).code, 2);
    EXPECT_EQ(RunWith({S("lossless"), jpg, out, S("crop"), S("1"), S("2")}).code, 2);
    EXPECT_EQ(RunWith({S("lossless"), jpg, out, S("rotate90"), S("extra")}).code, 2);
    const ToolRun notJpeg = RunWith({S("lossless"), pam, out, S("rotate90")});
    EXPECT_EQ(notJpeg.code, 1);
    EXPECT_FALSE(notJpeg.err.isEmpty());
    // Column 40 is the first one past the picture. The call is well formed and fails on this
    // picture, hence 1 and not 2.
    EXPECT_EQ(RunWith({S("lossless"), jpg, out, S("crop"), S("40"), S("0"), S("5"), S("5")}).code,
              1);
}

} // namespace
} // namespace orbipix::tool
