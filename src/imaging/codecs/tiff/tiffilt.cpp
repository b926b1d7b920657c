/*
 * Turns one page of a TIFF stream into a bitmap plus a parameter record, and reads the same
 * directory structure when it comes as an EXIF block in memory. ReadTiffStream goes through
 * header, directory, layout tags, metadata and parameters in that order; if pixels are wanted too,
 * it then tests the declared sizes against the limits and the file's length, allocates, and passes
 * control to the strip, tile or old JPEG reader. Layout travels in a TTIFFVars, while the caller's
 * TIOParamsVals is filled along the way, so an early failure calls ResetOnFailure to undo it. The
 * EXIF and GPS helpers serve both the page reader and ReadExifBlock. Damage comes back as a
 * failure code, a false or an early return, because the stream readers catch std::exception
 * themselves.
 */
#include "imaging/codecs/tiff/tiffilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tiffilt_strips.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// Tags of the main directory.
enum : int {
    // Values are the tag numbers as the file stores them, in ascending order. Tags of the EXIF and
    // GPS sub-directories, and 530 for the YCbCr subsampling, are written as plain numbers where
    // they are read.
    tgImageWidth = 256,
    tgImageLength = 257,
    tgBitsPerSample = 258,
    tgCompression = 259,
    tgPhotometric = 262,
    tgFillOrder = 266,
    tgDocumentName = 269,
    tgImageDescription = 270,
    tgMake = 271,
    tgModel = 272,
    tgStripOffsets = 273,
    tgOrientation = 274,
    tgSamplesPerPixel = 277,
    tgRowsPerStrip = 278,
    tgStripByteCounts = 279,
    tgXResolution = 282,
    tgYResolution = 283,
    tgPlanarConfig = 284,
    tgPageName = 285,
    tgXPosition = 286,
    tgYPosition = 287,
    tgT4Options = 292,
    tgT6Options = 293,
    tgResolutionUnit = 296,
    tgPageNumber = 297,
    tgSoftware = 305,
    tgDateTime = 306,
    tgArtist = 315,
    tgPredictor = 317,
    tgWhitePoint = 318,
    tgPrimaryChromaticities = 319,
    tgColorMap = 320,
    tgTileWidth = 322,
    tgTileLength = 323,
    tgTileOffsets = 324,
    tgTileByteCounts = 325,
    tgExtraSamples = 338,
    tgSampleFormat = 339,
    tgJpegTables = 347,
    tgJpegProc = 512,
    tgJpegInterchangeFormat = 513,
    tgYCbCrCoefficients = 529,
    tgYCbCrPositioning = 531,
    tgReferenceBlackWhite = 532,
    tgXmp = 700,
    tgRating = 18246,
    tgWangAnnotation = 32932,
    tgCopyright = 33432,
    tgIptc = 33723,
    tgExifIfd = 34665,
    tgIccProfile = 34675,
    tgGpsIfd = 34853,
    tgXPTitle = 40091,
    tgXPComment = 40092,
    tgXPAuthor = 40093,
    tgXPKeywords = 40094,
    tgXPSubject = 40095,
};

// Latin-1 maps a byte to the code point of the same value, so bytes above 127 convert without an
// error whatever encoding the file really used.
QString Latin(const QByteArray& text) {
    return QString::fromLatin1(text);
}

// Saturates instead of wrapping: an unsigned tag value of 4294967295 becomes 2147483647, not -1,
// so an oversized width stays large and positive for the limit checks that follow.
int32_t I32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A sub-directory (EXIF or GPS) at the offset the main directory's pointer tag holds.
bool LoadSubDirectory(const TTIFFDirectory& main, int tag, TTIFFDirectory& sub) {
    // Offsets in a sub-directory count from the same TIFF header as those of the main one, so
    // stream, base and byte order are taken over unchanged. Entries are cleared first, which
    // leaves an empty directory when there is no pointer.
    sub.LittleEndian = main.LittleEndian;
    sub.Stream = main.Stream;
    sub.Base = main.Base;
    sub.Entries.clear();
    const int64_t offset = TiffGetTagInteger(main, tag, 0, 0);
    // 0 is also the default for a missing tag, so an absent pointer and a zero one are treated
    // alike.
    if (offset <= 0)
        return false;
    int32_t count = 0;
    // The result is not consulted: true from this function means that the main directory held a
    // pointer, and what was read shows in sub.Entries.
    TiffReadDirectory(0, offset, sub, count);
    return true;
}

// The texts, camera fields and arrays of the main directory that EXIF blocks carry too.
void ReadCameraFields(const TTIFFDirectory& d, TIOParamsVals& p) {
    p.EXIF_Make = TiffGetTagString(d, tgMake, true);
    p.EXIF_Model = TiffGetTagString(d, tgModel, true);
    p.EXIF_DateTime = TiffGetTagString(d, tgDateTime, true);
    p.EXIF_Software = TiffGetTagString(d, tgSoftware, true);
    p.EXIF_Artist = TiffGetTagString(d, tgArtist, true);
    p.EXIF_Copyright = TiffGetTagString(d, tgCopyright, true);
    p.EXIF_ResolutionUnit = I32(TiffGetTagValue(d, tgResolutionUnit, 2));
    // -1 marks an absent value here and in the arrays below, because 0 is something a file can
    // legitimately hold.
    p.EXIF_Rating = I32(TiffGetTagInteger(d, tgRating, 0, -1));
    p.EXIF_XPTitle = TiffGetTagWideString(d, tgXPTitle);
    p.EXIF_XPComment = TiffGetTagWideString(d, tgXPComment);
    p.EXIF_XPAuthor = TiffGetTagWideString(d, tgXPAuthor);
    p.EXIF_XPKeywords = TiffGetTagWideString(d, tgXPKeywords);
    p.EXIF_XPSubject = TiffGetTagWideString(d, tgXPSubject);
    // The loop runs over the size of the destination, not of the tag, so items the file does not
    // supply become -1 and surplus ones are ignored.
    for (size_t i = 0; i < p.EXIF_WhitePoint.size(); ++i)
        p.EXIF_WhitePoint[i] = TiffGetTagRationalItem(d, tgWhitePoint, int64_t(i), -1);
    for (size_t i = 0; i < p.EXIF_PrimaryChromaticities.size(); ++i)
        p.EXIF_PrimaryChromaticities[i] =
            TiffGetTagRationalItem(d, tgPrimaryChromaticities, int64_t(i), -1);
    for (size_t i = 0; i < p.EXIF_YCbCrCoefficients.size(); ++i)
        p.EXIF_YCbCrCoefficients[i] =
            TiffGetTagRationalItem(d, tgYCbCrCoefficients, int64_t(i), -1);
    p.EXIF_YCbCrPositioning = I32(TiffGetTagInteger(d, tgYCbCrPositioning, 0, -1));
    for (size_t i = 0; i < p.EXIF_ReferenceBlackWhite.size(); ++i)
        p.EXIF_ReferenceBlackWhite[i] =
            TiffGetTagRationalItem(d, tgReferenceBlackWhite, int64_t(i), -1);
}

