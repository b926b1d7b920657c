// Colour and alpha helpers shared by the object drawing: lighter and darker variants of a
// colour, recognising such a variant, turning a grey mask into alpha, cleaning an alpha plane,
// and fading the part of a rendering that lies outside the image.
#pragma once

#include <memory>

#include <QPoint>
#include <QRect>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

// The colour with its HSL lightness multiplied by factor (system colours resolved).
TColor ScaleColorLightness(TColor color, double factor);
// Every channel of a and b differs by less than 5.
bool IsColorNear(TColor a, TColor b);
// candidate is one of the darker shades of base that the object styles offer ($555555 always,
// white never).
bool IsShadeOf(TColor base, TColor candidate);
// alpha := red of each pixel (a 24-bit bitmap with an alpha channel; others untouched).
void AlphaFromRed(TIEBitmap& bitmap);
// alpha 0..5 -> 0, 250..255 -> 255 (a 24-bit bitmap with an alpha channel).
void SnapAlpha(TIEBitmap& bitmap);

// What the fading needs of the view: where the image's corners (0, 0) and (width, height) lie
// on the view, and its background.
struct TIEVFadeView {
    QRect ImageRect;         // view pixels, right and bottom exclusive
    bool Chessboard = false; // background style is the chessboard
    TColor Background = 0;
};

// By how much objects hanging over the image's edge are faded over the view's background: less
// over the chessboard, more over a bright background.
int32_t IEVFadeDivisor(bool chessboard, TColor background);

// Divides the alpha of the rendering's pixels outside the image's displayed rectangle, the
// rendering's top-left lying at placement on the view. Returns the alpha as it was (to be put
// back after blending), or nullptr when disabled, wholly inside or without alpha.
std::unique_ptr<TIEBitmap> FadeOutsideImage(bool enabled, const TIEVFadeView& view,
                                            TIEBitmap& rendering, QPoint placement);

} // namespace orbipix
