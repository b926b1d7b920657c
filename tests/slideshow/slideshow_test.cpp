// The slide show on a source of three pictures: it covers the screen, starts with the viewer's
// picture, advances at its interval with a transition, lays the overlay over the slide, and
// pauses, steps and ends with its keys; the music follows the show.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/workerkeeper.h"
#include "imaging/view/imagoview.h"
#include "platform/music/musicplayer.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideoverlay.h"
#include "slideshow/slideshowwindow.h"

namespace orbipix {
namespace {

// Three flat pictures (red, green, blue), each with a white square in its top-left corner and
// a dark stripe left of the middle (at 320 x 200: the square 40 x 40, the stripe at x 100-109).
// With Slow set, a step's picture loads until Finish is called.
class TFakeSource : public TSlideSource {
public:
    int Index = 0;
    QSize Size{320, 200};
    bool Slow = false, Loading = false;
    QList<int> Preloads;
    int FileCount() const override { return 3; }
    int CurrentIndex() const override { return Index; }
    bool HasNextEntry() const override { return Index < 2; }
    bool HasPreviousEntry() const override { return Index > 0; }
    void ShowNextImage() override { Go((Index + 1) % 3); }
    void ShowPreviousImage(bool) override { Go((Index + 2) % 3); }
    bool ShowImageAtIndex(int index) override {
        Go(index);
        return true;
    }
    bool IsLoading() const override { return Loading; }
    void Preload(int index) override { Preloads << index; }
    void Finish() {
        Loading = false;
        if (PictureReady)
            PictureReady();
    }
    QImage Picture() override {
        const int w = Size.width(), h = Size.height();
        QImage image(Size, QImage::Format_RGB888);
        image.fill(Colour(Index));
        for (int y = 0; y < h / 5; ++y)
            for (int x = 0; x < w / 8; ++x)
                image.setPixel(x, y, qRgb(255, 255, 255));
        for (int y = 0; y < h; ++y)
            for (int x = w * 100 / 320; x < w * 110 / 320; ++x)
                image.setPixel(x, y, kStripe);
        return image;
    }
    void Go(int index) {
        Index = index;
        Loading = Slow;
    }
    QDateTime DateTaken() override { return QDateTime(QDate(2021, 6, 30), QTime(14, 5)); }
    static constexpr QRgb kStripe = qRgb(20, 20, 20);
    static QRgb Colour(int index) {
        return index == 0 ? qRgb(200, 0, 0) : index == 1 ? qRgb(0, 200, 0) : qRgb(0, 0, 200);
    }
};

// Waits until the show has handed `count` slides to its view (they are made on a worker).
bool WaitForSlides(TFSlideShow& show, int count) {
    return QTest::qWaitFor([&] { return show.SlidesShown() >= count && !show.SlidePending(); },
                           5000);
}

// Presses the key and waits for the slide it asks for.
bool StepBy(TFSlideShow& show, Qt::Key key) {
    const int shown = show.SlidesShown();
    QTest::keyClick(&show, key);
    return WaitForSlides(show, shown + 1);
}

QRgb CentrePixel(TImagoView& view) {
    const QImage frame = view.viewport()->grab().toImage();
    return frame.pixel(frame.width() / 2, frame.height() / 2);
}

// A second of silence as 8 kHz mono 8-bit PCM.
QString WriteWav(const QString& folder, const QString& name = QStringLiteral("song.wav")) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    const uint32_t samples = 8000;
    auto u32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    file.write("RIFF");
    u32(36 + samples);
    file.write("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    file.write("data");
    u32(samples);
    file.write(QByteArray(int(samples), char(128)));
    return path;
}

class SlideShow : public ::testing::Test {
protected:
    void TearDown() override { IETransitionFactory = nullptr; }
    std::unique_ptr<TFSlideShow> Open(TSlideShowOptions options) {
        auto show = std::make_unique<TFSlideShow>(source, std::move(options));
        show->ShowMessage = [this](QWidget*, const QString& text) { messages << text; };
        show->Start();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(show.get()));
        EXPECT_TRUE(WaitForSlides(*show, 1));
        return show;
    }
    TFakeSource source;
    QStringList messages;
};

TEST_F(SlideShow, FullScreenAdvancesAtItsIntervalWithATransitionAndEndsAfterTheLast) {
    source.Index = 1;
    TSlideShowOptions options;
    options.SlideDelay = 1500;
    options.Effects = {65}; // effect number 65 plays type 72
    options.TransitionalTime = -2;
    auto show = Open(options);
    EXPECT_TRUE(show->isFullScreen());
    EXPECT_EQ(show->windowTitle(), QStringLiteral("SlideShow"));
    EXPECT_EQ(show->LastTransition(), EffectNumberToTransitionType(65));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !show->View()->IsTransitionRunning(); }, 3000));
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(1)); // the viewer's picture first

    std::vector<double> frameTimes;
    show->OnFrameShown = [&](double ms) { frameTimes.push_back(ms); };
    QSignalSpy finished(show.get(), &TFSlideShow::Finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Index == 2; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return show->View()->IsTransitionRunning(); }, 1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !show->View()->IsTransitionRunning(); }, 3000));
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(2));
    EXPECT_FALSE(frameTimes.empty()); // the transition showed frames of its own
    // The frame times are logged for reading, not judged: a loaded machine paints when it can.
    RecordProperty("transition_frames", int(frameTimes.size()));
    RecordProperty(
        "slowest_frame_ms",
        int(frameTimes.empty() ? 0 : *std::max_element(frameTimes.begin(), frameTimes.end())));
    // After the last picture, without looping, the show says so and ends.
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_EQ(messages, QStringList{QStringLiteral("End of the slide show.")});
    EXPECT_FALSE(show->isVisible());
}

