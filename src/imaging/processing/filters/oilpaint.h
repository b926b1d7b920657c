// The oil painting filter: every pixel takes the mean colour of the most frequent brightness
// level in the square around it (from brush div 2 before to brush - brush div 2 after, on both
// axes, inside the rectangle), so a photograph turns into flat patches of colour. Brightness is
// the grey of ConvertToGrayBitmap, cut into `levels` levels; ties go to the darker level; means
// round half to even. The neighbourhood is read from a copy, so earlier outputs never feed later
// ones.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/container/ieutils.h"

namespace orbipix {

// The inclusive rectangle of an ie24RGB bitmap in place (clamped to it); other formats are left
// alone. Levels are kept within 1..1024 and the brush within 0..255. Rows in bands over the band
// workers (the same bytes for any number); with a progress handler the work stays on the caller,
// which gets the percentage after each row. A set abort flag ends the work after the current
// row, leaving the rows not yet written as they were.
void OilPaint(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t brush,
              int32_t levels, void* Sender = nullptr, const TIEProgressEvent& OnProgress = {},
              const std::atomic<bool>* abort = nullptr);

} // namespace orbipix
