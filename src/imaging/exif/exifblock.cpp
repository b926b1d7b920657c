/*
 * Converts between the EXIF fields of a parameter set and an APP1 block, reads them from a TIFF
 * structure in a stream, and searches streams for such a structure. Saving lets the TIFF writer
 * build the block in memory and then links a JPEG thumbnail in as a further directory. Both ways
 * of reading fill a temporary parameter set, pass it through IECopyExifParams and decode the
 * thumbnail separately into the destination's own bitmap. Reading from a TIFF expects the stream
 * to stand at the TIFF header, because offsets count from there. Exceptions from streams and
 * codecs end as false, -1 or an empty result.
 */
#include "imaging/exif/exifblock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ierotate.h"

namespace orbipix {

namespace {

// The most that one read of a search takes, 128 KB. IEFindTIFFHeader looks at a single block of
// this size, IEFindExifTIFF goes on block by block.
constexpr int64_t kSearchBlock = 131072;
// Thumbnails above this side are not taken from a block (the TIFF reader's own limit).
constexpr int32_t kMaxThumbnailSide = 400;

uint16_t Get16(const uint8_t* p, bool little) {
    return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}
// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t Get32(const uint8_t* p, bool little) {
    return little
               ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// Low byte first without a choice, to match AppendThumbnail, which reads its TIFF structure as
// little-endian. The bytes must already exist, as they are overwritten and not appended.
void Put16(QByteArray& b, qsizetype at, uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray& b, qsizetype at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Besides TIFF's own 42 two other values pass, so structures with those headers are found as well.
bool AcceptedMagic(uint16_t magic) {
    return magic == 42 || magic == 0x4F52 || magic == 0x5352;
}

// A TIFF header at p: byte order, accepted magic; gives the first-directory offset.
bool HeaderAt(const uint8_t* p, bool& little, uint32_t& first) {
    // Reads p[0] to p[7], so the caller must have eight bytes there. The offset is handed out
    // unchecked; callers compare it with the stream size.
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return false;
    if (!AcceptedMagic(Get16(p + 2, little)))
        return false;
    first = Get32(p + 4, little);
    return true;
}

// Restores a stream's position when it goes.
class TKeepPosition {
public:
    explicit TKeepPosition(TStream& s) : s_(s), at_(s.Position()) {}
    // An exception must not leave a destructor: during the unwinding of another one it would end
    // the program.
    ~TKeepPosition() {
        try {
            s_.SetPosition(at_);
        } catch (const std::exception&) {
            // A stream that cannot seek back fails its next read, which reports it.
        }
    }
    TKeepPosition(const TKeepPosition&) = delete;
    TKeepPosition& operator=(const TKeepPosition&) = delete;

private:
    TStream& s_;
    int64_t at_;
};

// Step 1 of the EXIF search: a header within 128 bytes of `from` whose first directory holds
// 1 to 8191 entries.
int64_t SearchNear(TStream& s, int64_t from, int64_t size) {
    for (int64_t at = from; at < from + 128 && at + 8 <= size; ++at) {
        uint8_t h[8];
        s.SetPosition(at);
        if (s.Read(h, 8) != 8)
            break;
        bool little = true;
        uint32_t first = 0;
        if (!HeaderAt(h, little, first) || int64_t(first) >= size)
            continue;
        // The directory offset taken as absolute, else relative to the candidate.
        for (const int64_t dir : {int64_t(first), at + int64_t(first)}) {
            // With a candidate at 12 and an offset of 8, the entry count is looked for at 8 and
            // then at 20. One plausible count is enough.
            uint8_t c[2];
            if (dir + 2 > size)
                continue;
            s.SetPosition(dir);
            if (s.Read(c, 2) != 2)
                continue;
            const uint16_t n = Get16(c, little);
            if (n >= 1 && n <= 8191)
                return at;
        }
    }
    return -1;
}

// Works on a copy, so the caller's bitmap keeps its format and is not turned along with the stored
// thumbnail.
std::unique_ptr<TIEBitmap> ThumbnailCopy(TIEBitmap& thumbnail) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(&thumbnail);
    copy->RemoveAlphaChannel();
    if (copy->PixelFormat() != ie24RGB)
        copy->ConvertToPixelFormat(ie24RGB);
    return copy;
}

// The orientation that turns an upright image back into one stored with `orientation`.
int32_t InverseOrientation(int32_t orientation) {
    // 6 and 8 are quarter turns in opposite directions and undo each other. The other orientations
    // are half turns or mirrorings, each its own inverse.
    if (orientation == 6)
        return 8;
    if (orientation == 8)
        return 6;
    return orientation;
}

// Appends the thumbnail as a JPEG in a second directory of the TIFF structure in `tiff`.
void AppendThumbnail(QByteArray& tiff, TIEBitmap& thumbnail, int32_t orientation) {
    std::unique_ptr<TIEBitmap> image = ThumbnailCopy(thumbnail);
    // IELoadExifFromAPP1 turns a thumbnail upright after reading it, so the opposite turn is made
    // before storing. Orientation 1 needs none.
    if (orientation >= 2 && orientation <= 8)
        IEApplyExifOrientation(*image, InverseOrientation(orientation));
    TMemoryStream jpeg;
    TIOParamsVals jp;
    jp.JPEG_Quality = 80;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteJpegStream(jpeg, *image, jp, progress);
    if (abort || jpeg.Size() == 0)
        return;
    // h points into tiff and is used only before the first append, which may move the data. The
    // checks up to there leave the block unchanged when they fail.
    const auto* h = reinterpret_cast<const uint8_t*>(tiff.constData());
    const uint32_t main = Get32(h + 4, true);
    if (int64_t(main) + 2 > tiff.size())
        return;
    const uint16_t entries = Get16(h + main, true);
    // The offset of the next directory stands behind the entries: with the directory at 8 and ten
    // entries it is at 8 + 2 + 120 = 130.
    const int64_t link = int64_t(main) + 2 + 12 * int64_t(entries);
    if (link + 4 > tiff.size())
        return;
    // TIFF offsets are even by rule, so a filler byte is added where needed: a block of 1001 bytes
    // puts the JPEG at 1002.
    if (tiff.size() & 1)
        tiff.append('\0');
    const auto jpegAt = uint32_t(tiff.size());
    tiff.append(reinterpret_cast<const char*>(jpeg.Memory()), qsizetype(jpeg.Size()));
    if (tiff.size() & 1)
        tiff.append('\0');
    // Resolutions 72/1.
    const auto rationalAt = uint32_t(tiff.size());
    tiff.append(16, '\0');
    Put32(tiff, rationalAt, 72);
    Put32(tiff, rationalAt + 4, 1);
    Put32(tiff, rationalAt + 8, 72);
    Put32(tiff, rationalAt + 12, 1);
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Entries must stand in ascending tag order. 259 with 6 marks JPEG compression, 296 with 2
    // means inches, 513 and 514 give the JPEG's place and length. Little-endian order puts a SHORT
    // in the first bytes of its value field, as TIFF wants.
    const E ifd[] = {
        {259, ttShort, 1, 6},
        {282, ttRational, 1, rationalAt},
        {283, ttRational, 1, rationalAt + 8},
        {296, ttShort, 1, 2},
        {513, ttLong, 1, jpegAt},
        {514, ttLong, 1, uint32_t(jpeg.Size())},
    };
    const auto dirAt = uint32_t(tiff.size());
    // Six entries make 2 + 72 + 4 = 78 bytes. The last four stay zero, which ends the chain of
    // directories.
    tiff.append(qsizetype(2 + 12 * std::size(ifd) + 4), '\0');
    Put16(tiff, dirAt, uint32_t(std::size(ifd)));
    qsizetype p = dirAt + 2;
    for (const E& e : ifd) {
        Put16(tiff, p, e.tag);
        Put16(tiff, p + 2, e.type);
        Put32(tiff, p + 4, e.count);
        Put32(tiff, p + 8, e.value);
        p += 12;
    }
    // Linked last, when the new directory is complete; whatever the first directory pointed to
    // next is replaced.
    Put32(tiff, qsizetype(link), dirAt);
}

// The thumbnail of directory `index` of the TIFF structure at `base`: pixels the TIFF reader
// decodes, or the JPEG that the directory's JPEGInterchangeFormat fields point at.
bool ReadThumbnail(TStream& s, int64_t base, int32_t index, TIEBitmap& thumbnail) {
    // Two attempts, each setting the stream position itself. The bitmap is emptied before both, so
    // remains of an earlier image or of a failed first attempt do not count as a thumbnail.
    thumbnail.FreeImage(true);
    {
        TIOParamsVals temp;
        temp.SetImageIndex(index);
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        int32_t pages = 0;
        s.SetPosition(base);
        const TTiffFailure f =
            ReadTiffStream(&thumbnail, s, pages, &temp, progress, false, true, true, true);
        if (f == tfNone && !abort && !thumbnail.IsEmpty())
            return true;
    }
    thumbnail.FreeImage(true);
    TTIFFDirectory dir;
    dir.Stream = &s;
    dir.Base = base;
    s.SetPosition(base);
    uint32_t first = 0;
    if (!TiffReadHeader(s, dir.LittleEndian, first) || first == 0)
        return false;
    int32_t count = 0;
    if (!TiffReadDirectory(index, first, dir, count))
        return false;
    const int64_t at = TiffGetTagInteger(dir, 513, 0, 0);
    const int64_t length = TiffGetTagInteger(dir, 514, 0, 0);
    // Missing tags come back as 0 and are refused here. The range and the limit of 8 MB are
    // checked before memory is taken for a length that the data itself names.
    if (at <= 0 || length <= 0 || base + at + length > s.Size() || length > (int64_t(8) << 20))
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    s.SetPosition(base + at);
    if (s.Read(bytes.data(), length) != length)
        return false;
    TMemoryStream jpeg(std::move(bytes));
    TIOParamsVals jp;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    // The header first: a thumbnail beyond the limit is not decoded.
    if (!ReadJpegStream(jpeg, nullptr, thumbnail, jp, progress, true, false, false, false, true,
                        true) ||
        jp.Width > kMaxThumbnailSide || jp.Height > kMaxThumbnailSide)
        return false;
    jpeg.SetPosition(0);
    if (!ReadJpegStream(jpeg, nullptr, thumbnail, jp, progress, false, false, false, false, true,
                        true) ||
        abort) {
        thumbnail.FreeImage(true);
        return false;
    }
    return !thumbnail.IsEmpty();
}

// An existing bitmap is emptied, not replaced, so other holders of the shared pointer see the same
// object. The reference stays good only while params keeps this bitmap.
TIEBitmap& EnsureThumbnail(TIOParamsVals& params) {
    if (!params.EXIF_Bitmap)
        params.EXIF_Bitmap = std::make_shared<TIEBitmap>();
    params.EXIF_Bitmap->FreeImage(true);
    return *params.EXIF_Bitmap;
}

} // namespace

// What copying does to each reset group of the field table: the EXIF group (E) is copied.
#define ORBIPIX_EXIFCOPY_R(name)
// Groups R, K and M expand to nothing: those fields of the destination keep their values.
#define ORBIPIX_EXIFCOPY_K(name)
#define ORBIPIX_EXIFCOPY_M(name)
#define ORBIPIX_EXIFCOPY_E(name) dest.name = source.name;
// The group letter of each table row is pasted into the macro name, so a new field is copied or
// left by its letter alone, without a change here.
#define ORBIPIX_EXIFCOPY_FIELD(type, name, def, reset, stream, text, label)                        \
    ORBIPIX_EXIFCOPY_##reset(name)
#define ORBIPIX_EXIFCOPY_NOTHING(form, label)

void IECopyExifParams(TIOParamsVals& source, TIOParamsVals& dest) {
    try {
        if (&source == &dest)
            return;
        // The destination keeps its own bitmap, whatever the table copies. Callers hold a
        // reference to it from EnsureThumbnail, which must outlast this call.
        const std::shared_ptr<TIEBitmap> thumbnail = dest.EXIF_Bitmap;
        ORBIPIX_IO_PARAMS(ORBIPIX_EXIFCOPY_FIELD, ORBIPIX_EXIFCOPY_NOTHING)
        dest.EXIF_Bitmap = thumbnail;
        // The description is taken from the TIFF field of the source; a caller that has it only in
        // the EXIF field must copy it over first.
        dest.EXIF_ImageDescription = source.TIFF_ImageDescription;
        dest.SetExifOrientation(source.EXIF_Orientation);
        // The setters keep the DPI in step; the real value stays exact.
        const double x = source.EXIF_XResolution, y = source.EXIF_YResolution;
        dest.SetDpiXFloat(x);
        dest.SetDpiYFloat(y);
        dest.EXIF_XResolution = x;
        dest.EXIF_YResolution = y;
        dest.EXIF_MakerNote.Assign(source.EXIF_MakerNote);
    } catch (const std::exception&) {
        // The fields copied so far stay; the destination holds no field half-copied.
    }
}

#undef ORBIPIX_EXIFCOPY_R
#undef ORBIPIX_EXIFCOPY_K
#undef ORBIPIX_EXIFCOPY_M
#undef ORBIPIX_EXIFCOPY_E
#undef ORBIPIX_EXIFCOPY_FIELD
#undef ORBIPIX_EXIFCOPY_NOTHING

QByteArray IESaveExifToAPP1(TIOParamsVals& params, bool withThumbnail) {
    try {
        TMemoryStream tiff;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        // The flag is raised for the writer and goes back to the caller's value once the write has
        // returned.
        const bool hadExif = params.EXIF_HasEXIFData;
        params.EXIF_HasEXIFData = true;
        WriteTiffStream(tiff, false, nullptr, progress, params);
        params.EXIF_HasEXIFData = hadExif;
        if (abort)
            return {};
        QByteArray block(reinterpret_cast<const char*>(tiff.Memory()), qsizetype(tiff.Size()));
        if (withThumbnail && params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty())
            AppendThumbnail(block, *params.EXIF_Bitmap, params.EXIF_Orientation);
        // The explicit length keeps the two zero bytes, at which a plain string would end. The
        // result has neither marker nor segment length, the form that IELoadExifFromAPP1 takes.
        return QByteArray("Exif\0\0", 6) + block;
    } catch (const std::exception&) {
        return {};
    }
}

bool IELoadExifFromAPP1(const void* data, int64_t size, TIOParamsVals& params) {
    // The data must start at the identifier, after marker and length. Five of its six bytes are
    // compared, all six are skipped, and at least one more must follow.
    if (data == nullptr || size <= 6 || std::memcmp(data, "Exif\0", 5) != 0)
        return false;
    try {
        const auto* bytes = static_cast<const uint8_t*>(data) + 6;
        TIOParamsVals temp;
        if (!ReadExifBlock(bytes, size - 6, temp))
            return false;
        // Comes after the block has been read, so a block that cannot be read leaves the old
        // thumbnail and fields alone.
        TIEBitmap& thumbnail = EnsureThumbnail(params);
        temp.TIFF_ImageDescription = temp.EXIF_ImageDescription;
        IECopyExifParams(temp, params);
        params.EXIF_HasEXIFData = true;
        TMemoryStream stream(std::vector<uint8_t>(bytes, bytes + (size - 6)));
        // The bytes start at the TIFF header, hence base 0; index 1 is the second directory, where
        // AppendThumbnail puts its JPEG. A block without a thumbnail still loads.
        if (ReadThumbnail(stream, 0, 1, thumbnail))
            IEApplyExifOrientation(thumbnail, params.EXIF_Orientation);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Looks at one block from the current position on, and the result counts from that position: with
// the stream at 100 and a header at 112 it is 12. IEFindExifTIFF returns positions from the start
// of the stream instead.
int64_t IEFindTIFFHeader(TStream& stream) {
    try {
        TKeepPosition keep(stream);
        const int64_t size = stream.Size();
        // No bigger than what is left to read: a small stream is searched often.
        const int64_t block = std::clamp<int64_t>(size - stream.Position(), 1, kSearchBlock);
        std::vector<uint8_t> buffer(static_cast<size_t>(block));
        const int64_t got = stream.Read(buffer.data(), block);
        for (int64_t i = 0; i + 8 <= got; ++i) {
            bool little = true;
            uint32_t first = 0;
            if (HeaderAt(buffer.data() + i, little, first) && int64_t(first) < size)
                return i;
        }
    } catch (const std::exception&) {
        // A stream that cannot be searched has no TIFF header: -1 below.
    }
    return -1;
}

int64_t IEFindExifTIFF(TStream& stream) {
    try {
        TKeepPosition keep(stream);
        const int64_t start = stream.Position();
        const int64_t size = stream.Size();
        const int64_t near = SearchNear(stream, start, size);
        if (near >= 0)
            return near;
        // A header found behind an "Exif" signature is returned at once. A bare header is only
        // remembered, as a signature may still follow; the last one remembered wins.
        int64_t remembered = -1;
        // No bigger than what is left to read (with the 5 bytes of overlap below): a small stream
        // is searched often.
        const int64_t block = std::clamp<int64_t>(size - start + 5, 1, kSearchBlock);
        std::vector<uint8_t> buffer(static_cast<size_t>(block));
        int64_t pos = start;
        int64_t lastBlock = -1;
        while (pos < size) {
            // Blocks overlap by 5 bytes so that a signature across a boundary is seen.
            const int64_t blockStart = pos > 0 ? std::max<int64_t>(0, pos - 5) : 0;
            // A read of five bytes or fewer moves pos no further than the overlap, and without
            // this stop the same block could be read again and again.
            if (blockStart <= lastBlock)
                break;
            lastBlock = blockStart;
            stream.SetPosition(blockStart);
            const int64_t got = stream.Read(buffer.data(), block);
            if (got <= 0)
                break;
            // The last index of a full block is 131066. For a block read at 0 the next one starts
            // at 131067, so no place is looked at twice.
            for (int64_t i = 0; i < got && i <= kSearchBlock - 6; ++i) {
                const uint8_t* p = buffer.data() + i;
                if (i + 5 <= got && std::memcmp(p, "Exif\0", 5) == 0) {
                    const int64_t found = SearchNear(stream, blockStart + i, size);
                    if (found >= 0)
                        return found;
                } else if (i + 8 <= got) {
                    bool little = true;
                    uint32_t first = 0;
                    if (HeaderAt(p, little, first) && int64_t(first) < size) {
                        const int64_t found = SearchNear(stream, blockStart + i, size);
                        if (found >= 0)
                            remembered = found;
                    }
                }
            }
            pos = blockStart + got;
        }
        return remembered;
    } catch (const std::exception&) {
        return -1;
    }
}

bool IEReadExifFromTIFF(TStream& stream, TIOParamsVals& params, bool checkThumbnail) {
    try {
        TKeepPosition keep(stream);
        const int64_t base = stream.Position();
        TIOParamsVals temp;
        TIEBitmap& thumbnail = EnsureThumbnail(params);
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        int32_t pages = 0;
        TIEBitmap unused;
        ReadTiffStream(&unused, stream, pages, &temp, progress, true, true, true, false);
        IECopyExifParams(temp, params);
        params.EXIF_HasEXIFData = true;
        if (checkThumbnail) {
            // The first directory is tried before the second. An image of nothing but zeros counts
            // as no thumbnail, and if both attempts fail the bitmap is left empty.
            if (!ReadThumbnail(stream, base, 0, thumbnail) || thumbnail.IsAllZero())
                if (!ReadThumbnail(stream, base, 1, thumbnail) || thumbnail.IsAllZero())
                    thumbnail.FreeImage(true);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IEReadExifDates(TStream& stream, TIOParamsVals& params) {
    try {
        TKeepPosition keep(stream);
        int32_t pages = 0;
        ReadTiffDateTimeTags(stream, pages, &params);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A constant answer; nothing is asked of the system.
bool IEIsWin2000OrLater() {
    return true;
}

double IEStrToFloatDef(const QString& text, double defaultValue) {
    bool ok = false;
    const QString t = text.trimmed();
    double v = t.toDouble(&ok);
    if (ok)
        return v;
    QString swapped = t;
    const qsizetype comma = swapped.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        swapped[comma] = QLatin1Char('.');
    } else {
        const qsizetype dot = swapped.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            swapped[dot] = QLatin1Char(',');
    }
    v = swapped.toDouble(&ok);
    return ok ? v : defaultValue;
}

} // namespace orbipix
