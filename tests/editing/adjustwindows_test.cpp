// The adjustment windows opened from the main window by their keys: the histogram's counts, the
// colour and lighting previews, OK with undo, Cancel, and the kept values.
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "editing/enhancecolors/enhancecolors.h"
#include "editing/enhancecolors/lightinglayout.h"
#include "editing/enhancecolors/lightingmasks.h"
#include "editing/enhancecolors/viewtouch.h"
#include "editing/histogram/histogramwin.h"
#include "editing/sharpblur/fullscreenpreview.h"
#include "editing/sharpblur/sharpblur.h"
#include "imaging/container/iemask.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/filters/oilpaint.h"
#include "imaging/view/imagoview.h"
#include "support/workergate.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/mydoubleedit.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"
#include "viewer/viewerframetest.h"

namespace orbipix {
namespace {

template <class TWindow>
TWindow* FindWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<TWindow*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

template <class TWindow>
TWindow* WaitForWindow() {
    if (!QTest::qWaitFor([] { return FindWindow<TWindow>() != nullptr; }, 5000))
        return nullptr;
    return FindWindow<TWindow>();
}

template <class TWindow>
bool WaitForClose() {
    return QTest::qWaitFor([] { return FindWindow<TWindow>() == nullptr; }, 20000);
}

// A picture with many colours and no symmetry: each pixel's channels follow its place.
QImage Colourful(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(
                x, y, QColor((x * 9 + y * 2) % 256, (y * 11 + 40) % 256, (x * y + 3 * x) % 256));
    return image;
}

QImage Brightened(const QImage& image, int amount) {
    QImage out = image.copy();
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            auto add = [amount](int v) { return std::clamp(v + amount, 0, 255); };
            out.setPixelColor(x, y, QColor(add(c.red()), add(c.green()), add(c.blue())));
        }
    return out;
}

// The level counts of a picture, computed here from Qt's own reading of the file.
std::array<uint64_t, 256> Counts(const QImage& image, int channel) {
    std::array<uint64_t, 256> counts{};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            switch (channel) {
            case 0:
                ++counts[size_t((r * 77 + g * 150 + b * 29) >> 8)];
                break;
            case 1:
                ++counts[size_t(r)], ++counts[size_t(g)], ++counts[size_t(b)];
                break;
            case 2:
                ++counts[size_t(r)];
                break;
            case 3:
                ++counts[size_t(g)];
                break;
            case 4:
                ++counts[size_t(b)];
                break;
            }
        }
    return counts;
}

bool SamePixels(TIEBitmap& bitmap, const QImage& image) {
    if (bitmap.Width() != image.width() || bitmap.Height() != image.height())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const TRGB p = bitmap.Row<TRGB>(y)[x];
            const QColor c = image.pixelColor(x, y);
            if (p.r != c.red() || p.g != c.green() || p.b != c.blue())
                return false;
        }
    return true;
}

class AdjustWindows : public test::ViewerFrameTest {
protected:
    TImagoView& View() { return *viewer_->Imago(); }
    // Opens the colour window by its key and waits for its first preview.
    TEnhanceColors* OpenColours(Qt::Key key = Qt::Key_E) {
        QTest::keyClick(&View(), key, Qt::ControlModifier);
        TEnhanceColors* w = WaitForWindow<TEnhanceColors>();
        if (w &&
            !QTest::qWaitFor([w] { return w->RendersDone() > 0 && !w->RenderPending(); }, 10000))
            return nullptr;
        return w;
    }
    // Types a value into a number field as a user does, and waits for the preview it causes.
    static void Type(TEnhanceColors& w, TNumberEdit* edit, const QString& text) {
        const int32_t before = w.RendersDone();
        edit->Edit()->setFocus();
        edit->Edit()->selectAll();
        QTest::keyClicks(edit->Edit(), text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&w, before] { return w.RendersDone() > before && !w.RenderPending(); }, 10000));
    }
};

TEST_F(AdjustWindows, HistogramCountsEveryChannelOfTheShownPictureAndFollowsItsEdits) {
    const QImage picture = Colourful(61, 37);
    ASSERT_TRUE(picture.save(Pic("colours.png")));
    Start(Pic("colours.png"));
    QTest::keyClick(&View(), Qt::Key_H, Qt::ControlModifier);
    THistogramWin* w = WaitForWindow<THistogramWin>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Histogram - colours.png"));
    EXPECT_EQ(w->ComboBox1()->currentText(), QStringLiteral("Luminosity"));
    QComboBox* combo = w->ComboBox1();
    for (int channel = 0; channel < 5; ++channel) {
        SCOPED_TRACE(channel);
        if (channel > 0)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), channel);
        EXPECT_EQ(w->HistogramBox1()->Counts(), Counts(picture, channel));
    }
    // The bars as drawn: the fullest level reaches the top of the plot, an empty one has none.
    {
        THistogramBox* box = w->HistogramBox1();
        const auto& counts = box->Counts();
        const size_t top = size_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
        const size_t empty = size_t(std::find(counts.begin(), counts.end(), 0u) - counts.begin());
        ASSERT_LT(empty, 256u);
        const QImage shot = box->grab().toImage();
        const QRect plot = box->Plot();
        auto column = [&plot](size_t level) {
            return plot.left() + int(level) * plot.width() / 256;
        };
        EXPECT_EQ(shot.pixelColor(column(top), plot.top()), QColor(0, 0, 255));
        EXPECT_EQ(shot.pixelColor(column(empty), plot.bottom()), QColor(Qt::white));
    }
    QTest::mouseClick(w->BntNumOfColors(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->BntNumOfColors()->isEnabled(); }, 10000));
    std::set<QRgb> distinct;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            distinct.insert(picture.pixel(x, y));
    EXPECT_EQ(w->LBLOldColors()->text(),
              QLocale().toString(qlonglong(distinct.size())) + QStringLiteral(" colors"));
    // Size and channel are kept for the next opening.
    w->resize(700, 400);
    QTest::keyClick(combo, Qt::Key_Up); // "Green"
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<THistogramWin>());

    // After an edit the histogram is of the picture as it now is.
    TEnhanceColors* colours = OpenColours();
    ASSERT_NE(colours, nullptr);
    Type(*colours, colours->BEdit(), QStringLiteral("60"));
    QTest::keyClick(colours, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    QTest::keyClick(&View(), Qt::Key_H, Qt::ControlModifier);
    w = WaitForWindow<THistogramWin>();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ComboBox1()->currentText(), QStringLiteral("Green"));
    EXPECT_EQ(w->size(), QSize(700, 400));
    EXPECT_EQ(w->HistogramBox1()->Counts(), Counts(Brightened(picture, 60), 3));
    QTest::mouseClick(w->BntClose(), Qt::LeftButton);
    ASSERT_TRUE(WaitForClose<THistogramWin>());
}

TEST(HistogramSource, ALargePictureIsCountedFromAReducedCopy) {
    // Table: picture size -> the copy the bars are counted from.
    const struct {
        int w, h, cw, ch;
    } cases[] = {{4000, 3000, 1024, 768},
                 {4000, 1000, 1024, 256},
                 {1023, 767, 1023, 767},
                 {900, 2000, 346, 768}};
    for (const auto& c : cases) {
        TIEBitmap image(c.w, c.h, ie24RGB);
        auto copy = HistogramSourceOf(image);
        EXPECT_EQ(copy->Width(), c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(copy->Height(), c.ch) << c.w << "x" << c.h;
    }
}

TEST_F(AdjustWindows, ColoursPreviewLiveOkAppliesWithUndoAndCancelLeavesThePicture) {
    const QImage picture = Colourful(48, 32);
    ASSERT_TRUE(picture.save(Pic("colours.png")));
    Start(Pic("colours.png"));
    TEnhanceColors* w = OpenColours();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adjust Colors"));
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), picture));
    Type(*w, w->BEdit(), QStringLiteral("-70"));
    EXPECT_EQ(w->BSlider()->Position(), -70);
    EXPECT_TRUE(w->ResetButton(1)->isVisible());
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), Brightened(picture, -70)));
    // Held down, the compare button shows the unchanged picture.
    QTest::mousePress(w->BntPreview(), Qt::LeftButton);
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), picture));
    QTest::mouseRelease(w->BntPreview(), Qt::LeftButton);
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), Brightened(picture, -70)));
    // Side by side: the unchanged picture on the left.
    QTest::mouseClick(w->BntSideBySide(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->RenderPending(); }, 10000));
    EXPECT_TRUE(w->Imago0()->isVisible());
    EXPECT_TRUE(SamePixels(*w->Imago0()->IEBitmap(), picture));
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), Brightened(picture, -70)));
    // The viewer's picture is untouched until OK.
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), Brightened(picture, -70)));
    ASSERT_TRUE(viewer_->CanUndo());
    viewer_->UndoLastEdit();
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
    EXPECT_FALSE(viewer_->CanUndo());

    // Cancel, Esc, and OK with every value at its default leave the picture and its history.
    for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(close);
        w = OpenColours();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Imago0()->isVisible()); // the view mode is kept
        if (close == Qt::Key_Escape)
            Type(*w, w->BEdit(), QStringLiteral("90"));
        QTest::keyClick(w, close);
        ASSERT_TRUE(WaitForClose<TEnhanceColors>());
        EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
        EXPECT_FALSE(viewer_->CanUndo());
    }
}

