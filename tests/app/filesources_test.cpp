// The ways files come into the viewer besides the command line (the Open dialog, the classic one
// where asked, its key and the
// double click on the empty view, drops) and the smart refresh of the shown folder.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/filesources.h"
#include "app/mform.h"
#include "editing/print/printwindow.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "support/filedialogdriver.h"
#include "support/testsupport.h"
#include "ui/classicdialogs/openimagodialog.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

// A picture whose left half and right half differ, so that a turned or mirrored picture shows.
bool WritePicture(const QString& path, QColor left, QColor right = Qt::white) {
    QImage image(96, 64, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, x < 48 ? left : right);
    return image.save(path, "BMP");
}

// The colour the view shows a quarter of the way into the picture (its left half).
QColor ShownLeftColour(TImagoView* view) {
    QCoreApplication::processEvents();
    const QImage shot = view->viewport()->grab().toImage();
    const int x = (view->BitmapToScreenX(0) + view->BitmapToScreenX(24)) / 2;
    const int y = (view->BitmapToScreenY(0) + view->BitmapToScreenY(64)) / 2;
    return shot.pixelColor(x, y);
}

QStringList Names(const char* spaced) {
    return QString::fromLatin1(spaced).split(QLatin1Char(' '));
}

// Answers the next message box (with OK) and keeps its text.
void AnswerNextMessage(QString& text) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, &text] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || qobject_cast<QFileDialog*>(box))
            return;
        for (QLabel* label : box->findChildren<QLabel*>())
            text += label->text();
        timer->stop();
        timer->deleteLater();
        box->reject();
    });
    timer->start();
}

class FileSources : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        ASSERT_TRUE(WritePicture(Pic("a.bmp"), QColor(200, 20, 20)));
        ASSERT_TRUE(WritePicture(Pic("b.bmp"), QColor(20, 200, 20)));
        ASSERT_TRUE(WritePicture(Pic("c.bmp"), QColor(20, 20, 200)));
    }
    void StartEmpty() {
        ASSERT_NO_FATAL_FAILURE(Start(QString(), [this](TProgramSettings& s) {
            s.SetStartUpFolderW(Path("pics"));
            s.SetFirstTimeInFullScreen(false);
        }));
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
        sources_ = FileSourcesOf(*form_);
        ASSERT_NE(sources_, nullptr);
    }
    // Sends a drag over the main window and drops it; whether the window took the drop.
    bool Drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(form_->width() / 2, form_->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_.get(), &drop);
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }
    TViewerFileSources* sources_ = nullptr;
};

TEST_F(FileSources, OKeyOpensTheDialogInTheStartFolderAndShowsTheChosenFile) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    EXPECT_TRUE(viewer_->Imago()->IsEmpty()) << "started without a path, nothing is opened";
    // Enter on an empty view with no file does not enter full screen.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // A switch the key posted would have run by now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form_->IsFullScreen);

    QString startFolder;
    QStringList filters;
    test::DriveNextFileDialog(QStringLiteral("b.bmp"), [&](QFileDialog* d) {
        startFolder = d->directory().absolutePath();
        filters = d->nameFilters();
        return true;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("b.bmp"); }, 10000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(startFolder, QDir(Path("pics")).absolutePath());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().startsWith(QStringLiteral("Images and Archives (")))
        << filters.front().toStdString();
    EXPECT_TRUE(filters.front().contains(QStringLiteral("*.bmp")));
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_EQ(ShownLeftColour(viewer_->Imago()), QColor(20, 200, 20));
    EXPECT_FALSE(form_->IsModalDialogOpen);
    // The dialog's place was remembered for the next one.
    EXPECT_GT(form_->Settings()->NewFileDialogW(), 0);

    // The next dialog starts in the shown folder, whatever the start folder says.
    form_->Settings()->SetStartUpFolderW(Path("config"));
    EXPECT_EQ(sources_->OpenDialogStartFolder(), Path("pics") + QLatin1Char('/'));
}

// Where the program asks for the classic dialogs, O opens the one with the preview: the typed
// name's picture is previewed, and OK shows it in the viewer.
TEST_F(FileSources, OKeyOpensTheClassicDialogWhereAskedWithThePreview) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    SetUseClassicFileDialogs(true);
    TOpenImagoDialog::SetPreviewOn(true);
    QColor previewed;
    QString startFolder;
    test::DriveNextFileDialog(QStringLiteral("c.bmp"), [&](QFileDialog* d) {
        auto* classic = qobject_cast<TOpenImagoDialog*>(d);
        if (!classic)
            return true; // the wrong dialog: the checks below fail
        startFolder = d->directory().absolutePath();
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("c.bmp"));
        if (classic->LastPreviewFile().isEmpty() || classic->PreviewBusy() ||
            !classic->PreviewPicture())
            return false; // asked again until the preview is there
        previewed = IEBitmapToQImage(*classic->PreviewPicture()).pixelColor(2, 2);
        return true;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O);
    const bool shown = QTest::qWaitFor([this] { return Name() == QStringLiteral("c.bmp"); }, 10000);
    SetUseClassicFileDialogs(false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(startFolder, QDir(Path("pics")).absolutePath());
    EXPECT_EQ(previewed, QColor(20, 20, 200));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ShownLeftColour(viewer_->Imago()), QColor(20, 20, 200));
    EXPECT_FALSE(form_->IsModalDialogOpen);
}

