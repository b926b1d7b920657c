// The TIFF reader on files made here: directory access, page counts and indexes, the layouts
// and compressions of the strip decoder, the parameters, EXIF and GPS, and hostile sizes.
#include <algorithm>
#include <cstring>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/codecs/tiff/tifccitt.h"
#include "imaging/codecs/tiff/tiffilt.h"
#include "imaging/codecs/tiff/tiffilt_write.h"
#include "imaging/container/ieutils.h"
#include "imaging/container/tiffilt_dir.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieprocstate.h"
#include "iotestsupport.h"
#include "support/corpusreference.h"
#include "tiffbuilder.h"

namespace orbipix {
namespace {

using test::MakeTiff;
using test::TTiffTag;

// Copies the bytes into a vector of its own for the stream, so one QByteArray can feed several
// reads, each starting from a fresh stream.
TMemoryStream StreamOf(const QByteArray& bytes) {
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The tags of an uncompressed page of width x height whose data lies at offset 8.
std::vector<TTiffTag> Page(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                           uint16_t photometric, uint32_t bytes) {
    // The order of the entries is relied on. Once BitsPerSample is inserted below, the indexes are
    // 0 width, 1 height, 2 bits, 3 compression, 4 photometric, 5 StripOffsets, 6 samples, 7
    // RowsPerStrip and 8 StripByteCounts, and tests patch entries by these numbers. A new tag in
    // the middle would silently shift their edits onto other tags.
    std::vector<TTiffTag> tags = {{256, 4, {width}},       {257, 4, {height}}, {259, 3, {1}},
                                  {262, 3, {photometric}}, {273, 4, {8}},      {277, 3, {samples}},
                                  {278, 4, {height}},      {279, 4, {bytes}}};
    // BitsPerSample carries one value per sample, so an RGB page of 8 bits gets {8, 8, 8}.
    std::vector<uint64_t> bps(samples, bits);
    // Position 2 lies between 257 and 259, which keeps the tags ascending as TIFF asks of a
    // directory.
    tags.insert(tags.begin() + 2, {258, 3, bps});
    return tags;
}

// What one read reported through its three separate channels: the returned failure, the abort flag
// and the incomplete mark in the parameters. They are kept apart because a failure may come with
// or without the abort flag, and a cut page has neither.
struct TRead {
    TTiffFailure failure = tfNone;
    bool aborted = false;
    bool incomplete = false;
    int32_t pages = 0;
};

// Runs the stream reader once with its own stream and abort flag. The page to read is chosen
// beforehand through SetImageIndex on params, and the same object receives what was read, so each
// case should pass a new one.
TRead Read(const QByteArray& file, TIEBitmap& bitmap, TIOParamsVals& params,
           bool paramsOnly = false, bool ignoreAlpha = false) {
    TMemoryStream s = StreamOf(file);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    // The reader reports through this pointer, so the flag has to outlive the call; it is copied
    // into the result before it goes out of scope.
    progress.Aborting = &abort;
    TRead r;
    r.failure = ReadTiffStream(&bitmap, s, r.pages, &params, progress, paramsOnly, true,
                               ignoreAlpha, false);
    r.aborted = abort;
    r.incomplete = params.ReadIncomplete;
    return r;
}

// Writes one directory with a tag for each kind of access and reads it back in both byte orders.
// The default passed to each getter differs from the expected value, so a tag that was not found
// cannot pass for one that was.
TEST(TiffDirectory, TypedAccessInBothByteOrders) {
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        // Rationals are given as flat pairs: {1, 2, 3, 4} in tag 106 is 1/2 followed by 3/4, so
        // item 1 is 0.75. With no data given, the directory follows the 8-byte header directly.
        const QByteArray file = MakeTiff(little, {},
                                         {{{100, 3, {7}},
                                           {101, 3, {11, 22}},
                                           {102, 5, {9, 0}},
                                           {103, 2, {'a', 'b', 0}},
                                           {104, 4, {5, 6, 7}},
                                           {105, 1, {1, 2, 3}},
                                           {106, 5, {1, 2, 3, 4}},
                                           {107, 7, {'0', '2', '3', '1'}}}});
        TMemoryStream s = StreamOf(file);
        TTIFFDirectory d;
        d.Stream = &s;
        bool le = false;
        uint32_t first = 0;
        // The header comes first because it yields both the byte order and the offset of the first
        // directory; the directory cannot be parsed until LittleEndian is set from it.
        ASSERT_TRUE(TiffReadHeader(s, le, first));
        d.LittleEndian = le;
        int32_t count = 0;
        ASSERT_TRUE(TiffReadDirectory(0, first, d, count));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(TiffGetTagValue(d, 100, -1), 7);
        EXPECT_EQ(TiffGetTagInteger(d, 101, 0, -1), 11);
        EXPECT_EQ(TiffGetTagInteger(d, 101, 1, -1), 22);
        // Tag 101 holds two values, so index 2 is one past the end and gives the caller's default
        // instead of the bytes that follow.
        EXPECT_EQ(TiffGetTagInteger(d, 101, 2, -1), -1);
        EXPECT_DOUBLE_EQ(TiffGetTagRational(d, 102, -1), 9.0); // a zero denominator counts as 1
        // The stored count of three includes the terminating NUL, which must not come back as part
        // of the text.
        EXPECT_EQ(TiffGetTagString(d, 103, true), QByteArray("ab"));
        EXPECT_EQ(TiffGetTagIntegers(d, 104), (std::vector<uint32_t>{5, 6, 7}));
        EXPECT_EQ(TiffGetTagInteger(d, 105, 2, -1), 3);
        EXPECT_DOUBLE_EQ(TiffGetTagRationalItem(d, 106, 1, -1), 0.75);
        EXPECT_EQ(TiffGetTagBytes(d, 107), QByteArray("0231"));
        // A tag that the directory lacks gives back the default, here -5.
        EXPECT_EQ(TiffGetTagValue(d, 999, -5), -5);
    }
}

// RATIONAL holds two unsigned 32-bit numbers and SRATIONAL two signed ones: values at and
// above 2^31 are ordinary in RATIONAL (small exposures written with large denominators).
TEST(TiffDirectory, RationalsAreUnsignedAndSRationalsSigned) {
    // One stored pair and the value it must give; type 5 is RATIONAL and type 10 SRATIONAL. The
    // same bits 0xFFFFFFFF mean 4294967295 in the first and -1 in the second.
    struct TCase {
        const char* name;
        uint16_t type;
        uint32_t numerator, denominator;
        double expected;
    };
    // The zero-denominator rows pin the rule that 0 counts as 1 for both types: 0xFFFFFFFE over 0
    // read as signed is -2 / 1.
    const TCase cases[] = {
        {"largest numerator", 5, 0xFFFFFFFFu, 1, 4294967295.0},
        {"largest denominator", 5, 1, 0xFFFFFFFFu, 1.0 / 4294967295.0},
        {"denominator above 2^31", 5, 10, 0x80000000u, 10.0 / 2147483648.0},
        {"both above 2^31", 5, 3000000000u, 4000000000u, 0.75},
        {"short exposure", 5, 10, 40000, 0.00025},
        {"zero denominator", 5, 0xFFFFFFFFu, 0, 4294967295.0},
        {"signed negative numerator", 10, 0xFFFFFFFFu, 3, -1.0 / 3.0},
        {"signed negative denominator", 10, 1, 0xFFFFFFFFu, -1.0},
        {"signed zero denominator", 10, 0xFFFFFFFEu, 0, -2.0},
    };
    for (bool little : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(little ? "II " : "MM ") + c.name);
            // The pair is stored alone in tag 100 and as the second item of tag 101 behind 1/2, so
            // the item getters must step over 8 bytes to reach it; one that ignored its index
            // would return 0.5.
            const QByteArray file = MakeTiff(little, {},
                                             {{{100, c.type, {c.numerator, c.denominator}},
                                               {101, c.type, {1, 2, c.numerator, c.denominator}}}});
            TMemoryStream s = StreamOf(file);
            TTIFFDirectory d;
            d.Stream = &s;
            bool le = false;
            uint32_t first = 0;
            ASSERT_TRUE(TiffReadHeader(s, le, first));
            d.LittleEndian = le;
            int32_t count = 0;
            ASSERT_TRUE(TiffReadDirectory(0, first, d, count));
            // No case expects -7, so the default cannot be mistaken for a value that was read. The
            // GPS getter below takes no default but must agree with the other two.
            EXPECT_DOUBLE_EQ(TiffGetTagRational(d, 100, -7), c.expected);
            EXPECT_DOUBLE_EQ(TiffGetTagRationalItem(d, 101, 1, -7), c.expected);
            EXPECT_DOUBLE_EQ(TiffGetGpsRationalItem(d, 101, 1), c.expected);
        }
    }
}

