// The IEV block against its byte layout: blocks built here field by field (for the current
// version and older ones) are read, the writer's bytes are compared with them, and damaged
// blocks are refused without touching the objects.
#include <atomic>
#include <cstring>

#include <zlib.h>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// Version bytes are ordered by character code, so '9' is followed by ':', ';', '<', '=', '>', '?',
// '@', 'A' and 'B'. A field introduced at ':' is therefore present in '<' and absent in '9'. The
// casts keep the comparison unsigned where char is signed.
bool Since(char version, char first) {
    return static_cast<unsigned char>(version) >= static_cast<unsigned char>(first);
}

// Appends fields one after another with no padding or alignment. The test bodies also edit b
// directly, to cut off or overwrite bytes already written.
struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    // Low byte first, whatever the host order. Going through uint32_t makes the shifts well
    // defined for negatives: -5 becomes FB FF FF FF.
    void I32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void F64(double v) {
        uint64_t u;
        // Copies the bit pattern, so the double is stored exactly and no conversion to an integer
        // value takes place.
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(u >> (8 * i)));
    }
    void Raw(const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }
    // A byte count and then the characters, with no terminator: "Round" takes 4 + 5 = 9 bytes.
    void Ansi(const char* text) {
        I32(int32_t(std::strlen(text)));
        for (const char* p = text; *p != 0; ++p)
            U8(uint8_t(*p));
    }
    // The count is in UTF-16 units, not bytes: u"Hi" gives 2 and then 48 00 69 00, 8 bytes in all.
    void Wide(const char16_t* text) {
        const std::u16string s(text);
        I32(int32_t(s.size()));
        for (const char16_t c : s) {
            U8(uint8_t(c));
            U8(uint8_t(c >> 8));
        }
    }
    // A presence byte of 1 and then 60 fixed bytes: 4 for the height, 12 zero, 4 for the weight, 8
    // single-byte fields and 32 for the face name. A record without a font has a lone 0 byte here
    // instead.
    void Font(int32_t height, const char* face) {
        U8(1);
        I32(height);
        for (int i = 0; i < 3; ++i)
            I32(0);
        I32(700); // weight
        for (int i = 0; i < 8; ++i)
            U8(i == 0 ? 1 : 0); // italic
        char name[32] = {};
        // Copying at most 31 characters into the zeroed array leaves a terminator and zero
        // padding, so the face field has the same 32 bytes for short and long names.
        std::strncpy(name, face, 31);
        for (const char c : name)
            U8(uint8_t(c));
    }
};

// compressBound gives the worst-case size to allocate; compress2 then replaces size with the real
// one, and the buffer is cut to it. EXPECT is used because a fatal ASSERT cannot stand in a
// function that returns a value.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// The unpacked size is not known beforehand, so output is gathered 4096 bytes at a time. Cut-off
// or corrupt input makes inflate return something other than Z_OK, which ends the loop and then
// fails the Z_STREAM_END check.
std::vector<uint8_t> Unzlib(const uint8_t* data, size_t size) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    std::vector<uint8_t> out;
    uint8_t chunk[4096];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(r, Z_STREAM_END);
    return out;
}

std::vector<uint8_t> Png(int32_t w, int32_t h, TColor colour) {
    TIEBitmap picture(w, h, ie24RGB);
    picture.Fill(colour);
    TIOParamsVals params;
    // The progress record holds a pointer to this flag, so the flag has to live until the write
    // has returned.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TMemoryStream out;
    WritePNGStream(out, picture, params, progress);
    return out.Bytes();
}

// A 2 x 1 24-bit BMP file: a blue and a red pixel.
std::vector<uint8_t> Bmp() {
    Bytes b;
    b.U8('B');
    b.U8('M');
    // File size: 14 bytes of file header, 40 of info header and 8 of pixels make 62. The pixel
    // offset written below is 14 + 40 = 54.
    b.I32(14 + 40 + 8);
    b.I32(0);
    b.I32(54);
    b.I32(40);
    b.I32(2);
    b.I32(1);
    // One plane and 24 bits per pixel, each a 16-bit value with the low byte first.
    b.U8(1);
    b.U8(0);
    b.U8(24);
    b.U8(0);
    // The remaining six info header fields are zero, which brings that header to 16 + 24 = 40
    // bytes.
    for (int i = 0; i < 6; ++i)
        b.I32(0);
    // Pixels are stored blue, green, red. Two of them take 6 bytes, and two zero bytes pad the row
    // to a multiple of four.
    for (const uint8_t v : {255, 0, 0, 0, 0, 255, 0, 0})
        b.U8(v);
    return b.b;
}

