/*
 * Reads and writes the fields of a character format stored as a flat block of bytes at fixed
 * offsets. The accessors go through Get32 and Put32 or touch single bytes, and MakeCharFormat
 * builds a whole record from them. SameCharFormat compares raw bytes, so the unused ones must be
 * zero: the setters and MendCharFormat see to that.
 */
#include "imaging/vector/iecharformat.h"

#include <algorithm>
#include <cstring>

namespace orbipix {

namespace {

// The name is a length byte at 4 followed by its characters at 5 to 259, right up to the height.
// Changing an offset changes the meaning of records already stored.
constexpr int kNameAt = 4;
constexpr int kHeightAt = 260;
constexpr int kStyleAt = 264;
constexpr int kColorAt = 268;
constexpr int kBackColorAt = 272;
constexpr int kBrushAt = 276;
constexpr int kAlignAt = 277;
constexpr uint8_t kLastBrushStyle = 7; // the diagonal cross hatch

// Assembled byte by byte, lowest first, so the result does not depend on the machine's byte order
// or on alignment: 78 56 34 12 reads as 0x12345678.
uint32_t Get32(const TIECharFormat& f, int at) {
    return uint32_t(f.Bytes[size_t(at)]) | uint32_t(f.Bytes[size_t(at) + 1]) << 8 |
           uint32_t(f.Bytes[size_t(at) + 2]) << 16 | uint32_t(f.Bytes[size_t(at) + 3]) << 24;
}

void Put32(TIECharFormat& f, int at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        f.Bytes[size_t(at + i)] = uint8_t(v >> (8 * i));
}

} // namespace

int32_t CharFormatUseCount(const TIECharFormat& f) {
    return int32_t(Get32(f, 0));
}
void SetCharFormatUseCount(TIECharFormat& f, int32_t count) {
    Put32(f, 0, uint32_t(count));
}
QByteArray CharFormatFontName(const TIECharFormat& f) {
    // The length byte is at most 255, and 5 + 255 = 260, so the read cannot run into the height.
    return QByteArray(reinterpret_cast<const char*>(f.Bytes.data()) + kNameAt + 1,
                      f.Bytes[kNameAt]);
}
void SetCharFormatFontName(TIECharFormat& f, const QByteArray& name) {
    const auto n = size_t(std::min<qsizetype>(name.size(), 255));
    // The whole field is cleared first; the tail of a longer earlier name would otherwise make
    // equal formats compare as different.
    std::fill(f.Bytes.begin() + kNameAt, f.Bytes.begin() + kHeightAt, uint8_t(0));
    f.Bytes[kNameAt] = uint8_t(n);
    std::memcpy(f.Bytes.data() + kNameAt + 1, name.constData(), n);
}
int32_t CharFormatHeight(const TIECharFormat& f) {
    return int32_t(Get32(f, kHeightAt));
}
void SetCharFormatHeight(TIECharFormat& f, int32_t height) {
    // A negative height survives the trip through unsigned: -16 is stored as 0xFFFFFFF0 and reads
    // back as -16.
    Put32(f, kHeightAt, uint32_t(height));
}
uint8_t CharFormatStyle(const TIECharFormat& f) {
    return f.Bytes[kStyleAt];
}
void SetCharFormatStyle(TIECharFormat& f, uint8_t style) {
    f.Bytes[kStyleAt] = style;
}
TColor CharFormatColor(const TIECharFormat& f) {
    return Get32(f, kColorAt);
}
void SetCharFormatColor(TIECharFormat& f, TColor colour) {
    Put32(f, kColorAt, colour);
}
TColor CharFormatBackColor(const TIECharFormat& f) {
    return Get32(f, kBackColorAt);
}
void SetCharFormatBackColor(TIECharFormat& f, TColor colour) {
    Put32(f, kBackColorAt, colour);
}
uint8_t CharFormatBrushStyle(const TIECharFormat& f) {
    return f.Bytes[kBrushAt];
}
void SetCharFormatBrushStyle(TIECharFormat& f, uint8_t style) {
    f.Bytes[kBrushAt] = style;
}
uint8_t CharFormatAlignment(const TIECharFormat& f) {
    return f.Bytes[kAlignAt];
}
void SetCharFormatAlignment(TIECharFormat& f, uint8_t alignment) {
    f.Bytes[kAlignAt] = alignment;
}

TIETextFont CharFormatFont(const TIECharFormat& f) {
    return TIETextFont{CharFormatFontName(f), CharFormatHeight(f), CharFormatStyle(f),
                       CharFormatColor(f)};
}

TIECharFormat MakeCharFormat(const TIETextFont& font, TColor backColor, uint8_t brushStyle,
                             uint8_t alignment, int32_t useCount) {
    // Starts from all zeros, so the filler bytes match between any two formats built here.
    TIECharFormat f{};
    SetCharFormatUseCount(f, useCount);
    SetCharFormatFontName(f, font.Name);
    SetCharFormatHeight(f, font.Height);
    SetCharFormatStyle(f, font.Style);
    SetCharFormatColor(f, font.Color);
    SetCharFormatBackColor(f, backColor);
    SetCharFormatBrushStyle(f, brushStyle);
    SetCharFormatAlignment(f, alignment);
    return f;
}

bool SameCharFormat(const TIECharFormat& a, const TIECharFormat& b) {
    // Starts after the use count, so formats used a different number of times still count as the
    // same.
    return std::equal(a.Bytes.begin() + kNameAt, a.Bytes.end(), b.Bytes.begin() + kNameAt);
}

// Brings a record into the form the other functions expect: unknown style bits are dropped, and an
// alignment or brush style out of range falls back instead of being clamped, so brush style 9
// becomes 0, not 7.
void MendCharFormat(TIECharFormat& f) {
    f.Bytes[kStyleAt] &= fsBold | fsItalic | fsUnderline | fsStrikeOut;
    if (f.Bytes[kAlignAt] > taJustify)
        f.Bytes[kAlignAt] = taLeft;
    if (f.Bytes[kBrushAt] > kLastBrushStyle)
        f.Bytes[kBrushAt] = 0;
    // Filler after the style byte, and below after the alignment; cleared because SameCharFormat
    // compares it too.
    f.Bytes[265] = f.Bytes[266] = f.Bytes[267] = 0;
    f.Bytes[278] = f.Bytes[279] = 0;
    // The name's bytes after its length are not part of it.
    std::fill(f.Bytes.begin() + kNameAt + 1 + f.Bytes[kNameAt], f.Bytes.begin() + kHeightAt,
              uint8_t(0));
}

} // namespace orbipix
