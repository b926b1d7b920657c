/*
 * Builds small picture containers in memory and checks what the reader makes of them: pictures
 * reached through an offset table, containers rejected as a whole, single pictures that fail to
 * load, and the emoji size arithmetic. The helpers form a chain: encoded PNG streams go into a
 * container, a database is constructed from its bytes, and loaded pixels are compared with the
 * fill and marker colours. The damage tests start from a well-formed container and overwrite or
 * cut chosen bytes, so they depend on the exact layout the helper writes.
 */
#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "drawing/emoji/emojidb.h"
#include "imaging/container/ieutils.h"

namespace orbipix {
namespace {

// Lowest byte first, whatever the host's byte order: 1200 (0x4B0) becomes B0 04 00 00. The cast to
// unsigned makes the shifts well defined for negative values too, so -1 becomes four FF bytes.
QByteArray Le32(int32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char(uint32_t(v) >> (8 * i));
    return b;
}

// A picture whose top-left pixel alone is blue, so that a mix-up of rows or pictures shows.
QByteArray Png(int width, int height, QColor fill) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(fill);
    image.setPixelColor(0, 0, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Signature, count, table and the streams back to back, padded with zeros to `size` bytes.
QByteArray Container(const std::vector<QByteArray>& pictures, int64_t size = 1200,
                     int32_t signature = kDrawDbSignature) {
    QByteArray table;
    QByteArray streams;
    // Table entries count from the start of the file, not from the first stream. With three
    // pictures the first offset is 8 + 4 * 3 = 20.
    const int64_t start = 8 + 4 * int64_t(pictures.size());
    for (const QByteArray& p : pictures) {
        table += Le32(int32_t(start + streams.size()));
        streams += p;
    }
    QByteArray file = Le32(signature) + Le32(int32_t(pictures.size())) + table + streams;
    // Only ever lengthens the file: a size of 0 means no padding, and streams longer than the
    // requested size are kept whole.
    if (file.size() < size)
        file += QByteArray(size - file.size(), '\0');
    return file;
}

// Rows hold three bytes per pixel in blue, green, red order, hence the reversed indices.
QColor PixelOf(TIEBitmap& bitmap, int x, int y) {
    const uint8_t* row = bitmap.Scanline(y);
    return QColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
}

TEST(TDrawDb, PicturesThroughTheTable) {
    const TDrawDb db(Container({Png(5, 3, Qt::red), Png(1, 1, Qt::green), Png(4, 6, Qt::green)}));
    ASSERT_EQ(db.Count(), 3);
    TIEBitmap picture;
    ASSERT_TRUE(db.LoadPicture(2, picture));
    EXPECT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.Height(), 6);
    EXPECT_EQ(PixelOf(picture, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(PixelOf(picture, 3, 5), QColor(Qt::green));
    // Smaller than 2 x 2: not placed.
    EXPECT_FALSE(db.LoadPicture(1, picture));
    // The indices just outside the valid range 0 to 2.
    EXPECT_FALSE(db.LoadPicture(-1, picture));
    EXPECT_FALSE(db.LoadPicture(3, picture));
    // The picker leaves the small picture out, and each item keeps its own number.
    const std::vector<TEmojiListItem> items = LoadEmojiList(db);
    ASSERT_EQ(items.size(), 2u);
    // Numbers are the index plus one: index 1 is skipped, so the second item is number 3, not 2.
    EXPECT_EQ(items[0].Number, 1);
    EXPECT_EQ(items[0].Picture->Width(), 5);
    EXPECT_EQ(PixelOf(*items[0].Picture, 4, 2), QColor(Qt::red));
    EXPECT_EQ(items[1].Number, 3);
    EXPECT_EQ(items[1].Picture->Height(), 6);
}

TEST(TDrawDb, DamagedContainersHoldNoPictures) {
    const QByteArray two = Png(3, 3, Qt::red);
    QByteArray firstOutside = Container({two});
    // Bytes 8 to 11 are the first table entry. The file's own size is the smallest offset that
    // lies outside it.
    firstOutside.replace(8, 4, Le32(int32_t(firstOutside.size())));
    QByteArray firstZero = Container({two});
    firstZero.replace(8, 4, Le32(0));
    QByteArray hugeCount = Container({two});
    hugeCount.replace(4, 4, Le32(0x7fffffff));
    QByteArray negativeCount = Container({two});
    negativeCount.replace(4, 4, Le32(-1));
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t count;
    };
    // The first two cases pin the size limit: the same picture counts at 1001 bytes but not at
    // 1000.
    const Case cases[] = {
        {"exactly 1000 bytes", Container({two}, 1000), 0},
        {"1001 bytes", Container({two}, 1001), 1},
        {"another signature", Container({two}, 1200, 0x04A3CD6C), 0},
        {"no pictures", Container({}), 0},
        {"a negative count", negativeCount, 0},
        {"a count beyond the file", hugeCount, 0},
        {"a first offset of 0", firstZero, 0},
        {"a first offset at the end", firstOutside, 0},
        {"empty", QByteArray(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDrawDb(c.bytes).Count(), c.count) << c.name;
}

TEST(TDrawDb, DamagedPicturesAreNotPlaced) {
    const QByteArray good = Png(3, 3, Qt::red);
    QByteArray outside = Container({good, good});
    // Byte 12 is the second table entry; 5000 lies beyond the 1200-byte file, while the first
    // entry stays usable.
    outside.replace(12, 4, Le32(5000));
    // Dropping 20 bytes removes the PNG's 12-byte end chunk and 8 bytes before it. The zeros added
    // afterwards keep the file above the 1000-byte limit, so the failure comes from the stream and
    // not from the size.
    QByteArray cut = Container({good.left(good.size() - 20)}, 0);
    cut += QByteArray(1200, '\0');
    QByteArray garbage = Container({QByteArray(200, 'x')});
    struct Case {
        const char* name;
        QByteArray bytes;
        int32_t index;
    };
    const Case cases[] = {
        {"an offset outside the file", outside, 1},
        {"a cut stream", cut, 0},
        {"no PNG at the offset", garbage, 0},
    };
    for (const Case& c : cases) {
        const TDrawDb db(c.bytes);
        TIEBitmap picture;
        EXPECT_FALSE(db.LoadPicture(c.index, picture)) << c.name;
        // A failed load must leave a bitmap 1 pixel wide, not a partly decoded one 3 pixels wide.
        EXPECT_EQ(picture.Width(), 1) << c.name;
    }
    // One bad offset costs only its own picture.
    EXPECT_TRUE(TDrawDb(outside).LoadPicture(0, *std::make_unique<TIEBitmap>()));
    EXPECT_EQ(TDrawDb::FromFile(QStringLiteral("/nonexistent/Draw.db")).Count(), 0);
}

TEST(EmojiSizes, PixelSizesAndThumbBoxes) {
    struct Case {
        int32_t step;
        int32_t number;
        int32_t dpi;
        int32_t side;
    };
    // Numbers 127 to 138 get smaller sides, with both borders tested. Step 7 gives the same side
    // as step 1. Sides grow with the dpi, 80 * 144 / 96 = 120, and 34 * 120 / 96 = 42.5 gives 42,
    // but 72 dpi does not shrink them.
    const Case cases[] = {
        {0, 1, 96, 30},   {1, 1, 96, 52},    {2, 1, 96, 80},   {1, 126, 96, 52}, {1, 127, 96, 34},
        {1, 138, 96, 34}, {1, 139, 96, 52},  {0, 130, 96, 26}, {2, 130, 96, 48}, {7, 1, 96, 52},
        {2, 1, 144, 120}, {1, 127, 120, 42}, {1, 1, 72, 52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmojiPixelSize(c.step, c.number, c.dpi), c.side)
            << c.step << " " << c.number << " " << c.dpi;
    // The box function takes no dpi, so the sizes below are stated for a 96 dpi screen. Number 126
    // loses 10 each way and 127 loses 20; a width of 300 is capped at 128.
    ASSERT_EQ(ScreenDPI(), 96);
    EXPECT_EQ(EmojiThumbBox(126, 60, 50), QSize(50, 40));
    EXPECT_EQ(EmojiThumbBox(127, 60, 50), QSize(40, 30));
    EXPECT_EQ(EmojiThumbBox(1, 300, 20), QSize(128, 10));
}

} // namespace
} // namespace orbipix
