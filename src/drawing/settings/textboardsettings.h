// The drawing board's tool defaults (colours, widths, opacities, shadows, fonts, preset lists,
// recent fonts) and the file "TBSettings.db" that keeps them between runs as a component
// stream. Plain data, used on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "common/graphicstypes.h"

namespace orbipix {

// Every property in file order with its default, as X(type, name, default): B Boolean,
// C colour, I Integer, S text, D real.
// clang-format off
#define ORBIPIX_TEXT_BOARD_SETTINGS(X) \
    X(B, TextChkBackground, true) X(C, TextBorderColor, 0x555555) X(C, TextBackgroundColor, clWhite) \
    X(C, Text2BackgroundColor, 0xC8FFFF) X(I, TextWeight, 1) X(I, Text2Weight, 1) \
    X(B, TextRoundCorner, true) X(I, TextTrans, 100) X(B, TextShadow, true) \
    X(S, TextShadowValue, "2,2,3,80") X(I, TextSpace, 0) X(S, TextFontName, "Arial") \
    X(I, TextSize, 12) X(B, TextBold, true) X(B, TextItalic, false) X(B, TextUnderline, false) \
    X(I, TextAlign, 1) X(I, TextAlign3, 1) X(C, TextColor, 0x333333) \
    X(C, FreeHandColor, clRed) X(I, FreeHandWeight, 3) X(I, FreeHandTrans, 100) \
    X(B, FreeHandShadow, true) X(S, FreehandShadowValue, "2,2,3,85") \
    X(C, SLineColor, clRed) X(I, SLineWeight, 3) X(B, SLineArrow, true) X(I, SLineTrans, 100) \
    X(B, SLineShadow, true) X(S, SlineShadowValue, "2,2,3,85") \
    X(C, RectColor, clRed) X(I, RectWeight, 3) X(B, RectRoundCorner, false) X(I, RectTrans, 100) \
    X(B, RectShadow, true) X(S, RectShadowValue, "2,2,3,85") \
    X(C, Rect2FColor, clRed) X(C, Rect2BColor, clWhite) X(I, Rect2Weight, 3) \
    X(B, Rect2RoundCorner, false) X(I, Rect2Trans, 100) X(B, Rect2Shadow, true) \
    X(S, Rect2ShadowValue, "2,2,3,80") \
    X(C, EllipseColor, clRed) X(I, EllipseWeight, 3) X(I, EllipseTrans, 100) \
    X(B, EllipseShadow, true) X(S, EllipseShadowValue, "2,2,3,85") \
    X(C, Ellipse2FColor, clRed) X(C, Ellipse2BColor, clWhite) X(I, Ellipse2Weight, 3) \
    X(I, Ellipse2Trans, 100) X(B, Ellipse2Shadow, true) X(S, Ellipse2ShadowValue, "2,2,3,80") \
    X(C, MarkerColor, clYellow) X(I, MarkerTrans, 100) X(B, MarkerShadow, false) \
    X(S, MarkerShadowValue, "1,1,2,80") X(B, MarkerBlur, false) \
    X(C, FreeHand2Color, clYellow) X(I, FreeHand2Weight, 20) X(I, FreeHand2Trans, 100) \
    X(B, FreeHand2Shadow, false) X(S, Freehand2ShadowValue, "1,1,2,80") X(B, Freehand2Blur, false) \
    X(B, WatermarkBackground, false) X(I, WatermarkTrans, 100) X(B, WatermarkShadow, false) \
    X(S, WatermarkShadowValue, "2,2,3,80") \
    X(C, CalloutFColor, 0x333333) X(C, CalloutBColor, clWhite) X(I, CalloutWeight, 1) \
    X(I, CalloutTrans, 100) X(I, CalloutIndex, 0) X(B, CalloutShadow, true) \
    X(S, CalloutShadowValue, "2,2,3,80") \
    X(B, AntiAlias, true) X(S, FontHistory, "") X(S, Font2History, "") \
    X(S, TextFontName2, "Arial") X(I, TextSize2, 12) X(B, TextBold2, true) X(B, TextItalic2, false) \
    X(B, TextUnderline2, false) X(I, TextAlign2, 1) X(C, TextColor2, 0x333333) X(S, FontHistory2, "") \
    X(C, PTextColor, clRed) X(S, PTextFontName, "Arial") X(I, PTextFontSize, 16) \
    X(I, PTextFontStyle, 1) X(I, PTextFontAlign, 1) X(I, PTextBorder, 5) X(C, PTextBColor, clWhite) \
    X(I, PTextTrans, 100) X(B, PTextShadow, true) X(S, PTextShadowValue, "1,1,2,80") \
    X(I, EmojiViewY, 0) X(I, EmojiLastUsed, -1) X(I, EmojiSize, 1) X(I, EmojiTrans, 100) \
    X(B, EmojiShadow, true) X(S, EmojiShadowValue, "1,1,2,80") \
    X(D, TextPanelWidth, 1.0) X(D, TextPanelHeight, 1.0) \
    X(S, ColorList1, "") X(S, ColorList2, "") X(S, ColorList3, "") X(S, ColorList4, "") \
    X(S, ColorList5, "") X(S, ColorList6, "")
// clang-format on

class TTextBoardSettings {
    using B = bool;
    using C = TColor;
    using I = int32_t;
    using S = QString;
    using D = double;

public:
    static constexpr const char* kClassName = "TTextBoardSettings";

