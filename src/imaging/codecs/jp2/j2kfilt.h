// JPEG 2000 images, as JP2 files and as bare codestreams, through OpenJPEG working on our streams.
#pragma once

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

bool IsJp2Stream(TStream& stream);
bool IsJ2kStream(TStream& stream);
// Grey, grey with alpha, RGB, RGBA and YCbCr images; samples of any precision are scaled to 8
// bits. Failure sets the abort flag.
void ReadJpeg2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                        TIOProgressRecord& progress);
// J2000_RATE in (0, 1) is the size of the output against the uncompressed samples (lossy);
// anything else writes losslessly. J2000_COLORSPACE 0 writes grey, J2000_SCALABLEBY chooses the
// progression order; codestream false writes a JP2 file.
void WriteJpeg2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool codestream,
                         TIOProgressRecord& progress);

const TIOFormatCodec& Jp2FormatCodec();
const TIOFormatCodec& J2kFormatCodec();

} // namespace orbipix
