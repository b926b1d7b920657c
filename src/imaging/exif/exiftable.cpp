/*
 * Fills the EXIF rows of the information panel. BuildExifTable takes the fields one by one and
 * hands them to formatters: numbers, exposure times and dates are written here, while coded values
 * and GPS forms come from helpers as narrow Windows-1252 bytes that Narrow widens. Rows are
 * addressed by fixed index, so captions and values must keep the same order. A field with nothing
 * to show leaves its value empty instead of dropping the row.
 */
#include "imaging/exif/exiftable.h"

#include <cmath>

#include "common/cp1252.h"
#include "imaging/exif/exiftexts.h"
#include "imaging/exif/exifvalues.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

QString Narrow(const QByteArray& text) {
    return Cp1252ToUnicode(text);
}

// A field of nothing but whitespace counts as absent, so the Date/Time row moves on to its next
// source.
bool Blank(const QByteArray& text) {
    return text.trimmed().isEmpty();
}

} // namespace

const std::array<QString, kExifTableRows>& ExifTableCaptions() {
    // The position here is the index BuildExifTable writes to: "Exposure Time" is entry 4 and goes
    // with v[4]. Inserting or moving a caption means renumbering the values there and adjusting
    // kExifTableRows.
    static const std::array<QString, kExifTableRows> captions = {
        QStringLiteral("Make"),
        QStringLiteral("Model"),
        QStringLiteral("Software"),
        QStringLiteral("Date/Time"),
        QStringLiteral("Exposure Time"),
        QStringLiteral("F Number"),
        QStringLiteral("ISO Speed ratings"),
        QStringLiteral("Exposure Program"),
        QStringLiteral("Metering Mode"),
        QStringLiteral("Exposure Bias"),
        QStringLiteral("Flash"),
        QStringLiteral("Focal Length"),
        QStringLiteral("35mm Equivalent"),
        QStringLiteral("Lens Model"),
        QStringLiteral("GPS"),
    };
    return captions;
}

