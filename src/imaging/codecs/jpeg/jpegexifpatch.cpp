/*
 * Finds the EXIF block in a JPEG held in memory and reads or overwrites values inside it at their
 * stored offsets. The EXIF functions first call FindExif, which walks the segments to locate the
 * block, and then wrap the array and the found indices in a TTiff, which handles byte order and
 * directory lookup. Offsets inside the block count from the TIFF header, while FindExif's indices
 * count from the start of the file. The JFIF density function needs none of this, as its fields
 * lie at fixed positions.
 */
#include "imaging/codecs/jpeg/jpegexifpatch.h"

#include <cstring>

namespace orbipix {

namespace {

enum : uint16_t {
    kTagImageWidth = 256,
    kTagImageLength = 257,
    kTagOrientation = 274,
    kTagThumbOffset = 513,
    kTagThumbLength = 514,
    kTagExifIfd = 34665,
    kTagPixelX = 40962,
    kTagPixelY = 40963,
};
enum : uint16_t { kShort = 3, kLong = 4 };

// The cast matters where char is signed: 0xFF would otherwise compare as -1.
uint8_t At(const QByteArray& d, qsizetype i) {
    return uint8_t(d[i]);
}

// The first EXIF segment before the scan: the marker's index, the TIFF header's and the index
// just after the segment.
struct TExifBlock {
    qsizetype segment = -1, tiff = -1, end = -1;
    bool motorola = false;
};

// Indices in b are to be used only after a true result, since an unknown byte-order mark fails
// after they were set.
bool FindExif(const QByteArray& d, TExifBlock& b) {
    if (d.size() < 4 || At(d, 0) != 0xFF || At(d, 1) != 0xD8)
        return false;
    qsizetype p = 2;
    while (p + 4 <= d.size()) {
        if (At(d, p) != 0xFF)
            return false;
        const uint8_t marker = At(d, p + 1);
        // An 0xFF here is a fill byte, so the scan moves one byte and looks for the marker code
        // again.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        // Start of scan or end of image: no segments with a plain length can be expected to
        // follow.
        if (marker == 0xDA || marker == 0xD9)
            return false;
        // The length counts its own two bytes but not the marker. Bytes 01 20 give 288, so the
        // next marker is at p + 290.
        const qsizetype length = At(d, p + 2) * 256 + At(d, p + 3);
        if (length < 2 || p + 2 + length > d.size())
            return false;
        // The minimum covers the length field, the six-byte signature and the eight-byte TIFF
        // header, so FirstIfd can read without a check of its own.
        if (marker == 0xE1 && length >= 2 + 6 + 8 &&
            std::memcmp(d.constData() + p + 4, "Exif\0\0", 6) == 0) {
            b.segment = p;
            b.tiff = p + 10;
            b.end = p + 2 + length;
            const char* h = d.constData() + b.tiff;
            if (std::memcmp(h, "MM\0*", 4) == 0)
                b.motorola = true;
            else if (std::memcmp(h, "II*\0", 4) != 0)
                return false;
            return true;
        }
        p += 2 + length;
    }
    return false;
}

// The TIFF structure inside the block; offsets are relative to its header and checked.
class TTiff {
public:
    TTiff(QByteArray& data, const TExifBlock& b) : d_(data), b_(b) {}

    // The sums are 64-bit, so an offset and count read from 32-bit fields cannot wrap past the
    // test. The U and Put methods do not check; callers establish the range through this or Entry.
    bool In(int64_t offset, int64_t count) const {
        return offset >= 0 && count >= 0 && b_.tiff + offset + count <= b_.end;
    }
    uint16_t U16(int64_t o) const {
        const uint8_t a = At(d_, b_.tiff + o), c = At(d_, b_.tiff + o + 1);
        return b_.motorola ? uint16_t(a << 8 | c) : uint16_t(c << 8 | a);
    }
    uint32_t U32(int64_t o) const {
        const uint32_t hi = U16(o), lo = U16(o + 2);
        return b_.motorola ? hi << 16 | lo : lo << 16 | hi;
    }
    // The non-const data() detaches a shared QByteArray, so other holders of the same bytes keep
    // theirs.
    void Put16(int64_t o, uint16_t v) {
        char* p = d_.data() + b_.tiff + o;
        p[b_.motorola ? 0 : 1] = char(v >> 8);
        p[b_.motorola ? 1 : 0] = char(v & 0xFF);
    }
    void Put32(int64_t o, uint32_t v) {
        Put16(o + (b_.motorola ? 0 : 2), uint16_t(v >> 16));
        Put16(o + (b_.motorola ? 2 : 0), uint16_t(v & 0xFFFF));
    }

    // The entry of `tag` in the directory at `ifd`: its offset, or -1.
    int64_t Entry(int64_t ifd, uint16_t tag) const {
        if (!In(ifd, 2))
            return -1;
        const int64_t count = U16(ifd);
        if (!In(ifd + 2, 12 * count))
            return -1;
        for (int64_t e = 0; e < count; ++e)
            if (U16(ifd + 2 + 12 * e) == tag)
                return ifd + 2 + 12 * e;
        return -1;
    }
    int64_t FirstIfd() const { return U32(4); }
    // The link to the next directory is the four bytes after the last entry; 0 means there is
    // none.
    int64_t NextIfd(int64_t ifd) const {
        if (!In(ifd, 2))
            return 0;
        const int64_t after = ifd + 2 + 12 * int64_t(U16(ifd));
        return In(after, 4) ? U32(after) : 0;
    }
    int64_t SubIfd(int64_t ifd, uint16_t tag) const {
        const int64_t e = Entry(ifd, tag);
        return e >= 0 && U32(e + 4) == 1 ? U32(e + 8) : 0;
    }

