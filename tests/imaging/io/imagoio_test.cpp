#include <set>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/core/ielimits.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/loopbackhttp.h"
#include "tooldecode.h"

namespace orbipix {
namespace {

using test::LoopbackHttpServer;

QString S(const char* text) {
    return QString::fromLatin1(text);
}

// A 24-bit bottom-up BMP of w x h pixels with the given resolution in pixels per metre.
QByteArray Bmp(int w, int h, int ppmX = 0, int ppmY = 0) {
    const int row = (w * 3 + 3) / 4 * 4;
    const int size = 54 + row * h;
    QByteArray b(size, '\0');
    auto put32 = [&b](int at, int v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    b[26] = 1;
    b[28] = 24;
    put32(34, row * h);
    put32(38, ppmX);
    put32(42, ppmY);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int at = 54 + y * row + x * 3;
            b[at] = char(x * 10);     // blue
            b[at + 1] = char(y * 10); // green
            b[at + 2] = char(200);    // red
        }
    return b;
}

TMemoryStream Stream(const QByteArray& bytes) {
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

class TImagoIOTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = dir_.filePath(S(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(TImagoIOTest, LoadsByExtensionCodeAndContent) {
    const QString bmp = Write("photo.bmp", Bmp(3, 2));
    TImagoIO io;
    int finished = 0;
    io.OnFinishWork = [&](void* sender) {
        EXPECT_EQ(sender, &io);
        ++finished;
    };

    io.LoadFromFile(bmp);
    EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(io.TargetBitmap()->Width(), 3);
    EXPECT_EQ(io.TargetBitmap()->Height(), 2);
    EXPECT_EQ(io.IOParams().FileType, ioBMP);
    EXPECT_EQ(io.IOParams().FileName, bmp);
    EXPECT_EQ(io.IOParams().DpiX, DefaultDpiX.load()); // no resolution in the file
    EXPECT_EQ(io.TargetBitmap()->GetPixelRGB(1, 0), MakeRGB(200, 10, 10));

    TImagoIO byCode;
    byCode.LoadFromFileFormat(bmp, ioBMP);
    EXPECT_FALSE(byCode.AbortFlag());
    EXPECT_EQ(byCode.IOParams().FileType, ioBMP);

    TMemoryStream stream = Stream(Bmp(4, 4));
    TImagoIO byContent;
    byContent.IOParams().FileName = S("stale");
    byContent.LoadFromStream(stream);
    EXPECT_FALSE(byContent.AbortFlag());
    EXPECT_EQ(byContent.TargetBitmap()->Width(), 4);
    EXPECT_EQ(byContent.IOParams().FileType, ioBMP);
    EXPECT_TRUE(byContent.IOParams().FileName.isEmpty());

    const QString misnamed = Write("really-a-bitmap.jpg", Bmp(5, 1));
    TImagoIO detect;
    detect.LoadFromFileDetect(misnamed);
    EXPECT_FALSE(detect.AbortFlag());
    EXPECT_EQ(detect.TargetBitmap()->Width(), 5);
    TImagoIO autoLoad;
    autoLoad.LoadFromFileAuto(misnamed);
    EXPECT_FALSE(autoLoad.AbortFlag());
    EXPECT_EQ(autoLoad.TargetBitmap()->Width(), 5);
    EXPECT_TRUE(autoLoad.IOParams().FileName.isEmpty()); // loaded as a stream
}

TEST_F(TImagoIOTest, WhatCannotBeReadFailsWithAnError) {
    const QString misnamed = Write("bitmap.jpg", Bmp(2, 2));
    struct Case {
        const char* what;
        std::function<void(TImagoIO&)> load;
    };
    TMemoryStream noise(std::vector<uint8_t>(64, 0x11));
    std::vector<uint8_t> jpegBytes(64, 0);
    jpegBytes[0] = 0xFF;
    jpegBytes[1] = 0xD8;
    jpegBytes[2] = 0xFF;
    jpegBytes[3] = 0xE0;
    TMemoryStream jpeg(jpegBytes);
    const Case cases[] = {
        // The extension chooses the JPEG reader, which finds no JPEG.
        {"by extension, wrong content", [&](TImagoIO& io) { io.LoadFromFile(misnamed); }},
        {"unknown extension", [&](TImagoIO& io) { io.LoadFromFile(Write("notes.xyz", "abc")); }},
        {"missing file", [&](TImagoIO& io) { io.LoadFromFile(dir_.filePath(S("none.bmp"))); }},
        {"empty name", [](TImagoIO& io) { io.LoadFromFile(QString()); }},
        {"unknown code", [&](TImagoIO& io) { io.LoadFromFileFormat(misnamed, 37); }},
        {"write-only format", [&](TImagoIO& io) { io.LoadFromFileFormat(misnamed, ioPDF); }},
        {"unrecognised content", [&](TImagoIO& io) { io.LoadFromStream(noise); }},
        {"damaged content", [&](TImagoIO& io) { io.LoadFromStream(jpeg); }},
        {"damaged content of the code",
         [&](TImagoIO& io) { io.LoadFromStreamFormat(jpeg, ioJPEG); }},
    };
    for (const Case& c : cases) {
        TIEBitmap mine(7, 7, ie24RGB);
        auto io = TImagoIO::CreateForBitmap(&mine);
        int finished = 0;
        io->OnFinishWork = [&](void*) { ++finished; };
        c.load(*io);
        EXPECT_TRUE(io->AbortFlag()) << c.what;
        EXPECT_FALSE(io->ErrorText().isEmpty()) << c.what;
        EXPECT_EQ(finished, 1) << c.what;
        // Nothing pretended to load: a reader that failed on the header leaves 1 x 1.
        EXPECT_TRUE(mine.Width() == 7 || mine.Width() == 1) << c.what;
    }
}

TEST_F(TImagoIOTest, SquarePixelsOnRequest) {
    // 300 x 150 DPI in pixels per metre.
    const QString path = Write("wide.bmp", Bmp(600, 400, 11811, 5906));
    for (const bool filtered : {false, true}) {
        TImagoIO io;
        io.AutoAdjustDPI = true;
        io.FilteredAdjustDPI = filtered;
        io.LoadFromFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        TIEBitmap& image = *io.TargetBitmap();
        EXPECT_EQ(image.Width(), 600);
        EXPECT_EQ(image.Height(), 800);
        EXPECT_EQ(image.PixelFormat(), ie24RGB);
        EXPECT_EQ(io.IOParams().DpiX, 300);
        EXPECT_EQ(io.IOParams().DpiY, 300);
        EXPECT_EQ(io.IOParams().Height, 800);
        // Rows are doubled: nearest pixels repeat the 20 source greens of the first 40 rows,
        // the filtered resample blends between them.
        std::set<int> greens;
        for (int y = 0; y < 40; ++y)
            greens.insert(image.GetPixelRGB(5, y).g);
        if (filtered) {
            EXPECT_GT(greens.size(), 20u);
        } else {
            EXPECT_EQ(greens.size(), 20u);
        }
    }
}

TEST_F(TImagoIOTest, ParamsOnlyLeaveThePixelsAlone) {
    const QString bmp = Write("p.bmp", Bmp(9, 4, 3780, 3780));
    TIEBitmap mine(2, 2, ie24RGB);
    auto io = TImagoIO::CreateForBitmap(&mine);
    io->ParamsFromFile(bmp);
    EXPECT_FALSE(io->AbortFlag());
    EXPECT_EQ(io->IOParams().FileType, ioBMP);
    EXPECT_EQ(io->IOParams().Width, 9);
    EXPECT_EQ(io->IOParams().Height, 4);
    EXPECT_EQ(io->IOParams().DpiX, 96);
    EXPECT_EQ(mine.Width(), 2);

    io->ParamsFromFileFormat(dir_.filePath(S("missing.bmp")), ioBMP);
    EXPECT_EQ(io->IOParams().FileType, ioUnknown);
    EXPECT_EQ(io->IOParams().FileName, dir_.filePath(S("missing.bmp")));

    TMemoryStream any(std::vector<uint8_t>(10, 1));
    // Ten bytes are no metafile: its reader refuses them and says so.
    io->ParamsFromStreamFormat(any, ioWMF);
    EXPECT_EQ(io->IOParams().FileType, ioUnknown);
    EXPECT_FALSE(io->ErrorText().isEmpty());
    // WebP headers are read too (size and EXIF): four bytes of a RIFF header are no WebP.
    io->ParamsFromFile(Write("x.webp", "RIFF"));
    EXPECT_EQ(io->IOParams().FileType, ioUnknown);
    EXPECT_FALSE(io->ErrorText().isEmpty());
    // A built-in format whose reader is not here reads nothing and says so.
    io->ParamsFromFile(Write("t.tif", QByteArray("II*\0\x08\0\0\0\0\0", 10) + QByteArray(20, 0)));
    EXPECT_EQ(io->IOParams().FileType, ioUnknown);
    EXPECT_FALSE(io->ErrorText().isEmpty());
}

TEST(TImagoIOUrl, LoadsFromALoopbackServer) {
    LoopbackHttpServer server;
    server.Serve("/pics/a.bmp", {LoopbackHttpServer::Fixed, 200, Bmp(6, 3), true});
    TImagoIO io;
    std::vector<int> progress;
    io.OnProgress = [&](void*, int per) { progress.push_back(per); };
    io.LoadFromFile(QString::fromLatin1(server.Url("/pics/a.bmp")).replace(S("http"), S("HTTP")));
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.TargetBitmap()->Width(), 6);
    EXPECT_EQ(io.IOParams().FileType, ioBMP);
    EXPECT_TRUE(io.IOParams().FileName.isEmpty());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_TRUE(server.Requests()[0].startsWith("GET /pics/a.bmp HTTP/1.1\r\n"));
    EXPECT_TRUE(server.Requests()[0].contains("User-Agent: Mozilla/4.*"));
}

TEST(TImagoIOUrl, EveryFailureEndsWithTheAbortFlagAndAnError) {
    LoopbackHttpServer server;
    server.Serve("/endless", {LoopbackHttpServer::Endless, 200, {}, false});
    server.Serve("/big.bmp", {LoopbackHttpServer::Fixed, 200, Bmp(100, 100), true});
    server.Serve("/text", {LoopbackHttpServer::Fixed, 200, "<html>not an image</html>", true});
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QByteArray refused = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/a";
    closed.close();

    for (const QByteArray& address :
         {server.Url("/missing.bmp"), refused, server.Url("/endless"), server.Url("/big.bmp"),
          server.Url("/text"), QByteArray("http://127.0.0.1"), QByteArray("ftp://x/y")}) {
        TIEBitmap mine(7, 7, ie24RGB);
        auto io = TImagoIO::CreateForBitmap(&mine);
        io->MaxDownloadSize = 20000;
        int finished = 0;
        io->OnFinishWork = [&](void*) { ++finished; };
        io->LoadFromURL(address);
        EXPECT_TRUE(io->AbortFlag()) << address.constData();
        EXPECT_FALSE(io->ErrorText().isEmpty()) << address.constData();
        EXPECT_EQ(finished, 1) << address.constData();
        EXPECT_EQ(mine.Width(), 7) << address.constData();
    }
}

// A view whose every call must come on the thread that created it.
class FakeView : public QObject, public TIOViewTarget {
public:
    QObject* ViewObject() override { return this; }
    TIEBitmap* GetIEBitmap() override { return Check(&image); }
    void SetDpiX(int32_t v) override { dpiX = *Check(&v); }
    void SetDpiY(int32_t v) override { dpiY = *Check(&v); }
    int32_t DpiX() override { return *Check(&dpiX); }
    int32_t DpiY() override { return *Check(&dpiY); }
    TColor Background() override { return *Check(&background); }
    void Update() override { Check(&updates)->fetch_add(1); }
    void ImageChange() override { Check(&changes)->fetch_add(1); }

    template <class T>
    T* Check(T* value) {
        if (QThread::currentThread() != thread())
            ++offThread;
        return value;
    }

    TIEBitmap image;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    TColor background = 0x123456;
    std::atomic<int> updates{0};
    std::atomic<int> changes{0};
    std::atomic<int> offThread{0};
};

TEST(TImagoIOAsync, ASecondLoadAbortsAndJoinsTheFirstAndTheViewStaysOnItsThread) {
    LoopbackHttpServer server;
    server.Serve("/endless", {LoopbackHttpServer::Endless, 200, {}, false});
    server.Serve("/b.bmp", {LoopbackHttpServer::Fixed, 200, Bmp(8, 5, 3780, 3780), true});
    FakeView view;
    TImagoIO io;
    io.SetAttachedImago(&view);
    EXPECT_EQ(io.TargetBitmap(), &view.image);
    EXPECT_EQ(io.Background(), TColor(0x123456));
    io.Asynchronous = true;
    std::atomic<int> offThreadEvents{0};
    io.OnProgress = [&](void*, int) {
        if (QThread::currentThread() != io.thread())
            ++offThreadEvents;
    };
    io.OnFinishWork = [&](void*) {
        if (QThread::currentThread() != io.thread())
            ++offThreadEvents;
    };
    QSignalSpy finished(&io, &TImagoIO::WorkFinished);

    io.LoadFromURL(server.Url("/endless")); // queued: returns at once
    EXPECT_TRUE(io.IsIOThreadBusy());
    // The endless download only ends when it is aborted: this returns once it has been.
    io.LoadFromURL(server.Url("/b.bmp"));
    while (finished.count() < 2)
        ASSERT_TRUE(finished.wait(20000));
    io.WaitForIOThread(false);
    EXPECT_FALSE(io.IsIOThreadBusy());
    EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(view.image.Width(), 8);
    QSignalSpy updated(&io, &TImagoIO::TargetUpdated);
    if (view.updates == 0) {
        ASSERT_TRUE(updated.wait(20000));
    }
    EXPECT_GE(view.updates.load(), 1);
    EXPECT_EQ(view.dpiX, 96);
    EXPECT_EQ(view.offThread.load(), 0);
    EXPECT_EQ(offThreadEvents.load(), 0);
}

// A 24-bit BMP of w x h pixels, every row alike, made quickly.
QByteArray BigBmp(int w, int h) {
    const QByteArray head = Bmp(1, 1).left(54);
    const int row = (w * 3 + 3) / 4 * 4;
    QByteArray rowBytes(row, '\0');
    for (int x = 0; x < w; ++x)
        rowBytes[3 * x + 2] = char(x);
    QByteArray b = head;
    b.reserve(54 + qsizetype(row) * h);
    for (int y = 0; y < h; ++y)
        b += rowBytes;
    auto put32 = [&b](int at, int v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    put32(2, int(b.size()));
    put32(18, w);
    put32(22, h);
    put32(34, row * h);
    return b;
}

// The view goes while its image is being decoded: at once, or after some rows (progress calls).
// The decode never reaches the view's freed image, the view is never called after it went, and
// the component ends with the image, now in an image of its own.
TEST_F(TImagoIOTest, AViewDestroyedDuringAnAsynchronousLoad) {
    const QString path = Write("big.bmp", BigBmp(6000, 4000));
    TImagoIO io;
    io.Asynchronous = true;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        auto* view = new FakeView;
        io.SetAttachedImago(view);
        const int deleteAt = round % 3; // 0: at once, else at that progress call
        int calls = 0;
        io.OnProgress = [&](void*, int) {
            if (++calls == deleteAt && view) {
                delete view;
                view = nullptr;
            }
        };
        QSignalSpy finished(&io, &TImagoIO::WorkFinished);
        io.LoadFromFile(path);
        if (deleteAt == 0) {
            delete view;
            view = nullptr;
        }
        ASSERT_TRUE(finished.wait(60000));
        const bool viewWent = view == nullptr;
        delete view;
        io.WaitForIOThread(false);
        EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.AttachedImago(), nullptr);
        if (viewWent) {
            EXPECT_TRUE(io.OwnsTargetBitmap());
            EXPECT_EQ(io.TargetBitmap()->Width(), 6000);
            EXPECT_EQ(io.TargetBitmap()->GetPixelRGB(5, 3999), MakeRGB(5, 0, 0));
        }
    }
}

// A view that stays gets the image only once it is whole, on its own thread; a save runs from a
// copy, so the view may go while it writes.
TEST_F(TImagoIOTest, AsynchronousLoadsHandTheImageOverAndSavesWriteACopy) {
    const QString path = Write("big.bmp", BigBmp(3000, 2000));
    auto view = std::make_unique<FakeView>();
    TImagoIO io;
    io.SetAttachedImago(view.get());
    io.Asynchronous = true;
    QSignalSpy finished(&io, &TImagoIO::WorkFinished);
    io.LoadFromFile(path);
    EXPECT_TRUE(view->image.IsEmpty()); // the decode has its own image
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(view->image.Width(), 3000);
    EXPECT_GE(view->updates.load(), 1);
    EXPECT_EQ(view->offThread.load(), 0);

    const QString saved = dir_.filePath(S("saved.bmp"));
    io.SaveToFileBmp(saved);
    view.reset();
    ASSERT_TRUE(finished.wait(60000));
    io.WaitForIOThread(false);
    EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    TImagoIO back;
    back.LoadFromFile(saved);
    EXPECT_EQ(back.TargetBitmap()->Width(), 3000);
    EXPECT_EQ(back.TargetBitmap()->Height(), 2000);
}

// Every save member, queued, writes the view's image from its copy and leaves the view's image as
// it was.
TEST_F(TImagoIOTest, AsynchronousSavesWriteTheViewsImageAndKeepIt) {
    const QString path = Write("source.bmp", Bmp(300, 200));
    FakeView view;
    TImagoIO io;
    io.SetAttachedImago(&view);
    io.LoadFromFile(path);
    ASSERT_EQ(view.image.Width(), 300);
    io.Asynchronous = true;
    const struct {
        const char* name;
        void (TImagoIO::*save)(const QString&);
    } cases[] = {
        {"saved.bmp", &TImagoIO::SaveToFileBmp},
        {"saved.png", &TImagoIO::SaveToFilePng},
        {"saved.jpg", &TImagoIO::SaveToFileJpeg},
        {"saved.tif", &TImagoIO::SaveToFileTiff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy finished(&io, &TImagoIO::WorkFinished);
        const QString saved = dir_.filePath(S(c.name));
        (io.*c.save)(saved);
        ASSERT_TRUE(finished.wait(60000));
        io.WaitForIOThread(false);
        EXPECT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(view.image.Width(), 300);
        EXPECT_EQ(view.image.Height(), 200);
        TImagoIO back;
        back.LoadFromFile(saved);
        EXPECT_EQ(back.TargetBitmap()->Width(), 300);
        EXPECT_EQ(back.TargetBitmap()->Height(), 200);
    }
}

// A queued stream load reads the caller's stream: a stream that outlives the component is safe
// whenever the component goes, since its destruction stops and joins the load; the view's image
// is then left as it was.
TEST(TImagoIOAsync, AComponentDestroyedDuringAStreamLoadJoinsIt) {
    TMemoryStream stream = Stream(BigBmp(3000, 2000));
    FakeView view;
    for (int round = 0; round < 6; ++round) {
        auto io = std::make_unique<TImagoIO>();
        io->SetAttachedImago(&view);
        io->Asynchronous = true;
        stream.SetPosition(0);
        io->LoadFromStream(stream);
        io.reset();
        EXPECT_TRUE(view.image.IsEmpty());
    }
    EXPECT_EQ(view.updates.load(), 0);
}

TEST_F(TImagoIOTest, QueuedLoadsByContentKeepTheirFileOpen) {
    const QString path = Write("queued.jpg", Bmp(11, 2)); // content decides, not the name
    TIEBitmap mine;
    auto io = TImagoIO::CreateForBitmap(&mine);
    io->Asynchronous = true;
    QSignalSpy finished(io.get(), &TImagoIO::WorkFinished);
    io->LoadFromFileAuto(path);
    ASSERT_TRUE(finished.wait(20000));
    io->WaitForIOThread(false);
    EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    EXPECT_EQ(mine.Width(), 11);
}

// Every queued save writes a copy of the caller's image and leaves that image as it was: a save
// queued like a load would write the queued operation's empty image and then hand that over.
TEST_F(TImagoIOTest, QueuedSavesWriteTheImageAndLeaveItAlone) {
    struct TCase {
        const char* name;
        std::function<void(TImagoIO&, const QString&, TStream&)> save;
        bool toStream;
    };
    const TCase cases[] = {
        {"jpeg file", [](TImagoIO& io, const QString& f, TStream&) { io.SaveToFileJpeg(f); },
         false},
        {"jpeg stream", [](TImagoIO& io, const QString&, TStream& s) { io.SaveToStreamJpeg(s); },
         true},
        {"tiff file", [](TImagoIO& io, const QString& f, TStream&) { io.SaveToFileTiff(f); },
         false},
        {"png stream", [](TImagoIO& io, const QString&, TStream& s) { io.SaveToStreamPng(s); },
         true},
        {"by extension",
         [](TImagoIO& io, const QString& f, TStream&) { io.SaveToFile(f + S(".bmp")); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap mine(40, 30, ie24RGB);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                mine.Row<TRGB>(y)[x] = MakeRGB(uint8_t(x * 6), uint8_t(y * 8), 90);
        auto io = TImagoIO::CreateForBitmap(&mine);
        io->Asynchronous = true;
        QSignalSpy finished(io.get(), &TImagoIO::WorkFinished);
        const QString path = dir_.filePath(S(c.name));
        TMemoryStream stream;
        c.save(*io, path, stream);
        ASSERT_TRUE(finished.wait(20000));
        io->WaitForIOThread(false);
        EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
        EXPECT_EQ(mine.Width(), 40);
        EXPECT_EQ(mine.Height(), 30);
        EXPECT_EQ(mine.GetPixelRGB(10, 20), MakeRGB(60, 160, 90));

        TImagoIO back;
        if (c.toStream) {
            stream.SetPosition(0);
            back.LoadFromStream(stream);
        } else {
            back.LoadFromFileAuto(QFile::exists(path) ? path : path + S(".bmp"));
        }
        EXPECT_FALSE(back.AbortFlag()) << back.ErrorText().toStdString();
        EXPECT_EQ(back.TargetBitmap()->Width(), 40);
        EXPECT_EQ(back.TargetBitmap()->Height(), 30);
    }
}

// A queued save writes the image as it was when queued, EXIF image size included, whatever the
// caller does with its image meanwhile.
TEST_F(TImagoIOTest, AQueuedJpegSaveTakesTheImageAsQueued) {
    TIEBitmap mine(40, 30, ie24RGB);
    mine.Fill(0x4080C0);
    auto io = TImagoIO::CreateForBitmap(&mine);
    io->Asynchronous = true;
    io->IOParams().EXIF_HasEXIFData = true;
    QSignalSpy finished(io.get(), &TImagoIO::WorkFinished);
    const QString path = dir_.filePath(S("queued.jpg"));
    io->SaveToFileJpeg(path);
    mine.Allocate(7, 5, ie24RGB);
    ASSERT_TRUE(finished.wait(20000));
    io->WaitForIOThread(false);
    EXPECT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
    TImagoIO back;
    back.LoadFromFile(path);
    ASSERT_FALSE(back.AbortFlag()) << back.ErrorText().toStdString();
    EXPECT_EQ(back.TargetBitmap()->Width(), 40);
    EXPECT_EQ(back.TargetBitmap()->Height(), 30);
    EXPECT_EQ(back.IOParams().EXIF_ExifImageWidth, 40);
    EXPECT_EQ(back.IOParams().EXIF_ExifImageHeight, 30);
}

TEST(TImagoIOAsync, AComponentWithItsOwnTargetNeverQueues) {
    TImagoIO io;
    io.Asynchronous = true;
    TMemoryStream s = Stream(Bmp(2, 3));
    io.LoadFromStream(s);
    EXPECT_FALSE(io.IsIOThreadBusy());
    EXPECT_EQ(io.TargetBitmap()->Height(), 3);
}

TEST(TImagoIOTargets, AttachingAndLosingAView) {
    TIEBitmap mine(3, 3, ie24RGB);
    auto io = TImagoIO::CreateForBitmap(&mine);
    EXPECT_FALSE(io->OwnsTargetBitmap());
    io->SetBackground(0xFF);
    EXPECT_EQ(io->Background(), TColor(0xFF));
    {
        FakeView view;
        io->SetAttachedImago(&view);
        io->AttachIEBitmap(nullptr); // ignored while a view is attached
        EXPECT_EQ(io->TargetBitmap(), &view.image);
        io->SetBackground(0xAA);
        EXPECT_EQ(view.background, TColor(0x123456));
        io->IOParams().SetDpiX(300);
        EXPECT_EQ(view.dpiX, 300);
    }
    // The view is gone: the component has an empty image of its own again.
    EXPECT_EQ(io->AttachedImago(), nullptr);
    EXPECT_TRUE(io->OwnsTargetBitmap());
    io->AttachIEBitmap(nullptr);
    EXPECT_EQ(io->TargetBitmap(), nullptr);
    io->LoadFromStream(*std::make_unique<TMemoryStream>().get()); // no target: nothing happens
    EXPECT_EQ(mine.Width(), 3);
}

// ---- the second try through the system's codecs ------------------------------------------

// A binary portable pixmap, 5 x 3, each pixel its own colour (no byte 0xFF, which a JPEG search
// could take for a marker).
QByteArray Ppm() {
    QByteArray b("P6\n5 3\n255\n");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            b.append(char(10 + x * 40))
                .append(char(20 + y * 90))
                .append(char(200 - x * 10 - y * 50));
    // Comment padding: the retry is for files of more than 100 bytes.
    return b.insert(3, QByteArray("# ") + QByteArray(80, 'x') + "\n");
}

// A pixmap of text, 4 x 2, with one transparent pixel.
QByteArray Xpm() {
    return QByteArray("/* XPM */\nstatic const char* p[] = {\n\"4 2 3 1\",\n\"r c #C81E0A\",\n"
                      "\"g c #14B43C\",\n\". c None\",\n\"rgg.\",\n\"ggrr\"};\n");
}

QString WriteFixture(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// Our reader refuses these files (their content is no format we know); Qt's codecs read them,
// on the synchronous and the queued load, by extension and by the named member.
TEST(TImagoIOSystemCodecs, AFileOurReaderRefusesLoadsThroughTheRetry) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ppm = WriteFixture(dir, "photo.jpg", Ppm());
    const QString xpm = WriteFixture(dir, "anim.gif", Xpm() + QByteArray(60, '\n'));
    ASSERT_FALSE(ppm.isEmpty());
    ASSERT_FALSE(xpm.isEmpty());
    const auto check = [&](TIEBitmap& b, TImagoIO& io, const QString& file) {
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_TRUE(io.ErrorText().isEmpty());
        if (file == ppm) {
            ASSERT_EQ(b.Width(), 5);
            ASSERT_EQ(b.Height(), 3);
            EXPECT_FALSE(b.HasAlphaChannel());
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) {
                    const uint8_t* p = b.Scanline(y) + x * 3; // blue, green, red
                    EXPECT_EQ(p[2], 10 + x * 40);
                    EXPECT_EQ(p[1], 20 + y * 90);
                    EXPECT_EQ(p[0], 200 - x * 10 - y * 50);
                }
            EXPECT_EQ(io.IOParams().FileType, ioPXM) << "the container's own type";
        } else {
            ASSERT_EQ(b.Width(), 4);
            ASSERT_EQ(b.Height(), 2);
            ASSERT_TRUE(b.HasAlphaChannel());
            const uint8_t* p = b.Scanline(0);
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5]}),
                      (std::vector<int>{0x0A, 0x1E, 0xC8, 0x3C, 0xB4, 0x14}));
            EXPECT_EQ(b.AlphaChannel()->Scanline(0)[3], 0);
            EXPECT_EQ(b.AlphaChannel()->Scanline(0)[0], 255);
            EXPECT_EQ(b.AlphaChannel()->Scanline(1)[3], 255);
            EXPECT_EQ(b.Scanline(1)[0], 0x3C) << "the second row starts green";
            EXPECT_EQ(b.Scanline(1)[9], 0x0A) << "and ends red";
            EXPECT_EQ(io.IOParams().FileType, ioGIF) << "a container we have no code for";
        }
        EXPECT_EQ(io.IOParams().Width, b.Width());
        EXPECT_EQ(io.IOParams().FileName, file);
    };
    for (const QString& file : {ppm, xpm}) {
        SCOPED_TRACE(file.toStdString());
        {
            TIEBitmap b;
            auto io = TImagoIO::CreateForBitmap(&b);
            io->LoadFromFile(file);
            check(b, *io, file);
        }
        {
            TIEBitmap b;
            auto io = TImagoIO::CreateForBitmap(&b);
            if (file == ppm)
                io->LoadFromFileJpeg(file);
            else
                io->LoadFromFileGif(file);
            check(b, *io, file);
        }
        {
            FakeView view;
            TImagoIO io;
            io.SetAttachedImago(&view);
            io.Asynchronous = true;
            QSignalSpy finished(&io, &TImagoIO::WorkFinished);
            io.LoadFromFile(file);
            if (finished.count() == 0) {
                ASSERT_TRUE(finished.wait(20000));
            }
            io.WaitForIOThread(false);
            check(view.image, io, file);
        }
        // The tool, whose decode hands the rows on as they come.
        const test::TToolDecode tool =
            test::DecodeWithTool(file, dir.filePath(QStringLiteral("out.pam")));
        ASSERT_TRUE(tool.loaded) << tool.error.toStdString();
        TIEBitmap b;
        auto io = TImagoIO::CreateForBitmap(&b);
        io->LoadFromFile(file);
        EXPECT_EQ(tool.rgba, test::ToRGBA(b));
    }
}

// The retry never reads what our reader's verdict should stand for: a picture beyond our
// bounds, a damaged file of a format we know, a drawing (which may name other files), a file Qt
// cannot read either. Our error stays.
TEST(TImagoIOSystemCodecs, OurErrorStandsWhereTheRetryMustNotOrCannotRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray big("P6\n300 200\n255\n");
    big += QByteArray(300 * 200 * 3, char(7));
    QByteArray damagedGif("GIF89a");
    damagedGif += QByteArray(200, char(0x33));
    QByteArray junk(300, char(0x5A));
    // A drawing that would read another file of the disk into the picture.
    const QByteArray drawing(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\" fill=\"red\"/>"
        "<image xlink:href=\"/etc/hostname.png\" width=\"8\" height=\"8\"/></svg>\n");
    const struct {
        const char* name;
        QByteArray bytes;
        int32_t named;         // the format the extension names
        int64_t maxAllocation; // 0: as it is
    } kCases[] = {
        {"big.png", big, ioPNG, 100000},    {"damaged.gif", damagedGif, ioGIF, 0},
        {"junk.png", junk, ioPNG, 0},       {"junk.tif", junk, ioTIFF, 0},
        {"drawing.png", drawing, ioPNG, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteFixture(dir, c.name, c.bytes);
        ASSERT_FALSE(file.isEmpty());
        // What our reader says of it alone: the same bytes as a stream, which is never retried.
        TIEBitmap alone;
        auto ours = TImagoIO::CreateForBitmap(&alone);
        TMemoryStream stream = Stream(c.bytes);
        ours->LoadFromStreamFormat(stream, c.named);
        ASSERT_TRUE(ours->AbortFlag());
        const int64_t limit = limits::MaxAllocation.load();
        if (c.maxAllocation > 0)
            limits::MaxAllocation = c.maxAllocation;
        TIEBitmap b;
        auto io = TImagoIO::CreateForBitmap(&b);
        io->LoadFromFile(file);
        limits::MaxAllocation = limit;
        EXPECT_TRUE(io->AbortFlag());
        EXPECT_EQ(io->ErrorText().toStdString(), ours->ErrorText().toStdString());
        EXPECT_FALSE(io->ErrorText().isEmpty());
        EXPECT_LE(b.Width(), 1);
    }
}
} // namespace
} // namespace orbipix
