// The resamplers that do without kernels: linear interpolation along an enlarged axis and box
// averages along a reduced one (rfFastLinear), four-sample means (rfFastestLinear), the reductions
// to black and white (rfProjectBW, rfProjectWB) and their 8-bit and 1-bit companions. Each takes
// the source first and the destination, already of its final size, second; OnProgress is called
// with Sender only from the calling thread, and a pass with a handler never uses workers.
#pragma once

#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// ie24RGB to ie24RGB.
void FastLinearResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender = nullptr,
                        const TIEProgressEvent& OnProgress = {});
void FastestLinearResample(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender = nullptr,
                           const TIEProgressEvent& OnProgress = {});

// ie24RGB (ProjectToBWBitmap) or ie1g (ProjectBWBitmap) to ie1g; Dest becomes ie1g of its own
// size when it is not. With WhiteWins a pixel is white when any source pixel under it is white,
// otherwise black when any is black.
void ProjectToBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, bool WhiteWins,
                       void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});
void ProjectBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, bool WhiteWins,
                     void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});

// One 8-bit channel (alpha channels) as FastLinearResample, on the calling thread.
void ResampleGrayChannelFast(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender = nullptr,
                             const TIEProgressEvent& OnProgress = {});

// ie1g to an ie24RGB grey image.
void ResampleBWToGrayFast(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, void* Sender = nullptr,
                          const TIEProgressEvent& OnProgress = {});

// Reduces the inclusive rectangle (x1, y1)-(x2, y2) of an ie1g source to the whole ie24RGB Dest:
// each grey is the share of white pixels under it.
void ResampleBWToGray(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      TIEBaseBitmap* Dest);

} // namespace orbipix
