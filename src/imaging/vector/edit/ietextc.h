// The in-place editors of the vector layer's texts: TIETextControl, the multi-line rich-text
// editor of text boxes, and TIEEdit, the single-line editor of text objects.
//
// TIETextControl edits the text box's own text, per-character format indices and format list,
// which the owner hands over with BeginEdit and takes back with TakeText / TakeCharFormats /
// TakeFormats when the edit ends. It keeps the caret, the selection and the formats; word and
// line movement, the keys, the mouse and a clipboard that carries each character's format
// ("IMAGO TEXTMEMO2" records next to the text). Laying the text out and painting it belong to
// the text-box layout, which the owner plugs in as Layout: it fills the per-character arrays
// (CharX, CharY, CharWidth, CharHeight, CharLeading; -1 positions mean "not laid out") and the
// caret geometry, and paints when given a painter. The line operations and the mouse work on
// what the layout filled in. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "imaging/vector/iecharformat.h"
#include "imaging/vector/ievectrecord.h"

class QPainter;

namespace orbipix {

// The private clipboard type of the characters' formats: one 280-byte record per copied
// character, in order.
inline const QString kTextMemoMimeType = QStringLiteral("application/x-imago-textmemo2");

// How ApplyFont takes the font: 0 and 5 name, height, style and colour; 1 name; 2 height;
// 3 style; 4 colour; 6 nothing.
enum TIEFontPart : int32_t {
    fpAll = 0,
    fpName = 1,
    fpHeight = 2,
    fpStyle = 3,
    fpColor = 4,
    fpAllFour = 5,
    fpNone = 6,
};

class TIETextControl : public QWidget {
    Q_OBJECT
public:
    explicit TIETextControl(QWidget* parent = nullptr);
    ~TIETextControl() override;

    // ---- The text-box layout (plugged in by the owner) ----
    // Lays the text out at the control's state; with a painter it also paints the box.
    std::function<void(TIETextControl& control, QPainter* painter)> Layout;

    // ---- Edited buffers (the object's while editing) ----
    QString Text;
    std::vector<int32_t> CharFormats;
    std::vector<TIECharFormat> Formats;
    int32_t CharCount() const { return int32_t(Text.size()); }

    // ---- Caret and selection ----
    int32_t CaretPos = 0;  // the caret stands before this character (0..CharCount)
    int32_t LastCaret = 0; // the caret at the last repaint request: anchor of Shift+click
    int32_t CaretX = 0;
    int32_t CaretY = 0;
    int32_t CaretHeight = 0;
    // The other place of the caret, at the end of the previous visual line (-1: none).
    int32_t WrapCaretX = -1;
    int32_t WrapCaretY = -1;
    int32_t WrapCaretHeight = 0;
    int32_t WrapCaretIndex = -1;
    uint8_t CaretAtLineEnd = 0;
    int32_t SelStart = 0; // selected: SelStart .. SelEnd - 1; both 0: none
    int32_t SelEnd = 0;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    int64_t DblClickTime = 0;    // ms of the monotonic clock
    TIECharFormat CurrentFormat; // the format of the next typed character

    // ---- The box's own style ----
    TIETextFont Font;
    TColor TextBrushColor = 0xFFFFFF;
    uint8_t TextBrushStyle = bsClear;
    TColor BorderPenColor = 0;
    uint8_t BorderPenStyle = psSolid;
    int32_t BorderPenWidth = 1;
    TColor BoxBrushColor = 0xFFFFFF;
    uint8_t BoxBrushStyle = bsSolid;
    uint8_t Alignment = taLeft;
    double Zoom = 1.0;
    uint8_t KeepCanvasColours = 0;
    uint8_t UniformFormat = 0;
    int32_t LineSpacing = 0;
    int32_t FixedCharHeight = 0;
    uint8_t CollectPlainText = 0;
    QByteArray PlainText;
    int32_t MarginX = 0;
    int32_t MarginY = 0;
    uint8_t Antialias = 1;
    int32_t LayoutWidth = 0; // the text area at zoom 1; 0: the client size / Zoom
    int32_t LayoutHeight = 0;
    uint8_t VCenter = 0;
    uint8_t BalloonMargins = 0;
    uint8_t NoMargins = 0;
    uint8_t OverrideTextColour = 0;
    TColor OverrideColour = 0xFFFFFF;
    int32_t Dpi = 96;
    uint8_t Overflow = 0; // set by the layout: the first character did not fit the width
    uint8_t AutoSize = 0; // the edited box's auto-size flag
    QImage BackBitmap;
    QImage ZoomBitmap;

