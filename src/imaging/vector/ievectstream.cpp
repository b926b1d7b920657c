// The IEV object stream: a layer's objects and the pictures they use, as one block. The writer
// writes version "B"; the reader takes every version from "1" to "B", each field from the
// version that brought it. Counts and lengths read from a block are checked against the bytes
// that are left before anything is allocated, and a damaged block is refused as a whole: the
// objects are read into a scratch store and take the place of the old ones only at the end.
#include <algorithm>
#include <atomic>
#include <cstring>

#include <zlib.h>

#include "common/exceptions.h"
#include "imaging/codecs/bmp/bmpfilt.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// The version byte of a block is a character compared by its code, so versions run '1' to '9',
// then ':', ';', '<', '=', '>', '?', '@', 'A' and 'B'. A new field needs the next character here
// and a matching Since() test in RecordFields, otherwise blocks already saved would be read out of
// step.
constexpr char kWrittenVersion = 'B';
// The object list is packed at this level whatever the caller chose for the pictures;
// maxCompression reaches only the PNG entries.
constexpr int kObjectListLevel = 6;
// Groups hold child records, which may be groups again: deeper nesting is refused.
constexpr int32_t kMaxGroupDepth = 16;
// The most bytes an object list may unpack to (and never more than the allocation limit).
constexpr int64_t kMaxObjectListBytes = int64_t{256} << 20;

// Both sides are compared as unsigned so that a version byte of 0x80 or more counts as later than
// 'B' where char is signed, and is refused by the loader instead of passing for a very old
// version.
bool Since(char version, char first) {
    return static_cast<unsigned char>(version) >= static_cast<unsigned char>(first);
}

// Every refusal in the readers leaves through this exception. LoadFromStreamIEV catches it and
// returns false with the message, while a direct caller of ReadObject receives it.
[[noreturn]] void Damaged(const QString& what) {
    throw EReadError(what);
}

// ---- Writing: little-endian values into a byte buffer ----

class TOut {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    // The shifts are done on the unsigned value, so negative numbers keep their bit pattern and
    // the byte order does not depend on the machine: 0x01020304 is written as 04 03 02 01.
    void I32(int32_t v) {
        const auto u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(uint8_t(u >> (8 * i)));
    }
    void F64(double v) {
        uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(uint8_t(u >> (8 * i)));
    }
    void Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    // The length prefix counts bytes and no terminator is written, so an empty text is just four
    // zero bytes.
    void Ansi(const QByteArray& text) {
        I32(int32_t(text.size()));
        Raw(text.constData(), size_t(text.size()));
    }
    // The length prefix counts UTF-16 units, not bytes: "ab" is written as the length 2 followed
    // by four bytes. TIn::Wide relies on this when it checks the length against two bytes per
    // unit.
    void Wide(const QString& text) {
        I32(int32_t(text.size()));
        for (const QChar c : text) {
            U8(uint8_t(c.unicode()));
            U8(uint8_t(c.unicode() >> 8));
        }
    }
    void Rect(const TIEVRect& r) {
        I32(r.Left);
        I32(r.Top);
        I32(r.Right);
        I32(r.Bottom);
    }
    // One flag byte says whether a font follows. The members are written one by one, in the order
    // TIn::Font reads them, so the layout in the stream does not depend on how the structure is
    // padded in memory.
    void Font(const std::optional<TLogFontA>& font) {
        U8(font ? 1 : 0);
        if (!font)
            return;
        I32(font->lfHeight);
        I32(font->lfWidth);
        I32(font->lfEscapement);
        I32(font->lfOrientation);
        I32(font->lfWeight);
        for (const uint8_t b :
             {font->lfItalic, font->lfUnderline, font->lfStrikeOut, font->lfCharSet,
              font->lfOutPrecision, font->lfClipPrecision, font->lfQuality, font->lfPitchAndFamily})
            U8(b);
        Raw(font->lfFaceName.data(), font->lfFaceName.size());
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

    // The record's fields, as RecordFields walks them.
    static constexpr bool kReading = false;
    // The Field overloads take references they could do without, because RecordFields hands the
    // same variables to TIn, which assigns to them. Each overload must write exactly the bytes its
    // twin in TIn reads.
    void Field(uint8_t& v) { U8(v); }
    void Field(TIEVObjectKind& v) { U8(v); }
    void Field(int32_t& v) { I32(v); }
    void Field(uint32_t& v) { I32(int32_t(v)); }
    void Field(double& v) { F64(v); }
    void Field(QByteArray& v) { Ansi(v); }
    void Field(QString& v) { Wide(v); }
    void Field(TIEVRect& v) { Rect(v); }
    void Field(QPoint& v) {
        I32(v.x());
        I32(v.y());
    }
    void Field(std::optional<TLogFontA>& v) { Font(v); }
    void Field(TIECharFormat& v) { Raw(v.Bytes.data(), v.Bytes.size()); }
    // The item size and the name matter only to the reader's check; they are accepted here so that
    // one call in RecordFields compiles for both directions.
    void Count(int32_t& n, int64_t, const char*) { I32(n); }

private:
    std::vector<uint8_t> bytes_;
};

// ---- Reading: little-endian values from a stream, every count checked against what is left ----

class TIn {
public:
    // The reader keeps no buffer of its own, only the reference, so several TIn objects can work
    // on one stream in turn. ReadPicture and ReadObjectAt depend on this when they make their own
    // and continue where the caller stopped.
    explicit TIn(TStream& stream) : stream_(stream) {}

