/*
 * Turns a JPEG or TIFF file into EXIF tag lists, a text dump and the positions of values that can
 * be patched. ProcessFile resets the reader under a lock, picks a format by file extension and
 * hands the stream to ReadJpegSections or ReadTiffHeader. Both fill section slots, create a
 * TImageInfo with its own copy of the block, set the byte order and start the walk, in which
 * WalkDirectory and ProcessEntry call each other for nested directories. Positions are 1-based
 * indexes into that block, so the two base values, 9 for JPEG and -7 for TIFF, map file offsets
 * onto it. Each entry's bytes become text through the tag table row, its code list and its
 * formatter. The thumbnail directory is walked separately by ProcessThumbnail, after the main walk
 * has recorded where it starts.
 */
#include "imaging/exif/dexif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <QFileInfo>

#include "common/systemhelpers.h"
#include "common/tntfilestream.h"
#include "imaging/exif/dexif_tables.h"
#include "imaging/exif/exiftexts.h"

namespace orbipix {

namespace {

// A read outside the block: abandons the entry or directory being read.
struct EExifRange : std::exception {
    // Deriving from std::exception lets the general handlers in ReadJpegSections and ProcessFile
    // catch a range fault that no inner handler took.
    const char* what() const noexcept override { return "EXIF value outside the block"; }
};

// Whole reads of files are serialised, as the callers of the file reader expect.
std::mutex& FileLock() {
    // A function-local static is constructed on first use, and the language makes that
    // thread-safe. The mutex is not recursive, so code holding it must not call ProcessFile.
    static std::mutex lock;
    return lock;
}

// A hostile block can chain pointers from directory to directory; the walk goes no deeper
// than real files nest (IFD0, EXIF, interoperability) with room to spare, and walks a bounded
// number of directories per block so that overlapping tables cannot make it quadratic.
constexpr int kMaxDirectoryDepth = 8;
// Compared with the size of Visited, which no walk clears, so directories of the main walk and of
// a later thumbnail walk on the same object share this budget.
constexpr int kMaxDirectories = 32;

// Ties go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
// Values out of range are clamped before the cast, because converting them would be undefined
// behaviour. NaN and both infinities give 0 and are not clamped.
int32_t RoundToInt32(double v) {
    if (!std::isfinite(v))
        return 0;
    v = std::nearbyint(v);
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Covers the EXIF byte, short and long types and their signed twins. Text (2), undefined bytes
// (7), rationals (5, 10) and floating types (11, 12) are left to branches of their own in the
// callers.
bool IsIntegerType(int32_t type) {
    return type == 1 || type == 3 || type == 4 || type == 6 || type == 8 || type == 9;
}

bool IsSignedType(int32_t type) {
    return type == 6 || type == 8 || type == 9 || type == 10;
}

// The value of an integer element of the given width, sign-extended for the signed types.
int64_t ElementValue(uint32_t u, int32_t size, int32_t type) {
    // The bytes FF FE of a two-byte element arrive as 65534. Type 3 keeps that number, while type
    // 8 goes through int16_t and becomes -2.
    if (!IsSignedType(type))
        return int64_t(u);
    switch (size) {
    case 1:
        return int8_t(uint8_t(u));
    case 2:
        return int16_t(uint16_t(u));
    default:
        return int32_t(u);
    }
}

QByteArray Left(const QByteArray& s, int n) {
    return s.size() > n ? s.left(n) : s;
}

// Fills just the part of an entry that comes from the table. ValueType, Data, Raw, RawPos and Size
// keep their defaults until ProcessEntry sets them for a listed entry.
TTagEntry EntryFromRow(const TExifTableRow& row) {
    TTagEntry e;
    e.Tag = row.Tag;
    e.Name = QByteArray(row.Name);
    e.Desc = QByteArray(row.Desc);
    // Rows without a description are described by their name, split at its capitals.
    if (e.Desc.isEmpty())
        e.Desc = SplitAtCapitals(e.Name);
    e.Code = QByteArray(row.Code);
    e.FormatS = QByteArray(row.FormatS);
    e.Callback = row.Callback;
    return e;
}

// The numbers of a formatted value text, with a C-locale decimal point.
QByteArray FormatNumber(const char* format, double v) {
    // The format must consume exactly one double. An integer conversion such as %d would read the
    // argument as the wrong type.
    return QString::asprintf(format, v).toLatin1();
}

} // namespace

// ---- byte access ------------------------------------------------------------------------

uint8_t tEndInd::Byte(int64_t i) const {
    // The index is signed and 1-based, so zero, negative and too large positions all fail this one
    // test. The wider reads go through here, and so need no check of their own.
    if (i < 1 || i > Data.size())
        throw EExifRange();
    return uint8_t(Data[qsizetype(i - 1)]);
}

uint16_t tEndInd::Get16u(int64_t i) const {
    const uint16_t a = Byte(i), b = Byte(i + 1);
    // The bytes 01 2C read as 300 in Motorola order and as 11265 in Intel order.
    return MotorolaOrder ? uint16_t(a << 8 | b) : uint16_t(b << 8 | a);
}

uint32_t tEndInd::Get32u(int64_t i) const {
    // Each half already comes back in the block's byte order, so what remains is to choose which
    // half is the high one.
    const uint32_t a = Get16u(i), b = Get16u(i + 2);
    return MotorolaOrder ? (a << 16 | b) : (b << 16 | a);
}

int32_t ExifTypeSize(int32_t type) {
    static const int32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // A size of 0 marks a type that cannot be read. FormatValue divides by the size, so it has to
    // test for 0 first, and ProcessEntry skips such entries.
    return type >= 0 && type <= 12 ? sizes[type] : 0;
}

// ---- tables ------------------------------------------------------------------------------

TTagEntry FetchExifTag(uint16_t tag, int32_t kind) {
    // GPS directories number their tags independently of the others, so the same number can mean
    // something else there. The directory kind therefore chooses the table before the number is
    // compared.
    if (kind == kExifGpsDir) {
        for (const TExifTableRow& row : kGpsTagRows)
            if (row.Tag == tag)
                return EntryFromRow(row);
    } else {
        // The last row is left out of the search because it is the fallback for both tables,
        // returned below when no row matches. Rows added to the table must go before it.
        for (int i = 0; i < kExifTagRowCount - 1; ++i)
            if (kExifTagRows[i].Tag == tag)
                return EntryFromRow(kExifTagRows[i]);
    }
    return EntryFromRow(kExifTagRows[kExifTagRowCount - 1]);
}

QByteArray SplitAtCapitals(const QByteArray& name) {
    QByteArray out;
    auto isCap = [](char c) { return c >= 'A' && c <= 'Z'; };
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A break goes before a capital that follows a non-capital, so runs of capitals stay
        // together: ISOSpeedRatings becomes "ISOSpeed Ratings".
        if (i > 0 && isCap(name[i]) && !isCap(name[i - 1]))
            out += ' ';
        out += name[i];
    }
    return out;
}

// ---- value texts -------------------------------------------------------------------------

QByteArray DecodeCodeList(const QByteArray& list, const QByteArray& value) {
    // The commas around key and list pin the match to a whole code. In the list "11:B,1:A" the
    // value 1 looks for ",1:" and finds A, where a bare "1:" would match inside "11:". The comma
    // added at the end also guarantees that the last item has an end to find.
    const QByteArray key = ',' + value.trimmed() + ':';
    const QByteArray hay = ',' + list + ',';
    const qsizetype at = hay.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    const qsizetype end = hay.indexOf(',', from);
    return hay.mid(from, end - from);
}

double RationalTextToFloat(const QByteArray& text) {
    // GPS parts come from splitting at commas and still carry a leading blank. It must go before
    // the search below, or it would be taken for the gap between a whole number and its fraction.
    QByteArray t = text.trimmed();
    double whole = 0;
    bool hasWhole = false;
    const qsizetype blank = t.indexOf(' ');
    if (blank >= 0) {
        bool ok = false;
        whole = t.left(blank).toDouble(&ok);
        if (!ok)
            return 0;
        // The mixed form "1 1/2" gives whole 1, n 1 and d 2, hence (1 * 2 + 1) / 2 = 1.5.
        hasWhole = true;
        t = t.mid(blank + 1).trimmed();
    }
    // A text without a slash gives 0, even a plain number such as "5". Unreadable parts and a zero
    // denominator do too, so callers cannot tell a failure from a real zero.
    const qsizetype slash = t.indexOf('/');
    if (slash < 0)
        return 0;
    bool okN = false, okD = false;
    const double n = t.left(slash).trimmed().toDouble(&okN);
    const double d = t.mid(slash + 1).trimmed().toDouble(&okD);
    if (!okN || !okD || d == 0)
        return 0;
    return hasWhole ? (whole * d + n) / d : n / d;
}

QByteArray FormatComponents(const QByteArray& text) {
    static const char* const names[7] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
    QByteArray out;
    // Counting starts at 1 because ProcessEntry puts a quote in front of values of type 7. The
    // bytes 1, 2, 3, 0 arrive as a quote, 1, 2, 3 and a closing quote, and give YCbCr; the closing
    // quote lies outside 1 to 6 and adds nothing.
    for (qsizetype i = 1; i <= 4 && i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 1 && c <= 6)
            out += names[c];
    }
    return out;
}