TEST_F(AdjustWindows, AtActualSizeTheVisiblePartIsShownFirstThenTheRest) {
    const QImage picture = Colourful(920, 820);
    ASSERT_TRUE(picture.save(Pic("big.png")));
    Start(Pic("big.png"));
    TEnhanceColors* w = OpenColours();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w->Imago(), Qt::Key_A);
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->RenderPending(); }, 10000));
    ASSERT_LT(w->Imago()->width(), 900);
    ASSERT_LT(w->Imago()->height(), 800);
    const QImage brightened = Brightened(picture, 50);
    // When the part is shown, it alone holds the new values: the rest is still the old preview.
    QRect part;
    bool partRight = false;
    QObject::connect(w, &TEnhanceColors::VisiblePartShown, w, [&](QRect shown) {
        part = shown;
        TIEBitmap& preview = *w->Imago()->IEBitmap();
        int wrong = 0;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3) {
                const QColor want = (shown.contains(x, y) ? brightened : picture).pixelColor(x, y);
                const TRGB p = preview.Row<TRGB>(y)[x];
                wrong += p.r != want.red() || p.g != want.green() || p.b != want.blue();
            }
        partRight = wrong == 0;
    });
    Type(*w, w->BEdit(), QStringLiteral("50"));
    EXPECT_TRUE(partRight);
    // The part is what the view shows, with a margin of 10, inside the picture on every side.
    const TImagoView& v = *w->Imago();
    EXPECT_EQ(part.left(), const_cast<TImagoView&>(v).ScreenToBitmapX(0) - 10);
    EXPECT_GT(part.top(), 0);
    EXPECT_LT(part.right(), 919);
    EXPECT_LT(part.bottom(), 819);
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), brightened));
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
}

TEST_F(AdjustWindows, KeptValuesAndTheGammaScale) {
    ASSERT_TRUE(Colourful(20, 20).save(Pic("c.png")));
    Start(Pic("c.png"));
    TEnhanceColors* w = OpenColours();
    ASSERT_NE(w, nullptr);
    Type(*w, w->BEdit(), QStringLiteral("30"));
    Type(*w, w->GEdit(), QStringLiteral("2.347"));
    EXPECT_EQ(w->GSlider()->Position(), 1035);
    QTest::mouseClick(w->ChkKeepSettings(), Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    TProgramSettings& s = *form_->Settings();
    EXPECT_FALSE(s.BCGKeepSettings());
    EXPECT_EQ(s.LastBrightness(), 30);
    EXPECT_EQ(s.LastGamma(), 2350);

    w = OpenColours();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->BSlider()->Position(), 30);
    EXPECT_EQ(w->GSlider()->Position(), 1035);
    EXPECT_TRUE(w->ChkKeepSettings()->isChecked());
    // Reset shows the unchanged picture at once; unticked, the defaults are stored.
    QTest::mouseClick(w->BntReset(), Qt::LeftButton);
    EXPECT_TRUE(w->AllAtDefaults());
    EXPECT_FALSE(w->ResetButton(1)->isVisible());
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), Colourful(20, 20)));
    Type(*w, w->BEdit(), QStringLiteral("12"));
    QTest::mouseClick(w->ChkKeepSettings(), Qt::LeftButton);
    QTest::mouseClick(w->BntCancel(), Qt::LeftButton);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    EXPECT_TRUE(s.BCGKeepSettings());
    EXPECT_EQ(s.LastBrightness(), 0);
    EXPECT_EQ(s.LastGamma(), 1000);
}

TEST(ColourWindowGamma, SliderScale) {
    const struct {
        int32_t position;
        double gamma;
    } table[] = {{0, 0.0}, {450, 0.5}, {900, 1.0}, {1035, 2.35}, {1800, 10.0}};
    for (const auto& t : table) {
        EXPECT_DOUBLE_EQ(GammaFromSlider(t.position), t.gamma) << t.position;
        EXPECT_EQ(SliderFromGamma(t.gamma), t.position) << t.gamma;
    }
    EXPECT_EQ(SliderFromGamma(2.347), 1035);
}

TEST_F(AdjustWindows, LightingLiftsTheShadowsOfThePictureOnOk) {
    // Dark on the left, bright on the right: lifting the shadows brightens the left only.
    QImage picture(64, 40, QImage::Format_RGB888);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixelColor(x, y, x < 32 ? QColor(30, 25 + y, 20) : QColor(220, 230, 200));
    ASSERT_TRUE(picture.save(Pic("dark.png")));
    Start(Pic("dark.png"));
    TEnhanceColors* w = OpenColours(Qt::Key_T);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Adjust Lighting"));
    EXPECT_FALSE(w->GSlider()->isVisible());
    Type(*w, w->BEdit(), QStringLiteral("80"));
    TIEBitmap& preview = *w->Imago()->IEBitmap();
    EXPECT_GT(preview.Row<TRGB>(5)[2].r, 30 + 20);
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    TIEBitmap& image = *View().IEBitmap();
    EXPECT_GT(image.Row<TRGB>(5)[2].r, 30 + 20);
    EXPECT_NEAR(image.Row<TRGB>(5)[60].r, 220, 3);
    ASSERT_TRUE(viewer_->CanUndo());
    viewer_->UndoLastEdit();
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
}

// The picture of a file as the viewer holds it, 24-bit.
std::unique_ptr<TIEBitmap> BitmapOf(const QImage& image) {
    auto b = std::make_unique<TIEBitmap>(image.width(), image.height(), ie24RGB);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            b->Row<TRGB>(y)[x] = TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
        }
    return b;
}

bool Equal(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row<TRGB>(y), b.Row<TRGB>(y), size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

TEST(ColourWindowOpeners, AViewOfItsOwnGetsItsUndoCaptionAndAMonitorOutOfRangeFallsBack) {
    // A page view of another opener than the viewer, asking for a monitor that is not there.
    TImagoView page;
    const QImage picture = Colourful(24, 16);
    auto bitmap = BitmapOf(picture);
    page.IEBitmap()->Assign(bitmap.get());
    page.Update();
    TEnhanceOpener opener;
    opener.View = &page;
    opener.MonitorIndex = 7;
    opener.UndoCaption = QStringLiteral("Colors");
    auto* w = new TEnhanceColors(std::move(opener), nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    ASSERT_TRUE(
        QTest::qWaitFor([w] { return w->RendersDone() > 0 && !w->RenderPending(); }, 10000));
    EXPECT_EQ(w->screen(), QGuiApplication::primaryScreen());
    w->BSlider()->SetPosition(-40);
    ASSERT_TRUE(
        QTest::qWaitFor([w] { return w->RendersDone() > 1 && !w->RenderPending(); }, 10000));
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return page.GetProc()->UndoCount() == 1; }, 10000));
    EXPECT_EQ(page.GetProc()->GetUndoCaption(0), QStringLiteral("Colors"));
    EXPECT_TRUE(SamePixels(*page.IEBitmap(), Brightened(picture, -40)));
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
}