TEST_F(SlideShow, KeysStepPauseAndEnd) {
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    options.ShowNumber = true;
    auto show = Open(options);
    EXPECT_EQ(show->OverlayText(), QStringLiteral("1 / 3"));
    ASSERT_TRUE(StepBy(*show, Qt::Key_Right));
    EXPECT_EQ(source.Index, 1);
    EXPECT_EQ(show->OverlayText(), QStringLiteral("2 / 3"));
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(1));
    ASSERT_TRUE(StepBy(*show, Qt::Key_PageDown));
    EXPECT_EQ(source.Index, 2);
    ASSERT_TRUE(StepBy(*show, Qt::Key_Left));
    ASSERT_TRUE(StepBy(*show, Qt::Key_Up));
    EXPECT_EQ(source.Index, 0);
    // Back past the first picture: said once, not again while the key repeats.
    QTest::keyClick(show.get(), Qt::Key_Left);
    QTest::keyClick(show.get(), Qt::Key_Left);
    EXPECT_EQ(source.Index, 0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Beginning of the slide show.")});
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_TRUE(show->IsPaused());
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_FALSE(show->IsPaused());
    QTest::keyClick(show.get(), Qt::Key_Escape);
    EXPECT_FALSE(show->isVisible());
}

TEST_F(SlideShow, OverlaySitsAtTheBottomRightOfTheSlide) {
    TSlideShowOptions options;
    options.PlayEffects = false;
    options.ShowNumber = true;
    options.ShowDate = true;
    auto show = Open(options);
    EXPECT_TRUE(show->OverlayText().startsWith(QStringLiteral("1 / 3\r2021-06-30 ")));
    // White glyphs near the slide's bottom-right corner, none near its bottom-left.
    const QImage frame = show->View()->viewport()->grab().toImage();
    const QRect slide = [&] {
        // The slide is centred at its aspect ratio (320 x 200).
        const double scale = std::min(frame.width() / 320.0, frame.height() / 200.0);
        const int w = int(320 * scale), h = int(200 * scale);
        return QRect((frame.width() - w) / 2, (frame.height() - h) / 2, w, h);
    }();
    auto brightIn = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGreen(frame.pixel(x, y)) > 120)
                    return true;
        return false;
    };
    const int b = slide.bottom();
    EXPECT_TRUE(brightIn(QRect(slide.right() - 140, b - 70, 130, 66)));
    EXPECT_FALSE(brightIn(QRect(slide.left() + 4, b - 70, 130, 66)));

    EXPECT_EQ(BuildOverlayText({false, true, 1, 3, {}}), QStringLiteral("\r"));
    EXPECT_EQ(ParseExifDateTime(QStringLiteral("2020:02:29 23:59:58")),
              QDateTime(QDate(2020, 2, 29), QTime(23, 59, 58)));
    EXPECT_FALSE(ParseExifDateTime(QStringLiteral("2020:02:29 23:59")).isValid());
    EXPECT_FALSE(ParseExifDateTime(QStringLiteral("2021:02:29 23:59:58")).isValid());
}

