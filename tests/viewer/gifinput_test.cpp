// An animated GIF takes the mouse, the wheel, the keys and touch as a still picture does: it
// opens fitted (a large one shrunk, a small one at its size), the zoom keys stretch it to the
// control and back to its size, clicks step by the click zones, the right button asks for the
// menu, double and middle clicks for full screen, the wheel steps, a finger's pan steps once.
// Every check reads the pixels the control shows of a picture whose quadrants differ.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QPointingDevice>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix::test {
namespace {

constexpr int kBigW = 2400, kBigH = 1600;

QPointingDevice* TouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// Where a picture of w x h lies in a control of the given size when fitted both ways.
QRect FittedRect(QSize control, int w, int h) {
    const double scale = std::min(double(control.width()) / w, double(control.height()) / h);
    const int sw = int(std::lround(w * scale)), sh = int(std::lround(h * scale));
    return QRect((control.width() - sw) / 2, (control.height() - sh) / 2, sw, sh);
}

QRect CentredRect(QSize control, int w, int h) {
    return QRect((control.width() - w) / 2, (control.height() - h) / 2, w, h);
}

class GifInput : public ViewerFrameTest {
protected:
    TGifPic* Gif() { return viewer_->GifPic(); }
    // Until the file plays in the control and a frame of it has been drawn since.
    bool WaitForAnimation(const char* name) {
        if (!QTest::qWaitFor(
                [&] {
                    return viewer_->ShowsAnimation() && Gif()->GifFile() == Pic(name) &&
                           Name() == QString::fromUtf8(name);
                },
                20000))
            return false;
        QSignalSpy painted(Gif(), &TGifPic::FramePainted);
        return painted.wait(10000);
    }
    // The control's pixels agree with the picture laid into `where`: the quadrants at points
    // near each corner and the background beside the picture where there is room.
    void ExpectShown(const QRect& where) {
        QCoreApplication::processEvents();
        const QImage shot = Gif()->grab().toImage();
        EXPECT_EQ(Gif()->PictureRect(), where);
        const QRect visible = shot.rect();
        for (const QPointF f : {QPointF(0.45, 0.45), QPointF(0.55, 0.45), QPointF(0.45, 0.55),
                                QPointF(0.1, 0.1), QPointF(0.9, 0.1), QPointF(0.1, 0.9)}) {
            const QPoint p(where.left() + int(f.x() * where.width()),
                           where.top() + int(f.y() * where.height()));
            if (!visible.contains(p))
                continue;
            EXPECT_EQ(shot.pixelColor(p), QuadrantColourAt(f))
                << "at " << f.x() << "," << f.y() << " (" << p.x() << "," << p.y() << ")";
        }
        const QPoint corner(where.left() + int(0.9 * where.width()),
                            where.top() + int(0.9 * where.height()));
        if (visible.contains(corner)) {
            const QColor c = shot.pixelColor(corner);
            EXPECT_TRUE(c == QColor(Qt::yellow) || c == QColor(Qt::magenta))
                << c.name().toStdString();
        }
        for (const QPoint beside :
             {where.topLeft() - QPoint(3, 3), where.bottomRight() + QPoint(3, 3)}) {
            if (visible.contains(beside) && !where.contains(beside)) {
                EXPECT_EQ(shot.pixelColor(beside), QColor(Qt::black));
            }
        }
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(Gif(), Qt::Key(key), mods);
    }
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWheelEvent e(QPointF(at), QPointF(Gif()->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Gif(), &e);
    }
    // Counts the frame's requests instead of acting on them: the menu would wait for a choice,
    // full screen would take the window away.
    void CountCommands() {
        QObject::connect(viewer_, &TFImageViewer::CommandRequested,
                         [this](TViewerCommand c) { commands_.push_back(c); });
        form_->Commands().SetHandler(TViewerCommand::PopupMenu, {});
        form_->Commands().SetHandler(TViewerCommand::ToggleFullScreen, {});
    }
    int Count(TViewerCommand c) const {
        return int(std::count(commands_.begin(), commands_.end(), c));
    }
    std::vector<TViewerCommand> commands_;
};

TEST_F(GifInput, OpensFittedAndPlayingAndTheZoomKeysStretchAndUnstretchIt) {
    ASSERT_TRUE(WriteQuadrantGif(Pic("1big.gif"), kBigW, kBigH));
    ASSERT_TRUE(WriteQuadrantGif(Pic("2small.gif"), 40, 30));
    Start(Pic("1big.gif"));
    ASSERT_TRUE(WaitForAnimation("1big.gif"));
    const QSize control = Gif()->size();
    ASSERT_LT(control.width(), kBigW);
    ASSERT_LT(control.height(), kBigH);
    const QRect fitted = FittedRect(control, kBigW, kBigH);
    const QRect actual = CentredRect(control, kBigW, kBigH);

    // Fitted, and playing: the bottom-right quadrant shows both its frames.
    ExpectShown(fitted);
    QSet<QRgb> corner;
    const QMetaObject::Connection watch =
        QObject::connect(Gif(), &TGifPic::FramePainted, Gif(), [&](int) {
            const QImage shot = Gif()->grab().toImage();
            corner << shot.pixel(fitted.left() + fitted.width() * 9 / 10,
                                 fitted.top() + fitted.height() * 9 / 10);
        });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return corner.contains(QColor(Qt::yellow).rgb()) &&
                   corner.contains(QColor(Qt::magenta).rgb());
        },
        10000));
    QObject::disconnect(watch);

    // + stretches (a large picture stays fitted); each of these keys shows it at its size again.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
    } unstretch[] = {{Qt::Key_Minus, Qt::NoModifier},
                     {Qt::Key_1, Qt::NoModifier},
                     {Qt::Key_1, Qt::KeypadModifier},
                     {Qt::Key_A, Qt::NoModifier},
                     {Qt::Key_B, Qt::NoModifier}};
    for (const auto& k : unstretch) {
        SCOPED_TRACE(k.key);
        Key(Qt::Key_Plus);
        EXPECT_TRUE(Gif()->IsStretched());
        ExpectShown(fitted);
        Key(k.key, k.mods);
        EXPECT_EQ(Gif()->Fit(), TGifFit::ActualSize);
        ExpectShown(actual);
    }
    // "=" is the plus key; the view's own zoom is not touched meanwhile.
    const double viewZoom = viewer_->Imago()->Zoom();
    Key(Qt::Key_Equal);
    ExpectShown(fitted);
    EXPECT_EQ(viewer_->Imago()->Zoom(), viewZoom);
    // A resize restarts the animation with the fit kept.
    form_->resize(form_->width() - 100, form_->height() - 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Gif()->size() != control; }, 5000));
    ExpectShown(FittedRect(Gif()->size(), kBigW, kBigH));

    // A small picture opens at its size; + enlarges it to the control, 1 takes it back.
    Key(Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitForAnimation("2small.gif"));
    EXPECT_EQ(Gif()->Fit(), TGifFit::FitLarge);
    ExpectShown(CentredRect(Gif()->size(), 40, 30));
    Key(Qt::Key_Plus);
    ExpectShown(FittedRect(Gif()->size(), 40, 30));
    Key(Qt::Key_1);
    ExpectShown(CentredRect(Gif()->size(), 40, 30));
}

