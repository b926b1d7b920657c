// Capture files: written and read back with their EXIF data and parameters, the annotation
// block merged into the picture whole (to its edges, nothing trimmed), and damaged or odd
// trailers and blocks skipped with the picture still read.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/png/pngfilt.h"
#include "imaging/codecs/qnt/qntfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/exif/exifblock.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {
namespace {

// Builds capture files byte by byte in memory and checks what the reader and writer make of them.
// FillPicture paints a picture that PictureAt can recompute, PngBytes encodes it, and Capture
// appends blocks and a trailer, so a test can put chosen values into the fields without the
// writer. ReadBytes runs the reader and hands back bitmap, parameters and abort flag, and
// IsPicture compares the pixels exactly. Written and BlockOffset serve to take a real written file
// apart. The last two tests go through TImagoIO and files on disk instead of memory streams.
constexpr int32_t kW = 40, kH = 30;

// The factors keep each component within a byte for the whole 40 x 30 picture: the first ends at
// 10 + 5 * 39 = 205, the second at 200 - 6 * 29 = 26. A larger kW or kH could wrap them. The last
// component is the red one, as the box tests show.
TRGB PictureAt(int32_t x, int32_t y) {
    return TRGB{uint8_t(10 + 5 * x), uint8_t(200 - 6 * y), uint8_t(x < kW / 2 ? 30 : 220)};
}

void FillPicture(TIEBitmap& b, bool alpha) {
    b.Allocate(kW, kH, ie24RGB);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            b.Row<TRGB>(y)[x] = PictureAt(x, y);
    if (alpha) {
        // Alpha depends on the column alone and peaks at 39 * 6 = 234, so it fits a byte and is
        // never fully opaque.
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                b.AlphaChannel()->Scanline(y)[x] = uint8_t(x * 6);
        // The values went straight into the scanlines, so the flag that says the channel is not
        // fully opaque is set by hand.
        b.AlphaChannel()->SetFull(false);
    }
}

// Lays the words out low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    return out;
}

std::vector<uint8_t> PngBytes() {
    TIEBitmap b;
    FillPicture(b, false);
    TIOParamsVals params;
    TIOProgressRecord progress;
    TMemoryStream s;
    WritePNGStream(s, b, params, progress);
    return s.Bytes();
}