    // Writes a one-value SHORT or LONG entry; false for another type or a value a SHORT cannot
    // hold.
    bool PutInteger(int64_t entry, uint32_t value) {
        if (entry < 0 || U32(entry + 4) != 1)
            return false;
        const uint16_t type = U16(entry + 2);
        // A SHORT occupies the first two bytes of the value field in either byte order, so the
        // other two stay untouched.
        if (type == kShort && value <= 0xFFFF) {
            Put16(entry + 8, uint16_t(value));
            return true;
        }
        if (type == kLong) {
            Put32(entry + 8, value);
            return true;
        }
        return false;
    }

private:
    // The block's bounds are a copy and do not follow a resize of the array, so this object must
    // not be used after one.
    QByteArray& d_;
    TExifBlock b_;
};

} // namespace

uint16_t ExifOrientationOfJpeg(const QByteArray& jpeg) {
    TExifBlock b;
    QByteArray copy = jpeg; // shares the bytes: nothing is written
    if (!FindExif(copy, b))
        return 0;
    const TTiff t(copy, b);
    const int64_t e = t.Entry(t.FirstIfd(), kTagOrientation);
    if (e < 0 || t.U16(e + 2) != kShort || t.U32(e + 4) != 1)
        return 0;
    return t.U16(e + 8);
}

bool SetExifImageSizeInJpeg(QByteArray& jpeg, uint32_t width, uint32_t height) {
    TExifBlock b;
    if (!FindExif(jpeg, b))
        return false;
    TTiff t(jpeg, b);
    const int64_t ifd0 = t.FirstIfd();
    bool any = t.PutInteger(t.Entry(ifd0, kTagImageWidth), width);
    // The call stands left of the || so that it runs even when an earlier value was already
    // rewritten.
    any = t.PutInteger(t.Entry(ifd0, kTagImageLength), height) || any;
    if (const int64_t exif = t.SubIfd(ifd0, kTagExifIfd); exif > 0) {
        any = t.PutInteger(t.Entry(exif, kTagPixelX), width) || any;
        any = t.PutInteger(t.Entry(exif, kTagPixelY), height) || any;
    }
    return any;
}

bool SetJfifDensityInJpeg(QByteArray& jpeg, uint16_t dpiX, uint16_t dpiY) {
    // SOI, then the APP0 segment holding "JFIF\0", the version (2 bytes), the units and the two
    // densities: a "JFIF" inside another segment is not the header.
    const qsizetype units = 13;
    // 16 is the length of a JFIF segment without thumbnail pixels; with the SOI and the marker
    // that makes 20 bytes, enough for the writes below.
    if (jpeg.size() < 20 || At(jpeg, 0) != 0xFF || At(jpeg, 1) != 0xD8 || At(jpeg, 2) != 0xFF ||
        At(jpeg, 3) != 0xE0 || At(jpeg, 4) * 256 + At(jpeg, 5) < 16 ||
        std::memcmp(jpeg.constData() + 6, "JFIF\0", 5) != 0)
        return false;
    // Unit 1 means dots per inch. A density of 300 is stored as 01 2C.
    jpeg[units] = char(1);
    jpeg[units + 1] = char(dpiX >> 8);
    jpeg[units + 2] = char(dpiX & 0xFF);
    jpeg[units + 3] = char(dpiY >> 8);
    jpeg[units + 4] = char(dpiY & 0xFF);
    return true;
}

bool TransformExifThumbnailInJpeg(
    QByteArray& jpeg, const std::function<bool(const QByteArray&, QByteArray&)>& transform) {
    TExifBlock b;
    if (!FindExif(jpeg, b))
        return false;
    TTiff t(jpeg, b);
    const int64_t ifd1 = t.NextIfd(t.FirstIfd());
    if (ifd1 <= 0)
        return false;
    const int64_t offsetEntry = t.Entry(ifd1, kTagThumbOffset),
                  lengthEntry = t.Entry(ifd1, kTagThumbLength);
    // The length must be a single LONG because Put32 later overwrites it in place.
    if (offsetEntry < 0 || lengthEntry < 0 || t.U16(lengthEntry + 2) != kLong ||
        t.U32(lengthEntry + 4) != 1)
        return false;
    const int64_t start = t.U32(offsetEntry + 8), length = t.U32(lengthEntry + 8);
    if (length <= 0 || !t.In(start, length))
        return false;
    const qsizetype at = b.tiff + qsizetype(start);
    QByteArray turned;
    // The transform gets a copy of the bytes, so its failure leaves the file as it was.
    if (!transform(jpeg.mid(at, qsizetype(length)), turned) || turned.isEmpty())
        return false;
    // The start offset stays valid and nothing moves: 4800 bytes replacing 5000 leave 200 zeros
    // behind them.
    if (turned.size() <= length) {
        std::memcpy(jpeg.data() + at, turned.constData(), size_t(turned.size()));
        std::memset(jpeg.data() + at + turned.size(), 0, size_t(length - turned.size()));
        t.Put32(lengthEntry + 8, uint32_t(turned.size()));
        return true;
    }
    // A longer thumbnail fits only where it ends the block, and the segment may not outgrow its
    // 16-bit length.
    const qsizetype newSegmentLength = (at + turned.size()) - (b.segment + 2);
    if (at + length != b.end || newSegmentLength > 0xFFFF)
        return false;
    // Both length fields are written before the replace, which shifts everything after the block.
    t.Put32(lengthEntry + 8, uint32_t(turned.size()));
    jpeg[b.segment + 2] = char(newSegmentLength >> 8);
    jpeg[b.segment + 3] = char(newSegmentLength & 0xFF);
    jpeg.replace(at, qsizetype(length), turned);
    return true;
}

} // namespace orbipix
