#include "viewer/backgroundload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "common/widefiles.h"
#include "common/workerkeeper.h"
#include "imaging/cms/iecms.h"
#include "imaging/codecs/jpeg/jpegfilt.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/uprightturn.h"
#include "viewer/viewerzoom.h"

namespace orbipix {

std::function<void()> TBackgroundDecode::WorkerTestHook;
std::function<void()> TBackgroundFolderScan::WorkerTestHook;

namespace {

// Every job of the process, so that shutdown can wait for the ones nobody waits for.
std::mutex liveLock;
std::condition_variable liveEnded;
int32_t liveJobs = 0;

void JobBegins() {
    std::lock_guard guard(liveLock);
    ++liveJobs;
}

void JobEnds() {
    std::lock_guard guard(liveLock);
    --liveJobs;
    liveEnded.notify_all();
}

} // namespace

void BackgroundJobBegins() {
    JobBegins();
}

void BackgroundJobEnds() {
    JobEnds();
}

// The state one job shares with its worker. The worker keeps it alive, so that an owner that
// moves on need not wait for the end.
struct TBackgroundDecode::TJob {
    std::atomic<bool> abort{false};
    std::atomic<int32_t> progress{0};
    std::mutex lock; // guards everything below
    std::condition_variable ended;
    bool running = true;
    std::unique_ptr<TDecodeResult> result;
    TImagoIO* io = nullptr; // the running reader, so that an abort reaches it
};

namespace {

thread_local TBackgroundDecode::TJob* currentJob = nullptr;
thread_local QString currentJobPath;

void RunDecode(const std::shared_ptr<TBackgroundDecode::TJob>& job, const TDecodeRequest& request);

} // namespace

int32_t TBackgroundDecode::LiveJobs() {
    std::lock_guard guard(liveLock);
    return liveJobs;
}

bool TBackgroundDecode::WaitForAllJobs(int32_t ms) {
    std::unique_lock guard(liveLock);
    return liveEnded.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                              [] { return liveJobs == 0; });
}

QString TBackgroundDecode::CurrentJobPath() {
    return currentJobPath;
}

bool TBackgroundDecode::CurrentJobAborted() {
    return currentJob != nullptr && currentJob->abort.load();
}

TFileIdentity IdentifyFile(const QString& path) {
    TFileIdentity id;
    id.Path = path;
    // An archive member is what its archive file is.
    QString archivePath, member;
    const bool inArchive = SplitMemberPath(path, archivePath, member);
    struct stat st {};
    const QByteArray name = EncodeFileName(inArchive ? archivePath : path);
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
            // The worker's copy for the resample cache and its display picture hold the old
            // pixels.
            result.CacheCopy.reset();
            result.Display = {};
            result.Slide = QImage();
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
    job_ = std::make_shared<TJob>();
    // Counted from here, so that a job whose thread has not begun yet counts as running.
    JobBegins();
    const bool started = TWorkerKeeper::Start([job = job_, request] {
        RunDecode(job, request);
        {
            std::lock_guard guard(job->lock);
            job->running = false;
            job->io = nullptr;
        }
        job->ended.notify_all();
        JobEnds();
    });
    if (!started) {
        // No thread to be had: no result; the caller decodes another way or shows nothing.
        JobEnds();
        job_.reset();
        path_.clear();
    }
}

bool TBackgroundDecode::Busy() const {
    if (!job_)
        return false;
    std::lock_guard guard(job_->lock);
    return job_->running;
}

int32_t TBackgroundDecode::Progress() const {
    return job_ ? job_->progress.load() : 0;
}

void TBackgroundDecode::Abort() {
    if (!job_)
        return;
    std::lock_guard guard(job_->lock);
    job_->abort = true;
    if (job_->io)
        job_->io->SetAbortFlag(true);
}

void TBackgroundDecode::Wait(bool abort) {
    if (abort)
        Abort();
    if (!job_)
        return;
    std::unique_lock guard(job_->lock);
    job_->ended.wait(guard, [this] { return !job_->running; });
}

bool TBackgroundDecode::WaitFor(int32_t ms) {
    if (!job_)
        return true;
    std::unique_lock guard(job_->lock);
    return job_->ended.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                                [this] { return !job_->running; });
}