QByteArray FormatShutterSpeed(const QByteArray& text) {
    const double v = RationalTextToFloat(text);
    // The stored value is a base-2 exponent: "8/1" gives 2^-8 = 0.00390625, shown as "0.0039 sec
    // (1/256)". Times above half a second get no fraction, so "0/1" shows just "1.0000 sec".
    const double t = std::pow(2.0, -v);
    QByteArray out = FormatNumber("%4.4f sec", t);
    // A value beyond the counter's range gives no fraction rather than an overflow.
    if (t > 0 && t <= 0.5 && std::isfinite(1 / t) && 1 / t < 2147483647.0)
        out += QByteArray(" (1/") + QByteArray::number(RoundToInt32(1 / t)) + ')';
    return out;
}

QByteArray FormatFlash(const QByteArray& text) {
    // The number is a set of bit fields: bit 0 fired, bits 1-2 strobe return, bits 3-4 mode, bit 5
    // no flash function, bit 6 red-eye reduction. 95 is 64 + 31 and gives "On, strobe return, auto
    // mode, red-eye reduction". Text that is not a number counts as 0 and gives "Off".
    const int32_t n = text.trimmed().toInt();
    QByteArray out = (n & 1) ? "On" : "Off";
    switch ((n >> 1) & 3) {
    case 1:
        out += ", UNKNOWN";
        break;
    case 2:
        out += ", no strobe return";
        break;
    case 3:
        out += ", strobe return";
        break;
    }
    switch ((n >> 3) & 3) {
    case 1:
        out += ", forced";
        break;
    case 2:
        out += ", surpressed";
        break;
    case 3:
        out += ", auto mode";
        break;
    }
    if (n & 32)
        out += ", no flash function";
    if (n & 64)
        out += ", red-eye reduction";
    return out;
}

