// The themed check box, radio button and push button, drawn and driven.
#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "controlstest.h"
#include "ui/controls/controlpaint.h"
#include "ui/controls/mybuttons.h"

namespace orbipix {
namespace {

using test::FirstColumnOf;
using test::HasColour;
using test::Px;
using test::Render;

// Up to 144 dpi the edge grows in proportion, 16 * 144 / 96 = 24. Above that it falls behind: 168
// dpi would give 28 but the edge is at 25, and 360 dpi gives 53 instead of 60. A plain scaling of
// 16 would therefore fail the later rows.
TEST(CheckCaption, LeftEdgeFollowsTheDpi) {
    const struct {
        int dpi, left;
    } cases[] = {{96, 16}, {120, 20}, {144, 24}, {168, 25}, {192, 31}, {312, 49}, {360, 53}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckCaptionLeft(c.dpi), c.left) << c.dpi;
}

// A check box and a radio button in each theme and state: the caption starts at the caption
// edge, in the font colour (grey when disabled) on the control's colour.
TEST(CheckCaption, DrawnInTheThemeColoursFromTheCaptionEdge) {
    // The DPI is shared by all tests in the program, so it is set here rather than assumed. At 96
    // the caption edge is 16, which the bounds below are built on.
    SetScreenDPI(96);
    const struct {
        const char* name;
        QColor window, text;
        bool enabled, checked, focused, hot, pressed;
    } cases[] = {
        {"bright", QColor(243, 244, 245), QColor(24, 24, 24), true, false, false, false, false},
        {"bright checked focused", QColor(243, 244, 245), QColor(24, 24, 24), true, true, true,
         false, false},
        {"bright hot pressed", QColor(243, 244, 245), QColor(24, 24, 24), true, false, false, true,
         true},
        {"dark", QColor(60, 60, 60), QColor(230, 230, 230), true, true, false, false, false},
        {"dark hot", QColor(60, 60, 60), QColor(230, 230, 230), true, false, false, true, false},
        {"dark disabled", QColor(60, 60, 60), QColor(230, 230, 230), false, false, false, false,
         false},
    };
    // Six rows times two kinds make twelve drawings, each with a new host and button, so no hover,
    // focus or pressed state carries over. The host owns the button.
    for (const auto& c : cases) {
        for (int kind = 0; kind < 2; ++kind) {
            QWidget host;
            QAbstractButton* button =
                kind == 0
                    ? static_cast<QAbstractButton*>(new TMyCheckBox(QStringLiteral("&Keep"), &host))
                    : new TMyRadioButton(QStringLiteral("&Keep"), &host);
            button->setFont(test::SharpFont());
            test::SetColours(*button, c.window, c.text);
            button->setAutoFillBackground(true);
            button->setGeometry(0, 0, 120, 21);
            button->setEnabled(c.enabled);
            button->setChecked(c.checked);
            // Focus needs a shown window. The other rows are rendered without ever showing the
            // host.
            if (c.focused) {
                host.show();
                button->setFocus();
            }
            if (c.hot) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(button, &enter);
            }
            // setDown changes the look without a click and without emitting signals.
            button->setDown(c.pressed);
            const QImage image = Render(*button);
            const QColor expected = c.enabled ? c.text : DisabledCheckCaptionColor();
            // The search begins two pixels left of the edge, so a caption drawn too early is found
            // at 14 or 15 and fails. If the colour is missing altogether the result is -1, which
            // fails the same check. The room up to 18 is for the empty margin of the first letter.
            const int first = FirstColumnOf(image, QRect(14, 0, 100, 21), expected);
            EXPECT_GE(first, 16) << c.name << kind;
            EXPECT_LE(first, 18) << c.name << kind;
            // The text cell is the control's colour, whatever the style draws elsewhere.
            EXPECT_EQ(Px(image, 60, 1), c.window) << c.name << kind;
            // The opposite colour must be absent: no grey in an enabled caption, no normal text
            // colour in a disabled one. The area starts at 16 to leave out the box or circle,
            // which the style may draw in any colour.
            EXPECT_FALSE(HasColour(image, QRect(16, 0, 100, 21),
                                   c.enabled ? DisabledCheckCaptionColor() : c.text))
                << c.name << kind;
        }
    }
}

TEST(CheckCaption, DrawnFurtherRightAtHigherDpi) {
    SetScreenDPI(144);
    TMyCheckBox box(QStringLiteral("I"));
    box.setFont(test::SharpFont());
    test::SetColours(box, Qt::white, Qt::black);
    box.setAutoFillBackground(true);
    box.resize(100, 30);
    const int first = FirstColumnOf(Render(box), QRect(14, 0, 80, 30), Qt::black);
    // Put back straight after the drawing, before the checks, so that later tests find 96 again.
    // The bounds are the 144 dpi edge of 24 plus the same two pixels of letter margin.
    SetScreenDPI(96);
    EXPECT_GE(first, 24);
    EXPECT_LE(first, 26);
}

TEST(CheckCaption, CaptionIsDrawnOnceAndHidesTheMnemonicMarker) {
    TMyCheckBox box;
    box.setFont(test::SharpFont());
    test::SetColours(box, Qt::white, Qt::black);
    box.setAutoFillBackground(true);
    box.resize(200, 21);
    box.SetCaption(QStringLiteral("&I"));
    const QImage image = Render(box);
    // One "I" stem: black columns form one run right of the caption edge.
    int runs = 0;
    // Counts changes from a column without black to one with it. Columns 18 and 19 black and 20
    // white give one run; a second copy of the caption further along, or a visible marker beside
    // the letter, would start another.
    bool inRun = false;
    for (int x = 16; x < 200; ++x) {
        const bool black = HasColour(image, QRect(x, 0, 1, 21), Qt::black);
        runs += black && !inRun;
        inRun = black;
    }
    EXPECT_EQ(runs, 1);
    // The marker is hidden only in the drawing; the caption is handed back as it was set.
    EXPECT_EQ(box.Caption(), QStringLiteral("&I"));
}

QImage Face(TMyButton& b) {
    return Render(b);
}

// The flat faces by state, first match winning, in both skins.
TEST(MyButton, FlatFaceColoursByState) {
    enum Setup { Normal, Hot, Pressed, Default, Disabled, DefaultPressed };
    // Default changes the border alone: the fill stays at 240 in skin 1 and 225 in skin 2, as for
    // Normal. The last row sets two states at once and expects the pressed colours, so pressed has
    // to be tested before default.
    const struct {
        Setup setup;
        int skin;
        QColor border, fill;
    } cases[] = {
        {Normal, 1, QColor(134, 134, 134), QColor(240, 240, 240)},
        {Normal, 2, QColor(173, 173, 173), QColor(225, 225, 225)},
        {Hot, 1, QColor(0, 120, 215), QColor(229, 241, 251)},
        {Hot, 2, QColor(0, 120, 215), QColor(229, 241, 251)},
        {Pressed, 2, QColor(0, 84, 153), QColor(204, 228, 247)},
        {Default, 1, QColor(0, 120, 215), QColor(240, 240, 240)},
        {Default, 2, QColor(0, 120, 215), QColor(225, 225, 225)},
        {Disabled, 2, QColor(191, 191, 191), QColor(204, 204, 204)},
        {DefaultPressed, 2, QColor(0, 84, 153), QColor(204, 228, 247)},
    };
    for (const auto& c : cases) {
        TMyButton b(QStringLiteral("OK"));
        b.setFont(test::SharpFont());
        b.resize(75, 25);
        b.SetDarkSkin(c.skin);
        if (c.setup == Hot) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QApplication::sendEvent(&b, &enter);
        }
        if (c.setup == Pressed || c.setup == DefaultPressed)
            b.setDown(true);
        if (c.setup == Default || c.setup == DefaultPressed)
            b.setDefault(true);
        if (c.setup == Disabled)
            b.setEnabled(false);
        const QImage image = Face(b);
        // The rows have no names, so a failure prints the index, for example 3 for Hot in skin 2.
        // This works only while c is a reference into the array; a copy would have an unrelated
        // address.
        const int i = &c - cases;
        // In a face of 75 by 25 the last pixel is (74, 24). Checking it and its inner neighbour
        // (73, 23) at the far corner, too, fixes the border at one pixel wide.
        EXPECT_EQ(Px(image, 0, 0), c.border) << i;
        EXPECT_EQ(Px(image, 74, 24), c.border) << i;
        EXPECT_EQ(Px(image, 1, 1), c.fill) << i;
        EXPECT_EQ(Px(image, 73, 23), c.fill) << i;
        EXPECT_TRUE(HasColour(image, QRect(20, 5, 35, 15),
                              c.setup == Disabled ? QColor(96, 96, 96) : QColor(Qt::black)))
            << i;
    }
}

