// Pictures with an embedded wide-gamut profile shown through each of the viewer's paths (a load
// on the user-interface thread, the next-image pre-load, the resample cache, the reduced first
// decode with its full-resolution swap, the start-up decode): each shows the same pixels as a
// direct load, converted to sRGB exactly once while colour management is loaded, never otherwise.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <QColorSpace>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "imaging/cms/iecms.h"
#include "imaging/io/imagoio.h"
#include "imaging/view/imagoview.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/resamplecache.h"
#include "viewer/viewercaches.h"
#include "viewerframetest.h"
#include "viewertestfiles.h"

namespace orbipix {
namespace {

const QString kWideProfile = QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");

using test::kPatches;
using test::PatchPicture;
constexpr int kColumns = test::kPatchColumns, kRows = test::kPatchRows;

using TPixels = std::vector<uint8_t>;

// Blue-green-red rows of a 24-bit picture; empty for any other.
TPixels PixelsOf(TIEBitmap& b) {
    TPixels out;
    if (b.PixelFormat() != ie24RGB)
        return out;
    for (int32_t y = 0; y < b.Height(); ++y) {
        const uint8_t* row = b.Scanline(y);
        out.insert(out.end(), row, row + size_t(b.Width()) * 3);
    }
    return out;
}

// What a view or a cache slot holds: its size and pixels.
struct TPicture {
    int32_t Width = 0, Height = 0;
    TPixels Pixels;
};

TPicture PictureOf(TIEBitmap& b) {
    return {b.Width(), b.Height(), PixelsOf(b)};
}

// The colour at the middle of each patch, whatever the picture's scale.
using TPatchColours = std::array<std::array<int, 3>, kColumns * kRows>;
TPatchColours PatchColours(const TPicture& p) {
    TPatchColours out{};
    if (p.Pixels.size() != size_t(p.Width) * size_t(p.Height) * 3)
        return out;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const int x = (2 * c + 1) * p.Width / (2 * kColumns);
            const int y = (2 * r + 1) * p.Height / (2 * kRows);
            const uint8_t* px = &p.Pixels[(size_t(y) * size_t(p.Width) + size_t(x)) * 3];
            out[size_t(r * kColumns + c)] = {px[0], px[1], px[2]};
        }
    return out;
}

int MaxDifference(const TPatchColours& a, const TPatchColours& b) {
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < 3; ++k)
            most = std::max(most, std::abs(a[i][k] - b[i][k]));
    return most;
}

// Largest difference of two pictures of one size; INT_MAX when the sizes differ.
int MaxDifference(const TPicture& a, const TPicture& b) {
    if (a.Width != b.Width || a.Height != b.Height || a.Pixels.size() != b.Pixels.size() ||
        a.Pixels.empty())
        return INT_MAX;
    int most = 0;
    for (size_t i = 0; i < a.Pixels.size(); ++i)
        most = std::max(most, std::abs(int(a.Pixels[i]) - int(b.Pixels[i])));
    return most;
}

// A flat patch keeps its colour through the JPEG codec's scaled decodes and the view's rescale
// within this; the references below lie further apart than twice it.
constexpr int kPatchTolerance = 4;
// Two paths that decode, convert and scale alike differ by rounding at most.
constexpr int kRounding = 2;

enum TKind { kSmallJpeg, kLargeJpeg, kTiff, kPng };

const char* FileName(TKind kind) {
    return kind == kTiff ? "wide.tif" : kind == kPng ? "wide.png" : "wide.jpg";
}

struct TFileCase {
    const char* name;
    TKind kind;
    // Whether the reader converts the profile at all: the PNG reader keeps no profile.
    bool profileRead;
};