    // When the stream cannot tell its size, nothing is known about what is left and the count
    // checks refuse negative values only; data that is too short is then noticed in Get.
    int64_t Left() {
        if (!stream_.SizeKnown())
            return INT64_MAX;
        return std::max<int64_t>(0, stream_.Size() - stream_.Position());
    }
    // A short read raises instead of leaving part of the value unset, so callers can use what they
    // get without testing it.
    void Get(void* data, int64_t size) {
        if (stream_.Read(data, size) != size)
            Damaged(QStringLiteral("The vector objects end early"));
    }
    uint8_t U8() {
        uint8_t v = 0;
        Get(&v, 1);
        return v;
    }
    int32_t I32() {
        uint8_t b[4];
        Get(b, 4);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24);
    }
    double F64() {
        uint8_t b[8];
        Get(b, 8);
        uint64_t u = 0;
        // The last byte is the most significant one, so it is taken first and shifted up by those
        // that follow.
        for (int i = 7; i >= 0; --i)
            u = u << 8 | b[i];
        double v = 0;
        std::memcpy(&v, &u, 8);
        return v;
    }
    // A count of items of `unit` bytes each: refused when negative or when the items cannot
    // be in the bytes that are left.
    int32_t Count(int64_t unit, const char* what) {
        const int32_t n = I32();
        // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
        // overflowing the test. With 100 bytes left and items of 16, 100 / 16 gives 6, so a count
        // of 6 passes and 7 is refused.
        if (n < 0 || (unit > 0 && n > Left() / unit))
            Damaged(QStringLiteral("The vector objects hold a bad %1 (%2)")
                        .arg(QLatin1String(what))
                        .arg(n));
        return n;
    }
    QByteArray Ansi() {
        const int32_t n = Count(1, "text length");
        QByteArray text(n, Qt::Uninitialized);
        Get(text.data(), n);
        return text;
    }
    QString Wide() {
        const int32_t n = Count(2, "text length");
        std::vector<uint8_t> bytes(size_t(n) * 2);
        Get(bytes.data(), int64_t(bytes.size()));
        QString text(n, Qt::Uninitialized);
        for (int32_t i = 0; i < n; ++i)
            text[i] = QChar(char16_t(bytes[size_t(i) * 2] | bytes[size_t(i) * 2 + 1] << 8));
        return text;
    }
    TIEVRect Rect() {
        TIEVRect r;
        r.Left = I32();
        r.Top = I32();
        r.Right = I32();
        r.Bottom = I32();
        return r;
    }
    // Only the flags 0 and 1 are accepted. Any other byte means the reader is out of step with the
    // record, and going on would turn unrelated bytes into font values.
    std::optional<TLogFontA> Font() {
        const uint8_t flag = U8();
        if (flag == 0)
            return std::nullopt;
        if (flag != 1)
            Damaged(QStringLiteral("The vector objects hold a bad font flag (%1)").arg(flag));
        TLogFontA font;
        font.lfHeight = I32();
        font.lfWidth = I32();
        font.lfEscapement = I32();
        font.lfOrientation = I32();
        font.lfWeight = I32();
        for (uint8_t* b :
             {&font.lfItalic, &font.lfUnderline, &font.lfStrikeOut, &font.lfCharSet,
              &font.lfOutPrecision, &font.lfClipPrecision, &font.lfQuality, &font.lfPitchAndFamily})
            *b = U8();
        Get(font.lfFaceName.data(), int64_t(font.lfFaceName.size()));
        return font;
    }

