// Photos stored on their side, tagged with each EXIF orientation, shown through each of the
// viewer's paths (the start-up decode, the reduced first decode and its full-resolution swap, the
// pre-load, the resample cache when going back, a decode after the file changed, the pages of a
// TIFF, and a save opened again): each path shows the picture turned exactly as its tag says,
// checked on the view's pixels against a turn written here from the tags' definitions.
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/codecs/jpeg/jpeglossless.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "support/childprocess.h"
#include "support/jpegcoefficients.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// Larger than twice the offscreen view, so that it is first decoded reduced.
const QSize kLarge(2400, 1600);
const QSize kSmall(300, 200);

// Moves the file's last write on, so that the caches take it for another file.
bool Touch(const QString& path) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return false;
    timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 2;
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

class OrientedPictures : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::ViewerFrameTest::SetUp());
        // Plain neighbours, small enough to be shown at once.
        QImage grey(200, 150, QImage::Format_RGB888);
        grey.fill(QColor(128, 128, 128));
        ASSERT_TRUE(grey.save(Pic("1lead.jpg"), "JPG", 90));
        ASSERT_TRUE(grey.save(Pic("3tail.jpg"), "JPG", 90));
    }
    void Open(const QString& path, bool autoOrientation = true) {
        Start(path, [autoOrientation](TProgramSettings& s) {
            s.SetAutoOrientation(autoOrientation);
            s.SetBestFitWhenOpen(1);
            s.SetSmoothView2(true);
        });
        if (!HasFatalFailure() && QGuiApplication::platformName() == QStringLiteral("xcb")) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        }
    }
    // The view shows the block picture of the stored size as the orientation puts it, and the
    // status line and the image record give the size shown.
    void ExpectShown(const char* where, int orientation, QSize stored, int shift = 0) {
        SCOPED_TRACE(where);
        QString difference;
        // On an X server what the screen shows, once painted; else what the view paints.
        const bool same = QTest::qWaitFor(
            [&] {
                difference = test::CompareShownBlocks(Screen(), stored, orientation, shift);
                return difference.isEmpty();
            },
            5000);
        EXPECT_TRUE(same) << difference.toStdString();
        const QSize upright = orientation >= 5 ? stored.transposed() : stored;
        EXPECT_EQ(viewer_->CurrentImageInfo().Width, upright.width());
        EXPECT_EQ(viewer_->CurrentImageInfo().Height, upright.height());
        EXPECT_TRUE(viewer_->StatusTexts().Panels[0].startsWith(
            QStringLiteral("%1 x %2 ").arg(upright.width()).arg(upright.height())))
            << viewer_->StatusTexts().Panels[0].toStdString();
    }
    // A reduced picture is shown and its full resolution is swapped in now.
    void ExpectSwap(int orientation, QSize stored) {
        EXPECT_GT(viewer_->ReducedOrigWidth(), 0) << "not shown reduced";
        EXPECT_TRUE(viewer_->IsReloadPending());
        viewer_->CompletePendingRender(false, false, false);
        EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
        const QSize upright = orientation >= 5 ? stored.transposed() : stored;
        EXPECT_EQ(viewer_->Imago()->IEBitmap()->Width(), upright.width());
        EXPECT_EQ(viewer_->Imago()->IEBitmap()->Height(), upright.height());
        ExpectShown("full resolution", orientation, stored);
    }
    // What the view shows, saved through the view's own writer and opened again, looks the same.
    void ExpectSavedUpright(const char* name, int orientation, QSize stored, int shift = 0) {
        const QString saved = Pic(name);
        viewer_->Imago()->GetIO()->SaveToFile(saved);
        ASSERT_TRUE(QFile::exists(saved));
        TImagoIO probe;
        probe.ParamsFromFile(saved);
        EXPECT_EQ(probe.IOParams().EXIF_Orientation, 1) << "saved upright, tagged so";
        viewer_->OpenImageFile(saved);
        ASSERT_EQ(viewer_->CurrentFile(), saved);
        ExpectShown("saved and opened again", orientation, stored, shift);
        ASSERT_TRUE(QFile::remove(saved));
    }
    // From the first entry, Right onto the file pre-loaded meanwhile (not from the resample
    // cache, which is emptied).
    void StepOntoThePreload(const QString& path) {
        viewer_->ShowFirstImage();
        ASSERT_EQ(Name(), QStringLiteral("1lead.jpg"));
        viewer_->ClearResampleCache(false);
        ASSERT_TRUE(WaitForPreload());
        ASSERT_EQ(viewer_->CachedFile(), path);
        const int32_t preloads = viewer_->LoadStats().NextCacheHits;
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        EXPECT_EQ(viewer_->LoadStats().NextCacheHits, preloads + 1) << "not from the pre-load";
    }
    int32_t UiDecodes() { return viewer_->LoadStats().UiDecodes; }
    QImage Screen() {
        QWidget* port = viewer_->Imago()->viewport();
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QImage shot;
            viewer_->Imago()->GrabViewImage(shot);
            return shot;
        }
        const QPoint origin = port->mapToGlobal(QPoint(0, 0));
        return form_->screen()
            ->grabWindow(0, origin.x(), origin.y(), port->width(), port->height())
            .toImage();
    }
};

