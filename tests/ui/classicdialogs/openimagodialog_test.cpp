// The classic open dialog offscreen: typing a file's name previews it, the preview's pixels (as
// kept and as on screen) being the picture reduced by our resampler, with its three lines; a file
// that is no picture empties the preview; the preview button switches it off and on. Its types
// come from the format registry; several files are chosen by their typed names, the caller having
// the last word; files the dialog leaves to the program go to its hook.
#include <functional>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/fastresample.h"
#include "imaging/view/imagoview.h"
#include "support/waitfor.h"
#include "ui/classicdialogs/largepreview.h"
#include "ui/classicdialogs/openimagodialog.h"

namespace orbipix {
namespace {

using test::WaitFor;

using namespace Qt::Literals::StringLiterals;

// A picture that is not symmetric either way.
QImage Fixture() {
    QImage image(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 5 / 8) & 255, (y * 3 / 4 + x / 9) & 255, (x ^ y) & 255));
    return image;
}

TEST(OpenImagoDialog, TypedNameShowsThePictureReducedByOurResampler) {
    QTemporaryDir dir;
    const QString picture = dir.path() + u"/picture.png"_s;
    ASSERT_TRUE(Fixture().save(picture));
    QFile text(dir.path() + u"/notes.txt"_s);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    TOpenImagoDialog::SetPreviewOn(true);
    TOpenImagoDialog dialog;
    dialog.setDirectory(dir.path());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(u"fileNameEdit"_s);
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, u"picture.png"_s);
    ASSERT_TRUE(
        WaitFor([&] { return dialog.LastPreviewFile() == picture && !dialog.PreviewBusy(); }));
    ASSERT_NE(dialog.PreviewPicture(), nullptr);

    // The same reduction made here from the file as our reader gives it.
    TIEBitmap full;
    TImagoIO io;
    io.AttachIEBitmap(&full);
    io.LoadFromFile(picture);
    ASSERT_FALSE(io.AbortFlag());
    const int vw = dialog.ImagoView->viewport()->width(),
              vh = dialog.ImagoView->viewport()->height();
    const double scale = std::min(double(vw) / 400, double(vh) / 300);
    TIEBitmap expected(int32_t(std::lround(400 * scale)), int32_t(std::lround(300 * scale)),
                       ie24RGB);
    FastLinearResample(&full, &expected);
    TIEBitmap* shown = dialog.PreviewPicture();
    ASSERT_EQ(shown->Width(), expected.Width());
    ASSERT_EQ(shown->Height(), expected.Height());
    EXPECT_LT(shown->Width(), 400);
    const QImage screen = dialog.ImagoView->viewport()->grab().toImage();
    int differing = 0, offScreen = 0;
    for (int32_t y = 0; y < expected.Height(); ++y)
        for (int32_t x = 0; x < expected.Width(); ++x) {
            const TRGB e = expected.Row<TRGB>(y)[x];
            if (!(shown->Row<TRGB>(y)[x] == e))
                ++differing;
            const int sx = dialog.ImagoView->BitmapToScreenX(x);
            const int sy = dialog.ImagoView->BitmapToScreenY(y);
            if ((screen.pixel(sx, sy) & 0xFFFFFF) != (qRgb(e.r, e.g, e.b) & 0xFFFFFF))
                ++offScreen;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(offScreen, 0);
    EXPECT_EQ(dialog.PicLabel1->text(), u"400 x 300   24 bit   PNG"_s);
    EXPECT_EQ(dialog.PicLabel2->text(),
              QFileInfo(picture).lastModified().toString(u"yyyy-MM-dd HH:mm:ss"_s));
    EXPECT_TRUE(dialog.PicLabel3->text().endsWith(u" KB"_s))
        << dialog.PicLabel3->text().toStdString();

    // A file that is no picture: nothing shown, no lines.
    name->clear();
    QTest::keyClicks(name, u"notes.txt"_s);
    ASSERT_TRUE(
        WaitFor([&] { return dialog.LastPreviewFile().isEmpty() && !dialog.PreviewBusy(); }));
    EXPECT_EQ(dialog.PreviewPicture(), nullptr);
    EXPECT_TRUE(dialog.PicLabel1->text().isEmpty());

    // Switched off, a selection shows nothing; switched on, the current one at once.
    QTest::mouseClick(dialog.PreviewButton, Qt::LeftButton);
    EXPECT_FALSE(TOpenImagoDialog::PreviewOn());
    name->clear();
    QTest::keyClicks(name, u"picture.png"_s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.PreviewBusy()) << "no preview was begun";
    EXPECT_TRUE(dialog.LastPreviewFile().isEmpty());
    EXPECT_EQ(dialog.PreviewPicture(), nullptr);
    QTest::mouseClick(dialog.PreviewButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return dialog.PreviewPicture() != nullptr; }));
    EXPECT_EQ(dialog.LastPreviewFile(), picture);
}

