#include <cmath>
#include <cstring>
#include <tuple>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/metafile/iemetafile.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// Little-endian writers for the metafiles built here.
struct TBytes {
    std::vector<uint8_t> b;
    TBytes& u16(int v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    TBytes& u32(int64_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    void put32(size_t at, int64_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
    }
};

uint32_t ColorRef(int r, int g, int b) {
    return uint32_t(r | g << 8 | b << 16);
}

// A placeable WMF of right x bottom units at `inch` units per inch: without outlines, a filled
// rectangle per entry of `boxes` (left, top, right, bottom, colour).
struct TBox {
    int left, top, right, bottom;
    uint32_t colour;
};
std::vector<uint8_t> Wmf(int right, int bottom, int inch, const std::vector<TBox>& boxes) {
    TBytes records;
    records.u32(8).u16(0x02FA).u16(5).u16(0).u16(0).u32(0); // a null pen
    records.u32(4).u16(0x012D).u16(0);                      // selected
    for (const TBox& box : boxes) {
        records.u32(7).u16(0x02FC).u16(0).u32(box.colour).u16(0); // a solid brush
        records.u32(4).u16(0x012D).u16(1);
        records.u32(7).u16(0x041B).u16(box.bottom).u16(box.right).u16(box.top).u16(box.left);
        records.u32(4).u16(0x01F0).u16(1); // deleted again
    }
    records.u32(3).u16(0);
    TBytes w;
    w.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(right).u16(bottom).u16(inch).u32(0);
    int sum = 0;
    for (size_t i = 0; i < w.b.size(); i += 2)
        sum ^= w.b[i] | w.b[i + 1] << 8;
    w.u16(sum);
    const int64_t words = (18 + int64_t(records.b.size())) / 2;
    w.u16(1).u16(9).u16(0x300).u32(words).u16(2).u32(8).u16(0);
    w.b.insert(w.b.end(), records.b.begin(), records.b.end());
    return w.b;
}

// An empty EMF whose frame is width x height hundredths of a millimetre.
std::vector<uint8_t> Emf(int width, int height) {
    TBytes e;
    e.u32(1).u32(88).u32(0).u32(0).u32(99).u32(99);
    e.u32(0).u32(0).u32(width).u32(height);
    e.u32(0x464D4520).u32(0x10000).u32(108).u32(2).u16(1).u16(0).u32(0).u32(0).u32(0);
    e.u32(1024).u32(768).u32(320).u32(240);
    e.u32(14).u32(20).u32(0).u32(16).u32(20);
    return e.b;
}

// Emf(width, height) with one line of the default pen from (10, 10) to (x, y), logical units.
std::vector<uint8_t> EmfWithLine(int width, int height, int x, int y) {
    std::vector<uint8_t> e = Emf(width, height);
    TBytes line;
    line.u32(0x57).u32(36).u32(10).u32(10).u32(x).u32(y).u32(2).u16(10).u16(10).u16(x).u16(y);
    e.insert(e.end() - 20, line.b.begin(), line.b.end());
    TBytes t{std::move(e)};
    t.put32(48, int64_t(t.b.size()));
    t.put32(52, 3);
    return t.b;
}

struct TImported {
    bool ok = false;
    QString error;
};
TImported Import(std::vector<uint8_t> bytes, int w, int h, bool alpha, TIEBitmap& bitmap,
                 TIOParamsVals& params, TColor background = 0xFFFFFF) {
    TImported r;
    r.ok = ImportMetafileData(std::move(bytes), w, h, alpha, background, bitmap, params, r.error);
    return r;
}

TEST(Metafile, SizesFollowTheRequestAndTheLimits) {
    // 400 x 200 pixels at 96 DPI.
    const auto picture = Wmf(400, 200, 96, {{0, 0, 200, 200, ColorRef(200, 0, 0)}});
    struct Case {
        std::vector<uint8_t> file;
        int w, h;
        bool ok;
        int width, height;
    };
    const Case cases[] = {
        {picture, 100, -1, true, 100, 50},
        {picture, -1, 50, true, 100, 50},
        {picture, 30, 70, true, 30, 70},
        {picture, -1, -1, true, 400, 200},
        // 480000 x 960: allowed, drawn within 16000.
        {Wmf(5000, 10, 1, {}), -1, -1, true, 16000, 32},
        // 50000 x 50000: above the area limit.
        {Wmf(3125, 3125, 6, {}), -1, -1, false, 1, 1},
        {picture, 500001, 10, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TImported r = Import(c.file, c.w, c.h, false, bitmap, params);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
        EXPECT_EQ(params.Width, c.ok ? c.width : 0);
        EXPECT_EQ(params.FileType, c.ok ? ioWMF : ioUnknown);
    }
    // A side of 0 imports nothing: picture and parameters stay as they were.
    TIEBitmap kept(7, 5, ie8g);
    TIOParamsVals params;
    params.Width = 33;
    EXPECT_TRUE(Import(picture, 0, 40, true, kept, params).ok);
    EXPECT_EQ(kept.Width(), 7);
    EXPECT_EQ(kept.PixelFormat(), ie8g);
    EXPECT_EQ(params.Width, 33);
}

TEST(Metafile, WhatTheDrawingLeavesUncoveredBecomesTransparent) {
    // Left: red; middle: the key colour itself; right: nothing drawn below a thin strip, which
    // makes the drawing as wide as its frame.
    const auto file = Wmf(300, 100, 96,
                          {{0, 0, 100, 100, ColorRef(200, 0, 0)},
                           {100, 0, 200, 100, ColorRef(3, 2, 1)},
                           {200, 0, 300, 5, ColorRef(9, 9, 9)}});
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TImported r = Import(file, 300, 100, true, bitmap, params, 0x00FF00); // background green
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_TRUE(bitmap.HasAlphaChannel());
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    struct Sample {
        int x;
        uint8_t r, g, b, a;
    };
    for (const Sample& s :
         {Sample{50, 200, 0, 0, 255}, Sample{150, 3, 2, 1, 0}, Sample{250, 0, 255, 0, 0}}) {
        const TRGB p = bitmap.Row<TRGB>(50)[s.x];
        EXPECT_EQ(p.r, s.r) << s.x;
        EXPECT_EQ(p.g, s.g) << s.x;
        EXPECT_EQ(p.b, s.b) << s.x;
        EXPECT_EQ(alpha->Scanline(50)[s.x], s.a) << s.x;
    }
    EXPECT_FALSE(alpha->Full());
    EXPECT_EQ(params.BitsPerSample, 8);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    EXPECT_EQ(params.DpiX, 96);
    // Without transparency there is no alpha channel.
    TIEBitmap opaque;
    ASSERT_TRUE(Import(file, 30, 10, false, opaque, params).ok);
    EXPECT_FALSE(opaque.HasAlphaChannel());
}

TEST(Metafile, HostileFilesAreRefusedWithAMessage) {
    const auto wmf = Wmf(100, 100, 96, {{0, 0, 50, 50, 0}});
    const auto emf = Emf(2646, 2646);
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    auto set32 = [](std::vector<uint8_t> b, size_t at, int64_t v) {
        TBytes t{std::move(b)};
        t.put32(at, v);
        return t.b;
    };
    auto set16 = [](std::vector<uint8_t> b, size_t at, int v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "cut short"},
        {"neither kind", std::vector<uint8_t>(40, 7), "Not a Windows metafile"},
        {"WMF cut in a record", cut(wmf, wmf.size() - 8), "runs past its end"},
        {"WMF without its end", cut(wmf, wmf.size() - 6), "cut short"},
        {"WMF record of no size", set32(wmf, 40, 0), "runs past its end"},
        {"WMF record of a huge size", set32(wmf, 40, 0x7FFFFFFF), "runs past its end"},
        {"WMF negative frame", set16(wmf, 10, -100), "frame is empty"},
        {"WMF zero units per inch", set16(wmf, 14, 0), "frame is empty"},
        {"EMF negative frame", set32(emf, 32, -5000), "frame is empty"},
        {"EMF header past the end", set32(emf, 4, 4096), "cut short"},
        {"EMF record of no size", set32(emf, 92, 0), "runs past its end"},
        {"EMF without its end", cut(emf, 88), "cut short"},
        // Qt takes seconds over geometry this far outside the picture.
        {"EMF drawing 300 times beyond its picture", EmfWithLine(2646, 2646, 32000, 32000),
         "cannot be drawn"},
    };
    for (const Case& c : cases) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TImported r = Import(c.file, -1, -1, true, bitmap, params);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error)))
            << c.what << ": " << r.error.toStdString();
    }
    // The same line within the picture is drawn.
    {
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TImported r = Import(EmfWithLine(2646, 2646, 60, 60), -1, -1, false, bitmap, params);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(bitmap.Width(), 100);
    }
    // A huge record count in the header is not believed: the records are counted.
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TImported r = Import(set32(emf, 52, 0x7FFFFFFF), -1, -1, false, bitmap, params);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(bitmap.Width(), 100);
    EXPECT_EQ(params.FileType, ioEMF);
}

