// Readable texts of EXIF values for the information panel, the EXIF date form, and the GPS
// coordinate forms. Pure functions; narrow texts are Windows-1252 (the degree sign is 0xB0).
#pragma once

#include <cstdint>

#include <QByteArray>

#include "common/systemhelpers.h"

namespace orbipix {

// The tables of exposure programs, metering modes and flash codes; empty for unlisted values.
QByteArray ExposureProgramText(int32_t value);
QByteArray MeteringModeText(int32_t value);
// "No flash" when exposureTime is positive and value is 0 or less; otherwise the table.
QByteArray FlashText(int32_t value, double exposureTime);
// text with every occurrence of word (case-insensitive) removed and trimmed, when both are
// non-empty and word is longer than 3 characters; empty when number is not positive.
QByteArray RemoveWordFromText(const QByteArray& word, const QByteArray& text, double number);

// "YYYY:MM:DD HH:MM:SS" from fixed positions; 0 when a part is not a number or out of range.
TDateTime ParseExifDateTime(const QByteArray& text);

// |(seconds / 60 + minutes) / 60 + degrees|, negative for the references "S" and "W".
double GpsToDecimal(const QByteArray& ref, double degrees, double minutes, double seconds);
// 48° 51' 29.60" N
QByteArray GpsToDMSText(const QByteArray& ref, double degrees, double minutes, double seconds);
// 48° 51.4933' N
QByteArray GpsToDMText(const QByteArray& ref, double degrees, double minutes, double seconds);

} // namespace orbipix