TEST_F(GifInput, OpensAsTheOpeningZoomSays) {
    ASSERT_TRUE(WriteQuadrantGif(Pic("1small.gif"), 40, 30));
    const struct {
        int mode;
        TGifFit fit;
    } cases[] = {{0, TGifFit::ActualSize}, {2, TGifFit::Stretch}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Start(Pic("1small.gif"), [&](TProgramSettings& s) { s.SetBestFitWhenOpen(c.mode); });
        ASSERT_TRUE(WaitForAnimation("1small.gif"));
        EXPECT_EQ(Gif()->Fit(), c.fit);
        ExpectShown(c.fit == TGifFit::Stretch ? FittedRect(Gif()->size(), 40, 30)
                                              : CentredRect(Gif()->size(), 40, 30));
        // Best fit goes back to that fit after another zoom.
        Key(c.fit == TGifFit::Stretch ? Qt::Key_Minus : Qt::Key_Plus);
        EXPECT_NE(Gif()->Fit(), c.fit);
        viewer_->ZoomToBestFit();
        EXPECT_EQ(Gif()->Fit(), c.fit);
    }
}

TEST_F(GifInput, MouseAndWheelActAsOnAStillPicture) {
    ASSERT_TRUE(WriteQuadrantGif(Pic("1big.gif"), kBigW, kBigH));
    ASSERT_TRUE(QFile::copy(Pic("1big.gif"), Pic("2big.gif")));
    ASSERT_TRUE(WriteSolidBmp(Pic("3still.bmp"), 40, 30, Qt::yellow));
    Start(Pic("1big.gif"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(0);
        s.SetBottomForNextPrev(true);
        s.SetMouseWheelFunction(1);
        s.SetRepeatMode(false);
    });
    CountCommands();
    ASSERT_TRUE(WaitForAnimation("1big.gif"));
    const QPoint middle(Gif()->width() / 2, Gif()->height() / 2);
    const int bottom = Gif()->height() - 5;

    // The right button asks for the menu; a left click away from the bottom strip steps
    // nowhere.
    QTest::mouseClick(Gif(), Qt::RightButton, {}, middle);
    EXPECT_EQ(Count(TViewerCommand::PopupMenu), 1);
    QTest::mouseClick(Gif(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(Name(), QStringLiteral("1big.gif"));
    // The bottom strip: its right half steps forward, its left half back, the pointer an arrow.
    QTest::mouseMove(Gif(), QPoint(Gif()->width() - 20, bottom));
    EXPECT_EQ(viewer_->GifCursor(), crMyRightArrowC);
    QTest::mouseClick(Gif(), Qt::LeftButton, {}, QPoint(Gif()->width() - 20, bottom));
    ASSERT_TRUE(WaitForAnimation("2big.gif"));
    QTest::mouseClick(Gif(), Qt::LeftButton, {}, QPoint(20, bottom));
    ASSERT_TRUE(WaitForAnimation("1big.gif"));
    QTest::mouseMove(Gif(), middle);
    EXPECT_EQ(viewer_->GifCursor(), crDefault);

    // The wheel steps; with Ctrl it zooms (stretches and back).
    Wheel(middle, -120);
    ASSERT_TRUE(WaitForAnimation("2big.gif"));
    Wheel(middle, 120);
    ASSERT_TRUE(WaitForAnimation("1big.gif"));
    Wheel(middle, 120, Qt::ControlModifier);
    EXPECT_TRUE(Gif()->IsStretched());
    Wheel(middle, -120, Qt::ControlModifier);
    EXPECT_EQ(Gif()->Fit(), TGifFit::ActualSize);
    EXPECT_EQ(Name(), QStringLiteral("1big.gif"));

    // Double click and middle click: full screen.
    QTest::mouseDClick(Gif(), Qt::LeftButton, {}, middle);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 1);
    QTest::mouseClick(Gif(), Qt::MiddleButton, {}, middle);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 2);
    // With a modifier held the double click does not toggle.
    QTest::mouseDClick(Gif(), Qt::LeftButton, Qt::ShiftModifier, middle);
    EXPECT_EQ(Count(TViewerCommand::ToggleFullScreen), 2);
    EXPECT_EQ(Count(TViewerCommand::PopupMenu), 1);
}

