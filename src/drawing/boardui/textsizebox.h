// The editable font size box of the text along a line, which the Text page and the panel over
// the canvas both show: the sizes offered, what a typed text is corrected to and the size it
// stands for, and the up-down step.
#pragma once

#include <cstdint>

class QComboBox;
class QKeyEvent;
class QWidget;

namespace orbipix {

// An editable box offering the sizes 8 .. 200.
QComboBox* NewTextSizeBox();
// A typed text that is no number, or 0, is cleared; a number above 200 or below 0 becomes 16,
// selected. Anything else stays.
void CorrectTextSizeBox(QComboBox& box);
// The size the box stands for: 16 when it holds no number, kept within 1 .. 200.
int32_t TextSizeOfBox(const QComboBox& box);
// The size one step up or down from the box's (12 when it holds no number), within 1 .. 200.
int32_t SteppedTextSize(const QComboBox& box, bool up);

// What a key does in a font size box: typed as usual, refused (a letter, as a size is a
// number), Enter (back to the text), or the board's (Esc and Ctrl+Enter close the panel).
enum TSizeBoxKey { skTyped, skRefused, skEnter, skBoard };
TSizeBoxKey SizeBoxKey(const QKeyEvent* event);
// The board window's key handling for a key of one of its boxes; the key then goes no further
// (the canvas under the panel would take it for its own).
void PassKeyToBoard(QWidget* board, QKeyEvent* event);

} // namespace orbipix
