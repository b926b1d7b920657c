// GIF reading and writing. The reader decodes one frame (GIF_IMAGEINDEX) with its transparency
// as the bitmap's alpha channel, and ReadGifFrames composes a frame of an animation on the
// logical screen with the frames before it, as the viewer shows it. The writer writes one frame.
// The LZW coding is the parameters' own routine, else the module's hook (imagoio_params.h).
// Failure is reported through the progress record's abort flag. A call works on its own
// objects, so different images can be read on different threads.
#pragma once

#include <cstdint>

#include <QString>

#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIERowSink;
class TIOParamsVals;
class TStream;
struct TIOProgressRecord;

// Reads frame GIF_IMAGEINDEX alone (at its own size) and the file's parameters; frameCount gets
// the number of frames. paramsOnly: the bitmap is not touched. noMask: the transparency is
// dropped. A file that is refused leaves the bitmap 1 x 1 (unless paramsOnly) and the
// parameters reset.
// why, when given, receives the reason of a failure.
void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool paramsOnly, bool noMask,
                   QString* why = nullptr);

// Frame GIF_IMAGEINDEX as shown: of a file of several frames, composed on the logical screen
// with every frame before it (disposal "restore to background" honoured); of a one-frame file
// the frame alone. Returns the frame count, 0 when the file could not be read. sink: where the
// rows of a one-frame file's first frame go instead of the bitmap (left as it was); may be null.
int32_t ReadGifFrames(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                      TIOProgressRecord& progress, QString* why = nullptr,
                      TIERowSink* sink = nullptr);

// Writes the bitmap as a one-frame GIF with the options of GIF_* and BITSPERSAMPLE; an alpha
// channel reserves the last palette index for transparent pixels (alpha below 128).
void WriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

// The registry row's codec of GIF.
const TIOFormatCodec& GifFormatCodec();

} // namespace orbipix
