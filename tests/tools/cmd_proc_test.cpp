/*
 * Tests the proc command, which applies one named imaging operation to a PAM file and writes
 * another. The fixture writes a small source picture for each test, Proc runs an operation from
 * that source to the output path, and Read loads a result back. Results are judged by the printed
 * size and format, or by pixels brought to RGBA with Rgba. Arguments are tested separately for the
 * exit codes they give.
 */
#include <memory>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/processing/ierotate.h"
#include "pam.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

// Packs the rows without padding, 4 bytes to a pixel, so that two pictures compare as plain bytes
// whatever their row layout. Row y starts at y x width x 4.
QByteArray Rgba(TIEBitmap& image) {
    QByteArray bytes(image.Width() * 4 * image.Height(), 0);
    for (int32_t y = 0; y < image.Height(); ++y)
        RowToRGBA(image, y, reinterpret_cast<uint8_t*>(bytes.data()) + y * image.Width() * 4);
    return bytes;
}

class ProcCommand : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the source
    // file being there.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        in_ = dir_.filePath(QStringLiteral("in.pam"));
        out_ = dir_.filePath(QStringLiteral("out.pam"));
        TIEBitmap source(7, 4, ie24RGB);
        // A row has 21 bytes, 7 pixels of 3. The values differ along both axes, so a turned or
        // mirrored picture does not equal the source. The sum reaches 20 x 11 + 3 x 37 = 331,
        // which the cast wraps to 75.
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 21; ++x)
                source.Scanline(y)[x] = uint8_t(x * 11 + y * 37);
        QString error;
        ASSERT_TRUE(WritePam(in_, source, error)) << error.toStdString();
    }
    // Each prepend goes to the front, so the parts are added in reverse to give proc, input,
    // output and then the operation. The list is a copy, and the caller's stays as it was.
    ToolRun Proc(QStringList arguments) {
        arguments.prepend(out_);
        arguments.prepend(in_);
        arguments.prepend(QStringLiteral("proc"));
        return RunWith(arguments);
    }
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is recorded
    // and the image is returned all the same. The pointer is not null in either case.
    std::unique_ptr<TIEBitmap> Read(const QString& path) {
        auto image = std::make_unique<TIEBitmap>();
        QString error;
        EXPECT_TRUE(ReadPam(path, *image, error)) << error.toStdString();
        return image;
    }
    QTemporaryDir dir_;
    QString in_, out_;
};

