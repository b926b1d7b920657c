// An animated GIF in the viewer: played in the animated-picture control at its delays, frames
// seen on screen one after another, and stopped (its thread joined) when the next file shows.
#include <chrono>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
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

    // Frames in order, each on screen as it is painted, about 300 ms apart.
    QList<QColor> seen;
    QList<qint64> times;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(gif, &TGifPic::FramePainted, gif, [&](int) {
        times << clock.elapsed();
        seen << CentreOf(gif);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 4; }, 10000));
    const QList<QColor> order{Qt::red, Qt::blue, Qt::green};
    const int first = int(order.indexOf(seen[0]));
    ASSERT_GE(first, 0) << seen[0].name().toStdString();
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(seen[i], order[(first + i) % 3]) << "frame " << i;
        // Generous margins for a loaded machine; a painter that does not wait fails both.
        EXPECT_GE(times[i] - times[i - 1], 200) << "frame " << i;
        EXPECT_LE(times[i] - times[i - 1], 1500) << "frame " << i;
    }

    // The next file: the view again, and nothing left playing.
    QTest::keyClick(gif, Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2still.bmp"));
    EXPECT_FALSE(gif->isVisible());
    EXPECT_FALSE(gif->IsPlaying());
    EXPECT_TRUE(viewer_->Imago()->isVisible());
    const int painted = int(seen.size());
    QTest::qWait(700);
    EXPECT_EQ(seen.size(), painted);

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
    QTest::qWait(100);
    EXPECT_EQ(CentreOf(gif), QColor(Qt::blue)) << "a GIF whose file is gone was replayed";
    EXPECT_TRUE(gif->IsPlaying());
}

} // namespace
} // namespace orbipix::test
