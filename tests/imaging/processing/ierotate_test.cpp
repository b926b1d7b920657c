/*
 * Checks quarter turns, mirrors, EXIF orientation and rotation by any angle. Quarter turns are
 * compared pixel by pixel with the geometry, and arbitrary angles by size, direction, allowed
 * colours and agreement with quarter turns where both apply. Many tests build the same random
 * image twice from one seed, change one copy and use the other as reference. The results must not
 * depend on the number of workers or on whether rows lie in memory or are paged from a temporary
 * file. Two globals steer this, IEWorkerCount and IEMemoryThreshold, and a test that changes them
 * has to restore them before it ends.
 */
#include <cstring>
#include <set>

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include "imaging/processing/ieprocstate.h"
#include "imaging/processing/ierotate.h"
#include "proctestsupport.h"

namespace orbipix {
namespace {

using test::kAllFormats;
using test::PixelAt;
using test::PixelBytes;
using test::RandomImage;

// Sets the global worker count for the lifetime of the object. The destructor restores it even
// when a failed ASSERT returns from the test early.
class WorkerCount {
public:
    // The old value is saved in the initialiser, before the body overwrites the global.
    explicit WorkerCount(int32_t n) : saved_(IEWorkerCount) { IEWorkerCount = n; }
    ~WorkerCount() { IEWorkerCount = saved_; }

private:
    int32_t saved_;
};

// Quarter turns move every pixel where the geometry says, in every format, in memory and in
// file storage, with the alpha channel along.
TEST(QuarterTurnTest, MovesEveryPixelInEveryFormat) {
    for (const TIEPixelFormat format : kAllFormats)
        for (const int64_t threshold : {int64_t(-1), int64_t(0)}) {
            SCOPED_TRACE(testing::Message()
                         << "format " << int(format) << " threshold " << threshold);
            auto source = RandomImage(13, 7, format, 17, threshold);
            // Marks the top right corner of the alpha channel, so that its new place shows which
            // way the channel was turned.
            source->AlphaChannel()->SetPixel8(12, 0, 5);
            for (const int32_t turns : {1, -1, 2, 3}) {
                // The same seed gives the same picture, so the untouched source can serve as
                // reference for the turned one.
                auto turned = RandomImage(13, 7, format, 17, threshold);
                turned->AlphaChannel()->SetPixel8(12, 0, 5);
                ASSERT_TRUE(IETurnQuarters(*turned, turns));
                const int32_t w = 13, h = 7;
                // C++ keeps the sign in %, so 4 is added first: -1 becomes 3, the same clockwise
                // turn as 3 itself. Positive t counts counter-clockwise quarters.
                const int32_t t = ((turns % 4) + 4) % 4;
                ASSERT_EQ(turned->Width(), t % 2 == 1 ? h : w);
                ASSERT_EQ(turned->Height(), t % 2 == 1 ? w : h);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        // counter-clockwise (x, y) -> (y, w - 1 - x); clockwise (h - 1 - y, x).
                        int32_t dx = x, dy = y;
                        if (t == 1)
                            dx = y, dy = w - 1 - x;
                        else if (t == 3)
                            dx = h - 1 - y, dy = x;
                        else if (t == 2)
                            dx = w - 1 - x, dy = h - 1 - y;
                        ASSERT_EQ(PixelAt(*turned, dx, dy), PixelAt(*source, x, y));
                    }
                // Where the mark from (12, 0) must land: (0, 0) for one turn counter-clockwise,
                // (6, 12) clockwise and (0, 6) for a half turn.
                const int32_t ax = t == 1 ? 0 : t == 3 ? h - 1 : 0;
                const int32_t ay = t == 1 ? 0 : t == 3 ? w - 1 : h - 1;
                EXPECT_EQ(turned->AlphaChannel()->GetPixel8(ax, ay), 5);
                // The pixels of ie8p are indices, so the picture is right only if the palette
                // comes along.
                if (format == ie8p) {
                    EXPECT_EQ(turned->GetPaletteColor(200), source->GetPaletteColor(200));
                }
            }
        }
}

TEST(QuarterTurnTest, FourTurnsAndTwoMirrorsAreIdentity) {
    for (const TIEPixelFormat format : kAllFormats) {
        auto a = RandomImage(9, 5, format, 3);
        const auto original = PixelBytes(*a);
        // Width and height swap with every turn, so 9 x 5 goes through 5 x 9 twice before it is
        // back.
        for (int i = 0; i < 4; ++i)
            IETurnQuarters(*a, 1);
        EXPECT_EQ(PixelBytes(*a), original) << int(format);
        for (int direction : {0, 1}) {
            // A mirror undoes itself, in either direction. The image is already back to the
            // original here, so the same bytes serve as reference.
            IEMirrorBitmap(*a, direction);
            IEMirrorBitmap(*a, direction);
            EXPECT_EQ(PixelBytes(*a), original) << int(format);
        }
    }
}

TEST(QuarterTurnTest, SameBytesForAnyWorkerCount) {
    auto reference = RandomImage(301, 203, ie24RGB, 9);
    {
        // The inner block ends the life of this object, so the count is restored before the loop
        // sets its own.
        WorkerCount one(1);
        IETurnQuarters(*reference, 1);
    }
    for (int32_t workers = 2; workers <= 9; ++workers) {
        WorkerCount many(workers);
        // A fresh copy each time, because the turn works in place.
        auto b = RandomImage(301, 203, ie24RGB, 9);
        IETurnQuarters(*b, 1);
        EXPECT_EQ(PixelBytes(*b), PixelBytes(*reference)) << workers;
    }
}

// The turned image's block is not zero-filled first: a block another image left dirty must
// still give exact pixels and zero row padding, and the image's later allocations start zeroed.
TEST(QuarterTurnTest, ADirtyRecycledBlockLeavesNoTrace) {
    for (const TIEPixelFormat format : {ie24RGB, ie8g, ie16g}) {
        SCOPED_TRACE(int(format));
        // 1001 x 701 turns into rows of 701 pixels, which need padding in every one of these
        // formats; the blocks are large enough to be recycled through the container's cache.
        for (int round = 0; round < 2; ++round) {
            // Has the size of the turned image, so its freed block suits the allocation the turn
            // will make. The whole row length is filled, padding included, to make any leftover
            // byte visible.
            TIEBitmap dirty(701, 1001, format);
            for (int32_t y = 0; y < dirty.Height(); ++y)
                std::memset(dirty.Scanline(y), 0xAB, size_t(dirty.RowLen()));
        }
        auto image = RandomImage(1001, 701, format, 23);
        image->RemoveAlphaChannel();
        auto original = RandomImage(1001, 701, format, 23);
        ASSERT_TRUE(IETurnQuarters(*image, 1));
        ASSERT_EQ(image->Width(), 701);
        const int32_t used = 701 * IEBitsPerPixel(format) / 8;
        // Makes sure that there is padding to look at. For ie24RGB the pixels take 701 x 3 = 2103
        // bytes; without further bytes the loop below would check nothing.
        ASSERT_LT(used, image->RowLen());
        for (int32_t y = 0; y < image->Height(); ++y) {
            const uint8_t* row = image->Scanline(y);
            for (int32_t i = used; i < image->RowLen(); ++i)
                ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
        }
        // The inverse of the turn: pixel (x, y) of the result comes from (1000 - y, x) of the
        // original, so (0, 0) is the old top right corner.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{700, 1000}, std::pair{350, 17}})
            EXPECT_EQ(PixelAt(*image, x, y), PixelAt(*original, 1000 - y, x));
        // The setting affects what the image allocates later, so the turn must hand the image back
        // with AllocKind 1.
        EXPECT_EQ(image->AllocKind, 1);
    }
}

// Every image of the process in temporary files, the turned one included: its rows are paged
// one at a time, so the turn must not hold on to row addresses.
TEST(QuarterTurnTest, TurnsIntoAnImageKeptInATemporaryFile) {
    for (const TIEPixelFormat format : {ie24RGB, ie8g, ie1g}) {
        SCOPED_TRACE(int(format));
        auto original = RandomImage(37, 23, format, 5);
        original->RemoveAlphaChannel();
        // Set only after the original has been built, so the reference keeps the storage it has
        // and just the copy and its turned image go to files.
        IEMemoryThreshold = 0;
        TIEBitmap image;
        image.Assign(original.get());
        // The result is kept instead of asserted on the spot: a failed ASSERT would leave the test
        // with the threshold still at 0 and affect the tests that follow.
        const bool turned = IETurnQuarters(image, 1);
        IEMemoryThreshold = -1;
        ASSERT_TRUE(turned);
        ASSERT_EQ(image.Width(), 23);
        ASSERT_EQ(image.Height(), 37);
        for (int32_t y = 0; y < 37; ++y)
            for (int32_t x = 0; x < 23; ++x)
                ASSERT_EQ(PixelAt(image, x, y), PixelAt(*original, 36 - y, x)) << x << "," << y;
    }
}

TEST(QuarterTurnTest, Rotate90CCW24TakesTheTopRightPixelToTheTopLeft) {
    auto source = RandomImage(300, 200, ie24RGB, 4);
    TIEBitmap dest;
    // Unlike IETurnQuarters, this writes to a second bitmap, so the source is still there to
    // compare with.
    ASSERT_TRUE(Rotate90CCW24(*source, dest));
    EXPECT_EQ(dest.Width(), 200);
    EXPECT_EQ(dest.Height(), 300);
    EXPECT_EQ(PixelAt(dest, 0, 0), PixelAt(*source, 299, 0));
}

// Each orientation applied to the fixture equals ImageMagick's -auto-orient of the same pixels
// tagged by exiftool (scripts/make-orientation-fixtures.sh).
std::unique_ptr<TIEBitmap> ReadPpm(const QString& name) {
    QFile file(QStringLiteral(ORBIPIX_PROCESSING_TEST_DATA "/orientation/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        // Records the failure and returns null, since ASSERT cannot be used in a function that
        // returns a value. The caller has to check the pointer.
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return nullptr;
    }
    const QByteArray data = file.readAll();
    // Expects a plain header: the type on the first line, width and height on the second, all
    // within 20 bytes. A comment line in the fixture would break this.
    const QList<QByteArray> header = data.left(20).split('\n');
    const QList<QByteArray> size = header.value(1).split(' ');
    const int32_t w = size.value(0).toInt(), h = size.value(1).toInt();
    // The pixels are located from the end of the data, so the length of the header does not
    // matter. It requires that nothing follows them and that a channel is one byte.
    const qsizetype offset = data.size() - qsizetype(w) * h * 3;
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const char* p = data.constData() + offset + (qsizetype(y) * w + x) * 3;
            // The file stores red, green, blue, while TRGB starts with blue, so the outer two are
            // swapped.
            b->Row<TRGB>(y)[x] = TRGB{uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0])};
        }
    return b;
}

