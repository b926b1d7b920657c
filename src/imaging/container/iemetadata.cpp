/*
 * Holds the metadata that travels with an image and turns it into bytes and back: marker blocks,
 * IPTC items, camera maker notes and an ICC profile. The marker, IPTC and profile classes have a
 * stream form with counts and lengths ahead of the data, so reader and writer must keep the same
 * field order. IPTC items also have a tagged byte form. A maker note is parsed into a small
 * little-endian directory in ifd_, mirrored by entries_; tag queries and WriteMakerNote work from
 * that pair, so the two must change together.
 */
#include "imaging/container/iemetadata.h"

#include <algorithm>
#include <cstring>

#include "common/streamio.h"
#include "imaging/container/tiffilt_dir.h"

namespace orbipix {

using namespace streamio;

namespace {

// A null pointer yields a block of that many zero bytes, so a caller can reserve a marker and fill
// it later. The length must not be negative.
std::vector<uint8_t> CopyOf(const void* data, int length) {
    const auto* p = static_cast<const uint8_t*>(data);
    return p ? std::vector<uint8_t>(p, p + length) : std::vector<uint8_t>(length, 0);
}

bool IsIccChunk(const std::vector<uint8_t>& d) {
    static const char kIcc[] = "ICC_PROFILE"; // 12 bytes with its terminating zero
    // The size test makes sure that the chunk number at index 12 and the chunk count at index 13
    // exist; Sort reads the former.
    return d.size() > 13 && std::memcmp(d.data(), kIcc, sizeof kIcc) == 0;
}

bool IsExifBlock(const std::vector<uint8_t>& d) {
    // A bare four-byte "Exif" passes too; in a longer block the name must end with a zero, so a
    // longer word starting the same way is refused.
    return d.size() >= 4 && std::memcmp(d.data(), "Exif", 4) == 0 && (d.size() == 4 || d[4] == 0);
}

} // namespace

// Gives the bytes of one element, by TIFF type number. Unknown types count as one byte, so a size
// computed from them is never zero for a non-zero count.
int IETiffTypeSize(int type) {
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 1;
    }
}

// ---- TIEMarkerList ----------------------------------------------------------------------

int TIEMarkerList::IndexOf(uint8_t type) const {
    const auto it = std::find(types_.begin(), types_.end(), type);
    return it == types_.end() ? -1 : static_cast<int>(it - types_.begin());
}

// types_ and data_ are parallel lists: each change has to touch both at the same index. A length
// outside 0..kMaxPayload is refused before either is touched.
bool TIEMarkerList::AddMarker(uint8_t type, const void* data, int length) {
    if (length < 0 || length > kMaxPayload)
        return false;
    data_.push_back(CopyOf(data, length));
    types_.push_back(type);
    return true;
}

// The index is not checked; it must be within 0..Count() - 1. The same holds for DeleteMarker.
bool TIEMarkerList::SetMarker(int i, uint8_t type, const void* data, int length) {
    if (length < 0 || length > kMaxPayload)
        return false;
    data_[i] = CopyOf(data, length);
    types_[i] = type;
    return true;
}

void TIEMarkerList::DeleteMarker(int i) {
    types_.erase(types_.begin() + i);
    data_.erase(data_.begin() + i);
}

void TIEMarkerList::Clear() {
    types_.clear();
    data_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* other) {
    // Without this test Clear would empty the very list that is to be copied. A null source just
    // leaves the list empty.
    if (other == this)
        return;
    Clear();
    if (other) {
        types_ = other->types_;
        data_ = other->data_;
    }
}

// The layout is a version byte, a 32-bit count, then for each marker its code, a 32-bit length and
// the bytes.
void TIEMarkerList::SaveToStream(TStream& stream) const {
    WriteU8(stream, 0);
    WriteI32(stream, Count());
    for (int i = 0; i < Count(); ++i) {
        WriteU8(stream, types_[i]);
        WriteI32(stream, GetMarkerLength(i));
        stream.WriteBuffer(data_[i].data(), GetMarkerLength(i));
    }
}

