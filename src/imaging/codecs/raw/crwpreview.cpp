/*
 * Finds the JPEGs and descriptive records in a heap file and hands them on as a picture or as EXIF
 * parameters. The entry points that take a stream copy it whole into memory, and a heap walk over
 * those borrowed bytes passes each record's place to a visitor. One visitor keeps the largest
 * JPEG, another gathers text, image size, settings and the smallest JPEG. The walk must be opened
 * successfully before it is started, because opening sets the byte order and the root offset that
 * the walk relies on.
 */
#include "imaging/codecs/raw/crwpreview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <QByteArray>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

// Camera files nest a few heaps deep; a deeper or looping walk comes from a damaged file.
constexpr int kMaxHeapDepth = 8;
// Heap files are camera files of tens of megabytes.
constexpr int64_t kMaxCrwBytes = int64_t{1} << 30;

// Kinds are compared after the tag's two top bits are masked off, so these lists hold 14-bit
// values.
constexpr uint16_t kJpegKinds[] = {0x2007, 0x2008};
constexpr uint16_t kSubHeapKinds[] = {0x2800, 0x2807, 0x3000, 0x3002,
                                      0x3003, 0x3004, 0x300A, 0x300B};

// The offset counts from the start of the file's bytes, not from the enclosing heap. A record left
// at its zero defaults means that no JPEG was found.
struct TJpegRecord {
    int64_t offset = 0;
    int64_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The records of a heap file, walked depth first; sub-heaps are entered, every other record is
// handed to the visitor with where its data lie.
class THeapWalk {
public:
    // The bytes are borrowed: they outlive the walk.
    THeapWalk(const uint8_t* data, int64_t size) : d_(data), size_(size) {}

    bool Open() {
        // The header fields read here end at byte 14: the order mark at 0, the root offset at 2
        // and the eight signature bytes at 6.
        if (size_ < 14)
            return false;
        const bool ii = d_[0] == 'I' && d_[1] == 'I';
        // Must be set before the root offset is read, since U32 picks its byte order by it.
        big_ = d_[0] == 'M' && d_[1] == 'M';
        if (!ii && !big_ && std::memcmp(d_ + 6, "HEAPCCDR", 8) != 0)
            return false;
        root_ = U32(2);
        // A root inside the file keeps the length that WalkRoot passes on above zero.
        return int64_t(root_) < size_;
    }

    template <class Visit>
    void WalkRoot(Visit&& visit) {
        // Forgetting the heaps of an earlier walk lets the same object be walked again.
        visited_.clear();
        Walk(int64_t(root_), size_ - int64_t(root_), 0, visit);
    }

    bool BigEndian() const { return big_; }
    const uint8_t* Data() const { return d_; }
    // Neither reader checks bounds; the caller must know that the bytes at this offset exist.
    uint32_t U16(int64_t at) const {
        const uint8_t* p = d_ + at;
        return big_ ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(int64_t at) const {
        return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at));
    }

private:
    template <class Visit>
    void Walk(int64_t start, int64_t length, int depth, Visit& visit) {
        // Six bytes are the least a heap can hold: a two-byte count and the four-byte table offset
        // at its end. The visited set stops a heap that points back to itself, and the depth limit
        // stops long chains of differing ranges.
        if (depth > kMaxHeapDepth || length < 6 || !visited_.insert({start, length}).second)
            return;
        const int64_t end = start + length;
        // The heap's last four bytes give its table's place relative to the heap's start, so a
        // heap of 100 bytes at 26 has this field at 122.
        const int64_t table = start + int64_t(U32(end - 4));
        if (table < start || table + 2 > end - 4)
            return;
        const int64_t count = U16(table);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t entry = table + 2 + i * 10;
            // A count larger than the table can hold ends the walk of this heap, but the entries
            // already visited stand.
            if (entry + 10 > end - 4)
                return;
            const uint16_t tag = uint16_t(U16(entry));
            int64_t at = entry + 2;
            int64_t size = 8;
            // Small records keep their data in the entry's own size and offset fields.
            if ((tag & 0xC000) != 0x4000) {
                // Offsets are relative to the enclosing heap. Data must lie wholly inside it,
                // which also keeps each nested heap inside the file; a record that does not is
                // skipped and the next one is tried.
                size = U32(entry + 2);
                at = start + int64_t(U32(entry + 6));
                if (at < start || at > end || size > end - at)
                    continue;
            }
            // Tag 0x5810, for example, has storage bits 0x4000 and kind 0x1810, so its data are
            // the eight bytes after the tag.
            const uint16_t kind = tag & 0x3FFF;
            if (std::find(std::begin(kSubHeapKinds), std::end(kSubHeapKinds), kind) !=
                std::end(kSubHeapKinds))
                Walk(at, size, depth + 1, visit);
            else
                visit(kind, at, size);
        }
    }

    const uint8_t* d_;
    int64_t size_;
    bool big_ = false;
    uint32_t root_ = 0;
    std::set<std::pair<int64_t, int64_t>> visited_;
};