TEST_F(FileSources, DoubleClickOnTheEmptyViewOpensTheDialog) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    bool shown = false;
    test::DriveNextFileDialog(QString(), [&](QFileDialog*) { return shown = true; });
    QWidget* port = viewer_->Imago()->viewport();
    QTest::mouseDClick(port, Qt::LeftButton, Qt::NoModifier, port->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form_->IsModalDialogOpen; }, 5000));
    EXPECT_TRUE(viewer_->Imago()->IsEmpty()) << "a cancelled dialog opens nothing";
}

TEST_F(FileSources, DroppedFilesAndFoldersOpenANonImageIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    QDir(root_.path()).mkpath(QStringLiteral("more"));
    ASSERT_TRUE(WritePicture(Path("more/z.bmp"), QColor(240, 160, 20)));
    ASSERT_TRUE(test::WriteBytes(Path("notes.txt"), "not a picture"));

    // Only the first item counts.
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(Pic("c.bmp")), QUrl::fromLocalFile(Pic("a.bmp"))}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("c.bmp"); }, 10000));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(viewer_->FileList().Count(), 3);
    EXPECT_EQ(ShownLeftColour(viewer_->Imago()), QColor(20, 20, 200));

    // A picture of the shown folder comes from the list.
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(Pic("a.bmp"))}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("a.bmp"); }, 10000));
    EXPECT_EQ(viewer_->CurrentIndex(), 0);

    // A folder opens at its first picture.
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(Path("more"))}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("z.bmp"); }, 10000));
    EXPECT_EQ(ShownLeftColour(viewer_->Imago()), QColor(240, 160, 20));

    // Refused at once: a missing file, something that is not a local file, no files at all.
    EXPECT_FALSE(Drop({QUrl::fromLocalFile(Path("missing.bmp"))}));
    EXPECT_FALSE(Drop({QUrl(QStringLiteral("https://example.invalid/a.bmp"))}));
    EXPECT_FALSE(Drop({}));

    // A file that is no picture: the drop is taken, and the viewer says it cannot show it.
    QString message;
    AnswerNextMessage(message);
    ASSERT_TRUE(Drop({QUrl::fromLocalFile(Path("notes.txt"))}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 10000));
    EXPECT_TRUE(message.contains(QStringLiteral("File format NOT supported.")))
        << message.toStdString();
    EXPECT_EQ(Name(), QStringLiteral("z.bmp")) << "the shown picture stays";
}

