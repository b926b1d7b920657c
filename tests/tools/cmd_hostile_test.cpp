/*
 * Feeds the decode command small files whose headers promise huge pictures, and a long animation,
 * to check that it refuses the first and composes the second correctly. The inputs are generated
 * in memory by the support code and written to a temporary directory before each run.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "support/hostilefiles.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each would take gigabytes and many seconds if its header were believed.
TEST(HostileFiles, SmallFilesDeclaringHugePicturesAreRefusedWithAMessage) {
    QTemporaryDir dir;
    for (const test::THostileFile& f : test::HostileFiles()) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.bytes.isEmpty());
        // Keeps the list honest: an entry must stay under 1 MiB, or its size would no longer
        // contrast with what it declares.
        ASSERT_LT(f.bytes.size(), 1 << 20);
        const QString in = dir.filePath(QString::fromLatin1(f.name));
        ASSERT_TRUE(Write(in, f.bytes));
        const ToolRun run =
            RunWith({QStringLiteral("decode"), in, dir.filePath(QStringLiteral("out.pam"))});
        EXPECT_EQ(run.code, 1) << run.out.toStdString();
        EXPECT_FALSE(run.err.trimmed().isEmpty());
        // The refusal has to come from a reader that recognised the format, not from failed
        // detection.
        EXPECT_FALSE(run.err.contains(QLatin1String("Unknown image format")))
            << run.err.toStdString();
    }
}

TEST(HostileFiles, LateFramesOfALongAnimationAreComposedFromAllBefore) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("many.gif"));
    ASSERT_TRUE(Write(in, test::ManyFramesGif(1000)));
    for (const int index : {300, 999}) {
        SCOPED_TRACE(index);
        const QString out = dir.filePath(QStringLiteral("out.pam"));
        const ToolRun run = RunWith(
            {QStringLiteral("decode"), in, out, QStringLiteral("--index"), QString::number(index)});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("16 16 ie24RGB 2 1000\n"));
        TIEBitmap image;
        QString error;
        ASSERT_TRUE(ReadPam(out, image, error)) << error.toStdString();
        // Each pixel shows the last frame up to the index that painted it; none is left unpainted
        // after 256 frames.
        for (int p = 0; p < 256; ++p) {
            // Finds the last frame up to index whose number modulo 256 is p. For index 300 and p
            // 10, 290 % 256 is 34, so frame 266 painted it, in colour 266 % 4 = 2. An index below
            // 255 would give a negative frame for some pixels.
            int last = index - ((index - p) % 256 + 256) % 256;
            const auto& c = test::kAnimationColours[size_t(last % 4)];
            const TRGB got = image.Row<TRGB>(p / 16)[p % 16];
            EXPECT_EQ((std::array<uint8_t, 3>{got.r, got.g, got.b}), c) << "pixel " << p;
        }
    }
}

} // namespace
} // namespace orbipix::tool
