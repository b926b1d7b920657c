// The BMP, ICO, CUR, PNM and WBMP files of the shared corpus against the reference decodes, loaded
// through the IO component and through orbipix-tool decode: every file the reference decodes
// must give its pixels exactly, or be listed below with the reason and the tolerance of its
// difference, checked against ImageMagick run here.
#include <map>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/corpusreference.h"
#include "support/testsupport.h"
#include "tooldecode.h"

namespace orbipix {
namespace {

// How a file may differ from the reference decode. The colour and alpha rules are checked
// against ImageMagick's decode of the same image, made here.
struct TKnownDifference {
    int maxColour = 0;              // largest difference of a colour sample
    bool alphaMayDiffer = false;    // alpha samples are not compared
    bool transparentColour = false; // the colour of pixels whose alpha is 0 is not compared
    // When set, the file must match the first image of that other file's reference, and none of
    // the tolerances in this struct is used.
    const char* sameAs = nullptr;   // instead: the reference pixels of this file
    const char* reason = "";
    // At 75, up to a quarter of the pixels may break the rules, while the rest must still keep to
    // them.
    int minAgreeing = 100; // the share of pixels, in percent, that must keep to the rules above
};

// The 7 is the worst case of a 5-bit field: 31 shifted left by 3 is 248 against 255. A 6-bit field
// stays closer, 63 giving 252.
constexpr TKnownDifference kShifted16 = {
    7, false, false, nullptr,
    "16-bit bit fields: each channel's bits are shifted to the top of the byte "
    "(31 of 5 bits gives 248), the reference scales them (255)"};
// Dropping the low bits can land one step below the rounded value: a 10-bit 3 becomes 0 when cut,
// while 3 * 255 / 1023 is 0.75 and rounds to 1.
constexpr TKnownDifference kWideFields = {
    1, false, false, nullptr,
    "32-bit bit fields wider than 8 bits keep their top 8 bits, the reference rounds"};
// Only alpha is excused; the colours of these files must still agree exactly, since the two
// decodes disagree about transparency alone.
constexpr TKnownDifference kPaddingAlpha = {
    0, true, false, nullptr,
    "32-bit pixels whose fourth bytes are all 0 are opaque (the byte is padding), the reference "
    "keeps them transparent"};
constexpr TKnownDifference kShiftedPaddingAlpha = {
    7, true, false, nullptr,
    "16-bit bit fields shifted, and an alpha field that is 0 in every pixel taken as padding"};
constexpr TKnownDifference kFourthByteAlpha = {
    0, true, false, nullptr,
    "uncompressed 32-bit pixels take their alpha from the fourth byte, the reference "
    "ignores it"};
// Alpha itself is still compared, so a pixel that is transparent on one side and opaque on the
// other fails.
constexpr TKnownDifference kIconBackground = {
    0, false, true, nullptr,
    "transparent pixels of palette icons and cursors show ICO_BACKGROUND (white) under alpha 0, "
    "the reference shows black or the palette colour"};
// No colour step is allowed, because a run put in another place gives unrelated colours rather
// than near ones. The 75 leaves room for the pixels that moved instead.
constexpr TKnownDifference kRunsPastRow = {
    0,
    false,
    false,
    nullptr,
    "broken RLE: runs past the row's end stay in the row (RLE8 writes the last column, RLE4 "
    "drops them), the reference wraps them onto the next row",
    75};
constexpr TKnownDifference kRoundedHalf = {
    1, false, false, nullptr,
    "16-bit samples are rounded to 8 bits, the reference's rounding differs by at most 1"};
// With no tolerance set, the entry excuses only the mismatch with the stored hash; ImageMagick's
// decode made here must be equal sample for sample.
constexpr TKnownDifference kRleGapAlpha = {
    0, false, false, nullptr,
    "pixels that the runs skip show palette entry 0, opaque; the reference makes some of them "
    "transparent (ImageMagick here agrees with us)"};
constexpr TKnownDifference kWarnedAlpha = {
    0, false, false, nullptr,
    "the reference gives a file it warns about an alpha channel that the file does not have "
    "(ImageMagick here agrees with us)"};
// This one is settled by another stored reference, so it is checked even where ImageMagick is not
// installed.
constexpr TKnownDifference kOs2Palette = {
    0, false, false, "bmp/bmpsuite/g/pal8.bmp",
    "the 64-byte header's colour table has 4-byte entries, as the file's pixel offset says; the "
    "reference reads 3-byte entries and shows wrong colours. Ours is the picture of g/pal8.bmp"};

// Keys are paths relative to the corpus folder, spelled as in the reference list. An entry is
// allowed only while the file really differs: once its pixels match the hash, the corpus test
// fails until the entry is removed.
const std::map<QString, TKnownDifference> kKnownDifferences = {
    {QStringLiteral("bmp/bmpsuite/g/rgb16-565.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/g/rgb16-565pal.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/g/rgb16.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/g/rgb16bfdef.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/q/rgb16-3103.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/q/rgb16faketrns.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/q/rgba16-1924.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/q/rgba16-5551.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/Info_X1_R5_G5_B5.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/Info_X1_R5_G5_B5_Top_Down.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/V3_R5_G6_B5.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/V3_R5_G6_B5_Top_Down.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/V4_R5_G6_B5.bmp"), kShifted16},
    {QStringLiteral("bmp/image-rs/V5_A1_R5_G5_B5.bmp"), kShifted16},
    {QStringLiteral("bmp/bmpsuite/q/rgb32-111110.bmp"), kWideFields},
    {QStringLiteral("bmp/bmpsuite/q/rgb32-7187.bmp"), kWideFields},
    {QStringLiteral("bmp/bmpsuite/q/rgba32-1010102.bmp"), kWideFields},
    {QStringLiteral("bmp/bmpsuite/q/rgba32-61754.bmp"), kWideFields},
    {QStringLiteral("bmp/bmpsuite/q/rgba32-81284.bmp"), kWideFields},
    {QStringLiteral("bmp/bmpsuite/g/rgb32.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/bmpsuite/g/rgb32bf.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/bmpsuite/g/rgb32bfdef.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/bmpsuite/q/rgb32-xbgr.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/bmpsuite/q/rgb32h52.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/Info_A8_R8_G8_B8.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/Info_A8_R8_G8_B8_Top_Down.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_X8_R8_G8_B8.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_X8_R8_G8_B8_Top_Down.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_A4_R4_G4_B4.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_A4_R4_G4_B4_Top_Down.bmp"), kPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_A1_R5_G5_B5.bmp"), kShiftedPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V3_A1_R5_G5_B5_Top_Down.bmp"), kShiftedPaddingAlpha},
    {QStringLiteral("bmp/image-rs/V5_A8_R8_G8_B8_Rgb.bmp"), kFourthByteAlpha},
    {QStringLiteral("bmp/image-rs/V5_A8_R8_G8_B8_Rgb_BadMask.bmp"), kFourthByteAlpha},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrle.bmp"), kRunsPastRow},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrle4.bmp"), kRunsPastRow},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrle4bis.bmp"), kRunsPastRow},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrle4ter.bmp"), kRunsPastRow},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrlebis.bmp"), kRunsPastRow},
    {QStringLiteral("bad/bmp/bmpsuite-b/badrleter.bmp"), kRunsPastRow},
    {QStringLiteral("bmp/image-rs/rle_overflow.bmp"), kRunsPastRow},
    {QStringLiteral("bmp/image-rs/imagemagick_invalid_run_length_issue_2321.bmp"), kRleGapAlpha},
    {QStringLiteral("bmp/bmpsuite/q/pal8os2-hs.bmp"), kWarnedAlpha},
    {QStringLiteral("bmp/bmpsuite/q/pal8os2-sz.bmp"), kWarnedAlpha},
    {QStringLiteral("bmp/bmpsuite/q/pal8os2v2-40sz.bmp"), kWarnedAlpha},
    {QStringLiteral("bmp/bmpsuite/q/pal8os2v2.bmp"), kOs2Palette},
    {QStringLiteral("bmp/bmpsuite/q/pal8os2v2-sz.bmp"), kOs2Palette},
    {QStringLiteral("ico/image-rs/smile.ico"), kIconBackground},
    {QStringLiteral("bad/ico/image-rs/Bad_smile-incorrect-image-length.ico"), kIconBackground},
    {QStringLiteral("ico/image-rs/multiple_entries_with_different_bit_depth.ico"), kIconBackground},
    {QStringLiteral("ico/libgdiplus/test.ico"), kIconBackground},
    {QStringLiteral("ico/pillow/hopper_mask.ico"), kIconBackground},
    {QStringLiteral("cur/pillow/mask_1.cur"), kIconBackground},
    {QStringLiteral("cur/pillow/mask_L.cur"), kIconBackground},
    {QStringLiteral("pnm/libtiff/rgb-3c-16b.ppm"), kRoundedHalf},
    {QStringLiteral("pnm/pillow/16_bit_binary.pgm"), kRoundedHalf},
};