    static constexpr bool kReading = true;
    void Field(uint8_t& v) { v = U8(); }
    void Field(TIEVObjectKind& v) { v = TIEVObjectKind(U8()); }
    void Field(int32_t& v) { v = I32(); }
    void Field(uint32_t& v) { v = uint32_t(I32()); }
    void Field(double& v) { v = F64(); }
    void Field(QByteArray& v) { v = Ansi(); }
    void Field(QString& v) { v = Wide(); }
    void Field(TIEVRect& v) { v = Rect(); }
    void Field(QPoint& v) {
        v.setX(I32());
        v.setY(I32());
    }
    void Field(std::optional<TLogFontA>& v) { v = Font(); }
    void Field(TIECharFormat& v) { Get(v.Bytes.data(), int64_t(v.Bytes.size())); }
    void Count(int32_t& n, int64_t unit, const char* what) { n = Count(unit, what); }

private:
    TStream& stream_;
};

// The fields of one object record in stream order, each from the version that brought it:
// TOut writes them (every field of the current version) and TIn reads them. `children` is a
// group's child count; `defaultFont` the font of the record of defaults, which rulers of
// versions without a font of their own are given.
template <class IO>
void RecordFields(IO& io, TIEVObjectRecord& r, char v, int32_t& handle, int32_t& children,
                  const std::optional<TLogFontA>& defaultFont) {
    // The stored handle is read only to get past it: ReadObjectAt drops it, and the object gets
    // the handle AddObjectFromRecord returns.
    if (Since(v, '<'))
        io.Field(handle);
    for (int32_t* corner : {&r.X1, &r.Y1, &r.X2, &r.Y2})
        io.Field(*corner);
    // The kind has to be known before the rest of the record, because the group count, the label
    // fields, the switch and the tail fields below all depend on it.
    io.Field(r.Kind);
    io.Field(r.CreationDpi);
    if (Since(v, '=')) {
        io.Field(r.Shadow.Enabled);
        io.Field(r.Shadow.Radius);
        io.Field(r.Shadow.OffsetX);
        io.Field(r.Shadow.OffsetY);
        io.Field(r.Shadow.Intensity);
    }
    io.Field(r.StyleText);
    io.Field(r.ExtraText);
    io.Field(r.ExtraText2);
    io.Field(r.FontName);
    io.Field(r.LineText);
    io.Field(r.GroupId);
    io.Field(r.ObjectId);
    io.Field(r.OptionValueD);
    io.Field(r.Magnifier);
    io.Field(r.MagnifierZoom);
    io.Field(r.OptionFlagC);
    io.Field(r.HighlightMode);
    io.Field(r.OptionFlagD);
    io.Field(r.PenColor);
    io.Field(r.PenStyle);
    io.Field(r.PenWidth);
    io.Field(r.PenOption);
    io.Field(r.BrushColor);
    io.Field(r.BrushStyle);
    io.Field(r.Flags);
    if (Since(v, '='))
        io.Field(r.Opacity);
    if (Since(v, '@'))
        io.Field(r.Highlight);
    for (uint8_t* flag : {&r.OptionFlagE, &r.OptionFlagF, &r.FixedPolyline, &r.SmoothPolyline})
        io.Field(*flag);
    io.Field(r.LineMode);
    io.Field(r.OptionFlagA);
    io.Field(r.Freehand);
    io.Field(r.OutlineWidth);
    io.Field(r.OutlineColor);
    io.Field(r.OptionFlagB);
    for (int32_t* value : {&r.OptionValueA, &r.TextFontHeight, &r.TextFontStyle, &r.LineTextAlign})
        io.Field(*value);
    io.Field(r.TextColor);
    io.Field(r.LineTextHeight);
    // The count stands in the middle of the group's own record; the child records start only after
    // the whole record. ReadObjectAt therefore finishes this function before it reads the first
    // child.
    if (r.Kind == ovkNONE)
        io.Count(children, 16, "group size"); // every child record takes more than 16 bytes
    if (r.Kind == ovkLABELLINE) {
        io.Field(r.LabelColor);
        io.Field(r.LabelOptionA);
        io.Field(r.LabelOptionB);
    }
    io.Field(r.StartShape);
    io.Field(r.EndShape);
    io.Field(r.ShapeWidth);
    io.Field(r.ShapeHeight);
    switch (r.Kind) {
    case ovkARC:
        io.Field(r.ArcStart);
        io.Field(r.ArcEnd);
        break;
    case ovkBITMAP:
        io.Field(r.BitmapIndex);
        if (Since(v, 'B'))
            io.Field(r.PictureOption);
        io.Field(r.PictureFlagA);
        io.Field(r.PictureFlagB);
        io.Field(r.PictureFlagC);
        io.Field(r.PictureValueA);
        io.Field(r.PictureValueB);
        io.Field(r.EmojiSize);
        io.Field(r.PictureColor);
        io.Field(r.FramedPicture);
        io.Field(r.FrameOption);
        io.Field(r.FrameValue);
        io.Field(r.FrameFlag);
        io.Field(r.EmojiCode);
        break;
    case ovkTEXT:
    case ovkLABELLINE: {
        // This case serves two kinds, and a label line has already passed its three label fields
        // above. Text alignment is present from '4' and automatic size from '9'; older records
        // keep the values the caller put in the record.
        if (Since(v, '4'))
            io.Field(r.TextAlign);
        if (Since(v, '9'))
            io.Field(r.AutoSize);
        // An absent text is written as an empty one, so after reading, the record holds an empty
        // string and no longer an absent text.
        QString text = r.Text.value_or(QString());
        io.Field(text);
        r.Text = text;
        io.Field(r.LogFont);
        if (!Since(v, '?'))
            break;
        // The path length goes through Field and not Count because zero and negative values are
        // valid here and mean no path. A positive one is checked by hand against 16 bytes a point,
        // the two doubles read below.
        int32_t count = r.TextPathCount();
        io.Field(count);
        if constexpr (IO::kReading) {
            if (count > 0 && count > io.Left() / 16)
                Damaged(
                    QStringLiteral("The vector objects hold a bad path length (%1)").arg(count));
            r.TextPath.resize(size_t(std::max(count, 0)));
            // Without a path the stream carries no offset, so the reader sets it to -10 itself;
            // otherwise the offset copied from the record of defaults would remain.
            if (count <= 0)
                r.TextPathOffset = -10;
        }
        if (count > 0) {
            for (TIEVPointF& point : r.TextPath) {
                io.Field(point.X);
                io.Field(point.Y);
            }
            io.Field(r.TextPathOffset);
        }
        break;
    }
    // The order is fixed: text, font, one format index per character, the formats, then the memo's
    // own settings. The number of indices is not stored, since it equals the text length, so text
    // and indices must agree when writing.
    case ovkMEMO: {
        QString text = r.Text.value_or(QString());
        io.Field(text);
        r.Text = text;
        io.Field(r.LogFont);
        const auto n = size_t(text.size());
        if constexpr (IO::kReading) {
            // The indices take four bytes each, so their total is checked before the vector is
            // sized, using the text length just read.
            if (int64_t(n) > io.Left() / 4)
                Damaged(QStringLiteral("The vector objects end early"));
            r.CharFormats.resize(n);
        } else if (r.CharFormats.size() >= n && !r.Formats.empty()) {
            // Surplus indices are cut off so that there is exactly one per character: a text of 5
            // with 7 indices writes the first 5.
            r.CharFormats.resize(n);
        } else {
            // Without formats for every character, the indices are written as 0 and no format.
            r.CharFormats.assign(n, 0);
            r.Formats.clear();
        }
        for (int32_t& index : r.CharFormats)
            io.Field(index);
        auto formats = int32_t(r.Formats.size());
        // The count is checked against 280 bytes a format: with 2800 bytes left, 10 formats pass
        // and 11 are refused.
        io.Count(formats, 280, "format count");
        r.Formats.resize(size_t(formats));
        for (TIECharFormat& format : r.Formats)
            io.Field(format);
        // This can be done only now, because the indices come before the number of formats they
        // refer to. With 2 formats, an index of 5 or -1 becomes 0. With no formats the indices are
        // dropped altogether, which undoes the row of zeros the writer puts in for unformatted
        // text.
        if constexpr (IO::kReading) {
            // A character whose format index names no format takes the first one.
            for (int32_t& index : r.CharFormats)
                if (index < 0 || index >= formats)
                    index = 0;
            if (formats == 0)
                r.CharFormats.clear();
        }
        io.Field(r.MemoOption);
        io.Field(r.AutoSize);
        io.Field(r.LineSpacing);
        io.Field(r.BorderColor);
        io.Field(r.BorderStyle);
        io.Field(r.TextAlign);
        io.Field(r.BorderWidth);
        break;
    }
    case ovkRULER:
        if (Since(v, '5')) {
            io.Field(r.RulerUnit);
            io.Field(r.RulerType);
        }
        // There are three cases by version. From 'A' the ruler's own font is in the record. From
        // '5' to '@' it gets the default font with height 12 and the face Arial, built on an empty
        // font if there is no default. Before '5' it gets the default font as it is, which may be
        // none.
        if (Since(v, 'A')) {
            io.Field(r.LogFont);
        } else if constexpr (IO::kReading) {
            r.LogFont = defaultFont;
            if (Since(v, '5')) {
                TLogFontA font = defaultFont.value_or(TLogFontA{});
                font.lfHeight = 12;
                font.SetFaceName(QByteArrayLiteral("Arial"));
                r.LogFont = font;
            }
        }
        break;
    case ovkPOLYLINE:
        // Records older than '8' carry no points at all, and those older than ';' lack the closed
        // flag, the hash and the curve bounds. For these the record keeps what ReadObjectAt
        // prepared.
        if (Since(v, '8')) {
            int32_t count = r.PointCount();
            io.Count(count, 8, "point count");
            r.Points.resize(size_t(count));
            for (QPoint& point : r.Points)
                io.Field(point);
            io.Field(r.PointsFrame);
        }
        if (Since(v, ';')) {
            io.Field(r.Closed);
            io.Field(r.GeometryHash);
            io.Field(r.CurveBounds);
        }
        break;
    case ovkANGLE:
        if (Since(v, ':'))
            for (QPoint& point : r.AnglePoints)
                io.Field(point);
        break;
    case ovkLINE:
        io.Field(r.Curve1DX);
        io.Field(r.Curve1DY);
        io.Field(r.Curve1);
        io.Field(r.Curve2DX);
        io.Field(r.Curve2DY);
        io.Field(r.Curve2);
        break;
    default:
        break;
    }
    // The tail fields close the record for these three kinds. For a memo they follow everything
    // the switch has handled, so they cannot be moved into its cases without changing the stream.
    if (r.Kind == ovkBOX || r.Kind == ovkELLIPSE || r.Kind == ovkMEMO) {
        io.Field(r.TailX);
        io.Field(r.TailY);
        io.Field(r.TailSide);
        io.Field(r.TailBaseStart);
        io.Field(r.TailBaseEnd);
        io.Field(r.TailPercent);
        io.Field(r.TailPlaced);
        io.Field(r.SecondTail);
        io.Field(r.Tail2X);
        io.Field(r.Tail2Y);
        io.Field(r.Tail2Side);
        io.Field(r.Tail2BaseStart);
        io.Field(r.Tail2BaseEnd);
        io.Field(r.Tail2Placed);
    }
}

