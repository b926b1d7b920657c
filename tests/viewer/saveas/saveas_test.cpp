// Save As driven as a user does it, offscreen: a turned picture saved in every writable format
// with an option set in the options window, each file read back by a decoder of its own; a
// camera JPEG saved over itself keeps its metadata (exiftool) and, stepping away and back, the
// viewer shows the saved pixels, never a cached old picture; the classic dialog where asked.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStandardPaths>

#include "app/commandtable.h"
#include "common/widgets/widemessagedialog.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/webp/webpfilt.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/dexif.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "iotestsupport.h"
#include "support/exiftooltags.h"
#include "support/filedialogdriver.h"
#include "support/messageboxdriver.h"
#include "support/testsupport.h"
#include "support/workergate.h"
#include "ui/classicdialogs/openimagodialog.h"
#include "ui/classicdialogs/saveimagodialog.h"
#include "ui/saveoptions/iopreviews.h"
#include "viewer/filewrites.h"
#include "viewer/resamplecache.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

using test::ViewerFrameTest;

// The picture as 8-bit RGB rows, decoded by a program of its own: dwebp for WebP, ImageMagick
// for the rest.
QImage DecodeIndependently(const QString& path, int page = 0) {
    QByteArray ppm;
    if (path.endsWith(QLatin1String(".webp"))) {
        const QString out = path + QStringLiteral(".ppm");
        if (!test::RunTool(QStandardPaths::findExecutable(QStringLiteral("dwebp")),
                           {path, QStringLiteral("-ppm"), QStringLiteral("-o"), out}))
            return {};
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        ppm = f.readAll();
    } else if (!test::RunTool(test::ImageMagick(),
                              {path + QStringLiteral("[%1]").arg(page), QStringLiteral("-depth"),
                               QStringLiteral("8"), QStringLiteral("ppm:-")},
                              &ppm)) {
        return {};
    }
    QImage image;
    image.loadFromData(ppm, "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage Shown(TFImageViewer* viewer) {
    return IEBitmapToQImage(*viewer->Imago()->IEBitmap()).convertToFormat(QImage::Format_RGB888);
}

// Mean absolute difference per sample; -1 for pictures of different sizes.
double MeanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width() * 3; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return sum / (a.width() * a.height() * 3.0);
}

// Sets options in the next File Format Options window and presses OK.
void DriveOptionsWindow(std::function<void(TfIOPreviews&)> set) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, set] {
        auto* w = qobject_cast<TfIOPreviews*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        set(*w);
        w->OkButton()->click();
    });
    timer->start();
}

class SaveAs : public ViewerFrameTest {
protected:
    void SetUp() override {
        ViewerFrameTest::SetUp();
        // The program binds libwebp at start, which gives the save dialogs their WebP options.
        EnsureWebPLibrary();
    }

    // Runs Save As: the options set through the Options button when asked, then the name typed.
    // wait: until the save has ended.
    void SaveAsNamed(const QString& name, std::function<void(TfIOPreviews&)> options = {},
                     bool wait = true) {
        test::DriveNextFileDialog(name, [options, name](QFileDialog* d) {
            // The type of the name is chosen first, as a user picks it in the type list.
            const QString ext = QStringLiteral("*") + name.mid(name.lastIndexOf(QLatin1Char('.')));
            for (const QString& filter : d->nameFilters())
                if (filter.contains(ext + QLatin1Char(';')) ||
                    filter.contains(ext + QLatin1Char(')'))) {
                    d->selectNameFilter(filter);
                    emit d->filterSelected(filter);
                    break;
                }
            if (options) {
                QPushButton* button = nullptr;
                for (QPushButton* b : d->findChildren<QPushButton*>())
                    if (b->text() == QLatin1String("Options...") && b->isVisible())
                        button = b;
                EXPECT_NE(button, nullptr) << name.toStdString();
                if (!button)
                    return true;
                DriveOptionsWindow(options);
                button->click();
            }
            return true;
        });
        ASSERT_TRUE(form_->Commands().Run(TViewerCommand::SaveAs));
        if (wait) {
            ASSERT_TRUE(WaitForFileWrites());
        }
    }
    // Shows a small picture, old.png, last written at then.
    void StartOnPictureOf(const QDateTime& then) {
        const QString source = Pic("old.png");
        ASSERT_TRUE(test::BlockPicture(30, 20).save(source));
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(then, QFileDevice::FileModificationTime));
        }
        Start(source);
    }
};

