// Thumbnails without a window: the reduced copy kept for a cell, the reduced JPEG decode, the
// placeholder for a file that cannot be read, and the loader's order (what is on screen first).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "common/workerkeeper.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/iotestsupport.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/thumbs/thumbloader.h"
#include "support/corpusreference.h"
#include "support/testsupport.h"
#include "support/thumbfixtures.h"
#include "support/workergate.h"

namespace orbipix {
namespace {

TEST(ThumbReduce, SizesAndFormatsOfTheStoredCopy) {
    struct Case {
        int32_t w, h;
        TIEPixelFormat format;
        TIEStoreType store;
        bool enlarge;
        int32_t outW, outH; // 0: stored as it is
        TIEPixelFormat outFormat;
    } cases[] = {
        {40, 30, ie24RGB, ietThumb, true, 100, 75, ie24RGB},
        {40, 30, ie24RGB, ietThumb, false, 0, 0, ieNull},
        {400, 300, ie24RGB, ietNormal, true, 0, 0, ieNull},
        {1000, 1000, ie1g, ietThumb, true, 100, 100, ie24RGB},
        {300, 600, ie8g, ietThumb, true, 50, 100, ie8g},
        {100, 80, ie24RGB, ietThumb, true, 0, 0, ieNull}, // fits exactly in width
        {5000, 3, ie24RGB, ietThumb, true, 100, 1, ie24RGB},
    };
    for (const Case& c : cases) {
        TIEBitmap image(c.w, c.h, c.format);
        image.Fill(c.format == ie1g ? 1 : 128);
        TIEThumbShape shape;
        shape.StoreType = c.store;
        shape.EnlargeSmallImages = c.enlarge;
        std::unique_ptr<TIEBitmap> out = IEReduceForStore(image, shape);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        if (c.outW == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->Width(), c.outW);
        EXPECT_EQ(out->Height(), c.outH);
        EXPECT_EQ(out->PixelFormat(), c.outFormat);
    }
}

TEST(ThumbReduce, ATransparentPictureIsReducedWithoutChangingTheCallersImage) {
    auto image = test::ThumbFixture(300, 200, 1);
    TIEBitmap* alpha = image->AlphaChannel();
    alpha->Fill(255);
    for (int32_t x = 0; x < 300; ++x)
        alpha->Scanline(10)[x] = 0;
    alpha->SetFull(false);
    const TRGB before = image->Row<TRGB>(10)[5];
    TIEThumbShape shape;
    shape.StoreType = ietThumb;
    std::unique_ptr<TIEBitmap> out = IEReduceForStore(*image, shape);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(image->Row<TRGB>(10)[5], before);
    ASSERT_TRUE(out->HasAlphaChannel());
    EXPECT_FALSE(out->AlphaChannel()->Full());
}

// The loaded thumbnail of every kind of file against the whole decoded picture reduced by the
// resampler: the same pixels for lossless files; a JPEG is read at 1/8 of its size, which
// differs a little at sharp edges but is the same picture, the same way up.
TEST(ThumbLoad, ThumbnailsEqualThePictureReducedByTheResampler) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int32_t w, h;
        int32_t tolerance;
        double meanTolerance;
    } cases[] = {
        {"a.png", 640, 400, 0, 0}, {"b.bmp", 123, 301, 0, 0}, {"c.jpg", 1600, 1200, 16, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        auto picture = test::ThumbFixture(c.w, c.h, 3);
        ASSERT_TRUE(test::SaveFixture(*picture, path));
        TIEThumbShape shape;
        shape.StoreType = ietThumb;
        shape.ThumbWidth = 100;
        shape.ThumbHeight = 100;
        shape.StoreResampleFilter = rfLanczos1;
        TIEThumbLoad load = IELoadThumbnail(path, shape);
        ASSERT_TRUE(load.Ok) << load.Error.toStdString();
        EXPECT_EQ(load.OriginalWidth, c.w);
        EXPECT_EQ(load.OriginalHeight, c.h);

        TIEBitmap decoded;
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&decoded);
        io->LoadFromFileDetect(path);
        ASSERT_FALSE(io->AbortFlag());
        int32_t w = c.w, h = c.h;
        IEFitSizeKeepAspect(w, h, 100, 100);
        TIEBitmap reference(w, h, ie24RGB);
        ResampleBitmap(&decoded, &reference, rfLanczos1);
        ASSERT_EQ(load.Picture->Width(), w);
        ASSERT_EQ(load.Picture->Height(), h);
        int worst = 0;
        double sum = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const TRGB a = load.Picture->Row<TRGB>(y)[x], b = reference.Row<TRGB>(y)[x];
                for (int d : {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) {
                    worst = std::max(worst, d);
                    sum += d;
                }
            }
        EXPECT_LE(worst, c.tolerance);
        EXPECT_LE(sum / (3.0 * w * h), c.meanTolerance);
    }
}

