// An animated GIF in the viewer: played in the animated-picture control at its delays, frames
// seen on screen one after another, its first frame on the very first paint, the pointer's shape
// chosen as it appears, and stopped (its thread joined) when the next file shows.
#include <cstdint>
#include <mutex>
#include <vector>

#include <QFile>
#include <QProcess>

#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/viewercursors.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix::test {
namespace {

using ViewerGif = ViewerFrameTest;

QColor CentreOf(QWidget* widget) {
    const QImage shot = widget->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

TEST_F(ViewerGif, PlaysAtItsDelaysAndStopsWhenTheNextFileShows) {
    // Three solid frames of 25 hundredths (300 ms at the painter's 12 ms unit), looping.
    ASSERT_TRUE(WriteAnimatedGif(
        Pic("1anim.gif"), {QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("lime")},
        25));
    ASSERT_TRUE(WriteSolidBmp(Pic("2still.bmp"), 40, 30, Qt::yellow));

    Start(Pic("1anim.gif"));
    TGifPic* gif = viewer_->GifPic();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gif->isVisible(); }, 10000));
    EXPECT_FALSE(viewer_->Imago()->isVisible());
    EXPECT_TRUE(gif->IsPlaying());
    // The waits the painter asks for between frames, seen on its thread, from a restart on.
    std::mutex mutex;
    std::vector<int64_t> waits;
    gif->OnPainterWait = [&](int64_t ms) {
        std::lock_guard lock(mutex);
        waits.push_back(ms);
    };
    ASSERT_TRUE(gif->Restart());

    // Frames in order, each on screen as it is painted.
    QList<QColor> seen;
    QObject::connect(gif, &TGifPic::FramePainted, gif, [&](int) { seen << CentreOf(gif); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 4; }, 10000));
    const QList<QColor> order{Qt::red, Qt::blue, Qt::green};
    const int first = int(order.indexOf(seen[0]));
    ASSERT_GE(first, 0) << seen[0].name().toStdString();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(seen[i], order[(first + i) % 3]) << "frame " << i;
    // Between frames the painter waits, never longer than the frame's delay of 300 ms (less
    // only by how late it already is).
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(waits.size(), 3u);
        for (const int64_t ms : waits) {
            EXPECT_GT(ms, 0);
            EXPECT_LE(ms, 300);
        }
    }

    // The next file: the view again, and nothing left playing.
    QTest::keyClick(gif, Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2still.bmp"));
    EXPECT_FALSE(gif->isVisible());
    EXPECT_FALSE(gif->IsPlaying());
    EXPECT_TRUE(viewer_->Imago()->isVisible());
    // The painter's thread has been joined: any step it had posted is dropped, none comes later.
    const int painted = int(seen.size());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), painted);
    // The painters from now on outlive this test's locals.
    gif->OnPainterWait = {};

    // And back: it plays again.
    QTest::keyClick(viewer_->Imago(), Qt::Key_Left);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gif->IsPlaying(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() > painted; }, 5000));
}

TEST_F(ViewerGif, TheWindowAnswersKeysWhileALargeGifIsRead) {
    // Many large frames: the read takes a while; the first frame shows in the view meanwhile.
    QStringList args{QStringLiteral("-size"), QStringLiteral("1600x1600")};
    for (int i = 0; i < 12; ++i)
        args << (i % 2 ? QStringLiteral("xc:red") : QStringLiteral("xc:blue"));
    args << QStringLiteral("-loop") << QStringLiteral("0") << Pic("2large.gif");
    QProcess convert;
    convert.start(QStringLiteral("convert"), args);
    ASSERT_TRUE(convert.waitForFinished(120000));
    ASSERT_EQ(convert.exitCode(), 0);
    ASSERT_TRUE(WriteSolidBmp(Pic("1still.bmp"), 40, 30, Qt::yellow));

    Start(Pic("1still.bmp"));
    TGifPic* gif = viewer_->GifPic();
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2large.gif"));
    ASSERT_TRUE(gif->IsLoading()) << "the GIF was read on the window's thread";
    EXPECT_TRUE(viewer_->Imago()->isVisible()) << "the first frame shows while the rest is read";
    // A key is answered at once, the read still going on.
    QTest::keyClick(viewer_->Imago(), Qt::Key_2);
    EXPECT_DOUBLE_EQ(viewer_->Imago()->Zoom(), 200);
    EXPECT_TRUE(gif->IsLoading());
    // Then it plays in place of the view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gif->IsPlaying() && gif->isVisible(); }, 60000));
    EXPECT_FALSE(viewer_->Imago()->isVisible());
}

