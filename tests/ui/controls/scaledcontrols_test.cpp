// Above 96 DPI the standard sliders get their scaled thumbs and the toolbar's buttons their scaled
// item margins, by the helpers' tables and by the pixels they take; the numbered button icons
// are drawn in the theme's text colour.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "controlstest.h"
#include "ui/controls/buttonicons.h"
#include "ui/controls/scaledcontrols.h"
#include "ui/controls/skin.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

// Restores the recorded DPI after each test.
struct ScaledControls : ::testing::Test {
    const int32_t savedDpi = ScreenDPI();
    ~ScaledControls() override {
        SetScreenDPI(savedDpi);
        SetCurrentSkin(TSkin());
    }
};

// The rows of the picture holding a pixel other than the background: how tall the drawing is.
int DrawnRows(const QImage& image, const QColor& background) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) != background) {
                ++rows;
                break;
            }
    return rows;
}

TEST_F(ScaledControls, SlidersGetTheScaledThumbAboveNinetySixDpiAndTheOwnTrackBarsNot) {
    struct TCase {
        int dpi, thumb;
    };
    // ScaleByDPI(18): 22.5 rounds to the even 22.
    for (const TCase c : {TCase{96, 0}, TCase{120, 22}, TCase{144, 27}, TCase{192, 36}}) {
        SCOPED_TRACE(c.dpi);
        SetScreenDPI(c.dpi);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* slider = new QSlider(Qt::Horizontal);
        auto* own = new TTolvexTrackBar(Qt::Horizontal);
        layout->addWidget(slider);
        layout->addWidget(own);
        const QStyle* before = slider->style();
        ScaleTrackBarThumbs(&window);
        EXPECT_EQ(TrackBarThumbLength(slider), c.thumb);
        EXPECT_EQ(TrackBarThumbLength(own), 0);
        if (c.thumb == 0) {
            EXPECT_EQ(slider->style(), before);
            continue;
        }
        // The thumb as the slider draws it: as tall as its scaled length.
        window.resize(300, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_GE(slider->height(), c.thumb);
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = Qt::Horizontal;
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.rect = slider->rect();
        EXPECT_EQ(slider->style()
                      ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
                      .height(),
                  c.thumb);
        const QColor magenta(255, 0, 255);
        const QImage shot = test::Render(*slider, magenta, false);
        // (The style draws the handle a pixel inside its rectangle at either end.)
        EXPECT_EQ(DrawnRows(shot, magenta), c.thumb - 2);
    }
}

TEST_F(ScaledControls, ToolbarButtonsTakeTheKindsScaledMarginsOnce) {
    EXPECT_EQ(MainToolbarMarginStyle(0), 0);
    EXPECT_EQ(MainToolbarMarginStyle(1), 3);
    EXPECT_EQ(MainToolbarMarginStyle(2), 1);
    EXPECT_EQ(MainToolbarMarginStyle(3), 6);
    EXPECT_EQ(MainToolbarMarginStyle(5), 7);
    struct TCase {
        int dpi, kind;
        QSize button; // a 20 x 20 picture, the margins on each side and a pixel of frame
    };
    // At 144 DPI: s(2) = 3, s(4) = 6, s(5) + 1 = 9; at 192 DPI s(1) = 2, s(3) = 6.
    for (const TCase c :
         {TCase{144, 1, {20 + 12 + 2, 20 + 6 + 2}}, TCase{144, 6, {20 + 18 + 2, 20 + 6 + 2}},
          TCase{192, 5, {20 + 12 + 2, 20 + 4 + 2}}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " kind " << c.kind);
        SetScreenDPI(c.dpi);
        QToolBar bar;
        bar.setIconSize(QSize(20, 20));
        QPixmap picture(20, 20);
        picture.fill(Qt::blue);
        bar.addAction(QIcon(picture), QStringLiteral("One"));
        bar.addAction(QIcon(picture), QStringLiteral("Two"));
        ScaleToolbarItemMargins(&bar, c.kind);
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        QList<QToolButton*> buttons;
        for (QToolButton* b : bar.findChildren<QToolButton*>())
            if (b->isVisible())
                buttons.append(b);
        ASSERT_EQ(buttons.size(), 2);
        for (QToolButton* b : buttons)
            EXPECT_EQ(b->size(), c.button);
        // Scaled once: a second call leaves the buttons as they are.
        ScaleToolbarItemMargins(&bar, c.kind);
        EXPECT_EQ(buttons[0]->sizeHint(), c.button);
        // The picture sits inside its margins, by its pixels.
        const QImage shot = test::Render(*buttons[0]);
        const int left = test::FirstColumnOf(shot, shot.rect(), Qt::blue);
        EXPECT_EQ(left, (c.button.width() - 20) / 2);
    }
}

TEST_F(ScaledControls, NumberedIconsAreDrawnInTheThemesTextColour) {
    EXPECT_EQ(CollectionIconName(37), QStringLiteral("object-rotate-left"));
    EXPECT_EQ(CollectionIconName(62), QStringLiteral("view-refresh"));
    EXPECT_TRUE(CollectionIconName(2).isEmpty());
    // (The close picture lies in the theme's window-parts folder.)
    EXPECT_FALSE(CollectionIcon(69).isNull());

    TSkin dark;
    dark.Kind = csDark;
    dark.Text = QColor(0xE6, 0xE6, 0xE6);
    dark.Panel = dark.Window = QColor(0x30, 0x30, 0x30);
    SetCurrentSkin(dark);
    QPushButton button(QStringLiteral("Rotate Left"));
    AssignButtonIcon(&button, 37);
    ASSERT_FALSE(button.icon().isNull());
    // The strokes of the picture: opaque pixels in the theme's text colour.
    const auto strokes = [&button] {
        const QImage picture =
            button.icon().pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        std::vector<QColor> opaque;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) == 255)
                    opaque.push_back(QColor(picture.pixel(x, y)).toRgb());
        return opaque;
    };
    std::vector<QColor> drawn = strokes();
    ASSERT_FALSE(drawn.empty());
    for (const QColor& c : drawn)
        EXPECT_EQ(c.rgb(), dark.Text.rgb());
    // The same icon follows the bright theme at its next paint.
    SetCurrentSkin(TSkin());
    drawn = strokes();
    ASSERT_FALSE(drawn.empty());
    const QColor text = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    for (const QColor& c : drawn)
        EXPECT_EQ(c.rgb(), text.rgb());

    // A number without a picture and a control that shows none are left alone; a picture label
    // takes the picture.
    QPushButton plain(QStringLiteral("Crop"));
    AssignButtonIcon(&plain, 2);
    EXPECT_TRUE(plain.icon().isNull());
    QLineEdit edit;
    AssignButtonIcon(&edit, 37);
    QLabel label;
    AssignButtonIcon(&label, 62);
    EXPECT_FALSE(label.pixmap().isNull());
}

} // namespace
} // namespace orbipix
