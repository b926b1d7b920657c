// The lossless transforms against libjpeg-turbo's own jpegtran on the same file: the same DCT
// coefficients block for block, the same quantisation tables and sampling, and the same pixels
// when both are decoded by djpeg, over baseline and progressive files, three samplings and
// sizes on and off the MCU grid.
#include <cstdio>
#include <initializer_list>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSize>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/jpeg/jpeglossless.h"
#include "support/jpegcoefficients.h"

namespace orbipix {
namespace {

using test::Exec;
using test::ReadAll;
using test::S;
using test::WriteAll;

using test::ReadCoefficients;
using test::TCoefficients;

// Turns literals into a QStringList, so that tool arguments can be joined with + and shared
// between the tables and the calls.
QStringList L(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << S(t);
    return list;
}

// A picture with detail everywhere and no symmetry, so that a misplaced or mis-signed block
// shows: gradients in different directions per channel plus noise.
QByteArray Ppm(int w, int h) {
    // A binary PPM: a text header, then three bytes per pixel in row order without padding.
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1();
    // The seed depends on the size alone, 64 x 48 giving 64 * 131 + 48 = 8432, so a size has the
    // same pixels in every run. Fixture relies on this when it reuses a PPM by its name.
    QRandomGenerator rng(uint32_t(w * 131 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One draw serves all three channels of the pixel, so the order of the draws is part
            // of the picture.
            const int n = int(rng.bounded(40));
            // The mask wraps instead of clamping: at x = 60 of 61 the ramp is 250, and noise of 39
            // makes 289, stored as 33. That adds hard edges to the gradient.
            ppm.append(char((x * 255 / w + n) & 0xFF));
            ppm.append(char((y * 200 / h + x * 3 + n) & 0xFF));
            ppm.append(char(((x * y) / 3 + n * 2) & 0xFF));
        }
    return ppm;
}

struct TSampling {
    const char* name;
    const char* cjpeg;
};
// cjpeg applies the factor to the first component and leaves the others at 1x1, so the MCUs are
// 8x8, 16x8 and 16x16 pixels in this order. KeepsEveryMarkerAndNoneKeepsTheBytes picks an entry by
// index and depends on that order.
const TSampling kSamplings[] = {{"444", "1x1"}, {"422", "2x1"}, {"420", "2x2"}};

struct TOperation {
    TJpegTransform transform;
    QStringList jpegtran;
};

// Each transform stands beside the jpegtran switches for the same result. The edge switch, -trim
// or -perfect, is left out because each test puts its own in front.
const TOperation kOperations[] = {
    {TJpegTransform::Rotate90, L({"-rotate", "90"})},
    {TJpegTransform::Rotate180, L({"-rotate", "180"})},
    {TJpegTransform::Rotate270, L({"-rotate", "270"})},
    {TJpegTransform::FlipHorizontal, L({"-flip", "horizontal"})},
    {TJpegTransform::FlipVertical, L({"-flip", "vertical"})},
    {TJpegTransform::Transpose, L({"-transpose"})},
    {TJpegTransform::Transverse, L({"-transverse"})},
};

// GoogleTest builds a new object for each test, so each has its own directory, removed with the
// object. Within a test the fixed file names are overwritten by the next comparison.
class LosslessTransform : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Encodes the picture of this size with cjpeg. The PPM is written once per size, since nothing
    // else affects its pixels, while the JPEG is made anew for each sampling and mode.
    QByteArray Fixture(int w, int h, const TSampling& s, bool progressive) {
        const QString ppm = Path(QStringLiteral("in-%1x%2.ppm").arg(w).arg(h));
        if (!QFile::exists(ppm)) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE(WriteAll(ppm, Ppm(w, h)));
        }
        QStringList args = L({"-quality", "90", "-sample", s.cjpeg});
        if (progressive)
            args << S("-progressive");
        QByteArray jpeg;
        EXPECT_TRUE(Exec(QStringLiteral("cjpeg"), args << ppm, &jpeg));
        return jpeg;
    }

