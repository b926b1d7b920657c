// The view's transition engine on a shown view: the old picture gives way to the new one with
// the clock, the window shows each step, and the view paints normally again at the end or when
// the transition is aborted.
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/view/ietransitioneffects.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Frame;

void Fill(TImagoView& view, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    view.GetIEBitmap()->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
        TRGB* row = view.GetIEBitmap()->Row<TRGB>(y);
        for (int32_t x = 0; x < w; ++x)
            row[x] = TRGB{b, g, r};
    }
}

QRgb At(const QImage& frame, int32_t x, int32_t y) {
    const uchar* p = frame.constScanLine(y) + size_t(x) * 3;
    return qRgb(p[2], p[1], p[0]);
}

class TransitionEngine : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTransitionEngine();
        view = test::ShownView(160, 100);
        Fill(*view, 160, 100, 250, 0, 0);
        view->Update();
        QTest::qWait(20);
    }
    void TearDown() override {
        view.reset();
        IETransitionFactory = nullptr;
    }
    // Prepares the red picture as the current frame and starts the change to blue.
    void ChangeToBlue(int32_t type, int32_t duration) {
        view->PrepareTransition();
        Fill(*view, 160, 100, 0, 0, 250);
        view->RunTransition(type, duration);
    }
    std::unique_ptr<TImagoView> view;
};

TEST_F(TransitionEngine, WipeShowsBothPicturesMidwayAndTheNewOneAtTheEnd) {
    ChangeToBlue(iettLeftRight1, 1500);
    ASSERT_TRUE(view->IsTransitionRunning());
    QTest::qWait(500);
    const QImage mid = Frame(*view);
    EXPECT_EQ(At(mid, 2, 50), qRgb(0, 0, 250));   // the new picture from the left
    EXPECT_EQ(At(mid, 157, 50), qRgb(250, 0, 0)); // the old one still on the right
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->IsTransitionRunning(); }, 5000));
    QTest::qWait(30);
    const QImage end = Frame(*view);
    EXPECT_EQ(At(end, 2, 50), qRgb(0, 0, 250));
    EXPECT_EQ(At(end, 157, 50), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, CrossFadeBlendsAndAbortShowsTheNewPicture) {
    ChangeToBlue(iettCrossDissolve, 4000);
    QTest::qWait(900);
    const QRgb mid = At(Frame(*view), 80, 50);
    EXPECT_GT(qBlue(mid), 10);
    EXPECT_GT(qRed(mid), 10);
    view->AbortTransition();
    EXPECT_FALSE(view->IsTransitionRunning());
    QTest::qWait(30);
    EXPECT_EQ(At(Frame(*view), 80, 50), qRgb(0, 0, 250));
}

TEST_F(TransitionEngine, UnpreparedFramesOrNoEffectPlayNothing) {
    view->RunTransition(iettLeftRight1, 500); // no PrepareTransition: nothing to play from
    EXPECT_FALSE(view->IsTransitionRunning());
    ChangeToBlue(iettNone, 500);
    EXPECT_FALSE(view->IsTransitionRunning());
}

} // namespace
} // namespace orbipix