// Rows 1 to 35 of an object record of the version, with values that tell the fields apart.
void Common(Bytes& o, char v, int32_t handle, TIEVObjectKind kind) {
    // Optional rows must sit exactly here, since nothing in a record marks which fields are
    // present; the version byte alone decides. One row too many or too few shifts everything after
    // it.
    if (Since(v, '<'))
        o.I32(handle);
    for (const int32_t c : {10, 20, 110, 80})
        o.I32(c);
    o.U8(kind);
    o.I32(144); // CreationDpi
    // The soft shadow, 1 + 8 + 4 + 4 + 4 = 21 bytes. The damaged-block test counts these 21 bytes
    // to find the style text's length field.
    if (Since(v, '=')) {
        o.U8(1);
        o.F64(4.5);
        o.I32(-3);
        o.I32(6);
        o.I32(70);
    }
    o.Ansi("Round");
    o.Wide(u"extra");
    o.Wide(u"extra2");
    o.Ansi("Tahoma");
    o.Wide(u"along");
    o.I32(1829800); // GroupId
    o.I32(0);       // ObjectId (given again when drawn)
    o.I32(-5);      // OptionValueD
    o.U8(0);        // Magnifier
    o.I32(3);       // MagnifierZoom
    o.U8(1);        // OptionFlagC
    o.I32(6);       // HighlightMode
    o.U8(0);        // OptionFlagD
    o.I32(0x0000FF);
    o.U8(2);  // PenStyle
    o.I32(3); // PenWidth
    o.I32(4); // PenOption
    o.I32(0x00FF00);
    o.U8(0);  // BrushStyle solid
    o.U8(13); // Flags
    if (Since(v, '='))
        o.I32(128); // Opacity
    if (Since(v, '@'))
        o.U8(1); // Highlight
    for (const uint8_t f : {1, 2, 3, 4})
        o.U8(f); // OptionFlagE, OptionFlagF, FixedPolyline, SmoothPolyline
    o.I32(7);    // LineMode
    o.U8(5);     // OptionFlagA
    o.U8(6);     // Freehand
    o.I32(2);    // OutlineWidth
    o.I32(0x808080);
    o.U8(9); // OptionFlagB
    for (const int32_t x : {8, -30, 3, 2, 0x123456, 11})
        o.I32(x); // OptionValueA .. LineTextHeight
    // The child count sits directly before the shape row. Left at 0, it makes a complete group
    // without children.
    if (kind == ovkNONE)
        o.I32(0); // replaced by the caller for groups
    if (kind == ovkLABELLINE) {
        o.I32(0xABCDEF);
        o.U8(1);
        o.U8(0);
    }
    // This closing shape row is 1 + 1 + 4 + 4 = 10 bytes. Callers that need another child count
    // cut off 10 + 4 bytes and write both again, so a change in its size must be carried over to
    // them.
    o.U8(1); // StartShape
    o.U8(2); // EndShape
    o.I32(12);
    o.I32(24);
}

// The tail fields that end box, ellipse and memo records: 67 bytes, the same in every version
// built here.
void Tails(Bytes& o) {
    o.I32(-15);
    o.I32(90);
    o.I32(2);
    o.F64(60.0);
    o.F64(75.0);
    o.F64(50.0);
    o.U8(1);
    o.U8(0);
    o.I32(5);
    o.I32(-40);
    o.I32(1);
    o.F64(10.0);
    o.F64(15.0);
    o.U8(0);
}

