/*
 * Checks how a window leads to a colour transform: the window gives a monitor, the monitor a
 * profile file, and the file's name, without folder and in capitals, is the key of a transform
 * kept for later lookups. The provider that answers these questions is replaced by one that reads
 * from maps and logs its calls, so counting the calls tells a kept answer from a fresh one. The
 * cache outlives a single test, so the fixture unloads the engine before and after each.
 */
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "cmstestsupport.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"

namespace orbipix {
namespace {

using namespace test;

// Monitors numbered by the windows' positions in `windows`; records what it was asked.
struct TStandInDisplays {
    std::map<const QWindow*, int32_t> windows;
    std::map<int32_t, QString> files;       // monitor -> profile file
    std::map<QString, QByteArray> profiles; // file -> bytes; absent: missing file
    std::vector<int32_t> fileNameAsked;
    std::vector<QString> read;
};

// Holds only a reference, because SetDisplayProfileProvider takes over the provider while the
// tests go on filling the maps and reading the logs. The data must therefore outlive the provider.
class TStandInProvider final : public TDisplayProfileProvider {
public:
    explicit TStandInProvider(TStandInDisplays& d) : d_(d) {}
    int32_t MonitorFromWindow(const QWindow* window) override {
        const auto it = d_.windows.find(window);
        return it == d_.windows.end() ? -1 : it->second;
    }
    QString MonitorProfileFileName(int32_t monitor) override {
        d_.fileNameAsked.push_back(monitor);
        const auto it = d_.files.find(monitor);
        return it == d_.files.end() ? QString() : it->second;
    }
    QByteArray ReadProfile(const QString& fileName) override {
        d_.read.push_back(fileName);
        const auto it = d_.profiles.find(fileName);
        return it == d_.profiles.end() ? QByteArray() : it->second;
    }

private:
    TStandInDisplays& d_;
};

// Windows stand for themselves by address only.
const QWindow* Window(int i) {
    // Window(0) is 0x1000 and Window(3) is 0x1030: distinct and not null, but with no object
    // behind them, so they may be compared and never dereferenced.
    return reinterpret_cast<const QWindow*>(uintptr_t(0x1000 + i * 16));
}

class DisplayProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unloading frees the cache as well, so no transform or monitor entry of an earlier test
        // is left to answer.
        UnloadCMSPlugin();
        SetCMSLibraryName(QStringLiteral("liblcms2.so.2"));
        ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
        SetColorManagementActive(true);
        wide = ProfileBytes(kWideProfile);
        srgb = WithDescription(wide, "sRGB IEC61966-2.1");
        for (int i = 0; i < 12; ++i)
            d.windows[Window(i)] = i;
        SetDisplayProfileProvider(std::make_unique<TStandInProvider>(d));
        SetUseDisplayProfile(true);
    }
    void TearDown() override {
        UnloadCMSPlugin();
        SetDisplayProfileProvider(nullptr);
    }
    TStandInDisplays d;
    QByteArray wide, srgb;
};