// A double click on the small preview opens the picture at full size; "3" goes to 300 % and
// "3" again back to the fitting zoom, a quick click toggles 100 % and fit, a middle click closes.
TEST(OpenImagoDialog, LargePreviewShowsTheFullPictureAndZoomsByKeysAndClicks) {
    QTemporaryDir dir;
    const QString picture = dir.path() + u"/picture.png"_s;
    QImage big = Fixture().scaled(1600, 1200);
    ASSERT_TRUE(big.save(picture));
    TOpenImagoDialog::SetPreviewOn(true);
    TOpenImagoDialog dialog;
    dialog.setDirectory(dir.path());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.findChild<QLineEdit*>(u"fileNameEdit"_s), u"picture.png"_s);
    ASSERT_TRUE(WaitFor([&] { return dialog.PreviewPicture() != nullptr; }));

    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TLargePreview* large = dialog.LargePreview();
        // The window's size may settle after the picture arrived: the picture ends up fitted
        // to the final size (never fitted, the wait fails).
        if (checked || !large || !large->isVisible() || !large->Loaded() ||
            std::abs(large->ImagoView->Zoom() - large->FitIfLargerZoom()) > 1e-6)
            return;
        checked = true;
        TImagoView* view = large->ImagoView;
        EXPECT_EQ(view->IEBitmap()->Width(), 1600);
        EXPECT_EQ(view->IEBitmap()->Height(), 1200);
        // A later change of the window's size keeps the picture fitted.
        large->resize(large->width() - 120, large->height() - 90);
        EXPECT_TRUE(WaitFor(
            [&] { return std::abs(view->Zoom() - large->FitIfLargerZoom()) < 1e-6; }, 3000));
        const double fit = large->FitIfLargerZoom();
        EXPECT_LT(fit, 100);
        EXPECT_DOUBLE_EQ(view->Zoom(), fit);
        QTest::keyClick(view, Qt::Key_3);
        EXPECT_DOUBLE_EQ(view->Zoom(), 300);
        EXPECT_TRUE(large->windowTitle().startsWith(u"300%   "_s));
        QTest::keyClick(view, Qt::Key_3);
        EXPECT_DOUBLE_EQ(view->Zoom(), fit);
        // A quick click: 100 %, a moment later.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        EXPECT_TRUE(WaitFor([&] { return std::abs(view->Zoom() - 100) < 1e-6; }, 3000));
        QTest::mouseClick(view->viewport(), Qt::MiddleButton, {}, QPoint(30, 30));
    });
    poll.start(20);
    QTest::mouseDClick(dialog.ImagoView->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(WaitFor([&] { return checked && !dialog.LargePreview(); }));
}