    // ---- Per-character layout, CharCount + 1 entries each ----
    std::vector<uint16_t> CharHeight;
    std::vector<uint16_t> CharWidth;
    std::vector<uint16_t> CharLeading;
    std::vector<int32_t> CharX;
    std::vector<int32_t> CharY;

    // ---- Events ----
    std::function<void(TIETextControl* sender)> OnCursorMoved;
    // Asks the owner for more room: the extra height in pixels; the owner sets the new layout
    // height.
    std::function<void(int32_t delta, int32_t& layoutHeight)> OnNeedHeight;
    std::function<void(TIETextControl* sender)> OnRightClick;
    // The owner's key handling, after the control's own; consumed stops it.
    std::function<void(TIETextControl* sender, int key, Qt::KeyboardModifiers modifiers)> OnKeyDown;

    // ---- Around one editing ----
    // Takes over the object's buffers and starts editing them: caret and selection to 0,
    // missing or damaged format data rebuilt (every character uses record 0, made from the
    // box's style), the layout arrays sized, CurrentFormat from the first character.
    void BeginEdit(QString text, std::vector<int32_t> charFormats,
                   std::vector<TIECharFormat> formats);
    QString TakeText();
    std::vector<int32_t> TakeCharFormats();
    std::vector<TIECharFormat> TakeFormats();
    // Removes records no character uses and renumbers the indices.
    void PurgeFormats();
    // The caret just after the first character above a blank (or to the end), its format the
    // current one.
    void CaretAfterFirstVisibleChar();
    // The caret from a point (the end of the text for a point below the last line).
    void PlaceCaretAt(int32_t x, int32_t y);
    // The caret before the character (clamped to the text), its format the current one.
    void MoveCaretTo(int32_t index);
    // Sizes BackBitmap to the client area and runs the layout without painting.
    void Relayout();
    void SetUniformFormat(bool flag);
    void SetAlignment(uint8_t alignment);
    void ApplyFont(const TIETextFont& font, TIEFontPart part);
    TIETextFont GetSelectionFont() const;
    // bit 0 bold, 1 italic, 2 underline.
    void ToggleStyle(int32_t bit);
    void GrowFont();
    void ShrinkFont();

    // ---- Lower-level operations ----
    void InsertChar(char16_t c);
    void DeleteChar(int32_t index);
    void DeleteSelection();
    void ClearSelection();
    void UpdateSelection(int32_t oldCaret, bool shift);
    void CharLeft();
    void CharRight();
    void WordLeft();
    void WordRight();
    void LineHome();
    void LineEnd();
    void LineUp();
    void LineDown();
    // forMouse: a character's width counts times Zoom in the middle test.
    void CaretFromPoint(int32_t x, int32_t y, bool forMouse);
    void CopySelection();
    void PasteText();
    int32_t FindFormat(const TIECharFormat& record) const;
    void SetCharFormat(int32_t index, const TIECharFormat& record);
    void GetCharFormat(int32_t index, TIECharFormat& record) const;
    // The format of the box's own style.
    TIECharFormat BoxFormat() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void ResizeLayoutArrays();
    void MarkNotLaidOut(int32_t from);
    void EnsureLayout();
    void CurrentFormatFromCaret();
    void TypeText(const QString& text);
    void Changed();
    void CursorMoved();
    // The index whose line the caret is on (the wrap place's when the caret shows there).
    int32_t CaretLineIndex() const;
    // The caret's x as the layout placed its character.
    int32_t CaretLineX() const;
    int32_t LineStartOf(int32_t index) const;
    int32_t LineLastOf(int32_t index) const;
    void MoveToLine(int32_t lineStart, int32_t lineLast, int32_t x);
    void SelectWordAtCaret();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers, bool& passOn);

    void ForgetFormatIndex();

    mutable std::map<QByteArray, int32_t> formatIndex_; // FindFormat's index of Formats
    mutable size_t indexedFormats_ = 0;
    QTimer blink_;
    bool caretShown_ = false;
    QElapsedTimer clock_;
};

// The single-line editor of text objects: a line edit that keeps Tab and the movement keys.
class TIEEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TIEEdit(QWidget* parent = nullptr);
    // The owner's key handling (Enter and Escape end editing there).
    std::function<void(TIEEdit* sender, QKeyEvent* event)> OnKeyDown;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

} // namespace orbipix