// PNG, then the blocks, then the trailer with offset p (-1: the blocks' start).
std::vector<uint8_t> Capture(const std::vector<uint8_t>& blocks, int64_t p = -1) {
    std::vector<uint8_t> out = PngBytes();
    const int64_t at = int64_t(out.size());
    out.insert(out.end(), blocks.begin(), blocks.end());
    // Only a negative p selects the blocks' start. An explicit 0 is written as it is, and a
    // negative offset has to be passed as its unsigned 32-bit value to get past this test.
    const auto trailer = Words({uint32_t(p < 0 ? at : p), kQntTrailerWord1, kQntTrailerWord2});
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// An annotation block: version v, shift (dx, dy), and the objects' stream.
std::vector<uint8_t> ObjectBlock(int32_t v, int32_t dx, int32_t dy,
                                 const std::vector<uint8_t>& objects, int32_t n = -1) {
    std::vector<uint8_t> out = Words({kQntObjectsWord1, kQntObjectsWord2, 0, uint32_t(v)});
    // Below version 66 the block ends after its four words, 16 bytes in all. From 66 on come the
    // shift, the stream length and the stream. An n of 0 or more replaces the true length, so a
    // test can announce more bytes than follow.
    if (v >= 66) {
        const auto more =
            Words({uint32_t(dx), uint32_t(dy), uint32_t(n < 0 ? int32_t(objects.size()) : n)});
        out.insert(out.end(), more.begin(), more.end());
        out.insert(out.end(), objects.begin(), objects.end());
    }
    return out;
}

// One red box, pen 3, at (x1, y1)-(x2, y2).
std::vector<uint8_t> BoxObjects(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TIEVObjectStore store;
    TIEVObjectRecord r;
    r.Kind = ovkBOX;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    r.PenColor = 0x0000FF;
    r.PenWidth = 3;
    r.BrushStyle = bsSolid;
    r.BrushColor = 0x00FF00;
    store.AddObjectFromRecord(r);
    TMemoryStream s;
    store.SaveToStreamIEV(s, false);
    return s.Bytes();
}

// The caller's params are taken by reference because the writer changes them: PNG_Compression is 9
// afterwards.
std::vector<uint8_t> Written(TIEBitmap& b, TIOParamsVals& params) {
    TIOProgressRecord progress;
    TMemoryStream s;
    WriteQntStream(s, b, params, progress);
    return s.Bytes();
}

int64_t BlockOffset(const std::vector<uint8_t>& bytes) {
    // The trailer is three words, 12 bytes, with the offset first, so the input must hold at least
    // 12 bytes. Each byte is widened before its shift, which keeps an offset with the top bit set
    // positive.
    const size_t at = bytes.size() - 12;
    return int64_t(bytes[at]) | int64_t(bytes[at + 1]) << 8 | int64_t(bytes[at + 2]) << 16 |
           int64_t(bytes[at + 3]) << 24;
}

struct Read {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
};

std::unique_ptr<Read> ReadBytes(const std::vector<uint8_t>& bytes) {
    auto r = std::make_unique<Read>();
    TMemoryStream s(bytes);
    // The reader reports failure through this flag by way of progress, so it must outlive the
    // call; its value is copied into the result before it goes out of scope.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    ReadQntStream(s, r->bitmap, r->params, progress);
    r->aborted = abort.load();
    return r;
}

bool IsPicture(TIEBitmap& b) {
    // The size is checked first so that the loops stay inside the bitmap. Alpha is not compared;
    // tests that need it look at it themselves.
    if (b.Width() != kW || b.Height() != kH)
        return false;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            if (!(b.Row<TRGB>(y)[x] == PictureAt(x, y)))
                return false;
    return true;
}

TEST(QntTest, WrittenWithExifAndReadBack) {
    TIEBitmap b;
    FillPicture(b, true);
    TIOParamsVals params;
    params.EXIF_HasEXIFData = true;
    params.EXIF_Make = "Maker";
    params.EXIF_Software = "Capture";
    params.DpiX = 150;
    params.DpiY = 120;
    params.PNG_Compression = 2;
    params.FileName = QStringLiteral("/old/name.qnt");
    TIOProgressRecord progress;
    TMemoryStream s;
    WriteQntStream(s, b, params, progress);
    EXPECT_EQ(s.Position(), 0);
    // The level of 2 asked for above does not survive: the writer leaves its own in the caller's
    // params.
    EXPECT_EQ(params.PNG_Compression, 9);
    EXPECT_EQ(params.FileName, QStringLiteral("/old/name.qnt")); // restored after writing

    const auto r = ReadBytes(s.Bytes());
    EXPECT_FALSE(r->aborted);
    EXPECT_TRUE(IsPicture(r->bitmap));
    // Stops here if the channel is missing, as the next line reads from it. Column 7 holds 7 * 6 =
    // 42.
    ASSERT_TRUE(r->bitmap.HasAlphaChannel());
    EXPECT_EQ(r->bitmap.AlphaChannel()->Scanline(3)[7], 42);
    EXPECT_EQ(r->params.FileType, ioQNT);
    EXPECT_EQ(r->params.EXIF_Make, QByteArray("Maker"));
    EXPECT_EQ(r->params.EXIF_Software, QByteArray("Capture"));
    EXPECT_EQ(r->params.DpiX, 150);
    EXPECT_EQ(r->params.DpiY, 120);
    EXPECT_EQ(r->params.EXIF_Orientation, 1);
    // The name set before writing must not travel inside the file, and a stream has none of its
    // own to give.
    EXPECT_TRUE(r->params.FileName.isEmpty());
}

TEST(QntTest, WithoutExifOnlyThePictureAndTheTrailer) {
    TIEBitmap b;
    FillPicture(b, false);
    TIOParamsVals params;
    TIOProgressRecord progress;
    TMemoryStream s;
    WriteQntStream(s, b, params, progress);
    const std::vector<uint8_t>& bytes = s.Bytes();
    // Guards the end() - 12 below, which needs that many bytes.
    ASSERT_GT(bytes.size(), 12u);
    // With no EXIF data there is no block to point at, and the offset is 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 12, bytes.end()),
              Words({0, kQntTrailerWord1, kQntTrailerWord2}));
    EXPECT_EQ(bytes[1], 'P'); // a PNG file from the start
    EXPECT_TRUE(IsPicture(ReadBytes(bytes)->bitmap));
}

