/*
 * Checks how scanner samples become bitmaps, how device options become parameters, and how a scan
 * runs on SANE's test devices. Page conversion and the capability functions work on hand-made data
 * without a device. The SaneAcquisition fixture uses the test backend: parameters are read from
 * the selected source, changed, and given to Acquire(), which passes each page to a callback and
 * returns how the run ended. Devices keep their options between tests, so the scanning tests set
 * what they need first.
 */
#include <QImage>
#include <QSize>

#include <gtest/gtest.h>

#include "../../support/sanetestbackend.h"
#include "devices/scan/saneacquisition.h"
#include "imaging/container/ieutils.h"

// LeakSanitizer calls this by its exact C name, hence the C linkage; without the sanitizer nothing
// calls it.
extern "C" const char* __lsan_default_suppressions() {
    return orbipix::test::kSaneTestBackendLeaks;
}

namespace orbipix {
namespace {

TSanePage Page(int32_t width, int32_t height, int32_t depth, int32_t channels, int32_t bpl,
               QByteArray data) {
    TSanePage p;
    p.Width = width;
    p.Height = height;
    p.Depth = depth;
    p.Channels = channels;
    p.BytesPerLine = bpl;
    p.Data = std::move(data);
    return p;
}

TEST(SanePageToBitmap, ConvertsEachSampleLayout) {
    TIEBitmap bmp;
    // Two pixels of red then blue: stored blue, green, red.
    ASSERT_TRUE(
        SanePageToBitmap(Page(2, 1, 8, 3, 6, QByteArray("\xff\x10\x00\x00\x20\xff", 6)), bmp));
    EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
    const uint8_t* row = bmp.Scanline(0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6),
              (std::vector<uint8_t>{0, 0x10, 0xff, 0xff, 0x20, 0}));
    // 16-bit grey keeps the high byte (little-endian samples here); rows are padded.
    ASSERT_TRUE(SanePageToBitmap(Page(1, 2, 16, 1, 4, QByteArray("\x34\x12..\x78\x56..", 8)), bmp));
    // 34 12 is 0x1234, kept as 0x12. The second row starts at byte 4, after two bytes of padding,
    // where 78 56 gives 0x56; its third byte is read to show that grey fills all three colour
    // bytes.
    EXPECT_EQ(bmp.Scanline(0)[0], 0x12);
    EXPECT_EQ(bmp.Scanline(1)[2], 0x56);
    // Device bits (1 = black) become container bits (1 = white).
    ASSERT_TRUE(SanePageToBitmap(Page(8, 1, 1, 1, 1, QByteArray("\xf0", 1)), bmp));
    EXPECT_EQ(bmp.PixelFormat(), ie1g);
    // f0 has its four left bits set, black for the device; inverted, that is 0f.
    EXPECT_EQ(bmp.Scanline(0)[0], 0x0f);
}

TEST(SanePageToBitmap, RefusesPagesTheirDataDoesNotCover) {
    TIEBitmap bmp;
    // Each entry breaks one rule, so each check is tested by itself. The first needs 4 x 2 = 8
    // bytes and has 7; the second has data enough, but four three-byte pixels need a line of 12
    // bytes, not 4.
    const TSanePage bad[] = {
        Page(4, 2, 8, 1, 4, QByteArray(7, 0)),  // one byte short
        Page(4, 1, 8, 3, 4, QByteArray(12, 0)), // a line shorter than its pixels
        Page(0, 1, 8, 1, 1, QByteArray(1, 0)),  // no width
        Page(2, 1, 12, 1, 4, QByteArray(4, 0)), // unknown depth
        Page(8, 1, 1, 3, 3, QByteArray(3, 0)),  // colour bits
    };
    for (const TSanePage& p : bad)
        EXPECT_FALSE(SanePageToBitmap(p, bmp)) << p.Width << "x" << p.Height << " d" << p.Depth;
}

// params keeps a pointer to acquisition, so acquisition is declared before it and destroyed after
// it; backend comes first and outlives both.
struct SaneAcquisition : ::testing::Test {
    test::TSaneTestBackend backend;
    TSaneAcquisition acquisition;
    TIETWainParams params{true, &acquisition};
    SaneAcquisition() { backend.ResetDevices(); }

