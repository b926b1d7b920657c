// The save-options window offscreen: the "After" picture and size follow the options (two JPEG
// qualities, a black-and-white PNG), OK writes the page's options and Cancel writes nothing, and
// the size texts.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "common/workerkeeper.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "support/workergate.h"
#include "ui/compare/fullpreview.h"
#include "ui/saveoptions/iopreviews.h"

namespace orbipix {
namespace {

// A picture with fine detail, which a low JPEG quality visibly spoils.
std::unique_ptr<TIEBitmap> Picture() {
    auto b = std::make_unique<TIEBitmap>(96, 64, ie24RGB);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x)
            b->Row<TRGB>(y)[x] = TRGB{uint8_t(x * 2 + ((x / 3 + y / 3) % 2) * 60),
                                      uint8_t(y * 3 + ((x / 3 + y / 3) % 2) * 60), uint8_t(x + y)};
    return b;
}

int64_t Difference(TIEBitmap& a, TIEBitmap& b) {
    int64_t sum = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x) {
            const TRGB p = a.Row<TRGB>(y)[x], q = b.Row<TRGB>(y)[x];
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum;
}

struct TWindow {
    TImagoIO io; // brings the format codecs
    std::unique_ptr<TIEBitmap> picture = Picture();
    TIOParamsVals params;
    TfIOPreviews window;
    explicit TWindow(int32_t fileType, uint16_t pages) {
        params.FileType = fileType;
        window.SetParams(&params);
        window.SetSourceImage(picture.get());
        EXPECT_TRUE(window.SetShownPages(pages));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(SaveOptionsWindow, AfterPictureAndSizeFollowTheJpegQuality) {
    TWindow w(ioJPEG, ppAuto);
    ASSERT_EQ(w.window.ActivePage(), TfIOPreviews::pgJPEG);
    w.window.JpegQuality()->setValue(98);
    // A quality typed or dragged waits for the slow timer; the test asks at once.
    EXPECT_TRUE(w.window.IsUpdatePending());
    w.window.UpdatePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    ASSERT_NE(w.window.AfterImage(), nullptr);
    const int64_t highSize = w.window.NewSize();
    const int64_t highError = Difference(*w.picture, *w.window.AfterImage());
    TIEBitmap high;
    high.Assign(w.window.AfterImage());
    w.window.JpegQuality()->setValue(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    const int64_t lowError = Difference(*w.picture, *w.window.AfterImage());
    EXPECT_LT(w.window.NewSize(), highSize);
    EXPECT_GT(lowError, highError * 2) << highError << " " << lowError;
    EXPECT_GT(Difference(high, *w.window.AfterImage()), 0);
    EXPECT_EQ(w.window.SizeAfter()->text(), FormatFileSize(w.window.NewSize()));

    // Cancel keeps the caller's quality; OK writes the page's.
    const int32_t before = w.params.JPEG_Quality;
    w.window.reject();
    EXPECT_EQ(w.params.JPEG_Quality, before);
    w.window.JpegQuality()->setValue(42);
    QTest::mouseClick(w.window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(w.params.JPEG_Quality, 42);
    EXPECT_EQ(w.params.FileType, ioJPEG);
}

TEST(SaveOptionsWindow, BlackAndWhitePngReadsBackInTwoColours) {
    TWindow w(ioPNG, ppPNG | ppBMP);
    ASSERT_EQ(w.window.ActivePage(), TfIOPreviews::pgPNG);
    QComboBox* colours = w.window.ColoursCombo(TfIOPreviews::pgPNG);
    colours->setCurrentIndex(0);
    emit colours->activated(0);
    w.window.UpdatePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    ASSERT_NE(w.window.AfterImage(), nullptr);
    EXPECT_EQ(w.window.AfterImage()->PixelFormat(), ie1g);
    QTest::mouseClick(w.window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(w.params.SamplesPerPixel, 1);
    EXPECT_EQ(w.params.BitsPerSample, 1);
    EXPECT_EQ(w.params.FileType, ioPNG);
}

// The two pictures zoom and scroll together, by the wheel on either, keys and a drag; the
// captions and sizes lie outside them; the preview is made on a worker while the window answers.
TEST(SaveOptionsWindow, PicturesZoomAndScrollTogetherAndThePreviewLetsTheWindowAnswer) {
    TWindow w(ioJPEG, ppAuto);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    TImagoView* left = w.window.BeforeView();
    TImagoView* right = w.window.AfterView();
    EXPECT_DOUBLE_EQ(left->Zoom(), 100);
    EXPECT_DOUBLE_EQ(right->Zoom(), 100);
    const QPoint middle = right->viewport()->rect().center();
    QWheelEvent wheel(middle, right->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(right->viewport(), &wheel);
    EXPECT_GT(right->Zoom(), 100);
    EXPECT_DOUBLE_EQ(left->Zoom(), right->Zoom());
    EXPECT_EQ(w.window.ZoomLabel()->text(), QStringLiteral("%1%").arg(std::lround(left->Zoom())));
    QTest::keyClick(left, Qt::Key_9);
    EXPECT_DOUBLE_EQ(left->Zoom(), 900);
    EXPECT_DOUBLE_EQ(right->Zoom(), 900);
    // A drag to the upper left on the right picture moves both to the lower right part.
    const QPoint from(150, 100), to(60, 40);
    QTest::mousePress(right->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, right->viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right->viewport(), &move);
    QTest::mouseRelease(right->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_GT(right->ViewX(), 0);
    EXPECT_EQ(left->ViewX(), right->ViewX());
    EXPECT_EQ(left->ViewY(), right->ViewY());
    QTest::keyClick(right, Qt::Key_A);
    EXPECT_DOUBLE_EQ(left->Zoom(), 100);

    for (QLabel* label : w.window.findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        const QRect r(label->mapTo(&w.window, QPoint()), label->size());
        for (TImagoView* view : {left, right})
            EXPECT_FALSE(r.intersects(QRect(view->mapTo(&w.window, QPoint()), view->size())))
                << label->text().toStdString();
    }

    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    TfIOPreviews::PreviewWorkerTestHook = [gate] { gate->Hold(); };
    w.window.JpegQuality()->setValue(5);
    w.window.UpdatePreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() == 1; }, 5000));
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 500));
    QTest::keyClick(left, Qt::Key_2);
    EXPECT_DOUBLE_EQ(right->Zoom(), 200);
    EXPECT_TRUE(w.window.IsUpdatePending());
    const int64_t highSize = w.window.NewSize();
    gate->Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    TfIOPreviews::PreviewWorkerTestHook = {};
    EXPECT_LT(w.window.NewSize(), highSize);
}

// The window goes while its encode cannot stop: it closes at once, the encode finishes on the
// job's own copies (the caller's picture is gone by then) and the process joins it.
TEST(SaveOptionsWindow, ClosingWithAnEncodeInFlightWaitsForNothing) {
    ASSERT_TRUE(TWorkerKeeper::WaitForAll(20000));
    const auto gate = std::make_shared<test::TWorkerGate>();
    const auto letGo = qScopeGuard([gate] { gate->Open(); });
    TfIOPreviews::PreviewWorkerTestHook = [gate] { gate->Hold(); };
    {
        auto w = std::make_unique<TWindow>(ioJPEG, ppAuto);
        w->window.JpegQuality()->setValue(30);
        w->window.UpdatePreview();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Holding() == 1; }, 5000));
        // Held by the hook, the encode is still running when the window and the picture go.
        w.reset();
        EXPECT_EQ(TWorkerKeeper::Running(), 1);
    }
    TfIOPreviews::PreviewWorkerTestHook = {};
    gate->Open();
    EXPECT_TRUE(TWorkerKeeper::WaitForAll(20000));
    EXPECT_EQ(TWorkerKeeper::Running(), 0);
}