// A placeable WMF of 1000 x 1000 units (at 96 DPI) whose records after the header are `count`
// copies of `record`, each a function and its 16-bit parameters.
std::vector<uint8_t> WmfRepeating(int count, int function, const std::vector<int>& params) {
    TBytes records;
    for (int i = 0; i < count; ++i) {
        records.u32(3 + int64_t(params.size())).u16(function);
        for (int p : params)
            records.u16(p);
    }
    std::vector<uint8_t> file = Wmf(1000, 1000, 96, {{0, 0, 10, 10, 0}});
    file.insert(file.end() - 6, records.b.begin(), records.b.end());
    return file;
}

// An EMF of 100 x 100 pixels whose records after the header are `count` texts "hi".
std::vector<uint8_t> EmfTexts(int count) {
    std::vector<uint8_t> e = Emf(2646, 2646);
    TBytes texts;
    for (int i = 0; i < count; ++i) {
        // EXTTEXTOUTW: bounds, graphics mode, scales, then the text's reference point, count,
        // offset to the string (76), options, rectangle, offset to the spacing (80), string.
        texts.u32(84).u32(88).u32(0).u32(0).u32(-1).u32(-1).u32(1);
        texts.u32(0x3F800000).u32(0x3F800000);
        texts.u32(10).u32(10 + i % 80).u32(2).u32(76).u32(0).u32(0).u32(0).u32(-1).u32(-1);
        texts.u32(80).u16('h').u16('i').u32(0).u32(0);
    }
    e.insert(e.end() - 20, texts.b.begin(), texts.b.end());
    TBytes t{std::move(e)};
    t.put32(48, int64_t(t.b.size()));
    return t.b;
}

