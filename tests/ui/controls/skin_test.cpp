// The program-wide skin walk on a window of every kind of control, its undoing in the bright
// theme, the hook that skins windows as they show, the flat page tabs and the DPI helpers'
// numbers.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "controlstest.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mypanel.h"
#include "ui/controls/myprogressbar.h"
#include "ui/controls/pagecontroltabs.h"
#include "ui/controls/pngimagelists.h"
#include "ui/controls/skin.h"

namespace orbipix {
namespace {

// Checks what the skin code does to real widgets, reading their properties, palettes and painted
// pixels. The Skin fixture holds the state its tests share: Use sets the current skin from
// MakeSkin and then the application palette made from it, and TearDown puts both back. TWindow
// supplies the controls, which are skinned either by a direct walk or by the hook as the window
// shows. The tab test paints into an image without showing a window, and the last test compares
// the DPI and image list helpers with fixed tables.
TSkin MakeSkin(TControlSkin kind) {
    TSkin s;
    s.Kind = kind;
    const bool dark = kind == csDark;
    s.Text = dark ? QColor(0xE6, 0xE6, 0xE6) : QColor(Qt::black);
    s.Window = dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(0xDB, 0xDC, 0xDD);
    s.Shade = dark ? QColor(0x50, 0x50, 0x50) : QColor(0xC0, 0xC0, 0xC0);
    // Panel differs from Window only in the dark skin; the gray one has DB DC DD for both, so only
    // the dark round can tell which of the two a control was given.
    s.Panel = dark ? QColor(0x30, 0x30, 0x30) : QColor(0xDB, 0xDC, 0xDD);
    s.List = dark ? QColor(Qt::black) : QColor(0x48, 0x48, 0x48);
    s.ListText = dark ? QColor(0xDC, 0xDC, 0xDC) : QColor(0xF8, 0xF8, 0xF8);
    s.Edit = dark ? QColor(0x26, 0x26, 0x26) : QColor(Qt::white);
    return s;
}

// The skin on for a test and the application's colours as they were afterwards.
class Skin : public ::testing::Test {
protected:
    void TearDown() override {
        SetCurrentSkin(TSkin());
        QApplication::setPalette(saved_);
    }
    void Use(TControlSkin kind) {
        SetCurrentSkin(MakeSkin(kind));
        // SkinPalette is given CurrentSkin(), so the skin must be set first. It starts from saved_
        // and not from the palette in force, so a switch from dark to gray carries nothing over
        // from dark.
        QApplication::setPalette(SkinPalette(CurrentSkin(), saved_));
    }
    QPalette saved_ = QApplication::palette();
};

// A window with a control of each kind the walk knows, some with colours of their own.
struct TWindow {
    // The layouts hand the controls to this dialog as children, so it deletes them and the
    // pointers below are good only as long as this struct lives.
    QDialog dialog;
    QLabel* label;
    QLabel* warning; // red by its own palette
    QGroupBox* group;
    QCheckBox* check;
    TMyButton* button;
    TMyPanel* panel;
    TMyPanel* styled; // a frame style of its own
    TMyProgressBar* bar;
    QLineEdit* edit; // a white field of its own
    QListWidget* list;
    QWidget* swatch; // a colour sample
    TWindow() {
        auto* layout = new QVBoxLayout(&dialog);
        label = new QLabel(QStringLiteral("Caption"));
        warning = new QLabel(QStringLiteral("Warning"));
        QPalette red = warning->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        warning->setPalette(red);
        group = new QGroupBox(QStringLiteral("Group"));
        auto* groupLayout = new QVBoxLayout(group);
        check = new QCheckBox(QStringLiteral("Check"));
        groupLayout->addWidget(check);
        button = new TMyButton(QStringLiteral("OK"));
        panel = new TMyPanel;
        styled = new TMyPanel;
        styled->SetStyle(8);
        bar = new TMyProgressBar;
        edit = new QLineEdit(QStringLiteral("text"));
        QPalette white = edit->palette();
        // Unlike the red caption, this colour is replaced while a skin is on, so the walk has to
        // remember it to give it back.
        white.setColor(QPalette::Base, Qt::white);
        edit->setPalette(white);
        list = new QListWidget;
        list->addItems({QStringLiteral("a"), QStringLiteral("b")});
        swatch = new QWidget;
        swatch->setAutoFillBackground(true);
        QPalette blue = swatch->palette();
        blue.setColor(QPalette::Window, QColor(0, 0, 200));
        swatch->setPalette(blue);
        swatch->setFixedSize(30, 20);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(warning),
                           static_cast<QWidget*>(group), static_cast<QWidget*>(button),
                           static_cast<QWidget*>(panel), static_cast<QWidget*>(styled),
                           static_cast<QWidget*>(bar), static_cast<QWidget*>(edit),
                           static_cast<QWidget*>(list), swatch})
            layout->addWidget(w);
    }
};

