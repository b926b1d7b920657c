// The PNG and GIF files of the shared corpus against the reference decodes, loaded through the IO
// component (and orbipix-tool decode for the first image): every image the reference decodes
// must give its pixels exactly, or its file be listed below with the reason and the tolerance of
// the difference, checked against ImageMagick run here. Every frame of an animated GIF is
// compared, and the frame count must be the reference's.
#include <map>

#include <QDir>
#include <QFile>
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

// How the images of a file may differ from the reference decode, checked against ImageMagick.
struct TKnownDifference {
    // Bounds alpha as well, unless alphaMayDiffer lifts that limit in the comparison.
    int maxColour = 0;              // largest difference of a sample
    bool alphaMayDiffer = false;    // alpha samples are not compared
    bool transparentColour = false; // the colour of pixels transparent in both is not compared
    bool coalesced = true; // the witness is ImageMagick's coalesced frame, else the frame alone
    const char* reason = "";
    // At 100 each pixel must keep to the limits; at 70 up to 30 percent of them may break the
    // limits altogether.
    int minAgreeing = 100; // the share of pixels, in percent, that must keep to the rules above
    // ImageMagick takes 16-bit files with a gamma of 1 for linear light and converts them to
    // sRGB; the witness is then read with the samples as stored, as the reference was.
    bool asStored = false;
};

// The stored sample 0x12FF shows the difference: its high byte is 0x12 = 18, while rounding 4863 /
// 257 = 18.9 gives 19. The final true sets asStored, so the witness is read without the conversion
// to sRGB, which could move samples by far more than 1.
constexpr TKnownDifference kHighByte = {
    1,
    false,
    false,
    false,
    "16-bit samples keep their high byte; the reference rounds, differing by at most 1",
    100,
    true};
// No tolerance at all: the pixels must equal the witness, which FrameRGBA takes because coalesced
// is false. The members left out keep their defaults, so 100 percent must agree.
constexpr TKnownDifference kFrameAlone = {
    0, false, false, false,
    "a file of one frame gives the frame alone at its own size, not placed on the logical "
    "screen"};
// Alpha and visible colours must still match exactly; only the colour under pixels that are
// transparent on both sides is skipped.
constexpr TKnownDifference kBackgroundUnderClear = {
    0, false, true, true,
    "disposal to background fills the frame's area with the background colour at alpha 0; the "
    "reference leaves transparent black there"};
// Colour and alpha limits stay at 0, but only 70 percent of the pixels must meet them, since a
// frame left on the canvas changes the area it covers in later pictures.
constexpr TKnownDifference kRestorePrevious = {
    0,
    false,
    true,
    true,
    "disposal 3 (restore the previous picture) is not undone: the frame stays on the canvas "
    "for the next one",
    70};
// Alpha is left out here because the kept first frame is opaque where the reference has a
// transparent screen, and half of the pixels may differ in colour too.
constexpr TKnownDifference kRestorePreviousOfFirst = {
    0,
    true,
    true,
    true,
    "disposal 3 of the first frame is not undone: the first frame stays under the second, "
    "which the reference shows on a transparent screen",
    50};
// Only alpha is freed; a colour must still match exactly wherever one of the two sides is not
// transparent.
constexpr TKnownDifference kTransparentScreen = {
    0, true, true, true,
    "the screen outside the frames is transparent, as in the reference's first frame; "
    "ImageMagick here makes it opaque in its coalesced frames"};

// Keys are paths relative to the corpus directory, spelled as in the reference list, because the
// pixel test looks them up by that string. An entry must stay necessary: once every image of its
// file matches the reference hash, the pixel test fails until the entry is removed.
const std::map<QString, TKnownDifference> kKnownDifferences = {
    {QStringLiteral("png/pngsuite/basi0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basi2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basi4a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basi6a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basn0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basn2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basn4a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/basn6a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/bgai4a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/bgan6a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/bggn4a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/bgyn6a16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/cs3n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi1n0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi1n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi2n0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi2n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi4n0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi4n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi9n0g16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/oi9n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/pp0n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/ps1n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/ps2n2c16.png"), kHighByte},
    {QStringLiteral("png/pngsuite/tbwn0g16.png"), kHighByte},
    {QStringLiteral("gif/pillow/first_frame_transparency.gif"), kFrameAlone},
    {QStringLiteral("bad/gif/image-rs/anim_oob.gif"), kFrameAlone},
    {QStringLiteral("bad/gif/image-rs/issue_1455_oversized.gif"), kFrameAlone},
    {QStringLiteral("gif/pillow/transparent_dispose.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/dispose_bgnd.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/dispose_bgnd_rgba.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/dispose_bgnd_transparency.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/dispose_none_load_end.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/missing_background.gif"), kBackgroundUnderClear},
    {QStringLiteral("gif/pillow/dispose_prev.gif"), kRestorePrevious},
    {QStringLiteral("gif/pillow/multiple_comments.gif"), kRestorePrevious},
    {QStringLiteral("gif/image-rs/mixed-disposal.gif"), kRestorePrevious},
    {QStringLiteral("gif/pillow/dispose_prev_first_frame.gif"), kRestorePreviousOfFirst},
    {QStringLiteral("gif/oiio/gif_test_disposal_method.gif"), kTransparentScreen},
    {QStringLiteral("bad/gif/image-rs/anim_issue_1455_undersized.gif"), kTransparentScreen},
};