TEST_F(DisplayProfileTest, EachProfileIsLookedUpOnceAndKeyedByItsFileName) {
    // Monitors 0 and 1 differ in folder, case and blanks, yet both names come down to WIDE.ICC.
    // The second path has no bytes in d.profiles, so only the kept transform can satisfy the
    // lookup for monitor 1.
    d.files = {{0, QStringLiteral("/p/wide.icc")},
               {1, QStringLiteral("/other/ Wide.ICC ")}, // the same key
               {2, QStringLiteral("/p/panel-sRGB Color Space Profile.icm")},
               {3, QStringLiteral("/p/described-as-srgb.icc")},
               {4, QStringLiteral("/p/missing.icc")},
               {5, QStringLiteral("/p/broken.icc")}};
    d.profiles = {{QStringLiteral("/p/wide.icc"), wide},
                  {QStringLiteral("/p/panel-sRGB Color Space Profile.icm"), wide},
                  {QStringLiteral("/p/described-as-srgb.icc"), srgb},
                  {QStringLiteral("/p/broken.icc"), wide.left(100)}};
    const TCMSTransform* wide = GetDisplayProfileForWindow(Window(0));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(GetDisplayProfileForWindow(Window(1)), wide);
    EXPECT_EQ(d.read, std::vector<QString>{QStringLiteral("/p/wide.icc")});
    EXPECT_EQ(FindDisplayTransform(QStringLiteral("WIDE.ICC")), wide);

    struct {
        int monitor;
        const char* key;
        bool read;
    } none[] = {
        {2, "PANEL-SRGB COLOR SPACE PROFILE.ICM", false}, // named as sRGB: not even read
        {3, "DESCRIBED-AS-SRGB.ICC", true},
        {4, "MISSING.ICC", true},
        {5, "BROKEN.ICC", true},
        {6, "", false}, // no profile at all
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.monitor);
        const size_t reads = d.read.size();
        EXPECT_EQ(GetDisplayProfileForWindow(Window(c.monitor)), nullptr);
        EXPECT_EQ(d.read.size(), reads + (c.read ? 1 : 0));
        const TDisplayProfileState s = DisplayProfileState();
        // Entries fill in the order of first lookup, and monitors 0 and 1 took the first two, so
        // entry n holds monitor n here. Reordering the rows would break this check.
        EXPECT_EQ(s.Monitors[size_t(c.monitor)].Monitor, c.monitor);
        EXPECT_EQ(s.Monitors[size_t(c.monitor)].Key, QLatin1String(c.key));
    }
    // Remembered: neither the monitors nor the files are asked again.
    const size_t asked = d.fileNameAsked.size(), reads = d.read.size();
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(GetDisplayProfileForWindow(Window(i)), i <= 1 ? wide : nullptr) << i;
    EXPECT_EQ(d.fileNameAsked.size(), asked);
    EXPECT_EQ(d.read.size(), reads);
    EXPECT_EQ(LoadDisplayTransform(QStringLiteral("/p/missing.icc"), QStringLiteral("MISSING.ICC")),
              nullptr);
    EXPECT_EQ(d.read.size(), reads);

    const TDisplayProfileState s = DisplayProfileState();
    // Seven monitors leave five keys, since 0 and 1 share one and 6 has no file. Only WIDE.ICC has
    // a transform; the other four are remembered as having none.
    EXPECT_EQ(s.Keys, 5);
    EXPECT_EQ(s.Transforms, 1);
    EXPECT_EQ(GetDisplayProfileForWindow(nullptr), nullptr); // no monitor
}

TEST_F(DisplayProfileTest, TheEleventhMonitorTakesTheFirstEntry) {
    for (int i = 0; i < 11; ++i)
        d.files[i] = QStringLiteral("/p/m%1.icc").arg(i);
    d.profiles[QStringLiteral("/p/m0.icc")] = wide;
    for (int i = 0; i < 11; ++i)
        GetDisplayProfileForWindow(Window(i));
    TDisplayProfileState s = DisplayProfileState();
    // The list has ten entries used as a ring: monitors 0 to 9 fill positions 0 to 9, then monitor
    // 10 wraps to position 0 and pushes out monitor 0. The next to be replaced is position 1.
    EXPECT_EQ(s.Monitors[0].Monitor, 10);
    EXPECT_EQ(s.Monitors[0].Key, QStringLiteral("M10.ICC"));
    EXPECT_EQ(s.Monitors[9].Monitor, 9);
    EXPECT_EQ(s.NextPosition, 1);

    // The first monitor is looked up again and takes the next entry; its transform was kept.
    const size_t asked = d.fileNameAsked.size(), reads = d.read.size();
    EXPECT_NE(GetDisplayProfileForWindow(Window(0)), nullptr);
    // One more name is asked for because monitor 0 lost its entry, but M0.ICC is still a known
    // key, so no file is read.
    EXPECT_EQ(d.fileNameAsked.size(), asked + 1);
    EXPECT_EQ(d.read.size(), reads);
    s = DisplayProfileState();
    EXPECT_EQ(s.Monitors[1].Monitor, 0);
    EXPECT_EQ(s.NextPosition, 2);
}

