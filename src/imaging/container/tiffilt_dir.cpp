/*
 * Turns the directory chain of a TIFF structure into a list of entries and decodes single tags
 * from it on demand. A caller fills in the stream, the base and the byte order (TiffReadHeader
 * yields the last), then TiffReadDirectory loads the entries of one directory. The typed getters
 * look a tag up in that list and take its values from the 4-byte value field when they fit there,
 * or else follow that field as an offset into the stream. Loading and out-of-line reads both move
 * the position of the shared stream, so each seeks before it reads.
 */
#include "imaging/container/tiffilt_dir.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

namespace orbipix {

namespace {

uint16_t Get16(const uint8_t* p, bool little) {
    return little ? static_cast<uint16_t>(p[0] | p[1] << 8)
                  : static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// The bytes are widened to uint32_t before shifting, because a byte promoted to int and shifted by
// 24 could run into the sign bit.
uint32_t Get32(const uint8_t* p, bool little) {
    return little
               ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
               : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The pointer goes into d.Entries, so it is good only until the directory is loaded again or its
// entries change.
const TTIFFEntry* Find(const TTIFFDirectory& d, int tag) {
    const int i = TiffFindTag(tag, d);
    return i < 0 ? nullptr : &d.Entries[size_t(i)];
}

// Byte i (0..3) of the value field in file order.
uint8_t InlineByte(const TTIFFDirectory& d, const TTIFFEntry& e, int i) {
    // Value was swapped as one word on loading, so the first file byte is the lowest in a
    // little-endian file and the highest in a big-endian one. Bytes 01 02 00 00 in a big-endian
    // file give 0x01020000, and i = 1 shifts by 16 to return 2.
    return d.LittleEndian ? uint8_t(e.Value >> (8 * i)) : uint8_t(e.Value >> (24 - 8 * i));
}

// Reads bytes at base + offset when they lie inside the stream.
bool ReadAt(const TTIFFDirectory& d, int64_t offset, int64_t bytes, void* out) {
    if (d.Stream == nullptr || offset < 0 || bytes < 0)
        return false;
    const int64_t at = d.Base + offset;
    // The length is subtracted from the size instead of added to the position; a request longer
    // than the stream makes the right side negative and is refused too.
    if (at < 0 || at > d.Stream->Size() - bytes)
        return false;
    d.Stream->SetPosition(at);
    return d.Stream->Read(out, bytes) == bytes;
}

// The bytes of the entry's values in file order: in-line or from the stream. Empty when they do
// not lie inside the stream.
bool ValueBytes(const TTIFFDirectory& d, const TTIFFEntry& e, std::vector<uint8_t>& out) {
    const int size = TiffTypeSize(e.Type);
    // A type of unknown size counts as one byte per value. The product is formed in 64 bits, since
    // a count near 2^32 times 8 would not fit in 32.
    const int64_t bytes = int64_t(size > 0 ? size : 1) * int64_t(e.Count);
    // Checked before the resize, so a huge count from a damaged file cannot ask for more memory
    // than the stream has bytes.
    if (d.Stream == nullptr || bytes > d.Stream->Size())
        return false;
    out.resize(size_t(bytes));
    if (bytes <= 4) {
        for (int64_t i = 0; i < bytes; ++i)
            out[size_t(i)] = InlineByte(d, e, int(i));
        return true;
    }
    return ReadAt(d, e.Value, bytes, out.data());
}

// RATIONAL holds two unsigned numbers, SRATIONAL two signed ones.
double ReadRationalAt(const TTIFFDirectory& d, int64_t offset, bool isUnsigned, bool& ok) {
    uint8_t b[8];
    ok = ReadAt(d, offset, 8, b);
    if (!ok)
        return 0;
    const uint32_t n = Get32(b, d.LittleEndian), m = Get32(b + 4, d.LittleEndian);
    // A zero denominator is replaced by 1, so 300/0 reads as 300 rather than infinity.
    if (isUnsigned)
        return double(n) / double(m == 0 ? 1 : m);
    const auto sn = int32_t(n), sm = int32_t(m);
    return double(sn) / double(sm == 0 ? 1 : sm);
}

// Element index of a numeric tag of any type, as a real.
bool NumberItem(const TTIFFDirectory& d, const TTIFFEntry& e, int64_t index, double& out) {
    if (index < 0 || index >= int64_t(e.Count))
        return false;
    bool ok = false;
    switch (e.Type) {
    case ttRational:
    case ttSRational:
        // A rational takes 8 bytes and never fits in the value field, so Value is always an offset
        // here; element 2 starts 16 bytes after it.
        out = ReadRationalAt(d, int64_t(e.Value) + 8 * index, e.Type == ttRational, ok);
        return ok;
    case ttFloat:
    case ttDouble: {
        const int size = TiffTypeSize(e.Type);
        uint8_t b[8] = {};
        // Only a single FLOAT fits in the value field. Both branches leave the bytes in file
        // order, so the decoding below need not know where they came from.
        if (int64_t(size) * e.Count <= 4) {
            for (int i = 0; i < 4; ++i)
                b[i] = InlineByte(d, e, i);
        } else if (!ReadAt(d, int64_t(e.Value) + size * index, size, b)) {
            return false;
        }
        if (size == 4) {
            const uint32_t bits = Get32(b, d.LittleEndian);
            float f;
            // The bits are copied, not cast through a pointer, which would break the aliasing
            // rules.
            std::memcpy(&f, &bits, 4);
            out = f;
        } else {
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = d.LittleEndian ? bits | uint64_t(b[i]) << (8 * i) : bits << 8 | b[i];
            std::memcpy(&out, &bits, 8);
        }
        return true;
    }
    default: {
        // INT64_MIN can serve as the mark for failure because the integers read from a tag have at
        // most 32 bits and never reach it.
        const int64_t v = TiffGetTagInteger(d, e.Tag, index, INT64_MIN);
        if (v == INT64_MIN)
            return false;
        out = double(v);
        return true;
    }
    }
}

} // namespace

int TiffTypeSize(int type) {
    switch (type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
        return 1;
    case ttShort:
    case ttSShort:
        return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
    case ttIfd:
        return 4;
    case ttRational:
    case ttSRational:
    case ttDouble:
        return 8;
    default:
        return 0;
    }
}

bool TiffReadHeader(TStream& stream, bool& littleEndian, uint32_t& firstOffset) {
    uint8_t h[8];
    if (stream.Read(h, 8) != 8)
        return false;
    if (h[0] == 'I' && h[1] == 'I')
        littleEndian = true;
    else if (h[0] == 'M' && h[1] == 'M')
        littleEndian = false;
    else
        return false;
    firstOffset = Get32(h + 4, littleEndian);
    return true;
}

bool TiffReadDirectory(int32_t index, int64_t firstOffset, TTIFFDirectory& d, int32_t& count) {
    // Cleared first, so a failed load leaves no entries of an earlier directory behind.
    d.Entries.clear();
    count = 0;
    if (d.Stream == nullptr)
        return false;
    TStream& s = *d.Stream;
    const int64_t size = s.Size();
    // Holds the offsets already walked. A link back to one of them ends the loop below, which a
    // looping chain would otherwise keep running forever.
    std::unordered_set<int64_t> visited{firstOffset};
    int64_t offset = firstOffset;
    bool loaded = false;
    for (;;) {
        const int64_t at = d.Base + offset;
        if (offset < 0 || at < 0 || at > size - 2)
            break;
        s.SetPosition(at);
        uint8_t b2[2];
        if (s.Read(b2, 2) != 2)
            break;
        const int n = Get16(b2, d.LittleEndian);
        // For example, a directory claiming 10 entries with 50 bytes left after its count keeps 50
        // / 12 = 4 of them.
        if (n == 0)
            break;
        // A directory cut short by the end of the file keeps the entries that are there.
        const int64_t whole = std::min<int64_t>(n, (size - at - 2) / 12);
        if (whole <= 0)
            break;
        // The walk goes on after the wanted directory is loaded, because count has to cover the
        // whole chain. With index -1 this never matches and nothing is loaded.
        if (count == index) {
            std::vector<uint8_t> raw(size_t(whole) * 12);
            if (s.Read(raw.data(), int64_t(raw.size())) != int64_t(raw.size()))
                break;
            d.Entries.resize(size_t(whole));
            for (int64_t i = 0; i < whole; ++i) {
                const uint8_t* p = raw.data() + 12 * i;
                TTIFFEntry& e = d.Entries[size_t(i)];
                e.Tag = Get16(p, d.LittleEndian);
                e.Type = Get16(p + 2, d.LittleEndian);
                e.Count = Get32(p + 4, d.LittleEndian);
                e.Value = Get32(p + 8, d.LittleEndian);
            }
            loaded = true;
        }
        ++count;
        // The link follows the claimed n entries, not the ones kept, so a directory cut short has
        // no link to follow. The seek is needed because the entries are read past only for the
        // wanted directory.
        const int64_t linkAt = at + 2 + 12 * int64_t(n);
        if (whole < n || linkAt > size - 4)
            break;
        s.SetPosition(linkAt);
        uint8_t b4[4];
        if (s.Read(b4, 4) != 4)
            break;
        const uint32_t next = Get32(b4, d.LittleEndian);
        // Zero ends the chain. Offsets of 2^31 and above, offsets inside the 8-byte header and
        // offsets past the end of the stream end it as well, without an error.
        if (int32_t(next) <= 0 || next < 8 || d.Base + int64_t(next) >= size ||
            !visited.insert(int64_t(next)).second)
            break;
        offset = next;
    }
    return loaded;
}

// A linear search that does not rely on the entries being sorted; when a tag occurs twice, the
// first one wins.
int TiffFindTag(int tag, const TTIFFDirectory& d) {
    for (size_t i = 0; i < d.Entries.size(); ++i)
        if (d.Entries[i].Tag == tag)
            return int(i);
    return -1;
}

uint32_t TiffGetTagCount(const TTIFFDirectory& d, int tag) {
    const TTIFFEntry* e = Find(d, tag);
    return e ? e->Count : 0;
}

int64_t TiffGetTagValue(const TTIFFDirectory& d, int tag, int64_t defaultValue) {
    const TTIFFEntry* e = Find(d, tag);
    if (!e)
        return defaultValue;
    switch (e->Type) {
    case ttShort:
    case ttSShort:
        // A SHORT fills the first two bytes of the field: 5 in a big-endian file is held as
        // 0x00050000, hence the shift.
        return d.LittleEndian ? (e->Value & 0xFFFF) : (e->Value >> 16);
    case ttByte:
    case ttSByte:
    case ttUndefined:
    case ttAscii:
        return InlineByte(d, *e, 0);
    default:
        return e->Value;
    }
}

int64_t TiffGetTagInteger(const TTIFFDirectory& d, int tag, int64_t index, int64_t defaultValue) {
    const TTIFFEntry* e = Find(d, tag);
    if (!e || index < 0 || index >= int64_t(e->Count))
        return defaultValue;
    switch (e->Type) {
    case ttLong:
    case ttSLong:
    case ttIfd: {
        // One 4-byte value sits in the field itself; with two or more, the field is the offset of
        // the array.
        if (e->Count == 1)
            return e->Value;
        uint8_t b[4];
        return ReadAt(d, int64_t(e->Value) + 4 * index, 4, b) ? int64_t(Get32(b, d.LittleEndian))
                                                              : defaultValue;
    }
    case ttShort:
    case ttSShort: {
        // Two SHORTs fill the field exactly. The first in file order is the low half in a
        // little-endian file and the high half in a big-endian one.
        if (e->Count <= 2) {
            const uint16_t first = d.LittleEndian ? uint16_t(e->Value) : uint16_t(e->Value >> 16);
            const uint16_t second = d.LittleEndian ? uint16_t(e->Value >> 16) : uint16_t(e->Value);
            return index == 0 ? first : second;
        }
        uint8_t b[2];
        return ReadAt(d, int64_t(e->Value) + 2 * index, 2, b) ? int64_t(Get16(b, d.LittleEndian))
                                                              : defaultValue;
    }
    case ttByte:
    case ttUndefined: {
        if (e->Count <= 4)
            return InlineByte(d, *e, int(index));
        uint8_t b;
        return ReadAt(d, int64_t(e->Value) + index, 1, &b) ? int64_t(b) : defaultValue;
    }
    default:
        return defaultValue;
    }
}

std::vector<uint32_t> TiffGetTagIntegers(const TTIFFDirectory& d, int tag) {
    std::vector<uint32_t> out;
    const TTIFFEntry* e = Find(d, tag);
    if (!e || e->Count == 0)
        return out;
    const int size = TiffTypeSize(e->Type);
    // The types let through have sizes 1, 2 and 4, which are the three cases the loop below tells
    // apart.
    if (e->Type != ttShort && e->Type != ttLong && e->Type != ttByte && e->Type != ttIfd)
        return out;
    std::vector<uint8_t> raw;
    if (!ValueBytes(d, *e, raw))
        return out;
    // ValueBytes has already checked count times size against the stream, so this allocation is
    // bounded and every p stays inside raw.
    out.resize(e->Count);
    for (uint32_t i = 0; i < e->Count; ++i) {
        const uint8_t* p = raw.data() + size_t(i) * size_t(size);
        out[i] = size == 4 ? Get32(p, d.LittleEndian) : size == 2 ? Get16(p, d.LittleEndian) : *p;
    }
    return out;
}

QByteArray TiffGetTagBytes(const TTIFFDirectory& d, int tag) {
    const TTIFFEntry* e = Find(d, tag);
    std::vector<uint8_t> raw;
    if (!e || !ValueBytes(d, *e, raw))
        return {};
    return QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
}

double TiffGetTagRational(const TTIFFDirectory& d, int tag, double defaultValue) {
    return TiffGetTagRationalItem(d, tag, 0, defaultValue);
}

double TiffGetTagRationalItem(const TTIFFDirectory& d, int tag, int64_t index,
                              double defaultValue) {
    const TTIFFEntry* e = Find(d, tag);
    double v = 0;
    if (!e || !NumberItem(d, *e, index, v))
        return defaultValue;
    return v;
}

// Returns 0 for a failed read as well, so a caller that must tell that from a stored 0 has to
// check the tag count itself.
double TiffGetGpsRationalItem(const TTIFFDirectory& d, int tag, int64_t index) {
    const TTIFFEntry* e = Find(d, tag);
    double v = 0;
    if (!e || !NumberItem(d, *e, index, v))
        return 0;
    return v;
}

QByteArray TiffGetTagString(const TTIFFDirectory& d, int tag, bool cutAtNul) {
    const TTIFFEntry* e = Find(d, tag);
    // The limit keeps a damaged count from loading a large part of the file as text.
    if (!e || e->Count == 0 || e->Count > 1048575)
        return {};
    std::vector<uint8_t> raw;
    if (!ValueBytes(d, *e, raw))
        return {};
    QByteArray text(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
    if (cutAtNul) {
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
    }
    return text;
}

QString TiffGetTagWideString(const TTIFFDirectory& d, int tag) {
    const TTIFFEntry* e = Find(d, tag);
    if (!e || e->Count == 0 || e->Count > 1048575)
        return {};
    std::vector<uint8_t> raw;
    if (e->Count <= 4) {
        // One character from the low 16 bits of the field.
        const auto c = char16_t(e->Value & 0xFFFF);
        return c == 0 ? QString() : QString(QChar(c));
    }
    if (!ValueBytes(d, *e, raw) || raw.size() < 2)
        return {};
    // The windows texts are always little-endian UTF-16, whatever the file's byte order.
    const size_t chars = (raw.size() - 2) / 2;
    QString text;
    text.reserve(qsizetype(chars));
    for (size_t i = 0; i < chars; ++i)
        text.append(QChar(char16_t(raw[2 * i] | raw[2 * i + 1] << 8)));
    // Padding or a second terminator inside the counted length is cut off here.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QByteArray TiffGetTagInlineString(const TTIFFDirectory& d, int tag) {
    // The text is fetched uncut so that only NULs at the end go; one between two parts of the text
    // stays.
    QByteArray text = TiffGetTagString(d, tag, false);
    while (!text.isEmpty() && text.back() == '\0')
        text.chop(1);
    return text;
}

} // namespace orbipix
