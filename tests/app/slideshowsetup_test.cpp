// The slide show from the main window: the S key and the View menu's item open it full screen on
// the viewer's pictures; Esc ends it and the viewer goes on.
#include <QAction>
#include <QApplication>

#include "app/mform.h"
#include "common/programsettings.h"
#include "imaging/view/imagoview.h"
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
    void EndShow() {
        TFSlideShow* show = Show();
        ASSERT_NE(show, nullptr);
        EXPECT_TRUE(show->isFullScreen());
        EXPECT_TRUE(form_->IsSlideShowRunning);
        QTest::keyClick(show, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(Show() == nullptr, 3000); // closed and freed
        EXPECT_FALSE(form_->IsSlideShowRunning);
    }
};

TEST_F(SlideShowCommand, SKeyAndMenuItemOpenTheShowAndEscEndsIt) {
    ASSERT_TRUE(form_->Commands().IsAvailable(TViewerCommand::SlideShow));
    viewer_->Imago()->setFocus();
    QTest::keyClick(viewer_->Imago(), Qt::Key_S);
    ASSERT_NO_FATAL_FAILURE(EndShow());

    auto* item = form_->findChild<QAction*>(QStringLiteral("MenuSlideShow"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    ASSERT_NO_FATAL_FAILURE(EndShow());
}

} // namespace
} // namespace orbipix
