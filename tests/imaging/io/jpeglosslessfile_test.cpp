// The lossless write-back of a JPEG file: the EXIF values the turn made wrong are rewritten
// (orientation, size, thumbnail), every other segment is kept, and a write that fails leaves
// the old file as it was.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/tntfilestream.h"
#include "imaging/codecs/jpeg/jpegexifpatch.h"
#include "imaging/io/jpeglosslessfile.h"
#include "support/filesizelimit.h"
#include "support/jpegcoefficients.h"

namespace orbipix {
namespace {

using test::Exec;
using test::ReadAll;
using test::S;
using test::WriteAll;

QByteArray Ppm(int w, int h) {
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm.append(char(x * 255 / w));
            ppm.append(char(y * 255 / h));
            ppm.append(char((x * 7 + y * 13) & 0xFF));
        }
    return ppm;
}

class LosslessFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(S(name)); }

    // A 4:2:0 picture off the MCU grid, with an EXIF block holding an orientation, the stored
    // size, a description and a JPEG thumbnail (itself off its grid), and an ICC segment.
    QString Photo(int orientation) {
        const QString ppm = Path("p.ppm"), thumbPpm = Path("t.ppm"), thumb = Path("thumb.jpg"),
                      photo = Path("photo.jpg");
        EXPECT_TRUE(WriteAll(ppm, Ppm(61, 37)));
        EXPECT_TRUE(WriteAll(thumbPpm, Ppm(40, 21)));
        QByteArray jpeg, thumbJpeg;
        EXPECT_TRUE(Exec(S("cjpeg"), {S("-sample"), S("2x2"), ppm}, &jpeg));
        EXPECT_TRUE(Exec(S("cjpeg"), {S("-sample"), S("2x1"), thumbPpm}, &thumbJpeg));
        // The ICC segment after the SOI.
        icc_ = QByteArray("\xFF\xE2\x00\x12", 4) + QByteArray("ICC_PROFILE\0\x01\x01", 14) +
               QByteArray("\x01\x02", 2);
        EXPECT_TRUE(WriteAll(photo, jpeg.left(2) + icc_ + jpeg.mid(2)));
        EXPECT_TRUE(WriteAll(thumb, thumbJpeg));
        EXPECT_TRUE(Exec(S("exiftool"), {S("-q"), S("-overwrite_original"),
                                         QStringLiteral("-IFD0:Orientation#=%1").arg(orientation),
                                         S("-ExifImageWidth=61"), S("-ExifImageHeight=37"),
                                         S("-ImageDescription=kept as it is"),
                                         S("-ThumbnailImage<=") + thumb, photo}));
        return photo;
    }
    QString Tag(const QString& file, const char* tag) {
        QByteArray out;
        EXPECT_TRUE(Exec(S("exiftool"), {S("-n"), S("-s3"), S("-") + S(tag), file}, &out));
        return QString::fromUtf8(out).trimmed();
    }
    QByteArray Pixels(const QString& file) {
        QByteArray out;
        EXPECT_TRUE(Exec(S("djpeg"), {S("-ppm"), file}, &out));
        return out;
    }
    QByteArray icc_;
};

