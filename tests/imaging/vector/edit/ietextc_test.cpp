/*
 * Drives the text control through simulated keys and mouse events and checks its text, caret,
 * selection and character formats. The Editor fixture plugs a fixed grid layout into the control,
 * so a pixel position can be worked out from a character index without real font metrics.
 * Characters refer by index to a table of shared format records that carry use counts, and several
 * tests verify that the counts still match after editing. Copy and paste go through the
 * application's clipboard, so those tests set its content before they read it. The last test
 * covers the separate single-line edit.
 */
#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/vector/edit/ietextc.h"
#include "imaging/vector/edit/unicodeclip.h"

namespace orbipix {
namespace {

constexpr int kCell = 10; // every character is 10 pixels wide
constexpr int kLine = 20; // and 20 high

// A monospaced layout for the tests: lines break after a line feed and after `columns`
// characters; the end of the text has an entry of its own.
void GridLayout(TIETextControl& c, int columns) {
    int x = 0, y = 0, column = 0;
    // The loop runs one step past the last character, so the four arrays must hold CharCount() + 1
    // entries; the caret at the end of the text reads the extra one.
    for (int32_t i = 0; i <= c.CharCount(); ++i) {
        // The wrap is made before a character is placed. With 4 columns, "abcdef" puts "e", index
        // 4, at x 0 and y 20.
        if (column == columns) {
            x = 0;
            y += kLine;
            column = 0;
        }
        c.CharX[size_t(i)] = x;
        c.CharY[size_t(i)] = y;
        c.CharWidth[size_t(i)] = kCell;
        c.CharHeight[size_t(i)] = kLine;
        x += kCell;
        ++column;
        // The line feed has already received its own cell at the end of its line; only what
        // follows moves down. The bound check keeps Text from being read at the extra entry.
        if (i < c.CharCount() && c.Text[i].unicode() == 10) {
            x = 0;
            y += kLine;
            column = 0;
        }
    }
    c.CaretX = c.CharX[size_t(c.CaretPos)];
    c.CaretY = c.CharY[size_t(c.CaretPos)];
    c.CaretHeight = kLine;
    // The value -1 means that there is no second caret place.
    c.WrapCaretX = c.WrapCaretY = c.WrapCaretIndex = -1;
    // At a wrap one index has two places. For caret 4 in "abcdef" with 4 columns, CaretX and
    // CaretY give (0, 20), the start of the second line, while the wrap caret gives (40, 0), the
    // right edge of "d".
    if (c.CaretAtLineEnd != 0 && c.CaretPos > 0) {
        c.WrapCaretIndex = c.CaretPos - 1;
        c.WrapCaretX = c.CharX[size_t(c.CaretPos) - 1] + kCell;
        c.WrapCaretY = c.CharY[size_t(c.CaretPos) - 1];
    }
}

// Owns a control that is ready for editing and records the keys it hands to its owner. The key
// handler captures this, so an Editor must stay where it was constructed.
struct Editor {
    TIETextControl control;
    std::vector<int> passedKeys;

    explicit Editor(const QString& text, int columns = 1000) {
        control.Font = TIETextFont{"Sans", -12, 0, 0x0000FF};
        // The default of 1000 columns is wider than the texts used here, so lines then break only
        // at line feeds.
        control.Layout = [columns](TIETextControl& c, QPainter*) { GridLayout(c, columns); };
        control.OnKeyDown = [this](TIETextControl*, int key, Qt::KeyboardModifiers) {
            passedKeys.push_back(key);
        };
        control.resize(300, 200);
        // The callbacks, the font and the size are set first, so that whatever editing triggers
        // from here on already uses them. The empty lists supply no formats.
        control.BeginEdit(text, {}, {});
    }
    void Keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys) {
        for (const auto& [key, modifiers] : keys)
            QTest::keyClick(&control, key, modifiers);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&control, key, modifiers);
    }
    // Reads through a copy of the record; changing that copy would not alter the control.
    uint8_t StyleAt(int32_t i) const {
        TIECharFormat f;
        control.GetCharFormat(i, f);
        return CharFormatStyle(f);
    }
    // Every record's use count is the number of characters that point to it.
    bool CountsAreTrue() const {
        // A record that no character points to must show a count of 0, which is why the comparison
        // walks through the records and not the characters.
        std::vector<int32_t> uses(control.Formats.size(), 0);
        // An index outside the table, a negative one included, makes at() throw and so fails the
        // test.
        for (const int32_t f : control.CharFormats)
            ++uses.at(size_t(f));
        for (size_t i = 0; i < uses.size(); ++i)
            if (CharFormatUseCount(control.Formats[i]) != uses[i])
                return false;
        return true;
    }
};

