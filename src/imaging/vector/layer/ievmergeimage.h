// Merging objects into an image: the part of the image the objects cover, and the 32-bit copy
// of a 24-bit image's rectangle that the layer painter draws on, written back afterwards.
#pragma once

#include <cstdint>

#include <QImage>
#include <QPoint>
#include <QRect>

namespace orbipix {

class TIEBitmap;
class TIEVObjectStore;

// What the objects may draw on an image of width x height: the union of their update
// rectangles (pens, arrow heads, balloon tails, shadows, a lens's source) with a small margin,
// clipped to the image; empty when nothing falls on it.
QRect IEVCoveredArea(const TIEVObjectStore& store, int32_t width, int32_t height,
                     int32_t screenDpi = 96);

// The area of an ie24RGB image as premultiplied ARGB (its alpha channel's values when
// withAlpha and it has one, else opaque); a null image when memory runs out.
QImage IEVMergeCanvas(TIEBitmap& image, const QRect& area);
// Writes the canvas back over the image at `at`: the colours, and the alpha channel when
// withAlpha and the image has one.
void IEVStoreMergeCanvas(const QImage& canvas, TIEBitmap& image, QPoint at, bool withAlpha);

} // namespace orbipix