// Both tags need more than the four bytes an entry can hold, 12 for the three LONGs and 5 for the
// text, so their entries store offsets, which the test then spoils.
TEST(TiffDirectory, ValuesOutsideTheFileReadAsAbsent) {
    QByteArray file =
        MakeTiff(true, {}, {{{104, 4, {5, 6, 7}}, {103, 2, {'a', 'b', 'c', 'd', 'e'}}}});
    // Point both out-of-line values past the end of the file.
    const int dir = 8;
    // An entry is 12 bytes: tag 2, type 2, count 4, value or offset 4. After the directory's
    // 2-byte entry count, the offset of entry 0 therefore starts at 8 + 2 + 8 = 18 and that of
    // entry 1 at 30. Four bytes of 0x7F make 0x7F7F7F7F, far beyond this small file in either byte
    // order.
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 4; ++i)
            file[dir + 2 + 12 * e + 8 + i] = char(0x7F);
    TMemoryStream s = StreamOf(file);
    TTIFFDirectory d;
    d.Stream = &s;
    int32_t count = 0;
    ASSERT_TRUE(TiffReadDirectory(0, 8, d, count));
    // An unreachable list comes back empty and a single item as the default; neither may fail the
    // directory as a whole, which was read successfully above.
    EXPECT_TRUE(TiffGetTagIntegers(d, 104).empty());
    EXPECT_EQ(TiffGetTagInteger(d, 104, 1, -1), -1);
    EXPECT_TRUE(TiffGetTagString(d, 103, false).isEmpty());
}

// A next-directory offset may point backwards, and a walk that trusted it would never end. Each
// directory counts once, and the walk stops on meeting one already seen.
TEST(TiffDirectory, ChainsThatLoopAreWalkedOnce) {
    const std::vector<TTiffTag> tags = {{256, 3, {1}}};
    struct TCase {
        const char* name;
        int pages;
        int loopTo;
        int expected;
    };
    // loopTo is the index of the page the last directory links back to, or -1 for a chain that
    // ends normally. In "to the middle" four pages link back to page 1, and the count is still 4,
    // not 4 plus the repeats.
    for (const TCase& c : {TCase{"to itself", 1, 0, 1}, TCase{"to the first", 3, 0, 3},
                           TCase{"to the middle", 4, 1, 4}, TCase{"no loop", 2, -1, 2}}) {
        SCOPED_TRACE(c.name);
        const QByteArray file =
            MakeTiff(true, {}, std::vector<std::vector<TTiffTag>>(size_t(c.pages), tags), c.loopTo);
        TMemoryStream s = StreamOf(file);
        TTIFFDirectory d;
        d.Stream = &s;
        int32_t count = 0;
        // Index -1 matches no page, so the whole chain is walked, which is what the count needs.
        // The return value is of no interest here.
        TiffReadDirectory(-1, 8, d, count);
        EXPECT_EQ(count, c.expected);
    }
}

// The second directory has no entries, so asking for index 1 fails and the count stays at the one
// real page.
TEST(TiffDirectory, AnEmptyDirectoryEndsTheChainUncounted) {
    const QByteArray file = MakeTiff(true, {}, {{{256, 3, {1}}}, {}});
    TMemoryStream s = StreamOf(file);
    TTIFFDirectory d;
    d.Stream = &s;
    int32_t count = 0;
    EXPECT_FALSE(TiffReadDirectory(1, 8, d, count));
    EXPECT_EQ(count, 1);
}

// The page index is zero-based, so in a file of two pages 0 and 1 exist while 2 and 3 do not.
// Index 2 is the boundary case.
TEST(TiffReader, PageIndexesAndCounts) {
    const QByteArray data(2, char(0xFF));
    const auto page = Page(2, 1, 8, 1, 1, 2);
    // Both directories point at the same two data bytes at offset 8, which is enough since this
    // test looks at counts and not at pixels.
    const QByteArray file = MakeTiff(true, data, {page, page});
    for (int index : {0, 1, 2, 3}) {
        SCOPED_TRACE(index);
        TIEBitmap bitmap;
        TIOParamsVals params;
        params.SetImageIndex(index);
        const TRead r = Read(file, bitmap, params);
        // The count is reported even when the page asked for does not exist; the error text
        // further down depends on it.
        EXPECT_EQ(r.pages, 2);
        if (index < 2) {
            EXPECT_EQ(r.failure, tfNone);
            EXPECT_EQ(params.ImageCount, 2);
        } else {
            // Past the last page: failure 3, the abort flag left alone, the image reset.
            EXPECT_EQ(r.failure, tfNoSuchPage);
            // The stream reader leaves the flag alone for a missing page, but the IO component
            // below does raise its own AbortFlag for the same case. Code that watches just the
            // flag sees a difference between the two levels.
            EXPECT_FALSE(r.aborted);
            EXPECT_EQ(bitmap.Width(), 1);
            EXPECT_EQ(params.Width, 0);
        }
    }
    // Through the IO component the failure comes with its text.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.tif"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes the buffered bytes; the component opens the file anew by its path and would
    // otherwise find it short.
    f.close();
    TImagoIO io;
    io.IOParams().SetImageIndex(3);
    // The call still returns the number of pages, 2, so the return value alone does not tell that
    // the load failed.
    EXPECT_EQ(io.LoadFromFileTiff(path), 2);
    EXPECT_TRUE(io.AbortFlag());
    EXPECT_EQ(io.ErrorText(), QStringLiteral("The TIFF file has no page 3 (it has 2)"));
}