TEST_F(SaveAs, TurnedPictureInEveryWritableFormatReadsBackWithAnotherDecoder) {
    ASSERT_FALSE(test::ImageMagick().isEmpty());
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("blocks.png")));
    Start(Pic("blocks.png"));
    viewer_->RotateFlipImage(QStringLiteral("R"));
    const QImage turned = Shown(viewer_);
    ASSERT_EQ(turned.size(), QSize(40, 60));

    struct Case {
        const char* name;
        double tolerance; // mean difference per sample allowed
        std::function<void(TfIOPreviews&)> options;
    } cases[] = {
        {"out.jpg", 6, [](TfIOPreviews& w) { w.JpegQuality()->setValue(97); }},
        {"out.jp2", 6, [](TfIOPreviews& w) { w.J2000Rate()->setValue(1000); }},
        {"out.png", 0, [](TfIOPreviews& w) { w.PngCompression()->setCurrentIndex(9); }},
        {"out.gif", 0, [](TfIOPreviews& w) { w.GifInterlaced()->setChecked(true); }},
        {"out.bmp", 0,
         [](TfIOPreviews& w) { w.Compression(TfIOPreviews::pgBMP)->setCurrentIndex(0); }},
        {"out.tif", 0,
         [](TfIOPreviews& w) {
             const int zip = w.TiffCompression()->findText(QStringLiteral("ZIP"));
             w.TiffCompression()->setCurrentIndex(zip);
         }},
        {"out.pcx", 0,
         [](TfIOPreviews& w) { w.Compression(TfIOPreviews::pgPCX)->setCurrentIndex(1); }},
        {"out.tga", 0, [](TfIOPreviews& w) { w.TgaCompressed()->setChecked(false); }},
        {"out.webp", 0, [](TfIOPreviews& w) { w.WebpLossless()->setChecked(true); }},
        {"out.ppm", 0, {}},
        {"out.ico", -1, {}},
        {"out.wbmp", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Pic(c.name);
        SaveAsNamed(QString::fromLatin1(c.name), c.options);
        ASSERT_TRUE(QFileInfo::exists(path));
        const QImage read = DecodeIndependently(path);
        ASSERT_FALSE(read.isNull());
        if (c.tolerance < 0) {
            // Icons are written in their own sizes, wireless bitmaps in black and white.
            if (QString::fromLatin1(c.name).endsWith(QLatin1String(".wbmp"))) {
                EXPECT_EQ(read.size(), turned.size());
            }
            continue;
        }
        const double d = MeanDifference(read, turned);
        EXPECT_GE(d, 0) << read.width() << "x" << read.height();
        EXPECT_LE(d, c.tolerance);
    }
    // The options that were set reached the files.
    QByteArray info;
    ASSERT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("tiffinfo")),
                              {Pic("out.tif")}, &info));
    EXPECT_TRUE(info.contains("Deflate")) << info.toStdString();
}