TEST(ExifOrientationTest, MatchesAnIndependentAutoOrient) {
    for (int32_t n = 1; n <= 8; ++n) {
        // Read anew for each value, because the orientation is applied in place.
        auto image = ReadPpm(QStringLiteral("base.ppm"));
        auto expected = ReadPpm(QStringLiteral("upright-%1.ppm").arg(n));
        // ReadPpm returns null for a missing fixture, so this must stop the test before the
        // pointers are used.
        ASSERT_TRUE(image && expected);
        IEApplyExifOrientation(*image, n);
        // Some orientations swap width and height. Checking the size first keeps the byte
        // comparison meaningful.
        ASSERT_EQ(image->Width(), expected->Width()) << n;
        ASSERT_EQ(image->Height(), expected->Height()) << n;
        EXPECT_EQ(PixelBytes(*image), PixelBytes(*expected)) << "orientation " << n;
    }
}

TEST(ExifOrientationTest, OtherValuesChangeNothing) {
    // Values just outside 1 to 8 on both sides, a negative one and a large one.
    for (int32_t n : {0, 9, -1, 1000}) {
        auto image = RandomImage(5, 3, ie16g, 1);
        const auto before = PixelBytes(*image);
        IEApplyExifOrientation(*image, n);
        EXPECT_EQ(PixelBytes(*image), before);
    }
}

