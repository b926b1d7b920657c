// The editing windows opened from the main window by their keys, on the picture it shows.
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/mainshell.h"
#include "editing/cropboard/cropboard.h"
#include "editing/resize/resizeimage.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/viewmouse.h"
#include "platform/archive/archivemaker.h"
#include "support/filedialogdriver.h"
#include "support/testsupport.h"
#include "support/workergate.h"
#include "viewer/backgroundload.h"
#include "viewer/viewerframetest.h"
#include "viewer/viewertestfiles.h"

namespace orbipix {
namespace {

template <class TWindow>
TWindow* FindWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<TWindow*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

template <class TWindow>
TWindow* WaitForWindow() {
    if (!QTest::qWaitFor([] { return FindWindow<TWindow>() != nullptr; }, 5000))
        return nullptr;
    return FindWindow<TWindow>();
}

class EditingCommands : public test::ViewerFrameTest {
protected:
    TImagoView& View() { return *viewer_->Imago(); }
    // Holds the decodes a test chooses; outlives the window and its workers.
    test::TWorkerGate gate_;
    // Draws the selection on the board with the mouse and saves it under `name` through the
    // save dialog; the name the dialog offered comes back.
    QString CropToFile(TCropBoard& board, QRect selection, const QString& name) {
        TImagoView& v = *board.ImagoView1();
        test::Drag(
            v,
            {QPoint(v.BitmapToScreenX(selection.left()), v.BitmapToScreenY(selection.top())),
             QPoint(v.BitmapToScreenX(selection.right()), v.BitmapToScreenY(selection.bottom()))});
        EXPECT_EQ(board.Selection(), selection);
        EXPECT_TRUE(QTest::qWaitFor([&board] { return board.BntSaveAs()->isEnabled(); }, 5000));
        QString offered;
        test::DriveNextFileDialog(name, [&offered](QFileDialog* d) {
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                offered = edit->text();
            return true;
        });
        QTest::keyClick(&v, Qt::Key_S);
        return offered;
    }
    static bool FileHas(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(bytes);
    }
};

TEST_F(EditingCommands, CropBoardKeepsTheCameraDataLosslessOrNot) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(QFile::copy(test::CorpusDir() + QStringLiteral("/jpeg-exif/exiftool/NikonD70.jpg"),
                            Pic("photo.jpg")));
    Start(Pic("photo.jpg"));
    QTest::keyClick(&View(), Qt::Key_X);
    TCropBoard* board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->windowTitle().contains(QStringLiteral("photo.jpg")));
    EXPECT_EQ(board->BntSaveAs()->text(), QStringLiteral("Lossless Crop to File"));
    EXPECT_EQ(CropToFile(*board, QRect(16, 16, 40, 24), QStringLiteral("lossless.jpg")),
              QStringLiteral("photo_cr.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(Pic("lossless.jpg")); }, 5000));
    EXPECT_TRUE(FileHas(Pic("lossless.jpg"), "NIKON"));
    {
        TImagoIO io;
        io.LoadFromFile(Pic("lossless.jpg"));
        EXPECT_EQ(io.IOParams().Width, 40);
        EXPECT_EQ(io.IOParams().Height, 24);
        // The camera data tells the new size.
        EXPECT_EQ(io.IOParams().EXIF_ExifImageWidth, 40);
        EXPECT_EQ(io.IOParams().EXIF_ExifImageHeight, 24);
    }
    QTest::keyClick(board->ImagoView1(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return FindWindow<TCropBoard>() == nullptr; }, 5000));

    // An edited picture is cropped from its pixels, the camera data carried over.
    viewer_->RotateFlipImage(QStringLiteral("R"));
    QTest::keyClick(&View(), Qt::Key_X);
    board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->BntSaveAs()->text(), QStringLiteral("Crop to File"));
    CropToFile(*board, QRect(5, 7, 30, 50), QStringLiteral("edited.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(Pic("edited.jpg")); }, 5000));
    EXPECT_TRUE(FileHas(Pic("edited.jpg"), "NIKON"));
    TImagoIO io;
    io.LoadFromFile(Pic("edited.jpg"));
    EXPECT_EQ(io.IOParams().Width, 30);
    EXPECT_EQ(io.IOParams().Height, 50);
    // Written upright: the camera data says so, and tells the new size.
    EXPECT_EQ(io.IOParams().EXIF_Orientation, 1);
    EXPECT_EQ(io.IOParams().EXIF_ExifImageWidth, 30);
    EXPECT_EQ(io.IOParams().EXIF_ExifImageHeight, 50);
    QTest::keyClick(board->ImagoView1(), Qt::Key_Escape);
}

// A member of an archive has no folder of its own on disk: its crop is offered beside the
// archive, under the member's name.
TEST_F(EditingCommands, CropOfAnArchiveMemberIsOfferedBesideTheArchive) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(test::BlockPicture(120, 80).save(&buffer, "PNG"));
    }
    ASSERT_TRUE(test::WriteBytes(
        Pic("album.zip"), test::MakeArchive("zip", {{QStringLiteral("inner/leaf.png"), png}})));
    Start(Pic("album.zip"));
    ASSERT_TRUE(viewer_->IsArchiveMode());
    QTest::keyClick(&View(), Qt::Key_X);
    TCropBoard* board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->BntSaveAs()->text(), QStringLiteral("Crop to File"));
    EXPECT_EQ(CropToFile(*board, QRect(10, 10, 50, 40), QStringLiteral("leafcrop.png")),
              QStringLiteral("leaf_cr.png"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(Pic("leafcrop.png")); }, 5000));
    TImagoIO io;
    io.LoadFromFile(Pic("leafcrop.png"));
    EXPECT_EQ(io.IOParams().Width, 50);
    EXPECT_EQ(io.IOParams().Height, 40);
    QTest::keyClick(board->ImagoView1(), Qt::Key_Escape);
}