// The pixels stay empty when loading fails, while imageCount is filled in either way.
struct TDecoded {
    bool loaded = false;
    int32_t imageCount = 0;
    std::vector<uint8_t> rgba;
};

// Image `index` of the file as the viewer loads it.
TDecoded Decode(const QString& path, int32_t index) {
    TImagoIO io;
    // The index has to be set before loading, as it chooses which image of the file LoadFromFile
    // decodes.
    io.IOParams().SetImageIndex(index);
    io.LoadFromFile(path);
    TDecoded o;
    // Both conditions are needed: a load that was not aborted but left no width has no bitmap
    // worth converting.
    o.loaded = !io.AbortFlag() && io.IOParams().Width > 0;
    o.imageCount = io.IOParams().ImageCount;
    if (o.loaded)
        o.rgba = test::ToRGBA(*io.TargetBitmap());
    return o;
}

// ImageMagick's coalesced frame `frame`, as 8-bit RGBA.
std::vector<uint8_t> CoalescedRGBA(const QString& path, int32_t frame, const QTemporaryDir& dir) {
    // ImageMagick replaces %d with the number of the frame, counted from 0.
    const QString pattern = dir.filePath(QStringLiteral("frame-%d.rgba"));
    // Coalescing builds each picture from the ones before it, so the whole sequence is processed
    // and written on each call, even though one frame is wanted. With +adjoin each frame goes to
    // its own file, and depth 8 gives one byte per sample.
    test::RunTool(test::ImageMagick(), {path, QStringLiteral("-coalesce"),
                                        QStringLiteral("+adjoin"), QStringLiteral("-depth"),
                                        QStringLiteral("8"), QStringLiteral("rgba:") + pattern});
    // Puts the number into the same pattern, so frame 2 is read from frame-2.rgba.
    return test::ReadWholeFile(
        QString(pattern).replace(QStringLiteral("%d"), QString::number(frame)));
}