TEST(TextControl, TypingIntoAnEmptyBoxCreatesTheBuffersWithTheCurrentFormat) {
    Editor e(QString{});
    // An empty text has no format record at all; the first typed character brings one in, and the
    // second shares it, which gives a use count of 2.
    EXPECT_TRUE(e.control.Formats.empty());
    QTest::keyClicks(&e.control, QStringLiteral("Ab"));
    EXPECT_EQ(e.control.Text, QStringLiteral("Ab"));
    ASSERT_EQ(e.control.Formats.size(), 1u);
    EXPECT_EQ(e.control.CharFormats, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(CharFormatUseCount(e.control.Formats[0]), 2);
    EXPECT_EQ(CharFormatFont(e.control.Formats[0]), e.control.Font);
    EXPECT_EQ(e.control.CaretPos, 2);
}

TEST(TextControl, WordDeletionKeepsTheSpaceBetweenWords) {
    struct Case {
        Qt::Key key;
        int32_t caret;
        QString left;
    };
    // Caret 7 is the end of the text and 0 its start, so each deletion takes one word and must
    // stop at the space.
    for (const Case& c : {Case{Qt::Key_Backspace, 7, QStringLiteral("abc ")},
                          Case{Qt::Key_Delete, 0, QStringLiteral(" def")}}) {
        Editor e(QStringLiteral("abc def"));
        e.control.CaretPos = c.caret;
        e.Key(c.key, Qt::ControlModifier);
        EXPECT_EQ(e.control.Text, c.left);
        EXPECT_EQ(std::count(e.passedKeys.begin(), e.passedKeys.end(), c.key), 0)
            << "not passed on to the owner";
    }
}

TEST(TextControl, ShiftArrowsGrowAndShrinkTheSelection) {
    Editor e(QStringLiteral("abcdefgh"));
    e.control.CaretPos = 2;
    for (int i = 0; i < 3; ++i)
        e.Key(Qt::Key_Right, Qt::ShiftModifier);
    // The selection is half open: from caret 2, three steps select indices 2, 3 and 4.
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(2, 5));
    e.Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(2, 4));
    e.Key(Qt::Key_Left); // without a modifier the selection goes
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(0, 0));
    // The plain arrow moves on from the caret at 4 to 3; it does not jump to the selection's start
    // at 2.
    EXPECT_EQ(e.control.CaretPos, 3);
}

TEST(TextControl, CopyAndPasteCarryEachCharactersFormat) {
    Editor source(QStringLiteral("ab\ncd"));
    source.control.SelStart = 1;
    source.control.SelEnd = 3;
    source.Key(Qt::Key_B, Qt::ControlModifier); // "b" and the line feed bold
    source.Key(Qt::Key_A, Qt::ControlModifier);
    source.Key(Qt::Key_C, Qt::ControlModifier);
    // The clipboard text has CR LF where the control holds one line feed, so pasting has to turn
    // it back to one character or the formats would slip by one.
    EXPECT_EQ(UnicodeClipboard().GetUnicodeText(), QStringLiteral("ab\r\ncd"));

    Editor target(QStringLiteral("XY"));
    target.control.CaretPos = 1;
    target.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(target.control.Text, QStringLiteral("Xab\ncdY"));
    std::vector<uint8_t> styles;
    for (int32_t i = 0; i < target.control.CharCount(); ++i)
        styles.push_back(target.StyleAt(i));
    // The seven entries belong to X, a, b, the line feed, c, d and Y. The caret ends at 1 + 5 = 6.
    EXPECT_EQ(styles, (std::vector<uint8_t>{0, 0, fsBold, fsBold, 0, 0, 0}));
    EXPECT_EQ(target.control.CaretPos, 6);
    EXPECT_TRUE(target.CountsAreTrue());
}

