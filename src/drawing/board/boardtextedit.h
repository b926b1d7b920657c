// The canvas's in-place text editor as the board reaches it (kept apart: the editor's headers
// and the board's settings name their font styles alike).
#pragma once

#include <cstdint>

namespace orbipix {

class TImagoVect;

bool IsEditingText(TImagoVect& view);
// Starts editing a text box with the caret at the end of its text.
void StartTextEditAtEnd(TImagoVect& view, int32_t hobj);

} // namespace orbipix
