// EXIF blocks: the TIFF structure (header, first directory, EXIF and GPS sub-directories, the
// thumbnail in the second directory) that JPEG files carry in an APP1 marker after "Exif\0\0"
// and camera RAW and other files carry somewhere inside. Building such a block from the EXIF
// fields of parameters, reading one into them, finding one in a stream, and copying the EXIF
// fields between parameters. Nothing here raises: failures come back as false or -1, and
// streams get their positions back. A call works on its own objects only.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "common/classes.h"

namespace orbipix {

class TIOParamsVals;

// Sets every EXIF and GPS field of dest from source's (orientation and resolution through their
// setters, so that dest's DPI follows); dest's EXIF_IMAGEDESCRIPTION comes from source's
// TIFF_IMAGEDESCRIPTION. The maker note is copied and parsed again. dest's thumbnail stays.
void IECopyExifParams(TIOParamsVals& source, TIOParamsVals& dest);

// The APP1 payload for the EXIF fields of params: "Exif", two zero bytes, a little-endian TIFF
// structure with the EXIF and GPS directories and, when withThumbnail and params hold one, the
// EXIF thumbnail as a JPEG in the second directory (stored in the image's orientation).
QByteArray IESaveExifToAPP1(TIOParamsVals& params, bool withThumbnail = true);

// Reads an APP1 payload that starts with "Exif\0" and is longer than 6 bytes into params: the
// EXIF fields, EXIF_HASEXIF, and the thumbnail of the second directory into params' EXIF
// thumbnail (created when missing), turned upright. False when the block was not read.
bool IELoadExifFromAPP1(const void* data, int64_t size, TIOParamsVals& params);

// Offset from the stream's position of the first TIFF header ("II" or "MM", magic 42 or one of
// the two raw-camera magics, a first-directory offset inside the stream) among the next 128 KB;
// -1 when none.
int64_t IEFindTIFFHeader(TStream& stream);

// Offset (absolute) of the EXIF TIFF structure in the stream from its position on: a header
// with a plausible first directory near the position, else the one behind the first "Exif\0"
// signature, else the last plausible TIFF header met; -1 when none.
int64_t IEFindExifTIFF(TStream& stream);

// Reads the EXIF of the TIFF structure at the stream's position into params and sets
// EXIF_HASEXIF. With checkThumbnail the thumbnail is taken from directory 0, else (failing or
// all zero) from directory 1, else emptied. False only on an exception.
bool IEReadExifFromTIFF(TStream& stream, TIOParamsVals& params, bool checkThumbnail);

// The dates of the TIFF structure at the stream's position (DateTime, DateTimeOriginal,
// DateTimeDigitized). False only on an exception.
bool IEReadExifDates(TStream& stream, TIOParamsVals& params);

// The system is at least of the generation that every feature of the program asks for.
bool IEIsWin2000OrLater();

// The text as a real in either decimal separator ("1,5" and "1.5" are both 1.5); the default
// when it is no number at all.
double IEStrToFloatDef(const QString& text, double defaultValue);

} // namespace orbipix