// Each case pins a failure code together with the state of the abort flag, because the two do not
// always go together: a file without a directory and an unsupported layout leave the flag down,
// while the others raise it.
TEST(TiffReader, FailuresOfTheHeaderAndLayout) {
    struct TCase {
        const char* name;
        QByteArray file;
        TTiffFailure failure;
        bool aborted;
    };
    std::vector<TTiffTag> mixed = Page(1, 1, 8, 3, 2, 3);
    // Entry 2 is BitsPerSample; three samples of 8, 8 and 16 bits cannot share one layout.
    mixed[2].values = {8, 8, 16};
    // The lengths passed to QByteArray matter, as the bytes contain zeros that would end a plain C
    // string. In the last case a page of 20000 x 20000 x 3 needs 1,200,000,000 bytes while 16 are
    // present, so the size must be refused before memory is taken for it.
    const std::vector<TCase> cases = {
        {"not TIFF", QByteArray("XX*\0\x08\0\0\0", 8), tfNotTiff, true},
        {"first offset 0", MakeTiff(true, {}, {}), tfNoDirectory, false},
        {"mixed bits", MakeTiff(true, QByteArray(3, 0), {mixed}), tfMixedBits, true},
        {"eight samples", MakeTiff(true, QByteArray(8, 0), {Page(1, 1, 8, 8, 1, 8)}),
         tfUnsupportedLayout, false},
        {"no width", MakeTiff(true, QByteArray(1, 0), {Page(0, 1, 8, 1, 1, 1)}), tfNoSize, true},
        {"too wide", MakeTiff(true, QByteArray(1, 0), {Page(600000, 1, 8, 1, 1, 1)}), tfTooLarge,
         true},
        {"more than the file holds",
         MakeTiff(true, QByteArray(16, 0), {Page(20000, 20000, 8, 3, 2, 16)}), tfTooLarge, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TRead r = Read(c.file, bitmap, params);
        EXPECT_EQ(r.failure, c.failure);
        EXPECT_EQ(r.aborted, c.aborted);
        // Whatever the failure, the bitmap is left at width 1 and the file type at 0, so a caller
        // finds no half-read page. The text must exist for each code, or the user would see an
        // empty message.
        EXPECT_EQ(bitmap.Width(), 1);
        EXPECT_EQ(params.FileType, 0);
        EXPECT_FALSE(TiffFailureText(r.failure, 0, r.pages).isEmpty());
    }
}

// Unit 3 is per centimetre: 118 x 2.54 = 299.72, which is cut to 299 and not rounded. In the fax
// case 300 over 100 means pixels three times as tall as wide, so the 10 rows become 30 and both
// resolutions 300. A ratio of 4 is not corrected.
TEST(TiffReader, ResolutionsAndTheFaxAspect) {
    struct TCase {
        const char* name;
        uint64_t xres, yres, unit;
        int32_t width, height, dpiX, dpiY;
    };
    for (const TCase& c : {TCase{"centimetres", 118, 118, 3, 16, 10, 299, 299},
                           TCase{"a fax of 300 x 100", 300, 100, 2, 16, 30, 300, 300},
                           TCase{"4 : 1 is left as it is", 400, 100, 2, 16, 10, 400, 100}}) {
        SCOPED_TRACE(c.name);
        // At one bit per pixel, 16 pixels take 2 bytes, so 10 rows need the 20 bytes declared. The
        // resolution tags added next have higher numbers than the last one here, so the order
        // stays ascending.
        auto tags = Page(16, 10, 1, 1, 0, 20);
        tags.push_back({282, 5, {c.xres, 1}});
        tags.push_back({283, 5, {c.yres, 1}});
        tags.push_back({296, 3, {c.unit}});
        TIEBitmap bitmap;
        TIOParamsVals params;
        EXPECT_EQ(Read(MakeTiff(true, QByteArray(20, 0), {tags}), bitmap, params).failure, tfNone);
        EXPECT_EQ(bitmap.Width(), c.width);
        EXPECT_EQ(bitmap.Height(), c.height);
        // The height in the parameters has to follow the stretched bitmap, not the height written
        // in the file.
        EXPECT_EQ(params.Height, c.height);
        EXPECT_EQ(params.DpiX, c.dpiX);
        EXPECT_EQ(params.DpiY, c.dpiY);
    }
}

// Pixels of small pages: each case a page and the first pixels it must give, as RGBA.
TEST(TiffReader, StripLayoutsAndCompressions) {
    struct TCase {
        const char* name;
        QByteArray file;
        std::vector<uint8_t> rgba; // the first pixels, row by row
    };
    // PackBits: a run of 3 x 0x10, then -128 (skipped), then 2 literal bytes.
    auto packbits = Page(5, 1, 8, 1, 1, 6);
    // Entry 3 is Compression, and 32773 is PackBits. The six input bytes give five pixels: 0xFE is
    // -2 and repeats 0x10 three times, 0x80 does nothing, and 0x01 announces the two literals 0x20
    // and 0x30.
    packbits[3].values = {32773};
    // A 4-bit palette page 5 pixels wide: rows of 3 bytes.
    auto palette4 = Page(5, 2, 4, 1, 3, 6);
    // A ColorMap stores all reds, then all greens, then all blues, 16 of each here. Only the reds
    // are filled, so a reader that took the entries as RGB triples would show green and blue.
    // Entry i is i x 0x1111 in 16 bits, whose upper byte is the expected 8-bit value, such as 0x44
    // for entry 4.
    std::vector<uint64_t> map(3 * 16, 0);
    for (int i = 0; i < 16; ++i)
        map[size_t(i)] = uint64_t(i) * 0x1111; // red
    // The row bytes 01 23 40 hold indexes 0 to 4 and one nibble of padding. The second row starts
    // on a new byte, so the sixth expected pixel is index 15, red 0xFF; a reader that used the
    // padding as a pixel would give index 0 there.
    palette4.push_back({320, 3, map});
    // A strip whose byte count is 0 reads to the end of the file.
    auto zeroCount = Page(2, 1, 8, 1, 1, 0);
    // Bilevel without a photometric tag is WhiteIsZero.
    auto bilevel = Page(8, 1, 1, 1, 1, 1);
    // Entry 4 is the photometric tag. Without it, the set bit of 0x80 must come out black and the
    // clear bits after it white.
    bilevel.erase(bilevel.begin() + 4);
    // Tiles of 16 x 16 on a 20 x 2 page.
    std::vector<TTiffTag> tiled = {
        {256, 4, {20}}, {257, 4, {2}},  {258, 3, {8}},  {259, 3, {1}},      {262, 3, {1}},
        {277, 3, {1}},  {322, 3, {16}}, {323, 3, {16}}, {324, 4, {8, 264}}, {325, 4, {256, 256}}};
    // A page 20 wide needs two tiles of 256 bytes side by side, at offsets 8 and 264. The three
    // marked bytes are the first pixel of each tile and the start of the second tile's row 1, 16
    // bytes into it.
    QByteArray tiles(512, 0);
    tiles[0] = char(10);
    tiles[256] = char(20);
    tiles[256 + 16] = char(30); // row 1 of the second tile
    const std::vector<TCase> cases = {
        {"PackBits",
         MakeTiff(true, QByteArray("\xFE\x10\x80\x01\x20\x30", 6), {packbits}),
         {0x10, 0x10, 0x10, 255,  0x10, 0x10, 0x10, 255,  0x10, 0x10,
          0x10, 255,  0x20, 0x20, 0x20, 255,  0x30, 0x30, 0x30, 255}},
        {"4-bit palette",
         MakeTiff(true, QByteArray("\x01\x23\x40\xF0\x00\x00", 6), {palette4}),
         {0,    0, 0, 255, 0x11, 0, 0, 255, 0x22, 0, 0, 255,
          0x33, 0, 0, 255, 0x44, 0, 0, 255, 0xFF, 0, 0, 255}},
        {"byte count 0",
         MakeTiff(true, QByteArray("\x40\x80", 2), {zeroCount}),
         {0x40, 0x40, 0x40, 255, 0x80, 0x80, 0x80, 255}},
        {"bilevel WhiteIsZero",
         MakeTiff(true, QByteArray("\x80", 1), {bilevel}),
         {0, 0, 0, 255, 255, 255, 255, 255}},
        {"tiles past the page", MakeTiff(true, tiles, {tiled}), {10, 10, 10, 255}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TRead r = Read(c.file, bitmap, params);
        EXPECT_EQ(r.failure, tfNone);
        EXPECT_FALSE(r.aborted);
        const std::vector<uint8_t> rgba = test::ToRGBA(bitmap);
        // The case lists a prefix of the page, so the size must be checked first: the iterator
        // arithmetic below would run past the end of a shorter result.
        ASSERT_GE(rgba.size(), c.rgba.size());
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + ptrdiff_t(c.rgba.size())),
                  c.rgba);
    }
    // The tiled page ends at its own size, the second tile clipped.
    TIEBitmap bitmap;
    TIOParamsVals params;
    Read(MakeTiff(true, tiles, {tiled}), bitmap, params);
    EXPECT_EQ(bitmap.Width(), 20);
    EXPECT_EQ(bitmap.Height(), 2);
    const std::vector<uint8_t> rgba = test::ToRGBA(bitmap);
    // Pixel (16, 0) is the first one of the second tile. Pixel (16, 1) lies a page row of 20
    // pixels further on, not a tile row, so index 4 x 36 holds its 30.
    EXPECT_EQ(rgba[4 * 16], 20);
    EXPECT_EQ(rgba[4 * (20 + 16)], 30);
}

TEST(TiffReader, TruncatedStripsKeepTheirRowsAndAreSaidToBeIncomplete) {
    // Declares 4 rows of 4 bytes at the end of the file, which holds 1.5 rows of them.
    auto tags = Page(4, 4, 8, 1, 1, 16);
    // The file is built once just to learn its length. A LONG takes four bytes whatever its value,
    // so the second build with the real offset has the same length, and the bytes appended
    // afterwards begin exactly where the strip points.
    const auto size = uint64_t(MakeTiff(true, {}, {tags}).size());
    tags[5].values = {size}; // StripOffsets
    QByteArray file = MakeTiff(true, {}, {tags});
    // Six of the 16 declared bytes: row 0 whole and the first two pixels of row 1.
    file.append("\x11\x11\x11\x11\x22\x22", 6);
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TRead r = Read(file, bitmap, params);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.failure, tfNone);
    EXPECT_TRUE(r.incomplete);
    ASSERT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.Scanline(0)[0], 0x11);
    EXPECT_EQ(bitmap.Scanline(1)[0], 0x22);
    // Grey is expanded to three bytes per pixel, so byte 6 is pixel 2 of row 1, the first one the
    // file does not hold. It must be zero, as must the rows after it.
    EXPECT_EQ(bitmap.Scanline(1)[3 * 2], 0);
    EXPECT_EQ(bitmap.Scanline(3)[0], 0);
    // A strip whose data lies wholly past the end gives nothing to show: refused.
    tags[5].values = {size + 100};
    TIEBitmap none;
    TIOParamsVals noneParams;
    const TRead refused = Read(MakeTiff(true, {}, {tags}), none, noneParams);
    EXPECT_TRUE(refused.aborted);
    EXPECT_FALSE(refused.incomplete);
    // Whole, it is not said to be cut.
    file.append("\x33\x33\x33\x33\x33\x33\x44\x44\x44\x44", 10);
    TIEBitmap whole;
    TIOParamsVals wholeParams;
    const TRead complete = Read(file, whole, wholeParams);
    EXPECT_FALSE(complete.aborted);
    EXPECT_FALSE(complete.incomplete);
}

