// The picture buttons' looks and the dark scroll bars.
#include <QApplication>
#include <QEnterEvent>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "controlstest.h"
#include "ui/controls/controlpaint.h"
#include "ui/controls/myskinscrollbar.h"
#include "ui/controls/pngbuttons.h"

namespace orbipix {
namespace {

using test::HasColour;
using test::Px;
using test::Render;

// Opaque pure red is a colour that the button faces do not use, so a red pixel shows where the
// picture was drawn.
QImage RedPicture(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    return image;
}

// Delivers the enter event straight to the widget, so the hover look can be tested on a button
// that is not shown, wherever the real cursor is.
void Hover(QWidget* w) {
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(w, &enter);
}

TEST(PngSpeedButton, OwnFlatLookByState) {
    // Magenta lies under the button in the rendered image; where it still shows, the button has
    // painted nothing.
    const QColor behind(255, 0, 255);
    // Up and not hovered: nothing but the picture.
    {
        QWidget host;
        auto* b = new TPngSpeedButton(&host);
        b->setGeometry(0, 0, 30, 30);
        b->SetMySkin(true);
        b->SetPngImage(RedPicture(16));
        const QImage image = Render(*b, behind, false);
        EXPECT_EQ(Px(image, 0, 0), behind);
        EXPECT_EQ(Px(image, 2, 15), behind);
        EXPECT_EQ(Px(image, 15, 15), QColor(255, 0, 0));
        // The picture is centred: (30 - 16) / 2 = 7. The rectangle belongs to the last painting,
        // so it is read after the render.
        EXPECT_EQ(b->LastPictureRect(), QRect(7, 7, 16, 16));
    }
    const struct {
        int skin;
        bool pushed;
        QColor frame;
    } cases[] = {
        {0, false, QColor(168, 168, 168)},
        {0, true, QColor(157, 155, 142)},
        {2, false, QColor(145, 145, 145)},
        {2, true, QColor(145, 145, 145)},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto* b = new TPngSpeedButton(&host);
        b->setGeometry(0, 0, 30, 30);
        b->SetMySkin(true);
        b->SetDarkSkin(c.skin);
        // An unpushed button without hover draws no frame, as the block above shows, so the rows
        // that are not pushed need this.
        Hover(b);
        b->setDown(c.pushed);
        const QImage image = Render(*b, behind, false);
        // Corner cut: the corner pixel stays, the frame runs from x = 2 along the top.
        EXPECT_EQ(Px(image, 0, 0), behind) << c.skin << c.pushed;
        EXPECT_EQ(Px(image, 2, 0), c.frame) << c.skin << c.pushed;
        EXPECT_EQ(Px(image, 29, 15), c.frame) << c.skin << c.pushed;
        EXPECT_EQ(Px(image, 1, 1), c.frame) << c.skin << c.pushed; // on the diagonal
        // Gradient rows inside the frame: row i of 28 is top + (bottom - top) x i div 28.
        const QColor top =
            c.pushed ? MixColors(clBtnFace(), clBtnShadow(), 60, 40) : clBtnHighlight();
        const QColor bottom =
            c.pushed ? MixColors(clBtnHighlight(), clBtnFace(), 60, 40) : clBtnFace();
        // Start, middle and end of the gradient. Row 1 is left out because the pushed look of skin
        // 0 has a darker line there, checked separately below.
        for (int y : {2, 14, 28}) {
            // The division is on whole numbers and drops the fraction: from 255 down to 240, row
            // 14 gives 255 - 210 / 28 = 248. One channel is enough, as the shades are expected to
            // be neutral greys.
            const int v = top.red() + (bottom.red() - top.red()) * y / 28;
            EXPECT_EQ(Px(image, 15, y), QColor(v, v, v)) << c.skin << c.pushed << y;
        }
        if (c.pushed && c.skin == 0) {
            EXPECT_EQ(Px(image, 15, 1), MixColors(clBtnFace(), clBtnShadow(), 45, 55));
        }
    }
}

TEST(PngSpeedButton, GroupedButtonsToggleAndDrawTheDownLook) {
    QWidget host;
    auto* a = new TPngSpeedButton(&host);
    auto* b = new TPngSpeedButton(&host);
    for (auto* button : {a, b}) {
        button->SetMySkin(true);
        // The shared group makes the two buttons exclude each other: the click on the second one
        // below releases the first.
        button->SetGroupIndex(1);
        button->resize(30, 24);
    }
    b->move(40, 0);
    host.resize(80, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(a, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(b->Down());
    EXPECT_FALSE(a->Down());
    // The second button is down and the first is up again, so the two renders compare both looks
    // of the same kind of button.
    const QImage down = Render(*b);
    EXPECT_EQ(Px(down, 0, 0), QColor(96, 96, 96));
    EXPECT_EQ(Px(down, 1, 1), QColor(145, 176, 189));
    EXPECT_EQ(Px(down, 28, 10), QColor(234, 245, 255));
    EXPECT_EQ(Px(down, 15, 12), QColor(209, 232, 255));
    const QImage up = Render(*a);
    EXPECT_EQ(Px(up, 0, 0), clGray());
    EXPECT_EQ(Px(up, 15, 12), MixColors(clBtnHighlight(), clBtnFace(), 50, 50));
    // Disabled while still down, which turns the outer frame from 96 to 160 grey. This comes last
    // because a disabled button would ignore the clicks.
    b->setEnabled(false);
    EXPECT_EQ(Px(Render(*b), 0, 0), QColor(160, 160, 160));
}

TEST(PngSpeedButton, PictureSitsTheGlyphShareLeftOfTheCaption) {
    TPngSpeedButton b;
    b.resize(100, 30);
    b.SetMySkin(true);
    b.SetCaption(QStringLiteral("Save"));
    b.SetPngImage(RedPicture(24));
    EXPECT_EQ(b.GlyphShare(), 19);
    Render(b);
    const int shifted = b.LastCaptionRect().left();
    // The picture is 24 wide but stands 19 to the left, so its rectangle reaches 5 pixels into
    // that of the caption.
    EXPECT_EQ(b.LastPictureRect().left(), shifted - 19);
    EXPECT_EQ(b.LastPictureRect().top(), 3);
    // Without the picture's share the caption would sit 9 pixels further left.
    TPngSpeedButton plain;
    plain.resize(100, 30);
    plain.SetCaption(QStringLiteral("Save"));
    plain.SetMySkin(true);
    // A transparent picture of the same size must shift the caption just as far: the layout goes
    // by the size of the picture and not by its pixels.
    QImage reserved(24, 24, QImage::Format_ARGB32);
    reserved.fill(Qt::transparent);
    plain.SetPngImage(reserved);
    Render(plain);
    EXPECT_EQ(plain.LastCaptionRect().left(), shifted);
}

TEST(PngSpeedButton, NativeSkinFaces) {
    // Skins 1 and 2 differ in the resting face. Hover, pushed and disabled each bring their own
    // border and fill, probed at the very corner and 5 pixels in.
    const struct {
        int skin;
        bool hot, pushed, enabled;
        QColor border, fill;
    } cases[] = {
        {1, false, false, true, QColor(144, 144, 144), QColor(240, 240, 240)},
        {2, false, false, true, QColor(173, 173, 173), QColor(225, 225, 225)},
        {2, true, false, true, QColor(0, 120, 215), QColor(229, 241, 251)},
        {2, false, true, true, QColor(0, 84, 153), QColor(204, 228, 247)},
        {2, false, false, false, QColor(191, 191, 191), QColor(204, 204, 204)},
    };
    for (const auto& c : cases) {
        TPngSpeedButton b;
        b.resize(30, 24);
        b.SetNativeSkin(true);
        b.SetDarkSkin(c.skin);
        if (c.hot)
            Hover(&b);
        b.setDown(c.pushed);
        b.setEnabled(c.enabled);
        const QImage image = Render(b);
        EXPECT_EQ(Px(image, 0, 0), c.border) << (&c - cases);
        EXPECT_EQ(Px(image, 5, 5), c.fill) << (&c - cases);
    }
}

TEST(PngBitBtn, DisabledDarkFaceCaptionAndBlendedPicture) {
    TPngBitBtn b;
    b.resize(100, 30);
    b.setFont(test::SharpFont());
    b.SetCaption(QStringLiteral("Apply"));
    b.SetPngImage(RedPicture(16));
    b.SetDarkSkin(2);
    b.setEnabled(false);
    const QImage image = Render(b);
    EXPECT_EQ(Px(image, 0, 0), QColor(191, 191, 191));
    EXPECT_EQ(Px(image, 1, 1), QColor(204, 204, 204));
    EXPECT_TRUE(HasColour(image, b.LastCaptionRect(), QColor(96, 96, 96)));
    const QPoint mid = b.LastPictureRect().center();
    const QColor blended = Px(image, mid.x(), mid.y());
    // The disabled picture is drawn half through over the face of 204: red gives (255 + 204) / 2 =
    // 229 and green, 0 in the picture, gives 102. The tolerance covers rounding.
    EXPECT_NEAR(blended.red(), (255 + 204) / 2, 2);
    EXPECT_NEAR(blended.green(), 204 / 2, 2);
    // Grey instead of blended.
    b.SetPngOptions(pngGrayscaleOnDisabled);
    const QImage grey = Render(b);
    // The same point still lies in the picture, as the option changes its colours and not its
    // place. Equal channels prove the grey; its brightness is left open.
    const QColor g = Px(grey, mid.x(), mid.y());
    EXPECT_EQ(g.red(), g.green());
    EXPECT_EQ(g.green(), g.blue());
}

TEST(PngBitBtn, FacesByState) {
    // The default button takes the blue border of the hovered one but keeps the resting fill, so
    // the border alone does not tell the two apart.
    const struct {
        int skin;
        bool hot, pressed, isDefault;
        QColor border, fill;
    } cases[] = {
        {1, false, false, false, QColor(144, 144, 144), QColor(240, 240, 240)},
        {2, false, false, true, QColor(0, 120, 215), QColor(225, 225, 225)},
        {1, true, false, false, QColor(0, 120, 215), QColor(229, 241, 251)},
        {2, false, true, false, QColor(0, 84, 153), QColor(204, 228, 247)},
    };
    for (const auto& c : cases) {
        TPngBitBtn b;
        b.resize(80, 26);
        b.SetDarkSkin(c.skin);
        if (c.hot)
            Hover(&b);
        b.setDown(c.pressed);
        b.setDefault(c.isDefault);
        const QImage image = Render(b);
        EXPECT_EQ(Px(image, 79, 25), c.border) << (&c - cases);
        // With neither caption nor picture set, this point near the top shows the plain fill.
        EXPECT_EQ(Px(image, 40, 2), c.fill) << (&c - cases);
    }
}

struct TDarkList {
    QWidget window;
    QListWidget* list = new QListWidget(&window);
    // Declared last and so destroyed first, while the window and the list it is attached to still
    // exist.
    TSkinScrollBarList skins;
    TDarkList() {
        list->setGeometry(0, 0, 200, 150);
        window.resize(220, 170);
    }
    // Appends to the rows already there. The wide rows hold 80 letters, far more than the 200
    // pixels of the list, and so bring up the horizontal bar too.
    void Fill(int rows, bool wide) {
        for (int i = 0; i < rows; ++i)
            list->addItem(wide ? QString(80, QLatin1Char('W')) : QString::number(i));
    }
};

TEST(SkinScrollBar, DarkBarsWithThumbArrowsAndCorner) {
    TDarkList d;
    d.Fill(100, true);
    // The null entry is skipped, and attaching the same list again below does not add it twice, so
    // the count stays at 1.
    d.skins.AttachControls({d.list, nullptr});
    d.skins.AttachControl(d.list);
    EXPECT_EQ(d.skins.Count(), 1u);
    d.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.window));
    QScrollBar* bar = d.list->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The arrow boxes are as long as the bar is wide, which is where the 17 in the probes below
    // comes from.
    EXPECT_EQ(bar->width(), 17);
    const QImage image = Render(*bar);
    EXPECT_EQ(Px(image, 0, 0), TSkinScrollBarColors::Background());
    // The thumb, at the top of the track below the first arrow box.
    EXPECT_EQ(Px(image, 8, 17 + 3), TSkinScrollBarColors::Thumb());
    EXPECT_TRUE(HasColour(image, QRect(0, 0, 17, 17), TSkinScrollBarColors::Glyph()));
    // The corner between the two bars.
    QWidget* corner = d.list->findChild<QWidget*>(QStringLiteral("SkinScrollCorner"));
    ASSERT_TRUE(corner);
    EXPECT_TRUE(corner->isVisible());
    EXPECT_EQ(Px(Render(*corner), 2, 2), TSkinScrollBarColors::Corner());

    // Disabled: dim arrow glyphs and no thumb.
    d.list->setEnabled(false);
    const QImage off = Render(*bar);
    EXPECT_TRUE(HasColour(off, QRect(0, 0, 17, 17), TSkinScrollBarColors::DisabledGlyph()));
    // The second area lies within the first, so the stretch of track right below the top arrow
    // box, where the thumb was, decides the result.
    EXPECT_FALSE(HasColour(off, off.rect(), TSkinScrollBarColors::Thumb()) &&
                 HasColour(off, QRect(2, 17, 13, 30), TSkinScrollBarColors::Thumb()));
}

TEST(SkinScrollBar, DraggingTheThumbScrollsLiveAndShowsItPressed) {
    TDarkList d;
    d.Fill(200, false);
    int hovers = 0;
    // The callback receives the attached list, although the mouse moves over its scroll bar; a
    // call with another widget would not be counted.
    d.skins.AttachControl(d.list, [&](QWidget* control) { hovers += control == d.list; });
    d.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.window));
    QScrollBar* bar = d.list->verticalScrollBar();
    // Three pixels into the thumb, which starts right below the arrow box of 17 while the list is
    // at its top.
    const QPoint grab(8, 17 + 3);
    QTest::mouseMove(bar, grab);
    EXPECT_GT(hovers, 0);
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseMove(bar, grab + QPoint(0, 40));
    // Checked before the button is released, so the list must scroll during the drag. The render
    // that follows also needs the button still held to catch the pressed colour.
    EXPECT_GT(bar->value(), 0);
    const QImage pressed = Render(*bar);
    EXPECT_TRUE(
        HasColour(pressed, QRect(2, 17, 13, bar->height() - 34), TSkinScrollBarColors::Pressed()));
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 40));
    // The arrows still scroll by lines.
    const int before = bar->value();
    // Five pixels from the end is inside the lower arrow box. The value was read after the
    // release, so the difference is this one click.
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(8, bar->height() - 5));
    EXPECT_EQ(bar->value(), before + bar->singleStep());
}

