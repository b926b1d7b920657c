/*
 * Checks where an image's pixels are kept and that they survive there: in one memory block,
 * several segments, a temporary file, the caller's memory or a QImage. Program-wide settings steer
 * the next allocation, so a test sets them before creating the image, and ContainerTest resets
 * them afterwards. The storage round trip writes a computed byte pattern through row pointers,
 * moves or copies the image, and recomputes the pattern to compare. Further tests pin down size
 * limits, the recycling of freed blocks, and the ownership of palette and alpha channel.
 */
#include <cstring>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "imaging/container/iehelpers.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

const TIEPixelFormat kAllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48};

// Puts the program-wide allocation settings back after each test.
class ContainerTest : public ::testing::Test {
protected:
    // Runs after a fatal assertion too, so a failing test cannot leave its limits behind for the
    // next one.
    void TearDown() override {
        IEMemoryThreshold = -1;
        IEFileFallback = true;
        IEAllowSegments = true;
        IEAllocationTestHooks = TIEAllocationTestHooks{};
    }
};

enum class Storage { Block, Segments, File };

std::string StorageName(Storage s) {
    return s == Storage::Block ? "block" : s == Storage::Segments ? "segments" : "file";
}

// Sets the program-wide values so that the next image of `bytes` bytes lands in `storage`.
void SteerTo(Storage storage, int64_t bytes) {
    // Earlier steering is cleared first, or an old limit would still apply. For 3248 bytes the
    // limit becomes 1624: as the memory threshold it sends the image to the file, as the largest
    // block size it forces segments.
    IEMemoryThreshold = -1;
    IEAllocationTestHooks = TIEAllocationTestHooks{};
    if (storage == Storage::File)
        IEMemoryThreshold = bytes / 2;
    if (storage == Storage::Segments)
        IEAllocationTestHooks.maxBlockSize = bytes / 2;
}

// Deterministic content of row y of an image (every byte of the pixels, none of the padding).
uint8_t PatternByte(int32_t x, int32_t y, int salt) {
    // Byte 2 of row 3 with salt 4 is 14 + 39 + 124 + 6 = 183. Row, column and salt all contribute,
    // so shifted rows or a mixed-up alpha channel show up.
    return uint8_t((x * 7 + y * 13 + salt * 31 + (x * y) % 11) & 0xFF);
}

int64_t PixelBytes(TIEBitmap& b) {
    return (int64_t(b.Width()) * b.BitCount() + 7) / 8;
}

void WritePattern(TIEBitmap& b, int salt) {
    for (int32_t y = 0; y < b.Height(); ++y) {
        // The pointer is fetched anew for each row because a file-backed image releases one row
        // when the next is asked for.
        uint8_t* row = b.Scanline(y);
        for (int64_t x = 0; x < PixelBytes(b); ++x)
            row[x] = PatternByte(int32_t(x), y, salt);
    }
    for (int32_t i = 0; i < b.GetPaletteLength(); ++i)
        b.SetPaletteColor(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
}

// Compares the pixel bytes only (the padding of a 1-bit row may hold anything).
::testing::AssertionResult SameContent(TIEBitmap& b, int salt) {
    const int64_t bits = int64_t(b.Width()) * b.BitCount();
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.Scanline(y);
        for (int64_t x = 0; x < bits / 8; ++x)
            if (row[x] != PatternByte(int32_t(x), y, salt))
                return ::testing::AssertionFailure() << "byte " << x << " of row " << y;
        if (bits % 8 != 0) {
            // With 37 one-bit pixels 5 bits are left: 0xFF00 >> 5 is 0x7F8, whose low byte 0xF8
            // selects the five high bits, where the last pixels lie.
            const uint8_t mask = uint8_t(0xFF00 >> (bits % 8));
            if ((row[bits / 8] & mask) != (PatternByte(int32_t(bits / 8), y, salt) & mask))
                return ::testing::AssertionFailure() << "last bits of row " << y;
        }
    }
    for (int32_t i = 0; i < b.GetPaletteLength(); ++i)
        if (!(b.GetPaletteColor(i) == TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)}))
            return ::testing::AssertionFailure() << "palette entry " << i;
    return ::testing::AssertionSuccess();
}