std::unique_ptr<TDecodeResult> TBackgroundDecode::Take() {
    Wait(false);
    path_.clear();
    const std::shared_ptr<TJob> job = std::move(job_);
    if (!job)
        return nullptr;
    std::lock_guard guard(job->lock);
    if (job->abort)
        return nullptr;
    return std::move(job->result);
}

void TBackgroundDecode::Clear() {
    // A running worker is left to end by itself; the process keeps its thread.
    Abort();
    job_.reset();
    path_.clear();
}

void TBackgroundDecode::TakeOver(TBackgroundDecode& other) {
    if (&other == this)
        return;
    Clear();
    path_ = std::move(other.path_);
    other.path_.clear();
    job_ = std::move(other.job_);
}

namespace {

// The bitmap has the stored picture's proportions, within a few per cent.
bool SameShape(const TIEBitmap& bitmap, int32_t storedWidth, int32_t storedHeight) {
    const int64_t w = bitmap.Width(), h = bitmap.Height();
    if (w < 1 || h < 1 || storedWidth < 1 || storedHeight < 1)
        return false;
    const int64_t across = w * storedHeight, down = h * int64_t(storedWidth);
    return std::abs(across - down) * 100 <= 3 * std::max(across, down);
}

void RunDecode(const std::shared_ptr<TBackgroundDecode::TJob>& job, const TDecodeRequest& request) {
    currentJob = job.get();
    currentJobPath = request.Path;
    struct TForget {
        ~TForget() {
            currentJob = nullptr;
            currentJobPath.clear();
        }
    } forget;
    const std::atomic<bool>& abort = job->abort;
    try {
        if (TBackgroundDecode::WorkerTestHook)
            TBackgroundDecode::WorkerTestHook();
        auto result = std::make_unique<TDecodeResult>();
        result->Worker = std::this_thread::get_id();
        result->Preview = request.Preview;
        result->Identity = IdentifyFile(request.Path);
        if (!result->Identity.Valid() || abort)
            return;
        result->Bitmap = std::make_unique<TIEBitmap>();
        std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(result->Bitmap.get());
        struct TPublished {
            TBackgroundDecode::TJob& job;
            std::unique_ptr<TImagoIO>& io;
            TPublished(TBackgroundDecode::TJob& j, std::unique_ptr<TImagoIO>& i) : job(j), io(i) {
                std::lock_guard guard(job.lock);
                job.io = io.get();
                if (job.abort)
                    io->SetAbortFlag(true);
            }
            void Withdraw() {
                std::lock_guard guard(job.lock);
                job.io = nullptr;
                io.reset();
            }
            ~TPublished() { Withdraw(); }
        } published(*job, io);
        io->OnProgress = [&progress = job->progress](void*, int32_t per) { progress = per; };
        const bool managedBefore = ColorManagementActive();
        TIOParamsVals& p = io->IOParams();
        KeepStoredOrientation(p);
        p.JPEG_Scale = uint8_t(request.JpegScale);
        p.SetGetThumbnail(false);
        // A picture too large to hold is shown from its reduced read rather than refused.
        p.ReduceHugeImages = true;
        if (abort)
            return;
        const bool member = IsMemberPath(request.Path);
        // Camera RAW members take the same two stages as files (rawload reads members too); a
        // member only named like one is read for what it holds.
        bool rawDone = false;
        if (request.Raw.Stage != TRawStage::None)
            rawDone = DecodeRawStage(request.Path, request.Raw, *result->Bitmap, p, abort) ||
                      !member || abort;
        if (rawDone) {
            // the stage decoded (or the file refused) above
        } else if (member) {
            LoadMemberPath(*io, request.Path, nullptr, [&](const QByteArray& bytes) {
                if (request.MemberScale)
                    p.JPEG_Scale = uint8_t(MemberJpegScale(bytes, *request.MemberScale));
            });
        } else if (request.FileType == ioUnknown && request.DetectFormat) {
            const int32_t code = FindFileFormat(request.Path);
            if (code == ioJPEG && request.MemberScale) {
                std::unique_ptr<TImagoIO> probe = TImagoIO::CreateForBitmap(nullptr);
                probe->IOParams().SkipMetadata = true;
                probe->ParamsFromFileFormat(request.Path, ioJPEG);
                TReducedScaleInput in = *request.MemberScale;
                in.FullWidth = probe->IOParams().JPEG_OriginalWidth;
                in.FullHeight = probe->IOParams().JPEG_OriginalHeight;
                p.JPEG_Scale = uint8_t(ChooseReducedJpegScale(in));
            }
            if (code == ioUnknown)
                io->LoadFromFile(request.Path);
            else
                io->LoadFromFileFormat(request.Path, code);
        } else if (request.FileType == ioUnknown) {
            io->LoadFromFile(request.Path);
        } else {
            if (request.Page >= 0 && request.FileType == ioTIFF)
                p.TIFF_ImageIndex = request.Page;
            const bool thumbnail =
                request.Preview && request.ExifThumbnail && request.FileType == ioJPEG;
            if (thumbnail)
                p.JPEG_GetExifThumbnail = true;
            io->LoadFromFileFormat(request.Path, request.FileType);
            // A thumbnail of another shape (bars, a crop) is not the picture: the scaled decode.
            if (thumbnail && !abort && !io->AbortFlag() &&
                !SameShape(*result->Bitmap, p.JPEG_OriginalWidth, p.JPEG_OriginalHeight)) {
                p.SetGetThumbnail(false);
                io->LoadFromFileFormat(request.Path, request.FileType);
            }
        }
        // Stepping back onto a multi-page file opens it at its last page.
        if (request.LastPage && !member && !abort && !io->AbortFlag() && p.FileType == ioTIFF &&
            p.TIFF_ImageCount >= 2) {
            p.TIFF_ImageIndex = p.TIFF_ImageCount - 1;
            io->LoadFromFileFormat(request.Path, ioTIFF);
        }
        result->ColourManaged = managedBefore && ColorManagementActive();
        TIEBitmap& bitmap = *result->Bitmap;
        // A camera file that the readers gave nothing for may still carry its EXIF thumbnail.
        if (!abort && (io->AbortFlag() || !HoldsDecodedPicture(&bitmap, p)) &&
            IsCameraRawExtension(ExtractFileExt(request.Path)) &&
            DecodeCameraFileThumbnail(request.Path, bitmap, p))
            io->SetAbortFlag(false);
        if (abort || io->AbortFlag() || !HoldsDecodedPicture(&bitmap, p))
            return;
        result->Params = std::make_unique<TIOParamsVals>();
        result->Params->Assign(p);
        // Assign leaves every format at the index it copies last: the page read keeps its own.
        result->Params->TIFF_ImageIndex = p.TIFF_ImageIndex;
        result->Params->FileName = request.Path;
        published.Withdraw();
        TIOParamsVals& params = *result->Params;
        // Upright here, so that showing it costs the user-interface thread nothing.
        if (request.AutoOrientation)
            TurnUpright(bitmap, params);
        if ((params.FileType == ioJPEG || params.FileType == ioRAW) && request.FitWidth > 0 &&
            request.FitHeight > 0 && bitmap.PixelFormat() == ie24RGB &&
            (bitmap.Width() > request.FitWidth || bitmap.Height() > request.FitHeight ||
             request.Preview)) {
            int32_t w = bitmap.Width(), h = bitmap.Height();
            // A preview is smaller than the fitted picture it stands for: enlarged to its size,
            // so that it is shown as that picture is.
            IEFitSizeKeepAspect(w, h, request.FitWidth, request.FitHeight);
            if (abort)
                return;
            auto scaled = std::make_unique<TIEBitmap>(w, h, ie24RGB);
            ResampleBitmap(&bitmap, scaled.get(), request.Preview ? rfFastLinear : request.Filter);
            result->Bitmap = std::move(scaled);
            result->Rescaled = true;
            // Marks the picture as reduced: showing it arms the full-resolution reload.
            params.JPEG_Scale = 3;
        }
        if (request.Display && !abort) {
            const TDisplayRequest& d = *request.Display;
            const TIEBitmap& shown = *result->Bitmap;
            const double zoom = d.Fit ? BestFitZoomFor(shown.Width(), shown.Height(), d.AreaWidth,
                                                       d.AreaHeight, d.FitMode)
                                      : d.Zoom;
            if (const std::optional<TIEDisplayKey> key =
                    TImagoView::KeyAtOrigin(shown.Width(), shown.Height(), zoom, d.ViewWidth,
                                            d.ViewHeight, d.Center, d.Filter)) {
                result->Display.Bitmap = TImagoView::MakePreparedDisplay(*result->Bitmap, *key);
                result->Display.Key = *key;
            }
        }
        if (request.Slide && !abort) {
            try {
                result->Slide = request.Slide(*result->Bitmap, params);
                result->SlideTag = request.SlideTag;
            } catch (...) {
                // No memory for it: the show makes the slide from the shown picture instead.
                result->Slide = QImage();
            }
        }
        if (request.CacheCopy && !abort) {
            result->CacheCopy = std::make_unique<TIEBitmap>();
            result->CacheCopy->Assign(result->Bitmap.get());
        }
        std::lock_guard guard(job->lock);
        if (!job->abort)
            job->result = std::move(result);
    } catch (...) {
        // A failed decode leaves no result: shown as unknown, or decoded again when shown.
    }
}

} // namespace