void TIEMarkerList::LoadFromStream(TStream& stream) {
    Clear();
    ReadU8(stream); // version
    // The 5 is the least a stored marker takes: one byte of code and four of length.
    const int32_t n = ReadCount(stream, 5);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t type = ReadU8(stream);
        // The bytes are read even when AddMarker refuses them, so the stream stays aligned on the
        // next marker.
        const int32_t length = ReadCount(stream);
        // A block no segment can hold is dropped: the writer could never emit it.
        AddMarker(type, ReadBytes(stream, length).data(), length);
    }
}

// Orders the markers by code, puts the chunks of a split ICC profile in the order of their
// numbers, then brings an Exif block to the first 0xE1 place.
void TIEMarkerList::Sort() {
    const auto compare = [this](int a, int b) {
        if (types_[a] == 0xE2 && types_[b] == 0xE2 && IsIccChunk(data_[a]) && IsIccChunk(data_[b]))
            return int(data_[a][12]) - int(data_[b][12]);
        return int(types_[a]) - int(types_[b]);
    };
    const auto exchange = [this](int a, int b) {
        std::swap(types_[a], types_[b]);
        std::swap(data_[a], data_[b]);
    };
    // Hoare partitioning with the middle element as pivot: markers of equal code may change
    // places, as the writer has always emitted them.
    const auto quickSort = [&](auto&& self, int l, int r) -> void {
        int i;
        do {
            i = l;
            int j = r;
            int p = (l + r) / 2;
            do {
                while (compare(i, p) < 0)
                    ++i;
                while (compare(j, p) > 0)
                    --j;
                if (i <= j) {
                    if (i != j)
                        exchange(i, j);
                    // The pivot is known by index, not by value, so when an exchange moves it p
                    // has to follow, or the rest of the pass would compare with another marker.
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Only the left part recurses; the right part is handled by the next turn of the outer
            // loop, with l moved up to i.
            if (l < j)
                self(self, l, j);
            l = i;
        } while (i < r);
    };
    if (Count() > 1)
        quickSort(quickSort, 0, Count() - 1);

    // Other data such as XMP also uses code 0xE1. After the sort all 0xE1 markers are adjacent, so
    // the exchange does not disturb the order of codes.
    const int first = IndexOf(0xE1);
    if (first < 0)
        return;
    for (int i = first + 1; i < Count(); ++i)
        if (types_[i] == 0xE1 && IsExifBlock(data_[i]))
            exchange(i, first);
}

// ---- TIEIPTCInfoList --------------------------------------------------------------------

int TIEIPTCInfoList::AddItem(int record, int dataset, int length, const void* data) {
    // An empty item is not stored and leaves UserChanged as it was. For a positive length the data
    // must be readable for that many bytes; null is not handled as it is in CopyOf.
    if (length <= 0)
        return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    items_.push_back({record, dataset, std::vector<uint8_t>(p, p + length)});
    UserChanged = true;
    return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
    items_.clear();
    UserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* other) {
    if (other == this)
        return;
    // The items are copied, so later changes to either list do not show in the other.
    items_ = other ? other->items_ : std::vector<Item>{};
    UserChanged = true;
}

void TIEIPTCInfoList::SaveToStream(TStream& stream) const {
    WriteI32(stream, 0);
    WriteI32(stream, Count());
    for (const Item& item : items_) {
        WriteI32(stream, item.record);
        WriteI32(stream, item.dataset);
        WriteI32(stream, static_cast<int32_t>(item.data.size()));
        stream.WriteBuffer(item.data.data(), static_cast<int64_t>(item.data.size()));
    }
}

void TIEIPTCInfoList::LoadFromStream(TStream& stream) {
    Clear();
    ReadI32(stream); // version
    // An item takes at least 12 bytes: record, dataset and length, four each.
    const int32_t n = ReadCount(stream, 12);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t record = ReadI32(stream);
        const int32_t dataset = ReadI32(stream);
        const int32_t length = ReadCount(stream);
        const std::vector<uint8_t> bytes = ReadBytes(stream, length);
        // AddItem leaves out items of length zero, so the list can end up shorter than the stored
        // count.
        AddItem(record, dataset, length, bytes.data());
    }
    UserChanged = true;
}

// Writes each item as 0x1C, record, dataset, length and data, either inside a Photoshop resource
// block or after a fixed 2:0 item. An empty list gives an empty array, without any header.
QByteArray TIEIPTCInfoList::SaveToBuffer(bool withPhotoshopHeader) const {
    if (items_.empty())
        return {};
    QByteArray out;
    if (withPhotoshopHeader) {
        out.append("Photoshop 3.0", 14); // with its terminating zero
        // Four bytes of signature, two of resource number, two for an empty name and four of size,
        // which stay zero until the payload is known.
        out.append("8BIM\x04\x04\0\0\0\0\0\0", 12);
    } else {
        out.append("\x1C\x02\x00\x00\x02\x00\x02", 7);
    }
    const qsizetype header = out.size();
    for (const Item& item : items_) {
        // A stored 2:0 item is not written; in the form without the Photoshop header the fixed one
        // above stands in its place.
        if ((item.record == 2 && item.dataset == 0) || item.data.empty())
            continue;
        out.append(char(0x1C));
        out.append(char(item.record));
        out.append(char(item.dataset));
        const uint32_t n = static_cast<uint32_t>(item.data.size());
        // The top bit of the length marks the long form, so two bytes reach only to 0x7FFF. A
        // length of 300 is written as 01 2C, and 40000 as 80 04 00 00 9C 40, where 04 counts the
        // length bytes that follow.
        if (n < 0x8000) {
            out.append(char(n >> 8));
            out.append(char(n));
        } else {
            out.append("\x80\x04", 2);
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char(n >> shift));
        }
        out.append(reinterpret_cast<const char*>(item.data.data()), qsizetype(n));
    }
    // Taken before the padding byte is added, since the resource size does not include it.
    const uint32_t payload = static_cast<uint32_t>(out.size() - header);
    if (out.size() % 2)
        out.append('\0');
    if (withPhotoshopHeader)
        for (int k = 0; k < 4; ++k)
            out[22 + k] = char(payload >> (24 - 8 * k));
    return out;
}

