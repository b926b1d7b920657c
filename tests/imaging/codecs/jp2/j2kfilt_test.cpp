// JPEG 2000 writing: both container forms, lossless and at a compression rate, in colour and in
// grey, read back by our reader and by opj_decompress; damaged streams fail cleanly.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/codecs/jp2/j2kfilt.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
#include "iotestsupport.h"

namespace orbipix {
namespace {

using test::MaxDifference;

struct TCase {
    const char* name;
    bool codestream;
    double rate;
    int colourSpace, scalableBy;
    int tolerance;
};

const TCase kCases[] = {
    {"Jp2Lossless", false, 1.0, 1, 0, 0}, {"J2kLossless", true, 1.0, 1, 1, 0},
    {"Jp2Rate", false, 0.2, 1, 0, 40},    {"J2kRateRlcp", true, 0.2, 1, 1, 40},
    {"Jp2Grey", false, 1.0, 0, 0, 0},
};

class Jpeg2000Write : public testing::TestWithParam<TCase> {};

TEST_P(Jpeg2000Write, ReadsBackThroughOursAndOpenJpegTools) {
    const TCase& c = GetParam();
    TIEBitmap image;
    image.Allocate(70, 45, ie24RGB);
    for (int32_t y = 0; y < 45; ++y)
        for (int32_t x = 0; x < 70; ++x) {
            const auto v = static_cast<uint8_t>(x * 3 + y);
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] =
                c.colourSpace == 0 ? TRGB{v, v, v} : TRGB{v, static_cast<uint8_t>(y * 5), 77};
        }
    const std::vector<uint8_t> original = test::ToRGBA(image);
    TIOParamsVals params;
    params.J2000_Rate = c.rate;
    params.J2000_ColorSpace = static_cast<uint8_t>(c.colourSpace);
    params.J2000_ScalableBy = static_cast<uint8_t>(c.scalableBy);
    TMemoryStream out;
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    WriteJpeg2000Stream(out, image, params, c.codestream, progress);
    ASSERT_FALSE(abort.load());
    out.SetPosition(0);
    EXPECT_EQ(IsJ2kStream(out), c.codestream);
    EXPECT_EQ(IsJp2Stream(out), !c.codestream);
    if (c.rate < 1) {
        EXPECT_LT(out.Size(), 70 * 45 * 3 / 3);
    }

    TIEBitmap back;
    TIOParamsVals read;
    ReadJpeg2000Stream(out, back, read, false, progress);
    ASSERT_FALSE(abort.load());
    const std::vector<uint8_t> ours = test::ToRGBA(back);
    EXPECT_LE(MaxDifference(ours, original), c.tolerance);

