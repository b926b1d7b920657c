// The TIFF files of the shared corpus against the reference decodes, read through the IO
// component, every page of multi-page files: each file the reference decodes must give its
// pixels exactly, or be listed below with the reason and the tolerance of its difference, checked
// against a witness run here (ImageMagick, libtiff's tiff2rgba, or another corpus file of the
// same picture). Files this reader does not read must fail with an error; a stale entry fails.
#include <map>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/corpusreference.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

// The rows of the TIFF files.
std::map<QString, test::TCorpusReference> TiffReferences() {
    // The result is a copy keyed by corpus-relative path, the same form the lists below use, so a
    // key can be looked up directly in any of them.
    std::map<QString, test::TCorpusReference> out;
    // The two prefixes cannot match the same key: the folder tests later pick the ones starting
    // with tiff/, the malformed-file test those starting with bad/tiff/.
    for (auto& [file, r] : test::CorpusReferences())
        if (file.startsWith(QLatin1String("tiff/")) || file.startsWith(QLatin1String("bad/tiff/")))
            out[file] = r;
    return out;
}

// Selects how a page that misses the reference hash is judged. The first three values name where
// the pixels to compare with come from; with wNone the page only has to load and go on differing
// from the reference.
enum TWitness {
    wImageMagick, // ImageMagick's decode made here
    wLibtiff,     // libtiff's tiff2rgba made here
    wOtherFile,   // our decode of another corpus file of the same picture
    wNone,        // no witness reads the file as the program must
};

// One entry covers every page of its file. A page of a listed file that matches the reference hash
// fails the test, so an entry fits only a file whose pages all differ. Fields are filled by
// position, so their order matters to the constants below.
struct TKnownDifference {
    TWitness witness;
    // Passed as both limits of the pixel comparison; 0 asks for exact agreement with the witness.
    int maxDifference; // of any sample, alpha included
    const char* reason;
    // Path relative to the corpus directory. It defaults to null so that the other witnesses can
    // leave it out; a wOtherFile entry has to set it, because the test builds the path to decode
    // from it.
    const char* other = nullptr; // wOtherFile
};

// Taking the high byte can fall one below rounding: the 16-bit sample 0x12FF gives 0x12, while
// 4863 / 257 = 18.9 rounds to 19, which is 0x13. That is where the tolerance of 1 comes from.
constexpr TKnownDifference kHighByte = {
    wImageMagick, 1, "16-bit samples and colour maps give their high byte, the reference rounds"};
constexpr TKnownDifference kScaled = {
    wImageMagick, 1,
    "samples of 2 to 32 bits are scaled to 8 bits with a rounding that differs from the "
    "reference's by at most 1"};
constexpr TKnownDifference kLab = {wImageMagick, 6,
                                   "CIE L*a*b* goes through the program's own conversion to RGB"};
// Tolerance 0: once the inversion is accepted as right, the pixels have to equal those of
// tiff2rgba exactly.
constexpr TKnownDifference kMinIsWhite = {
    wLibtiff, 0,
    "min-is-white pages of 2 and 4 bits are inverted as the photometric tag says; the "
    "reference leaves them as stored, libtiff agrees with us"};
constexpr TKnownDifference kYCbCr = {
    wLibtiff, 1,
    "YCbCr pages go through the file's luma coefficients and reference black and white, each "
    "pixel with its block's chroma; the reference converts its own way, libtiff agrees with us"};
constexpr TKnownDifference kPlanarAlpha = {
    wLibtiff, 0,
    "the alpha plane of a separate-planes grey page is read; the reference drops it, libtiff "
    "agrees with us"};
// Moving a 16-bit sample by half its range moves its high byte by 128: a stored 0x0100 reads as 1
// here and as 129 after the move. The tolerance spans the whole range of an 8-bit sample, so such
// a shift is accepted.
constexpr TKnownDifference kSigned16 = {
    wImageMagick, 255,
    "signed samples are read as unsigned, as the reader reads every sample; the reference "
    "moves 16-bit signed samples by half their range"};