TEST_F(DisplayProfileTest, SwitchingOffKeepsTheTransformsAndFreeingDropsThem) {
    d.files[0] = QStringLiteral("/p/wide.icc");
    d.profiles[QStringLiteral("/p/wide.icc")] = wide;
    const TCMSTransform* wide = GetDisplayProfileForWindow(Window(0));
    ASSERT_NE(wide, nullptr);

    SetUseDisplayProfile(false);
    EXPECT_FALSE(UseDisplayProfile());
    SetUseDisplayProfile(true);
    EXPECT_EQ(GetDisplayProfileForWindow(Window(0)), wide);
    EXPECT_EQ(d.read.size(), 1u);

    // Freeing also switches use off, so the lookup below gets null until use is switched on again,
    // which starts an empty list.
    FreeDisplayProfiles();
    EXPECT_FALSE(UseDisplayProfile());
    EXPECT_FALSE(DisplayProfileState().ListExists);
    EXPECT_EQ(GetDisplayProfileForWindow(Window(0)), nullptr);
    SetUseDisplayProfile(true);
    const TDisplayProfileState fresh = DisplayProfileState();
    EXPECT_EQ(fresh.Keys, 0);
    EXPECT_EQ(fresh.NextPosition, 0);
    EXPECT_EQ(fresh.Monitors[0].Monitor, -1);
    EXPECT_NE(GetDisplayProfileForWindow(Window(0)), nullptr);
    EXPECT_EQ(d.read.size(), 2u);

    // Unloading the engine frees the cache with it.
    UnloadCMSPlugin();
    EXPECT_FALSE(DisplayProfileState().ListExists);
    EXPECT_FALSE(UseDisplayProfile());
}

TEST_F(DisplayProfileTest, WithoutTheEngineNoMonitorGetsATransform) {
    UnloadCMSPlugin();
    SetCMSLibraryName(QStringLiteral("liborbipix-no-such-engine.so.2"));
    EXPECT_FALSE(LoadCMSPlugin(QStringLiteral("4")));
    // Unloading switched use off, so it is switched on again. With a window, a monitor and a good
    // profile in place, only the absent engine can explain the null.
    SetUseDisplayProfile(true);
    d.files[0] = QStringLiteral("/p/wide.icc");
    d.profiles[QStringLiteral("/p/wide.icc")] = wide;
    EXPECT_EQ(GetDisplayProfileForWindow(Window(0)), nullptr);
    SetCMSLibraryName(QStringLiteral("liblcms2.so.2"));
}

// Programs that show no window install no desktop provider and know no monitor. A default
// installed later replaces the provider made from the old one, never one a caller set.
TEST_F(DisplayProfileTest, TheDefaultProviderKnowsNoMonitorUntilOneIsInstalled) {
    d.files = {{0, QStringLiteral("/p/wide.icc")}};
    d.profiles = {{QStringLiteral("/p/wide.icc"), wide}};
    // Static, so that the lambda reaches it without a capture. It is assigned apart from its
    // initialiser, which runs only once, so a repeated test gets its own d.
    static TStandInDisplays* displays = nullptr;
    displays = &d;
    const TDisplayProfileProviderFactory standIn = [] {
        return std::unique_ptr<TDisplayProfileProvider>(new TStandInProvider(*displays));
    };

    SetDisplayProfileProvider(nullptr);
    EXPECT_EQ(GetDisplayProfileForWindow(Window(0)), nullptr);
    EXPECT_TRUE(d.fileNameAsked.empty());
    SetDefaultDisplayProfileProvider(standIn);
    EXPECT_NE(GetDisplayProfileForWindow(Window(0)), nullptr);

    SetDefaultDisplayProfileProvider(nullptr);
    EXPECT_EQ(GetDisplayProfileForWindow(Window(0)), nullptr);
    SetDisplayProfileProvider(std::make_unique<TStandInProvider>(d));
    SetDefaultDisplayProfileProvider(standIn);
    SetDefaultDisplayProfileProvider(nullptr);
    // The provider set by the caller outlived both changes of the default: without it the window
    // would have no monitor, as above.
    EXPECT_NE(GetDisplayProfileForWindow(Window(0)), nullptr);
}

} // namespace
} // namespace orbipix
