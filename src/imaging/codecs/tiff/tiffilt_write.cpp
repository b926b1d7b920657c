/*
 * Writes a bitmap as one page of a little-endian TIFF, as a new file at the stream's position or
 * linked into the directory chain of an existing one. WriteTiffStream first settles depth,
 * samples, photometric kind and compression so that they agree with the bitmap, working on a copy
 * where pixels must change. Strips and long field values go to the stream as they are produced,
 * while TDirWriter keeps the directory entries in memory and writes them last, when the offsets
 * are known. The link that makes the page reachable, in the header or in the preceding directory,
 * is filled in after that. Write failures gather in one shared flag, which ends up as the abort
 * flag of the progress record.
 */
#include "imaging/codecs/tiff/tiffilt_write.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include <zlib.h>

#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tifccitt.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iehelpers.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/iequantizer.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieanalysis.h"

namespace orbipix {

namespace {

// Rows of one strip hold about this many bytes of the bitmap.
constexpr int64_t kStripBytes = 524288;

// Low byte first, to match the "II" byte order mark of the header. Bits above the low 16 are
// dropped.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Text as UTF-16 code units, low byte first, and a NUL unit.
QByteArray Utf16Bytes(const QString& text) {
    QByteArray b;
    b.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    b.append(2, '\0');
    return b;
}

// The entries of one directory and the blocks their values need, written to the stream as they
// are added. Offsets count from base (the TIFF header).
class TDirWriter {
public:
    // Keeps references to the stream and the failure flag, so both must outlive the writer.
    // Several writers may share them: a nested directory can be written whole while the outer one
    // still holds its entries in memory.
    TDirWriter(TStream& stream, int64_t base, bool& failed)
        : stream_(stream), base_(base), failed_(failed) {}

    void Write(const void* data, int64_t size) {
        if (size > 0)
            IEStreamWriteChecked(stream_, failed_, data, size);
    }
    // TIFF wants directories and value blocks at even offsets. Parity is taken from base and not
    // from the stream, because a TIFF that starts at an odd stream position still counts its
    // offsets from its own header.
    void AlignEven() {
        if ((stream_.Position() - base_) & 1) {
            const uint8_t zero = 0;
            Write(&zero, 1);
        }
    }
    // Offsets are 32-bit: a file that grows past them cannot be written.
    uint32_t Offset() {
        const int64_t at = stream_.Position() - base_;
        if (at > int64_t(UINT32_MAX))
            failed_ = true;
        return uint32_t(at);
    }
    // The offset is taken after the padding byte and before the data moves the position. The
    // result is what goes into the value field of an entry whose value is longer than four bytes.
    uint32_t Block(const void* data, int64_t size) {
        AlignEven();
        const uint32_t at = Offset();
        Write(data, size);
        return at;
    }

    // The value must already be in its stored form: a short value in the low bytes, or the offset
    // from Block. If an entry is replaced, a block written for its earlier value stays in the
    // stream with nothing pointing to it.
    void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        // One entry per tag: a later value replaces an earlier one.
        for (TTIFFEntry& e : entries_)
            if (e.Tag == tag) {
                e = TTIFFEntry{tag, type, count, value};
                return;
            }
        entries_.push_back(TTIFFEntry{tag, type, count, value});
    }
    void AddLong(uint16_t tag, uint32_t v) { Add(tag, ttLong, 1, v); }
    // The mask keeps the value in the low half of the field. Put32 writes that half first, which
    // is where a reader looks for a single SHORT.
    void AddShort(uint16_t tag, uint32_t v) { Add(tag, ttShort, 1, v & 0xFFFF); }
    void AddByte(uint16_t tag, uint32_t v) { Add(tag, ttByte, 1, v & 0xFF); }
    void AddUndefinedValue(uint16_t tag, uint32_t v) { Add(tag, ttUndefined, 1, v & 0xFF); }
    // Bytes of any one-byte type: in the value field when they fit, else as a block.
    void AddBytes(uint16_t tag, uint16_t type, const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        const auto count = uint32_t(bytes.size());
        // Packing the first byte lowest makes Put32 store the bytes in their original order:
        // "0210" becomes 0x30313230 and is written as 30 32 31 30. A five-byte value no longer
        // fits and goes out as a block.
        if (count <= 4) {
            uint8_t field[4] = {};
            std::memcpy(field, bytes.constData(), count);
            Add(tag, type, count,
                uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 |
                    uint32_t(field[3]) << 24);
        } else {
            Add(tag, type, count, Block(bytes.constData(), count));
        }
    }
    // ASCII with its terminating NUL, as every TIFF reader expects; empty texts are left out.
    void AddAscii(uint16_t tag, const QByteArray& text) {
        QByteArray t = text;
        const qsizetype nul = t.indexOf('\0');
        if (nul >= 0)
            t.truncate(nul);
        if (t.isEmpty())
            return;
        t.append('\0');
        AddBytes(tag, ttAscii, t);
    }
    void AddShorts(uint16_t tag, const std::vector<uint16_t>& values) {
        if (values.empty())
            return;
        // Two SHORTs share the value field, the first in the low half: {1, 2} becomes 0x00020001
        // and is stored as 01 00 02 00. From three values on, as in the bits per sample of an RGB
        // page, a block is needed.
        if (values.size() <= 2) {
            Add(tag, ttShort, uint32_t(values.size()),
                values[0] | (values.size() > 1 ? uint32_t(values[1]) << 16 : 0));
            return;
        }
        std::vector<uint8_t> b(values.size() * 2);
        for (size_t i = 0; i < values.size(); ++i)
            Put16(b.data() + 2 * i, values[i]);
        Add(tag, ttShort, uint32_t(values.size()), Block(b.data(), int64_t(b.size())));
    }
    void AddLongs(uint16_t tag, const std::vector<uint32_t>& values) {
        if (values.empty())
            return;
        // A single LONG is its own value and not an offset. A page with one strip therefore has
        // its strip offset and byte count directly in the entries.
        if (values.size() == 1) {
            AddLong(tag, values[0]);
            return;
        }
        std::vector<uint8_t> b(values.size() * 4);
        for (size_t i = 0; i < values.size(); ++i)
            Put32(b.data() + 4 * i, values[i]);
        Add(tag, ttLong, uint32_t(values.size()), Block(b.data(), int64_t(b.size())));
    }
    // Signed values go as SRATIONAL so that other readers see the sign.
    void AddRationals(uint16_t tag, const std::vector<double>& values, bool isSigned = false) {
        if (values.empty())
            return;
        std::vector<uint8_t> b(values.size() * 8);
        for (size_t i = 0; i < values.size(); ++i) {
            int32_t n = 0;
            uint32_t d = 1;
            TiffRational(isSigned ? values[i] : std::fabs(values[i]), n, d);
            Put32(b.data() + 8 * i, uint32_t(n));
            Put32(b.data() + 8 * i + 4, d);
        }
        Add(tag, isSigned ? ttSRational : ttRational, uint32_t(values.size()),
            Block(b.data(), int64_t(b.size())));
    }
    void AddRational(uint16_t tag, double value, bool isSigned = false) {
        AddRationals(tag, {value}, isSigned);
    }
    // The optional fields: left out while they hold the value that means "not set".
    void AddShortIfSet(uint16_t tag, int32_t value, int32_t unset = -1) {
        if (value != unset)
            AddShort(tag, uint32_t(value));
    }
    void AddRationalIfSet(uint16_t tag, double value, double unset = -1, bool isSigned = false) {
        if (value != unset)
            AddRational(tag, value, isSigned);
    }
    // The Windows texts: UTF-16 code units and a NUL unit, as BYTE.
    void AddUtf16(uint16_t tag, const QString& text) {
        if (!text.isEmpty())
            AddBytes(tag, ttByte, Utf16Bytes(text));
    }

    bool Empty() const { return entries_.empty(); }

