// Every own control once, in the bright and the dark theme side by side, with the progress
// dialog and the waiting window beside them. With ORBIPIX_CONTROLS_GALLERY set to a file name
// the screen is saved there (run under Xvfb for a picture of real windows).
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "controlstest.h"
#include "ui/controls/controlskin.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mydoubleedit.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"
#include "ui/controls/myprogressdialog.h"
#include "ui/controls/myskinscrollbar.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/pngbuttons.h"
#include "ui/controls/tolvextrackbar.h"
#include "ui/controls/waitingmessagewindow.h"

namespace orbipix {
namespace {

// A small picture with alpha: a coloured disc with a white mark.
QImage Picture(const QColor& colour, int size = 16) {
    QImage image(size, size, QImage::Format_ARGB32);
    // QImage leaves its pixels uninitialised, so the transparent fill has to come before any
    // drawing; without it the corners outside the disc would hold random data instead of alpha 0.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    // One pixel stays free on every side, so at size 16 the disc spans 1 to 15. The mark scales
    // with the size too: there it starts 4.8 from the left and 7.2 from the top and is 6.4 wide.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(size * 0.3, size * 0.45, size * 0.4, size * 0.12));
    return image;
}

// The widgets of one column that the test looks at again once the windows are up. The pointers own
// nothing: each widget belongs to its Qt parent and goes away with the gallery window.
struct TGalleryColumn {
    TMyPanel* Panel;
    QListWidget* List;
    TMyProgressBar* Bar;
    TMyButton* Button;
};

// Fills a two-column grid from top to bottom, a name on the left and its control on the right. All
// widgets made here hang below the panel, directly or through a holder widget, so nothing is
// deleted by hand.
TGalleryColumn BuildColumn(QWidget* parent, TControlSkin skin, const QColor& window,
                           const QColor& text) {
    auto* panel = new TMyPanel(parent);
    panel->SetColor(window);
    panel->SetBevelOuter(bvNone);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    int row = 0;
    // Reads row by reference but does not advance it; the addWidget call for the control does
    // row++ and so ends the line. Two label calls without a control between them would put both
    // names into the same cell.
    auto label = [&](const char* name) {
        auto* l = new QLabel(QString::fromLatin1(name), panel);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, text);
        l->setPalette(pal);
        grid->addWidget(l, row, 0);
    };

    label("Check box");
    auto* check = new TMyCheckBox(QStringLiteral("Keep the &original"), panel);
    check->setChecked(true);
    grid->addWidget(check, row++, 1);
    label("Radio buttons");
    // The holder lets two buttons share one grid cell. It is also the panel's direct child in
    // their place, so the position check at the end of the test sees the holder and not the
    // buttons.
    auto* radios = new QWidget(panel);
    auto* radioRow = new QHBoxLayout(radios);
    radioRow->setContentsMargins(0, 0, 0, 0);
    auto* radioA = new TMyRadioButton(QStringLiteral("Fit"), radios);
    radioA->setChecked(true);
    auto* radioB = new TMyRadioButton(QStringLiteral("Fill (off)"), radios);
    radioB->setEnabled(false);
    radioRow->addWidget(radioA);
    radioRow->addWidget(radioB);
    grid->addWidget(radios, row++, 1);

    label("Push buttons");
    auto* buttons = new QWidget(panel);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    auto* ok = new TMyButton(QStringLiteral("OK"), buttons);
    // Being the default button gives OK its blue outline in the dark column, which the test reads
    // at pixel (0, 0).
    ok->setDefault(true);
    auto* off = new TMyButton(QStringLiteral("Disabled"), buttons);
    off->setEnabled(false);
    for (auto* b : {ok, off}) {
        b->setFixedSize(75, 25);
        buttonRow->addWidget(b);
    }
    buttonRow->addStretch();
    grid->addWidget(buttons, row++, 1);