TEST_F(OrientedPictures, EveryJpegTagShowsUprightOnEveryPath) {
    const QString path = Pic("2turned.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        ASSERT_TRUE(test::WriteJpegWithOrientation(
            path, test::BlockPicture(kLarge.width(), kLarge.height()), orientation));

        // The command-line file, decoded before the window exists.
        PrefetchStartupImage(path);
        Open(path);
        EXPECT_EQ(UiDecodes(), 0) << "the start-up decode was not taken";
        ExpectShown("start-up decode", orientation, kLarge);
        ExpectSwap(orientation, kLarge);

        // Stepped onto from the entry before: the pre-load, decoded and scaled on a worker.
        ASSERT_NO_FATAL_FAILURE(StepOntoThePreload(path));
        ExpectShown("pre-load", orientation, kLarge);
        ExpectSwap(orientation, kLarge);

        // Back onto it from the next entry: the resample cache.
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_EQ(Name(), QStringLiteral("3tail.jpg"));
        const int32_t hits = viewer_->LoadStats().ResampleCacheHits;
        QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, hits + 1) << "not from the cache";
        ExpectShown("resample cache", orientation, kLarge);
        ExpectSwap(orientation, kLarge);

        // Changed on disk and shown again: decoded here, reduced first.
        ASSERT_TRUE(Touch(path));
        const int32_t decodes = UiDecodes();
        viewer_->ReloadCurrentImage();
        EXPECT_EQ(UiDecodes(), decodes + 1) << "not decoded afresh";
        ExpectShown("decoded again", orientation, kLarge);
        ExpectSwap(orientation, kLarge);

        ASSERT_NO_FATAL_FAILURE(ExpectSavedUpright("4saved.jpg", orientation, kLarge));
        form_.reset();
    }
}

// Every page of a TIFF carries its orientation; stepping back onto the file shows its last page.
TEST_F(OrientedPictures, TiffTagsShowUprightOnEveryPath) {
    const QString path = Pic("2turned.tif");
    for (const int orientation : {6, 8}) {
        SCOPED_TRACE(orientation);
        ASSERT_TRUE(test::WriteTiffPages(path,
                                         {test::BlockPicture(kSmall.width(), kSmall.height()),
                                          test::BlockPicture(kSmall.width(), kSmall.height(), 1)},
                                         orientation));
        Open(path);
        ExpectShown("opened", orientation, kSmall);

        ASSERT_NO_FATAL_FAILURE(StepOntoThePreload(path));
        ExpectShown("pre-load", orientation, kSmall);

        ASSERT_TRUE(viewer_->ShowNextPage());
        ExpectShown("second page", orientation, kSmall, 1);

        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_EQ(Name(), QStringLiteral("3tail.jpg"));
        QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        ExpectShown("back onto the last page", orientation, kSmall, 1);

        ASSERT_NO_FATAL_FAILURE(ExpectSavedUpright("4saved.tif", orientation, kSmall, 1));
        form_.reset();
    }
}