// Walks one window four times: with the skin off, in dark, in gray directly after dark, and off
// again. The gray round starts from controls already skinned, so the originals compared at the end
// must date from before the dark round.
TEST_F(Skin, TheWalkGivesEachKindOfControlTheSkinAndTheBrightThemePutsItBack) {
    TWindow w;
    const QColor labelText = w.label->palette().color(QPalette::WindowText);
    // With the skin off, a window never skinned is left as it is.
    ApplySkinToForm(&w.dialog);
    EXPECT_EQ(w.button->DarkSkin(), 0);
    EXPECT_FALSE(w.label->testAttribute(Qt::WA_SetPalette));
    EXPECT_FALSE(w.group->property("Tag").isValid());

    for (const TControlSkin kind : {csDark, csGray}) {
        SCOPED_TRACE(kind == csDark ? "dark" : "gray");
        Use(kind);
        const TSkin& s = CurrentSkin();
        ApplySkinToForm(&w.dialog);
        EXPECT_EQ(w.label->palette().color(QPalette::WindowText), s.Text);
        EXPECT_EQ(w.warning->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(w.group->property("Tag").toInt(), kind == csDark ? 666 : 555);
        EXPECT_EQ(w.check->palette().color(QPalette::Window), s.Panel);
        EXPECT_EQ(w.button->DarkSkin(), kind == csDark ? 2 : 1);
        EXPECT_EQ(w.panel->Style(), kind == csDark ? 18 : 15);
        EXPECT_EQ(w.styled->Style(), 8);
        EXPECT_EQ(w.bar->Tag(), kind == csDark ? 666 : 555);
        EXPECT_EQ(w.edit->palette().color(QPalette::Base), s.Edit);
        EXPECT_EQ(w.swatch->palette().color(QPalette::Window), QColor(0, 0, 200));
        // The painted bars in the dark theme only.
        EXPECT_EQ(HasSkinScrollBars(w.list), kind == csDark);
        // By pixels: the window's face and the field in the skin's colours.
        w.dialog.resize(300, 400);
        w.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.dialog));
        const QImage shot = w.dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(test::Px(shot, 1, 1), s.Panel);
        // Four pixels in from the right and top edges is past the frame and away from the short
        // text at the left.
        EXPECT_EQ(test::Px(shot, w.edit->x() + w.edit->width() - 4, w.edit->y() + 4), s.Edit);
    }
    SetCurrentSkin(TSkin());
    QApplication::setPalette(saved_);
    // The same call with the skin off changed nothing at the start; now that the window has been
    // skinned it undoes the work. The application palette is restored first, because the label
    // inherits its colour from it again.
    ApplySkinToForm(&w.dialog);
    EXPECT_EQ(w.label->palette().color(QPalette::WindowText), labelText);
    // Comparing colours alone would pass for a label holding its own copy of the old palette; the
    // cleared attribute shows that it inherits again.
    EXPECT_FALSE(w.label->testAttribute(Qt::WA_SetPalette));
    EXPECT_EQ(w.edit->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.group->property("Tag").toInt(), 0);
    EXPECT_EQ(w.button->DarkSkin(), 0);
    EXPECT_EQ(w.panel->Style(), 0);
    EXPECT_EQ(w.bar->Tag(), 0);
    EXPECT_FALSE(HasSkinScrollBars(w.list));
}

