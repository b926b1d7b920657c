// The program's main window on an X server: opened on a folder, stepped with the keyboard, and
// the pixels the screen shows checked for each image.
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/widefiles.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

TEST(ViewerWindow, StepsThroughAFolderWithTheKeys) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this test needs a real X server (run it under xvfb-run)";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* f : {"program", "config", "locks", "pics"})
        QDir(root.path()).mkpath(QString::fromUtf8(f));
    const QString pics = root.filePath(QStringLiteral("pics")) + QLatin1Char('/');
    const struct {
        const char* name;
        QColor colour;
        int width, height;
    } files[] = {
        {"img1.bmp", QColor(200, 30, 40), 2400, 1600},
        {"img2.bmp", QColor(20, 180, 60), 64, 48},
        {"img10.bmp", QColor(30, 60, 220), 1600, 2400},
    };
    for (const auto& f : files)
        ASSERT_TRUE(
            test::WriteSolidBmp(pics + QString::fromUtf8(f.name), f.width, f.height, f.colour));

    TMFormStart start;
    start.ProgramFolder = root.filePath(QStringLiteral("program"));
    start.SpecialFolders = TSpecialFolders{root.filePath(QStringLiteral("config")),
                                           root.filePath(QStringLiteral("config"))};
    start.LockFolder = root.filePath(QStringLiteral("locks"));
    start.CommandLinePath = root.filePath(QStringLiteral("pics"));
    RegisterViewerFrame();
    TMForm form(start);
    QSignalSpy started(&form, &TMForm::DeferredStartDone);
    form.ShowAtStart();
    ASSERT_TRUE(started.wait(10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* viewer = dynamic_cast<TFImageViewer*>(form.Viewer());
    ASSERT_NE(viewer, nullptr);
    TImagoView* view = viewer->Imago();
    form.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFocus(), 5000);

    // What the X server shows at the middle of the view, and a point inside the picture but
    // near its top-left corner (a fitted picture fills the view along one side).
    const auto screenAt = [&](QPoint p) {
        QCoreApplication::processEvents();
        const QPoint global = view->viewport()->mapToGlobal(p);
        const QImage shot = form.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    };
    const auto expectShown = [&](int index) {
        const auto& f = files[index];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ExtractNameW(viewer->CurrentFile()), QString::fromUtf8(f.name));
        const QPoint middle(view->viewport()->width() / 2, view->viewport()->height() / 2);
        QTRY_COMPARE_WITH_TIMEOUT(screenAt(middle), f.colour, 5000);
        const QRect picture(view->BitmapToScreenX(0), view->BitmapToScreenY(0),
                            view->BitmapToScreenX(f.width) - view->BitmapToScreenX(0),
                            view->BitmapToScreenY(f.height) - view->BitmapToScreenY(0));
        EXPECT_TRUE(view->viewport()->rect().contains(picture)) << "fitted";
        EXPECT_EQ(screenAt(picture.topLeft() + QPoint(2, 2)), f.colour);
        // Outside a picture that leaves room: the view's black background.
        if (picture.left() > 4) {
            EXPECT_EQ(screenAt(QPoint(picture.left() / 2, middle.y())), QColor(Qt::black));
        }
    };

    expectShown(0);
    const struct {
        Qt::Key key;
        int expected;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2},  {Qt::Key_Left, 1},
        {Qt::Key_Home, 0},  {Qt::Key_End, 2},   {Qt::Key_PageUp, 1}, {Qt::Key_PageDown, 2},
    };
    for (const auto& s : steps) {
        QTest::keyClick(QApplication::focusWidget(), s.key);
        expectShown(s.expected);
    }
    EXPECT_EQ(form.windowTitle(), QStringLiteral("img10.bmp - Quarnlite Orbipix 3.5"));
    form.close();
}

} // namespace
} // namespace orbipix
