// The component's save-options window for one grid image or for all, driven by real keys.
#include <functional>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "imaging/io/core/imagoio_registry.h"
#include "imaging/view/imagoview.h"
#include "ui/multiio/iemio.h"
#include "ui/saveoptions/iopreviews.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {
namespace {

// Runs drive with the save-options window once it is the active modal window.
void WhenModal(std::function<void(TfIOPreviews*)> drive) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        if (auto* window = qobject_cast<TfIOPreviews*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            drive(window);
        }
    });
    poll->start();
}

struct TShown {
    QString Caption;
    int32_t PreviewWidth = 0;
};

struct MultiImageOptions : ::testing::Test {
    TImagoMView grid;
    TImagoMIO mio;
    MultiImageOptions() {
        // Images told apart by their widths (10, 11, ...), each a grey picture the window has
        // to preview in 24 bits.
        for (int32_t i = 0; i < 4; ++i) {
            grid.InsertImage(i);
            TIEBitmap picture(10 + i, 7, ie8g);
            picture.Fill(uint8_t(40 * i));
            grid.StoreImage(i, &picture);
        }
        mio.SetAttachedMView(&grid);
        for (int32_t i = 0; i < mio.ParamsCount(); ++i)
            mio.GetParams(i)->JPEG_Quality = 80;
    }
    std::vector<int32_t> Qualities() {
        std::vector<int32_t> q;
        for (int32_t i = 0; i < mio.ParamsCount(); ++i)
            q.push_back(mio.GetParams(i)->JPEG_Quality);
        return q;
    }
    // Opens the window for index, types the quality and closes it with OK (a click) or Escape.
    bool Run(int32_t index, const QString& quality, bool ok, TShown* shown = nullptr) {
        WhenModal([=](TfIOPreviews* window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
            if (shown != nullptr) {
                shown->Caption = window->windowTitle();
                if (TIEBitmap* before = window->BeforeView()->IEBitmap())
                    shown->PreviewWidth = before->Width();
            }
            QSpinBox* edit = window->JpegQualityEdit();
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, quality);
            if (ok)
                QTest::mouseClick(window->OkButton(), Qt::LeftButton);
            else
                QTest::keyClick(window, Qt::Key_Escape);
        });
        return mio.ShowOptionsDialog(index, ppJPEG);
    }
};

TEST_F(MultiImageOptions, OneImagesWindowChangesThatImageOnly) {
    TShown shown;
    EXPECT_TRUE(Run(2, QStringLiteral("35"), true, &shown));
    EXPECT_EQ(shown.Caption, QStringLiteral("File Format Options"));
    EXPECT_EQ(shown.PreviewWidth, 12); // image 2's picture
    EXPECT_EQ(Qualities(), (std::vector<int32_t>{80, 80, 35, 80}));
    // With none selected the grid's first image becomes the selected one.
    EXPECT_EQ(grid.SelectedImage(), 0);
    // The grid's picture keeps its own format.
    TIEBitmap* stored = grid.GetImageBitmap(2);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->PixelFormat(), ie8g);
    grid.ReleaseImageBitmap(stored, false);

    EXPECT_FALSE(Run(1, QStringLiteral("20"), false));
    EXPECT_EQ(Qualities(), (std::vector<int32_t>{80, 80, 35, 80}));
}

TEST_F(MultiImageOptions, MinusOneEditsImageZeroAndHandsItToAll) {
    mio.GetParams(3)->JPEG_Quality = 60;
    // Cancelled: nobody's options change.
    EXPECT_FALSE(Run(-1, QStringLiteral("20"), false));
    EXPECT_EQ(Qualities(), (std::vector<int32_t>{80, 80, 80, 60}));
    TShown shown;
    EXPECT_TRUE(Run(-1, QStringLiteral("55"), true, &shown));
    EXPECT_EQ(shown.PreviewWidth, 10); // image 0's picture
    EXPECT_EQ(Qualities(), (std::vector<int32_t>{55, 55, 55, 55}));
}

TEST(MultiImageOptionsRefused, WithoutAGridOrAnImageNothingShows) {
    TImagoMIO alone;
    EXPECT_FALSE(alone.ShowOptionsDialog(-1, ppJPEG));
    TImagoMView grid;
    grid.AppendImages(2);
    TImagoMIO mio;
    mio.SetAttachedMView(&grid);
    for (int32_t index : {2, -2, 5})
        EXPECT_FALSE(mio.ShowOptionsDialog(index, ppJPEG)) << index;
    TImagoMView empty;
    mio.SetAttachedMView(&empty);
    EXPECT_FALSE(mio.ShowOptionsDialog(-1, ppJPEG));
}

} // namespace
} // namespace orbipix