TEST(IERowLength, PadsRowsToTheAlignment) {
    // Rows are rounded up to 32 bits unless another alignment is given: 33 bits become 64, or 8
    // bytes, and 3 x 24 = 72 bits become 96, or 12 bytes.
    EXPECT_EQ(IERowLength(1, 1), 4);
    EXPECT_EQ(IERowLength(33, 1), 8);
    EXPECT_EQ(IERowLength(3, 24), 12);
    EXPECT_EQ(IERowLength(3, 1, 8), 1);
    EXPECT_EQ(IERowLength(2147483647, 48), 12884901884); // no 32-bit overflow

    TIEBitmap bw(1, 1, ie1g);
    EXPECT_EQ(bw.RowLen(), 4);
    TIEBitmap rgb(3, 1, ie24RGB);
    EXPECT_EQ(rgb.RowLen(), 12);
}

TEST(GreyWeights, ConvertPrimariesAsThePlatformDoes) {
    EXPECT_EQ(RGBTripleToGray(MakeRGBTriple(255, 0, 0)), 76);
    EXPECT_EQ(RGBTripleToGray(MakeRGBTriple(0, 255, 0)), 150);
    EXPECT_EQ(RGBTripleToGray(MakeRGBTriple(0, 0, 255)), 28);
    // The three primaries above add up to 254, so white cannot be the sum of channels converted
    // separately; fractions may only be dropped after adding.
    EXPECT_EQ(RGBTripleToGray(MakeRGBTriple(255, 255, 255)), 255);
}

// The same patterned content reads back byte-identical from every storage and through every
// move between storages, palette and alpha channel included.
TEST_F(ContainerTest, EveryFormatKeepsItsContentInEveryStorage) {
    constexpr int32_t kWidth = 37, kHeight = 29;
    for (Storage storage : {Storage::Block, Storage::Segments, Storage::File}) {
        for (TIEPixelFormat format : kAllFormats) {
            SCOPED_TRACE(StorageName(storage) + " format " + std::to_string(format));
            const int64_t bytes = IERowLength(kWidth, IEBitsPerPixel(format)) * kHeight;
            SteerTo(storage, bytes);
            TIEBitmap image(kWidth, kHeight, format);
            ASSERT_FALSE(image.IsEmpty());
            EXPECT_EQ(image.Location(), storage == Storage::File ? ieFile : ieMemory);
            EXPECT_EQ(image.SegmentCount() > 0, storage == Storage::Segments);
            EXPECT_TRUE(image.IsAllZero()) << "fresh pixels are zero";
            WritePattern(image, format);
            TIEBitmap* alpha = image.GetAlphaChannel();
            WritePattern(*alpha, 99);
            EXPECT_TRUE(SameContent(image, format));
            EXPECT_TRUE(SameContent(*image.GetAlphaChannel(), 99));

            // Into the other kind of storage, and copied whole.
            const TIELocation other = storage == Storage::File ? ieMemory : ieFile;
            IEAllocationTestHooks = TIEAllocationTestHooks{};
            image.SetMemoryThreshold(other == ieFile ? bytes / 2 : bytes * 2);
            image.SetLocation(other);
            EXPECT_EQ(image.Location(), other);
            EXPECT_TRUE(SameContent(image, format));
            EXPECT_TRUE(SameContent(*image.GetAlphaChannel(), 99));

            SteerTo(storage, bytes);
            TIEBitmap copy;
            copy.Assign(&image);
            EXPECT_EQ(copy.PixelFormat(), format);
            EXPECT_TRUE(SameContent(copy, format));
            // GetAlphaChannel creates a missing channel, so its presence must be checked before it
            // is called.
            ASSERT_TRUE(copy.HasAlphaChannel());
            EXPECT_TRUE(SameContent(*copy.GetAlphaChannel(), 99));
        }
    }
}

TEST_F(ContainerTest, SingleBlockRowsRunBottomUpAndSegmentRowsTopDown) {
    TIEBitmap block(10, 8, ie24RGB);
    ASSERT_EQ(block.SegmentCount(), 0);
    for (int32_t y = 1; y < 8; ++y)
        EXPECT_LT(block.Scanline(y), block.Scanline(0));
    // Row 0 has the highest address, so stepping down one row subtracts RowLen; row 7 is the start
    // of the block and therefore carries the alignment.
    EXPECT_EQ(block.Scanline(0) - block.Scanline(1), block.RowLen());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Scanline(7)) % 64, 0u) << "64-byte aligned";

    IEAllocationTestHooks.maxBlockSize = 100;
    TIEBitmap segmented(10, 8, ie24RGB);
    // Three rows of 32 bytes would fit into 100, yet a segment holds 2, so 8 rows need 4 segments.
    // The address step tested below is between rows 0 and 1, which share a segment.
    ASSERT_EQ(segmented.SegmentCount(), 4);
    EXPECT_EQ(segmented.SegmentRows(), 2);
    EXPECT_EQ(segmented.Scanline(1) - segmented.Scanline(0), segmented.RowLen());
}

