/*
 * Reads GIF files into bitmaps and writes a bitmap as a GIF of one frame. Reading rests on a walk
 * over the file's blocks that counts the frames and decodes the one asked for into colour indexes,
 * which are then expanded into pixels. To show a later frame, the frames before it are decoded and
 * drawn in turn onto a canvas, with the first walk's notes of where frames begin sparing a rescan.
 * Writing builds the complete index image before the first byte goes out. The codec table at the
 * end connects both directions to the format-independent callers.
 */
#include "imaging/codecs/gif/giffilter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "common/classes.h"
#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_rowsink.h"

namespace orbipix {

namespace {

// Bounds the larger of screen and frame, taken per side, before memory is reserved for either.
constexpr int64_t kMaxGifPixels = 500000000;
// A frame decoded whatever its data: small enough that a thousand of them stay cheap.
constexpr int64_t kModestFramePixels = int64_t{1} << 16;

bool ReadAll(TStream& s, void* data, int64_t count) {
    return count == 0 || s.Read(data, count) == count;
}

// Gives -1 at the end of the stream, so that callers can tell it from a byte of 0, which
// terminates sub-blocks.
int ReadByte(TStream& s) {
    uint8_t b = 0;
    return s.Read(&b, 1) == 1 ? b : -1;
}

// Passes over data sub-blocks up to their terminator or the stream's end.
void SkipSubBlocks(TStream& s) {
    const int64_t size = s.Size();
    for (;;) {
        const int length = ReadByte(s);
        if (length <= 0)
            return;
        // A sub-block is a length byte and that many bytes of data, so the walk can seek over the
        // data without reading it. A length that points past the end stops at the end instead.
        const int64_t to = s.Position() + length;
        if (to > size) {
            s.SetPosition(size);
            return;
        }
        s.SetPosition(to);
    }
}

// The bytes of the data sub-blocks from the stream's position on; the position is kept. cut
// tells whether the stream ends before the blocks' terminator.
int64_t SubBlockBytes(TStream& s, bool* cut = nullptr) {
    const int64_t at = s.Position();
    const int64_t size = s.Size();
    int64_t total = 0;
    bool ended = false;
    for (;;) {
        const int length = ReadByte(s);
        if (length <= 0) {
            ended = length < 0;
            break;
        }
        const int64_t to = s.Position() + length;
        // Counts only bytes the stream really has. With 10 bytes left, a block that claims 20 adds
        // 10.
        total += std::min<int64_t>(length, size - s.Position());
        // A block that ends exactly at the end of the stream counts as cut too, because no room is
        // left for the terminator.
        if (to >= size) {
            ended = true;
            break;
        }
        s.SetPosition(to);
    }
    s.SetPosition(at);
    if (cut != nullptr)
        *cut = ended;
    return total;
}

// A decoded frame's colour indexes and how they become the rows of its picture.
struct TGifFrameRows {
    std::vector<uint8_t> indexes;
    int32_t width = 0;
    int32_t height = 0;
    TIEPixelFormat format = ie24RGB;
    std::array<TRGB, 256> lut{};
    bool masked = false; // pixels of the transparent index get an alpha of 0
    int transparent = 0;

    // Whether any pixel is transparent, so that the picture has an alpha channel.
    bool AnyTransparent() const {
        // Looks at the pixels and not just at the flag, so a frame that declares a transparent
        // index but does not use it gets no alpha channel.
        return masked && std::find(indexes.begin(), indexes.end(),
                                   static_cast<uint8_t>(transparent)) != indexes.end();
    }

    // Writes rows [first, first + count) into rows 0 .. count - 1 of the bitmap, allocated at the
    // frame's width in its format, and of its alpha channel when given.
    void Expand(TIEBitmap& bitmap, TIEBitmap* alpha, int32_t first, int32_t count) const {
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* in = indexes.data() + static_cast<size_t>(first + r) * width;
            uint8_t* row = bitmap.Scanline(r);
            // Index 1 sets a bit and any other index leaves it 0, hence the clearing first. This
            // relies on the format being ie1g only for a table of black, then white.
            if (format == ie1g) {
                std::memset(row, 0, static_cast<size_t>(bitmap.RowLen()));
                for (int32_t x = 0; x < width; ++x)
                    if (in[x] == 1)
                        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (format == ie8p) {
                std::memcpy(row, in, static_cast<size_t>(width));
            } else {
                TRGB* out = reinterpret_cast<TRGB*>(row);
                // The table has 256 entries, so no byte found in the data can index outside it.
                for (int32_t x = 0; x < width; ++x)
                    out[x] = lut[in[x]];
            }
            if (alpha != nullptr) {
                uint8_t* a = alpha->Scanline(r);
                for (int32_t x = 0; x < width; ++x)
                    a[x] = in[x] == transparent ? 0 : 255;
            }
        }
    }

