#include "imaging/io/core/imagoio_detect.h"

#include <cstring>
#include <vector>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

namespace {

// Puts the stream back where it was, whatever happens in between.
class PositionGuard {
public:
    explicit PositionGuard(TStream& s) : s_(s), pos_(s.Position()) {}
    ~PositionGuard() {
        try {
            s_.SetPosition(pos_);
        } catch (const Exception&) {
            // A stream that cannot seek back fails its next read, which reports it.
        }
    }
    int64_t Start() const { return pos_; }

private:
    TStream& s_;
    int64_t pos_;
};

// Reads n bytes from the current position; false on a short read.
bool ReadExactly(TStream& s, std::vector<uint8_t>& out, int64_t n) {
    out.resize(size_t(n));
    return s.Read(out.data(), n) == n;
}

bool Starts(const std::vector<uint8_t>& b, const char* text, size_t n) {
    return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}

uint32_t BE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t LE16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint16_t BE16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// The content probe of a registered codec, if that codec is built.
bool RowProbe(int32_t code, TStream& s) {
    const auto entry = FindFileFormatEntry(code);
    if (!entry || !entry->TryProc)
        return false;
    PositionGuard guard(s);
    return entry->TryProc(s);
}

} // namespace

QString ExtractFileExt(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0)
        return {};
    return path.mid(dot);
}

bool IsAviStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    return ReadExactly(s, b, 12) && Starts(b, "RIFF", 4) && std::memcmp(&b[8], "AVI ", 4) == 0;
}

bool IsWmfStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    if (!ReadExactly(s, b, 20))
        return false;
    // A placeable metafile puts a 22-byte header with its key ahead of the metafile header.
    s.SetPosition(guard.Start() + (LE32(b.data()) == 0x9AC6CDD7u ? 22 : 0));
    if (!ReadExactly(s, b, 18))
        return false;
    return LE16(&b[0]) == 1 && LE16(&b[2]) == 9 && LE16(&b[16]) == 0;
}

bool IsEmfStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    return ReadExactly(s, b, 100) && LE32(&b[0]) == 1 && LE32(&b[40]) == 0x464D4520u;
}

bool IsTIFFStream(TStream& s) {
    PositionGuard guard(s);
    // Offsets in the header count from the start of the image, which is where the stream is.
    const int64_t size = s.Size() - guard.Start();
    std::vector<uint8_t> b;
    if (size <= 8 || !ReadExactly(s, b, 8))
        return false;
    if (b[0] == 'I' && b[1] == 'I')
        return int64_t(int32_t(LE32(&b[4]))) < size;
    if (b[0] == 'M' && b[1] == 'M' && int64_t(int32_t(BE32(&b[4]))) < size) {
        uint8_t at8 = 0;
        s.SetPosition(guard.Start() + 8);
        return s.Read(&at8, 1) == 1 && at8 != 0xBA;
    }
    return false;
}

bool IsDNGStream(TStream& s) {
    PositionGuard guard(s);
    const int64_t base = guard.Start();
    const int64_t size = s.Size();
    std::vector<uint8_t> b;
    if (!ReadExactly(s, b, 8))
        return false;
    const bool little = b[0] == 'I' && b[1] == 'I';
    if (!little && !(b[0] == 'M' && b[1] == 'M'))
        return false;
    const uint32_t first = little ? LE32(&b[4]) : BE32(&b[4]);
    if (base + int64_t(first) + 2 > size)
        return false;
    s.SetPosition(base + first);
    if (!ReadExactly(s, b, 2))
        return false;
    const int count = little ? LE16(b.data()) : BE16(b.data());
    if (!ReadExactly(s, b, 12 * int64_t(count)))
        return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &b[size_t(12 * i)];
        const uint16_t tag = little ? LE16(e) : BE16(e);
        const uint16_t type = little ? LE16(e + 2) : BE16(e + 2);
        const uint32_t n = little ? LE32(e + 4) : BE32(e + 4);
        if (tag == 50706 && type == 1 && n == 4)
            return true;
    }
    return false;
}

bool IsPNGStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    return ReadExactly(s, b, 8) && Starts(b, "\x89PNG", 4);
}

int64_t FindJpegStart(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b(152);
    const int64_t got = s.Read(b.data(), 152);
    for (int64_t i = 0; i < 150 && i + 2 < got; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF)
            return i;
    return -1;
}

bool IsTGAStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> h;
    if (!ReadExactly(s, h, 18))
        return false;
    const int colorMapType = h[1];
    const int imageType = h[2];
    const int depth = h[16];
    const bool knownType =
        (imageType >= 1 && imageType <= 3) || (imageType >= 9 && imageType <= 11);
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return knownType && colorMapType <= 1 && knownDepth && LE16(&h[12]) != 0 && LE16(&h[14]) != 0;
}

bool IsJP2Stream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    return ReadExactly(s, b, 12) && BE32(&b[0]) == 12 && BE32(&b[4]) == 0x6A502020u &&
           BE32(&b[8]) == 0x0D0A870Au;
}

bool IsJ2KStream(TStream& s) {
    PositionGuard guard(s);
    std::vector<uint8_t> b;
    return ReadExactly(s, b, 4) && BE16(&b[0]) == 0xFF4F && BE16(&b[2]) == 0xFF51;
}

