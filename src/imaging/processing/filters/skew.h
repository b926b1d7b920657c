// Skew detection of scanned pages: an edge map by the Shen-Castan detector (infinite symmetric
// exponential filter), then a Hough transform over straight lines through the edge pixels, in
// 0.1-degree steps and refined in 0.01-degree steps. Angles in degrees, positive when the lines
// descend to the right (as after turning the page clockwise). On the calling thread.
#pragma once

#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// Dest becomes ie1g of source's (ie24RGB) size, edge pixels black. window: the adaptive
// gradient's window; ratio: the share of pixels below the high threshold; b: the smoothing factor;
// thinFactor 0: no thinning.
void ShenCastanEdges(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, double ratio, double b,
                     int32_t thinFactor, bool hysteresis);

// The angle of the strongest family of lines through the black pixels of an ie1g map, searched
// in -range/2 .. range/2 - 0.2 degrees and refined; 0 for another format, a range outside 0..180
// or a map without black pixels.
double HoughSkewCoarse(TIEBitmap& edges, int32_t angleRange, void* Sender = nullptr,
                       const TIEProgressEvent& OnProgress = {});
// The refinement in 0.01-degree steps within 0.1 degree of angle (-20..20).
double HoughSkewFine(TIEBitmap& edges, double angle);

// The skew of an ie24RGB or ie1g page, first scaled to resampleWidth pixels wide when that is
// at least 1 and not the width; a 1-bit page without edgeDetect votes with its black pixels.
double SkewDetectionBitmap(TIEBitmap& bitmap, int32_t resampleWidth, int32_t angleRange,
                           bool edgeDetect, const TIEProgressEvent& OnProgress = {},
                           void* Sender = nullptr);

} // namespace orbipix
