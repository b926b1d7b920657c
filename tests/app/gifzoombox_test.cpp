// While an animated GIF plays in place of the image view, the toolbar's zoom box has nothing to
// zoom and is disabled; the next still picture enables it again.
#include <QComboBox>
#include <QProcess>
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
    QProcess convert;
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-delay"), QStringLiteral("20"), QStringLiteral("-size"),
                   QStringLiteral("40x30"), QStringLiteral("xc:red"), QStringLiteral("xc:blue"),
                   QStringLiteral("-loop"), QStringLiteral("0"), Pic("1anim.gif")});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0);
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
