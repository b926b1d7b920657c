// The blend operations with which an image or layer is drawn over a 24-bit image, and the
// colour helpers they need. A pixel here is three bytes blue, green, red; `a` is the source
// value, `b` the destination value. Each operation is a type so that pixel loops are
// instantiated once per operation instead of switching per pixel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbipix {

enum TIERenderOperation : int32_t {
    ieroCopy = 0,
    ieroAdd = 1,
    ieroDifference = 2,
    ieroDivide = 3,
    ieroMultiply = 4,
    ieroOr = 5,
    ieroAnd = 6,
    ieroXor = 7,
    ieroLighten = 8,
    ieroDarken = 9,
    ieroAverage = 10,
    ieroScreen = 11,
    ieroNegation = 12,
    ieroExclusion = 13,
    ieroOverlay = 14,
    ieroHardLight = 15,
    ieroSoftLight = 16,
    ieroSoftLight2 = 17,
    ieroColorDodge = 18,
    ieroColorBurn = 19,
    ieroReverseDodge = 20,
    ieroReverseBurn = 21,
    ieroSoftDodge = 22,
    ieroSoftBurn = 23,
    ieroReflect = 24,
    ieroGlow = 25,
    ieroFreeze = 26,
    ieroHeat = 27,
    ieroSubtract = 28,
    ieroStamp = 29,
    ieroLinearLight = 30,
    ieroRed = 31,
    ieroGreen = 32,
    ieroBlue = 33,
    ieroHue = 34,
    ieroSaturation = 35,
    ieroColor = 36,
    ieroHueLightness = 37,
};

constexpr int32_t IERenderOperationCount = 38;

// Entry i = round(64 - 64 cos(i pi / 255)): 0 at 0, 64 at 128, 128 at 255.
extern const std::array<uint8_t, 256> CosineRamp;

// Hue, saturation and lightness as reals 0..1 of a blue-green-red pixel.
void RGBToHSL(const uint8_t* bgr, double& hue, double& saturation, double& lightness);
// The pixel of the given lightness, saturation and hue; out of range values are brought in.
void HSLToRGB(uint8_t* bgr, double lightness, double saturation, double hue);