// The grid's thumbnails of WebP, HEIF and AVIF files named as JPEGs are read by what the files
// hold.
TEST(ThumbLoad, FormatsNamedOtherwiseAreReadByTheirContent) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    const struct {
        const char* source;
        int32_t w, h;
    } files[] = {{"webp/image-rs/simple-rgb.webp", 100, 100},
                 {"heic/libheif/example.heic", 1280, 854},
                 {"avif/libheif/example.avif", 800, 533}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.source);
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QFile::remove(path);
        ASSERT_TRUE(
            QFile::copy(test::CorpusDir() + QLatin1Char('/') + QLatin1String(f.source), path));
        TIEThumbShape shape;
        shape.StoreType = ietThumb;
        shape.ThumbWidth = 100;
        shape.ThumbHeight = 100;
        const TIEThumbLoad load = IELoadThumbnail(path, shape);
        ASSERT_TRUE(load.Ok) << load.Error.toStdString();
        EXPECT_EQ(load.OriginalWidth, f.w);
        EXPECT_EQ(load.OriginalHeight, f.h);
    }
}

// A HEIF file's own thumbnail is the grid's picture when it is as large as the cell: the very
// pixels libheif's thumbnailer takes from the file, with the image's size told apart. A cell
// larger than the thumbnail is made from the image.
TEST(ThumbLoad, HeifFilesGiveTheirOwnThumbnailWhenItFillsTheCell) {
    ORBIPIX_REQUIRE_CORPUS();
    const QString thumbnailer = QStandardPaths::findExecutable(QStringLiteral("heif-thumbnailer"));
    ASSERT_FALSE(thumbnailer.isEmpty()) << "heif-thumbnailer is missing (witness)";
    QTemporaryDir dir;
    for (const char* name :
         {"colors-no-alpha-thumbnail.heic", "colors-with-alpha-thumbnail.heic"}) {
        SCOPED_TRACE(name);
        const QString path =
            test::CorpusDir() + QStringLiteral("/heic/libheif/") + QLatin1String(name);
        // 72 x 72, its thumbnail 64 x 64; the thumbnailer leaves a thumbnail smaller than the
        // size asked as it is.
        const QString png = dir.filePath(QStringLiteral("witness.png"));
        ASSERT_TRUE(
            test::RunTool(thumbnailer, {QStringLiteral("-s"), QStringLiteral("4096"), path, png}));
        const std::vector<uint8_t> witness = test::ImageMagickRGBA(png);
        ASSERT_EQ(witness.size(), size_t(64 * 64 * 4));
        TIEThumbShape shape;
        shape.StoreType = ietThumb;
        shape.ThumbWidth = 64;
        shape.ThumbHeight = 64;
        const TIEThumbLoad small = IELoadThumbnail(path, shape);
        ASSERT_TRUE(small.Ok) << small.Error.toStdString();
        EXPECT_EQ(small.OriginalWidth, 72);
        EXPECT_EQ(small.OriginalHeight, 72);
        ASSERT_EQ(small.Picture->Width(), 64);
        ASSERT_EQ(small.Picture->Height(), 64);
        // The thumbnailer writes colour only: the alpha of the thumbnail is ours alone.
        EXPECT_EQ(test::CompareRGBA(test::ToRGBA(*small.Picture), witness, {0, 255}),
                  std::string());
        EXPECT_EQ(small.Picture->HasAlphaChannel() && !small.Picture->GetAlphaChannel()->Full(),
                  QLatin1String(name).contains(QLatin1String("with-alpha")));

        shape.ThumbWidth = 100;
        shape.ThumbHeight = 100;
        const TIEThumbLoad large = IELoadThumbnail(path, shape);
        ASSERT_TRUE(large.Ok) << large.Error.toStdString();
        EXPECT_EQ(large.OriginalWidth, 72);
        TIEBitmap whole;
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&whole);
        io->LoadFromFileDetect(path);
        ASSERT_FALSE(io->AbortFlag());
        ASSERT_EQ(whole.Width(), 72);
        std::unique_ptr<TIEBitmap> expected = IEReduceForStore(whole, shape);
        ASSERT_TRUE(expected);
        EXPECT_EQ(test::CompareRGBA(test::ToRGBA(*large.Picture), test::ToRGBA(*expected), {0, 0}),
                  std::string());
    }
}

