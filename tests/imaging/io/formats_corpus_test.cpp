// The TGA, PCX, DCX, WebP (every frame of the animations), JPEG 2000 and PSD files of the shared
// corpus against the reference decodes, loaded through the IO component and through orbipix-tool
// decode: every file the reference decodes must give its pixels exactly, or be listed below with
// the reason; files it cannot decode must load or fail cleanly.
#include <map>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/io/imagoio.h"
#include "iotestsupport.h"
#include "support/corpusreference.h"
#include "support/testsupport.h"
#include "tooldecode.h"

namespace orbipix {
namespace {

// Files whose decode differs from the reference: the largest colour difference allowed against
// ImageMagick's decode made here (-1: not compared), and the reason.
struct TKnownDifference {
    int maxColour;
    const char* reason;
    // Raises the alpha limit from 0 to 255, so that no alpha difference can fail the file.
    bool alphaMayDiffer = false;
};
// The limit of 7 is the gap at full intensity: 31 shifted gives 248, scaled it gives 255.
constexpr TKnownDifference kFiveBit = {
    7,
    "5-bit channels are shifted to the top of the byte (31 gives 248), the reference scales "
    "them; bit 15 is not alpha",
    true};
constexpr TKnownDifference kRounded = {
    1, "samples of more than 8 bits are scaled to 8 bits with rounding; the reference's "
       "rounding differs by at most 1"};
// With -1 the pixels are not measured against ImageMagick, but the component and the tool must
// still agree, and a hash that starts to match still fails the test as an outdated entry.
constexpr TKnownDifference kJ2kSize = {
    -1, "the reference decodes a size other than the first component's (a cropped grid, a "
        "subsampled first component or a damaged header); not settled yet"};
constexpr TKnownDifference kFloatLevels = {
    -1, "32-bit float samples are linear light and are mapped as v^(256/563) to the program's "
        "levels; the reference maps them linearly"};
// The keys must be spelled as the reference list spells its files, relative to the corpus folder
// and with the "bad/" prefix where there is one; otherwise the lookup finds nothing and the file
// counts as an unexplained difference.
const std::map<QString, TKnownDifference> kKnownDifferences = {
    {QStringLiteral("psd/psd-tools/16bit5x5.psd"), kRounded},
    {QStringLiteral("psd/psd-tools/16bit5x5.psb"), kRounded},
    {QStringLiteral("psd/psd-tools/32bit5x5.psd"), kFloatLevels},
    {QStringLiteral("psd/psd-tools/transparentbg-gimp.psd"),
     {1, "the merged colour of semi-transparent pixels is taken as stored; the reference's "
         "differs by at most 1"}},
    {QStringLiteral("jp2/pillow/16bit.cropped.j2k"), kRounded},
    {QStringLiteral("jp2/pillow/16bit.cropped.jp2"), kRounded},
    {QStringLiteral("jp2/pillow/9bit.j2k"), kRounded},
    {QStringLiteral("jp2/conformance/p0_06.j2k"), {1, kRounded.reason, true}},
    {QStringLiteral("jp2/conformance/p0_02.j2k"), kJ2kSize},
    {QStringLiteral("jp2/conformance/p0_10.j2k"), kJ2kSize},
    {QStringLiteral("jp2/pillow/00r0_gray_l.jp2"), kJ2kSize},
    {QStringLiteral("bad/jp2/pillow/crash-d2c93af851d3ab9a19e34503626368b2ecde9c03.j2k"), kJ2kSize},
    {QStringLiteral("tga/pillow/p_16.tga"), kFiveBit},
    {QStringLiteral("tga/pillow/rgba16.tga"), kFiveBit},
    {QStringLiteral("pcx/metadata-extractor/CGA_BW.PCX"),
     {-1, "a 1-bit file of a colour graphics mode: the bits are shown as they stand (1 white), "
          "the reference shows every pixel inverted"}},
    {QStringLiteral("pcx/pillow/pil184.pcx"),
     {-1, "1-bit: bit 1 is white, as header palette entry 1 (white) says; the reference shows "
          "every pixel inverted"}},
};

// Files the reference decodes and we refuse, with the reason.
const std::map<QString, const char*> kKnownFailures = {
    {QStringLiteral("jp2/pillow/balloon.jpf"),
     "a file of the extended JPEG 2000 container, which the decoder library refuses"},
    {QStringLiteral("pcx/pillow/01r_00.pcx"),
     "its lines declare 12 bytes for 88 pixels of 8 bits: refused, the reference warns and "
     "shows what it can"},
};

// Animations whose frames after the first differ from the reference only in the colour of fully
// transparent pixels, with the reason; compared with ImageMagick's coalesced frames made here.
const std::map<QString, const char*> kInvisibleColour = {
    {QStringLiteral("webp/image-rs/anim.webp"),
     "the decoder library keeps the coded colour under pixels of alpha 0 when it composes a "
     "frame; the reference gives them 0"},
};

// ImageMagick's frames of an animation composed as the viewer shows them, 8-bit RGBA each.
std::vector<uint8_t> ImageMagickCoalesced(const QString& path) {
    // The frames come back to back in one buffer, without headers. A run that fails or passes the
    // 60 seconds yields too few bytes, which the caller notices by comparing sizes.
    QProcess process;
    process.start(test::ImageMagick(), {path, QStringLiteral("-coalesce"), QStringLiteral("-depth"),
                                        QStringLiteral("8"), QStringLiteral("rgba:-")});
    process.waitForFinished(60000);
    const QByteArray out = process.readAllStandardOutput();
    return std::vector<uint8_t>(out.begin(), out.end());
}

// rgba stays empty unless the load succeeded, so two failed decodes compare as equal.
struct TDecoded {
    bool loaded = false;
    std::vector<uint8_t> rgba;
};

// A new component for each call keeps one file's state out of the next. The frame index counts
// from 0 and is set before the load, which is when the frame is chosen.
TDecoded Decode(const QString& path, int32_t frame = 0) {
    TDecoded o;
    TImagoIO io;
    io.IOParams().SetImageIndex(frame);
    io.LoadFromFile(path);
    // A load that reports no error but leaves no width counts as failed too, and its bitmap is not
    // converted.
    o.loaded = !io.AbortFlag() && io.IOParams().Width > 0;
    if (o.loaded)
        o.rgba = test::ToRGBA(*io.TargetBitmap());
    return o;
}

class FormatsCorpus : public testing::TestWithParam<const char*> {};

// Each decodable file is loaded through the component and the tool, which must agree. Then come
// the later frames, then the first frame against its hash, and last the allowance for a listed
// difference. The lists are checked in both directions: an unlisted deviation fails, and so does
// an entry whose file now loads or matches.
TEST_P(FormatsCorpus, DecodesToTheReferencePixels) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "the corpus is missing: no " << test::CorpusDir().toStdString()
                               << "/REFERENCE.tsv";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString();
    const QString pam = dir.filePath(QStringLiteral("decoded.pam"));
    const QString folder = QString::fromLatin1(GetParam());
    int exact = 0, checked = 0;
    for (const auto& [file, r] : refs) {
        // "tga/" takes in both "tga/pillow/p_16.tga" and the damaged files below "bad/tga/".
        if (!file.startsWith(folder) && !file.startsWith(QStringLiteral("bad/") + folder))
            continue;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        // Without a reference there is nothing to compare: either outcome of the load is accepted,
        // as long as it returns.
        if (!r.Decodable()) {
            Decode(path);
            continue;
        }
        ++checked;
        const TDecoded o = Decode(path);
        const test::TToolDecode viaTool = test::DecodeWithTool(path, pam);
        // Compared with the component's result, not with true, because a file that one of them
        // refuses must be refused by the other as well.
        EXPECT_EQ(viaTool.loaded, o.loaded)
            << "orbipix-tool decode: " << viaTool.error.toStdString();
        EXPECT_TRUE(viaTool.rgba == o.rgba) << "orbipix-tool decode";
        if (!o.loaded) {
            EXPECT_TRUE(kKnownFailures.count(file)) << "fails to load";
            continue;
        }
        EXPECT_FALSE(kKnownFailures.count(file)) << "loads: take it off the failures";
        // The frames after the first of an animation, composed as the reference composes them.
        const auto invisible = kInvisibleColour.find(file);
        // Filled just for the listed animations, so ImageMagick is not run here for other files.
        std::vector<uint8_t> coalesced;
        if (invisible != kInvisibleColour.end()) {
            // An ASSERT leaves the test body, so the remaining files of this folder go unchecked
            // when ImageMagick is absent.
            ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
            coalesced = ImageMagickCoalesced(path);
        }
        bool framesExact = true;
        // Starts at 1 because frame 0 is already in o and is compared further down. A still
        // picture with one hash skips the loop.
        for (qsizetype frame = 1; frame < r.frameSha.size(); ++frame) {
            SCOPED_TRACE(frame);
            const TDecoded f = Decode(path, int32_t(frame));
            EXPECT_TRUE(f.loaded);
            if (test::Sha256Hex(f.rgba) == r.frameSha[frame])
                continue;
            framesExact = false;
            if (invisible == kInvisibleColour.end()) {
                ADD_FAILURE() << "frame differs from the reference decode";
                continue;
            }
            // The size of one frame in bytes. Composed frames share one size, so with 400 bytes a
            // frame, frame 2 starts at byte 800.
            const size_t n = f.rgba.size();
            const auto from = coalesced.begin() + std::ptrdiff_t(n * size_t(frame));
            // An empty text means the frames agree. When the buffer ends before this frame does,
            // the message about fewer frames takes its place and fails the comparison.
            EXPECT_EQ(coalesced.size() >= n * size_t(frame + 1)
                          ? test::CompareRGBA(f.rgba,
                                              std::vector<uint8_t>(from, from + std::ptrdiff_t(n)),
                                              {0, 0, true})
                          : std::string("ImageMagick gave fewer frames"),
                      "")
                << invisible->second;
        }
        if (invisible != kInvisibleColour.end()) {
            // If no later frame differed, the entry in the list has lost its reason.
            EXPECT_FALSE(framesExact) << "frames match: take it off the invisible-colour list";
        }
        if (test::Sha256Hex(o.rgba) == r.frameSha.value(0)) {
            EXPECT_FALSE(kKnownDifferences.count(file)) << "matches: take it off the differences";
            ++exact;
            continue;
        }
        const auto d = kKnownDifferences.find(file);
        if (d == kKnownDifferences.end()) {
            ADD_FAILURE() << "differs from the reference decode";
            continue;
        }
        // The reference holds only hashes, which tell equal from different but not by how much.
        // Measuring against a limit needs real pixels, so ImageMagick decodes the file here.
        if (d->second.maxColour >= 0) {
            ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
            EXPECT_EQ(test::CompareRGBA(o.rgba, test::ImageMagickRGBA(path),
                                        {d->second.maxColour, d->second.alphaMayDiffer ? 255 : 0}),
                      "")
                << d->second.reason;
        }
    }
    // Catches a folder that is missing or misspelled, for which the loop would pass without
    // testing anything.
    EXPECT_GT(checked, 0) << "no corpus files under " << GetParam();
    std::printf("%d files, %d exact\n", checked, exact);
}

// The trailing slash is part of the prefix and keeps a folder from matching others whose names
// merely begin the same way.
INSTANTIATE_TEST_SUITE_P(Folders, FormatsCorpus,
                         testing::Values("tga/", "pcx/", "dcx/", "webp/", "jp2/", "psd/"));

} // namespace
} // namespace orbipix