TEST(AnyAngleRotationTest, ExactForQuarterTurnsOfColourAndBitImages) {
    for (const TIEPixelFormat format : {ie24RGB, ie1g})
        for (const double angle : {90.0, 180.0, 270.0, -90.0, 450.0, 360.0}) {
            auto rotated = RandomImage(11, 6, format, 8);
            auto expected = RandomImage(11, 6, format, 8);
            // Blending is switched on, yet at these angles neither mixed colours nor the
            // background may appear.
            RotateBitmap24(*rotated, true, nullptr, {}, TRGB{1, 2, 3}, angle);
            // The division is exact for these angles: 450 gives 5 turns, which count as one, -90
            // gives -1 and 360 gives 4, no turn at all.
            IETurnQuarters(*expected, int32_t(angle / 90));
            EXPECT_EQ(rotated->Width(), expected->Width());
            EXPECT_EQ(PixelBytes(*rotated), PixelBytes(*expected))
                << "format " << int(format) << " angle " << angle;
        }
}

TEST(AnyAngleRotationTest, WithoutAntialiasOnlySourceColoursAndBackground) {
    auto image = RandomImage(40, 25, ie24RGB, 21);
    // A pixel's three bytes as one number: a set of byte vectors trips a false overread warning
    // of the optimising compiler.
    const auto key = [](const std::vector<uint8_t>& p) {
        return uint32_t(p.at(0)) << 16 | uint32_t(p.at(1)) << 8 | p.at(2);
    };
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < 25; ++y)
        for (int32_t x = 0; x < 40; ++x)
            colours.insert(key(PixelAt(*image, x, y)));
    const TRGB background{7, 77, 177};
    // The bytes are in the order blue, green, red, the same as in the TRGB background above.
    colours.insert(key({7, 77, 177}));
    for (const double angle : {10.0, -33.5, 130.0, 44.999, -170.0}) {
        auto rotated = RandomImage(40, 25, ie24RGB, 21);
        RotateBitmap24(*rotated, false, nullptr, {}, background, angle);
        for (int32_t y = 0; y < rotated->Height(); ++y)
            for (int32_t x = 0; x < rotated->Width(); ++x)
                ASSERT_TRUE(colours.count(key(PixelAt(*rotated, x, y))) == 1)
                    << "angle " << angle << " at " << x << "," << y;
    }
}