// Each window's workers read copies of its own: the page's picture freed while a preview is made
// and while OK's filter runs leaves the preview and the applied result right by their pixels.
TEST(AdjustWindowSnapshots, ThePictureFreedWhileTheWorkersRunLeavesThemTheirCopies) {
    const QImage picture = Colourful(70, 50);
    const auto original = BitmapOf(picture);
    TImagoView page;
    page.resize(400, 300);
    page.IEBitmap()->Assign(original.get());
    page.Update();
    struct TOpened {
        QDialog* window;
        std::function<int32_t()> renders;
        std::function<bool()> pending;
        std::function<void()> prepare, change;
        std::function<TIEBitmap&()> preview;
        std::unique_ptr<TIEBitmap> expected;
    };
    const std::function<TOpened()> windows[] = {
        [&page] {
            TEnhanceOpener opener;
            opener.View = &page;
            auto* w = new TEnhanceColors(std::move(opener), nullptr);
            auto expected = BitmapOf(Brightened(Colourful(70, 50), -40));
            return TOpened{w, [w] { return w->RendersDone(); }, [w] { return w->RenderPending(); },
                           // At actual size, where the preview read the viewer's picture.
                           [w] { QTest::keyClick(w->Imago(), Qt::Key_A); },
                           [w] { w->BSlider()->SetPosition(-40); },
                           [w]() -> TIEBitmap& { return *w->Imago()->IEBitmap(); },
                           std::move(expected)};
        },
        [&page, &original] {
            TSharpBlurOpener opener;
            opener.View = &page;
            auto* w = new TSharpBlur(std::move(opener), nullptr);
            auto expected = std::make_unique<TIEBitmap>();
            expected->Assign(original.get());
            GaussianBlurRect(*expected, 0, 0, 69, 49, nullptr, {}, BlurRadiusOfAmount(50));
            return TOpened{w,
                           [w] { return w->RendersDone(); },
                           [w] { return w->RenderPending(); },
                           [w] { QTest::mouseClick(w->ChkBlur(), Qt::LeftButton); },
                           [w] { w->ASlider()->SetPosition(50); },
                           [w]() -> TIEBitmap& { return *w->Imago()->IEBitmap(); },
                           std::move(expected)};
        }};
    for (size_t i = 0; i < std::size(windows); ++i) {
        SCOPED_TRACE(i);
        page.IEBitmap()->Assign(original.get());
        page.Update();
        TOpened o = windows[i]();
        o.window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> closing = o.window;
        o.window->show();
        ASSERT_TRUE(QTest::qWaitFor([&o] { return o.renders() > 0 && !o.pending(); }, 20000));
        o.prepare();
        ASSERT_TRUE(QTest::qWaitFor([&o] { return !o.pending(); }, 20000));
        // The viewer's picture goes before the preview's worker starts, and stays gone while
        // it runs.
        page.IEBitmap()->FreeImage(true);
        const int32_t before = o.renders();
        o.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return o.renders() > before && !o.pending(); }, 20000));
        EXPECT_TRUE(Equal(o.preview(), *o.expected));
        // OK copies the picture as it is, then the page frees it under the running filter.
        page.IEBitmap()->Assign(original.get());
        page.Update();
        QTest::keyClick(o.window, Qt::Key_Return);
        page.IEBitmap()->FreeImage(true);
        // The result is handed back, and the window closes, once the filter has ended.
        ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, 20000));
        EXPECT_TRUE(Equal(*page.IEBitmap(), *o.expected));
    }
}

// The full-screen panel: 120 wider than the compare button, centred, its bottom 30 above the
// screen's; Close 102 wide level with the compare button, the zoom buttons above Close, and the
// busy bar 2 under the panel.
void ExpectPanelFigures(TFullScreenPreview& f, int height) {
    const QRect panel = f.Panel()->geometry();
    const QRect compare = f.CompareButton()->geometry();
    EXPECT_EQ(panel.height(), height);
    EXPECT_EQ(panel.width(), 120 + compare.width());
    EXPECT_EQ(panel.bottom() + 1, f.height() - 30);
    EXPECT_LE(std::abs(panel.center().x() - f.width() / 2), 1);
    EXPECT_EQ(compare.left(), 7);
    EXPECT_EQ(compare.bottom() + 1, height - 5);
    const QRect close = f.CloseButton()->geometry();
    EXPECT_EQ(close.width(), 102);
    EXPECT_EQ(close.top(), compare.top());
    EXPECT_EQ(close.left(), compare.right() + 1 + 5);
    EXPECT_LT(f.ZoomLabel()->geometry().bottom(), compare.top());
    EXPECT_EQ(f.Bar()->geometry().top(), panel.bottom() + 1 + 2);
    EXPECT_EQ(f.Bar()->width(), panel.width() - 4);
}

class SharpBlurWindow : public test::ViewerFrameTest {
protected:
    TImagoView& View() { return *viewer_->Imago(); }
    TSharpBlur* Opened() {
        TSharpBlur* w = WaitForWindow<TSharpBlur>();
        if (w &&
            !QTest::qWaitFor([w] { return w->RendersDone() > 0 && !w->RenderPending(); }, 20000))
            return nullptr;
        return w;
    }
    // The window on a picture of the test's, opened with the settings it is to start from.
    TSharpBlur* OpenedOn(const QImage& picture,
                         const std::function<void(TProgramSettings&)>& settings) {
        if (!picture.save(Pic("c.png")))
            return nullptr;
        Start(Pic("c.png"), settings);
        QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
        return Opened();
    }
    static void TypeAmount(TSharpBlur& w, const QString& text) {
        const int32_t before = w.RendersDone();
        w.AEdit()->Edit()->setFocus();
        w.AEdit()->Edit()->selectAll();
        QTest::keyClicks(w.AEdit()->Edit(), text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&w, before] { return w.RendersDone() > before && !w.RenderPending(); }, 20000));
    }
};

TEST_F(SharpBlurWindow, BlurPreviewsTheVisiblePartOkAppliesWithUndoCancelLeaves) {
    const QImage picture = Colourful(70, 50);
    ASSERT_TRUE(picture.save(Pic("c.png")));
    Start(Pic("c.png"));
    QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
    TSharpBlur* w = Opened();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sharpen / Blur"));
    QTest::mouseClick(w->ChkBlur(), Qt::LeftButton);
    EXPECT_FALSE(w->RSlider()->isVisible());
    TypeAmount(*w, QStringLiteral("50"));
    // The whole picture is visible, so the whole picture is previewed: blurred at 7.95.
    auto expected = BitmapOf(picture);
    GaussianBlurRect(*expected, 0, 0, 69, 49, nullptr, {}, 7.95);
    EXPECT_EQ(w->RenderedRect(), QRect(0, 0, 70, 50));
    EXPECT_TRUE(Equal(*w->Imago()->IEBitmap(), *expected));
    // A press on the preview shows the unfiltered picture until the release.
    QTest::mousePress(w->Imago(), Qt::LeftButton, {}, QPoint(300, 260));
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), picture));
    QTest::mouseRelease(w->Imago(), Qt::LeftButton, {}, QPoint(300, 260));
    EXPECT_TRUE(Equal(*w->Imago()->IEBitmap(), *expected));
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_TRUE(Equal(*View().IEBitmap(), *expected));
    ASSERT_TRUE(viewer_->CanUndo());
    viewer_->UndoLastEdit();
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
    TProgramSettings& s = *form_->Settings();
    EXPECT_EQ(s.LastSharpFun(), 2);
    EXPECT_EQ(s.LastSharpBlur(), 50);

    // Kept: Blur at 50 again; Esc leaves the picture and its history alone.
    QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
    w = Opened();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->ChkBlur()->isChecked());
    EXPECT_EQ(w->Amount(), 50);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
    EXPECT_FALSE(viewer_->CanUndo());
}