// With wNone the tolerance is not used: the test moves on to the next page before any comparison.
constexpr TKnownDifference kFaxWithoutEol = {
    wNone, 0,
    "one-dimensional fax rows without EOL codes are decoded (a letter page); the reference and "
    "libtiff give a blank page"};

constexpr TKnownDifference kOldJpegRange = {
    wLibtiff, 3,
    "old-style JPEG pages in YCbCr of a reduced reference range (16 to 235) are converted by "
    "the page's tags in floating point; libtiff's integer tables round otherwise"};

constexpr TKnownDifference kOldJpeg = {
    wLibtiff, 0,
    "old-style JPEG pages keep each block's chroma and are converted by the page's tags; the "
    "reference's pixels differ from libtiff's, which agree with ours"};

// Builds a wOtherFile entry, whose reason is particular to the file. Only the pointers are kept,
// so both texts must outlive the map; string literals do.
TKnownDifference SameAs(const char* other, int tolerance, const char* reason) {
    return {wOtherFile, tolerance, reason, other};
}

// Searched only for files that load and are not in kKnownFailures, since that list is consulted
// first. A path entered twice keeps just one of its entries, without any notice, so look for an
// existing row before adding one.
const std::map<QString, TKnownDifference> kKnownDifferences = {
    {QStringLiteral("tiff/depth/flower-minisblack-06.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-minisblack-10.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-minisblack-12.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-minisblack-14.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-minisblack-16.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-minisblack-24.tif"),
     SameAs("tiff/depth/flower-minisblack-08.tif", 1,
            "24-bit samples are read as stored, 3 bytes each; the reference misreads them. Ours "
            "is the picture of the 8-bit file")},
    {QStringLiteral("tiff/depth/flower-minisblack-32.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-palette-02.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-palette-04.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-palette-08.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-palette-16.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-rgb-contig-10.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-contig-12.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-contig-14.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-contig-16.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-rgb-contig-24.tif"),
     SameAs("tiff/depth/flower-rgb-contig-08.tif", 1,
            "24-bit samples are read as stored, 3 bytes each; the reference misreads them. Ours "
            "is the picture of the 8-bit file")},
    {QStringLiteral("tiff/depth/flower-rgb-contig-32.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-planar-10.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-planar-12.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-planar-14.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-rgb-planar-16.tif"), kHighByte},
    {QStringLiteral("tiff/depth/flower-rgb-planar-24.tif"),
     SameAs("tiff/depth/flower-rgb-planar-08.tif", 1,
            "24-bit samples are read as stored, 3 bytes each; the reference misreads them. Ours "
            "is the picture of the 8-bit file")},
    {QStringLiteral("tiff/depth/flower-rgb-planar-32.tif"), kScaled},
    {QStringLiteral("tiff/depth/flower-separated-contig-16.tif"),
     {wImageMagick, 2, "16-bit CMYK by the high bytes through the program's CMYK conversion"}},
    {QStringLiteral("tiff/depth/flower-separated-planar-16.tif"),
     {wImageMagick, 2, "16-bit CMYK by the high bytes through the program's CMYK conversion"}},
    {QStringLiteral("tiff/image-rs/rgb32f_bw.tiff"), kScaled},
    {QStringLiteral("tiff/image-rs/rgb32f_color.tiff"), kScaled},
    {QStringLiteral("tiff/libtiff/minisblack-1c-16b.tiff"), kHighByte},
    {QStringLiteral("tiff/libtiff/minisblack-2c-8b-alpha.tiff"), kPlanarAlpha},
    {QStringLiteral("tiff/libtiff/palette-1c-4b.tiff"), kHighByte},
    {QStringLiteral("tiff/libtiff/palette-1c-8b.tiff"), kHighByte},
    {QStringLiteral("tiff/libtiff/rgb-3c-16b.tiff"), kHighByte},
    {QStringLiteral("tiff/libtiff/testfax3_bug54_1dnoEOL.tif"), kFaxWithoutEol},
    {QStringLiteral("tiff/libtiffpic/ladoga.tif"), kHighByte},
    {QStringLiteral("tiff/pillow/12bit.cropped.tif"), kScaled},
    {QStringLiteral("tiff/image-rs/ycbcr_lzw_bt709.tif"), kYCbCr},
    {QStringLiteral("tiff/libtiffpic/dscf0013.tif"), kYCbCr},
    {QStringLiteral("tiff/libtiffpic/ycbcr-cat.tif"), kYCbCr},
    {QStringLiteral("tiff/libtiff/ojpeg_chewey_subsamp21_multi_strip.tiff"), kOldJpeg},
    {QStringLiteral("tiff/libtiffpic/smallliz.tif"), kOldJpeg},
    {QStringLiteral("tiff/libtiff/ojpeg_single_strip_no_rowsperstrip.tiff"), kOldJpegRange},
    {QStringLiteral("tiff/libtiff/ojpeg_zackthecat_subsamp22_single_strip.tiff"), kOldJpegRange},
    {QStringLiteral("tiff/libtiffpic/zackthecat.tif"), kOldJpegRange},
    {QStringLiteral("tiff/pillow/old-style-jpeg-compression.tif"), kYCbCr},
    {QStringLiteral("tiff/pillow/10ct_32bit_128.tiff"),
     {wNone, 0,
      "32-bit float grey of values far above 1 (a CT scan): floats are read as 0..1 and clamp "
      "to white; the reference (not ImageMagick, which fails) scales them its own way"}},
    {QStringLiteral("tiff/pillow/16bit.s.tif"), kSigned16},
    {QStringLiteral("tiff/pillow/hopper.Lab.tif"), kLab},
    {QStringLiteral("tiff/pillow/lab.tif"), kLab},
    {QStringLiteral("tiff/pillow/tiff_16bit_RGB.tiff"), kHighByte},
    {QStringLiteral("tiff/pillow/tiff_16bit_RGBa.tiff"), kHighByte},
    {QStringLiteral("tiff/pillow/tiff_gray_2_4_bpp_hopper2I.tif"), kMinIsWhite},
    {QStringLiteral("tiff/pillow/tiff_gray_2_4_bpp_hopper2IR.tif"), kMinIsWhite},
    {QStringLiteral("tiff/pillow/tiff_gray_2_4_bpp_hopper4I.tif"), kMinIsWhite},
    {QStringLiteral("tiff/pillow/tiff_gray_2_4_bpp_hopper4IR.tif"), kMinIsWhite},
    {QStringLiteral("tiff/pillow/tiff_strip_planar_16bit_RGB.tiff"), kHighByte},
    {QStringLiteral("tiff/pillow/tiff_tiled_planar_16bit_RGBa.tiff"), kHighByte},
    {QStringLiteral("tiff/qt/16bpc.tiff"), kHighByte},
    {QStringLiteral("tiff/qt/gray16.tiff"), kHighByte},
};

