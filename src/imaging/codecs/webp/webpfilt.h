// WebP files through the run-time bound libwebp: reader, writer and their registry row's codec.
#pragma once

#include <QString>

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// The libraries' file names: stills need the first, animations both.
inline constexpr char kWebPLibraryName[] = "libwebp.so.7";
inline constexpr char kWebPDemuxLibraryName[] = "libwebpdemux.so.2";

// Binds libwebp once and sets WebPLibraryLoaded; true when WebP can be read and written. Without
// it, WebPSupportProblem() says what is missing.
bool EnsureWebPLibrary();
QString WebPSupportProblem();

// Binds libwebpdemux once; true when animations can be read.
bool EnsureWebPDemuxLibrary();

// Decodes the whole stream. An animation gives IMAGECOUNT frames and decodes frame IMAGEINDEX
// as the whole canvas, composed with the frames before it (an index past the frames raises, as
// for a video). Failure sets the abort flag.
void ReadWebPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                    TIOProgressRecord& progress);
// WEBP_LOSSLESS chooses the lossless encoder, else WEBP_QUALITY (1..100) the lossy one; alpha is
// kept when the image has any below 255. An encoder failure sets the abort flag.
void WriteWebPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress);

const TIOFormatCodec& WebPFormatCodec();

} // namespace orbipix