TEST_F(SlideShow, MusicPlaysPausesAndStopsWithTheShow) {
    QTemporaryDir folder;
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    options.Music = {WriteWav(folder.path()), WriteWav(folder.path())};
    auto show = Open(options);
    ASSERT_NE(show->Music(), nullptr);
    EXPECT_EQ(show->Music()->State(), TMusicPlayer::TState::Playing);
    EXPECT_EQ(show->Music()->CurrentIndex(), 0);
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_EQ(show->Music()->State(), TMusicPlayer::TState::Paused);
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_EQ(show->Music()->State(), TMusicPlayer::TState::Playing);
    QTest::keyClick(show.get(), Qt::Key_Escape);
    EXPECT_EQ(show->Music()->State(), TMusicPlayer::TState::Stopped);
}

// Records the songs the show's player starts and its pauses (stops are another test's); the
// test says when a song ends.
class TSongLog : public TMusicBackend {
public:
    void Start(const QString& path) override { Log << QFileInfo(path).fileName(); }
    void Pause() override { Log << QStringLiteral("pause"); }
    void Resume() override { Log << QStringLiteral("resume"); }
    void Stop() override {}
    void End() {
        emit Ended();
        QCoreApplication::processEvents();
    }
    QStringList Log;
};

TEST_F(SlideShow, MusicChangesTrackWhenASongEndsAndGoesRoundTheList) {
    QTemporaryDir folder;
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    options.Music = {WriteWav(folder.path(), QStringLiteral("a.wav")),
                     WriteWav(folder.path(), QStringLiteral("b.wav"))};
    auto* songs = new TSongLog; // the show takes it
    auto show = std::make_unique<TFSlideShow>(source, options, nullptr, songs);
    show->ShowMessage = [](QWidget*, const QString&) {};
    show->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(show.get()));
    EXPECT_EQ(songs->Log, QStringList{QStringLiteral("a.wav")});
    songs->End();
    EXPECT_EQ(show->Music()->CurrentIndex(), 1);
    songs->End(); // after the last song, the first again
    EXPECT_EQ(show->Music()->CurrentIndex(), 0);
    // Paused with the show, and resumed where it was rather than started over.
    QTest::keyClick(show.get(), Qt::Key_Space);
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_EQ(songs->Log, (QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"),
                                       QStringLiteral("a.wav"), QStringLiteral("pause"),
                                       QStringLiteral("resume")}));
    EXPECT_EQ(show->Music()->State(), TMusicPlayer::TState::Playing);
}

TEST_F(SlideShow, PointerHidesAfterThreeQuietSecondsAndComesBackAfterAFewMoves) {
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    auto show = Open(options);
    QWidget* viewport = show->View()->viewport();
    auto hidden = [&] {
        return viewport->cursor().shape() == Qt::BlankCursor &&
               show->cursor().shape() == Qt::BlankCursor;
    };
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(show->CursorTimer().isActive());
    EXPECT_EQ(show->CursorTimer().interval(), 1000);
    // One jolt does not bring it back; a few moves do.
    for (int i = 0; i < 4; ++i)
        QTest::mouseMove(viewport, QPoint(50 + 10 * i, 60));
    EXPECT_TRUE(hidden());
    QTest::mouseMove(viewport, QPoint(80, 60)); // the same place does not count
    EXPECT_TRUE(hidden());
    QTest::mouseMove(viewport, QPoint(120, 90));
    EXPECT_FALSE(hidden());
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
    show->CursorTick();
    show->CursorTick();
    EXPECT_FALSE(hidden());
    show->CursorTick();
    EXPECT_TRUE(hidden());
    // Paused, the pointer stays.
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_FALSE(hidden());
    for (int i = 0; i < 4; ++i)
        show->CursorTick();
    EXPECT_FALSE(hidden());
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_TRUE(hidden());
}

// Where the fixture's parts are on the screen: the picture fitted to the frame and centred.
struct TSlideLayout {
    QRect Slide;
    QPoint Square() const {
        return {Slide.x() + Slide.width() / 32, Slide.y() + Slide.height() / 20};
    }
    QPoint TopRight() const {
        return {Slide.right() - Slide.width() / 32, Slide.y() + Slide.height() / 20};
    }
    QPoint Stripe() const { return {Slide.x() + Slide.width() * 105 / 320, Slide.center().y()}; }
};
TSlideLayout LayoutOf(QSize frame, QSize picture) {
    const QSize size = picture.scaled(frame, Qt::KeepAspectRatio);
    return {QRect(QPoint((frame.width() - size.width()) / 2, (frame.height() - size.height()) / 2),
                  size)};
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 &&
           std::abs(qBlue(a) - qBlue(b)) < 24;
}