TEST(AnyAngleRotationTest, SizesOfTheThreeShears) {
    // 100 x 100 by 10 degrees: t = tan 5, W1 = round(100 t + 101) = 110; the final height is
    // round(M - 2 l) and the width round(t H2 + W1 + 1 - 2 o).
    TIEBitmap b(100, 100, ie24RGB);
    RotateBitmap24(b, false, nullptr, {}, TRGB{}, 10);
    const double t = std::tan(5 * M_PI / 180), s = std::sin(10 * M_PI / 180);
    const double w1 = std::nearbyint(100 * t + 101);
    EXPECT_EQ(w1, 110);
    // Continues the example: l = round(1.74) = 2 and m = round(120.1) = 120, then o = round(1.57)
    // = 2 and h2 = 120 - 4 = 116. The width is round(10.15 + 110 + 1 - 4) = 117, so the result is
    // 117 x 116.
    const double l = std::nearbyint((w1 - 100) * s), m = std::nearbyint(s * w1 + 101);
    const double o = std::nearbyint(t * (m - 100 - l)), h2 = std::nearbyint(m - 2 * l);
    EXPECT_EQ(b.Height(), int32_t(h2));
    EXPECT_EQ(b.Width(), int32_t(std::nearbyint(t * h2 + w1 + 1 - 2 * o)));
}

TEST(AnyAngleRotationTest, PositiveAnglesTurnCounterClockwise) {
    // A mark right of the centre moves up (to smaller rows) when turned counter-clockwise.
    for (const bool antialias : {false, true}) {
        TIEBitmap b(61, 61, ie24RGB);
        b.Fill(0);
        // The mark is 25 columns right of the centre. Turned by 30 degrees it rises by 25 x sin 30
        // = 12.5 rows, well over the 5 demanded below.
        b.Row<TRGB>(30)[55] = TRGB{255, 255, 255};
        RotateBitmap24(b, antialias, nullptr, {}, TRGB{}, 30);
        // Blending spreads and dims the mark, so the brightest pixel is searched for instead of
        // pure white. Starting at -1 lets the first pixel count even if it is black.
        int32_t bestY = -1, best = -1;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x)
                if (b.Row<TRGB>(y)[x].g > best)
                    best = b.Row<TRGB>(y)[x].g, bestY = y;
        EXPECT_LT(bestY, b.Height() / 2 - 5) << antialias;
    }
}

