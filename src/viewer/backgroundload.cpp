#include "viewer/backgroundload.h"

#include <cstring>

#include <sys/stat.h>

#include "common/widefiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/resamplebitmap.h"

namespace orbipix {

std::function<void()> TBackgroundDecode::WorkerTestHook;

namespace {
std::atomic<int32_t> liveJobs{0};
} // namespace

int32_t TBackgroundDecode::LiveJobs() {
    return liveJobs.load();
}

TFileIdentity IdentifyFile(const QString& path) {
    TFileIdentity id;
    id.Path = path;
    struct stat st {};
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return id;
    id.Size = int64_t(st.st_size);
    // To the nanosecond: a file rewritten within the same second must not match.
    id.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool MatchColourManagement(TDecodeResult& result) {
    if (!result.Bitmap || !result.Params)
        return false;
    TIOParamsVals& params = *result.Params;
    const bool managed = ColorManagementActive();
    if (params.InputICC && params.InputICC->Applied)
        return managed;
    if (managed && !result.ColourManaged) {
        params.HasColorProfile = params.InputICC && params.InputICC->IsValid();
        if (ApplyEmbeddedColorProfile(*result.Bitmap, params)) {
            // The worker's copy for the resample cache holds the old pixels.
            result.CacheCopy.reset();
            // The pixels are sRGB now: a save must not label them with the old profile.
            TIEMarkerList& markers = params.JPEG_MarkerList;
            for (int i = markers.Count() - 1; i >= 0; --i)
                if (markers.GetMarkerType(i) == kJpegAPP2 && markers.GetMarkerLength(i) >= 12 &&
                    std::memcmp(markers.GetMarkerData(i), "ICC_PROFILE", 12) == 0)
                    markers.DeleteMarker(i);
        }
    }
    return true;
}

TBackgroundDecode::TBackgroundDecode() = default;

TBackgroundDecode::~TBackgroundDecode() {
    Clear();
}

void TBackgroundDecode::Start(const TDecodeRequest& request) {
    Clear();
    path_ = request.Path;
    abort_ = false;
    running_ = true;
    // Counted from here, so that a job whose thread has not begun yet counts as running.
    ++liveJobs;
    try {
        worker_ = std::thread([this, request] { Run(request); });
    } catch (...) {
        // No thread to be had: no pre-load; the image is decoded when it is shown.
        --liveJobs;
        running_ = false;
        path_.clear();
    }
}

bool TBackgroundDecode::Busy() const {
    return running_.load();
}

void TBackgroundDecode::Abort() {
    std::lock_guard guard(lock_);
    abort_ = true;
    if (io_)
        io_->SetAbortFlag(true);
}

void TBackgroundDecode::Wait(bool abort) {
    if (abort)
        Abort();
    if (worker_.joinable())
        worker_.join();
}

std::unique_ptr<TDecodeResult> TBackgroundDecode::Take() {
    Wait(false);
    path_.clear();
    std::lock_guard guard(lock_);
    if (abort_)
        result_.reset();
    return std::move(result_);
}

void TBackgroundDecode::Clear() {
    Wait(true);
    path_.clear();
    std::lock_guard guard(lock_);
    result_.reset();
}

void TBackgroundDecode::Run(TDecodeRequest request) {
    struct TDone {
        std::atomic<bool>& running;
        ~TDone() {
            --liveJobs;
            running = false;
        }
    } done{running_};
    try {
        if (WorkerTestHook)
            WorkerTestHook();
        auto result = std::make_unique<TDecodeResult>();
        result->Worker = std::this_thread::get_id();
        result->Identity = IdentifyFile(request.Path);
        if (!result->Identity.Valid() || abort_)
            return;
        result->Bitmap = std::make_unique<TIEBitmap>();
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(result->Bitmap.get());
        struct TPublished {
            TBackgroundDecode& owner;
            std::unique_ptr<TImagoIO>& io;
            TPublished(TBackgroundDecode& o, std::unique_ptr<TImagoIO>& i) : owner(o), io(i) {
                std::lock_guard guard(owner.lock_);
                owner.io_ = io.get();
            }
            void Withdraw() {
                std::lock_guard guard(owner.lock_);
                owner.io_ = nullptr;
                io.reset();
            }
            ~TPublished() { Withdraw(); }
        } published(*this, io);
        const bool managedBefore = ColorManagementActive();
        TIOParamsVals& p = io->IOParams();
        p.JPEG_EnableAdjustOrientation = request.AutoOrientation;
        p.TIFF_EnableAdjustOrientation = request.AutoOrientation;
        p.JPEG_Scale = uint8_t(request.JpegScale);
        p.SetGetThumbnail(false);
        if (abort_)
            return;
        if (request.FileType == ioUnknown)
            io->LoadFromFile(request.Path);
        else
            io->LoadFromFileFormat(request.Path, request.FileType);
        result->ColourManaged = managedBefore && ColorManagementActive();
        TIEBitmap& bitmap = *result->Bitmap;
        if (abort_ || io->AbortFlag() || p.FileType == ioUnknown || bitmap.Width() <= 1 ||
            bitmap.Height() <= 1)
            return;
        result->Params = std::make_unique<TIOParamsVals>();
        result->Params->Assign(p);
        published.Withdraw();
        TIOParamsVals& params = *result->Params;
        // Upright here, so that showing it costs the user-interface thread nothing.
        const int32_t o = params.EXIF_Orientation;
        const bool orient = (params.FileType == ioJPEG && params.JPEG_EnableAdjustOrientation) ||
                            (params.FileType == ioTIFF && params.TIFF_EnableAdjustOrientation);
        if (orient && o >= 2 && o <= 8) {
            IEApplyExifOrientation(bitmap, o);
            params.SetExifOrientation(1);
        }
        if (params.FileType == ioJPEG && request.FitWidth > 0 && request.FitHeight > 0 &&
            bitmap.PixelFormat() == ie24RGB &&
            (bitmap.Width() > request.FitWidth || bitmap.Height() > request.FitHeight)) {
            int32_t w = bitmap.Width(), h = bitmap.Height();
            IEFitSizeKeepAspect(w, h, request.FitWidth, request.FitHeight);
            if (abort_)
                return;
            auto scaled = std::make_unique<TIEBitmap>(w, h, ie24RGB);
            ResampleBitmap(&bitmap, scaled.get(), request.Filter);
            result->Bitmap = std::move(scaled);
            result->Rescaled = true;
            // Marks the picture as reduced: showing it arms the full-resolution reload.
            params.JPEG_Scale = 3;
        }
        if (request.CacheCopy && !abort_) {
            result->CacheCopy = std::make_unique<TIEBitmap>();
            result->CacheCopy->Assign(result->Bitmap.get());
        }
        if (abort_)
            return;
        std::lock_guard guard(lock_);
        result_ = std::move(result);
    } catch (...) {
        // A failed pre-load leaves no result; the image is decoded again when it is shown.
    }
}

} // namespace orbipix
