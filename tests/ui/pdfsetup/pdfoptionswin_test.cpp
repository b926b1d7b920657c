// The PDF page set-up window driven offscreen by keys and clicks: its captions and lists, the
// parameters shown and written by OK (Reset's defaults, margins typed with either separator or
// stepped by the arrows and keys), Escape leaving them alone, the page keys of a tall picture,
// the "No Preview" state, and the preview's pixels.
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "ui/pdfsetup/pdfoptionswin.h"

namespace orbipix {
namespace {

constexpr TRGB kRed{0, 0, 255}; // blue, green, red

std::unique_ptr<TIEBitmap> Solid(int32_t w, int32_t h, TRGB colour) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Row<TRGB>(y)[x] = colour;
    return b;
}

struct TShown {
    TIOParamsVals params;
    std::unique_ptr<TIEBitmap> image;
    TPDFOptionsWin window;
    explicit TShown(std::unique_ptr<TIEBitmap> picture) : image(std::move(picture)) {
        window.SetParams(&params);
        window.SetSourceImage(image.get());
    }
    bool Show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.UpdatePreviewNow();
        return true;
    }
};

TEST(PDFOptionsWin, CaptionsResetAndOkWriteTheParameters) {
    TShown w(Solid(80, 48, kRed));
    w.params.PDF_Tolvex_PageSize = 9; // outside the list: shown and written back as the first
    w.params.PDF_Tolvex_Quality = 2;
    w.params.PDF_Tolvex_Gray = true;
    w.params.PDF_Tolvex_Top = 1000;
    w.params.PDF_Tolvex_Landscape = false;
    w.params.PDF_Tolvex_PageCentered = false;
    w.params.PDF_Tolvex_ShowTime = true;
    ASSERT_TRUE(w.Show());
    TPDFOptionsWin& win = w.window;
    EXPECT_EQ(win.windowTitle(), QStringLiteral("PDF Page Setup"));
    EXPECT_EQ(w.params.PDF_Tolvex_PageSize, 0);
    EXPECT_EQ(win.PageSizeList()->currentText(), QStringLiteral("(Like Image)"));
    EXPECT_EQ(win.QualityList()->currentText(), QStringLiteral("JPEG (Medium quality)"));
    EXPECT_EQ(win.QualityList()->count(), 4);
    EXPECT_EQ(win.QualityList()->itemText(0), QStringLiteral("FlateDecode (Lossless)"));
    EXPECT_EQ(win.MarginEdit(0)->text(), QStringLiteral("1.00"));
    EXPECT_TRUE(win.ImgGray()->isChecked());
    EXPECT_TRUE(win.Portrait()->isChecked());
    EXPECT_TRUE(win.ChkShowTime()->isChecked());
    EXPECT_EQ(win.ChkShowPageN()->text(), QStringLiteral("Page # / Total #"));
    // Like the image: its size at 96 pixels an inch; margins and footer have nothing to do.
    EXPECT_EQ(win.PageSizeLabel()->text(), QStringLiteral("0.8 x 0.5 inches"));
    EXPECT_FALSE(win.PosCentered()->isEnabled());
    EXPECT_FALSE(win.MarginEdit(2)->isEnabled());

    QTest::mouseClick(win.BntReset(), Qt::LeftButton);
    EXPECT_EQ(win.PageSizeList()->currentText(), QStringLiteral("Letter"));
    EXPECT_EQ(win.PageSizeLabel()->text(), QStringLiteral("11.0 x 8.5 inches"));
    EXPECT_TRUE(win.PosCentered()->isEnabled());
    QTest::mouseClick(win.BntOK(), Qt::LeftButton);
    EXPECT_TRUE(win.Confirmed());
    EXPECT_FALSE(win.isVisible());
    const TIOParamsVals& p = w.params;
    EXPECT_EQ(p.PDF_Tolvex_PageSize, 2);
    EXPECT_EQ(p.PDF_Tolvex_Quality, 0);
    EXPECT_FALSE(p.PDF_Tolvex_Gray);
    for (int32_t m : {p.PDF_Tolvex_Top, p.PDF_Tolvex_Bottom, p.PDF_Tolvex_Left, p.PDF_Tolvex_Right})
        EXPECT_EQ(m, 300);
    EXPECT_TRUE(p.PDF_Tolvex_Landscape);
    EXPECT_TRUE(p.PDF_Tolvex_PageCentered);
    EXPECT_FALSE(p.PDF_Tolvex_ShowTime);
}

