// Writing with the EXIF reader: patches of the kept EXIF segment, JPEG files whose header is the
// source's kept segments, and in-place rewrites of resolution, image size and orientation.
#include <cstring>
#include <exception>
#include <vector>

#include <QFile>

#include "common/filesave.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/exif/dexif.h"

namespace orbipix {

namespace {

// The header of a JPEG without EXIF and without a JFIF segment of its own: version 1.2,
// dots per inch, 300 x 300, no thumbnail.
constexpr uint8_t kDefaultJfif[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                      0x01, 0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};

// The order is that of the EXIF block, not of the machine: 300 (0x012C) becomes 01 2C with
// motorola set and 2C 01 without.
QByteArray Bytes16(uint16_t v, bool motorola) {
    QByteArray b(2, '\0');
    b[0] = char(motorola ? v >> 8 : v & 0xFF);
    b[1] = char(motorola ? v & 0xFF : v >> 8);
    return b;
}

QByteArray Bytes32(uint32_t v, bool motorola) {
    const QByteArray hi = Bytes16(uint16_t(v >> 16), motorola);
    const QByteArray lo = Bytes16(uint16_t(v & 0xFFFF), motorola);
    return motorola ? hi + lo : lo + hi;
}

// The kept bytes begin with the segment's own two length bytes, so only FF and the marker go in
// front. Sixteen kept bytes add 18 to the count.
void WriteSegment(TStream& stream, const tSection& s, int64_t& count) {
    const uint8_t head[2] = {0xFF, s.Marker};
    stream.WriteBuffer(head, 2);
    stream.WriteBuffer(s.Bytes.constData(), s.Bytes.size());
    count += 2 + s.Bytes.size();
}

// Reads `count` bytes at `pos`; false when they are not all there.
bool ReadAt(TStream& stream, int64_t pos, void* buffer, int64_t count) {
    stream.SetPosition(pos);
    return stream.Read(buffer, count) == count;
}

void WriteAt(TStream& stream, int64_t pos, const QByteArray& bytes) {
    stream.SetPosition(pos);
    stream.WriteBuffer(bytes.constData(), bytes.size());
}

// A fresh reader of the stream's segments from its start, for reading a rewrite back.
std::unique_ptr<TimgData> ReadBack(TStream& stream) {
    // A separate reader leaves the caller's tags and positions as they were, so old bytes can
    // still be put back through them.
    auto reader = std::make_unique<TimgData>(255);
    reader->ReadIccSwitch = false;
    stream.SetPosition(0);
    reader->ReadJpegSections(stream);
    return reader;
}

// Where the new JPEG's own data starts: after its start marker and after a leading APP0, APP1,
// APP13 and comment segment, each looked for once and in that order.
int64_t TransplantStart(TStream& jpeg) {
    // An absent marker leaves p in place and the next one is tried there; a segment outside this
    // order stays part of the data. The result can lie past the end of a damaged stream, so
    // callers compare it with the size.
    int64_t p = 2;
    for (const uint8_t marker : {0xE0, 0xE1, 0xED, 0xFE}) {
        uint8_t head[12];
        if (!ReadAt(jpeg, p, head, sizeof head))
            break;
        // The big-endian length counts its own two bytes but not the marker's, hence the 2: an
        // APP0 of length 16 moves p from 2 to 20.
        if (head[1] == marker)
            p += head[2] * 256 + head[3] + 2;
    }
    return p;
}

void AppendFrom(TStream& source, int64_t from, TStream& destination) {
    source.SetPosition(from);
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
        const int64_t got = source.Read(chunk.data(), int64_t(chunk.size()));
        if (got <= 0)
            break;
        destination.WriteBuffer(chunk.data(), got);
    }
}

} // namespace

// ---- patches of the kept segment ---------------------------------------------------------

void TImageInfo::Put16(int64_t i, uint16_t v) {
    // Positions are 1-based and both bytes must lie in Data. Any other position, 0 among them,
    // changes nothing.
    if (i < 1 || i + 1 > Data.size())
        return;
    const QByteArray b = Bytes16(v, MotorolaOrder);
    Data.replace(qsizetype(i - 1), 2, b);
    // The header is written from the kept segment: it must carry the patch too.
    if (Parent && Parent->ExifSegment >= 1 && Parent->ExifSegment <= 20) {
        // ExifSegment counts from 1, the array from 0. The kept segment is a copy of its own, so
        // its size is checked separately.
        QByteArray& kept = Parent->Sections[Parent->ExifSegment - 1].Bytes;
        if (i + 1 <= kept.size())
            kept.replace(qsizetype(i - 1), 2, b);
    }
}