TEST(QntTest, OddOrDamagedTrailersAndBlocksStillGiveThePicture) {
    const std::vector<uint8_t> png = PngBytes();
    const std::vector<uint8_t> params = Words({kQntParamsWord1, kQntParamsWord2, 8});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // In the negative offset case, -5 & 0xFFFFFFFF is 4294967291, a positive int64_t, so Capture
    // does not take it for its default; the file then holds the 32-bit pattern of -5. The EXIF
    // length case announces 8 bytes, yet the trailer follows at once.
    const Case cases[] = {
        {"a plain PNG", png},
        {"offset 0", Capture({}, 0)},
        {"offset past the end", Capture(params, 1 << 30)},
        {"negative offset", Capture(params, -5 & 0xFFFFFFFF)},
        {"unknown block", Capture(Words({1, 2, 3, 4}))},
        {"object stream longer than the file", Capture(ObjectBlock(66, 0, 0, {1, 2, 3}, 1 << 28))},
        {"object stream of nothing", Capture(ObjectBlock(66, 0, 0, {}, 0))},
        {"damaged object stream", Capture(ObjectBlock(66, 0, 0, {9, 9, 9, 9, 9, 9}))},
        {"EXIF length past the end", Capture(params)},
        {"damaged parameter block", Capture([&] {
             std::vector<uint8_t> b = Words({kQntParamsWord1, kQntParamsWord2, 8});
             const char exif[] = "Exif\0\0II";
             // Copies exactly the 8 announced bytes, leaving out the literal's closing null. The
             // three bytes after them stand where the parameter object should begin.
             b.insert(b.end(), exif, exif + 8);
             b.insert(b.end(), {1, 2, 3});
             return b;
         }())},
    };
    for (const Case& c : cases) {
        const auto r = ReadBytes(c.bytes);
        EXPECT_TRUE(IsPicture(r->bitmap)) << c.what;
        EXPECT_FALSE(r->aborted) << c.what;
    }
    // Ten bytes or fewer: a 1 x 1 picture.
    const auto tiny = ReadBytes({1, 2, 3});
    EXPECT_EQ(tiny->bitmap.Width(), 1);
    EXPECT_EQ(tiny->params.FileType, ioQNT);
}

TEST(QntTest, AnnotationsAreMergedWholeAndOldBlocksAreSkipped) {
    // Merging goes through a registered function; without one the pixel checks below would fail
    // for a reason unrelated to the blocks.
    ASSERT_NE(QntObjectMerger(), nullptr);
    // A filled box shifted over the right and bottom edges: its fill to the last column and row.
    const auto r = ReadBytes(Capture(ObjectBlock(66, 10, 5, BoxObjects(20, 15, 35, 30))));
    EXPECT_EQ(r->params.FileType, ioQNT);
    ASSERT_EQ(r->bitmap.Width(), kW);
    // The shift moves the box to (30, 20)-(45, 35), so its left edge lies on column 30 while its
    // right and bottom edges fall outside the 40 x 30 picture.
    EXPECT_EQ(r->bitmap.Row<TRGB>(25)[30], (TRGB{0, 0, 255}));         // its left pen
    EXPECT_EQ(r->bitmap.Row<TRGB>(kH - 1)[kW - 1], (TRGB{0, 255, 0})); // fill at the corner
    EXPECT_EQ(r->bitmap.Row<TRGB>(5)[5], PictureAt(5, 5));             // away from the box

    // A box that ends inside the picture: its last column is there too (nothing trimmed).
    const auto inside = ReadBytes(Capture(ObjectBlock(66, 0, 0, BoxObjects(5, 5, 20, 15))));
    // The right edge is at 20 and the pen is 3 wide, so it covers columns 19 to 21; column 24 is
    // clear of it.
    EXPECT_EQ(inside->bitmap.Row<TRGB>(10)[21], (TRGB{0, 0, 255}));
    EXPECT_EQ(inside->bitmap.Row<TRGB>(10)[24], PictureAt(24, 10));

    // Version 65: no annotation data; the parameter block right after the version.
    TIEBitmap b;
    FillPicture(b, false);
    TIOParamsVals p;
    p.EXIF_HasEXIFData = true;
    p.EXIF_Make = "Old";
    const std::vector<uint8_t> written = Written(b, p);
    // The written file is cut here and the old block put in between: PNG, version 65 block,
    // parameter block, new trailer. The offset stays the same because the old block now starts
    // where the parameters did. Reading "Old" back shows that the reader steps over just the 16
    // bytes.
    const int64_t at = BlockOffset(written);
    std::vector<uint8_t> old(written.begin(), written.begin() + at);
    const std::vector<uint8_t> block = ObjectBlock(65, 0, 0, {});
    old.insert(old.end(), block.begin(), block.end());
    old.insert(old.end(), written.begin() + at, written.end() - 12);
    const auto trailer = Words({uint32_t(at), kQntTrailerWord1, kQntTrailerWord2});
    old.insert(old.end(), trailer.begin(), trailer.end());
    const auto r65 = ReadBytes(old);
    EXPECT_TRUE(IsPicture(r65->bitmap));
    EXPECT_EQ(r65->params.EXIF_Make, QByteArray("Old"));
}

