/*
 * Reads and writes a picture stored as a PNG with extra data behind it: an optional block of
 * vector objects, an optional block of EXIF data and parameters, and a 12-byte trailer holding the
 * offset of the first block and two marker words. Reading begins at the trailer, jumps to that
 * offset and returns to position 0 for the PNG, so the stream must be seekable. Object bytes go to
 * a merge function held in a process-wide atomic, or are passed over when it is null. Writing
 * emits the PNG, at most the parameter block, and the trailer.
 */
#include "imaging/codecs/qnt/qntfilt.h"

#include <atomic>
#include <cmath>
#include <exception>

#include <QFile>

#include "common/classes.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/imagoio_params.h"

namespace orbipix {

namespace {

std::atomic<TQntObjectMerger> objectMerger{nullptr};

// The smallest vector block with objects: two words, the skipped value, the version, dx, dy, n.
constexpr int64_t kObjectsHeader = 28;
// Three 4-byte words: the block offset, then the two marker words.
constexpr int64_t kTrailer = 12;

// Assembles the value byte by byte, lowest first, so the host's byte order does not matter: 01 02
// 00 00 gives 513. On a short read value keeps its old content.
bool ReadWord(TStream& s, uint32_t& value) {
    uint8_t b[4];
    if (s.Read(b, 4) != 4)
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The same four bytes taken as signed: FF FF FF FF becomes -1, which the callers' checks for
// offsets and lengths of zero or less turn away.
bool ReadInt(TStream& s, int32_t& value) {
    uint32_t w = 0;
    if (!ReadWord(s, w))
        return false;
    value = int32_t(w);
    return true;
}

void WriteWord(TStream& s, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                          uint8_t(value >> 24)};
    s.WriteBuffer(b, 4);
}

// The picture from the stream's start, its transparency kept; false when the PNG was refused.
bool ReadPicture(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                 TIOProgressRecord& progress) {
    // An exception ends here as an abort and false, so the caller can still go on to the blocks
    // behind the picture. The stream position is moved, so callers that need it save and restore
    // it.
    try {
        stream.SetPosition(0);
        return ReadPNGStream(stream, bitmap, params, progress, false, true, false);
    } catch (const std::exception&) {
        progress.SetAborting();
        return false;
    }
}

// The resolution unit (tag 296) of an EXIF block's first directory; 2 (inches) when it has none.
int32_t ExifResolutionUnit(const QByteArray& exif) {
    // Offsets count from the byte-order mark after the 6-byte prefix. Anything but "II" is read as
    // big-endian.
    const auto* d = reinterpret_cast<const uint8_t*>(exif.constData());
    const int64_t n = exif.size() - 6; // after "Exif\0\0"
    if (n < 8)
        return 2;
    d += 6;
    const bool little = d[0] == 'I' && d[1] == 'I';
    const auto u16 = [&](int64_t at) -> uint32_t {
        return little ? uint32_t(d[at]) | uint32_t(d[at + 1]) << 8
                      : uint32_t(d[at]) << 8 | uint32_t(d[at + 1]);
    };
    const auto u32 = [&](int64_t at) -> uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const int64_t ifd = u32(4);
    if (ifd < 8 || ifd + 2 > n)
        return 2;
    const int64_t count = u16(ifd);
    // The count comes from the data, so the loop also stops at the last 12-byte entry that fits
    // whole. With the directory at 8, entry 0 starts at 10 and its value at 18.
    for (int64_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= n; ++i) {
        const int64_t e = ifd + 2 + 12 * i;
        if (u16(e) == 296)
            return int32_t(u16(e + 8));
    }
    return 2;
}

// The parameter block at the stream's position (after its two words).
void ReadParameterBlock(TStream& stream, int64_t size, TIOParamsVals& params) {
    try {
        int32_t length = 0;
        // size is where the trailer starts, not the stream's length. The EXIF bytes must end
        // before it: with size 988 and the position at 712, a length of 275 passes and 276 is
        // refused, leaving params as they were.
        if (!ReadInt(stream, length) || length <= 0 || length >= size - stream.Position())
            return;
        QByteArray exif(length, Qt::Uninitialized);
        stream.ReadBuffer(exif.data(), length);
        try {
            params.ReadFromStream(stream);
        } catch (const std::exception&) {
            // A bad parameter stream is not the end: the EXIF bytes are already in memory and are
            // still applied below.
            params.ClearMetadata();
        }
        // Kept aside because loading the EXIF data can replace the resolution that came from the
        // parameter stream.
        const int32_t dpiX = params.DpiX, dpiY = params.DpiY;
        if (IELoadExifFromAPP1(exif.constData(), exif.size(), params)) {
            // A resolution of 1 by 1 counts as not set, and the EXIF one is used. Unit 3 is per
            // centimetre, so 118 becomes 118 * 2.54 = 299.72, rounded to 300.
            if (dpiX == 1 && dpiY == 1) {
                params.EXIF_ResolutionUnit = ExifResolutionUnit(exif);
                const double k = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
                params.SetDpiX(int32_t(std::lround(params.EXIF_XResolution * k)));
                params.SetDpiY(int32_t(std::lround(params.EXIF_YResolution * k)));
            } else {
                params.SetDpiX(dpiX);
                params.SetDpiY(dpiY);
            }
        } else {
            params.ClearMetadata();
        }
        params.SetExifOrientation(1);
    } catch (const std::exception&) {
        params.ClearMetadata();
        params.SetExifOrientation(1);
    }
}

} // namespace

// A null merger turns merging off for later reads.
void SetQntObjectMerger(TQntObjectMerger merger) {
    objectMerger.store(merger);
}

TQntObjectMerger QntObjectMerger() {
    return objectMerger.load();
}

void ReadQntStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress) {
    try {
        // Replaces the caller's picture first, so input too short or refused does not leave the
        // old one in place.
        bitmap.Allocate(1, 1, ie24RGB);
        params.ClearMetadata();
        const int64_t size = stream.Size();
        if (size <= 10) {
            params.FileType = ioQNT;
            return;
        }
        uint32_t w1 = 0, w2 = 0;
        stream.SetPosition(size - 8);
        if (!ReadWord(stream, w1) || !ReadWord(stream, w2) || w1 != kQntTrailerWord1 ||
            w2 != kQntTrailerWord2) {
            ReadPicture(stream, bitmap, params, progress); // a plain PNG file
            return;
        }
        stream.SetPosition(size - kTrailer);
        int32_t p = 0;
        // The offset must leave room for two words and at least one more byte before the trailer:
        // for 1000 bytes, 979 is the highest accepted. Zero is what WriteQntStream stores when
        // there is no block, so this branch is also the normal path for such files.
        if (!ReadInt(stream, p) || p <= 0 || p >= size - 20) {
            ReadPicture(stream, bitmap, params, progress);
            params.FileType = ioQNT;
            return;
        }
        const int64_t blocksEnd = size - kTrailer;
        stream.SetPosition(p);
        bool pictureRead = false;
        if (ReadWord(stream, w1) && ReadWord(stream, w2) && w1 == kQntObjectsWord1 &&
            w2 == kQntObjectsWord2) {
            int32_t skipped = 0, version = 0;
            if (ReadInt(stream, skipped) && ReadInt(stream, version) && version >= 66) {
                int32_t dx = 0, dy = 0, n = 0;
                // The object stream must lie between its header and the trailer.
                if (ReadInt(stream, dx) && ReadInt(stream, dy) && ReadInt(stream, n) && n > 0 &&
                    int64_t(p) + kObjectsHeader + n <= blocksEnd) {
                    QByteArray objects(n, Qt::Uninitialized);
                    stream.ReadBuffer(objects.data(), n);
                    const int64_t after = stream.Position();
                    // Set before the attempt, so a refused PNG is not decoded a second time below.
                    pictureRead = true;
                    if (ReadPicture(stream, bitmap, params, progress)) {
                        // Loaded once, so the pointer tested is the pointer called even if another
                        // thread changes the merger meanwhile.
                        if (const TQntObjectMerger merge = objectMerger.load())
                            merge(bitmap, objects, dx, dy);
                    }
                    stream.SetPosition(after);
                }
            }
            // Moves on to the marker of the block after the objects. Without an object block, w1
            // and w2 still hold the words found at p, which may themselves mark the parameter
            // block.
            if (!ReadWord(stream, w1) || !ReadWord(stream, w2))
                w1 = w2 = 0;
        }
        if (!pictureRead) {
            const int64_t at = stream.Position();
            ReadPicture(stream, bitmap, params, progress);
            stream.SetPosition(at);
        }
        // Done after the picture, so the block's values are the last to be written into params.
        if (w1 == kQntParamsWord1 && w2 == kQntParamsWord2)
            ReadParameterBlock(stream, blocksEnd, params);
        params.FileType = ioQNT;
    } catch (const std::exception&) {
        params.FileType = ioQNT; // what was read so far stays
    }
}

void WriteQntStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    // Stays set in the caller's params after the call.
    params.PNG_Compression = 9;
    try {
        WritePNGStream(stream, bitmap, params, progress);
        int64_t p = 0;
        if (params.EXIF_HasEXIFData) {
            const QByteArray exif = IESaveExifToAPP1(params);
            if (!exif.isEmpty()) {
                // Offset of the parameter block for the trailer; it remains 0 when there is no
                // EXIF data to store.
                p = stream.Position();
                const QString fileName = params.FileName;
                // The name is empty while the parameters are serialised, and is put back on
                // success and on failure alike, so the caller does not lose it.
                params.FileName.clear();
                try {
                    WriteWord(stream, kQntParamsWord1);
                    WriteWord(stream, kQntParamsWord2);
                    WriteWord(stream, uint32_t(exif.size()));
                    stream.WriteBuffer(exif.constData(), exif.size());
                    params.WriteToStream(stream);
                } catch (...) {
                    params.FileName = fileName;
                    throw;
                }
                params.FileName = fileName;
            }
        }
        WriteWord(stream, uint32_t(p));
        WriteWord(stream, kQntTrailerWord1);
        WriteWord(stream, kQntTrailerWord2);
    } catch (const std::exception&) {
        progress.SetAborting(); // a failed write leaves a shorter stream
    }
    // Rewinds after a failure as well, so the caller must look at the abort flag to tell the two
    // apart.
    stream.SetPosition(0);
}

