#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "drawing/widgets/myfontcombobox.h"
#include "drawing/widgets/textoptionswin.h"

namespace orbipix {
namespace {

// The in-place editor as the window sees it: a caret state and a record of what was applied.
class TRecordingEditor : public TTextStyleEditor {
public:
    bool IsEditingText() const override { return editing; }
    TTextStyleCharInfo CaretCharInfo() const override { return caret; }
    // Records the call without touching `caret`, so a later LoadFromCaret still shows the state
    // the test set, not the one just applied.
    void ApplyCharInfo(const TTextStyleCharInfo& info, TTextStyleChange change) override {
        applied.push_back({info, change});
    }
    void FocusCanvas() override { ++canvasFocus; }
    void StopEditing() override { stopped = true; }
    QRect EditorScreenRect() const override { return editorRect; }
    int32_t CanvasScreenBottom() const override { return 2000; }

    bool editing = true;
    TTextStyleCharInfo caret;
    std::vector<std::pair<TTextStyleCharInfo, TTextStyleChange>> applied;
    int canvasFocus = 0;
    bool stopped = false;
    // Left default it has zero width, which makes the window keep its place; a test sets it only
    // when the window has to dodge.
    QRect editorRect;
};

class TextOptionsWin : public ::testing::Test {
protected:
    void SetUp() override {
        editor.caret = {QStringLiteral("NoSuchFace"), 18, {fsItalic}, RGBColor(1, 2, 3), 2};
        win.EditedLayer = &editor;
        win.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
        win.LoadFromCaret();
    }
    // Declared before `win`, so it is destroyed after the window that holds a pointer to it.
    TRecordingEditor editor;
    // The colour picker is replaced by one that answers green at once, so no dialog blocks the
    // test.
    TTextOptionsWin win{
        nullptr, [](QWidget*, TColor) { return std::optional<TColor>(RGBColor(0, 0x80, 0)); }};
};

TEST_F(TextOptionsWin, ControlsShowTheCaret) {
    EXPECT_EQ(win.FontSize()->currentText(), QStringLiteral("18"));
    EXPECT_FALSE(win.BoldButton()->isChecked());
    EXPECT_TRUE(win.ItalicButton()->isChecked());
    EXPECT_TRUE(win.CenterAlign()->isChecked());
    EXPECT_EQ(win.SelectedColor(), RGBColor(1, 2, 3));
    // Filling the controls from the caret must not count as a user's change and be applied back to
    // the text.
    EXPECT_TRUE(editor.applied.empty());
    editor.caret.Alignment = 1;
    win.LoadFromCaret();
    EXPECT_TRUE(win.RightAlign()->isChecked());
}

TEST_F(TextOptionsWin, ButtonsApplyWithTheirChange) {
    QTest::mouseClick(win.BoldButton(), Qt::LeftButton);
    ASSERT_EQ(editor.applied.size(), 1u);
    EXPECT_EQ(editor.applied[0].second, tscStyle);
    // The info carries the whole style, so the caret's italic must survive when bold is added; the
    // change value tells which part was altered.
    EXPECT_TRUE(editor.applied[0].first.Style.Contains(fsBold));
    EXPECT_TRUE(editor.applied[0].first.Style.Contains(fsItalic));
    EXPECT_EQ(editor.applied[0].first.Size, 18);
    EXPECT_EQ(editor.canvasFocus, 1);

    // Clicking the pressed align button keeps it pressed.
    QTest::mouseClick(win.CenterAlign(), Qt::LeftButton);
    EXPECT_TRUE(win.CenterAlign()->isChecked());
    EXPECT_EQ(editor.applied.back().second, tscAlignment);
    EXPECT_EQ(editor.applied.back().first.Alignment, 2);
    QTest::mouseClick(win.JustifyAlign(), Qt::LeftButton);
    EXPECT_EQ(editor.applied.back().first.Alignment, 3);

    QTest::mouseClick(win.ColorSelect(), Qt::LeftButton);
    EXPECT_EQ(editor.applied.back().second, tscColor);
    EXPECT_EQ(editor.applied.back().first.Color, RGBColor(0, 0x80, 0));
}

TEST_F(TextOptionsWin, SizeBoxTyping) {
    QLineEdit* edit = win.FontSize()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_0);
    EXPECT_EQ(win.FontSize()->currentText(), QString());
    EXPECT_TRUE(editor.applied.empty());
    // Letters are refused.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(win.FontSize()->currentText(), QString());
    QTest::keyClicks(edit, QStringLiteral("25"));
    // Each digit may apply a size of its own, so only the last record is checked.
    ASSERT_FALSE(editor.applied.empty());
    EXPECT_EQ(editor.applied.back().first.Size, 25);
    EXPECT_EQ(editor.applied.back().second, tscSize);
    QTest::keyClicks(edit, QStringLiteral("0"));
    // A further 0 would make 250; the box shows and applies 12 instead.
    EXPECT_EQ(win.FontSize()->currentText(), QStringLiteral("12"));
    EXPECT_EQ(editor.applied.back().first.Size, 12);
    // The size box keeps the focus while it applies.
    EXPECT_EQ(editor.canvasFocus, 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(editor.canvasFocus, 1);
}

TEST_F(TextOptionsWin, EscapeEndsTheEditOnlyWhenItRuns) {
    QTest::keyClick(win.BoldButton(), Qt::Key_Escape);
    EXPECT_TRUE(editor.stopped);
    // Reset first, or the flag from the first Escape would fail the second check.
    editor.stopped = false;
    editor.editing = false;
    QTest::keyClick(win.BoldButton(), Qt::Key_Escape);
    EXPECT_FALSE(editor.stopped);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(TextStyleWindowPlacement, ShowingMovesTheWindowOffTheEditor) {
    TRecordingEditor editor;
    TTextOptionsWin win;
    win.EditedLayer = &editor;
    const QRect monitor(0, 0, 1920, 1080);
    win.PlaceWindow(monitor);
    const QRect placed = win.frameGeometry();
    EXPECT_EQ(placed.top(), 40);
    // An editor right under the window, with no room above: the window goes below it.
    editor.editorRect = QRect(placed.left() + 10, 60, 200, 50);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    // The editor's last row is 60 + 50 - 1 = 109, and the window goes 80 beyond it, to 189.
    EXPECT_EQ(win.frameGeometry().top(), 60 + 49 + 80);
}

TEST(TextStyleWindowPlacement, KeepsOffTheEditedText) {
    const QRect monitor(0, 0, 1920, 1080);
    EXPECT_EQ(TextStyleWindowPlace(monitor, QSize(500, 40), 17), QPoint(1920 - 500 - 17 - 12, 40));
    // Its left edge is the x worked out above: 1920 - 500 - 17 - 12 = 1391.
    const QRect window(1391, 40, 500, 40); // rows 40..79
    struct Case {
        const char* name;
        QRect editor;
        int32_t top;
    };
    // "beside" shares rows with the window but ends at x 1299, left of 1391, so nothing moves.
    // "just below" starts at row 90, clear of row 79 yet too near: the window goes to rows 20..59,
    // leaving 30 free. The same gap above an editor at 60 would need top -10, so there it goes
    // below.
    const Case cases[] = {
        {"apart", QRect(100, 300, 200, 50), 40},
        {"beside", QRect(1000, 40, 300, 50), 40},
        {"well below", QRect(1500, 300, 200, 50), 40},
        {"just below: moves above it", QRect(1500, 90, 200, 50), 20},
        {"no room above: moves below it", QRect(1500, 60, 200, 50), 60 + 49 + 80},
        {"no width", QRect(1500, 60, 0, 50), 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextStyleWindowTopOffEditor(c.editor, window, 0, 1000), c.top) << c.name;
    // Below the editor, not below the canvas.
    EXPECT_EQ(TextStyleWindowTopOffEditor(QRect(1500, 60, 200, 50), window, 0, 150), 110);
}

} // namespace
} // namespace orbipix
