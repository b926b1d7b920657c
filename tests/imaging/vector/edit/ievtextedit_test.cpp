/*
 * Drives the in-place text editors, mostly with simulated key presses, and checks what ends up in
 * the object's record. TestLayer plays the host: it owns the store, a shown widget and the editing
 * object under test, and maps image pixels to screen pixels. A typical test adds an object, starts
 * an edit on its handle, types or calls the editing interface, ends the edit by a key or by
 * CommitTextEdit, and reads the record back. Handlers and host calls append letters to one string,
 * which shows which of them ran and in what order.
 */
#include <cmath>
#include <string>

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// A layer for the editing: a widget over the store, at a zoom, scrolled so that image pixel 0
// is at screen (7, 5).
constexpr int32_t kScrollX = 7;
constexpr int32_t kScrollY = 5;

class TestLayer : public TIEVTextEditHost {
public:
    TestLayer() : editing(*this) {
        widget.resize(800, 600);
        widget.setFocusPolicy(Qt::StrongFocus);
        // The tests ask the editors for isVisible(), which Qt answers with true for a child widget
        // only when its ancestors are shown as well.
        widget.show();
        // The text box editor's layout: ten pixels a character, twenty a line; a box narrower
        // than its first word overflows.
        editing.TextControl().Layout = [](TIETextControl& c, QPainter*) {
            // The loop includes CharCount() itself, so the place behind the last character has a
            // cell too and an empty text still fills entry 0. The arrays need CharCount() + 1
            // entries for this.
            for (int32_t i = 0; i <= c.CharCount(); ++i) {
                c.CharX[size_t(i)] = 10 * i;
                c.CharY[size_t(i)] = 0;
                c.CharWidth[size_t(i)] = 10;
                c.CharHeight[size_t(i)] = 20;
            }
            // For "abcdefghij klm" the first space is at 10, so the control needs 100 pixels.
            // Without a space indexOf gives -1 and the whole text counts as one word; a text that
            // begins with a space gives 0 and cannot overflow.
            const qsizetype word = c.Text.indexOf(QLatin1Char(' '));
            c.Overflow = c.width() < 10 * (word < 0 ? c.CharCount() : word) ? 1 : 0;
        };
        editing.OnActivateTextEdit = [this] { events += "A"; };
        editing.OnDeactivateTextEdit = [this] { events += "D"; };
        store.OnSelectObject = [this](TIEVObjectStore*) { events += "S"; };
    }
    // The destructor body runs while the members are still alive, so an edit left open by a test
    // can still write to the store and fire its handlers.
    ~TestLayer() override { editing.CommitTextEdit(true); }

    TIEVObjectStore& Store() override { return store; }
    QWidget* LayerWidget() override { return &widget; }
    double ZoomFactor() const override { return zoom; }
    // The zoomed coordinate is rounded before the scroll offset is added, so the offset stays
    // whole screen pixels: at zoom 2, image x 15 lands on 30 + 7 = 37.
    int32_t BitmapToScreenX(int32_t x) const override {
        return int32_t(std::lround(x * zoom)) + kScrollX;
    }
    int32_t BitmapToScreenY(int32_t y) const override {
        return int32_t(std::lround(y * zoom)) + kScrollY;
    }
    TColor LayerBackground() const override { return 0x808080; }
    int32_t ScaleByDpi(int32_t value) const override { return value; }
    void StopEditing() override { editing.CommitTextEdit(); }
    void PaintSelectionGrips() override { events += "G"; }
    void Repaint() override {}

    // The kind is set first and the record filled afterwards, so the given text and font replace
    // whatever the kind change put there. Corners go straight into the record without being
    // ordered, so callers pass left and top first.
    int32_t Add(TIEVObjectKind kind, const QString& text, TIEVRect corners) {
        const int32_t hobj = store.AddNewObject();
        store.SetObjectKind(hobj, kind);
        TIEVObjectRecord& r = *store.Record(hobj);
        r.Text = text;
        r.X1 = corners.Left;
        r.Y1 = corners.Top;
        r.X2 = corners.Right;
        r.Y2 = corners.Bottom;
        TLogFontA font;
        font.lfHeight = -12;
        font.lfWeight = 400;
        font.SetFaceName("Sans");
        r.LogFont = font;
        // Without a pen the expected editor rectangles have to count just the margin; the oval
        // case sets a pen of its own.
        r.PenWidth = 0;
        return hobj;
    }

