// The viewer's fast paths: the next-image pre-load, the reduced first decode of a large JPEG with
// its full-resolution reload, and the resample cache of pictures already scaled to the view.
#include <algorithm>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/core/imagoio_registry.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"
#include "viewer/archive/memberpath.h"
#include "viewer/backgroundload.h"
#include "viewer/imageviewer.h"
#include "viewer/reducedload.h"
#include "viewer/resamplecache.h"
#include "viewer/viewercaches.h"
#include "viewer/viewerhost.h"

namespace orbipix {

namespace {

bool IsJpegExtension(const QString& upper) {
    const auto row = FindFileFormatByExt(upper);
    return row && row->FileType == ioJPEG;
}

// Files that are never pre-loaded: layered PSD.
bool IsNeverPreloaded(const QString& upper) {
    const auto row = FindFileFormatByExt(upper);
    return row && row->FileType == ioPSD;
}

QString UpperExtension(const QString& path) {
    const QString name = ExtractNameW(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

// The stored size turned like the bitmap (both landscape or both portrait).
void OrientLike(int32_t& w, int32_t& h, int32_t bitmapWidth, int32_t bitmapHeight) {
    if ((bitmapWidth > bitmapHeight && w < h) || (bitmapHeight > bitmapWidth && h < w))
        std::swap(w, h);
}

// The stored size of a JPEG from its header alone; 0 x 0 when it cannot be read.
QSize JpegStoredSize(const QString& path) {
    auto probe = TImagoIO::CreateForBitmap(nullptr);
    probe->IOParams().SkipMetadata = true;
    probe->ParamsFromFileFormat(path, ioJPEG);
    return {probe->IOParams().JPEG_OriginalWidth, probe->IOParams().JPEG_OriginalHeight};
}

int32_t ScaleDenominator(int32_t jpegScale) {
    switch (jpegScale) {
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 1;
    }
}

// The decode of the command-line JPEG started before the main window exists.
struct THeadStart {
    TBackgroundDecode Decode;
    int32_t Scale = 1;
    QSize Stored; // the file's stored size, as probed when the decode started
};

// Never destroyed: taken or dropped by the viewer frame; one still running when the program ends
// ends with it.
std::unique_ptr<THeadStart>& HeadStart() {
    static auto* headStart = new std::unique_ptr<THeadStart>;
    return *headStart;
}

bool BestFitOn(const TProgramSettings* s) {
    const int32_t mode = s ? s->BestFitWhenOpen() : 1;
    return mode == 1 || mode == 2;
}

bool SmoothOn(const TProgramSettings* s) {
    return s ? s->SmoothView2() : true;
}

} // namespace

void TFImageViewer::CreateCaches() {
    caches_ = std::make_unique<TViewerCaches>();
    TViewerCaches& c = *caches_;
    c.CacheTimer.setSingleShot(true);
    c.CacheTimer.setInterval(100);
    connect(&c.CacheTimer, &QTimer::timeout, this, [this] { CacheTimerTimer(); });
    c.JPEGLoadTimer.setSingleShot(true);
    connect(&c.JPEGLoadTimer, &QTimer::timeout, this, [this] { JPEGLoadTimerTimer(true); });
    c.UpdateImageTimer.setInterval(50);
    connect(&c.UpdateImageTimer, &QTimer::timeout, this, [this] { UpdateImageTimerTimer(true); });
    c.PollTimer.setInterval(10);
    connect(&c.PollTimer, &QTimer::timeout, this, [this] { PollBackgroundWork(); });
}

void TFImageViewer::NoteUiDecode() {
    ++caches_->Stats.UiDecodes;
}

const TFImageViewer::TLoadStats& TFImageViewer::LoadStats() const {
    return caches_->Stats;
}

int32_t TFImageViewer::ReducedOrigWidth() const {
    return caches_->FReducedOrigWidth;
}

int32_t TFImageViewer::ReducedOrigHeight() const {
    return caches_->FReducedOrigHeight;
}

QString TFImageViewer::CachedFile() const {
    return caches_->FCachedFile;
}

bool TFImageViewer::IsPreloadQueued() const {
    return caches_->CacheTimer.isActive() && !caches_->FNextRequestFile.isEmpty();
}

bool TFImageViewer::IsReloadPending() const {
    return caches_->JPEGLoadTimer.isActive() || caches_->UpdateImageTimer.isActive();
}

const TResampleCache& TFImageViewer::ResampleCache() const {
    return caches_->Resample;
}

int32_t TFImageViewer::ViewAreaWidth() const {
    return std::max(0, imago_->isVisible() ? imago_->GetViewWidth() : width());
}

int32_t TFImageViewer::ViewAreaHeight() const {
    return std::max(0, imago_->isVisible() ? imago_->GetViewHeight() : height());
}

QSize TFImageViewer::MonitorSize() const {
    const QScreen* screen = form_.HostWindow()->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

// ---- the next-image pre-load ----

void TFImageViewer::ClearNextImageCache() {
    TViewerCaches& c = *caches_;
    c.CacheTimer.stop();
    c.FNextRequestFile.clear();
    c.FCachedFile.clear();
    c.ImagoCacheNext.Clear();
}

void TFImageViewer::QueuePreload(const QString& nextFileName, bool quick, bool preview) {
    TViewerCaches& c = *caches_;
    if (form_.IsSlideShowRunning || nextFileName.isEmpty() || nextFileName == FCurrentFile)
        return;
    // Pictures of 150 million pixels or more are not pre-loaded beside the one shown.
    const TIEBitmap* bmp = imago_->IEBitmap();
    const int64_t w = std::max<int64_t>(bmp ? bmp->Width() : 0, FImageWidth);
    const int64_t h = std::max<int64_t>(bmp ? bmp->Height() : 0, FImageHeight);
    if (w * h < 150000000) {
        c.FNextRequestFile = nextFileName;
        c.QueuedPreview = preview;
        c.FCacheOrigWidth = c.FCacheOrigHeight = 0;
        // The pause lets the picture paint first; a user stepping quickly would press again
        // before a decode begun after it could end.
        c.CacheTimer.start(quick ? 0 : 100);
    } else {
        c.FNextRequestFile.clear();
        c.FCachedFile.clear();
        c.ImagoCacheNext.Abort();
        c.CacheTimer.stop();
    }
}

void TFImageViewer::PreloadForSlideShow(const QString& fileName) {
    TViewerCaches& c = *caches_;
    if (!form_.IsSlideShowRunning || fileName.isEmpty() || fileName == FCurrentFile)
        return;
    // As beside the viewer's own picture: none beside one of 150 million pixels or more.
    const TIEBitmap* bmp = imago_->IEBitmap();
    const int64_t w = std::max<int64_t>(bmp ? bmp->Width() : 0, FImageWidth);
    const int64_t h = std::max<int64_t>(bmp ? bmp->Height() : 0, FImageHeight);
    if (w * h >= 150000000)
        return;
    c.FNextRequestFile = fileName;
    c.QueuedPreview = false;
    c.FCacheOrigWidth = c.FCacheOrigHeight = 0;
    c.SlideShowPreload = true;
    c.CacheTimer.start(0);
}

void TFImageViewer::SetSlideMaker(std::function<QImage(TIEBitmap&, const TIOParamsVals&)> make,
                                  int32_t tag) {
    TViewerCaches& c = *caches_;
    c.SlideMaker = std::move(make);
    c.SlideMakerTag = tag;
}

bool TFImageViewer::ReloadForSlideShow() {
    const TViewerCaches& c = *caches_;
    const TMyFileInfo* shown = FFileList.Get(FCurrentIndex);
    if (!form_.IsSlideShowRunning || !c.SlideMaker || !shown || shown->Path != FCurrentFile ||
        IsLoadPending() || IsPageLoadPending() || IsMultiPageImage() || HasUnsavedChanges() ||
        loadProblem_ != TLoadProblem::None || imago_->IsEmpty())
        return false;
    // A picture the user zoomed keeps its zoom for after the show: the show copies it instead.
    if (std::abs(imago_->Zoom() - BestFitZoom()) > 1)
        return false;
    ReloadCurrentImage();
    return true;
}

QImage TFImageViewer::SlideOfShownPicture(int32_t tag) const {
    const TViewerCaches& c = *caches_;
    if (c.ShownSlide.isNull() || c.ShownSlideTag != tag || c.ShownSlideFile != FCurrentFile)
        return {};
    return c.ShownSlide;
}

void TFImageViewer::CacheTimerTimer() {
    TViewerCaches& c = *caches_;
    if (!form_.IsReady)
        return;
    // A stale job is told to stop and left to end on its own: a library decoder may not stop.
    if (c.ImagoCacheNext.Busy() && c.ImagoCacheNext.Path() != c.FNextRequestFile) {
        c.FCachedFile.clear();
        c.ImagoCacheNext.Clear();
    }
    if (form_.IsSlideShowRunning && !std::exchange(c.SlideShowPreload, false))
        return;
    c.CacheTimer.stop();
    // The slide show does not take from the resample cache: a picture held there is decoded.
    if (c.CacheTimerBusy || c.FNextRequestFile.isEmpty() ||
        (!form_.IsSlideShowRunning &&
         c.Resample.IsIn(c.FNextRequestFile, imago_->GetViewWidth(), imago_->GetViewHeight())))
        return;
    c.CacheTimerBusy = true;
    TProgramSettings* s = Settings();
    try {
        const QString next = c.FNextRequestFile;
        const QString upper = UpperExtension(next);
        if (IsNeverPreloaded(upper)) {
            c.FNextRequestFile.clear();
            c.CacheTimerBusy = false;
            return;
        }
        // A preview made while the user stepped rapidly gives way to the picture itself once
        // the steps have stopped.
        const bool improve = next == c.FCachedFile && c.FCachedPreview && !c.QueuedPreview;
        if ((next != c.FCachedFile || improve) && (IsExistingFile(next) || IsMemberPath(next))) {
            c.FCachedFile.clear();
            c.FCachedPreview = false;
            c.ImagoCacheNext.Clear();
            c.FCacheOrigWidth = c.FCacheOrigHeight = 0;
            int32_t code = ioUnknown;
            try {
                // A member is read from its archive and found by its content; its extension
                // only says that it is a picture.
                const auto row = IsMemberPath(next) ? FindFileFormatByExt(upper) : std::nullopt;
                code =
                    IsMemberPath(next) ? (row ? row->FileType : ioUnknown) : FindFileFormat(next);
            } catch (...) {
                // An unreadable candidate is treated as unknown and is not pre-loaded; showing it
                // tells.
                code = ioUnknown;
            }
            const int32_t vw = imago_->GetViewWidth(), vh = imago_->GetViewHeight();
            const QSize monitor = MonitorSize();
            TDecodeRequest request;
            request.Path = next;
            request.FileType = code;
            request.AutoOrientation = s ? s->AutoOrientation() : true;
            const bool smooth = SmoothOn(s), bestFit = BestFitOn(s);
            if (code == ioJPEG) {
                const QSize stored = JpegStoredSize(next);
                c.FCacheOrigWidth = stored.width();
                c.FCacheOrigHeight = stored.height();
                TReducedScaleInput in;
                in.FullWidth = c.FCacheOrigWidth;
                in.FullHeight = c.FCacheOrigHeight;
                // The slide show's pre-load is reduced for the screen, as its own loads are.
                const bool wide = form_.IsFullScreen || form_.IsSlideShowRunning;
                in.TargetWidth = wide ? std::max(monitor.width(), vw) : vw;
                in.TargetHeight = wide ? std::max(monitor.height(), vh) : vh;
                in.ViewWidth = vw;
                in.ViewHeight = vh;
                in.MonitorWidth = monitor.width();
                in.MonitorHeight = monitor.height();
                in.FullScreen = wide;
                in.Allowed = !FCropBoardOpen && bestFit && smooth;
                if (IsMemberPath(next))
                    request.MemberScale = in;
                else
                    request.JpegScale = ChooseReducedJpegScale(in);
                // Stepping rapidly, the next press comes before a full decode could end.
                if (c.QueuedPreview && !IsMemberPath(next) && !form_.IsSlideShowRunning)
                    MakePreviewRequest(request, stored);
                // Scaled to the view on the worker too, so that showing it is a move.
                if (!request.Preview && smooth && !form_.IsSlideShowRunning && !FCropBoardOpen &&
                    bestFit && IsJpegExtension(upper)) {
                    request.FitWidth = vw;
                    request.FitHeight = vh;
                    request.Filter = imago_->ZoomFilter() != rfNone ? imago_->ZoomFilter()
                                                                    : form_.ViewerResampleFilter();
                    request.CacheCopy = c.Resample.SlotCount() > 0;
                }
            }
            if (code == ioRAW) {
                request.Raw = RawRequestFor(TRawStage::First);
                if (smooth && !form_.IsSlideShowRunning && !FCropBoardOpen && bestFit) {
                    request.FitWidth = vw;
                    request.FitHeight = vh;
                    request.Filter = imago_->ZoomFilter() != rfNone ? imago_->ZoomFilter()
                                                                    : form_.ViewerResampleFilter();
                }
            }
            // A picture larger than the view comes drawn for it too, so that the step onto it
            // resamples nothing on the window's thread (the view checks the guess).
            request.Display = DisplayRequestFor(!s || s->BestFitWhenOpen() != 3);
            if (form_.IsSlideShowRunning) {
                request.Slide = c.SlideMaker;
                request.SlideTag = c.SlideMakerTag;
            }
            if (code != ioUnknown) {
                c.ImagoCacheNext.Start(request);
                c.FCacheViewWidth = vw;
                c.FCacheViewHeight = vh;
                c.FCachedFile = next;
                c.FCachedPreview = request.Preview;
                ++c.Stats.PreloadsStarted;
                emit NextImageQueued(next);
            }
        }
        c.FNextRequestFile.clear();
    } catch (...) {
        // Nothing is queued: the picture is decoded when it is shown, and that load reports
        // failures.
        c.FCachedFile.clear();
        c.FNextRequestFile.clear();
    }
    c.CacheTimerBusy = false;
}

// ---- taking a picture from the caches ----

bool TFImageViewer::ShowsFromCache(const QString& fileName) const {
    const TViewerCaches& c = *caches_;
    TProgramSettings* s = Settings();
    if (form_.IsSlideShowRunning || fileName.isEmpty())
        return false;
    if (!FCropBoardOpen && BestFitOn(s) && SmoothOn(s) &&
        c.Resample.Lookup(fileName, ViewAreaWidth(), ViewAreaHeight(),
                          form_.ViewerResampleFilter()))
        return true;
    return c.FCachedFile == fileName && c.ImagoCacheNext.Started() && !c.ImagoCacheNext.Busy() &&
           c.FCacheViewWidth >= imago_->GetViewWidth() &&
           c.FCacheViewHeight >= imago_->GetViewHeight();
}

TFImageViewer::TCacheTake TFImageViewer::TakeFromCaches(const QString& fileName,
                                                        const QString& nextFileName,
                                                        TPreparedPicture* display) {
    TViewerCaches& c = *caches_;
    TProgramSettings* s = Settings();
    TImagoView& view = *imago_;
    TImagoIO& io = *view.GetIO();
    TIOParamsVals& p = io.IOParams();
    const bool bestFit = BestFitOn(s), smooth = SmoothOn(s);

    // The resample cache: a picture already scaled to a view of this size. The slide show takes
    // only its own pre-load: it scales each slide to the screen itself.
    if (!form_.IsSlideShowRunning && !FCropBoardOpen && bestFit && smooth) {
        if (const TResampleCaches* slot = c.Resample.Lookup(
                fileName, ViewAreaWidth(), ViewAreaHeight(), form_.ViewerResampleFilter());
            slot && !WantsLastPage(*slot->Params, fileName)) {
            view.CancelDelayedZoom(true);
            HideBarsForNewPicture();
            view.IEBitmap()->Assign(slot->Bitmap.get());
            p.Assign(*slot->Params);
            // A camera RAW file's stand-in is replaced even when it has the final size.
            const bool rawStandIn = p.FileType == ioRAW && p.JPEG_Scale != 1;
            p.JPEG_Scale = 3;
            view.UpdateNoPaint();
            if (!nextFileName.isEmpty()) {
                c.FCachedFile.clear();
                c.ImagoCacheNext.Abort();
            }
            ++c.Stats.ResampleCacheHits;
            const TIEBitmap& shown = *view.IEBitmap();
            c.FReducedOrigWidth = p.JPEG_OriginalWidth;
            c.FReducedOrigHeight = p.JPEG_OriginalHeight;
            OrientLike(c.FReducedOrigWidth, c.FReducedOrigHeight, shown.Width(), shown.Height());
            // A picture stored at its full size (it fitted the view) needs no reload.
            if (c.FReducedOrigWidth == shown.Width() && c.FReducedOrigHeight == shown.Height() &&
                !rawStandIn)
                c.FReducedOrigWidth = c.FReducedOrigHeight = 0;
            else
                c.JPEGLoadTimer.start(1000);
            return TCacheTake::Shown;
        }
    }

    // The next-image cache.
    if (c.FCachedFile.isEmpty())
        return TCacheTake::None;
    if (c.FCachedFile != fileName) {
        // Another file's pre-load is stale now: it stops, and ends on its own thread.
        c.FCachedFile.clear();
        c.ImagoCacheNext.Abort();
        return TCacheTake::None;
    }
    c.FCachedFile.clear();
    c.CacheTimer.stop();
    if (c.FCacheViewWidth < view.GetViewWidth() || c.FCacheViewHeight < view.GetViewHeight()) {
        // Made for a smaller view: decoded afresh.
        c.ImagoCacheNext.Clear();
        return TCacheTake::None;
    }
    // Still decoding: the load waits for it like for its own decode.
    if (c.ImagoCacheNext.Busy())
        return TCacheTake::Running;
    std::unique_ptr<TDecodeResult> preloaded = c.ImagoCacheNext.Take();
    // Its first page, where the step asks for the last: decoded afresh at that page.
    if (preloaded && preloaded->Params && WantsLastPage(*preloaded->Params, fileName))
        return TCacheTake::None;
    return PutDecodeInView(std::move(preloaded), fileName, true, display) ? TCacheTake::Shown
                                                                          : TCacheTake::None;
}

bool TFImageViewer::PutDecodeInView(std::unique_ptr<TDecodeResult> result, const QString& fileName,
                                    bool fromPreload, TPreparedPicture* display) {
    TViewerCaches& c = *caches_;
    TImagoView& view = *imago_;
    TIOParamsVals& p = view.GetIO()->IOParams();
    // The file must still be what was decoded.
    if (!result || !result->Bitmap || !result->Params ||
        result->Identity != IdentifyFile(fileName) || !MatchColourManagement(*result))
        return false;
    view.CancelDelayedZoom(true);
    HideBarsForNewPicture();
    result->Bitmap->MoveDataTo(*view.IEBitmap());
    // Matched above: of the pixels now in the view.
    if (display)
        *display = std::move(result->Display);
    c.ShownSlide = std::move(result->Slide);
    c.ShownSlideTag = result->SlideTag;
    c.ShownSlideFile = fileName;
    p.Assign(*result->Params);
    // Assign leaves every format at the index it copies last: the page read keeps its own.
    if (p.FileType == ioTIFF)
        p.TIFF_ImageIndex = result->Params->TIFF_ImageIndex;
    view.SetDpiX(p.DpiX);
    view.SetDpiY(p.DpiY);
    view.UpdateNoPaint();
    if (fromPreload) {
        c.FTakenCacheCopy = std::move(result->CacheCopy);
        c.FTakenCacheCopyFile = c.FTakenCacheCopy ? fileName : QString();
        ++c.Stats.NextCacheHits;
    }
    // A reduced decode: the full resolution follows (turned like the bitmap by
    // OrientReducedSize once the orientation is applied).
    if ((p.FileType == ioJPEG || p.FileType == ioRAW) && p.JPEG_Scale != 1) {
        c.FReducedOrigWidth = p.JPEG_OriginalWidth;
        c.FReducedOrigHeight = p.JPEG_OriginalHeight;
        OrientLike(c.FReducedOrigWidth, c.FReducedOrigHeight, view.IEBitmap()->Width(),
                   view.IEBitmap()->Height());
        // A preview is replaced as soon as the steps stop.
        c.PreviewShown = result->Preview;
        c.Stats.Previews += c.PreviewShown ? 1 : 0;
        c.JPEGLoadTimer.start(c.PreviewShown ? PreviewSettleMs : 1000);
    }
    return true;
}

void TFImageViewer::HideBarsForNewPicture() {
    // The new picture would show the bars its size needs at the old zoom, for the moment before
    // it is fitted: two layouts of the view for nothing.
    if (imago_->ScrollBars() != ssNone)
        imago_->SetScrollBars(ssNone);
}

std::optional<TDisplayRequest> TFImageViewer::DisplayRequestFor(bool fit) {
    TImagoView& view = *imago_;
    TProgramSettings* s = Settings();
    // The slide show shows its own pictures; a view kept scrolled shows another part.
    if (form_.IsSlideShowRunning ||
        ((s && !s->ResetImagePosition()) && (view.ViewX() != 0 || view.ViewY() != 0)))
        return std::nullopt;
    TDisplayRequest d;
    d.FitMode = s ? s->BestFitWhenOpen() : 1;
    d.Fit = fit && d.FitMode != 0 && d.FitMode != 5;
    d.Zoom = view.Zoom();
    const QSize area = ViewArea();
    d.AreaWidth = area.width();
    d.AreaHeight = area.height();
    d.ViewWidth = view.GetViewWidth();
    d.ViewHeight = view.GetViewHeight();
    d.Center = view.Center();
    d.Filter = view.DisplayFilter();
    // Just after a resize the view draws unfiltered for a moment: the picture to come is shown
    // with the filter that comes back.
    if (d.Filter == rfNone && smoothAfterResize_ && smoothAfterResize_->isActive())
        d.Filter = form_.ViewerResampleFilter();
    if (d.Filter == rfNone)
        return std::nullopt;
    return d;
}

void TFImageViewer::OfferDisplay(TPreparedPicture& display) {
    if (!display.Bitmap)
        return;
    try {
        imago_->OfferPreparedDisplay(std::move(display.Bitmap), display.Key);
    } catch (...) {
    }
    display = {};
}

bool TFImageViewer::MakePreviewRequest(TDecodeRequest& request, const QSize& stored) const {
    TReducedScaleInput in = ShownScaleInput();
    in.FullWidth = stored.width();
    in.FullHeight = stored.height();
    if (!in.Allowed || ChooseReducedJpegScale(in) == 1)
        return false;
    const int32_t viewLong = std::max(in.ViewWidth, in.ViewHeight);
    const int32_t viewShort = std::min(in.ViewWidth, in.ViewHeight);
    // The coarsest scale that still gives a third of the view: the codec's eighth reads little
    // more than the entropy-coded data.
    for (const int32_t scale : {4, 3}) {
        const int32_t d = ScaleDenominator(scale);
        const int32_t w = stored.width() / d, h = stored.height() / d;
        if (std::max(w, h) * 3 >= viewLong && std::min(w, h) * 3 >= viewShort) {
            request.Preview = true;
            request.JpegScale = scale;
            request.FitWidth = in.ViewWidth;
            request.FitHeight = in.ViewHeight;
            request.Filter = rfFastLinear;
            request.CacheCopy = false;
            return true;
        }
    }
    return false;
}

// ---- the reduced first decode ----

int32_t TFImageViewer::ShownJpegScale(const QString& fileName, QSize* storedSize) {
    const QSize stored = JpegStoredSize(fileName);
    if (storedSize)
        *storedSize = stored;
    TReducedScaleInput in = ShownScaleInput();
    in.FullWidth = stored.width();
    in.FullHeight = stored.height();
    return ChooseReducedJpegScale(in);
}

TReducedScaleInput TFImageViewer::ShownScaleInput() const {
    TProgramSettings* s = Settings();
    TImagoView& view = *imago_;
    const int32_t vw = view.GetViewWidth(), vh = view.GetViewHeight();
    const QSize monitor = MonitorSize();
    const bool wide = form_.IsFullScreen || form_.IsSlideShowRunning;
    TReducedScaleInput in;
    in.TargetWidth = wide ? std::max(monitor.width(), vw) : vw;
    in.TargetHeight = wide ? std::max(monitor.height(), vh) : vh;
    in.ViewWidth = vw;
    in.ViewHeight = vh;
    in.MonitorWidth = monitor.width();
    in.MonitorHeight = monitor.height();
    in.FullScreen = wide;
    in.Allowed = !FCropBoardOpen && BestFitOn(s) && SmoothOn(s);
    return in;
}

void PrefetchStartupImage(const QString& commandLinePath, QSize viewHint) {
    try {
        // The name the frame opens it by.
        const QString path = LongExpandFileName(commandLinePath);
        // Called before the user interface exists too: the hint is the desktop then.
        const QScreen* screen =
            QCoreApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
        const QSize monitor = screen ? screen->size() : viewHint;
        const std::unique_ptr<THeadStart>& running = HeadStart();
        const bool same = running && running->Decode.Path() == path;
        // The file was probed when its decode started (a change since is caught when taken).
        const QSize stored = monitor.isEmpty() ? QSize()
                             : same            ? running->Stored
                             : IsExistingFile(path) && IsJpegExtension(UpperExtension(path)) &&
                                     FindFileFormat(path) == ioJPEG
                                 ? JpegStoredSize(path)
                                 : QSize();
        if (stored.isEmpty()) {
            HeadStart().reset();
            return;
        }
        // The view is not laid out yet: the scale a view of the hinted size would take, which no
        // smaller view undercuts (a larger decode is scaled to the view when shown).
        const QSize view = viewHint.isEmpty() ? monitor : viewHint;
        TReducedScaleInput in;
        in.FullWidth = stored.width();
        in.FullHeight = stored.height();
        in.TargetWidth = in.ViewWidth = view.width();
        in.TargetHeight = in.ViewHeight = view.height();
        in.MonitorWidth = monitor.width();
        in.MonitorHeight = monitor.height();
        in.Allowed = true;
        const int32_t scale = ChooseReducedJpegScale(in);
        // A decode started earlier for a view at least as large serves this one too.
        if (same && ScaleDenominator(running->Scale) <= ScaleDenominator(scale))
            return;
        HeadStart().reset();
        TDecodeRequest request;
        request.Path = path;
        request.FileType = ioJPEG;
        request.JpegScale = scale;
        // Turned upright, if the settings say so, when it is shown.
        request.AutoOrientation = false;
        auto headStart = std::make_unique<THeadStart>();
        headStart->Scale = request.JpegScale;
        headStart->Stored = stored;
        headStart->Decode.Start(request);
        HeadStart() = std::move(headStart);
    } catch (...) {
        // The head start is only a speed-up: without it the file is loaded the ordinary way.
        HeadStart().reset();
    }
}

bool TFImageViewer::AdoptHeadStart(const QString& fileName, int32_t scale,
                                   TBackgroundDecode& decoder) {
    std::unique_ptr<THeadStart> headStart = std::move(HeadStart());
    if (!headStart || headStart->Decode.Path() != fileName ||
        ScaleDenominator(headStart->Scale) > ScaleDenominator(scale))
        return false;
    // Still running, it is waited for as the load's own decode: the window stays answering.
    decoder.TakeOver(headStart->Decode);
    return true;
}

void TFImageViewer::OrientReducedSize() {
    TViewerCaches& c = *caches_;
    if (c.FReducedOrigWidth <= 0)
        return;
    if (const TIEBitmap* bmp = imago_->IEBitmap())
        OrientLike(c.FReducedOrigWidth, c.FReducedOrigHeight, bmp->Width(), bmp->Height());
}

// ---- pre-scaled display ----

void TFImageViewer::PrescaleShownImage() {
    TViewerCaches& c = *caches_;
    TProgramSettings* s = Settings();
    TImagoView& view = *imago_;
    TIOParamsVals& p = view.GetIO()->IOParams();
    TImagoProc* proc = view.GetProc();
    // The worker's copy of the shown picture, when it came from the pre-load unchanged.
    std::unique_ptr<TIEBitmap> copy = std::move(c.FTakenCacheCopy);
    const QString copyFile = std::move(c.FTakenCacheCopyFile);
    c.FTakenCacheCopyFile.clear();
    // A preview is no picture to keep.
    if (c.PreviewShown || form_.IsSlideShowRunning || FCropBoardOpen ||
        c.Resample.SlotCount() <= 0 || (p.FileType != ioJPEG && p.FileType != ioRAW) ||
        !BestFitOn(s) || !SmoothOn(s) || FCurrentFile.trimmed().isEmpty() ||
        (proc && (proc->UndoCount() > 0 || proc->RedoCount() > 0)))
        return;
    TIEBitmap* bmp = view.IEBitmap();
    if (bmp == nullptr || bmp->Width() <= 0 || bmp->Height() <= 0)
        return;
    const int32_t vw = view.GetViewWidth(), vh = view.GetViewHeight();
    const bool fits = (bmp->Width() <= vw && bmp->Height() <= vh) || vw <= 0 || vh <= 0;
    if (!fits && bmp->PixelFormat() == ie24RGB) {
        c.FReducedOrigWidth = FImageWidth;
        c.FReducedOrigHeight = FImageHeight;
        int32_t w = bmp->Width(), h = bmp->Height();
        IEFitSizeKeepAspect(w, h, vw, vh);
        try {
            TIEBitmap scaled(w, h, ie24RGB);
            ResampleBitmap(bmp, &scaled, form_.ViewerResampleFilter());
            scaled.MoveDataTo(*bmp);
            view.UpdateNoPaint();
            ++c.Stats.UiResamples;
        } catch (...) {
            // The full picture stays in the view unscaled; the view's own zoom filter draws it.
            c.FReducedOrigWidth = c.FReducedOrigHeight = 0;
            return;
        }
        if (!c.JPEGLoadTimer.isActive()) {
            OrientLike(c.FReducedOrigWidth, c.FReducedOrigHeight, bmp->Width(), bmp->Height());
            c.JPEGLoadTimer.start(1000);
        }
    }
    const bool copyFits = copy && copyFile == FCurrentFile && copy->Width() == bmp->Width() &&
                          copy->Height() == bmp->Height() &&
                          copy->PixelFormat() == bmp->PixelFormat();
    if (copyFits) {
        c.Resample.Store(FCurrentFile, std::move(copy), p, vw, vh);
    } else {
        c.Resample.Store(FCurrentFile, *bmp, p, vw, vh);
        ++c.Stats.UiCacheCopies;
    }
}

void TFImageViewer::DropTakenCacheCopy() {
    caches_->FTakenCacheCopy.reset();
    caches_->FTakenCacheCopyFile.clear();
}

void TFImageViewer::ClearResampleCache(bool freeSlots) {
    caches_->Resample.Clear(freeSlots);
}

// ---- the full-resolution reload ----

void TFImageViewer::DropHeadStart() {
    HeadStart().reset();
}

void TFImageViewer::StopPendingRender() {
    TViewerCaches& c = *caches_;
    c.JPEGLoadTimer.stop();
    c.UpdateImageTimer.stop();
    c.FReducedOrigWidth = c.FReducedOrigHeight = 0;
    c.PreviewShown = c.RefiningPreview = false;
    // A stale reload stops on its own thread; the next Start joins it.
    c.ImagoCache2.Abort();
    c.FFullResWidth = c.FFullResHeight = 0;
}

void TFImageViewer::JPEGLoadTimerTimer(bool fromTimer) {
    TViewerCaches& c = *caches_;
    if (!form_.IsReady)
        return;
    if (fromTimer && (c.ImagoCache2.Busy() || form_.IsSlideShowRunning)) {
        c.ImagoCache2.Abort();
        c.JPEGLoadTimer.start(50);
        return;
    }
    c.JPEGLoadTimer.stop();
    if (FCurrentFile.isEmpty())
        return;
    TProgramSettings* s = Settings();
    TDecodeRequest request;
    request.Path = FCurrentFile;
    request.FileType = ioJPEG;
    request.JpegScale = 1;
    request.AutoOrientation = s ? s->AutoOrientation() : true;
    // The steps stopped on a preview: first the picture a load shows, decoded and scaled to
    // the view as a pre-load is. A command that needs the real pixels goes to them at once.
    c.RefiningPreview = fromTimer && c.PreviewShown;
    c.PreviewShown = c.RefiningPreview;
    if (c.RefiningPreview) {
        request.JpegScale = ShownJpegScale(FCurrentFile);
        request.FitWidth = imago_->GetViewWidth();
        request.FitHeight = imago_->GetViewHeight();
        request.Filter =
            imago_->ZoomFilter() != rfNone ? imago_->ZoomFilter() : form_.ViewerResampleFilter();
        request.CacheCopy = c.Resample.SlotCount() > 0;
    }
    if (imago_->GetIO()->IOParams().FileType == ioRAW) {
        request.FileType = ioRAW;
        request.Raw = RawRequestFor(TRawStage::Final);
    }
    c.FFullResWidth = FImageWidth;
    c.FFullResHeight = FImageHeight;
    c.ImagoCache2.Start(request);
    // A RAW file's final picture looks unlike its preview: it is shown as soon as it is ready.
    c.FSwapCountdown =
        request.FileType == ioRAW || c.RefiningPreview ? 0 : TViewerCaches::kSwapTicksFitted;
    c.UpdateImageTimer.start(50);
}

void TFImageViewer::UpdateImageTimerTimer(bool fromTimer) {
    TViewerCaches& c = *caches_;
    if (!form_.IsReady)
        return;
    TImagoView& view = *imago_;
    if (fromTimer) {
        if (c.ImagoCache2.Busy())
            return;
        if (c.FSwapCountdown > 0) {
            // Fitted and smooth, the swap changes nothing visible: it waits longer.
            if (SmoothOn(Settings()) && BestFitZoom() >= view.Zoom() - 0.00001) {
                --c.FSwapCountdown;
            } else {
                c.FSwapCountdown = std::min(c.FSwapCountdown, TViewerCaches::kRedrawStepLimit);
                --c.FSwapCountdown;
            }
            return;
        }
    }
    c.UpdateImageTimer.stop();
    std::unique_ptr<TDecodeResult> result = c.ImagoCache2.Take();
    const bool refined = std::exchange(c.RefiningPreview, false);
    c.PreviewShown = false;
    if (!result || !result->Bitmap || result->Identity.Path != FCurrentFile ||
        result->Bitmap->Width() <= 0 || !MatchColourManagement(*result)) {
        // The reduced picture stays shown; a preview still gets its full resolution.
        if (refined)
            c.JPEGLoadTimer.start(1000);
        return;
    }
    if (refined)
        return ShowRefinedPreview(std::move(result));
    const bool savedDelay = view.DelayZoomFilter();
    view.SetDelayZoomFilter(false);
    view.LockUpdate();
    try {
        TIEBitmap* bmp = view.IEBitmap();
        const int32_t fullWidth = result->Bitmap->Width();
        const int32_t shownWidth = bmp->Width();
        double zoom = 0;
        if (std::abs(view.Zoom() - BestFitZoom()) > 1 && fullWidth >= 1 && shownWidth >= 1) {
            zoom = shownWidth * view.Zoom() / fullWidth;
            IERoundTo4Decimals(zoom);
        }
        view.CancelDelayedZoom(true);
        result->Bitmap->MoveDataTo(*bmp);
        c.FFullResWidth = c.FFullResHeight = 0;
        TIOParamsVals& p = view.GetIO()->IOParams();
        if ((p.FileType == ioJPEG || p.FileType == ioRAW) && result->Params)
            p.Assign(*result->Params);
        c.FReducedOrigWidth = c.FReducedOrigHeight = 0;
        view.UpdateNoPaint();
        if (zoom > 0) {
            if (zoom >= 99 && zoom <= 101)
                zoom = 100;
            view.ZoomAt(view.GetViewWidth() / 2, view.GetViewHeight() / 2, zoom, false);
        } else {
            view.SetZoom(BestFitZoom());
        }
        view.UpdateNoPaint();
        view.RecalcViewRect();
        ++c.Stats.FullResSwaps;
    } catch (...) {
        // The reduced first decode stays shown, which is a whole picture of the file.
    }
    view.UnlockUpdate();
    view.SetDelayZoomFilter(savedDelay);
    // The full image's zoom was shown already; only its rounding may differ.
    UpdateZoomCombo();
    emit FullResolutionSwapped();
}

void TFImageViewer::ShowRefinedPreview(std::unique_ptr<TDecodeResult> result) {
    TViewerCaches& c = *caches_;
    TImagoView& view = *imago_;
    const bool savedDelay = view.DelayZoomFilter();
    view.SetDelayZoomFilter(false);
    view.LockUpdate();
    try {
        TIEBitmap* bmp = view.IEBitmap();
        const int32_t shownWidth = bmp->Width();
        const int32_t newWidth = result->Bitmap->Width();
        double zoom = 0;
        if (std::abs(view.Zoom() - BestFitZoom()) > 1 && shownWidth >= 1 && newWidth >= 1) {
            zoom = shownWidth * view.Zoom() / newWidth;
            IERoundTo4Decimals(zoom);
        }
        view.CancelDelayedZoom(true);
        std::unique_ptr<TIEBitmap> copy = std::move(result->CacheCopy);
        result->Bitmap->MoveDataTo(*bmp);
        TIOParamsVals& p = view.GetIO()->IOParams();
        if (result->Params)
            p.Assign(*result->Params);
        view.UpdateNoPaint();
        if (zoom > 0)
            view.ZoomAt(view.GetViewWidth() / 2, view.GetViewHeight() / 2, zoom, false);
        else
            view.SetZoom(BestFitZoom());
        view.UpdateNoPaint();
        view.RecalcViewRect();
        // Still reduced, as a load's first picture is: the full resolution follows.
        c.FReducedOrigWidth = c.FReducedOrigHeight = 0;
        if (p.JPEG_Scale != 1) {
            c.FReducedOrigWidth = p.JPEG_OriginalWidth;
            c.FReducedOrigHeight = p.JPEG_OriginalHeight;
            OrientLike(c.FReducedOrigWidth, c.FReducedOrigHeight, bmp->Width(), bmp->Height());
            c.JPEGLoadTimer.start(1000);
        }
        // Kept scaled to the view, as the load's picture is.
        const int32_t vw = view.GetViewWidth(), vh = view.GetViewHeight();
        if (result->Rescaled && c.Resample.SlotCount() > 0 && !FCropBoardOpen) {
            if (copy && copy->Width() == bmp->Width() && copy->Height() == bmp->Height())
                c.Resample.Store(FCurrentFile, std::move(copy), p, vw, vh);
            else
                c.Resample.Store(FCurrentFile, *bmp, p, vw, vh);
        }
    } catch (...) {
    }
    view.UnlockUpdate();
    view.SetDelayZoomFilter(savedDelay);
    UpdateZoomCombo();
    // The next picture was made a preview too: now that the steps stopped, the picture itself.
    if (c.FCachedPreview && !c.FCachedFile.isEmpty())
        QueuePreload(c.FCachedFile);
    emit PreviewRefined();
}

void TFImageViewer::CompletePendingRender(bool restoreCursor, bool showHourglass,
                                          bool applyColorProfile) {
    TViewerCaches& c = *caches_;
    // The real pixels are those of the picture being loaded.
    if (c.Pending.Active) {
        if (showHourglass)
            form_.ShowHourglassAlways();
        FinishPendingLoad();
        if (restoreCursor)
            form_.RestoreDefaultCursor();
    }
    const bool pending = c.JPEGLoadTimer.isActive() || c.UpdateImageTimer.isActive();
    if (showHourglass && pending)
        form_.ShowHourglassAlways();
    try {
        // A preview's refinement is no real pixels either: the full resolution instead.
        if (c.JPEGLoadTimer.isActive() || c.RefiningPreview) {
            JPEGLoadTimerTimer(false);
            UpdateImageTimerTimer(false);
        } else if (c.UpdateImageTimer.isActive()) {
            UpdateImageTimerTimer(false);
        }
        // Only a profile still marked pending: the loads convert what they show.
        TIEBitmap* bmp = imago_->IEBitmap();
        if (applyColorProfile && bmp &&
            ApplyEmbeddedColorProfile(*bmp, imago_->GetIO()->IOParams()))
            imago_->Update();
    } catch (...) {
        // The view keeps what it shows; the pending render is retried by its own timer.
    }
    if (restoreCursor && pending)
        form_.RestoreDefaultCursor();
}

} // namespace orbipix
