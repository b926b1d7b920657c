// The program's main window on an X server: opened on a folder, stepped with the keyboard, and
// the pixels the screen shows checked for each image.
#include <cmath>
#include <utility>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/mform.h"
#include "common/widefiles.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewer/loupe/loupe.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class ViewerWindow : public test::ViewerFrameTest {
protected:
    // Opens the window on the folder "pics", shown on the X server with the view focused.
    void StartOnPics() {
        ASSERT_NO_FATAL_FAILURE(Start(Path("pics")));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        form_->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    }
};

TEST_F(ViewerWindow, StepsThroughAFolderWithTheKeys) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this test needs a real X server (run it under xvfb-run)";
    const QString& pics = pics_;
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

    ASSERT_NO_FATAL_FAILURE(StartOnPics());
    TMForm& form = *form_;
    TFImageViewer* viewer = viewer_;
    TImagoView* view = viewer->Imago();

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
        ASSERT_TRUE(QTest::qWaitFor([&] { return (screenAt(middle)) == (f.colour); }, 5000));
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

// Four colours in the four quarters of a picture.
struct Quarters {
    QColor topLeft, topRight, bottomLeft, bottomRight;
    QColor At(int x, int y, int w, int h) const {
        return y < h / 2 ? (x < w / 2 ? topLeft : topRight)
                         : (x < w / 2 ? bottomLeft : bottomRight);
    }
};

TEST_F(ViewerWindow, OpensAFolderStepsAndZooms) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this test needs a real X server (run it under xvfb-run)";
    const QString& pics = pics_;
    constexpr int kW = 1600, kH = 1200;
    const Quarters first{QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220),
                         QColor(230, 230, 20)};
    const Quarters second{QColor(20, 220, 220), QColor(220, 20, 220), QColor(240, 240, 240),
                          QColor(240, 140, 20)};
    for (const auto& [name, q] : {std::pair{"q1.bmp", first}, std::pair{"q2.bmp", second}}) {
        QImage image(kW, kH, QImage::Format_RGB888);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                image.setPixelColor(x, y, q.At(x, y, kW, kH));
        ASSERT_TRUE(image.save(pics + QString::fromUtf8(name), "BMP"));
    }

    ASSERT_NO_FATAL_FAILURE(StartOnPics());
    TMForm& form = *form_;
    TFImageViewer* viewer = viewer_;
    TImagoView* view = viewer->Imago();
    QWidget* port = view->viewport();

    // Every sampled screen point inside the picture shows the colour of the image point the
    // view says is there (points next to a quarter's edge are skipped).
    const auto mismatches = [&](const Quarters& q) {
        QCoreApplication::processEvents();
        const QPoint origin = port->mapToGlobal(QPoint(0, 0));
        const QImage shot =
            form.screen()
                ->grabWindow(0, origin.x(), origin.y(), port->width(), port->height())
                .toImage();
        if (shot.isNull())
            return -1;
        int bad = 0, checked = 0;
        for (int sy = 2; sy < port->height() - 2; sy += 23)
            for (int sx = 2; sx < port->width() - 2; sx += 29) {
                const int bx = view->ScreenToBitmapX(sx), by = view->ScreenToBitmapY(sy);
                if (bx < 0 || by < 0 || bx >= kW || by >= kH || std::abs(bx - kW / 2) < 4 ||
                    std::abs(by - kH / 2) < 4)
                    continue;
                ++checked;
                bad += shot.pixelColor(sx, sy) != q.At(bx, by, kW, kH);
            }
        return checked < 20 ? -1 : bad;
    };
    const auto expectFitted = [&] {
        EXPECT_NEAR(view->Zoom(), viewer->BestFitZoom(), 0.01);
        EXPECT_LT(view->Zoom(), 100);
        EXPECT_LE(view->BitmapToScreenX(kW) - view->BitmapToScreenX(0), port->width());
        EXPECT_LE(view->BitmapToScreenY(kH) - view->BitmapToScreenY(0), port->height());
    };
    const auto press = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

    EXPECT_EQ(ExtractNameW(viewer->CurrentFile()), QStringLiteral("q1.bmp"));
    expectFitted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (mismatches(first)) == (0); }, 5000));

    press(Qt::Key_Right); // Next
    EXPECT_EQ(ExtractNameW(viewer->CurrentFile()), QStringLiteral("q2.bmp"));
    expectFitted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (mismatches(second)) == (0); }, 5000));
    EXPECT_EQ(viewer->StatusTexts().FileId, QStringLiteral("2 / 2"));

    const double fit = view->Zoom();
    press(Qt::Key_Plus); // zoom in
    EXPECT_GT(view->Zoom(), fit + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (mismatches(second)) == (0); }, 5000));

    press(Qt::Key_1); // 1:1
    EXPECT_DOUBLE_EQ(view->Zoom(), 100);
    EXPECT_EQ(view->ScreenToBitmapX(101) - view->ScreenToBitmapX(100), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (mismatches(second)) == (0); }, 5000));
    EXPECT_EQ(viewer->ZoomText(), QStringLiteral("100%"));

    press(Qt::Key_0); // fit
    expectFitted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (mismatches(second)) == (0); }, 5000));
    form.close();
}