// The keys choose what the drag's source is told: a copy, a move with Shift, a link with
// Shift+Ctrl (a source offering no move gets a copy); the picture opens whichever it is.
TEST_F(FileSources, ShiftMovesAndShiftCtrlLinksADroppedFile) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const struct {
        const char* name;
        Qt::KeyboardModifiers keys;
        Qt::DropActions offered;
        Qt::DropAction expected;
    } cases[] = {
        {"no key", Qt::NoModifier, all, Qt::CopyAction},
        {"Shift", Qt::ShiftModifier, all, Qt::MoveAction},
        {"Shift+Ctrl", Qt::ShiftModifier | Qt::ControlModifier, all, Qt::LinkAction},
        {"Shift, no move offered", Qt::ShiftModifier, Qt::CopyAction, Qt::CopyAction},
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Pic("b.bmp"))});
    const QPoint at(form_->width() / 2, form_->height() / 2);
    for (const auto& c : cases) {
        QDragEnterEvent enter(at, c.offered, &data, Qt::LeftButton, c.keys);
        QApplication::sendEvent(form_.get(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << c.name;
        QDragMoveEvent move(at, c.offered, &data, Qt::LeftButton, c.keys);
        QApplication::sendEvent(form_.get(), &move);
        EXPECT_TRUE(move.isAccepted()) << c.name;
        EXPECT_EQ(move.dropAction(), c.expected) << c.name;
        QDragLeaveEvent leave;
        QApplication::sendEvent(form_.get(), &leave);
    }
    QDragEnterEvent enter(at, all, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QDropEvent drop(at, all, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(form_.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("b.bmp"); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(Pic("b.bmp"))) << "the viewer moves nothing";
    ASSERT_TRUE(Settle());
}

// The program gives the open dialog its loader for what the dialog leaves to it: a PSD document
// is previewed as the viewer reads it, reduced into the preview's box.
TEST_F(FileSources, TheOpenDialogPreviewsPsdDocumentsThroughTheProgramsLoader) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_NO_FATAL_FAILURE(StartEmpty());
    ASSERT_TRUE(static_cast<bool>(PreviewLoaderHook()));
    const QString psd = test::CorpusDir() + QStringLiteral("/psd/exiftool/Photoshop.psd");
    TIEBitmap full;
    TImagoIO io;
    io.AttachIEBitmap(&full);
    io.LoadFromFile(psd);
    ASSERT_FALSE(io.AbortFlag());
    EXPECT_EQ(MakeOpenPreview(psd, 40, 40, {}).Picture, nullptr) << "not the dialog's own";
    const TOpenPreview shown = MakeOpenPreview(psd, 40, 40, PreviewLoaderHook());
    ASSERT_NE(shown.Picture, nullptr);
    const double scale = std::min({1.0, 40.0 / full.Width(), 40.0 / full.Height()});
    EXPECT_EQ(shown.Picture->Width(), std::max(1, int(std::lround(full.Width() * scale))));
    EXPECT_EQ(shown.Picture->Height(), std::max(1, int(std::lround(full.Height() * scale))));
    EXPECT_TRUE(
        shown.Line1.startsWith(QStringLiteral("%1 x %2").arg(full.Width()).arg(full.Height())))
        << shown.Line1.toStdString();
}

// The print window's Add takes several files at once; where the program asks for the classic
// dialogs, through the classic open dialog with the registry's types.
TEST_F(FileSources, ThePrintWindowAddsSeveralFilesChosenInTheClassicDialog) {
    ASSERT_NO_FATAL_FAILURE(
        Start(Pic("a.bmp"), [](TProgramSettings& s) { s.SetFirstTimeInFullScreen(false); }));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("a.bmp"); }, 10000));
    SetUseClassicFileDialogs(true);
    form_->Commands().Run(TViewerCommand::Print);
    TPrintWindow* print = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            print = form_->findChild<TPrintWindow*>(QStringLiteral("PrintWindow"));
            return print && print->isVisible() && print->FilesRead();
        },
        10000));
    ASSERT_EQ(print->ItemCount(), 1);
    bool classic = false;
    QString firstType;
    test::DriveNextFileDialog(QStringLiteral("\"c.bmp\" \"b.bmp\""), [&](QFileDialog* d) {
        classic = qobject_cast<TOpenImagoDialog*>(d) != nullptr;
        if (auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            firstType = types->itemText(0);
        return true;
    });
    QTest::mouseClick(print->BntAdd(), Qt::LeftButton);
    SetUseClassicFileDialogs(false);
    EXPECT_TRUE(classic);
    EXPECT_EQ(firstType, QStringLiteral("Common Graphic Files"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return print->FilesRead() && print->ItemCount() == 3; }, 20000));
    EXPECT_EQ(print->ItemPath(1), QFileInfo(Pic("b.bmp")).absoluteFilePath());
    EXPECT_EQ(print->ItemPath(2), QFileInfo(Pic("c.bmp")).absoluteFilePath());
    QTest::mouseClick(print->BntCancel(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form_->findChild<TPrintWindow*>(QStringLiteral("PrintWindow")); }, 10000));
    ASSERT_TRUE(Settle());
}

TEST_F(FileSources, TheListFollowsTheFolderAndTheShownPictureStays) {
    ASSERT_TRUE(WritePicture(Pic("d.bmp"), QColor(120, 120, 20)));
    // Written an hour ago: the overwrite below moves its last-write time by far more than the
    // 0.864 s under which two times count as the same.
    {
        QFile shown(Pic("b.bmp"));
        ASSERT_TRUE(shown.open(QIODevice::ReadWrite));
        ASSERT_TRUE(shown.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
    }
    ASSERT_NO_FATAL_FAILURE(Start(Pic("b.bmp")));
    sources_ = FileSourcesOf(*form_);
    ASSERT_NE(sources_, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !sources_->WatchedFolder().isEmpty(); }, 5000));
    const auto names = [this] {
        QStringList list;
        for (int i = 0; i < viewer_->FileList().Count(); ++i)
            list << ExtractNameW(viewer_->GetFileInfo(i)->Path);
        return list;
    };
    ASSERT_EQ(names(), Names("a.bmp b.bmp c.bmp d.bmp"));
    EXPECT_EQ(viewer_->CurrentIndex(), 1);

    // Another program adds, removes and renames files.
    ASSERT_TRUE(WritePicture(Pic("0new.bmp"), QColor(10, 10, 10)));
    ASSERT_TRUE(QFile::remove(Pic("a.bmp")));
    ASSERT_TRUE(QFile::rename(Pic("c.bmp"), Pic("e.bmp")));
    const QStringList expected = Names("0new.bmp b.bmp d.bmp e.bmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return names() == expected; }, 10000))
        << names().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
    EXPECT_EQ(ShownLeftColour(viewer_->Imago()), QColor(20, 200, 20));

    // The shown file overwritten by another program: shown again with its new pixels.
    ASSERT_TRUE(WritePicture(Pic("b.bmp"), QColor(200, 200, 200)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ShownLeftColour(viewer_->Imago()) == QColor(200, 200, 200); }, 10000));
    EXPECT_EQ(Name(), QStringLiteral("b.bmp"));

    // The shown file deleted: the entry that took its place is shown.
    ASSERT_TRUE(QFile::remove(Pic("b.bmp")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Name() == QStringLiteral("d.bmp"); }, 10000));
    EXPECT_EQ(names(), Names("0new.bmp d.bmp e.bmp"));
    EXPECT_EQ(viewer_->CurrentIndex(), 1);
}

} // namespace
} // namespace orbipix
