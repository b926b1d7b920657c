/*
 * Turns stored settings into a factor and a side, chooses the copy's scale and plans a paint.
 * PlanLoupePaint treats the two axes independently through PlanAxis, anchored at the middle unless
 * the loupe fills the view. No state is kept between calls.
 */
#include "viewer/loupe/loupegeometry.h"

#include <algorithm>
#include <cmath>

namespace orbipix {

namespace {

// Halves go to the even neighbour (the default rounding mode).
int32_t RoundEven(double v) {
    return int32_t(std::nearbyint(v));
}

int32_t Ceil(double v) {
    return int32_t(std::ceil(v));
}

struct TAxis {
    int32_t S = 0, D = 0, C = 0;
};

// S is the start in the copy, D the margin in the loupe, C the length. For b 10, loupe 200, side
// 1000, scale 2, anchor 0.5: S is 20 - 100, cut to 0, and D is 80, so the point lands at 80 + 20 =
// 100, the centre.
TAxis PlanAxis(int32_t b, int32_t loupe, int32_t side, double scale, bool fullView, double anchor) {
    TAxis a;
    const int32_t scaled = LoupeScaledSide(side, scale);
    a.S = std::max(RoundEven(b * scale) - RoundEven(loupe * anchor), 0);
    const int32_t o = Ceil(b - Ceil(loupe / scale) * anchor);
    a.D = o < 0 ? Ceil(-o * scale) : 0;
    a.C = std::min(loupe, scaled - a.S);
    if (!fullView)
        return a;
    if (scaled > loupe) {
        // The whole view stays covered with picture: no margin at the start while picture is
        // left beyond the end, and a window that runs out at the end moves back.
        if (a.D > 0 && a.S + loupe <= scaled)
            a.D = 0;
        // With b 980 in that example, S is 1860 and C 140; moving back 60 gives 1800 and 200.
        if (a.C < loupe) {
            const int32_t back = std::min(loupe - a.C, a.S);
            a.S -= back;
            a.C += back;
        }
    } else {
        a.S = 0;
        a.C = scaled;
        a.D = std::min(a.D, loupe - scaled);
    }
    return a;
}

} // namespace

double LoupeFactorFromSetting(int32_t stored) {
    switch (stored) {
    case 10:
    case 15:
    case 20:
    case 25:
    case 30:
        return stored / 10.0;
    default:
        return 2.0;
    }
}

int32_t LoupeSideFromSetting(int32_t stored) {
    for (const int32_t side : {0, 100, 150, 200, 300, 400, 500, 550, 600, 650})
        if (stored == side)
            return side;
    return 500;
}

double LoupeScale(int64_t width, int64_t height, double factor, double zoom) {
    const int64_t pixels = width * height;
    if (pixels >= 6000000)
        return 1;
    // The factor plays no part here: zoom 60 gives 0.9, hence 1; zoom 100 gives 1.5.
    if (pixels >= 3000000)
        return zoom / 100 * 1.5 <= 1 ? 1 : 1.5;
    return factor;
}

int32_t LoupeScaledSide(int32_t side, double scale) {
    return RoundEven(side * scale);
}

TLoupePaint PlanLoupePaint(const TLoupePaintInput& in) {
    const TAxis h =
        PlanAxis(in.BX, in.L, in.Width, in.Scale, in.FullView, in.FullView ? in.AX : 0.5);
    const TAxis v =
        PlanAxis(in.BY, in.M, in.Height, in.Scale, in.FullView, in.FullView ? in.AY : 0.5);
    return {h.S, v.S, h.D, v.D, h.C, v.C};
}

} // namespace orbipix
