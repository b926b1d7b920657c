// The EXIF reader of JPEG and TIFF files: keeps the JPEG header segments, walks the EXIF
// directories of one block into named tag lists and a text dump, and records where the values
// that are rewritten in place lie. Never decodes pixels. A reader is used by one thread at a
// time; ProcessFile serialises whole reads through one lock. Every offset, count and length
// is checked against the block: a value that runs past the end is cut short, an entry or a
// directory that does not fit is skipped. Maker notes are kept raw and never decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/classes.h"

namespace orbipix {

// Byte order and data of a parsed block. Indexes are 1-based, as the stored positions are.
class tEndInd {
public:
    // false: Intel ("II", little-endian); true: Motorola ("MM").
    bool MotorolaOrder = false;
    QByteArray Data;

    // Raise EExifRange when the bytes at index i do not lie inside Data.
    uint16_t Get16u(int64_t i) const;
    uint32_t Get32u(int64_t i) const;
    uint8_t Byte(int64_t i) const;
};

// The formatter of a table row: turns a value text into a display text.
using TExifFormatter = QByteArray (*)(const QByteArray& text);

struct TTagEntry {
    uint16_t ValueType = 0;
    uint16_t Tag = 0;
    QByteArray Name;
    QByteArray Desc;
    QByteArray Code;
    QByteArray Data;    // the value text
    QByteArray Raw;     // the raw value bytes
    int64_t RawPos = 0; // segment index of the value
    QByteArray FormatS;
    int64_t Size = 0; // length of Raw
    TExifFormatter Callback = nullptr;
};

// One kept marker segment: the two length bytes followed by the content.
struct tSection {
    QByteArray Bytes;
    uint8_t Marker = 0;
    int32_t Size = 0;
};

// Directory kinds of a walk.
enum : int32_t { kExifMainDir = 1, kExifGpsDir = 2, kExifThumbDir = 4 };

// Element size in bytes of a value type; 0 for type 0 and every type above 12.
int32_t ExifTypeSize(int32_t type);

class TimgData;

// The decoded directories of one EXIF block (Data is a copy of the segment bytes, or of the
// TIFF buffer).
class TImageInfo : public tEndInd {
public:
    TImageInfo(TimgData* owner, int32_t buildMode);

    int64_t XResolutionPos = -1, YResolutionPos = -1, ResolutionUnitPos = -1, OrientationPos = -1;
    std::vector<TTagEntry> TagTable;
    TimgData* Parent = nullptr;
    QByteArray ExifVersion;
    QByteArray CameraMake, CameraModel, DateTime;
    int32_t Height = 0, Width = 0;
    int64_t WidthPos = -1, HeightPos = -1;
    int32_t WidthType = 0, HeightType = 0;
    int32_t FlashSetting = 0;
    int32_t BuildMode = 0;
    QByteArray MakerNote;
    bool TiffFmt = false;
    QByteArray Comments;
    int64_t CommentPosn = 0, CommentSize = 0;
    int64_t DateTimePos = 0, DateTimeOriginalPos = 0, DateTimeDigitizedPos = 0;
    QByteArray ThumbTrace;
    int64_t ThumbStart = 0, ThumbLength = 0;
    int32_t ThumbCompression = 0;
    std::vector<TTagEntry> ThumbTable;
    QByteArray TraceStr;
    int64_t MakerOffset = 0;

    // Patches of the kept EXIF segment in memory (the tag lists keep the old values); values go
    // in the block's byte order, and a position outside the block is left alone.
    void WriteResolution(int32_t x, int32_t y);
    void WriteExifImageSize(int32_t width, int32_t height);
    // The first listed entry of that name, when its elements are 2 or 4 bytes wide.
    bool WriteTagInteger(const QByteArray& name, int32_t value);

    int IndexOfTag(const QByteArray& name) const;
    QByteArray TagText(const QByteArray& name) const;
    double TagNumber(const QByteArray& name) const;
    // Date-time of the picture (days since 1899-12-30), 0 when none.
    double GetDateTime() const;
    void ProcessThumbnail();
    void ProcessDirectory(int64_t start, int64_t base, int64_t length, int32_t kind,
                          const QByteArray& prefix);
    double ValueAsNumber(const QByteArray& raw, int32_t type) const;
    uint32_t RawToInteger(const QByteArray& raw) const;
    QByteArray FormatValue(const QByteArray& raw, int32_t type, const QByteArray& code,
                           const QByteArray& format) const;

