// The JPEG, HEIC and AVIF files of the shared corpus against the reference decodes, loaded through
// the IO component: every JPEG the reference decodes gives its pixels exactly or within the
// tolerance of a lossy decode against ImageMagick run here; reduced-scale decodes equal djpeg's;
// HEIF-family files decode at the reference's size. The corpus must be there: without it these
// tests fail.
#include <map>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/corpusreference.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// Largest sample difference and the PSNR over the colour samples (alpha compared exactly).
struct TDiff {
    int maxColour = 0;
    double psnr = 0;
    bool alphaEqual = true;
};

TDiff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    TDiff d;
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        if (i % 4 == 3) {
            d.alphaEqual = d.alphaEqual && diff == 0;
            continue;
        }
        d.maxColour = std::max(d.maxColour, diff);
        se += double(diff) * diff;
        ++n;
    }
    d.psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / double(n)));
    return d;
}

// Lossy decodes may differ from ImageMagick's only by rounding, unless listed here.
constexpr int kMaxColourDifference = 2;

// Files whose decode differs more, with the reason and the least PSNR that still holds.
struct TKnownDifference {
    double minPsnr;
    const char* reason;
};
const std::map<QString, TKnownDifference> kKnownDifferences = {};

// The folders of the JPEG corpus in groups that run as tests of their own.
struct TGroup {
    const char* name;
    std::vector<const char*> folders;
};
const TGroup kJpegGroups[] = {
    {"SuiteBaselineAndHuffman",
     {"jpeg/jpegsuite/baseline/", "jpeg/jpegsuite/extended_huffman/",
      "jpeg/jpegsuite/lossless_huffman/"}},
    {"SuiteArithmetic",
     {"jpeg/jpegsuite/extended_arithmetic/", "jpeg/jpegsuite/progressive_arithmetic/"}},
    {"SuiteProgressive", {"jpeg/jpegsuite/progressive_huffman/"}},
    {"Others", {"jpeg/image-rs/", "jpeg/pillow/", "jpeg/libgdiplus/", "bad/jpeg/"}},
    {"Exif", {"jpeg-exif/"}},
};

TEST(JpegCorpus, IsThere) {
    ASSERT_FALSE(test::CorpusReferences().empty())
        << "the corpus is missing: " << test::CorpusDir().toStdString() << "/REFERENCE.tsv";
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
}

class JpegCorpus : public testing::TestWithParam<TGroup> {};

TEST_P(JpegCorpus, DecodesLikeTheReference) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing";
    int exact = 0, close = 0, refused = 0, checked = 0;
    for (const auto& [file, r] : refs) {
        if (!test::InFolders(file, GetParam().folders))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        TImagoIO io;
        // By content, as the viewer opens files (".mpo" files are JPEGs too).
        io.LoadFromFileAuto(path);
        const bool loaded = !io.AbortFlag() && io.IOParams().Width > 0;
        if (!r.Decodable()) {
            // What the reference refuses must fail cleanly with a reason, or load.
            if (!loaded) {
                EXPECT_FALSE(io.ErrorText().isEmpty());
            }
            ++refused;
            continue;
        }
        ++checked;
        if (r.status == QStringLiteral("ok")) {
            ASSERT_TRUE(loaded) << io.ErrorText().toStdString();
        }
        // A file the reference only warns about may stop early: what was read is kept.
        ASSERT_EQ(io.TargetBitmap()->Width(), r.width);
        ASSERT_EQ(io.TargetBitmap()->Height(), r.height);
        const std::vector<uint8_t> ours = test::ToRGBA(*io.TargetBitmap());
        if (test::Sha256Hex(ours) == r.frameSha.value(0)) {
            ++exact;
            continue;
        }
        const TDiff d = Compare(ours, test::ImageMagickRGBA(path));
        const auto known = kKnownDifferences.find(file);
        if (known != kKnownDifferences.end())
            EXPECT_GE(d.psnr, known->second.minPsnr) << known->second.reason;
        else
            EXPECT_LE(d.maxColour, kMaxColourDifference) << "PSNR " << d.psnr;
        EXPECT_TRUE(d.alphaEqual);
        ++close;
    }
    std::printf("%d files: %d exact, %d within the tolerance; %d the reference cannot decode\n",
                checked, exact, close, refused);
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, JpegCorpus, testing::ValuesIn(kJpegGroups),
                         [](const testing::TestParamInfo<TGroup>& info) {
                             return std::string(info.param.name);
                         });