    // The directory at the next even position: count, entries by tag, next offset. Returns its
    // offset.
    uint32_t Finish(uint32_t next) {
        AlignEven();
        const uint32_t at = Offset();
        // Readers may rely on ascending tags, while the callers add fields in whatever order suits
        // them. Sorting here moves only the entries; the blocks they point to are already in the
        // stream and keep their offsets.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const TTIFFEntry& a, const TTIFFEntry& b) { return a.Tag < b.Tag; });
        std::vector<uint8_t> b(2 + 12 * entries_.size() + 4);
        Put16(b.data(), uint32_t(entries_.size()));
        uint8_t* p = b.data() + 2;
        for (const TTIFFEntry& e : entries_) {
            Put16(p, e.Tag);
            Put16(p + 2, e.Type);
            Put32(p + 4, e.Count);
            Put32(p + 8, e.Value);
            p += 12;
        }
        Put32(p, next);
        Write(b.data(), int64_t(b.size()));
        return at;
    }

    // These three let a nested directory, the strip writer and the deflater work on the same
    // stream, with the same offset origin and the same failure flag.
    TStream& Stream() { return stream_; }
    int64_t Base() const { return base_; }
    bool& Failed() { return failed_; }

private:
    TStream& stream_;
    int64_t base_;
    // Belongs to the caller. The writers here set it and do not clear it, so one failed step marks
    // the whole page.
    bool& failed_;
    std::vector<TTIFFEntry> entries_;
};

// ---- EXIF and GPS ---------------------------------------------------------------------------

void AddUserComment(TDirWriter& d, const TIOParamsVals& p) {
    // The length is given because the codes contain NULs: without it the array would end at the
    // first one and lose its padding to eight bytes.
    static const QByteArray kUnicode("UNICODE\0", 8);
    static const QByteArray kAscii("ASCII\0\0\0", 8);
    QByteArray code = p.EXIF_UserCommentCode;
    if (code != kUnicode && code != kAscii)
        code = kUnicode;
    if (p.EXIF_UserComment.isEmpty())
        return;
    QByteArray b = code;
    if (code == kAscii) {
        b.append(p.EXIF_UserComment.toLatin1());
        b.append('\0');
    } else {
        b.append(Utf16Bytes(p.EXIF_UserComment));
    }
    d.AddBytes(37510, ttUndefined, b);
}

// The note is written straight to the stream by its handler, so the entry is built with Add from
// the position noted beforehand and the size the handler returns. No entry is made when the
// handler's data is 12 bytes or fewer, or when it reports nothing written.
void AddMakerNote(TDirWriter& d, TIOParamsVals& p) {
    TIETagsHandler& note = p.EXIF_MakerNote;
    if (note.IFDStream().Size() <= 12)
        return;
    // The offset must be taken after this alignment, since the handler starts writing at the
    // position it leaves.
    d.AlignEven();
    const uint32_t at = d.Offset();
    // The handler lays its offsets out from the stream's own positions.
    const int size = note.WriteMakerNote(d.Stream());
    if (size > 0)
        d.Add(37500, ttUndefined, uint32_t(size), at);
}

// A four-character version: the digits as stored, zero-padded.
QByteArray Version4(const QByteArray& v) {
    QByteArray b = v.left(4);
    while (b.size() < 4)
        b.append('0');
    return b;
}

// Writes a complete directory with its own entry list and returns its offset, which the caller
// stores in the main directory. The fields need not be added in tag order, because Finish sorts
// them. Fields holding their "not set" value are left out through the IfSet helpers.
uint32_t WriteExifDirectory(TStream& stream, int64_t base, bool& failed, TIOParamsVals& p) {
    TDirWriter e(stream, base, failed);
    e.AddRationalIfSet(33434, p.EXIF_ExposureTime);
    e.AddRationalIfSet(33437, p.EXIF_FNumber);
    e.AddShortIfSet(34850, p.EXIF_ExposureProgram);
    // The second rating decides the count: if it is set, both are written, even when the first is
    // 0. With only the first set a single value is written, and with both at 0 the tag is left
    // out.
    if (p.EXIF_ISOSpeedRatings[1] != 0)
        e.AddShorts(34855,
                    {uint16_t(p.EXIF_ISOSpeedRatings[0]), uint16_t(p.EXIF_ISOSpeedRatings[1])});
    else if (p.EXIF_ISOSpeedRatings[0] != 0)
        e.AddShorts(34855, {uint16_t(p.EXIF_ISOSpeedRatings[0])});
    // Versions are four bytes of type UNDEFINED in every reader's eyes.
    e.AddBytes(36864, ttUndefined,
               Version4(p.EXIF_ExifVersion.isEmpty() ? QByteArray("0210") : p.EXIF_ExifVersion));
    e.AddAscii(36867, p.EXIF_DateTimeOriginal);
    e.AddAscii(36868, p.EXIF_DateTimeDigitized);
    e.AddRational(37122, p.EXIF_CompressedBitsPerPixel);
    e.AddRationalIfSet(37377, p.EXIF_ShutterSpeedValue, -1, true);
    e.AddRationalIfSet(37378, p.EXIF_ApertureValue);
    e.AddRationalIfSet(37382, p.EXIF_SubjectDistance);
    e.AddRationalIfSet(37386, p.EXIF_FocalLength);
    // Brightness and exposure bias can really be -1, so another number, -123456, stands for "not
    // set" here. They are written signed, as negative values are ordinary for them.
    e.AddRationalIfSet(37379, p.EXIF_BrightnessValue, -123456, true);
    e.AddRationalIfSet(37380, p.EXIF_ExposureBiasValue, -123456, true);
    e.AddRationalIfSet(37381, p.EXIF_MaxApertureValue, -123456);
    e.AddShortIfSet(37383, p.EXIF_MeteringMode);
    e.AddShortIfSet(37384, p.EXIF_LightSource);
    e.AddShortIfSet(37385, p.EXIF_Flash);
    e.AddAscii(37520, p.EXIF_SubsecTime);
    e.AddAscii(37521, p.EXIF_SubsecTimeOriginal);
    e.AddAscii(37522, p.EXIF_SubsecTimeDigitized);
    if (!p.EXIF_FlashPixVersion.isEmpty())
        e.AddBytes(40960, ttUndefined, Version4(p.EXIF_FlashPixVersion));
    e.AddShortIfSet(40961, p.EXIF_ColorSpace);
    // LONG, which the tags allow and which every reader takes.
    e.AddLong(40962, uint32_t(p.EXIF_ExifImageWidth));
    e.AddLong(40963, uint32_t(p.EXIF_ExifImageHeight));
    e.AddAscii(40964, p.EXIF_RelatedSoundFile);
    e.AddRationalIfSet(41486, p.EXIF_FocalPlaneXResolution);
    e.AddRationalIfSet(41487, p.EXIF_FocalPlaneYResolution);
    e.AddShortIfSet(41488, p.EXIF_FocalPlaneResolutionUnit);
    e.AddRationalIfSet(41493, p.EXIF_ExposureIndex);
    e.AddShortIfSet(41495, p.EXIF_SensingMethod);
    // Written as one UNDEFINED byte and not as a SHORT, as the EXIF standard defines this field
    // and the scene type after it.
    if (p.EXIF_FileSource != -1)
        e.AddUndefinedValue(41728, uint32_t(p.EXIF_FileSource));
    if (p.EXIF_SceneType != -1)
        e.AddUndefinedValue(41729, uint32_t(p.EXIF_SceneType));
    // Optional SHORT fields with the same rule: -1 means not set and leaves the tag out.
    const std::pair<uint16_t, int32_t> shorts[] = {
        {41986, p.EXIF_ExposureMode},
        {41987, p.EXIF_WhiteBalance},
        {41989, p.EXIF_FocalLengthIn35mmFilm},
        {41990, p.EXIF_SceneCaptureType},
        {41991, p.EXIF_GainControl},
        {41992, p.EXIF_Contrast},
        {41993, p.EXIF_Saturation},
        {41994, p.EXIF_Sharpness},
        {41996, p.EXIF_SubjectDistanceRange},
    };
    for (const auto& [tag, value] : shorts)
        if (value != -1)
            e.AddShort(tag, uint32_t(value));
    e.AddRationalIfSet(41988, p.EXIF_DigitalZoomRatio);
    e.AddAscii(42016, p.EXIF_ImageUniqueID);
    e.AddAscii(42032, p.EXIF_CameraOwnerName);
    e.AddAscii(42033, p.EXIF_BodySerialNumber);
    e.AddAscii(42035, p.EXIF_LensMake);
    e.AddAscii(42036, p.EXIF_LensModel);
    e.AddAscii(42037, p.EXIF_LensSerialNumber);
    e.AddRationalIfSet(42240, p.EXIF_Gamma);
    AddUserComment(e, p);
    AddMakerNote(e, p);
    return e.Finish(0);
}

// "2.2.0.0" as four bytes.
QByteArray GpsVersionBytes(const QByteArray& text) {
    QByteArray b(4, '\0');
    const QList<QByteArray> parts = text.split('.');
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        b[i] = char(std::clamp(parts[i].trimmed().toInt(), 0, 255));
    return b;
}

// Like the EXIF directory, this is finished on its own and its offset returned. The GPS tags come
// in pairs, a reference at one tag and its value at the next, so the two lambdas below take the
// first tag and derive the second.
uint32_t WriteGpsDirectory(TStream& stream, int64_t base, bool& failed, const TIOParamsVals& p) {
    TDirWriter g(stream, base, failed);
    g.AddBytes(0, ttByte, GpsVersionBytes(p.EXIF_GPSVersionID));
    // A reference letter and its degrees, minutes and seconds, both or neither.
    const auto position = [&](uint16_t tag, const QByteArray& ref, double degrees, double minutes,
                              double seconds) {
        if (ref.isEmpty())
            return;
        g.AddAscii(tag, ref);
        g.AddRationals(uint16_t(tag + 1), {degrees, minutes, seconds});
    };
    position(1, p.EXIF_GPSLatitudeRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
             p.EXIF_GPSLatitudeSeconds);
    position(3, p.EXIF_GPSLongitudeRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
             p.EXIF_GPSLongitudeSeconds);
    if (!p.EXIF_GPSAltitudeRef.isEmpty()) {
        // The altitude reference is a number in a BYTE and not a letter, so its text is converted;
        // text that is no number gives 0.
        g.AddByte(5, uint32_t(p.EXIF_GPSAltitudeRef.trimmed().toInt()));
        g.AddRational(6, p.EXIF_GPSAltitude);
    }
    g.AddRationals(7,
                   {p.EXIF_GPSTimeStampHour, p.EXIF_GPSTimeStampMinute, p.EXIF_GPSTimeStampSecond});
    g.AddAscii(8, p.EXIF_GPSSatellites);
    g.AddAscii(9, p.EXIF_GPSStatus);
    g.AddAscii(10, p.EXIF_GPSMeasureMode);
    g.AddRational(11, p.EXIF_GPSDOP);
    // The single-value form of the same pairing: speed, for example, uses 12 for the unit and 13
    // for the number.
    const auto pair = [&](uint16_t tag, const QByteArray& ref, double value) {
        if (ref.isEmpty())
            return;
        g.AddAscii(tag, ref);
        g.AddRational(uint16_t(tag + 1), value);
    };
    pair(12, p.EXIF_GPSSpeedRef, p.EXIF_GPSSpeed);
    pair(14, p.EXIF_GPSTrackRef, p.EXIF_GPSTrack);
    pair(16, p.EXIF_GPSImgDirectionRef, p.EXIF_GPSImgDirection);
    position(19, p.EXIF_GPSDestLatitudeRef, p.EXIF_GPSDestLatitudeDegrees,
             p.EXIF_GPSDestLatitudeMinutes, p.EXIF_GPSDestLatitudeSeconds);
    position(21, p.EXIF_GPSDestLongitudeRef, p.EXIF_GPSDestLongitudeDegrees,
             p.EXIF_GPSDestLongitudeMinutes, p.EXIF_GPSDestLongitudeSeconds);
    pair(23, p.EXIF_GPSDestBearingRef, p.EXIF_GPSDestBearing);
    pair(25, p.EXIF_GPSDestDistanceRef, p.EXIF_GPSDestDistance);
    g.AddAscii(18, p.EXIF_GPSMapDatum);
    g.AddAscii(29, p.EXIF_GPSDateStamp);
    return g.Finish(0);
}

// The EXIF writer: the EXIF and GPS directories first, then the main directory's fields.
void AddExif(TDirWriter& d, TIOParamsVals& p) {
    const uint32_t exif = WriteExifDirectory(d.Stream(), d.Base(), d.Failed(), p);
    d.AddLong(34665, exif);
    if (!p.EXIF_GPSVersionID.isEmpty()) {
        const uint32_t gps = WriteGpsDirectory(d.Stream(), d.Base(), d.Failed(), p);
        d.AddLong(34853, gps);
    }
    d.AddAscii(270, p.EXIF_ImageDescription);
    d.AddRationalIfSet(282, p.EXIF_XResolution, 0);
    d.AddRationalIfSet(283, p.EXIF_YResolution, 0);
    if (p.TIFF_Orientation >= 1 && p.TIFF_Orientation <= 8)
        d.AddShort(274, uint32_t(p.TIFF_Orientation));
    // Unit 2 is the inch, so the two resolutions above are read as dots per inch.
    d.AddShort(296, 2);
    d.AddAscii(305, p.EXIF_Software);
    if (p.EXIF_Rating >= 0)
        d.AddShort(18246, uint32_t(p.EXIF_Rating));
    d.AddUtf16(40091, p.EXIF_XPTitle);
    d.AddUtf16(40092, p.EXIF_XPComment);
    d.AddUtf16(40093, p.EXIF_XPAuthor);
    d.AddUtf16(40094, p.EXIF_XPKeywords);
    d.AddUtf16(40095, p.EXIF_XPSubject);
    d.AddAscii(315, p.EXIF_Artist);
    d.AddAscii(271, p.EXIF_Make);
    d.AddAscii(272, p.EXIF_Model);
    d.AddAscii(306, p.EXIF_DateTime);
    d.AddAscii(33432, p.EXIF_Copyright);
    // An array with every element at -1 counts as not set and is left out. If just some are -1
    // they are written as 0, because the field needs its full count: {0.3, -1} becomes {0.3, 0}.
    const auto array = [&](uint16_t tag, const auto& values) {
        if (std::all_of(values.begin(), values.end(), [](double v) { return v == -1; }))
            return;
        std::vector<double> v;
        for (double x : values)
            v.push_back(x == -1 ? 0 : x);
        d.AddRationals(tag, v);
    };
    array(318, p.EXIF_WhitePoint);
    array(319, p.EXIF_PrimaryChromaticities);
    array(529, p.EXIF_YCbCrCoefficients);
    array(532, p.EXIF_ReferenceBlackWhite);
    d.AddShortIfSet(531, p.EXIF_YCbCrPositioning);
}

// ---- strips ---------------------------------------------------------------------------------

// What the strip writer needs to know of the page.
struct TStripContext {
    TIEBitmap* Bitmap = nullptr;
    int Compression = 1; // the tag value
    int Predictor = 1;
    int FillOrder = 1;
    int Bits = 8;    // bits per sample as written
    int Kind = 2;    // photometric kind: 1 grey, 3 palette, 2 RGB, 6 YCbCr, 7 CIELab
    int Samples = 3; // samples per pixel as written
    // Not owned. PrepareRow needs it for kinds 1 and 3, except where grey rows are copied
    // directly.
    TIEQuantizer* Quantizer = nullptr;
    int QuantizerColours = 256;
    int JpegQuality = 90;
    int JpegColorSpace = 0;
    int ZipLevel = Z_DEFAULT_COMPRESSION;
    // Must be set when Compression is 5; the caller falls back to uncompressed strips when it has
    // no encoder.
    TTiffLzwEncodeProc Lzw = nullptr;
};

// The bits are rounded up to whole bytes, since each row starts on a byte: 10 pixels of 1 bit give
// 17 / 8 = 2 bytes. The product is formed in 64 bits so that a wide row does not overflow.
int64_t RowBytesOf(const TStripContext& c) {
    const int64_t width = c.Bitmap->Width();
    return (width * c.Samples * c.Bits + 7) / 8;
}

// One row as it is stored, before compression.
void PrepareRow(const TStripContext& c, int32_t y, std::vector<uint8_t>& row) {
    TIEBitmap& b = *c.Bitmap;
    const int32_t width = b.Width();
    // The row buffer is reused and the packing of small samples below only sets bits, so bits left
    // from the preceding row would show through without this.
    std::fill(row.begin(), row.end(), uint8_t(0));
    const uint8_t* src = b.Scanline(y);
    switch (b.PixelFormat()) {
    case ie1g:
        std::memcpy(row.data(), src, std::min(row.size(), size_t((width + 7) / 8)));
        // The fax encoders take black as 1.
        if (c.Compression >= 2 && c.Compression <= 4)
            for (uint8_t& v : row)
                v = uint8_t(~v);
        return;
    case ieRGB48:
        std::memcpy(row.data(), src, std::min(row.size(), size_t(width) * 6));
        return;
    default:
        break;
    }
    if (c.Kind == 1 || c.Kind == 3) {
        const TIEPixelFormat pf = b.PixelFormat();
        // Grey pixels that already have the written depth skip the quantizer. For 16 bits this
        // also keeps their precision, as the quantizer would reduce them to at most 256 steps.
        if (pf == ie8g && c.Bits == 8 && c.Kind == 1) {
            std::memcpy(row.data(), src, size_t(width));
            return;
        }
        if (pf == ie16g && c.Bits == 16 && c.Kind == 1) {
            std::memcpy(row.data(), src, size_t(width) * 2);
            return;
        }
        // The highest value the depth can hold, used to scale grey indices with rounding. For 2
        // bits and 256 colours it is 3, and index 128 becomes (128 * 3 * 2 + 255) / 510 = 2. With
        // 4 bits the quantizer already has 16 colours and no scaling takes place.
        const int levels = (1 << std::min(c.Bits, 8)) - 1;
        for (int32_t x = 0; x < width; ++x) {
            const TRGB colour = b.GetPixelRGB(x, y);
            int32_t index = std::clamp(c.Quantizer->RGBToIndex(colour), 0, c.QuantizerColours - 1);
            // A grey ramp finer than the depth is scaled to it.
            if (c.Kind == 1 && c.Bits < 8 && c.QuantizerColours > levels + 1)
                index = (index * levels * 2 + (c.QuantizerColours - 1)) /
                        (2 * (c.QuantizerColours - 1));
            if (c.Bits == 16) {
                // Multiplying by 257 repeats the byte in both halves, so 0 to 255 spreads over the
                // full 16-bit range: 255 * 257 = 65535.
                Put16(row.data() + 2 * x, uint32_t(index) * 257);
            } else if (c.Bits == 8) {
                row[size_t(x)] = uint8_t(index);
            } else {
                // Samples are packed from the highest bit down and may cross a byte border. With 4
                // bits, pixel 1 starts at bit 4, so index 10 (binary 1010) sets 0x08 and 0x02 in
                // byte 0. With 3 bits, pixel 2 starts at bit 6 and ends in byte 1.
                const int64_t bit = int64_t(x) * c.Bits;
                for (int i = 0; i < c.Bits; ++i)
                    if ((index >> (c.Bits - 1 - i)) & 1)
                        row[size_t((bit + i) >> 3)] |= uint8_t(0x80 >> ((bit + i) & 7));
            }
        }
        return;
    }
    // ie24RGB as RGB or CIELab.
    const auto* p = reinterpret_cast<const TRGB*>(src);
    uint8_t* out = row.data();
    if (c.Kind == 7) {
        for (int32_t x = 0; x < width; ++x, out += 3) {
            const std::array<uint8_t, 3> lab = IERGBToLab(p[x]);
            std::memcpy(out, lab.data(), 3);
        }
    } else {
        // The bitmap keeps blue first, while TIFF stores red, green, blue, so the samples are
        // swapped one by one.
        for (int32_t x = 0; x < width; ++x, out += 3) {
            out[0] = p[x].r;
            out[1] = p[x].g;
            out[2] = p[x].b;
        }
    }
    // Horizontal differencing: each sample is replaced by its difference from the same channel of
    // the pixel to the left. It runs from right to left so that the left neighbour is still the
    // original value: reds 10, 12, 15 become 10, 2, 3. Differences wrap modulo 256, so 5 after 250
    // is stored as 11, which a reader undoes by adding.
    if (c.Predictor == 2)
        for (int64_t i = int64_t(width) * 3 - 1; i >= 3; --i)
            row[size_t(i)] = uint8_t(row[size_t(i)] - row[size_t(i - 3)]);
}

// PackBits of one row: runs of 4 to 128 equal bytes as 1 - n and the byte, the rest as literal
// runs of up to 128 bytes.
void PackBitsRow(const uint8_t* row, int64_t length, std::vector<uint8_t>& out) {
    int64_t i = 0;
    int64_t literal = 0; // start of the pending literal run
    // Writes the pending bytes up to end in pieces of at most 128, each behind its length minus
    // one, and leaves literal at end. With nothing pending it writes nothing.
    const auto flushLiteral = [&](int64_t end) {
        while (literal < end) {
            const int64_t n = std::min<int64_t>(128, end - literal);
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), row + literal, row + literal + n);
            literal += n;
        }
    };
    while (i < length) {
        int64_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 4) {
            flushLiteral(i);
            out.push_back(uint8_t(1 - run));
            out.push_back(row[i]);
            i += run;
            literal = i;
        } else {
            // A run shorter than four joins the pending literal: i moves on while literal stays
            // where it was.
            i += run;
        }
    }
    flushLiteral(length);
}