// Inflates one zlib stream from the source's position into memory, no more than `cap` bytes;
// leaves the source right after the stream. Raises on damaged or over-long data.
std::vector<uint8_t> Inflate(TStream& source, int64_t cap, const char* what) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Damaged(QStringLiteral("Out of memory for the decompressor"));
    std::vector<uint8_t> out;
    std::vector<uint8_t> in(65536);
    uint8_t chunk[65536];
    int result = Z_OK;
    try {
        // The input is refilled only when it is used up, and the output chunk is emptied on every
        // round, so inflate can always make progress; any result other than Z_OK or the end of the
        // stream is treated as damage.
        while (result != Z_STREAM_END) {
            if (z.avail_in == 0) {
                const int64_t got = source.Read(in.data(), int64_t(in.size()));
                if (got <= 0)
                    Damaged(QStringLiteral("The %1 end early").arg(QLatin1String(what)));
                z.next_in = in.data();
                z.avail_in = uInt(got);
            }
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            result = inflate(&z, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                Damaged(QStringLiteral("The %1 are damaged").arg(QLatin1String(what)));
            const size_t produced = sizeof chunk - z.avail_out;
            // The cap is tested before the chunk is appended, so a small stream that unpacks to a
            // huge size is stopped once it passes the cap, with at most one extra chunk of 65536
            // bytes in hand.
            if (int64_t(out.size() + produced) > cap)
                Damaged(QStringLiteral("The %1 are too large").arg(QLatin1String(what)));
            out.insert(out.end(), chunk, chunk + produced);
        }
    } catch (...) {
        // The decompressor's state belongs to zlib and has no destructor, so it is released here
        // before the exception goes on.
        inflateEnd(&z);
        throw;
    }
    // What the decompressor took beyond its stream goes back to the source.
    if (z.avail_in > 0)
        source.Seek(-int64_t(z.avail_in), soCurrent);
    inflateEnd(&z);
    return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data, int level) {
    // compressBound gives the largest size the result can have. compress2 takes it as the room
    // available and replaces it with the size really used, to which the vector is then cut.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw EWriteError(QStringLiteral("The vector objects could not be compressed"));
    out.resize(size);
    return out;
}