TEST_F(GifInput, ClickFunctionsStepByTheirZones) {
    ASSERT_TRUE(WriteSolidBmp(Pic("1first.bmp"), 40, 30, Qt::yellow));
    ASSERT_TRUE(WriteQuadrantGif(Pic("2anim.gif"), kBigW, kBigH));
    ASSERT_TRUE(WriteSolidBmp(Pic("3last.bmp"), 40, 30, Qt::cyan));
    // Function, button, the press's side (left half or not), and the file it leads to.
    const struct {
        int function;
        Qt::MouseButton button;
        bool leftHalf;
        const char* shown;
    } cases[] = {
        {2, Qt::LeftButton, true, "1first.bmp"},   {2, Qt::LeftButton, false, "3last.bmp"},
        {2, Qt::RightButton, false, "2anim.gif"},  {3, Qt::LeftButton, true, "3last.bmp"},
        {3, Qt::RightButton, false, "1first.bmp"}, {4, Qt::LeftButton, false, "1first.bmp"},
        {4, Qt::RightButton, true, "3last.bmp"},   {5, Qt::LeftButton, false, "2anim.gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << c.button << " " << c.leftHalf);
        Start(Pic("2anim.gif"), [&](TProgramSettings& s) { s.SetMouseClick2Function(c.function); });
        commands_.clear();
        CountCommands();
        ASSERT_TRUE(WaitForAnimation("2anim.gif"));
        const QPoint at(c.leftHalf ? 20 : Gif()->width() - 20, Gif()->height() / 3);
        QTest::mouseClick(Gif(), c.button, {}, at);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QString::fromUtf8(c.shown));
        // A press with Ctrl never steps.
        if (QString::fromUtf8(c.shown) != QStringLiteral("2anim.gif"))
            continue;
        QTest::mouseClick(Gif(), Qt::LeftButton, Qt::ControlModifier, at);
        EXPECT_EQ(Name(), QStringLiteral("2anim.gif"));
    }
}

TEST_F(GifInput, AFingersPanStepsOnceAndNeverScrolls) {
    ASSERT_TRUE(WriteSolidBmp(Pic("1first.bmp"), 40, 30, Qt::yellow));
    ASSERT_TRUE(WriteQuadrantGif(Pic("2anim.gif"), kBigW, kBigH));
    ASSERT_TRUE(WriteSolidBmp(Pic("3last.bmp"), 40, 30, Qt::cyan));
    const struct {
        int dx;
        const char* shown;
    } cases[] = {{-200, "3last.bmp"}, {200, "1first.bmp"}, {20, "2anim.gif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dx);
        Start(Pic("2anim.gif"));
        ASSERT_TRUE(WaitForAnimation("2anim.gif"));
        const QPoint from(Gif()->width() / 2, Gif()->height() / 2);
        QTest::touchEvent(Gif(), TouchScreen()).press(0, from);
        for (int i = 1; i <= 10; ++i)
            QTest::touchEvent(Gif(), TouchScreen()).move(0, from + QPoint(c.dx * i / 10, 0));
        QTest::touchEvent(Gif(), TouchScreen()).release(0, from + QPoint(c.dx, 0));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Name(), QString::fromUtf8(c.shown));
    }
}

} // namespace
} // namespace orbipix::test