TEST(PDFOptionsWin, MarginsByTypingArrowsAndKeysAndEscapeKeepsTheParameters) {
    TShown w(Solid(80, 60, kRed));
    ASSERT_TRUE(w.Show());
    TPDFOptionsWin& win = w.window;
    QLineEdit* top = win.MarginEdit(0);
    top->setFocus();
    top->selectAll();
    QTest::keyClicks(top, QStringLiteral("1,5"));
    EXPECT_TRUE(win.UpdateTimer()->isActive());
    EXPECT_EQ(win.UpdateTimer()->interval(), 500);
    QTest::keyClick(top, Qt::Key_Up);
    EXPECT_EQ(top->text(), QStringLiteral("1.51"));
    QLineEdit* right = win.MarginEdit(2);
    right->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(right, Qt::Key_Down);
    EXPECT_EQ(right->text(), QStringLiteral("0.27"));
    QTest::mouseClick(win.MarginArrow(3, true), Qt::LeftButton);
    EXPECT_EQ(win.MarginEdit(3)->text(), QStringLiteral("0.31"));
    win.MarginEdit(1)->setText(QStringLiteral("0.00"));
    QTest::mouseClick(win.MarginArrow(1, false), Qt::LeftButton);
    EXPECT_EQ(win.MarginEdit(1)->text(), QStringLiteral("0.00")) << "never below 0";

    // Escape closes without writing anything.
    QTest::keyClick(&win, Qt::Key_Escape);
    EXPECT_FALSE(win.isVisible());
    EXPECT_FALSE(win.Confirmed());
    EXPECT_EQ(w.params.PDF_Tolvex_Top, 300);

    // Shown again, OK writes what the edits hold, rounded to thousandths.
    ASSERT_TRUE(w.Show());
    win.MarginEdit(0)->setText(QStringLiteral("1,5"));
    win.MarginEdit(2)->setText(QStringLiteral("0.2749"));
    QTest::keyClick(win.Landscape(), Qt::Key_Enter);
    EXPECT_TRUE(win.Confirmed());
    EXPECT_EQ(w.params.PDF_Tolvex_Top, 1500);
    EXPECT_EQ(w.params.PDF_Tolvex_Right, 275);
}

TEST(PDFOptionsWin, ATallPictureIsShownPageByPageAndTheKeysTurnThem) {
    // Taller than the (offscreen) screen and than an A4 page: three pages.
    TShown w(Solid(600, 3000, kRed));
    w.params.PDF_Tolvex_PageSize = 1;
    w.params.PDF_Tolvex_Landscape = false;
    ASSERT_TRUE(w.Show());
    TPDFOptionsWin& win = w.window;
    ASSERT_EQ(win.Layout().Pages.size(), 3u);
    EXPECT_TRUE(win.PageList()->isVisible());
    EXPECT_EQ(win.PageSN()->text(), QStringLiteral("1 / 3"));
    win.PosCentered()->setFocus();
    const struct {
        Qt::Key key;
        const char* shown;
    } steps[] = {{Qt::Key_PageDown, "2 / 3"},
                 {Qt::Key_End, "3 / 3"},
                 {Qt::Key_PageDown, "3 / 3"},
                 {Qt::Key_PageUp, "2 / 3"},
                 {Qt::Key_Home, "1 / 3"}};
    for (const auto& s : steps) {
        QTest::keyClick(win.PosCentered(), s.key);
        EXPECT_EQ(win.PageSN()->text(), QString::fromLatin1(s.shown));
    }
    // In a margin edit the keys are the edit's.
    win.MarginEdit(1)->setFocus();
    QTest::keyClick(win.MarginEdit(1), Qt::Key_End);
    EXPECT_EQ(win.PageSN()->text(), QStringLiteral("1 / 3"));

    // The preview: a white page with the red picture on it, grey around.
    const QImage shot = win.Preview()->grab().toImage();
    int red = 0, white = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) {
            const QRgb c = shot.pixel(x, y);
            red += c == qRgb(255, 0, 0);
            white += c == qRgb(255, 255, 255);
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(white, 100);
    EXPECT_EQ(shot.pixel(1, 1), qRgb(128, 128, 128));

    // Letter landscape holds fewer rows a page: four pages.
    win.PageSizeList()->setCurrentIndex(2);
    win.Landscape()->setChecked(true);
    win.UpdatePreviewNow();
    EXPECT_EQ(win.PageSN()->text(), QStringLiteral("1 / 4"));
}

TEST(PDFOptionsWin, WithoutAPictureNoPreview) {
    TIOParamsVals params;
    TPDFOptionsWin win;
    win.SetParams(&params);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    EXPECT_TRUE(win.NoPreview()->isVisible());
    EXPECT_EQ(win.NoPreview()->text(), QStringLiteral("No Preview"));
    EXPECT_FALSE(win.Preview()->isVisible());
    win.PageSizeList()->setCurrentIndex(0);
    EXPECT_TRUE(win.PageSizeLabel()->text().isEmpty());
    win.UpdatePreviewNow(); // nothing to lay out; no fault
    QTest::mouseClick(win.ButtonCancel(), Qt::LeftButton);
    EXPECT_FALSE(win.Confirmed());
}

} // namespace
} // namespace orbipix