// The slide on screen is the source's picture the right way round, on the first slide and
// after steps, in list and shuffled order, for pictures enlarged to the screen and reduced to
// it; each step's next file is asked to load ahead, and is the one the step then shows.
TEST_F(SlideShow, SlidesShowTheirPicturesAndTheNextOneLoadsAhead) {
    for (const bool random : {false, true}) {
        for (const QSize size : {QSize(320, 200), QSize(2400, 1500)}) {
            source.Index = 0;
            source.Preloads.clear();
            source.Size = size;
            TSlideShowOptions options;
            options.PlayEffects = false;
            options.RandomOrder = random;
            options.Filter = rfLanczos3;
            auto show = Open(options);
            for (int slide = 0; slide < 3; ++slide) {
                const QImage frame = show->View()->viewport()->grab().toImage();
                const TSlideLayout at = LayoutOf(frame.size(), size);
                const QRgb colour = TFakeSource::Colour(source.Index);
                const QString where = QStringLiteral("random %1, %2 wide, slide %3")
                                          .arg(random)
                                          .arg(size.width())
                                          .arg(slide);
                EXPECT_TRUE(Near(frame.pixel(at.Square()), qRgb(255, 255, 255)))
                    << qPrintable(where);
                EXPECT_TRUE(Near(frame.pixel(at.TopRight()), colour)) << qPrintable(where);
                EXPECT_TRUE(Near(frame.pixel(at.Stripe()), TFakeSource::kStripe))
                    << qPrintable(where);
                EXPECT_TRUE(
                    Near(frame.pixel(at.Slide.center() + QPoint(at.Slide.width() / 8, 0)), colour))
                    << qPrintable(where);
                if (slide == 2)
                    break;
                ASSERT_FALSE(source.Preloads.isEmpty()) << qPrintable(where);
                const int ahead = source.Preloads.last();
                ASSERT_TRUE(StepBy(*show, Qt::Key_Right)) << qPrintable(where);
                EXPECT_EQ(source.Index, ahead) << qPrintable(where);
            }
            QTest::keyClick(show.get(), Qt::Key_Escape);
        }
    }
}

// A looping shuffled show draws its next round's order when the last slide of a round is up,
// so that the first slide of that round loads ahead too.
TEST_F(SlideShow, ShuffledLoopLoadsTheNextRoundsFirstSlideAhead) {
    TSlideShowOptions options;
    options.PlayEffects = false;
    options.RandomOrder = true;
    options.LoopShow = true;
    auto show = Open(options);
    for (int step = 0; step < 7; ++step) {
        ASSERT_FALSE(source.Preloads.isEmpty());
        const int ahead = source.Preloads.last();
        ASSERT_TRUE(StepBy(*show, Qt::Key_Right));
        EXPECT_EQ(source.Index, ahead) << step;
    }
}

// Releases the slide-making worker when the test says so.
struct TWorkerGate {
    std::atomic<bool> open{false};
    std::atomic<int> held{0};
    TWorkerGate() {
        TSlidePreparer::WorkerTestHook = [this] {
            ++held;
            held.notify_all();
            open.wait(false);
        };
    }
    ~TWorkerGate() {
        Open();
        TSlidePreparer::WorkerTestHook = nullptr;
        EXPECT_TRUE(TWorkerKeeper::WaitForAll(10000));
    }
    void WaitHeld(int count) {
        for (int now = held; now < count; now = held)
            held.wait(now);
    }
    void Open() {
        open = true;
        open.notify_all();
    }
};

// While a slide's picture loads, and while its slide is made, the window answers its keys and
// the slide before stays up; the new one comes when its work ends.
TEST_F(SlideShow, KeysAreAnsweredWhileASlideLoadsAndIsMade) {
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    options.LoopShow = true;
    auto show = Open(options);
    source.Slow = true;
    QTest::keyClick(show.get(), Qt::Key_Right);
    EXPECT_TRUE(source.Loading);
    EXPECT_TRUE(show->SlidePending());
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_TRUE(show->IsPaused());
    EXPECT_TRUE(show->PausePanel()->isVisible());
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(0));
    {
        TWorkerGate gate;
        source.Finish();
        gate.WaitHeld(1);
        EXPECT_TRUE(show->SlidePending());
        QTest::keyClick(show.get(), Qt::Key_Space);
        EXPECT_FALSE(show->IsPaused());
        EXPECT_FALSE(show->PausePanel()->isVisible());
        EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(0));
        gate.Open();
        ASSERT_TRUE(WaitForSlides(*show, 2));
    }
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(1));
    // A newer step wins over the one still loading.
    QTest::keyClick(show.get(), Qt::Key_Right);
    EXPECT_TRUE(show->SlidePending());
    QTest::keyClick(show.get(), Qt::Key_Right);
    source.Finish();
    ASSERT_TRUE(WaitForSlides(*show, 3));
    EXPECT_EQ(source.Index, 0);
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(0));
}

