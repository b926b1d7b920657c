#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "editing/paperratio/paperratiosettings.h"
#include "editing/resize/resizeimage.h"
#include "editingtest.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/processing/resamplebitmap.h"
#include "support/childprocess.h"
#include "ui/controls/mybuttons.h"

namespace orbipix {
namespace {

struct ResizeFixture {
    explicit ResizeFixture(int w, int h, QRect monitor = {}, TWindowTheme theme = {})
        : settings(test::DefaultSettings()) {
        test::FillPlaces(*view.IEBitmap(), w, h);
        view.Update();
        view.GetIO()->IOParams().SetDpi(300);
        view.GetProc()->AutoUndo = true;
        view.GetProc()->SetUndoLimit(10);
        TResizeOpener opener;
        opener.View = &view;
        opener.Settings = settings.get();
        opener.ScreenSize = QSize(1920, 1080);
        opener.Monitor = monitor;
        opener.Theme = theme;
        opener.PictureChanged = [this] { ++changes; };
        window = std::make_unique<TResizeImage>(std::move(opener), nullptr);
        window->show();
    }
    // Types a number into a spin edit as the user does.
    void Type(QWidget* edit, const QString& text) {
        edit->setFocus();
        auto* line = edit->findChild<QLineEdit*>();
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    std::unique_ptr<TProgramSettings> settings;
    TImagoView view;
    std::unique_ptr<TResizeImage> window;
    int changes = 0;
};

TEST(ResizeWindow, PresetsPercentAndPrintSizeSpreadToEveryField) {
    ResizeFixture f(400, 300);
    TResizeImage& w = *f.window;
    EXPECT_EQ(w.LBLOriginalSize()->text(), QStringLiteral("400 x 300"));
    EXPECT_EQ(w.PixelWidth()->value(), 400);
    EXPECT_DOUBLE_EQ(w.PercentWidth()->value(), 100);
    // Presets fitted inside with the aspect kept.
    struct Case {
        const char* caption;
        bool keep;
        int width, height;
    };
    const Case cases[] = {{"800 x 600", true, 800, 600},
                          {"1280 x 720", true, 960, 720},
                          {"50%", true, 200, 150},
                          {"1280 x 720", false, 1280, 720},
                          {"Screen Size", true, 1440, 1080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        w.ChkAR()->setChecked(c.keep);
        w.PresetItemClick(QString::fromLatin1(c.caption));
        EXPECT_EQ(w.PixelWidth()->value(), c.width);
        EXPECT_EQ(w.PixelHeight()->value(), c.height);
        EXPECT_EQ(w.LBLNewSize()->text(), QStringLiteral("%1 x %2").arg(c.width).arg(c.height));
    }
    // The preset menu lists the presets; an item runs as its caption.
    w.ChkAR()->setChecked(true);
    for (QAction* a : w.PresetMenu()->actions())
        if (a->text() == QLatin1String("640 x 480"))
            a->trigger();
    EXPECT_EQ(w.PixelWidth()->value(), 640);
    // Typing a width keeps the aspect: percents are whole numbers.
    f.Type(w.PixelWidth(), QStringLiteral("250"));
    EXPECT_EQ(w.PixelHeight()->value(), 188);
    // 62.5 rounds to even.
    EXPECT_DOUBLE_EQ(w.PercentWidth()->value(), 62);
    // Print size at 300 DPI: 2 inch is 600 pixels; cm and mm keep the pixels.
    QTest::mouseClick(w.ChkPrint(), Qt::LeftButton);
    ASSERT_TRUE(w.PrintWidth()->isEnabled());
    f.Type(w.PrintWidth(), QStringLiteral("2"));
    EXPECT_EQ(w.PixelWidth()->value(), 600);
    EXPECT_EQ(w.PixelHeight()->value(), 450);
    w.PrintUnit()->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(w.PrintWidth()->value(), 5.08);
    EXPECT_EQ(w.PixelWidth()->value(), 600);
    w.PrintUnit()->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(w.PrintWidth()->value(), 50.8);
    EXPECT_EQ(w.PixelWidth()->value(), 600);
    // A new DPI keeps the pixels and changes the print size.
    w.PrintUnit()->setCurrentIndex(0);
    w.PrintDPI()->setEditText(QStringLiteral("600"));
    EXPECT_DOUBLE_EQ(w.PrintWidth()->value(), 1);
    EXPECT_EQ(w.PixelWidth()->value(), 600);
}

TEST(ResizeWindow, MatchLongSidesTurnsPresetsToThePicturesOrientation) {
    ResizeFixture f(300, 400);
    TResizeImage& w = *f.window;
    w.ChkAR()->setChecked(false);
    w.PresetItemClick(QStringLiteral("Match Long Sides"));
    EXPECT_TRUE(f.settings->ResizeMatchLong());
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("BntSelectSize")), Qt::LeftButton);
    QAction* turned = nullptr;
    for (QAction* a : w.PresetMenu()->actions())
        if (a->text() == QLatin1String("600 x 800"))
            turned = a;
    ASSERT_NE(turned, nullptr);
    w.PresetMenu()->hide();
    turned->trigger();
    EXPECT_EQ(w.PixelWidth()->value(), 600);
    EXPECT_EQ(w.PixelHeight()->value(), 800);
    w.PresetItemClick(QStringLiteral("Screen Size"));
    EXPECT_EQ(w.PixelWidth()->value(), 1080);
    EXPECT_EQ(w.PixelHeight()->value(), 1920);
}

TEST(ResizeWindow, DpiOfZeroIsRefusedAndUnchangedSizeSetsOnlyTheDpi) {
    ResizeFixture f(40, 30);
    TResizeImage& w = *f.window;
    w.PrintDPI()->setEditText(QStringLiteral("0"));
    QString message;
    test::AnswerNextBox(QStringLiteral("OK"), &message);
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_TRUE(message.contains(QStringLiteral("DPI cannot be zero!")));
    EXPECT_TRUE(w.isVisible());
    w.PrintDPI()->setEditText(QStringLiteral("150"));
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(f.view.GetIO()->IOParams().DpiX, 150);
    EXPECT_EQ(f.view.IEBitmap()->Width(), 40);
    EXPECT_EQ(f.view.GetProc()->UndoCount(), 0);
}

// Every filter the window offers gives the resampler's own result, and undo brings the
// original back.
TEST(ResizeWindow, EveryFilterResamplesLikeTheResamplerAndUndoes) {
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        ResizeFixture f(37, 23);
        TResizeImage& w = *f.window;
        EXPECT_EQ(w.FilterList()->count(), 12);
        w.FilterList()->setCurrentIndex(row);
        w.ChkAR()->setChecked(false);
        f.Type(w.PixelWidth(), QStringLiteral("20"));
        f.Type(w.PixelHeight(), QStringLiteral("31"));
        TIEBitmap original, expected;
        original.Assign(f.view.IEBitmap());
        TIEBitmap source;
        source.Assign(&original);
        expected.Allocate(20, 31, ie24RGB);
        ResampleBitmap(&source, &expected, ResizeFilterOfRow(row));
        QTest::keyClick(&w, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
        EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), expected));
        EXPECT_EQ(f.settings->LastUsedResizeFilter(), row);
        EXPECT_EQ(f.settings->LastUsedFastResizeCaption(), QByteArray("20 x 31"));
        f.view.GetProc()->Undo();
        EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), original));
    }
}

