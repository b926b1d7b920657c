// Capture files (".qnt", ".qntx"): an ordinary PNG file followed by optional blocks and a
// 12-byte trailer (the offset of the first block, then two signature words). The blocks are an
// annotation block (the capture program's objects as an IEV object stream, with a shift) and a
// parameter block (an EXIF block and the image's whole parameter object). Any PNG reader reads
// the picture. The reader shows the annotations merged into the picture; the writer writes the
// picture and, when the image has EXIF data, the parameter block, never annotations.
#pragma once

#include <cstdint>

#include <QByteArray>

#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIOProgressRecord;

inline constexpr uint32_t kQntTrailerWord1 = 0x0475B003;
inline constexpr uint32_t kQntTrailerWord2 = 0x03790D5F;
inline constexpr uint32_t kQntObjectsWord1 = 0x04AB2A39;
inline constexpr uint32_t kQntObjectsWord2 = 0x025A5048;
inline constexpr uint32_t kQntParamsWord1 = 0x04F56B62;
inline constexpr uint32_t kQntParamsWord2 = 0x0193A79D;

// Draws a capture's annotation objects (an IEV object stream) into the picture after shifting
// them by (dx, dy), keeping its alpha channel. False when they could not be drawn (the picture
// is then as it was). Programs that draw vector objects install one; without it a capture is
// read without its annotations.
using TQntObjectMerger = bool (*)(TIEBitmap& picture, const QByteArray& objects, int32_t dx,
                                  int32_t dy);
void SetQntObjectMerger(TQntObjectMerger merger);
TQntObjectMerger QntObjectMerger();

// Reads a capture file from the stream's start: the picture (with its annotations merged when a
// merger is installed), the parameters and EXIF fields, FILETYPE 40. A stream of 10 bytes or
// less gives a 1 x 1 picture. Damaged blocks are skipped; the picture is still read. Never
// raises; a PNG that cannot be read sets the progress record's abort flag.
void ReadQntStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress);
// Writes the picture as PNG (PNG_COMPRESSION becomes 9), the parameter block when the image has
// EXIF data, and the trailer; the stream is left at position 0.
void WriteQntStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);
// True when the file (by its bytes) is a capture file whose annotation block holds objects.
bool QntFileHasObjects(const QString& fileName);

// The registry row's codec.
const TIOFormatCodec& QntFormatCodec();

} // namespace orbipix