TEST(AnyAngleRotationTest, AngleIsUsedToThousandthsAndReduced) {
    auto a = RandomImage(30, 20, ie24RGB, 2);
    auto b = RandomImage(30, 20, ie24RGB, 2);
    // The excess of 0.0004 disappears when the angle is rounded to thousandths, so both calls do
    // the same work.
    RotateBitmap24(*a, true, nullptr, {}, TRGB{}, 30.0004);
    RotateBitmap24(*b, true, nullptr, {}, TRGB{}, 30);
    EXPECT_EQ(PixelBytes(*a), PixelBytes(*b));
    auto c = RandomImage(30, 20, ie24RGB, 2);
    auto d = RandomImage(30, 20, ie24RGB, 2);
    // A whole turn is taken off: -370 + 360 = -10.
    RotateBitmap24(*c, false, nullptr, {}, TRGB{}, -370);
    RotateBitmap24(*d, false, nullptr, {}, TRGB{}, -10);
    EXPECT_EQ(PixelBytes(*c), PixelBytes(*d));
}

TEST(AnyAngleRotationTest, SameBytesForAnyWorkerCountAndStorage) {
    for (const bool antialias : {false, true}) {
        std::vector<uint8_t> reference;
        for (int32_t workers = 1; workers <= 9; ++workers) {
            WorkerCount count(workers);
            auto b = RandomImage(157, 91, ie24RGB, 5);
            RotateBitmap24(*b, antialias, nullptr, {}, TRGB{9, 8, 7}, 23.5);
            // The run with one worker sets the reference, and the runs with 2 to 9 must match it.
            if (workers == 1)
                reference = PixelBytes(*b);
            else
                EXPECT_EQ(PixelBytes(*b), reference) << workers;
        }
        // Rows paged from a temporary file, and progress reported: one worker, same bytes.
        WorkerCount count(4);
        auto file = RandomImage(157, 91, ie24RGB, 5, 0);
        int32_t calls = 0, last = -1;
        RotateBitmap24(
            *file, antialias, nullptr, [&](void*, int32_t per) { ++calls, last = per; },
            TRGB{9, 8, 7}, 23.5);
        EXPECT_EQ(PixelBytes(*file), reference);
        // The image has 91 rows, so more than 91 calls show that progress is reported over more
        // than one pass of the rows.
        EXPECT_GT(calls, 91);
        EXPECT_GE(last, 98);
        // Rounding may carry the last report slightly past 100, so a receiver should not rely on
        // 100 as the limit.
        EXPECT_LE(last, 101);
    }
}

TEST(AnyAngleRotationTest, AntialiasBlendsOnlyAtTheEdges) {
    // A uniform image turned with blending keeps its colour inside; the edge pixels mix it with
    // the background, and every channel stays between the two.
    TIEBitmap b(50, 50, ie24RGB);
    b.Fill(0x00C8C8C8); // grey 200
    RotateBitmap24(b, true, nullptr, {}, TRGB{0, 0, 0}, 20);
    EXPECT_EQ(b.Row<TRGB>(b.Height() / 2)[b.Width() / 2], (TRGB{200, 200, 200}));
    bool blended = false;
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x) {
            const uint8_t v = b.Row<TRGB>(y)[x].g;
            // The image is grey 200 on black, so a value above 200 would mean that the weights of
            // a blend add up to more than one.
            ASSERT_LE(v, 200);
            blended = blended || (v > 0 && v < 200);
        }
    // Without this the test would also pass if no blending took place.
    EXPECT_TRUE(blended);
}

TEST(AnyAngleRotationTest, AbortLeavesTheImageAsItWas) {
    auto b = RandomImage(80, 60, ie24RGB, 6);
    const auto before = PixelBytes(*b);
    std::atomic<bool> abort{false};
    // The callback sets the flag at 30 percent, so the stop comes in the middle of the work. The
    // image may therefore be replaced only once the whole result is ready.
    RotateBitmap24(
        *b, true, nullptr, [&](void*, int32_t per) { abort = per >= 30; }, TRGB{}, 15, &abort);
    EXPECT_EQ(b->Width(), 80);
    EXPECT_EQ(PixelBytes(*b), before);
}