bool HoldsDecodedPicture(const TIEBitmap* bitmap, const TIOParamsVals& params) {
    if (bitmap == nullptr || params.FileType == ioUnknown || bitmap->Width() < 1 ||
        bitmap->Height() < 1)
        return false;
    return bitmap->Width() > 1 || bitmap->Height() > 1 || (params.Width == 1 && params.Height == 1);
}

// ---- folder scans ----

struct TBackgroundFolderScan::TJob {
    std::atomic<bool> abort{false};
    std::mutex lock;               // guards everything below
    std::condition_variable ended; // also when the names are in
    bool running = true;
    bool named = false;
    std::vector<TMyFileInfo> names;
    TFolderScan result;
};

std::function<void()> TBackgroundFolderScan::NamesTestHook;

TBackgroundFolderScan::TBackgroundFolderScan() = default;

TBackgroundFolderScan::~TBackgroundFolderScan() {
    Clear();
}

void TBackgroundFolderScan::Start(const QString& folder, bool showHidden) {
    Clear();
    folder_ = folder;
    job_ = std::make_shared<TJob>();
    JobBegins();
    const bool started = TWorkerKeeper::Start([job = job_, folder, showHidden] {
        TFolderScan scan;
        try {
            if (WorkerTestHook)
                WorkerTestHook();
            scan = ScanFolderImages(folder, showHidden, SupportedExtensions(), &job->abort,
                                    [&job](const std::vector<TMyFileInfo>& names) {
                                        {
                                            std::lock_guard guard(job->lock);
                                            job->names = names;
                                            job->named = true;
                                        }
                                        job->ended.notify_all();
                                        if (NamesTestHook)
                                            NamesTestHook();
                                    });
        } catch (...) {
            scan.ReadError = ENOMEM;
        }
        {
            std::lock_guard guard(job->lock);
            job->result = std::move(scan);
            job->running = false;
        }
        job->ended.notify_all();
        JobEnds();
    });
    if (!started) {
        // No thread to be had: scanned here.
        JobEnds();
        std::lock_guard guard(job_->lock);
        job_->result = ScanFolderImages(folder, showHidden);
        job_->running = false;
    }
}