// ImageMagick's frame alone, as 8-bit RGBA.
std::vector<uint8_t> FrameRGBA(const QString& path, int32_t frame, bool asStored) {
    // The index in brackets makes ImageMagick read that one frame, at its own size and without the
    // earlier ones.
    QStringList args{path + QStringLiteral("[%1]").arg(frame)};
    // The setting comes after the input, so it relabels the samples already read as sRGB and
    // leaves their values alone.
    if (asStored)
        args << QStringLiteral("-set") << QStringLiteral("colorspace") << QStringLiteral("sRGB");
    args << QStringLiteral("-depth") << QStringLiteral("8") << QStringLiteral("rgba:-");
    // The output name rgba:- sends the raw pixels to standard output, which is collected here, so
    // no temporary file is needed.
    QByteArray out;
    test::RunTool(test::ImageMagick(), args, &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Each group becomes one test instance, with its name as the suffix of the test, so names must be
// unique and made of letters and digits. A corpus file outside these folders is not compared by
// any group.
const test::TCorpusGroup kGroups[] = {
    {"PngSuite", {"png/pngsuite/"}}, {"PngOthers", {"png/image-rs/", "png/libgdiplus/"}},
    {"PngMalformed", {"bad/png/"}},  {"Gif", {"gif/"}},
    {"GifMalformed", {"bad/gif/"}},
};

// The pixel test walks the reference list and never the table of differences, so an entry with a
// misspelt or removed path would go unnoticed without this check.
TEST(PngGifCorpusLists, NameCorpusFiles) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "corpus missing: " << test::CorpusDir().toStdString();
    for (const auto& entry : kKnownDifferences)
        EXPECT_EQ(refs.count(entry.first), 1u) << entry.first.toStdString();
}

class PngGifCorpus : public testing::TestWithParam<test::TCorpusGroup> {};

TEST_P(PngGifCorpus, DecodesToTheReferencePixels) {
    const auto refs = test::CorpusReferences();
    ASSERT_FALSE(refs.empty()) << "corpus missing: " << test::CorpusDir().toStdString();
    // Required from the start, even for a group in which every image turns out to be exact.
    ASSERT_FALSE(test::ImageMagick().isEmpty()) << "ImageMagick is needed as the witness";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString();
    // One path serves all files, each tool decode writing over the one before.
    const QString pam = dir.filePath(QStringLiteral("decoded.pam"));
    int files = 0, images = 0, exact = 0, known = 0;
    for (const auto& [file, r] : refs) {
        if (!test::InFolders(file, GetParam().folders))
            continue;
        ++files;
        SCOPED_TRACE(file.toStdString());
        const QString path = test::CorpusDir() + QLatin1Char('/') + file;
        // The result is thrown away, since either outcome is accepted; a crash or an escaping
        // exception is what makes the test fail here.
        if (!r.Decodable()) {
            // What the reference cannot decode must load or fail cleanly.
            Decode(path, 0);
            continue;
        }
        // Runs once per file, before the loop, because it is compared with image 0 only.
        const test::TToolDecode viaTool = test::DecodeWithTool(path, pam);
        const auto d = kKnownDifferences.find(file);
        bool anyDifferent = false;
        // At least one image is tried even if the reference gives no frame count.
        for (int32_t frame = 0; frame < std::max(1, r.frames); ++frame) {
            SCOPED_TRACE("image " + std::to_string(frame));
            const TDecoded o = Decode(path, frame);
            ++images;
            // A failure is recorded without ending the test, so the remaining frames and files are
            // still checked.
            if (!o.loaded) {
                ADD_FAILURE() << "fails to load";
                continue;
            }
            // Other files are not held to the reference's count.
            if (file.endsWith(QStringLiteral(".gif"))) {
                EXPECT_EQ(o.imageCount, r.frames) << "frame count";
            }
            if (frame == 0) {
                EXPECT_TRUE(viaTool.loaded)
                    << "orbipix-tool decode: " << viaTool.error.toStdString();
                EXPECT_TRUE(viaTool.rgba == o.rgba) << "orbipix-tool decode";
            }
            // The usual way out: equal hashes mean equal pixels, and ImageMagick is not started.
            if (test::Sha256Hex(o.rgba) == r.frameSha.value(frame)) {
                ++exact;
                continue;
            }
            anyDifferent = true;
            if (d == kKnownDifferences.end()) {
                ADD_FAILURE() << "differs from the reference decode";
                continue;
            }
            // Counted before the witness is consulted, so the printed total includes images that
            // then break their tolerance.
            ++known;
            // The witness replaces the reference for this image: the reference is known here by
            // its hash only, which cannot tell how far apart two pictures are.
            const std::vector<uint8_t> witness = d->second.coalesced
                                                     ? CoalescedRGBA(path, frame, dir)
                                                     : FrameRGBA(path, frame, d->second.asStored);
            // An empty string means agreement; otherwise the text describes the mismatch. An alpha
            // limit of 255 spans the whole range of a byte and so accepts anything, while without
            // alphaMayDiffer alpha gets the colour limit, such as 1 for kHighByte.
            EXPECT_EQ(test::CompareRGBA(o.rgba, witness,
                                        {d->second.maxColour,
                                         d->second.alphaMayDiffer ? 255 : d->second.maxColour,
                                         d->second.transparentColour, d->second.minAgreeing}),
                      std::string())
                << d->second.reason;
        }
        // One differing image is enough to justify an entry, so an animation may match in all its
        // other frames.
        if (d != kKnownDifferences.end()) {
            EXPECT_TRUE(anyDifferent) << "matches: take it off the differences";
        }
    }
    // Without this a renamed or empty folder would pass with nothing compared.
    EXPECT_GT(files, 0) << "no corpus files in this group";
    std::printf("%d files, %d images: %d exact, %d known differences\n", files, images, exact,
                known);
}

INSTANTIATE_TEST_SUITE_P(Folders, PngGifCorpus, testing::ValuesIn(kGroups),
                         [](const testing::TestParamInfo<test::TCorpusGroup>& info) {
                             // Gives names such as
                             // Folders/PngGifCorpus.DecodesToTheReferencePixels/Gif in place of a
                             // bare index, so one group can be selected with a filter.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orbipix
