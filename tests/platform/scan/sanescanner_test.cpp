/*
 * Runs the scanner class against SANE's test devices, so that options, page shapes, feeder runs,
 * errors and cancelling are checked without hardware. The fixture opens the first device and puts
 * its options into a known state; a test then changes those it needs and acquires pages through a
 * callback, whose return value says whether to go on. The outcome comes back as an end code.
 * Several tests call SetUp again midway to undo the options they set.
 */
#include <gtest/gtest.h>

#include "../../support/sanetestbackend.h"
#include "platform/scan/sanescanner.h"

// LeakSanitizer looks this function up by its exact name, hence the C linkage and the place
// outside the namespaces.
extern "C" const char* __lsan_default_suppressions() {
    return orbipix::test::kSaneTestBackendLeaks;
}

namespace orbipix {
namespace {

struct SaneScanner : ::testing::Test {
    test::TSaneTestBackend backend; // 254 dpi, 2 x 3 mm: pages of 20 x 30 pixels
    // Declared after the backend, so it is destroyed before it.
    std::unique_ptr<TSaneScanner> scanner;

    void SetUp() override {
        // SetUp also runs in the middle of tests. The old scanner goes first, since assignment
        // alone would build the new one while the old still existed.
        scanner.reset();
        scanner = std::make_unique<TSaneScanner>();
        ASSERT_TRUE(scanner->Ready());
        ASSERT_TRUE(scanner->Open(QStringLiteral("test:0"))) << qPrintable(scanner->LastError());
        // The test devices keep their options for the whole process.
        for (const auto& [name, value] : {std::pair{"resolution", "254"},
                                          {"mode", "Gray"},
                                          {"depth", "8"},
                                          {"hand-scanner", "no"},
                                          {"three-pass", "no"},
                                          {"source", "Flatbed"},
                                          {"test-picture", "Solid black"},
                                          {"read-return-value", "Default"}})
            scanner->SetOption(name, QString::fromLatin1(value));
    }
    // A failed assertion here returns from this helper only; the calling test runs on.
    void Set(const char* name, const QString& value) {
        ASSERT_TRUE(scanner->SetOption(name, value)) << name;
    }
    // Collects copies of the pages. The callback returns false at page number stopAfter, so 3
    // keeps three pages and then ends the run.
    std::vector<TSanePage> Scan(bool batch, TSaneEnd expected, size_t stopAfter = 1000) {
        std::vector<TSanePage> pages;
        const TSaneEnd end = scanner->Acquire(batch, [&](TSanePage& page) {
            pages.push_back(page);
            return pages.size() < stopAfter;
        });
        EXPECT_EQ(int(end), int(expected)) << qPrintable(scanner->LastError());
        return pages;
    }
};

TEST_F(SaneScanner, ListsTheTestDevicesAndTheirOptions) {
    std::vector<TSaneDevice> devices;
    ASSERT_TRUE(scanner->Devices(devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].Name, QStringLiteral("test:0"));
    EXPECT_EQ(devices[1].Name, QStringLiteral("test:1"));

    const std::vector<TSaneOptionInfo> options = scanner->Options();
    // Returns a copy, or an empty option after recording a failure, so that one missing name does
    // not end the test.
    auto find = [&](const char* name) {
        for (const TSaneOptionInfo& o : options)
            if (o.Name == name)
                return o;
        ADD_FAILURE() << name;
        return TSaneOptionInfo{};
    };
    const TSaneOptionInfo resolution = find("resolution");
    EXPECT_TRUE(resolution.HasRange);
    EXPECT_DOUBLE_EQ(resolution.Max, 1200);
    EXPECT_EQ(resolution.Value.toDouble(), 254);
    EXPECT_TRUE(find("source").Texts.contains(QStringLiteral("Automatic Document Feeder")));
    EXPECT_EQ(find("depth").Numbers, (std::vector<double>{1, 8, 16}));
    double w = 0, h = 0;
    ASSERT_TRUE(SaneScanArea(options, w, h));
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
}

TEST_F(SaneScanner, RefusesUnknownOptionsAndBadValues) {
    EXPECT_FALSE(scanner->SetOption("no-such-option", QStringLiteral("1")));
    EXPECT_FALSE(scanner->SetOption("resolution", QStringLiteral("lots")));
    // This parses as a finite double, so being a number is not enough: the value has to be checked
    // as well.
    EXPECT_FALSE(scanner->SetOption("resolution", QStringLiteral("1e300")));
    EXPECT_FALSE(scanner->SetOption("hand-scanner", QStringLiteral("perhaps")));
    EXPECT_FALSE(scanner->SetOption("mode", QString(5000, QLatin1Char('x'))));
    // An inactive option cannot be set until the option it depends on enables it.
    EXPECT_FALSE(scanner->SetOption("three-pass-order", QStringLiteral("BGR")));
    EXPECT_TRUE(scanner->SetOption("resolution", QStringLiteral("50")));
    EXPECT_EQ(scanner->OptionValue("resolution").toDouble(), 50);
}

// Each page shape the devices send: grey, colour, colour in three frames, bits, 16-bit
// samples and a page whose length is only known at its end.
TEST_F(SaneScanner, ReadsEveryPageShape) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> options;
        // A line is rounded up to whole bytes: 20 pixels take (20 + 7) / 8 = 3 bytes at one bit,
        // 20 in grey, 40 at 16 bits and 60 in colour.
        int32_t channels, depth, bytesPerLine; // bytesPerLine 0: the hand scanner's own width
    };
    const Case cases[] = {
        {"gray", {}, 1, 8, 20},
        {"color", {{"mode", "Color"}}, 3, 8, 60},
        {"three-pass", {{"mode", "Color"}, {"three-pass", "yes"}}, 3, 8, 60},
        {"lineart", {{"depth", "1"}}, 1, 1, 3},
        {"16-bit", {{"depth", "16"}}, 1, 16, 40},
        {"hand-scanner", {{"hand-scanner", "yes"}}, 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the fixture's settings, else depth or three-pass would carry over
        // into the next one.
        SetUp();
        for (const auto& [name, value] : c.options)
            Set(name, QString::fromLatin1(value));
        const std::vector<TSanePage> pages = Scan(false, TSaneEnd::Done);
        ASSERT_EQ(pages.size(), 1u);
        const TSanePage& p = pages[0];
        EXPECT_EQ(p.Channels, c.channels);
        EXPECT_EQ(p.Depth, c.depth);
        EXPECT_GT(p.Height, 0);
        if (c.bytesPerLine > 0) {
            EXPECT_EQ(p.Width, 20);
            EXPECT_EQ(p.Height, 30);
            EXPECT_EQ(p.BytesPerLine, c.bytesPerLine);
        }
        // The data holds whole lines with their padding bits, so its size follows from
        // BytesPerLine, not Width: 3 * 30 = 90 bytes for lineart.
        EXPECT_EQ(p.Data.size(), qsizetype(p.BytesPerLine) * p.Height);
        EXPECT_DOUBLE_EQ(p.Dpi, 254);
    }
}

// The picture of a three-pass scan is the one-pass colour picture: the frames are interleaved
// into the right channels.
TEST_F(SaneScanner, ThreePassFramesGiveTheOnePassPicture) {
    Set("mode", QStringLiteral("Color"));
    Set("test-picture", QStringLiteral("Color pattern"));
    const std::vector<TSanePage> single = Scan(false, TSaneEnd::Done);
    Set("three-pass", QStringLiteral("yes"));
    // The order option is inactive until three-pass is on, so these two settings cannot be
    // swapped.
    Set("three-pass-order", QStringLiteral("BGR"));
    const std::vector<TSanePage> threePass = Scan(false, TSaneEnd::Done);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(threePass.size(), 1u);
    EXPECT_EQ(threePass[0].Data, single[0].Data);
    // A uniform picture would compare equal however the channels were mixed up, so the pattern
    // must contain differing bytes.
    EXPECT_NE(single[0].Data, QByteArray(single[0].Data.size(), single[0].Data[0]));
}

TEST_F(SaneScanner, FeederBatchEndsWhenEmptyOrWhenTheCallerStops) {
    Set("source", QStringLiteral("Automatic Document Feeder"));
    // The feeder gives 10 pages; running out ends the batch as NoDocs, and the pages already
    // delivered count.
    EXPECT_EQ(Scan(true, TSaneEnd::NoDocs).size(), 10u);
    SetUp();
    Set("source", QStringLiteral("Automatic Document Feeder"));
    EXPECT_EQ(Scan(true, TSaneEnd::Cancelled, 3).size(), 3u);
    // A flatbed gives one page even when a batch is asked for by mistake of the caller.
    SetUp();
    EXPECT_EQ(Scan(false, TSaneEnd::Done).size(), 1u);
}

TEST_F(SaneScanner, DeviceErrorsEndTheRunWithTheirKind) {
    const std::pair<const char*, TSaneEnd> cases[] = {
        {"SANE_STATUS_JAMMED", TSaneEnd::Jammed},
        {"SANE_STATUS_IO_ERROR", TSaneEnd::Failed},
    };
    for (const auto& [status, end] : cases) {
        SCOPED_TRACE(status);
        SetUp();
        Set("read-return-value", QString::fromLatin1(status));
        EXPECT_TRUE(Scan(false, end).empty());
        if (end == TSaneEnd::Failed) {
            EXPECT_FALSE(scanner->LastError().isEmpty());
        }
        EXPECT_FALSE(TSaneScanner::Busy());
    }
}

TEST_F(SaneScanner, ProgressCanCancelAndBigPagesAreRefused) {
    std::vector<int> seen;
    int pages = 0;
    EXPECT_EQ(int(scanner->Acquire(
                  false, [&](TSanePage&) { return ++pages, true; },
                  [&](int percent) {
                      // Refusing at the first report ends the run before a page is delivered, so
                      // the page callback never runs and one percentage is seen.
                      seen.push_back(percent);
                      return false;
                  })),
              int(TSaneEnd::Cancelled));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(seen.size(), 1u);

    // The last argument caps the page size: a 20 x 30 grey page needs 600 bytes, above the 100
    // allowed.
    EXPECT_EQ(int(scanner->Acquire(
                  false, [&](TSanePage&) { return true; }, {}, 100)),
              int(TSaneEnd::Failed));
    EXPECT_FALSE(scanner->LastError().isEmpty());
}

// A second acquisition (or a device listing) while one runs is refused, and the flag is free
// again after the run.
TEST_F(SaneScanner, OneAcquisitionAtATime) {
    TSaneScanner other;
    ASSERT_TRUE(other.Open(QStringLiteral("test:1")));
    std::vector<TSaneDevice> devices;
    TSaneEnd inner = TSaneEnd::Done;
    bool listed = true;
    Scan(false, TSaneEnd::Done);
    scanner->Acquire(false, [&](TSanePage&) {
        // Called from the outer run's page callback, while that run is still active. Using a
        // different device does not help, as the busy state is shared by the scanner objects.
        inner = other.Acquire(false, [](TSanePage&) { return true; });
        listed = other.Devices(devices);
        return true;
    });
    EXPECT_EQ(int(inner), int(TSaneEnd::Busy));
    EXPECT_FALSE(listed);
    EXPECT_FALSE(TSaneScanner::Busy());
    EXPECT_EQ(int(other.Acquire(false, [](TSanePage&) { return true; })), int(TSaneEnd::Done));
}

} // namespace
} // namespace orbipix
