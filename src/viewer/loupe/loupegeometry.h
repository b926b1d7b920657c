// The loupe's numbers: its factor and side from the settings, the scale of its magnified copy for
// a picture and a zoom, and where one paint copies from and draws to. Plain functions, no widgets.
#pragma once

#include <cstdint>

namespace orbipix {

// The stored factor x 10 (10, 15, 20, 25, 30) as a factor; anything else is 2.
double LoupeFactorFromSetting(int32_t stored);
// The stored side at 96 DPI (0 for the whole view, 100 .. 650 from the settings window's list);
// anything else is 500.
int32_t LoupeSideFromSetting(int32_t stored);
// The scale of the magnified copy for a width x height picture shown at zoom (percent), with the
// loupe factor F: large pictures are shown 1:1, middle ones at 1.5 (1 when the view already
// shows them at two thirds or less), small ones at F.
double LoupeScale(int64_t width, int64_t height, double factor, double zoom);

// One paint: the rectangle (SX, SY, CW, CH) of the copy magnified by the scale is drawn at
// (DX, DY) of the loupe; nothing is drawn when CW or CH is not positive.
struct TLoupePaint {
    int32_t SX = 0, SY = 0, DX = 0, DY = 0, CW = 0, CH = 0;
};

struct TLoupePaintInput {
    // The picture's point under the loupe's point, in picture pixels.
    int32_t BX = 0, BY = 0;
    // The loupe's size.
    int32_t L = 0, M = 0;
    // The picture's size and the copy's scale.
    int32_t Width = 0, Height = 0;
    double Scale = 1;
    // The whole-view loupe: the anchor is the pointer's place in the view (fractions), and the
    // copied window stays filled with picture where there is picture enough.
    bool FullView = false;
    double AX = 0.5, AY = 0.5;
};

TLoupePaint PlanLoupePaint(const TLoupePaintInput& in);

// round(width x scale): the magnified copy's side.
int32_t LoupeScaledSide(int32_t side, double scale);

} // namespace orbipix