bool TBackgroundFolderScan::Busy() const {
    if (!job_)
        return false;
    std::lock_guard guard(job_->lock);
    return job_->running;
}

bool TBackgroundFolderScan::WaitFor(int32_t ms) {
    if (!job_)
        return true;
    std::unique_lock guard(job_->lock);
    return job_->ended.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                                [this] { return !job_->running; });
}

bool TBackgroundFolderScan::WaitForNames(int32_t ms) {
    if (!job_)
        return true;
    std::unique_lock guard(job_->lock);
    return job_->ended.wait_for(guard, std::chrono::milliseconds(std::max(ms, 0)),
                                [this] { return job_->named || !job_->running; });
}

std::vector<TMyFileInfo> TBackgroundFolderScan::Names() const {
    if (!job_)
        return {};
    std::lock_guard guard(job_->lock);
    return job_->names;
}

TFolderScan TBackgroundFolderScan::Take() {
    if (job_) {
        std::unique_lock guard(job_->lock);
        job_->ended.wait(guard, [this] { return !job_->running; });
    }
    const std::shared_ptr<TJob> job = std::move(job_);
    folder_.clear();
    if (!job)
        return {};
    std::lock_guard guard(job->lock);
    return std::move(job->result);
}

void TBackgroundFolderScan::Clear() {
    // A running scan is left to end by itself; the process keeps its thread.
    if (job_)
        job_->abort = true;
    job_.reset();
    folder_.clear();
}

} // namespace orbipix
