// The slide show from the main window: the S key and the View menu's item open the options
// window, whose Play opens the show full screen on the viewer's pictures; Esc ends it and the
// viewer goes on.
#include <algorithm>
#include <iterator>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPointer>

#include "app/mform.h"
#include "app/slideshowsetup.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "slideshow/slideshowsettings.h"
#include "slideshow/slideshowwindow.h"
#include "viewer/viewercaches.h"
#include "viewer/viewerslidesource.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class SlideShowCommand : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        ASSERT_TRUE(test::BlockPicture(120, 80).save(Pic("a.bmp"), "BMP"));
        ASSERT_TRUE(test::BlockPicture(90, 60).save(Pic("b.bmp"), "BMP"));
        ASSERT_TRUE(
            test::WriteMultiPageTiff(Pic("ab.tif"), 40, 30, {Qt::red, Qt::green, Qt::blue}));
        ASSERT_NO_FATAL_FAILURE(Start(Pic("a.bmp")));
        form_->Settings()->SetSS_UseEffects(false);
    }
    void TearDown() override {
        test::ViewerFrameTest::TearDown();
        IETransitionFactory = nullptr;
    }
    TFSlideShow* Show() { return form_->findChild<TFSlideShow*>(QStringLiteral("FSlideShow")); }
    TSlideShowSettings* Options() { return form_->findChild<TSlideShowSettings*>(); }
    // The options window is up; the key closes it (Enter plays).
    void CloseOptions(Qt::Key key) {
        TSlideShowSettings* options = Options();
        ASSERT_NE(options, nullptr);
        ASSERT_TRUE(options->isVisible());
        EXPECT_EQ(options->windowTitle(), QStringLiteral("Slide Show Options"));
        EXPECT_EQ(Show(), nullptr);
        QTest::keyClick(options, key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Options() == nullptr; }, 3000));
    }
    // Waits until the show has put up a slide after the `shown` it had (slides are made on a
    // worker from the viewer's picture once the viewer has loaded it).
    static bool SlideAfter(TFSlideShow& show, int shown) {
        return QTest::qWaitFor([&] { return show.SlidesShown() > shown && !show.SlidePending(); },
                               10000);
    }
    static bool StepBy(TFSlideShow& show, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        const int shown = show.SlidesShown();
        QTest::keyClick(&show, key, mods);
        return SlideAfter(show, shown);
    }
    void EndShow() {
        TFSlideShow* show = Show();
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isFullScreen());
        EXPECT_TRUE(form_->IsSlideShowRunning);
        QTest::keyClick(show, Qt::Key_Escape);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return bool(Show() == nullptr); }, 3000)); // closed and freed
        EXPECT_FALSE(form_->IsSlideShowRunning);
    }
};

