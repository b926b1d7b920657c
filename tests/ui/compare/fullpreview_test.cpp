// The full-screen comparison offscreen: both halves of the window show their picture at the
// opener's place (checked pixel by pixel on a picture that is not symmetric), the held compare
// button shows "After" on the left, keys zoom both sides, closing hands the zoom and place back;
// and the track bar's click in the channel.
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "ui/compare/fullpreview.h"

namespace orbipix {
namespace {

using namespace Qt::Literals::StringLiterals;

// Every pixel different from its mirror images; "after" differs from "before" everywhere.
std::unique_ptr<TIEBitmap> Picture(bool after) {
    auto b = std::make_unique<TIEBitmap>(1900, 1300, ie24RGB);
    for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x) {
            const auto r = uint8_t(x * 7 / 5 + y / 3), g = uint8_t(y * 3 / 2 + (x % 7) * 5);
            b->Row<TRGB>(y)[x] = after ? TRGB{uint8_t(255 - g), r, 200} : TRGB{40, g, r};
        }
    return b;
}

QRgb Pixel(TIEBitmap& b, int x, int y) {
    const TRGB p = b.Row<TRGB>(y)[x];
    return qRgb(p.r, p.g, p.b);
}

struct TCompare : ::testing::Test {
    std::unique_ptr<TIEBitmap> before = Picture(false), after = Picture(true);
    TMyFullPreview window;

    void SetUp() override {
        window.SetPictures(before.get(), after.get());
        window.CenterX = 700;
        window.CenterY = 610;
        window.StartZoom = 50; // shown at no less than 100 %
        window.OldFileSize = u"120 KB"_s;
        window.NewFileSize = u"48.5 KB"_s;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // What a view shows at a point of its picture area, as the screen has it.
    QRgb Shown(TImagoView* view, QPoint at) {
        const QImage shot = window.grab().toImage();
        return shot.pixel(view->viewport()->mapTo(&window, at)) | 0xFF000000u;
    }
    // The picture point a view shows at a point of its picture area.
    static QPoint Source(TImagoView* view, QPoint at) {
        return {view->ScreenToBitmapX(at.x()), view->ScreenToBitmapY(at.y())};
    }
    void ExpectShows(TImagoView* view, TIEBitmap& picture, const char* what) {
        const QPoint mid(view->viewport()->width() / 2, view->viewport()->height() / 2);
        for (const QPoint at : {mid, mid + QPoint(37, -21), QPoint(5, 9)}) {
            const QPoint s = Source(view, at);
            EXPECT_EQ(Shown(view, at), Pixel(picture, s.x(), s.y()))
                << what << " at " << at.x() << "," << at.y();
        }
    }
};

TEST_F(TCompare, BothHalvesShowTheirPictureAtTheOpenersPlace) {
    EXPECT_EQ(window.geometry(), window.screen()->geometry());
    EXPECT_EQ(window.Imago1->Zoom(), 100);
    EXPECT_EQ(window.Imago2->Zoom(), 100);
    // The opener's centre is in the middle of the left view, the right one at the same place.
    const QPoint mid(window.Imago1->GetViewWidth() / 2, window.Imago1->GetViewHeight() / 2);
    EXPECT_EQ(Source(window.Imago1, mid), QPoint(700, 610));
    EXPECT_EQ(window.Imago2->ViewX(), window.Imago1->ViewX());
    EXPECT_EQ(window.Imago2->ViewY(), window.Imago1->ViewY());
    EXPECT_LT(window.Imago1->geometry().right(), window.Imago2->x());
    ExpectShows(window.Imago1, *before, "left");
    ExpectShows(window.Imago2, *after, "right");
    EXPECT_EQ(window.LabelLeft->text(), u"Before"_s);
    EXPECT_EQ(window.LabelRight->text(), u"After"_s);
    EXPECT_EQ(window.ZoomLabel->text(), u"100%"_s);
    EXPECT_EQ(window.oldFileSizeText->text(), u"120 KB"_s);
    EXPECT_EQ(window.NewFileSizeText->text(), u"48.5 KB"_s);

    // Held: "After" on the left too; let go: "Before" again.
    QTest::mousePress(window.BntOverPreview, Qt::LeftButton);
    EXPECT_EQ(window.LabelLeft->text(), u"After"_s);
    ExpectShows(window.Imago1, *after, "left while held");
    QTest::mouseRelease(window.BntOverPreview, Qt::LeftButton);
    EXPECT_EQ(window.LabelLeft->text(), u"Before"_s);
    ExpectShows(window.Imago1, *before, "left after release");
    // A middle click on a picture closes the window.
    QTest::mouseClick(window.Imago2->viewport(), Qt::MiddleButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TCompare, KeysZoomBothSidesAndClosingHandsTheZoomBack) {
    window.Imago1->setFocus();
    QTest::keyClick(window.Imago1, Qt::Key_2);
    EXPECT_EQ(window.Imago1->Zoom(), 200);
    EXPECT_EQ(window.Imago2->Zoom(), 200);
    EXPECT_EQ(window.ZoomLabel->text(), u"200%"_s);
    QTest::keyClick(window.Imago1, Qt::Key_A);
    EXPECT_EQ(window.Imago2->Zoom(), 100);
    ExpectShows(window.Imago2, *after, "right after A");
    QTest::keyClick(window.Imago1, Qt::Key_3);
    // Ctrl+S closes the comparison (it saves nothing); the middle stays where it was.
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.ResultZoom, 300);
    EXPECT_NEAR(window.ResultCenterX, 700, 1);
    EXPECT_NEAR(window.ResultCenterY, 610, 1);
}

TEST(TImagoTrackBarTest, ClickInTheChannelJumpsThereAndDragsOn) {
    TImagoTrackBar bar(Qt::Horizontal);
    bar.setRange(0, 100);
    bar.setValue(0);
    bar.resize(300, 30);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_NEAR(bar.value(), 50, 2);
    // The same press goes on as a drag of the thumb.
    QMouseEvent move(QEvent::MouseMove, QPointF(225, 15), bar.mapToGlobal(QPointF(225, 15)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(225, 15));
    EXPECT_GT(bar.value(), 65);
}

} // namespace
} // namespace orbipix