QString ExifNumberText(double value, const QLocale& locale) {
    if (!std::isfinite(value))
        return {};
    // Scaling by 100 rounds to two decimals before formatting: 2.799 becomes 280, then 2.8,
    // printed as "2.80" and stripped to "2.8" below.
    QString text = locale.toString(std::nearbyint(value * 100) / 100, 'f', 2);
    const QString point = locale.decimalPoint();
    // Zeros are stripped only behind a decimal point, so "50.00" shrinks to "50." and then "50"
    // without losing the zero of the whole number.
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // Without a group separator: locale.toString adds none for 'f', but keep "-0" out.
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString ExposureTimeText(double t, const QLocale& locale) {
    // The negated comparison turns away NaN as well as zero and negative times.
    if (!(t > 0) || !std::isfinite(t))
        return {};
    if (t <= 0.1) {
        // 0.008 gives 125 and so "1/125 sec". For 0.000125 the group separator is removed, which
        // keeps "1/8000 sec" in one piece.
        const double n = std::nearbyint(1 / t);
        return QStringLiteral("1/") + locale.toString(n, 'f', 0).remove(locale.groupSeparator()) +
               QStringLiteral(" sec");
    }
    return ExifNumberText(t, locale) + QStringLiteral(" sec");
}

QString ExifDateRowText(const QByteArray& date) {
    QByteArray text = date;
    // "2023:07:15 10:20:30" has 19 characters and becomes "2023-07-15 10:20:30"; the colons of the
    // time stay. Shorter texts pass unchanged.
    if (text.size() > 18 && text[4] == ':')
        text = text.left(4) + '-' + text.mid(5, 2) + '-' + text.mid(8);
    // An unset date such as "0000:00:00 00:00:00" starts with a zero and shows as an empty row.
    if (text.startsWith('0'))
        return {};
    return Narrow(text);
}

TExifTable BuildExifTable(const TIOParamsVals& p, int32_t gpsFormat, bool gpsDecimalDefault,
                          const QLocale& locale) {
    TExifTable table;
    table.Captions = ExifTableCaptions();
    if (!p.EXIF_HasEXIFData)
        return table;
    auto& v = table.Values;
    const double t = p.EXIF_ExposureTime;
    v[0] = Narrow(p.EXIF_Make);
    v[1] = Narrow(p.EXIF_Model);
    v[2] = Narrow(p.EXIF_Software);
    v[3] = ExifDateRowText(!Blank(p.EXIF_DateTimeOriginal) ? p.EXIF_DateTimeOriginal
                           : !Blank(p.EXIF_DateTime)       ? p.EXIF_DateTime
                                                           : QByteArray());
    v[4] = ExposureTimeText(t, locale);
    if (p.EXIF_FNumber > 0)
        v[5] = QStringLiteral("f/") + ExifNumberText(p.EXIF_FNumber, locale);
    v[6] = Narrow(IsoSpeedText(p));
    v[7] = Narrow(ExposureProgramText(p.EXIF_ExposureProgram));
    v[8] = Narrow(MeteringModeText(p.EXIF_MeteringMode));
    // A bias of zero is shown as "0 EV"; -123456 and a missing exposure time both leave the row
    // empty.
    if (t > 0 && p.EXIF_ExposureBiasValue != -123456)
        v[9] = ExifNumberText(p.EXIF_ExposureBiasValue, locale) + QStringLiteral(" EV");
    // Code 0 reads "No flash" only together with a positive exposure time; without one the row
    // stays empty.
    v[10] = Narrow(FlashText(p.EXIF_Flash, t));
    if (p.EXIF_FocalLength > 0)
        v[11] = ExifNumberText(p.EXIF_FocalLength, locale) + QStringLiteral(" mm");
    if (p.EXIF_FocalLengthIn35mmFilm >= 1)
        v[12] = QString::number(p.EXIF_FocalLengthIn35mmFilm) + QStringLiteral(" mm");
    // The camera model is cut out of the lens text: model "ABCD" and lens "ABCD 50mm" leave
    // "50mm". Without a positive exposure time the result is empty.
    v[13] = Narrow(RemoveWordFromText(p.EXIF_Model, p.EXIF_LensModel, t));

    // Both hemisphere references are needed; otherwise the position stays 0, 0 and the row empty.
    if (!p.EXIF_GPSLatitudeRef.isEmpty() && !p.EXIF_GPSLongitudeRef.isEmpty()) {
        table.Latitude = GpsToDecimal(p.EXIF_GPSLatitudeRef, p.EXIF_GPSLatitudeDegrees,
                                      p.EXIF_GPSLatitudeMinutes, p.EXIF_GPSLatitudeSeconds);
        table.Longitude = GpsToDecimal(p.EXIF_GPSLongitudeRef, p.EXIF_GPSLongitudeDegrees,
                                       p.EXIF_GPSLongitudeMinutes, p.EXIF_GPSLongitudeSeconds);
        if (gpsFormat < 1 || gpsFormat > 3)
            gpsFormat = gpsDecimalDefault ? 1 : 2;
        const QByteArray latRef = p.EXIF_GPSLatitudeRef.trimmed().toUpper();
        const QByteArray lonRef = p.EXIF_GPSLongitudeRef.trimmed().toUpper();
        QByteArray text;
        if (gpsFormat == 1) {
            // The reference letter already tells the hemisphere, so the sign is dropped.
            // QByteArray::number writes a point in every locale.
            text = QByteArray::number(std::fabs(table.Latitude), 'f', 6) + ' ' + latRef + "  ,  " +
                   QByteArray::number(std::fabs(table.Longitude), 'f', 6) + ' ' + lonRef;
        } else if (gpsFormat == 2) {
            text = GpsToDMSText(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                                p.EXIF_GPSLatitudeSeconds) +
                   " , " +
                   GpsToDMSText(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                                p.EXIF_GPSLongitudeSeconds);
        } else {
            text = GpsToDMText(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                               p.EXIF_GPSLatitudeSeconds) +
                   " , " +
                   GpsToDMText(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                               p.EXIF_GPSLongitudeSeconds);
        }
        v[14] = Narrow(text);
    }
    return table;
}

} // namespace orbipix