TEST_F(SlideShowCommand, SKeyAndMenuItemOpenTheShowAndEscEndsIt) {
    ASSERT_TRUE(form_->Commands().IsAvailable(TViewerCommand::SlideShow));
    viewer_->Imago()->setFocus();
    QTest::keyClick(viewer_->Imago(), Qt::Key_S);
    ASSERT_NO_FATAL_FAILURE(CloseOptions(Qt::Key_Return));
    ASSERT_NO_FATAL_FAILURE(EndShow());

    auto* item = form_->findChild<QAction*>(QStringLiteral("MenuSlideShow"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NO_FATAL_FAILURE(CloseOptions(Qt::Key_Return));
    ASSERT_NO_FATAL_FAILURE(EndShow());

    // Closed without Play: no show, the choices kept.
    item->trigger();
    ASSERT_NE(Options(), nullptr);
    QTest::mouseClick(Options()->Control<QCheckBox>("RandomPlay"), Qt::LeftButton, {},
                      QPoint(6, 6));
    ASSERT_NO_FATAL_FAILURE(CloseOptions(Qt::Key_Escape));
    EXPECT_EQ(Show(), nullptr);
    EXPECT_FALSE(form_->IsSlideShowRunning);
    EXPECT_TRUE(form_->Settings()->SS_RandomPlay());
}

// Stepping back onto a file of several pages opens it at its last page, or with Alt held at its
// first, as the viewer does.
TEST_F(SlideShowCommand, AltWithAStepBackOpensAFileOfSeveralPagesAtItsFirstPage) {
    TViewerSlideSource source(*viewer_, form_->Settings());
    TSlideShowOptions options;
    options.PlayEffects = false;
    options.LoopShow = true;
    TFSlideShow show(source, options);
    show.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&show));
    ASSERT_TRUE(SlideAfter(show, 0));
    const auto page = [&] { return viewer_->Imago()->GetIO()->IOParams().TIFF_ImageIndex; };
    const auto centre = [&] {
        const QImage frame = show.View()->viewport()->grab().toImage();
        return QColor(frame.pixel(frame.width() / 2, frame.height() / 2));
    };
    const auto key = [&](Qt::Key k, int times = 1, Qt::KeyboardModifiers mods = {}) {
        for (int i = 0; i < times; ++i)
            ASSERT_TRUE(StepBy(show, k, mods));
    };
    key(Qt::Key_Right, 4); // a.bmp, the three pages of ab.tif, b.bmp
    ASSERT_EQ(Name(), QStringLiteral("b.bmp"));
    key(Qt::Key_Left);
    EXPECT_EQ(Name(), QStringLiteral("ab.tif"));
    EXPECT_EQ(page(), 2);
    EXPECT_EQ(centre(), QColor(Qt::blue));
    key(Qt::Key_Right);
    ASSERT_EQ(Name(), QStringLiteral("b.bmp"));
    key(Qt::Key_Left, 1, Qt::AltModifier);
    EXPECT_EQ(Name(), QStringLiteral("ab.tif"));
    EXPECT_EQ(page(), 0);
    EXPECT_EQ(centre(), QColor(Qt::red));
    // The flag holds for that step only.
    key(Qt::Key_Right, 3);
    ASSERT_EQ(Name(), QStringLiteral("b.bmp"));
    key(Qt::Key_Left);
    EXPECT_EQ(page(), 2);
    show.close();
}

// The show lays a transparent picture on its background, and a file that gives no picture is a
// slide that says why, not a blank one; the show goes on past it.
TEST_F(SlideShowCommand, TransparencyIsShownAndAFileWithoutAPictureIsToldOnItsSlide) {
    QImage translucent(120, 80, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 153));
    ASSERT_TRUE(translucent.save(Pic("c.png"), "PNG"));
    ASSERT_TRUE(test::WriteBytes(Pic("d.jpg"), QByteArray("Not a photo at all")));
    viewer_->OpenImageFile(Pic("c.png"));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Name(), QStringLiteral("c.png"));
    TViewerSlideSource source(*viewer_, form_->Settings());
    TSlideShowOptions options;
    options.PlayEffects = false;
    options.LoopShow = true;
    options.Color = 0;
    TFSlideShow show(source, options);
    show.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&show));
    ASSERT_TRUE(SlideAfter(show, 0));
    const auto frame = [&] { return show.View()->viewport()->grab().toImage(); };
    const auto centre = [&] {
        const QImage f = frame();
        return QColor(f.pixel(f.width() / 2, f.height() / 2));
    };
    const QColor shown = centre();
    EXPECT_NEAR(shown.red(), 153, 1);
    EXPECT_EQ(shown.green(), 0);
    EXPECT_EQ(shown.blue(), 0);

    ASSERT_TRUE(StepBy(show, Qt::Key_Right));
    ASSERT_EQ(Name(), QStringLiteral("d.jpg"));
    EXPECT_EQ(source.Problem(),
              QStringLiteral("d.jpg\n\n") + LoadProblemText(TLoadProblem::NotAPicture));
    const QImage told = frame();
    int red = 0;
    for (int y = 0; y < told.height(); ++y)
        for (int x = 0; x < told.width(); ++x)
            red += QColor(told.pixel(x, y)).red() > 200;
    EXPECT_GT(red, 20) << "the words on the slide";

    ASSERT_TRUE(StepBy(show, Qt::Key_Right));
    EXPECT_EQ(Name(), QStringLiteral("a.bmp"));
    EXPECT_TRUE(source.Problem().isEmpty());
    show.close();
}