TEST_F(SharpBlurWindow, FullScreenPreviewFiltersTheWholePictureAndOkTakesItsResult) {
    const QImage picture = Colourful(300, 220);
    TSharpBlur* w = OpenedOn(picture, [](TProgramSettings& s) {
        s.SetLastSharpFun(2);
        s.SetLastSharpBlur(20);
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->ChkBlur()->isChecked());
    QTest::mouseClick(w->BntFullScreen(), Qt::LeftButton);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(w->RSlider()->isVisible()); // the radius belongs to the unsharp mask only
    ExpectPanelFigures(*f, 64);
    auto expectedAt = [&picture](int32_t amount) {
        auto b = BitmapOf(picture);
        GaussianBlurRect(*b, 0, 0, 299, 219, nullptr, {}, BlurRadiusOfAmount(amount));
        return b;
    };
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 20000));
    EXPECT_TRUE(Equal(*w->FullResult(), *expectedAt(20)));
    // Smaller than the screen: the fitted view is the picture itself.
    EXPECT_TRUE(Equal(*f->View()->IEBitmap(), *expectedAt(20)));
    EXPECT_EQ(f->ZoomLabel()->text(), QStringLiteral("100%"));
    QTest::keyClick(f->View(), Qt::Key_3);
    EXPECT_EQ(f->ZoomLabel()->text(), QStringLiteral("300%"));
    TImagoView* fv = f->View();
    EXPECT_NEAR(fv->ScreenToBitmapX(fv->width() / 2), 150, 3);
    EXPECT_NEAR(fv->ScreenToBitmapY(fv->height() / 2), 110, 3);
    QTest::keyClick(f->View(), Qt::Key_3); // the same digit again: fitted
    EXPECT_EQ(f->FullZoom(), 0);
    QTest::mousePress(f->View(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(SamePixels(*f->View()->IEBitmap(), picture));
    QTest::mouseRelease(f->View(), Qt::LeftButton, {}, QPoint(10, 10));
    // The amount moved on the full screen filters the whole picture again.
    ASSERT_TRUE(f->Panel()->isAncestorOf(w->ASlider()));
    w->ASlider()->setFocus();
    QTest::keyClick(w->ASlider(), Qt::Key_Right);
    EXPECT_EQ(w->Amount(), 21);
    ASSERT_TRUE(QTest::qWaitFor(
        [w] { return w->FullResultKey() == w->Key() && !w->RenderPending(); }, 20000));
    EXPECT_TRUE(Equal(*f->View()->IEBitmap(), *expectedAt(21)));
    QTest::keyClick(f->View(), Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_TRUE(Equal(*View().IEBitmap(), *expectedAt(21)));
    EXPECT_TRUE(viewer_->CanUndo());
}

TEST_F(SharpBlurWindow, FullScreenRadiusRowRefiltersTheUnsharpMask) {
    const QImage picture = Colourful(60, 40);
    TSharpBlur* w = OpenedOn(picture, [](TProgramSettings& s) {
        s.SetLastSharpFun(1);
        s.SetLastSharpBlur(40);
        s.SetLastUnSharpAmt(20);
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->ChkUnsharp()->isChecked());
    QTest::mouseClick(w->BntFullScreen(), Qt::LeftButton);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Panel()->isAncestorOf(w->RSlider()));
    ASSERT_TRUE(w->RSlider()->isVisible());
    ExpectPanelFigures(*f, 87);
    EXPECT_EQ(w->RSlider()->Position(), 110);
    EXPECT_EQ(w->REdit()->Edit()->text(), QStringLiteral("2.0"));
    w->RSlider()->setFocus();
    QTest::keyClick(w->RSlider(), Qt::Key_Right);
    EXPECT_EQ(w->REdit()->Edit()->text(), QStringLiteral("2.1"));
    EXPECT_DOUBLE_EQ(w->Radius(), 2.1);
    ASSERT_TRUE(QTest::qWaitFor(
        [w] { return w->FullResultKey() == w->Key() && !w->RenderPending(); }, 20000));
    auto source = BitmapOf(picture);
    TIEBitmap expected;
    expected.Assign(source.get());
    SharpBlurRect(1, 40, 2.1, *source, expected, 0, 0, 59, 39);
    EXPECT_TRUE(Equal(*w->FullResult(), expected));
    EXPECT_TRUE(Equal(*f->View()->IEBitmap(), expected));
    QTest::keyClick(f->View(), Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
}

TEST_F(SharpBlurWindow, TheFullScreenPanelCarriesTheWindowsRowsAndGivesThemBack) {
    const QImage picture = Colourful(60, 40);
    TSharpBlur* w = OpenedOn(picture, [](TProgramSettings& s) {
        s.SetLastSharpFun(1);
        s.SetLastSharpBlur(40);
        s.SetLastUnSharpAmt(20);
    });
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->ChkUnsharp()->isChecked());
    QWidget* const amountRow[] = {w->ASlider(), w->AEdit(), w->AReset()};
    QWidget* const radiusRow[] = {w->RSlider(), w->REdit(), w->RReset()};
    std::vector<QRect> before;
    for (QWidget* c : amountRow)
        before.push_back(c->geometry());
    for (QWidget* c : radiusRow)
        before.push_back(c->geometry());
    const QRect compareInWindow = w->BntPreview()->geometry();
    QTest::mouseClick(w->BntFullScreen(), Qt::LeftButton);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 20000));
    // The window's own rows sit on the panel, the radius row under the amount row, both above
    // the compare button and lined up with it as in the window.
    const QRect compare = f->CompareButton()->geometry();
    for (QWidget* c : {amountRow[0], amountRow[1], amountRow[2], radiusRow[0], radiusRow[1]}) {
        ASSERT_TRUE(f->Panel()->isAncestorOf(c));
        EXPECT_TRUE(c->isVisible());
        EXPECT_GE(c->y(), 0);
        EXPECT_LT(c->geometry().bottom(), compare.top());
    }
    EXPECT_EQ(w->ASlider()->x() - compare.left(), before[0].x() - compareInWindow.x());
    EXPECT_EQ(w->AEdit()->x() - compare.left(), before[1].x() - compareInWindow.x());
    EXPECT_EQ(w->RSlider()->y() - w->ASlider()->y(), before[3].y() - before[0].y());
    auto sharpened = [&picture](int32_t amount, double radius) {
        auto source = BitmapOf(picture);
        auto b = BitmapOf(picture);
        SharpBlurRect(1, amount, radius, *source, *b, 0, 0, 59, 39);
        return b;
    };
    auto refiltered = [w] {
        return QTest::qWaitFor(
            [w] { return w->FullResultKey() == w->Key() && !w->RenderPending(); }, 20000);
    };
    // Typing a number in the panel's edit: its digits are the value, not zoom keys, and the
    // whole picture is filtered again.
    QLineEdit* edit = w->AEdit()->Edit();
    const double zoom = f->FullZoom();
    const QString zoomText = f->ZoomLabel()->text();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("25"));
    for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus, Qt::Key_PageDown, Qt::Key_Space})
        QTest::keyClick(edit, key);
    EXPECT_EQ(w->Amount(), 25);
    EXPECT_EQ(f->FullZoom(), zoom);
    EXPECT_EQ(f->ZoomLabel()->text(), zoomText);
    ASSERT_TRUE(refiltered());
    EXPECT_TRUE(Equal(*f->View()->IEBitmap(), *sharpened(25, 2.0)));
    // The X buttons on the panel reset the radius, then the amount, each refiltering.
    ASSERT_TRUE(w->RReset()->isVisible());
    QTest::mouseClick(w->RReset(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w->Radius(), 1.0);
    ASSERT_TRUE(refiltered());
    EXPECT_TRUE(Equal(*f->View()->IEBitmap(), *sharpened(25, 1.0)));
    QTest::mouseClick(w->AReset(), Qt::LeftButton);
    EXPECT_EQ(w->Amount(), 0);
    EXPECT_FALSE(w->AReset()->isVisible());
    ASSERT_TRUE(refiltered());
    EXPECT_TRUE(SamePixels(*f->View()->IEBitmap(), picture));
    // While the picture is being filtered a mouse move leaves the bar up.
    f->ShowProgress(30);
    QTest::mouseMove(f->View()->viewport(), QPoint(40, 40));
    QTest::mouseMove(f->View()->viewport(), QPoint(60, 50));
    EXPECT_TRUE(f->Bar()->isVisible());
    EXPECT_EQ(f->Bar()->value(), 30);
    f->ShowProgress(-1);
    // Closed: the rows are back in the window, in their places.
    QTest::keyClick(f->View(), Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->RenderPending(); }, 20000));
    QApplication::processEvents();
    for (QWidget* c : {amountRow[0], amountRow[1], radiusRow[0], radiusRow[1], radiusRow[2]})
        EXPECT_EQ(c->parentWidget(), w);
    EXPECT_EQ(w->AReset()->parentWidget(), w);
    EXPECT_EQ(w->ASlider()->geometry(), before[0]);
    EXPECT_EQ(w->AEdit()->geometry(), before[1]);
    EXPECT_EQ(w->RSlider()->geometry(), before[3]);
    EXPECT_EQ(w->REdit()->geometry(), before[4]);
    EXPECT_TRUE(w->AEdit()->isVisible());
    EXPECT_TRUE(w->REdit()->isVisible());
    // Still working there: a typed amount previews again.
    TypeAmount(*w, QStringLiteral("10"));
    EXPECT_EQ(w->Amount(), 10);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
}

TEST_F(SharpBlurWindow, TheWindowsTakeTheThemesColoursAndFitANarrowMonitor) {
    ASSERT_TRUE(Colourful(30, 20).save(Pic("c.png")));
    Start(Pic("c.png"));
    struct TCase {
        int32_t theme;
        TColor preview;
        QColor window;
    };
    // Bright keeps the application's palette; gray and dark colour the window, and the preview's
    // background is the theme's picture background.
    const QColor plain = QApplication::palette().color(QPalette::Window);
    const TCase cases[] = {{1, RGBColor(200, 200, 200), plain},
                           {3, RGBColor(0, 0, 0), QColor(0xDB, 0xDC, 0xDD)},
                           {2, RGBColor(72, 72, 72), QColor(0x30, 0x30, 0x30)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.theme);
        form_->Settings()->SetDark1Skin(c.theme);
        QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
        TSharpBlur* w = Opened();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Imago()->Background(), c.preview);
        EXPECT_EQ(w->palette().color(QPalette::Window), c.window);
        // The test screen is 800 wide: the compact window, which fits on it.
        EXPECT_TRUE(w->Compact());
        EXPECT_LE(w->width(), 800);
        QTest::keyClick(w, Qt::Key_Escape);
        ASSERT_TRUE(WaitForClose<TSharpBlur>());
        QTest::keyClick(&View(), Qt::Key_E, Qt::ControlModifier);
        TEnhanceColors* e = WaitForWindow<TEnhanceColors>();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->palette().color(QPalette::Window), c.window);
        // On a narrow monitor the colours page drops its tip and shortens its sliders.
        EXPECT_FALSE(e->TipLabel()->isVisible());
        EXPECT_EQ(e->BSlider()->minimumWidth(), 95);
        QTest::keyClick(e, Qt::Key_Escape);
        ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    }
    // The lighting page puts "Keep Settings", the compare button, OK and Cancel in a row below.
    QTest::keyClick(&View(), Qt::Key_T, Qt::ControlModifier);
    TEnhanceColors* l = WaitForWindow<TEnhanceColors>();
    ASSERT_NE(l, nullptr);
    for (QWidget* w : {static_cast<QWidget*>(l->ChkKeepSettings()),
                       static_cast<QWidget*>(l->BntPreview()), static_cast<QWidget*>(l->BntOK())})
        EXPECT_GT(w->y(), l->SSlider()->y() + l->SSlider()->height() / 2);
    EXPECT_EQ(l->BSlider()->width(), 100);
    // Every control where the page's layout puts it, none over another, all inside the panel.
    const TLightingLayout want =
        LightingLayout(l->width(), l->BntPreview()->sizeHint(), l->BntOK()->sizeHint(),
                       l->ChkKeepSettings()->sizeHint());
    EXPECT_EQ(l->BntPreview()->geometry(), want.Compare);
    EXPECT_EQ(l->BntCancel()->geometry(), want.Cancel);
    EXPECT_EQ(l->SSlider()->geometry(), want.Slider[3]);
    EXPECT_EQ(l->BntReset()->geometry(), want.BntReset);
    EXPECT_EQ(l->BSlider()->parentWidget()->height(), 88);
    QTest::keyClick(l, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
}

