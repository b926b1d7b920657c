// The area resampler behind rfBilinear and rfBicubic: every destination pixel is the
// area-weighted mean of the source over the rectangle it covers, the source being a continuous
// surface, interpolated (bilinearly or bicubically) along enlarged axes and constant per pixel
// along reduced ones. Source and Dest are ie24RGB, Dest already of its final size.
#pragma once

#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// a k(t + 1) + b k(t) + c k(t - 1) + d k(t - 2) clamped to 0..255, k the cubic convolution kernel
// with a = -1: interpolates between b and c at fraction t.
double CubicConvolutionSum(int32_t a, int32_t b, int32_t c, int32_t d, double t);

// Mode 0 bilinear, 1 bicubic. On the calling thread; progress after every destination row.
void AreaResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, int32_t Mode, void* Sender = nullptr,
                  const TIEProgressEvent& OnProgress = {});

// The same pixels from band workers (min(9, max(1, IEWorkerCount)) of them); no progress.
void AreaResampleThreaded(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, int32_t Mode,
                          void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});

} // namespace orbipix
