// The two shadow masks of the lighting adjustment: how much each pixel belongs to the shadows,
// from its blurred neighbourhood, shaped by a tone curve that follows how bright the picture's
// highlights are. The fine mask is worked out at most 1000 x 1000 and lightly blurred, the broad
// one at most 500 x 500 and strongly blurred; both are stretched back to the picture's size and
// end as ie8g. Any thread; the picture is only read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace orbipix {

class TIEBitmap;

// The lowest level L at which the pixels of level L and brighter, by their rounded channel mean,
// number at most fraction x the pixels; 255 for pictures that are not ie24RGB, 0 for no pixels.
int32_t FindHighlightLevel(TIEBitmap& image, double fraction);

// The tone curve for a highlight level: a natural cubic spline through (0, 255), (153, 255 - K)
// and (256, -1), inverted; C[0] = 0, C[153] = K, C[255] = 255.
std::array<uint8_t, 256> BuildShadowCurve(int32_t highlightLevel);

// Fills both masks (any existing content is replaced) from an ie24RGB source. A set abort flag
// ends the work early; the masks are then unfinished and must be built again.
void BuildLightingMasks(TIEBitmap& source, TIEBitmap& broad, TIEBitmap& fine,
                        const std::atomic<bool>* abort = nullptr);

} // namespace orbipix