// The records of every kind, for the version, handles from 0; the bitmap uses entry 0.
std::vector<uint8_t> Objects(char v, int32_t& count) {
    Bytes o;
    count = 0;
    // Each record's handle equals its position, and count ends as the number of records. The tests
    // address records by this order (box 0, bitmap 3, text 4, memo 5, ruler 6, and so on), so a
    // new kind belongs at the end.
    const auto next = [&](TIEVObjectKind kind) { Common(o, v, count++, kind); };
    next(ovkBOX);
    Tails(o);
    next(ovkELLIPSE);
    Tails(o);
    next(ovkARC);
    o.F64(0.5);
    o.F64(2.5);
    next(ovkBITMAP);
    o.I32(0);
    if (Since(v, 'B'))
        o.U8(3);
    for (const uint8_t f : {1, 0, 1})
        o.U8(f);
    for (const int32_t x : {4, 5, 2, 0x00FFFF})
        o.I32(x);
    o.U8(1);
    o.U8(1);
    o.I32(-2);
    o.U8(1);
    o.I32(130);
    next(ovkTEXT);
    if (Since(v, '4'))
        o.U8(2);
    if (Since(v, '9'))
        o.U8(1);
    o.Wide(u"Hi");
    o.Font(-20, "Courier New");
    // Two path points as x, y pairs, followed by the path offset.
    if (Since(v, '?')) {
        o.I32(2);
        for (const double d : {1.5, 2.5, 30.25, -4.0})
            o.F64(d);
        o.I32(-7);
    }
    next(ovkMEMO);
    o.Wide(u"abc");
    o.Font(-16, "Verdana");
    // One format index per character of "abc". They carry no count of their own, so their number
    // has to match the text length.
    for (const int32_t i : {0, 1, 0})
        o.I32(i);
    o.I32(2);
    // Two formats of 280 bytes each. The second holds doubled values cut to 8 bits, so byte 3 is 6
    // there and 3 in the first, which shows whether the formats were mixed up.
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 280; ++i)
            o.U8(uint8_t(i * (f + 1)));
    o.U8(0);
    o.U8(1);
    o.I32(4);
    o.I32(0x0A0B0C);
    o.U8(5);
    o.U8(3);
    o.I32(18);
    Tails(o);
    next(ovkRULER);
    if (Since(v, '5')) {
        o.U8(ieuCENTIMETERS);
        o.U8(1);
    }
    if (Since(v, 'A'))
        o.Font(-14, "Georgia");
    next(ovkPOLYLINE);
    // A point count, three points as x, y pairs, then the frame rectangle around them. A version
    // before '8' has none of this, and its polyline loads with no points.
    if (Since(v, '8')) {
        o.I32(3);
        for (const int32_t c : {0, 0, 50, 10, 100, 60})
            o.I32(c);
        for (const int32_t c : {0, 0, 100, 60})
            o.I32(c);
    }
    if (Since(v, ';')) {
        o.U8(1);
        o.I32(987);
        for (const int32_t c : {1, 2, 3, 4})
            o.I32(c);
    }
    next(ovkANGLE);
    // Three points as x, y pairs; the large negative coordinate must come through unchanged.
    if (Since(v, ':'))
        for (const int32_t c : {5, 6, 7, 8, -1000000, 0})
            o.I32(c);
    next(ovkLINE);
    for (const int32_t c : {3, 4})
        o.I32(c);
    o.U8(1);
    for (const int32_t c : {-5, -6})
        o.I32(c);
    o.U8(0);
    next(ovkLABELLINE);
    if (Since(v, '4'))
        o.U8(1);
    if (Since(v, '9'))
        o.U8(0);
    o.Wide(u"label");
    o.U8(0); // no font
    // With no path points the record stops at the count: neither points nor an offset follow,
    // unlike in the text record above.
    if (Since(v, '?'))
        o.I32(0);
    return o.b;
}

// A block of the version with one picture entry used once and the given object list.
std::vector<uint8_t> Block(char v, const std::vector<uint8_t>& list, int32_t objects,
                           bool withAlpha = false) {
    // For every version but '1' the fixed part is: signature and version at 0, length at 4, scale
    // at 8, picture count at 16, the entry's use count at 20 and its picture from 24. The tests
    // patch and read blocks at these offsets.
    Bytes b;
    b.U8('I');
    b.U8('E');
    b.U8('V');
    b.U8(uint8_t(v));
    // Placeholder for the length, filled in once the block is complete.
    b.I32(0);
    // Version '1' stores the measure scale as a 4-byte integer, later ones as a double. Both forms
    // must load as 2.0.
    if (v == '1')
        b.I32(2);
    else
        b.F64(2.0);
    b.I32(1);
    b.I32(1);
    b.Raw(Since(v, '3') ? Png(3, 2, 0x3366CC) : Bmp());
    // The caller decides on the alpha data; it does not follow from the version here. The tests
    // ask for it with '7', ':' and '<'.
    if (withAlpha) {
        // Rows of 4 bytes, bottom row first: the top row is 1, 2, 3 and the bottom 4, 5, 6.
        const std::vector<uint8_t> alpha = Zlib({4, 5, 6, 0, 1, 2, 3, 0});
        b.I32(int32_t(alpha.size()));
        b.Raw(alpha);
    }
    // The object count is compressed together with the records, so it cannot be patched in the
    // finished block; a wrong count has to be passed in through objects.
    Bytes listBytes;
    listBytes.I32(objects);
    listBytes.Raw(list);
    b.Raw(Zlib(listBytes.b));
    // The length covers the whole block, including the signature and the length field itself.
    const auto length = int32_t(b.b.size());
    std::memcpy(b.b.data() + 4, &length, 4);
    return b.b;
}

// Comparing two of these results is how the tests below tell that stores hold the same objects, or
// that a refused load changed nothing.
std::vector<uint8_t> Saved(TIEVObjectStore& store) {
    TMemoryStream out;
    store.SaveToStreamIEV(out, false);
    return out.Bytes();
}

// The stream is local, so its position is lost on return. Tests that check how far the loader read
// create their own.
bool Load(TIEVObjectStore& store, const std::vector<uint8_t>& bytes, QString* why = nullptr) {
    TMemoryStream in(bytes);
    return store.LoadFromStreamIEV(in, why);
}

