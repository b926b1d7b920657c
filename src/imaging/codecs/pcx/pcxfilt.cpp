/*
 * Reads and writes PCX pictures, and DCX files, which are a table of offsets followed by whole PCX
 * pictures. A read weighs the 128-byte header against the length of the data before allocating,
 * then decodes one line at a time through TLineDecoder into a 1-bit or 24-bit bitmap. A write
 * turns each row into packed indexes or colour planes and run-length codes them with PackLine. The
 * DCX functions work out where a page begins and ends and leave the picture itself to the PCX
 * functions, which start from the stream's current position. Refusals are reported through the
 * progress record or an emptied result, and page insertion also throws.
 */
#include "imaging/codecs/pcx/pcxfilt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/exceptions.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_detect.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kMaxDcxPages = 1024;

// Run-length (or raw) bytes of consecutive lines, read from the stream a block at a time (the
// file is never held whole); a run may continue into the next line. Bytes past the data read
// as 0.
class TLineDecoder {
public:
    // Takes at most `length` bytes from the stream's position.
    TLineDecoder(TStream& stream, int64_t length, bool rle) : reader_(stream, length), rle_(rle) {}
    // True once every byte has been taken and no run is pending: all further lines are 0.
    bool Exhausted() const { return reader_.Ended() && runLeft_ == 0; }
    // True once a line was given zeros for want of data.
    bool Short() const { return short_; }
    // Fills exactly `count` bytes, whatever the data holds. A run cut off by the end of the line
    // is kept in runLeft_ and runValue_ and served first by the next call, so lines have to be
    // decoded in order and with none left out.
    void Line(uint8_t* out, size_t count) {
        if (!rle_) {
            const size_t got = reader_.Take(out, count);
            std::fill(out + got, out + count, 0);
            short_ = short_ || got < count;
            return;
        }
        size_t i = 0;
        while (i < count) {
            // Serves a pending run, whether left by the previous line or set up by the slow path
            // at the end of a block.
            if (runLeft_ > 0) {
                const size_t n = std::min(runLeft_, count - i);
                std::memset(out + i, runValue_, n);
                i += n;
                runLeft_ -= n;
                continue;
            }
            if (reader_.Available() == 0 && !reader_.Refill())
                break; // nothing more to read: zeros
            // The common case, kept tight: a run's value byte is in the block too.
            const uint8_t* data = reader_.Data();
            const size_t have = reader_.Available();
            size_t at = 0;
            // Stops one byte before the end of the block, so that data[at++] for a run's value
            // needs no check of its own. A byte of 192 is a run of length 0: its value byte is
            // consumed and nothing is written.
            while (i < count && at + 1 < have) {
                const uint8_t b = data[at++];
                if (b < 192) {
                    out[i++] = b;
                    continue;
                }
                const uint8_t value = data[at++];
                // Cuts the run to the room left in the line. With 2 bytes free and a run of 63, 2
                // are written here and 61 wait for the next line.
                const size_t n = std::min<size_t>(b & 63, count - i);
                std::memset(out + i, value, n);
                i += n;
                if (n < static_cast<size_t>(b & 63)) {
                    runLeft_ = (b & 63) - n;
                    runValue_ = value;
                }
            }
            reader_.Skip(at);
            // When the line is full, what remains in the block belongs to the next line and has to
            // stay unread. Otherwise the loop above stopped for want of a second byte, so at most
            // one byte is left.
            if (i == count || runLeft_ > 0 || reader_.Available() == 0)
                continue;
            // The block's last byte.
            const uint8_t b = *reader_.Data();
            reader_.Skip(1);
            if (b < 192) {
                out[i++] = b;
                continue;
            }
            // The run's value byte lies beyond this block, so the run is only recorded here and
            // written by the next turn of the loop. If the data ends before the value, the run is
            // made of zeros.
            runLeft_ = b & 63;
            runValue_ = 0;
            uint8_t value = 0;
            if (reader_.Take(&value, 1) == 1)
                runValue_ = value;
        }
        std::fill(out + i, out + count, 0);
        short_ = short_ || i < count;
    }

private:
    TBlockReader reader_;
    bool rle_;
    // Bytes still owed by a run that began in an earlier line; at most 62 between lines, as the
    // line that met the run took at least one.
    size_t runLeft_ = 0;
    uint8_t runValue_ = 0;
    // Stays set once a line came up short, so the reader can ask after any later line.
    bool short_ = false;
};