// Behind the picture the board shows the theme's image background: light grey in the bright
// theme, RGB(72, 72, 72) in the dark and black in the gray. The board, its paper list editor and
// the resize window take the theme's window colour (the bright theme the application's).
TEST_F(EditingCommands, CropBoardAndResizeWindowTakeTheThemesColours) {
    ASSERT_TRUE(test::BlockPicture(30, 30, 5).save(Pic("c.png")));
    for (const auto& [theme, colour] :
         {std::pair{1, QColor(175, 175, 175)}, {2, QColor(72, 72, 72)}, {3, QColor(0, 0, 0)}}) {
        SCOPED_TRACE(theme);
        Start(Pic("c.png"), [theme](TProgramSettings& s) { s.SetDark1Skin(theme); });
        QTest::keyClick(&View(), Qt::Key_X);
        TCropBoard* board = WaitForWindow<TCropBoard>();
        ASSERT_NE(board, nullptr);
        const QImage shown = board->ImagoView1()->grab().toImage();
        EXPECT_EQ(shown.pixelColor(2, 2), colour);
        const QColor window = theme == 1 ? QApplication::palette().color(QPalette::Window)
                                         : ThemeColorsFor(theme).Panel;
        EXPECT_EQ(board->grab().toImage().pixelColor(1, 1), window);
        QColor editorColour;
        QTimer::singleShot(0, [&editorColour] {
            if (QWidget* editor = QApplication::activeModalWidget()) {
                editorColour = editor->grab().toImage().pixelColor(1, 1);
                editor->close();
            }
        });
        board->ShowPaperListEditor();
        EXPECT_EQ(editorColour, window);
        QTest::keyClick(board->ImagoView1(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return FindWindow<TCropBoard>() == nullptr; }, 5000));
        QTest::keyClick(&View(), Qt::Key_R, Qt::ControlModifier);
        TResizeImage* resize = WaitForWindow<TResizeImage>();
        ASSERT_NE(resize, nullptr);
        EXPECT_EQ(resize->grab().toImage().pixelColor(1, 1), window);
        QTest::keyClick(resize, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return FindWindow<TResizeImage>() == nullptr; }, 5000));
    }
}