TEST_F(LosslessFile, TurnRewritesOrientationSizeAndThumbnailAndKeepsTheRest) {
    const QString photo = Photo(6), before = Path("before.jpg");
    ASSERT_TRUE(QFile::copy(photo, before));
    ASSERT_EQ(Tag(photo, "Orientation"), S("6"));
    QByteArray thumbBefore;
    ASSERT_TRUE(Exec(S("exiftool"), {S("-b"), S("-ThumbnailImage"), photo}, &thumbBefore));
    ASSERT_TRUE(WriteAll(Path("thumb-before.jpg"), thumbBefore));

    TLosslessFileRequest request;
    request.Source = request.Target = photo;
    request.Transform = TJpegTransform::Rotate90;
    TLosslessFileResult result;
    ASSERT_TRUE(LosslessJpegTransformFile(request, &result)) << result.Error.toStdString();
    EXPECT_EQ(result.Width, 32); // 37 rows trimmed to two whole MCU rows
    EXPECT_EQ(result.Height, 61);

    EXPECT_EQ(Tag(photo, "Orientation"), S("1"));
    EXPECT_EQ(Tag(photo, "ExifImageWidth"), S("32"));
    EXPECT_EQ(Tag(photo, "ExifImageHeight"), S("61"));
    EXPECT_EQ(Tag(photo, "ImageDescription"), S("kept as it is"));
    EXPECT_GE(ReadAll(photo).indexOf(icc_), 2);

    // The picture and its thumbnail are exactly jpegtran's turns of the old ones.
    ASSERT_TRUE(Exec(S("jpegtran"), {S("-trim"), S("-rotate"), S("90"), S("-outfile"),
                                     Path("theirs.jpg"), before}));
    EXPECT_TRUE(Pixels(photo) == Pixels(Path("theirs.jpg")));
    const test::TCoefficients ours = test::ReadCoefficients(ReadAll(photo)),
                              theirs = test::ReadCoefficients(ReadAll(Path("theirs.jpg")));
    ASSERT_TRUE(ours.ok && theirs.ok);
    EXPECT_TRUE(ours.blocks == theirs.blocks);
    QByteArray thumbAfter;
    ASSERT_TRUE(Exec(S("exiftool"), {S("-b"), S("-ThumbnailImage"), photo}, &thumbAfter));
    ASSERT_TRUE(WriteAll(Path("thumb-after.jpg"), thumbAfter));
    ASSERT_TRUE(Exec(S("jpegtran"), {S("-trim"), S("-rotate"), S("90"), S("-outfile"),
                                     Path("thumb-theirs.jpg"), Path("thumb-before.jpg")}));
    EXPECT_TRUE(Pixels(Path("thumb-after.jpg")) == Pixels(Path("thumb-theirs.jpg")));
    EXPECT_FALSE(Pixels(Path("thumb-after.jpg")).isEmpty());
}

// Code 0 only resets the orientation; a crop with print sizes writes the resolution.
TEST_F(LosslessFile, NoTurnResetsOnlyTheOrientationAndACropWritesTheResolution) {
    const QString photo = Photo(8);
    const QByteArray pixels = Pixels(photo);
    TLosslessFileRequest request;
    request.Source = request.Target = photo;
    ASSERT_TRUE(LosslessJpegTransformFile(request));
    EXPECT_EQ(Tag(photo, "Orientation"), S("1"));
    EXPECT_TRUE(Pixels(photo) == pixels);

    request.Target = Path("cropped.jpg");
    request.Transform = TJpegTransform::Crop;
    request.Crop = {17, 3, 30, 20};
    request.DpiX = request.DpiY = 150;
    TLosslessFileResult result;
    ASSERT_TRUE(LosslessJpegTransformFile(request, &result)) << result.Error.toStdString();
    EXPECT_EQ(result.Width, 31); // from the MCU column at 16
    EXPECT_EQ(result.Height, 23);
    EXPECT_EQ(Tag(request.Target, "XResolution"), S("150"));
    EXPECT_EQ(Tag(request.Target, "ResolutionUnit"), S("2"));
    EXPECT_EQ(Tag(request.Target, "ExifImageWidth"), S("31"));
}

// A write that fails (a full disk, a read-only file) or a file the codec refuses leaves the old
// file byte for byte and no stray file beside it.
TEST_F(LosslessFile, AFailedRewriteKeepsTheOldFile) {
    const QString photo = Photo(1);
    const QByteArray old = ReadAll(photo);
    const auto entries = [&] {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };
    const QStringList before = entries();
    TLosslessFileRequest request;
    request.Source = request.Target = photo;
    request.Transform = TJpegTransform::Rotate270;
    const TTntFileStream::TRetrySleep savedSleep = TTntFileStream::RetrySleep;
    int waits = 0;
    static int* waitCount = nullptr;
    waitCount = &waits;
    TTntFileStream::RetrySleep = [](int) { ++*waitCount; };
    {
        test::TFileSizeLimit limit(rlim_t(old.size() / 2));
        TLosslessFileResult result;
        EXPECT_FALSE(LosslessJpegTransformFile(request, &result));
        EXPECT_FALSE(result.Error.isEmpty());
    }
    EXPECT_GE(waits, 1) << "the write is tried once more";
    EXPECT_TRUE(ReadAll(photo) == old);
    EXPECT_EQ(entries(), before);

    ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0444), 0);
    EXPECT_FALSE(LosslessJpegTransformFile(request));
    EXPECT_TRUE(ReadAll(photo) == old);
    ASSERT_EQ(::chmod(QFile::encodeName(photo).constData(), 0644), 0);

    const QString broken = Path("broken.jpg");
    ASSERT_TRUE(WriteAll(broken, old.left(300)));
    request.Source = request.Target = broken;
    EXPECT_FALSE(LosslessJpegTransformFile(request));
    EXPECT_TRUE(ReadAll(broken) == old.left(300));
    request.Source = Path("missing.jpg");
    EXPECT_FALSE(LosslessJpegTransformFile(request));
    TTntFileStream::RetrySleep = savedSleep;
}

