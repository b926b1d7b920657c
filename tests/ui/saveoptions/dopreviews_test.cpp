// The IO component's DoPreviews: its event standing in for the window, the PDF page set-up, and the
// save-options window with the component's settings (font, compact form) driven by real keys.
#include <functional>
#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "ui/pdfsetup/pdfoptionswin.h"
#include "ui/saveoptions/iopreviews.h"

namespace orbipix {
namespace {

// A grey ramp: a picture the window has to convert for its preview.
std::unique_ptr<TIEBitmap> GreyRamp() {
    auto b = std::make_unique<TIEBitmap>(96, 64, ie8g);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 96; ++x)
            b->Scanline(y)[x] = uint8_t(x * 2 + y);
    return b;
}

// Runs drive with the modal window of type T once it is the active modal window.
template <typename T>
void WhenModal(std::function<void(T*)> drive) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            drive(window);
        }
    });
    poll->start();
}

TEST(DoPreviews, AHandlerThatHandlesItStandsInForTheWindow) {
    auto picture = GreyRamp();
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->IOParams().FileType = ioJPEG;
    int fired = 0;
    bool shown = false;
    io->OnDoPreviews = [&](void* sender, bool& handled) {
        EXPECT_EQ(sender, io.get());
        ++fired;
        handled = true;
    };
    io->OnIOPreview = [&](void*, QWidget*) { shown = true; };
    EXPECT_TRUE(io->DoPreviews(ppJPEG, nullptr));
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(shown);
}

TEST(DoPreviews, APdfOpensItsPageSetupOnlyWithTheAdvancedOptionsAndGivesFalse) {
    auto picture = GreyRamp();
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->IOParams().FileType = ioPDF;
    io->IOParams().PDF_Tolvex_AdvancedOptions = false;
    bool anyWindow = false;
    io->OnIOPreview = [&](void*, QWidget*) { anyWindow = true; };
    EXPECT_FALSE(io->DoPreviews(ppAll, nullptr));
    EXPECT_FALSE(anyWindow);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    io->IOParams().PDF_Tolvex_AdvancedOptions = true;
    bool setupShown = false;
    WhenModal<TPDFOptionsWin>([&](TPDFOptionsWin* window) {
        setupShown = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_FALSE(io->DoPreviews(ppAll, nullptr));
    EXPECT_TRUE(setupShown);
    EXPECT_FALSE(anyWindow);
}

struct TRun {
    bool Confirmed = false;
    int32_t Height = 0;
    int32_t PagesHeight = 0;
    int32_t PagesLeast = 0;
    int FontSize = 0;
    bool SenderSeen = false;
};

// Opens the window through the component, types a JPEG quality with the keys and closes it with
// OK (a click) or Escape.
TRun RunWindow(TImagoIO& io, bool simplified, bool ok) {
    TRun run;
    io.SimplifiedParamsDialogs = simplified;
    io.OnIOPreview = [&](void* sender, QWidget* window) {
        run.SenderSeen = sender == &io && qobject_cast<TfIOPreviews*>(window) != nullptr;
    };
    WhenModal<TfIOPreviews>([&, ok](TfIOPreviews* window) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        run.Height = window->height();
        run.PagesHeight = window->Pages()->height();
        run.PagesLeast = window->Pages()->minimumSizeHint().height();
        run.FontSize = window->font().pointSize();
        QSpinBox* quality = window->JpegQualityEdit();
        quality->setFocus();
        QTest::keyClick(quality, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(quality, QStringLiteral("35"));
        if (ok)
            QTest::mouseClick(window->OkButton(), Qt::LeftButton);
        else
            QTest::keyClick(window, Qt::Key_Escape);
    });
    run.Confirmed = io.DoPreviews(ppJPEG, nullptr);
    return run;
}

TEST(DoPreviews, TheWindowEditsTheComponentsOptionsInItsCompactFormAndLeavesThePictureAlone) {
    auto picture = GreyRamp();
    auto io = TImagoIO::CreateForBitmap(picture.get());
    io->IOParams().FileType = ioJPEG;
    io->IOParams().JPEG_Quality = 80;
    QFont font = QApplication::font();
    font.setPointSize(13);
    io->PreviewFont = font.toString();

    const TRun cancelled = RunWindow(*io, true, false);
    EXPECT_FALSE(cancelled.Confirmed);
    EXPECT_EQ(io->IOParams().JPEG_Quality, 80);

    const TRun compact = RunWindow(*io, true, true);
    EXPECT_TRUE(compact.Confirmed);
    EXPECT_TRUE(compact.SenderSeen);
    EXPECT_EQ(io->IOParams().JPEG_Quality, 35);
    EXPECT_EQ(compact.FontSize, 13);
    // The picture is previewed in 24 bits from a copy: the component's own stays grey.
    EXPECT_EQ(picture->PixelFormat(), ie8g);
    EXPECT_EQ(picture->Scanline(10)[20], uint8_t(50));

    io->IOParams().JPEG_Quality = 80;
    const TRun full = RunWindow(*io, false, true);
    EXPECT_EQ(io->IOParams().JPEG_Quality, 35);
    // The compact form is lower, its option pages no lower than their controls need.
    EXPECT_LT(compact.Height, full.Height);
    EXPECT_LE(compact.PagesHeight, full.PagesHeight);
    EXPECT_GE(compact.PagesHeight, compact.PagesLeast);
}

} // namespace
} // namespace orbipix