TEST_F(Skin, WindowsTakeTheSkinAsTheyShowAndSelfThemedPartsAreLeftAlone) {
    InstallSkinHook();
    Use(csDark);
    TWindow w;
    auto* own = new QLabel(QStringLiteral("own"), w.group);
    // Set before the window shows, since that is when the hook skins it. The label inside the
    // group has no such property itself and is covered through its parent.
    w.group->setProperty(kSelfThemedProperty, true);
    w.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.dialog));
    EXPECT_EQ(w.button->DarkSkin(), 2);
    EXPECT_EQ(w.label->palette().color(QPalette::WindowText), CurrentSkin().Text);
    EXPECT_FALSE(w.group->property("Tag").isValid());
    EXPECT_FALSE(own->testAttribute(Qt::WA_SetPalette));
    // A control made later takes the skin when it is first polished.
    auto* later = new TMyButton(QStringLiteral("Later"), &w.dialog);
    later->show();
    later->ensurePolished();
    EXPECT_EQ(later->DarkSkin(), 2);
    // The bars the dark theme added go with a switch to gray.
    EXPECT_TRUE(HasSkinScrollBars(w.list));
    Use(csGray);
    ApplySkinToAllWindows();
    EXPECT_FALSE(HasSkinScrollBars(w.list));
    EXPECT_EQ(w.button->DarkSkin(), 1);
}

