// The classic open dialog offscreen: typing a file's name previews it, the preview's pixels (as
// kept and as on screen) being the picture reduced by our resampler, with its three lines; a file
// that is no picture empties the preview; the preview button switches it off and on.
#include <functional>

#include <QApplication>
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

} // namespace
} // namespace orbipix
