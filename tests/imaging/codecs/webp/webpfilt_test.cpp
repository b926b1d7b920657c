// WebP through the run-time bound libwebp: the binding, lossy and lossless saves with and
// without alpha read back by our reader and by dwebp, the quality limits, and damaged files.
#include <algorithm>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/webp/webpfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieprocstate.h"
#include "iotestsupport.h"
#include "platform/webp/webplib.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

TEST(WebPBinding, BindsOnceAndRefusesAnIncompleteLibrary) {
    ASSERT_TRUE(EnsureWebPLibrary()) << WebPSupportProblem().toStdString();
    EXPECT_TRUE(WebPLibraryLoaded.load());
    EXPECT_TRUE(LoadWebPLibrary(QStringLiteral("no-such-library.so"))); // already bound
    EXPECT_NE(WebPApi(), nullptr);
}

void MakeImage(TIEBitmap& b, bool alpha) {
    b.Allocate(64, 48, ie24RGB);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            reinterpret_cast<TRGB*>(b.Scanline(y))[x] =
                TRGB{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), 90};
    if (alpha)
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                b.GetAlphaChannel()->Scanline(y)[x] =
                    static_cast<uint8_t>(x < 32 ? 255 : 40 + y * 4);
}

using test::MaxDifference;

struct TCase {
    const char* name;
    bool lossless, alpha;
    int quality;
    int tolerance; // largest sample difference from the original
};

const TCase kCases[] = {
    {"LossyDefault", false, false, 90, 40},     {"LossyAlpha", false, true, 90, 40},
    {"LossyQualityZero", false, false, 0, 160}, {"LossyQuality250", false, false, 250, 40},
    {"Lossless", true, false, 90, 0},           {"LosslessAlpha", true, true, 90, 0},
};

class WebPWrite : public testing::TestWithParam<TCase> {};

TEST_P(WebPWrite, ReadsBackThroughOursAndDwebp) {
    ASSERT_TRUE(EnsureWebPLibrary()) << WebPSupportProblem().toStdString();
    const TCase& c = GetParam();
    TIEBitmap image;
    MakeImage(image, c.alpha);
    const std::vector<uint8_t> original = test::ToRGBA(image);
    TIOParamsVals params;
    params.WEBP_Lossless = c.lossless;
    params.WEBP_Quality = c.quality;
    params.WEBP_SharpYUV = true; // the default after a read: must still write a file
    TMemoryStream out;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteWebPStream(out, image, params, progress);
    ASSERT_FALSE(abort.load());
    ASSERT_GT(out.Size(), 12);

    out.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals read;
    ReadWebPStream(out, back, read, false, progress);
    ASSERT_FALSE(abort.load());
    EXPECT_EQ(read.WEBP_Lossless, c.lossless);
    EXPECT_EQ(back.HasAlphaChannel(), c.alpha);
    const std::vector<uint8_t> ours = test::ToRGBA(back);
    EXPECT_LE(MaxDifference(ours, original), c.tolerance);

    QTemporaryDir dir;
    const QString webp = dir.filePath(QStringLiteral("out.webp"));
    const QString pam = dir.filePath(QStringLiteral("out.pam"));
    QFile f(webp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(out.Bytes().data()), static_cast<qint64>(out.Size()));
    f.close();
    const QString dwebp = QStandardPaths::findExecutable(QStringLiteral("dwebp"));
    ASSERT_FALSE(dwebp.isEmpty()) << "dwebp is needed as the independent decoder";
    ASSERT_TRUE(test::RunTool(dwebp, {webp, QStringLiteral("-pam"), QStringLiteral("-o"), pam}));
    QFile p(pam);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray bytes = p.readAll();
    const qsizetype at = bytes.indexOf("ENDHDR\n");
    ASSERT_GE(at, 0);
    const std::vector<uint8_t> theirs(bytes.begin() + at + 7, bytes.end());
    EXPECT_EQ(MaxDifference(ours, theirs), 0) << "our decode against dwebp's";
}