bool IsJpegKind(uint16_t kind) {
    return std::find(std::begin(kJpegKinds), std::end(kJpegKinds), kind) != std::end(kJpegKinds);
}

// The record's JPEG header: false when it holds no readable JPEG.
bool JpegRecord(const uint8_t* data, int64_t at, int64_t size, TJpegRecord& record) {
    // The copy limits the JPEG reader to this record's bytes, so it cannot run on into the next
    // record.
    TMemoryStream s(std::vector<uint8_t>(data + at, data + at + size));
    TIEBitmap none;
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    try {
        if (!ReadJpegStream(s, nullptr, none, params, progress, true, false, false, false, true,
                            false))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    record = {at, size, params.Width, params.Height};
    return true;
}

bool DecodeJpegAt(const uint8_t* data, const TJpegRecord& record, TIEBitmap& bitmap) {
    TMemoryStream s(
        std::vector<uint8_t>(data + record.offset, data + record.offset + record.length));
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    // Decoding goes into a separate bitmap, so a failure or an abort halfway leaves the caller's
    // picture unchanged.
    TIEBitmap out;
    try {
        if (!ReadJpegStream(s, nullptr, out, params, progress, false, false, false, false, true,
                            false) ||
            abort)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    bitmap.Assign(&out);
    return true;
}

// The largest JPEG of the heaps: one wins when it is larger both ways than the one before.
TJpegRecord LargestJpeg(THeapWalk& walk) {
    TJpegRecord largest;
    walk.WalkRoot([&](uint16_t kind, int64_t at, int64_t size) {
        TJpegRecord r;
        // The kind is tested first, so other records are not copied and parsed. After a 2000 x
        // 1500 JPEG, one of 3000 x 1400 does not win, because its height is smaller.
        if (IsJpegKind(kind) && JpegRecord(walk.Data(), at, size, r) && r.width > largest.width &&
            r.height > largest.height)
            largest = r;
    });
    return largest;
}

// A text record: its bytes up to a zero byte or its end.
QByteArray RecordText(const uint8_t* data, int64_t at, int64_t size) {
    const auto* p = data + at;
    // Without a zero byte the search gives null and the whole record is the text; an empty record
    // gives an empty text.
    const auto* zero = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(size)));
    return QByteArray(reinterpret_cast<const char*>(p),
                      zero ? qsizetype(zero - p) : qsizetype(size));
}

void WriteLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// An empty, oversized or short stream gives no bytes, which Open then refuses as too small.
std::vector<uint8_t> ReadAll(TStream& stream) {
    const int64_t size = stream.Size();
    if (size <= 0 || size > kMaxCrwBytes)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    stream.SetPosition(0);
    if (stream.Read(bytes.data(), size) != size)
        return {};
    return bytes;
}

} // namespace

bool FindCRWEmbeddedJpeg(TStream& stream, int64_t& offset, int64_t& length) {
    const std::vector<uint8_t> bytes = ReadAll(stream);
    THeapWalk walk(bytes.data(), int64_t(bytes.size()));
    if (!walk.Open())
        return false;
    const TJpegRecord largest = LargestJpeg(walk);
    // The offset is still 0 when no JPEG record was accepted.
    if (largest.offset <= 0)
        return false;
    offset = largest.offset;
    length = largest.length;
    return true;
}