    // Every property at its default.
    TTextBoardSettings();

    // One stored property: its name and the member it is.
    struct TProperty {
        using Member = std::variant<bool TTextBoardSettings::*, TColor TTextBoardSettings::*,
                                    int32_t TTextBoardSettings::*, QString TTextBoardSettings::*,
                                    double TTextBoardSettings::*>;
        const char* Name;
        Member Field;
    };
    static std::span<const TProperty> Properties();

    // Brings values the board's controls cannot show back to their defaults: opacities outside
    // 20..100 become 100, font sizes outside 1..200 become 12 (16 for the text along a line),
    // the emoji size step outside 0..2 becomes 1.
    void CheckRanges();

#define ORBIPIX_TEXT_BOARD_FIELD(type, name, def) type name;
    ORBIPIX_TEXT_BOARD_SETTINGS(ORBIPIX_TEXT_BOARD_FIELD)
#undef ORBIPIX_TEXT_BOARD_FIELD
};

// The whole stream: "TPF0", the class name, an empty component name, every property in table
// order (empty texts and zero reals left out) and two zero bytes. Raises EWriteError when the
// stream refuses bytes.
void WriteTextBoardSettings(TStream& stream, const TTextBoardSettings& settings);
// Reads such a stream into a new object whose missing properties keep their defaults. A property
// this class does not know is passed over, so a file written by a later version keeps the
// values both know. Raises EReadError on anything else that does not fit.
TTextBoardSettings ReadTextBoardSettings(TStream& stream);

// "TBSettings.db".
inline constexpr char kTextBoardSettingsFileName[] = "TBSettings.db";

// The folders the board's settings file may live in, each empty or with a trailing "/".
struct TBoardSettingsFolders {
    QString ProgramFolder;
    QString SettingsFolder;
    QString LocalSettingsFolder;
};

// The file read: the local folder's when it exists there, else the settings folder's when it
// exists there, else the one beside the program.
QString TextBoardSettingsLoadPath(const TBoardSettingsFolders& folders);
// The file written: the local folder's when that folder exists and is not the settings folder,
// else the settings folder's.
QString TextBoardSettingsSavePath(const TBoardSettingsFolders& folders);

// The settings of the file that TextBoardSettingsLoadPath names, or the defaults when it is
// missing, unreadable or of another kind. Never null.
std::unique_ptr<TTextBoardSettings> LoadTextBoardSettingsFile(const TBoardSettingsFolders& folders);
// Replaces the file that TextBoardSettingsSavePath names whole (the old file stays when the write
// fails). False on failure, with the reason in `error` when given.
bool SaveTextBoardSettingsFile(const TBoardSettingsFolders& folders,
                               const TTextBoardSettings& settings, QString* error = nullptr);

// The four shadow values of a tool page, in 96-DPI units.
struct ShadowValues {
    int32_t Blur = 4;
    int32_t OffsetX = 3;
    int32_t OffsetY = 3;
    int32_t Darkness = 80;
    bool operator==(const ShadowValues&) const = default;
};

// "h,v,blur,darkness". Parsing starts from 3, 3, 4, 80; the parts before the first, second and
// third comma give the offsets and the blur, the rest the darkness, each 3 when it is not a
// number; a missing comma leaves the remaining values at their start values.
ShadowValues ParseShadowText(const QString& text);
QString FormatShadowText(const ShadowValues& values);

} // namespace orbipix