// The tag starts with an 8-byte code that names the character set, and the text follows it. Fewer
// than 9 bytes therefore hold no text, and both fields are emptied so that nothing stays from an
// earlier read.
void ReadUserComment(const TTIFFDirectory& e, TIOParamsVals& p) {
    const QByteArray raw = TiffGetTagBytes(e, 37510);
    if (raw.size() < 9) {
        p.EXIF_UserComment.clear();
        p.EXIF_UserCommentCode.clear();
        return;
    }
    QByteArray code = raw.left(8);
    const QByteArray rest = raw.mid(8);
    QString text;
    // The length is passed explicitly because the code contains a zero byte, at which a plain C
    // string would end.
    if (code == QByteArray("UNICODE\0", 8)) {
        // UTF-16 in the order its bytes are stored: the file's byte order.
        const qsizetype chars = (rest.size() + 1) / 2;
        // Rounded up so that an odd last byte still gives a unit: 5 bytes make 3 units, the last
        // one completed with a zero byte.
        text.reserve(chars);
        for (qsizetype i = 0; i < chars; ++i) {
            const auto lo = uint8_t(rest[2 * i]);
            const auto hi = 2 * i + 1 < rest.size() ? uint8_t(rest[2 * i + 1]) : uint8_t(0);
            // lo is the byte stored first, not necessarily the low one: the bytes 41 00 in a
            // little-endian file and 00 41 in a big-endian one both give U+0041.
            text.append(QChar(e.LittleEndian ? char16_t(lo | hi << 8) : char16_t(lo << 8 | hi)));
        }
    } else if (code == QByteArray("ASCII\0\0\0", 8)) {
        text = Latin(rest);
    } else {
        // Text under another code is read as Latin-1, and the code is replaced by UNICODE so that
        // the pair in the parameters stays one of the two forms handled here.
        code = QByteArray("UNICODE\0", 8);
        text = Latin(rest);
    }
    // Writers pad the field with zeros or blanks: the text ends at the first zero, and white space
    // before it is dropped afterwards. In the other order, blanks in front of a zero would
    // survive.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    p.EXIF_UserComment = text;
    p.EXIF_UserCommentCode = code;
}

// Copies the maker note out of the file together with the bytes that precede it, since offsets
// inside such a note may refer to positions outside it.
void ReadMakerNote(const TTIFFDirectory& e, TIOParamsVals& p) {
    // Cleared before the checks, so that each early return below leaves an empty note and not that
    // of an earlier page.
    p.EXIF_MakerNote.Clear();
    const int i = TiffFindTag(37500, e);
    if (i < 0)
        return;
    const TTIFFEntry& entry = e.Entries[size_t(i)];
    TStream& s = *e.Stream;
    const int64_t size = s.Size();
    // A value of up to 4 bytes sits in the directory entry itself, so Value would not be an
    // offset. An offset at or past the end of the stream has nothing to read either.
    if (entry.Count == 0 || entry.Count <= 4 || e.Base + int64_t(entry.Value) >= size)
        return;
    // The declared length is cut to what the stream holds. With 1200 bytes from the header on, an
    // offset of 1000 and a count of 500, length is 200 and structure below is 1200.
    const int64_t length = std::min<int64_t>(entry.Count, size - e.Base - entry.Value);
    // The holder counts offsets from position 0 of the stream it reads: hand it the structure
    // from its TIFF header on.
    const int64_t structure = std::min<int64_t>(size - e.Base, int64_t(entry.Value) + length);
    // More than 64 MiB up to the end of the note is not copied; the note is then left empty while
    // the other EXIF fields are kept.
    if (structure > (int64_t(64) << 20))
        return;
    std::vector<uint8_t> bytes(static_cast<size_t>(structure));
    s.SetPosition(e.Base);
    if (s.Read(bytes.data(), structure) != structure)
        return;
    TMemoryStream copy(std::move(bytes));
    // Both are needed: the position says where the note starts, and the bytes before it keep
    // offsets counted from the TIFF header valid in the copy.
    copy.SetPosition(entry.Value);
    p.EXIF_MakerNote.ReadMakerNote(copy, int(length), e.LittleEndian);
}

// Also called with an empty directory, in which case the fields take their defaults and values of
// an earlier page disappear. -1 stands for an absent value where a real one cannot be negative.
void ReadExifFields(const TTIFFDirectory& e, TIOParamsVals& p) {
    p.EXIF_ExposureTime = TiffGetTagRational(e, 33434, -1);
    p.EXIF_FNumber = TiffGetTagRational(e, 33437, -1);
    p.EXIF_ExposureProgram = I32(TiffGetTagValue(e, 34850, -1));
    // The ISO tag may hold several values; the first two are kept, and a missing one reads as 0.
    p.SetExifISOSpeedRating(0, I32(TiffGetTagInteger(e, 34855, 0, 0)));
    p.SetExifISOSpeedRating(1, I32(TiffGetTagInteger(e, 34855, 1, 0)));
    {
        const QByteArray v = TiffGetTagBytes(e, 36864);
        p.EXIF_ExifVersion = v.left(4);
    }
    p.EXIF_DateTimeOriginal = TiffGetTagString(e, 36867, true);
    p.EXIF_DateTimeDigitized = TiffGetTagString(e, 36868, true);
    p.EXIF_CompressedBitsPerPixel = TiffGetTagRational(e, 37122, 0);
    p.EXIF_ShutterSpeedValue = TiffGetTagRational(e, 37377, -1);
    p.EXIF_ApertureValue = TiffGetTagRational(e, 37378, -1);
    // Brightness and exposure bias can be negative, so -1 would look like a real reading; -123456
    // marks them as absent instead. The maximum aperture uses the same mark.
    p.EXIF_BrightnessValue = TiffGetTagRational(e, 37379, -123456);
    p.EXIF_ExposureBiasValue = TiffGetTagRational(e, 37380, -123456);
    p.EXIF_MaxApertureValue = TiffGetTagRational(e, 37381, -123456);
    p.EXIF_SubjectDistance = TiffGetTagRational(e, 37382, -1);
    p.EXIF_MeteringMode = I32(TiffGetTagValue(e, 37383, -1));
    p.EXIF_LightSource = I32(TiffGetTagValue(e, 37384, -1));
    p.EXIF_Flash = I32(TiffGetTagValue(e, 37385, -1));
    p.EXIF_FocalLength = TiffGetTagRational(e, 37386, -1);
    p.EXIF_SubsecTime = TiffGetTagString(e, 37520, true);
    p.EXIF_SubsecTimeOriginal = TiffGetTagString(e, 37521, true);
    p.EXIF_SubsecTimeDigitized = TiffGetTagString(e, 37522, true);
    p.EXIF_FlashPixVersion = TiffGetTagBytes(e, 40960).left(4);
    p.EXIF_ColorSpace = I32(TiffGetTagValue(e, 40961, -1));
    p.EXIF_ExifImageWidth = I32(TiffGetTagInteger(e, 40962, 0, 0));
    p.EXIF_ExifImageHeight = I32(TiffGetTagInteger(e, 40963, 0, 0));
    p.EXIF_RelatedSoundFile = TiffGetTagString(e, 40964, true);
    p.EXIF_FocalPlaneXResolution = TiffGetTagRational(e, 41486, -1);
    p.EXIF_FocalPlaneYResolution = TiffGetTagRational(e, 41487, -1);
    p.EXIF_FocalPlaneResolutionUnit = I32(TiffGetTagValue(e, 41488, -1));
    p.EXIF_ExposureIndex = TiffGetTagRational(e, 41493, -1);
    p.EXIF_SensingMethod = I32(TiffGetTagValue(e, 41495, -1));
    p.EXIF_FileSource = I32(TiffGetTagValue(e, 41728, -1));
    p.EXIF_SceneType = I32(TiffGetTagValue(e, 41729, -1));
    p.EXIF_ExposureMode = I32(TiffGetTagValue(e, 41986, -1));
    p.EXIF_WhiteBalance = I32(TiffGetTagValue(e, 41987, -1));
    p.EXIF_DigitalZoomRatio = TiffGetTagRational(e, 41988, -1);
    p.EXIF_FocalLengthIn35mmFilm = I32(TiffGetTagValue(e, 41989, -1));
    p.EXIF_SceneCaptureType = I32(TiffGetTagValue(e, 41990, -1));
    p.EXIF_GainControl = I32(TiffGetTagValue(e, 41991, -1));
    p.EXIF_Contrast = I32(TiffGetTagValue(e, 41992, -1));
    p.EXIF_Saturation = I32(TiffGetTagValue(e, 41993, -1));
    p.EXIF_Sharpness = I32(TiffGetTagValue(e, 41994, -1));
    p.EXIF_SubjectDistanceRange = I32(TiffGetTagValue(e, 41996, -1));
    p.EXIF_ImageUniqueID = TiffGetTagString(e, 42016, true);
    p.EXIF_CameraOwnerName = TiffGetTagString(e, 42032, true);
    p.EXIF_BodySerialNumber = TiffGetTagString(e, 42033, true);
    p.EXIF_LensMake = TiffGetTagString(e, 42035, true);
    p.EXIF_LensModel = TiffGetTagString(e, 42036, true);
    p.EXIF_LensSerialNumber = TiffGetTagString(e, 42037, true);
    p.EXIF_Gamma = TiffGetTagRational(e, 42240, -1);
    ReadUserComment(e, p);
    ReadMakerNote(e, p);
}

