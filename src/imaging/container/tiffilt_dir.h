// Reading the directories (IFDs) of a TIFF structure: the walk along the chain of directories and
// typed access to the tags of one directory. Used by the TIFF reader, the EXIF block readers and
// the maker-note holder; it lives beside the metadata holders because they read through it too.
// Nothing here writes. Every offset and count comes from the file and is checked against the
// stream before anything is read or allocated; a value that does not fit reads as absent.
// A directory is used by one thread at a time; it does not own its stream.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/classes.h"

namespace orbipix {

// TIFF field types.
enum TTIFFType : uint16_t {
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
    ttIfd = 13,
};

// One entry as stored in the file, held in host byte order. Value is the whole 32-bit value
// field, swapped as one word in a big-endian file.
struct TTIFFEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;
};

// The context through which one directory is read.
struct TTIFFDirectory {
    bool LittleEndian = true; // "II"
    TStream* Stream = nullptr;
    std::vector<TTIFFEntry> Entries; // empty until a directory is loaded
    int64_t Base = 0;                // stream position of the TIFF header; offsets count from it
};

// Bytes of one value of a field type (SRATIONAL, FLOAT, DOUBLE and IFD included); 0 for an
// unknown type.
int TiffTypeSize(int type);

// Walks the chain from firstOffset, counting the distinct directories met (a chain that loops
// back is walked once), and loads the entries of directory index (0-based; -1 only counts).
// True when that directory was loaded. Read errors of the stream propagate.
bool TiffReadDirectory(int32_t index, int64_t firstOffset, TTIFFDirectory& directory,
                       int32_t& count);

// Position of the first entry with the tag, -1 when absent.
int TiffFindTag(int tag, const TTIFFDirectory& directory);
uint32_t TiffGetTagCount(const TTIFFDirectory& directory, int tag);
// The first value straight from the value field (SHORT and BYTE from its first bytes in file
// order, every other type the whole field); the count is not looked at.
int64_t TiffGetTagValue(const TTIFFDirectory& directory, int tag, int64_t defaultValue);
// Element index of a SHORT or LONG tag (also BYTE); defaultValue when absent, out of range or
// outside the stream.
int64_t TiffGetTagInteger(const TTIFFDirectory& directory, int tag, int64_t index,
                          int64_t defaultValue);
// Every value of a SHORT, LONG or BYTE tag; empty when absent or when the values do not lie
// inside the stream.
std::vector<uint32_t> TiffGetTagIntegers(const TTIFFDirectory& directory, int tag);
// The tag's bytes (count x type size, in file order); empty when absent or outside the stream.
// In-line values (4 bytes or fewer) come from the value field.
QByteArray TiffGetTagBytes(const TTIFFDirectory& directory, int tag);
// Numerator / denominator, a denominator of 0 counting as 1: unsigned for RATIONAL, signed for
// SRATIONAL; also reads SHORT, LONG, FLOAT and DOUBLE tags as numbers.
double TiffGetTagRational(const TTIFFDirectory& directory, int tag, double defaultValue);
double TiffGetTagRationalItem(const TTIFFDirectory& directory, int tag, int64_t index,
                              double defaultValue);
// The GPS form: the same numbers, 0 when absent.
double TiffGetGpsRationalItem(const TTIFFDirectory& directory, int tag, int64_t index);
// ASCII text (counts up to 4 from the value field); cutAtNul ends it before its first NUL.
QByteArray TiffGetTagString(const TTIFFDirectory& directory, int tag, bool cutAtNul);
// UTF-16 text of the Windows XP tags, without its terminator.
QString TiffGetTagWideString(const TTIFFDirectory& directory, int tag);
// The text of an ASCII tag with trailing NULs removed.
QByteArray TiffGetTagInlineString(const TTIFFDirectory& directory, int tag);

// Reads a TIFF header at the stream's position: byte order and first directory offset. False
// when it starts with neither "II" nor "MM" or is shorter than 8 bytes.
bool TiffReadHeader(TStream& stream, bool& littleEndian, uint32_t& firstOffset);

} // namespace orbipix