    // Allocates the bitmap for `rows` rows of the frame, with its palette and, when any pixel
    // is transparent, an alpha channel; false when out of memory.
    bool Allocate(TIEBitmap& bitmap, int32_t rows, bool anyTransparent) const {
        // The bitmap may be reused from an earlier frame, whose alpha channel must not survive
        // into this one.
        bitmap.RemoveAlphaChannel();
        if (!bitmap.Allocate(width, rows, format))
            return false;
        if (format == ie8p)
            for (int i = 0; i < 256; ++i)
                bitmap.SetPaletteColor(i, lut[static_cast<size_t>(i)]);
        if (anyTransparent)
            bitmap.GetAlphaChannel()->SetFull(false);
        return true;
    }
};

// A walk over a file's frames. A full walk notes where the blocks of every frame begin (behind
// the data of the frame before); a resumed one starts at frame `counter` from there and stops
// after it, so that a composition reads the file once instead of once per frame.
struct TGifWalk {
    // Entry 0 is the position behind the header and global table, and one more entry follows each
    // frame passed, so a file of three frames gives four. An entry points at the extension blocks
    // ahead of a frame, not at its image descriptor, so a resumed walk still meets the frame's
    // delay and transparency.
    std::vector<int64_t> frameStarts;
    bool resume = false;
    int32_t counter = 0;
    // Stored by the full walk, because a resumed one stops after its frame and could not count the
    // rest.
    int32_t total = 0;
    // When set, the wanted frame is left here instead of in the bitmap, whose rows the caller
    // then makes or hands out.
    TGifFrameRows* kept = nullptr;
};

void ReadGifStreamWalk(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount,
                       TIOParamsVals& params, TIOProgressRecord& progress, bool paramsOnly,
                       bool noMask, QString* why, TGifWalk* walk);

struct TFrameHeader {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool localTable = false, interlaced = false;
    int tableBits = 0;
};

} // namespace

// Delivers the single frame params.GIF_ImageIndex as stored, without drawing it over the frames
// before it; ReadGifFrames does that.
void ReadGIFStream(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount, TIOParamsVals& params,
                   TIOProgressRecord& progress, bool paramsOnly, bool noMask, QString* why) {
    ReadGifStreamWalk(stream, bitmap, frameCount, params, progress, paramsOnly, noMask, why,
                      nullptr);
}

namespace {

// Reads the header and then block after block: extensions, images, trailer. Frames other than the
// wanted one are passed over but counted, and a full walk goes on after decoding to finish the
// count. The stream must stand at the signature even for a resumed walk, because header and global
// table are read again before the jump to the frame. A refusal leaves frameCount at 0, except when
// the wanted frame does not exist, where it still tells how many there are.
void ReadGifStreamWalk(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount,
                       TIOParamsVals& params, TIOProgressRecord& progress, bool paramsOnly,
                       bool noMask, QString* why, TGifWalk* walk) {
    const bool resumed = walk != nullptr && walk->resume;
    frameCount = 0;
    // Keeps the first reason given; later ones do not replace it.
    const auto tell = [why](const QString& reason) {
        if (why != nullptr && why->isEmpty())
            *why = reason;
    };
    const auto refuse = [&](const QString& reason) {
        bmpfilt::ResetOutcome(bitmap, params, paramsOnly, progress);
        tell(reason);
    };
    progress.ReportRow(0);
    if (progress.Aborted())
        return;
    uint8_t h[13];
    if (!ReadAll(stream, h, 13) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') {
        // Unlike refuse, this leaves the bitmap and the parameters as they were, since the data is
        // not a GIF at all.
        progress.SetAborting();
        tell(QStringLiteral("Not a GIF file"));
        return;
    }
    const int64_t streamSize = stream.Size();
    params.GIF_Version = QByteArray(reinterpret_cast<const char*>(h), 6);
    params.GIF_WinWidth = bmpfilt::U16(h + 6);
    params.GIF_WinHeight = bmpfilt::U16(h + 8);
    params.GIF_Ratio = h[12];
    params.DpiX = DefaultDpiX;
    params.DpiY = DefaultDpiY;
    params.SamplesPerPixel = 1;
    // Comments are collected by a full walk; a resumed one has them already.
    if (!resumed)
        params.GIF_Comments.clear();
    std::vector<TRGB> globalTable;
    if (h[10] & 0x80) {
        // The low three bits hold the size as a power of two: 0 gives 2 entries and 7 gives 256,
        // which is what the buffer can hold. The file stores red, green, blue, while TRGB is
        // filled in the order blue, green, red.
        const int entries = 2 << (h[10] & 7);
        uint8_t rgb[256 * 3];
        if (!ReadAll(stream, rgb, entries * 3)) {
            refuse(QStringLiteral("The GIF file ends in its colour table"));
            return;
        }
        for (int i = 0; i < entries; ++i)
            globalTable.push_back(TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]});
        // An index outside the table leaves the background colour at its earlier value.
        if (h[11] < globalTable.size())
            params.GIF_Background = globalTable[h[11]];
    }