TEST(Metafile, RecordStreamsThatAskTooMuchAreRefusedBeforeDrawing) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        // The library's cost grows with the square of the saved states' depth.
        {"100,000 saved states", WmfRepeating(100000, 0x001E, {}), false, "levels deep"},
        {"6,000 saved states", WmfRepeating(6000, 0x001E, {}), false, "levels deep"},
        {"20,000 texts", WmfRepeating(20000, 0x0521, {2, 0x6968, 10, 10}), false, "too much text"},
        {"an EMF of 9,000 texts", EmfTexts(9000), false, "too much text"},
        {"200,001 records", WmfRepeating(200001, 0x0102, {1}), false, "too many records"},
        {"300 texts", WmfRepeating(300, 0x0521, {2, 0x6968, 10, 10}), true, ""},
        {"an EMF of 200 texts", EmfTexts(200), true, ""},
    };
    for (const Case& c : cases) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TImported r = Import(c.file, -1, -1, true, bitmap, params);
        EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.error)))
            << c.what << ": " << r.error.toStdString();
    }
    // Saves undone by restores do not nest: a stream of 5,000 pairs is drawn.
    TBytes pairs;
    for (int i = 0; i < 5000; ++i)
        pairs.u32(3).u16(0x001E).u32(4).u16(0x0127).u16(0xFFFF);
    std::vector<uint8_t> file = Wmf(1000, 1000, 96, {});
    file.insert(file.end() - 6, pairs.b.begin(), pairs.b.end());
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TImported r = Import(file, -1, -1, true, bitmap, params);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
}