// Fills the GPS fields from a directory that may be empty. Without entries the texts become empty
// and the numbers 0, which removes the position of a page read before.
void ReadGpsFields(const TTIFFDirectory& g, TIOParamsVals& p) {
    const bool present = !g.Entries.empty();
    // The two lambdas hold the test for an empty directory in one place, so the assignments below
    // need no condition of their own.
    const auto text = [&](int tag) {
        return present ? TiffGetTagInlineString(g, tag).trimmed() : QByteArray();
    };
    const auto rational = [&](int tag, int index) {
        return present ? TiffGetGpsRationalItem(g, tag, index) : 0.0;
    };
    if (present) {
        const QByteArray v = TiffGetTagBytes(g, 0);
        uint8_t b[4] = {2, 2, 0, 0};
        if (!v.isEmpty())
            for (int i = 0; i < 4; ++i)
                b[i] = i < v.size() ? uint8_t(v[i]) : 0;
        p.EXIF_GPSVersionID =
            QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]).toLatin1();
    } else {
        p.EXIF_GPSVersionID.clear();
    }
    p.EXIF_GPSLatitudeRef = text(1);
    p.EXIF_GPSLongitudeRef = text(3);
    // One tag holds three rationals, so degrees, minutes and seconds are items 0, 1 and 2 of the
    // same tag. The time stamp and the destination position below are split the same way.
    p.EXIF_GPSLatitudeDegrees = rational(2, 0);
    p.EXIF_GPSLatitudeMinutes = rational(2, 1);
    p.EXIF_GPSLatitudeSeconds = rational(2, 2);
    p.EXIF_GPSLongitudeDegrees = rational(4, 0);
    p.EXIF_GPSLongitudeMinutes = rational(4, 1);
    p.EXIF_GPSLongitudeSeconds = rational(4, 2);
    // Kept as the digits of the number. A reference of 0 means above sea level, so an absent tag
    // has to give an empty text and not "0".
    p.EXIF_GPSAltitudeRef = present && TiffFindTag(5, g) >= 0
                                ? QByteArray::number(TiffGetTagValue(g, 5, 0))
                                : QByteArray();
    p.EXIF_GPSAltitude = rational(6, 0);
    p.EXIF_GPSDOP = rational(11, 0);
    p.EXIF_GPSSpeed = rational(13, 0);
    p.EXIF_GPSTrack = rational(15, 0);
    p.EXIF_GPSImgDirection = rational(17, 0);
    p.EXIF_GPSDestBearing = rational(24, 0);
    p.EXIF_GPSDestDistance = rational(26, 0);
    p.EXIF_GPSTimeStampHour = rational(7, 0);
    p.EXIF_GPSTimeStampMinute = rational(7, 1);
    p.EXIF_GPSTimeStampSecond = rational(7, 2);
    p.EXIF_GPSDestLatitudeDegrees = rational(20, 0);
    p.EXIF_GPSDestLatitudeMinutes = rational(20, 1);
    p.EXIF_GPSDestLatitudeSeconds = rational(20, 2);
    p.EXIF_GPSDestLongitudeDegrees = rational(22, 0);
    p.EXIF_GPSDestLongitudeMinutes = rational(22, 1);
    p.EXIF_GPSDestLongitudeSeconds = rational(22, 2);
    p.EXIF_GPSSatellites = text(8);
    p.EXIF_GPSStatus = text(9);
    p.EXIF_GPSMeasureMode = text(10);
    p.EXIF_GPSSpeedRef = text(12);
    p.EXIF_GPSTrackRef = text(14);
    p.EXIF_GPSImgDirectionRef = text(16);
    p.EXIF_GPSMapDatum = text(18);
    p.EXIF_GPSDestLatitudeRef = text(19);
    p.EXIF_GPSDestLongitudeRef = text(21);
    p.EXIF_GPSDestBearingRef = text(23);
    p.EXIF_GPSDestDistanceRef = text(25);
    p.EXIF_GPSDateStamp = text(29);
}

// The EXIF and GPS sub-directories of a main directory into the parameters.
void ReadSubDirectories(const TTIFFDirectory& main, TIOParamsVals& p) {
    TTIFFDirectory exif;
    if (LoadSubDirectory(main, tgExifIfd, exif))
        p.EXIF_HasEXIFData = true;
    // Called even when there is no EXIF directory: exif is empty then, and the call resets the
    // fields to their defaults. EXIF_HasEXIFData is set above but not cleared here.
    ReadExifFields(exif, p);
    TTIFFDirectory gps;
    LoadSubDirectory(main, tgGpsIfd, gps);
    ReadGpsFields(gps, p);
}