TEST_F(EditingCommands, CropBoardStepsThroughTheFolderKeepingAFreeSelection) {
    ASSERT_TRUE(test::BlockPicture(200, 100).save(Pic("a.png")));
    ASSERT_TRUE(test::BlockPicture(100, 200, 3).save(Pic("b.png")));
    ASSERT_TRUE(test::BlockPicture(30, 30, 5).save(Pic("c.png")));
    Start(Pic("a.png"), [](TProgramSettings& s) {
        s.SetLastCropPaperSize(0);
        s.SetCropBoardAutoLoad(true);
        s.SetNewImageSaveFormat(".png");
    });
    QTest::keyClick(&View(), Qt::Key_X);
    TCropBoard* board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    TImagoView& v = *board->ImagoView1();
    test::Drag(v, {QPoint(v.BitmapToScreenX(160), v.BitmapToScreenY(10)),
                   QPoint(v.BitmapToScreenX(199), v.BitmapToScreenY(39))});
    ASSERT_EQ(board->Selection(), QRect(160, 10, 40, 30));
    EXPECT_TRUE(board->BntPrev()->isVisible());
    EXPECT_FALSE(board->BntPrev()->isEnabled());
    QTest::mouseClick(board->BntNext(), Qt::LeftButton);
    EXPECT_EQ(Name(), QStringLiteral("b.png"));
    EXPECT_TRUE(board->windowTitle().contains(QStringLiteral("b.png")));
    EXPECT_EQ(v.IEBitmap()->Height(), 200);
    // The same size at the right edge, at the same height relative to the room left.
    EXPECT_EQ(board->Selection(), QRect(60, 24, 40, 30));
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_EQ(Name(), QStringLiteral("c.png"));
    // Too wide: the picture's width, the height by the old ratio.
    EXPECT_EQ(board->Selection(), QRect(0, 1, 30, 22));
    EXPECT_FALSE(board->BntNext()->isEnabled());
    QTest::keyClick(&v, Qt::Key_Left);
    EXPECT_EQ(Name(), QStringLiteral("b.png"));
    // A crop to file goes on to the next picture by itself.
    test::DriveNextFileDialog(QStringLiteral("b_cut.png"));
    QTest::keyClick(&v, Qt::Key_S);
    EXPECT_TRUE(QFile::exists(Pic("b_cut.png")));
    EXPECT_EQ(Name(), QStringLiteral("c.png"));
    QTest::keyClick(&v, Qt::Key_Escape);
}

// Resize asked for while the next picture still decodes: the key is answered, the busy pointer
// shows, and the window opens on the new picture once it is in. Esc or another step before then
// gives the command up.
TEST_F(EditingCommands, AWindowAskedForWhileThePictureLoadsOpensWhenItIsIn) {
    TFImageViewer::DecodeWaitMs = 0;
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1red.bmp"), 300, 200, Qt::red));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("2slow.bmp"), 120, 160, Qt::green));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("3blue.bmp"), 90, 60, Qt::blue));
    TBackgroundDecode::WorkerTestHook = [this] {
        if (TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("2slow.bmp")))
            gate_.Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
    };
    struct TCase {
        const char* what;
        Qt::Key then; // pressed before the picture is in
        const char* shown;
        bool opens;
    };
    const TCase cases[] = {
        {"nothing else", Qt::Key_unknown, "2slow.bmp", true},
        {"Esc", Qt::Key_Escape, "2slow.bmp", false},
        {"another step", Qt::Key_Right, "3blue.bmp", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        gate_.Close();
        ASSERT_NO_FATAL_FAILURE(Start(Pic("1red.bmp")));
        QTest::keyClick(&View(), Qt::Key_Right);
        ASSERT_TRUE(viewer_->IsLoadPending());
        QTest::keyClick(&View(), Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(viewer_->IsCommandAwaitingLoad());
        EXPECT_EQ(FindWindow<TResizeImage>(), nullptr);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_EQ(Name(), QStringLiteral("1red.bmp"));
        if (c.then != Qt::Key_unknown) {
            QTest::keyClick(&View(), c.then);
            EXPECT_FALSE(viewer_->IsCommandAwaitingLoad());
        }
        gate_.Open();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QString::fromUtf8(c.shown));
        if (!c.opens) {
            QCoreApplication::processEvents();
            EXPECT_EQ(FindWindow<TResizeImage>(), nullptr);
            continue;
        }
        TResizeImage* window = WaitForWindow<TResizeImage>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->PixelWidth()->value(), 120);
        EXPECT_EQ(window->PixelHeight()->value(), 160);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([] { return FindWindow<TResizeImage>() == nullptr; }, 5000));
    }
}