namespace blend {

constexpr int Clamp(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One channel: the new destination value from source a and destination b (both 0..255).
// Values stored as bytes, as every operation's result is.
template <int Op>
inline uint8_t Channel(int a, int b) {
    if constexpr (Op == ieroCopy) {
        return uint8_t(a);
    } else if constexpr (Op == ieroAdd) {
        return uint8_t(Clamp(a + b));
    } else if constexpr (Op == ieroDifference) {
        return uint8_t(std::abs(b - a));
    } else if constexpr (Op == ieroDivide) {
        return uint8_t(Clamp(b / (a < 1 ? 1 : a)));
    } else if constexpr (Op == ieroMultiply) {
        return uint8_t((a * b) >> 8);
    } else if constexpr (Op == ieroOr) {
        return uint8_t(b | a);
    } else if constexpr (Op == ieroAnd) {
        return uint8_t(b & a);
    } else if constexpr (Op == ieroXor) {
        return uint8_t(b ^ a);
    } else if constexpr (Op == ieroLighten) {
        return uint8_t(b > a ? b : a);
    } else if constexpr (Op == ieroDarken) {
        return uint8_t(b < a ? b : a);
    } else if constexpr (Op == ieroAverage) {
        return uint8_t((a + b) >> 1);
    } else if constexpr (Op == ieroScreen) {
        return uint8_t(255 - (((255 - b) * (255 - a)) >> 8));
    } else if constexpr (Op == ieroNegation) {
        return uint8_t(255 - std::abs(255 - a - b));
    } else if constexpr (Op == ieroExclusion) {
        return uint8_t((b + a - a * b / 128) & 255);
    } else if constexpr (Op == ieroOverlay) {
        return uint8_t(b >= 128 ? 255 - (((255 - a) * (255 - b)) >> 7) : (a * b) >> 7);
    } else if constexpr (Op == ieroHardLight) {
        return uint8_t(a >= 128 ? 255 - (((255 - b) * (255 - a)) >> 7) : (a * b) >> 7);
    } else if constexpr (Op == ieroSoftLight) {
        const double A = a / 255.0, B = b / 255.0;
        const double v = A >= 0.5 ? std::sqrt(B) * (2 * A - 1) + 2 * B * (1 - A)
                                  : B * B * (1 - 2 * A) + 2 * A * B;
        return uint8_t(int(v * 255));
    } else if constexpr (Op == ieroSoftLight2) {
        const int c = 255 - (((255 - b) * (255 - a)) >> 8) - ((a * b) >> 8);
        return uint8_t(((a * b) >> 8) + ((b * c) >> 8));
    } else if constexpr (Op == ieroColorDodge) {
        return uint8_t(a == 255 ? 255 : std::min(255, b * 256 / (255 - a)));
    } else if constexpr (Op == ieroColorBurn) {
        return uint8_t(a == 0 ? 0 : std::max(0, 255 - (255 - b) * 256 / a));
    } else if constexpr (Op == ieroReverseDodge) {
        return uint8_t(b == 255 ? 255 : std::min(255, a * 256 / (255 - b)));
    } else if constexpr (Op == ieroReverseBurn) {
        return uint8_t(b == 0 ? 0 : std::max(0, 255 - (255 - a) * 256 / b));
    } else if constexpr (Op == ieroSoftDodge) {
        if (a + b < 256)
            return uint8_t(a == 255 ? 255 : std::min(255, b * 128 / (255 - a)));
        return uint8_t(std::max(0, 255 - (255 - a) * 128 / b));
    } else if constexpr (Op == ieroSoftBurn) {
        if (a + b < 256)
            return uint8_t(b == 255 ? 255 : std::min(255, a * 128 / (255 - b)));
        return uint8_t(std::max(0, 255 - (255 - b) * 128 / a));
    } else if constexpr (Op == ieroReflect) {
        return uint8_t(a == 255 ? 255 : std::min(255, b * b / (255 - a)));
    } else if constexpr (Op == ieroGlow) {
        return uint8_t(b == 255 ? 255 : std::min(255, a * a / (255 - b)));
    } else if constexpr (Op == ieroFreeze) {
        return uint8_t(a == 0 ? 0 : std::max(0, 255 - (255 - b) * (255 - b) / a));
    } else if constexpr (Op == ieroHeat) {
        return uint8_t(b == 0 ? 0 : std::max(0, 255 - (255 - a) * (255 - a) / b));
    } else if constexpr (Op == ieroSubtract) {
        return uint8_t(Clamp(a + b - 256));
    } else if constexpr (Op == ieroStamp) {
        return uint8_t(std::min(255, CosineRamp[a] + CosineRamp[b]));
    } else if constexpr (Op == ieroLinearLight) {
        return uint8_t(Clamp(b + 2 * a - 256));
    } else {
        static_assert(Op >= 0 && Op < ieroRed, "not a per-channel operation");
        return uint8_t(b);
    }
}

// Combines source pixel s into destination pixel d (both blue, green, red).
template <int Op>
inline void Pixel(const uint8_t* s, uint8_t* d) {
    if constexpr (Op >= 0 && Op < ieroRed) {
        d[0] = Channel<Op>(s[0], d[0]);
        d[1] = Channel<Op>(s[1], d[1]);
        d[2] = Channel<Op>(s[2], d[2]);
    } else if constexpr (Op == ieroRed) {
        d[2] = s[2];
    } else if constexpr (Op == ieroGreen) {
        d[1] = s[1];
    } else if constexpr (Op == ieroBlue) {
        d[0] = s[0];
    } else if constexpr (Op >= ieroHue && Op <= ieroHueLightness) {
        double hs, ss, ls, hd, sd, ld;
        RGBToHSL(s, hs, ss, ls);
        RGBToHSL(d, hd, sd, ld);
        if constexpr (Op == ieroHue)
            HSLToRGB(d, ld, sd, hs);
        else if constexpr (Op == ieroSaturation)
            HSLToRGB(d, ld, ss, hd);
        else if constexpr (Op == ieroColor)
            HSLToRGB(d, ld, ss, hs);
        else
            HSLToRGB(d, ls, sd, hs);
    }
    // Any other code leaves the destination unchanged.
}

} // namespace blend

// Calls f(std::integral_constant<int, Op>) for the operation given at run time, so that a
// pixel loop is instantiated per operation; an unknown code dispatches as -1 (no change).
template <class F>
decltype(auto) DispatchRenderOperation(int32_t op, F&& f) {
    return [&]<int... I>(std::integer_sequence<int, I...>)->decltype(auto) {
        using R = decltype(f(std::integral_constant<int, 0>{}));
        if constexpr (std::is_void_v<R>) {
            if (!((op == I ? (f(std::integral_constant<int, I>{}), true) : false) || ...))
                f(std::integral_constant<int, -1>{});
        } else {
            R result{};
            if (!((op == I ? (result = f(std::integral_constant<int, I>{}), true) : false) || ...))
                result = f(std::integral_constant<int, -1>{});
            return result;
        }
    }
    (std::make_integer_sequence<int, IERenderOperationCount>{});
}

// Blends one pixel by an operation chosen at run time (for single pixels, not loops).
void IEBlendPixel(int32_t op, const uint8_t* source, uint8_t* dest);

// Tables of a scaled drawing that a caller may keep between paints of the same geometry: the
// destination's row addresses and, for each destination column and row of the destination
// rectangle (from its left and top edge), the source column and row. Empty tables are built
// by the drawing.
struct TIERenderTables {
    std::vector<uint8_t*> rows;
    std::vector<int32_t> xlut;
    std::vector<int32_t> ylut;
    void Clear() {
        rows.clear();
        xlut.clear();
        ylut.clear();
    }
};

} // namespace orbipix