TEST_F(Skin, FlatTabsAreDrawnInTheirGradientsWithTheCaptionInBlack) {
    TPageControl pages;
    pages.addTab(new QWidget, QStringLiteral("First"));
    pages.addTab(new QWidget, QStringLiteral("Second"));
    const QRect rect(0, 0, 80, 20);
    for (const TControlSkin kind : {csDark, csGray}) {
        SCOPED_TRACE(kind == csDark ? "dark" : "gray");
        Use(kind);
        const bool gray = kind == csGray;
        QImage image(80, 24, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        {
            QPainter painter(&image);
            DrawPageControlTab(painter, &pages, 1, rect, false, false, 0);
        }
        // An inactive tab: the gradient from its top to 2 pixels below it.
        EXPECT_NEAR(qGray(image.pixel(79, 0)), gray ? 240 : 230, 2);
        // Row 21 is the last one painted: 20 rows of the tab and 2 more make rows 0 to 21, and row
        // 22 must be untouched. Column 79 is the right edge, clear of the caption.
        EXPECT_NEAR(qGray(image.pixel(79, 21)), gray ? 190 : 180, 3);
        EXPECT_EQ(test::Px(image, 79, 22), QColor(Qt::magenta));
        EXPECT_TRUE(test::HasColour(image, QRect(4, 0, 60, 22), Qt::black));
        EXPECT_FALSE(test::HasColour(image, QRect(0, 0, 4, 22), Qt::black));
        image.fill(Qt::magenta);
        {
            QPainter painter(&image);
            DrawPageControlTab(painter, &pages, 0, rect, true, false, 0);
        }
        // The top colour is slightly blue, which qGray would blur, so the differences in red and
        // blue are added: 231 and 234 give 1 + 2 = 3 and just pass.
        EXPECT_LE(std::abs(qRed(image.pixel(79, 0)) - 230) +
                      std::abs(qBlue(image.pixel(79, 0)) - 236),
                  3);
        EXPECT_NEAR(qGray(image.pixel(79, 19)), gray ? 250 : 245, 3);
        // The active tab is not extended; its caption starts 8 pixels in.
        EXPECT_EQ(test::Px(image, 79, 21), QColor(Qt::magenta));
        EXPECT_FALSE(test::HasColour(image, QRect(0, 0, 8, 20), Qt::black));
    }
    // A blank caption draws no text.
    pages.setTabText(1, QStringLiteral("  "));
    QImage image(80, 24, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    DrawPageControlTab(painter, &pages, 1, rect, false, false, 0);
    EXPECT_FALSE(test::HasColour(image, image.rect(), Qt::black));
}

TEST(DpiHelpers, PageCaptionsToolbarMarginsAndImageListsFollowTheirTables) {
    struct TPad {
        int dpi;
        bool compact, force;
        const char* padded;
    };
    // At 96 and 120 DPI the caption stays bare unless forced; at 144 it gets a space behind it; at
    // 192 it gets one on each side, but only the one behind when compact.
    for (const TPad& c : std::initializer_list<TPad>{{96, false, false, "Page"},
                                                     {120, false, false, "Page"},
                                                     {96, false, true, " Page "},
                                                     {144, false, false, "Page "},
                                                     {144, true, false, "Page "},
                                                     {192, true, false, "Page "},
                                                     {192, false, false, " Page "}}) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(PaddedPageCaption(QStringLiteral("Page"), c.dpi, c.compact, c.force),
                  QString::fromLatin1(c.padded));
    }

    const int32_t savedDpi = ScreenDPI();
    struct TMargins {
        int kind;
        TItemMargins design, at144;
    };
    // At 144 DPI s(1) = 2 (1.5 to even), s(2) = 3, s(3) = 4 (4.5 to even), s(4) = 6, s(5) = 8
    // (7.5 to even).
    SetScreenDPI(144);
    // With the numbers above, kind 1 ends at s(2) = 3 and s(4) = 6, and kind 5 at s(1) = 2 and
    // s(3) = 4. The 7 of kind 8 is no single s(n), as s(4) is 6 and s(5) is 8.
    for (const TMargins& c : std::initializer_list<TMargins>{{1, {1, 3}, {3, 6}},
                                                             {2, {1, 2}, {3, 6}},
                                                             {3, {1, 3}, {3, 4}},
                                                             {4, {1, 2}, {3, 4}},
                                                             {5, {0, 2}, {2, 4}},
                                                             {6, {1, 3}, {3, 9}},
                                                             {7, {1, 3}, {3, 9}},
                                                             {8, {1, 3}, {3, 7}},
                                                             {0, {1, 1}, {3, 3}}}) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ScaledToolbarItemMargins(c.kind, c.design), c.at144);
        // Other margins are left alone.
        EXPECT_EQ(ScaledToolbarItemMargins(c.kind, {c.design.H + 1, c.design.W}), std::nullopt);
    }
    SetScreenDPI(96);
    EXPECT_EQ(ScaledToolbarItemMargins(1, {1, 3}), (TItemMargins{2, 4}));
    // Only EXPECTs stand between the saving and this line, so a failed check does not skip it. An
    // ASSERT in between would return early and leave the changed DPI to later tests.
    SetScreenDPI(savedDpi);

    std::vector<QImage> collection;
    for (int i = 0; i < 5; ++i) {
        QImage png(4, 4, QImage::Format_ARGB32);
        png.fill(Qt::transparent);
        png.setPixelColor(0, 0, QColor(i * 40, 0, 0));
        collection.push_back(png);
    }
    TPngImageList list;
    // Both ends of the range count: 1 to 3 gives three pictures, the first with red 40. Size comes
    // from the arguments, not from the 4 x 4 pictures.
    LoadPngImageListRange(collection, list, 16, 16, 1, 3);
    EXPECT_EQ(list.Size, QSize(16, 16));
    ASSERT_EQ(list.Images.size(), 3u);
    EXPECT_EQ(list.Images[0].pixelColor(0, 0), QColor(40, 0, 0));
    // A range beyond the collection leaves the list empty.
    LoadPngImageListRange(collection, list, 16, 16, 3, 5);
    // Index 5 is one past the last picture, and the range is refused whole instead of being cut to
    // 3 and 4. The three pictures loaded before are gone too.
    EXPECT_TRUE(list.Images.empty());
    // The second range of one picture adds nothing; the pictures lie on the magenta mask.
    LoadImageListFromPngs(collection, list, 8, 8, 0, 1, 3, 3);
    ASSERT_EQ(list.Images.size(), 2u);
    EXPECT_EQ(list.Images[1].size(), QSize(8, 8));
    EXPECT_EQ(list.Images[1].pixelColor(0, 0), QColor(40, 0, 0));
    EXPECT_EQ(list.Images[1].pixelColor(7, 7), QColor(255, 0, 255));
    LoadImageListFromPngs(collection, list, 8, 8, 0, 1, 2, 4);
    EXPECT_EQ(list.Images.size(), 5u);
    // A second range that overlaps the first is left out.
    LoadImageListFromPngs(collection, list, 8, 8, 0, 2, 2, 4);
    // Picture 2 is in both ranges, so the second is dropped whole and 0 to 2 remain.
    EXPECT_EQ(list.Images.size(), 3u);
}

} // namespace
} // namespace orbipix