    const int32_t wanted = params.GIF_ImageIndex;
    int32_t counter = 0;
    if (resumed) {
        // The caller must have checked that this entry exists. The frame found there is decoded
        // only if walk->counter also equals the wanted index.
        stream.SetPosition(walk->frameStarts[static_cast<size_t>(walk->counter)]);
        counter = walk->counter;
    } else if (walk != nullptr) {
        walk->frameStarts.assign(1, stream.Position());
    }
    // To be called once the stream has passed the frame's data, as its position is noted as the
    // start of the next frame.
    const auto nextFrame = [&] {
        ++counter;
        if (walk != nullptr && !resumed)
            walk->frameStarts.push_back(stream.Position());
    };
    bool decoded = false;
    uint8_t gcePacked = 0;
    int32_t gceDelay = 0;
    int gceTransparent = 0;
    for (;;) {
        if (progress.Aborted())
            break;
        const int kind = ReadByte(stream);
        // The trailer and a plain end of the stream finish the walk alike, so a file without its
        // trailer still yields the frames it has.
        if (kind < 0 || kind == 0x3B)
            break;
        if (kind == 0x21) {
            const int label = ReadByte(stream);
            if (label < 0)
                break;
            // The graphic control block precedes the image it belongs to, so it counts only while
            // the wanted frame is the next one. Blocks of other frames fall through to the skip
            // and cannot disturb the values noted here.
            if (label == 0xF9 && counter == wanted) {
                const int length = ReadByte(stream);
                uint8_t gce[255] = {};
                if (length <= 0 || !ReadAll(stream, gce, length))
                    break;
                if (length >= 4) {
                    gcePacked = gce[0];
                    gceDelay = bmpfilt::U16(gce + 1);
                    gceTransparent = gce[3];
                }
                // Passes what follows the first sub-block, at the least the terminator.
                SkipSubBlocks(stream);
            } else if (label == 0xFE && !resumed) {
                for (;;) {
                    const int length = ReadByte(stream);
                    if (length <= 0)
                        break;
                    char text[256];
                    const int64_t got = stream.Read(text, length);
                    if (got > 0) {
                        // Each sub-block becomes one comment, ended at its first zero byte, and
                        // empty ones are dropped. A length byte is at most 255, so it fits the
                        // buffer. WriteGIFStream splits long lines, so a line of 300 characters
                        // comes back as two comments of 255 and 45.
                        const auto n =
                            static_cast<qsizetype>(std::find(text, text + got, '\0') - text);
                        if (n > 0)
                            params.GIF_Comments.append(QByteArray(text, n));
                    }
                    if (got != length)
                        break;
                }
            } else {
                SkipSubBlocks(stream);
            }
            continue;
        }
        if (kind != 0x2C)
            continue; // anything else is passed over
        uint8_t d[9];
        if (!ReadAll(stream, d, 9))
            break;
        TFrameHeader f;
        f.x = bmpfilt::U16(d);
        f.y = bmpfilt::U16(d + 2);
        f.width = bmpfilt::U16(d + 4);
        f.height = bmpfilt::U16(d + 6);
        f.localTable = (d[8] & 0x80) != 0;
        f.interlaced = (d[8] & 0x40) != 0;
        f.tableBits = (d[8] & 7) + 1;
        // Uses 64-bit products, since two 16-bit sides can exceed an int32_t. The test comes
        // before the check for the wanted frame, so an oversized or empty frame anywhere on the
        // walk refuses the file.
        const int64_t area = int64_t{std::max(params.GIF_WinWidth, f.width)} *
                             int64_t{std::max(params.GIF_WinHeight, f.height)};
        const int64_t frameArea = int64_t{f.width} * f.height;
        if (f.width == 0 || f.height == 0 || area > kMaxGifPixels) {
            refuse(
                QStringLiteral("The GIF frame %1 of %2 x %3 on a screen of %4 x %5 cannot be read")
                    .arg(counter)
                    .arg(f.width)
                    .arg(f.height)
                    .arg(params.GIF_WinWidth)
                    .arg(params.GIF_WinHeight));
            return;
        }
        std::vector<TRGB> localTable;
        // The table is read for unwanted frames too, because the stream has to get past it to
        // reach the image data.
        if (f.localTable) {
            const int entries = 1 << f.tableBits;
            uint8_t rgb[256 * 3];
            if (!ReadAll(stream, rgb, entries * 3))
                break;
            for (int i = 0; i < entries; ++i)
                localTable.push_back(TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]});
        }
        // An unwanted frame costs no decoding: one byte of code size and the sub-blocks are
        // stepped over.
        if (counter != wanted) {
            if (ReadByte(stream) >= 0) // the root code size
                SkipSubBlocks(stream);
            nextFrame();
            continue;
        }
        progress.per1 = 1;
        progress.ReportRow(30);
        if (progress.Aborted())
            break;
        // A local table replaces the global one for this frame. A transparent index beyond the
        // table in use has no colour to report and gives the zero value.
        const std::vector<TRGB>& table = f.localTable ? localTable : globalTable;
        const bool transparent = (gcePacked & 1) != 0;
        params.GIF_TranspColor = transparent && gceTransparent < static_cast<int>(table.size())
                                     ? table[static_cast<size_t>(gceTransparent)]
                                     : TRGB{};
        params.GIF_XPos = f.x;
        params.GIF_YPos = f.y;
        params.Width = f.width;
        params.Height = f.height;
        params.GIF_DelayTime = gceDelay;
        params.GIF_FlagTranspColor = transparent;
        params.GIF_Interlaced = f.interlaced;
        // Bits 2 to 4 hold the disposal method and bit 0 the transparency flag. The 0x09 that
        // WriteGIFStream stores reads back as method 2 with transparency.
        params.GIF_DisposalMethod = static_cast<uint8_t>((gcePacked >> 2) & 7);
        // Without any colour table the indexes are shown as grey levels.
        int tableBits = f.localTable ? f.tableBits : (h[10] & 0x80) ? (h[10] & 7) + 1 : 8;
        params.BitsPerSample = tableBits;
        params.ColorMap = table;
        if (table.empty())
            for (int i = 0; i < 256; ++i)
                params.ColorMap.push_back(TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
        // The wanted frame's parameters are complete here. The walk continues for the sake of the
        // count, and later frames leave these values alone because counter has moved past wanted.
        if (paramsOnly) {
            if (ReadByte(stream) >= 0)
                SkipSubBlocks(stream);
            nextFrame();
            continue;
        }
        // The frame's LZW data must be able to carry its pixels (behind the root code size).
        const int64_t rootAt = stream.Position();
        stream.SetPosition(std::min(rootAt + 1, streamSize));
        bool cut = false;
        const int64_t lzwBytes = SubBlockBytes(stream, &cut);
        stream.SetPosition(rootAt);
        if (!limits::Carried(frameArea, lzwBytes, limits::kGifLzw, kModestFramePixels)) {
            refuse(QStringLiteral("The GIF frame %1 of %2 x %3 is too large for its data")
                       .arg(counter)
                       .arg(f.width)
                       .arg(f.height));
            return;
        }
        const TGifLzwDecodeProc decode =
            params.GIF_LZWDecompFunc != nullptr ? params.GIF_LZWDecompFunc : GifLzwDecoder;
        if (decode == nullptr || !limits::FitsAllocation(int64_t{f.width} * 4, f.height)) {
            refuse(decode == nullptr ? QStringLiteral("No GIF decoder")
                                     : QStringLiteral("The GIF frame is too large (%1 x %2)")
                                           .arg(f.width)
                                           .arg(f.height));
            return;
        }
        TGifFrameRows own;
        // With walk->kept set the result stays in the caller's object and the bitmap is not
        // touched; otherwise it is expanded into the bitmap below.
        TGifFrameRows& pixels = walk != nullptr && walk->kept != nullptr ? *walk->kept : own;
        pixels.indexes.assign(static_cast<size_t>(frameArea), 0);
        const int64_t before = stream.Position();
        decode(stream, f.height, f.width, pixels.indexes.data(), f.interlaced);
        // A decoder that consumed nothing is taken to have failed. One that moved the stream is
        // accepted, even if the data ran out early.
        if (stream.Position() == before) {
            progress.SetAborting();
            tell(QStringLiteral("The image data of GIF frame %1 cannot be decoded").arg(counter));
            break;
        }
        // Data that breaks off gives the pixels decoded so far; the rest keep index 0.
        if (cut)
            params.ReadIncomplete = true;
        progress.ReportRow(70);
        if (progress.Aborted())
            break;

        pixels.lut = bmpfilt::PaletteTable(params.ColorMap);
        // The order matters: Expand turns index 1 into a set bit, which is white in ie1g. A table
        // of white, then black does not qualify and keeps its colours through the lookup table.
        const bool blackWhite =
            table.size() == 2 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
        pixels.format = blackWhite ? ie1g : params.NativePixelFormat ? ie8p : ie24RGB;
        pixels.width = f.width;
        pixels.height = f.height;
        pixels.masked = transparent && !noMask;
        pixels.transparent = gceTransparent;
        if (&pixels == &own) {
            const bool any = own.AnyTransparent();
            if (!own.Allocate(bitmap, f.height, any)) {
                refuse(QStringLiteral("Out of memory for the GIF frame (%1 x %2)")
                           .arg(f.width)
                           .arg(f.height));
                return;
            }
            own.Expand(bitmap, any ? bitmap.GetAlphaChannel() : nullptr, 0, f.height);
        }
        decoded = true;
        nextFrame();
        // The total is known from the full walk, so nothing behind this frame needs reading.
        if (resumed)
            break;
    }
    if (!paramsOnly && !decoded && !progress.Aborted()) {
        // The wanted frame is not in the file.
        const int32_t count = counter;
        refuse(QStringLiteral("The GIF file has no frame %1").arg(wanted));
        frameCount = count;
        return;
    }
    frameCount = resumed ? walk->total : counter;
    if (walk != nullptr && !resumed)
        walk->total = counter;
    params.SetImageCount(frameCount);
    // After a finished walk the flag is off, so writing with the same parameters stores a
    // transparent index only when the bitmap brings an alpha channel that is not full.
    params.GIF_FlagTranspColor = false;
    if (!progress.Aborted()) {
        progress.per1 = 1;
        progress.ReportRow(100);
    }
}

