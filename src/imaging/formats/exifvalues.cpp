/*
 * Finds TIFF headers in streams and gets the ISO text and the date taken from image files.
 * GetDateTaken chooses by extension between the JPEG segment reader and the TIFF route, which
 * locates a header, moves the stream there and reads the date tags. The header searches share
 * TiffCandidate for the first eight bytes, and SearchNear also checks that a directory is
 * plausible. Both public searches give the stream its position back, so a caller has to seek to
 * the result itself. A date of 0 means none and leads to the file's modification time.
 */
#include "imaging/formats/exifvalues.h"

#include <QFileInfo>

#include "common/exiftexts.h"
#include "common/tntfilestream.h"
#include "imaging/formats/dexif.h"
#include "imaging/io/imagoio_params.h"
#include "imaging/io/tiffilt.h"

namespace orbipix {

namespace {

// Serves both as the limit of the simple header search and as the block size of the full scan.
constexpr int64_t kHeaderWindow = 131072;

uint16_t Read16(const uint8_t* p, bool little) {
    return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]);
}

uint32_t Read32(const uint8_t* p, bool little) {
    // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
    // not fit a signed int when shifted by 24.
    return little ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                  : uint32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// A TIFF header at p (8 bytes): its byte order, an accepted magic (TIFF, or the two raw-camera
// variants) and its first-directory offset.
bool TiffCandidate(const uint8_t* p, bool& little, uint32_t& first) {
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return false;
    const uint16_t magic = Read16(p + 2, little);
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352)
        return false;
    first = Read32(p + 4, little);
    return true;
}

// Restores a stream's position on every way out.
struct TPositionKeeper {
    TStream& Stream;
    int64_t Saved;
    explicit TPositionKeeper(TStream& s) : Stream(s), Saved(s.Position()) {}
    ~TPositionKeeper() { Stream.SetPosition(Saved); }
};

// Step 1 of the EXIF search: the first of the 128 offsets from `at` that holds a TIFF header
// whose first directory has between 1 and 8191 entries.
int64_t SearchNear(TStream& stream, int64_t at, int64_t size) {
    for (int64_t off = at; off < at + 128 && off + 8 <= size; ++off) {
        uint8_t head[8];
        stream.SetPosition(off);
        if (stream.Read(head, 8) != 8)
            break;
        bool little = false;
        uint32_t first = 0;
        if (!TiffCandidate(head, little, first) || int64_t(first) >= size)
            continue;
        // The directory offset is tried as an absolute position and then relative to the header,
        // as in a block embedded in another file. A header at 30 with first = 8 is checked at 8
        // and at 38, and one plausible entry count is enough.
        for (int64_t dir : {int64_t(first), off + int64_t(first)}) {
            uint8_t count[2];
            stream.SetPosition(dir);
            if (dir + 2 <= size && stream.Read(count, 2) == 2) {
                const uint16_t n = Read16(count, little);
                // The entry count weeds out chance matches of the eight header bytes; the result
                // is the header's offset, not the directory's.
                if (n >= 1 && n <= 8191)
                    return off;
            }
        }
    }
    return -1;
}

} // namespace

int64_t FindTiffHeaderOffset(TStream& stream) {
    TPositionKeeper keep(stream);
    const int64_t size = stream.Size();
    std::vector<uint8_t> buffer(static_cast<size_t>(kHeaderWindow), 0);
    const int64_t got = stream.Read(buffer.data(), kHeaderWindow);
    // The result counts from the position at the call, not from the start of the stream. The bound
    // leaves eight readable bytes for TiffCandidate, and an empty read skips the loop.
    for (int64_t i = 0; i + 8 <= got; ++i) {
        bool little = false;
        uint32_t first = 0;
        if (TiffCandidate(buffer.data() + i, little, first) && int64_t(first) < size)
            return i;
    }
    return -1;
}