// A zlib stream whose output goes to the TIFF stream as it comes.
class TDeflater {
public:
    TDeflater(TDirWriter& d, int level) : d_(d) {
        // z_ is zeroed by its initializer, which makes zlib use its default allocators. If this
        // fails, later calls to Add do nothing and the page counts as failed.
        ok_ = deflateInit(&z_, level) == Z_OK;
        if (!ok_)
            d_.Failed() = true;
    }
    ~TDeflater() {
        if (ok_)
            deflateEnd(&z_);
    }
    // zlib's internal state refers back to z_ and the destructor frees it, so a copy would break
    // the stream and free the state twice.
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    void Add(const uint8_t* data, int64_t size, bool finish) {
        if (!ok_)
            return;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        int rc = Z_OK;
        // Runs as long as zlib fills the output buffer, and when finishing, until it reports the
        // end of the stream. While rows are added zlib may write nothing at all and keep the input
        // for later.
        do {
            z_.next_out = buffer_;
            z_.avail_out = sizeof buffer_;
            rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
            d_.Write(buffer_, int64_t(sizeof buffer_ - z_.avail_out));
        } while (rc == Z_OK && (z_.avail_out == 0 || (finish && rc != Z_STREAM_END)));
        // Z_BUF_ERROR is no failure here: when the last output filled the buffer exactly, the loop
        // calls deflate once more, and zlib answers so if it has nothing left to do.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            d_.Failed() = true;
    }

private:
    TDirWriter& d_;
    z_stream z_{};
    bool ok_ = false;
    uint8_t buffer_[65536];
};