// A colour map of 2^bits entries (up to 16 bits), limited by what the tag holds. 16-bit values
// are taken by their high byte unless every value is below 256.
std::vector<TRGB> ReadColorMap(const TTIFFDirectory& d, int bits) {
    std::vector<TRGB> palette;
    if (bits < 1 || bits > 16)
        return palette;
    // The tag holds all reds, then all greens, then all blues, so a third of its length is the
    // number of colours it really supplies.
    const std::vector<uint32_t> map = TiffGetTagIntegers(d, tgColorMap);
    const size_t entries = std::min<size_t>(size_t(1) << bits, map.size() / 3);
    if (entries == 0)
        return palette;
    // Decided over the whole map, not per value: in a true 16-bit map a single dark entry such as
    // 0x0080 must still become 0, while a map written with 8-bit values would turn black if
    // shifted.
    const bool small = std::all_of(map.begin(), map.end(), [](uint32_t v) { return v < 256; });
    const auto byte = [&](uint32_t v) { return uint8_t(small ? v : (v >> 8) & 0xFF); };
    // The palette has its full 2^bits size, black where the tag is short, so a sample of that many
    // bits indexes inside it. With 8 bits and 300 values, 100 colours are filled and 156 stay
    // black.
    palette.assign(size_t(1) << bits, TRGB{0, 0, 0});
    // The distance between the planes comes from the tag's own length, so a short map is still
    // split correctly. With 768 values n is 256, and colour 5 takes red from 5, green from 261 and
    // blue from 517.
    const size_t n = map.size() / 3;
    for (size_t i = 0; i < entries; ++i)
        palette[i] = TRGB{byte(map[2 * n + i]), byte(map[n + i]), byte(map[i])};
    return palette;
}

// The decoded bytes a page may expand to for every byte of its file: above it the sizes the
// page declares cannot come from the file.
int64_t ExpansionLimit(int compression) {
    // The figures are upper bounds with room to spare, since a page is refused when it exceeds
    // them. The caller divides by the result and must treat 0 as a separate case.
    switch (compression) {
    case 1:
        return 16;
    case 32773:
        // A PackBits run makes at most 128 bytes out of two.
        return 128;
    case 8:
    case 32946:
        // Deflate reaches about 1032 to 1 at best.
        return 1100;
    case 5:
        // An LZW code has at most 12 bits and stands for fewer than 4096 bytes, so 8192 for one
        // byte of file is beyond what the coding can reach.
        return 8192;
    case 6:
    case 7:
        return 4096; // an empty block of a flat picture is a few bits
    default:
        return 0; // fax codes: checked by rows
    }
}

// The 64-bit variant of the format (magic 43), whose directories this reader does not walk.
bool IsBigTiff(TStream& stream, const TTIFFDirectory& dir) {
    uint8_t magic[2] = {};
    // The magic number follows the two byte-order letters, so it must be put together in the order
    // they name. A failed read counts as not BigTIFF.
    stream.SetPosition(dir.Base + 2);
    if (stream.Read(magic, 2) != 2)
        return false;
    const int value = dir.LittleEndian ? magic[0] | magic[1] << 8 : magic[0] << 8 | magic[1];
    return value == 43;
}

// Bits of a pixel in the bitmap, not in the file. It is used to test the size of the rows before
// the bitmap is allocated.
int BitsOf(TIEPixelFormat format) {
    switch (format) {
    case ie1g:
        return 1;
    case ie8p:
    case ie8g:
        return 8;
    case ie16g:
        return 16;
    case ie24RGB:
        return 24;
    case ieRGB48:
        return 48;
    // Among the formats ReadTiffStream chooses, ieCMYK is the one that ends here: four channels of
    // 8 bits.
    default:
        return 32;
    }
}

// 1 is uncompressed, 2 to 4 are the fax codings, 5 is LZW, 6 and 7 are old and new JPEG, 8 and
// 32946 are Deflate, and 32773 is PackBits.
bool SupportedCompression(int c) {
    return c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 6 || c == 7 || c == 8 ||
           c == 32946 || c == 32773;
}

// 0 and 1 are grey, 2 is RGB, 3 palette, 5 CMYK and 8 CIELab. YCbCr, 6, is left out because the
// caller admits it in one layout only.
bool SupportedPhotometric(int photometric) {
    return photometric <= 3 || photometric == 5 || photometric == 8;
}

// Brings the outputs to a defined state after a page was refused: a black 1 by 1 bitmap and
// default parameters. Calls that want just parameters or a thumbnail keep what the caller had.
void ResetOnFailure(TIEBitmap* bitmap, TIOParamsVals* params, bool paramsOnly, bool exifThumbnail,
                    int32_t pageCount) {
    if (paramsOnly || exifThumbnail)
        return;
    if (bitmap) {
        bitmap->Allocate(1, 1, ie24RGB);
        bitmap->Fill(0);
    }
    if (params) {
        // Saved first, because the reset would overwrite it.
        const int32_t index = params->TIFF_ImageIndex;
        params->ResetToDefaults();
        params->Width = params->Height = 0;
        params->FileType = 0;
        // Kept so that the caller can tell which page was asked of how many.
        params->SetImageIndex(index);
        params->SetImageCount(pageCount);
    }
}

} // namespace

// index and pageCount enter the text for tfNoSuchPage only; the other failures ignore them.
QString TiffFailureText(TTiffFailure failure, int32_t index, int32_t pageCount) {
    switch (failure) {
    case tfNone:
        return {};
    case tfNotTiff:
        return QStringLiteral("Not a TIFF file");
    case tfNoDirectory:
        return QStringLiteral("The TIFF file has no image");
    case tfNoSuchPage:
        return QStringLiteral("The TIFF file has no page %1 (it has %2)").arg(index).arg(pageCount);
    case tfMixedBits:
        return QStringLiteral("The TIFF page's samples have different bit depths");
    case tfUnsupportedLayout:
        return QStringLiteral("The TIFF page's samples per pixel or bits per sample are not "
                              "supported");
    case tfNoSize:
        return QStringLiteral("The TIFF page has no width or height");
    case tfNoLzw:
        return QStringLiteral("No LZW decoder is installed");
    case tfThumbnailTooLarge:
        return QStringLiteral("The EXIF thumbnail is too large");
    case tfTooLarge:
        return QStringLiteral("The TIFF page is larger than this program reads");
    case tfUnreadable:
        return QStringLiteral("The TIFF page could not be decoded");
    case tfUnsupported:
        return QStringLiteral("The TIFF page's compression or colour layout is not supported");
    case tfBigTiff:
        return QStringLiteral("BigTIFF files are not supported");
    }
    // Reached by a value that has no case above. Without a default label a compiler can point out
    // a constant that was forgotten.
    return {};
}