// Ending the show while its slide loads, or while the worker still makes it, ends it at once;
// the worker's slide, when it comes, is dropped (the window may be gone by then).
TEST_F(SlideShow, EndingWhileASlideIsOnItsWayEndsCleanly) {
    for (const bool loading : {true, false}) {
        TSlideShowOptions options;
        options.SlideDelay = 60000;
        options.PlayEffects = false;
        auto show = Open(options);
        QSignalSpy finished(show.get(), &TFSlideShow::Finished);
        TWorkerGate gate;
        source.Slow = loading;
        QTest::keyClick(show.get(), Qt::Key_Right);
        if (!loading)
            gate.WaitHeld(1);
        EXPECT_TRUE(show->SlidePending());
        QTest::keyClick(show.get(), Qt::Key_Escape);
        EXPECT_EQ(finished.count(), 1) << loading;
        EXPECT_FALSE(show->isVisible());
        const int shown = show->SlidesShown();
        show.reset();
        source.Finish(); // the viewer's load ends after the show
        gate.Open();
        EXPECT_TRUE(TWorkerKeeper::WaitForAll(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(source.PictureReady, nullptr);
        source.Slow = false;
    }
}

// Space shows the pause panel near the screen's bottom; its Play button goes on, its Stop
// button ends the show.
TEST_F(SlideShow, PausePanelPlaysAndStops) {
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.PlayEffects = false;
    auto show = Open(options);
    QWidget* panel = show->PausePanel();
    EXPECT_FALSE(panel->isVisible());
    const QImage before = show->grab().toImage();
    QTest::keyClick(show.get(), Qt::Key_Space);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->objectName(), QStringLiteral("PauseMessage"));
    EXPECT_EQ(panel->y(), show->height() - ScaleByDPI(80));
    EXPECT_NEAR(panel->geometry().center().x(), show->width() / 2, 1);
    // White on the screen where the panel is, black letterbox there before.
    const QImage paused = show->grab().toImage();
    const QPoint corner = panel->geometry().topLeft() + QPoint(2, 2);
    EXPECT_EQ(paused.pixel(corner), qRgb(255, 255, 255));
    EXPECT_NE(before.pixel(corner), qRgb(255, 255, 255));
    auto* play = panel->findChild<QToolButton*>(QStringLiteral("BntPlay"));
    auto* stop = panel->findChild<QToolButton*>(QStringLiteral("BntStop"));
    ASSERT_TRUE(play && stop);
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop"));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(show->IsPaused());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(show->SlideTimer().isActive());
    QTest::keyClick(show.get(), Qt::Key_Space);
    EXPECT_FALSE(show->SlideTimer().isActive());
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(1, 1)); // the panel itself goes on too
    EXPECT_FALSE(show->IsPaused());
    QTest::keyClick(show.get(), Qt::Key_Space);
    QSignalSpy finished(show.get(), &TFSlideShow::Finished);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(show->isVisible());
}

// Coming back to the show's window shows the slide again with its effect and starts the song
// again from its beginning.
TEST_F(SlideShow, ActiveAgainShowsTheSlideWithItsEffectAndRestartsTheSong) {
    QTemporaryDir folder;
    TSlideShowOptions options;
    options.SlideDelay = 60000;
    options.Effects = {65};
    options.TransitionalTime = -2;
    options.Music = {WriteWav(folder.path(), QStringLiteral("a.wav"))};
    auto* songs = new TSongLog; // the show takes it
    auto show = std::make_unique<TFSlideShow>(source, options, nullptr, songs);
    show->ShowMessage = [](QWidget*, const QString&) {};
    show->Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(show.get()));
    ASSERT_TRUE(WaitForSlides(*show, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !show->View()->IsTransitionRunning(); }, 5000));
    EXPECT_EQ(songs->Log, QStringList{QStringLiteral("a.wav")});
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(show->SlidesShown(), 1);
    show->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(show.get()));
    ASSERT_TRUE(WaitForSlides(*show, 2));
    EXPECT_EQ(show->LastTransition(), EffectNumberToTransitionType(65));
    EXPECT_TRUE(show->View()->IsTransitionRunning());
    EXPECT_EQ(source.Index, 0);
    EXPECT_EQ(songs->Log, (QStringList{QStringLiteral("a.wav"), QStringLiteral("a.wav")}));
}