    TIEVObjectStore store;
    QWidget widget;
    double zoom = 1.0;
    std::string events;
    // Declared last, so that the store, widget, zoom and event string exist before the editing
    // object is built on this host, and are still there when it is destroyed.
    TIEVTextEditing editing;
};

// Both keys end the edit and hide the editor; they differ in the text left in the record. The
// typed "er" lands behind "old", so the caret must start at the end.
TEST(TextEditing, EscapeInATextObjectRestoresTheTextAndEnterKeepsIt) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        TestLayer layer;
        const int32_t other = layer.Add(ovkBOX, QString(), {0, 0, 9, 9});
        const int32_t hobj = layer.Add(ovkTEXT, QStringLiteral("old"), {10, 10, 110, 30});
        layer.store.SelectObject(other);
        // Selecting the other object has already logged an "S"; clearing here leaves the string to
        // what StartTextEdit and the closing key cause.
        layer.events.clear();
        layer.editing.StartTextEdit(hobj);
        EXPECT_EQ(layer.editing.TextEditHandle(), hobj);
        EXPECT_EQ(layer.store.SelectedCount(), 1);
        EXPECT_TRUE(layer.store.IsObjectSelected(hobj));
        ASSERT_TRUE(layer.editing.Edit().isVisible());
        // Corners are inclusive: 10 to 110 is 101 pixels wide and 10 to 30 is 21 high. The scroll
        // offset moves (10, 10) to (17, 15).
        EXPECT_EQ(layer.editing.Edit().geometry(), QRect(17, 15, 101, 21));
        QTest::keyClicks(&layer.editing.Edit(), QStringLiteral("er"));
        QTest::keyClick(&layer.editing.Edit(), key);
        EXPECT_FALSE(layer.editing.IsTextEditing());
        EXPECT_FALSE(layer.editing.Edit().isVisible());
        EXPECT_EQ(layer.store.GetObjectText(hobj), QString()); // ExtraText untouched
        EXPECT_EQ(*layer.store.Record(hobj)->Text,
                  key == Qt::Key_Escape ? QStringLiteral("old") : QStringLiteral("older"));
        EXPECT_EQ(layer.events, "SSAD"); // unselect all, select, activate, deactivate
    }
}

// The object starts with its corners one pixel apart, so whatever width it has later comes from
// the typing. The destroying flag of CommitTextEdit decides whether the final fit takes place.
TEST(TextEditing, AnAutoSizeTextObjectFollowsTheTypingAndFitsItsTextAtTheEnd) {
    for (const bool destroying : {false, true}) {
        TestLayer layer;
        const int32_t hobj = layer.Add(ovkTEXT, QString(), {10, 10, 11, 30});
        layer.store.Record(hobj)->AutoSize = 1;
        layer.editing.StartTextEdit(hobj);
        // Reads the record anew at each call, because X2 changes with the typing; 10 is the
        // object's left edge.
        const auto width = [&] { return layer.store.Record(hobj)->X2 - 10; };
        QTest::keyClicks(&layer.editing.Edit(), QStringLiteral("ab"));
        const int32_t short_ = width();
        QTest::keyClicks(&layer.editing.Edit(), QStringLiteral("cdef"));
        const int32_t typed = width();
        EXPECT_GT(typed, short_);
        layer.editing.CommitTextEdit(destroying);
        // While typing the object keeps the room of one more letter; the end fits the text,
        // except when the layer goes away.
        if (destroying)
            EXPECT_EQ(width(), typed);
        else
            EXPECT_LT(width(), typed);
        EXPECT_EQ(*layer.store.Record(hobj)->Text, QStringLiteral("abcdef"));
    }
}