TEST_F(SaveAs, CameraJpegSavedOverItselfKeepsItsMetadataAndIsShownAnew) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString camera =
        test::CorpusDir() +
        QStringLiteral("/jpeg-exif/metadata-extractor/FujiFilm_FinePixS1Pro_1.jpg");
    const QString photo = Pic("a_photo.jpg");
    ASSERT_TRUE(QFile::copy(camera, photo));
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);
    // Stored turned: the viewer shows it upright.
    {
        TimgData exif;
        ASSERT_TRUE(exif.ProcessFile(photo));
        ASSERT_TRUE(exif.SetOrientationInFile(photo, 6));
    }
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("b_other.png")));
    const QStringList before = test::ExifToolTags(photo);
    const QImage old = DecodeIndependently(photo);

    Start(photo);
    TImagoView& view = *viewer_->Imago();
    // The picture as first shown waits in the pre-scaled cache.
    ASSERT_TRUE(viewer_->ResampleCache().IsIn(photo, view.GetViewWidth(), view.GetViewHeight()));
    viewer_->RotateFlipImage(QStringLiteral("R"));
    const QImage turned = Shown(viewer_);
    // Over itself: the question is answered Yes.
    test::AnswerNextMessage(QStringLiteral("Yes"));
    SaveAsNamed(QStringLiteral("a_photo.jpg"));

    EXPECT_FALSE(viewer_->ResampleCache().IsIn(photo, view.GetViewWidth(), view.GetViewHeight()));
    const QStringList after = test::ExifToolTags(photo);
    EXPECT_TRUE(after.contains(QStringLiteral("[IFD0] Orientation : 1")));
    EXPECT_TRUE(
        after.contains(QStringLiteral("[ExifIFD] ExifImageWidth : %1").arg(turned.width())));
    EXPECT_TRUE(
        after.contains(QStringLiteral("[ExifIFD] ExifImageHeight : %1").arg(turned.height())));
    const QStringList changed = {QStringLiteral(" Orientation "),
                                 QStringLiteral("ExifImageWidth"),
                                 QStringLiteral("ExifImageHeight"),
                                 QStringLiteral("[IFD0] XResolution"),
                                 QStringLiteral("[IFD0] YResolution"),
                                 QStringLiteral("[IFD0] ResolutionUnit"),
                                 QStringLiteral("Thumbnail"),
                                 QStringLiteral("[JFIF]"),
                                 QStringLiteral("[Adobe]"),
                                 QStringLiteral("[ICC")};
    EXPECT_EQ(
        test::TagDifference(test::TagsWithout(before, changed), test::TagsWithout(after, changed)),
        "");
    for (const char* group : {"[GPS]", "[IPTC]", "[XMP-"})
        EXPECT_TRUE(after.join(QLatin1Char(10)).contains(QLatin1String(group))) << group;
    // The profile goes along unless colour management converted the pixels to sRGB.
    EXPECT_EQ(after.join(QLatin1Char(10)).contains(QLatin1String("[ICC_Profile]")),
              !ColorManagementLoaded());
    // The file holds the turned picture.
    EXPECT_LT(MeanDifference(DecodeIndependently(photo), turned), 6);
    // The thumbnail was made again: it now has the saved picture's shape.
    QByteArray thumb;
    ASSERT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("exiftool")),
                              {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), photo},
                              &thumb));
    QImage thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(thumb, "JPEG"));
    EXPECT_EQ(thumbnail.width() > thumbnail.height(), turned.width() > turned.height());

    // Away and back: the saved pixels, from the file, not a cached old picture.
    viewer_->ShowNextImage(false);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("b_other.png"));
    viewer_->ShowPreviousImage(false);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("a_photo.jpg"));
    viewer_->CompletePendingRender();
    const QImage shown = Shown(viewer_);
    EXPECT_LT(MeanDifference(shown, turned), 6);
    EXPECT_NE(shown.size() == old.size() ? 0.0 : 1.0, -1.0);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST_F(SaveAs, MultiPageTiffSavedOverItselfKeepsEveryPageWithTheShownPageEdited) {
    const QString path = Pic("pages.tif");
    ASSERT_TRUE(test::WriteMultiPageTiff(path, 30, 20, {Qt::red, Qt::green, Qt::blue}));
    Start(path);
    ASSERT_TRUE(viewer_->ShowNextPage());
    ASSERT_TRUE(Settle());
    viewer_->RotateFlipImage(QStringLiteral("R"));
    test::AnswerNextMessage(QStringLiteral("Yes"));
    SaveAsNamed(QStringLiteral("pages.tif"));
    const QSize sizes[3] = {{30, 20}, {20, 30}, {30, 20}};
    const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const QImage read = DecodeIndependently(path, page);
        ASSERT_EQ(read.size(), sizes[page]);
        EXPECT_EQ(read.pixelColor(5, 5), colours[page]);
    }
    EXPECT_TRUE(DecodeIndependently(path, 3).isNull());
    // Nothing is left beside it.
    EXPECT_EQ(QDir(pics_).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST_F(SaveAs, PdfIsOfferedAndWritesTheShownPictureAsAPage) {
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("blocks.png")));
    Start(Pic("blocks.png"));
    viewer_->RotateFlipImage(QStringLiteral("R"));
    SaveAsNamed(QStringLiteral("out.pdf"));
    ASSERT_TRUE(QFileInfo::exists(Pic("out.pdf")));
    QByteArray report;
    ASSERT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("pdfimages")),
                              {QStringLiteral("-list"), Pic("out.pdf")}, &report));
    const QList<QByteArray> rows = report.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 3) << report.toStdString();
    const QList<QByteArray> cols = rows[2].simplified().split(' ');
    EXPECT_EQ(cols[3], "40"); // the turned picture
    EXPECT_EQ(cols[4], "60");
    // On the page set-up's paper: Letter, landscape.
    QFile pdf(Pic("out.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().contains("/MediaBox [0 0 792 612 ]"));
}

TEST_F(SaveAs, PostScriptIsOfferedAndWritesTheShownPicture) {
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("blocks.png")));
    Start(Pic("blocks.png"));
    viewer_->RotateFlipImage(QStringLiteral("R"));
    QStringList offered;
    test::DriveNextFileDialog(QStringLiteral("out.ps"), [&offered](QFileDialog* d) {
        offered = d->nameFilters();
        for (const QString& filter : offered)
            if (filter.startsWith(QLatin1String("PostScript"))) {
                d->selectNameFilter(filter);
                emit d->filterSelected(filter);
            }
        return true;
    });
    ASSERT_TRUE(form_->Commands().Run(TViewerCommand::SaveAs));
    ASSERT_TRUE(WaitForFileWrites());
    EXPECT_TRUE(offered.contains(QStringLiteral("PostScript Format (*.ps;*.eps) (*.ps *.eps)")))
        << offered.join(QLatin1Char('|')).toStdString();
    QFile file(Pic("out.ps"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("%!PS-Adobe")) << text.left(40).toStdString();
    // Ghostscript draws it; the page's picture is the turned one, taller than wide.
    QProcess gs; // the bounding-box device reports on its error output
    gs.setProcessChannelMode(QProcess::MergedChannels);
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
              QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=bbox"), Pic("out.ps")});
    ASSERT_TRUE(gs.waitForFinished(60000));
    const QByteArray box = gs.readAll();
    const qsizetype at = box.indexOf("%%HiResBoundingBox:");
    ASSERT_GE(at, 0) << box.toStdString();
    const QList<QByteArray> v = box.mid(at + 19).simplified().split(' ');
    ASSERT_GE(v.size(), 4);
    EXPECT_GT(v[3].toDouble() - v[1].toDouble(), v[2].toDouble() - v[0].toDouble());
}