// Every show stores the overlay's look over whatever the settings held.
TEST(SlideOverlay, TheShowStoresTheOverlaysSettings) {
    TProgramSettings s{TSettingsEnvironment{}};
    s.SetSS_Text(QByteArrayLiteral("($H)"));
    s.SetSS_TextAlign(0);
    s.SetSS_TextPosition(1);
    s.SetSS_TextShadow(false);
    s.SetSS_TextColor(clRed);
    s.SetSS_TextX(6);
    s.SetSS_TextY(3);
    s.SetSS_TextBackground(true);
    s.SetSS_TextBackgroundColor(clWhite);
    s.SetSS_TextRound(false);
    s.SetSS_TextFont(QByteArrayLiteral("Courier"));
    s.SetSS_TextStyle(TFontStyles{fsItalic});
    s.SetSS_TextSize(20);
    s.SetSS_TextTrans(10);
    TFakeSource source;
    TSlideShowOptions options;
    options.Settings = &s;
    TFSlideShow show(source, options);
    EXPECT_EQ(s.SS_Text(), QByteArray());
    EXPECT_EQ(s.SS_TextAlign(), 2);
    EXPECT_EQ(s.SS_TextPosition(), 6);
    EXPECT_TRUE(s.SS_TextShadow());
    EXPECT_EQ(s.SS_TextColor(), clWhite);
    EXPECT_EQ(s.SS_TextX(), -10);
    EXPECT_EQ(s.SS_TextY(), -4);
    EXPECT_FALSE(s.SS_TextBackground());
    EXPECT_EQ(s.SS_TextBackgroundColor(), clRed);
    EXPECT_TRUE(s.SS_TextRound());
    EXPECT_EQ(s.SS_TextFont(), QByteArray("Verdana"));
    EXPECT_EQ(s.SS_TextStyle(), TFontStyles{fsBold});
    EXPECT_EQ(s.SS_TextSize(), 16);
    EXPECT_EQ(s.SS_TextTrans(), 80);
}

// The overlay's shadow is soft: blurred, it spreads a little up and left of the glyphs too,
// where a copy moved down and right cannot reach, and further below and right than that copy
// (more at 192 DPI, where the offset and the blur are 2 pixels).
TEST(SlideOverlay, TheTextHasASoftShadowThatFollowsTheScreensDpi) {
    struct TShadow {
        int UpLeft = 0;    // dark pixels left of every glyph or above every one
        int DownRight = 0; // how far the dark pixels reach past the glyphs' right and bottom
    };
    auto measure = [](int32_t dpi) {
        QImage slide(600, 300, QImage::Format_RGB888);
        slide.fill(qRgb(200, 200, 200));
        DrawOverlay(slide, QStringLiteral("88 / 88"), dpi);
        QRect glyphs, dark;
        for (int y = 0; y < slide.height(); ++y)
            for (int x = 0; x < slide.width(); ++x) {
                const int v = qRed(slide.pixel(x, y));
                if (v > 205)
                    glyphs |= QRect(x, y, 1, 1);
                else if (v < 195)
                    dark |= QRect(x, y, 1, 1);
            }
        EXPECT_FALSE(glyphs.isEmpty()) << dpi;
        TShadow out;
        for (int y = 0; y < slide.height(); ++y)
            for (int x = 0; x < slide.width(); ++x)
                out.UpLeft +=
                    qRed(slide.pixel(x, y)) < 195 && (x < glyphs.left() || y < glyphs.top());
        out.DownRight = std::min(dark.right() - glyphs.right(), dark.bottom() - glyphs.bottom());
        return out;
    };
    const TShadow normal = measure(96), high = measure(192);
    EXPECT_GT(normal.UpLeft, 0);
    EXPECT_GE(normal.DownRight, 2);
    EXPECT_GT(high.UpLeft, normal.UpLeft);
    EXPECT_GT(high.DownRight, normal.DownRight);
}