TEST_F(ContainerTest, RecycledPixelMemoryComesBackZeroed) {
    IEReleaseCachedPixelMemory();
    const uint8_t* first = nullptr;
    {
        TIEBitmap image(1500, 1000, ie24RGB); // 4.5 MB: a recycled block
        image.Fill(0xFFFFFF);
        // In a bottom-up block the last row is its start, so this address identifies the block. It
        // is later only compared, not read, as the image is gone by then.
        first = image.Scanline(999);
    }
    TIEBitmap again(1500, 1000, ie24RGB);
    EXPECT_EQ(again.Scanline(999), first) << "the freed block was used again";
    EXPECT_TRUE(again.IsAllZero());
    void* raw = IEGlobalAllocZero(3 << 20);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(raw)[(3 << 20) - 1], 0);
    IEGlobalFree(raw);
    EXPECT_EQ(raw, nullptr);
    void* tagged = IETaggedAlloc(100);
    ASSERT_NE(tagged, nullptr);
    // The tag sits in the byte before the returned address, so the pointer is not the start of the
    // allocation and has to go to IETaggedFree.
    EXPECT_EQ(static_cast<uint8_t*>(tagged)[-1], 0) << "tag: from the heap";
    IETaggedFree(tagged);
    EXPECT_EQ(tagged, nullptr);
    IEReleaseCachedPixelMemory();
}

// An image whose caller writes every pixel may skip the fill (AllocKind 0); AllocateZero still
// means zero, and the kind is the image's own choice, not carried into a plain allocation.
TEST_F(ContainerTest, UndefinedContentIsOnlyForTheImageThatAskedForIt) {
    IEReleaseCachedPixelMemory();
    for (const bool zero : {false, true}) {
        SCOPED_TRACE(zero);
        {
            TIEBitmap image(1500, 1000, ie24RGB);
            image.Fill(0xFFFFFF);
        }
        {
            TIEBitmap again;
            again.AllocKind = 0;
            ASSERT_TRUE(zero ? again.AllocateZero(1500, 1000, ie24RGB)
                             : again.Allocate(1500, 1000, ie24RGB));
            // The recycled block comes as it was left, unless zero was asked for.
            EXPECT_EQ(again.IsAllZero(), zero);
            // Makes the block dirty again: after the zeroed round it would otherwise reach plain
            // already zero, and the last check would prove nothing.
            again.Fill(0xFFFFFF);
        }
        // The same block once more, for an image that did not ask.
        TIEBitmap plain(1500, 1000, ie24RGB);
        EXPECT_TRUE(plain.IsAllZero());
    }
    IEReleaseCachedPixelMemory();
}

TEST_F(ContainerTest, ImageOfExactlyTheThresholdStaysWhereItWas) {
    const int64_t bytes = IERowLength(10, 24) * 10;
    // Ten rows of 32 bytes give 320. A threshold equal to the size already sends a fresh image to
    // the file; 321 keeps it in memory.
    IEMemoryThreshold = bytes;
    TIEBitmap fresh(10, 10, ie24RGB);
    EXPECT_EQ(fresh.Location(), ieFile) << "a fresh image starts in the file";
    IEMemoryThreshold = bytes + 1;
    TIEBitmap below(10, 10, ie24RGB);
    EXPECT_EQ(below.Location(), ieMemory);
    below.SetMemoryThreshold(bytes);
    // Changing to 8 bits and back forces real allocations, since the same geometry would keep the
    // pixels. At exactly 320 bytes the image stays in memory, where a fresh one would start in the
    // file.
    below.Allocate(10, 10, ie8g); // smaller: stays in memory
    below.Allocate(10, 10, ie24RGB);
    EXPECT_EQ(below.Location(), ieMemory);
}