class ProfiledPictures : public test::ViewerFrameTest {
protected:
    void SetUp() override {
        test::ViewerFrameTest::SetUp();
        QFile f(kWideProfile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly))
            << kWideProfile.toStdString() << " is missing (Debian package icc-profiles-free)";
        profile_ = f.readAll();
        ASSERT_TRUE(PatchPicture(80, 60).save(Pic("plain.jpg"), "JPG", 95));
    }
    void TearDown() override {
        test::ViewerFrameTest::TearDown();
        UnloadCMSPlugin();
    }

    // Writes the picture of the case under the name.
    void Write(const QString& path, TKind kind) {
        switch (kind) {
        case kSmallJpeg:
            ASSERT_TRUE(test::WriteJpegWithProfile(path, PatchPicture(240, 180), profile_));
            break;
        case kLargeJpeg:
            ASSERT_TRUE(test::WriteJpegWithProfile(path, PatchPicture(3200, 2400), profile_));
            break;
        case kTiff:
            ASSERT_TRUE(test::WriteTiffWithProfile(path, PatchPicture(240, 180), profile_));
            break;
        case kPng: {
            QImage image = PatchPicture(240, 180);
            image.setColorSpace(QColorSpace::fromIccProfile(profile_));
            ASSERT_TRUE(image.save(path, "PNG"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            ASSERT_TRUE(f.readAll().contains("iCCP")) << "the PNG carries no profile";
            break;
        }
        }
    }

    // The file as its reader gives it, with colour management on or off; the patch colours for
    // no, one and two conversions are taken from it.
    void LearnReferences(const QString& path, bool profileRead = true) {
        UnloadCMSPlugin();
        ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4"))) << CMSPluginProblem().toStdString();
        for (const bool managed : {false, true}) {
            SetColorManagementActive(managed);
            TImagoIO io;
            io.LoadFromFile(path);
            read_[managed] = PictureOf(*io.TargetBitmap());
            ASSERT_FALSE(read_[managed].Pixels.empty());
        }
        patches_[0] = PatchColours(read_[false]);
        patches_[1] = PatchColours(read_[true]);
        // Once more from the profile.
        TIEBitmap twice(kColumns * kRows, 2, ie24RGB);
        for (int32_t y = 0; y < 2; ++y)
            for (size_t i = 0; i < patches_[1].size(); ++i)
                for (size_t k = 0; k < 3; ++k)
                    twice.Scanline(y)[i * 3 + k] = uint8_t(patches_[1][i][k]);
        ASSERT_TRUE(ConvertBitmapProfileToSRGB(
            twice, reinterpret_cast<const uint8_t*>(profile_.constData()), int32_t(profile_.size()),
            true));
        for (size_t i = 0; i < patches_[2].size(); ++i)
            for (size_t k = 0; k < 3; ++k)
                patches_[2][i][k] = twice.Scanline(0)[i * 3 + k];
        SetColorManagementActive(false);
        UnloadCMSPlugin();
        // Apart enough to tell how often a picture was converted.
        if (profileRead) {
            ASSERT_GT(MaxDifference(patches_[0], patches_[1]), 2 * kPatchTolerance);
        }
        ASSERT_GT(MaxDifference(patches_[1], patches_[2]), 2 * kPatchTolerance);
    }

    // How often the picture was converted from the profile, by its patches: 0, 1 or 2; -1 when
    // it matches none of them.
    int Conversions(const TPicture& shown) const {
        const TPatchColours colours = PatchColours(shown);
        int best = -1, bestDifference = INT_MAX;
        for (int n = 0; n < 3; ++n) {
            const int d = MaxDifference(colours, patches_[size_t(n)]);
            if (d < bestDifference) {
                best = n;
                bestDifference = d;
            }
        }
        return bestDifference <= kPatchTolerance ? best : -1;
    }

    void Open(const QString& path, bool managed) {
        Start(path, [managed](TProgramSettings& s) {
            s.SetUseCMS2(managed);
            s.SetUseDisPlayICC(false);
            s.SetBestFitWhenOpen(1);
            s.SetSmoothView2(true);
        });
    }

    TPicture Shown() { return PictureOf(*viewer_->Imago()->IEBitmap()); }
    // The resample cache's copy of the file, when it holds one.
    TPicture Slot(const QString& path) {
        const TResampleCache& cache = viewer_->ResampleCache();
        for (int32_t i = 0; i < cache.SlotCount(); ++i)
            if (cache.Slot(i).Path == path && cache.Slot(i).Bitmap)
                return PictureOf(*cache.Slot(i).Bitmap);
        return {};
    }
    // What a later save relies on: whether the pixels are marked as converted from the profile,
    // and how many of the JPEG's profile segments are kept to be written back.
    std::pair<bool, int> ProfileState() {
        const TIOParamsVals& p = viewer_->Imago()->GetIO()->IOParams();
        int segments = 0;
        const TIEMarkerList& markers = p.JPEG_MarkerList;
        for (int i = 0; i < markers.Count(); ++i)
            segments += markers.GetMarkerType(i) == 0xE2 && markers.GetMarkerLength(i) >= 12 &&
                        std::memcmp(markers.GetMarkerData(i), "ICC_PROFILE", 12) == 0;
        return {p.InputICC && p.InputICC->Applied, segments};
    }
    // Nothing is left marked for a later conversion.
    bool LeftPending() { return viewer_->Imago()->GetIO()->IOParams().HasColorProfile; }

    // What a direct load shows: right after it opens (reduced and scaled to the view for a
    // large JPEG), the resample cache's copy, and the full resolution after the reload.
    struct TDirect {
        TPicture First, Slot, Full;
        QSize View;
        std::pair<bool, int> Profile;
    };
    TDirect DirectLoad(const QString& path, bool managed) {
        TDirect d;
        Open(path, managed);
        if (HasFatalFailure())
            return d;
        d.First = Shown();
        d.Slot = Slot(path);
        d.Profile = ProfileState();
        d.View = QSize(viewer_->Imago()->GetViewWidth(), viewer_->Imago()->GetViewHeight());
        viewer_->CompletePendingRender(false, false, false);
        d.Full = Shown();
        form_.reset();
        return d;
    }

    // The shown picture against the direct load's, and its conversions; its pixels too unless it
    // was scaled from another decode.
    void ExpectLikeDirect(const char* what, const TPicture& got, const TPicture& direct,
                          int conversions, bool samePixels = true) {
        SCOPED_TRACE(what);
        EXPECT_EQ(got.Width, direct.Width);
        EXPECT_EQ(got.Height, direct.Height);
        if (samePixels) {
            EXPECT_LE(MaxDifference(got, direct), kRounding);
        }
        EXPECT_EQ(Conversions(got), conversions) << "times converted from the profile";
    }

    QByteArray profile_;
    TPicture read_[2];
    std::array<TPatchColours, 3> patches_{};
};

const TFileCase kSmallCases[] = {
    {"JPEG", kSmallJpeg, true}, {"TIFF", kTiff, true}, {"PNG", kPng, false}};

// The reader's own decode is the reference of a load on the user-interface thread.
TEST_F(ProfiledPictures, ADirectLoadShowsThePictureConvertedOnce) {
    for (const TFileCase& f : kSmallCases) {
        SCOPED_TRACE(f.name);
        const QString path = Pic(FileName(f.kind));
        Write(path, f.kind);
        LearnReferences(path, f.profileRead);
        for (const bool managed : {true, false}) {
            SCOPED_TRACE(managed ? "colour management loaded" : "colour management not loaded");
            Open(path, managed);
            const TPicture shown = Shown();
            EXPECT_LE(MaxDifference(shown, read_[managed]), kRounding);
            EXPECT_EQ(Conversions(shown), managed && f.profileRead ? 1 : 0);
            EXPECT_EQ(ProfileState().first, managed && f.profileRead);
            EXPECT_FALSE(LeftPending());
            form_.reset();
        }
    }
}

// A large JPEG shows reduced and scaled to the view first; the full resolution decoded on a
// worker replaces it: both converted once, as the reader converts.
TEST_F(ProfiledPictures, TheReducedFirstDecodeAndItsFullResolutionAreConvertedOnce) {
    const QString path = Pic("wide.jpg");
    Write(path, kLargeJpeg);
    LearnReferences(path);
    for (const bool managed : {true, false}) {
        SCOPED_TRACE(managed ? "colour management loaded" : "colour management not loaded");
        Open(path, managed);
        ASSERT_EQ(viewer_->ReducedOrigWidth(), 3200) << "not shown reduced";
        const TPicture reduced = Shown();
        EXPECT_LT(reduced.Width, 3200);
        EXPECT_EQ(Conversions(reduced), managed ? 1 : 0);
        EXPECT_EQ(Conversions(Slot(path)), managed ? 1 : 0) << "the resample cache's copy";
        EXPECT_FALSE(LeftPending());
        QSignalSpy swapped(viewer_, &TFImageViewer::FullResolutionSwapped);
        ASSERT_TRUE(swapped.wait(15000));
        const TPicture full = Shown();
        EXPECT_EQ(full.Width, 3200);
        EXPECT_LE(MaxDifference(full, read_[managed]), kRounding);
        EXPECT_EQ(Conversions(full), managed ? 1 : 0);
        EXPECT_FALSE(LeftPending());
        form_.reset();
    }
}

// Next takes the picture decoded (and for a large JPEG scaled) on the pre-load worker.
TEST_F(ProfiledPictures, NextOntoAPreloadedPictureShowsWhatADirectLoadShows) {
    const TFileCase cases[] = {{"small JPEG", kSmallJpeg, true},
                               {"large JPEG", kLargeJpeg, true},
                               {"TIFF", kTiff, true},
                               {"PNG", kPng, false}};
    for (const TFileCase& f : cases) {
        SCOPED_TRACE(f.name);
        const QString path = Pic(FileName(f.kind));
        Write(path, f.kind);
        LearnReferences(path, f.profileRead);
        for (const bool managed : {true, false}) {
            SCOPED_TRACE(managed ? "colour management loaded" : "colour management not loaded");
            const TDirect direct = DirectLoad(path, managed);
            const int conversions = managed && f.profileRead ? 1 : 0;
            Open(Pic("plain.jpg"), managed);
            ASSERT_TRUE(WaitForPreload());
            ASSERT_EQ(viewer_->CachedFile(), path);
            const int32_t hits = viewer_->LoadStats().NextCacheHits;
            viewer_->ShowNextImage(false);
            ASSERT_EQ(viewer_->CurrentFile(), path);
            EXPECT_EQ(viewer_->LoadStats().NextCacheHits, hits + 1)
                << "not taken from the pre-load";
            ExpectLikeDirect("shown", Shown(), direct.First, conversions);
            EXPECT_EQ(ProfileState(), direct.Profile);
            if (!direct.Slot.Pixels.empty())
                ExpectLikeDirect("resample cache", Slot(path), direct.Slot, conversions);
            EXPECT_FALSE(LeftPending());
            viewer_->CompletePendingRender(false, false, false);
            ExpectLikeDirect("full resolution", Shown(), direct.Full, conversions);
            EXPECT_FALSE(LeftPending());
            form_.reset();
        }
        ASSERT_TRUE(QFile::remove(path));
    }
}

// Going back to a large JPEG shows its scaled copy from the resample cache.
TEST_F(ProfiledPictures, AResampleCacheHitShowsWhatADirectLoadShows) {
    const QString path = Pic("a-wide.jpg");
    Write(path, kLargeJpeg);
    ASSERT_TRUE(QFile::rename(Pic("plain.jpg"), Pic("b-plain.jpg")));
    LearnReferences(path);
    for (const bool managed : {true, false}) {
        SCOPED_TRACE(managed ? "colour management loaded" : "colour management not loaded");
        const TDirect direct = DirectLoad(path, managed);
        const int conversions = managed ? 1 : 0;
        Open(path, managed);
        viewer_->ShowNextImage(false);
        ASSERT_EQ(Name(), QStringLiteral("b-plain.jpg"));
        const int32_t hits = viewer_->LoadStats().ResampleCacheHits;
        viewer_->ShowPreviousImage(false);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        EXPECT_EQ(viewer_->LoadStats().ResampleCacheHits, hits + 1) << "not from the cache";
        ExpectLikeDirect("shown", Shown(), direct.First, conversions);
        EXPECT_EQ(ProfileState(), direct.Profile);
        ExpectLikeDirect("resample cache", Slot(path), direct.Slot, conversions);
        EXPECT_FALSE(LeftPending());
        viewer_->CompletePendingRender(false, false, false);
        ExpectLikeDirect("full resolution", Shown(), direct.Full, conversions);
        EXPECT_FALSE(LeftPending());
        form_.reset();
    }
}

// The command-line JPEG is decoded before the viewer exists, so before colour management is
// loaded; the viewer shows it as a direct load would.
TEST_F(ProfiledPictures, TheStartupDecodeShowsWhatADirectLoadShows) {
    const TFileCase cases[] = {{"small JPEG", kSmallJpeg, true}, {"large JPEG", kLargeJpeg, true}};
    for (const TFileCase& f : cases) {
        SCOPED_TRACE(f.name);
        const QString path = Pic("wide.jpg");
        Write(path, f.kind);
        LearnReferences(path);
        for (const bool managed : {true, false}) {
            SCOPED_TRACE(managed ? "colour management loaded" : "colour management not loaded");
            const TDirect direct = DirectLoad(path, managed);
            const int conversions = managed ? 1 : 0;
            // Hinted with the view's size, it decodes at the scale the view takes; hinted with a
            // desktop twice as large, finer, and is scaled to the view when shown.
            for (const QSize hint : {direct.View, direct.View * 2}) {
                SCOPED_TRACE(hint == direct.View ? "the view's scale" : "a finer scale");
                const bool same = hint == direct.View;
                UnloadCMSPlugin();
                PrefetchStartupImage(path, hint);
                Open(path, managed);
                EXPECT_EQ(viewer_->LoadStats().UiDecodes, 0) << "the start-up decode was not taken";
                ExpectLikeDirect("shown", Shown(), direct.First, conversions, same);
                EXPECT_EQ(ProfileState(), direct.Profile);
                if (!direct.Slot.Pixels.empty())
                    ExpectLikeDirect("resample cache", Slot(path), direct.Slot, conversions, same);
                EXPECT_FALSE(LeftPending());
                viewer_->CompletePendingRender(false, false, false);
                ExpectLikeDirect("full resolution", Shown(), direct.Full, conversions);
                EXPECT_FALSE(LeftPending());
                form_.reset();
            }
        }
    }
}

// Colour management switched on or off after the next picture was pre-loaded: Next shows what a
// direct load under the new state shows, converting the pre-load when it was read unconverted
// and decoding again when it was converted.
TEST_F(ProfiledPictures, APreloadReadBeforeColourManagementChangedShowsAsTheStateIsNow) {
    const QString path = Pic("wide.jpg");
    Write(path, kSmallJpeg);
    LearnReferences(path);
    const struct {
        const char* name;
        bool before, now, taken;
    } cases[] = {{"switched on: converted as it is taken", false, true, true},
                 {"switched off: the converted pre-load is decoded again", true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TDirect direct = DirectLoad(path, c.now);
        Open(Pic("plain.jpg"), c.before);
        ASSERT_TRUE(WaitForPreload());
        ASSERT_EQ(viewer_->CachedFile(), path);
        // As the settings window does.
        ASSERT_TRUE(!c.now || LoadCMSPlugin(QStringLiteral("4")));
        SetColorManagementActive(c.now);
        const TFImageViewer::TLoadStats before = viewer_->LoadStats();
        viewer_->ShowNextImage(false);
        ASSERT_EQ(viewer_->CurrentFile(), path);
        EXPECT_EQ(viewer_->LoadStats().NextCacheHits, before.NextCacheHits + (c.taken ? 1 : 0));
        EXPECT_EQ(viewer_->LoadStats().UiDecodes, before.UiDecodes + (c.taken ? 0 : 1));
        ExpectLikeDirect("shown", Shown(), direct.First, c.now ? 1 : 0);
        ExpectLikeDirect("resample cache", Slot(path), direct.Slot, c.now ? 1 : 0);
        EXPECT_EQ(ProfileState(), direct.Profile);
        EXPECT_FALSE(LeftPending());
        form_.reset();
    }
}

// A command that needs the real pixels asks for a profile still pending to be converted: once,
// however often it asks, and only when asked.
TEST_F(ProfiledPictures, CompletingThePendingRenderConvertsAPendingProfileOnce) {
    const QString path = Pic("wide.jpg");
    Write(path, kSmallJpeg);
    LearnReferences(path);
    Open(Pic("plain.jpg"), true);
    // Read into the view as the loads do, the conversion left for later.
    TImagoIO& io = *viewer_->Imago()->GetIO();
    PrepareEmbeddedProfileLoad(io.IOParams());
    io.LoadFromFile(path);
    ASSERT_TRUE(LeftPending());
    viewer_->CompletePendingRender(false, false, false);
    EXPECT_EQ(Conversions(Shown()), 0);
    EXPECT_TRUE(LeftPending());
    for (int i = 0; i < 2; ++i) {
        viewer_->CompletePendingRender(false, false, true);
        EXPECT_EQ(Conversions(Shown()), 1);
        EXPECT_LE(MaxDifference(Shown(), read_[true]), kRounding);
        EXPECT_FALSE(LeftPending());
    }
}

} // namespace
} // namespace orbipix