// Fax pages whose resolutions differ are stretched to square pixels: compared row by row with
// the reference rows they were stretched from.
const std::map<QString, const char*> kSquaredFax = {
    {QStringLiteral("tiff/libtiffpic/fax2d.tif"), "204 x 98 DPI, stretched to 204 x 204"},
    {QStringLiteral("tiff/libtiffpic/g3test.tif"), "204 x 98 DPI, stretched to 204 x 204"},
};

// JPEG-compressed pages are compared with the witness by the JPEG codec's own corpus test;
// here they only have to load.
constexpr const char* kJpeg = "JPEG-compressed pages: compared by the JPEG corpus test";
// Shared text for the BigTIFF entries. Unlike kJpeg it is not tested for in the code: a file
// listed with it must fail to load, like one with any other reason.
constexpr const char* kBigTiff = "BigTIFF (64-bit offsets) is not read";

// Files the reference decodes and we do not, with the reason.
const std::map<QString, const char*> kKnownFailures = {
    {QStringLiteral("tiff/exiftool/BigTIFF.btf"), kBigTiff},
    {QStringLiteral("tiff/pillow/hopper_bigtiff.tif"), kBigTiff},
    {QStringLiteral("tiff/qt/big_16bpc.tiff"), kBigTiff},
    {QStringLiteral("tiff/qt/big_grayscale.tiff"), kBigTiff},
    {QStringLiteral("tiff/qt/big_rgb.tiff"), kBigTiff},
    {QStringLiteral("tiff/libtiff/logluv-3c-16b.tiff"), "LogLuv pages are not read"},
    {QStringLiteral("tiff/libtiffpic/off_l16.tif"), "LogL pages are not read"},
    {QStringLiteral("tiff/libtiffpic/off_luv24.tif"), "LogLuv pages are not read"},
    {QStringLiteral("tiff/libtiffpic/off_luv32.tif"), "LogLuv pages are not read"},
    {QStringLiteral("tiff/libtiff/quad-lzw-compat.tiff"),
     "old-style LZW codes (least significant bit first) are not read"},
    {QStringLiteral("tiff/libtiffpic/quad-lzw.tif"),
     "old-style LZW codes (least significant bit first) are not read"},
    {QStringLiteral("tiff/libtiffpic/text.tif"), "ThunderScan compression is not read"},
    {QStringLiteral("tiff/libtiff/webp_lossless_rgba_alpha_fully_opaque.tif"),
     "WebP compression is not read"},
    {QStringLiteral("tiff/pillow/hopper_webp.tif"), "WebP compression is not read"},
    {QStringLiteral("tiff/pillow/hopper_lzma.tif"), "LZMA compression is not read"},
    {QStringLiteral("tiff/libtiff/quad-tile.jpg.tiff"), kJpeg},
    {QStringLiteral("tiff/libtiffpic/quad-jpeg.tif"), kJpeg},
    {QStringLiteral("tiff/libgdiplus/test.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/child_ifd.tiff"), kJpeg},
    {QStringLiteral("tiff/pillow/hopper_jpg.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/pil168.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/tiff_strip_cmyk_jpeg.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/tiff_strip_ycbcr_jpeg_1x1_sampling.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/tiff_strip_ycbcr_jpeg_2x2_sampling.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/tiff_tiled_cmyk_jpeg.tif"), kJpeg},
    {QStringLiteral("tiff/pillow/tiff_tiled_ycbcr_jpeg_2x2_sampling.tif"), kJpeg},
};

