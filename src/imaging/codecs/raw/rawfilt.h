// Camera RAW files: the embedded preview, or the sensor data developed at half or full size, into
// a 24-bit TIEBitmap and its parameters. The development settings come from the RAW parameters
// and mean what the dcraw-style options of RawDevelopOptions mean.
#pragma once

#include <cstdint>

#include <QString>

#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

class TIEBitmap;
class TIOParamsVals;
class TStream;

struct TRawDevelop {
    bool HalfSize = false;
    bool CameraWhite = false; // the white balance the camera recorded
    bool AutoWhite = false;   // white balance averaged over the image
    double Brightness = 1.0;  // 1 leaves the image as developed
    bool Quick = false;       // bilinear demosaicing instead of the best (AHD)
};

// The development the RAW parameters ask for.
TRawDevelop RawDevelopOf(const TIOParamsVals& params);
// The same settings as dcraw-style options, in the order "-T", " -w", " -a", " -b x.xx",
// " -q 0|3", " -h"; brightness is left out at 1.
QString RawDevelopOptions(const TRawDevelop& develop);

// Develops the RAW file in memory. On failure the bitmap is 1 x 1 and `error` says why.
bool DecodeRawBuffer(const uint8_t* data, int64_t size, const TRawDevelop& develop,
                     TIEBitmap& bitmap, TIOParamsVals& params, QString& error);
// Decodes the largest preview the RAW file embeds. jpeg, when given, receives a JPEG preview's
// bytes (empty for a preview stored as pixels).
bool DecodeRawPreview(const uint8_t* data, int64_t size, TIEBitmap& bitmap, TIOParamsVals& params,
                      QString& error, QByteArray* jpeg = nullptr);
// What a RAW file offers before any of its pixels are decoded.
struct TRawFacts {
    int32_t Width = 0; // developed at full size, upright
    int32_t Height = 0;
    int32_t HalfWidth = 0; // developed at half size, upright
    int32_t HalfHeight = 0;
    int32_t PreviewWidth = 0; // the largest embedded preview as stored (0 x 0 when none)
    int32_t PreviewHeight = 0;
    // The EXIF orientation of the sensor data; the embedded preview is stored like the sensor
    // data, while the development comes out upright.
    int32_t Orientation = 1;
};
bool ReadRawFacts(const uint8_t* data, int64_t size, TRawFacts& facts, QString& error);
// The same of a file, which the library opens and reads only as far as the headers and the
// preview lie: the sensor data is not read.
bool ReadRawFactsFile(const QString& path, TRawFacts& facts, QString& error);
// Decodes the largest embedded preview at a JPEG_SCALE (1 full, 2 half, 3 quarter, 4 eighth; a
// preview stored as pixels is always whole), as stored (not turned).
bool DecodeRawPreviewScaled(const uint8_t* data, int64_t size, int32_t jpegScale, TIEBitmap& bitmap,
                            TIOParamsVals& params, QString& error);
// The same of a file, reading only its headers and the preview. A CRW heap file's preview is
// read from memory only: it fails here.
bool DecodeRawPreviewScaledFile(const QString& path, int32_t jpegScale, TIEBitmap& bitmap,
                                TIOParamsVals& params, QString& error);

// Reads the width and height the developed image would have, and the camera's name.
bool ReadRawParams(const uint8_t* data, int64_t size, bool halfSize, TIOParamsVals& params,
                   QString& error);

// The content probe of the camera RAW row: a TIFF structure, a CRW heap or another camera
// file's signature. Content detection asks it for DNG files and files under a RAW name only.
bool IsRawStream(TStream& stream);

// The reader of the camera RAW row: the preview when GETTHUMBNAIL is on, else the development
// RAW_HALFSIZE and the other RAW parameters ask for. Files under a RAW name that hold another
// readable format (a JPEG saved as ".nef") are read as what they hold.
const TIOFormatCodec& RawFormatCodec();

} // namespace orbipix