TEST(ResizeWindow, LargePictureResamplesOnAWorkerWhileTheWindowAnswers) {
    ResizeFixture f(3000, 2000);
    TResizeImage& w = *f.window;
    w.FilterList()->setCurrentIndex(7);
    w.PresetItemClick(QStringLiteral("67%"));
    int ticks = 0;
    bool sawProgress = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (w.IsResampling()) {
            ++ticks;
            sawProgress = sawProgress || !w.BntOK()->isEnabled();
        }
    });
    answer.start(10);
    TIEBitmap original;
    original.Assign(f.view.IEBitmap());
    QTest::keyClick(&w, Qt::Key_Return);
    // OK returns at once; the result is handed back later. Meanwhile Esc is answered and
    // refused, and the viewer's picture may change: the worker scales the copy OK took.
    ASSERT_TRUE(w.IsResampling());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    f.view.IEBitmap()->FreeImage(true);
    f.view.IEBitmap()->Allocate(10, 10, ie24RGB);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 60000));
    answer.stop();
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(sawProgress);
    TIEBitmap expected(2010, 1340, ie24RGB);
    ResampleBitmap(&original, &expected, ResizeFilterOfRow(7));
    EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), expected));
    EXPECT_EQ(f.changes, 1);
}

TEST(ResizeWindow, ASizeThatCannotBeHadIsToldAndTheWindowStays) {
    ResizeFixture f(40, 30);
    TResizeImage& w = *f.window;
    w.ChkAR()->setChecked(false);
    f.Type(w.PixelWidth(), QStringLiteral("400"));
    f.Type(w.PixelHeight(), QStringLiteral("300"));
    // Memory for the copy of the picture, none for the new size.
    IEFileFallback = false;
    IEAllowSegments = false;
    IEAllocationTestHooks.maxBlockSize = 100000;
    QString message;
    test::AnswerNextBox(QStringLiteral("OK"), &message);
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 20000));
    IEAllocationTestHooks = TIEAllocationTestHooks{};
    IEAllowSegments = true;
    IEFileFallback = true;
    EXPECT_TRUE(message.contains(QStringLiteral("could not be resized to 400 x 300")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.BntOK()->isEnabled());
    EXPECT_EQ(f.view.IEBitmap()->Width(), 40);
    EXPECT_EQ(f.view.GetProc()->UndoCount(), 0);
    EXPECT_EQ(f.changes, 0);
    // With the memory back the same OK resizes.
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
    EXPECT_EQ(f.view.IEBitmap()->Width(), 400);
    EXPECT_EQ(f.changes, 1);
}

