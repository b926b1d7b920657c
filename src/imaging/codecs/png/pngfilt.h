// PNG reading and writing through libpng. The reader takes the stream at its position and fills
// the bitmap, its alpha channel and the parameters; failure is reported through the progress
// record's abort flag (and the result), never by a message. libpng's errors come back to us
// through setjmp/longjmp inside this unit only: no C++ exception crosses libpng's frames. A call
// works on its own objects, so different images can be read on different threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/exceptions.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIOProgressRecord;

// A writer could not make its file.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Reads a PNG image. paramsOnly: the parameters alone, the bitmap untouched. keepAlpha: the
// transparency of the file becomes the bitmap's alpha channel (else it is dropped).
// useBackground: transparent pixels are composed onto PNG_BACKGROUND (the file's bKGD colour
// when it has one, which PNG_BACKGROUND then takes). Returns false when the file was refused
// before its pixels (the bitmap is then 1 x 1 and the parameters reset); a file that breaks
// off later keeps the rows read, with the abort flag set and the result true; with keepCut it
// keeps them marked ReadIncomplete instead, the abort flag clear.
bool ReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool paramsOnly, bool keepAlpha, bool useBackground,
                   bool keepCut = false);

// Writes the bitmap with the options of PNG_*, BITSPERSAMPLE, SAMPLESPERPIXEL and DPI; the
// bitmap's alpha channel, unless it is fully opaque, is written as transparency. Raises
// EInvalidGraphic "Error on creating PNG" when libpng fails; a short write sets the abort flag.
void WritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

// Above this many pixels a read with ReduceHugeImages gives the picture fitted into
// kHugePngBox x kHugePngBox, averaged from its rows as they come, without holding it whole
// (interlaced files excepted: their rows come in several passes). LargeImageReduced then says so;
// WIDTH and HEIGHT stay the image's.
inline std::atomic<int64_t> HugePngPixels{400000000};
inline constexpr int32_t kHugePngBox = 1000;

// The registry row's codec of PNG.
const TIOFormatCodec& PngFormatCodec();

} // namespace orbipix