    label("Picture buttons");
    auto* strip = new QWidget(panel);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(2);
    const QColor colours[] = {QColor(40, 140, 230), QColor(230, 120, 30), QColor(60, 170, 70)};
    // i == 1 holds just for the orange picture, so SetDown gets false, true, false: one button
    // down between two that are up, all in group 1.
    for (int i = 0; i < 3; ++i) {
        auto* speed = new TPngSpeedButton(strip);
        speed->SetMySkin(true);
        speed->SetGroupIndex(1);
        speed->SetPngImage(Picture(colours[i]));
        speed->setFixedSize(26, 24);
        speed->SetDown(i == 1);
        stripRow->addWidget(speed);
    }
    auto* save = new TPngSpeedButton(strip);
    save->SetNativeSkin(true);
    save->SetCaption(QStringLiteral("Save"));
    save->SetPngImage(Picture(QColor(200, 40, 40)));
    save->setFixedSize(70, 24);
    stripRow->addWidget(save);
    auto* bit = new TPngBitBtn(strip);
    bit->SetCaption(QStringLiteral("Apply"));
    bit->SetPngImage(Picture(QColor(60, 170, 70)));
    bit->setFixedSize(85, 25);
    stripRow->addWidget(bit);
    stripRow->addStretch();
    grid->addWidget(strip, row++, 1);

    label("Panel");
    auto* inner = new TMyPanel(panel);
    inner->SetCaption(QStringLiteral("Processing..."));
    inner->SetColor(window);
    inner->setFixedHeight(28);
    grid->addWidget(inner, row++, 1);

    label("Progress bar");
    auto* bar = new TMyProgressBar(panel);
    bar->SetBarColor(QColor(46, 211, 49));
    bar->SetProgressText(QStringLiteral("%"));
    bar->SetPosition(62);
    bar->setFixedSize(220, 18);
    grid->addWidget(bar, row++, 1);

    label("Spin / decimal edit");
    auto* edits = new QWidget(panel);
    auto* editRow = new QHBoxLayout(edits);
    editRow->setContentsMargins(0, 0, 0, 0);
    auto* spin = new TMySpinEdit(edits);
    spin->SetValue(42);
    auto* dbl = new TMyDoubleEdit(edits);
    dbl->SetValue(2.5);
    // The casts give the braced list a single element type, which it needs; ok and off above do
    // without because both are TMyButton pointers.
    for (QWidget* e : {static_cast<QWidget*>(spin), static_cast<QWidget*>(dbl)}) {
        e->setFixedSize(70, 22);
        editRow->addWidget(e);
    }
    editRow->addStretch();
    grid->addWidget(edits, row++, 1);

    label("Track bar");
    auto* track = new TTolvexTrackBar(panel);
    track->setRange(0, 10);
    track->setValue(7);
    track->setFixedWidth(220);
    // The link can be set only here, since the track bar is built after the spin edit. Both
    // already have their start values by now, 42 and 7.
    spin->LinkedTrackBar = track;
    grid->addWidget(track, row++, 1);

    label("Scroll bars");
    auto* list = new QListWidget(panel);
    // Forty rows do not fit into a height of 90, so the list has to scroll. The test relies on
    // that: it compares the corner pixel of the vertical scroll bar in both columns.
    for (int i = 1; i <= 40; ++i)
        list->addItem(QStringLiteral("Picture %1 of a long list of pictures in a folder").arg(i));
    list->setFixedSize(220, 90);
    grid->addWidget(list, row++, 1);
    if (skin == csDark) {
        QPalette pal = list->palette();
        pal.setColor(QPalette::Base, Qt::black);
        pal.setColor(QPalette::Text, QColor(220, 220, 220));
        list->setPalette(pal);
    }