// The show's slides are the viewer's pictures the right way round (the block pictures differ in
// every corner), in list and in shuffled order; the file the next step goes to is decoded ahead
// while a slide is up, and the step takes that decode instead of decoding again.
TEST_F(SlideShowCommand, SlidesAreTheViewersPicturesAndTheNextFileIsDecodedAhead) {
    for (const bool random : {false, true}) {
        TSlideShowOptions options;
        options.PlayEffects = false;
        options.LoopShow = true;
        options.RandomOrder = random;
        options.Filter = rfLanczos3;
        QPointer<TFSlideShow> show = StartSlideShow(*form_, options);
        ASSERT_TRUE(show);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(show));
        ASSERT_TRUE(SlideAfter(*show, 0));
        for (int step = 0; step < 6; ++step) {
            const QString name = Name();
            const QString where =
                QStringLiteral("random %1, step %2, %3").arg(random).arg(step).arg(name);
            if (name.endsWith(QStringLiteral(".bmp"))) {
                const QSize size = name == QStringLiteral("a.bmp") ? QSize(120, 80) : QSize(90, 60);
                const QImage frame = show->View()->viewport()->grab().toImage();
                const QSize fitted = size.scaled(frame.size(), Qt::KeepAspectRatio);
                const QPoint origin((frame.width() - fitted.width()) / 2,
                                    (frame.height() - fitted.height()) / 2);
                for (const QPointF f :
                     {QPointF(1 / 6.0, 0.25), QPointF(5 / 6.0, 0.25), QPointF(0.5, 0.75),
                      QPointF(1 / 6.0, 0.75), QPointF(5 / 6.0, 0.75)}) {
                    const QColor seen(frame.pixel(origin + QPoint(int(f.x() * fitted.width()),
                                                                  int(f.y() * fitted.height()))));
                    const QColor block = test::BlockColourAt(f);
                    EXPECT_NEAR(seen.red(), block.red(), 2) << qPrintable(where);
                    EXPECT_NEAR(seen.green(), block.green(), 2) << qPrintable(where);
                    EXPECT_NEAR(seen.blue(), block.blue(), 2) << qPrintable(where);
                }
            }
            // The file asked for ahead is being decoded (unless it is the one shown: a new
            // round of a shuffled show may begin with it).
            const TMyFileInfo* ahead = viewer_->FileList().Get(show->PreloadAsked());
            ASSERT_NE(ahead, nullptr) << qPrintable(where);
            const QString aheadName = ExtractNameW(ahead->Path);
            if (aheadName != name) {
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return viewer_->CachedFile() == ahead->Path; }, 5000))
                    << qPrintable(where);
            }
            const int32_t decodes = viewer_->LoadStats().UiDecodes;
            ASSERT_TRUE(StepBy(*show, Qt::Key_Right)) << qPrintable(where);
            // A step to another file (not a page of the same one) takes that decode.
            if (Name() != name || aheadName == name) {
                EXPECT_EQ(Name(), aheadName) << qPrintable(where);
                if (aheadName != name) {
                    EXPECT_EQ(viewer_->LoadStats().UiDecodes, decodes) << qPrintable(where);
                }
            }
        }
        QTest::keyClick(show, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return show.isNull(); }, 5000));
    }
}