TEST_F(SharpBlurWindow, OilPaintingFromTheMenuPaintsTheWorkCopyAndStretchesItBack) {
    const QImage small = Colourful(40, 30);
    ASSERT_TRUE(small.save(Pic("a.png")));
    ASSERT_TRUE(Colourful(1300, 260).save(Pic("b.png")));
    Start(Pic("a.png"));
    form_->findChild<QAction*>(QStringLiteral("Menu_Oil"))->trigger();
    TSharpBlur* w = Opened();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Oil Painting"));
    EXPECT_EQ(w->Amount(), 4);
    EXPECT_FALSE(w->ChkSharpen()->isVisible());
    auto expected = BitmapOf(small);
    OilPaint(*expected, 0, 0, 39, 29, 4, 50);
    EXPECT_TRUE(Equal(*w->Imago()->IEBitmap(), *expected));
    QTest::mouseClick(w->BntOK(), Qt::LeftButton);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_TRUE(Equal(*View().IEBitmap(), *expected));
    viewer_->UndoLastEdit();
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), small));

    // A picture over 1200 pixels is painted on a copy of at most 1200 x 1200.
    QTest::keyClick(&View(), Qt::Key_Right);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(View().IEBitmap()->Width(), 1300);
    form_->findChild<QAction*>(QStringLiteral("Menu_Oil"))->trigger();
    w = Opened();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->WorkBitmap()->Width(), 1200);
    EXPECT_EQ(w->WorkBitmap()->Height(), 240);
    // The painting runs on a worker: held there, the window answers and the picture waits.
    test::TWorkerGate gate;
    TBackgroundJob::WorkerTestHook = [&gate] { gate.Hold(); };
    QTest::keyClick(w, Qt::Key_Return);
    TBackgroundJob::WorkerTestHook = {};
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Holding() == 1; }, 20000));
    EXPECT_TRUE(w->Applying());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticked; }, 20000));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), Colourful(1300, 260)));
    gate.Open();
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_EQ(View().IEBitmap()->Width(), 1300);
    EXPECT_EQ(View().IEBitmap()->Height(), 260);
    EXPECT_TRUE(viewer_->CanUndo());
}

TEST_F(SharpBlurWindow, SketchDrawsTheEdgesDarkOnWhiteWithoutAFrame) {
    QImage halves(30, 20, QImage::Format_RGB888);
    halves.fill(Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 15; ++x)
            halves.setPixelColor(x, y, Qt::black);
    ASSERT_TRUE(halves.save(Pic("h.png")));
    Start(Pic("h.png"));
    form_->findChild<QAction*>(QStringLiteral("Menu_Sketch"))->trigger();
    TSharpBlur* w = Opened();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Sketch"));
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    TIEBitmap& image = *View().IEBitmap();
    for (int32_t y : {0, 10, 19}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(image.Row<TRGB>(y)[0].r, 255);  // no frame on the left
        EXPECT_EQ(image.Row<TRGB>(y)[29].r, 255); // nor on the right
        EXPECT_EQ(image.Row<TRGB>(y)[5].r, 255);  // plain black: no edge
        EXPECT_LT(image.Row<TRGB>(y)[14].r, 128); // the line between the halves
    }
}

// An L-shaped selection: its box holds unselected pixels, so a box pasted whole shows.
struct TLSelection {
    QRect box{5, 4, 32, 21}; // (5, 4) .. (36, 24): right and bottom edges are not selected
    void Make(TImagoView& view) const {
        const TIESelectionBase base = view.SelectionBase();
        view.SetSelectionBase(iesbBitmap);
        view.Select(5, 4, 20, 25);
        view.Select(5, 18, 37, 25, 1);
        view.SetSelectionBase(base);
    }
};

// Every pixel of the picture after OK: inside the selection `inside(x, y)`, outside the
// picture's own.
void ExpectOnlySelectionChanged(TImagoView& view, const QImage& picture,
                                const std::function<TRGB(int, int)>& inside) {
    const TIEMask& mask = view.Mask();
    ASSERT_TRUE(mask.IsPointInside(30, 20));
    ASSERT_FALSE(mask.IsPointInside(30, 8)); // in the box, not selected
    int changedInside = 0, wrong = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const TRGB p = view.IEBitmap()->Row<TRGB>(y)[x];
            const QColor c = picture.pixelColor(x, y);
            TRGB want{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
            if (mask.IsPointInside(x, y)) {
                want = inside(x, y);
                changedInside += want.r != c.red() || want.g != c.green() || want.b != c.blue();
            }
            wrong += p.r != want.r || p.g != want.g || p.b != want.b;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(changedInside, 100);
}

TEST_F(AdjustWindows, OkOnASelectionChangesOnlyTheSelectedPixelsInEachWindow) {
    const QImage picture = Colourful(48, 32);
    ASSERT_TRUE(picture.save(Pic("colours.png")));
    Start(Pic("colours.png"));
    const TLSelection selection;
    selection.Make(View());
    ASSERT_TRUE(View().Selected());

    // Colours: the preview is the selection's box; OK brightens the selected pixels only.
    TEnhanceColors* w = OpenColours();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->HasSelection());
    EXPECT_EQ(w->Imago()->IEBitmap()->Width(), selection.box.width());
    EXPECT_EQ(w->Imago()->IEBitmap()->Height(), selection.box.height());
    Type(*w, w->BEdit(), QStringLiteral("60"));
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    const QImage brightened = Brightened(picture, 60);
    ExpectOnlySelectionChanged(View(), picture, [&brightened](int x, int y) {
        const QColor c = brightened.pixelColor(x, y);
        return TRGB{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
    });
    ASSERT_TRUE(viewer_->CanUndo());
    viewer_->UndoLastEdit();
    ASSERT_TRUE(SamePixels(*View().IEBitmap(), picture));
    selection.Make(View());

    // Lighting: the selected pixels take the preview's (the box fits the view unscaled).
    w = OpenColours(Qt::Key_T);
    ASSERT_NE(w, nullptr);
    Type(*w, w->BEdit(), QStringLiteral("80"));
    TIEBitmap preview;
    preview.Assign(w->Imago()->IEBitmap());
    ASSERT_EQ(preview.Width(), selection.box.width());
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
    ExpectOnlySelectionChanged(View(), picture, [&](int x, int y) {
        return preview.Row<TRGB>(y - selection.box.top())[x - selection.box.left()];
    });
    viewer_->UndoLastEdit();
    ASSERT_TRUE(SamePixels(*View().IEBitmap(), picture));
    selection.Make(View());

    // Blur: the box is blurred from the picture's own pixels, merged through the selection.
    QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
    TSharpBlur* b = WaitForWindow<TSharpBlur>();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->HasSelection());
    QTest::mouseClick(b->ChkBlur(), Qt::LeftButton);
    b->AEdit()->SetValue(30);
    ASSERT_TRUE(
        QTest::qWaitFor([b] { return b->RendersDone() > 0 && !b->RenderPending(); }, 20000));
    // Unselected pixels of the box are shown silver in the preview.
    EXPECT_EQ(b->Imago()->IEBitmap()->Width(), selection.box.width());
    QTest::mousePress(b->Imago(), Qt::LeftButton, {}, QPoint(10, 10));
    const TRGB silver = b->Imago()->IEBitmap()->Row<TRGB>(8 - 4)[30 - 5];
    QTest::mouseRelease(b->Imago(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(silver.r, 192);
    EXPECT_EQ(silver.g, 192);
    QTest::keyClick(b, Qt::Key_Return);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    auto box = BitmapOf(picture.copy(selection.box));
    GaussianBlurRect(*box, 0, 0, box->Width() - 1, box->Height() - 1, nullptr, {},
                     BlurRadiusOfAmount(30));
    ExpectOnlySelectionChanged(View(), picture, [&](int x, int y) {
        return box->Row<TRGB>(y - selection.box.top())[x - selection.box.left()];
    });
    viewer_->UndoLastEdit();
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
}

TEST(SharpBlurScales, RadiusAndAmountMappings) {
    const struct {
        int32_t position;
        double radius;
    } radii[] = {{10, 0.1}, {100, 1.0}, {101, 1.1}, {590, 50.0}};
    for (const auto& r : radii) {
        EXPECT_DOUBLE_EQ(RadiusFromSlider(r.position), r.radius) << r.position;
        EXPECT_EQ(SliderFromRadius(r.radius), r.position) << r.radius;
    }
    EXPECT_NEAR(BlurRadiusOfAmount(0), 0.3, 1e-12);
    EXPECT_NEAR(BlurRadiusOfAmount(50), 7.95, 1e-12);
    EXPECT_NEAR(BlurRadiusOfAmount(100), 20.6, 1e-12);
    EXPECT_DOUBLE_EQ(SketchGammaOfAmount(1), 0.5);
    EXPECT_DOUBLE_EQ(SketchGammaOfAmount(10), 0.05);
    EXPECT_DOUBLE_EQ(SketchGammaOfAmount(0), 0.5);
}

TEST(LightingMasks, HighlightLevelCurveAndMasksOfPlainPictures) {
    // Table: plain grey -> highlight level, K (the curve at 153) and every mask value.
    const struct {
        uint8_t grey;
        int32_t level, k, mask;
    } cases[] = {{255, 255, 84, 0}, {0, 1, 127, 255}, {102, 103, 110, 110}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.grey));
        TIEBitmap image(1200, 300, ie24RGB);
        image.Fill(IEFillValueOf(image, RGBColor(c.grey, c.grey, c.grey)));
        EXPECT_EQ(FindHighlightLevel(image, 0.05), c.level);
        const auto curve = BuildShadowCurve(c.level);
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[153], c.k);
        EXPECT_EQ(curve[255], 255);
        TIEBitmap broad, fine;
        BuildLightingMasks(image, broad, fine);
        for (TIEBitmap* m : {&broad, &fine}) {
            ASSERT_EQ(m->PixelFormat(), ie8g);
            ASSERT_EQ(m->Width(), 1200);
            ASSERT_EQ(m->Height(), 300);
            for (int32_t y : {0, 150, 299})
                for (int32_t x : {0, 600, 1199})
                    EXPECT_EQ(m->Row<uint8_t>(y)[x], c.mask) << x << "," << y;
        }
    }
    // The brightest 5 %: 6 of 100 pixels at 250 exceed it, so the level lies below them.
    TIEBitmap mixed(10, 10, ie24RGB);
    mixed.Fill(IEFillValueOf(mixed, RGBColor(100, 100, 100)));
    for (int32_t x = 0; x < 6; ++x)
        mixed.Row<TRGB>(0)[x] = TRGB{250, 250, 250};
    EXPECT_EQ(FindHighlightLevel(mixed, 0.05), 251);
    for (int32_t x = 0; x < 5; ++x)
        mixed.Row<TRGB>(9)[x] = TRGB{0, 0, 0};
    mixed.Row<TRGB>(0)[5] = TRGB{100, 100, 100};
    EXPECT_EQ(FindHighlightLevel(mixed, 0.05), 101);
}

