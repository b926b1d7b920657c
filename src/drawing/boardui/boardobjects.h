// The unit conversions between the tool pages' controls and the object fields (pen factor,
// opacity, shadow), and the object a callout's style change goes to. The categories themselves
// are the board's (drawing/board/boardcategory.h).
#pragma once

#include <cstdint>

#include "drawing/board/boardcategory.h"
#include "drawing/board/boardtemplate.h"
#include "drawing/settings/textboardsettings.h"

namespace orbipix {

class TIEVObjectStore;

// The category a tool button draws for the canvas's press rules: 0 for Select, Pencil, Line
// Highlighter, Watermark and Emoji.
int32_t ToolButtonCategory(TBoardTool tool);

// The object a style change of the callout goes to: a callout text box's frame picture (-1 when
// the frame is missing), any other object itself.
int32_t CalloutMappedObject(const TIEVObjectStore& store, int32_t hobj);

// A width read back from an object: divided by the pen factor, a positive width never below 1.
int32_t DivideByPenFactor(int32_t width, int32_t penFactor);
// Object opacity 0..255 as a slider position 0..100, rounded.
int32_t PercentFromOpacity(int32_t opacity);
// Writes a page's shadow values into an object's (or the defaults record's, hobj -1) shadow:
// offsets and radius times the pen factor, intensity the darkness; the enabled flag untouched.
void WriteShadowValues(TIEVObjectStore& store, int32_t hobj, const ShadowValues& values,
                       int32_t penFactor);

} // namespace orbipix