TEST_F(ContainerTest, FileRowsAreWrittenBackOnlyWithWriteAccess) {
    IEMemoryThreshold = 0;
    TIEBitmap image(4, 3, ie8g);
    ASSERT_EQ(image.Location(), ieFile);
    image.Scanline(0)[0] = 42;
    image.Scanline(1); // releases row 0, writing it to the file
    EXPECT_EQ(image.Scanline(0)[0], 42);

    image.Access = iedRead;
    // The row can be written while mapped, but without iedWrite the next Scanline drops the
    // change, and the file still holds 0.
    image.Scanline(2)[1] = 7;
    image.Scanline(0);
    EXPECT_EQ(image.Scanline(2)[1], 0) << "a read-only mapping is discarded";

    // Rows held at once stay valid together.
    image.Access = iedRead | iedWrite;
    // MapRow keeps earlier rows mapped, where Scanline lets the previous one go, so a and b can be
    // written together. UnmapAllRows then ends both pointers and writes the rows back.
    uint8_t* a = image.MapRow(0);
    uint8_t* b = image.MapRow(1);
    a[3] = 1;
    b[3] = 2;
    image.UnmapAllRows();
    EXPECT_EQ(image.Scanline(0)[3], 1);
    EXPECT_EQ(image.Scanline(1)[3], 2);
}

TEST_F(ContainerTest, AllocationFallsBackFromBlockToSegmentsToFile) {
    IEAllocationTestHooks.maxBlockSize = 0; // no memory at all
    TIEBitmap image(100, 100, ie24RGB);
    EXPECT_EQ(image.Location(), ieFile);
    EXPECT_FALSE(image.IsEmpty());

    // With memory refused and the file ruled out, nothing is left. The constructor does not throw
    // here, so callers have to check IsEmpty.
    IEFileFallback = false;
    TIEBitmap refused(100, 100, ie24RGB);
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(refused.Width(), 0);
}

struct ImpossibleSize {
    const char* name;
    int32_t width;
    int32_t height;
    TIEPixelFormat format;
};

TEST_F(ContainerTest, ImpossibleSizesFailCleanlyWithAnEmptyImage) {
    // One row of 2147483647 x 24 bits is about 6.4 GB, and 2^30 rows of 2^27 bytes make 2^57. The
    // square of 2147483647 would wrap to 1 in 32 bits and look like a tiny image, so sizes need
    // wider arithmetic.
    const ImpossibleSize cases[] = {
        {"negative width", -1, 10, ie24RGB},
        {"negative height", 10, -5, ie8g},
        {"zero height", 10, 0, ie8g},
        {"no format", 10, 10, ieNull},
        {"row longer than 2 GB", 2147483647, 2, ie24RGB},
        {"rows times height beyond any disk", 1 << 30, 1 << 30, ie1g},
        {"int32 product overflow", 2147483647, 2147483647, ie8g},
    };
    for (const ImpossibleSize& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap image;
        EXPECT_FALSE(image.Allocate(c.width, c.height, c.format));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(image.Width(), 0);
        EXPECT_EQ(image.Height(), 0);
        EXPECT_EQ(image.Scanline(0), nullptr);
        EXPECT_EQ(image.GetPaletteLength(), 0);
        EXPECT_TRUE(image.Allocate(2, 2, ie8g)) << "the image is still usable";
    }
}

TEST_F(ContainerTest, AllocateKeepsPixelsOfTheSameGeometryUntilAssigned) {
    TIEBitmap image(5, 5, ie8g);
    image.SetPixel8(1, 1, 9);
    image.GetAlphaChannel()->SetPixel8(0, 0, 3);
    EXPECT_TRUE(image.Allocate(5, 5, ie8g));
    EXPECT_EQ(image.GetPixel8(1, 1), 9);
    EXPECT_TRUE(image.HasAlphaChannel());
    EXPECT_TRUE(image.Allocate(6, 5, ie8g));
    EXPECT_FALSE(image.HasAlphaChannel()) << "a new geometry discards the alpha channel";

    TIEBitmap source(6, 5, ie8g);
    source.SetPixel8(2, 2, 77);
    image.Assign(&source);
    EXPECT_EQ(image.GetPixel8(2, 2), 77);
    image.SetPixel8(2, 2, 1);
    // Assign ends the reuse seen above: the 1 just written is lost and zeroes come back, although
    // neither size nor format changed.
    EXPECT_TRUE(image.Allocate(6, 5, ie8g));
    EXPECT_EQ(image.GetPixel8(2, 2), 0) << "after Assign the same geometry reallocates";
}

TEST_F(ContainerTest, PaletteStartsZeroedAndCopiesWithTheImage) {
    TIEBitmap image(3, 3, ie8p);
    ASSERT_EQ(image.GetPaletteLength(), 256);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(image.GetPaletteColor(i), TRGB{});
    image.SetPaletteColor(5, TRGB{1, 2, 3});
    image.SetPaletteColor(256, TRGB{9, 9, 9}); // outside: ignored
    EXPECT_EQ(image.GetPaletteColor(256), TRGB{});

    TIEBitmap other(1, 1, ie8g);
    image.CopyPaletteTo(&other);
    EXPECT_EQ(other.GetPaletteLength(), 256);
    EXPECT_EQ(other.GetPaletteColor(5), (TRGB{1, 2, 3}));
}

