// The TIFF writer: one image with its parameters as a little-endian TIFF, either a new one-page
// TIFF or a page inserted into an existing little-endian TIFF at TIFF_IMAGEINDEX; without an
// image it writes a TIFF structure holding only the EXIF data (the EXIF block builder uses
// that). A call works on its own objects only; the caller's bitmap is never changed.
#pragma once

#include <cstdint>
#include <vector>

#include "common/classes.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// Writes at the stream's position (new TIFF: offsets count from there) or, with insertMode, into
// the TIFF that fills the stream from position 0 (the new page is appended at the end and linked
// in before page TIFF_IMAGEINDEX, or last when the chain is shorter). Returns the page count of
// the result (1 for a new TIFF), or 0 when an insertion is refused: a stream that is not a
// little-endian TIFF, or whose directory chain cannot be walked; the stream is then untouched and
// the abort flag set. bitmap may be null (metadata only). A failed stream write sets the abort
// flag; writing goes on, but the result is unusable. BITSPERSAMPLE, SAMPLESPERPIXEL and
// TIFF_COMPRESSION keep their values; the other parameters keep what the writer settled on
// (TIFF_PHOTOMETINTEPRET in particular).
int32_t WriteTiffStream(TStream& stream, bool insertMode, TIEBitmap* bitmap,
                        TIOProgressRecord& progress, TIOParamsVals& params);

// The rational the writer stores for a real: the sign on the numerator; whole numbers exactly,
// others by continued fractions to within 5e-9 (or the closest with both terms below 2^31).
void TiffRational(double value, int32_t& numerator, uint32_t& denominator);

// The TIFF codec's writer as a registry row takes it: a new TIFF at the stream's position;
// failure through the abort flag.
void WriteTiffFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress);

} // namespace orbipix