namespace touch {

QPointingDevice* TouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// Two fingers about a point, from `from` to `to` pixels apart in steps of 10 pixels. The pinch
// counts from the first step's distance.
void Pinch(QWidget* port, QPoint centre, int from, int to) {
    QTest::touchEvent(port, TouchScreen())
        .press(0, centre - QPoint(from / 2, 0))
        .press(1, centre + QPoint(from / 2, 0));
    const int step = to > from ? 10 : -10;
    for (int d = from + step; step > 0 ? d <= to : d >= to; d += step)
        QTest::touchEvent(port, TouchScreen())
            .move(0, centre - QPoint(d / 2, 0))
            .move(1, centre + QPoint(d / 2, 0));
    QTest::touchEvent(port, TouchScreen())
        .release(0, centre - QPoint(to / 2, 0))
        .release(1, centre + QPoint(to / 2, 0));
}

// The clock the fingers of these tests are timed by: it moves only as a gesture says, so that
// a rest, a flick or a double tap is the same on a loaded machine.
TTouchClock& Clock() {
    static TTouchClock clock(1000000);
    return clock;
}

// Times the view's touch by that clock, and gives its gestures.
QList<TViewTouch*> TimeByTestClock(QWidget* port) {
    const QList<TViewTouch*> touches = port->parentWidget()->findChildren<TViewTouch*>();
    for (TViewTouch* t : touches)
        t->SetClock(Clock());
    return touches;
}

// One finger from one point to another in steps of about 10 pixels, `stepMs` apart; it rests
// before lifting unless `flick`, which lifts it while it moves (the picture then glides on, as
// the clock is moved on).
void Drag(QWidget* port, QPoint from, QPoint to, int stepMs = 0, bool flick = false) {
    const QList<TViewTouch*> touches = TimeByTestClock(port);
    QTest::touchEvent(port, TouchScreen()).press(0, from);
    const QPoint d = to - from;
    const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 10);
    for (int i = 1; i <= n; ++i) {
        Clock().Advance(stepMs);
        QTest::touchEvent(port, TouchScreen()).move(0, from + d * i / n);
    }
    if (!flick)
        Clock().Advance(TViewTouch::kGlideRestMs);
    QTest::touchEvent(port, TouchScreen()).release(0, to);
    // A finger that came to rest lifts without a glide.
    for (TViewTouch* t : touches)
        EXPECT_TRUE(flick || !t->Gliding()) << "a finger at rest lifted into a glide";
}

// Two taps at once by the clock.
void DoubleTap(QWidget* port, QPoint at) {
    TimeByTestClock(port);
    for (int i = 0; i < 2; ++i) {
        QTest::touchEvent(port, TouchScreen()).press(0, at);
        QTest::touchEvent(port, TouchScreen()).release(0, at);
    }
}

QPoint PicturePoint(TImagoView& v, QPoint at) {
    return QPoint(v.ScreenToBitmapX(at.x()), v.ScreenToBitmapY(at.y()));
}

} // namespace touch

// The sharpen preview, its pixels checked away from the rendered part's edges.
bool SharpenedInside(TSharpBlur& w, TIEBitmap& expected) {
    const QRect r = w.RenderedRect().adjusted(12, 12, -12, -12);
    TIEBitmap& shown = *w.Imago()->IEBitmap();
    for (int y = r.top(); y <= r.bottom(); y += 7)
        for (int x = r.left(); x <= r.right(); x += 7) {
            const TRGB a = shown.Row<TRGB>(y)[x], b = expected.Row<TRGB>(y)[x];
            if (a.r != b.r || a.g != b.g || a.b != b.b)
                return false;
        }
    return !r.isEmpty();
}