// Files the reference decodes and we do not, with the reason.
const std::map<QString, const char*> kKnownFailures = {
    {QStringLiteral("bmp/bmpsuite/x/ba-bm.bmp"),
     "an OS/2 bitmap array (signature BA), not a BMP: only \"BM\" files are read"},
    {QStringLiteral("pnm/pillow/courB08.pbm"),
     "a PNG file named .pbm: a load by file name goes to the reader of the extension"},
};

// What one load gave. When loaded is false, or when no pixels were asked for, rgba stays empty.
struct TDecoded {
    bool loaded = false;
    int32_t frame = 0; // the image of a multi-image file that was read
    std::vector<uint8_t> rgba;
};

// The image as the viewer loads it, through the IO component; its pixels when asked.
TDecoded Decode(const QString& path, bool pixels) {
    TDecoded o;
    TImagoIO io;
    io.LoadFromFile(path);
    const TIOParamsVals& params = io.IOParams();
    // The outcome is read from the component after the call: a load counts only if nothing aborted
    // and a width was set.
    o.loaded = !io.AbortFlag() && params.Width > 0;
    // Only ioICO uses the image index; any other type is taken as image 0.
    o.frame = params.FileType == ioICO ? params.ICO_ImageIndex : 0;
    if (o.loaded && pixels)
        o.rgba = test::ToRGBA(*io.TargetBitmap());
    return o;
}