void WritePicture(TStream& stream, TIEBitmap& picture, bool maxCompression) {
    TIEBitmap converted;
    TIEBitmap* source = &picture;
    // Pictures are stored as 24-bit RGB. A picture in another format is converted in a copy,
    // because the one passed in belongs to the bitmap table and must keep its format.
    if (picture.PixelFormat() != ie24RGB) {
        converted.Assign(&picture);
        converted.ConvertToPixelFormat(ie24RGB);
        source = &converted;
    }
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.PNG_Compression = maxCompression ? 9 : 3;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WritePNGStream(stream, *source, params, progress);
    if (abort)
        throw EWriteError(QStringLiteral("A picture of the vector objects could not be written"));
}

std::unique_ptr<TIEBitmap> ReadPicture(TStream& stream, char version) {
    auto picture = std::make_unique<TIEBitmap>();
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    // Entries are PNG streams from version '3' on and whole BMP files before that.
    if (Since(version, '3')) {
        if (!ReadPNGStream(stream, *picture, params, progress, false, true, false) || abort)
            Damaged(QStringLiteral("A picture of the vector objects is damaged"));
        return picture;
    }
    // A BMP file: its header's size says where the next entry starts.
    const int64_t start = stream.Position();
    TIn in(stream);
    uint8_t header[6];
    in.Get(header, 6);
    const int64_t size = int64_t(uint32_t(header[2]) | uint32_t(header[3]) << 8 |
                                 uint32_t(header[4]) << 16 | uint32_t(header[5]) << 24);
    // Six bytes of the file have been read already, so only size - 6 more are needed: a file of
    // 1000 bytes requires 994 to be left.
    if (header[0] != 'B' || header[1] != 'M' || size < 26 || size - 6 > in.Left())
        Damaged(QStringLiteral("A picture of the vector objects is damaged"));
    // The file is read again from its first byte into memory, and the BMP reader works on that
    // copy. However far it reads, the source ends up exactly at start + size, where the next entry
    // begins.
    stream.SetPosition(start);
    std::vector<uint8_t> bytes(size_t(size), 0);
    in.Get(bytes.data(), size);
    TMemoryStream file(std::move(bytes));
    try {
        ReadBmpStream(file, *picture, size, params, progress, false, false, false);
    } catch (const std::exception&) {
        // Any exception of the BMP reader is folded into the abort flag, so that a failed, aborted
        // or empty picture ends in the same message below.
        abort = true;
    }
    if (abort || picture->IsEmpty())
        Damaged(QStringLiteral("A picture of the vector objects is damaged"));
    return picture;
}

