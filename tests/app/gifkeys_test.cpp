// While an animated GIF plays in place of the image view, the keys step through the list and
// reach the file's commands, but the edits and tools of the still picture (Draw, rotate,
// flip, negative) do nothing: they would change the hidden first frame unseen. The animated picture
// takes the focus wherever the view would.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/mainshell.h"
#include "app/mform.h"
#include "drawing/board/drawboard.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

class GifKeys : public test::ViewerFrameTest {};

TEST_F(GifKeys, OnlyTheAnimatedPicturesKeysActWhileItPlays) {
    ASSERT_TRUE(
        test::WriteAnimatedGif(Pic("1anim.gif"), {QStringLiteral("red"), QStringLiteral("blue")}));
    ASSERT_TRUE(test::WriteSolidBmp(Pic("2still.bmp"), 40, 30, Qt::yellow));

    Start(Pic("1anim.gif"));
    TGifPic* gif = viewer_->GifPic();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer_->ShowsAnimation(); }, 10000));

    // Wherever the focus was, the view's focus request gives it to the animated picture.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QLineEdit* box = form_->Shell()->FileIDLabel();
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    viewer_->FocusImageView();
    EXPECT_TRUE(gif->hasFocus());

    for (const Qt::Key key : {Qt::Key_D, Qt::Key_R, Qt::Key_L, Qt::Key_H, Qt::Key_N})
        QTest::keyClick(gif, key);
    // Anything the keys posted has run by now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(form_->findChild<TDrawBoard*>(), nullptr);
    EXPECT_FALSE(viewer_->CanUndo());
    EXPECT_EQ(viewer_->Imago()->ImageWidth(), 40);
    EXPECT_TRUE(viewer_->ShowsAnimation());

    QTest::keyClick(gif, Qt::Key_Right);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Name(), QStringLiteral("2still.bmp"));
    // On the still picture the full map is back: D opens the board.
    QTest::keyClick(viewer_->Imago(), Qt::Key_D);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->findChild<TDrawBoard*>() != nullptr; }, 5000));
    if (TDrawBoard* board = form_->findChild<TDrawBoard*>())
        board->close();
}

} // namespace
} // namespace orbipix