TEST(CropToFit, CentredPartOfTheViewsShape) {
    const struct {
        QSize image, view;
        std::optional<QRect> part;
    } cases[] = {
        {{320, 200}, {800, 600}, QRect(26, 0, 267, 200)},   // wider than the view
        {{300, 300}, {800, 600}, QRect(0, 37, 300, 225)},   // square counts as both shapes
        {{400, 300}, {800, 600}, QRect(0, 0, 400, 300)},    // same shape: all of it
        {{200, 300}, {800, 600}, std::nullopt},             // portrait on a landscape screen
        {{300, 200}, {600, 800}, std::nullopt},             // landscape on a portrait screen
        {{9, 9}, {800, 600}, std::nullopt},                 // too small to cut
        {{320, 200}, {0, 600}, std::nullopt},               // no view yet
        {{100, 1000}, {600, 601}, QRect(0, 450, 100, 100)}, // tall on a nearly square view
        {{100, 1000}, {300, 600}, QRect(0, 400, 100, 200)}  // tall on a tall view
    };
    for (const auto& c : cases)
        EXPECT_EQ(CropToFitRect(c.image, c.view), c.part)
            << c.image.width() << "x" << c.image.height();
}

TEST_F(SlideShow, CropToFitFillsTheScreenWithTheMiddleOfThePicture) {
    for (bool crop : {false, true}) {
        TSlideShowOptions options;
        options.SlideDelay = 0;
        options.PlayEffects = false;
        options.CropToFit = crop;
        auto show = Open(options);
        const QImage frame = show->View()->viewport()->grab().toImage();
        const QSize screen = frame.size();
        const std::optional<QRect> part = CropToFitRect({320, 200}, screen);
        ASSERT_TRUE(part && part->x() < 100) << "a screen that keeps the stripe";
        const int middle = screen.height() / 2;
        if (crop) {
            // The picture's middle fills the screen: no border, the stripe where the cut puts it.
            const double scale = double(screen.width()) / part->width();
            const int stripe = int((105 - part->x()) * scale);
            EXPECT_EQ(frame.pixel(1, 1), TFakeSource::Colour(0));
            EXPECT_EQ(frame.pixel(screen.width() - 2, screen.height() - 2), TFakeSource::Colour(0));
            EXPECT_EQ(frame.pixel(stripe, middle), TFakeSource::kStripe);
            EXPECT_EQ(frame.pixel(stripe - int(10 * scale), middle), TFakeSource::Colour(0));
        } else {
            EXPECT_EQ(frame.pixel(1, 1), qRgb(0, 0, 0)); // letterboxed
            const double scale = double(screen.width()) / 320;
            EXPECT_EQ(frame.pixel(int(105 * scale), middle), TFakeSource::kStripe);
        }
        QTest::keyClick(show.get(), Qt::Key_Escape);
    }
}

QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromLatin1(t);
    return list;
}

// An archive of folders of files, some of several pages; "Visited" records every slide shown.
class TFoldersSource : public TSlideSource {
public:
    std::vector<std::vector<int>> Folders; // pages of each file, per folder
    int Folder = 0, Index = 0, Page = 0;
    bool AutoJump = true;
    int FileCount() const override { return int(Folders[size_t(Folder)].size()); }
    int CurrentIndex() const override { return Index; }
    bool HasNextEntry() const override { return Index + 1 < FileCount(); }
    bool HasPreviousEntry() const override { return Index > 0; }
    void ShowNextImage() override {
        if (HasNextEntry())
            Show(Folder, Index + 1, 0);
        else if (!GoToArchiveFolder(true, true))
            Show(Folder, 0, 0);
    }
    void ShowPreviousImage(bool firstPage) override {
        if (HasPreviousEntry())
            Show(Folder, Index - 1, firstPage ? 0 : Pages(Folder, Index - 1) - 1);
        else if (!GoToArchiveFolder(false, true))
            Show(Folder, FileCount() - 1, 0);
    }
    bool ShowImageAtIndex(int index) override {
        Show(Folder, index, 0);
        return true;
    }
    QImage Picture() override {
        QImage image(32, 20, QImage::Format_RGB888);
        image.fill(qRgb(Folder * 100, Index * 50, Page * 60));
        return image;
    }
    QDateTime DateTaken() override { return {}; }
    bool StepPage(bool forward) override {
        const int to = Page + (forward ? 1 : -1);
        if (to < 0 || to >= Pages(Folder, Index))
            return false;
        Show(Folder, Index, to);
        return true;
    }
    bool IsArchiveMode() const override { return true; }
    bool ArchiveAutoJump() const override { return AutoJump; }
    bool HasArchiveFolder(bool forward) const override {
        return forward ? Folder + 1 < int(Folders.size()) : Folder > 0;
    }
    bool GoToArchiveFolder(bool forward, bool wrap) override {
        if (!AutoJump)
            return false;
        int to = Folder + (forward ? 1 : -1);
        if (to < 0 || to >= int(Folders.size())) {
            if (!wrap)
                return false;
            to = forward ? 0 : int(Folders.size()) - 1;
        }
        const int index = forward ? 0 : int(Folders[size_t(to)].size()) - 1;
        Show(to, index, forward ? 0 : Pages(to, index) - 1);
        return true;
    }
    QString Where() const { return QStringLiteral("%1.%2.%3").arg(Folder).arg(Index).arg(Page); }
    QStringList Visited;

private:
    int Pages(int folder, int index) const { return Folders[size_t(folder)][size_t(index)]; }
    void Show(int folder, int index, int page) {
        Folder = folder;
        Index = index;
        Page = page;
        Visited << Where();
    }
};