TEST(MyButton, PressedCaptionMovesOnePixelAndSkinZeroLeavesTheStyle) {
    TMyButton b(QStringLiteral("I"));
    b.setFont(test::SharpFont());
    b.resize(75, 25);
    b.SetDarkSkin(2);
    const int up = FirstColumnOf(Face(b), QRect(2, 2, 71, 21), Qt::black);
    b.setDown(true);
    const int down = FirstColumnOf(Face(b), QRect(2, 2, 71, 21), Qt::black);
    // Also fails if no caption is drawn at all: both searches would then return -1, and -1 is not
    // 0.
    EXPECT_EQ(down, up + 1);
    // The button is let up first, since 225 is the fill of the normal face in skin 2; a pressed
    // one would differ from it whatever the skin.
    b.setDown(false);
    b.SetDarkSkin(0);
    const QImage styled = Face(b);
    EXPECT_NE(Px(styled, 1, 1), QColor(225, 225, 225));
}

TEST(MyButton, DoubleClickIsTwoClicksAndReleaseInsideLeavesTheHotLook) {
    QWidget host;
    auto* b = new TMyButton(QStringLiteral("OK"), &host);
    b->SetDarkSkin(2);
    b->setGeometry(10, 10, 75, 25);
    b->setDefault(true);
    host.resize(120, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Counts from here on: one click from the mouseClick, then one from the longer sequence below.
    QSignalSpy clicks(b, &QPushButton::clicked);
    // A quick second click arrives as press, double click, release.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 10), b->mapToGlobal(QPointF(20, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Arrives while the button is already down, and a single release follows, so the sequence adds
    // one click. A total of 3 would mean that the double click counted by itself.
    QApplication::sendEvent(b, &dbl);
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(clicks.count(), 2);

    // The button lies at (10, 10) in the host, so its own point (20, 10) is (30, 20) there.
    QEnterEvent enter(QPointF(20, 10), QPointF(30, 20), QPointF(30, 20));
    QApplication::sendEvent(b, &enter);
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(b->FaceState(), fsPressed);
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    // The pointer is still inside, and hot wins over default just as pressed won over hot. Only
    // the leave event brings out the default look.
    EXPECT_EQ(b->FaceState(), fsHot);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->FaceState(), fsDefault);
}

} // namespace
} // namespace orbipix