TEST(SaveOptionsWindow, PagesAndSizeTexts) {
    TIOParamsVals params;
    params.FileType = ioWEBP;
    TfIOPreviews window;
    window.SetParams(&params);
    // Automatic pages with a type that has none: nothing to show.
    EXPECT_FALSE(window.SetShownPages(ppAuto));
    EXPECT_TRUE(window.SetShownPages(ppAuto | ppWEBP));
    struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {{0, "N/A"},         {1, "1 bytes"},      {10239, "10239 bytes"},
                 {10240, "10.0 KB"}, {102399, "99.9 KB"}, {102400, "100 KB"},
                 {102401, "101 KB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(FormatFileSize(s.bytes).toStdString(), s.text) << s.bytes;
}

// A double click on a picture opens the full-screen comparison with both pictures; its zoom
// comes back to the window when it closes (at least 100 %).
TEST(SaveOptionsWindow, DoubleClickOpensTheComparisonAndItsZoomComesBack) {
    TWindow w(ioJPEG, ppAuto);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(!w.window.IsUpdatePending()); }, 5000));
    TImagoView* left = w.window.BeforeView();
    left->SetZoom(50);
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TMyFullPreview* full = w.window.FullPreview();
        if (!full || !full->isVisible() || seen)
            return;
        seen = true;
        EXPECT_DOUBLE_EQ(full->Imago1->Zoom(), 100);
        EXPECT_EQ(full->Imago1->IEBitmap()->Width(), w.picture->Width());
        EXPECT_EQ(full->Imago2->IEBitmap(), w.window.AfterView()->IEBitmap());
        EXPECT_EQ(full->NewFileSizeText->text(), w.window.SizeAfter()->text());
        QTest::keyClick(full->Imago1, Qt::Key_2);
        QTest::keyClick(full, Qt::Key_Escape);
    });
    poll.start(20);
    QTest::mouseDClick(left->viewport(), Qt::LeftButton, {}, left->viewport()->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen && !w.window.FullPreview(); }, 5000));
    ASSERT_TRUE(seen);
    EXPECT_EQ(w.window.FullPreview(), nullptr);
    EXPECT_DOUBLE_EQ(left->Zoom(), 200);
    EXPECT_DOUBLE_EQ(w.window.AfterView()->Zoom(), 200);
}

} // namespace
} // namespace orbipix