// Sets the pixels a metafile is drawn through at once, for one test.
struct TBandPixels {
    int64_t was = MetafileBandPixels.load();
    explicit TBandPixels(int64_t pixels) { MetafileBandPixels = pixels; }
    ~TBandPixels() { MetafileBandPixels = was; }
};

// Sets the memory a drawn picture may take before it goes to its temporary file, for one test.
struct TMemoryBytes {
    int64_t was = MetafileMemoryBytes.load();
    explicit TMemoryBytes(int64_t bytes) { MetafileMemoryBytes = bytes; }
    ~TMemoryBytes() { MetafileMemoryBytes = was; }
};

// An EMF of 100 x 100 pixels of `count` rectangles, each over the whole frame in the default
// pen and brush.
std::vector<uint8_t> EmfRectangles(int count) {
    std::vector<uint8_t> e = Emf(2646, 2646);
    TBytes rects;
    for (int i = 0; i < count; ++i)
        rects.u32(43).u32(24).u32(0).u32(0).u32(200).u32(200);
    e.insert(e.end() - 20, rects.b.begin(), rects.b.end());
    TBytes t{std::move(e)};
    t.put32(48, int64_t(t.b.size()));
    t.put32(52, 2 + count);
    return t.b;
}

// Sets the pixels one drawing may fill, for one test.
struct TFillPixels {
    int64_t was = MetafileFillPixels.load();
    explicit TFillPixels(int64_t pixels) { MetafileFillPixels = pixels; }
    ~TFillPixels() { MetafileFillPixels = was; }
};

TEST(Metafile, RecordsThatFillThePictureTooOftenAreStopped) {
    // The cost is in the pixels drawn, so it follows the size asked for: each rectangle of these
    // fills the whole picture, and 30 of them at 200 x 200 fill more than a drawing may here.
    // Outlines cost their length: 30 unfilled frames pass where 30 filled ones do not.
    const TFillPixels budget(1000000);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int side;
        bool ok;
    };
    const auto frames = [](int count) {
        return Wmf(100, 100, 96, std::vector<TBox>(size_t(count), {0, 0, 100, 100, 0x0000C0}));
    };
    // Rectangles of a hollow brush and a pen of one pixel.
    const auto outlines = [](int count) {
        TBytes records;
        records.u32(4).u16(0x01F0).u16(0);                      // the null pen deleted
        records.u32(8).u16(0x02FA).u16(0).u16(1).u16(0).u32(0); // a solid pen
        records.u32(4).u16(0x012D).u16(0);
        records.u32(7).u16(0x02FC).u16(1).u32(0).u16(0); // a hollow brush
        records.u32(4).u16(0x012D).u16(1);
        for (int i = 0; i < count; ++i)
            records.u32(7).u16(0x041B).u16(100).u16(100).u16(0).u16(0);
        std::vector<uint8_t> file = Wmf(100, 100, 96, {});
        file.insert(file.end() - 6, records.b.begin(), records.b.end());
        return file;
    };
    const Case cases[] = {
        {"30 WMF rectangles at the own size", frames(30), -1, true},
        {"20 WMF rectangles at 200", frames(20), 200, true},
        {"30 WMF rectangles at 200", frames(30), 200, false},
        {"30 WMF outlines at 200", outlines(30), 200, true},
        {"30 EMF rectangles at the own size", EmfRectangles(30), -1, true},
        {"20 EMF rectangles at 200", EmfRectangles(20), 200, true},
        {"30 EMF rectangles at 200", EmfRectangles(30), 200, false},
    };
    for (const Case& c : cases) {
        for (const bool alpha : {false, true}) {
            TIEBitmap bitmap;
            TIOParamsVals params;
            const TImported r = Import(c.file, c.side, c.side, alpha, bitmap, params);
            EXPECT_EQ(r.ok, c.ok) << c.what << ": " << r.error.toStdString();
            if (c.ok) {
                EXPECT_EQ(bitmap.Width(), c.side < 0 ? 100 : c.side) << c.what;
                continue;
            }
            EXPECT_EQ(r.error, QStringLiteral("The metafile's records fill too much to draw at "
                                              "200 x 200 (more than 1 million pixels)"))
                << c.what;
        }
    }
    // Drawn in twenty bands, the library fills a WMF's rectangle in each of them, whereas its
    // outlines are drawn once; the EMF's drawing is measured once for the whole picture.
    const TBandPixels bands(200 * 10);
    for (const auto& [what, file, ok] : {std::tuple{"2 WMF rectangles", frames(2), false},
                                         {"30 WMF outlines", outlines(30), true},
                                         {"20 EMF rectangles", EmfRectangles(20), true}}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TImported r = Import(file, 200, 200, true, bitmap, params);
        EXPECT_EQ(r.ok, ok) << what << " in bands: " << r.error.toStdString();
    }
}

