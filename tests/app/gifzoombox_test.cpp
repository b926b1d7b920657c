// While an animated GIF plays in place of the image view, the toolbar's zoom box has nothing to
// zoom and is disabled; the next still picture enables it again.
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainshell.h"
#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class GifZoomBox : public test::ViewerFrameTest {};

TEST_F(GifZoomBox, DisabledWhileAnAnimationPlays) {
    ASSERT_TRUE(
        test::WriteAnimatedGif(Pic("1anim.gif"), {QStringLiteral("red"), QStringLiteral("blue")}));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("2still.bmp"), 40, 30, Qt::yellow));

    Start(Pic("1anim.gif"));
    QComboBox* zoomBox = form_->Shell()->ZoomCombobox();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->ShowsAnimation(); }, 10000));
    EXPECT_FALSE(zoomBox->isEnabled());

    QTest::keyClick(viewer_->GifPic(), Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->Imago()->isVisible(); }, 10000));
    EXPECT_FALSE(viewer_->ShowsAnimation());
    EXPECT_TRUE(zoomBox->isEnabled());
}

} // namespace
} // namespace orbipix