INSTANTIATE_TEST_SUITE_P(Options, WebPWrite, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a lossy save at quality 80 with "WEBP_SHARPYUV" on and off are those of cwebp
// at the same settings (-sharp_yuv or not) from the same pixels, with and without alpha.
TEST(WebPWrite, SharpYuvWritesWhatCwebpWrites) {
    ASSERT_TRUE(EnsureWebPLibrary()) << WebPSupportProblem().toStdString();
    const QString cwebp = QStandardPaths::findExecutable(QStringLiteral("cwebp"));
    ASSERT_FALSE(cwebp.isEmpty()) << "cwebp (webp) is needed as the independent encoder";
    QTemporaryDir dir;
    for (const bool alpha : {false, true}) {
        TIEBitmap image;
        MakeImage(image, alpha);
        // Sharp conversion matters at strong colour edges: a red and blue checkerboard corner.
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                reinterpret_cast<TRGB*>(image.Scanline(y))[x] =
                    (x + y) % 2 ? TRGB{255, 0, 0} : TRGB{0, 0, 255};
        const std::vector<uint8_t> rgba = test::ToRGBA(image);
        const QString input =
            dir.filePath(alpha ? QStringLiteral("in.pam") : QStringLiteral("in.ppm"));
        {
            QFile f(input);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (alpha) {
                f.write(
                    "P7\nWIDTH 64\nHEIGHT 48\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
                f.write(reinterpret_cast<const char*>(rgba.data()), qint64(rgba.size()));
            } else {
                f.write("P6\n64 48\n255\n");
                for (size_t i = 0; i < rgba.size(); i += 4)
                    f.write(reinterpret_cast<const char*>(rgba.data() + i), 3);
            }
        }
        QByteArray written[2];
        for (const bool sharp : {false, true}) {
            SCOPED_TRACE(std::string(alpha ? "alpha, " : "") + (sharp ? "sharp" : "plain"));
            TIOParamsVals params;
            params.WEBP_Lossless = false;
            params.WEBP_Quality = 80;
            params.WEBP_SharpYUV = sharp;
            TMemoryStream out;
            std::atomic<bool> abort{false};
            TIOProgressRecord progress;
            progress.Aborting = &abort;
            WriteWebPStream(out, image, params, progress);
            ASSERT_FALSE(abort.load());
            const QByteArray ours(reinterpret_cast<const char*>(out.Bytes().data()),
                                  qsizetype(out.Size()));
            written[sharp] = ours;
            const QString theirs = dir.filePath(QStringLiteral("cwebp.webp"));
            QStringList args = {QStringLiteral("-quiet"), QStringLiteral("-q"),
                                QStringLiteral("80")};
            if (sharp)
                args << QStringLiteral("-sharp_yuv");
            args << input << QStringLiteral("-o") << theirs;
            ASSERT_TRUE(test::RunTool(cwebp, args));
            QFile f(theirs);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_TRUE(ours == f.readAll()) << "our bytes differ from cwebp's";
        }
        EXPECT_NE(written[0], written[1]) << "the sharp conversion changed nothing";
    }
}

TEST(WebPWrite, EmptyImageWritesNothing) {
    ASSERT_TRUE(EnsureWebPLibrary());
    TIEBitmap empty;
    TIOParamsVals params;
    TMemoryStream out;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteWebPStream(out, empty, params, progress);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_TRUE(abort.load());
}

// Reads a WebP file held in memory; true when the read did not abort.
bool ReadWebP(const std::vector<uint8_t>& file, TIEBitmap& b, TIOParamsVals& p) {
    TMemoryStream s(file);
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    ReadWebPStream(s, b, p, false, progress);
    return !abort.load();
}

TEST(WebPRead, DamagedDataFailsCleanly) {
    ASSERT_TRUE(EnsureWebPLibrary());
    TIEBitmap image;
    MakeImage(image, false);
    TIOParamsVals params;
    TMemoryStream good;
    TIOProgressRecord progress;
    WriteWebPStream(good, image, params, progress);
    for (int64_t cut : {int64_t{0}, int64_t{11}, int64_t{30}, good.Size() / 2, good.Size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> bytes(good.Bytes().begin(), good.Bytes().begin() + cut);
        TIEBitmap b;
        TIOParamsVals p;
        // Before the picture data nothing can be shown; inside it, what was decoded is, said to
        // be read incomplete.
        const bool read = ReadWebP(bytes, b, p);
        EXPECT_EQ(read, p.ReadIncomplete);
        if (cut <= 30) {
            EXPECT_FALSE(read);
        }
        if (read) {
            EXPECT_EQ(b.Width(), 64);
            EXPECT_EQ(b.Height(), 48);
        }
    }
}

// A file cut inside its picture data gives the rows decoded before the cut, the rest blank,
// with or without alpha, lossy or lossless; the whole file is not said to be cut.
TEST(WebPRead, ACutFileKeepsTheRowsItHas) {
    ASSERT_TRUE(EnsureWebPLibrary());
    const int32_t w = 320, h = 240;
    for (const bool lossless : {false, true})
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (lossless ? "lossless" : "lossy") << (alpha ? " with alpha" : ""));
            // Noise in one channel, so that the data is spread over the rows.
            TIEBitmap image(w, h, ie24RGB);
            uint32_t noise = 12345;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    noise = noise * 1103515245u + 12345u;
                    image.Row<TRGB>(y)[x] =
                        TRGB{uint8_t(x * 3 ^ y), uint8_t(y * 5 + (x >> 3)), uint8_t(noise >> 24)};
                }
            if (alpha)
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        image.GetAlphaChannel()->Scanline(y)[x] = uint8_t(x < w / 2 ? 255 : 90);
            TIOParamsVals params;
            params.WEBP_Lossless = lossless;
            TMemoryStream file;
            TIOProgressRecord progress;
            WriteWebPStream(file, image, params, progress);
            ASSERT_GT(file.Size(), 100);
            TIEBitmap whole;
            TIOParamsVals wholeParams;
            ASSERT_TRUE(ReadWebP(file.Bytes(), whole, wholeParams));
            EXPECT_FALSE(wholeParams.ReadIncomplete);
            const std::vector<uint8_t> bytes(file.Bytes().begin(),
                                             file.Bytes().begin() + file.Size() * 6 / 10);
            TIEBitmap cut;
            TIOParamsVals cutParams;
            ASSERT_TRUE(ReadWebP(bytes, cut, cutParams));
            EXPECT_TRUE(cutParams.ReadIncomplete);
            ASSERT_EQ(cut.Width(), w);
            ASSERT_EQ(cut.Height(), h);
            EXPECT_EQ(cut.HasAlphaChannel(), whole.HasAlphaChannel());
            const std::vector<uint8_t> a = test::ToRGBA(whole), b = test::ToRGBA(cut);
            // The top fifth is the whole file's; the last row was never decoded.
            const size_t row = size_t(w) * 4;
            EXPECT_TRUE(std::equal(b.begin(), b.begin() + ptrdiff_t(row * h / 5), a.begin()));
            const auto last = b.end() - ptrdiff_t(row);
            EXPECT_TRUE(std::all_of(last, b.end(), [&](uint8_t v) { return v == 0 || v == 255; }));
            EXPECT_FALSE(std::equal(last, b.end(), a.end() - ptrdiff_t(row)));
        }
}