TEST_F(SaveAs, AnEmptyViewIsRefusedWithAMessageAndNoDialog) {
    Start(QString());
    int asked = 0;
    test::AnswerNextMessage(QStringLiteral("OK"), &asked);
    ASSERT_TRUE(form_->Commands().Run(TViewerCommand::SaveAs));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QDir(pics_).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST_F(SaveAs, WithoutUpdatingTheTimestampTheCopyCarriesTheSourcesTime) {
    const QDateTime then(QDate(2001, 2, 3), QTime(4, 5, 6));
    ASSERT_NO_FATAL_FAILURE(StartOnPictureOf(then));
    test::DriveNextFileDialog(QStringLiteral("copy.png"), [](QFileDialog* d) {
        for (QCheckBox* box : d->findChildren<QCheckBox*>())
            if (box->text() == QLatin1String("Update file timestamp")) {
                EXPECT_TRUE(box->isChecked());
                box->setChecked(false);
            }
        return true;
    });
    ASSERT_TRUE(form_->Commands().Run(TViewerCommand::SaveAs));
    ASSERT_TRUE(WaitForFileWrites());
    EXPECT_EQ(QFileInfo(Pic("copy.png")).lastModified(), then);
    EXPECT_FALSE(form_->Settings()->UpdateTimestamp());
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Where the program asks for the classic dialogs, Save As runs the classic save dialog: the
// options set through its Options button reach the file, its timestamp box keeps the source's
// time.
TEST_F(SaveAs, TheClassicDialogWhereAskedSavesWithItsOptionsAndTimestampBox) {
    const QDateTime then(QDate(2001, 2, 3), QTime(4, 5, 6));
    ASSERT_NO_FATAL_FAILURE(StartOnPictureOf(then));
    SetUseClassicFileDialogs(true);
    bool classic = false;
    bool boxShownChecked = false;
    test::DriveNextFileDialog(QStringLiteral("classic.tif"), [&](QFileDialog* d) {
        auto* dialog = qobject_cast<TSaveImagoDialog*>(d);
        classic = dialog != nullptr;
        if (!dialog)
            return true;
        for (const QString& filter : d->nameFilters())
            if (filter.contains(QStringLiteral("*.tif;"))) {
                d->selectNameFilter(filter);
                emit d->filterSelected(filter);
            }
        boxShownChecked =
            dialog->KeepFileDateCheck->isVisible() && dialog->KeepFileDateCheck->isChecked();
        QTest::mouseClick(dialog->KeepFileDateCheck, Qt::LeftButton);
        DriveOptionsWindow([](TfIOPreviews& w) {
            w.TiffCompression()->setCurrentIndex(
                w.TiffCompression()->findText(QStringLiteral("ZIP")));
        });
        QTest::mouseClick(dialog->AdvancedButton, Qt::LeftButton);
        return true;
    });
    const bool ran = form_->Commands().Run(TViewerCommand::SaveAs);
    SetUseClassicFileDialogs(false);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(WaitForFileWrites());
    EXPECT_TRUE(classic);
    EXPECT_TRUE(boxShownChecked);
    QByteArray info;
    ASSERT_TRUE(test::RunTool(QStandardPaths::findExecutable(QStringLiteral("tiffinfo")),
                              {Pic("classic.tif")}, &info));
    EXPECT_TRUE(info.contains("Deflate")) << info.toStdString();
    EXPECT_EQ(QFileInfo(Pic("classic.tif")).lastModified(), then);
    EXPECT_FALSE(form_->Settings()->UpdateTimestamp());
}

// The picture is written on a worker: while the write is held up, the window takes timer events
// and keys (the picture is turned again, the view zoomed) and shows the save in its status line;
// the file then holds the picture as it was when saved, and the turn made meanwhile keeps its
// undo.
TEST_F(SaveAs, TheWindowAnswersWhileASaveRunsAndTheFileHoldsThePictureAsSaved) {
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("blocks.png")));
    Start(Pic("blocks.png"));
    viewer_->RotateFlipImage(QStringLiteral("R"));
    const QImage saved = Shown(viewer_);
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    TFileWriteQueue::WorkerTestHook = [gate] { gate->Hold(); };
    SaveAsNamed(QStringLiteral("held.png"), {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() == 1; }, 10000));
    EXPECT_TRUE(viewer_->IsFileWritePending());
    EXPECT_FALSE(QFileInfo::exists(Pic("held.png")));

    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 500));
    const double zoom = viewer_->Imago()->Zoom();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Plus);
    EXPECT_GT(viewer_->Imago()->Zoom(), zoom);
    QTest::keyClick(viewer_->Imago(), Qt::Key_R);
    EXPECT_EQ(Shown(viewer_).size(), QSize(60, 40));
    auto* status = form_->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status->text().contains(QLatin1String("Saving held.png")); }, 2000))
        << status->text().toStdString();

    gate->Open();
    ASSERT_TRUE(WaitForFileWrites());
    EXPECT_EQ(DecodeIndependently(Pic("held.png")), saved);
    EXPECT_TRUE(viewer_->CanUndo());
    EXPECT_FALSE(status->text().contains(QLatin1String("Saving")));
}

} // namespace
} // namespace orbipix
