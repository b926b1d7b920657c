// The style of a selected object as the board's tool page shows it: the values its controls
// take when the selection changes (the page then edits the selection and becomes the template
// of the next object of its kind). Widths, shadow offsets and blur are read back in the page's
// units (divided by the pen factor), opacities in percent.
#pragma once

#include <cstdint>

#include "drawing/settings/textboardsettings.h"
#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEVObjectStore;

struct TSelectionStyle {
    int32_t Category = 0;
    int32_t Handle = -1; // the object read (a callout text box reads as its frame)
    TColor PenColor = 0;
    TColor BrushColor = 0;
    TColor BorderColor = 0;
    TColor TextColor = 0;    // text along a line
    TColor OutlineColor = 0; // text along a line
    int32_t Weight = 0;      // pen width; for text along a line the outline width, 0..10
    int32_t OpacityPercent = 100;
    bool Shadow = false;
    ShadowValues ShadowSettings;
    bool SolidBrush = false;  // text box background, watermark background
    bool RoundCorner = false; // style text "Round"
    bool Arrow = false;       // line: end shape 2
    bool Blurred = false;     // highlighters: end shape 2
    int32_t LineSpacing = 0;
    bool Bold = false;
    bool Italic = false;
    int32_t FontSizePoints = 0;   // text along a line
    int32_t FontStyle = 0;        // 1 bold + 2 italic
    int32_t EmojiStep = 1;        // emoji size step, 0..2
    bool EmojiStepMended = false; // the object's step was outside 0..2 (the board sets it to 1)
    int32_t CalloutShape = -1;    // the shape index from the frame's style text; -1 none
    bool CalloutTextBoxSelected = false; // the object selected was the callout's text box
    TColor CalloutTextColor = 0;         // its pen colour (the TextColor2 setting)
};

// Divides a width read back from an object by the pen factor; a positive value stays >= 1.
int32_t DivideByPenFactor(int32_t value, int32_t penFactor);
// Opacity 0..255 in percent, rounded.
int32_t OpacityToPercent(int32_t opacity);

// The style of object hobj for the page of `category`. False when the object is missing, or
// for a callout text box whose frame is missing (then nothing is written, not even the shadow
// buttons). screenDpi converts a text's pixel height into points.
bool ReadSelectionStyle(const TIEVObjectStore& store, int32_t hobj, int32_t category,
                        int32_t penFactor, int32_t screenDpi, TSelectionStyle& style);

} // namespace orbipix