// The corpus folders in groups that run as tests of their own, side by side.
const test::TCorpusGroup kGroups[] = {
    {"BmpSuiteGood", {"bmp/bmpsuite/g/"}},
    {"BmpSuiteQuestionable", {"bmp/bmpsuite/q/", "bmp/bmpsuite/x/"}},
    {"BmpOthers", {"bmp/image-rs/", "bmp/exiftool/", "bmp/libgdiplus/"}},
    {"IconsAndCursors", {"ico/", "cur/"}},
    {"PnmAndWbmp", {"pnm/", "wbmp/"}},
    {"Malformed", {"bad/bmp/", "bad/ico/", "bad/cur/", "bad/pnm/"}},
};

// Guards the two tables: a misspelled path, or one in a folder that no group covers, would never
// be reached by the corpus test, and its entry would sit there unnoticed.
TEST(BmpFamilyCorpusLists, NameCorpusFilesOfTheGroups) {
    ORBIPIX_REQUIRE_CORPUS();
    const auto refs = test::CorpusReferences();
    auto listed = [&](const QString& file) {
        bool grouped = false;
        for (const test::TCorpusGroup& g : kGroups)
            grouped = grouped || test::InFolders(file, g.folders);
        return refs.count(file) == 1 && grouped;
    };
    for (const auto& entry : kKnownDifferences)
        EXPECT_TRUE(listed(entry.first)) << entry.first.toStdString();
    for (const auto& entry : kKnownFailures)
        EXPECT_TRUE(listed(entry.first)) << entry.first.toStdString();
}

// Runs once per entry of kGroups. Each run has its own temporary folder, so groups running at the
// same time do not overwrite each other's decoded.pam.
class BmpFamilyCorpus : public testing::TestWithParam<test::TCorpusGroup> {};

