/*
 * Fills the store's defaults record, from which the next drawn object takes its look, with the
 * values of the pressed tool. ApplyToolDefaults first resets what an earlier tool may have left
 * and then lays the tool's own settings over it, so the order matters. The pencil and line
 * highlighter templates skip those resets and set or clear what they need themselves. Pen widths
 * and shadow lengths are multiplied by the pen factor, and opacity is converted from per cent to
 * 0..255.
 */
#include "drawing/board/boardtemplate.h"

#include <algorithm>
#include <cmath>

#include "drawing/board/boardcategory.h"
#include "imaging/vector/draw/ievdrawprims.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

// 144 pixels per inch gives 1, 192 gives 2; there is no step between or above.
int32_t DpiPenFactorOf(int32_t pixelsPerInch) {
    return pixelsPerInch < 168 ? 1 : 2;
}

int32_t OpacityFromPercent(int32_t percent) {
    // 50 per cent is 127.5 and rounds up to 128; values outside 0..100 are clamped first, so 130
    // gives 255.
    return int32_t(std::lround(std::clamp(percent, 0, 100) / 100.0 * 255.0));
}

void SetDefaultsShadow(TIEVObjectStore& store, const ShadowValues& values, bool enabled,
                       int32_t penFactor) {
    TIEVSoftShadow& shadow = store.Defaults().Shadow;
    shadow.Enabled = enabled ? 1 : 0;
    // Lengths grow with the pen factor so that the shadow keeps its proportion to the pen: a blur
    // of 3 at factor 2 gives radius 6. The darkness is no length and stays as it is.
    shadow.Radius = double(values.Blur) * penFactor;
    shadow.OffsetX = values.OffsetX * penFactor;
    shadow.OffsetY = values.OffsetY * penFactor;
    shadow.Intensity = values.Darkness;
}