// Compresses and writes the pixel data at the stream's position, then adds rows per strip, strip
// offsets and byte counts to d. It must run before d.Finish, as the directory needs those entries.
// Each strip can be decoded by itself, so encoder state is closed or reset at every strip border.
void WriteStrips(TDirWriter& d, const TStripContext& c, TIOProgressRecord& progress) {
    TIEBitmap& b = *c.Bitmap;
    const int32_t height = b.Height();
    const int32_t width = b.Width();
    std::vector<uint32_t> offsets, counts;
    TStream& s = d.Stream();

    if (c.Compression == 7) {
        // The whole image is one JPEG stream.
        TIOParamsVals jp;
        jp.JPEG_Quality = c.JpegQuality;
        jp.JPEG_ColorSpace = uint8_t(c.JpegColorSpace);
        // The limit of 90 must agree with the subsampling tag WriteTiffStream adds for YCbCr
        // pages, which uses the same test to tell readers how the chroma is stored.
        jp.JPEG_CromaSubsampling = c.JpegQuality < 90 ? 2 : 0;
        d.AlignEven();
        const uint32_t at = d.Offset();
        try {
            WriteJpegStream(s, b, jp, progress);
        } catch (const std::exception&) {
            d.Failed() = true;
        }
        offsets.push_back(at);
        counts.push_back(d.Offset() - at);
        d.AddLong(278, uint32_t(height));
        d.AddLongs(273, offsets);
        d.AddLongs(279, counts);
        return;
    }

    const bool deflate = c.Compression == 8 || c.Compression == 32946;
    // Deflate pages are a single strip of the full height. Others are divided by the size of the
    // bitmap rows: 1000 rows of 3000 bytes give 3000000 / 524288 = 5 strips' worth, so 200 rows a
    // strip.
    int32_t rowsPerStrip = height;
    if (!deflate) {
        const int64_t n = std::max<int64_t>(1, int64_t(height) * b.RowLen() / kStripBytes);
        // A row longer than a strip's share still makes a strip of one row.
        rowsPerStrip = int32_t(std::max<int64_t>(1, height / n));
    }
    const int64_t rowBytes = RowBytesOf(c);
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> packed;
    // The fax encoders' state between rows: the reference row they are handed and the bits that
    // did not fill a byte yet, with carry above 0 while some are pending.
    std::vector<uint8_t> reference;
    // The LZW encoder writes here first; the contents are moved to the TIFF stream and cleared
    // after each call.
    TMemoryStream lzwOut;
    void* lzwState = nullptr;
    std::unique_ptr<TDeflater> zip;
    int carry = 0;
    uint8_t carryByte = 0;
    progress.per1 = height > 0 ? 100.0 / height : 0;
    uint32_t stripStart = 0;

    // Closes the current strip: lets the encoder put out what it still holds, writes a pending
    // partial byte, then records the size. The order matters, as bytes written after the size was
    // taken would be missing from the count. Methods that finish with every row have nothing to
    // flush.
    const auto endStrip = [&]() {
        switch (c.Compression) {
        case 3:
            // A null row tells the encoder that the strip is over.
            CCITTEncodeG3Row(nullptr, width, s, c.FillOrder, d.Failed(), reference, carry,
                             carryByte);
            break;
        case 4:
            CCITTEncodeG4Row(nullptr, width, s, c.FillOrder, d.Failed(), reference, carry,
                             carryByte);
            break;
        case 5:
            try {
                c.Lzw(nullptr, 0, lzwOut, lzwState);
            } catch (const std::exception&) {
                d.Failed() = true;
            }
            // A null state makes the encoder start afresh with the next strip, and it shows the
            // end of the function that no encoder is left open.
            lzwState = nullptr;
            d.Write(lzwOut.Memory(), lzwOut.Size());
            lzwOut.Clear();
            break;
        default:
            break;
        }
        if (zip) {
            zip->Add(nullptr, 0, true);
            zip.reset();
        }
        if (carry > 0) {
            // The last partial byte, its unused bits 0.
            uint8_t last = carryByte;
            // Fill order 2 puts the first pixel in the lowest bit, so the byte is mirrored: 0xB0
            // becomes 0x0D.
            if (c.FillOrder == 2) {
                uint8_t r = 0;
                for (int i = 0; i < 8; ++i)
                    r = uint8_t(r | (((last >> i) & 1) << (7 - i)));
                last = r;
            }
            d.Write(&last, 1);
            carry = 0;
            carryByte = 0;
        }
        // Taken before the next strip is aligned, so a padding byte between strips is not counted.
        counts.push_back(d.Offset() - stripStart);
    };

    for (int32_t y = 0; y < height; ++y) {
        if (y % rowsPerStrip == 0) {
            if (y > 0)
                endStrip();
            // The offset is noted after the padding, so it points at the strip's first data byte.
            d.AlignEven();
            stripStart = d.Offset();
            offsets.push_back(stripStart);
            // The first row of a strip must not be coded against the last row of the strip before,
            // or the strips could not be decoded separately.
            reference.clear();
            if (deflate)
                zip = std::make_unique<TDeflater>(d, c.ZipLevel);
        }
        if (progress.fOnProgress)
            progress.ReportRow(y);
        // On an abort the strip begun last is still closed below, so offsets and counts keep the
        // same length and the directory stays consistent with what was written.
        if (progress.Aborted())
            break;
        PrepareRow(c, y, row);
        switch (c.Compression) {
        case 2:
            CCITTEncodeMHRow(row.data(), width, s, c.FillOrder, d.Failed());
            break;
        case 3:
            CCITTEncodeG3Row(row.data(), width, s, c.FillOrder, d.Failed(), reference, carry,
                             carryByte);
            break;
        case 4:
            CCITTEncodeG4Row(row.data(), width, s, c.FillOrder, d.Failed(), reference, carry,
                             carryByte);
            break;
        case 5:
            try {
                c.Lzw(row.data(), int32_t(rowBytes), lzwOut, lzwState);
            } catch (const std::exception&) {
                d.Failed() = true;
            }
            // Whatever the encoder put out for this row is moved on at once, so the memory stream
            // stays small; the codes it still holds come with the closing call.
            d.Write(lzwOut.Memory(), lzwOut.Size());
            lzwOut.Clear();
            break;
        case 32773:
            packed.clear();
            PackBitsRow(row.data(), rowBytes, packed);
            d.Write(packed.data(), int64_t(packed.size()));
            break;
        case 8:
        case 32946:
            zip->Add(row.data(), rowBytes, false);
            break;
        default:
            d.Write(row.data(), rowBytes);
        }
    }
    if (!offsets.empty())
        endStrip();
    if (lzwState) // only after an abort in the middle of a strip
        c.Lzw(nullptr, 0, lzwOut, lzwState);
    d.AddLong(278, uint32_t(rowsPerStrip));
    d.AddLongs(273, offsets);
    d.AddLongs(279, counts);
}