TEST(ResizeWindow, TheWindowClosedWhileItResamplesLeavesThePictureAlone) {
    ResizeFixture f(3000, 2000);
    TResizeImage& w = *f.window;
    w.PresetItemClick(QStringLiteral("67%"));
    TIEBitmap original;
    original.Assign(f.view.IEBitmap());
    QTest::keyClick(&w, Qt::Key_Return);
    ASSERT_TRUE(w.IsResampling());
    // The window goes with the job in flight (its owner closed): the job ends with it.
    f.window.reset();
    EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), original));
    EXPECT_EQ(f.view.GetProc()->UndoCount(), 0);
    EXPECT_EQ(f.changes, 0);
}

#ifdef ORBIPIX_TOOL_PATH
// The tool's spelling of each filter, in the enumeration's order.
const char* const kToolFilterNames[] = {"rfNone",     "rfTriangle",   "rfHermite",  "rfBell",
                                        "rfBSpline",  "rfLanczos3",   "rfMitchell", "rfNearest",
                                        "rfLinear",   "rfLanczos1",   "rfLanczos2", "rfLanczos4",
                                        "rfLanczos5", "rfFastLinear", "rfBilinear", "rfBicubic"};

void WritePam(TIEBitmap& b, const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("P7\nWIDTH %1\nHEIGHT %2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n")
                .arg(b.Width())
                .arg(b.Height())
                .toLatin1());
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const TRGB p = b.Row<TRGB>(y)[x];
            const char rgb[3] = {char(p.r), char(p.g), char(p.b)};
            f.write(rgb, 3);
        }
}

// The tool's RGB_ALPHA output as a 24-bit picture; empty when it cannot be read.
void ReadPam(const QString& path, TIEBitmap& b) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    int32_t w = 0, h = 0;
    for (QByteArray line = f.readLine(); !line.isEmpty() && line != "ENDHDR\n";
         line = f.readLine()) {
        if (line.startsWith("WIDTH "))
            w = line.mid(6).trimmed().toInt();
        else if (line.startsWith("HEIGHT "))
            h = line.mid(7).trimmed().toInt();
    }
    const QByteArray data = f.readAll();
    if (w <= 0 || h <= 0 || data.size() != qsizetype(w) * h * 4)
        return;
    b.Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const char* p = data.constData() + (qsizetype(y) * w + x) * 4;
            TRGB& q = b.Row<TRGB>(y)[x];
            q.r = uint8_t(p[0]);
            q.g = uint8_t(p[1]);
            q.b = uint8_t(p[2]);
        }
}