// On commit the record's single font is taken from the first character that is not a space, here
// the "a" at index 2. Escape keeps the typed text in a text box, unlike in a plain text object.
TEST(TextEditing, ATextBoxKeepsWhatWasTypedAndTakesItsFontFromTheFirstVisibleCharacter) {
    TestLayer layer;
    const int32_t hobj = layer.Add(ovkMEMO, QStringLiteral("  ab"), {0, 0, 200, 100});
    layer.editing.StartTextEdit(hobj);
    TIETextControl& control = layer.editing.TextControl();
    ASSERT_TRUE(control.isVisible());
    EXPECT_TRUE(layer.store.Record(hobj)->Formats.empty()); // the editor holds them now
    // The selection runs from 2 up to but not including 3. Indices 0 and 1 are the leading spaces,
    // which stay regular.
    control.SelStart = 2;
    control.SelEnd = 3;
    QTest::keyClick(&control, Qt::Key_B, Qt::ControlModifier); // "a" bold
    // Position 4 is behind the "b", so the "c" makes the text five characters long, and the record
    // later holds five character formats.
    control.MoveCaretTo(4);
    QTest::keyClicks(&control, QStringLiteral("c"));
    QTest::keyClick(&control, Qt::Key_Escape);
    EXPECT_FALSE(layer.editing.IsTextEditing());
    const TIEVObjectRecord& r = *layer.store.Record(hobj);
    EXPECT_EQ(*r.Text, QStringLiteral("  abc"));
    EXPECT_EQ(r.CharFormats.size(), 5u);
    // The spaces keep weight 400, so 700 shows that the font came from the bold "a" and not from
    // index 0. Face name and height are unchanged by the bold key.
    EXPECT_EQ(r.LogFont->lfWeight, 700);
    EXPECT_EQ(r.LogFont->FaceName(), QByteArray("Sans"));
    EXPECT_EQ(r.LogFont->lfHeight, -12);
}

// While a text box is edited, its formats are held by the editor and not by the record. The commit
// therefore has to hand them back even if the record no longer says it is a text box, or the
// formatting would be lost.
TEST(TextEditing, ATextBoxWhoseKindChangedDuringTheEditGetsItsTextBack) {
    TestLayer layer;
    const int32_t hobj = layer.Add(ovkMEMO, QStringLiteral("keep"), {0, 0, 200, 100});
    layer.editing.StartTextEdit(hobj);
    layer.store.Record(hobj)->Kind = ovkTEXT; // e.g. another window changed the object
    layer.editing.CommitTextEdit();
    EXPECT_EQ(*layer.store.Record(hobj)->Text, QStringLiteral("keep"));
    EXPECT_EQ(layer.store.Record(hobj)->Formats.size(), 1u);
    EXPECT_FALSE(layer.editing.TextControl().isVisible());
}

// With the layout set by TestLayer the first word needs 100 pixels. A box of 60 is too narrow and
// gets wider; one of 150 leaves 140 inside its margins and stays as it is. The caret goes behind
// the last character, 10 + 1 + 3 = 14.
TEST(TextEditing, StartingAtTheEndWidensANarrowBoxWhoseFirstWordDoesNotFit) {
    struct Case {
        int32_t width;
        int32_t widthAfter;
    };
    for (const Case& c : {Case{60, 100}, Case{150, 150}}) {
        TestLayer layer;
        const int32_t hobj =
            layer.Add(ovkMEMO, QStringLiteral("abcdefghij klm"), {0, 0, c.width, 100});
        layer.editing.StartTextEditAtEnd(hobj);
        const TIEVObjectRecord& r = *layer.store.Record(hobj);
        EXPECT_EQ(r.X2 - r.X1, c.widthAfter) << c.width;
        EXPECT_EQ(layer.editing.TextControl().CaretPos, 14);
    }
}

TEST(TextEditing, EditorBoundsFollowTheZoomAndTheOvalShape) {
    TestLayer layer;
    // With no edit open the bounds are an empty rectangle.
    EXPECT_EQ(layer.editing.GetTextEditorBounds(), QRect(0, 0, 0, 0));
    layer.zoom = 3.0;
    const int32_t oval = layer.Add(ovkMEMO, QStringLiteral("x"), {11, 7, 112, 88});
    layer.store.Record(oval)->Freehand = 1;
    layer.store.Record(oval)->PenWidth = 2;
    layer.editing.StartTextEdit(oval);
    const QRect bounds = layer.editing.GetTextEditorBounds();
    // At zoom 3 the editor's corner has to fall on a multiple of 3 screen pixels, although the
    // scroll offsets 7 and 5 are not multiples of 3.
    EXPECT_EQ(bounds.left() % 3, 0);
    EXPECT_EQ(bounds.top() % 3, 0);
    EXPECT_EQ(layer.editing.TextControl().BalloonMargins, 1);

    layer.zoom = 2.0;
    const int32_t box = layer.Add(ovkMEMO, QStringLiteral("x"), {10, 20, 110, 80});
    // Starts while the oval is still being edited, so the bounds must switch to the new object.
    // Left is (10 + 5) x 2 + 7 = 37 and top (20 + 5) x 2 + 5 = 55.
    layer.editing.StartTextEdit(box);
    // Inside by the margin of 5 image pixels; 100 - 10 by 60 - 10 at zoom 2.
    EXPECT_EQ(layer.editing.GetTextEditorBounds(), QRect(37, 55, 180, 100));
}