TEST(QntTest, UnknownDpiComesFromTheExifResolution) {
    // A parameter block whose object says 1 x 1 DPI and whose EXIF block 28 per centimetre.
    TIOParamsVals p;
    p.EXIF_HasEXIFData = true;
    p.EXIF_XResolution = 28;
    p.EXIF_YResolution = 28;
    QByteArray exif = IESaveExifToAPP1(p, false);
    // The resolution unit entry in little-endian EXIF: tag 0x0128, type 3 (short), count 1, value
    // 2 for inches. The length is given because the bytes contain nulls. Byte 8 is the low byte of
    // the value.
    const QByteArray unitInches("\x28\x01\x03\x00\x01\x00\x00\x00\x02\x00", 10);
    const qsizetype unit = exif.indexOf(unitInches);
    ASSERT_GE(unit, 0);
    exif[unit + 8] = 3; // centimetres
    p.DpiX = 1;
    p.DpiY = 1;
    TMemoryStream object;
    p.WriteToStream(object);
    std::vector<uint8_t> block = Words({kQntParamsWord1, kQntParamsWord2, uint32_t(exif.size())});
    block.insert(block.end(), exif.begin(), exif.end());
    // begin and end come from separate calls, so this relies on Bytes() returning a reference to
    // one buffer, not a copy.
    block.insert(block.end(), object.Bytes().begin(), object.Bytes().end());
    const auto r = ReadBytes(Capture(block));
    // 28 per centimetre is 28 * 2.54 = 71.12 per inch, hence 71. A result of 28 would mean the
    // unit was ignored, and 1 that the object's value was kept.
    EXPECT_EQ(r->params.DpiX, 71);
    EXPECT_EQ(r->params.DpiY, 71);
}

TEST(QntTest, FilesOpenThroughTheComponent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool objects;
    };
    const Case cases[] = {
        {"plain.qnt", PngBytes(), false},
        {"boxed.QNTX", Capture(ObjectBlock(66, 0, 0, BoxObjects(5, 5, 20, 15))), true},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + u'/' + QLatin1String(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(c.bytes.data()), qint64(c.bytes.size()));
        // Closing flushes the data, so that the checks below, which open the file by its path, see
        // all of it.
        f.close();
        EXPECT_EQ(QntFileHasObjects(path), c.objects) << c.name;
        TIEBitmap b;
        TImagoIO io;
        io.AttachIEBitmap(&b);
        io.LoadFromFile(path);
        EXPECT_FALSE(io.AbortFlag()) << c.name << " " << io.ErrorText().toStdString();
        EXPECT_EQ(io.IOParams().FileType, ioQNT) << c.name;
        EXPECT_EQ(b.Width(), kW) << c.name;
        // Row 10, column 5 lies on the box's left edge. The bare picture has {35, 140, 30} there,
        // so red appears only if the box was merged.
        EXPECT_EQ(b.Row<TRGB>(10)[5] == (TRGB{0, 0, 255}), c.objects) << c.name;
    }
}

TEST(QntTest, SavedThroughTheComponentAndOpenedAgain) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/saved.qnt");
    TIEBitmap b;
    FillPicture(b, true);
    {
        // This component is gone before the file is opened again, and the second one starts with
        // its own parameters, so "Saver" can only come from the file.
        TImagoIO io;
        io.AttachIEBitmap(&b);
        io.IOParams().EXIF_HasEXIFData = true;
        io.IOParams().EXIF_Make = "Saver";
        io.SaveToFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    }
    TIEBitmap back;
    TImagoIO io;
    io.AttachIEBitmap(&back);
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_TRUE(IsPicture(back));
    ASSERT_TRUE(back.HasAlphaChannel());
    EXPECT_EQ(back.AlphaChannel()->Scanline(0)[39], 234);
    EXPECT_EQ(io.IOParams().EXIF_Make, QByteArray("Saver"));
    // Unlike a read from a bare stream, loading by path fills in the name.
    EXPECT_EQ(io.IOParams().FileName, path);
    EXPECT_EQ(io.IOParams().FileType, ioQNT);
}

} // namespace
} // namespace orbipix