// Strips and tiles are decoded side by side on the workers: the pixels and the outcome must be
// those of one worker, for compressed strips, a strip that breaks off, and rows of tiles.
TEST(TiffReader, StripsAndTilesDecodeAlikeOnAnyWorkerCount) {
    // A non-symmetric RGB picture written with LZW and the predictor, in several strips.
    const int32_t w = 700, h = 900;
    TIEBitmap source(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Scanlines are in blue, green, red order. The three channels follow different
            // formulas in x and y, and the values wrap at 256, so swapped channels or strips put
            // in the wrong place change the picture.
            uint8_t* p = source.Scanline(y) + 3 * x;
            p[0] = uint8_t(x * 7 + y);
            p[1] = uint8_t((x / 5) ^ (y / 3));
            p[2] = uint8_t(x < y ? 200 : y / 4);
        }
    TIOParamsVals writeParams;
    writeParams.BitsPerSample = 8;
    writeParams.SamplesPerPixel = 3;
    // TIFF compression 5 is LZW.
    writeParams.TIFF_Compression = 5;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    TMemoryStream written;
    ASSERT_EQ(WriteTiffStream(written, false, &source, progress, writeParams), 1);
    const QByteArray lzw(reinterpret_cast<const char*>(written.Memory()),
                         qsizetype(written.Size()));

    // Uncompressed strips of one row, the third one's data past the end of the file.
    auto strips = Page(3, 6, 8, 1, 1, 3);
    // The strips follow each other every 3 bytes from offset 8, except that strip 2 points to
    // 100000 instead of 14. With one row per strip, exactly row 2 is lost while the rows behind it
    // remain readable.
    strips[5] = {273, 4, {8, 11, 100000, 17, 20, 23}};
    strips[7] = {278, 4, {1}};
    strips[8] = {279, 4, {3, 3, 3, 3, 3, 3}};
    QByteArray rows;
    for (int i = 0; i < 18; ++i)
        rows.append(char(i * 13 + 1));
    const QByteArray cut = MakeTiff(true, rows, {strips});
    // Tiles of 16 x 16 on a 40 x 40 grey page: three rows of three tiles.
    std::vector<uint64_t> tileOffsets, tileCounts;
    // The page is 40 wide and 40 high, so the third tile of each row and column is used for 8
    // pixels only, and clipping is exercised at both edges.
    QByteArray tileData;
    for (int t = 0; t < 9; ++t) {
        // The offset is taken before the tile is appended; 8 is the header in front of the data.
        tileOffsets.push_back(uint64_t(8 + tileData.size()));
        tileCounts.push_back(256);
        for (int i = 0; i < 256; ++i)
            tileData.append(char(t * 29 + i));
    }
    const std::vector<TTiffTag> tiled = {{256, 4, {40}},      {257, 4, {40}}, {258, 3, {8}},
                                         {259, 3, {1}},       {262, 3, {1}},  {277, 3, {1}},
                                         {322, 3, {16}},      {323, 3, {16}}, {324, 4, tileOffsets},
                                         {325, 4, tileCounts}};
    const QByteArray tiles = MakeTiff(true, tileData, {tiled});

    // The worker count is a global shared with the other tests in the program, so it is saved here
    // and put back after each round and at the end.
    const int32_t saved = IEWorkerCount;
    for (const auto& [name, file] :
         {std::pair{"LZW strips", lzw}, std::pair{"cut strips", cut}, std::pair{"tiles", tiles}}) {
        SCOPED_TRACE(name);
        std::vector<std::vector<uint8_t>> decoded;
        std::vector<bool> aborted, incomplete;
        // The single-worker read comes first and is the reference that the runs with 2 and 5
        // workers are compared with.
        for (const int32_t workers : {1, 2, 5}) {
            IEWorkerCount = workers;
            TIEBitmap bitmap;
            TIOParamsVals params;
            const TRead r = Read(file, bitmap, params);
            decoded.push_back(test::ToRGBA(bitmap));
            aborted.push_back(r.aborted);
            incomplete.push_back(r.incomplete);
        }
        IEWorkerCount = saved;
        // Agreement in pixels is not enough: the abort and incomplete marks must match too, since
        // with several workers the broken strip may be met before, during or after its neighbours.
        EXPECT_EQ(decoded[1], decoded[0]);
        EXPECT_EQ(decoded[2], decoded[0]);
        EXPECT_EQ(aborted[1], aborted[0]);
        EXPECT_EQ(aborted[2], aborted[0]);
        EXPECT_EQ(incomplete[1], incomplete[0]);
        EXPECT_EQ(incomplete[2], incomplete[0]);
    }
    // The LZW page is the picture; the cut page is read incomplete, its missing strip's row
    // zero.
    IEWorkerCount = 4;
    {
        TIEBitmap page;
        TIOParamsVals pageParams;
        const TRead r = Read(cut, page, pageParams);
        EXPECT_FALSE(r.aborted);
        EXPECT_TRUE(r.incomplete);
        ASSERT_EQ(page.Height(), 6);
        // Row 1 begins with data byte 3, giving 3 x 13 + 1 = 40, and row 5 with byte 15, giving
        // 196. That the later row is right shows that the lost strip neither stopped nor shifted
        // the ones after it.
        EXPECT_EQ(page.Scanline(1)[0], 3 * 13 + 1);
        EXPECT_EQ(page.Scanline(2)[0], 0);
        EXPECT_EQ(page.Scanline(5)[0], 15 * 13 + 1);
    }
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_FALSE(Read(lzw, bitmap, params).aborted);
    ASSERT_EQ(bitmap.Height(), h);
    // Agreement between worker counts would also hold if all of them were wrong alike, so the page
    // is compared with the source itself. The comparison covers the 2100 picture bytes of a row
    // and no padding.
    for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(bitmap.Scanline(y), source.Scanline(y), size_t(w) * 3), 0) << y;
    IEWorkerCount = saved;
}

// An RGB page of strips is not zeroed before its strips are decoded: the rows a page short of
// strips or a stopped read leaves are black, whatever an earlier picture left in the memory they
// take (640 x 600: large enough for recycled memory), on one worker and on several.
TEST(TiffReader, RowsNoStripGaveShowNothingOfAnEarlierPicture) {
    // That makes 60 strips of 10 rows, each of 640 x 3 x 10 = 19200 bytes.
    const int32_t w = 640, h = 600, rowsPerStrip = 10, strips = h / rowsPerStrip;
    const auto stripBytes = uint64_t(w) * 3 * rowsPerStrip;
    // Each byte lies between 1 and 200 and is never 0 or 255. A zero row is thus one that was not
    // decoded, and 255 can only come from the white picture read earlier.
    QByteArray rows;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w * 3; ++x)
            rows.append(char(1 + (x + y) % 200));
    // A page of every strip, and one that lists only the first half of them.
    const auto page = [&](int32_t listed) {
        auto tags = Page(uint32_t(w), uint32_t(h), 8, 3, 2, 0);
        std::vector<uint64_t> offsets, counts;
        for (int32_t k = 0; k < listed; ++k) {
            offsets.push_back(8 + uint64_t(k) * stripBytes);
            counts.push_back(stripBytes);
        }
        // Entries are found by tag number, so this does not depend on their position in the list.
        for (TTiffTag& tag : tags) {
            if (tag.tag == 273)
                tag.values = offsets;
            else if (tag.tag == 278)
                tag.values = {uint64_t(rowsPerStrip)};
            else if (tag.tag == 279)
                tag.values = counts;
        }
        return MakeTiff(true, rows, {tags});
    };
    const QByteArray wholePage = page(strips), shortPage = page(strips / 2);
    // The earlier picture is white, the opposite of the black that missing rows must show, so
    // leftovers in reused memory stand out.
    TIEBitmap white(w, h, ie24RGB);
    white.Fill(255);
    TIOParamsVals whiteParams;
    whiteParams.BitsPerSample = 8;
    whiteParams.SamplesPerPixel = 3;
    TIOProgressRecord whiteProgress;
    TMemoryStream whiteFile;
    ASSERT_EQ(WriteTiffStream(whiteFile, false, &white, whiteProgress, whiteParams), 1);

    const int32_t saved = IEWorkerCount;
    for (const int32_t workers : {1, 4}) {
        IEWorkerCount = workers;
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << workers << " workers, " << (stop ? "stop" : "short"));
            {
                // Reads the white page into a bitmap that is destroyed at the end of this block,
                // so that its memory is free to be handed to the page read next. Moving the
                // declaration out of the block would keep the memory in use and defeat the test.
                TIEBitmap earlier;
                TIOParamsVals params;
                // The stream is shared by the four rounds and stands elsewhere after a read, so it
                // has to be rewound.
                whiteFile.SetPosition(0);
                int32_t pages = 0;
                TIOProgressRecord quiet;
                ASSERT_EQ(ReadTiffStream(&earlier, whiteFile, pages, &params, quiet, false, true,
                                         false, false),
                          tfNone);
            }
            TMemoryStream s = StreamOf(stop ? wholePage : shortPage);
            std::atomic<bool> abort{false};
            TIOProgressRecord progress;
            progress.Aborting = &abort;
            if (stop)
                progress.fOnProgress = [&](void*, int32_t percent) {
                    // Raises the flag from inside the read once 30 percent is reported, so part of
                    // the strips is decoded and the rest is not.
                    if (percent >= 30)
                        abort = true;
                };
            TIEBitmap b;
            TIOParamsVals params;
            int32_t pages = 0;
            ReadTiffStream(&b, s, pages, &params, progress, false, true, false, false);
            // A stop stays a stop; a page short of strips shows what it has, said to be cut.
            ASSERT_EQ(bool(abort), stop);
            // The incomplete mark belongs to the short page alone; a read stopped by the user is
            // told by the abort flag.
            EXPECT_EQ(params.ReadIncomplete, !stop);
            ASSERT_EQ(b.Height(), h);
            // In row 10 the first file byte is 1 + (0 + 10) % 200 = 11. It is red, which stands at
            // index 2 of the scanline.
            EXPECT_EQ(b.Scanline(10)[2], 1 + 10); // the first strips were read
            int32_t black = 0;
            // Counts the black rows from the bottom up and stops at the first one with a nonzero
            // byte, so a single leftover byte in a missing row ends the count early.
            for (int32_t y = h - 1; y >= 0; --y) {
                const uint8_t* row = b.Scanline(y);
                if (std::any_of(row, row + size_t(w) * 3, [](uint8_t v) { return v != 0; }))
                    break;
                ++black;
            }
            // Every row is either the page's or black.
            for (int32_t y = 0; y < h - black; ++y)
                ASSERT_EQ(b.Scanline(y)[2], 1 + y % 200) << y;
            // The short page lists 30 of 60 strips, so at least 300 rows are black. After a stop
            // the exact number depends on how far the workers got, hence the looser bound of 200.
            EXPECT_GE(black, stop ? h / 3 : h / 2);
        }
    }
    IEWorkerCount = saved;
}

