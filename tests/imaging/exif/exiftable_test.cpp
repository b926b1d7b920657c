/*
 * Checks the texts of the EXIF information table, first the functions that form single values and
 * then the whole table built from parameters in memory. Camera supplies a plausible photo, and the
 * table tests change a few of its fields to see which rows follow. Rows are addressed by number,
 * so the expected lists depend on the row order of BuildExifTable. A value that is missing or
 * makes no sense is expected to give an empty text, not an error.
 */
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

#include "common/systemhelpers.h"
#include "imaging/exif/exiftable.h"
#include "imaging/exif/exiftexts.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {
namespace {

TEST(ExifValueTexts, TablesAndRules) {
    EXPECT_EQ(FlashText(0, 1.0 / 125), "No flash");
    // The second argument is the exposure time. Without one, flash value 0 counts as unknown and
    // gives no text, while 25 below is still described.
    EXPECT_EQ(FlashText(0, 0), "");
    EXPECT_EQ(FlashText(3, 1), "");
    EXPECT_EQ(FlashText(25, 0), "Flash,auto");
    EXPECT_EQ(FlashText(95, 1), "Flash,auto,red-eye,strobe return");
    EXPECT_EQ(ExposureProgramText(6), "Action(high speed)");
    EXPECT_EQ(ExposureProgramText(0), "");
    EXPECT_EQ(MeteringModeText(2), "Center weighted average");
    EXPECT_EQ(MeteringModeText(255), "");
    // Takes the camera model off the front of the lens name, ignoring case. The short model "D70"
    // is left in place, and without an exposure time the result is empty.
    EXPECT_EQ(RemoveWordFromText("Canon EOS 5D", "Canon EOS 5D EF24-70mm", 1), "EF24-70mm");
    EXPECT_EQ(RemoveWordFromText("canon eos 5d", "Canon EOS 5D EF24-70mm", 1), "EF24-70mm");
    EXPECT_EQ(RemoveWordFromText("D70", "D70 lens", 1), "D70 lens");
    EXPECT_EQ(RemoveWordFromText("Canon EOS 5D", "Canon EOS 5D EF24-70mm", 0), "");
}

TEST(ExifValueTexts, DatesAndGps) {
    EXPECT_EQ(WallClockOf(ParseExifDateTime("2021:07:04 18:30:05")),
              QDateTime(QDate(2021, 7, 4), QTime(18, 30, 5)));
    // Each text breaks one rule: a zero date, month 13, 30 February, hour 24, wrong separators,
    // nothing at all, letters. The value 0.0 stands for "no date".
    for (const char* bad : {"0000:00:00 00:00:00", "2021:13:04 18:30:05", "2021:02:30 00:00:00",
                            "2021:07:04 24:00:00", "2021-07-04", "", "abcd:ef:gh ij:kl:mn"})
        EXPECT_EQ(ParseExifDateTime(bad), 0.0) << bad;
    // These functions return bytes in which the degree sign is the single byte B0; the table tests
    // below compare Unicode strings instead.
    EXPECT_EQ(GpsToDMSText("n", 48, 51, 29.6), "48\xB0 51' 29.60\" N");
    // The seconds become a fraction of the minutes: 51 + 29.6/60 is 51.4933.
    EXPECT_EQ(GpsToDMText("N", 48, 51, 29.6), "48\xB0 51.4933' N");
    // Blanks and case of the reference do not matter, and west or south makes the number negative:
    // 2 + 30/60 becomes -2.5.
    EXPECT_DOUBLE_EQ(GpsToDecimal(" w ", 2, 30, 0), -2.5);
    EXPECT_DOUBLE_EQ(GpsToDecimal("N", 12, 30, 0), 12.5);
    // No carry: seconds that round up to 60 show as 60.00.
    EXPECT_EQ(GpsToDMSText("S", 10, 0, 59.999), "10\xB0 00' 60.00\" S");
}

// Software and GPS are left unset, so rows 2 and 14 stay empty. The lens name starts with the
// model, so that its removal shows in row 13.
void Camera(TIOParamsVals& p) {
    p.EXIF_HasEXIFData = true;
    p.EXIF_Make = "Canon";
    p.EXIF_Model = "Canon EOS 5D";
    p.EXIF_DateTimeOriginal = "2019:05:03 12:34:56";
    p.EXIF_ExposureTime = 0.004;
    p.EXIF_FNumber = 2.8;
    p.EXIF_ExposureBiasValue = 0;
    p.EXIF_Flash = 0;
    p.EXIF_FocalLength = 50;
    p.EXIF_FocalLengthIn35mmFilm = 80;
    p.EXIF_LensModel = "Canon EOS 5D EF24-70mm";
    p.EXIF_ExposureProgram = 2;
    p.EXIF_MeteringMode = 5;
    p.SetExifISOSpeedRating(0, 400);
}

TEST(ExifTable, RowsOfACamera) {
    TIOParamsVals p;
    Camera(p);
    const TExifTable t = BuildExifTable(p, 1, true);
    // One entry for each row, in row order. The exposure time 0.004 shows as 1/250, and a bias of
    // 0 is still shown as "0 EV" because an exposure time is present.
    const std::vector<const char*> expected = {
        "Canon",    "Canon EOS 5D", "",       "2019-05-03 12:34:56", "1/250 sec",
        "f/2.8",    "ISO 400",      "Normal", "Multi-segment",       "0 EV",
        "No flash", "50 mm",        "80 mm",  "EF24-70mm",           ""};
    for (int row = 0; row < kExifTableRows; ++row)
        EXPECT_EQ(t.Values[size_t(row)], QString::fromUtf8(expected[size_t(row)]))
            << t.Captions[size_t(row)].toStdString();
    EXPECT_EQ(t.Captions[6], QStringLiteral("ISO Speed ratings"));
}

TEST(ExifTable, WithoutExposureTimeBiasFlashAndLensStayEmpty) {
    TIOParamsVals p;
    Camera(p);
    // The bias, flash and lens fields keep their values; the missing exposure time alone empties
    // their rows.
    p.EXIF_ExposureTime = 0;
    const TExifTable t = BuildExifTable(p, 1, true);
    EXPECT_EQ(t.Values[4], QString());
    EXPECT_EQ(t.Values[9], QString());
    EXPECT_EQ(t.Values[10], QString());
    EXPECT_EQ(t.Values[13], QString());
    p.EXIF_HasEXIFData = false;
    for (const QString& v : BuildExifTable(p, 1, true).Values)
        EXPECT_TRUE(v.isEmpty());
}

TEST(ExifTable, NumberAndDateTexts) {
    // 0.1 and 0.004 are shown as fractions, 0.5 and 2 as plain numbers; zero and negative times
    // give no text.
    struct {
        double t;
        const char* text;
    } times[] = {{0.1, "1/10 sec"}, {0.004, "1/250 sec"}, {0.5, "0.5 sec"}, {2, "2 sec"}, {0, ""},
                 {-1, ""}};
    for (const auto& c : times)
        EXPECT_EQ(ExposureTimeText(c.t), QString::fromLatin1(c.text)) << c.t;
    // At most two decimals, without trailing zeros, and with the decimal sign of the locale passed
    // in.
    EXPECT_EQ(ExifNumberText(2.80), QStringLiteral("2.8"));
    EXPECT_EQ(ExifNumberText(50.0), QStringLiteral("50"));
    EXPECT_EQ(ExifNumberText(-0.333), QStringLiteral("-0.33"));
    EXPECT_EQ(ExifNumberText(2.8, QLocale(QLocale::German)), QStringLiteral("2,8"));
    EXPECT_EQ(ExifDateRowText("0000:00:00 00:00:00"), QString());
    EXPECT_EQ(ExifDateRowText("2019-05-03"), QStringLiteral("2019-05-03"));
    // Only the colons of the date become hyphens; those of the time stay.
    EXPECT_EQ(ExifDateRowText("2019:05:03 12:34:56"), QStringLiteral("2019-05-03 12:34:56"));
}

TEST(ExifTable, GpsForms) {
    TIOParamsVals p;
    Camera(p);
    p.EXIF_GPSLatitudeRef = "S";
    p.EXIF_GPSLatitudeDegrees = 12;
    p.EXIF_GPSLatitudeMinutes = 30;
    p.EXIF_GPSLongitudeRef = "e ";
    p.EXIF_GPSLongitudeDegrees = 48;
    p.EXIF_GPSLongitudeMinutes = 51;
    p.EXIF_GPSLongitudeSeconds = 29.6;
    const TExifTable t1 = BuildExifTable(p, 1, false);
    EXPECT_DOUBLE_EQ(t1.Latitude, -12.5);
    // 48 + 51/60 + 29.6/3600 is 48.858222. The text shows the size and the reference letter, while
    // the Latitude field carries the sign.
    EXPECT_EQ(t1.Values[14], QStringLiteral("12.500000 S  ,  48.858222 E"));
    EXPECT_EQ(BuildExifTable(p, 2, true).Values[14],
              QString::fromUtf8("12° 30' 0.00\" S , 48° 51' 29.60\" E"));
    EXPECT_EQ(BuildExifTable(p, 3, true).Values[14],
              QString::fromUtf8("12° 30.0000' S , 48° 51.4933' E"));
    // A stored format outside 1..3 follows the decimal-degrees switch.
    EXPECT_EQ(BuildExifTable(p, 7, false).Values[14], BuildExifTable(p, 2, true).Values[14]);
    EXPECT_EQ(BuildExifTable(p, 7, true).Values[14], t1.Values[14]);
    // One missing reference is enough to drop the whole position, the latitude number included.
    p.EXIF_GPSLongitudeRef.clear();
    const TExifTable none = BuildExifTable(p, 1, true);
    EXPECT_EQ(none.Values[14], QString());
    EXPECT_EQ(none.Latitude, 0.0);
}

} // namespace
} // namespace orbipix