TEST(ThumbLoad, AnUnreadableFileFailsWithAnErrorAndThePlaceholderIsAQuestionMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8\xFF\xE0 not really a JPEG");
    file.close();
    TIEThumbShape shape;
    shape.StoreType = ietThumb;
    TIEThumbLoad load = IELoadThumbnail(path, shape);
    EXPECT_FALSE(load.Ok);
    EXPECT_FALSE(IELoadThumbnail(dir.filePath(QStringLiteral("missing.png")), shape).Ok);

    std::unique_ptr<TIEBitmap> mark = IEWrongImagePicture(100, 100);
    ASSERT_EQ(mark->Width(), 100);
    int white = 0, blue = 0, grey = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 100; ++x) {
            const TRGB p = mark->Row<TRGB>(y)[x];
            white += p.r == 255 && p.g == 255 && p.b == 255;
            blue += p.r == 0 && p.g == 0 && p.b == 255;
            grey += p.r == 128 && p.g == 128 && p.b == 128;
        }
    EXPECT_GT(white, 5000);
    EXPECT_GT(blue, 50);
    EXPECT_GT(grey, 10);
}

// One loading thread, held at its first file while the visible range moves to items 50..59:
// those come next, then the items after them, then the ones before, nearest first.
TEST(ThumbLoader, VisibleItemsFirstThenAfterThenBefore) {
    QTemporaryDir dir;
    const QStringList files = test::WriteFixtureFolder(dir.path(), 70, {QStringLiteral("png")});
    ASSERT_EQ(files.size(), 70);
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    std::vector<int32_t> order;
    TIEThumbLoader loader([&](int32_t index, TIEThumbLoad&& load) {
        std::unique_lock guard(lock);
        EXPECT_TRUE(load.Ok);
        order.push_back(index);
        changed.notify_all();
        changed.wait(guard, [&] { return !held; });
    });
    TIEThumbShape shape;
    shape.StoreType = ietThumb;
    loader.Start(files, shape, 1);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !order.empty(); });
    }
    loader.SetVisibleRange(50, 59);
    {
        std::lock_guard guard(lock);
        held = false;
        changed.notify_all();
    }
    loader.Wait();
    ASSERT_EQ(order.size(), 70u);
    EXPECT_EQ(order[0], 0);
    std::vector<int32_t> expected = {0};
    for (int32_t i = 50; i < 70; ++i)
        expected.push_back(i);
    for (int32_t i = 49; i >= 1; --i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(loader.Remaining(), 0);
}