// Replaces the items with those found in the buffer. Reading stops at the first item that is
// malformed or cut short, and the items before it are kept.
void TIEIPTCInfoList::LoadFromBuffer(const void* data, int length) {
    items_.clear();
    const auto* p = static_cast<const uint8_t*>(data);
    int64_t pos = 0;
    while (pos < length && p[pos] != 0x1C)
        ++pos;
    while (pos < length) {
        if (p[pos] != 0x1C || length - pos < 6)
            break;
        const int record = p[pos + 1];
        const int dataset = p[pos + 2];
        int64_t size;
        int64_t start;
        if (p[pos + 3] & 0x80) {
            if (length - pos < 9)
                break;
            // The long form is read as having exactly four length bytes, as SaveToBuffer writes
            // it; the count at pos + 4 is not looked at.
            size = int64_t(p[pos + 5]) << 24 | p[pos + 6] << 16 | p[pos + 7] << 8 | p[pos + 8];
            start = pos + 9;
        } else {
            size = p[pos + 3] << 8 | p[pos + 4];
            start = pos + 5;
        }
        if (start + size > length)
            break;
        if (size > 0)
            items_.push_back({record, dataset, std::vector<uint8_t>(p + start, p + start + size)});
        pos = start + size;
    }
    // Items that come straight from a buffer are not an edit, so the flag is cleared here, whereas
    // LoadFromStream sets it.
    UserChanged = false;
}

// ---- TIETagsHandler ---------------------------------------------------------------------

