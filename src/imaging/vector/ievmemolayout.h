// How a text box's record lays its text out: the same whether the layer draws the box or the
// in-place editor shows it while it is typed into, so that editing looks like the drawn result.
// T is the text-box layout or the editor; their fields share names.
#pragma once

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

template <class T>
void IEVSetMemoLayout(T& t, const TIEVObjectRecord& r) {
    t.BoxBrushColor = r.BrushColor;
    // A highlighted box (a callout's text) lets what lies under it show.
    t.BoxBrushStyle = r.Highlight != 0 ? uint8_t(bsClear) : r.BrushStyle;
    t.Alignment = r.TextAlign;
    t.UniformFormat = r.MemoOption;
    t.LineSpacing = r.LineSpacing;
    t.FixedCharHeight = r.BorderWidth;
    t.BorderPenColor = r.BorderColor;
    t.BorderPenStyle = r.BorderStyle;
    t.Dpi = r.CreationDpi;
    t.VCenter = r.OptionFlagD != 0 ? 0 : 1;
    t.BalloonMargins = r.Freehand != 0 ? 1 : 0;
    t.NoMargins = r.Highlight != 0 && r.BrushStyle == bsClear ? 1 : 0;
}

} // namespace orbipix
