// Where the image view draws the visible part of its picture and the filter it draws it with,
// as a value that a worker can make a display-size picture for (TImagoView::KeyAtOrigin,
// MakePreparedDisplay, OfferPreparedDisplay).
#pragma once

#include <cstdint>

#include "imaging/container/iedefs.h"

namespace orbipix {

struct TIEDisplayKey {
    int32_t OffsetX = 0, OffsetY = 0, DW = 0, DH = 0, SX = 0, SY = 0, SW = 0, SH = 0;
    TResampleFilter Filter = rfNone;
    friend bool operator==(const TIEDisplayKey&, const TIEDisplayKey&) = default;
};

} // namespace orbipix