TEST(Metafile, APictureDrawnABandAtATimeIsThePictureDrawnWhole) {
    // Not symmetric either way: a band seam that shifted, or bands put in the wrong rows, shows.
    const auto wmf = Wmf(90, 70, 96,
                         {{5, 3, 40, 61, ColorRef(200, 0, 0)},
                          {30, 20, 85, 33, ColorRef(0, 0, 230)},
                          {60, 45, 88, 69, ColorRef(3, 2, 1)}});
    const auto emf = EmfWithLine(2646, 2646, 80, 30);
    for (const auto& file : {wmf, emf}) {
        TIEBitmap whole, banded, spilled;
        TIOParamsVals params;
        ASSERT_TRUE(Import(file, -1, -1, true, whole, params, 0x00FF00).ok);
        ASSERT_EQ(whole.Location(), ieMemory);
        {
            const TBandPixels small(int64_t{whole.Width()} * 7);
            const TImported r = Import(file, -1, -1, true, banded, params, 0x00FF00);
            ASSERT_TRUE(r.ok) << r.error.toStdString();
        }
        // A picture past the memory budget is drawn into its temporary file, alpha and all,
        // through bands; the caller's bitmap keeps its own threshold.
        {
            const TBandPixels small(int64_t{whole.Width()} * 5);
            const TMemoryBytes none(0);
            const int64_t threshold = spilled.MemoryThreshold();
            const TImported r = Import(file, -1, -1, true, spilled, params, 0x00FF00);
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_EQ(spilled.Location(), ieFile);
            EXPECT_EQ(spilled.GetAlphaChannel()->Location(), ieFile);
            EXPECT_EQ(spilled.MemoryThreshold(), threshold);
        }
        for (TIEBitmap* other : {&banded, &spilled}) {
            ASSERT_EQ(other->Width(), whole.Width());
            ASSERT_EQ(other->Height(), whole.Height());
            int64_t differing = 0;
            for (int32_t y = 0; y < whole.Height(); ++y)
                for (int32_t x = 0; x < whole.Width(); ++x) {
                    const TRGB a = whole.Row<TRGB>(y)[x], b = other->Row<TRGB>(y)[x];
                    differing += a.r != b.r || a.g != b.g || a.b != b.b ||
                                 whole.GetAlphaChannel()->Scanline(y)[x] !=
                                     other->GetAlphaChannel()->Scanline(y)[x];
                }
            EXPECT_EQ(differing, 0) << (other == &banded ? "banded" : "in its file");
        }
    }
}