bool IsDcxStream(TStream& s) {
    PositionGuard guard(s);
    const int64_t size = s.Size() - guard.Start();
    std::vector<uint8_t> b;
    if (!ReadExactly(s, b, 4) || LE32(b.data()) != 0x3ADE68B1u)
        return false;
    // Up to 1023 page offsets, ended by 0.
    for (int page = 0; page < 1023; ++page) {
        if (!ReadExactly(s, b, 4))
            return false;
        const uint32_t offset = LE32(b.data());
        if (offset == 0)
            return page > 0;
        if (int64_t(offset) >= size)
            return false;
    }
    return true;
}

int32_t DetectStreamFormat(TStream& s, const QString& hint) {
    try {
        PositionGuard guard(s);
        const int64_t pos = guard.Start();
        // What the image may hold: from where it starts to the end of the stream.
        const int64_t size = s.Size() - pos;
        std::vector<uint8_t> b;
        const auto head = [&](int64_t n) {
            s.SetPosition(pos);
            return ReadExactly(s, b, n);
        };

        // Stream headers of our own writers, then the strong signatures.
        if (size > 12 && head(12) && Starts(b, "JFIF\0", 5))
            return ioJPEG;
        if (size > 13 && head(13) && Starts(b, "GIF", 3))
            return ioGIF;
        if (size > 12 && head(12) && Starts(b, "PCX2\0", 5))
            return ioPCX;
        if (size > 4 && head(4) && Starts(b, "PCX\0", 4))
            return ioPCX;
        if (size > 14 && head(14) && Starts(b, "BM", 2))
            return ioBMP;
        if (size > 128 && head(128) && b[0] == 0x0A && b[1] <= 5)
            return ioPCX;
        if (size > 12 && head(12) && Starts(b, "TIFF\0", 5))
            return ioTIFF;
        s.SetPosition(pos);
        // Camera files: a DNG by its version tag, the others (mostly TIFF structures) under
        // their own names.
        if ((IsCameraRawExtension(hint) || IsDNGStream(s)) && RowProbe(ioRAW, s))
            return ioRAW;
        if (IsTIFFStream(s) && !IsDNGStream(s))
            return ioTIFF;
        if (size > 8 && IsPNGStream(s))
            return ioPNG;
        // Before the JPEG search: a document's thumbnail resource may sit in its first bytes.
        if (size > 26 && RowProbe(ioPSD, s))
            return ioPSD;
        // Formats that used to be known by their names alone but whose rows can tell them by
        // their bytes (WebP, HEIF, AVIF): a file named otherwise is still found.
        if (size > 12)
            for (const TIOFormatEntry& row : FileFormatEntries())
                if (row.KnownByExtension && row.TryProc && RowProbe(row.FileType, s))
                    return row.FileType;

        // Icons, cursors and targa images have no real signature: they are only looked for when
        // the extension does not name some other format.
        const bool common = hint.isEmpty() || hint == QLatin1String(".JPG") ||
                            hint == QLatin1String(".PNG") || hint == QLatin1String(".BMP") ||
                            hint == QLatin1String(".JPEG");
        const auto hinted = [&hint](std::initializer_list<const char*> exts) {
            for (const char* e : exts)
                if (hint == QLatin1String(e))
                    return true;
            return false;
        };
        if ((common || hinted({".ICO", ".CUR", ".ICON"})) && RowProbe(ioICO, s))
            return ioICO;
        if ((common || hinted({".CUR", ".ICO"})) && RowProbe(ioCUR, s))
            return ioCUR;
        if ((common || hinted({".TGA"})) && IsTGAStream(s))
            return ioTGA;
        // A file named as a portable map of any kind (graymaps and bitmaps too) is looked at as
        // one; ".PPM" is taken at its word.
        if (hinted({".PPM"}))
            return ioPXM;
        if (const auto row = FindFileFormatByExt(hint);
            row && row->FileType == ioPXM && RowProbe(ioPXM, s))
            return ioPXM;
        if (FindJpegStart(s) >= 0)
            return ioJPEG;
        if (IsJP2Stream(s))
            return ioJP2;
        if (IsJ2KStream(s))
            return ioJ2K;
        if (IsAviStream(s))
            return ioAVI;
        // A file named as a multi-page PCX is looked at as one too.
        if ((common || hinted({".PCX", ".DCX"})) && IsDcxStream(s))
            return ioDCX;
        if ((common || hinted({".WMF", ".EMF"})) && IsWmfStream(s))
            return ioWMF;
        if ((common || hinted({".WMF", ".EMF"})) && IsEmfStream(s))
            return ioEMF;
        return ioUnknown;
    } catch (const std::exception&) {
        return ioUnknown;
    }
}

int32_t FindFileFormat(const QString& fileName, bool strict) {
    if (fileName.isEmpty())
        return ioUnknown;
    const QString ext = ExtractFileExt(fileName).toUpper();
    // A row that knows its files by name and cannot tell them by their bytes (capture files,
    // which hold a PNG; videos) decides by the extension; the others are looked at first, and
    // their extension only names what the content does not tell.
    const auto owner = FindFileFormatByExt(ext);
    const bool named = owner && owner->KnownByExtension;
    if (named && !owner->TryProc)
        return owner->FileType;

    int32_t result = ioUnknown;
    try {
        auto file = TTntFileStream::CreateRetryRead(fileName);
        result = DetectStreamFormat(*file, ext);
    } catch (const std::exception&) {
        return named ? owner->FileType : ioUnknown;
    }
    if (result == ioUnknown && named)
        return owner->FileType;
    if (strict && result != ioUnknown) {
        const auto entry = FindFileFormatByExt(ext);
        if (!entry)
            return ioUnknown;
        if (result == ioICO || result == ioCUR)
            return entry->FileType;
        if (entry->FileType != result)
            return ioUnknown;
    }
    return result;
}

} // namespace orbipix