TEST(SkinScrollBar, FittingListHasNoBarAndDetachRestoresTheLook) {
    TDarkList d;
    d.Fill(3, false);
    d.skins.AttachControl(d.list);
    d.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.window));
    EXPECT_FALSE(d.list->verticalScrollBar()->isVisible());
    // The rows come after attaching, so a bar that first appears later must get the dark look too.
    // The list lays itself out afterwards, hence the wait.
    d.Fill(200, false);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bool(d.list->verticalScrollBar()->isVisible()); }, 5000));
    EXPECT_EQ(Px(Render(*d.list->verticalScrollBar()), 0, 0), TSkinScrollBarColors::Background());
    d.skins.DetachControl(d.list);
    EXPECT_FALSE(d.skins.Attached(d.list));
    // The restored look depends on the style in use, so the test asks only that the dark
    // background is gone.
    EXPECT_NE(Px(Render(*d.list->verticalScrollBar()), 0, 0), TSkinScrollBarColors::Background());
    EXPECT_FALSE(d.list->findChild<QWidget*>(QStringLiteral("SkinScrollCorner")));
    // A control destroyed while attached leaves the list.
    auto* other = new QListWidget(&d.window);
    // The first list is already detached, so a count of 0 after the delete shows that the
    // destroyed control took itself off the list.
    d.skins.AttachControl(other);
    delete other;
    EXPECT_EQ(d.skins.Count(), 0u);
}

} // namespace
} // namespace orbipix
