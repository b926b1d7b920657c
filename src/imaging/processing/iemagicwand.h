// The magic wand: turns a click on an image into a selection of the pixels whose colour lies
// within a tolerance of the clicked one, as a mask of the connected region, a mask of every
// similar pixel, or an outline polygon around the connected region. Pixels are read through
// TIEBitmap::GetPixelRGB, so every pixel format works. One thread at a time per image.
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>

namespace orbipix {

class TIEBitmap;
class TIEMask;

// Sets the mask value on the 4-connected region of pixels similar to (x, y) (every channel
// within the tolerance); with dilate also on each region pixel's 3 x 3 neighbourhood. Nothing
// when the seed lies outside the image.
void MagicWandToMask(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t value, TIEMask& mask,
                     int32_t tolerance, bool dilate);
// Sets the mask value on every pixel similar to (x, y), connected or not.
void SelectSimilarColors(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t value, TIEMask& mask,
                         int32_t tolerance);
// The outline of the connected region as one polygon in image coordinates, its corners on the
// region's outer pixel corners; empty when the seed lies outside the image.
std::vector<QPoint> MagicWandPolygon(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance,
                                     bool dilate);

} // namespace orbipix