TEST(TextEditing, AGrowingTextBoxReportsItsGrowth) {
    TestLayer layer;
    layer.zoom = 2.0;
    const int32_t hobj = layer.Add(ovkMEMO, QStringLiteral("x"), {0, 0, 100, 50});
    int32_t reported = 0;
    layer.editing.OnTextHeightChange = [&](int32_t h, int32_t growth) {
        EXPECT_EQ(h, hobj);
        reported = growth;
    };
    layer.editing.StartTextEdit(hobj);
    int32_t inner = 0;
    // A need of 0 leaves the box alone; the call with 7 then adds 4 image pixels, so Y2 goes from
    // 50 to 54 and the inner height is 54 - 10 = 44, which is 88 on screen.
    layer.editing.TextBoxHeightNeeded(0, inner);
    EXPECT_EQ(reported, 0);
    layer.editing.TextBoxHeightNeeded(7, inner);
    EXPECT_EQ(reported, 4); // 7 screen pixels at zoom 2, rounded up
    EXPECT_EQ(layer.store.Record(hobj)->Y2, 54);
    EXPECT_EQ(inner, 44);
    // The editor grew with the box, so that the same text does not ask for more again.
    EXPECT_EQ(layer.editing.TextControl().height(), 88);
    EXPECT_NE(layer.events.find('G'), std::string::npos);
}

// The colours are set while the editor holds the formats, so they must reach the editor's runs, or
// the commit would bring the old text colour back. The bold "a" and the regular "b" make two runs,
// and both must carry the new colour.
TEST(TextEditing, TextBoxColoursReachEveryRunAlsoWhileEditing) {
    TestLayer layer;
    const int32_t hobj = layer.Add(ovkMEMO, QStringLiteral("ab"), {0, 0, 100, 50});
    layer.editing.StartTextEdit(hobj);
    layer.editing.TextControl().SelStart = 0;
    layer.editing.TextControl().SelEnd = 1;
    QTest::keyClick(&layer.editing.TextControl(), Qt::Key_B, Qt::ControlModifier);
    layer.editing.SetTextBoxColors(hobj, 0x111111, 0x222222, 0x0000FF);
    layer.editing.CommitTextEdit();
    const TIEVObjectRecord& r = *layer.store.Record(hobj);
    EXPECT_EQ(r.BorderColor, 0x111111u);
    EXPECT_EQ(r.BrushColor, 0x222222u);
    ASSERT_EQ(r.Formats.size(), 2u);
    for (const TIECharFormat& f : r.Formats)
        EXPECT_EQ(CharFormatColor(f), 0x0000FFu);
}

TEST(TextEditing, CharInfoReadsAndSetsTheFormattingAtTheCaret) {
    TestLayer layer;
    const int32_t hobj = layer.Add(ovkMEMO, QStringLiteral("ab"), {0, 0, 100, 50});
    TIEMemoEditCharInfo info = layer.editing.GetCaretCharInfo();
    EXPECT_EQ(info.Font, TIETextFont{}); // nothing edited
    layer.editing.StartTextEdit(hobj);
    info = layer.editing.GetCaretCharInfo();
    EXPECT_EQ(info.Font.Name, QByteArray("Sans"));
    // Height and alignment are both changed in info, so the first call shows that the mask picks
    // the height alone, and the second that fpAll takes the rest.
    info.Font.Height = -30;
    info.Alignment = taCenter;
    layer.editing.ApplyCharInfo(info, fpHeight); // the height only
    EXPECT_EQ(layer.editing.GetCaretCharInfo().Font.Height, -30);
    EXPECT_EQ(layer.editing.GetCaretCharInfo().Alignment, taLeft);
    layer.editing.ApplyCharInfo(info, fpAll);
    EXPECT_EQ(layer.editing.GetCaretCharInfo().Alignment, taCenter);
}

} // namespace
} // namespace orbipix