// Hands the frame's rows to the sink band by band; false when that failed.
bool HandOutRows(const TGifFrameRows& pixels, TIERowSink& sink) {
    constexpr int32_t kBandRows = 64;
    const bool any = pixels.AnyTransparent();
    TIEBitmap band;
    const int32_t bandRows = std::min(pixels.height, kBandRows);
    if (!pixels.Allocate(band, bandRows, any))
        return false;
    for (int32_t first = 0; first < pixels.height; first += bandRows) {
        const int32_t count = std::min(bandRows, pixels.height - first);
        pixels.Expand(band, any ? band.GetAlphaChannel() : nullptr, first, count);
        if (!sink.TakeRows(band, pixels.height, first, count))
            return false;
    }
    return true;
}

} // namespace

// Shows the picture as it stands at the wanted frame, by drawing frames 0 up to that one in order,
// and returns the number of frames, or 0 when the file was refused. With a sink, a file of a
// single frame goes out in bands and the bitmap stays untouched; in the other cases the result is
// in the bitmap. The position of the stream on entry must be that of the signature.
int32_t ReadGifFrames(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                      TIOProgressRecord& progress, QString* why, TIERowSink* sink) {
    const int64_t start = stream.Position();
    const int32_t wanted = std::max(0, params.GIF_ImageIndex);
    const int64_t streamSize = stream.Size();
    // Takes over the abort setting but not the progress callback. When several frames are read,
    // their separate runs from 0 to 100 stay hidden and the loop reports the overall progress
    // itself.
    TIOProgressRecord quiet;
    quiet.Aborting = progress.Aborting;
    TIOProgressRecord& frameProgress = wanted < 1 ? progress : quiet;

    TIEBitmap canvas;
    bool haveCanvas = false;
    int prevDisposal = 0;
    // The area and disposal method of the frame drawn last, needed when the next one is about to
    // be drawn.
    int32_t prevX = 0, prevY = 0, prevW = 0, prevH = 0;
    int32_t count = 0;
    TIEPixelFormat framePf = ie24RGB;
    TIEBitmap frame;
    bool composed = false;
    // Frame 0 is read with a full walk, which finds where each later frame begins.
    TGifWalk walk;
    // Only the walk tells whether a file has one frame, whose rows alone are the picture: until
    // then the first frame is kept as colour indexes, a third of its rows' size.
    TGifFrameRows kept;
    if (sink != nullptr && wanted == 0)
        walk.kept = &kept;
    for (int32_t i = 0;; ++i) {
        frame.RemoveAlphaChannel();
        stream.SetPosition(start);
        params.SetImageIndex(i);
        walk.resume = i > 0;
        walk.counter = i;
        // The first walk may have stopped early and noted fewer starts, and ReadGifStreamWalk
        // indexes the list unchecked.
        if (walk.resume && static_cast<size_t>(i) >= walk.frameStarts.size())
            break;
        ReadGifStreamWalk(stream, frame, count, params, frameProgress, false, false, why, &walk);
        if (progress.Aborted() || count == 0)
            break;
        // True just for the first frame. Clearing the pointer makes later frames arrive as
        // bitmaps.
        if (walk.kept != nullptr) {
            walk.kept = nullptr;
            if (count == 1) {
                if (!HandOutRows(kept, *sink))
                    progress.SetAborting();
                params.SetImageIndex(wanted);
                return count;
            }
            const bool any = kept.AnyTransparent();
            if (!kept.Allocate(frame, kept.height, any)) {
                bmpfilt::ResetOutcome(bitmap, params, false, progress);
                if (why != nullptr)
                    *why = QStringLiteral("Out of memory for the GIF frame (%1 x %2)")
                               .arg(kept.width)
                               .arg(kept.height);
                return 0;
            }
            kept.Expand(frame, any ? frame.GetAlphaChannel() : nullptr, 0, kept.height);
            // Releases the indexes before the canvas claims its memory.
            kept = {};
        }
        framePf = frame.PixelFormat();
        const int32_t fw = frame.Width(), fh = frame.Height();
        const int32_t w = std::max(params.GIF_WinWidth, fw);
        const int32_t h = std::max(params.GIF_WinHeight, fh);
        // A first frame that covers the screen and is the one wanted is the picture itself:
        // its transparent pixels show the background colour, as on a canvas.
        const bool covering = count > 1 && !haveCanvas && i >= wanted && params.GIF_XPos == 0 &&
                              params.GIF_YPos == 0 && fw == w && fh == h &&
                              frame.PixelFormat() == ie24RGB;
        if (covering && frame.HasAlphaChannel()) {
            TIEBitmap* fa = frame.AlphaChannel();
            for (int32_t y = 0; y < fh; ++y) {
                TRGB* row = frame.Row<TRGB>(y);
                const uint8_t* a = fa->Scanline(y);
                for (int32_t x = 0; x < fw; ++x)
                    if (a[x] == 0)
                        row[x] = params.GIF_Background;
            }
        }
        if (count > 1 && !covering) {
            const TRGB bg = params.GIF_Background;
            // TColor has red in the lowest byte: red 1, green 2, blue 3 give 0x030201.
            const TColor bgColour = TColor{bg.r} | TColor{bg.g} << 8 | TColor{bg.b} << 16;
            // Method 2 clears the frame's area to background. This waits until another frame is to
            // be drawn, since the wanted frame must be returned with its own pixels still in
            // place. The far corners are inclusive: x 10 and width 5 clear columns 10 to 14.
            if (haveCanvas && prevDisposal == 2) {
                canvas.FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1, bgColour);
                canvas.AlphaChannel()->FillRect(prevX, prevY, prevX + prevW - 1, prevY + prevH - 1,
                                                0);
            }
            if (!haveCanvas) {
                // The conditions run in this order so that Allocate is reached only for a size
                // that passed both limits.
                if (!limits::Carried(int64_t{w} * h, streamSize, limits::kGifLzw,
                                     limits::kModestPixels) ||
                    !limits::FitsAllocation(int64_t{w} * 4, h) || !canvas.Allocate(w, h, ie24RGB)) {
                    bmpfilt::ResetOutcome(bitmap, params, false, progress);
                    if (why != nullptr)
                        *why =
                            QStringLiteral("The GIF screen is too large (%1 x %2)").arg(w).arg(h);
                    return 0;
                }
                // Places that no frame covers keep the background colour and an alpha of 0, and so
                // remain transparent.
                canvas.Fill(bgColour);
                canvas.AlphaChannel()->Fill(0);
                canvas.AlphaChannel()->SetFull(false);
                haveCanvas = true;
            } else if (canvas.Width() < w || canvas.Height() < h) {
                if (!limits::FitsAllocation(int64_t{std::max(w, canvas.Width())} * 4,
                                            std::max(h, canvas.Height()))) {
                    bmpfilt::ResetOutcome(bitmap, params, false, progress);
                    if (why != nullptr)
                        *why =
                            QStringLiteral("The GIF screen is too large (%1 x %2)").arg(w).arg(h);
                    return 0;
                }
                canvas.Resize(std::max(w, canvas.Width()), std::max(h, canvas.Height()), bgColour,
                              255, 0, 0);
            }
            // Opaque frame pixels replace the canvas; transparent ones leave it as it was.
            TIEBitmap* fa = frame.HasAlphaChannel() ? frame.AlphaChannel() : nullptr;
            TIEBitmap* ca = canvas.AlphaChannel();
            const int32_t x0 = params.GIF_XPos, y0 = params.GIF_YPos;
            const bool frame24 = frame.PixelFormat() == ie24RGB;
            // Clips the frame at the canvas edge: at x 90 on a canvas of 100 columns, a frame 20
            // wide draws 10. A frame that starts beyond the edge gives a count of 0 or less, and
            // the loops do not run.
            const int32_t rows = std::min(fh, canvas.Height() - y0);
            const int32_t columns = std::min(fw, canvas.Width() - x0);
            for (int32_t y = 0; y < rows; ++y) {
                TRGB* dst = canvas.Row<TRGB>(y0 + y);
                uint8_t* da = ca->Scanline(y0 + y);
                const uint8_t* sa = fa != nullptr ? fa->Scanline(y) : nullptr;
                // Frames in 24 bits are copied directly; the palette formats go through
                // GetPixelRGB pixel by pixel.
                const TRGB* src = frame24 ? frame.Row<TRGB>(y) : nullptr;
                for (int32_t x = 0; x < columns; ++x) {
                    const uint8_t a = sa != nullptr ? sa[x] : 255;
                    if (a == 0)
                        continue;
                    dst[x0 + x] = src != nullptr ? src[x] : frame.GetPixelRGB(x, y);
                    da[x0 + x] = std::max(da[x0 + x], a);
                }
            }
            prevX = x0;
            prevY = y0;
            prevW = fw;
            prevH = fh;
            prevDisposal = params.GIF_DisposalMethod;
            composed = true;
        }
        if (wanted >= 1 && progress.fOnProgress) {
            progress.per1 = 1;
            // Frame index 2 of 5 reports 40.
            progress.ReportRow(static_cast<int64_t>(i * (100.0 / count)));
        }
        // A wanted index past the end stops at the last frame: with 3 frames and index 7, the
        // picture is the one at frame 2.
        if (progress.Aborted() || i + 1 >= count || i >= wanted)
            break;
    }
    params.SetImageIndex(wanted);
    if (count == 0) {
        // A refused file leaves its 1 x 1 result; what is not a GIF at all leaves the image.
        if (frame.Width() > 0)
            bitmap.Assign(&frame);
        return 0;
    }
    // The result is handed over, not copied. Its size and position now describe the composed
    // screen.
    TIEBitmap& result = composed ? canvas : frame;
    if (composed) {
        params.Width = canvas.Width();
        params.Height = canvas.Height();
    }
    bitmap.RemoveAlphaChannel();
    // Data can change hands only between bitmaps kept in the same kind of location; otherwise it
    // has to be copied.
    if (bitmap.Location() == result.Location())
        result.MoveDataTo(bitmap);
    else
        bitmap.Assign(&result);
    // The canvas is 24-bit for drawing. The result returns to the format of the last frame read,
    // so composed and single frames come out alike.
    if (composed && framePf != ie24RGB)
        bitmap.ConvertToPixelFormat(framePf);
    return count;
}

