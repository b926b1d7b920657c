// The board's reach into the canvas's in-place text editor, kept apart from the board's other
// sources: the editor's character formats and the board's font styles use the same names.
#pragma once

#include <cstdint>

namespace orbipix {

class TImagoVect;

bool CanvasIsTextEditing(TImagoVect& canvas);
// Starts editing a text box (caret where the editor puts it, or at the end).
void CanvasStartTextEdit(TImagoVect& canvas, int32_t hobj, bool atEnd);

} // namespace orbipix