// ---- insertion ------------------------------------------------------------------------------

struct TInsertPoint {
    int64_t pointerAt = 4; // where the pointer to the page that the new one goes before lies
    uint32_t pointer = 0;  // its value: the page behind the new one (0 at the end)
    int32_t pageCount = 0; // directories of the file
};

// The bytes are widened before the shift, as shifting a high byte by 24 in a signed int could
// overflow.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the chain of a little-endian TIFF: false when the stream is not one, or the chain leaves
// the stream or loops.
bool FindInsertPoint(TStream& s, int32_t index, TInsertPoint& at) {
    const int64_t size = s.Size();
    uint8_t header[8] = {};
    s.SetPosition(0);
    if (s.Read(header, 8) != 8 || header[0] != 'I' || header[1] != 'I' || header[2] != 42 ||
        header[3] != 0)
        return false;
    int64_t pointerAt = 4;
    uint32_t next = Get32(header + 4);
    std::set<uint32_t> seen;
    int32_t i = 0;
    // The walk goes on after the place is found, to count the pages and check the rest of the
    // chain, so this keeps the end of the chain from overwriting the place.
    bool noted = false;
    for (;;) {
        if (i == index || next == 0) {
            if (!noted) {
                at.pointerAt = pointerAt;
                at.pointer = next;
                noted = true;
            }
        }
        if (next == 0)
            break;
        // An offset seen before means a loop, which would otherwise keep the walk going forever.
        // The second test makes sure the two-byte entry count lies within the stream.
        if (!seen.insert(next).second || int64_t(next) + 2 > size)
            return false;
        uint8_t count[2] = {};
        s.SetPosition(next);
        if (s.Read(count, 2) != 2)
            return false;
        const int64_t entries = count[0] | count[1] << 8;
        // The link to the next directory lies behind the count and the 12-byte entries. The field
        // with this position becomes the insert place if the following page has the wanted index.
        pointerAt = int64_t(next) + 2 + 12 * entries;
        uint8_t link[4] = {};
        s.SetPosition(pointerAt);
        if (pointerAt + 4 > size || s.Read(link, 4) != 4)
            return false;
        next = Get32(link);
        ++i;
    }
    at.pageCount = i;
    return true;
}

