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

constexpr char kWrittenVersion = 'B';
constexpr int kObjectListLevel = 6;
// Groups hold child records, which may be groups again: deeper nesting is refused.
constexpr int32_t kMaxGroupDepth = 16;
// The most bytes an object list may unpack to (and never more than the allocation limit).
constexpr int64_t kMaxObjectListBytes = int64_t{256} << 20;

bool Since(char version, char first) {
    return static_cast<unsigned char>(version) >= static_cast<unsigned char>(first);
}

[[noreturn]] void Damaged(const QString& what) {
    throw EReadError(what);
}

// ---- Writing: little-endian values into a byte buffer ----

class TOut {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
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
    void Ansi(const QByteArray& text) {
        I32(int32_t(text.size()));
        Raw(text.constData(), size_t(text.size()));
    }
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

private:
    std::vector<uint8_t> bytes_;
};

// ---- Reading: little-endian values from a stream, every count checked against what is left ----

class TIn {
public:
    explicit TIn(TStream& stream) : stream_(stream) {}

    int64_t Left() {
        if (!stream_.SizeKnown())
            return INT64_MAX;
        return std::max<int64_t>(0, stream_.Size() - stream_.Position());
    }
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

private:
    TStream& stream_;
};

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
            if (int64_t(out.size() + produced) > cap)
                Damaged(QStringLiteral("The %1 are too large").arg(QLatin1String(what)));
            out.insert(out.end(), chunk, chunk + produced);
        }
    } catch (...) {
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
    if (header[0] != 'B' || header[1] != 'M' || size < 26 || size - 6 > in.Left())
        Damaged(QStringLiteral("A picture of the vector objects is damaged"));
    stream.SetPosition(start);
    std::vector<uint8_t> bytes(size_t(size), 0);
    in.Get(bytes.data(), size);
    TMemoryStream file(std::move(bytes));
    try {
        ReadBmpStream(file, *picture, size, params, progress, false, false, false);
    } catch (const std::exception&) {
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
    const int64_t rowLen = (int64_t(w) + 3) / 4 * 4;
    TMemoryStream source(std::move(packed));
    const std::vector<uint8_t> rows = Inflate(source, rowLen * h, "alpha rows of a picture");
    if (int64_t(rows.size()) < rowLen * h)
        Damaged(QStringLiteral("The alpha rows of a picture end early"));
    TIEBitmap* alpha = picture.AlphaChannel();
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
    if (hobj < 0 || Resolve(hobj) == nullptr)
        return;
    const TIEVObjectRecord& r = slots_[size_t(hobj)];
    TOut o;
    o.I32(hobj);
    o.I32(r.X1);
    o.I32(r.Y1);
    o.I32(r.X2);
    o.I32(r.Y2);
    o.U8(r.Kind);
    o.I32(r.CreationDpi);
    o.U8(r.Shadow.Enabled);
    o.F64(r.Shadow.Radius);
    o.I32(r.Shadow.OffsetX);
    o.I32(r.Shadow.OffsetY);
    o.I32(r.Shadow.Intensity);
    o.Ansi(r.StyleText);
    o.Wide(r.ExtraText);
    o.Wide(r.ExtraText2);
    o.Ansi(r.FontName);
    o.Wide(r.LineText);
    o.I32(r.GroupId);
    o.I32(r.ObjectId);
    o.I32(r.OptionValueD);
    o.U8(r.Magnifier);
    o.I32(r.MagnifierZoom);
    o.U8(r.OptionFlagC);
    o.I32(r.HighlightMode);
    o.U8(r.OptionFlagD);
    o.I32(int32_t(r.PenColor));
    o.U8(r.PenStyle);
    o.I32(r.PenWidth);
    o.I32(r.PenOption);
    o.I32(int32_t(r.BrushColor));
    o.U8(r.BrushStyle);
    o.U8(r.Flags);
    o.I32(r.Opacity);
    o.U8(r.Highlight);
    o.U8(r.OptionFlagE);
    o.U8(r.OptionFlagF);
    o.U8(r.FixedPolyline);
    o.U8(r.SmoothPolyline);
    o.I32(r.LineMode);
    o.U8(r.OptionFlagA);
    o.U8(r.Freehand);
    o.I32(r.OutlineWidth);
    o.I32(int32_t(r.OutlineColor));
    o.U8(r.OptionFlagB);
    o.I32(r.OptionValueA);
    o.I32(r.TextFontHeight);
    o.I32(r.TextFontStyle);
    o.I32(r.LineTextAlign);
    o.I32(int32_t(r.TextColor));
    o.I32(r.LineTextHeight);
    // An object without a kind reads back as a group: it is written as one with no children,
    // so that the block stays readable (it holds nothing to draw).
    if (r.Kind == ovkNONE)
        o.I32(0);
    if (r.Kind == ovkLABELLINE) {
        o.I32(int32_t(r.LabelColor));
        o.U8(r.LabelOptionA);
        o.U8(r.LabelOptionB);
    }
    o.U8(r.StartShape);
    o.U8(r.EndShape);
    o.I32(r.ShapeWidth);
    o.I32(r.ShapeHeight);
    switch (r.Kind) {
    case ovkARC:
        o.F64(r.ArcStart);
        o.F64(r.ArcEnd);
        break;
    case ovkBITMAP:
        o.I32(r.BitmapIndex);
        o.U8(r.PictureOption);
        o.U8(r.PictureFlagA);
        o.U8(r.PictureFlagB);
        o.U8(r.PictureFlagC);
        o.I32(r.PictureValueA);
        o.I32(r.PictureValueB);
        o.I32(r.EmojiSize);
        o.I32(r.PictureColor);
        o.U8(r.FramedPicture);
        o.U8(r.FrameOption);
        o.I32(r.FrameValue);
        o.U8(r.FrameFlag);
        o.I32(r.EmojiCode);
        break;
    case ovkTEXT:
    case ovkLABELLINE:
        o.U8(r.TextAlign);
        o.U8(r.AutoSize);
        o.Wide(r.Text.value_or(QString()));
        o.Font(r.LogFont);
        o.I32(r.TextPathCount());
        if (!r.TextPath.empty()) {
            for (const TIEVPointF& p : r.TextPath) {
                o.F64(p.X);
                o.F64(p.Y);
            }
            o.I32(r.TextPathOffset);
        }
        break;
    case ovkMEMO: {
        const QString text = r.Text.value_or(QString());
        o.Wide(text);
        o.Font(r.LogFont);
        // Without formats for every character, the indices are written as 0 and no format.
        const bool formatted = r.CharFormats.size() >= size_t(text.size()) && !r.Formats.empty();
        for (qsizetype i = 0; i < text.size(); ++i)
            o.I32(formatted ? r.CharFormats[size_t(i)] : 0);
        o.I32(formatted ? int32_t(r.Formats.size()) : 0);
        if (formatted)
            for (const TIECharFormat& f : r.Formats)
                o.Raw(f.Bytes.data(), f.Bytes.size());
        o.U8(r.MemoOption);
        o.U8(r.AutoSize);
        o.I32(r.LineSpacing);
        o.I32(int32_t(r.BorderColor));
        o.U8(r.BorderStyle);
        o.U8(r.TextAlign);
        o.I32(r.BorderWidth);
        break;
    }
    case ovkRULER:
        o.U8(r.RulerUnit);
        o.U8(r.RulerType);
        o.Font(r.LogFont);
        break;
    case ovkPOLYLINE:
        o.I32(r.PointCount());
        for (const QPoint& p : r.Points) {
            o.I32(p.x());
            o.I32(p.y());
        }
        o.Rect(r.PointsFrame);
        o.U8(r.Closed);
        o.I32(r.GeometryHash);
        o.Rect(r.CurveBounds);
        break;
    case ovkANGLE:
        for (const QPoint& p : r.AnglePoints) {
            o.I32(p.x());
            o.I32(p.y());
        }
        break;
    case ovkLINE:
        o.I32(r.Curve1DX);
        o.I32(r.Curve1DY);
        o.U8(r.Curve1);
        o.I32(r.Curve2DX);
        o.I32(r.Curve2DY);
        o.U8(r.Curve2);
        break;
    default:
        break;
    }
    if (r.Kind == ovkBOX || r.Kind == ovkELLIPSE || r.Kind == ovkMEMO) {
        o.I32(r.TailX);
        o.I32(r.TailY);
        o.I32(r.TailSide);
        o.F64(r.TailBaseStart);
        o.F64(r.TailBaseEnd);
        o.F64(r.TailPercent);
        o.U8(r.TailPlaced);
        o.U8(r.SecondTail);
        o.I32(r.Tail2X);
        o.I32(r.Tail2Y);
        o.I32(r.Tail2Side);
        o.F64(r.Tail2BaseStart);
        o.F64(r.Tail2BaseEnd);
        o.U8(r.Tail2Placed);
    }
    stream.WriteBuffer(o.Bytes().data(), int64_t(o.Bytes().size()));
}

void TIEVObjectStore::SaveToStreamIEV(TStream& stream, bool maxCompression) {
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
    TOut count;
    count.I32(ObjectCount());
    list.WriteBuffer(count.Bytes().data(), 4);
    WriteObject(list, kIEVNone);
    const std::vector<uint8_t> packed = Deflate(list.Bytes(), kObjectListLevel);
    stream.WriteBuffer(packed.data(), int64_t(packed.size()));
    const int64_t end = stream.Position();
    TOut length;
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
    r.BitmapIndex = -1;
    r.ClearOwnedParts();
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

    if (Since(version, '<'))
        in.I32(); // the handle the object had when written
    r.X1 = in.I32();
    r.Y1 = in.I32();
    r.X2 = in.I32();
    r.Y2 = in.I32();
    r.Kind = TIEVObjectKind(in.U8());
    r.CreationDpi = in.I32();
    if (Since(version, '=')) {
        r.Shadow.Enabled = in.U8();
        r.Shadow.Radius = in.F64();
        r.Shadow.OffsetX = in.I32();
        r.Shadow.OffsetY = in.I32();
        r.Shadow.Intensity = in.I32();
    }
    r.StyleText = in.Ansi();
    r.ExtraText = in.Wide();
    r.ExtraText2 = in.Wide();
    r.FontName = in.Ansi();
    r.LineText = in.Wide();
    r.GroupId = in.I32();
    r.ObjectId = in.I32();
    r.OptionValueD = in.I32();
    r.Magnifier = in.U8();
    r.MagnifierZoom = in.I32();
    r.OptionFlagC = in.U8();
    r.HighlightMode = in.I32();
    r.OptionFlagD = in.U8();
    r.PenColor = TColor(in.I32());
    r.PenStyle = in.U8();
    r.PenWidth = in.I32();
    r.PenOption = in.I32();
    r.BrushColor = TColor(in.I32());
    r.BrushStyle = in.U8();
    r.Flags = in.U8();
    if (Since(version, '='))
        r.Opacity = in.I32();
    if (Since(version, '@'))
        r.Highlight = in.U8();
    r.OptionFlagE = in.U8();
    r.OptionFlagF = in.U8();
    r.FixedPolyline = in.U8();
    r.SmoothPolyline = in.U8();
    r.LineMode = in.I32();
    r.OptionFlagA = in.U8();
    r.Freehand = in.U8();
    r.OutlineWidth = in.I32();
    r.OutlineColor = TColor(in.I32());
    r.OptionFlagB = in.U8();
    r.OptionValueA = in.I32();
    r.TextFontHeight = in.I32();
    r.TextFontStyle = in.I32();
    r.LineTextAlign = in.I32();
    r.TextColor = TColor(in.I32());
    r.LineTextHeight = in.I32();
    int32_t children = 0;
    if (r.Kind == ovkNONE) {
        // Every child record takes more than 16 bytes.
        children = in.Count(16, "group size");
        if (depth >= kMaxGroupDepth)
            Damaged(QStringLiteral("The vector objects nest groups too deeply"));
    }
    if (r.Kind == ovkLABELLINE) {
        r.LabelColor = TColor(in.I32());
        r.LabelOptionA = in.U8();
        r.LabelOptionB = in.U8();
    }
    r.StartShape = in.U8();
    r.EndShape = in.U8();
    r.ShapeWidth = in.I32();
    r.ShapeHeight = in.I32();
    switch (r.Kind) {
    case ovkNONE:
        for (int32_t i = 0; i < children; ++i)
            ReadObjectAt(stream, version, true, depth + 1);
        return kIEVAll;
    case ovkARC:
        r.ArcStart = in.F64();
        r.ArcEnd = in.F64();
        break;
    case ovkBITMAP:
        r.BitmapIndex = in.I32();
        if (!keepBitmapIndex)
            r.BitmapIndex = -1;
        if (Since(version, 'B'))
            r.PictureOption = in.U8();
        r.PictureFlagA = in.U8();
        r.PictureFlagB = in.U8();
        r.PictureFlagC = in.U8();
        r.PictureValueA = in.I32();
        r.PictureValueB = in.I32();
        r.EmojiSize = in.I32();
        r.PictureColor = in.I32();
        r.FramedPicture = in.U8();
        r.FrameOption = in.U8();
        r.FrameValue = in.I32();
        r.FrameFlag = in.U8();
        r.EmojiCode = in.I32();
        break;
    case ovkTEXT:
    case ovkLABELLINE: {
        if (Since(version, '4'))
            r.TextAlign = in.U8();
        if (Since(version, '9'))
            r.AutoSize = in.U8();
        r.Text = in.Wide();
        r.LogFont = in.Font();
        if (Since(version, '?')) {
            const int32_t p = in.I32();
            if (p > 0) {
                if (p > in.Left() / 16)
                    Damaged(
                        QStringLiteral("The vector objects hold a bad path length (%1)").arg(p));
                r.TextPath.resize(size_t(p));
                for (TIEVPointF& point : r.TextPath) {
                    point.X = in.F64();
                    point.Y = in.F64();
                }
                r.TextPathOffset = in.I32();
            } else {
                r.TextPathOffset = -10;
            }
        }
        break;
    }
    case ovkMEMO: {
        r.Text = in.Wide();
        r.LogFont = in.Font();
        const auto n = size_t(r.Text->size());
        if (int64_t(n) > in.Left() / 4)
            Damaged(QStringLiteral("The vector objects end early"));
        r.CharFormats.resize(n);
        for (int32_t& index : r.CharFormats)
            index = in.I32();
        const int32_t f = in.Count(280, "format count");
        r.Formats.resize(size_t(f));
        for (TIECharFormat& format : r.Formats)
            in.Get(format.Bytes.data(), int64_t(format.Bytes.size()));
        // A character whose format index names no format takes the first one.
        for (int32_t& index : r.CharFormats)
            if (index < 0 || index >= f)
                index = 0;
        if (f == 0)
            r.CharFormats.clear();
        r.MemoOption = in.U8();
        r.AutoSize = in.U8();
        r.LineSpacing = in.I32();
        r.BorderColor = TColor(in.I32());
        r.BorderStyle = in.U8();
        r.TextAlign = in.U8();
        r.BorderWidth = in.I32();
        break;
    }
    case ovkRULER:
        if (Since(version, '5')) {
            r.RulerUnit = in.U8();
            r.RulerType = in.U8();
        }
        if (Since(version, 'A')) {
            r.LogFont = in.Font();
        } else if (Since(version, '5')) {
            TLogFontA font = defaults_.LogFont.value_or(TLogFontA{});
            font.lfHeight = 12;
            font.SetFaceName(QByteArrayLiteral("Arial"));
            r.LogFont = font;
        } else {
            r.LogFont = defaults_.LogFont;
        }
        break;
    case ovkPOLYLINE:
        if (Since(version, '8')) {
            const int32_t n = in.Count(8, "point count");
            r.Points.resize(size_t(n));
            for (QPoint& p : r.Points) {
                p.setX(in.I32());
                p.setY(in.I32());
            }
            r.PointsFrame = in.Rect();
        }
        if (Since(version, ';')) {
            r.Closed = in.U8();
            r.GeometryHash = in.I32();
            r.CurveBounds = in.Rect();
        }
        break;
    case ovkANGLE:
        if (Since(version, ':'))
            for (QPoint& p : r.AnglePoints) {
                p.setX(in.I32());
                p.setY(in.I32());
            }
        break;
    case ovkLINE:
        r.Curve1DX = in.I32();
        r.Curve1DY = in.I32();
        r.Curve1 = in.U8();
        r.Curve2DX = in.I32();
        r.Curve2DY = in.I32();
        r.Curve2 = in.U8();
        break;
    default:
        break;
    }
    if (r.Kind == ovkBOX || r.Kind == ovkELLIPSE || r.Kind == ovkMEMO) {
        r.TailX = in.I32();
        r.TailY = in.I32();
        r.TailSide = in.I32();
        r.TailBaseStart = in.F64();
        r.TailBaseEnd = in.F64();
        r.TailPercent = in.F64();
        r.TailPlaced = in.U8();
        r.SecondTail = in.U8();
        r.Tail2X = in.I32();
        r.Tail2Y = in.I32();
        r.Tail2Side = in.I32();
        r.Tail2BaseStart = in.F64();
        r.Tail2BaseEnd = in.F64();
        r.Tail2Placed = in.U8();
    }
    return AddObjectFromRecord(r);
}

bool TIEVObjectStore::LoadFromStreamIEV(TStream& stream, QString* why) {
    const int64_t start = stream.Position();
    const auto refuse = [&](const QString& message) {
        if (why != nullptr)
            *why = message;
        stream.SetPosition(start);
        return false;
    };
    char signature[4] = {};
    if (stream.Read(signature, 4) != 4 || std::memcmp(signature, "IEV", 3) != 0 ||
        !Since(signature[3], '1') || Since(signature[3], char(kWrittenVersion + 1)))
        return refuse(QStringLiteral("Not a block of vector objects"));
    const char version = signature[3];

    // The objects and pictures are read into a store of their own, whose record of defaults
    // is this one's without its picture.
    TIEVObjectStore scratch;
    scratch.bitmaps_.clear();
    scratch.defaults_ = defaults_;
    scratch.defaults_.BitmapIndex = -1;
    scratch.ShareBitmaps = true; // objects that used one picture keep sharing it
    try {
        TIn in(stream);
        in.I32(); // the block length: the compressed list ends by itself
        scratch.measureScale_ = version == '1' ? double(in.I32()) : in.F64();
        // Every entry takes at least its use count.
        const int32_t entries = in.Count(4, "picture count");
        scratch.bitmaps_.resize(size_t(entries));
        for (int32_t i = 0; i < entries; ++i) {
            const int32_t uses = in.I32();
            if (uses <= 0)
                continue;
            std::unique_ptr<TIEBitmap> picture = ReadPicture(stream, version);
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
        const auto* error = dynamic_cast<const Exception*>(&e);
        return refuse(error != nullptr ? error->Message()
                                       : QStringLiteral("The vector objects could not be read"));
    }
    // Pictures that no object uses are not kept.
    for (TBitmapEntry& entry : scratch.bitmaps_)
        if (entry.RefCount == 0)
            entry = TBitmapEntry{};

    StopEditing();
    std::unique_ptr<TIEBitmap> picture;
    if (defaults_.BitmapIndex >= 0 && size_t(defaults_.BitmapIndex) < bitmaps_.size())
        picture = std::move(bitmaps_[size_t(defaults_.BitmapIndex)].Bitmap);
    defaults_.BitmapIndex = -1;
    TakeContentsOf(scratch);
    if (picture) {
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
