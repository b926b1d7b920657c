// CRW heap files ("HEAPCCDR"): the largest JPEG they embed, which is what the viewer shows of them.
#pragma once

#include <cstdint>

namespace orbipix {

class TIEBitmap;
class TStream;

// Offset and length (from the stream's start) of the largest embedded JPEG: a JPEG record wins
// when its width and its height are both larger than the one found before. False when the stream
// is no CRW or holds no JPEG record.
bool FindCRWEmbeddedJpeg(TStream& stream, int64_t& offset, int64_t& length);
// Loads that JPEG into the bitmap; the bitmap is left as it was when there is none or it cannot
// be read.
bool LoadCRWEmbeddedJpeg(TIEBitmap& bitmap, TStream& stream);

} // namespace orbipix