// The turn that makes the picture as shown turn: the tables of the commands for the
// orientations 3, 6 and 8 and the others, and flips that mirror what is shown.
TEST(LosslessTurnChoice, FollowsTheShownOrientation) {
    using T = TJpegTransform;
    const struct {
        int orientation;
        T turn1, turn2, turn3;
    } turns[] = {
        {3, T::Rotate270, T::None, T::Rotate90},      {6, T::Rotate180, T::Rotate270, T::None},
        {8, T::None, T::Rotate90, T::Rotate180},      {1, T::Rotate90, T::Rotate180, T::Rotate270},
        {0, T::Rotate90, T::Rotate180, T::Rotate270},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.orientation);
        EXPECT_EQ(TransformForShownTurn(t.orientation, 1), t.turn1);
        EXPECT_EQ(TransformForShownTurn(t.orientation, 2), t.turn2);
        EXPECT_EQ(TransformForShownTurn(t.orientation, 3), t.turn3);
    }
    // A flip of a picture shown turned mirrors it as shown: a transpose for 6, the stored
    // picture's other axis for 3.
    const struct {
        int orientation;
        T flipH, flipV;
    } flips[] = {
        {1, T::FlipHorizontal, T::FlipVertical},
        {3, T::FlipVertical, T::FlipHorizontal},
        {6, T::Transpose, T::Transverse},
        {8, T::Transverse, T::Transpose},
        {2, T::None, T::Rotate180},
    };
    for (const auto& f : flips) {
        SCOPED_TRACE(f.orientation);
        const T shown = ExifOrientationTransform(f.orientation);
        EXPECT_EQ(ComposeJpegTransforms(shown, T::FlipHorizontal), f.flipH);
        EXPECT_EQ(ComposeJpegTransforms(shown, T::FlipVertical), f.flipV);
    }
}

// The crop board's rectangle, given on the picture as shown, lands on the stored picture and on
// its block grid.
TEST(LosslessCropRect, MapsThroughTheOrientationAndAlignsToBlocks) {
    const struct {
        QRect shown;
        int width, height, orientation;
        QRect stored;
    } cases[] = {
        {QRect(17, 0, 100, 16), 1000, 800, 1, QRect(16, 0, 100, 16)},
        // Rounding to 912 would run past the edge: down to 896, cut at 990.
        {QRect(905, 0, 95, 16), 1000, 800, 1, QRect(QPoint(896, 0), QPoint(990, 15))},
        // Halves go to the even block: 8 to 0, 24 to 32.
        {QRect(8, 24, 10, 10), 1000, 800, 1, QRect(0, 32, 10, 10)},
        // Shown 800 x 1000 from a stored 1000 x 800 turned a quarter clockwise (6): the shown
        // top-left corner is the stored bottom-left.
        {QRect(0, 0, 32, 48), 800, 1000, 6, QRect(0, 768, 48, 32)},
        {QRect(0, 0, 32, 48), 1000, 800, 3, QRect(QPoint(960, 752), QPoint(991, 799))},
        {QRect(0, 0, 32, 48), 1000, 800, 2, QRect(QPoint(960, 0), QPoint(991, 47))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(MapCropRectToStoredOrientation(c.shown, c.width, c.height, c.orientation),
                  c.stored);
    }
}

TEST_F(LosslessFile, RotateForOrientationTurnsAsShown) {
    const QString photo = Photo(6), before = Path("before6.jpg");
    ASSERT_TRUE(QFile::copy(photo, before));
    // Shown turned a quarter clockwise; another quarter makes a half turn of the stored pixels.
    ASSERT_TRUE(RotateJpegForOrientation(photo, 1));
    EXPECT_EQ(Tag(photo, "Orientation"), S("1"));
    ASSERT_TRUE(Exec(S("jpegtran"), {S("-trim"), S("-rotate"), S("180"), S("-outfile"),
                                     Path("theirs180.jpg"), before}));
    EXPECT_TRUE(Pixels(photo) == Pixels(Path("theirs180.jpg")));
    EXPECT_FALSE(RotateJpegForOrientation(Path("missing.jpg"), 1));
}

} // namespace
} // namespace orbipix