QByteArray FormatUserComment(const QByteArray& text) {
    return text.mid(8);
}

QByteArray FormatWideBytes(const QByteArray& text) {
    // The input is the joined byte list from FormatValue, two bytes per character with the low
    // byte first. "65, 0, 66, 0" gives "AB": fields 0 and 2 are used and the high bytes are
    // dropped. FormatValue stops at 128 elements, so such a list yields at most 64 characters.
    const QList<QByteArray> fields = text.split(',');
    const qsizetype commas = fields.size() - 1;
    QByteArray out;
    for (qsizetype i = 1; i <= commas; i += 2) {
        const int32_t v = fields[i - 1].trimmed().toInt();
        // A zero low byte is passed over rather than ending the text.
        if ((v & 0xFF) != 0)
            out += char(v & 0xFF);
    }
    return out;
}

QByteArray FormatGpsCoordinate(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() < 3)
        return {};
    double d = RationalTextToFloat(parts[0]);
    double m = RationalTextToFloat(parts[1]);
    double s = RationalTextToFloat(parts[2]);
    // Fractions are carried downwards, degrees first, so that a fraction of a degree can reach the
    // seconds. "51/1, 305/10, 0/1" has 30.5 minutes, which becomes 30 minutes and 30 seconds.
    if (d != std::trunc(d)) {
        m += (d - std::trunc(d)) * 60;
        d = std::trunc(d);
    }
    if (m != std::trunc(m)) {
        s += (m - std::trunc(m)) * 60;
        m = std::trunc(m);
    }
    if (!std::isfinite(d) || !std::isfinite(m) || !std::isfinite(s))
        return {};
    return FormatNumber("%.0f", d) + ' ' + FormatNumber("%02.0f", m) + "' " +
           FormatNumber("%.11f", s) + '"';
}

QByteArray FormatGpsTime(const QByteArray& text) {
    const QList<QByteArray> parts = text.split(',');
    if (parts.size() < 3)
        return {};
    // Each part is rounded to a whole number and written without leading zeros, so "9/1, 5/1,
    // 30/1" gives "9:5:30".
    return FormatNumber("%0.0f", RationalTextToFloat(parts[0])) + ':' +
           FormatNumber("%0.0f", RationalTextToFloat(parts[1])) + ':' +
           FormatNumber("%0.0f", RationalTextToFloat(parts[2]));
}

QByteArray PrintableText(const QByteArray& text) {
    QByteArray out = Left(text, 50);
    for (char& c : out)
        if (uint8_t(c) < 32)
            c = '.';
    return out;
}

// ---- TImageInfo --------------------------------------------------------------------------

TImageInfo::TImageInfo(TimgData* owner, int32_t buildMode) : Parent(owner), BuildMode(buildMode) {}