    // The test devices keep the options of earlier tests of the process: ask for the ones
    // the tests rely on.
    void ReadWithResolution() {
        // Reading comes first because it fills the values from the device; the choices then go on
        // top. At 254 dpi, ten pixels are one millimetre.
        params.ReadCapabilities();
        params.XResolution().SetCurrentValue(254);
        params.PixelType().SetCurrentValue(1);
        params.BitDepth().SetCurrentValue(8);
        params.Values().FeederEnabled = false;
    }
};

TEST_F(SaneAcquisition, SourcesAndCapabilitiesComeFromTheDevices) {
    ASSERT_EQ(params.GetSourceCount(), 2);
    EXPECT_EQ(params.GetSourceName(1), QStringLiteral("frontend-tester (test:1)"));
    EXPECT_EQ(acquisition.SourceTitle(0), QStringLiteral("Noname frontend-tester (test:0)"));
    ASSERT_TRUE(params.ReadCapabilities());
    EXPECT_EQ(params.XResolution().RangeMax(), 1200);
    EXPECT_EQ(params.XResolution().CurrentValue(), 254);
    EXPECT_EQ(params.PixelType().Count(), 2);
    EXPECT_EQ(params.PixelType().CurrentValue(), 1);
    EXPECT_EQ(params.BitDepth().Count(), 3);
    EXPECT_FALSE(params.FeederEnabled());
    EXPECT_EQ(params.XResolution().Changed(), 0);
    // A source that is not there is never replaced by another.
    params.SetSelectedSource(5);
    // Index 5 lies beyond the two sources, and both calls fail instead of falling back to a device
    // that exists.
    EXPECT_FALSE(acquisition.GetCapabilities(params));
    std::vector<int> pages;
    EXPECT_EQ(int(acquisition.Acquire(params, [&](TIEBitmap&, double) { return true; }).End),
              int(TSaneEnd::Failed));
}

// The flatbed ends with Done after a single page. The feeder runs until it is empty, so NoDocs is
// its normal ending here and comes with all ten pages.
TEST_F(SaneAcquisition, FlatbedGivesOnePageAndTheFeederABatch) {
    ReadWithResolution();
    std::vector<std::pair<int32_t, int32_t>> sizes;
    double dpi = 0;
    auto keep = [&](TIEBitmap& page, double d) {
        sizes.emplace_back(page.Width(), page.Height());
        dpi = d;
        return true;
    };
    TSaneAcquireResult r = acquisition.Acquire(params, keep);
    EXPECT_EQ(int(r.End), int(TSaneEnd::Done)) << qPrintable(r.Error);
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{20, 30}}));
    EXPECT_EQ(dpi, 254);

    params.Values().FeederEnabled = true;
    sizes.clear();
    r = acquisition.Acquire(params, keep);
    EXPECT_EQ(int(r.End), int(TSaneEnd::NoDocs));
    EXPECT_EQ(sizes.size(), 10u);
    EXPECT_EQ(r.Pages, 10);
}

// The last argument of Acquire() plays the options dialog: it gets the options, a setter and a
// preview function, and returns whether to scan. The page count runs through the whole test: 0
// after the refusal, then 1 and 2.
TEST_F(SaneAcquisition, TheOptionsDialogCanChangeOrCancelTheScan) {
    ReadWithResolution();
    int pages = 0;
    TIEPixelFormat format = ieNull;
    QSize size;
    auto keep = [&](TIEBitmap& page, double) {
        ++pages;
        format = page.PixelFormat();
        size = QSize(page.Width(), page.Height());
        return true;
    };
    TSaneAcquireResult r = acquisition.Acquire(
        params, keep, {},
        [](const std::vector<TSaneOptionInfo>&, const auto&, const auto&) { return false; });
    EXPECT_EQ(int(r.End), int(TSaneEnd::Cancelled));
    EXPECT_EQ(pages, 0);
    r = acquisition.Acquire(
        params, keep, {},
        [](const std::vector<TSaneOptionInfo>& options, const auto& set, const auto&) {
            EXPECT_FALSE(options.empty());
            return set("mode", QStringLiteral("Color"));
        });
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(format, ie24RGB);

    // A preview shows the whole bed (200 mm) at about 50 dpi, and the scan after it is the one
    // the options ask for.
    const QSize scanned = size;
    QImage preview;
    r = acquisition.Acquire(
        params, keep, {},
        [&](const std::vector<TSaneOptionInfo>&, const auto&, const auto& previewScan) {
            preview = previewScan();
            return true;
        });
    // Two pages, not three: the preview goes back to the dialog and does not reach keep. The
    // unchanged size shows that its coarse resolution did not stay in force.
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(size, scanned);
    ASSERT_FALSE(preview.isNull());
    // 200 mm / 25.4 x 50 dpi is 393.7, so about 394 pixels each way.
    EXPECT_NEAR(preview.width(), 394, 2);
    EXPECT_NEAR(preview.height(), 394, 2);
}