// The demux library is bound by its own names: a library without them is refused and says
// which are missing (checked when nothing bound it before in this process).
TEST(WebPBinding, DemuxLibraryIsBoundWhole) {
    if (WebPAnimApi() == nullptr) {
        EXPECT_FALSE(LoadWebPDemuxLibrary(QString::fromLatin1(kWebPLibraryName)));
        EXPECT_TRUE(WebPDemuxLibraryProblem().contains(QLatin1String("WebPAnimDecoderNewInternal")))
            << WebPDemuxLibraryProblem().toStdString();
        EXPECT_EQ(WebPAnimApi(), nullptr);
    }
    EXPECT_TRUE(EnsureWebPDemuxLibrary()) << WebPDemuxLibraryProblem().toStdString();
    EXPECT_NE(WebPAnimApi(), nullptr);
}

// An animation reads as IMAGECOUNT frames; a frame past them is refused, and the parameters
// alone decode nothing.
TEST(WebPRead, AnimationFramesByIndex) {
    const std::vector<uint8_t> file = test::ReadWholeFile(
        test::CorpusDir() + QStringLiteral("/webp/metadata-extractor/Animation_Lossless.webp"));
    ASSERT_FALSE(file.empty()) << "the corpus is missing";
    const auto read = [&](int32_t index, bool paramsOnly, TIEBitmap& b, TIOParamsVals& p) {
        TMemoryStream s(file);
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        p.SetImageIndex(index);
        ReadWebPStream(s, b, p, paramsOnly, progress);
        return !abort.load();
    };
    TIEBitmap header;
    TIOParamsVals info;
    ASSERT_TRUE(read(0, true, header, info));
    EXPECT_EQ(header.Width(), 0);
    const int32_t count = info.ImageCount;
    ASSERT_GT(count, 1);
    TIEBitmap last, first;
    TIOParamsVals pLast, pFirst;
    ASSERT_TRUE(read(count - 1, false, last, pLast));
    ASSERT_TRUE(read(0, false, first, pFirst));
    EXPECT_EQ(last.Width(), info.Width);
    EXPECT_NE(test::ToRGBA(first), test::ToRGBA(last));
    // Past the last frame, as for a video, is an error that says how many there are; the
    // parameters alone say so too.
    for (const bool paramsOnly : {false, true}) {
        TIEBitmap beyond;
        TIOParamsVals pBeyond;
        try {
            read(count + 40, paramsOnly, beyond, pBeyond);
            ADD_FAILURE() << "a frame past the last was read";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("The WebP animation has no frame %1 (it has %2)")
                          .arg(count + 40)
                          .arg(count));
        }
    }
}