int TImageInfo::IndexOfTag(const QByteArray& name) const {
    // With duplicate names the entry read first wins. The list is filled in build mode 255 alone,
    // so in other modes every lookup by name misses.
    for (size_t i = 0; i < TagTable.size(); ++i)
        if (TagTable[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QByteArray TImageInfo::TagText(const QByteArray& name) const {
    const int i = IndexOfTag(name);
    return i < 0 ? QByteArray() : TagTable[size_t(i)].Data;
}

double TImageInfo::TagNumber(const QByteArray& name) const {
    const int i = IndexOfTag(name);
    // Computed from the raw bytes, not the display text, since a code list or formatter may have
    // turned the number into words. Of a value with several elements the first one counts.
    return i < 0 ? 0.0 : ValueAsNumber(TagTable[size_t(i)].Raw, TagTable[size_t(i)].ValueType);
}

int32_t TagValueAsInteger(const TImageInfo* info, const QByteArray& name) {
    return info ? RoundToInt32(info->TagNumber(name)) : 0;
}

uint32_t TImageInfo::RawToInteger(const QByteArray& raw) const {
    uint32_t v = 0;
    for (qsizetype k = 0; k < raw.size(); ++k) {
        // The loop starts with the most significant byte: first in Motorola order, last in Intel
        // order. Intel bytes 2C 01 give 1, then 1 * 256 + 44 = 300. The accumulator holds 32 bits,
        // so callers pass at most four bytes; empty input gives 0.
        const qsizetype i = MotorolaOrder ? k : raw.size() - 1 - k;
        v = v * 256 + uint8_t(raw[i]);
    }
    return v;
}

double TImageInfo::ValueAsNumber(const QByteArray& raw, int32_t type) const {
    const int32_t size = ExifTypeSize(type);
    // A value cut off by the end of the block may hold less than one element and then counts as 0.
    // Text and undefined bytes also end at 0, having no branch below.
    if (size == 0 || raw.size() < size)
        return 0;
    if (IsIntegerType(type))
        return double(ElementValue(RawToInteger(raw.left(size)), size, type));
    if (type == 5 || type == 10) {
        const uint32_t n = RawToInteger(raw.left(4)), d = RawToInteger(raw.mid(4, 4));
        if (d == 0)
            return 0;
        if (type == 10)
            return double(int32_t(n)) / double(int32_t(d));
        return double(n) / double(d);
    }
    if (type == 11) {
        const uint32_t u = RawToInteger(raw.left(4));
        float f;
        // Copies the bit pattern into the float; a plain conversion would turn the integer's value
        // into a float instead.
        std::memcpy(&f, &u, 4);
        return double(f);
    }
    if (type == 12) {
        // RawToInteger yields 32 bits, so a double is put together from two halves. In Intel order
        // the high half is the last four bytes.
        const uint64_t hi = RawToInteger(MotorolaOrder ? raw.left(4) : raw.mid(4, 4));
        const uint64_t lo = RawToInteger(MotorolaOrder ? raw.mid(4, 4) : raw.left(4));
        const uint64_t u = hi << 32 | lo;
        double f;
        std::memcpy(&f, &u, 8);
        return f;
    }
    return 0;
}

QByteArray TImageInfo::FormatValue(const QByteArray& raw, int32_t type, const QByteArray& code,
                                   const QByteArray& format) const {
    const int32_t size = ExifTypeSize(type);
    if (size == 0)
        return "0";
    // The division drops an incomplete last element: 7 bytes of type 3 give 3 elements. The limit
    // of 128 keeps long tables from producing huge texts.
    const qsizetype count = std::min<qsizetype>(raw.size() / size, 128);
    QByteArray joined;
    for (qsizetype k = 0; k < count; ++k) {
        const QByteArray el = raw.mid(k * size, size);
        QByteArray text;
        if (IsIntegerType(type)) {
            text = QByteArray::number(qlonglong(ElementValue(RawToInteger(el), size, type)));
            if (!code.isEmpty())
                text = DecodeCodeList(code, text);
        } else if (type == 5 || type == 10) {
            const uint32_t n = RawToInteger(el.left(4)), d = RawToInteger(el.mid(4, 4));
            if (type == 10)
                text = QByteArray::number(int32_t(n)) + '/' + QByteArray::number(int32_t(d));
            else
                text = QByteArray::number(n) + '/' + QByteArray::number(d);
        } else {
            text = "-9999.99";
        }
        if (k > 0)
            joined += ", ";
        joined += text;
    }
    if (format.isEmpty())
        return joined;
    // The format texts are the tables' own constants, never data from the file.
    if (format.contains("%s")) {
        QByteArray out = format;
        return out.replace("%s", joined);
    }
    // A numeric format shows the first element only, since ValueAsNumber reads no further; the
    // joined list is not used here.
    return FormatNumber(format.constData(), ValueAsNumber(raw, type));
}

double TImageInfo::GetDateTime() const {
    int64_t pos = 0;
    // The order states the preference: the time of taking, then the general date, then the
    // digitizing time. The first recorded position is used, with no retry on the next if its text
    // cannot be parsed.
    for (int64_t p : {DateTimeOriginalPos, DateTimePos, DateTimeDigitizedPos})
        if (p > 0) {
            pos = p;
            break;
        }
    if (pos <= 0 || pos > Data.size())
        return 0;
    // An EXIF date such as "2001:02:03 04:05:06" is 19 characters long. It is read from the block
    // and not from the tag list, so this works in every build mode.
    return ParseExifDateTime(Data.mid(qsizetype(pos - 1), 19));
}

void TImageInfo::ProcessThumbnail() {
    // ThumbStart is set by the main walk, so this must run after it. Calling it again lists the
    // entries again, because a walk started from outside is not checked against Visited.
    if (ThumbStart <= 0)
        return;
    try {
        // ThumbStart is an offset from the byte-order mark, which sits at index 9 of a JPEG
        // segment.
        ProcessDirectory(ThumbStart + 9, 9, ThumbLength - 12, kExifThumbDir, "Thumbnail");
    } catch (const EExifRange&) {
        // A thumbnail directory outside the block has no entries to list.
    }
}

void TImageInfo::ProcessDirectory(int64_t start, int64_t base, int64_t length, int32_t kind,
                                  const QByteArray& prefix) {
    Q_UNUSED(prefix);
    // Walks started here begin at depth 0; nested ones go through walkSub, which applies the
    // limits.
    WalkDirectory(start, base, length, kind, 0);
}

void TImageInfo::WalkDirectory(int64_t start, int64_t base, int64_t length, int32_t kind,
                               int depth) {
    // Recorded before any entry is read, so that a directory pointing back to itself or to one
    // above it is recognised.
    Visited.append(QStringLiteral("[%1:%2]").arg(base).arg(start));
    // This read is outside the per-entry handler: a start beyond the block abandons the directory
    // and is caught by whoever started the walk.
    const int64_t count = Get16u(start);
    const int64_t tableEnd = start + 2 + 12 * count; // index just after the entry table
    // With start 17 and two entries tableEnd is 43, so the last table byte is 42 and must exist. A
    // table that does not fit is dropped as a whole, with none of its entries read.
    if (tableEnd - 1 > Data.size()) {
        if (Parent)
            Parent->ErrStr = "Illegally sized directory";
        return;
    }
    // The four bytes after the table link to the next directory, which in a JPEG's EXIF block
    // describes the thumbnail. The link is taken before the entries, so sub-directories, which are
    // also walked as main ones, cannot replace a link found here.
    if (kind == kExifMainDir && ThumbStart == 0 && !TiffFmt && tableEnd + 3 <= Data.size()) {
        ThumbStart = Get32u(tableEnd);
        ThumbLength = base + length - ThumbStart;
    }
    for (int64_t e = 0; e < count; ++e) {
        try {
            ProcessEntry(start + 2 + 12 * e, base, length, kind, depth);
        } catch (const EExifRange&) {
            // A broken entry is skipped; the others are read.
        }
    }
}

void TImageInfo::ProcessEntry(int64_t p, int64_t base, int64_t length, int32_t kind, int depth) {
    const uint16_t tag = Get16u(p);
    const uint16_t type = Get16u(p + 2);
    const uint32_t count = Get32u(p + 4);
    // The product is formed in 64 bits: eight bytes times the largest count would overflow 32
    // bits.
    const int64_t size = int64_t(ExifTypeSize(type)) * int64_t(count);
    if (size == 0)
        return;
    // Values of up to four bytes sit in the entry itself; longer ones are reached through an
    // offset. In a JPEG a rational at offset 200 lies at index 209.
    const int64_t valuePos = size <= 4 ? p + 8 : base + int64_t(Get32u(p + 8));
    // Stays empty when the value lies outside the block, and is cut short when it runs past the
    // end. The positions below are recorded either way, so whoever writes through them must check
    // the range.
    QByteArray raw;
    if (valuePos >= 1 && valuePos <= Data.size())
        raw = Data.mid(qsizetype(valuePos - 1),
                       qsizetype(std::min<int64_t>(size, Data.size() - valuePos + 1)));

    // These positions serve in-place patching. If several directories hold the same tag, the entry
    // read last sets the position.
    switch (tag) {
    case 282:
        XResolutionPos = valuePos;
        break;
    case 283:
        YResolutionPos = valuePos;
        break;
    case 296:
        ResolutionUnitPos = valuePos;
        break;
    case 274:
        OrientationPos = valuePos;
        break;
    default:
        break;
    }

    TTagEntry entry = FetchExifTag(tag, kind);
    QByteArray text;
    if (type == 2) {
        text = raw;
        // One closing zero is removed; zeros further inside stay and show as dots unless the row
        // has a formatter.
        if (text.endsWith('\0'))
            text.chop(1);
    } else if (type == 7) {
        // Undefined bytes are shown up to the first zero and put in quotes. Formatters for such
        // tags must allow for the leading quote.
        const qsizetype zero = raw.indexOf('\0');
        text = '"' + (zero < 0 ? raw : raw.left(zero)) + '"';
    } else {
        text = FormatValue(raw, type, entry.Code, entry.FormatS);
    }
    // A formatter's result is used whole, while other texts are cut to 50 bytes with control
    // characters replaced.
    if (entry.Tag != 0 && entry.Callback)
        text = entry.Callback(text);
    else
        text = PrintableText(text);
    // The user comment starts with an eight-byte character code that may contain zeros, as in
    // "ASCII" padded to eight. The text above would have been cut there, so it is taken from the
    // raw bytes again.
    if (tag == 37510) {
        text = raw.mid(8).trimmed();
        Comments = text;
        CommentPosn = valuePos;
        CommentSize = size - 9;
    }
    if (BuildMode == 2 || BuildMode == 255) {
        QByteArray& dump = kind == kExifThumbDir ? ThumbTrace : TraceStr;
        dump += "\r\n" + entry.Desc + " = " + text;
    }

    auto walkSub = [&](int32_t subKind) {
        if (depth >= kMaxDirectoryDepth || Visited.size() >= kMaxDirectories)
            return;
        // The pointer is read at the value's position, so an entry listing several sub-directories
        // has just its first one followed. Offsets inside a sub-directory count from the same
        // base, which is why base is passed on unchanged.
        const int64_t subStart = base + int64_t(Get32u(valuePos));
        if (Visited.contains(QStringLiteral("[%1:%2]").arg(base).arg(subStart)))
            return;
        try {
            // Faults are caught in the lambda, so a broken sub-directory does not stop the
            // handling of the pointer entry itself, which is still listed below.
            WalkDirectory(subStart, base, length, subKind, depth + 1);
        } catch (const EExifRange&) {
            // A broken sub-directory is skipped.
        }
    };
    switch (tag) {
    case 256:
    case 40962:
        // The element type is kept with the position, since the field may be a short or a long and
        // a rewrite has to match its width.
        WidthType = type;
        WidthPos = p + 8;
        Width = RoundToInt32(ValueAsNumber(raw, type));
        break;
    case 257:
    case 40963:
        HeightType = type;
        HeightPos = p + 8;
        Height = RoundToInt32(ValueAsNumber(raw, type));
        break;
    case 259:
        // Compression of the main picture is ignored; the field describes the thumbnail.
        if (kind == kExifThumbDir)
            ThumbCompression = RoundToInt32(ValueAsNumber(raw, type));
        break;
    case 271:
        CameraMake = Left(text, 32);
        break;
    case 272:
        CameraModel = Left(text, 40);
        break;
    case 306:
        DateTimePos = valuePos;
        DateTime = Left(text, 20);
        break;
    case 36867:
        DateTimeOriginalPos = valuePos;
        // Shares DateTime with tag 306, and the one read later stays. The separate positions let
        // GetDateTime apply its own preference.
        DateTime = Left(text, 20);
        break;
    case 36868:
        DateTimeDigitizedPos = valuePos;
        break;
    case 36864:
        // Taken from the raw bytes, because the text of an undefined value would carry quotes.
        ExifVersion = Left(raw, 6);
        break;
    case 37385:
        FlashSetting = RoundToInt32(ValueAsNumber(raw, type));
        break;
    case 330:
    case 34665:
    case 40965:
        walkSub(kExifMainDir);
        break;
    case 34853:
        walkSub(kExifGpsDir);
        break;
    case 37500:
        MakerNote = raw;
        MakerOffset = valuePos;
        break;
    default:
        break;
    }

    // Entries whose table row has tag number 0 appear in the dump but not in the lists. The entry
    // is moved into the list, so it must not be used after this block.
    if (BuildMode == 255 && entry.Tag != 0) {
        entry.ValueType = type;
        entry.Data = text;
        entry.Raw = raw;
        // The length of the bytes actually held, which is less than the declared size when the
        // value was cut short.
        entry.Size = raw.size();
        entry.RawPos = valuePos;
        (kind == kExifThumbDir ? ThumbTable : TagTable).push_back(std::move(entry));
    }
}

// ---- TimgData ----------------------------------------------------------------------------

TimgData::TimgData(int32_t buildMode) : BuildMode(buildMode) {
    Reset();
}

TimgData::~TimgData() = default;

// The bytes in Sections are not cleared; the slot numbers and SectionCount going to 0 mark them as
// stale. ReadIccSwitch and BuildMode are settings and survive.
void TimgData::Reset() {
    SectionCount = 0;
    ExifStreamPos = -1;
    ExifSegment = App1Second = App1Third = App10Segment = 0;
    IccChunks.clear();
    IptcSegment = CommentSegment = JfifSegment = 0;
    FileName.clear();
    FileDateTime = 0;
    FileSize = 0;
    ErrStr.clear();
    ExifObj.reset();
    MotorolaOrder = false;
    Data.clear();
}

bool TimgData::HasMetadata() const {
    // JFIF, ICC and APP10 segments do not count, so a JPEG holding just those reports no metadata.
    return ExifSegment > 0 || IptcSegment > 0 || CommentSegment > 0;
}

bool TimgData::HasThumbnail() const {
    // Judged from the link and length found by the main walk; the thumbnail's own bytes are not
    // looked at.
    return ExifSegment > 0 && ExifObj && ExifObj->ThumbStart > 21 && ExifObj->ThumbLength > 256;
}

const tSection* TimgData::Section(int32_t slot) const {
    // Slot 0 means "none" and gives null, so an unset slot number can be passed in directly and
    // the result tested.
    return slot >= 1 && slot <= 20 ? &Sections[slot - 1] : nullptr;
}

bool TimgData::ProcessFile(const QString& name) {
    try {
        // Taken before Reset and held to the end, so it covers the file's attributes as well as
        // its contents.
        std::lock_guard<std::mutex> guard(FileLock());
        Reset();
        const QFileInfo info(name);
        if (!info.exists() || info.isDir())
            return false;
        FileName = name;
        FileDateTime = GetFileModifiedTime(name);
        FileSize = info.size();
        // Set in advance, so that an unsupported extension or a failed header check leaves a
        // message without setting one itself.
        ErrStr = "Not an EXIF file";
        const QString ext = info.suffix().toLower();
        try {
            bool read = false;
            if (ext == u"jpg" || ext == u"jpeg" || ext == u"jpe" || ext == u"jfif" ||
                ext == u"tmp") {
                auto file = TTntFileStream::CreateRetryRead(name);
                read = ReadJpegSections(*file);
            } else if (ext == u"tif" || ext == u"tiff" || ext == u"nef") {
                TiffMode = true;
                auto file = TTntFileStream::CreateRetryRead(name);
                read = ReadTiffHeader(*file);
                TiffMode = false;
            } else {
                return false;
            }
            if (read)
                ErrStr = "<none>";
        } catch (const std::exception&) {
            // An exception skips the reset after the TIFF read, so the flag is cleared here as
            // well.
            TiffMode = false;
            ErrStr = "Illegal Exif construction";
        }
        // The result depends on what was kept, not on whether the read finished: segments found
        // before a fault still count.
        return HasMetadata();
    } catch (const std::exception&) {
        return false;
    }
}

bool TimgData::ReadJpegSections(TStream& stream) {
    uint8_t soi[2];
    if (stream.Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    SectionCount = 0;
    IccChunks.clear();
    while (SectionCount < 20) {
        uint8_t marker = 0xFF;
        // JPEG allows any number of FF fill bytes before a marker, so the first other byte is the
        // marker code.
        do {
            if (stream.Read(&marker, 1) != 1)
                return HasMetadata(); // the stream ended before the scan
        } while (marker == 0xFF);
        ++SectionCount;
        uint8_t len[2];
        if (stream.Read(len, 2) != 2)
            return HasMetadata();
        const int32_t size = len[0] * 256 + len[1];
        // The position just behind the length bytes of the first APP1, where its content begins.
        // It is noted before the content is known to be EXIF.
        if (marker == 0xE1 && ExifStreamPos == -1)
            ExifStreamPos = stream.Position();
        const int32_t slot = SectionCount;
        tSection& s = Sections[slot - 1];
        s.Marker = marker;
        s.Size = size;
        // Keeping the two length bytes in front fixes the indexes used elsewhere: "Exif" starts at
        // index 3 and the byte-order mark is at index 9.
        s.Bytes = QByteArray(reinterpret_cast<const char*>(len), 2);
        if (size < 2)
            continue; // a length that cannot hold itself: nothing to read, nothing to keep
        QByteArray body(size - 2, '\0');
        const int64_t got = stream.Read(body.data(), body.size());
        // A truncated segment keeps the bytes that arrived but gets no slot number, since the
        // switch is skipped.
        if (got != body.size()) {
            s.Bytes += body.left(qsizetype(std::max<int64_t>(got, 0)));
            continue;
        }
        s.Bytes += body;
        // Stops early on pictures that carry no metadata near the start. ICC chunks give their
        // slot back and do not count towards the five.
        if (SectionCount == 5 && !HasMetadata())
            return false;
        switch (marker) {
        case 0xD9:
        // Compressed picture data follows the scan header and has no segment lengths, so reading
        // must stop here.
        case 0xDA:
            return HasMetadata();
        case 0xE0:
            JfifSegment = slot;
            break;
        case 0xE1:
            // The slot number is set before parsing and stays set if parsing fails, so the segment
            // itself is still kept.
            if (SectionCount <= 5 && ExifSegment == 0) {
                ExifSegment = slot;
                ExifObj = std::make_unique<TImageInfo>(this, BuildMode);
                Data = s.Bytes;
                ExifObj->Data = s.Bytes;
                try {
                    ParseExifSegment();
                } catch (const std::exception&) {
                    // What was read before the fault stays.
                }
            } else if (App1Second == 0) {
                App1Second = slot;
            } else if (App1Third == 0) {
                App1Third = slot;
            } else {
                // Gives the slot back, so the next segment overwrites this one.
                --SectionCount;
            }
            break;
        case 0xE2:
            if (ReadIccSwitch && s.Bytes.mid(2, 11) == "ICC_PROFILE" && IccChunks.size() < 255)
                IccChunks.push_back(s);
            --SectionCount;
            break;
        case 0xEA:
            App10Segment = slot;
            break;
        case 0xED:
            // The first IPTC segment is kept, whereas for comments, JFIF and APP10 the last one
            // wins.
            if (IptcSegment == 0)
                IptcSegment = slot;
            break;
        case 0xFE:
            CommentSegment = slot;
            break;
        default:
            break;
        }
    }
    return HasMetadata();
}

void TimgData::ParseExifSegment() {
    if (!ExifObj)
        ExifObj = std::make_unique<TImageInfo>(this, BuildMode);
    // Needs ExifSegment to be at least 1, as it is used as an index straight away.
    const tSection& s = Sections[ExifSegment - 1];
    if (s.Bytes.mid(2, 4) != "Exif") {
        ErrStr = "Incorrect Exif header";
        return;
    }
    const QByteArray order = s.Bytes.mid(8, 2);
    if (order == "II")
        MotorolaOrder = false;
    else if (order == "MM")
        MotorolaOrder = true;
    else {
        ErrStr = "Invalid Exif alignment marker";
        return;
    }
    ExifObj->TraceStr.clear();
    ExifObj->Data = s.Bytes;
    // Must come before the read of the directory offset, which depends on the byte order.
    ExifObj->MotorolaOrder = MotorolaOrder;
    const uint32_t offset = ExifObj->Get32u(13);
    // The usual offset 8 leads to index 17, right behind the eight-byte header; an offset of 0 is
    // treated the same way.
    ExifObj->ProcessDirectory(offset == 0 ? 17 : int64_t(offset) + 9, 9, s.Size - 6, kExifMainDir,
                              {});
}

bool TimgData::ReadTiffHeader(TStream& stream) {
    char head[2];
    if (stream.Read(head, 2) != 2)
        return false;
    const QByteArray order(head, 2);
    if (order != "II" && order != "MM")
        return false;
    // Together with the byte-order mark this passes over the eight-byte TIFF header, so index 1 of
    // the buffer is file offset 8.
    char skip[6];
    if (stream.Read(skip, 6) != 6)
        return false;
    // At most 256,000 bytes, and no more than the stream still holds.
    const int64_t left = stream.Size() - stream.Position();
    QByteArray buffer(qsizetype(std::clamp<int64_t>(left, 0, 256000)), '\0');
    const int64_t got = stream.Read(buffer.data(), buffer.size());
    // Cuts the zero padding left by a short read; a failed read leaves an empty buffer.
    buffer.truncate(qsizetype(std::max<int64_t>(got, 0)));
    Sections[0].Bytes = buffer;
    Sections[0].Marker = 0;
    Sections[0].Size = int32_t(buffer.size());
    SectionCount = 1;
    // The buffer poses as section 1, so HasMetadata and the slot lookups work as they do for a
    // JPEG.
    ExifSegment = 1;
    ExifObj = std::make_unique<TImageInfo>(this, BuildMode);
    // Stops the walk from taking the link to the next directory as a thumbnail, since in a TIFF it
    // may be another page.
    ExifObj->TiffFmt = true;
    ExifObj->TraceStr.clear();
    MotorolaOrder = order == "MM";
    Data = buffer;
    ExifObj->Data = buffer;
    ExifObj->MotorolaOrder = MotorolaOrder;
    // With base -7 file offset 8 becomes index 1 and offset 300 becomes index 293. A range fault
    // in the first directory passes through to ProcessFile.
    ExifObj->ProcessDirectory(1, -7, 256000, kExifMainDir, {});
    return true;
}

} // namespace orbipix
