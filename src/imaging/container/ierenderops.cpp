/*
 * Converts pixels between blue-green-red bytes and hue, saturation and lightness, and holds the
 * cosine table and the single-pixel entry point of the blend operations. The hue, saturation and
 * colour blends in the header convert both pixels with RGBToHSL, mix the parts and write the
 * result through HSLToRGB.
 */
#include "imaging/container/ierenderops.h"

#include <numbers>

namespace orbipix {

// Filled during static initialisation, so initialisers in other files must not rely on it.
const std::array<uint8_t, 256> CosineRamp = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(std::nearbyint(64 - 64 * std::cos(i * std::numbers::pi / 255)));
    return t;
}();

void RGBToHSL(const uint8_t* bgr, double& hue, double& saturation, double& lightness) {
    const double r = bgr[2] / 255.0, g = bgr[1] / 255.0, b = bgr[0] / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    lightness = (mx + mn) / 2;
    // Greys leave here because delta would be 0 below; this also keeps both saturation divisors
    // above 0.
    if (mx == mn) {
        saturation = 0;
        hue = 0;
        return;
    }
    const double delta = mx - mn;
    saturation = lightness >= 0.5 ? delta / (2 - mx - mn) : delta / (mx + mn);
    if (mx == r)
        hue = (g - b) / delta;
    else if (mx == g)
        hue = (b - r) / delta + 2;
    else
        hue = (r - g) / delta + 4;
    hue /= 6;
    // Magenta (red and blue 255, green 0) gives -1 / 6, which becomes 5 / 6.
    if (hue < 0)
        hue += 1;
}

// Shifts by one turn only, which is enough for a hue in 0..1 moved by a third.
static double IntoUnit(double h) {
    if (h < 0)
        return h + 1;
    if (h > 1)
        return h - 1;
    return h;
}

// Kept to this file: the processing code has a routine of the same name and types whose second
// and third arguments come in the other order.
static double HueToChannel(double h, double m2, double m1) {
    h = IntoUnit(h);
    if (6 * h < 1)
        return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1)
        return m2;
    if (3 * h < 2)
        return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
    return m1;
}

static uint8_t ChannelByte(double v) {
    return uint8_t(blend::Clamp(int(std::nearbyint(v * 255))));
}

// The arguments run in the opposite order to the results of RGBToHSL; all are doubles, so the
// compiler won't notice a swap.
void HSLToRGB(uint8_t* bgr, double lightness, double saturation, double hue) {
    hue = IntoUnit(hue);
    saturation = std::clamp(saturation, 0.0, 1.0);
    lightness = std::clamp(lightness, 0.0, 1.0);
    if (saturation == 0) {
        bgr[0] = bgr[1] = bgr[2] = ChannelByte(lightness);
        return;
    }
    // Lightness 0.5 with saturation 1 gives m2 = 1 and m1 = 0; hue 0 then yields red 255, green 0
    // and blue 0.
    const double m2 = lightness > 0.5 ? lightness + saturation - lightness * saturation
                                      : lightness * (1 + saturation);
    const double m1 = 2 * lightness - m2;
    bgr[2] = ChannelByte(HueToChannel(hue + 1.0 / 3, m2, m1));
    bgr[1] = ChannelByte(HueToChannel(hue, m2, m1));
    bgr[0] = ChannelByte(HueToChannel(hue - 1.0 / 3, m2, m1));
}

void IEBlendPixel(int32_t op, const uint8_t* source, uint8_t* dest) {
    DispatchRenderOperation(op, [&](auto o) { blend::Pixel<decltype(o)::value>(source, dest); });
}

} // namespace orbipix