TEST(TiffReader, AlphaAndIgnoreAlpha) {
    auto rgba = Page(1, 1, 8, 4, 2, 4);
    // Tag 338 is ExtraSamples, and the value 2 declares the fourth sample as unassociated alpha.
    rgba.push_back({338, 3, {2}});
    const QByteArray file = MakeTiff(true, QByteArray("\x10\x20\x30\x80", 4), {rgba});
    for (bool ignore : {false, true}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        Read(file, bitmap, params, false, ignore);
        EXPECT_EQ(bitmap.HasAlphaChannel(), !ignore);
        if (!ignore) {
            // The alpha sample goes to a bitmap of its own, with its value unchanged.
            EXPECT_EQ(bitmap.GetAlphaChannel()->Scanline(0)[0], 0x80);
        }
        // The file stores red first and the scanline blue first, so byte 0 is the file's third
        // sample. The colour is the same whether alpha is kept or ignored: 0x30 is not scaled by
        // the alpha of 0x80.
        EXPECT_EQ(bitmap.Scanline(0)[0], 0x30); // blue
    }
}

TEST(TiffReader, ExifAndGpsDirectories) {
    struct TCase {
        const char* name;
        bool little;
        std::vector<TTiffTag> gps;
        QByteArray version;
    };
    for (const TCase& c : {TCase{"empty version", true, {{0, 1, {}}, {1, 2, {'N', 0}}}, "2.2.0.0"},
                           TCase{"2.3", false, {{0, 1, {2, 3, 0, 0}}}, "2.3.0.0"}}) {
        SCOPED_TRACE(c.name);
        // The EXIF and GPS directories are written as unlinked directories after the page.
        const std::vector<TTiffTag> exif = {
            {36864, 7, {'0', '2', '3', '0'}},
            {33434, 5, {1, 250}},
            {37510, 7, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i', ' '}}};
        auto page = Page(1, 1, 8, 1, 1, 1);
        // Tags 34665 and 34853 hold the offsets of the EXIF and GPS directories. They are zero for
        // now, as the offsets are known only after the file has been laid out once.
        page.push_back({34665, 4, {0}});
        page.push_back({34853, 4, {0}});
        std::vector<uint32_t> at;
        // First of two passes: it is run for the directory offsets it reports in `at`. Filling in
        // the two LONG values does not change the layout, so the offsets still hold in the second
        // pass. The directories are not linked into the chain, which is why one page is counted
        // below.
        MakeTiff(c.little, QByteArray(1, 0), {page, exif, c.gps}, -1, false, &at);
        page[page.size() - 2].values = {at[1]};
        page.back().values = {at[2]};
        const QByteArray file =
            MakeTiff(c.little, QByteArray(1, 0), {page, exif, c.gps}, -1, false);
        TIEBitmap bitmap;
        TIOParamsVals params;
        // Reads the parameters without decoding the image, which must be enough to reach both
        // linked directories.
        const TRead r = Read(file, bitmap, params, true);
        EXPECT_EQ(r.failure, tfNone);
        EXPECT_EQ(r.pages, 1);
        EXPECT_TRUE(params.EXIF_HasEXIFData);
        EXPECT_EQ(params.EXIF_ExifVersion, QByteArray("0230"));
        // The stored pair 1/250 gives 0.004 seconds.
        EXPECT_DOUBLE_EQ(params.EXIF_ExposureTime, 0.004);
        // UserComment starts with an 8-byte character code, "ASCII" and three NULs, which is not
        // part of the text; the trailing space is dropped as well.
        EXPECT_EQ(params.EXIF_UserComment, QStringLiteral("hi"));
        EXPECT_EQ(params.EXIF_GPSVersionID, c.version);
        EXPECT_EQ(params.GetProperty(QStringLiteral("EXIF_GPSVersionID")),
                  QString::fromLatin1(c.version));

        // The same structure handed over as an EXIF block fills the EXIF fields only.
        TIOParamsVals jpeg;
        // Values set in advance, different from the block's own width of 1, show whether reading
        // the block overwrites the fields of the image that carries it.
        jpeg.Width = 640;
        jpeg.SetDpiX(72);
        ASSERT_TRUE(ReadExifBlock(file.constData() + 0, file.size(), jpeg));
        EXPECT_TRUE(jpeg.EXIF_HasEXIFData);
        EXPECT_EQ(jpeg.EXIF_ExifVersion, QByteArray("0230"));
        EXPECT_EQ(jpeg.EXIF_GPSVersionID, c.version);
        EXPECT_EQ(jpeg.Width, 640);
        EXPECT_EQ(jpeg.DpiX, 72);
    }
    TIOParamsVals untouched;
    // The text is exactly 20 characters long and has no TIFF header. It must be refused without
    // marking the parameters as having EXIF data.
    EXPECT_FALSE(ReadExifBlock("not a tiff structure", 20, untouched));
    EXPECT_FALSE(untouched.EXIF_HasEXIFData);
}

// Camera values whose RATIONAL parts lie at or above 2^31 reach the parameters unsigned; the
// exposure bias, an SRATIONAL, keeps its sign.
TEST(TiffReader, ExifRationalsAboveTwoToThe31) {
    struct TCase {
        const char* name;
        std::vector<uint64_t> exposure, fNumber, focal, bias;
        double exposureTime, fNumberValue, focalLength, biasValue;
    };
    // The expected values follow from the pairs: 0x80000000 / 0x20000000 is 2^31 / 2^29 = 4, 50
    // over 0 counts as 50 over 1, and the bias 0xFFFFFFFF / 3 is -1/3 because it is signed. Read
    // as signed, the exposure 1 / 0x80000000 would turn negative.
    const TCase cases[] = {
        {"large denominators",
         {1, 0x80000000u},
         {0x80000000u, 0x20000000u},
         {50, 0},
         {0xFFFFFFFFu, 3},
         1.0 / 2147483648.0,
         4.0,
         50.0,
         -1.0 / 3.0},
        {"largest values",
         {0xFFFFFFFFu, 1},
         {28, 10},
         {0xFFFFFFFFu, 0xFFFFFFFFu},
         {2, 3},
         4294967295.0,
         2.8,
         1.0,
         2.0 / 3.0},
    };
    for (bool little : {true, false}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(little ? "II " : "MM ") + c.name);
            const std::vector<TTiffTag> exif = {{33434, 5, c.exposure},
                                                {33437, 5, c.fNumber},
                                                {37380, 10, c.bias},
                                                {37386, 5, c.focal}};
            // ReadExifBlock needs no image tags: the first directory here holds nothing but the
            // pointer to the EXIF directory.
            std::vector<TTiffTag> ifd0 = {{34665, 4, {0}}};
            std::vector<uint32_t> at;
            // Laid out once to learn where the EXIF directory falls, then written again with that
            // offset in the pointer.
            MakeTiff(little, {}, {ifd0, exif}, -1, false, &at);
            ifd0[0].values = {at[1]};
            const QByteArray block = MakeTiff(little, {}, {ifd0, exif}, -1, false);
            TIOParamsVals p;
            ASSERT_TRUE(ReadExifBlock(block.constData(), block.size(), p));
            EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, c.exposureTime);
            EXPECT_DOUBLE_EQ(p.EXIF_FNumber, c.fNumberValue);
            EXPECT_DOUBLE_EQ(p.EXIF_FocalLength, c.focalLength);
            EXPECT_DOUBLE_EQ(p.EXIF_ExposureBiasValue, c.biasValue);
        }
    }
}