namespace {

// offsetBase 0 means that value offsets count from the start of the stream, otherwise from a point
// in the note. headerKind 1 has an eight-byte TIFF header after the name, 2 a four-byte directory
// offset. byteOrder 0 follows the Exif data, 1 the embedded header, 2 is little-endian and 3
// big-endian.
struct MakerNoteKind {
    const char* header;
    int headerLength;
    uint8_t offsetBase;
    uint8_t headerKind;
    uint8_t byteOrder;
};

// The first match wins. The lengths are spelled out because the headers contain zero bytes, so
// strlen would cut them short.
const MakerNoteKind kMakerNotes[] = {
    {"SONY CAM \0\0\0", 12, 0, 0, 0},     {"SONY DSC \0\0\0", 12, 0, 0, 0},
    {"Nikon\0\x02\x10\0\0", 10, 1, 1, 1}, {"QVC\0\0\0", 6, 0, 0, 3},
    {"EPSON\0\x01\0", 8, 0, 0, 0},        {"Nikon\0\x01\0", 8, 0, 0, 0},
    {"Panasonic\0\0\0", 12, 0, 0, 0},     {"FUJIFILM", 8, 1, 2, 2},
    {"LEICA\0\0\0", 8, 1, 0, 0},
};

uint16_t Get16(const uint8_t* p, bool little) {
    return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p, bool little) {
    return little
               ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void Put16(uint8_t* p, uint16_t v, bool little) {
    if (little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
}
void Put32(uint8_t* p, uint32_t v, bool little) {
    for (int i = 0; i < 4; ++i)
        p[little ? i : 3 - i] = uint8_t(v >> (8 * i));
}

} // namespace

void TIETagsHandler::Clear() {
    makerNote_.clear();
    device_ = {};
    ifd_.Clear();
    entries_.clear();
}

// Reads size bytes from the current position and rebuilds the note's directory as a self-contained
// little-endian copy. For notes with offsetBase 0 the stream's position zero must be the point
// their offsets count from.
void TIETagsHandler::ReadMakerNote(TStream& stream, int size, bool exifLittleEndian) {
    Clear();
    if (size <= 1)
        return;
    try {
        const int64_t p0 = stream.Position();
        if (size > Remaining(stream)) {
            Clear();
            return;
        }
        makerNote_ = ReadBytes(stream, size);
        const uint8_t* note = makerNote_.data();

        int headerLength = 0;
        for (const MakerNoteKind& kind : kMakerNotes) {
            // A note shorter than a header can match on its first bytes alone; the position checks
            // below then reject it.
            const int n = std::min(size, kind.headerLength);
            if (std::memcmp(note, kind.header, size_t(n)) == 0) {
                device_.Header = QByteArray(kind.header, kind.headerLength);
                device_.OffsetBase = kind.offsetBase;
                device_.HeaderKind = kind.headerKind;
                device_.ByteOrderKind = kind.byteOrder;
                headerLength = kind.headerLength;
                break;
            }
        }

        int64_t pos = headerLength;
        int64_t offsetBase = 0;
        if (device_.HeaderKind == 1) {
            if (pos + 8 > size)
                return Clear();
            std::memcpy(device_.TiffHeader.data(), note + pos, 8);
            offsetBase = headerLength;
            pos += 8;
        } else if (device_.HeaderKind == 2) {
            if (pos + 4 > size)
                return Clear();
            // The offset counts from the start of the note and is little-endian; the range check
            // further down covers a wild value.
            pos = Get32(note + pos, true);
        }

        bool little = false;
        switch (device_.ByteOrderKind) {
        case 1:
            little = device_.TiffHeader[0] == 'I' && device_.TiffHeader[1] == 'I';
            break;
        case 2:
            little = true;
            break;
        case 0:
            little = exifLittleEndian;
            break;
        default:
            little = false;
        }

        if (pos < 0 || pos + 2 > size)
            return Clear();
        const int n = Get16(note + pos, little);
        if (n > 256 || size < 12 * n)
            return Clear();

        // The note's own directory, read through the TIFF directory code over the note's bytes.
        TMemoryStream noteStream(makerNote_);
        TTIFFDirectory dir;
        dir.LittleEndian = little;
        dir.Stream = &noteStream;
        int32_t dirCount = 0;
        TiffReadDirectory(0, pos, dir, dirCount);

        // The copy starts with the two-byte count and n entries of 12 bytes; longer values are
        // appended behind them. With three entries the first such value lands at 2 + 36 = 38.
        std::vector<uint8_t> out(size_t(2 + 12 * n), 0);
        Put16(out.data(), uint16_t(n), true);
        for (size_t i = 0; i < dir.Entries.size() && i < size_t(n); ++i) {
            const TTIFFEntry& entry = dir.Entries[i];
            uint32_t count = entry.Count;
            uint32_t value = entry.Value;
            const int64_t bytes = int64_t(IETiffTypeSize(entry.Type)) * count;
            if (bytes > 4) {
                // Turns the stored offset into an index in the note. If the note starts at stream
                // position 500, an offset of 620 is byte 120 of the note.
                const int64_t source =
                    device_.OffsetBase == 0 ? int64_t(value) - p0 : int64_t(value) + offsetBase;
                // The entry stays, with a count of zero, so that the tag is still listed but
                // nothing outside the note is read.
                if (source < 0 || source + bytes > size) {
                    count = 0;
                    value = 0;
                } else {
                    value = static_cast<uint32_t>(out.size());
                    out.insert(out.end(), note + source, note + source + bytes);
                }
            } else if (!little) {
                // In-line values go to the little-endian copy in their element order, so that
                // short and byte elements read back as stored.
                const int unit = IETiffTypeSize(entry.Type);
                // Two shorts held as 0x00050000 become 0x00000005, so the first short comes first
                // in the little-endian copy.
                if (unit == 2)
                    value = value >> 16 | value << 16;
                else if (unit == 1)
                    value = __builtin_bswap32(value);
            }
            uint8_t* e = out.data() + 2 + 12 * i;
            Put16(e, entry.Tag, true);
            Put16(e + 2, entry.Type, true);
            Put32(e + 4, count, true);
            Put32(e + 8, value, true);
        }
        ifd_ = TMemoryStream(std::move(out));
        LoadEntries();
    } catch (const Exception&) {
        // A failed read leaves the handler empty instead of passing the exception on.
        Clear();
    }
}

// Writes header, directory and values at the current position and returns the bytes written, or 0
// when there are no entries or the note gets too long. Offsets are computed from stream positions,
// so the note must be written where it will stay.
int TIETagsHandler::WriteMakerNote(TStream& stream) {
    if (entries_.empty())
        return 0;
    const int64_t p0 = stream.Position();
    const QByteArray& header = device_.Header;
    stream.WriteBuffer(header.constData(), header.size());
    int64_t embeddedAt = p0 + header.size();
    bool little = true;
    if (device_.HeaderKind == 1) {
        std::array<uint8_t, 8> th = device_.TiffHeader;
        little = !(th[0] == 'M' && th[1] == 'M');
        // The directory follows the eight-byte TIFF header directly, hence the offset 8.
        Put32(th.data() + 4, 8, little);
        stream.WriteBuffer(th.data(), 8);
    } else if (device_.HeaderKind == 2) {
        // The directory begins after the name and this field, so an eight-byte name gives 12.
        WriteI32(stream, static_cast<int32_t>(header.size() + 4));
    }
    if (device_.ByteOrderKind == 3)
        little = false;

    const int n = static_cast<int>(entries_.size());
    const int64_t entriesAt = stream.Position();
    // Values start behind the count, the entries and a four-byte link to a next directory, which
    // stays zero. For two entries that is 2 + 24 + 4 = 30 bytes after entriesAt.
    int64_t dataAt = entriesAt + 2 + 12 * int64_t(n) + 4;
    const std::vector<uint8_t>& ifd = ifd_.Bytes();
    std::vector<uint8_t> block(size_t(2 + 12 * n + 4), 0);
    std::vector<uint8_t> data;
    Put16(block.data(), uint16_t(n), little);
    for (int i = 0; i < n; ++i) {
        Entry e = entries_[i];
        const int64_t bytes = int64_t(IETiffTypeSize(e.Type)) * e.Count;
        uint32_t value = e.Value;
        if (bytes > 4) {
            if (int64_t(e.Value) + bytes <= int64_t(ifd.size())) {
                int64_t offset = dataAt;
                // The base must match the one ReadMakerNote adds: the embedded TIFF header, the
                // start of the note or the start of the stream.
                if (device_.OffsetBase != 0)
                    offset = device_.HeaderKind == 1 ? dataAt - embeddedAt : dataAt - p0;
                value = static_cast<uint32_t>(offset);
                data.insert(data.end(), ifd.begin() + e.Value, ifd.begin() + e.Value + bytes);
                // A zero byte keeps the next value on an even offset. dataAt must grow by exactly
                // what goes into data, since all values are written in one piece after the block.
                if (bytes % 2) {
                    data.push_back(0);
                    ++dataAt;
                }
                dataAt += bytes;
            } else {
                e.Count = 0;
                value = 0;
            }
        }
        uint8_t* p = block.data() + 2 + 12 * i;
        Put16(p, e.Tag, little);
        Put16(p + 2, e.Type, little);
        Put32(p + 4, e.Count, little);
        Put32(p + 8, value, little);
    }
    stream.WriteBuffer(block.data(), int64_t(block.size()));
    stream.WriteBuffer(data.data(), int64_t(data.size()));
    const int64_t total = stream.Position() - p0;
    if (total > 65000) {
        // Going back to the start lets the caller's next write cover the rejected note.
        stream.SetPosition(p0);
        return 0;
    }
    return static_cast<int>(total);
}

// Rebuilds entries_ from ifd_ and must be called whenever ifd_ is replaced. Fewer than two bytes
// cannot even hold the entry count and give no entries.
void TIETagsHandler::LoadEntries() {
    entries_.clear();
    TTIFFDirectory d;
    d.LittleEndian = true;
    d.Stream = &ifd_;
    int32_t count = 0;
    if (ifd_.Size() < 2 || !TiffReadDirectory(0, 0, d, count))
        return;
    for (const TTIFFEntry& e : d.Entries)
        entries_.push_back({e.Tag, e.Type, e.Count, e.Value});
}

void TIETagsHandler::Assign(const TIETagsHandler& other) {
    if (&other == this)
        return;
    makerNote_ = other.makerNote_;
    device_ = other.device_;
    ifd_ = TMemoryStream(other.ifd_.Bytes());
    LoadEntries();
}

// The returned directory borrows ifd_ through a plain pointer, so it must not outlive this object.
TTIFFDirectory TIETagsHandler::Directory() const {
    TTIFFDirectory d;
    d.LittleEndian = true;
    // The accessors only seek and read the holder's own directory stream.
    d.Stream = const_cast<TMemoryStream*>(&ifd_);
    d.Entries.reserve(entries_.size());
    for (const Entry& e : entries_)
        d.Entries.push_back({e.Tag, e.Type, e.Count, e.Value});
    return d;
}

int TIETagsHandler::GetIntegerTag(int tag, int index) const {
    const TTIFFDirectory d = Directory();
    const int k = TiffFindTag(tag, d);
    // A missing tag and one of another type both give 0; TagExists tells a missing tag from a
    // stored zero.
    if (k < 0 || (d.Entries[size_t(k)].Type != ttShort && d.Entries[size_t(k)].Type != ttLong))
        return 0;
    return static_cast<int32_t>(TiffGetTagInteger(d, tag, index, 0));
}

int TIETagsHandler::GetTagCount(int tag) const {
    return static_cast<int>(TiffGetTagCount(Directory(), tag));
}

bool TIETagsHandler::TagExists(int tag) const {
    return TiffFindTag(tag, Directory()) >= 0;
}

// ---- TIEICC -----------------------------------------------------------------------------

void TIEICC::LoadFromBuffer(const void* data, int size) {
    // The old profile goes first, so data must not point into raw_. Null or a size of zero or less
    // leaves no profile.
    Clear();
    if (data && size > 0) {
        const auto* p = static_cast<const uint8_t*>(data);
        raw_.assign(p, p + size);
    }
}

void TIEICC::Assign(const TIEICC* other) {
    if (other == this)
        return;
    Clear();
    if (other)
        raw_ = other->raw_;
}

void TIEICC::SaveToStream(TStream& stream) const {
    WriteI32(stream, RawSize());
    stream.WriteBuffer(raw_.data(), RawSize());
}

void TIEICC::LoadFromStream(TStream& stream) {
    Clear();
    raw_ = ReadBytes(stream, ReadCount(stream));
}

void TIEICC::Clear() {
    raw_.clear();
    // The flag belongs to the profile just dropped, so a newly loaded one starts as not applied.
    Applied = false;
}

} // namespace orbipix