// Returns tfNone or the reason of the failure. Parameters are stored before the tests that concern
// pixels alone, so a call with paramsOnly, or without a bitmap, succeeds on pages whose
// compression or colours cannot be decoded. The later steps depend on the order here: limits
// before allocation, allocation before alpha, and decoding before the changes to resolution and
// colour.
TTiffFailure ReadTiffStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount,
                            TIOParamsVals* params, TIOProgressRecord& progress, bool paramsOnly,
                            bool relativeOffsets, bool ignoreAlpha, bool exifThumbnail) {
    pageCount = 0;
    // Common exit for a refused page. abort tells the progress record to stop; it stays off for a
    // missing directory or page and for an unsupported sample layout. reset is off for an
    // oversized thumbnail.
    const auto fail = [&](TTiffFailure f, bool abort, bool reset) {
        if (abort)
            progress.SetAborting();
        if (reset)
            ResetOnFailure(bitmap, params, paramsOnly, exifThumbnail, pageCount);
        return f;
    };
    TTiffFailure outcome = tfNone;
    try {
        // Header.
        TTIFFDirectory dir;
        dir.Stream = &stream;
        // With relative offsets the TIFF may lie inside a larger stream and its header is expected
        // at the current position. Otherwise the position on entry is ignored and the header is at
        // 0.
        dir.Base = relativeOffsets ? stream.Position() : 0;
        stream.SetPosition(dir.Base);
        uint32_t first = 0;
        if (!TiffReadHeader(stream, dir.LittleEndian, first))
            return fail(tfNotTiff, true, true);
        // Tested after the header, because reading the magic number needs the byte order found
        // there.
        if (IsBigTiff(stream, dir))
            return fail(tfBigTiff, true, true);
        if (first == 0)
            return fail(tfNoDirectory, false, true);

        // Directory.
        const int32_t index = params ? params->TIFF_ImageIndex : -1;
        // A null params ends here too, after the directory walk, so that such a call brings back
        // pageCount and no page.
        if (!TiffReadDirectory(index, first, dir, pageCount) || params == nullptr)
            return fail(tfNoSuchPage, false, true);
        TIOParamsVals& p = *params;

        // Layout.
        TTIFFVars v;
        v.LittleEndian = dir.LittleEndian;
        v.Params = params;
        v.IgnoreAlpha = ignoreAlpha;
        v.ImageWidth = I32(TiffGetTagInteger(dir, tgImageWidth, 0, 0));
        v.ImageLength = I32(TiffGetTagInteger(dir, tgImageLength, 0, 0));
        v.SamplesPerPixel = I32(TiffGetTagInteger(dir, tgSamplesPerPixel, 0, 1));
        {
            const std::vector<uint32_t> bits = TiffGetTagIntegers(dir, tgBitsPerSample);
            // A missing tag means one bit per sample, as TIFF defines it.
            v.BitsPerSample = bits.empty() ? 1 : I32(bits[0]);
            // Samples of 8, 8, 8 bits pass; 5, 6, 5 are refused, since one BitsPerSample describes
            // the whole page from here on.
            if (std::any_of(bits.begin(), bits.end(),
                            [&](uint32_t b) { return int64_t(b) != v.BitsPerSample; }))
                return fail(tfMixedBits, true, true);
        }
        // Skipped for paramsOnly, so that the tags of a page with an unusual layout can still be
        // listed.
        if (!paramsOnly && (v.SamplesPerPixel < 1 || v.SamplesPerPixel > 7 || v.BitsPerSample < 1 ||
                            v.BitsPerSample > 128))
            return fail(tfUnsupportedLayout, false, true);

        // Every other tag of the page.
        const int64_t rows = TiffGetTagInteger(dir, tgRowsPerStrip, 0, -1);
        // An absent or zero value, or 0xFFFFFFFF, which is TIFF's own default, means that the
        // whole image is one strip.
        v.RowsPerStrip = rows <= 0 || rows == 0xFFFFFFFF ? v.ImageLength : rows;
        v.TileWidth = I32(TiffGetTagInteger(dir, tgTileWidth, 0, 0));
        v.TileLength = I32(TiffGetTagInteger(dir, tgTileLength, 0, 0));
        v.Photometric = uint16_t(TiffGetTagValue(dir, tgPhotometric, 2));
        v.PlanarConfig = uint16_t(TiffGetTagValue(dir, tgPlanarConfig, 1));
        v.Orientation = uint16_t(TiffGetTagValue(dir, tgOrientation, 1));
        v.Compression = uint16_t(TiffGetTagValue(dir, tgCompression, 1));
        v.StripOffsets = TiffGetTagIntegers(dir, tgStripOffsets);
        v.StripByteCounts = TiffGetTagIntegers(dir, tgStripByteCounts);
        v.TileOffsets = TiffGetTagIntegers(dir, tgTileOffsets);
        v.TileByteCounts = TiffGetTagIntegers(dir, tgTileByteCounts);
        v.ResolutionUnit = I32(TiffGetTagValue(dir, tgResolutionUnit, 2));
        v.XResolution = TiffGetTagRational(dir, tgXResolution, 0);
        v.YResolution = TiffGetTagRational(dir, tgYResolution, 0);
        v.Predictor = I32(TiffGetTagValue(dir, tgPredictor, 1));
        v.JpegTables = TiffGetTagBytes(dir, tgJpegTables);
        v.T4Options = uint32_t(TiffGetTagInteger(dir, tgT4Options, 0, 0));
        v.T6Options = uint32_t(TiffGetTagInteger(dir, tgT6Options, 0, 0));
        v.FillOrder = I32(TiffGetTagValue(dir, tgFillOrder, 1));
        v.XPosition = TiffGetTagRational(dir, tgXPosition, 0);
        v.YPosition = TiffGetTagRational(dir, tgYPosition, 0);
        v.Software = TiffGetTagString(dir, tgSoftware, true);
        v.JpegProc = I32(TiffGetTagValue(dir, tgJpegProc, 0));
        v.JpegInterchangeFormat = uint32_t(TiffGetTagValue(dir, tgJpegInterchangeFormat, 0));
        v.ExtraSamples = I32(TiffGetTagInteger(dir, tgExtraSamples, 0, 0));
        v.SampleFormat = I32(TiffGetTagInteger(dir, tgSampleFormat, 0, 1));
        // Read for palette pages alone; elsewhere v.Palette stays empty, and p.ColorMap becomes
        // empty with it.
        if (v.Photometric == 3)
            v.Palette = ReadColorMap(dir, v.BitsPerSample);
        if (v.Photometric == 6) {
            // Subsampling is 2 by 2 when the tag is missing. The clamp turns a 0 from the file
            // into 1, so the factors stay between 1 and 4.
            v.YCbCrSubH = std::clamp(I32(TiffGetTagInteger(dir, 530, 0, 2)), 1, 4);
            v.YCbCrSubV = std::clamp(I32(TiffGetTagInteger(dir, 530, 1, 2)), 1, 4);
            double luma[3];
            // The coefficients are taken as a set or not at all, as they belong together. Green
            // must be above 0 because the conversion to RGB divides by it.
            for (int i = 0; i < 3; ++i)
                luma[i] = TiffGetTagRationalItem(dir, tgYCbCrCoefficients, i, v.Luma[i]);
            // Coefficients that cannot be used leave the usual ones.
            if (std::isfinite(luma[0]) && std::isfinite(luma[1]) && std::isfinite(luma[2]) &&
                luma[1] > 0 && luma[0] >= 0 && luma[2] >= 0)
                std::copy(luma, luma + 3, v.Luma);
            for (int i = 0; i < 6; ++i) {
                // Unlike the coefficients above, the six limits are replaced one by one: an
                // unusable item keeps its default and the others still count.
                const double r =
                    TiffGetTagRationalItem(dir, tgReferenceBlackWhite, i, v.ReferenceBlackWhite[i]);
                if (std::isfinite(r))
                    v.ReferenceBlackWhite[i] = r;
            }
        }

        // Bilevel pages that name no photometric interpretation (or RGB) are WhiteIsZero.
        if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 &&
            v.Compression <= 4 && v.Photometric == 2)
            v.Photometric = 0;

        // Metadata blocks.
        {
            const QByteArray iptc = TiffGetTagBytes(dir, tgIptc);
            if (iptc.isEmpty())
                p.IPTC_Info.Clear();
            else
                p.IPTC_Info.LoadFromBuffer(iptc.constData(), int(iptc.size()));
            p.XMP_Info.clear();
            // XMP is taken from entries typed as bytes or undefined data; under another type the
            // field stays empty.
            const int x = TiffFindTag(tgXmp, dir);
            if (x >= 0 && (dir.Entries[size_t(x)].Type == ttByte ||
                           dir.Entries[size_t(x)].Type == ttUndefined))
                p.XMP_Info = TiffGetTagBytes(dir, tgXmp);
            const QByteArray annotations = TiffGetTagBytes(dir, tgWangAnnotation);
            // The annotation object is asked for when the tag has data, and is otherwise left as
            // the caller passed it.
            if (!annotations.isEmpty())
                p.GetImagingAnnot().LoadFromTag(
                    reinterpret_cast<const uint8_t*>(annotations.constData()), annotations.size(),
                    DefaultDpiY.load());
            const QByteArray icc = TiffGetTagBytes(dir, tgIccProfile);
            if (!icc.isEmpty()) {
                p.GetInputICC().LoadFromBuffer(icc.constData(), int(icc.size()));
                // Provisional: a call with paramsOnly ends with this value, whereas after decoding
                // the flag is set again and then depends on the profile being valid too.
                p.HasColorProfile = ColorManagementLoaded();
            }
        }

        // Parameters.
        p.BitsPerSample = v.BitsPerSample;
        p.SamplesPerPixel = v.SamplesPerPixel;
        p.Width = v.ImageWidth;
        p.Height = v.ImageLength;
        p.SetImageCount(pageCount);
        p.SetTiffOrientation(v.Orientation);
        // Translates the file's compression number to the numbering of the parameters, which
        // differs from it: 1 becomes 0, 8 becomes 10 and 32946 becomes 9. Numbers without a case
        // become 11.
        switch (v.Compression) {
        case 1:
            p.TIFF_Compression = 0;
            break;
        case 2:
            p.TIFF_Compression = 1;
            break;
        case 3:
            // Bit 0 of the T4 options tells two-dimensional coding from one-dimensional, which the
            // compression number 3 leaves open.
            p.TIFF_Compression = (v.T4Options & 1) ? 3 : 2;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            p.TIFF_Compression = uint8_t(v.Compression);
            break;
        case 8:
            p.TIFF_Compression = 10;
            break;
        case 32773:
            p.TIFF_Compression = 8;
            break;
        case 32946:
            p.TIFF_Compression = 9;
            break;
        default:
            p.TIFF_Compression = 11;
        }
        // CIELab, 8 in the file, is 7 in the parameters. Values that fit neither branch leave the
        // field as it was.
        if (v.Photometric <= 6)
            p.TIFF_PhotometInterpret = uint8_t(v.Photometric);
        else if (v.Photometric == 8)
            p.TIFF_PhotometInterpret = 7;
        p.TIFF_PlanarConf = v.PlanarConfig;
        p.TIFF_DocumentName = TiffGetTagString(dir, tgDocumentName, true);
        p.TIFF_ImageDescription = TiffGetTagString(dir, tgImageDescription, true);
        p.TIFF_PageName = TiffGetTagString(dir, tgPageName, true);
        // The tag holds two numbers, the page's own and the total the writer stated. That total is
        // separate from the number of directories counted in pageCount.
        p.TIFF_PageNumber = I32(TiffGetTagInteger(dir, tgPageNumber, 0, 0));
        p.TIFF_PageCount = I32(TiffGetTagInteger(dir, tgPageNumber, 1, 0));
        p.TIFF_FillOrder = v.FillOrder;
        ReadCameraFields(dir, p);
        p.EXIF_ResolutionUnit = v.ResolutionUnit;
        // Unit 3 is the centimetre, so 100 dots per centimetre become 254 per inch. Other units
        // are taken as inches.
        const double factor = v.ResolutionUnit == 3 ? 2.54 : 1.0;
        // Fractions are cut off, and a result below 1, from 1e9 up or not a number gives the
        // fallback. The comparison precedes the cast because converting such a double to int32_t
        // would be undefined.
        const auto dpi = [](double value, int32_t fallback) {
            const double t = std::trunc(value);
            return t >= 1 && t < 1e9 ? int32_t(t) : fallback;
        };
        p.SetDpiX(dpi(v.XResolution * factor, DefaultDpiX.load()));
        p.SetDpiY(dpi(v.YResolution * factor, DefaultDpiY.load()));
        p.TIFF_XPos = I32(int64_t(std::clamp(v.XPosition * factor, -2e9, 2e9)));
        p.TIFF_YPos = I32(int64_t(std::clamp(v.YPosition * factor, -2e9, 2e9)));
        // The parameters carry a colour map up to 8 bits; a larger one stays in v.Palette for
        // decoding.
        p.ColorMap = v.BitsPerSample <= 8 ? v.Palette : std::vector<TRGB>();
        ReadSubDirectories(dir, p);

        // Decision to decode.
        if ((p.Width == 0 || p.Height == 0) && !exifThumbnail)
            return fail(tfNoSize, true, true);
        // A decoder set in the parameters goes before the global one. The test precedes the return
        // for paramsOnly, so a page in LZW fails there as well when neither is set.
        if (v.Compression == 5) {
            v.LzwDecoder = p.TIFF_LZWDecompFunc ? p.TIFF_LZWDecompFunc : TiffLzwDecoder;
            if (v.LzwDecoder == nullptr)
                return fail(tfNoLzw, true, true);
        }
        if (paramsOnly || bitmap == nullptr)
            return tfNone;

        // Limits, before anything is allocated.
        if (exifThumbnail && (v.ImageWidth > 400 || v.ImageLength > 400))
            return fail(tfThumbnailTooLarge, true, false);
        // Old-style JPEG: compression 6, or a JPEG stream named by JPEGInterchangeFormat on a
        // page of no other compression we read. Lossless processes are not read.
        if (v.Compression == 6 ||
            (v.JpegInterchangeFormat != 0 && !SupportedCompression(v.Compression))) {
            // Process 1 is baseline JPEG, and 0 stands for a missing tag; the lossless process has
            // a higher number.
            if (v.JpegProc > 1)
                return fail(tfUnsupported, true, true);
            // From here on a page recognised by its JPEG stream alone is handled exactly like one
            // that declares compression 6.
            v.Compression = 6;
        }
        // JPEG data of 8-bit samples; the codec turns YCbCr into red, green, blue itself.
        if (v.Compression == 7 || v.Compression == 6) {
            if (v.BitsPerSample != 8 || v.PlanarConfig != 1 ||
                (v.Compression == 6 && v.SamplesPerPixel != 1 && v.SamplesPerPixel != 3))
                return fail(tfUnsupported, true, true);
            // The file's value is kept for the JPEG reader before Photometric is changed to RGB,
            // which describes the rows that come out of the codec. Changing it first would lose
            // what the data holds.
            v.JpegPhotometric = v.Photometric;
            if (v.Photometric == 6)
                v.Photometric = 2;
        }
        // YCbCr outside JPEG: 8-bit samples in one plane.
        const bool ycbcr = v.Photometric == 6 && v.BitsPerSample == 8 && v.SamplesPerPixel == 3 &&
                           v.PlanarConfig == 1;
        // Comes after the JPEG block, which has already turned YCbCr pages of that kind into RGB;
        // the YCbCr pages that meet ycbcr here are those of the other compressions.
        if (!SupportedCompression(v.Compression) ||
            (!SupportedPhotometric(v.Photometric) && !ycbcr))
            return fail(tfUnsupported, true, true);
        if (v.ImageWidth < 1 || v.ImageWidth > limits::kMaxSide || v.ImageLength < 1 ||
            v.ImageLength > limits::kMaxSide ||
            int64_t(v.ImageWidth) * v.ImageLength > limits::kMaxBmpPixels)
            return fail(tfTooLarge, true, true);
        // Tiles: sides within the limits and a tile's rows within what one block may take.
        if (v.TileWidth > 0 || v.TileLength > 0) {
            // One side may be 0 when just the other tag is present, so the width counts as at
            // least 1 and the row size does not collapse to zero.
            const int64_t tileRow = limits::RowBytes(
                int64_t(std::max(v.TileWidth, 1)) * v.SamplesPerPixel, v.BitsPerSample, 8);
            if (v.TileWidth < 0 || v.TileWidth > limits::kMaxSide || v.TileLength < 0 ||
                v.TileLength > limits::kMaxSide || !limits::FitsAllocation(tileRow, v.TileLength))
                return fail(tfTooLarge, true, true);
        }
        const int64_t fileBytes = stream.Size() - dir.Base;
        // A size the file cannot back is refused here. A page of 10000 by 10000 with three 8-bit
        // samples takes 300,000,000 bytes; under PackBits, divided by 128, the file must hold at
        // least 2,343,750.
        const int64_t decoded =
            limits::RowBytes(int64_t(v.ImageWidth) * v.SamplesPerPixel, v.BitsPerSample, 8) *
            int64_t(v.ImageLength);
        const int64_t expansion = ExpansionLimit(v.Compression);
        // For fax codes the bound is on rows, about 64 for one byte of file: 1000 bytes allow
        // 64,007 rows. A blank Group 4 row takes one bit, so real pages stay well below it.
        if (expansion > 0 ? decoded / expansion > fileBytes
                          : int64_t(v.ImageLength) / 8 > fileBytes * 8)
            return fail(tfTooLarge, true, true);

        // Pixel format.
        TIEPixelFormat format = ie24RGB;
        // Without NativePixelFormat a page becomes 24-bit RGB, apart from bilevel ones, which stay
        // at one bit. A one-bit palette page is excluded from that because its two colours need
        // not be black and white.
        const int bits = v.BitsPerSample, spp = v.SamplesPerPixel, ph = v.Photometric;
        if (bits == 1 && spp == 1 && ph != 3)
            format = ie1g;
        else if (p.NativePixelFormat) {
            // Grey pages keep their depth with photometric 1 alone; WhiteIsZero grey falls through
            // to 24-bit RGB.
            if (bits == 8 && spp == 1 && ph == 3)
                format = ie8p;
            else if (bits == 8 && spp == 1 && ph == 1)
                format = ie8g;
            else if (bits == 16 && spp == 1 && ph == 1)
                format = ie16g;
            else if ((bits == 8 && spp > 3 && ph == 5) || (bits == 16 && spp == 4 && ph == 5))
                format = ieCMYK;
            else if (bits == 16 && spp == 3 && ph == 2)
                format = ieRGB48;
        }
        if (!limits::FitsAllocation(limits::RowBytes(v.ImageWidth, BitsOf(format)), v.ImageLength))
            return fail(tfTooLarge, true, true);
        // Every byte of an 8-bit RGB page's rows is written by its strip, and the strip reader
        // clears the rows it cannot give: such a page is not zeroed first.
        const bool wholeRows = format == ie24RGB && bits == 8 && ph == 2 && spp >= 3 &&
                               v.TileWidth <= 0 && v.TileLength <= 0 && !v.StripOffsets.empty();
        // Done before the new size is set, so that a channel from an earlier image does not remain
        // beside the new page.
        bitmap->RemoveAlphaChannel();
        if (!(wholeRows ? bmpfilt::AllocateWholeRows(*bitmap, v.ImageWidth, v.ImageLength, format)
                        : bitmap->Allocate(v.ImageWidth, v.ImageLength, format)))
            return fail(tfTooLarge, true, true);
        // Rows that cannot be decoded show as zeros, never as earlier memory (the default
        // allocation is zero-filled already).
        if (!wholeRows && bitmap->AllocKind != 1)
            bitmap->Fill(0);
        // v.Palette may hold fewer entries than 256, or up to 65536 in general, so both ends are
        // checked.
        if (format == ie8p)
            for (size_t i = 0; i < v.Palette.size() && i < 256; ++i)
                bitmap->SetPaletteColor(int32_t(i), v.Palette[i]);

        // Alpha.
        // Extra samples declared unspecified (0) are not alpha.
        const bool unspecified = TiffFindTag(tgExtraSamples, dir) >= 0 && v.ExtraSamples == 0;
        // An RGB page with four samples and no ExtraSamples tag gets alpha from the fourth. CMYK
        // uses four samples itself, so it needs at least five and a declared extra sample.
        if (!ignoreAlpha && !unspecified &&
            ((spp == 4 && v.ExtraSamples == 2) || (spp == 2 && bits == 8) ||
             (spp == 2 && (ph == 0 || ph == 1)) || (spp == 4 && ph == 2) ||
             (ph == 5 && spp >= 5 && bits == 8 && v.ExtraSamples >= 1))) {
            TIEBitmap* alpha = bitmap->GetAlphaChannel();
            // Starts at 255, so that parts the reader does not reach stay opaque and are not
            // hidden.
            alpha->Fill(255);
            alpha->SetFull(false);
            v.Alpha = alpha;
        }

        // Layout dispatch.
        if (v.Compression == 6) {
            // Tested ahead of tiles and strips, so an old JPEG page goes to its own reader
            // whichever offset tags it has.
            TiffReadOldJpeg(dir, v, *bitmap, progress);
        } else if (v.TileWidth > 0 || v.TileLength > 0) {
            // A tiled page may list its tiles under the strip tags; offsets and byte counts are
            // taken over together because they are matched by index.
            if (v.TileOffsets.empty()) {
                v.TileOffsets = v.StripOffsets;
                v.TileByteCounts = v.StripByteCounts;
            }
            if (v.TileOffsets.empty())
                progress.SetAborting();
            else
                TiffReadTiles(dir, v, *bitmap, progress);
        } else if (!v.StripOffsets.empty()) {
            TiffReadStrips(dir, v, *bitmap, progress);
        } else {
            // Without offsets there is nothing to decode, and the abort is turned into
            // tfUnreadable below.
            progress.SetAborting();
        }
        if (v.Alpha)
            bitmap->GetAlphaChannel()->SetFull(false);
        // The outcome is recorded without ResetOnFailure, so rows decoded before the abort stay in
        // the bitmap and the steps below still run.
        if (progress.Aborted())
            outcome = tfUnreadable;
        else if (v.Incomplete)
            p.ReadIncomplete = true;

        // Fax pages of unequal resolutions get square pixels.
        if (p.BitsPerSample == 1 && p.DpiY > 10 && p.DpiX >= 1.5 * p.DpiY &&
            p.DpiX <= 3.0 * p.DpiY && bitmap->Width() >= 5 && bitmap->Height() >= 5) {
            try {
                // Rows are repeated until the vertical resolution matches the horizontal one. A
                // page of 204 by 98 dpi with 1000 rows gets 1000 * 204 / 98, rounded to 2082, and
                // is then stored as 204 by 204.
                const int32_t oldDpiX = p.DpiX;
                const auto height =
                    int32_t(std::nearbyint(double(bitmap->Height()) * p.DpiX / p.DpiY));
                const int32_t rowLen = bitmap->RowLen();
                // If the taller page would be too large, nothing changes and the unequal
                // resolutions stay in the parameters.
                if (limits::FitsAllocation(rowLen, height)) {
                    // Nearest rows: the width stays, so every row is a copy of one source row.
                    TIEBitmap stretched;
                    stretched.Allocate(bitmap->Width(), height, bitmap->PixelFormat());
                    // The multiplication is done in 64 bits, since two row numbers can overflow
                    // 32. For 1000 rows stretched to 2082, the last row, 2081, maps to 999, inside
                    // the source.
                    const int32_t from = bitmap->Height();
                    for (int32_t y = 0; y < height; ++y)
                        std::memcpy(stretched.Scanline(y),
                                    bitmap->Scanline(int32_t(int64_t(y) * from / height)),
                                    size_t(std::min(rowLen, stretched.RowLen())));
                    bitmap->AssignImage(stretched);
                    // Resolution and size are updated once the stretched image is in place, so
                    // that the parameters describe the bitmap the caller receives.
                    p.SetDpiY(oldDpiX);
                    p.SetDpiX(oldDpiX);
                    p.Width = bitmap->Width();
                    p.Height = bitmap->Height();
                }
            } catch (const std::exception&) {
                // The page stays at its own aspect.
            }
        }

        // An embedded profile is converted here unless the caller converts it later.
        p.HasColorProfile = ColorManagementLoaded() && p.InputICC && p.InputICC->IsValid();
        if (p.HasColorProfile && p.ConvertProfileSecond && !exifThumbnail) {
            p.HasColorProfile = false;
            // The converter is loaded once, so the pointer tested is the one called even if
            // another thread replaces it in between.
            if (const TConvertToSRGBProc convert = EmbeddedProfileConverter.load())
                p.InputICC->Applied = convert(*bitmap, *p.InputICC, &progress);
        }
    } catch (const std::exception&) {
        // Reached from reading as well as allocation errors. Bitmap and parameters keep what was
        // stored until then.
        progress.SetAborting();
        outcome = tfUnreadable;
    }
    return outcome;
}