TEST(VectorStream, EmptyStoreWritesTheShortestBlock) {
    TIEVObjectStore store;
    const std::vector<uint8_t> bytes = Saved(store);
    // 4 signature + 4 length + 8 scale + 4 picture count + 4 use count = 24, the fixed part read
    // below. The compressed list starts right after it.
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IEVB");
    int32_t length;
    std::memcpy(&length, bytes.data() + 4, 4);
    EXPECT_EQ(size_t(length), bytes.size());
    double scale;
    std::memcpy(&scale, bytes.data() + 8, 8);
    EXPECT_EQ(scale, 1.0);
    int32_t header[2];
    std::memcpy(header, bytes.data() + 16, 8);
    EXPECT_EQ(header[0], 1); // the default picture's entry...
    EXPECT_EQ(header[1], 0); // ...counted without the record of defaults: no PNG follows
    // An empty list unpacks to just its object count, a 32-bit zero.
    EXPECT_EQ(Unzlib(bytes.data() + 24, bytes.size() - 24), std::vector<uint8_t>(4, 0));
}

TEST(VectorStream, CurrentVersionBlockReadsEveryFieldAndWritesTheSameRecords) {
    int32_t count = 0;
    const std::vector<uint8_t> list = Objects('B', count);
    TIEVObjectStore store;
    QString why;
    ASSERT_TRUE(Load(store, Block('B', list, count), &why)) << why.toStdString();
    ASSERT_EQ(store.ObjectCount(), count);
    EXPECT_DOUBLE_EQ(store.MeasureScale(), 2.0);

    const TIEVObjectRecord& box = *store.Record(0);
    EXPECT_EQ(box.Kind, ovkBOX);
    // Nearly every field was written with a value different from its neighbours, so a field read
    // out of order shows up as a mismatch here.
    EXPECT_EQ((std::array{box.X1, box.Y1, box.X2, box.Y2}), (std::array{10, 20, 110, 80}));
    EXPECT_EQ(box.CreationDpi, 144);
    EXPECT_EQ(box.Shadow, (TIEVSoftShadow{1, 4.5, -3, 6, 70}));
    EXPECT_EQ(box.StyleText, QByteArrayLiteral("Round"));
    EXPECT_EQ(box.ExtraText, QStringLiteral("extra"));
    EXPECT_EQ(box.ExtraText2, QStringLiteral("extra2"));
    EXPECT_EQ(box.FontName, QByteArrayLiteral("Tahoma"));
    EXPECT_EQ(box.LineText, QStringLiteral("along"));
    EXPECT_EQ(box.GroupId, 1829800);
    EXPECT_EQ(box.OptionValueD, -5);
    EXPECT_EQ(box.MagnifierZoom, 3);
    EXPECT_EQ(box.HighlightMode, 6);
    EXPECT_EQ(box.PenColor, 0x0000FFu);
    EXPECT_EQ(box.PenStyle, 2);
    EXPECT_EQ(box.PenOption, 4);
    EXPECT_EQ(box.Flags, 13);
    EXPECT_EQ(box.Opacity, 128);
    EXPECT_EQ(box.Highlight, 1);
    EXPECT_EQ((std::array{box.OptionFlagE, box.OptionFlagF, box.FixedPolyline, box.SmoothPolyline,
                          box.OptionFlagA, box.Freehand, box.OptionFlagB}),
              (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(box.LineMode, 7);
    EXPECT_EQ(box.TextColor, 0x123456u);
    EXPECT_EQ(box.LineTextHeight, 11);
    EXPECT_EQ((std::array{box.StartShape, box.EndShape}), (std::array<uint8_t, 2>{1, 2}));
    EXPECT_EQ((std::array{box.ShapeWidth, box.ShapeHeight}), (std::array{12, 24}));
    EXPECT_EQ((std::array{box.TailX, box.TailY, box.TailSide, box.Tail2X, box.Tail2Y}),
              (std::array{-15, 90, 2, 5, -40}));
    EXPECT_DOUBLE_EQ(box.TailPercent, 50.0);
    EXPECT_EQ(box.SecondTail, 0);

    EXPECT_DOUBLE_EQ(store.Record(2)->ArcEnd, 2.5);
    const TIEVObjectRecord& picture = *store.Record(3);
    EXPECT_EQ(picture.PictureOption, 3);
    EXPECT_EQ(picture.EmojiCode, 130);
    EXPECT_EQ(picture.FrameValue, -2);
    ASSERT_NE(store.GetObjectBitmap(3), nullptr);
    EXPECT_EQ(store.GetObjectBitmap(3)->Width(), 3);
    const TIEVObjectRecord& text = *store.Record(4);
    EXPECT_EQ(text.Text, QStringLiteral("Hi"));
    EXPECT_EQ(text.TextAlign, 2);
    EXPECT_EQ(text.LogFont->FaceName(), QByteArrayLiteral("Courier New"));
    EXPECT_EQ(text.LogFont->lfHeight, -20);
    EXPECT_EQ(text.TextPath, (std::vector<TIEVPointF>{{1.5, 2.5}, {30.25, -4.0}}));
    EXPECT_EQ(text.TextPathOffset, -7);
    const TIEVObjectRecord& memo = *store.Record(5);
    EXPECT_EQ(memo.CharFormats, (std::vector<int32_t>{0, 1, 0}));
    ASSERT_EQ(memo.Formats.size(), 2u);
    // Byte 3 of the second format was written as 3 * 2 = 6.
    EXPECT_EQ(memo.Formats[1].Bytes[3], 6);
    EXPECT_EQ((std::array{memo.MemoOption, memo.AutoSize, memo.BorderStyle, memo.TextAlign}),
              (std::array<uint8_t, 4>{0, 1, 5, 3}));
    EXPECT_EQ(memo.BorderWidth, 18);
    EXPECT_EQ(store.Record(6)->RulerUnit, ieuCENTIMETERS);
    EXPECT_EQ(store.Record(6)->LogFont->FaceName(), QByteArrayLiteral("Georgia"));
    const TIEVObjectRecord& poly = *store.Record(7);
    EXPECT_EQ(poly.Points, (std::vector<QPoint>{{0, 0}, {50, 10}, {100, 60}}));
    EXPECT_EQ(poly.PointsFrame, (TIEVRect{0, 0, 100, 60}));
    EXPECT_EQ(poly.GeometryHash, 987);
    EXPECT_EQ(poly.CurveBounds, (TIEVRect{1, 2, 3, 4}));
    EXPECT_EQ(store.Record(8)->AnglePoints,
              (std::array{QPoint(5, 6), QPoint(7, 8), QPoint(-1000000, 0)}));
    const TIEVObjectRecord& line = *store.Record(9);
    EXPECT_EQ((std::array{line.Curve1DX, line.Curve1DY, line.Curve2DX, line.Curve2DY}),
              (std::array{3, 4, -5, -6}));
    EXPECT_EQ(line.Curve1, 1);
    EXPECT_EQ(store.Record(10)->LabelColor, 0xABCDEFu);
    EXPECT_FALSE(store.Record(10)->LogFont.has_value());

    // Written again: the same records (pictures may compress differently).
    const std::vector<uint8_t> again = Saved(store);
    int32_t entries;
    std::memcpy(&entries, again.data() + 16, 4);
    ASSERT_EQ(entries, 2); // the default picture's entry and the object's
    TMemoryStream reread(again);
    TIEVObjectStore check;
    ASSERT_TRUE(check.LoadFromStreamIEV(reread));
    // The loader must stop exactly at the block's end, neither short of it nor beyond.
    EXPECT_EQ(reread.Position(), int64_t(again.size()));
    // The list is compared unpacked, byte for byte, so handles, picture numbers and field order
    // must all come back as they were built.
    Bytes expected;
    expected.I32(count);
    expected.Raw(list);
    // The object list follows the picture entries: a use count each, and a PNG (walked chunk
    // by chunk to its end) after a count above 0.
    size_t listStart = 20;
    for (int32_t entry = 0; entry < entries; ++entry) {
        int32_t uses;
        std::memcpy(&uses, again.data() + listStart, 4);
        listStart += 4;
        // An entry with no uses has no picture bytes behind it, so the next use count follows at
        // once.
        if (uses <= 0)
            continue;
        // Step over the 8-byte PNG signature to the first chunk.
        listStart += 8;
        for (bool end = false; !end;) {
            // A chunk has 12 bytes besides its data: length, type and checksum, 4 each. The check
            // keeps the reads below inside the buffer and ends the walk if no IEND turns up.
            ASSERT_LE(listStart + 12, again.size());
            // PNG lengths are stored high byte first, the reverse of the integers in the block
            // around them.
            const uint32_t length = uint32_t(again[listStart]) << 24 |
                                    uint32_t(again[listStart + 1]) << 16 |
                                    uint32_t(again[listStart + 2]) << 8 | again[listStart + 3];
            end = std::memcmp(again.data() + listStart + 4, "IEND", 4) == 0;
            // This also runs for IEND, so the position ends just past the picture: IEND has no
            // data and adds 12.
            listStart += 12 + length;
        }
    }
    ASSERT_LT(listStart, again.size());
    EXPECT_EQ(Unzlib(again.data() + listStart, again.size() - listStart), expected.b);
}

TEST(VectorStream, OlderVersionsReadTheirFieldsAndDefaultTheRest) {
    struct Case {
        char version;
        bool alpha;
    };
    // The versions lie on both sides of the points where fields were added, so the expectations
    // below check each field once as read from the block and once as a default.
    for (const Case& k :
         {Case{'1', false}, Case{'2', false}, Case{'3', false}, Case{'5', false}, Case{'7', true},
          Case{':', true}, Case{'<', true}, Case{'=', false}, Case{'?', false}, Case{'A', false}}) {
        SCOPED_TRACE(std::string(1, k.version));
        int32_t count = 0;
        const std::vector<uint8_t> list = Objects(k.version, count);
        TIEVObjectStore store;
        QString why;
        ASSERT_TRUE(Load(store, Block(k.version, list, count, k.alpha), &why)) << why.toStdString();
        ASSERT_EQ(store.ObjectCount(), count);
        EXPECT_DOUBLE_EQ(store.MeasureScale(), 2.0);
        const TIEVObjectRecord& box = *store.Record(0);
        if (Since(k.version, '=')) {
            EXPECT_EQ(box.Opacity, 128);
        } else {
            // A block from before '=' carries neither shadow nor opacity; the loader must supply a
            // switched-off shadow and full opacity.
            EXPECT_EQ(box.Shadow, (TIEVSoftShadow{0, 3.0, 2, 2, 100}));
            EXPECT_EQ(box.Opacity, 255);
        }
        EXPECT_EQ(box.Highlight, Since(k.version, '@') ? 1 : 0);
        TIEBitmap* picture = store.GetObjectBitmap(3);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Width(), Since(k.version, '3') ? 3 : 2);
        if (k.alpha) {
            // The stored rows run bottom up, so (0, 0) and (2, 0) come from the second stored row,
            // 1 2 3, and (1, 1) is the 5 in the first.
            EXPECT_EQ((std::array{picture->GetAlpha(0, 0), picture->GetAlpha(2, 0),
                                  picture->GetAlpha(1, 1)}),
                      (std::array<uint8_t, 3>{1, 3, 5}));
        } else if (!Since(k.version, '3')) {
            EXPECT_EQ(picture->GetPixelRGB(1, 0).r, 255); // the BMP's red pixel
        }
        const TIEVObjectRecord& text = *store.Record(4);
        EXPECT_EQ(text.TextAlign, Since(k.version, '4') ? 2 : 0);
        EXPECT_EQ(text.AutoSize, Since(k.version, '9') ? 1 : 0);
        EXPECT_EQ(text.TextPath.size(), Since(k.version, '?') ? 2u : 0u);
        const TIEVObjectRecord& ruler = *store.Record(6);
        ASSERT_TRUE(ruler.LogFont.has_value());
        if (Since(k.version, 'A')) {
            EXPECT_EQ(ruler.LogFont->FaceName(), QByteArrayLiteral("Georgia"));
        } else if (Since(k.version, '5')) {
            // From '5' up to '@' the ruler record has no font of its own, and the loader fills in
            // Arial 12. For still older versions the test asks merely that some font is there.
            EXPECT_EQ((std::pair{ruler.LogFont->FaceName(), ruler.LogFont->lfHeight}),
                      (std::pair{QByteArrayLiteral("Arial"), 12}));
        }
        // The record writes type 1; 2 is the default when the version has no such field.
        EXPECT_EQ(ruler.RulerType, Since(k.version, '5') ? 1 : 2);
        EXPECT_EQ(store.Record(7)->PointCount(), Since(k.version, '8') ? 3 : 0);
        EXPECT_EQ(store.Record(7)->Closed, Since(k.version, ';') ? 1 : 0);
        EXPECT_EQ(store.Record(8)->AnglePoints[0],
                  Since(k.version, ':') ? QPoint(5, 6) : QPoint(0, 0));
    }
}

TEST(VectorStream, SharedPictureIsWrittenOnceAndSharedAfterLoading) {
    TIEVObjectStore store;
    store.SetObjectKind(kIEVDefaults, ovkBITMAP);
    TIEBitmap picture(4, 4, ie24RGB);
    picture.Fill(0x00AA00);
    const int32_t a = store.AddNewObject(), b = store.AddNewObject();
    store.SetObjectBitmap(a, &picture);
    store.SetObjectBitmap(b, &picture);
    const std::vector<uint8_t> bytes = Saved(store);
    // Three integers in a row: the entry count and both use counts. The second use count directly
    // follows the first because an entry with no uses has no picture.
    int32_t header[3];
    std::memcpy(header, bytes.data() + 16, 12);
    EXPECT_EQ(header[0], 2);
    EXPECT_EQ(header[1], 0); // the default picture, used by no object
    EXPECT_EQ(header[2], 2);

    TIEVObjectStore loaded;
    // The store is set up against the block: sharing is off, undo is on and it already has an
    // object. Loading must still share the picture, keep both settings, replace the object and
    // leave no undo snapshot.
    loaded.ShareBitmaps = false;
    loaded.ObjAutoUndo = true;
    // The block brings no picture for the defaults, as that entry has no uses, so the store's own
    // must survive the load. Its width is kept for comparison.
    const int32_t defaultWidth = loaded.GetObjectBitmap(kIEVDefaults)->Width();
    loaded.AddNewObject();
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.ObjectCount(), 2);
    EXPECT_EQ(loaded.Record(0)->BitmapIndex, loaded.Record(1)->BitmapIndex);
    EXPECT_EQ(loaded.BitmapRefCount(loaded.Record(0)->BitmapIndex), 2);
    EXPECT_FALSE(loaded.ShareBitmaps);
    EXPECT_TRUE(loaded.ObjAutoUndo);
    EXPECT_EQ(loaded.UndoSnapshotCount(), 0);
    ASSERT_NE(loaded.GetObjectBitmap(kIEVDefaults), nullptr);
    EXPECT_EQ(loaded.GetObjectBitmap(kIEVDefaults)->Width(), defaultWidth);
}

