// PCX images and DCX files of PCX pages: readers, writers and their registry rows' codecs.
#pragma once

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// Reads the PCX of dataLength bytes at the position. Failure sets the abort flag.
void ReadPcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, int64_t dataLength);
// BITSPERSAMPLE x SAMPLESPERPIXEL chooses 1, 4 or 8 bits on one plane or 8 bits on 3 planes;
// PCX_COMPRESSION 0 writes raw lines.
void WritePcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

int32_t GetDcxPageCount(TStream& stream);
// Reads page DCX_IMAGEINDEX (limited to the pages there are).
void ReadDcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress);
// Rewrites the stream (empty, or a DCX) with the image inserted as page DCX_IMAGEINDEX.
void InsertDcxPage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress);

const TIOFormatCodec& PcxFormatCodec();
const TIOFormatCodec& DcxFormatCodec();

} // namespace orbipix
