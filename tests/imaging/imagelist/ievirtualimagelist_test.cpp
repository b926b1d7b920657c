// The virtual image list: pictures come back as stored (rows, format, alpha), areas are reused,
// the store grows in one step for a large picture, only the latest pictures stay in memory, and
// lent bitmaps are counted and written back.
#include <gtest/gtest.h>

#include "imaging/imagelist/ievirtualimagelist.h"

namespace orbipix {
namespace {

std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, TIEPixelFormat format, int32_t seed,
                                   bool alpha = false) {
    auto b = std::make_unique<TIEBitmap>(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = b->Scanline(y);
        for (int32_t i = 0; i < b->RowLen(); ++i)
            row[i] = uint8_t(y * 7 + i * 3 + seed);
    }
    if (alpha) {
        TIEBitmap* a = b->AlphaChannel();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                a->Scanline(y)[x] = uint8_t(x * 11 + y);
        a->SetFull(false);
    }
    return b;
}

void ExpectSame(TIEBitmap& a, TIEBitmap& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    const int32_t bytes = int32_t(IERowLength(a.Width(), a.BitCount(), 8));
    for (int32_t y = 0; y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.Scanline(y), b.Scanline(y), size_t(bytes))) << "row " << y;
    ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
    for (int32_t y = 0; a.HasAlphaChannel() && y < a.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.AlphaChannel()->Scanline(y), b.AlphaChannel()->Scanline(y),
                                 size_t(a.Width())));
}

TEST(VirtualImageList, AreaSizes) {
    struct Case {
        int32_t w, h, bits;
        bool alpha;
        int64_t size;
    } cases[] = {
        {100, 100, 24, false, 30000}, {100, 100, 24, true, 30000 + 10000 + 1},
        {3, 2, 24, false, 2 * 12},  // 9 bytes padded to 12
        {10, 3, 1, false, 3 * 4},   // 2 bytes padded to 4
        {5, 1, 8, true, 8 + 8 + 1}, // 5 padded to 8, twice
    };
    for (const Case& c : cases)
        EXPECT_EQ(TIEVirtualImageList::AreaSize(c.w, c.h, c.bits, c.alpha), c.size)
            << c.w << "x" << c.h << "x" << c.bits;
}

TEST(VirtualImageList, PicturesComeBackAsStoredOnFileAndInMemory) {
    for (bool onFile : {true, false}) {
        TIEVirtualImageList list(QStringLiteral("ILIST"), onFile);
        std::vector<std::unique_ptr<TIEBitmap>> pictures;
        pictures.push_back(Pattern(37, 23, ie24RGB, 1));
        pictures.push_back(Pattern(19, 41, ie24RGB, 2, true));
        pictures.push_back(Pattern(33, 7, ie1g, 3));
        pictures.push_back(Pattern(9, 13, ie8g, 4));
        pictures.push_back(Pattern(5, 6, ieRGB48, 5));
        std::vector<TIEVirtualImageList::PImage> images;
        // More pictures than stay in memory, so most come back from the store.
        for (int round = 0; round < 4; ++round)
            for (auto& p : pictures)
                images.push_back(list.AddBitmap(p.get()));
        for (size_t i = 0; i < images.size(); ++i) {
            ASSERT_NE(images[i], nullptr);
            TIEBitmap back;
            ASSERT_TRUE(list.LoadToBitmap(images[i], &back));
            ExpectSame(*pictures[i % pictures.size()], back);
        }
    }
}

TEST(VirtualImageList, AnAllOpaqueAlphaComesBackAsNone) {
    TIEVirtualImageList list(QStringLiteral("ILIST"), true);
    auto picture = Pattern(8, 8, ie24RGB, 1);
    picture->AlphaChannel()->Fill(255);
    auto image = list.AddBitmap(picture.get());
    TIEBitmap back;
    back.AlphaChannel(); // a stale channel on the target goes too
    ASSERT_TRUE(list.LoadToBitmap(image, &back));
    EXPECT_FALSE(back.HasAlphaChannel());
}