// ---- preparation ----------------------------------------------------------------------------

struct TSavedParams {
    TIOParamsVals& p;
    int32_t bits, samples;
    uint8_t compression;
    explicit TSavedParams(TIOParamsVals& params)
        : p(params), bits(params.BitsPerSample), samples(params.SamplesPerPixel),
          compression(params.TIFF_Compression) {}
    ~TSavedParams() {
        p.BitsPerSample = bits;
        p.SamplesPerPixel = samples;
        p.TIFF_Compression = compression;
    }
    TSavedParams(const TSavedParams&) = delete;
    TSavedParams& operator=(const TSavedParams&) = delete;
};

// Leaves the source untouched. The alpha channel is dropped, not blended, before the pixels are
// converted.
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap& source, TIEPixelFormat format) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&source);
    copy->RemoveAlphaChannel();
    copy->ConvertToPixelFormat(format);
    return copy;
}

} // namespace

// Whole numbers up to the 32-bit limit become n/1, so 0 gives 0/1, as do infinity and NaN. Other
// values are approximated by continued fractions; the sign goes to the numerator and the
// denominator stays positive.
void TiffRational(double value, int32_t& numerator, uint32_t& denominator) {
    constexpr double kMax = 2147483647.0;
    const bool negative = value < 0;
    const double x = std::fabs(value);
    double num = 0, den = 1;
    if (!std::isfinite(x)) {
        num = 0;
        den = 1;
    } else if (x == std::floor(x) && x <= kMax) {
        num = x;
    } else if (x < 1e-19) {
        // Too small for the loop to express with 32-bit terms, but not zero, so it becomes the
        // smallest fraction used here.
        num = 1;
        den = 999999999;
    } else if (x > kMax) {
        // Beyond what the terms can hold.
        num = x > 1e19 ? 999999999 : kMax;
    } else {
        double kPrev = 0;
        num = std::trunc(x);
        den = 1;
        double rest = x - std::trunc(x);
        // Each step adds one term of the continued fraction to the denominator and rounds the
        // matching numerator. 0.4 has 1 / 0.4 = 2.5, which gives 1/2 with a rest of 0.5; the next
        // term is 2, so the denominator is 2 * 2 + 1 = 5 and the result 2/5. It ends when the
        // error is under 5e-9 or the rest is 0, which also keeps 1 / rest from dividing by zero.
        for (int step = 0; step < 64; ++step) {
            if (std::fabs(x - num / den) < 5e-9 || rest == 0)
                break;
            const double y = 1.0 / rest;
            const double q = std::trunc(y);
            rest = y - q;
            const double k = q * den + kPrev;
            const double h = std::nearbyint(x * k);
            // Terms that would not fit in 32 bits are not taken over, so the last fraction that
            // fits is the result.
            if (k > kMax || h > kMax)
                break;
            kPrev = den;
            num = h;
            den = k;
        }
    }
    numerator = int32_t(negative ? -num : num);
    denominator = uint32_t(den);
}