// Outcome of decoding one page. The error text and page count are filled in either way; the size
// and pixels stay zero and empty unless loaded is true. The pixels are rows from the top, 4 bytes
// each, with no padding between rows.
struct TDecoded {
    bool loaded = false;
    QString error;
    int32_t width = 0, height = 0, pages = 0;
    std::vector<uint8_t> rgba;
};

// Every call uses a fresh TImagoIO, so no setting or error of an earlier file or page can reach
// the next one.
TDecoded Decode(const QString& path, int32_t page) {
    TDecoded o;
    TImagoIO io;
    // Must come before the load, which is what reads the chosen page; the index counts from 0.
    io.IOParams().SetImageIndex(page);
    io.LoadFromFile(path);
    const TIOParamsVals& params = io.IOParams();
    // The type is checked as well as the abort flag, so a file that some other reader picked up
    // does not pass for a TIFF that loaded.
    o.loaded = !io.AbortFlag() && params.FileType == ioTIFF;
    o.error = io.ErrorText();
    o.pages = params.ImageCount;
    if (o.loaded) {
        o.width = io.TargetBitmap()->Width();
        o.height = io.TargetBitmap()->Height();
        o.rgba = test::ToRGBA(*io.TargetBitmap());
    }
    return o;
}

// Converts the file with tiff2rgba and has ImageMagick read the requested page from the result, so
// the pages there must stand in the order of the input. Returns an empty vector when the tool
// fails.
std::vector<uint8_t> Libtiff(const QString& path, int32_t page) {
    // Deletes the converted file on return, so the pixels have to be read into memory before the
    // function ends.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("rgba.tif"));
    if (!test::RunTool(QStringLiteral("tiff2rgba"), {path, out}))
        return {};
    return test::ImageMagickRGBA(out, page);
}

