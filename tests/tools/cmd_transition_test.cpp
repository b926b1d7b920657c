/*
 * Tests the transition command on flat pictures generated as PAM files. One test renders a frame
 * half way through a slide and looks at the two columns where the old and new pictures meet,
 * naming the type once by number and once by name. The other expects a usage error for bad types
 * or percentages and a failure for pictures of different sizes.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pam.h"
#include "toolframe.h"
#include "toolrun.h"

namespace orbipix::tool {
namespace {

// A flat picture of one colour.
QString Flat(const QTemporaryDir& dir, const char* name, int32_t w, int32_t h, uint8_t r,
             uint8_t b) {
    // Widening each factor to size_t first keeps the product from being computed in 32 bits.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = 0;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    const QString path = dir.filePath(QString::fromLatin1(name));
    QString error;
    // Not ASSERT_TRUE, because that macro returns without a value and this function returns a
    // QString.
    EXPECT_TRUE(WritePamRgba(path, w, h, rgba.data(), error)) << error.toStdString();
    return path;
}

TEST(TransitionCommand, RendersTheFrameAtAPercentageByNumberOrName) {
    QTemporaryDir dir;
    // The first picture has only red and the second only blue, so a single channel tells which one
    // a pixel came from.
    const QString a = Flat(dir, "a.pam", 64, 40, 200, 0), b = Flat(dir, "b.pam", 64, 40, 0, 200);
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    // Slide in from right at half way: the new picture covers the right half.
    for (const QString& type : {QStringLiteral("65"), QStringLiteral("iettSlideInFromRight")}) {
        const ToolRun run =
            RunWith({QStringLiteral("transition"), type, a, b, QStringLiteral("50"), out});
        ASSERT_EQ(run.code, kExitSuccess) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("64 40\n"));
        TIEBitmap frame;
        QString error;
        ASSERT_TRUE(ReadPam(out, frame, error)) << error.toStdString();
        std::vector<uint8_t> row(64 * 4);
        // At 50 percent the edge lies at 64 * 50 / 100 = 32: column 31 is the last of the old
        // picture, column 32 the first of the new.
        RowToRGBA(frame, 20, row.data());
        EXPECT_EQ(row[31 * 4], 200);     // still the first picture's red
        EXPECT_EQ(row[32 * 4 + 2], 200); // the second picture's blue
    }
}

TEST(TransitionCommand, RefusesUnknownTypesAndPicturesOfTwoSizes) {
    QTemporaryDir dir;
    const QString a = Flat(dir, "a.pam", 8, 8, 1, 2), b = Flat(dir, "b.pam", 9, 8, 3, 4);
    const QString out = dir.filePath(QStringLiteral("out.pam"));
    // Names need their full form, and iettNone is refused although it has that form. Passing
    // picture a twice rules out a size mismatch as the cause.
    for (const char* type : {"0", "164", "iettNone", "SlideInFromRight"})
        EXPECT_EQ(RunWith({QStringLiteral("transition"), QString::fromLatin1(type), a, a,
                           QStringLiteral("10"), out})
                      .code,
                  kExitUsage)
            << type;
    EXPECT_EQ(RunWith({QStringLiteral("transition"), QStringLiteral("1"), a, a,
                       QStringLiteral("101"), out})
                  .code,
              kExitUsage);
    const ToolRun sizes = RunWith(
        {QStringLiteral("transition"), QStringLiteral("1"), a, b, QStringLiteral("10"), out});
    // The arguments themselves are valid; the widths 8 and 9 differ only in the files' contents,
    // so this is a failure and not a usage error.
    EXPECT_EQ(sizes.code, kExitFailure);
    EXPECT_FALSE(sizes.err.isEmpty());
}

} // namespace
} // namespace orbipix::tool