bool LoadCRWEmbeddedJpeg(TIEBitmap& bitmap, TStream& stream) {
    try {
        // The walk and the record found only point into these bytes, so they must live until the
        // decode ends.
        const std::vector<uint8_t> bytes = ReadAll(stream);
        THeapWalk walk(bytes.data(), int64_t(bytes.size()));
        if (!walk.Open())
            return false;
        const TJpegRecord largest = LargestJpeg(walk);
        return largest.offset > 0 && DecodeJpegAt(bytes.data(), largest, bitmap);
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadCRWMetadata(const uint8_t* data, int64_t size, TIOParamsVals& params) {
    THeapWalk walk(data, size);
    if (!walk.Open())
        return false;
    struct TNoteRecord {
        uint16_t tag;
        int64_t at;
        int64_t size;
    };
    std::vector<TNoteRecord> notes;
    // Starting from huge sides lets the first ordinary JPEG win; a length still at 0 afterwards
    // means there was none.
    TJpegRecord smallest{0, 0, 2147483646, 2147483646};
    walk.WalkRoot([&](uint16_t kind, int64_t at, int64_t length) {
        switch (kind) {
        case 0x0805:
            params.EXIF_ImageDescription = RecordText(data, at, length);
            break;
        case 0x080A: {
            params.EXIF_Make = RecordText(data, at, length);
            // The record holds two texts in a row: "Canon", a zero byte, then the model gives a
            // make of 5 bytes and a model starting at 6. The minimum keeps the start inside the
            // record when no zero byte follows the make.
            const int64_t model = std::min(length, int64_t(params.EXIF_Make.size()) + 1);
            params.EXIF_Model = RecordText(data, at + model, length - model);
            break;
        }
        case 0x080B:
            params.EXIF_Software = RecordText(data, at, length);
            break;
        case 0x1810:
            if (length >= 8) {
                params.EXIF_ExifImageWidth = int32_t(walk.U32(at));
                params.EXIF_ExifImageHeight = int32_t(walk.U32(at + 4));
            }
            break;
        case 0x102D:
            // Clearing the lowest bit drops an odd last byte, since the values are read in pairs:
            // 7 bytes give 3 values.
            notes.push_back({1, at, length & ~int64_t{1}});
            break;
        case 0x102A:
            notes.push_back({4, at, length & ~int64_t{1}});
            break;
        default: {
            TJpegRecord r;
            if (IsJpegKind(kind) && JpegRecord(data, at, length, r) && r.width < smallest.width &&
                r.height < smallest.height)
                smallest = r;
        }
        }
    });

    if (!params.EXIF_Bitmap)
        params.EXIF_Bitmap = std::make_shared<TIEBitmap>();
    // Emptied first, so that an earlier thumbnail does not remain when there is no JPEG or it
    // fails to decode.
    params.EXIF_Bitmap->FreeImage(true);
    if (smallest.length > 0)
        DecodeJpegAt(data, smallest, *params.EXIF_Bitmap);

    // The maker note as one directory of 16-bit values, little-endian like every note we hold;
    // values of four bytes or less sit in the entry itself, as a directory reader expects.
    std::vector<uint8_t> ifd;
    WriteLE(ifd, uint32_t(notes.size()), 2);
    // Offsets count from the note's start. The directory takes 2 bytes plus 12 an entry, so with
    // two notes the data begin at 26; if the first holds 180 bytes, the second lies at 206.
    uint32_t dataAt = uint32_t(2 + 12 * notes.size());
    std::vector<uint8_t> blocks;
    for (const TNoteRecord& n : notes) {
        std::vector<uint8_t> values;
        // Reading in the file's order and writing low byte first turns big-endian settings into
        // little-endian ones.
        for (int64_t i = 0; i < n.size; i += 2)
            WriteLE(values, walk.U16(n.at + i), 2);
        WriteLE(ifd, n.tag, 2);
        // Type 3 is TIFF's 16-bit SHORT, so the count that follows is in values, not bytes.
        WriteLE(ifd, 3, 2);
        WriteLE(ifd, uint32_t(n.size / 2), 4);
        if (values.size() <= 4) {
            values.resize(4, 0);
            ifd.insert(ifd.end(), values.begin(), values.end());
        } else {
            WriteLE(ifd, dataAt + uint32_t(blocks.size()), 4);
            blocks.insert(blocks.end(), values.begin(), values.end());
        }
    }
    // The directory is now exactly as long as the first data offset assumed, so the blocks must
    // follow with nothing between.
    ifd.insert(ifd.end(), blocks.begin(), blocks.end());
    TMemoryStream& note = params.EXIF_MakerNote.IFDStream();
    // The old note is cleared before writing, and the entries are loaded only once the new bytes
    // are complete.
    note.Clear();
    note.Write(ifd.data(), int64_t(ifd.size()));
    params.EXIF_MakerNote.LoadEntries();
    return true;
}

bool ReadCRWMetadata(TStream& stream, TIOParamsVals& params) {
    const std::vector<uint8_t> bytes = ReadAll(stream);
    return ReadCRWMetadata(bytes.data(), int64_t(bytes.size()), params);
}

} // namespace orbipix