TEST(VectorStream, ObjectsRoundTripThroughTheWriter) {
    TIEVObjectStore store;
    TIEVObjectRecord r = store.Defaults();
    r.Kind = ovkMEMO;
    r.Text = QStringLiteral("\u00e9t\u00e9 \u4e2d");
    // One index for each of the five UTF-16 units in the text.
    r.CharFormats = {0, 0, 1, 1, 0};
    r.Formats.resize(2);
    r.Formats[1].Bytes.fill(0x5A);
    r.BrushStyle = bsSolid;
    r.Shadow = TIEVSoftShadow{1, 2.25, 4, -4, 33};
    store.AddObjectFromRecord(r);
    // Starting again from the defaults keeps the memo's text, formats and shadow out of the
    // polyline.
    r = store.Defaults();
    r.Kind = ovkPOLYLINE;
    r.Points = {{1, 1}, {9, 3}, {4, 8}};
    r.PointsFrame = {1, 1, 9, 8};
    r.Closed = 1;
    store.AddObjectFromRecord(r);
    r.Kind = ovkNONE; // nothing to draw: dropped on the way
    store.AddObjectFromRecord(r);
    const std::vector<uint8_t> first = Saved(store);
    TIEVObjectStore loaded;
    ASSERT_TRUE(Load(loaded, first));
    ASSERT_EQ(loaded.ObjectCount(), 2);
    EXPECT_EQ(loaded.Record(0)->Text, store.Record(0)->Text);
    EXPECT_EQ(loaded.Record(0)->Formats, store.Record(0)->Formats);
    EXPECT_EQ(loaded.Record(0)->Shadow, store.Record(0)->Shadow);
    EXPECT_EQ(loaded.Record(1)->Points, store.Record(1)->Points);
    // Removing the object that was not written leaves both stores with the same two, so their
    // blocks can be compared whole.
    store.RemoveObject(2);
    EXPECT_EQ(Saved(loaded), Saved(store));
}