TEST_F(ProcCommand, RunsOperationsByTheirMethodNames) {
    struct Case {
        QStringList arguments;
        QString printed;
    };
    // Each case starts from the same 7 x 4 source. Resample to 14 with a height of -1 keeps the
    // proportions: twice the width, so 8 rows. Convolve3x3Gray takes a filter by name or as ten
    // numbers, here nine weights and their sum, 16.
    const Case cases[] = {
        {{QStringLiteral("Rotate"), QStringLiteral("90")}, QStringLiteral("4 7 ie24RGB")},
        {{QStringLiteral("Rotate"), QStringLiteral("-90")}, QStringLiteral("4 7 ie24RGB")},
        {{QStringLiteral("Flip"), QStringLiteral("horizontal")}, QStringLiteral("7 4 ie24RGB")},
        {{QStringLiteral("Crop"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("3"),
          QStringLiteral("2")},
         QStringLiteral("3 2 ie24RGB")},
        {{QStringLiteral("Resample"), QStringLiteral("14"), QStringLiteral("-1"),
          QStringLiteral("rfLanczos3")},
         QStringLiteral("14 8 ie24RGB")},
        {{QStringLiteral("ConvertToBWThreshold"), QStringLiteral("-2")},
         QStringLiteral("7 4 ie1g")},
        {{QStringLiteral("AdjustColors"), QStringLiteral("brightness=10"),
          QStringLiteral("gamma=1.5")},
         QStringLiteral("7 4 ie24RGB")},
        {{QStringLiteral("Negative"), QStringLiteral("--format"), QStringLiteral("ieRGB48")},
         QStringLiteral("7 4 ieRGB48")},
        {{QStringLiteral("Blur"), QStringLiteral("1.5")}, QStringLiteral("7 4 ie24RGB")},
        {{QStringLiteral("UnsharpMask"), QStringLiteral("2"), QStringLiteral("1.5")},
         QStringLiteral("7 4 ie24RGB")},
        {{QStringLiteral("Convolve3x3Gray"), QStringLiteral("High Pass 1"),
          QStringLiteral("--format"), QStringLiteral("ie8g")},
         QStringLiteral("7 4 ie8g")},
        {{QStringLiteral("Convolve3x3Gray"), QStringLiteral("1,2,1,2,4,2,1,2,1,16"),
          QStringLiteral("--format"), QStringLiteral("ie8g")},
         QStringLiteral("7 4 ie8g")},
        {{QStringLiteral("LocalMeanSharpen"), QStringLiteral("4"), QStringLiteral("10")},
         QStringLiteral("7 4 ie24RGB")},
        {{QStringLiteral("SobelEdges")}, QStringLiteral("7 4 ie8g")},
        {{QStringLiteral("EnhanceColorsMasked"), QStringLiteral("40"), QStringLiteral("-20")},
         QStringLiteral("7 4 ie24RGB")},
        // Enlarged by the margin 2 x 2 + trunc(5 x 1) = 9.
        {{QStringLiteral("AddSoftShadow"), QStringLiteral("1"), QStringLiteral("2"),
          QStringLiteral("2"), QStringLiteral("1")},
         QStringLiteral("16 13 ie24RGB")},
        {{QStringLiteral("MagicWandToMask"), QStringLiteral("0"), QStringLiteral("0"),
          QStringLiteral("30")},
         QStringLiteral("7 4 ie8g")},
        {{QStringLiteral("SelectSimilarColors"), QStringLiteral("0"), QStringLiteral("0"),
          QStringLiteral("30")},
         QStringLiteral("7 4 ie8g")},
    };
    for (const Case& c : cases) {
        const ToolRun run = Proc(c.arguments);
        EXPECT_EQ(run.code, kExitSuccess) << run.err.toStdString();
        // The printed format also shows which operations change it: the masks and SobelEdges give
        // ie8g, the threshold ie1g.
        EXPECT_EQ(run.out.trimmed(), c.printed) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ProcCommand, SkewDetectionPrintsTheAngleAfterTheSize) {
    const ToolRun run = Proc({QStringLiteral("SkewDetection"), QStringLiteral("0"),
                              QStringLiteral("20"), QStringLiteral("1")});
    ASSERT_EQ(run.code, kExitSuccess) << run.err.toStdString();
    // Trimming drops the final newline, which would otherwise add an empty third entry.
    const QStringList lines = run.out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("7 4 ie24RGB"));
    bool number = false;
    const double angle = lines[1].toDouble(&number);
    EXPECT_TRUE(number && angle >= -10 && angle < 10) << lines[1].toStdString();
}

TEST_F(ProcCommand, RotateIsTheComponentsExactTurn) {
    ASSERT_EQ(Proc({QStringLiteral("Rotate"), QStringLiteral("270")}).code, kExitSuccess);
    auto written = Read(out_);
    auto expected = Read(in_);
    // Three quarter turns are 270 degrees. The source is read afresh and turned in memory, so the
    // command is measured against the imaging function itself.
    IETurnQuarters(*expected, 3);
    EXPECT_EQ(Rgba(*written), Rgba(*expected));
}

TEST_F(ProcCommand, NegativeTwiceGivesTheInputBack) {
    for (const char* format : {"ie8g", "ie16g", "ie24RGB", "ieRGB48", "ie1g"}) {
        // The reference is the converted file and not the source, because going to grey or one bit
        // loses detail that no second Negative could bring back.
        ASSERT_EQ(RunWith({QStringLiteral("convert"), in_, out_, QString::fromLatin1(format)}).code,
                  kExitSuccess);
        auto converted = Read(out_);
        const QString once = dir_.filePath(QStringLiteral("once.pam"));
        const QString twice = dir_.filePath(QStringLiteral("twice.pam"));
        // Proc has fixed paths, so the two runs are spelled out here. Naming the format again
        // keeps both in the format under test, where inverting twice gives the value back: in 8
        // bits 40 becomes 215 and then 40.
        ASSERT_EQ(RunWith({QStringLiteral("proc"), out_, once, QStringLiteral("Negative"),
                           QStringLiteral("--format"), QString::fromLatin1(format)})
                      .code,
                  kExitSuccess);
        ASSERT_EQ(RunWith({QStringLiteral("proc"), once, twice, QStringLiteral("Negative"),
                           QStringLiteral("--format"), QString::fromLatin1(format)})
                      .code,
                  kExitSuccess);
        auto result = Read(twice);
        EXPECT_EQ(Rgba(*result), Rgba(*converted)) << format;
    }
}

TEST_F(ProcCommand, UsageListsEveryOperationAndErrorsAreClear) {
    // The help text may go to either stream, so a name counts when it is in one of them.
    const ToolRun usage = RunWith({QStringLiteral("--help")});
    for (const char* name : {"Rotate",
                             "Flip",
                             "Crop",
                             "ImageResize",
                             "Resample",
                             "ConvertToGray",
                             "Negative",
                             "ConvertToBWThreshold",
                             "ConvertToBWOrdered",
                             "SetTransparentColors",
                             "Clear",
                             "AdjustColors",
                             "ContrastBitmap",
                             "GammaCorrectBitmap",
                             "AntialiasRotate",
                             "Pixelize",
                             "RoundImageCorners",
                             "ApplyExifOrientation",
                             "Blur",
                             "UnsharpMask",
                             "Convolve3x3Gray",
                             "LocalMeanSharpen",
                             "SobelEdges",
                             "EnhanceColorsMasked",
                             "AddSoftShadow",
                             "SkewDetection",
                             "MagicWandToMask",
                             "SelectSimilarColors"})
        EXPECT_TRUE(usage.out.contains(QString::fromLatin1(name)) ||
                    usage.err.contains(QString::fromLatin1(name)))
            << name;
    struct Case {
        QStringList arguments;
        int code;
    };
    // One call for each kind of mistake: an unknown operation, a missing or malformed argument, an
    // unknown word, a kernel with too few numbers, a value out of range. 101 is refused where 40
    // passes above, and -2 is refused although -1 stands for a size to be worked out.
    const Case cases[] = {
        {{QStringLiteral("Sharpen")}, kExitUsage},
        {{QStringLiteral("Rotate")}, kExitUsage},
        {{QStringLiteral("Rotate"), QStringLiteral("ninety")}, kExitUsage},
        {{QStringLiteral("Flip"), QStringLiteral("sideways")}, kExitUsage},
        {{QStringLiteral("AdjustColors"), QStringLiteral("sparkle=3")}, kExitUsage},
        {{QStringLiteral("Convolve3x3Gray"), QStringLiteral("Sharpest")}, kExitUsage},
        {{QStringLiteral("Convolve3x3Gray"), QStringLiteral("1,2,3")}, kExitUsage},
        {{QStringLiteral("EnhanceColorsMasked"), QStringLiteral("101"), QStringLiteral("0")},
         kExitUsage},
        {{QStringLiteral("Negative"), QStringLiteral("--format"), QStringLiteral("ie7x")},
         kExitUsage},
        {{QStringLiteral("Resample"), QStringLiteral("-2"), QStringLiteral("5")}, kExitUsage},
    };
    // The input file exists in these runs, so the usage code comes from the arguments alone.
    for (const Case& c : cases)
        EXPECT_EQ(Proc(c.arguments).code, c.code)
            << c.arguments.join(QLatin1Char(' ')).toStdString();
    // Here the call is correct and the input is missing, so it is a failure with a message and not
    // a usage error.
    const ToolRun missing =
        RunWith({QStringLiteral("proc"), dir_.filePath(QStringLiteral("none.pam")), out_,
                 QStringLiteral("Negative")});
    EXPECT_EQ(missing.code, kExitFailure);
    EXPECT_FALSE(missing.err.isEmpty());
}

} // namespace
} // namespace orbipix::tool