    QTemporaryDir dir;
    const QString file =
        dir.filePath(c.codestream ? QStringLiteral("o.j2k") : QStringLiteral("o.jp2"));
    const QString decoded = dir.filePath(QStringLiteral("o.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(out.Bytes().data()), static_cast<qint64>(out.Size()));
    f.close();
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("opj_decompress"));
    ASSERT_FALSE(tool.isEmpty()) << "opj_decompress is needed as the independent decoder";
    ASSERT_TRUE(test::RunTool(tool, {QStringLiteral("-i"), file, QStringLiteral("-o"), decoded}));
    std::vector<uint8_t> theirs = test::ImageMagickRGBA(decoded);
    EXPECT_EQ(MaxDifference(ours, theirs), 0) << "our decode against opj_decompress";
}

INSTANTIATE_TEST_SUITE_P(Options, Jpeg2000Write, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg2000Read, DamagedStreamsFailCleanly) {
    TIEBitmap image;
    image.Allocate(40, 30, ie24RGB);
    for (int32_t y = 0; y < 30; ++y) // detail in every band, so that each cut lands in data
        for (int32_t x = 0; x < 40; ++x)
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] =
                TRGB{uint8_t(x * y), uint8_t(x * 37 ^ y * 11), uint8_t(y * 8)};
    TIOParamsVals params;
    TMemoryStream good;
    TIOProgressRecord progress;
    WriteJpeg2000Stream(good, image, params, false, progress);
    // Every cut: refused, or the picture at its full size said to be cut.
    for (int64_t cut = 0; cut < good.Size(); ++cut) {
        SCOPED_TRACE(cut);
        TMemoryStream s(std::vector<uint8_t>(good.Bytes().begin(), good.Bytes().begin() + cut));
        TIEBitmap b;
        TIOParamsVals p;
        std::atomic<bool> abort{false};
        TIOProgressRecord r;
        r.Aborting = &abort;
        ReadJpeg2000Stream(s, b, p, false, r);
        if (!abort.load()) { // a cut inside the tiles may still give a picture, of the full size
            EXPECT_EQ(b.Width(), 40);
            EXPECT_TRUE(p.ReadIncomplete);
        }
    }
}

// A cut codestream, in a JP2 file and bare: decoded as far as it goes, at its full size, the
// picture coarsely the file's (its quadrants' colours in place), and said to be cut. The whole
// file, and a bare codestream padded with zeros after its end, are not; a cut inside the main
// header is refused.
TEST(Jpeg2000Read, ACutCodestreamShowsWhatItHoldsAndSaysSo) {
    const int32_t w = 600, h = 400;
    const TRGB quadrants[4] = {{30, 60, 220}, {200, 40, 40}, {40, 200, 90}, {230, 230, 20}};
    TIEBitmap image;
    image.Allocate(w, h, ie24RGB);
    uint32_t noise = 3;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TRGB c = quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            noise = noise * 1103515245u + 12345u;
            c.g = uint8_t(c.g + (noise >> 29)); // detail for the finer levels to carry
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] = c;
        }
    const auto read = [](const std::vector<uint8_t>& bytes, TIEBitmap& b, TIOParamsVals& p) {
        TMemoryStream s(bytes);
        std::atomic<bool> abort{false};
        TIOProgressRecord r;
        r.Aborting = &abort;
        ReadJpeg2000Stream(s, b, p, false, r);
        return !abort.load();
    };
    for (bool codestream : {false, true}) {
        SCOPED_TRACE(codestream ? "codestream" : "JP2 file");
        TIOParamsVals params;
        TMemoryStream out;
        TIOProgressRecord progress;
        WriteJpeg2000Stream(out, image, params, codestream, progress);
        const std::vector<uint8_t> whole = out.Bytes();
        TIEBitmap full;
        TIOParamsVals fullParams;
        ASSERT_TRUE(read(whole, full, fullParams));
        EXPECT_FALSE(fullParams.ReadIncomplete);
        if (codestream) {
            std::vector<uint8_t> padded = whole;
            padded.resize(padded.size() + 7, 0);
            TIEBitmap b;
            TIOParamsVals p;
            ASSERT_TRUE(read(padded, b, p));
            EXPECT_FALSE(p.ReadIncomplete);
        }
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() * 6 / 10));
        TIEBitmap b;
        TIOParamsVals p;
        ASSERT_TRUE(read(cut, b, p));
        EXPECT_TRUE(p.ReadIncomplete);
        // The same picture on one worker and on several, and on every read.
        const int32_t saved = IEWorkerCount;
        for (int32_t workers : {1, 4, 4}) {
            IEWorkerCount = workers;
            TIEBitmap again;
            TIOParamsVals q;
            ASSERT_TRUE(read(cut, again, q));
            EXPECT_EQ(test::ToRGBA(again), test::ToRGBA(b)) << workers;
        }
        IEWorkerCount = saved;
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        for (int q = 0; q < 4; ++q) {
            const TRGB got = b.GetPixelRGB(q % 2 ? 3 * w / 4 : w / 4, q < 2 ? h / 4 : 3 * h / 4);
            EXPECT_NEAR(got.r, quadrants[q].r, 24) << q;
            EXPECT_NEAR(got.g, quadrants[q].g + 4, 24) << q;
            EXPECT_NEAR(got.b, quadrants[q].b, 24) << q;
        }
        const std::vector<uint8_t> header(whole.begin(), whole.begin() + (codestream ? 30 : 60));
        TIEBitmap refused;
        TIOParamsVals r;
        EXPECT_FALSE(read(header, refused, r));
        EXPECT_FALSE(r.ReadIncomplete);
    }
}

// An image that follows other data (a container's member, a stream header): the library's
// positions count from the image's first byte, and a write after the prefix leaves the prefix.
TEST(Jpeg2000Read, ImageBehindAPrefixReadsAndWrites) {
    TIEBitmap image;
    image.Allocate(33, 21, ie24RGB);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 33; ++x)
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] =
                TRGB{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x ^ y)};
    const std::vector<uint8_t> original = test::ToRGBA(image);
    const std::vector<uint8_t> prefix(1000, 0xA5);
    for (bool codestream : {false, true}) {
        SCOPED_TRACE(codestream ? "codestream" : "JP2 file");
        TMemoryStream s(prefix);
        s.SetPosition(s.Size());
        TIOParamsVals params;
        std::atomic<bool> abort{false};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        WriteJpeg2000Stream(s, image, params, codestream, progress);
        ASSERT_FALSE(abort.load());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), s.Bytes().begin()));
        s.SetPosition(int64_t(prefix.size()));
        TIEBitmap back;
        TIOParamsVals read;
        ReadJpeg2000Stream(s, back, read, false, progress);
        ASSERT_FALSE(abort.load());
        EXPECT_EQ(MaxDifference(test::ToRGBA(back), original), 0);
    }
}

// Rows are put together on the workers in bands: a lossless image of several bands, not
// symmetric, reads back exactly on one worker and on several.
TEST(Jpeg2000Read, EveryRowIsTheImagesOnAnyWorkerCount) {
    TIEBitmap image;
    image.Allocate(37, 600, ie24RGB);
    for (int32_t y = 0; y < 600; ++y)
        for (int32_t x = 0; x < 37; ++x)
            reinterpret_cast<TRGB*>(image.Scanline(y))[x] =
                TRGB{uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t(y < 300 ? x : 255 - x)};
    const std::vector<uint8_t> original = test::ToRGBA(image);
    TIOParamsVals params;
    TMemoryStream s;
    TIOProgressRecord progress;
    WriteJpeg2000Stream(s, image, params, false, progress);
    const int32_t saved = IEWorkerCount;
    for (int32_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        IEWorkerCount = workers;
        s.SetPosition(0);
        TIEBitmap back;
        TIOParamsVals read;
        std::atomic<bool> abort{false};
        TIOProgressRecord r;
        r.Aborting = &abort;
        ReadJpeg2000Stream(s, back, read, false, r);
        ASSERT_FALSE(abort.load());
        EXPECT_EQ(test::ToRGBA(back), original);
    }
    IEWorkerCount = saved;
}

} // namespace
} // namespace orbipix
