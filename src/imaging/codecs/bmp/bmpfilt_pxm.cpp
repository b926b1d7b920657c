/*
 * Reads and writes PBM, PGM and PPM images in their plain and binary forms, and one-bit WBMP
 * images. A reader takes the header first, fills the parameters, stops there for a preview, and
 * otherwise checks limits, allocates a zeroed bitmap and decodes it row by row. The Pxm header and
 * the plain grey and colour samples go through one tokenizer, which eats a single byte after each
 * word, so binary samples must be read straight after the last header token. The writers turn each
 * bitmap row into a byte buffer and stop at the first failed write.
 */
#include <algorithm>
#include <cstring>

#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/codecs/common/bmpfilt_common.h"
#include "imaging/codecs/common/bmpfilt_palette.h"
#include "imaging/io/core/ielimits.h"

namespace orbipix {

using namespace bmpfilt;

namespace {

// Decides what a token is made of: outside comments every other byte separates, so "P6 10,20"
// yields P6, 10 and 20.
bool IsAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The decimal value of a token, -1 when it is not a number (or too large to be one).
int64_t TokenValue(const QByteArray& token) {
    // Twelve digits stay far below the int64_t limit, so the loop below cannot overflow. Leading
    // zeros count towards the length.
    if (token.isEmpty() || token.size() > 12)
        return -1;
    int64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool IsMagic(const QByteArray& t) {
    return t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6';
}

// The defaults mean "not found": a magic of 0 or a size of -1 fails the checks made after
// ReadHeader, so a header that breaks off early needs no error code.
struct TPxmHeader {
    char magic = 0;
    int64_t width = -1, height = -1, maxValue = -1;
};

// Reads the header tokens; comments go to `comments` when given.
void ReadHeader(TStream& stream, TPxmHeader& h, QList<QByteArray>* comments, int maxTokens) {
    int field = 0;
    const int64_t size = stream.Size();
    for (int i = 0; i < maxTokens && stream.Position() < size; ++i) {
        const QByteArray t = ReadPxmToken(stream);
        // A comment uses up one of maxTokens but does not advance field, so it may stand between
        // any two header values.
        if (t.startsWith('#')) {
            if (comments != nullptr)
                comments->append(t.mid(1));
            continue;
        }
        if (field == 0) {
            if (!IsMagic(t))
                return;
            h.magic = t[1];
            // P1 and P4 have no maximum in their header. It is set here, and reading ends after
            // the height, since one more token would swallow picture data.
            if (h.magic == '1' || h.magic == '4')
                h.maxValue = 1;
        } else if (field == 1) {
            h.width = TokenValue(t);
        } else if (field == 2) {
            h.height = TokenValue(t);
            if (h.magic == '1' || h.magic == '4')
                return;
        } else {
            h.maxValue = TokenValue(t);
            // Nothing more may be read here: ReadPxmToken has taken one separator after the
            // maximum, and the binary samples of P5 and P6 begin at the very next byte.
            return;
        }
        ++field;
    }
}

// value of maxValue scaled to 0..255, values above the maximum taken as the maximum.
inline uint8_t Scale8(int64_t v, int64_t maxValue) {
    if (v >= maxValue)
        return 255;
    // The division truncates: 7 of 15 gives 7 x 255 / 15 = 119. maxValue must be above zero, which
    // ReadPxmStream checks before any sample is scaled.
    return static_cast<uint8_t>(v * 255 / maxValue);
}

// A WBMP multi-byte integer: 7 bits a byte, most significant first, the top bit marking more.
bool ReadUintVar(TStream& stream, int64_t& value) {
    value = 0;
    // Five bytes carry up to 35 bits, hence the int64_t result; a longer chain is refused. The
    // bytes 0x82 0x2C give 2 x 128 + 44 = 300.
    for (int i = 0; i < 5; ++i) {
        uint8_t b = 0;
        if (stream.Read(&b, 1) != 1)
            return false;
        value = (value << 7) | (b & 0x7F);
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// Collects 7-bit groups from the lowest up, then writes them in reverse with the top bit set on
// all but the last. 300 splits into 0x2C and 0x02 and goes out as 0x82 0x2C. The do loop gives
// zero its one byte, and five groups hold any uint32_t.
void PutUintVar(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 0) {
        --n;
        out.push_back(static_cast<uint8_t>(bytes[n] | (n > 0 ? 0x80 : 0)));
    }
}

} // namespace

// Returns the next word or comment, or an empty array at the end of the stream. A comment keeps
// its leading '#', so even one without text differs from the end of the data. The byte that ends a
// token is consumed with it.
QByteArray ReadPxmToken(TStream& stream) {
    QByteArray token;
    uint8_t c = 0;
    for (;;) {
        if (stream.Read(&c, 1) != 1)
            return token;
        if (IsAlnum(c) || c == '#')
            break;
    }
    if (c == '#') {
        QByteArray text;
        while (stream.Read(&c, 1) == 1 && c != '\n' && c != '\r')
            text.append(static_cast<char>(c));
        return QByteArrayLiteral("#") + text.trimmed();
    }
    token.append(static_cast<char>(c));
    while (stream.Read(&c, 1) == 1 && IsAlnum(c))
        token.append(static_cast<char>(c));
    return token;
}

// Tests the header and puts the position back, whatever the answer. With checkMagic the signature
// must be the very first bytes; without it, separators and comments may come before. The token
// limit bounds the work on a stream that is full of comments.
bool IsPxmStream(TStream& stream, bool checkMagic) {
    const int64_t start = stream.Position();
    bool ok = true;
    if (checkMagic && stream.Size() - start > 2) {
        uint8_t m[2] = {};
        stream.Read(m, 2);
        ok = m[0] == 'P' && m[1] >= '1' && m[1] <= '6';
        stream.SetPosition(start);
    }
    TPxmHeader h;
    if (ok)
        ReadHeader(stream, h, nullptr, 501);
    stream.SetPosition(start);
    return ok && h.magic != 0 && h.width > 0 && h.height > 0;
}

// Fills params before touching the bitmap, so a preview ends with size and sample layout known.
// Bad sizes, too little data and a failed allocation go through ResetOutcome, while data that
// breaks off during decoding keeps what was decoded and sets ReadIncomplete.
void ReadPxmStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIOProgressRecord& progress) {
    params.PXM_Comments.clear();
    TPxmHeader h;
    ReadHeader(stream, h, &params.PXM_Comments, 1 << 20);
    int64_t pixels = 0;
    const bool bilevel = h.magic == '1' || h.magic == '4';
    if (h.magic == 0 || h.width < 1 || h.height < 1 || h.width > limits::kMaxSide ||
        h.height > limits::kMaxSide || !limits::Mul(h.width, h.height, pixels) ||
        pixels > limits::kMaxPxmPixels) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    // A maximum sample value outside 1 .. 65535 has no meaning.
    if (!bilevel && (h.maxValue < 1 || h.maxValue > 65535)) {
        progress.SetAborting();
        return;
    }
    params.ColorMap.clear();
    params.Width = static_cast<int32_t>(h.width);
    params.Height = static_cast<int32_t>(h.height);
    params.DpiX = DefaultDpiX;
    params.DpiY = DefaultDpiY;
    const bool wide = h.maxValue > 255;
    const bool colour = h.magic == '3' || h.magic == '6';
    params.BitsPerSample = bilevel ? 1 : wide ? 16 : 8;
    params.SamplesPerPixel = colour ? 3 : 1;
    if (previewOnly)
        return;
    const int32_t w = params.Width, hgt = params.Height;
    // The samples must be in the file: a short file keeps its partial picture only while what
    // is missing is not larger than what is there. A plain sample takes a byte at least.
    const int64_t samplesPerRow = int64_t{w} * (colour ? 3 : 1);
    // For 10 pixels a row, P4 needs 2 bytes, P3 at least 30, and P6 needs 30, or 60 with wide
    // samples.
    const int64_t dataRowBytes = h.magic == '4'   ? (int64_t{w} + 7) / 8
                                 : h.magic >= '5' ? samplesPerRow * (wide ? 2 : 1)
                                                  : samplesPerRow;
    if (!limits::Present(dataRowBytes * hgt, stream.Size() - stream.Position())) {
        ResetOutcome(bitmap, params, false, progress);
        return;
    }
    // Wide samples keep 16 bits only when the native format is asked for. In the other cases grey
    // as well as colour becomes ie24RGB.
    const bool keep16 = wide && params.NativePixelFormat;
    const TIEPixelFormat format = bilevel ? ie1g : keep16 ? (colour ? ieRGB48 : ie16g) : ie24RGB;
    // Zero from the start: pixels the data never reaches are not visited.
    if (!limits::FitsAllocation(limits::RowBytes(w, IEBitsPerPixel(format)), hgt) ||
        !bitmap.AllocateZero(w, hgt, format)) {
        ResetOutcome(bitmap, params, false, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    progress.per1 = 100.0 / hgt;
    const int64_t maxValue = h.maxValue;
    const int samples = colour ? 3 : 1;
    // One pixel of samples in 0 .. maxValue (red, green, blue; grey in the first): kept at 16
    // bits scaled to 0 .. 65535, or reduced to 8 bits, rounded from more than 8 bits.
    const auto store = [&](uint8_t* row, int32_t x, int64_t* v) {
        if (keep16) {
            auto* p = reinterpret_cast<uint16_t*>(row) + x * samples;
            for (int s = 0; s < samples; ++s)
                p[s] = static_cast<uint16_t>(v[s] * 65535 / maxValue);
            return;
        }
        if (!colour)
            v[1] = v[2] = v[0];
        const auto to8 = [&](int64_t s) {
            // Adding half the maximum rounds to the nearest value: 32768 of 65535 gives 128, where
            // plain division would give 127.
            return wide ? static_cast<uint8_t>((s * 255 + maxValue / 2) / maxValue)
                        : Scale8(s, maxValue);
        };
        // TRGB is filled blue first, so the samples go in backwards.
        reinterpret_cast<TRGB*>(row)[x] = TRGB{to8(v[2]), to8(v[1]), to8(v[0])};
    };

    // Data that ends before the last pixel leaves the rest zero, and the picture said to be cut.
    const auto cut = [&params] { params.ReadIncomplete = true; };
    if (h.magic == '1') {
        uint8_t c = 0;
        for (int32_t y = 0; y < hgt; ++y) {
            uint8_t* row = bitmap.Scanline(y);
            for (int32_t x = 0; x < w;) {
                if (stream.Read(&c, 1) != 1)
                    return cut();
                // P1 digits need no separators, so single characters are read instead of tokens,
                // and other characters are skipped without moving x. A PBM 0 is white, a set bit
                // in ie1g: pixel 10 sets 0x20 in byte 1. The OR relies on the rows starting as
                // zero.
                if (c == '0')
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                if (c == '0' || c == '1')
                    ++x;
            }
            progress.ReportRow(y + 1);
        }
    } else if (h.magic == '2' || h.magic == '3') {
        for (int32_t y = 0; y < hgt; ++y) {
            uint8_t* row = bitmap.Scanline(y);
            for (int32_t x = 0; x < w; ++x) {
                int64_t v[3] = {0, 0, 0};
                for (int s = 0; s < samples; ++s) {
                    const QByteArray t = ReadPxmToken(stream);
                    if (t.isEmpty())
                        return cut();
                    // A token that is not a number arrives as -1 and becomes 0; a value above the
                    // maximum is lowered to it.
                    v[s] = std::clamp<int64_t>(TokenValue(t), 0, maxValue);
                }
                store(row, x, v);
            }
            progress.ReportRow(y + 1);
        }
    } else if (h.magic == '4') {
        const int64_t bytes = (w + 7) / 8;
        for (int32_t y = 0; y < hgt; ++y) {
            uint8_t* row = bitmap.Scanline(y);
            const int64_t got = ReadZeroFilled(stream, row, bytes);
            // PBM and ie1g have opposite bit meanings. Only the bytes that arrived are inverted,
            // as the zero-filled rest would otherwise turn white.
            for (int64_t i = 0; i < got; ++i)
                row[i] = static_cast<uint8_t>(~row[i]);
            if (got < bytes)
                return cut();
            progress.ReportRow(y + 1);
        }
    } else {
        // P5, P6: one byte a sample up to a maximum of 255, else two, most significant first.
        const int bytesPerSample = wide ? 2 : 1;
        const int64_t rowBytes = int64_t{w} * samples * bytesPerSample;
        std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes));
        for (int32_t y = 0; y < hgt; ++y) {
            const int64_t got = stream.Read(buffer.data(), rowBytes);
            if (got <= 0)
                return cut();
            // The buffer still holds the previous row, whose samples would show up in a row that
            // is cut short.
            std::fill(buffer.begin() + got, buffer.end(), 0);
            uint8_t* row = bitmap.Scanline(y);
            for (int32_t x = 0; x < w; ++x) {
                int64_t v[3] = {0, 0, 0};
                for (int s = 0; s < samples; ++s) {
                    // For wide P6 samples, pixel 1 and sample 2 lie at (1 x 3 + 2) x 2 = byte 10.
                    const uint8_t* p = buffer.data() + (int64_t{x} * samples + s) * bytesPerSample;
                    v[s] = std::min<int64_t>(wide ? (p[0] << 8 | p[1]) : p[0], maxValue);
                }
                store(row, x, v);
            }
            progress.ReportRow(y + 1);
            // A partly read row is stored and reported before leaving; only a read that brings
            // nothing leaves its row untouched.
            if (got < rowBytes)
                return cut();
        }
    }
}

// Writes the binary forms P4, P5 or P6 only. The form is chosen once from params and the bitmap's
// format, and fixes both the header's maximum and the bytes of each row.
void WritePxmStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TIOProgressRecord& progress) {
    QByteArray comments;
    for (const QByteArray& c : params.PXM_Comments)
        comments += "\n# " + c + "\n";
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const TIEPixelFormat pf = bitmap.PixelFormat();
    enum { kBilevel, kGrey, kRgb16From24, kRgb48, kRgb24 } form = kRgb24;
    // The order of the tests decides: an ie1g bitmap becomes P4 whatever params ask for, and a
    // request for 8-bit grey wins over a 48-bit source.
    if ((params.BitsPerSample == 1 && params.SamplesPerPixel == 1) || pf == ie1g)
        form = kBilevel;
    else if (params.BitsPerSample == 8 && params.SamplesPerPixel == 1)
        form = kGrey;
    else if (params.BitsPerSample == 16 && params.SamplesPerPixel == 3 && pf == ie24RGB)
        form = kRgb16From24;
    else if (pf == ieRGB48)
        form = kRgb48;
    QByteArray header = form == kBilevel ? "P4 " : form == kGrey ? "P5 " : "P6 ";
    header += comments + QByteArray::number(w) + ' ' + QByteArray::number(h);
    if (form == kGrey || form == kRgb24)
        header += " 255";
    else if (form != kBilevel)
        header += " 65535";
    // Exactly one byte may separate the header from the samples, since readers take the next byte
    // as picture data.
    header += '\n';
    if (!WriteChecked(stream, header.constData(), header.size(), progress))
        return;
    std::unique_ptr<TBilevelRows> bilevel;
    if (form == kBilevel)
        bilevel = std::make_unique<TBilevelRows>(bitmap);
    std::vector<TRGB> bgr(static_cast<size_t>(w));
    std::vector<uint8_t> out;
    progress.per1 = h > 0 ? 100.0 / h : 0;
    for (int32_t y = 0; y < h; ++y) {
        out.clear();
        if (form == kBilevel) {
            out.assign(static_cast<size_t>((w + 7) / 8), 0);
            bilevel->Row(y, out.data());
            // PBM's 1 is black; keep the bits of a two-colour image's darker colour set.
            for (auto& b : out)
                b = static_cast<uint8_t>(~b);
            // The inversion also set the unused bits at the end of the row. With a width of 10 the
            // mask is 0xC0, which keeps the two real pixels and clears six bits.
            if (w % 8 != 0)
                out.back() &= static_cast<uint8_t>(0xFF << (8 - w % 8));
        } else if (form == kRgb48) {
            const auto* p = reinterpret_cast<const uint16_t*>(bitmap.Scanline(y));
            // Splitting by shifts puts the high byte first whatever the machine's byte order.
            for (int64_t i = 0; i < int64_t{w} * 3; ++i)
                out.insert(out.end(),
                           {static_cast<uint8_t>(p[i] >> 8), static_cast<uint8_t>(p[i])});
        } else {
            RowToBGR(bitmap, y, bgr.data());
            for (const TRGB& c : bgr) {
                // The weights add up to 100, so white stays 255. Red 200, green 100, blue 50 gives
                // 12450 / 100 = 124.
                if (form == kGrey)
                    out.push_back(static_cast<uint8_t>((30 * c.r + 59 * c.g + 11 * c.b) / 100));
                else if (form == kRgb24)
                    out.insert(out.end(), {c.r, c.g, c.b});
                else
                    for (uint8_t v : {c.r, c.g, c.b})
                        out.insert(out.end(), {v, v}); // v x 257, most significant first
            }
        }
        if (!WriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress))
            return;
        progress.ReportRow(y + 1);
    }
}