// Each way of stating the size, with the aspect kept and not, typed and clicked as the user
// does, gives exactly what the command-line resampler gives for that size and filter; undo
// brings the original back.
TEST(ResizeWindow, EveryWayOfStatingTheSizeMatchesTheToolsResample) {
    QTemporaryDir dir;
    struct TCase {
        const char* name;
        TResizeImage::TMode mode;
        bool keep;
        const char* width;  // typed into the mode's width field
        const char* height; // typed into its height field when the aspect is free
        int unit;           // print size: 0 inch, 1 cm, 2 mm
        int filterRow;
        int32_t expectWidth, expectHeight;
    };
    // 37 x 23 at 300 DPI.
    const TCase cases[] = {
        {"pixels kept", TResizeImage::TMode::Pixel, true, "20", nullptr, 0, 7, 20, 12},
        {"pixels free", TResizeImage::TMode::Pixel, false, "20", "31", 0, 2, 20, 31},
        {"percent kept", TResizeImage::TMode::Percent, true, "150", nullptr, 0, 9, 56, 35},
        {"percent free", TResizeImage::TMode::Percent, false, "200", "50", 0, 10, 74, 12},
        {"print inch kept", TResizeImage::TMode::Print, true, "0.1", nullptr, 0, 3, 30, 19},
        {"print mm free", TResizeImage::TMode::Print, false, "1.27", "5.08", 2, 0, 15, 60},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeFixture f(37, 23);
        TResizeImage& w = *f.window;
        w.FilterList()->setCurrentIndex(c.filterRow);
        if (w.ChkAR()->isChecked() != c.keep)
            QTest::mouseClick(w.ChkAR(), Qt::LeftButton, {}, QPoint(5, w.ChkAR()->height() / 2));
        QRadioButton* radio = c.mode == TResizeImage::TMode::Pixel     ? w.ChkPixel()
                              : c.mode == TResizeImage::TMode::Percent ? w.ChkPercent()
                                                                       : w.ChkPrint();
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(5, radio->height() / 2));
        ASSERT_EQ(w.Mode(), c.mode);
        QWidget* widthEdit = c.mode == TResizeImage::TMode::Pixel
                                 ? static_cast<QWidget*>(w.PixelWidth())
                             : c.mode == TResizeImage::TMode::Percent ? w.PercentWidth()
                                                                      : w.PrintWidth();
        QWidget* heightEdit = c.mode == TResizeImage::TMode::Pixel
                                  ? static_cast<QWidget*>(w.PixelHeight())
                              : c.mode == TResizeImage::TMode::Percent ? w.PercentHeight()
                                                                       : w.PrintHeight();
        if (c.mode == TResizeImage::TMode::Print)
            w.PrintUnit()->setCurrentIndex(c.unit);
        f.Type(widthEdit, QString::fromLatin1(c.width));
        if (c.height)
            f.Type(heightEdit, QString::fromLatin1(c.height));
        ASSERT_EQ(w.LBLNewSize()->text(),
                  QStringLiteral("%1 x %2").arg(c.expectWidth).arg(c.expectHeight));

        TIEBitmap original;
        original.Assign(f.view.IEBitmap());
        const QString in = dir.filePath(QStringLiteral("in.pam"));
        const QString out = dir.filePath(QStringLiteral("out.pam"));
        QFile::remove(out);
        WritePam(original, in);
        ASSERT_EQ(
            test::RunChild(QStringLiteral(ORBIPIX_TOOL_PATH),
                           {QStringLiteral("resample"), in, out, QString::number(c.expectWidth),
                            QString::number(c.expectHeight),
                            QString::fromLatin1(kToolFilterNames[ResizeFilterOfRow(c.filterRow)])}),
            0);
        TIEBitmap expected;
        ReadPam(out, expected);
        ASSERT_EQ(expected.Width(), c.expectWidth);

        QTest::mouseClick(w.BntOK(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 20000));
        EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), expected));
        f.view.GetProc()->Undo();
        EXPECT_TRUE(test::SamePixels(*f.view.IEBitmap(), original));
    }
}
#endif