// The page test walks the corpus and looks each file up in the lists, so an entry with a misspelt
// or removed path would never be reached there. This test goes the other way, from the lists to
// the corpus.
TEST(TiffCorpus, TheListsNameCorpusFiles) {
    const auto refs = TiffReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing: " << test::CorpusDir().toStdString();
    for (const auto& entry : kKnownDifferences)
        EXPECT_EQ(refs.count(entry.first), 1u) << entry.first.toStdString();
    for (const auto& entry : kKnownFailures)
        EXPECT_EQ(refs.count(entry.first), 1u) << entry.first.toStdString();
    for (const auto& entry : kSquaredFax)
        EXPECT_EQ(refs.count(entry.first), 1u) << entry.first.toStdString();
}

struct TGroup {
    const char* name;
    const char* folder;
};

// The closing slash of each folder matters, as files are chosen by prefix: "tiff/libtiff" without
// it would also take in the files of tiff/libtiffpic. A new corpus folder needs a row here for its
// files to be compared.
const TGroup kGroups[] = {
    {"Depth", "tiff/depth/"},
    {"Libtiff", "tiff/libtiff/"},
    {"LibtiffPics", "tiff/libtiffpic/"},
    {"Pillow", "tiff/pillow/"},
    {"Qt", "tiff/qt/"},
    {"Others", "tiff/image-rs/"},
    {"Exiftool", "tiff/exiftool/"},
    {"Gdiplus", "tiff/libgdiplus/"},
};

class TiffCorpusFolder : public testing::TestWithParam<TGroup> {};

// Runs once per folder. Each page is first compared by hash, which needs no witness; only a page
// that misses it goes on to the lists, and a page found in neither list is a failure.
TEST_P(TiffCorpusFolder, DecodesEveryPageToTheReferencePixels) {
    const auto refs = TiffReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing: " << test::CorpusDir().toStdString();
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is missing (witness)";
    int files = 0, pages = 0, exact = 0, known = 0, failing = 0;
    for (const auto& [file, r] : refs) {
        if (!file.startsWith(QLatin1String(GetParam().folder)))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        ++files;
        // Decoded before the reference is consulted, so files the reference cannot decode still
        // pass through the reader. The result also serves as page 0 below.
        TDecoded first = Decode(path, 0);
        if (!r.Decodable())
            continue; // the reference fails too: loading or failing cleanly is enough
        if (const auto f = kKnownFailures.find(file); f != kKnownFailures.end()) {
            // Compares pointers, not text. It works because every JPEG entry refers to the one
            // constant kJpeg; an entry that spelled out the same words could be taken for a file
            // that must not load.
            if (f->second == kJpeg) {
                EXPECT_TRUE(first.loaded) << first.error.toStdString();
                continue;
            }
            // From here the file must fail. One that starts to load breaks the test, which keeps
            // the list in step with what the reader supports.
            ++failing;
            EXPECT_FALSE(first.loaded) << "loads: take it off the failures";
            EXPECT_FALSE(first.error.isEmpty()) << "a failure without an error text";
            continue;
        }
        // A failed ASSERT leaves the whole test body, so the remaining files of this folder are
        // not looked at; the EXPECT checks record the failure and carry on.
        ASSERT_TRUE(first.loaded) << first.error.toStdString();
        EXPECT_EQ(first.pages, r.frames) << "page count";
        // Bounded by the number of hashes as well as by the frame count, so the lookup of a page's
        // hash stays in range when the reference has fewer hashes than frames.
        for (int32_t page = 0; page < r.frames && page < r.frameSha.size(); ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            const TDecoded o = page == 0 ? first : Decode(path, page);
            ASSERT_TRUE(o.loaded) << o.error.toStdString();
            ++pages;
            // Equal hashes mean the pixels match exactly, so a file that is still on either list
            // has a stale entry.
            if (test::Sha256Hex(o.rgba) == r.frameSha[page]) {
                EXPECT_EQ(kKnownDifferences.count(file), 0u) << "matches: take it off the list";
                EXPECT_EQ(kSquaredFax.count(file), 0u) << "matches: take it off the list";
                ++exact;
                continue;
            }
            ++known;
            // Only the height is stretched, so every output row must be an exact copy of some
            // witness row.
            if (kSquaredFax.count(file)) {
                const std::vector<uint8_t> witness = test::ImageMagickRGBA(path, page);
                const size_t row = size_t(o.width) * 4;
                // The witness must have the output's width and the reference's height. This has to
                // hold before the loop, which moves through the witness by whole rows.
                ASSERT_EQ(witness.size(), row * size_t(r.height));
                for (int32_t y = 0; y < o.height; ++y) {
                    // Maps an output row back to its source row, rounding down. With 100 rows
                    // stretched to 208, rows 0 to 2 come from row 0, row 3 from row 1 (300 / 208)
                    // and row 207 from row 99. As y stays below the output height, the result
                    // stays below the reference height; the 64-bit product cannot overflow.
                    const size_t from = size_t(int64_t(y) * r.height / o.height);
                    ASSERT_TRUE(std::equal(o.rgba.begin() + ptrdiff_t(row * size_t(y)),
                                           o.rgba.begin() + ptrdiff_t(row * size_t(y + 1)),
                                           witness.begin() + ptrdiff_t(row * from)))
                        << "row " << y;
                }
                continue;
            }
            const auto d = kKnownDifferences.find(file);
            if (d == kKnownDifferences.end()) {
                ADD_FAILURE() << "differs from the reference decode";
                continue;
            }
            const TKnownDifference& k = d->second;
            // Comes after the hash check and the lookup, so such a file still has to load, be
            // listed and differ from the reference.
            if (k.witness == wNone)
                continue;
            // The other file is decoded by this same reader, always at page 0. That is a sound
            // yardstick because the 8-bit files named above are on none of the lists, so they have
            // to match the reference exactly themselves.
            if (k.witness == wOtherFile) {
                const TDecoded other =
                    Decode(test::CorpusDir() + QLatin1Char('/') + QString::fromLatin1(k.other), 0);
                // An empty string from the comparison means agreement; otherwise its text appears
                // in the failure next to the listed reason.
                EXPECT_EQ(test::CompareRGBA(o.rgba, other.rgba, {k.maxDifference, k.maxDifference}),
                          std::string())
                    << k.reason;
            } else {
                // The witness is made from the same file and page. If the tool fails, the vector
                // is empty rather than the page being skipped.
                const std::vector<uint8_t> witness =
                    k.witness == wLibtiff ? Libtiff(path, page) : test::ImageMagickRGBA(path, page);
                EXPECT_EQ(test::CompareRGBA(o.rgba, witness, {k.maxDifference, k.maxDifference}),
                          std::string())
                    << k.reason;
            }
        }
    }
    std::printf("%d files, %d pages: %d exact, %d known differences; %d files not read\n", files,
                pages, exact, known, failing);
}