TEST_F(ContainerTest, AlphaChannelBelongsToItsImage) {
    TIEBitmap image(4, 4, ie24RGB);
    EXPECT_FALSE(image.HasAlphaChannel());
    // Even this getter creates the channel, so code that only wants to know whether there is one
    // must ask HasAlphaChannel first.
    EXPECT_EQ(image.GetAlpha(1, 1), 255) << "reading creates an opaque channel";
    TIEBitmap* alpha = image.GetAlphaChannel();
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->IsAlpha());
    EXPECT_TRUE(alpha->Full());
    EXPECT_EQ(alpha->GetAlphaChannel(), nullptr) << "an alpha channel has none";
    EXPECT_EQ(alpha->PixelFormat(), ie8g);
    image.SetFull(true);
    image.SetAlpha(0, 0, 254);
    EXPECT_FALSE(alpha->Full());
    EXPECT_FALSE(image.Full());
    alpha->Fill(255);
    EXPECT_TRUE(alpha->Full());
    image.RemoveAlphaChannel();
    EXPECT_FALSE(image.HasAlphaChannel());
}

TEST_F(ContainerTest, WrappedMemoryIsUsedInPlaceAndNotFreed) {
    std::vector<uint8_t> pixels(8 * 2, 0);
    // A row is 6 bytes padded to 8, so offset 8 begins row 0. Row 1 begins at 0, and its pixel 1
    // has red at 3 + 2 = 5, the byte checked at the end.
    pixels[8] = 5; // first byte of the top row (rows are stored bottom-up)
    {
        TIEBitmap image;
        image.WrapMemory(pixels.data(), 2, 2, ie24RGB, true);
        EXPECT_TRUE(image.MemoryNotOwned());
        EXPECT_EQ(image.GetPixelRGB(0, 0).b, 5);
        image.GetPixel24Address(1, 1)->r = 200;
    }
    EXPECT_EQ(pixels[5], 200);
}

TEST_F(ContainerTest, QImageStorageGeometryFollowsTheQImage) {
    TIEBitmap image(7, 5, ie24RGB);
    QImage* vcl = image.GetVclBitmap();
    ASSERT_NE(vcl, nullptr);
    // Another user of the QImage crops it and changes its format.
    *vcl = vcl->copy(0, 0, 3, 2).convertToFormat(QImage::Format_RGB32);
    // The queries run before any pixel access and must already describe the cropped QImage as
    // 24-bit. RowLen alone would not tell the formats apart, as three RGB32 pixels take 12 bytes
    // as well.
    const TIEBitmap& view = image;
    EXPECT_EQ(view.Width(), 3);
    EXPECT_EQ(view.Height(), 2);
    EXPECT_EQ(view.PixelFormat(), ie24RGB);
    EXPECT_EQ(view.BitCount(), 24);
    EXPECT_EQ(view.RowLen(), 12);
    // Pixel access brings the storage in line: 24-bit rows of the new size.
    image.Scanline(1)[8] = 77;
    EXPECT_EQ(vcl->format(), QImage::Format_BGR888);
    EXPECT_EQ(int(vcl->bytesPerLine()), view.RowLen());
    EXPECT_EQ(vcl->constScanLine(1)[8], 77);
}

TEST_F(ContainerTest, QImageStorageHoldsTheFormatsItCan) {
    TIEBitmap image(7, 5, ie24RGB);
    WritePattern(image, 4);
    QImage* vcl = image.GetVclBitmap();
    ASSERT_NE(vcl, nullptr);
    EXPECT_EQ(image.Location(), ieTBitmap);
    EXPECT_EQ(vcl->format(), QImage::Format_BGR888);
    EXPECT_TRUE(SameContent(image, 4));
    image.SetLocation(ieMemory);
    EXPECT_TRUE(SameContent(image, 4));

    TIEBitmap grey16(3, 3, ie16g);
    grey16.SetLocation(ieTBitmap);
    // Moving to a QImage can change the image itself: 16-bit grey is narrowed to 8 bits, and a
    // float image ends up empty, its pixels gone.
    EXPECT_EQ(grey16.PixelFormat(), ie8g);

    TIEBitmap floats(3, 3, ie32f);
    floats.SetLocation(ieTBitmap);
    EXPECT_TRUE(floats.IsEmpty()) << "float pixels have no QImage form";
}

} // namespace
} // namespace orbipix