    // Directories already walked in this block ("[" base ":" start "]").
    QStringList Visited;

private:
    void Put16(int64_t i, uint16_t v);
    void Put32(int64_t i, uint32_t v);
    void ProcessEntry(int64_t p, int64_t base, int64_t length, int32_t kind, int depth);
    void WalkDirectory(int64_t start, int64_t base, int64_t length, int32_t kind, int depth);
};

// The reader. Build mode 2 builds the text dump only, 255 the dump and the tag lists.
class TimgData : public tEndInd {
public:
    explicit TimgData(int32_t buildMode = 255);
    ~TimgData();

    bool ReadIccSwitch = true;
    int64_t ExifStreamPos = -1;
    tSection Sections[20];
    std::vector<tSection> IccChunks;
    bool TiffMode = false;
    int32_t BuildMode = 255;
    int32_t SectionCount = 0;
    // Slot numbers (1-based; 0 = none) of the kept segments.
    int32_t ExifSegment = 0, App1Second = 0, App1Third = 0, App10Segment = 0, IptcSegment = 0,
            CommentSegment = 0, JfifSegment = 0;
    QString FileName;
    double FileDateTime = 0;
    int64_t FileSize = 0;
    QByteArray ErrStr;
    std::unique_ptr<TImageInfo> ExifObj;

    void Reset();
    bool ProcessFile(const QString& name);
    bool ReadJpegSections(TStream& stream);
    bool ReadTiffHeader(TStream& stream);
    void ParseExifSegment();
    bool HasExifSegment() const { return ExifSegment > 0; }
    bool HasMetadata() const;
    bool HasThumbnail() const;
    const tSection* Section(int32_t slot) const;

    // ---- writing (dexifwrite.cpp) ----
    // The kept segments as a JPEG header (start marker first); the count leaves out the start
    // marker. With an EXIF segment: it, the further APP1s, the ICC chunks (unless colour
    // management converts profiles, or the chunk set is incomplete) and APP10; without: the kept
    // or a default 300 dpi JFIF segment. Then IPTC and the comment.
    int64_t WriteJpegHeader(TStream& stream) const;
    // A new JPEG (the encoder's leading JFIF, EXIF, IPTC and comment segments dropped) behind
    // the kept header. The file is written whole beside the target and takes its name only when
    // every byte is on disk: a failure keeps the old file and says why in `error`.
    bool WriteExifJpegFile(TStream& jpeg, const QString& name, QString* error = nullptr) const;
    bool WriteExifJpegStream(TStream& source, TStream& destination) const;
    // In-place rewrites of a JPEG whose segments this reader read last; each change is read back
    // by a fresh reader and undone when it does not read back. The file forms rewrite the file
    // whole through a new file and a rename, so a failure keeps the old bytes.
    bool SetResolutionInStream(TStream& stream, int32_t x, int32_t y, int32_t width,
                               int32_t height);
    bool SetResolutionInFile(const QString& name, int32_t x, int32_t y, int32_t width,
                             int32_t height, QString* error = nullptr);
    bool SetOrientationInStream(TStream& stream, int32_t orientation);
    bool SetOrientationInFile(const QString& name, int32_t orientation, QString* error = nullptr);
    // Puts a new JPEG thumbnail in the kept EXIF segment in place of the old one, when the old
    // one ends the segment (as cameras write it) and the segment can hold the new one; false
    // leaves the segment as it was.
    bool ReplaceThumbnail(const QByteArray& jpeg);

private:
    // Reads the file into `bytes` and this reader's segments from that copy.
    bool ReadFileForRewrite(const QString& name, TMemoryStream& bytes, QString* error);
    bool SaveRewrittenFile(const QString& name, const TMemoryStream& bytes, QString* error) const;
};

// TImageInfo::TagNumber rounded half to even; 0 without the info or the tag.
int32_t TagValueAsInteger(const TImageInfo* info, const QByteArray& name);

// Table lookup by tag and directory kind: a copy of the row, or of the "Unknown" row.
TTagEntry FetchExifTag(uint16_t tag, int32_t kind);

// Value texts (the tag tables' rules).
QByteArray DecodeCodeList(const QByteArray& list, const QByteArray& value);
double RationalTextToFloat(const QByteArray& text);
QByteArray FormatComponents(const QByteArray& text);
QByteArray FormatShutterSpeed(const QByteArray& text);
QByteArray FormatFlash(const QByteArray& text);
QByteArray FormatUserComment(const QByteArray& text);
QByteArray FormatWideBytes(const QByteArray& text);
QByteArray FormatGpsCoordinate(const QByteArray& text);
QByteArray FormatGpsTime(const QByteArray& text);
QByteArray PrintableText(const QByteArray& text);
QByteArray SplitAtCapitals(const QByteArray& name);

} // namespace orbipix