TSaneOptionInfo OptionOf(const char* name, TSaneOptionInfo::TKind kind, const QString& value,
                         bool settable = true, QStringList texts = {}) {
    TSaneOptionInfo o;
    o.Name = name;
    o.Kind = kind;
    o.Value = value;
    o.Active = true;
    o.Settable = settable;
    o.Texts = std::move(texts);
    if (kind == TSaneOptionInfo::Fixed || kind == TSaneOptionInfo::Int) {
        o.HasRange = true;
        o.Max = 100;
    }
    return o;
}

// One function turns options into values, the other turns values back into name and text pairs, in
// the order offered. Unchanged values are sent too: analog-gamma goes back as 1.8.
TEST(SaneCapabilities, TheParametersFollowTheOptionsABackendOffers) {
    const QStringList colours = {QStringLiteral("None"), QStringLiteral("Red"),
                                 QStringLiteral("Green"), QStringLiteral("Blue")};
    const std::vector<TSaneOptionInfo> offered = {
        OptionOf("analog-gamma", TSaneOptionInfo::Fixed, QStringLiteral("1.8")),
        OptionOf("highlight", TSaneOptionInfo::Fixed, QStringLiteral("90")),
        OptionOf("shadow", TSaneOptionInfo::Fixed, QStringLiteral("5")),
        OptionOf("dropoutcolor", TSaneOptionInfo::String, QStringLiteral("Red"), true, colours),
        OptionOf("swdeskew", TSaneOptionInfo::Bool, QStringLiteral("yes")),
        OptionOf("swcrop", TSaneOptionInfo::Bool, QStringLiteral("no")),
        OptionOf("swskip", TSaneOptionInfo::Fixed, QStringLiteral("20")),
        OptionOf("page-loaded", TSaneOptionInfo::Bool, QStringLiteral("yes"), false)};
    TTwainValues v;
    ReadSaneCapabilities(offered, v);
    EXPECT_DOUBLE_EQ(v.Gamma, 1.8);
    EXPECT_DOUBLE_EQ(v.Highlight, 90);
    EXPECT_DOUBLE_EQ(v.Shadow, 5);
    EXPECT_EQ(v.Filter, 1); // red, kept plus one
    EXPECT_TRUE(v.AutoDeskew);
    EXPECT_FALSE(v.AutoBorderDetection);
    // A device value of 20 is read as -1, not as the number itself; a device without the option
    // gives -2.
    EXPECT_EQ(v.AutoDiscardBlankPages, -1);
    // Detectable follows from the option being there, loaded from its value of yes.
    EXPECT_TRUE(v.PaperDetectable);
    EXPECT_TRUE(v.FeederLoaded);

    // Sent back as changed; the paper sensor is only read.
    v.Filter = 3;
    v.AutoDeskew = false;
    v.AutoBorderDetection = true;
    v.AutoDiscardBlankPages = 0;
    v.Highlight = -1; // left to the device
    using Values = std::vector<std::pair<QByteArray, QString>>;
    EXPECT_EQ(SaneCapabilityValues(offered, v), (Values{{"analog-gamma", QStringLiteral("1.8")},
                                                        {"shadow", QStringLiteral("5")},
                                                        {"dropoutcolor", QStringLiteral("Blue")},
                                                        {"swdeskew", QStringLiteral("no")},
                                                        {"swcrop", QStringLiteral("yes")},
                                                        {"swskip", QStringLiteral("0")}}));

    // A device without any of them: the defaults, and nothing to send.
    TTwainValues plain;
    ReadSaneCapabilities({OptionOf("mode", TSaneOptionInfo::String, QStringLiteral("Gray"))},
                         plain);
    EXPECT_DOUBLE_EQ(plain.Gamma, 2.2);
    EXPECT_DOUBLE_EQ(plain.Highlight, -1);
    EXPECT_EQ(plain.Filter, 0);
    EXPECT_FALSE(plain.PaperDetectable);
    EXPECT_EQ(plain.AutoDiscardBlankPages, -2);
    // Gamma holds 2.2 here, yet nothing is sent: values go out only for options the device offers.
    EXPECT_TRUE(SaneCapabilityValues({}, plain).empty());
}

} // namespace
} // namespace orbipix