// Page offsets in table order, counted from the stream's current position, which must be the start
// of the DCX data and is put back afterwards. The list ends at a 0 entry, at 1024 entries or where
// the stream ends, and is empty when the magic number does not match.
std::vector<uint32_t> DcxOffsets(TStream& stream) {
    const int64_t at = stream.Position();
    std::vector<uint32_t> out;
    uint8_t b[4];
    if (stream.Read(b, 4) == 4 && U32(b) == kDcxMagic)
        while (static_cast<int>(out.size()) < kMaxDcxPages && stream.Read(b, 4) == 4 && U32(b) != 0)
            out.push_back(U32(b));
    stream.SetPosition(at);
    return out;
}

} // namespace

void ReadPcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress, int64_t dataLength) {
    const int64_t start = stream.Position();
    // A caller may pass more than the stream holds. A DCX offset past the end of the file makes
    // this negative, which the check below refuses.
    dataLength = std::min(dataLength, stream.Size() - start);
    uint8_t h[128];
    if (dataLength < 128 || stream.Read(h, 128) != 128 || h[0] != 10 || h[3] > 8 || h[2] > 1) {
        progress.SetAborting();
        return;
    }
    const int32_t bits = h[3], planes = h[65], bpl = U16(h + 66);
    // The header gives the first and last column, both inside the picture: 0 and 639 make 640
    // pixels. Corners in the wrong order give a size of 0 or less, refused below.
    const int32_t w = static_cast<int32_t>(U16(h + 8)) - U16(h + 4) + 1;
    const int32_t hgt = static_cast<int32_t>(U16(h + 10)) - U16(h + 6) + 1;
    const bool rle = h[2] == 1;
    const int64_t pixels = int64_t{w} * hgt;
    // The layouts that can be placed: packed indexes on one plane, bit planes of a 16-colour
    // index, and 8-bit red, green, blue (and a fourth, unused) planes.
    const bool packed = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    const bool bitPlanes = bits == 1 && planes >= 2 && planes <= 4;
    const bool rgb = bits == 8 && (planes == 3 || planes == 4);
    // The pixel loops below index the line without checks and rely on this test: a plane's line
    // must have room for w pixels. At 4 bits, 101 pixels need 404 bits, so 50 bytes (400 bits) are
    // refused and 51 pass.
    if (w <= 0 || hgt <= 0 || w > 500000 || hgt > 500000 || int64_t{bpl} * planes > 100000000 ||
        pixels > 500000000 ||
        // The data must be able to carry the scan lines: a run gives at most 63 bytes.
        (rle ? !limits::Carried(int64_t{bpl} * planes * hgt, dataLength - 128, limits::kPcxRle)
             : !limits::Present(int64_t{bpl} * planes * hgt, dataLength - 128)) ||
        !(packed || bitPlanes || rgb) || int64_t{bpl} * 8 < int64_t{w} * bits) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // A horizontal resolution of 0 gives both directions the defaults. If only the vertical one is
    // 0, it follows the horizontal: 300 and 0 become 300 and 300.
    params.DpiX = U16(h + 12) != 0 ? U16(h + 12) : DefaultDpiX.load();
    params.DpiY = U16(h + 12) != 0 ? U16(h + 14) : DefaultDpiY.load();
    if (params.DpiY <= 0)
        params.DpiY = params.DpiX;
    std::array<TRGB, 256> palette{};
    // The file stores red, green, blue, while TRGB is initialised blue first, hence the reversed
    // indexes.
    for (int i = 0; i < 16; ++i)
        palette[static_cast<size_t>(i)] = TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};
    // A 256-colour picture has its palette in the last 768 bytes of its data, so dataLength must
    // end exactly where the picture does; this is why ReadDcxStream works out the end of each
    // page. The position then returns to 128, where the decoder is to start.
    if (planes == 1 && bits == 8 && dataLength >= 128 + 768) {
        uint8_t p[768];
        stream.SetPosition(start + dataLength - 768);
        if (stream.Read(p, 768) == 768)
            for (int i = 0; i < 256; ++i)
                palette[static_cast<size_t>(i)] = TRGB{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
        stream.SetPosition(start + 128);
    }
    params.BitsPerSample = bits;
    params.SamplesPerPixel = planes;
    params.Width = w;
    params.Height = hgt;
    params.PCX_Version = h[1];
    // Bit planes give one bit of the index each, so 3 planes make a colour map of 8 entries, and 4
    // planes one of 16.
    const int indexBits = bitPlanes ? planes : bits;
    // Four bit planes are reported as one 4-bit sample, which WritePcxStream saves as packed 4-bit
    // indexes on a single plane.
    if (bitPlanes && planes == 4)
        params.BitsPerSample = 4, params.SamplesPerPixel = 1;
    params.ColorMap.clear();
    if (!rgb)
        params.ColorMap.assign(palette.begin(), palette.begin() + (1 << indexBits));
    if (previewOnly)
        return;

    // Packed 1-bit lines are copied as they are; every other layout is expanded to 24 bits through
    // the palette or the colour planes.
    const TIEPixelFormat format = packed && bits == 1 ? ie1g : ie24RGB;
    const int64_t lineBytes = int64_t{bpl} * planes;
    if (!limits::FitsAllocation(limits::RowBytes(w, format == ie1g ? 1 : 24, 8), hgt) ||
        !AllocateWholeRows(bitmap, w, hgt, format)) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    // Starts at the stream's position, so nothing may move the stream between the header and
    // palette reads and the row loop.
    TLineDecoder decoder(stream, dataLength - 128, rle);
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    progress.per1 = 100.0 / hgt;
    bool zeroed = false, cut = false;
    // Declared outside the loop because ClearRows needs the row at which an abort stopped it.
    int32_t y = 0;
    for (; y < hgt && !progress.Aborted(); ++y) {
        progress.ReportRow(y);
        // Lines past the data are zeros: decoding them byte by byte would take as long as the
        // header's sizes say, however short the file.
        if (!decoder.Exhausted())
            decoder.Line(line.data(), line.size());
        else if (!zeroed) {
            // Cleared once only: with the decoder no longer called, the line stays zero for all
            // the rows that follow.
            std::fill(line.begin(), line.end(), 0);
            zeroed = true;
        }
        cut = cut || zeroed || decoder.Short();
        uint8_t* dst = bitmap.Scanline(y);
        if (format == ie1g) {
            std::memcpy(dst, line.data(), static_cast<size_t>((w + 7) / 8));
            continue;
        }
        auto* out = reinterpret_cast<TRGB*>(dst);
        if (rgb) {
            const uint8_t* red = line.data();
            // Planes lie bpl bytes apart, not w, since a line may carry padding. A fourth plane is
            // decoded with the line but not used.
            const uint8_t* green = red + bpl;
            const uint8_t* blue = green + bpl;
            for (int32_t x = 0; x < w; ++x)
                out[x] = TRGB{blue[x], green[x], red[x]};
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            // Plane p supplies bit p of the index. Pixel 10 is tested in byte 1 of each plane with
            // mask 0x20; if it is set in planes 0 and 2, the index is 1 + 4 = 5.
            if (bitPlanes) {
                int index = 0;
                for (int p = 0; p < planes; ++p)
                    if (line[static_cast<size_t>(p * bpl + x / 8)] & (0x80 >> (x & 7)))
                        index |= 1 << p;
                out[x] = palette[static_cast<size_t>(index)];
            } else {
                // Pixels are packed from the high bits down. At 2 bits, pixel 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
                const int64_t bit = int64_t{x} * bits;
                const int index = (line[static_cast<size_t>(bit / 8)] >> (8 - bits - bit % 8)) &
                                  ((1 << bits) - 1);
                out[x] = palette[static_cast<size_t>(index)];
            }
        }
    }
    ClearRows(bitmap, y, hgt); // rows an abort left unread
    // Lines past the end of the data are zero: shown, and the picture said to be cut.
    if (cut && !progress.Aborted())
        params.ReadIncomplete = true;
}