TEST(Metafile, AWmfLargerThanItsFormerRoundTripAllowedIsDrawn) {
    // 6000 x 6000: the drawing once went through a PNG that Qt refuses beyond 128 MB.
    // (The drawing's extent is what fills the picture: a dot in the far corner spans it.)
    const auto file =
        Wmf(6000, 6000, 96, {{0, 0, 3000, 1000, ColorRef(0, 0, 255)}, {5998, 5998, 6000, 6000, 0}});
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TImported r = Import(file, -1, -1, true, bitmap, params);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(bitmap.Width(), 6000);
    ASSERT_EQ(bitmap.Height(), 6000);
    EXPECT_EQ(bitmap.Row<TRGB>(500)[1500].b, 255);
    EXPECT_EQ(bitmap.Row<TRGB>(500)[1500].r, 0);
    EXPECT_EQ(bitmap.GetAlphaChannel()->Scanline(500)[1500], 255);
    EXPECT_EQ(bitmap.GetAlphaChannel()->Scanline(5000)[1500], 0);
    EXPECT_EQ(bitmap.GetAlphaChannel()->Scanline(500)[4500], 0);
}

TEST(Metafile, AReducedLoadDrawsAtTheSizeThatCoversItsBox) {
    QTemporaryDir dir;
    // 6000 x 3000 pixels, the left third blue; and an EMF of 4000 x 8000 with a line.
    struct Case {
        QString name;
        std::vector<uint8_t> file;
        int width, height, ownWidth;
    };
    const Case cases[] = {
        {QStringLiteral("wide.wmf"),
         Wmf(6000, 3000, 96, {{0, 0, 2000, 3000, ColorRef(0, 0, 255)}, {5998, 0, 6000, 2, 0}}), 120,
         60, 6000},
        {QStringLiteral("tall.emf"), EmfWithLine(105833, 211666, 20, 20), 60, 120, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(c.file.data()), qint64(c.file.size()));
        }
        TImagoIO io;
        io.IOParams().JPEG_Scale = 0;
        io.IOParams().Width = 60;
        io.IOParams().Height = 60;
        io.LoadFromFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        TIEBitmap& image = *io.TargetBitmap();
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(io.IOParams().Width, c.width);
        ASSERT_TRUE(image.HasAlphaChannel());
        if (c.width == 120) {
            EXPECT_EQ(image.Row<TRGB>(30)[20].b, 255);
            EXPECT_EQ(image.GetAlphaChannel()->Scanline(30)[20], 255);
            EXPECT_EQ(image.GetAlphaChannel()->Scanline(30)[100], 0);
        }
        // Without the request the own size is drawn.
        TImagoIO whole;
        whole.IOParams().Width = 60;
        whole.IOParams().Height = 60;
        whole.LoadFromFile(path);
        EXPECT_EQ(whole.TargetBitmap()->Width(), c.ownWidth);
    }
}

TEST(Metafile, TheLoadDispatchDrawsAtTheOwnSizeWithTransparency) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("box.wmf"));
    {
        const auto file = Wmf(40, 20, 96, {{0, 0, 20, 20, ColorRef(0, 0, 255)}, {20, 0, 40, 2, 0}});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    }
    TImagoIO io;
    io.LoadFromFile(path);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    TIEBitmap& image = *io.TargetBitmap();
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 20);
    EXPECT_EQ(io.IOParams().FileType, ioWMF);
    EXPECT_EQ(io.IOParams().FileName, path);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.GetAlphaChannel()->Scanline(10)[5], 255);
    EXPECT_EQ(image.GetAlphaChannel()->Scanline(10)[35], 0);
    EXPECT_EQ(image.Row<TRGB>(10)[5].b, 255);
}

