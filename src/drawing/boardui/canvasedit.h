// The board's reach into the canvas's in-place text editor, kept apart from the board's other
// sources: the editor's character formats and the board's font styles use the same names.
#pragma once

#include <cstdint>
#include <functional>

#include <QRect>
#include <QString>

namespace orbipix {

class TImagoVect;

bool CanvasIsTextEditing(TImagoVect& canvas);
// Starts editing a text box (caret where the editor puts it, or at the end).
void CanvasStartTextEdit(TImagoVect& canvas, int32_t hobj, bool atEnd);

// A text box's border, fill and text colours (the text colour on every run of its text too);
// hobj -1 is the defaults record.
void CanvasSetTextBoxColors(TImagoVect& canvas, int32_t hobj, uint32_t border, uint32_t fill,
                            uint32_t text);
void CanvasSetTextBoxTextColor(TImagoVect& canvas, int32_t hobj, uint32_t text);

// The font and paragraph alignment at the editor's caret: the height as the object stores it
// (negative: pixels), style bits 1 bold, 2 italic, 4 underline, 8 strike-out; alignment 0 left,
// 1 right, 2 centre, 3 justified.
struct TCanvasCharInfo {
    QString FontName;
    int32_t Height = 0;
    uint8_t Style = 0;
    uint32_t Color = 0;
    int32_t Alignment = 0;
};
TCanvasCharInfo CanvasCaretCharInfo(TImagoVect& canvas);
// part: 0 all, 1 name, 2 height, 3 style, 4 colour, 6 the alignment alone.
void CanvasApplyCharInfo(TImagoVect& canvas, const TCanvasCharInfo& info, int32_t part);
// The editor's rectangle in screen coordinates; empty when nothing is edited.
QRect CanvasEditorScreenRect(TImagoVect& canvas);
// Runs the functions after the editor's own events: an edit starts, ends, or takes a key.
void CanvasOnTextEditEvents(TImagoVect& canvas, std::function<void()> activated,
                            std::function<void()> deactivated, std::function<void()> key);

} // namespace orbipix