TEST(AnyAngleRotationTest, EightBitImagesAndOtherFormats) {
    auto grey = RandomImage(20, 10, ie8g, 3);
    RotateBitmap8(*grey, false, 99, nullptr, {}, 30);
    // The turned picture is about 20 x cos 30 + 10 x sin 30 = 22.3 pixels wide, so the image has
    // to grow.
    EXPECT_GT(grey->Width(), 20);
    // Formats the routines do not handle stay as they were.
    for (const TIEPixelFormat format : {ie16g, ie32f, ieCMYK, ieRGB48}) {
        auto b = RandomImage(20, 10, format, 3);
        const auto before = PixelBytes(*b);
        // Both routines run on the same image, and the bytes are compared once after the two.
        RotateBitmap24(*b, false, nullptr, {}, TRGB{}, 30);
        RotateBitmap8(*b, false, 0, nullptr, {}, 30);
        EXPECT_EQ(PixelBytes(*b), before) << int(format);
    }
}

// The turned image in a temporary file (its rows paged one at a time) gets the same pixels as in
// memory.
TEST(NearestRotationTest, SamePixelsIntoAnImageKeptInATemporaryFile) {
    for (const TIEPixelFormat format : {ie8g, ie1g}) {
        SCOPED_TRACE(int(format));
        auto inMemory = RandomImage(41, 29, format, 9);
        inMemory->RemoveAlphaChannel();
        TIEBitmap inFile;
        // Copied while the threshold still has its usual value. It drops to 0 only around the
        // second rotation, so the turned image is what goes to a file.
        inFile.Assign(inMemory.get());
        // One entry point for both routines, with the same angle, so the two images differ only in
        // where the result is stored.
        const auto rotate = [format](TIEBitmap& b) {
            if (format == ie1g) {
                TIOProgressRecord progress;
                RotateBitmap1(b, true, progress, 33);
            } else {
                RotateBitmap8Nearest(b, 7, 33);
            }
        };
        rotate(*inMemory);
        IEMemoryThreshold = 0;
        rotate(inFile);
        IEMemoryThreshold = -1;
        // Shows that a rotation took place at all; two untouched images would also compare equal.
        // The threshold is already restored, so leaving here does no harm.
        ASSERT_NE(inMemory->Width(), 41);
        ASSERT_EQ(inFile.Width(), inMemory->Width());
        ASSERT_EQ(inFile.Height(), inMemory->Height());
        EXPECT_EQ(PixelBytes(inFile), PixelBytes(*inMemory));
    }
}

TEST(NearestRotationTest, BitImageCornersFollowTheBackground) {
    for (const bool white : {true, false}) {
        TIEBitmap b(40, 40, ie1g);
        // The image is filled with the opposite of the background, so one bit tells whether a
        // pixel belongs to the image or to an uncovered corner.
        b.Fill(white ? 0 : 1); // the image itself the other colour
        TIOProgressRecord progress;
        RotateBitmap1(b, white, progress, 45);
        // The diagonal of a 40 x 40 square is about 56.6 pixels, so the turned image must be wider
        // than 50.
        EXPECT_GT(b.Width(), 50);
        EXPECT_EQ(TestRowBit(b.Scanline(0), 0), white);
        EXPECT_EQ(TestRowBit(b.Scanline(b.Height() / 2), b.Width() / 2), !white);
    }
}

TEST(NearestRotationTest, EightBitFillAndOnlySourceValues) {
    auto b = RandomImage(30, 17, ie8g, 12);
    std::set<uint8_t> values;
    for (uint8_t v : PixelBytes(*b))
        values.insert(v);
    // The fill value is the only addition allowed: the nearest source pixel is copied, so no new
    // grey may arise.
    values.insert(42);
    RotateBitmap8Nearest(*b, 42, 33);
    // After 33 degrees the top left corner is not covered by the image and must hold the fill
    // value.
    EXPECT_EQ(b->Row<uint8_t>(0)[0], 42);
    for (uint8_t v : PixelBytes(*b))
        ASSERT_EQ(values.count(v), 1u);
}

} // namespace
} // namespace orbipix