TEST_F(ViewerWindow, AnAnimatedGifOpensFittedPlaysAndTakesTheMouse) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this test needs a real X server (run it under xvfb-run)";
    constexpr int kW = 2400, kH = 1600;
    ASSERT_TRUE(test::WriteQuadrantGif(pics_ + QStringLiteral("1anim.gif"), kW, kH));
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("2still.bmp"), 64, 48, Qt::cyan));

    ASSERT_NO_FATAL_FAILURE(Start(Path("pics")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    TMForm& form = *form_;
    TFImageViewer* viewer = viewer_;
    TGifPic* gif = viewer->GifPic();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return viewer->ShowsAnimation() && gif->hasFocus(); }, 20000));
    EXPECT_EQ(ExtractNameW(viewer->CurrentFile()), QStringLiteral("1anim.gif"));

    // What the X server shows of the animated picture.
    const auto shot = [&] {
        QCoreApplication::processEvents();
        const QPoint origin = gif->mapToGlobal(QPoint(0, 0));
        return form.screen()
            ->grabWindow(0, origin.x(), origin.y(), gif->width(), gif->height())
            .toImage();
    };
    // The picture laid into `where` (control coordinates): its three fixed quadrants where they
    // should be, the background beside it where there is room.
    const auto shows = [&](const QRect& where) {
        const QImage s = shot();
        if (s.isNull())
            return false;
        for (const QPointF f : {QPointF(0.4, 0.4), QPointF(0.6, 0.4), QPointF(0.4, 0.6),
                                QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.1, 0.9)}) {
            const QPoint p(where.left() + int(f.x() * where.width()),
                           where.top() + int(f.y() * where.height()));
            if (s.rect().contains(p) && s.pixelColor(p) != test::QuadrantColourAt(f))
                return false;
        }
        const QPoint beside = where.topLeft() - QPoint(3, 3);
        return !s.rect().contains(beside) || s.pixelColor(beside) == QColor(Qt::black);
    };
    const QSize control = gif->size();
    ASSERT_LT(control.width(), kW);
    const double scale = std::min(double(control.width()) / kW, double(control.height()) / kH);
    const QSize fittedSize(int(std::lround(kW * scale)), int(std::lround(kH * scale)));
    const QRect fitted(QPoint((control.width() - fittedSize.width()) / 2,
                              (control.height() - fittedSize.height()) / 2),
                       fittedSize);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(fitted); }, 5000));
    // Playing: the bottom-right quadrant is seen in both its frames.
    bool yellow = false, magenta = false;
    const QPoint corner(fitted.left() + fitted.width() * 9 / 10,
                        fitted.top() + fitted.height() * 9 / 10);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QColor c = shot().pixelColor(corner);
            yellow = yellow || c == QColor(Qt::yellow);
            magenta = magenta || c == QColor(Qt::magenta);
            return yellow && magenta;
        },
        10000));

    // A right click opens the context menu.
    bool menuSeen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuSeen = menu->isVisible() && !menu->actions().isEmpty();
            menu->close();
        }
    });
    poll.start();
    QTest::mouseClick(gif, Qt::RightButton, {}, fitted.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuSeen; }, 5000));
    poll.stop();

    // + stretches it (still fitted); - shows it at its size, its middle in the middle.
    QTest::keyClick(gif, Qt::Key_Plus);
    EXPECT_TRUE(gif->IsStretched());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(fitted); }, 5000));
    QTest::keyClick(gif, Qt::Key_Minus);
    const QRect actual((control.width() - kW) / 2, (control.height() - kH) / 2, kW, kH);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(actual); }, 5000));

    // The wheel steps to the next picture and back.
    const auto wheel = [&](int delta) {
        const QPoint at = fitted.center();
        QWheelEvent e(QPointF(at), QPointF(gif->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(gif, &e);
    };
    wheel(-120);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->Imago()->isVisible(); }, 20000));
    EXPECT_EQ(ExtractNameW(viewer->CurrentFile()), QStringLiteral("2still.bmp"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ShowsAnimation(); }, 20000));
    // A new picture opens fitted again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(fitted); }, 5000));
    form.close();
}