INSTANTIATE_TEST_SUITE_P(Folders, TiffCorpusFolder, testing::ValuesIn(kGroups),
                         [](const testing::TestParamInfo<TGroup>& info) {
                             // GoogleTest puts this name at the end of the test's name, as in
                             // DecodesEveryPageToTheReferencePixels/Depth. It must be unique and
                             // free of slashes, which is why the folder path itself is not used.
                             return std::string(info.param.name);
                         });

// Malformed, truncated and fuzzer-found files: each loads or fails with an error text, and
// counts the pages the reference counts.
TEST(TiffCorpus, MalformedFilesLoadOrFailCleanly) {
    const auto refs = TiffReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing: " << test::CorpusDir().toStdString();
    int count = 0;
    for (const auto& [file, r] : refs) {
        if (!file.startsWith(QLatin1String("bad/tiff/")))
            continue;
        SCOPED_TRACE(file.toStdString());
        // Only page 0 is decoded; the page count comes with it.
        const TDecoded o = Decode(test::CorpusDir() + QLatin1Char('/') + file, 0);
        if (!o.loaded) {
            EXPECT_FALSE(o.error.isEmpty());
        } else if (r.frames > 0) {
            // Chains that loop back are walked once: as many pages as the reference finds.
            EXPECT_EQ(o.pages, r.frames);
        }
        ++count;
    }
    // Without this, a corpus that lacks the bad/tiff folder would pass with nothing checked, since
    // the earlier assertion is met by the other TIFF files alone.
    EXPECT_GT(count, 0);
}

} // namespace
} // namespace orbipix