// Reads two zero bytes, then width and height as multi-byte integers, then one-bit rows. A bad or
// broken header only sets the abort mark, while sizes out of limits go through ResetOutcome.
void ReadWbmpStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                    TIOProgressRecord& progress) {
    uint8_t head[2];
    int64_t w = 0, h = 0;
    if (stream.Read(head, 2) != 2 || head[0] != 0 || head[1] != 0 || !ReadUintVar(stream, w) ||
        !ReadUintVar(stream, h)) {
        progress.SetAborting();
        return;
    }
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    // The header can carry 35 bits, so the value is capped before the cast; the limits below are
    // tested on the uncapped numbers.
    params.Width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    params.Height = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
    params.DpiX = DefaultDpiX;
    params.DpiY = DefaultDpiY;
    params.ColorMap.clear();
    int64_t pixels = 0;
    if (w < 1 || h < 1 || w > limits::kMaxSide || h > limits::kMaxSide ||
        !limits::Mul(w, h, pixels) || pixels > limits::kMaxPxmPixels) {
        ResetOutcome(bitmap, params, previewOnly, progress);
        return;
    }
    if (previewOnly)
        return;
    if (!limits::Present((w + 7) / 8 * h, stream.Size() - stream.Position()) ||
        !limits::FitsAllocation(limits::RowBytes(w, 1), h) ||
        !bitmap.AllocateZero(params.Width, params.Height, ie1g)) {
        ResetOutcome(bitmap, params, false, progress);
        return;
    }
    bitmap.RemoveAlphaChannel();
    progress.per1 = 100.0 / static_cast<double>(h);
    const int64_t bytes = (w + 7) / 8;
    for (int32_t y = 0; y < params.Height; ++y) {
        // Rows go straight into the bitmap without inversion, because a set bit is white in WBMP
        // and in ie1g alike.
        if (ReadZeroFilled(stream, bitmap.Scanline(y), bytes) < bytes)
            return;
        progress.ReportRow(y + 1);
    }
}

void WriteWbmpStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                     TIOProgressRecord& progress) {
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> header{0, 0};
    PutUintVar(header, static_cast<uint32_t>(w));
    PutUintVar(header, static_cast<uint32_t>(h));
    if (!WriteChecked(stream, header.data(), static_cast<int64_t>(header.size()), progress))
        return;
    TBilevelRows rows(bitmap);
    // WBMP's 1 is white: a two-colour image keeps its lighter colour as 1.
    std::vector<uint8_t> out(static_cast<size_t>((w + 7) / 8));
    progress.per1 = h > 0 ? 100.0 / h : 0;
    for (int32_t y = 0; y < h; ++y) {
        // The buffer is reused, so each row starts from zero bits again.
        std::fill(out.begin(), out.end(), 0);
        rows.Row(y, out.data());
        if (!WriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress))
            return;
        progress.ReportRow(y + 1);
    }
}

} // namespace orbipix