    // jpegtran's result and ours on the same file must agree in everything that decodes.
    void ExpectSameAsJpegtran(const QByteArray& source, TJpegTransform transform,
                              const TJpegCrop& crop, const QStringList& options,
                              const QString& what) {
        SCOPED_TRACE(what.toStdString());
        const QString in = Path(QStringLiteral("src.jpg")), theirs = Path(QStringLiteral("t.jpg")),
                      ours = Path(QStringLiteral("o.jpg"));
        // A fatal assertion here leaves only this function, so the caller's loops go on with the
        // next combination.
        ASSERT_TRUE(WriteAll(in, source));
        ASSERT_TRUE(Exec(QStringLiteral("jpegtran"),
                         QStringList(options) << L({"-copy", "none", "-outfile"}) << theirs << in));
        TJpegTransformOutput out;
        QString error;
        // The edge mode is always Trim here, so a caller testing turns or flips has to pass -trim
        // in its options for jpegtran to drop the same partial MCUs.
        ASSERT_TRUE(JpegTransformMemory(source, transform, crop, TJpegEdge::Trim, out, error))
            << error.toStdString();
        ASSERT_TRUE(WriteAll(ours, out.Data));

        const TCoefficients a = ReadCoefficients(ReadAll(theirs)), b = ReadCoefficients(out.Data);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        // The size reported to the caller must agree with the one in the written JPEG's header.
        EXPECT_EQ(int(b.width), out.Width);
        EXPECT_EQ(int(b.height), out.Height);
        EXPECT_EQ(a.sampling, b.sampling);
        EXPECT_EQ(a.qtables, b.qtables);
        // Fatal, because the loop below indexes both lists by the component count of the first.
        ASSERT_EQ(a.blocks.size(), b.blocks.size());
        for (size_t ci = 0; ci < a.blocks.size(); ++ci)
            EXPECT_TRUE(a.blocks[ci] == b.blocks[ci]) << "component " << ci;

        QByteArray pa, pb;
        ASSERT_TRUE(Exec(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), theirs}, &pa));
        ASSERT_TRUE(Exec(QStringLiteral("djpeg"), {QStringLiteral("-ppm"), ours}, &pb));
        // Two empty outputs would compare equal, so one of them must be shown to hold pixels.
        EXPECT_FALSE(pa.isEmpty());
        EXPECT_TRUE(pa == pb) << "decoded pixels differ";
    }
};

TEST_F(LosslessTransform, TurnsAndFlipsMatchJpegtranTrim) {
    // 64 x 48 is whole in MCUs of 8 and of 16 pixels, 61 x 37 is whole in neither direction, and
    // 48 x 67 only across. Trimming therefore has to be right for each edge separately.
    const QSize sizes[] = {{64, 48}, {61, 37}, {48, 67}};
    for (const bool progressive : {false, true}) {
        for (const TSampling& s : kSamplings) {
            for (const QSize& size : sizes) {
                // One encoded source serves all seven operations; with two modes, three samplings
                // and three sizes that makes 126 comparisons.
                const QByteArray source = Fixture(size.width(), size.height(), s, progressive);
                for (const TOperation& op : kOperations)
                    ExpectSameAsJpegtran(source, op.transform, {}, L({"-trim"}) + op.jpegtran,
                                         QStringLiteral("%1 %2 %3x%4 %5")
                                             .arg(S(progressive ? "progressive" : "baseline"))
                                             .arg(S(s.name))
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(op.jpegtran.join(QLatin1Char(' '))));
            }
        }
    }
}

TEST_F(LosslessTransform, CropMatchesJpegtran) {
    // Values are left, top, width, height on a 61 x 37 picture. In the second crop the left edge
    // moves from 17 to 16, and the top from 9 to 8 with MCUs 8 rows high but to 0 with 4:2:0. The
    // third ends exactly at the corner: 40 + 21 = 61 and 30 + 7 = 37.
    const TJpegCrop crops[] = {
        {0, 0, 32, 16},  // on the grid
        {17, 9, 30, 20}, // left and top move down to the MCU grid
        {40, 30, 21, 7}, // reaching the partial right and bottom edge
    };
    for (const bool progressive : {false, true})
        for (const TSampling& s : kSamplings) {
            const QByteArray source = Fixture(61, 37, s, progressive);
            // jpegtran wants the size before the offset, so the second crop is passed as
            // 30x20+17+9.
            for (const TJpegCrop& c : crops)
                ExpectSameAsJpegtran(source, TJpegTransform::Crop, c,
                                     {QStringLiteral("-crop"), QStringLiteral("%1x%2+%3+%4")
                                                                   .arg(c.Width)
                                                                   .arg(c.Height)
                                                                   .arg(c.Left)
                                                                   .arg(c.Top)},
                                     QStringLiteral("%1 %2 crop %3,%4")
                                         .arg(S(progressive ? "progressive" : "baseline"))
                                         .arg(S(s.name))
                                         .arg(c.Left)
                                         .arg(c.Top));
        }
}

// Perfect mode refuses exactly the files jpegtran -perfect refuses.
TEST_F(LosslessTransform, PerfectRefusesWhereJpegtranDoes) {
    // One size is whole, one has a partial bottom edge and one a partial right edge. A partial MCU
    // may stay only at the right or bottom of the result, so 64 x 37 stops Rotate90 and
    // FlipVertical but not Rotate270 or FlipHorizontal, and 61 x 48 the reverse. Transpose passes
    // for all three.
    for (const TSampling& s : kSamplings)
        for (const QSize size : {QSize(64, 48), QSize(64, 37), QSize(61, 48)}) {
            const QByteArray source = Fixture(size.width(), size.height(), s, false);
            ASSERT_TRUE(WriteAll(Path(QStringLiteral("p.jpg")), source));
            for (const TOperation& op : kOperations) {
                const bool theirs = Exec(
                    QStringLiteral("jpegtran"),
                    L({"-perfect"}) + op.jpegtran + L({"-outfile"}) +
                        QStringList{Path(QStringLiteral("pt.jpg")), Path(QStringLiteral("p.jpg"))});
                // Declared inside the loop, so that the message checked below cannot be left over
                // from an earlier operation.
                TJpegTransformOutput out;
                QString error;
                const bool ours =
                    JpegTransformMemory(source, op.transform, {}, TJpegEdge::Perfect, out, error);
                EXPECT_EQ(theirs, ours) << s.name << " " << size.width() << "x" << size.height()
                                        << " " << op.jpegtran.join(QLatin1Char(' ')).toStdString();
                if (!ours) {
                    EXPECT_FALSE(error.isEmpty());
                }
            }
        }
}