// Reduced-scale decodes against djpeg -scale of the same file: the codec is the same, so the
// pixels are the same.
TEST(JpegCorpusScaled, EqualsDjpegAtEveryScale) {
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    ASSERT_FALSE(djpeg.isEmpty()) << "djpeg (libjpeg-turbo-progs) is needed";
    const char* files[] = {
        "jpeg-exif/orientation/Landscape_1.jpg",
        "jpeg/pillow/hopper.jpg",
        "jpeg/jpegsuite/progressive_huffman/32x32x8_ycbcr.jpg",
        "jpeg/pillow/flower.jpg",
        "jpeg/jpegsuite/baseline/32x32x8_grayscale.jpg",
    };
    for (const char* file : files) {
        const QString path = test::CorpusDir() + QLatin1Char('/') + QLatin1String(file);
        ASSERT_TRUE(QFile::exists(path)) << file;
        for (int scale = 2; scale <= 4; ++scale) {
            const int d = 1 << (scale - 1);
            SCOPED_TRACE(std::string(file) + " at 1/" + std::to_string(d));
            TImagoIO io;
            io.IOParams().JPEG_Scale = uint8_t(scale);
            io.LoadFromFile(path);
            ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
            EXPECT_EQ(io.IOParams().JPEG_ScaleUsed, d);
            QByteArray ppm;
            ASSERT_TRUE(test::RunTool(
                djpeg, {QStringLiteral("-scale"), QStringLiteral("1/%1").arg(d), path}, &ppm));
            // P5 or P6, width, height, 255, then the samples.
            const QList<QByteArray> head = ppm.left(64).split('\n');
            const QList<QByteArray> size = head.value(1).split(' ');
            const int w = size.value(0).toInt(), h = size.value(1).toInt();
            ASSERT_EQ(io.TargetBitmap()->Width(), w);
            ASSERT_EQ(io.TargetBitmap()->Height(), h);
            const int channels = head.value(0) == "P5" ? 1 : 3;
            const qsizetype offset = ppm.size() - qsizetype(w) * h * channels;
            std::vector<uint8_t> theirs;
            for (qsizetype i = offset; i < ppm.size(); i += channels) {
                const auto v = [&](int k) { return uint8_t(ppm[i + (channels == 1 ? 0 : k)]); };
                theirs.insert(theirs.end(), {v(0), v(1), v(2), 255});
            }
            EXPECT_TRUE(test::ToRGBA(*io.TargetBitmap()) == theirs);
        }
    }
}

// The EXIF block of every JPEG is read through the TIFF directory code: its orientation is the
// one the reference reports, and a read of the parameters alone gets it too.
TEST(JpegCorpusExif, OrientationAsTheReferenceReports) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing";
    int checked = 0;
    for (const auto& [file, r] : refs) {
        if (!test::InFolders(file, {"jpeg/", "jpeg-exif/"}) || r.orientation < 1 || !r.Decodable())
            continue;
        SCOPED_TRACE(file.toStdString());
        TImagoIO io;
        io.ParamsFromFile(test::CorpusDir() + QLatin1Char('/') + file);
        EXPECT_TRUE(io.IOParams().EXIF_HasEXIFData);
        EXPECT_EQ(io.IOParams().EXIF_Orientation, r.orientation);
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

// With JPEG_ENABLEADJUSTORIENTATION the eight ways of storing one picture read as the same
// upright picture.
TEST(JpegCorpusExif, TurnedUprightWhenAsked) {
    const QString dir = test::CorpusDir() + QStringLiteral("/jpeg-exif/orientation/");
    ASSERT_TRUE(QFile::exists(dir + QStringLiteral("Landscape_1.jpg"))) << "the corpus is missing";
    TImagoIO upright;
    upright.LoadFromFile(dir + QStringLiteral("Landscape_1.jpg"));
    ASSERT_FALSE(upright.AbortFlag());
    const std::vector<uint8_t> expected = test::ToRGBA(*upright.TargetBitmap());
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        TImagoIO io;
        io.IOParams().JPEG_EnableAdjustOrientation = true;
        io.LoadFromFile(dir + QStringLiteral("Landscape_%1.jpg").arg(n));
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.IOParams().EXIF_Orientation, n);
        ASSERT_EQ(io.TargetBitmap()->Width(), upright.TargetBitmap()->Width());
        ASSERT_EQ(io.TargetBitmap()->Height(), upright.TargetBitmap()->Height());
        // Each file was coded on its own (its chroma sampled along other axes for the quarter
        // turns), so the pictures agree as lossy copies do.
        EXPECT_GT(Compare(test::ToRGBA(*io.TargetBitmap()), expected).psnr, 25);
    }
}