TEST_P(BmpFamilyCorpus, DecodesToTheReferencePixels) {
    ORBIPIX_REQUIRE_CORPUS();
    const auto refs = test::CorpusReferences();
    // Without ImageMagick, a listed difference that has no sameAs is counted but its tolerance is
    // not checked; exact, unlisted and failing files are judged as usual.
    const bool haveWitness = !test::ImageMagick().isEmpty();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString();
    const QString pam = dir.filePath(QStringLiteral("decoded.pam"));
    int exact = 0, known = 0, failed = 0, checked = 0;
    for (const auto& [file, r] : refs) {
        if (!test::InFolders(file, GetParam().folders))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        // What the reference cannot decode must only load or fail cleanly.
        if (!r.Decodable()) {
            // Nothing is expected of the result: reaching the next file is the whole check, and
            // the pixels are not converted.
            Decode(path, false);
            continue;
        }
        const TDecoded o = Decode(path, true);
        const test::TToolDecode viaTool = test::DecodeWithTool(path, pam);
        // Both routes must agree also when they fail. A failed Decode leaves rgba empty, so the
        // next check then wants no pixels from the tool either.
        EXPECT_EQ(viaTool.loaded, o.loaded)
            << "orbipix-tool decode: " << viaTool.error.toStdString();
        EXPECT_TRUE(viaTool.rgba == o.rgba) << "orbipix-tool decode";
        ++checked;
        // A failure is accepted only from the list, and a listed file that loads is reported
        // below, so the list cannot go stale in either direction.
        if (!o.loaded) {
            EXPECT_TRUE(kKnownFailures.count(file)) << "fails to load";
            ++failed;
            continue;
        }
        EXPECT_FALSE(kKnownFailures.count(file)) << "loads: take it off the failures";
        // Frames past the last stored hash fall back to the last one: with a single hash, image 2
        // is compared with index 0.
        const QByteArray expected =
            r.frameSha.value(std::min<qsizetype>(o.frame, r.frameSha.size() - 1));
        if (test::Sha256Hex(o.rgba) == expected) {
            EXPECT_FALSE(kKnownDifferences.count(file)) << "matches: take it off the differences";
            ++exact;
            continue;
        }
        // The hash tells only equal from different, so a mismatch needs an entry here before its
        // size is measured; an unlisted file fails at once.
        const auto d = kKnownDifferences.find(file);
        if (d == kKnownDifferences.end()) {
            ADD_FAILURE() << "differs from the reference decode";
            continue;
        }
        ++known;
        if (d->second.sameAs != nullptr) {
            const auto other = refs.find(QString::fromLatin1(d->second.sameAs));
            // An assertion rather than an expectation, because other is dereferenced next; a
            // failure ends this group's run.
            ASSERT_NE(other, refs.end());
            EXPECT_EQ(test::Sha256Hex(o.rgba), other->second.frameSha.value(0)) << d->second.reason;
        } else if (haveWitness) {
            // CompareRGBA must return an empty string, and the expectation prints whatever it
            // returned. Alpha gets a limit too: 255 covers any 8-bit difference, 0 demands
            // equality.
            EXPECT_EQ(test::CompareRGBA(o.rgba, test::ImageMagickRGBA(path, o.frame),
                                        {d->second.maxColour, d->second.alphaMayDiffer ? 255 : 0,
                                         d->second.transparentColour, d->second.minAgreeing}),
                      std::string())
                << d->second.reason;
        }
    }
    // Files with an unlisted difference are in the first number only, so the other three need not
    // add up to it.
    std::printf("%d files: %d exact, %d known differences, %d failures\n", checked, exact, known,
                failed);
}

INSTANTIATE_TEST_SUITE_P(Folders, BmpFamilyCorpus, testing::ValuesIn(kGroups),
                         [](const testing::TestParamInfo<test::TCorpusGroup>& info) {
                             // The group's name becomes the end of the test name, as in
                             // Folders/BmpFamilyCorpus.DecodesToTheReferencePixels/BmpSuiteGood,
                             // so it has to be unique and without spaces or slashes.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orbipix