void TImageInfo::Put32(int64_t i, uint32_t v) {
    if (i < 1 || i + 3 > Data.size())
        return;
    const QByteArray b = Bytes32(v, MotorolaOrder);
    Data.replace(qsizetype(i - 1), 4, b);
    if (Parent && Parent->ExifSegment >= 1 && Parent->ExifSegment <= 20) {
        QByteArray& kept = Parent->Sections[Parent->ExifSegment - 1].Bytes;
        if (i + 3 <= kept.size())
            kept.replace(qsizetype(i - 1), 4, b);
    }
}

// Each resolution is a rational, numerator first: 300 is stored as 300/1. A value of zero or less
// leaves its tag alone, and so does a missing position, since a patch can change tags but not add
// them.
void TImageInfo::WriteResolution(int32_t x, int32_t y) {
    if (XResolutionPos > 0 && x > 0) {
        Put32(XResolutionPos, uint32_t(x));
        Put32(XResolutionPos + 4, 1);
    }
    if (YResolutionPos > 0 && y > 0) {
        Put32(YResolutionPos, uint32_t(y));
        Put32(YResolutionPos + 4, 1);
    }
    if (ResolutionUnitPos > 0)
        Put16(ResolutionUnitPos, 2);
}

// Type 3 is SHORT with two bytes, type 4 is LONG with four. If width and height differ in type,
// both stay. A block that gave no size, or already has this one, is not touched.
void TImageInfo::WriteExifImageSize(int32_t width, int32_t height) {
    if (Width <= 0 || Height <= 0 || (Width == width && Height == height))
        return;
    if (WidthType == 3 && HeightType == 3) {
        Put16(WidthPos, uint16_t(width));
        Put16(HeightPos, uint16_t(height));
    } else if (WidthType == 4 && HeightType == 4) {
        Put32(WidthPos, uint32_t(width));
        Put32(HeightPos, uint32_t(height));
    }
}

// The tag must already be in the table; its type decides how many bytes are patched at RawPos.
// Types of another size, such as an eight-byte rational, give false with nothing changed.
bool TImageInfo::WriteTagInteger(const QByteArray& name, int32_t value) {
    const int i = IndexOfTag(name);
    if (i < 0)
        return false;
    const TTagEntry& e = TagTable[size_t(i)];
    switch (ExifTypeSize(e.ValueType)) {
    case 2:
        Put16(e.RawPos, uint16_t(value));
        return true;
    case 4:
        Put32(e.RawPos, uint32_t(value));
        return true;
    default:
        return false;
    }
}

// ---- header transplant -------------------------------------------------------------------

int64_t TimgData::WriteJpegHeader(TStream& stream) const {
    // The start marker is written but not counted: the result is the number of bytes after it, 18
    // when only the default JFIF segment goes out.
    const uint8_t soi[2] = {0xFF, 0xD8};
    stream.WriteBuffer(soi, 2);
    int64_t count = 0;
    auto write = [&](int32_t slot) {
        if (const tSection* s = Section(slot); s && slot <= SectionCount)
            WriteSegment(stream, *s, count);
    };
    // One of three headers is chosen: EXIF with its companion segments, else the source's JFIF
    // segment, else the default one. JFIF is not written beside EXIF. IPTC data and the comment
    // follow in each case.
    if (HasExifSegment()) {
        write(ExifSegment);
        write(App1Second);
        write(App1Third);
        // Chunks name their count at byte 15 of the kept bytes (after the length, the
        // identifier and the sequence number); a set that lacks one would make a broken profile.
        bool complete = !IccChunks.empty();
        // Two length bytes, twelve of identifier and one of sequence number put the count at index
        // 15. With three chunks kept, each must say 3.
        for (const tSection& c : IccChunks)
            complete = complete && c.Bytes.size() > 15 && uint8_t(c.Bytes[15]) == IccChunks.size();
        if (!ColorManagementLoaded() && complete)
            for (const tSection& c : IccChunks)
                WriteSegment(stream, c, count);
        write(App10Segment);
    } else if (JfifSegment > 0) {
        write(JfifSegment);
    } else {
        stream.WriteBuffer(kDefaultJfif, sizeof kDefaultJfif);
        count += sizeof kDefaultJfif;
    }
    write(IptcSegment);
    write(CommentSegment);
    return count;
}

