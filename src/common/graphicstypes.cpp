/*
 * Translates colour values and font styles to the identifiers kept for them in settings text, and
 * back. Both directions of a pair read the same constant table, so a name produced here leads back
 * to the value it came from. The searches try the candidates in order and answer an unknown colour
 * or name with an empty optional, which leaves the fallback to the caller; FontStyleName has no
 * such answer and needs a valid style.
 */
#include "common/graphicstypes.h"

#include <array>
#include <utility>

namespace orbipix {
namespace {

// Sets the top bit, which RGBColor leaves clear, so a system colour cannot collide with a plain
// one: index 15 gives 0x8000000F, and index 0 gives 0x80000000 rather than black.
constexpr TColor SystemColor(uint32_t index) {
    return 0x80000000u | index;
}

struct TColorName {
    TColor Color;
    const char* Name;
};

// Values and names must both stay unique, because the first match wins in either direction. Index
// 25 has no row, so 0x80000019 has no name.
constexpr std::array kColorNames = {
    TColorName{clBlack, "clBlack"},
    TColorName{clMaroon, "clMaroon"},
    TColorName{clGreen, "clGreen"},
    TColorName{clOlive, "clOlive"},
    TColorName{clNavy, "clNavy"},
    TColorName{clPurple, "clPurple"},
    TColorName{clTeal, "clTeal"},
    TColorName{clGray, "clGray"},
    TColorName{clSilver, "clSilver"},
    TColorName{clRed, "clRed"},
    TColorName{clLime, "clLime"},
    TColorName{clYellow, "clYellow"},
    TColorName{clBlue, "clBlue"},
    TColorName{clFuchsia, "clFuchsia"},
    TColorName{clAqua, "clAqua"},
    TColorName{clWhite, "clWhite"},
    TColorName{RGBColor(192, 220, 192), "clMoneyGreen"},
    TColorName{RGBColor(166, 202, 240), "clSkyBlue"},
    TColorName{RGBColor(255, 251, 240), "clCream"},
    TColorName{RGBColor(160, 160, 164), "clMedGray"},
    TColorName{clNone, "clNone"},
    TColorName{clDefault, "clDefault"},
    TColorName{SystemColor(0), "clScrollBar"},
    TColorName{SystemColor(1), "clBackground"},
    TColorName{SystemColor(2), "clActiveCaption"},
    TColorName{SystemColor(3), "clInactiveCaption"},
    TColorName{SystemColor(4), "clMenu"},
    TColorName{SystemColor(5), "clWindow"},
    TColorName{SystemColor(6), "clWindowFrame"},
    TColorName{SystemColor(7), "clMenuText"},
    TColorName{SystemColor(8), "clWindowText"},
    TColorName{SystemColor(9), "clCaptionText"},
    TColorName{SystemColor(10), "clActiveBorder"},
    TColorName{SystemColor(11), "clInactiveBorder"},
    TColorName{SystemColor(12), "clAppWorkSpace"},
    TColorName{SystemColor(13), "clHighlight"},
    TColorName{SystemColor(14), "clHighlightText"},
    TColorName{SystemColor(15), "clBtnFace"},
    TColorName{SystemColor(16), "clBtnShadow"},
    TColorName{SystemColor(17), "clGrayText"},
    TColorName{SystemColor(18), "clBtnText"},
    TColorName{SystemColor(19), "clInactiveCaptionText"},
    TColorName{SystemColor(20), "clBtnHighlight"},
    TColorName{SystemColor(21), "cl3DDkShadow"},
    TColorName{SystemColor(22), "cl3DLight"},
    TColorName{SystemColor(23), "clInfoText"},
    TColorName{SystemColor(24), "clInfoBk"},
    TColorName{SystemColor(26), "clHotLight"},
    TColorName{SystemColor(27), "clGradientActiveCaption"},
    TColorName{SystemColor(28), "clGradientInactiveCaption"},
    TColorName{SystemColor(29), "clMenuHighlight"},
    TColorName{SystemColor(30), "clMenuBar"},
};

// Indexed by the TFontStyle value, so the order must follow the enumeration.
constexpr std::array<const char*, 4> kFontStyleNames = {"fsBold", "fsItalic", "fsUnderline",
                                                        "fsStrikeOut"};

} // namespace

// Compares the whole value, so a shade one step off a named colour gives nothing; DescribeSettings
// then prints a number.
std::optional<QByteArray> ColorToIdent(TColor color) {
    for (const TColorName& entry : kColorNames)
        if (entry.Color == color)
            return QByteArray(entry.Name);
    return std::nullopt;
}

// Compares the whole identifier without trimming: "CLBTNFACE" gives 0x8000000F, an empty text or a
// decimal number gives nothing.
std::optional<TColor> IdentToColor(const QByteArray& ident) {
    for (const TColorName& entry : kColorNames)
        if (ident.compare(entry.Name, Qt::CaseInsensitive) == 0)
            return entry.Color;
    return std::nullopt;
}

// The style indexes the table unchecked, so it must be one of the four enumerators.
QByteArray FontStyleName(TFontStyle style) {
    return QByteArray(kFontStyleNames[style]);
}

std::optional<TFontStyle> FontStyleFromName(const QByteArray& name) {
    for (TFontStyle style : kFontStyles)
        if (name.compare(kFontStyleNames[style], Qt::CaseInsensitive) == 0)
            return style;
    return std::nullopt;
}

} // namespace orbipix