TEST(VectorStream, DamagedBlocksAreRefusedAndTheObjectsKept) {
    int32_t count = 0;
    const std::vector<uint8_t> list = Objects('B', count);
    const std::vector<uint8_t> good = Block('B', list, count);
    // Takes the block by value, so good stays intact for the next case. Bytes are overwritten in
    // place, which keeps the size and therefore the stored length correct.
    const auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
        std::copy(with.begin(), with.end(), bytes.begin() + ptrdiff_t(at));
        return bytes;
    };
    // Header, picture and compression are sound here, so a refusal has to come from reading the
    // records.
    const auto withList = [](const std::vector<uint8_t>& objects, int32_t n) {
        return Block('B', objects, n);
    };
    // One box whose style text claims two gigabytes, a polyline with a negative point count,
    // a memo whose formats claim more than the list holds, groups nested without end.
    Bytes hugeText;
    Common(hugeText, 'B', 0, ovkBOX);
    // The style text's length lies after handle 4, corners 16, kind 1, dpi 4 and shadow 21, at
    // offset 46. Changing 05 00 00 00 to FF 00 00 7F makes it 0x7F0000FF, or 2130706687.
    hugeText.b[4 + 16 + 1 + 4 + 21] = 0xFF;
    hugeText.b[4 + 16 + 1 + 4 + 21 + 3] = 0x7F;
    Bytes negativePoints;
    Common(negativePoints, 'B', 0, ovkPOLYLINE);
    negativePoints.I32(-1);
    Bytes manyFormats;
    Common(manyFormats, 'B', 0, ovkMEMO);
    // Empty text means no character indices follow, so the next count is that of the formats:
    // 1000000 of 280 bytes each would need 280 million bytes.
    manyFormats.Wide(u"");
    manyFormats.U8(0);
    manyFormats.I32(1000000);
    Bytes nested;
    // Each group is the one child of the group before it, and the fortieth names a child that the
    // list does not hold.
    for (int depth = 0; depth < 40; ++depth) {
        Common(nested, 'B', 0, ovkNONE);
        nested.b.resize(nested.b.size() - 10 - 4); // the count comes before the shape row
        nested.I32(1);                             // one child, the next group
        nested.U8(1);
        nested.U8(2);
        nested.I32(12);
        nested.I32(24);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Offsets follow the layout in Block: 3 is the version, tried just above 'B' and just below
    // '1'; 16 is the picture count, set to 0x0FFFFFFF; 24 is the first byte of the PNG. The last
    // six bytes of the block cover the zlib checksum and the end of the packed data.
    const std::vector<Case> cases = {
        {"signature IEW", patched(good, 0, {'I', 'E', 'W'})},
        {"version C", patched(good, 3, {'C'})},
        {"version 0", patched(good, 3, {'0'})},
        {"picture count beyond the data", patched(good, 16, {0xFF, 0xFF, 0xFF, 0x0F})},
        {"picture not a PNG", patched(good, 24, {'X'})},
        {"object list not zlib", patched(good, good.size() - 6, {0, 0, 0, 0, 0, 0})},
        {"object count beyond the list", withList({}, 5)},
        {"text length beyond the list", withList(hugeText.b, 1)},
        {"negative point count", withList(negativePoints.b, 1)},
        {"formats beyond the list", withList(manyFormats.b, 1)},
        {"groups nested without end", withList(nested.b, 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TIEVObjectStore store;
        store.SetObjectKind(kIEVDefaults, ovkBOX);
        store.AddNewObject();
        // Taken before the load, so the comparison at the end shows that the refusal left the
        // store as it was.
        const std::vector<uint8_t> before = Saved(store);
        TMemoryStream in(k.bytes);
        QString why;
        EXPECT_FALSE(store.LoadFromStreamIEV(in, &why));
        EXPECT_FALSE(why.isEmpty());
        // A refused load must put the stream back where the block began, so that a caller can go
        // on from there.
        EXPECT_EQ(in.Position(), 0);
        EXPECT_EQ(Saved(store), before);
    }
    // Every cut of a good block is refused the same way.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        // Cut 0 is an empty stream and cut 7 ends inside the length field. From 14 on, the length
        // can be read but promises more bytes than there are.
        TIEVObjectStore store;
        store.AddNewObject();
        const std::vector<uint8_t> before = Saved(store);
        EXPECT_FALSE(Load(store, std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(cut))))
            << cut;
        EXPECT_EQ(Saved(store), before) << cut;
    }
}

