// The resamplers that the container's scaled drawing and copying use. They belong to the
// processing subsystem, which is built on the container: every program that links it gets them
// installed before main (see resamplehooks.cpp there). A program with the container alone has
// none, and its filtered drawing falls back to nearest-neighbour drawing.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/container/iedefs.h"

namespace orbipix {

class TIEBitmap;

struct TIEResampleHooks {
    // A 24-bit source scaled with the filter into dest (already of the target size, ie24RGB).
    std::function<void(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter)>
        ResampleWithFilter;
    // The rectangle (inclusive) of a 1-bit source averaged into the 24-bit dest.
    std::function<void(TIEBitmap& source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       TIEBitmap& dest)>
        ResampleBWToGray;
    // A 1-bit source scaled into dest (ie1g for the projection filters, else ie24RGB).
    std::function<void(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter)>
        ResampleBWBitmap;
    // An 8-bit channel scaled into dest (already of the target size).
    std::function<void(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter)>
        ResampleGrayChannel;

    bool Installed() const {
        return ResampleWithFilter && ResampleBWToGray && ResampleBWBitmap && ResampleGrayChannel;
    }
};

// The hooks of the process. A function rather than a variable, so that they exist before the
// processing library's start-up code fills them, whatever order the two are initialised in.
TIEResampleHooks& IEResampleHooks();

} // namespace orbipix