    // Has to stay last, when the whole column exists. The OK button sits one level deeper than the
    // progress bar, inside its holder, and nothing else here sets its skin, so the test's checks
    // on both also show that the call reaches nested controls.
    ApplySkinToControls(panel, skin, window, text);
    return {panel, list, bar, ok};
}

TEST(ControlsGallery, EveryControlInBothThemes) {
    QWidget gallery;
    gallery.setWindowTitle(QStringLiteral("Controls"));
    auto* row = new QHBoxLayout(&gallery);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor brightWindow(243, 244, 245), brightText(24, 24, 24);
    const QColor darkWindow(60, 60, 60), darkText(230, 230, 230);
    const TGalleryColumn bright = BuildColumn(&gallery, csBright, brightWindow, brightText);
    const TGalleryColumn dark = BuildColumn(&gallery, csDark, darkWindow, darkText);
    row->addWidget(bright.Panel);
    row->addWidget(dark.Panel);
    // Declared after the gallery, so it is destroyed before it, while the attached list still
    // exists. The bright list is left out on purpose of the comparison below: its scroll bar must
    // not have the skinned colour.
    TSkinScrollBarList skins;
    skins.AttachControl(dark.List);
    gallery.move(0, 0);
    gallery.show();
    // The other windows are placed by the gallery's frame, whose final size is known only once the
    // window is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));

    // The two progress windows beside the gallery.
    TMyProgressDialog progress;
    progress.LabelCaption = QStringLiteral("Converting 12 pictures ...");
    progress.ShowDialog(true, nullptr);
    progress.SetValue(35);
    // Window() gives something to move only after ShowDialog; the assertion ends the test here
    // rather than letting the next line use a null pointer.
    ASSERT_TRUE(progress.Window());
    progress.Window()->move(gallery.frameGeometry().right() + 20, 20);
    TWaitingMessageWindow waiting;
    waiting.MessageLabel->setText(QStringLiteral("Processing ..."));
    waiting.show();
    waiting.move(gallery.frameGeometry().right() + 20,
                 progress.Window()->frameGeometry().bottom() + 30);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&waiting));
    QCoreApplication::processEvents();

    // The themes reached the controls.
    EXPECT_EQ(bright.Button->DarkSkin(), 0);
    EXPECT_EQ(dark.Button->DarkSkin(), 2);
    EXPECT_EQ(dark.Bar->Tag(), 666);
    const QImage darkBar = test::Render(*dark.Bar);
    // Render starts from magenta, so a corner the control had left unpainted would fail here
    // instead of matching by chance.
    EXPECT_EQ(test::Px(darkBar, 0, 0), QColor(48, 48, 48));
    const QImage darkButton = test::Render(*dark.Button);
    EXPECT_EQ(test::Px(darkButton, 0, 0), QColor(0, 120, 215)); // the default button
    // The two checks belong together. The first shows that the skin paints the attached bar, the
    // second that the colour does not come from the style anyway, which would make the first one
    // meaningless.
    EXPECT_EQ(test::Px(test::Render(*dark.List->verticalScrollBar()), 0, 0),
              TSkinScrollBarColors::Background());
    EXPECT_NE(test::Px(test::Render(*bright.List->verticalScrollBar()), 0, 0),
              TSkinScrollBarColors::Background());
    // Every control lies inside its column and shows.
    for (const TGalleryColumn* column : {&bright, &dark})
        for (QWidget* w : column->Panel->findChildren<QWidget*>())
            if (!w->isWindow() && w->parentWidget() == column->Panel) {
                // Only direct children are compared, because geometry() is relative to the parent.
                // A widget inside a holder has coordinates of that holder, and testing them
                // against the column's rectangle would prove nothing.
                EXPECT_TRUE(column->Panel->rect().contains(w->geometry()))
                    << w->metaObject()->className();
            }

    // Unset and empty both mean no picture, so a normal run stops at the checks above and writes
    // no file.
    const QByteArray shot = qgetenv("ORBIPIX_CONTROLS_GALLERY");
    if (!shot.isEmpty()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        QPixmap picture = screen->grabWindow(0);
        const QRect used = gallery.frameGeometry()
                               .united(progress.Window()->frameGeometry())
                               .united(waiting.frameGeometry())
                               .adjusted(0, 0, 20, 20);
        // The wanted area reaches 20 pixels past the windows and may run off the screen, so it is
        // clipped to what was grabbed.
        if (!picture.isNull())
            picture = picture.copy(used & picture.rect());
        // The gallery was moved to (0, 0), and with margins of 12 the point (5, 5) is expected on
        // its light panel. Black there means the screen grab brought no real content. The fallback
        // draws the gallery alone, without the two progress windows.
        if (picture.isNull() || picture.toImage().pixelColor(5, 5) == QColor(Qt::black))
            picture = gallery.grab();
        // Qt picks the format from the ending of the file name, so a name with an unknown ending
        // fails the test.
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(shot)));
    }
    progress.SetValue(progress.MaxValue);
}

} // namespace
} // namespace orbipix