TEST(VectorStream, GroupsAddTheirChildrenAndBadIndicesAreMended) {
    Bytes o;
    Common(o, 'B', 0, ovkNONE);
    // Drops the zero child count and the shape row written by Common, so that both can be written
    // again with two children.
    o.b.resize(o.b.size() - 10 - 4);
    o.I32(2); // two children
    o.U8(0);
    o.U8(0);
    o.I32(10);
    o.I32(20);
    Common(o, 'B', 1, ovkARC);
    o.F64(1);
    o.F64(2);
    Common(o, 'B', 2, ovkBITMAP);
    // The block has a single picture, number 0. The object is kept and its picture index becomes
    // -1 instead of the load being refused.
    o.I32(57); // no such picture
    o.U8(0);
    for (int i = 0; i < 3; ++i)
        o.U8(0);
    for (int i = 0; i < 4; ++i)
        o.I32(0);
    o.U8(0);
    o.U8(0);
    o.I32(0);
    o.U8(0);
    o.I32(0);
    Common(o, 'B', 3, ovkMEMO);
    o.Wide(u"ab");
    o.U8(0);
    // Indices for the two characters of "ab": 1 is valid with two formats, 9 is not and must load
    // as 0, giving {1, 0}.
    o.I32(1);
    o.I32(9); // names no format
    o.I32(2);
    for (int i = 0; i < 2 * 280; ++i)
        o.U8(1);
    o.U8(1);
    o.U8(0);
    o.I32(0);
    o.I32(0);
    o.U8(0);
    o.U8(0);
    o.I32(0);
    Tails(o);
    TIEVObjectStore store;
    QString why;
    // The list holds two records at the top level, the group and the memo; the arc and the bitmap
    // count towards the group. The group itself does not become an object, which leaves three.
    ASSERT_TRUE(Load(store, Block('B', o.b, 2), &why)) << why.toStdString();
    ASSERT_EQ(store.ObjectCount(), 3);
    EXPECT_EQ(store.Record(0)->Kind, ovkARC);
    EXPECT_EQ(store.Record(1)->BitmapIndex, -1);
    EXPECT_EQ(store.Record(2)->CharFormats, (std::vector<int32_t>{1, 0}));

    // One record through ReadObject: a group gives -4.
    Bytes group;
    Common(group, 'B', 0, ovkNONE);
    // ReadObject takes the plain record, without the block header or compression around it. The
    // whole record must be consumed even though the group adds nothing.
    TMemoryStream in(group.b);
    EXPECT_EQ(store.ReadObject(in, 'B', false), kIEVAll);
    EXPECT_EQ(in.Position(), int64_t(group.b.size()));
}

} // namespace
} // namespace orbipix