namespace {

// Appends one plane's line to `out`. Runs end with the line, so a reader that decodes planes
// separately can follow too. Seventy bytes of 5 become 255, 5, 199, 5: a run of 63 and one of 7.
void PackLine(const uint8_t* line, size_t count, bool rle, std::vector<uint8_t>& out) {
    if (!rle) {
        out.insert(out.end(), line, line + count);
        return;
    }
    size_t x = 0;
    while (x < count) {
        size_t run = 1;
        while (x + run < count && run < 63 && line[x + run] == line[x])
            ++run;
        // A single byte of 192 or more would be read as a run count, so it is written as a run of
        // one: 200 becomes 193, 200. Smaller single bytes go out bare.
        if (run > 1 || line[x] >= 192)
            out.push_back(static_cast<uint8_t>(192 + run));
        out.push_back(line[x]);
        x += run;
    }
}

} // namespace

void WritePcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    const int32_t w = bitmap.Width(), hgt = bitmap.Height();
    if (w <= 0 || hgt <= 0 || w > 65535 || hgt > 65535) {
        progress.SetAborting();
        return;
    }
    std::unique_ptr<TIEBitmap> flat = FlattenedOnWhite(bitmap);
    // Refers to the flattened copy when there is one, so `flat` has to live until the last row is
    // written.
    TIEBitmap& src = flat ? *flat : bitmap;
    // One bit per sample means bilevel whatever the number of samples. Otherwise 4 x 1 and 8 x 1
    // give indexed pictures, and any other product, such as 8 x 3 = 24, is written as three 8-bit
    // planes.
    const int32_t kind =
        params.BitsPerSample == 1 ? 1 : params.BitsPerSample * params.SamplesPerPixel;
    const int bits = kind == 1 ? 1 : kind == 4 ? 4 : 8;
    const int planes = kind == 1 || kind == 4 || kind == 8 ? 1 : 3;
    std::unique_ptr<TBilevelRows> bilevel;
    std::unique_ptr<TIndexedRows> indexed;
    std::vector<TRGB> palette;
    if (bits == 1) {
        bilevel = std::make_unique<TBilevelRows>(src);
        palette = bilevel->Palette();
    } else if (planes == 1) {
        indexed = std::make_unique<TIndexedRows>(src, 1 << bits);
        palette = indexed->Palette();
    }
    int32_t bpl = bits == 1 ? (w + 7) / 8 : bits == 4 ? (w + 1) / 2 : w;
    bpl += bpl % 2;
    const bool rle = params.PCX_Compression != 0;
    uint8_t h[128] = {};
    h[0] = 10;
    h[1] = static_cast<uint8_t>(params.PCX_Version);
    h[2] = rle ? 1 : 0;
    h[3] = static_cast<uint8_t>(bits);
    // The last column and row are stored, not the size: 640 pixels wide is written as 639. The
    // first column and row stay 0 from the cleared header.
    PutU16(h + 8, static_cast<uint32_t>(w - 1));
    PutU16(h + 10, static_cast<uint32_t>(hgt - 1));
    PutU16(h + 12, static_cast<uint32_t>(std::clamp(params.DpiX, 0, 65535)));
    PutU16(h + 14, static_cast<uint32_t>(std::clamp(params.DpiY, 0, 65535)));
    // The header has room for 16 colours; a 256-colour palette follows the pixels in full. The
    // list is empty for three planes, which leaves these bytes 0.
    for (size_t i = 0; i < 16 && i < palette.size(); ++i) {
        h[16 + 3 * i] = palette[i].r;
        h[17 + 3 * i] = palette[i].g;
        h[18 + 3 * i] = palette[i].b;
    }
    h[65] = static_cast<uint8_t>(planes);
    PutU16(h + 66, static_cast<uint32_t>(bpl));
    PutU16(h + 68, planes == 3 ? 0 : 1);
    if (!WriteChecked(stream, h, 128, progress))
        return;
    std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes), idx(static_cast<size_t>(w)), out;
    std::vector<TRGB> bgr(static_cast<size_t>(w));
    progress.per1 = 100.0 / hgt;
    for (int32_t y = 0; y < hgt && !progress.Aborted(); ++y) {
        progress.ReportRow(y);
        // The 4-bit branch ORs its pixels in, and no branch of its own accord clears the byte that
        // pads a line to an even length, so the previous row must not show through.
        std::fill(line.begin(), line.end(), 0);
        if (bilevel) {
            bilevel->Row(y, line.data());
        } else if (indexed) {
            indexed->Row(y, idx.data());
            for (int32_t x = 0; x < w; ++x)
                if (bits == 8)
                    line[static_cast<size_t>(x)] = idx[static_cast<size_t>(x)];
                else
                    line[static_cast<size_t>(x / 2)] |=
                        static_cast<uint8_t>((idx[static_cast<size_t>(x)] & 15) << (x % 2 ? 0 : 4));
        } else {
            RowToBGR(src, y, bgr.data());
            for (int32_t x = 0; x < w; ++x) {
                line[static_cast<size_t>(x)] = bgr[static_cast<size_t>(x)].r;
                line[static_cast<size_t>(bpl + x)] = bgr[static_cast<size_t>(x)].g;
                line[static_cast<size_t>(2 * bpl + x)] = bgr[static_cast<size_t>(x)].b;
            }
        }
        out.clear();
        // Each plane is packed by itself, so a run does not go on from red into green.
        for (int p = 0; p < planes; ++p)
            PackLine(line.data() + p * bpl, static_cast<size_t>(bpl), rle, out);
        if (!WriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress))
            return;
    }
    if (bits == 8 && planes == 1 && !progress.Aborted()) {
        // The byte 12, then 256 colours of three bytes, with entries beyond the palette left
        // black. It has to be the last thing written, as the reader takes the final 768 bytes.
        out.assign(769, 0);
        out[0] = 12;
        for (size_t i = 0; i < 256 && i < palette.size(); ++i) {
            out[1 + 3 * i] = palette[i].r;
            out[2 + 3 * i] = palette[i].g;
            out[3 + 3 * i] = palette[i].b;
        }
        WriteChecked(stream, out.data(), 769, progress);
    }
}