TEST_F(SharpBlurWindow, TouchScrollsZoomsAndOpensAndClosesTheFullScreenPreview) {
    const QImage picture = Colourful(1200, 900);
    ASSERT_TRUE(picture.save(Pic("c.png")));
    Start(Pic("c.png"), [](TProgramSettings& s) {
        s.SetLastSharpFun(0);
        s.SetLastSharpBlur(60);
    });
    QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
    TSharpBlur* w = Opened();
    ASSERT_NE(w, nullptr);
    auto source = BitmapOf(picture);
    auto expected = BitmapOf(picture);
    SharpBlurRect(0, 60, 1.0, *source, *expected, 0, 0, 1199, 899);
    TImagoView& v = *w->Imago();
    QWidget* port = v.viewport();
    const int32_t vx = v.ViewX(), vy = v.ViewY();

    // One finger: the picture follows it, and the part that came into view is sharpened.
    int32_t done = w->RendersDone();
    touch::Drag(port, QPoint(300, 300), QPoint(180, 240));
    EXPECT_EQ(v.ViewX(), vx + 120);
    EXPECT_EQ(v.ViewY(), vy + 60);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->RendersDone() > done && !w->RenderPending(); }, 20000));
    EXPECT_EQ(w->RenderedRect().left(), v.ScreenToBitmapX(0) - 10);
    EXPECT_TRUE(SharpenedInside(*w, *expected));
    // Flicked: the picture glides on past the finger's travel, slows down and stops.
    const int32_t beforeFlick = v.ViewX();
    touch::Drag(port, QPoint(240, 300), QPoint(300, 300), 8, true);
    const auto* glide = v.findChild<TViewTouch*>();
    ASSERT_NE(glide, nullptr);
    ASSERT_TRUE(glide->Gliding());
    for (int tick = 0; tick < 1000 && glide->Gliding(); ++tick)
        touch::Clock().Advance(TTouchGlide::kTickMs);
    ASSERT_FALSE(glide->Gliding());
    EXPECT_LT(v.ViewX(), beforeFlick - 60 - 20);
    const int32_t rested = v.ViewX();
    touch::Clock().Advance(1000);
    EXPECT_EQ(v.ViewX(), rested);

    // Two fingers spread from 110 to 300 pixels apart zoom by 300 / 110 about their centre.
    const QPoint centre(150, 200);
    const QPoint under = touch::PicturePoint(v, centre);
    done = w->RendersDone();
    touch::Pinch(port, centre, 100, 300);
    EXPECT_NEAR(v.Zoom(), 100.0 * 300 / 110, 0.01);
    EXPECT_EQ(w->ZoomTxt()->text(), QStringLiteral("273%"));
    EXPECT_LE(std::abs(v.BitmapToScreenX(under.x()) - centre.x()), 3);
    EXPECT_LE(std::abs(v.BitmapToScreenY(under.y()) - centre.y()), 3);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w->RendersDone() > done && !w->RenderPending(); }, 20000));
    EXPECT_TRUE(SharpenedInside(*w, *expected));
    // Pinched together, the zoom stops at 100 %.
    touch::Pinch(port, centre, 300, 60);
    EXPECT_EQ(v.Zoom(), 100);

    // A double tap opens the full-screen preview (at the preview's zoom), another closes it.
    touch::DoubleTap(port, centre);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 20000));
    EXPECT_EQ(f->FullZoom(), 100);
    TImagoView& fv = *f->View();
    QWidget* fport = fv.viewport();
    // Pinched together: the picture fitted to the screen.
    touch::Pinch(fport, fv.rect().center(), 300, 100);
    ASSERT_EQ(f->FullZoom(), 0);
    EXPECT_LT(fv.IEBitmap()->Width(), 1200);
    // Spread again: the whole picture at the fitted zoom times the spread, the point under the
    // fingers kept.
    const double fitted = fv.IEBitmap()->Width() * 100.0 / 1200;
    const QPoint at = fv.rect().center() - QPoint(100, 50);
    const QPoint reducedUnder = touch::PicturePoint(fv, at);
    touch::Pinch(fport, at, 100, 300);
    const double zoom = fitted * 300 / 110;
    ASSERT_GE(zoom, 100);
    EXPECT_NEAR(f->FullZoom(), zoom, 0.01);
    EXPECT_EQ(fv.IEBitmap(), w->FullResult());
    const double s = 1200.0 / std::round(1200 * fitted / 100);
    EXPECT_NEAR(fv.ScreenToBitmapX(at.x()), reducedUnder.x() * s, 4);
    EXPECT_NEAR(fv.ScreenToBitmapY(at.y()), reducedUnder.y() * s, 4);
    // One finger scrolls the zoomed picture.
    const int32_t fx = fv.ViewX(), fy = fv.ViewY();
    touch::Drag(fport, QPoint(400, 300), QPoint(350, 330));
    EXPECT_EQ(fv.ViewX(), fx + 50);
    EXPECT_EQ(fv.ViewY(), fy - 30);
    const QPoint middle = touch::PicturePoint(fv, QPoint(fv.width() / 2, fv.height() / 2));
    touch::DoubleTap(fport, QPoint(20, 20));
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    // The preview takes the full screen's zoom about the same point.
    EXPECT_NEAR(v.Zoom(), zoom, 0.01);
    EXPECT_LE(std::abs(v.ScreenToBitmapX(v.width() / 2) - middle.x()), 2);
    EXPECT_LE(std::abs(v.ScreenToBitmapY(v.height() / 2) - middle.y()), 2);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
    EXPECT_TRUE(SamePixels(*View().IEBitmap(), picture));
}

TEST_F(AdjustWindows, TouchZoomsFromBestFitToActualSizeAndScrollsThere) {
    const QImage picture = Colourful(1400, 1000);
    ASSERT_TRUE(picture.save(Pic("big.png")));
    Start(Pic("big.png"));
    TEnhanceColors* w = OpenColours();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::BestFit);
    TImagoView& v = *w->Imago();
    QWidget* port = v.viewport();
    const double fitted = v.IEBitmap()->Width() * 100.0 / 1400;
    ASSERT_LT(fitted * 150 / 110, 100); // this spread stays fitted...
    touch::Pinch(port, v.rect().center(), 100, 150);
    EXPECT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::BestFit);
    // ...and a wider one reaches actual size at the fitted zoom times the spread, with the
    // picture's point under the fingers kept there.
    const QPoint at = v.rect().center() + QPoint(60, -40);
    const QPoint fitUnder = touch::PicturePoint(v, at);
    const double s = 1400.0 / v.IEBitmap()->Width();
    touch::Pinch(port, at, 40, 440);
    const double zoom = fitted * 440 / 50;
    ASSERT_GE(zoom, 100);
    EXPECT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::ActualSize);
    EXPECT_NEAR(v.Zoom(), zoom, 0.01);
    EXPECT_EQ(w->ZoomLabel()->text(), QString::number(std::lround(zoom)) + QLatin1Char('%'));
    EXPECT_NEAR(v.ScreenToBitmapX(at.x()), fitUnder.x() * s, 4);
    EXPECT_NEAR(v.ScreenToBitmapY(at.y()), fitUnder.y() * s, 4);
    EXPECT_EQ(v.Cursor(), 1225); // the open hand over a picture larger than the view
    // One finger scrolls at actual size.
    const int32_t vx = v.ViewX(), vy = v.ViewY();
    touch::Drag(port, QPoint(200, 200), QPoint(260, 170));
    EXPECT_EQ(v.ViewX(), vx - 60);
    EXPECT_EQ(v.ViewY(), vy + 30);
    // Pinched below 100 %: best fit again.
    touch::Pinch(port, v.rect().center(), 440, 40);
    EXPECT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::BestFit);
    EXPECT_EQ(v.Cursor(), 0);
    // The wheel over the preview's drawing area zooms in: actual size.
    QWheelEvent up(v.rect().center(), port->mapToGlobal(v.rect().center()), QPoint(),
                   QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &up);
    EXPECT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::ActualSize);
    QTest::keyClick(&v, Qt::Key_B);
    // Side by side, touch changes nothing.
    QTest::mouseClick(w->BntSideBySide(), Qt::LeftButton);
    ASSERT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::SideBySide);
    const double sideZoom = w->Imago()->Zoom();
    touch::Pinch(w->Imago()->viewport(), w->Imago()->rect().center(), 40, 440);
    EXPECT_EQ(w->ViewMode(), TEnhanceColors::TViewMode::SideBySide);
    EXPECT_EQ(w->Imago()->Zoom(), sideZoom);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TEnhanceColors>());
}

TEST_F(SharpBlurWindow, TheFullScreenPreviewOpensAtThePreviewsZoomAndGivesItsOwnBack) {
    const QImage picture = Colourful(1000, 700);
    TSharpBlur* w = OpenedOn(picture, [](TProgramSettings& s) { s.SetLastSharpBlur(30); });
    ASSERT_NE(w, nullptr);
    TImagoView& v = *w->Imago();
    QTest::keyClick(&v, Qt::Key_3);
    ASSERT_EQ(v.Zoom(), 300);
    const QPoint middle(v.ScreenToBitmapX(v.width() / 2), v.ScreenToBitmapY(v.height() / 2));
    QTest::mouseClick(w->BntFullScreen(), Qt::LeftButton);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    TImagoView& fv = *f->View();
    // At 300 % about the same point, showing the unfiltered picture until the result is there.
    EXPECT_EQ(f->FullZoom(), 300);
    EXPECT_EQ(f->ZoomLabel()->text(), QStringLiteral("300%"));
    EXPECT_LE(std::abs(fv.ScreenToBitmapX(fv.width() / 2) - middle.x()), 1);
    EXPECT_LE(std::abs(fv.ScreenToBitmapY(fv.height() / 2) - middle.y()), 1);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 20000));
    EXPECT_EQ(fv.IEBitmap(), w->FullResult());
    EXPECT_EQ(f->FullZoom(), 300);
    // Closed at 500 %: the preview takes 500 % about the full screen's middle.
    QTest::keyClick(&fv, Qt::Key_5);
    const QPoint fsMiddle(fv.ScreenToBitmapX(fv.width() / 2), fv.ScreenToBitmapY(fv.height() / 2));
    QTest::keyClick(&fv, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    EXPECT_EQ(v.Zoom(), 500);
    EXPECT_EQ(w->ZoomTxt()->text(), QStringLiteral("500%"));
    EXPECT_LE(std::abs(v.ScreenToBitmapX(v.width() / 2) - fsMiddle.x()), 1);
    EXPECT_LE(std::abs(v.ScreenToBitmapY(v.height() / 2) - fsMiddle.y()), 1);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());

    // Oil painting keeps the zoom of its last full-screen preview; a press there compares
    // nothing (the picture shown stays the painted one).
    form_->findChild<QAction*>(QStringLiteral("Menu_Oil"))->trigger();
    w = Opened();
    ASSERT_NE(w, nullptr);
    for (const double expected : {0.0, 200.0}) {
        SCOPED_TRACE(expected);
        QTest::mouseClick(w->BntFullScreen(), Qt::LeftButton);
        f = WaitForWindow<TFullScreenPreview>();
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 60000));
        EXPECT_EQ(f->FullZoom(), expected);
        QWidget* port = f->View()->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(30, 30));
        EXPECT_FALSE(f->ShowingOriginal());
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(30, 30));
        QTest::keyClick(f->View(), Qt::Key_2);
        QTest::keyClick(f->View(), Qt::Key_Escape);
        ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    }
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
}

