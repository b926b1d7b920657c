// The resampling engine: scales a whole image into a destination of its final size with one of the
// 22 TResampleFilter filters. Colour images go through ResampleWithFilter, alpha channels through
// ResampleGrayChannel, black-and-white images through ResampleBWBitmap. Large images are cut into
// bands over the workers (IEWorkerCount); the pixels are the same for any number of workers.
#pragma once

#include "imaging/container/ieutils.h"

namespace orbipix {

// ie24RGB source; Dest ie24RGB (ie1g for rfProjectBW and rfProjectWB). Other sources are left
// alone. OnProgress, when assigned, is called with Sender from the calling thread. Failures are
// silent: Dest may then be partly written.
void ResampleWithFilter(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter,
                        const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// 8-bit single-channel source and Dest (alpha channels), on the calling thread. An exception is
// passed on.
void ResampleGrayChannel(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter);

// ie1g source; Dest ie1g for rfProjectBW and rfProjectWB, else ie24RGB (a grey image). An
// exception is passed on.
void ResampleBWBitmap(TIEBaseBitmap* Source, TIEBaseBitmap* Dest, TResampleFilter Filter);

// Puts this engine into the container's IEResampleHooks, through which the container's filtered
// drawing and copying scale. Done at start-up of every program that links this library; calling
// it again installs the same functions.
void IEInstallResampleHooks();

// The extreme-reduction rule: a destination narrower or lower than 0.3 per cent of the source turns
// every filter but rfNone and 13 to 18 into rfFastLinear, whose kernels' weight lists would grow
// without bound and whose weights would round away to nothing.
int ExtremeReductionFilter(int filter, int32_t sw, int32_t sh, int32_t dw, int32_t dh);

} // namespace orbipix