TEST(TextControl, PastedTextFromElsewhereTakesTheCurrentFormatAndBadRecordsAreMended) {
    Editor e(QStringLiteral("Z"));
    SetCharFormatStyle(e.control.CurrentFormat, fsItalic);
    // This puts plain text without format records on the clipboard, so the paste falls back on
    // CurrentFormat, here italic.
    UnicodeClipboard().SetUnicodeText(QStringLiteral("pq"));
    e.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.control.Text, QStringLiteral("pqZ"));
    EXPECT_EQ(e.StyleAt(0), fsItalic);

    // Records another program put there: style bits and alignment out of range.
    TIECharFormat hostile;
    hostile.Bytes.fill(0xFF);
    // The clipboard takes ownership of the mime data in setMimeData, so it is not deleted here.
    auto* data = UnicodeTextMimeData(QStringLiteral("w"));
    // One character comes with two records of 280 bytes; the surplus one must not add text or
    // shift formats.
    data->setData(kTextMemoMimeType,
                  QByteArray(reinterpret_cast<const char*>(hostile.Bytes.data()), 280) +
                      QByteArray(280, '\x01')); // one record more than characters
    QGuiApplication::clipboard()->setMimeData(data);
    e.Key(Qt::Key_V, Qt::ControlModifier);
    TIECharFormat got;
    e.control.GetCharFormat(2, got);
    EXPECT_EQ(e.control.Text, QStringLiteral("pqwZ"));
    // Of the eight set style bits only the four known ones remain, and the impossible alignment
    // falls back to left.
    EXPECT_EQ(CharFormatStyle(got), fsBold | fsItalic | fsUnderline | fsStrikeOut);
    EXPECT_EQ(CharFormatAlignment(got), taLeft);
    EXPECT_EQ(CharFormatFontName(got).size(), 255);
}

TEST(TextControl, SurrogatePairsAreNeverSplit) {
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    Editor e(QStringLiteral("a") + emoji + QStringLiteral("b"));
    // The emoji takes two QChars, at indices 1 and 2, so caret 3 lies right behind it and position
    // 2 must never be a stop.
    e.control.CaretPos = 3;
    e.Key(Qt::Key_Left);
    EXPECT_EQ(e.control.CaretPos, 1);
    e.Key(Qt::Key_Right);
    EXPECT_EQ(e.control.CaretPos, 3);
    e.Key(Qt::Key_Backspace);
    EXPECT_EQ(e.control.Text, QStringLiteral("ab"));

    Editor d(QStringLiteral("a") + emoji + QStringLiteral("b"));
    d.control.CaretPos = 1;
    d.Key(Qt::Key_Delete);
    EXPECT_EQ(d.control.Text, QStringLiteral("ab"));
    EXPECT_TRUE(d.CountsAreTrue());
}

TEST(TextControl, FontStepsNeverReachZero) {
    struct Case {
        int32_t height;
        Qt::Key key;
        int32_t after;
    };
    // The keys change the size whatever its sign: F1 takes -12 to -11 and 12 to 11. A step that
    // would land on 0 gives 1 instead, so -1 turns positive.
    for (const Case& c :
         {Case{-1, Qt::Key_F1, 1}, Case{1, Qt::Key_F1, 1}, Case{-12, Qt::Key_F1, -11},
          Case{12, Qt::Key_F1, 11}, Case{-12, Qt::Key_F2, -13}, Case{12, Qt::Key_F2, 13},
          Case{0, Qt::Key_F2, 1}}) {
        Editor e(QStringLiteral("ab"));
        TIECharFormat f;
        e.control.GetCharFormat(0, f);
        SetCharFormatHeight(f, c.height);
        // The character gets the case's height while CurrentFormat keeps the font's -12, so the
        // two can be told apart after the key.
        e.control.SetCharFormat(0, f);
        e.control.SelStart = 0;
        e.control.SelEnd = 1;
        e.Key(c.key, Qt::ControlModifier);
        e.control.GetCharFormat(0, f);
        EXPECT_EQ(CharFormatHeight(f), c.after) << c.height << " key " << c.key;
        // CurrentFormat takes the same step from -12, to -11 for F1 and to -13 for F2, in each of
        // the cases.
        EXPECT_EQ(CharFormatHeight(e.control.CurrentFormat), -11 + (c.key == Qt::Key_F2 ? -2 : 0));
    }
}

