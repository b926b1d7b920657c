/*
 * Checks the scan parameter object without a scanner: its defaults, its byte form, when it asks
 * the source manager, and how its values turn into a transfer mode and SANE options. A fake source
 * manager supplies the sources and counts the calls, which shows what is read lazily and what is
 * kept. Saving to a stream doubles as the way to compare whole objects, so the hand-written layout
 * test underpins the round-trip and damaged-stream tests. In these tests the source list has to be
 * requested before saving if the sources are to appear in the bytes.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "imaging/io/scan/ietwainparams.h"

namespace orbipix {
namespace {

// A source manager with fixed sources that counts how often it is asked.
class TFakeAcquisition : public IScanAcquisition {
public:
    bool GetSourceList(std::vector<TTwainIdentity>& sources) override {
        ++listCalls;
        // The parameter hides the member of the same name, hence the explicit this.
        sources = this->sources;
        return true;
    }
    bool GetCapabilities(TIETWainParams& params) override {
        ++capabilityCalls;
        // The value carries the selected index, 300 for source 0 and 301 for source 1, so a test
        // can tell which source was read. It is added even when the call then reports failure.
        params.Values().XResolution.AddValue(300.0 + params.SelectedSource());
        return succeed;
    }
    void FreeResources(TIETWainParams&) override { ++freeCalls; }

    std::vector<TTwainIdentity> sources;
    // What GetCapabilities returns; set to false to play a source that cannot be read.
    bool succeed = true;
    int listCalls = 0;
    int capabilityCalls = 0;
    int freeCalls = 0;
};

// The saved form stands for the state of the object, so two objects are compared by comparing
// these bytes.
QByteArray Bytes(const TIETWainParams& params) {
    TMemoryStream stream;
    params.SaveToStream(stream);
    // The constructor copies the data, so the result outlives the stream.
    return QByteArray(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
}

TEST(TWainParams, DefaultsFollowTheOwner) {
    for (const bool multi : {false, true}) {
        TIETWainParams params(multi);
        EXPECT_EQ(params.FeederEnabled(), multi);
        EXPECT_EQ(params.DuplexEnabled(), multi);
        EXPECT_EQ(params.AutoFeed(), multi);
        EXPECT_TRUE(params.Values().VisibleDialog);
        EXPECT_DOUBLE_EQ(params.Values().Gamma, 2.2);
        EXPECT_TRUE(params.ShowProgressIndicators());
        EXPECT_TRUE(params.BufferedTransfer());
        EXPECT_TRUE(params.UseMemoryHandle());
        EXPECT_FALSE(params.FileTransfer());
        EXPECT_EQ(params.AutoDiscardBlankPages(), -2);
        EXPECT_EQ(params.Filter(), 0);
        EXPECT_DOUBLE_EQ(params.Highlight(), -1.0);
        EXPECT_DOUBLE_EQ(params.Shadow(), -1.0);
        EXPECT_EQ(params.Values().AppLanguage, -1);
        EXPECT_EQ(params.Values().AppCountry, 1);
        EXPECT_EQ(params.SelectedSource(), 0);
        // A frame has the indexes 0 to 3; one past the end gives 0.
        EXPECT_EQ(params.AcquireFrame(4), 0.0);
    }
}

// The byte form of a fresh object of a multi-image component, written out by hand from its
// layout: any change of order, width or encoding shows here.
TEST(TWainParams, TheByteFormIsPinned) {
    QByteArray expected;
    auto u8 = [&](int v) { expected.append(char(v)); };
    // Least significant byte first on any host: -2 is written as FE FF FF FF.
    auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            u8(int((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    // Writes the bit pattern of the double, low byte first, so 1.0 ends in F0 3F. The copy through
    // memcpy avoids reading a double through a pointer of another type.
    auto f64 = [&](double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            u8(int((u >> (8 * i)) & 0xFF));
    };
    // A list without values still writes its count, four numbers and a closing byte: 4 + 4 * 8 + 1
    // = 37 bytes for doubles, 4 + 4 * 4 + 1 = 21 for integers.
    auto emptyList = [&](bool isDouble) {
        i32(0);
        for (int i = 0; i < 4; ++i)
            isDouble ? f64(0) : i32(0);
        u8(0);
    };
    // Four letters and a 32-bit number fill bytes 0 to 7, which puts VisibleDialog at byte 8 and
    // the source count at byte 9. The damaged-stream test relies on these offsets.
    expected.append("OSCP");
    i32(1);
    u8(1);  // VisibleDialog
    i32(1); // one source
    TTwainIdentity id = MakeTwainIdentity("Maker", "Family", "Flatbed 9");
    expected.append(reinterpret_cast<const char*>(id.data()), kTwainIdentitySize);
    i32(0); // SelectedSource
    // Set because the test asks for the source count before saving; nothing there needs the
    // capabilities, so the next flag stays 0.
    u8(1);  // source list read
    u8(0);  // capabilities read
    for (bool isDouble : {true, true, true, true, false, false})
        emptyList(isDouble);
    f64(2.2);
    f64(0);
    f64(0);
    u8(1); // FeederEnabled
    emptyList(false);
    u8(1); // ShowProgressIndicators
    for (int i = 0; i < 4; ++i)
        f64(0);
    for (int b : {1, 1, 0, 1, 0, 0, 0, 0}) // transfers, duplex, frame, loaded, supported, paper
        u8(b);
    for (int i = 0; i < 4; ++i)
        emptyList(true);
    u8(0); // UndefinedImageSize
    emptyList(false);
    for (int b : {1, 0, 0, 0, 0}) // AutoFeed, deskew, border, bright, rotate
        u8(b);
    // The -2 here and the two -1 below are the defaults that DefaultsFollowTheOwner checks.
    i32(-2);
    u8(0);
    f64(-1);
    f64(-1);
    i32(0);
    i32(0);
    i32(0);
    // The length counts characters, not bytes: 4 is followed by 8 bytes, each character taking two
    // with the low one first.
    i32(4); // AppProductName "Scan"
    for (char c : QByteArray("Scan")) {
        u8(c);
        u8(0);
    }
    // Language and country take 16 bits each, so -1 becomes FF FF.
    u8(0xFF); // AppLanguage -1
    u8(0xFF);
    u8(1); // AppCountry 1
    u8(0);
    i32(3); // SourceCustomData
    // The length is given because the data contains a zero byte, at which a plain string append
    // would stop.
    expected.append("\x07\x00\x09", 3);
    i32(0);
    i32(0);

    TFakeAcquisition fake;
    fake.sources = {id};
    TIETWainParams params(true, &fake);
    // Must come before saving: it makes the object fetch the list from the fake, which puts the
    // source and its flag into the bytes.
    ASSERT_EQ(params.GetSourceCount(), 1);
    params.SetAppProductName(QStringLiteral("Scan"));
    params.Values().SourceCustomData.Write("\x07\x00\x09", 3);
    // Hex keeps a mismatch readable in the test output.
    EXPECT_EQ(Bytes(params).toHex(), expected.toHex());
}

TEST(TWainParams, EveryFieldSurvivesTheByteForm) {
    TFakeAcquisition fake;
    fake.sources = {MakeTwainIdentity("A", "B", "First"), MakeTwainIdentity("C", "D", "Second")};
    TIETWainParams source(false, &fake);
    source.GetSourceCount();
    // Moving from source 0 to 1 reads the capabilities of the new source, which adds 300 + 1 = 301
    // to XResolution; the copy is checked for it below.
    source.SetSelectedSource(1);
    TTwainValues& v = source.Values();
    v.VisibleDialog = false;
    v.YResolution.AddValue(150);
    v.YResolution.SetRangeMax(1200);
    v.XScaling.SetCurrentValue(0.5);
    v.YScaling.SetRangeStep(0.25);
    v.PixelType.AddValue(2);
    v.BitDepth.AddValue(16);
    v.Gamma = 1.8;
    v.PhysicalWidth = 8.5;
    v.PhysicalHeight = 11.7;
    v.FeederEnabled = true;
    v.Orientation.AddValue(3);
    v.ShowProgressIndicators = false;
    v.AcquireFrame = {0.5, 1, 4.25, 6};
    v.BufferedTransfer = false;
    v.UseMemoryHandle = false;
    v.FileTransfer = true;
    v.DuplexEnabled = v.AcquireFrameEnabled = v.FeederLoaded = v.DuplexSupported = true;
    v.PaperDetectable = v.UndefinedImageSize = v.AutoFeed = v.AutoDeskew = true;
    v.AutoBorderDetection = v.AutoBright = v.AutoRotate = true;
    v.Contrast.SetCurrentValue(-20);
    v.Brightness.SetRangeMin(-1000);
    v.Threshold.AddValue(128);
    v.Rotation.AddValue(90);
    v.SupportedSizes.AddValue(1);
    v.AutoDiscardBlankPages = -1;
    v.Filter = 3;
    v.Highlight = 250;
    v.Shadow = 5;
    // The accented letter shows whether text beyond ASCII survives.
    v.AppVersionInfo = QStringLiteral("1.0 \u00e9");
    v.AppManufacturer = QStringLiteral("Maker");
    v.AppProductFamily = QStringLiteral("Viewer");
    // Longer than the field allows: 40 characters go in and the copy holds 32.
    source.SetAppProductName(QString(40, QLatin1Char('n')));
    v.AppLanguage = 13;
    v.AppCountry = -7;
    v.SourceCustomData.Write("custom", 6);
    v.LastError = 4;
    v.LastErrorStr = QStringLiteral("Paper jam");
    const QByteArray bytes = Bytes(source);

    TFakeAcquisition other;
    // Built with the opposite owner setting, so feeder, duplex and automatic feed start out
    // different from a single-image object and a flag that is not loaded is less likely to match
    // by luck.
    TIETWainParams copy(true, &other);
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    copy.LoadFromStream(stream);
    // Equal bytes cannot reveal a field that both saving and loading leave out, which is why some
    // values are also read directly below.
    EXPECT_EQ(Bytes(copy).toHex(), bytes.toHex());
    // Loaded as read: the getters neither ask the source manager nor open the source.
    EXPECT_EQ(copy.GetSourceName(1), QStringLiteral("Second"));
    EXPECT_EQ(copy.SelectedSource(), 1);
    EXPECT_EQ(copy.XResolution().GetValue(0), 301.0);
    EXPECT_EQ(copy.YResolution().RangeMax(), 1200.0);
    EXPECT_EQ(copy.Values().AppProductName.size(), 32);
    EXPECT_EQ(copy.Values().AppVersionInfo, v.AppVersionInfo);
    EXPECT_EQ(copy.Transfer(), TScanTransfer::File);
    EXPECT_EQ(copy.AcquireFrame(2), 4.25);
    // Neither count can be negative, so a sum of 0 means that neither call was made.
    EXPECT_EQ(other.listCalls + other.capabilityCalls, 0);
}

TEST(TWainParams, ADamagedStreamIsRefusedAndLeavesTheDefaults) {
    TIETWainParams source(false);
    source.Values().AppManufacturer = QStringLiteral("Maker");
    source.Values().Contrast.AddValue(3);
    const QByteArray bytes = Bytes(source);
    const QByteArray fresh = Bytes(TIETWainParams(false));
    QByteArray hugeCount = bytes;
    // Changes the low byte of the count, so the stream announces 127 sources that it does not
    // hold.
    hugeCount[9] = char(0x7F); // the source count
    QByteArray notBoolean = bytes;
    // Byte 8 is VisibleDialog, and only 0 and 1 are accepted as a boolean.
    notBoolean[8] = 2;
    std::vector<QByteArray> bad = {hugeCount, notBoolean, QByteArray("XSCP") + bytes.mid(4)};
    // Cuts from the empty stream upwards, stopping short of the full length, which would load.
    // Steps of 7 fall inside the 4-byte and 8-byte fields as well as between fields.
    for (qsizetype cut = 0; cut < bytes.size(); cut += 7)
        bad.push_back(bytes.left(cut));
    for (const QByteArray& b : bad) {
        TIETWainParams target(false);
        // A value that is not the default proves that a refused load resets the object, rather
        // than leaving it as it was.
        target.Values().Gamma = 9;
        TMemoryStream stream(std::vector<uint8_t>(b.begin(), b.end()));
        EXPECT_THROW(target.LoadFromStream(stream), EReadError) << b.size();
        EXPECT_EQ(Bytes(target), fresh);
    }
}

TEST(TWainParams, SourcesAndCapabilitiesAreReadOnceAndOnlyWhenNeeded) {
    TFakeAcquisition fake;
    // Longer than a source name may be: of the 40 characters 33 come back.
    fake.sources = {MakeTwainIdentity("M", "F", QByteArray(40, 'x'))};
    {
        TIETWainParams params(false, &fake);
        EXPECT_FALSE(params.UndefinedImageSize()); // plain getter: nothing read
        EXPECT_EQ(fake.capabilityCalls, 0);
        // The first request fetches the list; the names asked for next come from the stored copy,
        // so listCalls stays at 1.
        EXPECT_EQ(params.GetSourceCount(), 1);
        EXPECT_EQ(params.GetSourceName(0), QString(33, QLatin1Char('x')));
        // An index past the last source gives an empty name.
        EXPECT_EQ(params.GetSourceName(1), QString());
        EXPECT_EQ(fake.listCalls, 1);

        fake.succeed = false;
        params.PixelType();
        params.Highlight();
        EXPECT_EQ(fake.capabilityCalls, 1); // a failed reading still counts as read
        // An explicit call asks the source again, whatever was read before, and passes its failure
        // on.
        EXPECT_FALSE(params.ReadCapabilities());
        EXPECT_EQ(fake.capabilityCalls, 2);
        // Choosing the source already selected reads nothing; a different index, as below,
        // triggers a new reading.
        params.SetSelectedSource(0);
        EXPECT_EQ(fake.capabilityCalls, 2);
        params.SetSelectedSource(1);
        EXPECT_EQ(fake.capabilityCalls, 3);
    }
    // The object has left its scope, and its end released the resources exactly once.
    EXPECT_EQ(fake.freeCalls, 1);
}

TEST(TWainParams, TransferFollowsFileThenBuffered) {
    struct Case {
        bool file, buffered;
        TScanTransfer expected;
    };
    for (const Case& c :
         {Case{true, true, TScanTransfer::File}, Case{true, false, TScanTransfer::File},
          Case{false, true, TScanTransfer::Buffered}, Case{false, false, TScanTransfer::Native}}) {
        TIETWainParams params(false);
        // Both switches are set in each case, so the default of buffered transfer has no
        // influence.
        params.SetFileTransfer(c.file);
        params.SetBufferedTransfer(c.buffered);
        EXPECT_EQ(params.Transfer(), c.expected);
    }
}

TEST(TWainParams, ChosenValuesBecomeSaneOptions) {
    // Joins the options in the order they are returned, so the expected strings pin the order as
    // well as the values.
    auto text = [](TIETWainParams& p) {
        QByteArray all;
        for (const TSaneOption& o : SaneOptionsOf(p))
            all += o.Name + "=" + o.Value + ";";
        return all;
    };
    TIETWainParams plain(false);
    // Values that were not chosen produce no option; the source alone is always named here.
    EXPECT_EQ(text(plain), "source=Flatbed;");
    // The owner setting turns on feeder and duplex, which gives "ADF Duplex" without setting
    // either.
    TIETWainParams feeder(true);
    TTwainValues& v = feeder.Values();
    v.XResolution.SetCurrentValue(300);
    v.PixelType.SetCurrentValue(1);
    v.BitDepth.SetCurrentValue(8);
    v.AcquireFrameEnabled = true;
    // The edges are left, top, right and bottom in inches, and the options are in millimetres: 0.5
    // * 25.4 = 12.7, 2 * 25.4 = 50.8 and 3 * 25.4 = 76.2.
    v.AcquireFrame = {0, 0.5, 2, 3};
    v.Contrast.SetCurrentValue(-10);
    EXPECT_EQ(text(feeder), "resolution=300;mode=Gray;depth=8;tl-x=0;tl-y=12.7;br-x=50.8;br-y=76.2;"
                            "source=ADF Duplex;contrast=-10;");
}

} // namespace
} // namespace orbipix