namespace {

// The handle that makes the object setters below write to the defaults record instead of a drawn
// object.
constexpr int32_t D = kIEVDefaults;

void Shadow(TIEVObjectStore& store, const TBoardTemplateInput& in, int32_t page, bool enabled) {
    // The page indexes the array unchecked, so it must be 0..13; the public functions have already
    // ruled out a null Shadows.
    SetDefaultsShadow(store, (*in.Shadows)[size_t(page)], enabled, in.PenFactor);
}

// The defaults record outlives a change of tool, so a field that one tool turns on has to be
// turned off here, or the next tool's objects would inherit it.
void CommonResets(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    s.SetObjectCreationDpi(D, in.ScreenDpi);
    s.SetObjectPictureFlagA(D, 0);
    s.SetObjectPictureFlagB(D, 0);
    s.SetObjectFramedPicture(D, 0);
    s.SetObjectPictureFlagC(D, 0);
    s.SetObjectPictureValueA(D, 0);
    s.SetObjectOptionFlagE(D, 0);
    s.SetObjectOptionFlagF(D, 0);
    s.SetObjectFixedPolyline(D, 0);  // option flag G
    s.SetObjectSmoothPolyline(D, 0); // option flag H
    s.SetObjectPenStyle(D, psSolid);
    s.SetObjectFillStyle(D, bsSolid);
    s.SetObjectPolylineFlag(D, 0);
    // Left at kLineModeText by the text tool, this would make the next plain line count as bpText.
    s.SetObjectLineMode(D, 0);
    s.SetObjectOutlineWidth(D, 0);
    s.SetObjectOutlineColor(D, clWhite);
    s.SetObjectOptionFlagB(D, 0);
    s.SetObjectOptionValueB(D, 0);
    s.SetObjectFreehandFlag(D, 0);
    s.SetObjectOptionValueC(D, 0);
    s.SetObjectExtraRect(D, TIEVRect{});
    s.SetObjectMagnifier(D, 0);
    s.SetObjectHighlightMode(D, 0);
    s.SetObjectOptionFlagD(D, 0);
    // Left on by the marker, this would turn the next rectangle into a highlighter for
    // ObjectCategory.
    s.SetObjectHighlight(D, 0);
    s.SetObjectFrameFlag(D, 0);
    s.SetObjectOptionFlagC(D, 0);
    s.SetObjectPenOption(D, 0);
    s.SetObjectEndShape(D, 0);
    // With the emoji button pressed, the code and size already in the record must survive the
    // resets. For other tools a leftover code would make a new picture count as an emoji.
    if (in.Pressed != btEmoji) {
        s.SetObjectEmojiCode(D, 0);
        s.SetObjectEmojiSize(D, 1);
    }
}

// What every stroke tool sets alike: the pen (scaled to the screen), solid pen and brush, the
// opacity and the page's shadow, and no pen option.
void Stroke(TIEVObjectStore& s, const TBoardTemplateInput& in, int32_t page, TColor pen,
            int32_t weight, int32_t trans, bool shadow) {
    s.SetObjectPenColor(D, pen);
    s.SetObjectPenWidth(D, weight * in.PenFactor);
    s.SetObjectPenStyle(D, psSolid);
    s.SetObjectFillStyle(D, bsSolid);
    s.SetObjectOpacity(D, OpacityFromPercent(trans));
    Shadow(s, in, page, shadow);
    s.SetObjectPenOption(D, 0);
}

// The tools below run after CommonResets, which has turned highlighting, the pen option and
// freehand off already.

// A box or an oval.
void Shape(TIEVObjectStore& s, const TBoardTemplateInput& in, int32_t page, TColor pen,
           int32_t weight, bool filled, TColor brush, int32_t trans, bool shadow) {
    // Must come first: Stroke sets a solid brush and pen, which the lines below replace where
    // needed.
    Stroke(s, in, page, pen, weight, trans, shadow);
    if (!filled) {
        // The clear brush is also what ObjectCategory tells an outline from a filled shape by. The
        // brush argument is not used on this path, so callers pass 0.
        s.SetObjectFillStyle(D, bsClear);
        return;
    }
    s.SetObjectFillColor(D, brush);
    // A filled shape without a border has no pen at all.
    if (weight == 0)
        s.SetObjectPenStyle(D, psClear);
}

QByteArray RoundStyle(bool round) {
    return round ? QByteArrayLiteral("Round") : QByteArray();
}

void TextAlongLine(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    const TTextBoardSettings& t = *in.Settings;
    // This mode is what separates a text line from a plain one, as both are stored as ovkLINE.
    s.SetObjectLineMode(D, kLineModeText);
    s.SetObjectPenColor(D, clBlack);
    s.SetObjectPenWidth(D, 1);
    s.SetObjectFillStyle(D, bsSolid);
    s.SetObjectFillColor(D, clBlack);
    s.SetObjectFontName(D, t.PTextFontName.toUtf8());
    s.SetObjectTextFontHeight(D, PointsToFontHeight(t.PTextFontSize, in.ScreenDpi));
    s.SetObjectTextColor(D, t.PTextColor);
    // Keeps the two lowest style bits only: 7 becomes 3.
    s.SetObjectTextFontStyle(D, t.PTextFontStyle & 3);
    // A stored alignment outside 0..2 falls back to 1 rather than to the nearest end.
    const int32_t align = t.PTextFontAlign >= 0 && t.PTextFontAlign <= 2 ? t.PTextFontAlign : 1;
    s.SetObjectLineTextAlign(D, align);
    // The text's border is the outline, so this width follows the pen factor while the line's own
    // pen stays at 1.
    s.SetObjectOutlineWidth(D, t.PTextBorder * in.PenFactor);
    s.SetObjectOutlineColor(D, t.PTextBColor);
    s.SetObjectOpacity(D, OpacityFromPercent(t.PTextTrans));
    Shadow(s, in, 12, t.PTextShadow);
    s.SetObjectStartShape(D, 0);
    s.SetObjectOptionFlagA(D, 0);
    s.SetObjectOptionValueA(D, 5);
}

void TextBox(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    const TTextBoardSettings& t = *in.Settings;
    s.SetObjectBorderColor(D, t.TextBorderColor);
    s.SetObjectFillColor(D, t.TextBackgroundColor);
    s.SetObjectPenStyle(D, psSolid);
    s.SetObjectFillStyle(D, t.TextChkBackground ? bsSolid : bsClear);
    s.SetObjectPenWidth(D, t.TextWeight * in.PenFactor);
    // Weight 0 hides the border through its own style; the pen style above stays solid.
    s.SetObjectBorderStyle(D, t.TextWeight == 0 ? psClear : psSolid);
    s.SetObjectOpacity(D, OpacityFromPercent(t.TextTrans));
    Shadow(s, in, 1, t.TextShadow);
    s.SetObjectStyleText(D, RoundStyle(t.TextRoundCorner));
    TLogFontA font;
    font.SetFaceName(in.TextFont.Face.toUtf8());
    font.lfHeight = PointsToFontHeight(in.TextFont.Size, in.ScreenDpi);
    // 700 and 400 are the usual font weights for bold and normal.
    font.lfWeight = in.TextFont.Bold ? 700 : 400;
    font.lfItalic = in.TextFont.Italic ? 1 : 0;
    font.lfUnderline = in.TextFont.Underline ? 1 : 0;
    s.SetObjectFont(D, font, in.TextFont.Colour);
    // The window's buttons (left, centre, right, justified) against the record's order (left,
    // right, centre, justified).
    static constexpr uint8_t kRecordAlign[] = {0, 2, 1, 3};
    // Centre is 1 in the window and 2 in the record. The clamp keeps the index inside the table,
    // so 9 is read as 3, justified.
    s.SetObjectTextAlign(D, kRecordAlign[std::clamp(in.TextFont.Align, 0, 3)]);
    s.SetObjectMemoOption(D, 0);
    s.SetObjectLineSpacing(D, t.TextSpace);
}

void Line(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    const TTextBoardSettings& t = *in.Settings;
    Stroke(s, in, 3, t.SLineColor, t.SLineWeight, t.SLineTrans, t.SLineShadow);
    s.SetObjectFillColor(D, t.SLineColor);
    s.SetObjectEndShape(D, t.SLineArrow ? 2 : 0);
}

void Marker(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    const TTextBoardSettings& t = *in.Settings;
    // Pen colour and width are fixed here; the colour chosen for the marker goes into the fill
    // below.
    Stroke(s, in, 8, clRed, 3, t.MarkerTrans, t.MarkerShadow);
    s.SetObjectHighlight(D, 1);
    s.SetObjectFillColor(D, t.MarkerColor);
    // The field that holds Line's arrow carries the blur here: 2 when on, 0 when off.
    s.SetObjectEndShape(D, t.MarkerBlur ? 2 : 0);
}

} // namespace

