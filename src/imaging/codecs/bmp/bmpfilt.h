// The program's own codecs of the Windows bitmap family and of two simple formats: BMP (with
// its RLE4 and RLE8 compression), ICO and CUR, the portable any-maps PBM, PGM and PPM, and WBMP.
// Readers take the stream at its position, fill the bitmap and the parameters, and report failure
// by setting the progress record's abort flag; they never show a message. Alpha read from a file
// becomes the bitmap's alpha channel. Writers write at the stream's position. A call works on
// its own objects only, so different images can be read on different threads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include <QByteArray>
#include <QString>

#include "imaging/codecs/bmp/bmpfilt_rle.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

class TIEBitmap;
class TStream;
struct TIOProgressRecord;

// BMP. blockLength: bytes of the BMP in the stream, 0 when unknown. noFileHeader: the stream
// starts at the information header (a device-independent bitmap in memory). ignoreAlpha: the
// alpha of 32-bit files is not kept (reads of the parameters alone).
void ReadBmpStream(TStream& stream, TIEBitmap& bitmap, int64_t blockLength, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool previewOnly, bool noFileHeader,
                   bool ignoreAlpha);
void WriteBmpStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

// ICO and CUR. The probes and the count leave the stream's position unchanged.
bool IsIcoStream(TStream& stream);
bool IsCurStream(TStream& stream);
int32_t GetIcoStreamImageCount(TStream& stream);
// The number of images of an ICO file; raises when the file cannot be opened.
int32_t GetIcoFileImageCount(const QString& fileName);
void ReadIcoStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, bool ignoreAlpha);
void ReadCurStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, bool ignoreAlpha);
// Writes one icon file holding one image per size, each with the bit count at the same position
// (0: from the parameters; 1, 4, 8, 24 or 32).
void WriteIcoStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    std::span<const int32_t> bitCounts,
                    std::span<const TIOParamsFields::IcoSize> sizes, TIOProgressRecord& progress);

// The reader of PNG images inside icons: the PNG codec's unless replaced. While it is empty an
// icon whose chosen image is a PNG fails to load.
using TIcoPngReader =
    std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                       TIOProgressRecord& progress, bool ignoreAlpha)>;
void SetIcoPngReader(TIcoPngReader reader);

// PNM (PBM, PGM, PPM). ReadPxmToken: the next header token; a comment comes back as "#" and its
// text.
QByteArray ReadPxmToken(TStream& stream);
bool IsPxmStream(TStream& stream, bool checkMagic);
void ReadPxmStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress);
void WritePxmStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress);

// WBMP (type 0), with width and height as multi-byte integers.
void ReadWbmpStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                    TIOProgressRecord& progress);
void WriteWbmpStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress);

} // namespace orbipix