// The real pointer, moved and pressed through the X server's test extension.
bool Xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
bool MovePointer(QPoint to) {
    return Xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

// While the loupe is shown the pointer cannot leave the picture; it is free again once the
// loupe closes, when another window takes the focus and on Esc.
TEST_F(ViewerWindow, TheLoupeKeepsThePointerOnThePicture) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "this test needs a real X server (run it under xvfb-run)";
    ASSERT_TRUE(test::WriteSolidBmp(pics_ + QStringLiteral("a.bmp"), 300, 200, Qt::red));
    ASSERT_NO_FATAL_FAILURE(Start(Path("pics"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetMagnifierSize(100);
        s.SetMagnifierZoom(20);
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));
    TImagoView& view = *viewer_->Imago();
    ASSERT_TRUE(viewer_->FitsView());
    // The picture on the screen, its first pixel to its last, with room around it in the view.
    QWidget* port = view.viewport();
    const QRect picture(
        port->mapToGlobal(QPoint(view.BitmapToScreenX(0), view.BitmapToScreenY(0))),
        port->mapToGlobal(QPoint(view.BitmapToScreenX(299), view.BitmapToScreenY(199))));
    const QRect portOnScreen(port->mapToGlobal(QPoint(0, 0)), port->size());
    ASSERT_TRUE(portOnScreen.contains(picture.adjusted(-20, -20, 20, 20))) << "no room beside it";
    const QPoint outside = picture.bottomRight() + QPoint(15, 12);
    const QPoint middle = picture.center();

    // Each press somewhere else, so that none is taken for a double click.
    const auto press = [&](QPoint at) {
        ASSERT_TRUE(MovePointer(at));
        ASSERT_TRUE(Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return viewer_->MagnifierShown && viewer_->Loupe()->isVisible(); }, 5000));
        EXPECT_TRUE(viewer_->CursorClipped());
    };
    // Pushed beyond the bottom-right corner, the pointer stops on the picture's last pixel.
    ASSERT_NO_FATAL_FAILURE(press(middle));
    ASSERT_TRUE(MovePointer(outside));
    EXPECT_EQ(QCursor::pos(), picture.bottomRight());
    ASSERT_TRUE(MovePointer(QPoint(picture.left() - 30, picture.top() + 10)));
    EXPECT_EQ(QCursor::pos(), QPoint(picture.left(), picture.top() + 10));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return viewer_->Loupe()->Point() == port->mapFromGlobal(QCursor::pos()); }, 5000));
    EXPECT_TRUE(viewer_->Loupe()->isVisible());
    // Released: the loupe closes and the pointer goes where it is sent.
    ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->MagnifierShown; }, 5000));
    EXPECT_FALSE(viewer_->CursorClipped());
    ASSERT_TRUE(MovePointer(outside));
    EXPECT_EQ(QCursor::pos(), outside);

    // Another window taking the focus gets the pointer back.
    ASSERT_NO_FATAL_FAILURE(press(middle + QPoint(40, 10)));
    QWidget other;
    other.resize(120, 80);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->CursorClipped(); }, 5000));
    ASSERT_TRUE(MovePointer(outside));
    EXPECT_EQ(QCursor::pos(), outside);
    ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer_->MagnifierShown; }, 5000));
    other.close();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewer_->Imago()->hasFocus(); }, 5000));

    // Esc lets it go too (and, in a window, goes on to close the program).
    ASSERT_NO_FATAL_FAILURE(press(middle - QPoint(40, 20)));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, 5000));
    ASSERT_TRUE(MovePointer(outside));
    EXPECT_EQ(QCursor::pos(), outside);
    ASSERT_TRUE(Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
}

} // namespace
} // namespace orbipix