// A click or a finger anywhere on a group selects its mode, also on its disabled edits, and
// puts the caret into its first edit; the other groups' edits are disabled.
TEST(ResizeWindow, AClickOrTapAnywhereOnAGroupSelectsItsMode) {
    ResizeFixture f(400, 300);
    TResizeImage& w = *f.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    static QPointingDevice* finger = QTest::createTouchDevice(); // the test run keeps it
    // The percent width is disabled: the click goes on to its group.
    ASSERT_FALSE(w.PercentWidth()->isEnabled());
    QTest::mouseClick(w.PercentWidth(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(w.Mode(), TResizeImage::TMode::Percent);
    EXPECT_TRUE(w.PercentWidth()->isEnabled());
    EXPECT_FALSE(w.PixelWidth()->isEnabled());
    EXPECT_TRUE(w.PercentWidth()->hasFocus());
    // A tap on the print group's disabled height, through the window as a touch screen sends it.
    const QPoint onHeight = w.PrintHeight()->mapTo(&w, QPoint(5, 5));
    QTest::touchEvent(&w, finger).press(0, onHeight, &w);
    QTest::touchEvent(&w, finger).release(0, onHeight, &w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Mode() == TResizeImage::TMode::Print; }, 2000));
    EXPECT_TRUE(w.PrintUnit()->isEnabled());
    EXPECT_TRUE(w.PrintWidth()->hasFocus());
    // A tap on the pixel group's blank part, right of its radio button.
    QWidget* pixels = w.ModePanel(TResizeImage::TMode::Pixel);
    const QPoint blank =
        pixels->mapTo(&w, QPoint(w.ChkPixel()->geometry().right() + 3, pixels->height() - 3));
    QTest::touchEvent(&w, finger).press(0, blank, &w);
    QTest::touchEvent(&w, finger).release(0, blank, &w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Mode() == TResizeImage::TMode::Pixel; }, 2000));
    EXPECT_FALSE(w.PrintWidth()->isEnabled());
    // The size was not touched by choosing modes.
    EXPECT_EQ(w.LBLNewSize()->text(), QStringLiteral("400 x 300"));
}