TEST(VirtualImageList, FreedAreasAreReusedAndALargePictureGrowsTheStoreInOneStep) {
    TIEVirtualImageList list(QStringLiteral("ILIST"), true);
    auto small = Pattern(100, 100, ie24RGB, 1); // 30000 bytes
    auto a = list.AddBitmap(small.get());
    auto b = list.AddBitmap(small.get());
    EXPECT_EQ(list.ImagePosition(b), 30000);
    list.Delete(a);
    auto smaller = Pattern(50, 50, ie24RGB, 2);
    auto c = list.AddBitmap(smaller.get());
    EXPECT_EQ(list.ImagePosition(c), 0) << "the freed area is reused";
    auto d = list.AddBitmap(small.get());
    EXPECT_EQ(list.ImagePosition(d), 60000) << "too large for the rest of the freed area";
    auto rest = Pattern(40, 40, ie24RGB, 3); // 4800 bytes: fits what c left over
    auto e = list.AddBitmap(rest.get());
    EXPECT_EQ(list.ImagePosition(e), 7600); // 50 x 3 bytes a row pad to 152

    // 600 x 600 x 3 = 1,080,000 bytes, far above the 256 KB growth step.
    auto large = Pattern(600, 600, ie24RGB, 4);
    auto f = list.AddBitmap(large.get());
    ASSERT_NE(f, nullptr);
    EXPECT_GE(list.Growth(), 1080000);
    EXPECT_GE(list.FileSize(), list.NextPosition());
    TIEBitmap back;
    ASSERT_TRUE(list.LoadToBitmap(f, &back));
    ExpectSame(*large, back);
    ASSERT_TRUE(list.LoadToBitmap(c, &back));
    ExpectSame(*smaller, back);
}

TEST(VirtualImageList, OnlyTheLatestPicturesStayInMemory) {
    TIEVirtualImageList list(QStringLiteral("ILIST"), true);
    auto picture = Pattern(10, 10, ie24RGB, 1);
    std::vector<TIEVirtualImageList::PImage> images;
    for (int i = 0; i < 30; ++i)
        images.push_back(list.AddBitmap(picture.get()));
    EXPECT_LE(list.MappedCount(), 11);
    TIEBitmap back;
    for (int i = 0; i < 11; ++i)
        list.LoadToBitmap(images[size_t(i)], &back);
    // Eleven are mapped now; the twelfth unmaps the least recently used first.
    ASSERT_EQ(list.MappedCount(), 11);
    EXPECT_TRUE(list.IsMapped(images[0]));
    list.LoadToBitmap(images[11], &back);
    EXPECT_FALSE(list.IsMapped(images[0]));
    EXPECT_TRUE(list.IsMapped(images[11]));
    EXPECT_LE(list.MappedCount(), 11);
}

TEST(VirtualImageList, LentBitmapsAreCountedAndWrittenBack) {
    TIEVirtualImageList list(QStringLiteral("ILIST"), true);
    auto picture = Pattern(12, 9, ie24RGB, 1);
    auto image = list.AddBitmap(picture.get());
    TIEBitmap* first = list.GetBitmap(image);
    TIEBitmap* second = list.GetBitmap(image);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    first->Row<TRGB>(0)[0] = TRGB{1, 2, 3};
    list.ReleaseBitmap(first, false);
    // Still lent once: the shape reads from the lent bitmap.
    first->Resize(20, 9, 0, 255, 0, 0);
    EXPECT_EQ(list.GetImageWidth(image), 20);
    list.ReleaseBitmap(second, true); // written back with its new shape
    EXPECT_EQ(list.GetImageWidth(image), 20);
    TIEBitmap back;
    ASSERT_TRUE(list.LoadToBitmap(image, &back));
    EXPECT_EQ(back.Width(), 20);
    EXPECT_EQ(back.Row<TRGB>(0)[0], (TRGB{1, 2, 3}));
    // A bitmap the list did not lend is ignored.
    TIEBitmap stranger(4, 4, ie24RGB);
    list.ReleaseBitmap(&stranger, true);
    EXPECT_EQ(list.ImageCount(), 1);
}

TEST(VirtualImageList, DeletingTheLastPictureShrinksTheStore) {
    TIEVirtualImageList list(QStringLiteral("ILIST"), true);
    auto large = Pattern(600, 600, ie24RGB, 1);
    auto image = list.AddBitmap(large.get());
    EXPECT_GT(list.FileSize(), 262144);
    list.Delete(image);
    EXPECT_EQ(list.FileSize(), 262144);
    EXPECT_EQ(list.NextPosition(), 0);
    auto again = list.AddBitmap(large.get());
    EXPECT_EQ(list.ImagePosition(again), 0);
}

} // namespace
} // namespace orbipix