TEST_F(ViewerGif, AResizeRestartsTheAnimationUnlessItsFileIsGone) {
    // Red, then blue and green for long: a red frame soon after a resize is the restart.
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("-delay"),
                   QStringLiteral("20"), QStringLiteral("xc:red"), QStringLiteral("-delay"),
                   QStringLiteral("300"), QStringLiteral("xc:blue"), QStringLiteral("xc:lime"),
                   QStringLiteral("-loop"), QStringLiteral("0"), Pic("1anim.gif")});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0);
    Start(Pic("1anim.gif"));
    TGifPic* gif = viewer_->GifPic();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gif->isVisible() && gif->IsPlaying(); }, 10000));
    EXPECT_TRUE(viewer_->ShowsAnimation());
    ASSERT_TRUE(QTest::qWaitFor([&] { return CentreOf(gif) == QColor(Qt::blue); }, 10000));

    QWidget* window = viewer_->window();
    window->resize(window->width() + 60, window->height() + 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CentreOf(gif) == QColor(Qt::red); }, 3000))
        << "the resize did not restart the animation";

    ASSERT_TRUE(QTest::qWaitFor([&] { return CentreOf(gif) == QColor(Qt::blue); }, 10000));
    // Asked at once: the folder's refresh would soon take the deleted file off the screen.
    ASSERT_TRUE(QFile::remove(Pic("1anim.gif")));
    viewer_->ReplayGif();
    // A replay would put the red first frame up at once.
    QCoreApplication::processEvents();
    EXPECT_EQ(CentreOf(gif), QColor(Qt::blue)) << "a GIF whose file is gone was replayed";
    EXPECT_TRUE(gif->IsPlaying());
}

// Stepping from a still picture to a GIF: the first paint of the animated control already shows
// the GIF's first frame (whose corners differ, the bottom right one telling it from the second),
// never the bare background.
TEST_F(ViewerGif, TheFirstPaintShowsTheFirstFrame) {
    ASSERT_TRUE(WriteSolidBmp(Pic("1still.bmp"), 40, 30, Qt::cyan));
    ASSERT_TRUE(WriteQuadrantGif(Pic("2quad.gif"), 200, 100, 100));
    Start(Pic("1still.bmp"));
    TGifPic* gif = viewer_->GifPic();
    struct TFirstPaint : QObject {
        TGifPic* gif = nullptr;
        QImage canvas;
        QRect where;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && gif->isVisible() && canvas.isNull()) {
                // What this paint draws: the canvas, laid into the picture's place.
                canvas = gif->Canvas().copy();
                where = gif->PictureRect();
            }
            return false;
        }
    } first;
    first.gif = gif;
    gif->installEventFilter(&first);
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.canvas.isNull(); }, 20000));
    gif->removeEventFilter(&first);
    EXPECT_EQ(Name(), QStringLiteral("2quad.gif"));
    ASSERT_EQ(first.canvas.size(), QSize(200, 100));
    EXPECT_EQ(first.where.size(), QSize(200, 100));
    for (const QPointF f :
         {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)})
        EXPECT_EQ(first.canvas.pixelColor(int(f.x() * 200), int(f.y() * 100)), QuadrantColourAt(f))
            << f.x() << "," << f.y();
}

// The pointer over the picture area takes the animated picture's shape as the GIF appears, by
// the click zones, without a move of the mouse.
TEST_F(ViewerGif, ThePointerTakesItsShapeAsTheGifAppears) {
    ASSERT_TRUE(WriteSolidBmp(Pic("1still.bmp"), 40, 30, Qt::cyan));
    ASSERT_TRUE(
        WriteAnimatedGif(Pic("2anim.gif"), {QStringLiteral("red"), QStringLiteral("blue")}));
    ASSERT_TRUE(WriteSolidBmp(Pic("3still.bmp"), 40, 30, Qt::yellow));
    // Clicks step by the picture's halves: the pointer is an arrow over either half.
    Start(Pic("1still.bmp"), [](TProgramSettings& s) {
        s.SetMouseClick2Function(2);
        s.SetRepeatMode(false);
    });
    QWidget* port = viewer_->Imago()->viewport();
    QTest::mouseMove(port, QPoint(port->width() - 30, port->height() / 2));
    EXPECT_EQ(viewer_->GifCursor(), crDefault);
    QTest::keyClick(viewer_->Imago(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->ShowsAnimation(); }, 20000));
    EXPECT_EQ(Name(), QStringLiteral("2anim.gif"));
    EXPECT_EQ(viewer_->GifCursor(), crMyRightArrowC);
}

} // namespace
} // namespace orbipix::test