TEST(ThumbLoader, CancelStopsTheDeliveries) {
    QTemporaryDir dir;
    const QStringList files = test::WriteFixtureFolder(dir.path(), 40, {QStringLiteral("png")});
    std::atomic<int> delivered{0};
    TIEThumbLoader loader([&](int32_t, TIEThumbLoad&&) { ++delivered; });
    TIEThumbShape shape;
    loader.Start(files, shape, 3);
    loader.Cancel();
    const int after = delivered.load();
    EXPECT_LE(after, 40);
    loader.Wait();
    EXPECT_EQ(delivered.load(), after);
}

// A cancel (the window closing, another list) returns while loads are still running, and what
// those loads make afterwards is handed to nobody; a new run then delivers its own items.
TEST(ThumbLoader, CancelReturnsWhileLoadsRunAndTheyDeliverNothing) {
    std::mutex lock;
    std::condition_variable changed;
    int32_t holding = 0;
    bool release = false;
    std::atomic<int> delivered{0};
    auto loader = std::make_unique<TIEThumbLoader>([&](int32_t, TIEThumbLoad&&) { ++delivered; });
    const auto held = [&](int32_t) {
        std::unique_lock guard(lock);
        ++holding;
        changed.notify_all();
        // The bound only keeps a broken cancel from hanging the run; the checks do not use it.
        changed.wait_for(guard, std::chrono::seconds(60), [&] { return release; });
        --holding;
        changed.notify_all();
        TIEThumbLoad load;
        load.Ok = true;
        load.Picture = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
        return load;
    };
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        release = false;
        delivered = 0;
        loader->Start(10, held, 2);
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return holding == 2; });
        }
        if (destroy)
            loader.reset();
        else
            loader->Cancel();
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(holding, 2);
            release = true;
            changed.notify_all();
        }
        ASSERT_TRUE(TWorkerKeeper::WaitForAll(60000));
        EXPECT_EQ(delivered.load(), 0);
        if (!destroy) {
            EXPECT_EQ(loader->Remaining(), 0);
            loader->Start(5, held, 2);
            loader->Wait();
            EXPECT_EQ(delivered.load(), 5);
        }
    }
}

TEST(ThumbFolder, TheImageFilesByNameRegardlessOfCase) {
    QTemporaryDir dir;
    for (const char* name : {"b10.png", "B2.jpg", "a.txt", "b1.bmp", "c.tif"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const QString& path : IEThumbFolderFiles(dir.path()))
        names.append(QFileInfo(path).fileName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("b1.bmp"), QStringLiteral("b10.png"),
                                  QStringLiteral("B2.jpg"), QStringLiteral("c.tif")}));
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

// Items made by a load of the caller's: while paused no load begins (the pool's workers are
// given back meanwhile), the loads begun before end, and the rest follow the resume; a cancel
// during a pause ends the run with nothing more delivered.
TEST(ThumbLoader, APauseHoldsBackNewLoadsUntilItEnds) {
    std::atomic<int> begun{0}, delivered{0};
    test::TWorkerGate gate;
    TIEThumbLoader loader([&](int32_t, TIEThumbLoad&& load) {
        EXPECT_TRUE(load.Ok);
        ++delivered;
    });
    const auto make = [&](int32_t) {
        ++begun;
        gate.Hold();
        TIEThumbLoad load;
        load.Ok = true;
        load.Picture = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
        return load;
    };
    for (const bool cancelInPause : {false, true}) {
        SCOPED_TRACE(cancelInPause);
        begun = delivered = 0;
        gate.Close();
        loader.SetPaused(false);
        loader.Start(30, make, 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Holding() == 3; }, 20000));
        loader.SetPaused(true);
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.load() == 3; }, 20000));
        // Once the loading threads are given back, nothing more has begun.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !loader.Loading(); }, 20000));
        EXPECT_EQ(begun.load(), 3);
        EXPECT_EQ(loader.Remaining(), 27);
        if (cancelInPause) {
            loader.Cancel();
            EXPECT_EQ(delivered.load(), 3);
            continue;
        }
        loader.SetPaused(false);
        loader.Wait();
        EXPECT_EQ(begun.load(), 30);
        EXPECT_EQ(delivered.load(), 30);
    }
}

} // namespace
} // namespace orbipix