// Looks only at the trailer and the two words at its offset, without decoding the PNG. The version
// and length of the object block are not examined, so true does not promise that ReadQntStream
// will merge anything.
bool QntFileHasObjects(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    if (size <= 20 || !f.seek(size - kTrailer))
        return false;
    const QByteArray trailer = f.read(kTrailer);
    if (trailer.size() != kTrailer)
        return false;
    const auto word = [](const QByteArray& b, int at) {
        // The cast to uint8_t matters where char is signed: a byte 0x90 would otherwise widen to
        // 0xFFFFFF90 and spoil the higher bytes.
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
               uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    const int64_t p = int32_t(word(trailer, 0));
    if (word(trailer, 4) != kQntTrailerWord1 || word(trailer, 8) != kQntTrailerWord2 || p <= 0 ||
        p >= size - 20 || !f.seek(p))
        return false;
    const QByteArray head = f.read(8);
    return head.size() == 8 && word(head, 0) == kQntObjectsWord1 &&
           word(head, 4) == kQntObjectsWord2;
}

const TIOFormatCodec& QntFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            // The PNG is decoded in this case too, since ReadQntStream has no path that skips it;
            // only the destination differs.
            if (paramsOnly) {
                // The parameters alone: a scratch picture, the caller's left untouched.
                TIEBitmap scratch;
                ReadQntStream(s, scratch, p, r);
            } else {
                ReadQntStream(s, b, p, r);
            }
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteQntStream(s, b, p, r);
        },
        nullptr};
    return codec;
}

} // namespace orbipix