int64_t FindExifTiffOffset(TStream& stream) {
    TPositionKeeper keep(stream);
    const int64_t size = stream.Size();
    const int64_t start = keep.Saved;
    int64_t found = SearchNear(stream, start, size);
    if (found >= 0)
        return found;
    // Plain headers met during the scan are only kept as a fallback, each replacing the one
    // before, because an "Exif\0" signature further on takes precedence.
    int64_t remembered = -1;
    std::vector<uint8_t> block(static_cast<size_t>(kHeaderWindow), 0);
    for (int64_t pos = start; pos < size;) {
        const int64_t from = pos > 0 ? pos - 5 : pos;
        stream.SetPosition(from);
        const int64_t got = stream.Read(block.data(), kHeaderWindow);
        if (got <= 0)
            break;
        for (int64_t i = 0; i + 8 <= got && i <= 131066; ++i) {
            const uint8_t* p = block.data() + i;
            if (p[0] == 'E' && p[1] == 'x' && p[2] == 'i' && p[3] == 'f' && p[4] == 0) {
                // The search starts at the signature itself; its window of 128 offsets covers a
                // header right behind the two zero bytes.
                found = SearchNear(stream, from + i, size);
                if (found >= 0)
                    return found;
                continue;
            }
            bool little = false;
            uint32_t first = 0;
            if (TiffCandidate(p, little, first) && int64_t(first) < size) {
                // SearchNear moves the stream, which does no harm here: the block is already in
                // memory and the next round seeks before it reads.
                const int64_t near = SearchNear(stream, from + i, size);
                if (near >= 0)
                    remembered = near;
            }
        }
        const int64_t next = from + got;
        // Blocks after the start begin 5 bytes before pos, so a read of 5 bytes or fewer does not
        // get past pos. Without this test the loop would never end.
        if (next <= pos)
            break;
        pos = next;
    }
    return remembered;
}

QByteArray IsoSpeedText(const TIOParamsVals& params) {
    try {
        const int32_t iso = params.GetExifISOSpeedRating(0);
        if (iso > 0)
            return "ISO " + QByteArray::number(iso);
        const TIETagsHandler& note = params.EXIF_MakerNote;
        // Element 16 is read only when the tag holds more than 32 values; codes outside 15 to 19
        // give an empty text.
        if (!params.EXIF_Make.toUpper().contains("CANON") || !note.TagExists(1) ||
            note.GetTagCount(1) <= 32)
            return {};
        switch (note.GetIntegerTag(1, 16)) {
        case 15:
            return "Auto";
        case 16:
            return "ISO 50";
        case 17:
            return "ISO 100";
        case 18:
            return "ISO 200";
        case 19:
            return "ISO 400";
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

TDateTime ExifDateTaken(const QString& fileName) {
    try {
        TimgData reader(255);
        reader.ReadIccSwitch = false;
        reader.ProcessFile(fileName);
        // Both the segment and the parsed object must be there before the date is asked for.
        if (reader.HasExifSegment() && reader.ExifObj) {
            const double taken = reader.ExifObj->GetDateTime();
            if (taken > 0)
                return taken;
        }
    } catch (const std::exception&) {
    }
    return 0;
}

TDateTime ExifDateTakenFromTiffBlock(const QString& fileName) {
    try {
        auto file = TTntFileStream::CreateRetryRead(fileName);
        int64_t offset = FindTiffHeaderOffset(*file);
        const QString ext = QFileInfo(fileName).suffix().toUpper();
        // suffix() comes without a dot, unlike the extension built in GetDateTaken. The size limit
        // bounds a scan that can run through the whole file.
        if (offset < 0 && (ext == u"HEIC" || ext == u"HEIF" || ext == u"HIF") &&
            file->Size() < 50000000) {
            file->SetPosition(0);
            offset = FindExifTiffOffset(*file);
        }
        if (offset < 0)
            return 0;
        file->SetPosition(offset);
        TIOParamsVals params;
        int32_t pages = 0;
        ReadTiffDateTimeTags(*file, pages, &params);
        QByteArray text = params.EXIF_DateTimeOriginal;
        // DateTimeOriginal comes first, and DateTime steps in when it is blank. When both are
        // blank the text is empty and fails the length test below.
        if (text.trimmed().isEmpty())
            text = params.EXIF_DateTime.trimmed().isEmpty() ? QByteArray() : params.EXIF_DateTime;
        if (text.size() > 18 && !text.startsWith('0'))
            return ParseExifDateTime(text);
    } catch (const std::exception&) {
    }
    return 0;
}

TDateTime GetDateTaken(const QString& fileName) {
    try {
        const QFileInfo info(fileName);
        const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix().toUpper();
        double taken = 0;
        if (ext == u".JPG" || ext == u".JPEG" || ext == u".JFIF")
            taken = ExifDateTaken(fileName);
        else if (ext == u".HEIC" || ext == u".HEIF" || ext == u".HIF" || ext == u".TIF" ||
                 ext == u".TIFF" ||
                 QStringLiteral(
                     ".CRW.NEF.CR2.ORF.RAF.DNG.MRW.PEF.SRF.ARW.RW2.X3F.SR2.SRW.NRW.RWL.CR3.")
                     .contains(ext + u'.'))
            taken = ExifDateTakenFromTiffBlock(fileName);
        // The readers turn their own failures into 0, so an unreadable photo still gets its file
        // time.
        if (taken > 0)
            return taken;
        return GetFileModifiedTime(fileName);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace orbipix