TEST(SlideShowSteps, ThroughPagesAndIntoTheArchivesNextFolders) {
    TFoldersSource source;
    source.Folders = {{1, 3}, {2}, {1}};
    TSlideShowOptions options;
    options.SlideDelay = 0;
    options.PlayEffects = false;
    TFSlideShow show(source, options);
    QStringList messages;
    show.ShowMessage = [&](QWidget*, const QString& text) { messages << text; };
    show.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&show));
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&show, Qt::Key_Right);
    EXPECT_EQ(source.Visited, Texts({"0.1.0", "0.1.1", "0.1.2", "1.0.0", "1.0.1", "2.0.0"}));
    EXPECT_EQ(messages, QStringList()) << "the last step only says the end";
    QTest::keyClick(&show, Qt::Key_Right);
    EXPECT_EQ(messages, Texts({"End of the slide show."}));
    // Back through the pages and the folders to the start.
    source.Visited.clear();
    show.hide();
    TFSlideShow back(source, options);
    back.ShowMessage = show.ShowMessage;
    back.Start();
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&back, Qt::Key_Left);
    EXPECT_EQ(source.Visited, Texts({"1.0.1", "1.0.0", "0.1.2", "0.1.1", "0.1.0", "0.0.0"}));
}

TEST(SlideShowSteps, ShuffledShowWalksEveryFolderOfTheArchiveOnce) {
    for (bool autoJump : {true, false}) {
        TFoldersSource source;
        source.Folders = {{1, 1, 1}, {1, 1}, {1, 1, 1, 1}};
        source.AutoJump = autoJump;
        TSlideShowOptions options;
        options.SlideDelay = 0;
        options.PlayEffects = false;
        options.RandomOrder = true;
        TFSlideShow show(source, options);
        QStringList messages;
        show.ShowMessage = [&](QWidget*, const QString& text) { messages << text; };
        show.Start();
        source.Visited = {source.Where()};
        for (int i = 0; i < 10 && messages.isEmpty(); ++i)
            QTest::keyClick(&show, Qt::Key_Right);
        QStringList seen = source.Visited;
        seen.removeDuplicates();
        // Each folder's files once, the folders in their order; without the jump, one folder.
        EXPECT_EQ(seen.size(), autoJump ? 9 : 3) << autoJump;
        EXPECT_EQ(messages, Texts({"End of the slide show."})) << autoJump;
        EXPECT_EQ(source.Folder, autoJump ? 2 : 0);
    }
}

TEST(SlideEffects, NumbersMapToTypesAndDurations) {
    struct TCase {
        int32_t Number, Type;
    } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 5}, {3, 7}, {4, 9}, {5, 11}, {6, 13}, {156, 163}};
    for (const TCase& c : cases)
        EXPECT_EQ(EffectNumberToTransitionType(c.Number), c.Type) << c.Number;
    EXPECT_EQ(EffectDurationMs(1, 2), 2500);
    EXPECT_EQ(EffectDurationMs(2, -2), 740);
    EXPECT_EQ(EffectDurationMs(7, 0), 1500);
    EXPECT_EQ(ParseEffectList("0\r\n3\r\nword\r\n157\r\n156\r\n"), (std::vector<int32_t>{3, 156}));
    EXPECT_TRUE(ParseEffectList("").empty());
    EXPECT_EQ(FormatEffectList({1, 12}), QByteArray("1\r\n12\r\n"));
}

} // namespace
} // namespace orbipix