TEST(TextControl, DoubleClickSelectsTheWordWithoutTheFollowingComma) {
    Editor e(QStringLiteral("hello, world"));
    e.control.show();
    // With cells 10 wide, x 22 falls on index 2, inside "hello". The comma at index 5 stays
    // outside the half-open selection.
    QTest::mouseDClick(&e.control, Qt::LeftButton, Qt::NoModifier, QPoint(2 * kCell + 2, 5));
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(0, 5));
    QTest::mouseDClick(&e.control, Qt::LeftButton, Qt::NoModifier, QPoint(9 * kCell + 2, 5));
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(7, 12));
}

TEST(TextControl, DraggingAndShiftClickingSelect) {
    Editor e(QStringLiteral("abcdefgh"));
    e.control.show();
    int moves = 0;
    e.control.OnCursorMoved = [&](TIETextControl*) { ++moves; };
    // Two pixels into a cell is its left half, so the caret goes in front of that character: x 12
    // gives 1 and x 42 gives 4.
    QTest::mousePress(&e.control, Qt::LeftButton, Qt::NoModifier, QPoint(kCell + 2, 5));
    QTest::mouseMove(&e.control, QPoint(4 * kCell + 2, 5));
    QTest::mouseRelease(&e.control, Qt::LeftButton, Qt::NoModifier, QPoint(4 * kCell + 2, 5));
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(1, 4));
    EXPECT_GE(moves, 2);
    QTest::mouseClick(&e.control, Qt::LeftButton, Qt::NoModifier, QPoint(2 * kCell + 2, 5));
    // The plain click at 2 has dropped the dragged selection and set the anchor from which the
    // shifted click extends to 6.
    QTest::mouseClick(&e.control, Qt::LeftButton, Qt::ShiftModifier, QPoint(6 * kCell + 2, 5));
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(2, 6));
    int rightClicks = 0;
    e.control.OnRightClick = [&](TIETextControl*) { ++rightClicks; };
    QTest::mouseClick(&e.control, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(rightClicks, 1);
}

TEST(TextControl, LineKeysFollowTheLayout) {
    // Lines: "abcd" (wrapped), "ef\n", "gh".
    Editor e(QStringLiteral("abcdef\ngh"), 4);
    // The indices are "abcd" 0 to 3, "ef" 4 and 5, the line feed 6, "gh" 7 and 8, and the end of
    // the text 9.
    e.control.CaretPos = 1;
    e.Key(Qt::Key_End);
    EXPECT_EQ(e.control.CaretPos, 4); // after "d", shown at the end of the first line
    EXPECT_EQ(e.control.CaretAtLineEnd, 1);
    // Movement starts from the place where the caret is shown, x 40 on the first line. The second
    // line ends sooner, so the caret stops at its line feed, index 6.
    e.Key(Qt::Key_Down); // from the end of "abcd" to the line feed that ends "ef"
    EXPECT_EQ(e.control.CaretPos, 6);
    e.Key(Qt::Key_Down);
    EXPECT_EQ(e.control.CaretPos, 9); // the end of "gh"
    e.Key(Qt::Key_Home);
    EXPECT_EQ(e.control.CaretPos, 7);
    e.Key(Qt::Key_Up);
    EXPECT_EQ(e.control.CaretPos, 4);
    e.Key(Qt::Key_Up);
    EXPECT_EQ(e.control.CaretPos, 0);
    e.Key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(std::pair(e.control.SelStart, e.control.SelEnd), std::pair(0, 9));

    // A point beyond the text goes to the nearest place, the end of the last line.
    e.control.PlaceCaretAt(5000, 5000);
    EXPECT_EQ(e.control.CaretPos, 9);
    // Here x is 37 and y is 23, on the second line and right of the line feed's cell at 20 to 30.
    // The caret stays in front of the line feed and does not slip to the third line.
    e.control.PlaceCaretAt(3 * kCell + 7, kLine + 3); // right half of "f"'s neighbour
    EXPECT_EQ(e.control.CaretPos, 6);
    e.control.PlaceCaretAt(kCell + 2, 2);
    EXPECT_EQ(e.control.CaretPos, 1);
}