// False means that no directory could be read. An exception after that point also gives false, but
// fields already stored in params remain.
bool ReadExifBlock(const void* data, int64_t size, TIOParamsVals& params) {
    // A TIFF header takes 8 bytes: byte order, magic number and the offset of the first directory.
    if (data == nullptr || size < 8)
        return false;
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The stream works on its own copy, so data need not outlive the call.
        TMemoryStream stream(std::vector<uint8_t>(bytes, bytes + size));
        TTIFFDirectory dir;
        dir.Stream = &stream;
        uint32_t first = 0;
        if (!TiffReadHeader(stream, dir.LittleEndian, first) || first == 0)
            return false;
        int32_t count = 0;
        // Directory 0 describes the main image; in an EXIF block the one after it belongs to the
        // thumbnail.
        if (!TiffReadDirectory(0, first, dir, count))
            return false;
        ReadCameraFields(dir, params);
        params.EXIF_ImageDescription = TiffGetTagString(dir, tgImageDescription, true);
        params.SetExifOrientation(I32(TiffGetTagValue(dir, tgOrientation, 1)));
        params.EXIF_XResolution = TiffGetTagRational(dir, tgXResolution, 0);
        params.EXIF_YResolution = TiffGetTagRational(dir, tgYResolution, 0);
        ReadSubDirectories(dir, params);
        // Set even when the block has no EXIF sub-directory, because its main directory alone
        // already supplied camera fields.
        params.EXIF_HasEXIFData = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Reads the three date fields and the page count without touching layout, metadata blocks or
// pixels. The header is expected at the stream's current position.
void ReadTiffDateTimeTags(TStream& stream, int32_t& pageCount, TIOParamsVals* params) {
    pageCount = 0;
    try {
        TTIFFDirectory dir;
        dir.Stream = &stream;
        dir.Base = stream.Position();
        uint32_t first = 0;
        if (!TiffReadHeader(stream, dir.LittleEndian, first) || first == 0)
            return;
        const int32_t index = params ? params->TIFF_ImageIndex : -1;
        // As in ReadTiffStream, null params end the call after the directory walk, with pageCount
        // as its result.
        if (!TiffReadDirectory(index, first, dir, pageCount) || params == nullptr)
            return;
        params->EXIF_DateTime = TiffGetTagString(dir, tgDateTime, true);
        TTIFFDirectory exif;
        if (LoadSubDirectory(dir, tgExifIfd, exif)) {
            params->EXIF_HasEXIFData = true;
            params->EXIF_DateTimeOriginal = TiffGetTagString(exif, 36867, true);
            params->EXIF_DateTimeDigitized = TiffGetTagString(exif, 36868, true);
        }
    } catch (const std::exception&) {
        // The dates read before the damage stay; the others stay empty.
    }
}

const TIOFormatCodec& TiffFormatCodec() {
    // Built on the first call and shared afterwards; the language makes that initialisation
    // thread-safe. DNG files are built on TIFF, so the recogniser in the last member has to
    // exclude them explicitly.
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            int32_t pages = 0;
            // Offsets count from the stream's current position, and paramsOnly also serves as
            // ignoreAlpha, since no alpha channel is needed without pixels.
            const TTiffFailure failure =
                ReadTiffStream(&b, s, pages, &p, r, paramsOnly, true, paramsOnly, false);
            // This interface has no result value, so a failure code becomes an exception here. The
            // page number is still valid for the text because ResetOnFailure keeps it.
            if (failure != tfNone)
                throw EReadError(TiffFailureText(failure, p.TIFF_ImageIndex, pages));
        },
        WriteTiffFormat, [](TStream& s) { return IsTIFFStream(s) && !IsDNGStream(s); }};
    return codec;
}

} // namespace orbipix