// Rows of the fax codes written by hand: modified Huffman codes, most significant bit first.
TEST(CCITTDecoder, OneDimensionalRowsAndFillOrder) {
    // 16 pixels: white 4 (1011), black 8 (000101), white 4 (1011); padded with zeros.
    const uint8_t row[] = {0b10110001, 0b01101100};
    // The same codes with the bits of each byte mirrored, which is how fill order 2 stores them.
    uint8_t reversed[2];
    for (int i = 0; i < 2; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (row[i] & (1 << b))
                r |= 0x80 >> b;
        reversed[i] = uint8_t(r);
    }
    for (int fillOrder : {1, 2}) {
        SCOPED_TRACE(fillOrder);
        TCCITTDecoder decoder(fillOrder == 1 ? row : reversed, 2, fillOrder, 16);
        uint8_t out[2] = {};
        decoder.DecodeMHRow(out);
        // Decoded rows have 1 for white: four white, eight black and four white pixels are the
        // bits 11110000 00001111.
        EXPECT_EQ(out[0], 0xF0);
        EXPECT_EQ(out[1], 0x0F);
        // The codes end after 14 bits; the unfinished byte counts as used, so the next row would
        // start on a byte boundary.
        EXPECT_EQ(decoder.BytesUsed(), 2);
    }
    // A white row of 1728: make-up 1728 (010011011) and terminating 0 (00110101): 17 bits.
    const uint8_t white[] = {0b01001101, 0b10011010, 0b10000000};
    // A make-up code must always be followed by a terminating code, even when nothing is left
    // over. A decoder that stopped after the first 9 bits would report 2 bytes and not 3.
    TCCITTDecoder decoder(white, 3, 1, 1728);
    std::vector<uint8_t> out(216, 0);
    decoder.DecodeMHRow(out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(216, 0xFF));
    EXPECT_EQ(decoder.BytesUsed(), 3);
}

TEST(CCITTDecoder, CorruptDataStaysInsideTheRow) {
    // A fixed pattern and not random data, so a failure can be repeated.
    std::vector<uint8_t> noise(64);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 37 + 11);
    for (int mode = 0; mode < 3; ++mode) {
        TCCITTDecoder decoder(noise.data(), int64_t(noise.size()), 1, 13);
        // A row of 13 pixels takes two bytes; the third is a guard whose value shows any write
        // beyond them.
        uint8_t out[3] = {0, 0, 0xAB};
        for (int row = 0; row < 50; ++row) {
            // Mode 0 goes through the one-dimensional decoder, 1 through the two-dimensional one
            // as used for Group 4, and 2 through it as used for Group 3. The decoder is kept for
            // all 50 rows, so each row starts wherever the previous garbage left it.
            if (mode == 0)
                decoder.Decode1DRow(out);
            else
                decoder.Decode2DRow(out, mode == 2);
            EXPECT_EQ(out[2], 0xAB); // nothing written past the row's two bytes
        }
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Rows of random runs (short and long, across byte boundaries), as encoder input: 1 = black.
std::vector<std::vector<uint8_t>> RandomRows(int32_t width, int count, uint32_t seed) {
    std::vector<std::vector<uint8_t>> rows;
    uint32_t state = seed;
    // The generator depends on the seed alone, so a failing row comes up again on the next run.
    // The unsigned arithmetic wraps by definition.
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int r = 0; r < count; ++r) {
        std::vector<uint8_t> row(size_t((width + 7) / 8), 0);
        bool black = next() & 1;
        for (int32_t x = 0; x < width;) {
            const uint32_t kind = next() % 4;
            // About one run in four may reach 2999 pixels, enough to need make-up codes; the
            // others stay below 40 and change colour inside bytes.
            const int32_t run = kind == 0 ? int32_t(next() % 3000) : int32_t(next() % 40);
            // A run is cut at the row's width, so nothing is written past the last pixel and the
            // padding bits stay zero.
            for (int32_t k = x; k < std::min(width, x + run); ++k)
                if (black)
                    row[size_t(k >> 3)] |= uint8_t(0x80 >> (k & 7));
            // A run of length 0 still advances one pixel, so that the loop is sure to end.
            x += std::max(run, 1);
            black = !black;
        }
        // Rows alike the one before, so that the two-dimensional modes have work.
        if (r > 0 && next() % 3 == 0)
            row = rows.back();
        rows.push_back(row);
    }
    return rows;
}

TEST(CCITTCodec, EveryCodingRoundTripsInBothFillOrders) {
    enum TMode { mMH, m1D, mG3, mG4 };
    for (TMode mode : {mMH, m1D, mG3, mG4})
        for (int fillOrder : {1, 2})
            for (int32_t width : {1, 13, 1728, 5000}) {
                SCOPED_TRACE(std::to_string(mode) + " fill order " + std::to_string(fillOrder) +
                             " width " + std::to_string(width));
                // The seed depends on width and mode but not on the fill order, so both orders
                // encode the same rows.
                const auto rows = RandomRows(width, 40, uint32_t(width * 7 + mode));
                TMemoryStream out;
                bool failed = false;
                // Rows of these codings need not end on a byte boundary. The bits left over wait
                // in carryByte, with their number in carry, until the next call, so both must be
                // passed on from row to row. The modified Huffman encoder takes no carry.
                int carry = 0;
                uint8_t carryByte = 0;
                // The encoder keeps the previous row here for two-dimensional coding; it must
                // start empty and be used for one strip only.
                std::vector<uint8_t> reference;
                for (const auto& row : rows) {
                    switch (mode) {
                    case mMH:
                        CCITTEncodeMHRow(row.data(), width, out, fillOrder, failed);
                        break;
                    case m1D:
                        CCITTEncode1DRow(row.data(), width, out, fillOrder, failed, carry,
                                         carryByte);
                        break;
                    case mG3:
                        CCITTEncodeG3Row(row.data(), width, out, fillOrder, failed, reference,
                                         carry, carryByte);
                        break;
                    case mG4:
                        CCITTEncodeG4Row(row.data(), width, out, fillOrder, failed, reference,
                                         carry, carryByte);
                        break;
                    }
                }
                // A null row is the signal to close the strip. Only the Group 3 and Group 4
                // encoders have such an ending.
                if (mode == mG3)
                    CCITTEncodeG3Row(nullptr, width, out, fillOrder, failed, reference, carry,
                                     carryByte);
                if (mode == mG4)
                    CCITTEncodeG4Row(nullptr, width, out, fillOrder, failed, reference, carry,
                                     carryByte);
                // Bits may still wait in the carry after the last row, and without this byte the
                // end of that row would be lost.
                if (carry > 0) {
                    uint8_t last = carryByte;
                    // The pending byte is held with its most significant bit first in both fill
                    // orders, so for order 2 it is mirrored here before it is written.
                    if (fillOrder == 2) {
                        int r = 0;
                        for (int b = 0; b < 8; ++b)
                            if (last & (1 << b))
                                r |= 0x80 >> b;
                        last = uint8_t(r);
                    }
                    out.WriteBuffer(&last, 1);
                }
                EXPECT_FALSE(failed);
                TCCITTDecoder decoder(out.Memory(), out.Size(), fillOrder, width);
                // One buffer serves all rows, so a decoder that left part of a row unwritten would
                // show the previous row there and fail the comparison.
                std::vector<uint8_t> decoded(size_t((width + 7) / 8));
                for (size_t r = 0; r < rows.size(); ++r) {
                    // The decoder must be called row by row in the order of encoding, since the
                    // two-dimensional modes build on the row decoded before.
                    if (mode == mMH)
                        decoder.DecodeMHRow(decoded.data());
                    else if (mode == m1D)
                        decoder.Decode1DRow(decoded.data());
                    else
                        decoder.Decode2DRow(decoded.data(), mode == mG3);
                    // The encoder takes 1 for black and the decoder gives 1 for white, so the
                    // source is inverted before comparing.
                    std::vector<uint8_t> expected = rows[r];
                    for (uint8_t& b : expected)
                        b = uint8_t(~b); // decoded rows keep 1 for white
                    // Inverting also sets the unused bits behind the last pixel, and the decoder's
                    // own are of no interest, so both sides are masked. At width 13 five bits of
                    // the last byte count, and the mask is 0xF8.
                    if (width & 7)
                        expected.back() &= uint8_t(0xFF << (8 - (width & 7)));
                    if (width & 7)
                        decoded.back() &= uint8_t(0xFF << (8 - (width & 7)));
                    ASSERT_EQ(decoded, expected) << "row " << r;
                }
            }
}

