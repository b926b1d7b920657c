// The rows of the information panel's EXIF table, made from an image's parameters: fifteen
// captions with their value texts, and the GPS position in decimal degrees. A pure function, so
// the panel, the command-line tool and the tests show the same texts.
#pragma once

#include <array>
#include <cstdint>

#include <QLocale>
#include <QString>

namespace orbipix {

class TIOParamsVals;

inline constexpr int kExifTableRows = 15;

struct TExifTable {
    std::array<QString, kExifTableRows> Captions;
    std::array<QString, kExifTableRows> Values;
    // Decimal degrees, negative south and west; both 0 without a position.
    double Latitude = 0;
    double Longitude = 0;
};

// The captions of column 0, in row order.
const std::array<QString, kExifTableRows>& ExifTableCaptions();

// gpsFormat: 1 decimal degrees, 2 degrees, minutes and seconds, 3 degrees and decimal minutes;
// any other value becomes 1 when gpsDecimalDefault is set, else 2. Numbers use the locale's
// decimal separator.
TExifTable BuildExifTable(const TIOParamsVals& params, int32_t gpsFormat, bool gpsDecimalDefault,
                          const QLocale& locale = QLocale::c());

// Rounded to 2 decimals and written without trailing zeros: 2.80 gives 2.8, 50.00 gives 50.
QString ExifNumberText(double value, const QLocale& locale = QLocale::c());

// The exposure-time text: empty when t <= 0, "1/n sec" up to 0.1 s, else "t sec".
QString ExposureTimeText(double seconds, const QLocale& locale = QLocale::c());

// The Date/Time row's text from an EXIF date text.
QString ExifDateRowText(const QByteArray& date);

} // namespace orbipix