// The alpha rows of versions "7" to "<": a zlib stream of rows padded to 4 bytes, bottom row
// first.
void ReadAlphaRows(TStream& stream, TIEBitmap& picture) {
    TIn in(stream);
    const int32_t length = in.Count(1, "alpha length");
    std::vector<uint8_t> packed(size_t(length), 0);
    in.Get(packed.data(), length);
    const int32_t w = picture.Width(), h = picture.Height();
    // The row length is rounded up to a multiple of 4: a width of 5 gives (5 + 3) / 4 * 4 = 8.
    const int64_t rowLen = (int64_t(w) + 3) / 4 * 4;
    TMemoryStream source(std::move(packed));
    // The expected size is also the cap, so Inflate refuses longer data and the test below refuses
    // shorter data; only exactly h rows get through.
    const std::vector<uint8_t> rows = Inflate(source, rowLen * h, "alpha rows of a picture");
    if (int64_t(rows.size()) < rowLen * h)
        Damaged(QStringLiteral("The alpha rows of a picture end early"));
    TIEBitmap* alpha = picture.AlphaChannel();
    // The rows are turned over while copying: with h = 3 and rows of 8 bytes, row 0 comes from
    // offset 16 and row 2 from offset 0. Only w bytes are taken, which leaves the padding out.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(alpha->Scanline(y), rows.data() + (int64_t(h) - 1 - y) * rowLen, size_t(w));
    alpha->UpdateFullFlag();
}

} // namespace

// ---- Writing ----

void TIEVObjectStore::WriteObject(TStream& stream, int32_t hobj) {
    if (hobj == kIEVNone || hobj == kIEVAll) {
        for (const int32_t each : zOrder_)
            WriteObject(stream, each);
        return;
    }
    // Negative handles stop here, so the lookup in slots_ below can use the handle as an index
    // directly; dead slots and handles outside the table write nothing.
    if (hobj < 0 || Resolve(hobj) == nullptr)
        return;
    // The writer may mend what it writes (formats without indices): it works on a copy.
    TIEVObjectRecord r = slots_[size_t(hobj)];
    TOut o;
    int32_t handle = hobj, children = 0;
    RecordFields(o, r, kWrittenVersion, handle, children, defaults_.LogFont);
    stream.WriteBuffer(o.Bytes().data(), int64_t(o.Bytes().size()));
}