// Writes signature, screen, global table, optional graphic control block, image, comments and
// trailer, in that order. The image is reduced to indexes first, because the table and the
// background index depend on the palette found. Failures are reported through the abort flag, not
// by an exception raised here.
void WriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    progress.per1 = 1;
    progress.ReportRow(0);
    if (progress.Aborted())
        return;
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    // The file stores both sides in 16 bits.
    if (w < 1 || h < 1 || w > 65535 || h > 65535) {
        progress.SetAborting();
        return;
    }
    TIEBitmap* alpha = bitmap.HasAlphaChannel() && !bitmap.AlphaChannel()->Full()
                           ? bitmap.AlphaChannel()
                           : nullptr;
    int bits = params.BitsPerSample;
    if (bits < 1 || bits > 8)
        bits = 8;
    std::unique_ptr<bmpfilt::TBilevelRows> bilevel;
    std::unique_ptr<bmpfilt::TIndexedRows> indexed;
    std::vector<TRGB> palette;
    if (bits == 1) {
        bilevel = std::make_unique<bmpfilt::TBilevelRows>(bitmap);
        palette = bilevel->Palette();
        // Two colours and a transparent index need a table of four.
        if (alpha != nullptr)
            bits = 2;
    }
    const int tableSize = 1 << bits;
    // With transparency the last table entry is reserved, so no opaque pixel can receive it. At 8
    // bits that leaves 255 colours and transparent index 255; at 2 bits, 3 colours and index 3.
    const int colours = alpha != nullptr ? tableSize - 1 : tableSize;
    if (!bilevel) {
        indexed = std::make_unique<bmpfilt::TIndexedRows>(bitmap, colours);
        palette = indexed->Palette();
    }
    const int transparentIndex = alpha != nullptr ? colours : -1;

    // The size is computed as size_t, since 65535 * 65535 does not fit an int32_t.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h + 9);
    std::vector<uint8_t> packed(static_cast<size_t>(w + 7) / 8 + 1);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = pixels.data() + static_cast<size_t>(y) * w;
        if (bilevel) {
            // TBilevelRows::Row may only add bits, so the previous row has to be wiped. The
            // leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            std::fill(packed.begin(), packed.end(), 0);
            bilevel->Row(y, packed.data());
            for (int32_t x = 0; x < w; ++x)
                out[x] = (packed[size_t(x) >> 3] >> (7 - (x & 7))) & 1;
        } else {
            indexed->Row(y, out);
        }
        if (alpha != nullptr) {
            const uint8_t* a = alpha->Scanline(y);
            // GIF knows no partial transparency, so alpha is split in the middle: 127 becomes
            // transparent, 128 stays opaque.
            for (int32_t x = 0; x < w; ++x)
                if (a[x] < 128)
                    out[x] = static_cast<uint8_t>(transparentIndex);
        }
    }
    progress.ReportRow(30);
    if (progress.Aborted())
        return;

    // Finds the table index for a colour that is not a pixel, such as the background. The bilevel
    // palette is searched by squared distance, where the start value lies above the largest
    // possible distance, 3 * 255 * 255 = 195075, and the first entry wins a tie.
    const auto nearest = [&](const TRGB& c) {
        if (indexed)
            return static_cast<int>(indexed->Index(c));
        int best = 0, bestDistance = 1 << 30;
        for (size_t i = 0; i < palette.size(); ++i) {
            const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                best = static_cast<int>(i);
                bestDistance = distance;
            }
        }
        return best;
    };

    // Shared by the writes made through put and examined at two points: before the encoder starts
    // and at the end.
    bool failed = false;
    const auto put = [&](const void* data, int64_t length) {
        IEStreamWriteChecked(stream, failed, data, length);
    };
    QByteArray version = params.GIF_Version.left(6);
    if (version.size() < 6 || !version.startsWith("GIF"))
        version = "GIF89a";
    put(version.constData(), 6);
    uint8_t screen[7];
    bmpfilt::PutU16(screen, static_cast<uint32_t>(w));
    bmpfilt::PutU16(screen + 2, static_cast<uint32_t>(h));
    // Announces a global table, with bits - 1 as both colour depth and table size: 8 bits give
    // 0xF7, 2 bits give 0x91.
    screen[4] = static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1));
    screen[5] = static_cast<uint8_t>(nearest(params.GIF_Background));
    screen[6] = 0;
    put(screen, 7);
    // The table must have its full 2^bits entries however few colours the palette has; the
    // remainder, including the reserved transparent entry, stays black.
    std::vector<uint8_t> table(static_cast<size_t>(tableSize) * 3, 0);
    for (size_t i = 0; i < palette.size() && i < static_cast<size_t>(colours); ++i) {
        table[3 * i] = palette[i].r;
        table[3 * i + 1] = palette[i].g;
        table[3 * i + 2] = palette[i].b;
    }
    put(table.data(), static_cast<int64_t>(table.size()));

    if (alpha != nullptr || params.GIF_FlagTranspColor) {
        const int index = alpha != nullptr ? transparentIndex : nearest(params.GIF_TranspColor);
        // Introducer, label, length 4, flags, two bytes of delay, the transparent index and the
        // terminator. The flags 0x09 mean disposal method 2 with a transparent index.
        uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x09, 0, 0, static_cast<uint8_t>(index), 0};
        bmpfilt::PutU16(gce + 4, static_cast<uint32_t>(std::clamp(params.GIF_DelayTime, 0, 65535)));
        put(gce, 8);
    }
    uint8_t descriptor[10] = {0x2C};
    bmpfilt::PutU16(descriptor + 1, static_cast<uint32_t>(std::clamp(params.GIF_XPos, 0, 65535)));
    bmpfilt::PutU16(descriptor + 3, static_cast<uint32_t>(std::clamp(params.GIF_YPos, 0, 65535)));
    bmpfilt::PutU16(descriptor + 5, static_cast<uint32_t>(w));
    bmpfilt::PutU16(descriptor + 7, static_cast<uint32_t>(h));
    // Without bit 0x80 the image uses the global table; 0x40 tells a reader that the rows are
    // interlaced, and the encoder gets the same setting.
    descriptor[9] = params.GIF_Interlaced ? 0x40 : 0;
    put(descriptor, 10);
    progress.ReportRow(70);
    if (failed || progress.Aborted()) {
        progress.SetAborting();
        return;
    }
    const TGifLzwEncodeProc encode =
        params.GIF_LZWCompFunc != nullptr ? params.GIF_LZWCompFunc : GifLzwEncoder;
    if (encode == nullptr) {
        progress.SetAborting();
        return;
    }
    encode(stream, h, w, bits, pixels.data(), params.GIF_Interlaced);

    bool anyComment = false;
    for (const QByteArray& line : params.GIF_Comments)
        anyComment = anyComment || !line.isEmpty();
    // Comments made up solely of empty lines produce no block. An empty line among others writes
    // nothing either, because its loop does not run; a length byte of 0 would end the block early.
    if (anyComment) {
        put("\x21\xFE", 2);
        // Lines longer than a sub-block are split, so that none is cut short.
        for (const QByteArray& line : params.GIF_Comments)
            for (qsizetype at = 0; at < line.size(); at += 255) {
                const auto n = static_cast<uint8_t>(std::min<qsizetype>(255, line.size() - at));
                put(&n, 1);
                put(line.constData() + at, n);
            }
        put("\0", 1);
    }
    put("\x3B", 1);
    if (failed)
        progress.SetAborting();
    else
        progress.ReportRow(100);
}

// Gives callers the format's functions: reading, writing, recognising, and reading in rows. The
// table is a function-local static, built on the first call and shared afterwards.
const TIOFormatCodec& GifFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            QString why;
            int32_t count = 0;
            if (paramsOnly)
                ReadGIFStream(s, b, count, p, r, true, true, &why);
            else
                ReadGifFrames(s, b, p, r, &why);
            // An abort without a reason, as when the user cancels, returns quietly; an exception
            // is raised only if the reader has said why.
            if (r.Aborted() && !why.isEmpty())
                throw EReadError(why);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WriteGIFStream(s, b, p, r);
        },
        [](TStream& s) {
            const int64_t at = s.Position();
            char m[3] = {};
            const bool ok = s.Read(m, 3) == 3 && m[0] == 'G' && m[1] == 'I' && m[2] == 'F';
            // Recognition must not move the stream, because reading then starts from the same
            // signature.
            s.SetPosition(at);
            return ok;
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIERowSink& sink, TIOProgressRecord& r) {
            QString why;
            ReadGifFrames(s, b, p, r, &why, &sink);
            if (r.Aborted() && !why.isEmpty())
                throw EReadError(why);
        }};
    return codec;
}

} // namespace orbipix
