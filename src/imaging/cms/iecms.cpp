/*
 * Binds the Little CMS engine at run time and converts 24-bit blue-green-red pixels in place,
 * either from a given profile to sRGB or through a ready transform. One state behind a mutex holds
 * the loaded library; a conversion takes a shared reference to it, builds a transform from two
 * profile handles and runs it over the rows in bands. LoadCMSPlugin has to succeed before
 * SetColorManagementActive can switch anything on. Engine exceptions during a conversion are
 * caught here and do not reach the caller.
 */
#include "imaging/cms/iecms.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "imaging/cms/iedisplayprofile.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/iedefs.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/processing/ieprocstate.h"
#include "platform/lcms/lcmslib.h"

namespace orbipix {

namespace {

constexpr int32_t kCMSWorkerLimit = 9;
// Areas below this many pixels a side are converted on the calling thread.
constexpr int32_t kCMSMinBandedSide = 301;

// Every other field is read and written under lock, and library is non-null exactly when loadState
// is 1.
struct TCMSState {
    std::mutex lock;
    QString libraryName = QStringLiteral("liblcms2.so.2");
    std::shared_ptr<const TLcmsLibrary> library;
    int32_t loadState = 0;
    QString problem;
};

TCMSState& State() {
    static TCMSState state;
    return state;
}

// Copies the reference under the lock, so the caller keeps the library loaded while it holds the
// copy, even if UnloadCMSPlugin runs meanwhile.
std::shared_ptr<const TLcmsLibrary> Library() {
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    return s.library;
}

// Opens and closes one profile handle.
class TProfile {
public:
    TProfile(const TLcmsApi& api, TLcmsProfile handle) : api_(api), handle_(handle) {}
    ~TProfile() {
        if (handle_ != nullptr)
            api_.CloseProfile(handle_);
    }
    // A copy would close the same handle a second time.
    TProfile(const TProfile&) = delete;
    TProfile& operator=(const TProfile&) = delete;
    TLcmsProfile Get() const { return handle_; }

private:
    // Only a reference: the library that owns the calls must outlive this object, so callers
    // declare their library pointer before any TProfile.
    const TLcmsApi& api_;
    TLcmsProfile handle_;
};

TLcmsProfile OpenProfile(const TLcmsApi& api, const uint8_t* data, int32_t length) {
    if (data == nullptr || length <= 0)
        return nullptr;
    // The length is known to be positive here; a negative one would turn into a huge unsigned
    // size, -1 into 4294967295.
    return api.OpenProfileFromMem(data, uint32_t(length));
}

bool DescribesSRGB(const TLcmsApi& api, TLcmsProfile profile) {
    char text[256] = {};
    const uint32_t n =
        api.GetProfileInfoASCII(profile, kLcmsInfoDescription, "En", "us", text, sizeof text);
    // The text searched for has 13 characters, so a count of 10 or less cannot contain it.
    if (n <= 10)
        return false;
    // A long description can fill the whole buffer, so the last byte is forced to 0 before the
    // text is read as a string.
    text[sizeof text - 1] = 0;
    // Upper case on both sides: "sRGB IEC61966-2.1" becomes "SRGB IEC61966-2.1" and matches.
    return QByteArray(text).toUpper().contains("SRGB IEC61966");
}

// Rows of one conversion: the address of each row's first converted pixel.
using TRowAddress = std::function<uint8_t*(int32_t row)>;

// Converts rows 0..height - 1 in the bands of CMSBands; abort (may be null) is looked at after
// every row. An error in one band leaves the others converted.
void ConvertRows(const TCMSTransform& transform, int32_t width, int32_t height, bool rowsStay,
                 bool singleThread, const TRowAddress& row, const std::atomic<bool>* abort) {
    const std::vector<TIEBand> bands = CMSBands(width, height, rowsStay, singleThread);
    // Both ends of a band are included. The abort flag is read after the row is converted, so even
    // a flag set beforehand lets a band finish its first row, and rows already converted stay so.
    const auto work = [&](int32_t first, int32_t last) {
        for (int32_t y = first; y <= last; ++y) {
            transform.Apply(row(y), width);
            if (abort != nullptr && abort->load())
                return;
        }
    };
    try {
        // Only the number of bands is handed on, not their limits.
        IERunBands(height, int32_t(bands.size()), work);
    } catch (...) {
        // An engine error ends only its own band.
    }
}

// The profile-to-sRGB transform for the given profile, or nullptr when none is to be used.
std::unique_ptr<TCMSTransform> ToSRGBTransform(const uint8_t* data, int32_t length) {
    const std::shared_ptr<const TLcmsLibrary> library = Library();
    if (!library)
        return nullptr;
    const TLcmsApi& api = library->Api();
    api.SetAdaptationState(0.0);
    TProfile input(api, OpenProfile(api, data, length));
    // Null is the answer both for bytes that do not open and for a profile already describing
    // sRGB, where a conversion would gain nothing.
    if (input.Get() == nullptr || DescribesSRGB(api, input.Get()))
        return nullptr;
    TProfile srgb(api, api.Create_sRGBProfile());
    if (srgb.Get() == nullptr)
        return nullptr;
    // Input and output share one 3-byte layout, which is what lets Apply write over its own
    // source. The finished transform no longer needs the two profiles, so both can close on
    // return.
    void* handle = api.CreateTransform(input.Get(), kLcmsTypeBGR8, srgb.Get(), kLcmsTypeBGR8,
                                       kLcmsIntentPerceptual, 0);
    if (handle == nullptr)
        return nullptr;
    return std::make_unique<TCMSTransform>(library, handle);
}

bool ConvertWithProfile(TIEBitmap& bitmap, const uint8_t* data, int32_t length,
                        const std::atomic<bool>* abort, bool singleThread) {
    try {
        const std::unique_ptr<TCMSTransform> transform = ToSRGBTransform(data, length);
        if (!transform)
            return false;
        ConvertRows(
            *transform, bitmap.Width(), bitmap.Height(), bitmap.RowsStay(), singleThread,
            [&bitmap](int32_t y) { return bitmap.Scanline(y); }, abort);
        return true;
    } catch (...) {
        return false;
    }
}

// The common gate of the bitmap conversions: a picture only 1 pixel wide or high is left alone,
// whatever its length.
bool Converts(const TIEBitmap& bitmap) {
    return ColorManagementActive() && bitmap.PixelFormat() == ie24RGB && bitmap.Width() > 1 &&
           bitmap.Height() > 1;
}

// The IO unit's converter while colour management is active.
bool ConvertForReader(TIEBitmap& bitmap, const TIEICC& profile, TIOProgressRecord* progress) {
    if (progress != nullptr && progress->Aborted())
        return false;
    if (!Converts(bitmap) || !profile.IsValid())
        return false;
    // A reader without a progress record gets a null abort flag, and its conversion runs to the
    // end.
    return ConvertWithProfile(bitmap, profile.RawData(), profile.RawSize(),
                              progress != nullptr ? progress->Aborting : nullptr, false);
}

} // namespace

// ---- the engine ---------------------------------------------------------------------------

QString CMSLibraryName() {
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    return s.libraryName;
}

void SetCMSLibraryName(const QString& fileName) {
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    // Takes effect at the next load attempt; an engine already loaded stays as it is until
    // UnloadCMSPlugin.
    s.libraryName = fileName;
}

bool LoadCMSPlugin(const QString& versionText) {
    // Only the engine's own calls are wanted, whatever version is asked for.
    Q_UNUSED(versionText);
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    if (s.loadState != 0)
        return s.loadState == 1;
    // Marked as failed before the attempt, so that leaving early by an exception or a null library
    // needs no further bookkeeping.
    s.loadState = -1;
    try {
        s.library = TLcmsLibrary::Load(s.libraryName, s.problem);
    } catch (...) {
        s.library.reset();
    }
    if (!s.library)
        return false;
    s.loadState = 1;
    return true;
}

void UnloadCMSPlugin() {
    // Both calls come before the lock is taken: SetColorManagementActive locks the same mutex
    // through Library(), and std::mutex cannot be locked twice by one thread.
    FreeDisplayProfiles();
    SetColorManagementActive(false);
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    // Drops only this reference. Transforms still alive hold their own, and the library goes with
    // the last of them.
    s.library.reset();
    s.loadState = 0;
}

int32_t CMSPluginLoadState() {
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    return s.loadState;
}

QString CMSPluginProblem() {
    TCMSState& s = State();
    std::lock_guard guard(s.lock);
    return s.problem;
}

QString CMSUnavailableMessage() {
    return QStringLiteral("Color management is off: the color engine %1 could not be loaded (%2).")
        .arg(CMSLibraryName(), CMSPluginProblem());
}

void SetColorManagementActive(bool on) {
    const bool loaded = Library() != nullptr;
    // The stored function pointer is the switch itself; asking for "on" without a loaded engine
    // stores null, the same as "off".
    EmbeddedProfileConverter.store(on && loaded ? &ConvertForReader : nullptr);
}

bool ColorManagementActive() {
    return ColorManagementLoaded();
}

TCMSTransform::TCMSTransform(std::shared_ptr<const TLcmsLibrary> library, void* handle)
    : library_(std::move(library)), handle_(handle) {}

TCMSTransform::~TCMSTransform() {
    try {
        // library_ is a member, so it is released only after this body, and the call still finds
        // its library loaded.
        library_->Api().DeleteTransform(handle_);
    } catch (...) {
        // A transform that cannot be freed is only lost memory; nothing else holds its handle.
    }
}

void TCMSTransform::Apply(uint8_t* bgr, int32_t pixels) const {
    // Source and destination are the same row. The check keeps a negative count from becoming a
    // huge unsigned one.
    if (pixels > 0)
        library_->Api().DoTransform(handle_, bgr, bgr, uint32_t(pixels));
}

TCMSProfileCheck CheckCMSProfile(const uint8_t* data, int32_t length) {
    TCMSProfileCheck check;
    const std::shared_ptr<const TLcmsLibrary> library = Library();
    if (!library)
        return check;
    const TLcmsApi& api = library->Api();
    TProfile profile(api, OpenProfile(api, data, length));
    // Without an engine both answers stay false, so false in Opens does not prove that the bytes
    // are bad.
    check.Opens = profile.Get() != nullptr;
    check.DescribesSRGB = check.Opens && DescribesSRGB(api, profile.Get());
    return check;
}

// The reverse direction of ToSRGBTransform: sRGB is the input and the monitor's profile the
// output. The display-profile cache also stores a null result, so a profile without a transform is
// not read again for the same key.
std::unique_ptr<TCMSTransform> CreateDisplayTransform(const QByteArray& bytes) {
    try {
        const std::shared_ptr<const TLcmsLibrary> library = Library();
        if (!library)
            return nullptr;
        const TLcmsApi& api = library->Api();
        TProfile monitor(api, OpenProfile(api, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          int32_t(bytes.size())));
        if (monitor.Get() == nullptr || DescribesSRGB(api, monitor.Get()))
            return nullptr;
        TProfile srgb(api, api.Create_sRGBProfile());
        if (srgb.Get() == nullptr)
            return nullptr;
        void* handle = api.CreateTransform(srgb.Get(), kLcmsTypeBGR8, monitor.Get(), kLcmsTypeBGR8,
                                           kLcmsIntentPerceptual, 0);
        if (handle == nullptr)
            return nullptr;
        return std::make_unique<TCMSTransform>(library, handle);
    } catch (...) {
        return nullptr;
    }
}

// ---- conversions --------------------------------------------------------------------------

std::vector<TIEBand> CMSBands(int32_t width, int32_t height, bool rowsStay, bool singleThread) {
    const int32_t workers = IEBandWorkerCount(kCMSWorkerLimit);
    // A 300 x 5000 picture stays in one band because its width is below 301. Rows that do not stay
    // in memory rule out workers that each need a row at the same time.
    if (singleThread || workers < 2 || width < kCMSMinBandedSide || height < kCMSMinBandedSide ||
        !rowsStay)
        return {TIEBand{0, height - 1}};
    return IESplitBands(height, workers);
}

bool ConvertBitmapToSRGB(TIEBitmap& bitmap, TIOProgressRecord& progress, TIOParamsVals& params,
                         bool singleThread) {
    try {
        if (!Converts(bitmap) || progress.Aborted())
            return false;
        // Cleared before the profile is examined, so a missing, invalid or sRGB profile is not
        // tried again either. A bitmap turned away above keeps its mark.
        params.HasColorProfile = false;
        if (!params.InputICC || !params.InputICC->IsValid())
            return false;
        const TIEICC& icc = *params.InputICC;
        const bool done = ConvertWithProfile(bitmap, icc.RawData(), icc.RawSize(),
                                             progress.Aborting, singleThread);
        if (done)
            params.InputICC->Applied = true;
        return done;
    } catch (...) {
        return false;
    }
}

bool ConvertBitmapProfileToSRGB(TIEBitmap& bitmap, const uint8_t* data, int32_t length,
                                bool singleThread) {
    if (!Converts(bitmap) || length <= 0)
        return false;
    return ConvertWithProfile(bitmap, data, length, nullptr, singleThread);
}

void PrepareEmbeddedProfileLoad(TIOParamsVals& params) {
    // Belongs before the load; ApplyEmbeddedColorProfile then does the conversion afterwards.
    params.ConvertProfileInReader = false;
}

bool ApplyEmbeddedColorProfile(TIEBitmap& bitmap, TIOParamsVals& params) {
    if (!ColorManagementActive() || !params.HasColorProfile || !params.InputICC ||
        !params.InputICC->IsValid())
        return false;
    // Nothing sets this flag; it only gives ConvertBitmapToSRGB a progress record whose abort flag
    // stays clear.
    std::atomic<bool> abort{false};
    TIOProgressRecord progress;
    progress.Aborting = &abort;
    return ConvertBitmapToSRGB(bitmap, progress, params, false);
}

void ApplyCMSTransformToBGRRect(int32_t width, int32_t height,
                                const std::function<uint8_t*()>& firstRow, qsizetype stride,
                                QRect rect, const TCMSTransform* transform, bool singleThread) {
    try {
        if (!ColorManagementActive() || transform == nullptr || width <= 1 || height <= 1)
            return;
        // QRect's right and bottom are the last pixels included, so sorting the corners is enough
        // to accept a rectangle drawn backwards.
        int32_t left = std::min(rect.left(), rect.right());
        int32_t right = std::max(rect.left(), rect.right());
        int32_t top = std::min(rect.top(), rect.bottom());
        int32_t bottom = std::max(rect.top(), rect.bottom());
        // In a picture 100 wide, columns -5 to 10 become 0 to 10, which makes w 11.
        left = std::clamp(left, 0, width - 1);
        right = std::clamp(right, 0, width - 1);
        top = std::clamp(top, 0, height - 1);
        bottom = std::clamp(bottom, 0, height - 1);
        const int32_t w = right - left + 1, h = bottom - top + 1;
        // A rectangle wholly outside collapses onto the edge: columns 150 to 200 of 100 both
        // become 99, w is 1 and nothing is converted. A rectangle truly 1 pixel wide or high is
        // skipped as well.
        if (w <= 1 || h <= 1)
            return;
        // One detach here, so that the workers only compute addresses.
        uint8_t* bits = firstRow();
        ConvertRows(
            *transform, w, h, true, singleThread,
            [bits, stride, top, left](int32_t y) {
                // With stride 300, top 2 and left 4, row 1 starts at 3 * 300 + 4 * 3 = 912 bytes.
                return bits + (top + y) * stride + qsizetype(left) * 3;
            },
            nullptr);
    } catch (...) {
        // The rectangle keeps its uncorrected colours, as with colour management off.
    }
}

// The transform stays the caller's and must live until this returns, since the workers use it
// directly.
void ApplyCMSTransform(TIEBitmap& bitmap, const TCMSTransform* transform, bool singleThread) {
    try {
        if (transform == nullptr || !Converts(bitmap))
            return;
        ConvertRows(
            *transform, bitmap.Width(), bitmap.Height(), bitmap.RowsStay(), singleThread,
            [&bitmap](int32_t y) { return bitmap.Scanline(y); }, nullptr);
    } catch (...) {
        // The picture keeps its uncorrected colours, as with colour management off.
    }
}

} // namespace orbipix