// Every marker segment comes through unchanged and in its order; no transform leaves the bytes
// as they were.
TEST_F(LosslessTransform, KeepsEveryMarkerAndNoneKeepsTheBytes) {
    const QByteArray source = Fixture(61, 37, kSamplings[2], false);
    // The first two bytes are the start-of-image marker; the extra segments go directly after it,
    // ahead of the source's own.
    QByteArray withMarkers = source.left(2);
    // A segment's length counts its own two bytes, hence 0x0A for a body of 8 and 0x07 for the
    // bodies of 5 below. The sizes are passed explicitly because the literals contain zero bytes,
    // where a plain C string would end.
    const QByteArray app1 =
        QByteArray("\xFF\xE1\x00\x0A", 4) + QByteArray("Exif\0\0MM", 8); // 8 bytes of body
    const QByteArray app2 = QByteArray("\xFF\xE2\x00\x07", 4) + QByteArray("ICC\0\x01", 5);
    const QByteArray com = QByteArray("\xFF\xFE\x00\x07", 4) + "hello";
    withMarkers += app1 + app2 + com + source.mid(2);
    TJpegTransformOutput out;
    QString error;
    ASSERT_TRUE(
        JpegTransformMemory(withMarkers, TJpegTransform::Rotate90, {}, TJpegEdge::Trim, out, error))
        << error.toStdString();
    // indexOf gives -1 for a missing segment, so the chain of comparisons below checks presence as
    // well as order.
    const qsizetype a = out.Data.indexOf(app1), b = out.Data.indexOf(app2),
                    c = out.Data.indexOf(com);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    EXPECT_EQ(out.Width, 32); // 37 trimmed to whole 16-pixel MCUs
    // A quarter turn clockwise moves the partial right edge to the bottom, where a partial MCU may
    // stay, so 61 is not trimmed. The old bottom edge becomes the left one, where it may not.
    EXPECT_EQ(out.Height, 61);

    // Trim is asked for again, yet without a transform there is nothing to trim: the size stays 61
    // x 37.
    ASSERT_TRUE(
        JpegTransformMemory(withMarkers, TJpegTransform::None, {}, TJpegEdge::Trim, out, error));
    EXPECT_TRUE(out.Data == withMarkers);
    EXPECT_EQ(out.Width, 61);
    EXPECT_EQ(out.Height, 37);
}

TEST_F(LosslessTransform, BadInputFailsWithAReason) {
    const QByteArray source = Fixture(61, 37, kSamplings[0], false);
    TJpegTransformOutput out;
    QString error;
    // Not a JPEG, an empty buffer, a cut file, a crop outside the picture.
    EXPECT_FALSE(JpegTransformMemory("not a jpeg at all", TJpegTransform::Rotate90, {},
                                     TJpegEdge::Trim, out, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(
        JpegTransformMemory({}, TJpegTransform::Rotate90, {}, TJpegEdge::Trim, out, error));
    // Cleared so that the message expected next must come from the cut file; the empty buffer is
    // only required to fail.
    error.clear();
    // A hundred bytes end among the header tables, before any picture data.
    EXPECT_FALSE(JpegTransformMemory(source.left(100), TJpegTransform::Rotate90, {},
                                     TJpegEdge::Trim, out, error));
    EXPECT_FALSE(error.isEmpty());
    // The columns run from 0 to 60, so a left edge of 61 is the first one outside. The next crop
    // lies inside but has no width.
    EXPECT_FALSE(JpegTransformMemory(source, TJpegTransform::Crop, {61, 0, 5, 5}, TJpegEdge::Trim,
                                     out, error));
    EXPECT_FALSE(JpegTransformMemory(source, TJpegTransform::Crop, {0, 0, 0, 5}, TJpegEdge::Trim,
                                     out, error));
    // A header claiming a giant picture over a few bytes of data is refused before the
    // coefficient arrays are allocated.
    QByteArray giant = source;
    // FF C0 opens the frame header of a baseline file, which is why the source is not progressive.
    // After the marker come a length of two bytes, the precision, then height and width, high byte
    // first, at offsets 5 and 7. Both become 0xFFF0, or 65520.
    const qsizetype sof = giant.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    giant[sof + 5] = char(0xFF);
    giant[sof + 6] = char(0xF0);
    giant[sof + 7] = char(0xFF);
    giant[sof + 8] = char(0xF0);
    error.clear();
    EXPECT_FALSE(
        JpegTransformMemory(giant, TJpegTransform::Rotate90, {}, TJpegEdge::Trim, out, error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace orbipix