TEST(OpenImagoDialog, TheAutomaticFilterComesFromTheRegistry) {
    TImagoIO io; // the readers and writers are in the registry from here
    // A format of a plug-in: its own pair, but not among the common graphic files.
    TIOFormatEntry plugin;
    plugin.FileType = 9701;
    plugin.FullName = u"Test Plug-in Picture"_s;
    plugin.Extensions = u"QQX;QQY"_s;
    plugin.ReadProc = [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIOProgressRecord&) {};
    RegisterFileFormat(plugin);
    const QString open = BuildAutoFilter(false, false, QString());
    const QString save = BuildAutoFilter(true, false, QString());
    UnregisterFileFormat(plugin.FileType);

    const QStringList parts = open.split(u'|');
    ASSERT_GE(parts.size(), 6) << open.toStdString();
    ASSERT_EQ(parts.size() % 2, 0);
    EXPECT_EQ(parts[0], u"Common Graphic Files"_s);
    // The common pair has each format's first extension, in the registry's order.
    const QStringList common = parts[1].split(u';');
    EXPECT_EQ(common.first(), u"*.tif"_s);
    EXPECT_LT(common.indexOf(u"*.tif"_s), common.indexOf(u"*.jpg"_s));
    EXPECT_LT(common.indexOf(u"*.jpg"_s), common.indexOf(u"*.png"_s));
    EXPECT_FALSE(common.contains(u"*.jpeg"_s));
    EXPECT_FALSE(common.contains(u"*.qqx"_s));
    EXPECT_FALSE(common.contains(QString())) << "no empty pattern: " << parts[1].toStdString();
    EXPECT_EQ(parts[2], u"All Files"_s);
    EXPECT_EQ(parts[3], u"*.*"_s);
    EXPECT_EQ(parts[4], u"TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)"_s);
    EXPECT_EQ(parts[5], u"*.tif;*.tiff;*.fax;*.g3n;*.g3f"_s);
    EXPECT_TRUE(open.contains(u"|Test Plug-in Picture (QQX;QQY)|*.qqx;*.qqy"_s));
    // PDF is written, never read; the plug-in is read, never written.
    EXPECT_FALSE(open.contains(u"Adobe PDF"_s));
    EXPECT_TRUE(save.contains(u"Adobe PDF (PDF)|*.pdf"_s)) << save.toStdString();
    EXPECT_FALSE(save.contains(u"Test Plug-in"_s));
    EXPECT_TRUE(save.startsWith(u"TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)|"_s));
    EXPECT_FALSE(save.contains(u"All Files"_s));
    EXPECT_FALSE(open.contains(u"Video for Windows"_s));

    // Video files and the caller's own pairs go at the end, their patterns into the common one.
    const QString more = BuildAutoFilter(false, true, u"  Notes (NOTE)|*.note;*.nt  "_s);
    EXPECT_TRUE(more.endsWith(u"|Video for Windows (AVI)|*.avi|Mpeg (MPEG)|*.mpeg;*.mpg"
                              u"|Windows Media Video (WMV)|*.wmv|Notes (NOTE)|*.note;*.nt"_s))
        << more.toStdString();
    EXPECT_TRUE(more.section(u'|', 1, 1).endsWith(u";*.avi;*.mpg;*.wmv;*.note;*.nt"_s));
    EXPECT_FALSE(BuildAutoFilter(true, true, QString()).contains(u"Video"_s))
        << "no video is written";

    // The pair of a name's extension, whatever its case; the first pair without one.
    EXPECT_EQ(FilterIndexOfExt(open, u"/p/photo.JPEG"_s),
              int(parts.indexOf(u"*.jpg;*.jpeg;*.jpe;*.jfif"_s)) / 2 + 1);
    EXPECT_EQ(FilterIndexOfExt(open, u"/p/noextension"_s), 1);
    EXPECT_EQ(FilterIndexOfExt(open, u"/p/x.unknownext"_s), 1);
}

TEST(OpenImagoDialog, TypedNamesAreSplitAtBlanksOutsideQuotes) {
    const struct {
        const char* text;
        QStringList names;
    } cases[] = {
        {"a name with blanks.png", {u"a name with blanks.png"_s}},
        {"  \"b.png\" \"a name.png\"  ", {u"b.png"_s, u"a name.png"_s}},
        {"\"b.png\"\"c.png\"", {u"b.png"_s, u"c.png"_s}},
        {"\"/full/path.png\" d.png", {u"/full/path.png"_s, u"d.png"_s}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypedNames(QString::fromUtf8(c.text)).join(u'|').toStdString(),
                  c.names.join(u'|').toStdString())
            << c.text;
    EXPECT_EQ(CollectFileNames(u"/folder"_s, {u"a.png"_s, u"/else/b.png"_s}),
              (QStringList{u"/folder/a.png"_s, u"/else/b.png"_s}));
}

// Steps run from the event loop of the dialog's exec(), each once the one before has passed.
void RunSteps(std::vector<std::function<bool(TOpenImagoDialog*)>> steps) {
    auto timer = new QTimer(qApp);
    auto next = std::make_shared<size_t>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, next, steps] {
        auto* dialog = qobject_cast<TOpenImagoDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        if (*next < steps.size() && steps[*next](dialog))
            ++*next;
        if (*next == steps.size())
            timer->deleteLater();
    });
    timer->start(20);
}