TEST(CCITTCodec, LongRunsAndTheEndOfAGroup4Strip) {
    // A white row of 3000: make-up 2560 (000000011111), make-up 384 (00110111), 56 (01011001).
    const std::vector<uint8_t> white(375, 0);
    TMemoryStream mh;
    bool failed = false;
    // 2560 is the longest make-up code, so longer runs take several: 12 + 8 + 8 = 28 bits, padded
    // with four zeros to the bytes 01 F3 75 90.
    CCITTEncodeMHRow(white.data(), 3000, mh, 1, failed);
    EXPECT_EQ(std::vector<uint8_t>(mh.Bytes()), (std::vector<uint8_t>{0x01, 0xF3, 0x75, 0x90}));
    // Group 4: one white row is a single vertical code; the end adds two EOLs and pads.
    TMemoryStream g4;
    int carry = 0;
    uint8_t carryByte = 0;
    std::vector<uint8_t> reference;
    // The first row is coded against an imaginary white one, and a white row matches it at once.
    // That is the single bit 1, which stays in the carry without any byte being written.
    CCITTEncodeG4Row(white.data(), 3000, g4, 1, failed, reference, carry, carryByte);
    EXPECT_EQ(carry, 1);
    // The waiting bit and two 12-bit codes make 25 bits, which take four bytes once padded.
    CCITTEncodeG4Row(nullptr, 3000, g4, 1, failed, reference, carry, carryByte);
    // 1 + 000000000001 000000000001 + 3 zero bits.
    EXPECT_EQ(std::vector<uint8_t>(g4.Bytes()), (std::vector<uint8_t>{0x80, 0x08, 0x00, 0x80}));
    // Closing the strip also clears the carry and the reference row, so the same variables can
    // serve the next strip.
    EXPECT_EQ(carry, 0);
    EXPECT_TRUE(reference.empty());
}

// ---- old-style JPEG pages --------------------------------------------------------------------

// A picture whose quarters and both directions differ, so that a block in the wrong place or a
// mirrored one shows.
void FillOldJpegPicture(TIEBitmap& b, int32_t width, int32_t height, int32_t x0, int32_t y0) {
    // x0 and y0 choose the part of one larger picture that is drawn, so strips and tiles written
    // separately fit together. Within 32 x 32 the red ends at 40 + 31 x 6 = 226 and the green at
    // 220 - 31 x 5 = 65, so neither wraps.
    b.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t px = x0 + x, py = y0 + y;
            uint8_t* p = b.Scanline(y) + 3 * x;
            p[2] = uint8_t(40 + px * 6);                                // red grows to the right
            p[1] = uint8_t(220 - py * 5);                               // green falls downwards
            p[0] = (px < 16) != (py < 16) ? uint8_t(220) : uint8_t(30); // blue by quarter
        }
}

// The pieces of a baseline JPEG from the program's writer, with fixed Huffman tables so that
// separately written blocks share them.
struct TJpegPieces {
    QByteArray tables;             // DQT and DHT segments
    QByteArray frame;              // SOF0
    QByteArray scan;               // SOS
    QByteArray data;               // entropy-coded data, without EOI
    // The index is the table number, 0 or 1. The bodies lack the byte that holds this number in
    // the JPEG segment, since the table tags point directly at the values or code counts.
    QByteArray q[2], dc[2], ac[2]; // table bodies as the table tags hold them
};

TJpegPieces JpegPiecesOf(int32_t width, int32_t height, int32_t x0, int32_t y0,
                         QByteArray* whole = nullptr) {
    // Writes the picture part as a JPEG and takes the stream apart segment by segment up to the
    // scan. Quality and Huffman tables are fixed, so calls for different parts yield the same
    // tables.
    TIEBitmap picture;
    FillOldJpegPicture(picture, width, height, x0, y0);
    TIOParamsVals params;
    params.JPEG_OptimalHuffman = false;
    params.JPEG_Quality = 90;
    TIOProgressRecord progress;
    TMemoryStream stream;
    WriteJpegStream(stream, picture, params, progress);
    const QByteArray jpeg(reinterpret_cast<const char*>(stream.Memory()),
                          qsizetype(stream.Bytes().size()));
    if (whole)
        *whole = jpeg;
    TJpegPieces o;
    // The two bytes of the SOI marker have no length field and are skipped.
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        const auto marker = uint8_t(jpeg[i + 1]);
        // The length is big-endian and counts its own two bytes but not the marker, so a segment
        // takes 2 + length bytes and the next one starts right behind.
        const qsizetype length = qsizetype(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
        const QByteArray segment = jpeg.mid(i, 2 + length);
        if (marker == 0xDB) {
            o.tables += segment;
            // The tables start behind the marker and length. Each takes 65 bytes, one for
            // precision and number and 64 for 8-bit values, and one segment may hold several.
            for (qsizetype t = 4; t + 65 <= segment.size(); t += 65)
                o.q[uint8_t(segment[t]) & 1] = segment.mid(t + 1, 64);
        } else if (marker == 0xC4) {
            o.tables += segment;
            // A Huffman table is one byte for class and number, 16 counts of codes by length, and
            // as many values as the counts add up to. The sum has to be known before the next
            // table in the segment can be found.
            for (qsizetype t = 4; t + 17 <= segment.size();) {
                const auto id = uint8_t(segment[t]);
                int values = 0;
                for (int k = 0; k < 16; ++k)
                    values += uint8_t(segment[t + 1 + k]);
                (id >> 4 ? o.ac : o.dc)[id & 1] = segment.mid(t + 1, 16 + values);
                t += 17 + values;
            }
        } else if (marker == 0xC0) {
            o.frame = segment;
        } else if (marker == 0xDA) {
            o.scan = segment;
            // Everything behind the scan header is entropy-coded data, less the two bytes of the
            // EOI marker at the end. It has no segment lengths, so the walk must stop here.
            o.data = jpeg.mid(i + 2 + length, jpeg.size() - (i + 2 + length) - 2);
            break;
        }
        i += 2 + length;
    }
    return o;
}

// libtiff's decode of a file (tiff2rgba), 8-bit RGBA.
std::vector<uint8_t> LibtiffRGBA(const QByteArray& file) {
    // The directory and both files vanish when the function returns, so the result is read into
    // memory before that.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("page.tif"));
    const QString out = dir.filePath(QStringLiteral("rgba.tif"));
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    EXPECT_TRUE(test::RunTool(QStringLiteral("tiff2rgba"), {in, out}));
    return test::ImageMagickRGBA(out);
}

// Our decode of a page, read whole and without an error.
std::vector<uint8_t> DecodeWhole(const QByteArray& file, int32_t width, int32_t height) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    const TRead r = Read(file, bitmap, params);
    EXPECT_EQ(r.failure, tfNone);
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    // An empty bitmap gives an empty vector, which callers test before indexing pixels.
    return bitmap.IsEmpty() ? std::vector<uint8_t>() : test::ToRGBA(bitmap);
}

// The page's own pixel (x, y) is near the picture's: JPEG loses a little, never a block.
void ExpectNearPicture(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y) {
    // Draws the single pixel at this position with the same function as the whole picture, so the
    // expected colour needs no second formula. The scanline is blue first and the result red
    // first, hence the crossed indexes.
    TIEBitmap one;
    FillOldJpegPicture(one, 1, 1, x, y);
    const uint8_t* want = one.Scanline(0);
    const uint8_t* got = rgba.data() + 4 * (int64_t(y) * width + x);
    EXPECT_NEAR(got[0], want[2], 24) << x << "," << y;
    EXPECT_NEAR(got[1], want[1], 24) << x << "," << y;
    EXPECT_NEAR(got[2], want[0], 24) << x << "," << y;
}

std::vector<TTiffTag> OldJpegPage(uint32_t width, uint32_t height, const QByteArray& frame) {
    // In a SOF0 segment the marker, length, precision, height, width and component count take
    // bytes 0 to 9, then come the first component's number at 10 and its factors at 11: horizontal
    // in the upper half, vertical in the lower. YCbCrSubSampling must repeat them, so 0x22 becomes
    // {2, 2}.
    const auto sampling = uint8_t(frame[11]); // the luma component's factors
    // The common tags of an old-style JPEG page, compression 6 in YCbCr. The strip or tile tags
    // are left to the caller, who then has to sort the list, because 530 is higher than the tags
    // still to come.
    return {{256, 4, {width}},
            {257, 4, {height}},
            {258, 3, {8, 8, 8}},
            {259, 3, {6}},
            {262, 3, {6}},
            {277, 3, {3}},
            {530, 3, {uint64_t(sampling >> 4), uint64_t(sampling & 15)}}};
}

// The table tags pointing at the bodies placed in data: Y takes tables 0, Cb and Cr tables 1.
void AddTableTags(std::vector<TTiffTag>& tags, QByteArray& data, const TJpegPieces& p) {
    // One list of offsets for each kind of table: quantization, DC and AC.
    std::vector<uint64_t> at[3];
    const QByteArray* kinds[3] = {p.q, p.dc, p.ac};
    for (int k = 0; k < 3; ++k)
        for (int t = 0; t < 2; ++t) {
            // Taken before the body is appended. The bodies go behind whatever data already holds,
            // so the strips must be in place before this call if their offsets count from 8.
            const uint64_t offset = 8 + uint64_t(data.size());
            data += kinds[k][t];
            at[k].push_back(offset);
            // Each tag needs three offsets, one per component. The second table is stored once and
            // listed twice, for Cb and Cr.
            if (t == 1)
                at[k].push_back(offset);
        }
    tags.push_back({519, 4, at[0]});
    tags.push_back({520, 4, at[1]});
    tags.push_back({521, 4, at[2]});
}