int32_t GetDcxPageCount(TStream& stream) {
    return static_cast<int32_t>(DcxOffsets(stream).size());
}

void ReadDcxStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress) {
    const int64_t start = stream.Position();
    const std::vector<uint32_t> offsets = DcxOffsets(stream);
    if (!IsDcxStream(stream) || offsets.empty()) {
        progress.SetAborting();
        return;
    }
    // An index out of range shows the nearest page here, whereas InsertDcxPage refuses one.
    const int32_t page =
        std::clamp(params.DCX_ImageIndex, 0, static_cast<int32_t>(offsets.size()) - 1);
    params.SetImageIndex(page);
    params.ImageCount = static_cast<int32_t>(offsets.size());
    const int64_t at = start + offsets[static_cast<size_t>(page)];
    int64_t end = stream.Size();
    // A page ends at the nearest larger offset, or at the end of the stream, as the table need not
    // be in file order. With offsets 5000, 20 and 9000, the first page covers 5000 to 9000.
    for (uint32_t o : offsets)
        if (start + o > at)
            end = std::min<int64_t>(end, start + o);
    stream.SetPosition(at);
    ReadPcxStream(stream, bitmap, params, previewOnly, progress, end - at);
}

void InsertDcxPage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                   TIOProgressRecord& progress) {
    std::vector<uint32_t> offsets;
    if (stream.Size() > 0) {
        stream.SetPosition(0);
        if (!IsDcxStream(stream)) {
            progress.SetAborting();
            throw Exception(QStringLiteral("Pages can only be inserted into a DCX file"));
        }
        offsets = DcxOffsets(stream);
    }
    const size_t pages = offsets.size();
    // An index outside the file, or a table that is full, writes nothing and says so.
    if (params.DCX_ImageIndex < 0 || static_cast<size_t>(params.DCX_ImageIndex) > pages) {
        progress.SetAborting();
        throw Exception(QStringLiteral("Page %1 cannot be inserted into a DCX file of %2 pages")
                            .arg(params.DCX_ImageIndex)
                            .arg(pages));
    }
    // The page table ends with a 0 within its 1024 entries.
    if (pages >= static_cast<size_t>(kMaxDcxPages) - 1) {
        progress.SetAborting();
        throw Exception(QStringLiteral("A DCX file holds at most %1 pages").arg(kMaxDcxPages - 1));
    }
    std::vector<uint32_t> sizes(pages);
    for (size_t i = 0; i < pages; ++i) {
        int64_t end = stream.Size();
        for (uint32_t o : offsets)
            if (o > offsets[i])
                end = std::min<int64_t>(end, o);
        sizes[i] = static_cast<uint32_t>(end - offsets[i]);
    }
    TMemoryStream made;
    // Room for the magic number, one offset for each old page and the new one, and the closing 0:
    // two old pages take 20 bytes. The offsets are filled in once the pages are placed.
    std::vector<uint8_t> table((pages + 3) * 4, 0);
    PutU32(table.data(), kDcxMagic);
    made.Write(table.data(), static_cast<int64_t>(table.size()));
    std::vector<uint32_t> written;
    for (size_t i = 0; i <= pages; ++i) {
        // The new page goes in ahead of the old page with the same index, and the extra turn at i
        // == pages handles appending. Inserting at 1 into two pages gives old 0, new, old 1.
        if (static_cast<int32_t>(i) == params.DCX_ImageIndex) {
            written.push_back(static_cast<uint32_t>(made.Position()));
            WritePcxStream(made, bitmap, params, progress);
            if (progress.Aborted())
                return;
        }
        if (i < pages) {
            std::vector<uint8_t> copy(sizes[i]);
            stream.SetPosition(offsets[i]);
            if (stream.Read(copy.data(), sizes[i]) != sizes[i]) {
                progress.SetAborting();
                return;
            }
            written.push_back(static_cast<uint32_t>(made.Position()));
            made.Write(copy.data(), sizes[i]);
        }
    }
    for (size_t i = 0; i < written.size(); ++i)
        PutU32(made.Memory() + 4 + 4 * i, written[i]);
    // The stream is emptied only now, when the whole file stands in memory; the early returns and
    // exceptions above leave its contents as they were.
    stream.SetSize(0);
    stream.SetPosition(0);
    WriteChecked(stream, made.Memory(), made.Size(), progress);
}