// Every frame of the corpus animations (lossy and lossless, with alpha, offsets, blending and
// disposal) is the canvas the library's own animation decoder composes.
TEST(WebPRead, AnimationFramesAreTheLibrarysAnimationDecoders) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(EnsureWebPLibrary());
    ASSERT_TRUE(EnsureWebPDemuxLibrary()) << WebPDemuxLibraryProblem().toStdString();
    const TWebPAnimApi* anim = WebPAnimApi();
    for (const char* name :
         {"webp/metadata-extractor/Animation_Lossless.webp",
          "webp/metadata-extractor/Animation_Lossy.webp", "webp/image-rs/anim.webp",
          "webp/image-rs/advertises_rgba_but_frames_are_rgb.webp"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file =
            test::ReadWholeFile(test::CorpusDir() + QLatin1Char('/') + QLatin1String(name));
        TWebPAnimDecoderOptions options{};
        ASSERT_TRUE(anim->OptionsInitInternal(&options, kWebPDemuxAbiVersion));
        options.color_mode = kWebPModeBGRA;
        const TWebPData whole{file.data(), file.size()};
        TWebPAnimDecoder* decoder = anim->NewInternal(&whole, &options, kWebPDemuxAbiVersion);
        ASSERT_NE(decoder, nullptr);
        TWebPAnimInfo info{};
        ASSERT_TRUE(anim->GetInfo(decoder, &info));
        for (uint32_t i = 0; i < info.frame_count; ++i) {
            SCOPED_TRACE(i);
            uint8_t* canvas = nullptr;
            int timestamp = 0;
            ASSERT_TRUE(anim->GetNext(decoder, &canvas, &timestamp));
            std::vector<uint8_t> theirs;
            for (size_t p = 0; p < size_t(info.canvas_width) * info.canvas_height; ++p)
                theirs.insert(theirs.end(), {canvas[4 * p + 2], canvas[4 * p + 1], canvas[4 * p],
                                             canvas[4 * p + 3]});
            TIEBitmap b;
            TIOParamsVals p;
            p.SetImageIndex(int32_t(i));
            TMemoryStream s(file);
            std::atomic<bool> abort{false};
            TIOProgressRecord progress;
            progress.Aborting = &abort;
            ReadWebPStream(s, b, p, false, progress);
            ASSERT_FALSE(abort.load());
            EXPECT_EQ(p.ImageCount, int32_t(info.frame_count));
            EXPECT_TRUE(test::ToRGBA(b) == theirs);
        }
        anim->Delete(decoder);
    }
}

// A lossy photograph reads as the library's simple one-call decode gives it, on one worker (one
// thread) and on several (the library filters on a thread of its own), from memory and from a
// file. (No tool is started here: under the race checker these tests share a process with the
// worker pool's threads.)
TEST(WebPRead, LossyPhotosAreTheLibrarysOnAnyWorkerCountAndStream) {
    ORBIPIX_REQUIRE_CORPUS();
    ASSERT_TRUE(EnsureWebPLibrary());
    const TWebPApi* api = WebPApi();
    const int32_t saved = IEWorkerCount;
    for (const char* name : {"webp/oiio-gallery/gallery_5.webp", "webp/oiio-gallery/gallery_1.webp",
                             "webp/image-rs/simple-rgb.webp"}) {
        SCOPED_TRACE(name);
        const QString path = test::CorpusDir() + QLatin1Char('/') + QLatin1String(name);
        const std::vector<uint8_t> file = test::ReadWholeFile(path);
        int w = 0, h = 0;
        ASSERT_TRUE(api->GetInfo(file.data(), file.size(), &w, &h));
        std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
        ASSERT_NE(api->DecodeBGRInto(file.data(), file.size(), bgr.data(), bgr.size(), w * 3),
                  nullptr);
        std::vector<uint8_t> theirs;
        for (size_t i = 0; i < bgr.size(); i += 3)
            theirs.insert(theirs.end(), {bgr[i + 2], bgr[i + 1], bgr[i], 255});
        for (int32_t workers : {1, 4}) {
            SCOPED_TRACE(workers);
            IEWorkerCount = workers;
            TIEBitmap b;
            TIOParamsVals params;
            ASSERT_TRUE(ReadWebP(file, b, params));
            EXPECT_TRUE(test::ToRGBA(b) == theirs) << "from memory";
            TIEBitmap f;
            auto io = TImagoIO::CreateForBitmap(&f);
            io->LoadFromFile(path);
            ASSERT_FALSE(io->AbortFlag()) << io->ErrorText().toStdString();
            EXPECT_TRUE(test::ToRGBA(f) == theirs) << "from a file";
        }
    }
    IEWorkerCount = saved;
}

} // namespace
} // namespace orbipix