void ApplyToolDefaults(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    // Checked before the resets, so incomplete input leaves the record untouched.
    if (in.Settings == nullptr || in.Shadows == nullptr)
        return;
    const TTextBoardSettings& t = *in.Settings;
    CommonResets(s, in);
    switch (in.Pressed) {
    case btText:
        TextAlongLine(s, in);
        break;
    case btTextBox:
        TextBox(s, in);
        break;
    case btLine:
        Line(s, in);
        break;
    case btRectangle1:
        Shape(s, in, 4, t.RectColor, t.RectWeight, false, 0, t.RectTrans, t.RectShadow);
        s.SetObjectStyleText(D, RoundStyle(t.RectRoundCorner));
        break;
    case btRectangle2:
        Shape(s, in, 5, t.Rect2FColor, t.Rect2Weight, true, t.Rect2BColor, t.Rect2Trans,
              t.Rect2Shadow);
        s.SetObjectStyleText(D, RoundStyle(t.Rect2RoundCorner));
        break;
    case btEllipse1:
        Shape(s, in, 6, t.EllipseColor, t.EllipseWeight, false, 0, t.EllipseTrans, t.EllipseShadow);
        break;
    case btEllipse2:
        Shape(s, in, 7, t.Ellipse2FColor, t.Ellipse2Weight, true, t.Ellipse2BColor, t.Ellipse2Trans,
              t.Ellipse2Shadow);
        break;
    case btMarker:
        Marker(s, in);
        break;
    // The remaining buttons, the callout among them, get the common resets and nothing more.
    default:
        break;
    }
}

void ApplyPencilTemplate(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    if (in.Settings == nullptr || in.Shadows == nullptr)
        return;
    const TTextBoardSettings& t = *in.Settings;
    Stroke(s, in, 2, t.FreeHandColor, t.FreeHandWeight, t.FreeHandTrans, t.FreeHandShadow);
    // CommonResets has not run here, so highlight, end shapes and outline left by another tool are
    // cleared one by one. Fields not set in this function keep their value.
    s.SetObjectHighlight(D, 0);
    s.SetObjectStartShape(D, 0);
    s.SetObjectEndShape(D, 0);
    s.SetObjectOutlineWidth(D, 0);
    s.SetObjectFreehandFlag(D, 1);
}

void ApplyLineHighlighterTemplate(TIEVObjectStore& s, const TBoardTemplateInput& in) {
    if (in.Settings == nullptr || in.Shadows == nullptr)
        return;
    const TTextBoardSettings& t = *in.Settings;
    Stroke(s, in, 10, t.FreeHand2Color, t.FreeHand2Weight, t.FreeHand2Trans, t.FreeHand2Shadow);
    // The highlight flag is what makes a polyline count as bpLineHighlighter instead of bpPencil.
    s.SetObjectHighlight(D, 1);
    s.SetObjectHighlightMode(D, 1);
    s.SetObjectEndShape(D, t.Freehand2Blur ? 2 : 0);
    // The pencil template turns this on and no resets run between the two, so it is turned off
    // here.
    s.SetObjectFreehandFlag(D, 0);
}

} // namespace orbipix
