// The slide show on a source of three pictures: it covers the screen, starts with the viewer's
// picture, advances at its interval with a transition, lays the overlay over the slide, and
// pauses, steps and ends with its keys; the music follows the show.
#include <algorithm>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/view/imagoview.h"
#include "platform/music/musicplayer.h"
#include "slideshow/slideeffects.h"
#include "slideshow/slideoverlay.h"
#include "slideshow/slideshowwindow.h"

namespace orbipix {
namespace {

// Three flat pictures (red, green, blue), each with a white square in its top-left corner.
class TFakeSource : public TSlideSource {
public:
    int Index = 0;
    int FileCount() const override { return 3; }
    int CurrentIndex() const override { return Index; }
    bool HasNextEntry() const override { return Index < 2; }
    bool HasPreviousEntry() const override { return Index > 0; }
    void ShowNextImage() override { Index = (Index + 1) % 3; }
    void ShowPreviousImage() override { Index = (Index + 2) % 3; }
    bool ShowImageAtIndex(int index) override {
        Index = index;
        return true;
    }
    QImage Picture() override {
        QImage image(320, 200, QImage::Format_RGB888);
        image.fill(Colour(Index));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                image.setPixel(x, y, qRgb(255, 255, 255));
        return image;
    }
    QDateTime DateTaken() override { return QDateTime(QDate(2021, 6, 30), QTime(14, 5)); }
    static QRgb Colour(int index) {
        return index == 0 ? qRgb(200, 0, 0) : index == 1 ? qRgb(0, 200, 0) : qRgb(0, 0, 200);
    }
};

QRgb CentrePixel(TImagoView& view) {
    const QImage frame = view.viewport()->grab().toImage();
    return frame.pixel(frame.width() / 2, frame.height() / 2);
}

// A second of silence as 8 kHz mono 8-bit PCM.
QString WriteWav(const QString& folder) {
    const QString path = folder + QStringLiteral("/song.wav");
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
    QTest::keyClick(show.get(), Qt::Key_Right);
    EXPECT_EQ(source.Index, 1);
    EXPECT_EQ(show->OverlayText(), QStringLiteral("2 / 3"));
    QTest::qWait(20);
    EXPECT_EQ(CentrePixel(*show->View()), TFakeSource::Colour(1));
    QTest::keyClick(show.get(), Qt::Key_PageDown);
    EXPECT_EQ(source.Index, 2);
    QTest::keyClick(show.get(), Qt::Key_Left);
    QTest::keyClick(show.get(), Qt::Key_Up);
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