// A step of the crop board onto a picture still decoding: the board answers and keeps its
// picture, and takes the new one in when the viewer hands it back.
TEST_F(EditingCommands, TheCropBoardsStepIsHandedBackByTheDecode) {
    TFImageViewer::DecodeWaitMs = 0;
    ASSERT_TRUE(test::WriteSolidBmp(Pic("1red.bmp"), 300, 200, Qt::red));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("2slow.bmp"), 120, 160, Qt::green));
    TBackgroundDecode::WorkerTestHook = [this] {
        if (TBackgroundDecode::CurrentJobPath().endsWith(QStringLiteral("2slow.bmp")))
            gate_.Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
    };
    Start(Pic("1red.bmp"));
    QTest::keyClick(&View(), Qt::Key_X);
    TCropBoard* board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    TImagoView& v = *board->ImagoView1();
    ASSERT_TRUE(board->BntNext()->isEnabled());
    QTest::keyClick(&v, Qt::Key_Right);
    EXPECT_TRUE(viewer_->IsLoadPending());
    EXPECT_TRUE(board->windowTitle().contains(QStringLiteral("1red.bmp")));
    EXPECT_EQ(v.IEBitmap()->Width(), 300);
    gate_.Open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return board->windowTitle().contains(QStringLiteral("2slow.bmp")); }, 10000));
    EXPECT_EQ(Name(), QStringLiteral("2slow.bmp"));
    EXPECT_EQ(v.IEBitmap()->Width(), 120);
    EXPECT_EQ(v.IEBitmap()->Height(), 160);
    QTest::keyClick(&v, Qt::Key_Escape);
}

// The crop board asked for while a reduced first decode stands for the picture opens on the full
// resolution once its worker has decoded it; the key is answered meanwhile.
TEST_F(EditingCommands, TheCropBoardWaitsForTheFullResolutionByAHandBack) {
    ASSERT_TRUE(test::BlockPicture(2400, 1600).save(Pic("big.jpg"), "JPG", 95));
    // The first decode goes through; the full resolution's is held.
    gate_.Pass();
    TBackgroundDecode::WorkerTestHook = [this] {
        gate_.Hold([] { return TBackgroundDecode::CurrentJobAborted(); });
    };
    Start(Pic("big.jpg"));
    ASSERT_GT(viewer_->ReducedOrigWidth(), 0) << "the first decode must be reduced";
    QTest::keyClick(&View(), Qt::Key_X);
    EXPECT_TRUE(viewer_->IsCommandAwaitingLoad());
    EXPECT_EQ(FindWindow<TCropBoard>(), nullptr);
    gate_.Open();
    TCropBoard* board = WaitForWindow<TCropBoard>();
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(viewer_->ReducedOrigWidth(), 0);
    EXPECT_EQ(board->ImagoView1()->IEBitmap()->Width(), 2400);
    EXPECT_EQ(board->ImagoView1()->IEBitmap()->Height(), 1600);
    QTest::keyClick(board->ImagoView1(), Qt::Key_Escape);
}

TEST_F(EditingCommands, ResizeWindowResizesTheShownPictureAndUndoBringsItBack) {
    ASSERT_TRUE(test::BlockPicture(60, 40).save(Pic("blocks.png")));
    Start(Pic("blocks.png"));
    QTest::keyClick(&View(), Qt::Key_R, Qt::ControlModifier);
    TResizeImage* window = WaitForWindow<TResizeImage>();
    ASSERT_NE(window, nullptr);
    QLineEdit* width = window->PixelWidth()->findChild<QLineEdit*>();
    width->selectAll();
    QTest::keyClicks(width, QStringLiteral("30"));
    EXPECT_EQ(window->PixelHeight()->value(), 20);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return FindWindow<TResizeImage>() == nullptr; }, 10000));
    EXPECT_EQ(View().IEBitmap()->Width(), 30);
    EXPECT_EQ(View().IEBitmap()->Height(), 20);
    // The status line tells the new size, and the old one again after undo.
    EXPECT_TRUE(viewer_->StatusTexts().Panels[0].startsWith(QStringLiteral("30 x 20 ")))
        << viewer_->StatusTexts().Panels[0].toStdString();
    EXPECT_TRUE(viewer_->CanUndo());
    viewer_->UndoLastEdit();
    EXPECT_EQ(View().IEBitmap()->Width(), 60);
    EXPECT_EQ(View().IEBitmap()->Height(), 40);
    EXPECT_TRUE(viewer_->StatusTexts().Panels[0].startsWith(QStringLiteral("60 x 40 ")))
        << viewer_->StatusTexts().Panels[0].toStdString();
}

} // namespace
} // namespace orbipix
