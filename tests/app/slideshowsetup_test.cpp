// The slide show from the main window: the S key and the View menu's item open the options
// window, whose Play opens the show full screen on the viewer's pictures; Esc ends it and the
// viewer goes on.
#include <QAction>
#include <QApplication>
#include <QCheckBox>

#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
#include "slideshow/slideshowsettings.h"
#include "slideshow/slideshowwindow.h"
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

} // namespace
} // namespace orbipix