// JPEG-compressed TIFF pages (compression 7: strips and tiles, YCbCr with 1x1 and 2x2 sampling,
// RGB and CMYK) decode to ImageMagick's pixels exactly (CMYK within 1: the program's CMYK
// conversion truncates where ImageMagick rounds); the tiled CMYK page, which ImageMagick cannot
// read, to the pixels of its strip twin.
TEST(JpegInTiffCorpus, DecodesLikeTheWitness) {
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
    struct Case {
        const char* file;
        const char* sameAs;
        int maxColour = 0;
    };
    const Case cases[] = {
        {"tiff/libtiff/quad-tile.jpg.tiff", nullptr},
        {"tiff/libtiffpic/quad-jpeg.tif", nullptr},
        {"tiff/libgdiplus/test.tif", nullptr},
        {"tiff/pillow/hopper_jpg.tif", nullptr},
        {"tiff/pillow/pil168.tif", nullptr},
        {"tiff/pillow/child_ifd.tiff", nullptr},
        {"tiff/pillow/tiff_strip_ycbcr_jpeg_1x1_sampling.tif", nullptr},
        {"tiff/pillow/tiff_strip_ycbcr_jpeg_2x2_sampling.tif", nullptr},
        {"tiff/pillow/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif", nullptr},
        {"tiff/pillow/tiff_strip_cmyk_jpeg.tif", nullptr, 1},
        {"tiff/pillow/tiff_tiled_cmyk_jpeg.tif", "tiff/pillow/tiff_strip_cmyk_jpeg.tif", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = test::CorpusDir() + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(QFile::exists(path)) << "the corpus is missing";
        TImagoIO io;
        io.LoadFromFileAuto(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        EXPECT_EQ(io.IOParams().FileType, ioTIFF);
        const QString witness =
            c.sameAs ? test::CorpusDir() + QLatin1Char('/') + QLatin1String(c.sameAs) : path;
        const TDiff d = Compare(test::ToRGBA(*io.TargetBitmap()), test::ImageMagickRGBA(witness));
        EXPECT_LE(d.maxColour, c.maxColour);
        EXPECT_TRUE(d.alphaEqual);
    }
}

// HEIC, HEIF and AVIF: the size of the reference, the pixels of the same codec library, and a
// clean failure for every file the reference cannot decode.
TEST(HeifCorpus, DecodesAtTheReferenceSize) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing";
    int decoded = 0, exact = 0, refused = 0;
    for (const auto& [file, r] : refs) {
        if (!test::InFolders(file, {"heic/", "avif/", "bad/heic/"}))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        TImagoIO io;
        io.LoadFromFile(path);
        const bool loaded = !io.AbortFlag() && io.IOParams().Width > 0;
        if (!r.Decodable()) {
            if (!loaded) {
                EXPECT_FALSE(io.ErrorText().isEmpty());
                EXPECT_EQ(io.TargetBitmap()->Width(), 1);
            }
            ++refused;
            continue;
        }
        ASSERT_TRUE(loaded) << io.ErrorText().toStdString();
        ++decoded;
        EXPECT_EQ(io.IOParams().FileType, file.endsWith(QStringLiteral(".avif")) ? ioAVIF : ioHEIF);
        EXPECT_EQ(io.TargetBitmap()->Width(), r.width);
        EXPECT_EQ(io.TargetBitmap()->Height(), r.height);
        if (test::Sha256Hex(test::ToRGBA(*io.TargetBitmap())) == r.frameSha.value(0))
            ++exact;
    }
    std::printf("%d decoded (%d exact), %d the reference cannot decode\n", decoded, exact, refused);
    EXPECT_GT(decoded, 30);
}

// The EXIF of a HEIC photograph is reported, with the orientation the upright image has.
TEST(HeifCorpus, ReportsExifAndOrientation) {
    const QString path =
        test::CorpusDir() + QStringLiteral("/heic/metadata-extractor/IMG_2927.HEIC");
    ASSERT_TRUE(QFile::exists(path)) << "the corpus is missing";
    TImagoIO io;
    io.ParamsFromFile(path);
    ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
    EXPECT_EQ(io.IOParams().Width, 3024);
    EXPECT_EQ(io.IOParams().Height, 4032);
    EXPECT_TRUE(io.IOParams().EXIF_HasEXIFData);
    EXPECT_EQ(io.IOParams().EXIF_Orientation, 1);
    const TIEMarkerList& markers = io.IOParams().JPEG_MarkerList;
    const int app1 = markers.IndexOf(0xE1);
    ASSERT_GE(app1, 0);
    const uint8_t* block = markers.GetMarkerData(app1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(block), 8).left(6),
              QByteArray("Exif\0\0", 6));
    EXPECT_TRUE(block[6] == 'M' || block[6] == 'I');
}

bool RefusingConverter(TIEBitmap&, const TIEICC&, TIOProgressRecord*) {
    return false;
}

bool AcceptingConverter(TIEBitmap&, const TIEICC&, TIOProgressRecord*) {
    return true;
}

// An AVIF's embedded profile stays with the image unless the pixels were converted with it, so
// that a save can write it back.
TEST(HeifCorpus, TheProfileStaysUnlessThePixelsWereConverted) {
    const QString path = test::CorpusDir() + QStringLiteral("/avif/pillow/icc_profile.avif");
    ASSERT_TRUE(QFile::exists(path)) << "the corpus is missing";
    struct TCase {
        const char* name;
        TConvertToSRGBProc converter;
        bool kept;
    };
    const TCase cases[] = {
        {"no colour management", nullptr, true},
        {"the conversion fails", &RefusingConverter, true},
        {"the pixels are converted", &AcceptingConverter, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TConverterGuard guard(c.converter);
        TImagoIO io;
        io.LoadFromFile(path);
        ASSERT_FALSE(io.AbortFlag()) << io.ErrorText().toStdString();
        const TIOParamsVals& p = io.IOParams();
        EXPECT_EQ(p.InputICC && p.InputICC->IsValid() && !p.InputICC->Applied, c.kept);
    }
}

} // namespace
} // namespace orbipix