void TIEVObjectStore::SaveToStreamIEV(TStream& stream, bool maxCompression) {
    // The records store their picture as a plain index into the table, so the table is compacted
    // before anything is written; doing it later could leave entries and records numbered
    // differently.
    CompactBitmapTable();
    const int64_t start = stream.Position();
    TOut header;
    header.Raw("IEV", 3);
    header.U8(uint8_t(kWrittenVersion));
    header.I32(0); // the block length, filled in at the end
    header.F64(measureScale_);
    header.I32(int32_t(bitmaps_.size()));
    stream.WriteBuffer(header.Bytes().data(), int64_t(header.Bytes().size()));
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        // The record of defaults holds a reference the stream does not count.
        const int32_t uses = bitmaps_[i].RefCount - (int32_t(i) == defaults_.BitmapIndex ? 1 : 0);
        TOut count;
        count.I32(uses);
        stream.WriteBuffer(count.Bytes().data(), 4);
        if (uses > 0)
            WritePicture(stream, *bitmaps_[i].Bitmap, maxCompression);
    }
    TMemoryStream list;
    // The list is put together in memory first because it is compressed as a whole. It starts with
    // the object count, followed by the records in drawing order, which is also the order in which
    // the loader adds them.
    TOut count;
    count.I32(ObjectCount());
    list.WriteBuffer(count.Bytes().data(), 4);
    WriteObject(list, kIEVNone);
    const std::vector<uint8_t> packed = Deflate(list.Bytes(), kObjectListLevel);
    stream.WriteBuffer(packed.data(), int64_t(packed.size()));
    const int64_t end = stream.Position();
    TOut length;
    // The length covers the whole block, signature included, and goes to offset 4, right after
    // "IEV" and the version byte. The stream must therefore allow moving back and overwriting;
    // afterwards it is put at the end of the block again.
    length.I32(int32_t(end - start));
    stream.SetPosition(start + 4);
    stream.WriteBuffer(length.Bytes().data(), 4);
    stream.SetPosition(end);
}

// ---- Reading ----

int32_t TIEVObjectStore::ReadObject(TStream& stream, char version, bool keepBitmapIndex) {
    return ReadObjectAt(stream, version, keepBitmapIndex, 0);
}

int32_t TIEVObjectStore::ReadObjectAt(TStream& stream, char version, bool keepBitmapIndex,
                                      int32_t depth) {
    TIn in(stream);
    // The fields a version or kind does not carry keep the values of the record of defaults.
    TIEVObjectRecord r = defaults_;
    // The copied index counts as no reference of this object, so it is cleared before the record's
    // own index is read.
    r.BitmapIndex = -1;
    r.ClearOwnedParts();
    // From here on, fields are set to fixed values so that they do not depend on the user's
    // current defaults. A record older than 'B', for instance, gets a picture option of 0. Fields
    // not reset here, such as the opacity of records older than '=', still come from the defaults.
    r.MemoOption = 1;
    r.PictureOption = 0;
    r.Highlight = 0;
    r.PictureFlagA = r.PictureFlagB = r.PictureFlagC = 0;
    r.PictureValueA = r.PictureValueB = 0;
    r.EmojiSize = 1;
    r.PictureColor = 0xFFFFFF;
    r.FramedPicture = r.FrameOption = 0;
    r.FrameValue = 0;
    r.FrameFlag = 0;
    r.EmojiCode = 0;
    r.OptionFlagE = r.OptionFlagF = r.FixedPolyline = r.SmoothPolyline = 0;
    r.LineMode = 0;
    r.OptionFlagA = r.Freehand = 0;
    r.OutlineWidth = 0;
    r.OutlineColor = 0xFFFFFF;
    r.OptionFlagB = 0;
    r.OptionValueA = 5;
    r.TextFontHeight = -27;
    r.TextFontStyle = 0;
    r.LineTextAlign = 1;
    r.TextColor = 0;
    r.LineTextHeight = 0;
    r.GeometryHash = 0;
    r.CurveBounds = TIEVRect{};
    r.OptionValueD = 0;
    r.Magnifier = 0;
    r.MagnifierZoom = 1;
    r.OptionFlagC = 0;
    r.HighlightMode = 0;
    r.OptionFlagD = 1;
    r.CreationDpi = IEDPISetting;
    r.Shadow = TIEVSoftShadow{0, 3.0, 2, 2, 100};

    int32_t handle = 0, children = 0;
    RecordFields(in, r, version, handle, children, defaults_.LogFont);
    if (r.Kind == ovkNONE) {
        // The outermost record has depth 0, so groups are accepted at depths 0 to 15 and refused
        // at 16. The limit bounds the recursion, which a damaged block could otherwise drive until
        // the stack runs out.
        if (depth >= kMaxGroupDepth)
            Damaged(QStringLiteral("The vector objects nest groups too deeply"));
        // A group becomes no object itself: its children are added one after another to the same
        // store, and the caller gets -4 in place of a handle.
        for (int32_t i = 0; i < children; ++i)
            ReadObjectAt(stream, version, true, depth + 1);
        return kIEVAll;
    }
    if (r.Kind == ovkBITMAP && !keepBitmapIndex)
        r.BitmapIndex = -1;
    return AddObjectFromRecord(r);
}

