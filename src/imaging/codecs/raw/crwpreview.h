// CRW heap files ("HEAPCCDR"): the largest JPEG they embed, which is what the viewer shows of them,
// and their descriptive records, thumbnail and camera settings as EXIF parameters.
#pragma once

#include <cstdint>

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TStream;

// Offset and length (from the stream's start) of the largest embedded JPEG: a JPEG record wins
// when its width and its height are both larger than the one found before. False when the stream
// is no CRW or holds no JPEG record.
bool FindCRWEmbeddedJpeg(TStream& stream, int64_t& offset, int64_t& length);
// Loads that JPEG into the bitmap; the bitmap is left as it was when there is none or it cannot
// be read.
bool LoadCRWEmbeddedJpeg(TIEBitmap& bitmap, TStream& stream);
// Fills the EXIF description, make, model, software and image size from the heap's records, the
// EXIF thumbnail from its smallest JPEG (emptied when there is none), and the maker note from the
// camera settings (tag 1) and shot information (tag 4) as 16-bit values. False, with the
// parameters untouched, when the bytes are no CRW.
bool ReadCRWMetadata(const uint8_t* data, int64_t size, TIOParamsVals& params);
bool ReadCRWMetadata(TStream& stream, TIOParamsVals& params);

} // namespace orbipix