TEST(OpenImagoDialog, SeveralTypedFilesAreChosenTheCallerHavingTheLastWord) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"sub"_s));
    const QString sub = dir.path() + u"/sub"_s;
    for (const QString& name : {u"b.png"_s, u"a name with blanks.png"_s, u"c.png"_s})
        ASSERT_TRUE(Fixture().save(sub + u'/' + name));
    TOpenImagoDialog::SetPreviewOn(false);
    TOpenImagoDialog dialog;
    dialog.Options = {ofHideReadOnly, ofAllowMultiSelect};
    dialog.SetInitialDir(dir.path() + u'/');
    EXPECT_EQ(dialog.InitialDir, dir.path());
    int folders = 0, types = 0, asked = 0;
    QStringList askedWith;
    dialog.OnFolderChange = [&](QObject*) { ++folders; };
    dialog.OnTypeChange = [&](QObject*) { ++types; };
    dialog.OnCanClose = [&](QObject* sender, bool& canClose) {
        EXPECT_EQ(sender, &dialog);
        askedWith = dialog.Files;
        canClose = ++asked > 1; // the first time: not yet
    };
    QStringList captions;
    int indexWhileOpen = 0;
    auto typeAndEnter = [](TOpenImagoDialog* d, const QString& text) {
        auto* edit = d->findChild<QLineEdit*>(u"fileNameEdit"_s);
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    RunSteps({
        [&](TOpenImagoDialog* d) {
            auto* combo = d->findChild<QComboBox*>(u"fileTypeCombo"_s);
            for (int i = 0; i < combo->count(); ++i)
                captions << combo->itemText(i);
            // The second type, by its key.
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down);
            indexWhileOpen = d->GetFilterIndex();
            typeAndEnter(d, u"sub"_s);
            return true;
        },
        [&](TOpenImagoDialog* d) {
            if (QDir(d->directory()).absolutePath() != QDir(sub).absolutePath())
                return false;
            typeAndEnter(d, u"\"b.png\" \"a name with blanks.png\""_s);
            return true;
        },
        [&](TOpenImagoDialog* d) {
            if (asked < 1)
                return false;
            EXPECT_TRUE(d->isVisible()) << "refused, the dialog stays";
            EXPECT_TRUE(d->Files.isEmpty()) << "the run's list comes at its end";
            QTest::keyClick(d->findChild<QLineEdit*>(u"fileNameEdit"_s), Qt::Key_Return);
            return true;
        },
    });
    ASSERT_TRUE(dialog.Execute());
    ASSERT_GE(captions.size(), 3);
    EXPECT_EQ(captions[0], u"Common Graphic Files"_s);
    EXPECT_EQ(captions[1], u"All Files"_s);
    EXPECT_EQ(captions[2], u"TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)"_s);
    EXPECT_EQ(types, 1);
    EXPECT_EQ(indexWhileOpen, 2);
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_GE(folders, 1);
    EXPECT_EQ(asked, 2);
    QStringList expected{sub + u"/a name with blanks.png"_s, sub + u"/b.png"_s};
    QStringList chosen = dialog.GetLongFiles();
    chosen.sort();
    EXPECT_EQ(chosen.join(u'|').toStdString(), expected.join(u'|').toStdString());
    askedWith.sort();
    EXPECT_EQ(askedWith.join(u'|').toStdString(), expected.join(u'|').toStdString());
    EXPECT_EQ(dialog.GetLongFileName(), dialog.Files.first());
    TOpenImagoDialog::SetPreviewOn(true);
}

// A PSD document, a camera RAW file and a file of no known type are the program's to preview:
// they go to the hook (whose picture is shown reduced), and without it nothing is shown; a PNG
// never goes there.
TEST(OpenImagoDialog, FilesTheDialogDoesNotReadGoToTheHook) {
    QTemporaryDir dir;
    const QString png = dir.path() + u"/picture.png"_s;
    ASSERT_TRUE(Fixture().save(png));
    QStringList hooked;
    const TPreviewLoaderHook hook = [&hooked](const QString& file, TIEBitmap& picture,
                                              TIOParamsVals& params, int32_t, int32_t) {
        hooked << QFileInfo(file).fileName();
        picture.Allocate(300, 100, ie24RGB);
        params.FileType = ioPSD;
        params.Width = 300;
        params.Height = 100;
        params.SamplesPerPixel = 3;
        params.BitsPerSample = 8;
        return true;
    };
    for (const QString& name : {u"layers.psd"_s, u"photo.NEF"_s, u"thing.unknownext"_s}) {
        QFile f(dir.path() + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not read by the dialog");
        f.close();
        const TOpenPreview shown = MakeOpenPreview(f.fileName(), 150, 150, hook);
        ASSERT_NE(shown.Picture, nullptr) << name.toStdString();
        EXPECT_EQ(shown.Picture->Width(), 150);
        EXPECT_EQ(shown.Picture->Height(), 50);
        EXPECT_TRUE(shown.Line1.startsWith(u"300 x 100   24 bit"_s)) << shown.Line1.toStdString();
        EXPECT_EQ(MakeOpenPreview(f.fileName(), 150, 150, {}).Picture, nullptr);
    }
    EXPECT_EQ(hooked, (QStringList{u"layers.psd"_s, u"photo.NEF"_s, u"thing.unknownext"_s}));
    EXPECT_NE(MakeOpenPreview(png, 150, 150, hook).Picture, nullptr);
    EXPECT_EQ(hooked.size(), 3) << "a PNG is the dialog's own";
}

} // namespace
} // namespace orbipix