// Puts the kept header in front of the image data of a new JPEG. The size check comes before the
// first write; the destination is written from its current position and rewound on success.
bool TimgData::WriteExifJpegStream(TStream& source, TStream& destination) const {
    try {
        const int64_t from = TransplantStart(source);
        if (from >= source.Size())
            return false;
        WriteJpegHeader(destination);
        AppendFrom(source, from, destination);
        destination.SetPosition(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TimgData::WriteExifJpegFile(TStream& jpeg, const QString& name, QString* error) const {
    try {
        const int64_t from = TransplantStart(jpeg);
        if (from >= jpeg.Size()) {
            if (error)
                *error = QStringLiteral("The new JPEG data is damaged.");
            return false;
        }
        TMemoryStream header;
        WriteJpegHeader(header);
        // Linux has no locks that hold a file for a moment: a failed creation is final, and
        // the file is made whole beside the target so a failed write keeps the old one.
        TWholeFileWriter writer(name);
        writer.Write(header.Memory(), header.Size());
        jpeg.SetPosition(from);
        std::vector<uint8_t> chunk(256 * 1024);
        for (;;) {
            const int64_t got = jpeg.Read(chunk.data(), int64_t(chunk.size()));
            if (got <= 0)
                break;
            // A failed write only ends the copy; the result and the error text are taken from the
            // writer after Commit.
            if (!writer.Write(chunk.data(), got))
                break;
        }
        if (writer.Commit())
            return true;
        if (error)
            *error = writer.Error();
        return false;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

// Works only on a thumbnail that ends the kept segment: the old one is cut off, the new one
// appended and both length fields corrected. The start stays the same, so nothing else in the
// block moves. The checks come before the first change.
bool TimgData::ReplaceThumbnail(const QByteArray& jpeg) {
    try {
        if (jpeg.isEmpty() || !ExifObj || ExifSegment < 1 || ExifSegment > 20 || TiffMode)
            return false;
        TImageInfo& info = *ExifObj;
        QByteArray& segment = Sections[ExifSegment - 1].Bytes;
        // The positions come from info.Data but the cut is made in the segment, so both must hold
        // the same bytes.
        if (info.ThumbStart <= 0 || info.Data != segment)
            return false;
        // IFD1 names the thumbnail's offset (513) and length (514), both LONG.
        const int64_t dir = 9 + info.ThumbStart;
        // dir is 1-based. Two length bytes and the six-byte identifier put the TIFF header at
        // index 9, so a directory at TIFF offset 100 is at 109.
        const int64_t count = info.Get16u(dir);
        int64_t offsetPos = 0, lengthPos = 0;
        for (int64_t e = 0; e < count; ++e) {
            // An entry has its tag at 0, type at 2, count at 4 and value at 8. With dir at 109,
            // the second entry starts at 123 and its value at 131.
            const int64_t p = dir + 2 + 12 * e;
            const uint16_t tag = info.Get16u(p), type = info.Get16u(p + 2);
            if (type == 4 && info.Get32u(p + 4) == 1) {
                if (tag == 513)
                    offsetPos = p + 8;
                else if (tag == 514)
                    lengthPos = p + 8;
            }
        }
        if (offsetPos == 0 || lengthPos == 0)
            return false;
        const int64_t start = 9 + int64_t(info.Get32u(offsetPos)) - 1; // 0-based
        const int64_t length = info.Get32u(lengthPos);
        // The thumbnail must end exactly where the segment ends, or the cut would lose what
        // follows it. The new total must fit the 16-bit segment length, so 65535 is the most.
        if (start <= 0 || start + length != segment.size() || start + jpeg.size() > 0xFFFF)
            return false;
        QByteArray changed = segment.left(qsizetype(start)) + jpeg;
        changed.replace(qsizetype(lengthPos - 1), 4, Bytes32(uint32_t(jpeg.size()), MotorolaOrder));
        // The segment length is high byte first, whatever the order of the block. It counts its
        // own two bytes, which are part of the kept bytes, but not the marker.
        changed[0] = char(changed.size() >> 8);
        changed[1] = char(changed.size() & 0xFF);
        // The copies are set alike: a later call compares info.Data with the segment and would
        // refuse if they differed.
        segment = changed;
        Sections[ExifSegment - 1].Size = int32_t(changed.size());
        info.Data = changed;
        Data = changed;
        info.ThumbLength = int64_t(jpeg.size());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- in-place rewrites -------------------------------------------------------------------

bool TimgData::SetResolutionInStream(TStream& stream, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
    // The positions were found when this reader read the stream, so the stream must still hold
    // those same bytes. What is written is parsed again and taken back if it does not read as
    // asked.
    try {
        const TImageInfo* info = ExifObj.get();
        if (ExifStreamPos < 4 || !info || info->XResolutionPos <= 0 || info->YResolutionPos <= 0)
            return false;
        const bool motorola = MotorolaOrder;
        const int64_t size = stream.Size();
        // Turns a 1-based index of the kept bytes into a stream position. ExifStreamPos belongs to
        // index 3, the first after the length: if it is 6, index 9 is at 12.
        auto at = [&](int64_t index) { return ExifStreamPos + index - 3; };
        bool ok = false;
        // With no resolution to set this part counts as done, so that the image size alone can
        // still be written below.
        if (x <= 0 || y <= 0) {
            ok = true;
        } else {
            const int32_t u = TagValueAsInteger(info, "ResolutionUnit");
            const int64_t px = at(info->XResolutionPos), py = at(info->YResolutionPos),
                          pu = at(info->ResolutionUnitPos);
            // The margin of 50 bytes leaves room for the eight-byte values. The unit must be 1 or
            // 2; a block in centimetres, unit 3, is refused.
            auto inside = [&](int64_t p) { return p > 0 && p < size - 50; };
            if (!inside(px) || !inside(py) || !inside(pu) || (u != 1 && u != 2)) {
                stream.SetPosition(0);
                return false;
            }
            QByteArray oldX(8, '\0'), oldY(8, '\0');
            if (!ReadAt(stream, px, oldX.data(), 8) || !ReadAt(stream, py, oldY.data(), 8)) {
                stream.SetPosition(0);
                return false;
            }
            WriteAt(stream, px, Bytes32(uint32_t(x), motorola) + Bytes32(1, motorola));
            WriteAt(stream, py, Bytes32(uint32_t(y), motorola) + Bytes32(1, motorola));
            const auto back = ReadBack(stream);
            const TImageInfo* read = back->ExifObj.get();
            // A full parse is compared, so a position that pointed elsewhere shows as a wrong
            // value and both old rationals go back.
            if (TagValueAsInteger(read, "XResolution") == x &&
                TagValueAsInteger(read, "YResolution") == y) {
                ok = true;
                // The unit turns to inches only after the values have read back right, so undoing
                // them never involves the unit.
                if (u != 2)
                    WriteAt(stream, pu, Bytes16(2, motorola));
            } else {
                WriteAt(stream, px, oldX);
                WriteAt(stream, py, oldY);
                stream.SetPosition(0);
                return false;
            }
        }
        // The image size goes along only with a resolution that was written, and stays only
        // when it reads back.
        if (ok && width > 0 && height > 0 && info->WidthPos > 0 && info->HeightPos > 0) {
            const int64_t pw = at(info->WidthPos), ph = at(info->HeightPos);
            const bool shorts = info->WidthType == 3 && info->HeightType == 3;
            const bool longs = info->WidthType == 4 && info->HeightType == 4;
            const int n = shorts ? 2 : 4;
            if (pw > 0 && pw < size - 50 && ph > 0 && ph < size - 50 && (shorts || longs)) {
                QByteArray oldW(n, '\0'), oldH(n, '\0');
                if (ReadAt(stream, pw, oldW.data(), n) && ReadAt(stream, ph, oldH.data(), n)) {
                    WriteAt(stream, pw,
                            shorts ? Bytes16(uint16_t(width), motorola)
                                   : Bytes32(uint32_t(width), motorola));
                    WriteAt(stream, ph,
                            shorts ? Bytes16(uint16_t(height), motorola)
                                   : Bytes32(uint32_t(height), motorola));
                    const auto back = ReadBack(stream);
                    const TImageInfo* read = back->ExifObj.get();
                    // A size that does not fit is undone: 70000 in a SHORT field is stored as 4464
                    // and reads back unequal. The result stays true all the same.
                    if (TagValueAsInteger(read, "ExifImageWidth") != width ||
                        TagValueAsInteger(read, "ExifImageLength") != height) {
                        WriteAt(stream, pw, oldW);
                        WriteAt(stream, ph, oldH);
                    }
                }
            }
        }
        stream.SetPosition(0);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

bool TimgData::SetOrientationInStream(TStream& stream, int32_t orientation) {
    try {
        const TImageInfo* info = ExifObj.get();
        if (ExifStreamPos < 4 || !info || info->OrientationPos <= 0)
            return false;
        const int32_t current = TagValueAsInteger(info, "Orientation");
        const int64_t p = ExifStreamPos + info->OrientationPos - 3;
        bool ok = false;
        // The block must hold an orientation from 1 to 8 other than the one asked for; asking for
        // the present one gives false.
        if (current >= 1 && current <= 8 && current != orientation && p > 0 &&
            p < stream.Size() - 1) {
            QByteArray old(2, '\0');
            // The bytes at p must spell the present value, 6 as 00 06 or 06 00 by byte order,
            // which shows that the position fits this stream.
            if (ReadAt(stream, p, old.data(), 2) &&
                old == Bytes16(uint16_t(current), MotorolaOrder)) {
                WriteAt(stream, p, Bytes16(uint16_t(orientation & 0xFF), MotorolaOrder));
                const auto back = ReadBack(stream);
                // Only the low byte was written, so 262 goes in as 6, reads back unequal and the
                // old bytes return.
                ok = TagValueAsInteger(back->ExifObj.get(), "Orientation") == orientation;
                if (!ok)
                    WriteAt(stream, p, old);
            }
        }
        stream.SetPosition(0);
        return ok;
    } catch (const std::exception&) {
        return false;
    }
}

// Loads the whole file and parses it with this reader, replacing what it held. True means that the
// file was read, not that it has EXIF data; the stream methods check for that.
bool TimgData::ReadFileForRewrite(const QString& name, TMemoryStream& bytes, QString* error) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file %1: %2").arg(name, file.errorString());
        return false;
    }
    const QByteArray all = file.readAll();
    // readAll returns what it got before an error, so a cut-off file shows only through error().
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read file %1: %2").arg(name, file.errorString());
        return false;
    }
    bytes.SetSize(0);
    bytes.WriteBuffer(all.constData(), all.size());
    // The positions must be those of these very bytes, whatever this reader read before.
    const QString keptName = FileName;
    const double keptTime = FileDateTime;
    Reset();
    FileName = keptName;
    FileDateTime = keptTime;
    FileSize = all.size();
    bytes.SetPosition(0);
    ReadJpegSections(bytes);
    bytes.SetPosition(0);
    return true;
}

bool TimgData::SaveRewrittenFile(const QString& name, const TMemoryStream& bytes,
                                 QString* error) const {
    const QByteArray data(reinterpret_cast<const char*>(bytes.Memory()),
                          qsizetype(bytes.Bytes().size()));
    return SaveFileWhole(name, data, error);
}

bool TimgData::SetResolutionInFile(const QString& name, int32_t x, int32_t y, int32_t width,
                                   int32_t height, QString* error) {
    try {
        TMemoryStream bytes;
        if (!ReadFileForRewrite(name, bytes, error))
            return false;
        const std::vector<uint8_t> before = bytes.Bytes();
        // The rewrite works on the bytes in memory, so a refusal leaves the file as it was.
        if (!SetResolutionInStream(bytes, x, y, width, height)) {
            if (error)
                *error =
                    QStringLiteral("The resolution of %1 cannot be changed in place.").arg(name);
            return false;
        }
        // Equal bytes mean that nothing had to change; the file is then left alone and the result
        // is still true.
        return bytes.Bytes() == before || SaveRewrittenFile(name, bytes, error);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool TimgData::SetOrientationInFile(const QString& name, int32_t orientation, QString* error) {
    try {
        TMemoryStream bytes;
        if (!ReadFileForRewrite(name, bytes, error))
            return false;
        if (!SetOrientationInStream(bytes, orientation)) {
            if (error)
                *error =
                    QStringLiteral("The orientation of %1 cannot be changed in place.").arg(name);
            return false;
        }
        // No comparison is needed here: success means that the orientation, and so the bytes,
        // changed.
        return SaveRewrittenFile(name, bytes, error);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace orbipix