const TIOFormatCodec& PcxFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadPcxStream(s, b, p, paramsOnly, r, s.Size() - s.Position());
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            WritePcxStream(s, b, p, r);
        },
        [](TStream& s) {
            const int64_t at = s.Position();
            uint8_t h[4] = {};
            // Only a test of the first bytes, with the position put back for the reader.
            // ReadPcxStream checks the sizes and the layout itself.
            const bool ok = s.Size() - at > 128 && s.Read(h, 4) == 4 && h[0] == 10 && h[2] <= 1 &&
                            h[3] >= 1 && h[3] <= 8;
            s.SetPosition(at);
            return ok;
        }};
    return codec;
}

const TIOFormatCodec& DcxFormatCodec() {
    static const TIOFormatCodec codec{
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, bool paramsOnly, TIOProgressRecord& r) {
            ReadDcxStream(s, b, p, paramsOnly, r);
        },
        [](TStream& s, TIEBitmap& b, TIOParamsVals& p, TIOProgressRecord& r) {
            // A save makes a file of this one page.
            const int32_t index = p.DCX_ImageIndex;
            // The file built here starts empty, so 0 is the only index InsertDcxPage accepts.
            p.DCX_ImageIndex = 0;
            // InsertDcxPage works from position 0 and empties its stream, so it is given one of
            // its own; the result is then written at the position of `s`. The offsets count from
            // the start of the DCX data, which ReadDcxStream adds back.
            TMemoryStream made;
            InsertDcxPage(made, b, p, r);
            p.DCX_ImageIndex = index;
            if (!r.Aborted())
                WriteChecked(s, made.Memory(), made.Size(), r);
        },
        IsDcxStream};
    return codec;
}

} // namespace orbipix
