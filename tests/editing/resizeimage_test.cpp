#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "editing/resize/resizeimage.h"
#include "editingtest.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/processing/resamplebitmap.h"

namespace orbipix {
namespace {

struct ResizeFixture {
    explicit ResizeFixture(int w, int h) : settings(test::DefaultSettings()) {
        test::FillPlaces(*view.IEBitmap(), w, h);
        view.Update();
        view.GetIO()->IOParams().SetDpi(300);
        view.GetProc()->AutoUndo = true;
        view.GetProc()->SetUndoLimit(10);
        TResizeOpener opener;
        opener.View = &view;
        opener.Settings = settings.get();
        opener.ScreenSize = QSize(1920, 1080);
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
        ASSERT_FALSE(w.isVisible());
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
    QTest::keyClick(&w, Qt::Key_Return);
    answer.stop();
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(f.view.IEBitmap()->Width(), 2010);
    EXPECT_EQ(f.view.IEBitmap()->Height(), 1340);
    EXPECT_FALSE(w.isVisible());
}

} // namespace
} // namespace orbipix