// A shuffled looping show takes each slide as the worker that decoded its file ahead made it,
// scaled to the screen; the picture the viewer had up is loaded again for the first slide. No
// picture is copied on the window's thread. Every picture comes once in each round, the right way
// round (three shapes, each block picture shifted in its colours), in lossless and JPEG files.
TEST_F(SlideShowCommand, AShuffledShowTakesEachSlideFromTheDecodeAheadOncePerRound) {
    struct TFile {
        const char* name;
        QSize size;
        int shift;
        const char* format;
        int tolerance;
    };
    const TFile files[] = {{"round/p.jpg", {96, 64}, 0, "JPEG", 8},
                           {"round/q.png", {60, 90}, 1, "PNG", 2},
                           {"round/r.bmp", {80, 50}, 2, "BMP", 2}};
    ASSERT_TRUE(QDir().mkpath(Pic("round")));
    for (const TFile& f : files)
        ASSERT_TRUE(test::BlockPicture(f.size.width(), f.size.height(), f.shift)
                        .save(Pic(f.name), f.format, 95));
    viewer_->OpenImageFile(Pic(files[0].name));
    ASSERT_TRUE(Settle());
    TSlideShowOptions options;
    options.PlayEffects = false;
    options.LoopShow = true;
    options.RandomOrder = true;
    options.Filter = rfLanczos3;
    QPointer<TFSlideShow> show = StartSlideShow(*form_, options);
    ASSERT_TRUE(show);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(show));
    ASSERT_TRUE(SlideAfter(*show, 0));
    EXPECT_EQ(show->SlidesFromCopies(), 0);
    QStringList seen;
    for (int slide = 0; slide < 9; ++slide) {
        const QString name = Name();
        seen.append(name);
        const QString where = QStringLiteral("slide %1, %2").arg(slide).arg(name);
        const auto file = std::find_if(std::begin(files), std::end(files), [&](const TFile& f) {
            return ExtractNameW(Pic(f.name)) == name;
        });
        ASSERT_NE(file, std::end(files)) << qPrintable(where);
        const QImage frame = show->View()->viewport()->grab().toImage();
        const QSize fitted = file->size.scaled(frame.size(), Qt::KeepAspectRatio);
        const QPoint origin((frame.width() - fitted.width()) / 2,
                            (frame.height() - fitted.height()) / 2);
        for (const QPointF at : {QPointF(1 / 6.0, 0.25), QPointF(5 / 6.0, 0.25), QPointF(0.5, 0.75),
                                 QPointF(1 / 6.0, 0.75)}) {
            const QColor shown(frame.pixel(
                origin + QPoint(int(at.x() * fitted.width()), int(at.y() * fitted.height()))));
            const QColor block = test::BlockColourAt(at, file->shift);
            EXPECT_NEAR(shown.red(), block.red(), file->tolerance) << qPrintable(where);
            EXPECT_NEAR(shown.green(), block.green(), file->tolerance) << qPrintable(where);
            EXPECT_NEAR(shown.blue(), block.blue(), file->tolerance) << qPrintable(where);
        }
        // The next file is under way before the step, which then decodes nothing of its own.
        const TMyFileInfo* ahead = viewer_->FileList().Get(show->PreloadAsked());
        ASSERT_NE(ahead, nullptr) << qPrintable(where);
        if (ahead->Path != viewer_->CurrentFile()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->CachedFile() == ahead->Path; }, 5000))
                << qPrintable(where);
        }
        const int32_t decodes = viewer_->LoadStats().UiDecodes;
        ASSERT_TRUE(StepBy(*show, Qt::Key_Right)) << qPrintable(where);
        EXPECT_EQ(viewer_->CurrentFile(), ahead->Path) << qPrintable(where);
        EXPECT_EQ(viewer_->LoadStats().UiDecodes, decodes) << qPrintable(where);
        EXPECT_EQ(show->SlidesFromCopies(), 0) << qPrintable(where);
    }
    EXPECT_EQ(seen.front(), QStringLiteral("p.jpg"));
    for (int round = 0; round < 3; ++round) {
        QStringList names = seen.mid(round * 3, 3);
        names.sort();
        EXPECT_EQ(names, QStringList({QStringLiteral("p.jpg"), QStringLiteral("q.png"),
                                      QStringLiteral("r.bmp")}))
            << "round " << round;
    }
    // Coming back to the show from another window puts its slide up again, still uncopied.
    QWidget other;
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const int shown = show->SlidesShown();
    other.close();
    show->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(show));
    ASSERT_TRUE(SlideAfter(*show, shown));
    EXPECT_EQ(show->SlidesFromCopies(), 0);
    QTest::keyClick(show, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return show.isNull(); }, 5000));
}

} // namespace
} // namespace orbipix