TEST_F(SharpBlurWindow, TheNavigatorsFrameIsDraggedAtItsSizeAndThePreviewFollows) {
    const QImage picture = Colourful(1500, 1000);
    TSharpBlur* w = OpenedOn(picture, [](TProgramSettings& s) { s.SetLastSharpBlur(0); });
    ASSERT_NE(w, nullptr);
    TImagoView& v = *w->Imago();
    TImagoView& nav = *w->NavImago();
    QWidget* port = nav.viewport();
    const double scale = 1500.0 / nav.IEBitmap()->Width();
    auto frame = [&nav] {
        return QRect(QPoint(nav.GetSelectionLeft(), nav.GetSelectionTop()),
                     QPoint(nav.GetSelectionRight(), nav.GetSelectionBottom()));
    };
    const QRect start = frame();
    ASSERT_GT(start.width(), 10);
    // The frame shows where the preview looks.
    EXPECT_NEAR(start.left() * scale, v.ViewX(), scale + 1);
    // It has no grips: it can be moved, not resized.
    const QPoint corner(nav.BitmapToScreenX(start.right() + 1),
                        nav.BitmapToScreenY(start.bottom() + 1));
    EXPECT_EQ(nav.GetGripAt(corner.x(), corner.y()), 0);
    // Dragged by the mouse from inside: it keeps its size, the preview follows its corner.
    const QPoint grab(nav.BitmapToScreenX(start.center().x()),
                      nav.BitmapToScreenY(start.center().y()));
    QTest::mousePress(port, Qt::LeftButton, {}, grab);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(port, grab + QPoint(-10 * i, 5 * i));
    QTest::mouseRelease(port, Qt::LeftButton, {}, grab + QPoint(-40, 20));
    QApplication::processEvents();
    const QRect moved = frame();
    EXPECT_EQ(moved.size(), start.size());
    EXPECT_EQ(moved.topLeft(), start.topLeft() + QPoint(-40, 20));
    EXPECT_NEAR(v.ViewX(), moved.left() * scale, 1);
    EXPECT_NEAR(v.ViewY(), moved.top() * 1000.0 / nav.IEBitmap()->Height(), 1);
    // A press outside puts the frame, at its size, centred there.
    const QPoint outside(nav.BitmapToScreenX(20 + start.width() / 2),
                         nav.BitmapToScreenY(15 + start.height() / 2));
    QTest::mouseClick(port, Qt::LeftButton, {}, outside);
    QApplication::processEvents();
    EXPECT_LE(std::abs(frame().left() - 20), 1);
    EXPECT_LE(std::abs(frame().top() - 15), 1);
    EXPECT_LE(std::abs(frame().width() - start.width()), 1);
    EXPECT_NEAR(v.ViewX(), frame().left() * scale, 1);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
}

TEST(LightingPageLayout, ThePanelsFiguresAtEachWidth) {
    const QSize compare(200, 24), button(75, 24), keep(105, 20);
    struct TCase {
        int32_t width, height, compareLeft, sliderWidth;
        bool bottomRow;
    };
    const TCase cases[] = {{1400, 64, 820, 150, false}, {1125, 64, 820, 150, false},
                           {1124, 64, 720, 100, false}, {1012, 64, 720, 100, false},
                           {1011, 88, -1, 100, true},   {800, 88, -1, 100, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.width);
        const TLightingLayout l = LightingLayout(c.width, compare, button, keep);
        EXPECT_EQ(l.PanelHeight, c.height);
        EXPECT_EQ(l.Slider[0].width(), c.sliderWidth);
        // Shadows over highlights, contrast over saturation, level with each other.
        EXPECT_EQ(l.Slider[0].left(), l.Slider[1].left());
        EXPECT_EQ(l.Slider[2].left(), l.Slider[3].left());
        EXPECT_EQ(l.Slider[0].top(), l.Slider[2].top());
        EXPECT_GT(l.Slider[1].top(), l.Slider[0].bottom());
        // The view-mode buttons 10 right of the second column, 28 apart, Reset (80 wide) under.
        EXPECT_EQ(l.Modes[0].left(), l.Reset[3].right() + 1 + 10);
        EXPECT_EQ(l.Modes[1].left() - l.Modes[0].left(), 28);
        EXPECT_EQ(l.Modes[2].left() - l.Modes[1].left(), 28);
        EXPECT_EQ(l.BntReset.width(), 80);
        EXPECT_EQ(l.BntReset.left(), l.Modes[0].left());
        EXPECT_GT(l.BntReset.top(), l.Modes[0].bottom());
        EXPECT_EQ(l.OK.top(), l.Cancel.top());
        EXPECT_EQ(l.Cancel.left() - l.OK.right() - 1, 10);
        if (c.bottomRow) {
            EXPECT_EQ(l.Keep.left(), 5);
            EXPECT_EQ(l.Compare.left(), l.Keep.right() + 1 + 10);
            EXPECT_EQ(l.Cancel.left(), l.BntReset.left());
            EXPECT_GT(l.Compare.top(), l.Slider[3].bottom());
            EXPECT_EQ(l.OK.top(), l.Compare.top());
        } else {
            EXPECT_EQ(l.Compare.topLeft(), QPoint(c.compareLeft, 6));
            EXPECT_EQ(l.Cancel.top(), l.Compare.bottom() + 1 + 5);
            EXPECT_EQ(l.Cancel.right(), l.Compare.right());
            EXPECT_EQ(l.Keep.left(), l.Compare.left());
            EXPECT_EQ(l.Keep.center().y(), l.OK.center().y());
        }
        // Nothing overlaps, and everything lies inside the panel.
        std::vector<QRect> all = {l.ZoomLabel, l.BntReset, l.Compare, l.OK, l.Cancel, l.Keep};
        for (size_t i = 0; i < 4; ++i)
            all.insert(all.end(), {l.Label[i], l.Slider[i], l.Edit[i], l.Reset[i]});
        all.insert(all.end(), l.Modes.begin(), l.Modes.end());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(QRect(0, 0, c.width, c.height).contains(all[i])) << i;
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(all[i].intersects(all[j])) << i << " " << j;
        }
    }
}

// The views' own mouse and wheel, as they arrive on their drawing areas: a press on the preview
// shows the unfiltered picture until the release, the wheel zooms the preview, and a double
// click opens the full-screen preview.
TEST_F(SharpBlurWindow, ThePreviewsOwnMouseAndWheelReachTheWindow) {
    const QImage picture = Colourful(900, 700);
    ASSERT_TRUE(picture.save(Pic("c.png")));
    Start(Pic("c.png"), [](TProgramSettings& s) {
        s.SetLastSharpFun(2);
        s.SetLastSharpBlur(40);
    });
    QTest::keyClick(&View(), Qt::Key_U, Qt::ControlModifier);
    TSharpBlur* w = Opened();
    ASSERT_NE(w, nullptr);
    QWidget* port = w->Imago()->viewport();
    const QPoint at = port->rect().center();
    ASSERT_FALSE(SamePixels(*w->Imago()->IEBitmap(), picture));
    QTest::mousePress(port, Qt::LeftButton, {}, at);
    EXPECT_TRUE(SamePixels(*w->Imago()->IEBitmap(), picture));
    QTest::mouseRelease(port, Qt::LeftButton, {}, at);
    EXPECT_FALSE(SamePixels(*w->Imago()->IEBitmap(), picture));
    const auto wheel = [&](int delta) {
        QWheelEvent e(at, port->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(port, &e);
    };
    wheel(120);
    EXPECT_EQ(w->Imago()->Zoom(), 200);
    wheel(-120);
    EXPECT_EQ(w->Imago()->Zoom(), 100);
    QTest::mouseDClick(port, Qt::LeftButton, {}, at);
    TFullScreenPreview* f = WaitForWindow<TFullScreenPreview>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->FullResult() && !w->RenderPending(); }, 20000));
    QTest::mouseDClick(f->View()->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(WaitForClose<TFullScreenPreview>());
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(WaitForClose<TSharpBlur>());
}

} // namespace
} // namespace orbipix