TEST(Metafile, TheComponentImportsAtTheAskedSizeOverItsBackground) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("box.wmf"));
    {
        const auto file =
            Wmf(400, 200, 96, {{0, 0, 200, 200, ColorRef(0, 0, 255)}, {200, 0, 400, 2, 0}});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    }
    TImagoIO io;
    io.SetBackground(0x0000FF); // red
    io.ImportMetafile(path, 100, -1, false);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    TIEBitmap& image = *io.TargetBitmap();
    EXPECT_EQ(image.Width(), 100);
    EXPECT_EQ(image.Height(), 50);
    EXPECT_FALSE(image.HasAlphaChannel());
    EXPECT_EQ(image.Row<TRGB>(25)[75].r, 255); // the background where nothing is drawn
    EXPECT_EQ(image.Row<TRGB>(25)[25].b, 255);
    EXPECT_EQ(io.IOParams().FileName, path);
    // 0 leaves everything as it was; a missing file raises.
    io.ImportMetafile(path, 0, 10, true);
    EXPECT_EQ(image.Width(), 100);
    EXPECT_ANY_THROW(io.ImportMetafile(dir.filePath(QStringLiteral("none.wmf")), -1, -1, true));
    EXPECT_TRUE(io.AbortFlag());
}

// ---- the corpus against the libraries' own converters ----

QImage Reference(const QStringList& program, const QString& out) {
    QProcess p;
    p.start(program.first(), program.mid(1));
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference of the channels, 0..255.
double MeanDifference(const QImage& reference, const TIEBitmap& ours) {
    double sum = 0;
    for (int y = 0; y < reference.height(); ++y) {
        const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        const TRGB* o = const_cast<TIEBitmap&>(ours).Row<TRGB>(y);
        for (int x = 0; x < reference.width(); ++x)
            sum += std::abs(qRed(r[x]) - o[x].r) + std::abs(qGreen(r[x]) - o[x].g) +
                   std::abs(qBlue(r[x]) - o[x].b);
    }
    return sum / (3.0 * reference.width() * reference.height());
}

std::vector<uint8_t> ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

TEST(Metafile, CorpusPicturesAreCloseToTheLibrariesOwnConverters) {
    ORBIPIX_REQUIRE_CORPUS();
    for (const char* tool : {"wmf2gd", "emf2svg-conv", "convert"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool;
    QTemporaryDir dir;
    const QString corpus = test::CorpusDir() + QLatin1Char('/');
    // Lines and text are antialiased differently by the two renderers: the bound allows that,
    // and a picture drawn at a wrong place or scale is far above it.
    constexpr double kBound = 12.0;
    const char* const files[] = {
        "wmf/libgdiplus/test.wmf",     "wmf/pillow/drawing.wmf",      "emf/libemf2svg/test-000.emf",
        "emf/libemf2svg/test-023.emf", "emf/libemf2svg/test-001.emf", "emf/libemf2svg/test-124.emf",
        "emf/libemf2svg/test-152.emf", "emf/libgdiplus/test.emf",
    };
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const QString in = corpus + QLatin1String(name);
        QImage reference;
        if (QString::fromLatin1(name).endsWith(QLatin1String(".wmf"))) {
            const QString png = dir.filePath(QStringLiteral("ref.png"));
            reference = Reference({QStringLiteral("wmf2gd"), QStringLiteral("-o"), png, in}, png);
        } else {
            const QString svg = dir.filePath(QStringLiteral("ref.svg"));
            const QString png = dir.filePath(QStringLiteral("ref.png"));
            ASSERT_FALSE(Reference({QStringLiteral("emf2svg-conv"), QStringLiteral("-i"), in,
                                    QStringLiteral("-o"), svg},
                                   svg)
                             .isNull() &&
                         !QFile::exists(svg));
            reference = Reference({QStringLiteral("convert"), QStringLiteral("-background"),
                                   QStringLiteral("white"), svg, QStringLiteral("-flatten"), png},
                                  png);
        }
        ASSERT_FALSE(reference.isNull());
        TIEBitmap ours;
        TIOParamsVals params;
        const TImported r =
            Import(ReadFile(in), reference.width(), reference.height(), false, ours, params);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const double difference = MeanDifference(reference, ours);
        std::printf("%s: %dx%d, mean difference %.2f\n", name, reference.width(),
                    reference.height(), difference);
        EXPECT_LT(difference, kBound);
    }
}

} // namespace
} // namespace orbipix
