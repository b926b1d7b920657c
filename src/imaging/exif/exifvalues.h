// The shared EXIF helpers that need the image parameters or the EXIF reader: the ISO text of
// the information panel and the date a photo was taken. Every routine catches its own errors.
#pragma once

#include <QByteArray>
#include <QString>

#include "common/classes.h"
#include "common/systemhelpers.h"

namespace orbipix {

class TIOParamsVals;

// "ISO " + the first ISO speed rating; else, for a Canon maker note whose tag 1 holds more
// than 32 values, its element 16 read as a speed; else empty.
QByteArray IsoSpeedText(const TIOParamsVals& params);

// The EXIF date of a JPEG file (DateTimeOriginal, else DateTime, else DateTimeDigitized),
// 0 when there is none.
TDateTime ExifDateTaken(const QString& fileName);
// The EXIF date of a TIFF-structured file (TIFF, camera RAW) or of the EXIF block of a HEIF
// file; 0 when there is none.
TDateTime ExifDateTakenFromTiffBlock(const QString& fileName);
// The EXIF date where the format carries one, else the file's last-write time; 0 on an error.
TDateTime GetDateTaken(const QString& fileName);

} // namespace orbipix