TEST(TiffReader, OldStyleJpegPagesDecodeAsLibtiffDoes) {
    // The test compares with an independent decoder and fails when that is missing; a silent skip
    // would hide that nothing was compared.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("tiff2rgba")).isEmpty())
        << "tiff2rgba (libtiff-tools) is missing (witness)";
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is missing (witness)";
    const TJpegPieces top = JpegPiecesOf(32, 16, 0, 0);
    const TJpegPieces bottom = JpegPiecesOf(32, 16, 0, 16);
    ASSERT_FALSE(top.data.isEmpty());
    // The file carries the tables of the top block alone, so the bottom block can be decoded only
    // if its tables are identical.
    ASSERT_EQ(top.tables, bottom.tables) << "the blocks must share their tables";
    const auto nearPicture = [](const std::vector<uint8_t>& ours, int32_t width, int32_t height) {
        // One point in each quarter and one more, in the lower left; points outside a smaller page
        // are left out. Comparing with the drawn picture guards against a mistake that both
        // decoders might share.
        for (const auto& [x, y] : {std::pair{2, 2}, {29, 3}, {4, 28}, {28, 28}, {12, 19}})
            if (x < width && y < height)
                ExpectNearPicture(ours, width, x, y);
    };
    const auto check = [&](const char* name, const QByteArray& file, int32_t width,
                           int32_t height) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> ours = DecodeWhole(file, width, height);
        // DecodeWhole has given no pixels to index.
        if (ours.empty())
            return;
        EXPECT_EQ(test::CompareRGBA(ours, LibtiffRGBA(file), {1, 0}), std::string());
        nearPicture(ours, width, height);
    };

    {
        // Strips of bare entropy-coded data, the tables in the table tags.
        QByteArray data = top.data;
        // The second strip starts right behind the first, whose length has to be taken before
        // anything is appended.
        const uint32_t second = 8 + uint32_t(data.size());
        data += bottom.data;
        std::vector<TTiffTag> tags = OldJpegPage(32, 32, top.frame);
        tags.push_back({273, 4, {8, second}});
        tags.push_back({278, 3, {16}});
        tags.push_back({279, 4, {uint64_t(top.data.size()), uint64_t(bottom.data.size())}});
        AddTableTags(tags, data, top);
        // TIFF wants the entries in ascending order, and the list was put together from tags
        // higher and lower than each other.
        std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        check("strips with table tags", MakeTiff(true, data, {tags}), 32, 32);
    }
    {
        // An interchange header without a scan; the first strip opens with the scan header, the
        // second goes without.
        QByteArray data = top.scan + top.data;
        const uint32_t second = 8 + uint32_t(data.size());
        data += bottom.data;
        const uint32_t header = 8 + uint32_t(data.size());
        // A copy is changed, since top.frame describes one strip of 16 rows while the interchange
        // header has to describe the whole page of 32. The height is big-endian in bytes 5 and 6.
        QByteArray frame = top.frame;
        frame[5] = 0; // the whole page's height, 32
        frame[6] = 32;
        data += QByteArray("\xFF\xD8", 2) + top.tables + frame;
        std::vector<TTiffTag> tags = OldJpegPage(32, 32, top.frame);
        tags.push_back({273, 4, {8, second}});
        tags.push_back({278, 3, {16}});
        tags.push_back(
            {279, 4, {uint64_t(top.scan.size() + top.data.size()), uint64_t(bottom.data.size())}});
        tags.push_back({513, 4, {header}});
        // The length covers the SOI marker, two bytes, and then the tables and the frame.
        tags.push_back({514, 4, {uint64_t(2 + top.tables.size() + frame.size())}});
        std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        check("interchange header", MakeTiff(false, data, {tags}), 32, 32);
    }
    {
        // A whole JPEG stream at JPEGInterchangeFormat.
        QByteArray whole;
        // Here the strip and the interchange tag both point at offset 8, to one complete stream
        // with headers, scan and EOI.
        JpegPiecesOf(32, 32, 0, 0, &whole);
        std::vector<TTiffTag> tags = OldJpegPage(32, 32, top.frame);
        tags.push_back({273, 4, {8}});
        tags.push_back({278, 3, {32}});
        tags.push_back({279, 4, {uint64_t(whole.size())}});
        tags.push_back({513, 4, {8}});
        tags.push_back({514, 4, {uint64_t(whole.size())}});
        std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        check("whole stream", MakeTiff(true, whole, {tags}), 32, 32);
    }
    {
        // Tiles of 16 x 16 over a page of 30 x 30: the edge tiles are cut. libtiff misplaces
        // the rows of pages of several such tiles, so each tile is compared with its decode of
        // a page of that tile alone.
        SCOPED_TRACE("tiles");
        // Builds a page from bare tile data and the tables of the first tile, for the full page of
        // four tiles as well as for a page of one.
        const auto tiledPage = [](const std::vector<TJpegPieces>& tiles, uint32_t side) {
            QByteArray data;
            std::vector<uint64_t> offsets, counts;
            for (const TJpegPieces& t : tiles) {
                offsets.push_back(8 + uint64_t(data.size()));
                counts.push_back(uint64_t(t.data.size()));
                data += t.data;
            }
            std::vector<TTiffTag> tags = OldJpegPage(side, side, tiles[0].frame);
            tags.push_back({322, 3, {16}});
            tags.push_back({323, 3, {16}});
            tags.push_back({324, 4, offsets});
            tags.push_back({325, 4, counts});
            AddTableTags(tags, data, tiles[0]);
            std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
            return MakeTiff(true, data, {tags});
        };
        // Tiles are listed row by row from the top left, the order in which TIFF numbers them.
        std::vector<TJpegPieces> tiles;
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 2; ++tx)
                tiles.push_back(JpegPiecesOf(16, 16, tx * 16, ty * 16));
        // Of the right and lower tiles, 14 of the 16 columns or rows belong to the page, so the
        // decoder must cut them without disturbing the tiles beside them.
        const std::vector<uint8_t> ours = DecodeWhole(tiledPage(tiles, 30), 30, 30);
        ASSERT_EQ(ours.size(), size_t(30 * 30 * 4));
        nearPicture(ours, 30, 30);
        for (size_t i = 0; i < tiles.size(); ++i) {
            SCOPED_TRACE("tile " + std::to_string(i));
            const std::vector<uint8_t> alone = LibtiffRGBA(tiledPage({tiles[i]}, 16));
            ASSERT_EQ(alone.size(), size_t(16 * 16 * 4));
            const int x0 = int(i % 2) * 16, y0 = int(i / 2) * 16;
            int worst = 0;
            // The loops stop at the page's edge: the lone tile has all 16 rows and columns, but
            // the page ends at 30.
            for (int y = 0; y < 16 && y0 + y < 30; ++y)
                for (int x = 0; x < 16 && x0 + x < 30; ++x)
                    for (int k = 0; k < 4; ++k)
                        worst = std::max(
                            worst, std::abs(int(ours[size_t(((y0 + y) * 30 + x0 + x) * 4 + k)]) -
                                            int(alone[size_t((y * 16 + x) * 4 + k)])));
            // The two decoders may differ by one level through rounding; a larger difference means
            // that a block is wrong or misplaced.
            EXPECT_LE(worst, 1);
        }
    }
}

TEST(TiffReader, OldStyleJpegPagesWithoutUsableDataFailCleanly) {
    const TJpegPieces top = JpegPiecesOf(32, 16, 0, 0);
    // The base page has valid size, strip and sampling tags but no JPEG tables, so each case lacks
    // something that the scan cannot be decoded without.
    std::vector<TTiffTag> base = OldJpegPage(32, 16, top.frame);
    base.push_back({273, 4, {8}});
    base.push_back({278, 3, {16}});
    base.push_back({279, 4, {uint64_t(top.data.size())}});
    struct TCase {
        const char* name;
        std::vector<TTiffTag> extra;
        QByteArray data;
    };
    // Process 14 is the lossless one. The offsets of 90000 lie beyond the small file. In the
    // garbage case the interchange tag and the strip both point at bytes of 0x5A. With empty data
    // the strip tag keeps its count and offset 8, where the directory itself then begins.
    const TCase cases[] = {
        {"no tables anywhere", {}, top.data},
        {"a lossless process", {{512, 3, {14}}}, top.data},
        {"tables beyond the file",
         {{519, 4, {90000, 90000, 90000}},
          {520, 4, {90000, 90000, 90000}},
          {521, 4, {90000, 90000, 90000}}},
         top.data},
        {"an interchange header of garbage", {{513, 4, {8}}}, QByteArray(64, '\x5A')},
        {"an empty strip", {}, QByteArray()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TTiffTag> tags = base;
        tags.insert(tags.end(), c.extra.begin(), c.extra.end());
        std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        TIEBitmap bitmap;
        TIOParamsVals params;
        const TRead r = Read(MakeTiff(true, c.data, {tags}), bitmap, params);
        // Which code is returned is left open; a bad page must just not pass as read, whether by
        // its failure or by the abort flag.
        EXPECT_TRUE(r.failure != tfNone || r.aborted) << "reported as read";
    }
}

} // namespace
} // namespace orbipix