TEST(TextControl, FormatsStayCountedAndPurgeDropsUnusedRecords) {
    Editor e(QStringLiteral("abcd"));
    e.control.SelStart = 1;
    e.control.SelEnd = 3;
    e.Key(Qt::Key_B, Qt::ControlModifier);
    e.Key(Qt::Key_B, Qt::ControlModifier); // bold off again
    // Alignment belongs to the paragraph, so all four characters change although only "b" and "c"
    // are selected.
    e.Key(Qt::Key_R, Qt::ControlModifier); // the paragraph right-aligned
    EXPECT_TRUE(e.CountsAreTrue());
    e.control.PurgeFormats();
    // A single record can remain only if "b" and "c", with bold switched off again, have the same
    // format as "a" and "d". Their indices must then point to entry 0.
    ASSERT_EQ(e.control.Formats.size(), 1u);
    EXPECT_EQ(CharFormatAlignment(e.control.Formats[0]), taRight);
    EXPECT_EQ(e.control.CharFormats, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(e.CountsAreTrue());
}

TEST(TextControl, DamagedFormatDataIsMendedWhenEditingStarts) {
    TIETextControl control;
    TIECharFormat bold;
    SetCharFormatStyle(bold, fsBold);
    SetCharFormatUseCount(bold, 99);
    // With one record only index 0 is valid, so 7 and -1 are replaced by 0. The stored count of 99
    // is ignored and counted anew as 3.
    control.BeginEdit(QStringLiteral("abc"), {0, 7, -1}, {bold});
    EXPECT_EQ(control.CharFormats, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(CharFormatUseCount(control.Formats[0]), 3);
    control.BeginEdit(QStringLiteral("abc"), {0}, {bold}); // too few indices
    EXPECT_EQ(control.CharFormats, (std::vector<int32_t>{0, 0, 0}));
}

TEST(TextControl, TheFirstVisibleCharacterGivesTheFormatAtTheEnd) {
    Editor e(QStringLiteral("  Xy"));
    TIECharFormat f;
    e.control.GetCharFormat(2, f);
    SetCharFormatStyle(f, fsUnderline);
    // Only the "X" at index 2 is underlined, so an underlined current format proves that it came
    // from there and not from the leading spaces.
    e.control.SetCharFormat(2, f);
    e.control.CaretAfterFirstVisibleChar();
    EXPECT_EQ(e.control.CaretPos, 3);
    EXPECT_EQ(CharFormatStyle(e.control.CurrentFormat), fsUnderline);
}

TEST(TextControl, KeysReachTheOwnerAndTabStays) {
    Editor e(QStringLiteral("ab"));
    // Both keys reach the owner, yet neither changes the text; in particular no tab character is
    // inserted.
    e.Keys({{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}});
    EXPECT_EQ(e.passedKeys, (std::vector<int>{Qt::Key_Escape, Qt::Key_Tab}));
    EXPECT_EQ(e.control.Text, QStringLiteral("ab"));
    e.control.CaretPos = 2;
    e.Key(Qt::Key_Return);
    EXPECT_EQ(e.control.Text, QStringLiteral("ab\n"));
}

TEST(TextEdit, TabIsSwallowedAndTheOwnerSeesEnter) {
    TIEEdit edit;
    std::vector<int> keys;
    // The handler accepts Return and leaves other keys alone. C is therefore reported and still
    // typed at the end of the text, while Tab is swallowed before the handler can see it.
    edit.OnKeyDown = [&](TIEEdit*, QKeyEvent* event) {
        keys.push_back(event->key());
        if (event->key() == Qt::Key_Return)
            event->accept();
    };
    edit.setText(QStringLiteral("ab"));
    QTest::keyClick(&edit, Qt::Key_Tab);
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_C);
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Return, Qt::Key_C}));
}

} // namespace
} // namespace orbipix
