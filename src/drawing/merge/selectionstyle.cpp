/*
 * Translates one object record into the values a tool page shows, without changing the store.
 * ReadSelectionStyle resets the result, switches from a selected callout text box to its frame,
 * fills the fields shared by the categories, and then lets the category's case add to or override
 * them. The two small helpers convert widths and opacity to page units.
 */
#include "drawing/merge/selectionstyle.h"

#include <algorithm>
#include <cmath>

#include "drawing/merge/callouts.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

int32_t DivideByPenFactor(int32_t value, int32_t penFactor) {
    const int32_t f = std::max(1, penFactor);
    // With a factor of 4, 10 becomes 2 and 3 becomes 1 instead of 0, so a thin but visible width
    // does not vanish. Zero stays 0, and negative offsets truncate towards zero: -7 gives -1.
    return value > 0 ? std::max(1, value / f) : value / f;
}

int32_t OpacityToPercent(int32_t opacity) {
    return int32_t(std::lround(std::clamp(opacity, 0, 255) * 100.0 / 255.0));
}

bool ReadSelectionStyle(const TIEVObjectStore& store, int32_t hobj, int32_t category,
                        int32_t penFactor, int32_t screenDpi, TSelectionStyle& style) {
    style = TSelectionStyle{};
    style.Category = category;
    const TIEVObjectRecord* r = hobj >= 0 ? store.Record(hobj) : nullptr;
    if (r == nullptr)
        return false;
    const int32_t f = std::max(1, penFactor);
    if (category == 11 && r->Kind == ovkMEMO) {
        style.CalloutTextBoxSelected = true;
        // The text colour must be taken before r is switched to the frame, whose pen colour is the
        // border.
        style.CalloutTextColor = r->PenColor;
        hobj = FindCalloutFrame(store, hobj);
        r = hobj >= 0 ? store.Record(hobj) : nullptr;
        if (r == nullptr)
            return false;
    }
    style.Handle = hobj;
    style.PenColor = r->PenColor;
    style.BrushColor = r->BrushColor;
    style.BorderColor = r->BorderColor;
    // Plain division lets a small value read as 0, such as 3 with a factor of 4; cases 12 and 13
    // override the shadow values where that is unwanted.
    style.Weight = r->PenWidth / f;
    style.OpacityPercent = OpacityToPercent(r->Opacity);
    style.Shadow = r->Shadow.Enabled != 0;
    style.ShadowSettings.OffsetX = r->Shadow.OffsetX / f;
    style.ShadowSettings.OffsetY = r->Shadow.OffsetY / f;
    style.ShadowSettings.Blur = int32_t(std::lround(r->Shadow.Radius)) / f;
    style.ShadowSettings.Darkness = r->Shadow.Intensity;
    style.SolidBrush = r->BrushStyle == bsSolid;
    style.RoundCorner = r->StyleText == "Round";
    style.LineSpacing = r->LineSpacing;
    switch (category) {
    case 3:
        style.Arrow = r->EndShape == 2;
        break;
    case 8:
    case 10:
        style.Blurred = r->EndShape == 2;
        break;
    case 11:
        // A text too short to hold an index leaves -1, whereas CalloutShapeIndex would report 0, a
        // valid shape.
        if (r->StyleText.size() > 3)
            style.CalloutShape = CalloutShapeIndex(r->StyleText);
        break;
    case 12: {
        // The text page keeps a positive offset or blur at least 1; the darkness is a
        // percentage and is never scaled (halving it at each selection would fade the shadow).
        style.ShadowSettings.OffsetX = DivideByPenFactor(r->Shadow.OffsetX, f);
        style.ShadowSettings.OffsetY = DivideByPenFactor(r->Shadow.OffsetY, f);
        style.ShadowSettings.Blur = DivideByPenFactor(int32_t(std::lround(r->Shadow.Radius)), f);
        style.TextColor = r->TextColor;
        style.OutlineColor = r->OutlineColor;
        // This replaces the pen width set above: an outline of 45 with a factor of 4 gives 11,
        // held to 10.
        style.Weight = std::clamp(DivideByPenFactor(r->OutlineWidth, f), 0, 10);
        style.Bold = (r->TextFontStyle & 1) != 0;
        style.Italic = (r->TextFontStyle & 2) != 0;
        style.FontStyle = (style.Bold ? 1 : 0) + (style.Italic ? 2 : 0);
        // A font height may be negative, so its size counts without the sign: -32 at 96 dpi gives
        // 32 * 72 / 96 = 24 points. The lower limit of 96 also rules out a division by zero.
        const int32_t dpi = std::max(96, screenDpi);
        style.FontSizePoints = std::clamp(
            int32_t(std::lround(std::abs(double(r->TextFontHeight)) * 72.0 / dpi)), 1, 200);
        break;
    }
    case 13:
        style.EmojiStepMended = r->EmojiSize < 0 || r->EmojiSize > 2;
        // An out-of-range step is shown as 1, and the flag tells the caller that the stored value
        // differs.
        style.EmojiStep = style.EmojiStepMended ? 1 : r->EmojiSize;
        style.ShadowSettings.OffsetX = DivideByPenFactor(r->Shadow.OffsetX, f);
        style.ShadowSettings.OffsetY = DivideByPenFactor(r->Shadow.OffsetY, f);
        style.ShadowSettings.Blur = DivideByPenFactor(int32_t(std::lround(r->Shadow.Radius)), f);
        break;
    default:
        break;
    }
    return true;
}

} // namespace orbipix