// With the turn switched off the stored picture is shown, on the paths that turn otherwise.
TEST_F(OrientedPictures, WithAutoOrientationOffTheStoredPictureIsShown) {
    const QString path = Pic("2turned.jpg");
    ASSERT_TRUE(test::WriteJpegWithOrientation(
        path, test::BlockPicture(kLarge.width(), kLarge.height()), 6));
    PrefetchStartupImage(path);
    Open(path, false);
    EXPECT_EQ(UiDecodes(), 0) << "the start-up decode was not taken";
    ExpectShown("start-up decode", 1, kLarge);
    ExpectSwap(1, kLarge);
    ASSERT_NO_FATAL_FAILURE(StepOntoThePreload(path));
    ExpectShown("pre-load", 1, kLarge);
    ExpectSwap(1, kLarge);
}

// The lossless turn (Ctrl+Shift+R) rewrites the file turned as it was shown, without coding it
// again, stored upright; the view, the pre-load and the resample cache then show the turned
// file.
TEST_F(OrientedPictures, LosslessTurnRewritesTheFileAndEveryPathShowsItTurned) {
    const QString path = Pic("2turned.jpg"), original = Path("original.jpg");
    const auto run = [](const char* program, const QStringList& arguments) {
        QByteArray out;
        return test::RunChild(QString::fromLatin1(program), arguments, &out) == 0 ? out
                                                                                  : QByteArray();
    };
    const auto readAll = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        int orientation;
        const char* jpegtranTurn; // of the stored picture
    } cases[] = {{1, "90"}, {6, "180"}, {3, "270"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        QFile::remove(original);
        ASSERT_TRUE(test::WriteJpegWithOrientation(
            path, test::BlockPicture(kLarge.width(), kLarge.height()), c.orientation));
        ASSERT_TRUE(QFile::copy(path, original));
        const QDateTime before = QFileInfo(path).lastModified();
        Open(path);
        ExpectShown("opened", c.orientation, kLarge);

        QTest::keyClick(viewer_->Imago(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(WaitForFileWrites());
        // Shown as the block picture under the orientation that adds a quarter turn clockwise.
        const TJpegTransform turned = ComposeJpegTransforms(ExifOrientationTransform(c.orientation),
                                                            TJpegTransform::Rotate90);
        int shown = 1;
        while (shown < 8 && ExifOrientationTransform(shown) != turned)
            ++shown;
        ExpectShown("turned", shown, kLarge);
        if (viewer_->ReducedOrigWidth() > 0)
            ExpectSwap(shown, kLarge);

        // The file: upright, its pixels and coefficients those of jpegtran's turn, its time
        // moved on.
        EXPECT_EQ(run("exiftool", {QStringLiteral("-n"), QStringLiteral("-s3"),
                                   QStringLiteral("-Orientation"), path})
                      .trimmed(),
                  QByteArray("1"));
        const QString theirs = Path("theirs.jpg");
        QFile::remove(theirs);
        run("jpegtran", {QStringLiteral("-rotate"), QString::fromLatin1(c.jpegtranTurn),
                         QStringLiteral("-outfile"), theirs, original});
        ASSERT_TRUE(QFile::exists(theirs));
        const QByteArray ours = run("djpeg", {QStringLiteral("-ppm"), path});
        EXPECT_FALSE(ours.isEmpty());
        EXPECT_TRUE(ours == run("djpeg", {QStringLiteral("-ppm"), theirs}));
        const test::TCoefficients a = test::ReadCoefficients(readAll(path)),
                                  b = test::ReadCoefficients(readAll(theirs));
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_TRUE(a.blocks == b.blocks) << "coded again";
        EXPECT_GE(before.msecsTo(QFileInfo(path).lastModified()), 2000);

        // Back from the next entry (the resample cache), and onto it from the one before (the
        // pre-load).
        QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
        ASSERT_EQ(Name(), QStringLiteral("3tail.jpg"));
        QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        ExpectShown("resample cache", shown, kLarge);
        ASSERT_NO_FATAL_FAILURE(StepOntoThePreload(path));
        ExpectShown("pre-load", shown, kLarge);
        form_.reset();
    }
}

} // namespace
} // namespace orbipix