// Returns the number of pages the file has with the new one, or 0 if the chain to insert into
// cannot be followed. A later failure still returns the count, so callers must look at the abort
// flag. In insert mode the TIFF must start at the stream's beginning; otherwise it starts at the
// current position.
int32_t WriteTiffStream(TStream& stream, bool insertMode, TIEBitmap* bitmap,
                        TIOProgressRecord& progress, TIOParamsVals& params) {
    TSavedParams saved(params);
    TIOParamsVals& p = params;
    bool failed = false;
    int32_t pages = 1;
    std::unique_ptr<TIEBitmap> work; // a copy of the caller's bitmap that the writer may change
    std::unique_ptr<TIEQuantizer> quantizer;
    // Filled by the quantizer and read again for the colour map, so it lives outside the block
    // that creates the quantizer.
    std::array<TRGB, 256> palette{};
    try {
        // -- Preparation of the parameters and the bitmap --
        if (p.TIFF_PhotometInterpret == 5)
            p.TIFF_PhotometInterpret = 2;
        // An empty bitmap counts as none: the directory is then written without image fields or
        // strips.
        TIEBitmap* b = bitmap && !bitmap->IsEmpty() ? bitmap : nullptr;
        // Replaces the working bitmap and frees the copy before it. The new copy must be complete
        // by then, as it may have been made from the one being freed.
        const auto own = [&](std::unique_ptr<TIEBitmap> copy) {
            work = std::move(copy);
            b = work.get();
        };
        if (b) {
            const TIEPixelFormat pf = b->PixelFormat();
            // The writer lays out 1-bit, 24-bit and 48-bit images, and 8 and 16-bit images of
            // one sample; anything else is written from a 24-bit copy.
            const bool oneSample =
                p.SamplesPerPixel <= 2 && (pf == ie8p || pf == ie8g || pf == ie16g);
            if (pf != ie1g && pf != ie24RGB && pf != ieRGB48 && !oneSample)
                own(ConvertedCopy(*b, ie24RGB));
            else if (b->PixelFormat() == ie24RGB && b->HasAlphaChannel()) {
                // Flattening changes the pixels, so it is done on a copy. Transparent parts are
                // blended with white, since no alpha channel is written.
                auto copy = std::make_unique<TIEBitmap>();
                copy->Assign(b);
                IEFlattenAlphaOnColor(*copy, 0xFFFFFF, 0);
                own(std::move(copy));
            }
        }
        // JPEG cannot hold one-bit pixels, so such a page changes to LZW; any other JPEG page is
        // forced to three samples of 8 bits. This comes before the fax rule below, which looks at
        // the compression again.
        if (p.TIFF_Compression == 7) {
            if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1) {
                p.TIFF_Compression = 5;
            } else {
                p.BitsPerSample = 8;
                p.SamplesPerPixel = 3;
            }
        }
        // The codes 1 to 4 are the fax methods, which know just black and white, so they overrule
        // the requested depth.
        if (p.TIFF_Compression >= 1 && p.TIFF_Compression <= 4) {
            p.BitsPerSample = 1;
            p.SamplesPerPixel = 1;
        }
        if (p.TIFF_PhotometInterpret == 3 && p.BitsPerSample == 1 && p.SamplesPerPixel == 1)
            p.TIFF_PhotometInterpret = 1;
        // Brings the bitmap in line with the depth now settled. For one bit, an image of two
        // colours is turned into a mask if possible, otherwise converted. A one-bit bitmap asked
        // for at another depth goes to 24 bits, from which the steps below can proceed.
        if (b) {
            if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1) {
                if (b->PixelFormat() != ie1g) {
                    TRGB dark{}, light{};
                    std::unique_ptr<TIEBitmap> mask = ExtractTwoColorMask(*b, dark, light);
                    own(mask ? std::move(mask) : ConvertedCopy(*b, ie1g));
                }
            } else if (b->PixelFormat() == ie1g) {
                own(ConvertedCopy(*b, ie24RGB));
            }
        }
        int quantizerColours = 256;
        if ((p.SamplesPerPixel == 1 || p.SamplesPerPixel == 2) &&
            ((p.BitsPerSample >= 2 && p.BitsPerSample <= 8) || p.BitsPerSample == 16)) {
            // At 2, 3 and 5 to 7 bits the quantizer still gets 256 colours; PrepareRow scales the
            // grey indices down to the depth.
            quantizerColours = p.BitsPerSample == 4 ? 16 : 256;
            // One-sample pages keep LZW, PackBits or deflate; other methods fall back to no
            // compression.
            if (p.TIFF_Compression != 5 && p.TIFF_Compression != 8 && p.TIFF_Compression != 9 &&
                p.TIFF_Compression != 10)
                p.TIFF_Compression = 0;
            if (b) {
                // A palette of more colours than the depth holds is reduced from 24 bits.
                if (b->PixelFormat() == ie8p && b->GetPaletteLength() > quantizerColours &&
                    !b->IsGrayscale())
                    own(ConvertedCopy(*b, ie24RGB));
                // Built from the bitmap as it is now and used row by row later. The conversions
                // after this are skipped or do not apply once a quantizer exists, so its source is
                // not replaced.
                quantizer = std::make_unique<TIEQuantizer>(*b, palette.data(), quantizerColours,
                                                           quantizerColours, 0, 0);
                // The image content decides between grey and palette, whatever was asked for. A
                // coloured page at 2 bits, for example, becomes an 8-bit palette page, as palettes
                // are written with 4 or 8 bits.
                if (quantizer->IsGrey()) {
                    p.TIFF_PhotometInterpret = 1;
                } else {
                    p.TIFF_PhotometInterpret = 3;
                    if (p.BitsPerSample != 4)
                        p.BitsPerSample = 8;
                }
            }
        }
        // One-sample images that no quantizer maps are written in 24 bits.
        if (b && !quantizer &&
            (b->PixelFormat() == ie8p || b->PixelFormat() == ie8g || b->PixelFormat() == ie16g))
            own(ConvertedCopy(*b, ie24RGB));
        if (p.TIFF_PhotometInterpret == 3 && p.SamplesPerPixel > 1)
            p.TIFF_PhotometInterpret = 2;
        const auto rgb48 = [&] {
            if (b && b->PixelFormat() == ieRGB48) {
                p.SamplesPerPixel = 3;
                p.BitsPerSample = 16;
                p.TIFF_PhotometInterpret = 2;
            }
        };
        rgb48();
        // More than 8 bits are possible with a single sample or from a 48-bit bitmap; other
        // requests are cut to 8-bit RGB. The 48-bit case is cut here as well and set right by the
        // second rgb48 call.
        if (p.BitsPerSample > 8 && p.SamplesPerPixel > 1) {
            p.SamplesPerPixel = 3;
            p.BitsPerSample = 8;
            if (p.TIFF_PhotometInterpret != 5)
                p.TIFF_PhotometInterpret = 2;
        }
        if ((p.TIFF_PhotometInterpret == 0 || p.TIFF_PhotometInterpret == 1) &&
            p.BitsPerSample == 8 && p.SamplesPerPixel == 3)
            p.TIFF_PhotometInterpret = 2;
        if (p.TIFF_PhotometInterpret == 2 && p.SamplesPerPixel == 1 && p.BitsPerSample == 1)
            p.TIFF_PhotometInterpret = 1;
        // YCbCr pixels come from the JPEG codec alone; PrepareRow has no such layout, so with
        // other methods the page is RGB.
        if (p.TIFF_PhotometInterpret == 6 && p.TIFF_Compression != 7)
            p.TIFF_PhotometInterpret = 2;
        if (p.TIFF_PhotometInterpret == 2 && p.SamplesPerPixel > 3)
            p.SamplesPerPixel = 3;
        // Needed again because the rules above have just reduced 16 bits to 8, while the rows of a
        // 48-bit bitmap are copied at full depth.
        rgb48();
        int kind = 2;
        // Photometric 0 and 1 are both treated as grey with black at 0, and tag 262 is later
        // written from kind, so a grey page asked for as 0 comes out as 1 with matching pixels.
        switch (p.TIFF_PhotometInterpret) {
        case 0:
        case 1:
            kind = 1;
            break;
        case 3:
            kind = 3;
            break;
        case 7:
            kind = 7;
            break;
        default:
            kind = 2;
        }
        // A 24-bit image leaves the grey and palette kinds only through the quantizer.
        if ((kind == 1 || kind == 3) && !quantizer && b && b->PixelFormat() == ie24RGB)
            kind = 2;

        // -- Compression code and predictor --
        TStripContext c;
        c.Bitmap = b;
        c.FillOrder = p.TIFF_FillOrder == 2 ? 2 : 1;
        c.Quantizer = quantizer.get();
        c.QuantizerColours = quantizerColours;
        c.JpegQuality = std::clamp(p.TIFF_JPEGQuality, 1, 100);
        const bool bilevel = b && b->PixelFormat() == ie1g;
        // The parameter has its own numbering, translated here to tag values: 2 and 3 both become
        // 3, 8 becomes PackBits (32773), and 9 and 10 become deflate. The fax values need a
        // one-bit bitmap and otherwise turn into 1, uncompressed.
        switch (p.TIFF_Compression) {
        case 1:
            c.Compression = bilevel ? 2 : 1;
            break;
        case 2:
        case 3:
            c.Compression = bilevel ? 3 : 1;
            break;
        case 4:
            c.Compression = bilevel ? 4 : 1;
            break;
        case 5:
            // An encoder supplied by the caller goes before the built-in one.
            c.Lzw = p.TIFF_LZWCompFunc ? p.TIFF_LZWCompFunc : TiffLzwEncoder;
            c.Compression = c.Lzw ? 5 : 1;
            break;
        case 7:
            c.Compression = 7;
            switch (p.TIFF_JPEGColorSpace) {
            case 1:
                kind = 1;
                c.JpegColorSpace = jcGrayLevel;
                break;
            case 2:
                kind = 6;
                c.JpegColorSpace = jcYCbCr;
                break;
            default:
                // The JPEG codec writes no CMYK: those pages go as RGB.
                kind = 2;
                c.JpegColorSpace = jcRGB;
            }
            break;
        case 8:
            c.Compression = 32773;
            break;
        case 9:
        case 10:
            // Both values stand for the same zlib data. 24-bit RGB and CIELab pages get 8, which
            // also brings the predictor and another default level below; the rest get 32946.
            c.Compression =
                b && b->PixelFormat() == ie24RGB && p.BitsPerSample == 8 && (kind == 2 || kind == 7)
                    ? 8
                    : 32946;
            break;
        default:
            c.Compression = 1;
        }
        if (c.Compression == 7 && !(b && (b->PixelFormat() == ie24RGB)))
            c.Compression = 1;
        // The conditions match the one branch of PrepareRow that applies the differencing. If the
        // two disagreed, tag 317 would promise a predictor the data lacks and readers would show
        // wrong colours.
        if ((c.Compression == 5 || c.Compression == 8) && p.BitsPerSample == 8 &&
            p.SamplesPerPixel == 3 && (kind == 2 || kind == 7) && b && b->PixelFormat() == ie24RGB)
            c.Predictor = 2;
        switch (p.TIFF_ZIPCompression) {
        case 0:
            c.ZipLevel = 1;
            break;
        case 2:
            c.ZipLevel = 9;
            break;
        default:
            c.ZipLevel = c.Compression == 8 ? 5 : Z_DEFAULT_COMPRESSION;
        }
        c.Kind = kind;
        c.Bits = 8;
        c.Samples = 3;
        // Depth and samples are taken from the bitmap that will be written, not from the request,
        // as RowBytesOf and the tags depend on them. The request counts just for grey and palette
        // pages.
        if (b) {
            switch (b->PixelFormat()) {
            case ie1g:
                c.Bits = 1;
                c.Samples = 1;
                break;
            case ieRGB48:
                c.Bits = 16;
                c.Samples = 3;
                break;
            default:
                if (kind == 1 || kind == 3) {
                    c.Bits = p.BitsPerSample;
                    c.Samples = 1;
                }
            }
        }

        // -- Stream set-up --
        int64_t base = 0;
        TInsertPoint at;
        if (insertMode) {
            if (!FindInsertPoint(stream, p.TIFF_ImageIndex, at)) {
                progress.SetAborting();
                return 0;
            }
            // The new page goes behind the existing data whatever its index; its place among the
            // pages is set by the links alone.
            pages = at.pageCount + 1;
            stream.Seek(0, soEnd);
        } else {
            // Taking the current position as the origin lets a TIFF follow other data in the
            // stream. The eight bytes keep room for the header, which is filled in when the
            // directory's offset is known.
            base = stream.Position();
            const uint8_t reserve[8] = {};
            IEStreamWriteChecked(stream, failed, reserve, 8);
        }
        TDirWriter d(stream, base, failed);

        // -- Directory entries --
        if (p.EXIF_HasEXIFData) {
            AddExif(d, p);
        } else {
            d.AddAscii(270, p.TIFF_ImageDescription);
            d.AddRational(282, p.DpiX);
            d.AddRational(283, p.DpiY);
            d.AddShort(296, 2);
            // Orientation 1 is what readers assume without the tag, so it is left out.
            if (p.TIFF_Orientation >= 2 && p.TIFF_Orientation <= 8)
                d.AddShort(274, uint32_t(p.TIFF_Orientation));
        }
        if (b) {
            d.AddLong(256, uint32_t(b->Width()));
            d.AddLong(257, uint32_t(b->Height()));
            if (c.Samples == 3)
                d.AddShorts(258, {uint16_t(c.Bits), uint16_t(c.Bits), uint16_t(c.Bits)});
            else
                d.AddShort(258, uint32_t(c.Bits));
            d.AddShort(259, uint32_t(c.Compression));
            const bool fax = c.Compression >= 2 && c.Compression <= 4;
            // CIELab is 8 in the tag but 7 in the parameters. One-bit pages get 0, white is zero,
            // with the fax methods because PrepareRow has inverted their bits; otherwise the bits
            // are as in the bitmap and 1 is right.
            int photometric = kind == 7 ? 8 : kind;
            if (bilevel)
                photometric = fax ? 0 : 1;
            d.AddShort(262, uint32_t(photometric));
            d.AddAscii(269, p.TIFF_DocumentName);
            if (fax) {
                d.AddShort(266, uint32_t(c.FillOrder));
                d.AddShort(284, 1);
                d.AddShort(327, 0);
            }
            // The pixel data goes to the stream here, between the entries added before and after
            // it; that is harmless, since those are still in memory.
            WriteStrips(d, c, progress);
        }
        // After a failure the remaining fields are not worth writing, but the directory is still
        // finished below.
        if (!failed && b) {
            d.AddShort(277, uint32_t(c.Samples));
            if (c.Predictor == 2)
                d.AddShort(317, 2);
            d.AddAscii(285, p.TIFF_PageName);
            if (p.TIFF_XPos != 0)
                d.AddRational(286, p.TIFF_XPos);
            if (p.TIFF_YPos != 0)
                d.AddRational(287, p.TIFF_YPos);
            // The fax options only where the compression defines them: other readers take the
            // tags as unknown on other pages.
            if (c.Compression == 3)
                d.AddLong(292, 1);
            if (c.Compression == 4)
                d.AddLong(293, 0);
            if (c.Compression == 7 && kind == 6) {
                // Tells readers the chroma subsampling of the JPEG data: 2 by 2 below quality 90,
                // else none. Must follow the same test as in WriteStrips.
                const uint16_t sub = c.JpegQuality < 90 ? 2 : 1;
                d.AddShorts(530, {sub, sub});
            }
            d.AddLong(254, 0);
            if (p.TIFF_PageNumber > 1 || p.TIFF_PageCount > 1)
                d.AddShorts(297, {uint16_t(p.TIFF_PageNumber), uint16_t(p.TIFF_PageCount)});
            else
                d.AddShorts(297, {1, 1});
            if (p.IPTC_Info.Count() > 0) {
                // Padding with zeros makes the length a multiple of four: 10 bytes become 12 and
                // are counted as 3 LONGs. The bytes themselves are written in their own order.
                QByteArray iptc = p.IPTC_Info.SaveToBuffer(false);
                // Whole LONGs: the count covers every byte written.
                while (iptc.size() % 4)
                    iptc.append('\0');
                if (!iptc.isEmpty())
                    d.Add(33723, ttLong, uint32_t(iptc.size() / 4),
                          d.Block(iptc.constData(), iptc.size()));
            }
            if (!p.XMP_Info.isEmpty())
                d.AddBytes(700, ttByte, p.XMP_Info);
            if (p.ImagingAnnot) {
                const QByteArray annotations = p.ImagingAnnot->SaveToTag();
                if (!annotations.isEmpty())
                    d.AddBytes(32932, ttByte, annotations);
            }
            const bool oneBit = c.Bits == 1 && c.Samples == 1;
            // The profile goes with pixels still in its colours, also when colour management
            // is loaded but did not convert them.
            if (!oneBit && p.TIFF_PhotometInterpret != 5 && p.TIFF_PhotometInterpret != 7 &&
                p.InputICC && p.InputICC->IsValid() && !p.InputICC->Applied)
                d.AddBytes(34675, ttUndefined,
                           QByteArray(reinterpret_cast<const char*>(p.InputICC->RawData()),
                                      p.InputICC->RawSize()));
            if (kind == 3 && quantizer) {
                const int n = c.Bits == 4 ? 16 : 256;
                // The colour map is stored by channel: the reds, then the greens, then the blues.
                // With 256 colours the green of index 5 is at 261, and the map has 768 values. The
                // factor 257 widens 8 bits to 16, so 255 becomes 65535.
                std::vector<uint16_t> map(static_cast<size_t>(n) * 3);
                for (int i = 0; i < n; ++i) {
                    map[size_t(i)] = uint16_t(palette[size_t(i)].r * 257);
                    map[size_t(n + i)] = uint16_t(palette[size_t(i)].g * 257);
                    map[size_t(2 * n + i)] = uint16_t(palette[size_t(i)].b * 257);
                }
                d.AddShorts(320, map);
            }
        }

        // -- Finishing --
        const uint32_t next = insertMode ? at.pointer : 0;
        const uint32_t directory = d.Finish(next);
        // Writing the link moves the position back, so the end is kept and restored afterwards;
        // data the caller writes next then follows the TIFF.
        const int64_t end = stream.Position();
        uint8_t link[4];
        Put32(link, directory);
        if (insertMode) {
            // Overwrites the link found by FindInsertPoint. Until this write the existing chain is
            // unchanged, so an exception before it leaves the old pages readable.
            stream.SetPosition(at.pointerAt);
            IEStreamWriteChecked(stream, failed, link, 4);
        } else {
            const uint8_t header[4] = {'I', 'I', 42, 0};
            stream.SetPosition(base);
            IEStreamWriteChecked(stream, failed, header, 4);
            IEStreamWriteChecked(stream, failed, link, 4);
        }
        stream.SetPosition(end);
    } catch (const std::exception&) {
        // Exceptions do not leave this function; they show as the abort flag. For a new file the
        // reserved header may then still be zero.
        failed = true;
    }
    if (failed)
        progress.SetAborting();
    return pages;
}

// Writes a file of one page at the current position. The page count is dropped, so a failure can
// be seen just in the abort flag of progress.
void WriteTiffFormat(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress) {
    WriteTiffStream(stream, false, &bitmap, progress, params);
}

} // namespace orbipix
