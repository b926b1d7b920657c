// TGA files: probe, reader and writer, and their registry row's codec.
#pragma once

#include "common/classes.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
struct TIOProgressRecord;

// True when the 18-byte header at the position is a TGA header we can read; the position is kept.
bool IsTgaStream(TStream& stream);
// Reads the TGA at the position. A 32-bit image with alpha bits, a grey image with alpha and a
// 32-bit colour map give the bitmap an alpha channel (none when every alpha is 0). noAlpha drops
// the alpha; previewOnly fills the parameters alone. Failure sets the abort flag.
void ReadTgaStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool noAlpha,
                   bool previewOnly, TIOProgressRecord& progress);
// Writes 1-bit, 4- or 8-bit palette, 8-bit grey, 24-bit or (SAMPLESPERPIXEL 4) 32-bit pixels;
// TGA_COMPRESSED run-length codes the 8-, 24- and 32-bit outputs.
void WriteTgaStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

const TIOFormatCodec& TgaFormatCodec();

} // namespace orbipix
