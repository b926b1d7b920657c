// The fields of a text box's 280-byte character format: use count int32 @0, font name as a
// length byte and up to 255 8-bit characters @4, font height int32 @260 (negative: character
// height in pixels), style bits @264, text colour @268, background colour @272, background
// brush style @276, paragraph alignment @277. Two records hold the same format when bytes 4 to
// 279 are equal.
#pragma once

#include <cstdint>

#include <QByteArray>

#include "imaging/container/iedefs.h"
#include "imaging/vector/ievectrecord.h"

namespace orbipix {

constexpr int32_t kCharFormatSize = 280;
static_assert(sizeof(TIECharFormat) == kCharFormatSize);

// Style bits.
constexpr uint8_t fsBold = 1;
constexpr uint8_t fsItalic = 2;
constexpr uint8_t fsUnderline = 4;
constexpr uint8_t fsStrikeOut = 8;

// Paragraph alignments.
constexpr uint8_t taLeft = 0;
constexpr uint8_t taRight = 1;
constexpr uint8_t taCenter = 2;
constexpr uint8_t taJustify = 3;

// A font as the text boxes apply it: 8-bit name, height (negative: character height in pixels,
// positive: cell height), style bits, colour.
struct TIETextFont {
    QByteArray Name;
    int32_t Height = 0;
    uint8_t Style = 0;
    TColor Color = 0;
    bool operator==(const TIETextFont&) const = default;
};

int32_t CharFormatUseCount(const TIECharFormat& f);
void SetCharFormatUseCount(TIECharFormat& f, int32_t count);
QByteArray CharFormatFontName(const TIECharFormat& f);
// Keeps at most 255 bytes.
void SetCharFormatFontName(TIECharFormat& f, const QByteArray& name);
int32_t CharFormatHeight(const TIECharFormat& f);
void SetCharFormatHeight(TIECharFormat& f, int32_t height);
uint8_t CharFormatStyle(const TIECharFormat& f);
void SetCharFormatStyle(TIECharFormat& f, uint8_t style);
TColor CharFormatColor(const TIECharFormat& f);
void SetCharFormatColor(TIECharFormat& f, TColor colour);
TColor CharFormatBackColor(const TIECharFormat& f);
void SetCharFormatBackColor(TIECharFormat& f, TColor colour);
uint8_t CharFormatBrushStyle(const TIECharFormat& f);
void SetCharFormatBrushStyle(TIECharFormat& f, uint8_t style);
uint8_t CharFormatAlignment(const TIECharFormat& f);
void SetCharFormatAlignment(TIECharFormat& f, uint8_t alignment);

TIETextFont CharFormatFont(const TIECharFormat& f);
// A record of the font and paragraph fields (the rest zero).
TIECharFormat MakeCharFormat(const TIETextFont& font, TColor backColor, uint8_t brushStyle,
                             uint8_t alignment, int32_t useCount);
// Bytes 4 to 279 equal.
bool SameCharFormat(const TIECharFormat& a, const TIECharFormat& b);
// A record from outside the program (another process's clipboard) made safe to use: style
// bits beyond strike-out, alignments beyond justified and brush styles beyond the last one
// are cleared, and the padding is zeroed.
void MendCharFormat(TIECharFormat& f);

} // namespace orbipix
