// Colours and font styles as the program's settings and tool files keep them, with the colour
// names that those files use for the colours that have one.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>

namespace orbipix {

// red + 256 * green + 65536 * blue; system colours are 0x80000000 + the system colour index.
using TColor = uint32_t;

constexpr TColor RGBColor(uint8_t red, uint8_t green, uint8_t blue) {
    return red | (green << 8) | (static_cast<uint32_t>(blue) << 16);
}

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clMaroon = RGBColor(128, 0, 0);
constexpr TColor clGreen = RGBColor(0, 128, 0);
constexpr TColor clOlive = RGBColor(128, 128, 0);
constexpr TColor clNavy = RGBColor(0, 0, 128);
constexpr TColor clPurple = RGBColor(128, 0, 128);
constexpr TColor clTeal = RGBColor(0, 128, 128);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clLime = RGBColor(0, 255, 0);
constexpr TColor clYellow = RGBColor(255, 255, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clFuchsia = RGBColor(255, 0, 255);
constexpr TColor clAqua = RGBColor(0, 255, 255);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The name under which a colour is stored, when it has one.
std::optional<QByteArray> ColorToIdent(TColor color);
// The colour of a stored name (letter case ignored), when the name is known.
std::optional<TColor> IdentToColor(const QByteArray& ident);

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
public:
    constexpr TFontStyles() = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
        for (TFontStyle s : styles)
            bits_ |= 1u << s;
    }
    constexpr bool Contains(TFontStyle s) const { return bits_ & (1u << s); }
    constexpr void Include(TFontStyle s) { bits_ |= 1u << s; }
    constexpr void Exclude(TFontStyle s) { bits_ &= ~(1u << s); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const TFontStyles&) const = default;

private:
    uint8_t bits_ = 0;
};

constexpr TFontStyle kFontStyles[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
// "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut".
QByteArray FontStyleName(TFontStyle style);
// The style of a stored member name (letter case ignored), when the name is known.
std::optional<TFontStyle> FontStyleFromName(const QByteArray& name);

} // namespace orbipix
