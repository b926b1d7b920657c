/*
 * Checks the conversion of images from their own colour profile to sRGB, and to a display, by an
 * engine that is loaded at run time. The fixture loads the engine and switches colour management
 * on before a test, because the load state, the switch and the worker count are shared by the
 * whole process. Most tests build a ramp image or decode a file, convert a copy in place and
 * compare bytes. Independent results come from tificc and may differ by one step, while results
 * from different paths through the program must be identical. The rest cover the refusals: no
 * engine, damaged profiles, unsuitable images and aborts.
 */
#include <atomic>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cmstestsupport.h"
#include "imaging/cms/iecms.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ieprocstate.h"
#include "support/testsupport.h"

namespace orbipix {
namespace {

using namespace test;

const QString kEngine = QStringLiteral("liblcms2.so.2");

// Every test starts with the engine bound and colour management on, one worker, and leaves
// the module as it found it.
class CMSTest : public ::testing::Test {
protected:
    // The order matters. A load attempt is remembered, even a failed one, so the unload has to
    // come first for the name to take effect. The switch comes after the load because it stays off
    // without an engine.
    void SetUp() override {
        UnloadCMSPlugin();
        SetCMSLibraryName(kEngine);
        ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4"))) << CMSPluginProblem().toStdString();
        SetColorManagementActive(true);
        IEWorkerCount = 1;
    }
    // Some tests end with another library name, a failed load or several workers; all three are
    // put back, and the next SetUp loads again.
    void TearDown() override {
        UnloadCMSPlugin();
        SetCMSLibraryName(kEngine);
        IEWorkerCount = 1;
    }
};

// Decodes a file as the program does; pixels and parameters.
struct TDecoded {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // blue-green-red rows
    bool pending = false;        // the profile is still to be converted
    QByteArray profile;
};

// With `convertInReader` the pixels come out of the load already converted. Without it the reader
// leaves them as stored and the conversion is a second step here, so a test can compare the two
// routes.
TDecoded Decode(const QString& path, bool convertInReader = true) {
    TImagoIO io;
    io.IOParams().ConvertProfileInReader = convertInReader;
    io.LoadFromFile(path);
    TDecoded d;
    EXPECT_FALSE(io.AbortFlag()) << path.toStdString();
    TIEBitmap& b = *io.TargetBitmap();
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    const TIOParamsVals& p = io.IOParams();
    // Read before the separate conversion below, so it tells what the reader left to do.
    d.pending = p.HasColorProfile;
    // A file without a usable profile leaves `profile` empty. The bytes are copied because their
    // owner goes away with `io` at the end of the function.
    if (p.InputICC && p.InputICC->IsValid())
        d.profile =
            QByteArray(reinterpret_cast<const char*>(p.InputICC->RawData()), p.InputICC->RawSize());
    if (!convertInReader)
        ApplyEmbeddedColorProfile(b, io.IOParams());
    d.pixels = PixelsOf(b);
    d.width = b.Width();
    d.height = b.Height();
    return d;
}

TEST_F(CMSTest, MissingEngineLeavesColourManagementOffAndSaysWhy) {
    QTemporaryDir dir;
    TIEBitmap ramp;
    ramp.Allocate(40, 30, ie24RGB);
    FillColourRamp(ramp);
    const QString tif = TiffWithProfile(ramp, kWideProfile, dir, QStringLiteral("wide"));
    ASSERT_FALSE(tif.isEmpty());

    // Forgets the load made by SetUp; otherwise the new name would not be tried.
    UnloadCMSPlugin();
    SetCMSLibraryName(QStringLiteral("liborbipix-no-such-engine.so.2"));
    EXPECT_FALSE(LoadCMSPlugin(QStringLiteral("4")));
    // The state is 0 before an attempt, 1 with the engine bound and -1 after a failure.
    EXPECT_EQ(CMSPluginLoadState(), -1);
    EXPECT_FALSE(CMSPluginProblem().isEmpty());
    EXPECT_TRUE(CMSUnavailableMessage().startsWith(QStringLiteral("Color management is off")));
    EXPECT_TRUE(CMSUnavailableMessage().contains(QStringLiteral("liborbipix-no-such-engine")));
    // A failed attempt is not repeated, even once the engine could be found.
    SetCMSLibraryName(kEngine);
    // The name is right again, yet the remembered failure still answers. It takes the unload
    // further down to allow another attempt.
    EXPECT_FALSE(LoadCMSPlugin(QStringLiteral("4")));
    EXPECT_EQ(CMSPluginLoadState(), -1);

    SetColorManagementActive(true);
    // Asking for colour management is not enough: it reports active only with an engine behind it.
    EXPECT_FALSE(ColorManagementActive());
    // The image shows as stored and keeps its profile for a save.
    const TDecoded kept = Decode(tif);
    EXPECT_EQ(kept.pixels, PixelsOf(ramp));
    EXPECT_EQ(kept.profile, ProfileBytes(kWideProfile));
    EXPECT_FALSE(kept.pending);

    UnloadCMSPlugin();
    EXPECT_EQ(CMSPluginLoadState(), 0);
    EXPECT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
    EXPECT_EQ(CMSPluginLoadState(), 1);
}

TEST_F(CMSTest, EngineWithoutEveryCallIsRefused) {
    UnloadCMSPlugin();
    // This library exists and opens but has none of the colour calls, so the load gets past
    // finding the file and must fail on a missing function, whose name belongs in the message.
    SetCMSLibraryName(QStringLiteral("libz.so.1"));
    EXPECT_FALSE(LoadCMSPlugin(QStringLiteral("4")));
    EXPECT_TRUE(CMSPluginProblem().contains(QStringLiteral("cmsCreateTransform")))
        << CMSPluginProblem().toStdString();
    SetColorManagementActive(true);
    EXPECT_FALSE(ColorManagementActive());
}

TEST_F(CMSTest, EveryVersionTextBindsTheColourEngine) {
    // The version text, even an empty one, does not decide whether the engine binds. The unload
    // makes each text go through a load of its own.
    for (const char* version : {"3", "4", "6", ""}) {
        UnloadCMSPlugin();
        EXPECT_TRUE(LoadCMSPlugin(QString::fromLatin1(version))) << version;
    }
}

TEST_F(CMSTest, EmbeddedProfilesConvertAsTificcDoesForAnyWorkerCount) {
    QTemporaryDir dir;
    TIEBitmap ramp;
    ramp.Allocate(700, 500, ie24RGB); // above the banding threshold both ways
    FillColourRamp(ramp);
    for (const QString& profile : {kWideProfile, kLStarProfile}) {
        SCOPED_TRACE(profile.toStdString());
        const QString tif = TiffWithProfile(ramp, profile, dir, QStringLiteral("in"));
        ASSERT_FALSE(tif.isEmpty());
        const std::vector<uint8_t> reference = TificcToSRGB(tif, dir);
        ASSERT_FALSE(reference.empty());
        const QByteArray bytes = ProfileBytes(profile);

        std::vector<uint8_t> first;
        for (int32_t workers : {1, 2, 8}) {
            SCOPED_TRACE(workers);
            IEWorkerCount = workers;
            TIEBitmap b;
            // The conversion works in place, so each worker count starts from a fresh copy of the
            // ramp.
            b.Assign(&ramp);
            ASSERT_TRUE(
                ConvertBitmapProfileToSRGB(b, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                           int32_t(bytes.size()), false));
            const std::vector<uint8_t> pixels = PixelsOf(b);
            // The reference is in red-green-blue order, hence the swap. One step of difference is
            // allowed for rounding between two programs.
            EXPECT_LE(MaxDifference(SwapToRGB(pixels), reference), 1);
            // The single-worker result becomes the yardstick. Two and eight workers must match it
            // exactly, since splitting the rows must not show in the pixels.
            if (first.empty())
                first = pixels;
            EXPECT_EQ(pixels, first);
            // The TIFF reader converts the same way.
            EXPECT_EQ(Decode(tif).pixels, first);
        }
        // Pixels kept in a temporary file are converted a row at a time, to the same bytes.
        TIEBitmap paged;
        // Both settings come before Assign so that the copied pixels go to the file. The two
        // assertions after it make sure of that; with rows kept in memory this part would repeat
        // the case above.
        paged.SetMemoryThreshold(0);
        paged.SetLocation(ieFile);
        paged.Assign(&ramp);
        ASSERT_EQ(paged.Location(), ieFile);
        ASSERT_FALSE(paged.RowsStay());
        // Eight workers are asked for on purpose: rows that do not stay mapped must still be
        // handled as a single band.
        IEWorkerCount = 8;
        ASSERT_TRUE(ConvertBitmapProfileToSRGB(paged,
                                               reinterpret_cast<const uint8_t*>(bytes.constData()),
                                               int32_t(bytes.size()), false));
        EXPECT_EQ(PixelsOf(paged), first);
    }
}

TEST_F(CMSTest, JpegProfilesConvertAsTificcInTheReaderAndAfterTheLoad) {
    ORBIPIX_REQUIRE_CORPUS();
    QTemporaryDir dir;
    for (const char* name : {"jpeg-exif/metadata-extractor/Canon_EOS_7D.jpg", // wide-gamut RGB
                             "jpeg-exif/image-rs/portrait_2.jpg"}) {          // Generic RGB
        SCOPED_TRACE(name);
        const QString path = CorpusDir() + QLatin1Char('/') + QLatin1String(name);
        // With colour management off the decoder delivers the stored pixels but still collects the
        // profile. Both are needed to build the reference.
        SetColorManagementActive(false);
        const TDecoded stored = Decode(path);
        ASSERT_FALSE(stored.profile.isEmpty());
        SetColorManagementActive(true);

        // The reference converts the stored pixels with the file's own profile.
        const QString icc = dir.filePath(QStringLiteral("embedded.icc"));
        QFile f(icc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored.profile);
        // Closing writes out what is still buffered before another program reads the file.
        f.close();
        TIEBitmap b;
        b.Allocate(stored.width, stored.height, ie24RGB);
        // The decoded pixels are packed without gaps, so row y starts at y * width * 3, while the
        // bitmap is asked for the address of each row.
        for (int32_t y = 0; y < b.Height(); ++y)
            std::copy_n(stored.pixels.begin() + ptrdiff_t(y) * b.Width() * 3, b.Width() * 3,
                        b.Scanline(y));
        const QString tif = TiffWithProfile(b, icc, dir, QStringLiteral("jpeg"));
        ASSERT_FALSE(tif.isEmpty());
        const std::vector<uint8_t> reference = TificcToSRGB(tif, dir);

        const TDecoded inReader = Decode(path, true);
        EXPECT_LE(MaxDifference(SwapToRGB(inReader.pixels), reference), 1);
        EXPECT_GT(MaxDifference(inReader.pixels, stored.pixels), 8); // really converted
        // Converting after the load must give the very bytes the reader gives, so the choice of
        // route cannot change a picture.
        const TDecoded afterLoad = Decode(path, false);
        EXPECT_EQ(afterLoad.pixels, inReader.pixels);
    }
}

TEST_F(CMSTest, ProfilesDescribingSRGBAreLeftAlone) {
    ORBIPIX_REQUIRE_CORPUS();
    for (const char* name :
         {"tiff/pillow/hopper.iccprofile.tif", "jpeg-exif/metadata-extractor/Apple_iPhone_4.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = CorpusDir() + QLatin1Char('/') + QLatin1String(name);
        const TDecoded converted = Decode(path);
        // Without a profile in the file the comparison below would hold for the wrong reason.
        ASSERT_FALSE(converted.profile.isEmpty());
        SetColorManagementActive(false);
        EXPECT_EQ(Decode(path).pixels, converted.pixels);
        SetColorManagementActive(true);
    }

    const QByteArray wide = ProfileBytes(kWideProfile);
    // The text looked for is matched regardless of case and anywhere in the description, so
    // "Display SrGb Iec61966" counts. A space inside "IEC 61966" breaks the match, and the word
    // sRGB alone is not enough.
    struct {
        const char* description;
        bool srgb;
    } cases[] = {
        {"sRGB IEC61966-2.1", true},     {"srgb iec61966-2.1 in lower case", true},
        {"Display SrGb Iec61966", true}, {"sRGB IEC 61966-2.1", false}, // not the text looked for
        {"Wide gamut, not sRGB", false},
    };
    TIEBitmap ramp;
    ramp.Allocate(64, 48, ie24RGB);
    FillColourRamp(ramp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Only the description changes; the colours stay wide-gamut. Whether the ramp is converted
        // therefore depends on the text alone.
        const QByteArray profile = WithDescription(wide, c.description);
        const auto* data = reinterpret_cast<const uint8_t*>(profile.constData());
        const TCMSProfileCheck check = CheckCMSProfile(data, int32_t(profile.size()));
        EXPECT_TRUE(check.Opens);
        EXPECT_EQ(check.DescribesSRGB, c.srgb);
        TIEBitmap b;
        b.Assign(&ramp);
        // False here means that nothing was done, not that the profile was bad: the check above
        // has just found that it opens.
        EXPECT_EQ(ConvertBitmapProfileToSRGB(b, data, int32_t(profile.size()), false), !c.srgb);
        EXPECT_EQ(PixelsOf(b) == PixelsOf(ramp), c.srgb);
    }
}

TEST_F(CMSTest, ConversionBands) {
    // Bands name their first and last row, both included. Both sides must exceed 300 for a split,
    // so 300 x 2000 stays whole. For 301 rows on 4 workers, 301 / 4 = 75 rows go to each band and
    // the last takes the odd one, 225 to 300. Twelve workers on 900 rows give just 9 bands.
    struct {
        int32_t width, height, workers;
        bool rowsStay, singleThread;
        std::vector<TIEBand> bands;
    } cases[] = {
        {300, 2000, 4, true, false, {{0, 1999}}},
        {2000, 300, 4, true, false, {{0, 299}}},
        {301, 301, 4, true, false, {{0, 74}, {75, 149}, {150, 224}, {225, 300}}},
        {301, 301, 1, true, false, {{0, 300}}},
        {301, 301, 4, true, true, {{0, 300}}},
        {301, 301, 4, false, false, {{0, 300}}}, // rows paged from a file
        {900, 900, 12, true, false, IESplitBands(900, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.workers);
        IEWorkerCount = c.workers;
        EXPECT_EQ(CMSBands(c.width, c.height, c.rowsStay, c.singleThread), c.bands);
    }
    // The last expectation is built with IESplitBands itself, so its count is checked separately.
    EXPECT_EQ(IESplitBands(900, 9).size(), 9u);
}

TEST_F(CMSTest, NothingIsConvertedWhenItMustNotBe) {
    const QByteArray wide = ProfileBytes(kWideProfile);
    const auto* data = reinterpret_cast<const uint8_t*>(wide.constData());
    const int32_t size = int32_t(wide.size());
    // The first row is the one that converts; each later row changes one condition, so a failure
    // points at the check concerned.
    struct {
        const char* why;
        int32_t width, height;
        TIEPixelFormat format;
        bool active, aborted;
    } cases[] = {
        {"converted", 8, 8, ie24RGB, true, false},
        {"one pixel wide", 1, 8, ie24RGB, true, false},
        {"one pixel high", 8, 1, ie24RGB, true, false},
        {"not 24-bit", 8, 8, ie8g, true, false},
        {"colour management off", 8, 8, ie24RGB, false, false},
        {"aborted before", 8, 8, ie24RGB, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetColorManagementActive(c.active);
        TIEBitmap b;
        b.Allocate(c.width, c.height, c.format);
        b.Fill(0x80);
        TIOParamsVals params;
        params.GetInputICC().LoadFromBuffer(data, size);
        params.HasColorProfile = true;
        // The progress record keeps a pointer to the flag, so the flag has to live through the
        // conversion.
        std::atomic<bool> abort{c.aborted};
        TIOProgressRecord progress;
        progress.Aborting = &abort;
        const std::vector<uint8_t> before = PixelsOf(b);
        const bool expected = std::string(c.why) == "converted";
        EXPECT_EQ(ConvertBitmapToSRGB(b, progress, params, false), expected);
        EXPECT_EQ(PixelsOf(b) != before, expected);
        // The mark must follow what really happened, or a later step would take unconverted pixels
        // for converted ones.
        EXPECT_EQ(params.InputICC->Applied, expected);
    }
}

// Raises the abort flag as the conversion reaches a row, as another thread could.
class TAbortingBitmap : public TIEBitmap {
public:
    std::atomic<bool> abort{false};
    int32_t abortAt = -1;
    // The flag goes up before the row is handed out, so the conversion already holds this row and
    // finishes it.
    uint8_t* Scanline(int32_t row) override {
        if (row == abortAt)
            abort = true;
        return TIEBitmap::Scanline(row);
    }
};

TEST_F(CMSTest, AnAbortStopsTheConversionAfterTheCurrentRow) {
    const QByteArray wide = ProfileBytes(kWideProfile);
    TIEBitmap ramp;
    // With the fixture's single worker, and a size too small for bands, the rows are taken in
    // order from the top, which makes the stopping point predictable.
    ramp.Allocate(64, 20, ie24RGB);
    FillColourRamp(ramp);
    TIEBitmap whole;
    whole.Assign(&ramp);
    ASSERT_TRUE(ConvertBitmapProfileToSRGB(
        whole, reinterpret_cast<const uint8_t*>(wide.constData()), int32_t(wide.size()), false));

    TAbortingBitmap b;
    b.Assign(&ramp);
    // Set after Assign, so that rows fetched while copying cannot raise the flag early; until then
    // -1 matches no row.
    b.abortAt = 6;
    TIOParamsVals params;
    params.GetInputICC().LoadFromBuffer(wide.constData(), int(wide.size()));
    TIOProgressRecord progress;
    progress.Aborting = &b.abort;
    // An abort halfway still returns true because pixels have changed, unlike an abort raised
    // beforehand, which returns false.
    EXPECT_TRUE(ConvertBitmapToSRGB(b, progress, params, false));
    // Rows 0 to 6 must equal the full conversion and rows 7 to 19 the untouched ramp. The
    // qualified call reads the rows without going through the override.
    for (int32_t y = 0; y < 20; ++y)
        EXPECT_EQ(
            std::memcmp(b.TIEBitmap::Scanline(y), (y <= 6 ? whole : ramp).Scanline(y), 64 * 3), 0)
            << "row " << y;
}

TEST_F(CMSTest, TransformsApplyToRectanglesWithBothCornersIncluded) {
    const std::unique_ptr<TCMSTransform> t = CreateDisplayTransform(ProfileBytes(kWideProfile));
    ASSERT_TRUE(t);
    // This format stores blue, green, red like the 24-bit bitmap, so rows can be copied byte for
    // byte further down.
    QImage source(40, 30, QImage::Format_BGR888);
    for (int32_t y = 0; y < source.height(); ++y)
        for (int32_t x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(x * 6, y * 8, 255 - x * 3));
    QImage whole = source.copy();
    ApplyCMSTransformToBitmap(whole, t.get(), true);
    // If the transform changed nothing, the rectangle checks below could not tell converted pixels
    // from untouched ones.
    ASSERT_NE(whole, source);

    // The corners may come in either order and are clamped to the image: (-7, 25) to (90, 60) on
    // 40 x 30 becomes (0, 25) to (39, 29). A rectangle one pixel wide or high converts nothing.
    struct {
        const char* name;
        QRect given;
        QRect converted; // empty: nothing
    } cases[] = {
        {"ordered", QRect(QPoint(5, 4), QPoint(20, 12)), QRect(QPoint(5, 4), QPoint(20, 12))},
        {"corners swapped", QRect(QPoint(20, 12), QPoint(5, 4)),
         QRect(QPoint(5, 4), QPoint(20, 12))},
        {"clamped", QRect(QPoint(-7, 25), QPoint(90, 60)), QRect(QPoint(0, 25), QPoint(39, 29))},
        {"one pixel wide", QRect(QPoint(7, 2), QPoint(7, 20)), QRect()},
        {"one pixel high", QRect(QPoint(2, 7), QPoint(20, 7)), QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = source.copy();
        ApplyCMSTransformToBitmapRect(image, c.given, t.get(), false);
        // A pixel's result does not depend on its neighbours, so inside the rectangle it must
        // match the fully converted image and outside it the source. An empty rectangle contains
        // no pixel, so there the source is expected throughout.
        for (int32_t y = 0; y < image.height(); ++y)
            for (int32_t x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y),
                          (c.converted.contains(x, y) ? whole : source).pixel(x, y))
                    << x << "," << y;
    }

    // The container's image converts as the window's does.
    TIEBitmap b;
    b.Allocate(40, 30, ie24RGB);
    for (int32_t y = 0; y < 30; ++y)
        std::memcpy(b.Scanline(y), source.constScanLine(y), 40 * 3);
    ApplyCMSTransform(b, t.get(), false);
    for (int32_t y = 0; y < 30; ++y)
        EXPECT_EQ(std::memcmp(b.Scanline(y), whole.constScanLine(y), 40 * 3), 0) << y;

    // The transform is still valid here; the switch alone must keep it from being applied.
    SetColorManagementActive(false);
    QImage off = source.copy();
    ApplyCMSTransformToBitmap(off, t.get(), false);
    EXPECT_EQ(off, source);
}

TEST_F(CMSTest, DamagedProfilesFailCleanly) {
    const QByteArray wide = ProfileBytes(kWideProfile);
    // The cuts and patches below reach up to byte 143, so the profile has to be longer than that.
    ASSERT_GT(wide.size(), 200);
    // Writes four bytes with the highest first, as ICC profiles store numbers. The array is taken
    // by value, so the good profile is not altered.
    const auto put32 = [](QByteArray p, qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = char(v >> (24 - 8 * i));
        return p;
    };
    // The patches follow the ICC layout: total size at 0, signature at 36, tag count at 128, after
    // the 128-byte header, then the first tag with its offset at 136 and its length at 140.
    std::vector<std::pair<std::string, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"one byte", wide.left(1)},
        {"header cut", wide.left(100)},
        {"header only", wide.left(128)},
        {"tag table cut", wide.left(140)},
        {"half", wide.left(wide.size() / 2)},
        {"last byte missing", wide.left(wide.size() - 1)},
        {"no signature", put32(wide, 36, 0)},
        {"tag count huge", put32(wide, 128, 0x7FFFFFFF)},
        {"first tag past the end", put32(wide, 136, 0x7FFFFF00)},
        {"first tag huge", put32(wide, 140, 0xFFFFFFF0)},
        {"declared size huge", put32(wide, 0, 0xFFFFFFFF)},
        {"text", QByteArray("not a colour profile at all, just some text for the engine")},
    };
    TIEBitmap ramp;
    ramp.Allocate(32, 16, ie24RGB);
    FillColourRamp(ramp);
    for (const auto& [why, profile] : cases) {
        SCOPED_TRACE(why);
        TIEBitmap b;
        b.Assign(&ramp);
        const auto* data = reinterpret_cast<const uint8_t*>(profile.constData());
        // Some of these profiles may still open and convert, and that is accepted. A refusal,
        // however, must leave the pixels as they were, and the calls after it merely have to
        // return.
        if (!ConvertBitmapProfileToSRGB(b, data, int32_t(profile.size()), false)) {
            EXPECT_EQ(PixelsOf(b), PixelsOf(ramp));
        }
        (void)CheckCMSProfile(data, int32_t(profile.size()));
        (void)CreateDisplayTransform(profile);
    }
    // Plainly broken ones are refused.
    for (const char* why : {"empty", "header cut", "no signature", "text"}) {
        // These four are the cases with a fixed outcome; they are picked from the table by name,
        // so a renamed case would silently drop out.
        for (const auto& [name, profile] : cases) {
            if (name == why) {
                const auto* data = reinterpret_cast<const uint8_t*>(profile.constData());
                EXPECT_FALSE(CheckCMSProfile(data, int32_t(profile.size())).Opens) << why;
            }
        }
    }
}

} // namespace
} // namespace orbipix