bool TIEVObjectStore::LoadFromStreamIEV(TStream& stream, QString* why) {
    const int64_t start = stream.Position();
    // Each refusal puts the stream back where the block began, so the caller can try another
    // format from the same position.
    const auto refuse = [&](const QString& message) {
        if (why != nullptr)
            *why = message;
        stream.SetPosition(start);
        return false;
    };
    char signature[4] = {};
    // The version must lie between '1' and 'B': the second test refuses 'C' and everything after
    // it, since the layout of later versions is unknown here.
    if (stream.Read(signature, 4) != 4 || std::memcmp(signature, "IEV", 3) != 0 ||
        !Since(signature[3], '1') || Since(signature[3], char(kWrittenVersion + 1)))
        return refuse(QStringLiteral("Not a block of vector objects"));
    const char version = signature[3];

    // The objects and pictures are read into a store of their own, whose record of defaults
    // is this one's without its picture.
    TIEVObjectStore scratch;
    // The table is emptied of whatever the constructor put there, so that entry i of the block
    // lands at index i, the number the records use.
    scratch.bitmaps_.clear();
    scratch.defaults_ = defaults_;
    // The copied index belongs to this store's table and would name an unrelated picture among
    // those of the block.
    scratch.defaults_.BitmapIndex = -1;
    scratch.ShareBitmaps = true; // objects that used one picture keep sharing it
    try {
        TIn in(stream);
        in.I32(); // the block length: the compressed list ends by itself
        // Version '1' stores the measure scale as a 32-bit integer, later ones as a double;
        // reading the wrong width would shift everything that follows.
        scratch.measureScale_ = version == '1' ? double(in.I32()) : in.F64();
        // Every entry takes at least its use count.
        const int32_t entries = in.Count(4, "picture count");
        scratch.bitmaps_.resize(size_t(entries));
        for (int32_t i = 0; i < entries; ++i) {
            const int32_t uses = in.I32();
            // An entry without uses has no picture data after its count. Its slot stays empty so
            // that the following entries keep their numbers.
            if (uses <= 0)
                continue;
            std::unique_ptr<TIEBitmap> picture = ReadPicture(stream, version);
            // Only versions '7' to '<' store the alpha rows separately, directly after each
            // picture, so they must be consumed before the next entry is read.
            if (Since(version, '7') && !Since(version, '='))
                ReadAlphaRows(stream, *picture);
            scratch.bitmaps_[size_t(i)].Bitmap = std::move(picture);
        }
        const std::vector<uint8_t> list = Inflate(
            stream, std::min(kMaxObjectListBytes, limits::MaxAllocation.load()), "vector objects");
        TMemoryStream objects(list);
        TIn listIn(objects);
        const int32_t count = listIn.Count(16, "object count");
        for (int32_t i = 0; i < count; ++i)
            scratch.ReadObjectAt(objects, version, true, 0);
    } catch (const std::exception& e) {
        // The project's own exceptions carry a message worth passing on; others, such as a failed
        // allocation, get the general text.
        const auto* error = dynamic_cast<const Exception*>(&e);
        return refuse(error != nullptr ? error->Message()
                                       : QStringLiteral("The vector objects could not be read"));
    }
    // Pictures that no object uses are not kept.
    for (TBitmapEntry& entry : scratch.bitmaps_)
        if (entry.RefCount == 0)
            entry = TBitmapEntry{};

    // Nothing in this store has been touched up to this point. Editing is ended only once the load
    // has succeeded, and before the objects it may refer to are replaced.
    StopEditing();
    std::unique_ptr<TIEBitmap> picture;
    // The picture of the record of defaults lives in the table that is about to be replaced, so it
    // is taken out first and entered into the new table afterwards.
    if (defaults_.BitmapIndex >= 0 && size_t(defaults_.BitmapIndex) < bitmaps_.size())
        picture = std::move(bitmaps_[size_t(defaults_.BitmapIndex)].Bitmap);
    // The old index has to go before SetObjectBitmapFrom runs, because by then it would name an
    // entry of the new table that the defaults hold no reference to.
    defaults_.BitmapIndex = -1;
    TakeContentsOf(scratch);
    if (picture) {
        // Sharing is switched on for this one call, whatever the layer's setting, and the setting
        // is put back afterwards.
        const bool share = ShareBitmaps;
        ShareBitmaps = true;
        SetObjectBitmapFrom(defaults_, picture.get());
        ShareBitmaps = share;
    }
    DoVectorialChanged();
    Repaint(0);
    return true;
}

} // namespace orbipix