// In the gray and dark themes the window, its groups, buttons and captions take the theme's
// colours, and the presets editor it opens does too; the bright theme keeps the application's.
TEST(ResizeWindow, TheThemesColourTheWindowAndItsPresetsEditor) {
    struct TCase {
        const char* name;
        TControlSkin skin;
        QColor window, text;
    };
    const QColor plain = QApplication::palette().color(QPalette::Window);
    const TCase cases[] = {{"bright", csBright, QColor(), QColor()},
                           {"gray", csGray, QColor(0xDB, 0xDC, 0xDD), QColor(0, 0, 0)},
                           {"dark", csDark, QColor(0x30, 0x30, 0x30), QColor(0xE0, 0xE0, 0xE0)}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResizeFixture f(40, 30, {}, TWindowTheme{c.skin, c.window, c.text});
        TResizeImage& w = *f.window;
        const QImage shot = w.grab().toImage();
        const QColor background = c.window.isValid() ? c.window : plain;
        // The window's margin and the blank part of a group.
        EXPECT_EQ(shot.pixelColor(2, 2), background);
        QWidget* group = w.ModePanel(TResizeImage::TMode::Pixel);
        const QPoint blank =
            group->mapTo(&w, QPoint(w.ChkPixel()->geometry().right() + 3, group->height() / 2));
        EXPECT_EQ(shot.pixelColor(blank), background);
        if (c.skin == csBright)
            continue;
        EXPECT_EQ(static_cast<TMyButton*>(w.BntOK())->DarkSkin(), int(c.skin));
        // The disabled percent edit lies on the window's colour; the enabled pixel edit does
        // not.
        const auto inside = [&w](QWidget* edit) {
            return edit->mapTo(&w, QPoint(edit->width() / 2, edit->height() - 4));
        };
        EXPECT_EQ(shot.pixelColor(inside(w.PercentWidth())), background);
        EXPECT_NE(shot.pixelColor(inside(w.PixelWidth())), background);
        // The caption "Pixels", right of the round button, is drawn in the theme's text colour:
        // its strokes are nearer to it than to the background.
        const QRect radio = w.ChkPixel()->geometry().translated(group->pos());
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        int textPixels = 0, otherPixels = 0;
        for (int y = radio.top(); y <= radio.bottom(); ++y)
            for (int x = radio.left() + CheckCaptionLeft(ScreenDPI()); x <= radio.right(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                if (p == background)
                    continue;
                ++(distance(p, c.text) < distance(p, background) ? textPixels : otherPixels);
            }
        EXPECT_GT(textPixels, 10);
        EXPECT_LT(otherPixels, textPixels);
        // A disabled drop-down list (the print unit, while pixels are chosen) writes its text
        // faint, not in the theme's text colour.
        QComboBox* unit = w.PrintUnit();
        ASSERT_FALSE(unit->isEnabled());
        const QRect list(unit->mapTo(&w, QPoint(0, 0)), unit->size());
        int brightPixels = 0;
        for (int y = list.top(); y <= list.bottom(); ++y)
            for (int x = list.left(); x <= list.right(); ++x)
                brightPixels += distance(shot.pixelColor(x, y), c.text) < 40;
        EXPECT_EQ(brightPixels, 0);
        // The presets editor ("More ...") opens in the same colours.
        QColor editorColour;
        QTimer::singleShot(0, [&] {
            QWidget* editor = QApplication::activeModalWidget();
            if (!editor)
                return;
            editorColour = editor->palette().color(QPalette::Window);
            editor->close();
        });
        w.ShowPresetListEditor();
        EXPECT_EQ(editorColour, c.window);
    }
}

// Sizes follow the screen's DPI: the window grows with it, fits a small monitor, is centred on
// the main window's monitor a little above its middle and never pushed off its top-left corner;
// the paper list's column holds its longest entry at every DPI.
TEST(ResizeWindow, SizesFollowTheScreensDpiAndTheWindowStaysOnTheMonitor) {
    struct TCase {
        int32_t dpi;
        QRect monitor;
    };
    const TCase cases[] = {{96, QRect(0, 0, 1920, 1080)},
                           {144, QRect(1920, 0, 1280, 1024)},
                           {144, QRect(0, 0, 800, 600)},
                           {192, QRect(100, 50, 320, 240)}};
    QSize at96;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.dpi);
        SetScreenDPI(c.dpi);
        ResizeFixture f(400, 300, c.monitor);
        TResizeImage& w = *f.window;
        const QSize size = w.frameGeometry().size();
        if (c.dpi == 96)
            at96 = size;
        else
            EXPECT_GT(size.width(), at96.width());
        // A fixed border: the window keeps its size.
        EXPECT_EQ(w.minimumSize(), w.maximumSize());
        const QPoint expect(
            std::max(c.monitor.left(),
                     c.monitor.left() +
                         int(std::nearbyint((c.monitor.width() - size.width()) / 2.0))),
            std::max(c.monitor.top(),
                     c.monitor.top() +
                         int(std::nearbyint((c.monitor.height() - ScaleByDPI(30) - size.height()) /
                                            2.0))));
        EXPECT_EQ(w.frameGeometry().topLeft(), expect);
        if (c.monitor.width() >= 800) {
            EXPECT_TRUE(c.monitor.contains(w.frameGeometry())) << "fits the monitor";
        }

        TPaperRatioSettings editor(*f.settings, false, &w);
        editor.FixedRow1Text = QStringLiteral("Free hand");
        editor.FixedRow2Text = QStringLiteral("Original ratio");
        editor.show();
        QListWidget* list = editor.PSizeList();
        for (int row = 0; row < list->count(); ++row)
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->item(row)->text()),
                      list->viewport()->width())
                << list->item(row)->text().toStdString();
        EXPECT_GE(list->viewport()->width(), ScaleByDPI(150));
        editor.close();
    }
    SetScreenDPI(96);
}

} // namespace
} // namespace orbipix
