#include "viewer/imageviewer.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/ierotate.h"
#include "imaging/view/imagoview.h"
#include "viewer/viewercaches.h"
#include "viewer/viewercursors.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

const QString kTitleText = QStringLiteral("Quarnlite Orbipix 3.5");

// The last write of a file as a local time; invalid when it cannot be read.
QDateTime FileModifiedTime(const QString& path) {
    struct stat st {};
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(int64_t(st.st_mtim.tv_sec) * 1000 +
                                          st.st_mtim.tv_nsec / 1000000);
}

int64_t FileSizeOf(const QString& path) {
    struct stat st {};
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

QString FormatNameOf(const TIOParamsVals& p) {
    switch (p.FileType) {
    case ioPSD: // PSD has a code of its own, so that DCX pages keep their format's name
        return QStringLiteral("Photo Shop PSD");
    case ioWEBP:
        return QStringLiteral("WEBP");
    case ioHEIF:
        return QStringLiteral("HEIC");
    default:
        if (p.FileType >= ioRAW && p.FileType < ioPlugins)
            return QStringLiteral("RAW Image");
        return p.GetFileTypeStr();
    }
}

double RoundedZoom(double z) {
    IERoundTo4Decimals(z);
    return z;
}

bool SameZoom(double a, double b) {
    return std::abs(a - b) <= 0.01;
}

// Restores the cursor and clears a flag however the step ends.
struct TStepGuard {
    TViewerHost& form;
    bool* flag = nullptr;
    ~TStepGuard() {
        if (!form.IsSlideShowRunning)
            form.RestoreDefaultCursor();
        if (flag)
            *flag = false;
    }
};

} // namespace

TFImageViewer::TFImageViewer(TViewerHost& owner) : QWidget(nullptr), form_(owner) {
    setObjectName(QStringLiteral("FImageViewer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imago_ = new TImagoView(this);
    imago_->setObjectName(QStringLiteral("Imago"));
    imago_->SetBackground(0);
    imago_->SetBorderStyle(bsNone);
    imago_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(imago_);
    imago_->installEventFilter(this);
    // Scroll bars that come or go resize only the viewport.
    imago_->viewport()->installEventFilter(this);
    installEventFilter(this);
    if (TProgramSettings* s = Settings()) {
        imago_->SetBackground(s->NormalBKColor());
        if (s->SmoothView2())
            imago_->SetZoomFilter(form_.ViewerResampleFilter());
        imago_->SetDelayZoomFilter(s->NoZoom2FileterWhen());
        imago_->SetNoZoomFileterWhenZoomIn(s->NoZoomFileterAbove());
    }
    StartColorManagement();
    CreateCaches();
    // The status line exists before the first image, so that the view's size is settled when
    // the image is fitted.
    QStatusBar* bar = form_.HostWindow()->statusBar();
    for (int i = 0; i < 4; ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(statusPanels_[i], i == 3 ? 1 : 0);
    }
    zoomLabel_ = new QLabel(bar);
    zoomLabel_->setObjectName(QStringLiteral("ZoomBox"));
    bar->addPermanentWidget(zoomLabel_);
    LoadCustomCursors();
    imago_->OnDrawBackBuffer = [this](void* sender) { ImagoDrawBackBuffer(sender); };
    connect(imago_, &TImagoView::ViewChanged, this, [this](int) {
        if (!form_.IsReady)
            return;
        const int32_t c = ViewCursor();
        const bool hidden = c == crNone && form_.IsFullScreen && Settings() &&
                            Settings()->AutoHideMouseCursorInFullScreen();
        if (!hidden && !buttonDown_ && c != crMyCloseHand)
            UpdateCursorForPosition(false, -1, -1);
        UpdateZoomCombo();
    });
    imago_->viewport()->setMouseTracking(true);
    connect(this, &TFImageViewer::ImageShown, this, [this] {
        UpdateArrowCursorState();
        HideCursorInFullScreen();
    });
    CreateInfoPanel();
    UpdateCaption();
}

void TFImageViewer::StartColorManagement() {
    TProgramSettings* s = Settings();
    const bool wanted = s != nullptr && s->UseCMS2();
    const bool loaded = wanted && LoadCMSPlugin(QStringLiteral("4"));
    SetColorManagementActive(loaded);
    if (wanted && !loaded)
        qWarning("%s", qUtf8Printable(CMSUnavailableMessage()));
    if (loaded && s->UseDisPlayICC())
        SetUseDisplayProfile(true);
}

TFImageViewer::~TFImageViewer() {
    PrepareClose();
}

TProgramSettings* TFImageViewer::Settings() const {
    return form_.Settings();
}

bool TFImageViewer::IsImageViewVisible() const {
    return imago_->isVisible();
}

void TFImageViewer::FocusImageView() {
    try {
        if (!form_.IsSlideShowRunning && imago_->isVisible() && !imago_->hasFocus())
            imago_->setFocus(Qt::OtherFocusReason);
    } catch (...) {
    }
}

bool TFImageViewer::IsSupportedExtension(const QString& upperExtension) const {
    return SupportedExtensions().contains(upperExtension);
}

int32_t TFImageViewer::MagnifierSize() const {
    return Settings() ? Settings()->MagnifierSize() : 0;
}

double TFImageViewer::MagnifierMagnification() const {
    return Settings() ? Settings()->MagnifierZoom() / 10.0 : 2.0;
}

double TFImageViewer::ZoomPercent() const {
    return imago_->Zoom();
}

void TFImageViewer::PrepareClose() {
    try {
        StopPendingRender();
        ClearNextImageCache();
        DropHeadStart();
        imago_->CancelDelayedZoom(true);
        if (TImagoIO* io = imago_->GetIO())
            io->WaitForIOThread(true);
    } catch (...) {
    }
    FFileList.Clear();
}

// ---- opening ----

void TFImageViewer::OpenImageFile(const QString& path) {
    if (!IsExistingFile(path))
        return;
    const QString file = LongExpandFileName(path);
    try {
        FPreviousDirection = 0;
        form_.ShowHourglass();
        LoadAndShowFile(file, 0, QDateTime(), QString());
        form_.RestoreDefaultCursor();
        FocusImageView();
        // The image is on the screen before its folder is read: a large folder delays only the
        // list and the file number.
        BuildFolderList(ExtractPathW(file));
        FCurrentIndex = FFileList.IndexOf(file);
        UpdateStatusInfo();
        QueuePreload(GetNextFileName());
    } catch (...) {
        form_.RestoreDefaultCursor();
    }
}

void TFImageViewer::OpenArchive(const QString&) {
    // Archives are listed by their own component, which is not part of the program yet.
}

void TFImageViewer::OpenFolder(const QString& folder) {
    if (!IsExistingFolder(folder))
        return;
    try {
        BuildFolderList(LongExpandFileName(folder));
        ShowFirstImage();
        if (folderReadError_ != 0 && FFileList.IsEmpty())
            ReportFolderError(FCurrentFolder, folderReadError_);
    } catch (...) {
    }
}

void TFImageViewer::OpenHandedOverFile(const QString& path, int tag) {
    QTimer::singleShot(1, this, [this, path, tag] {
        if (tag == 123)
            OpenImageFile(path);
        else
            OpenArchive(path);
    });
}

void TFImageViewer::SetCurrentFolder(const QString& folder) {
    // Another folder: its pictures are not the cached ones' neighbours.
    if (!FCurrentFolder.trimmed().isEmpty() && !folder.trimmed().isEmpty() &&
        FCurrentFolder != folder) {
        ClearResampleCache(false);
        ClearNextImageCache();
    }
    FCurrentFolder = folder;
}

void TFImageViewer::BuildFolderList(const QString& folder) {
    FFileList.Clear();
    const QString withSlash = AddTrailingBackslash(folder);
    SetCurrentFolder(withSlash);
    const bool hidden = Settings() ? Settings()->ShowHiddenFiles() : false;
    TFolderScan scan = ScanFolderImages(withSlash, hidden);
    folderReadError_ = scan.ReadError;
    FFileList.Assign(std::move(scan.Entries));
}

void TFImageViewer::ReportFolderError(const QString& folder, int error) {
    // Not fatal: the view stays empty and the status line says why.
    status_.Panels[3] = QStringLiteral(" Cannot read the folder ") + folder + QStringLiteral(" (") +
                        QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")");
    if (statusPanels_[3])
        statusPanels_[3]->setText(status_.Panels[3]);
}

// ---- load and show ----

void TFImageViewer::LoadAndShowFile(const QString& fileName, int64_t fileSize,
                                    const QDateTime& fileTime, const QString& nextFileName) {
    TImagoView& view = *imago_;
    TProgramSettings* s = Settings();
    try {
        view.CancelDelayedZoom(true);
        view.AbortTransition();
    } catch (...) {
    }
    FImageWidth = FImageHeight = 0;
    StopPendingRender();
    DropTakenCacheCopy();

    if (!IsExistingFile(fileName)) {
        // Deleted or renamed since it was listed: an empty view and no facts.
        FCurrentFile.clear();
        FCurrentImageInfo = {};
        try {
            view.ClearImage();
            view.SetZoom(100);
        } catch (...) {
        }
        UpdateStatusInfo();
        UpdateCaption();
        emit ImageShown();
        return;
    }

    FLoadActive = true;
    // Bars that the old picture needed must not narrow the new one's fit.
    try {
        if (view.ScrollBars() != ssNone) {
            view.SetScrollBars(ssNone);
            view.UpdateNoPaint();
        }
    } catch (...) {
    }
    FCurrentFile = fileName;
    UpdateCaption();
    bool locked = false;
    if (!form_.IsSlideShowRunning) {
        view.LockUpdate();
        locked = true;
    }
    TImagoIO& io = *view.GetIO();
    TIOParamsVals& p = io.IOParams();
    bool unknown = false;
    try {
        // The profile is converted after the load, on the shown image.
        PrepareEmbeddedProfileLoad(p);
        p.SetImageIndex(0);
        const int32_t code = TakeFromCaches(fileName, nextFileName) ? -1 : FindFileFormat(fileName);
        if (code == -1) {
            // Shown from a cache: decoded, upright and scaled already.
        } else if (code == ioUnknown) {
            // Not recognised by content: the extension may still name a format.
            view.ClearImage();
            NoteUiDecode();
            io.LoadFromFile(fileName);
            p.FileName = fileName;
        } else {
            const bool orient = s ? s->AutoOrientation() : true;
            p.JPEG_EnableAdjustOrientation = orient;
            p.TIFF_EnableAdjustOrientation = orient;
            p.JPEG_Scale = 1;
            p.SetGetThumbnail(false);
            view.SetLegacyBitmap(false);
            if (code == ioJPEG)
                DecodeJpegReduced(fileName);
            else {
                NoteUiDecode();
                io.LoadFromFileFormat(fileName, code);
            }
        }
        unknown = view.IsEmpty() || p.FileType == ioUnknown;
        // Stepping back onto a multi-page file opens it at its last page.
        if (!unknown && FPreviousDirection == 1 && !WholeImageStep && p.FileType == ioTIFF &&
            p.TIFF_ImageCount >= 2) {
            p.TIFF_ImageIndex = p.TIFF_ImageCount - 1;
            view.CancelDelayedZoom(true);
            io.LoadFromFileFormat(fileName, ioTIFF);
            unknown = view.IsEmpty();
        }
    } catch (...) {
        unknown = true;
    }
    if (unknown) {
        try {
            view.CancelDelayedZoom(true);
            view.ClearImage();
            view.UpdateNoPaint();
            p.ClearMetadata();
            p.FileType = ioUnknown;
        } catch (...) {
        }
    } else {
        ApplyOrientation();
        OrientReducedSize();
        try {
            // Converted here, the picture no longer matches the worker's copy of it.
            if (TIEBitmap* bmp = view.IEBitmap(); bmp && ApplyEmbeddedColorProfile(*bmp, p))
                DropTakenCacheCopy();
        } catch (...) {
        }
    }

    try {
        if (TIEBitmap* bmp = view.IEBitmap()) {
            FImageWidth = ReducedOrigWidth() > 0 ? ReducedOrigWidth() : bmp->Width();
            FImageHeight = ReducedOrigWidth() > 0 ? ReducedOrigHeight() : bmp->Height();
            // BMP and TGA alpha is rarely meant as transparency.
            if ((p.FileType == ioBMP || p.FileType == ioTGA) && bmp->HasAlphaChannel())
                view.FlattenAlpha(false);
        }
        if (!unknown)
            PrescaleShownImage();
        RefitAfterLayout();
    } catch (...) {
    }

    FCurrentImageInfo = {};
    FCurrentImageInfo.FileName = fileName;
    FCurrentImageInfo.FileSize = fileSize > 0 ? fileSize : FileSizeOf(fileName);
    if (fileTime.isValid()) {
        FCurrentImageInfo.FileTime = fileTime;
    } else {
        FCurrentImageInfo.FileTime = FileModifiedTime(fileName);
        FCurrentImageInfo.DiskFileTime = FCurrentImageInfo.FileTime;
    }
    FCurrentImageInfo.DateText =
        FCurrentImageInfo.FileTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    FCurrentImageInfo.Width = FImageWidth;
    FCurrentImageInfo.Height = FImageHeight;
    FCurrentImageInfo.FileType = p.FileType;
    FCurrentImageInfo.FormatName = FormatNameOf(p);
    UpdateStatusInfo();

    try {
        if (!form_.IsFullScreen)
            view.SetScrollBars(ssBoth);
        if (locked)
            view.UnlockUpdate();
        else
            view.Update();
        view.ResetUpdateLock();
    } catch (...) {
    }
    FLoadActive = false;
    if (!unknown)
        QueuePreload(nextFileName);
    emit ImageShown();
}

void TFImageViewer::ApplyOrientation() {
    TProgramSettings* s = Settings();
    if (s && !s->AutoOrientation())
        return;
    TIOParamsVals& p = imago_->GetIO()->IOParams();
    const int32_t o = p.EXIF_Orientation;
    const bool wanted = (p.FileType == ioJPEG && p.JPEG_EnableAdjustOrientation) ||
                        (p.FileType == ioTIFF && p.TIFF_EnableAdjustOrientation);
    if (!wanted || o < 2 || o > 8)
        return;
    try {
        if (TIEBitmap* bmp = imago_->IEBitmap()) {
            IEApplyExifOrientation(*bmp, o);
            // The pixels are upright now; a save must not turn them again.
            p.SetExifOrientation(1);
            imago_->UpdateNoPaint();
        }
    } catch (...) {
    }
}

double TFImageViewer::BestFitZoom() {
    TIEBitmap* bmp = imago_->IEBitmap();
    if (bmp == nullptr || bmp->Width() <= 0 || bmp->Height() <= 0)
        return 100;
    const double bw = bmp->Width(), bh = bmp->Height();
    const QSize area = ViewArea();
    const double vw = area.width(), vh = area.height();
    const int32_t mode = Settings() ? Settings()->BestFitWhenOpen() : 1;
    double z = 100;
    if (bw > vw || bh > vh || mode == 2)
        z = std::min(std::min(vh / bh, vw / bw) * 100, 5000.0);
    if (z <= 0)
        z = 100;
    return RoundedZoom(z);
}

void TFImageViewer::RefitAfterLayout() {
    TProgramSettings* s = Settings();
    const int32_t mode = s ? s->BestFitWhenOpen() : 1;
    if (mode != 3) {
        if (mode == 0) {
            if (!SameZoom(imago_->Zoom(), 100))
                imago_->SetZoom(100);
        } else {
            const double fit = BestFitZoom();
            if (!SameZoom(imago_->Zoom(), fit))
                imago_->SetZoom(fit);
            FitOnResize = true;
        }
    }
    if ((!s || s->ResetImagePosition()) && (imago_->ViewX() != 0 || imago_->ViewY() != 0))
        imago_->SetViewXY(0, 0);
}

// ---- navigation ----

bool TFImageViewer::HasNextEntry() const {
    return FCurrentIndex >= 0 && FCurrentIndex < FFileList.Count() - 1;
}

bool TFImageViewer::HasPreviousEntry() const {
    return FCurrentIndex >= 1 && FCurrentIndex - 1 < FFileList.Count();
}

QString TFImageViewer::GetNextFileName() const {
    if (FFileList.IsEmpty())
        return {};
    return FFileList.Get(HasNextEntry() ? FCurrentIndex + 1 : 0)->Path;
}

QString TFImageViewer::GetPreviousFileName() const {
    if (FFileList.IsEmpty())
        return {};
    return FFileList.Get(HasPreviousEntry() ? FCurrentIndex - 1 : FFileList.Count() - 1)->Path;
}

void TFImageViewer::ShowEntry(int index, const QString& hint) {
    if (const TMyFileInfo* info = FFileList.Get(index))
        LoadAndShowFile(info->Path, info->Size, info->LastWrite, hint);
}

void TFImageViewer::ClearView() {
    FCurrentIndex = -1;
    try {
        imago_->ClearImage();
        imago_->SetZoom(100);
        if (!imago_->isVisible() && isVisible())
            imago_->show();
    } catch (...) {
    }
    FCurrentFile.clear();
    FCurrentImageInfo = {};
    FImageWidth = FImageHeight = 0;
    UpdateStatusInfo();
    UpdateCaption();
    emit ImageShown();
}

void TFImageViewer::ShowFirstImage() {
    FPreviousDirection = 0;
    if (FFileList.IsEmpty())
        return ClearView();
    FCurrentIndex = 0;
    ShowEntry(0, GetNextFileName());
}

void TFImageViewer::ShowLastImage() {
    FPreviousDirection = 0;
    if (FFileList.IsEmpty())
        return ClearView();
    FCurrentIndex = FFileList.Count() - 1;
    ShowEntry(FCurrentIndex, QString());
}

void TFImageViewer::ShowNextImage(bool wrap) {
    if (form_.IsLockedMode || !ConfirmLeaveImage())
        return;
    FPreviousDirection = 0;
    TStepGuard guard{form_};
    try {
        if (HasNextEntry()) {
            if (!form_.IsSlideShowRunning && !ShowsFromCache(GetNextFileName()))
                form_.ShowHourglass();
            ++FCurrentIndex;
            ShowEntry(FCurrentIndex, GetNextFileName());
        } else if (wrap && !FFileList.IsEmpty()) {
            if (!form_.IsSlideShowRunning)
                form_.ShowHourglass();
            ShowFirstImage();
        }
    } catch (...) {
    }
}

void TFImageViewer::ShowPreviousImage(bool wrap) {
    if (form_.IsLockedMode || !ConfirmLeaveImage())
        return;
    FPreviousDirection = 1;
    TStepGuard guard{form_};
    try {
        if (HasPreviousEntry()) {
            if (!form_.IsSlideShowRunning && !ShowsFromCache(GetPreviousFileName()))
                form_.ShowHourglass();
            --FCurrentIndex;
            ShowEntry(FCurrentIndex, GetPreviousFileName());
        } else if (wrap && !FFileList.IsEmpty()) {
            if (!form_.IsSlideShowRunning)
                form_.ShowHourglass();
            ShowLastImage();
        }
    } catch (...) {
    }
}

void TFImageViewer::JumpToIndex(int index) {
    if (index == FCurrentIndex || index < 0 || index >= FFileList.Count() || form_.IsLockedMode ||
        !ConfirmLeaveImage())
        return;
    TStepGuard guard{form_};
    try {
        form_.ShowHourglass();
        FCurrentIndex = index;
        ShowEntry(index, GetNextFileName());
    } catch (...) {
    }
}

void TFImageViewer::ReloadCurrentImage() {
    if (FFileList.Get(FCurrentIndex))
        ShowEntry(FCurrentIndex, GetNextFileName());
}

bool TFImageViewer::IsMultiPageImage() {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    return !FCurrentFile.isEmpty() && p.FileType == ioTIFF && p.TIFF_ImageCount >= 2;
}

void TFImageViewer::LoadPage(int index) {
    TImagoView& view = *imago_;
    TIOParamsVals& p = view.GetIO()->IOParams();
    TStepGuard guard{form_};
    if (!form_.IsSlideShowRunning)
        form_.ShowHourglass();
    const bool atBestFit = SameZoom(view.Zoom(), BestFitZoom());
    view.LockUpdate();
    try {
        if (view.ScrollBars() != ssNone) {
            view.SetScrollBars(ssNone);
            view.UpdateNoPaint();
        }
        view.CancelDelayedZoom(true);
        p.TIFF_ImageIndex = index;
        p.JPEG_Scale = 1;
        view.GetIO()->LoadFromFileFormat(FCurrentFile, ioTIFF);
        ApplyOrientation();
        if (TIEBitmap* bmp = view.IEBitmap()) {
            FImageWidth = FCurrentImageInfo.Width = bmp->Width();
            FImageHeight = FCurrentImageInfo.Height = bmp->Height();
        }
        const int32_t mode = Settings() ? Settings()->BestFitWhenOpen() : 1;
        if (atBestFit && mode != 0 && mode != 5) {
            const double fit = BestFitZoom();
            if (!SameZoom(view.Zoom(), fit))
                view.SetZoom(fit);
        }
        if ((!Settings() || Settings()->ResetImagePosition()) &&
            (view.ViewX() != 0 || view.ViewY() != 0))
            view.SetViewXY(0, 0);
    } catch (...) {
    }
    if (!form_.IsFullScreen)
        view.SetScrollBars(ssBoth);
    view.UnlockUpdate();
    view.ResetUpdateLock();
}

bool TFImageViewer::ShowNextPage() {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    if (!IsMultiPageImage() || !IsExistingFile(FCurrentFile) ||
        p.TIFF_ImageIndex >= p.TIFF_ImageCount - 1) {
        ShowNextImage(Settings() && Settings()->RepeatMode());
        return false;
    }
    LoadPage(p.TIFF_ImageIndex + 1);
    UpdateStatusInfo();
    emit ImageShown();
    return true;
}

bool TFImageViewer::ShowPreviousPage() {
    const TIOParamsVals& p = imago_->GetIO()->IOParams();
    if (!IsMultiPageImage() || !IsExistingFile(FCurrentFile) || p.TIFF_ImageIndex <= 0) {
        ShowPreviousImage(Settings() && Settings()->RepeatMode());
        return false;
    }
    LoadPage(p.TIFF_ImageIndex - 1);
    UpdateStatusInfo();
    emit ImageShown();
    return true;
}

bool TFImageViewer::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (HandleInputEvent(watched, event))
            return true;
        if (event->type() == QEvent::Resize &&
            (watched == imago_ || watched == imago_->viewport()) && !FLoadActive)
            ImagePanelResize();
    } catch (...) {
    }
    return QWidget::eventFilter(watched, event);
}

// ---- texts ----

void TFImageViewer::UpdateStatusInfo() {
    try {
        TStatusInput in;
        in.ShownPath = FCurrentFile;
        in.Index = FCurrentIndex;
        in.Count = FFileList.Count();
        in.Width = FImageWidth;
        in.Height = FImageHeight;
        in.FileSize = FCurrentImageInfo.FileSize;
        in.DateText = FCurrentImageInfo.DateText;
        const TIOParamsVals& p = imago_->GetIO()->IOParams();
        in.FileType = FCurrentFile.isEmpty() ? 0 : p.FileType;
        in.GifImageCount = p.GIF_ImageCount;
        in.GifImageIndex = p.GIF_ImageIndex;
        in.DpiX = p.DpiX;
        in.DpiY = p.DpiY;
        in.BitsPerSample = p.BitsPerSample;
        in.SamplesPerPixel = p.SamplesPerPixel;
        in.UnitCm = Settings() && Settings()->DefaultUnit() != 0;
        status_ = BuildStatusTexts(in);
        for (int i = 0; i < 4; ++i)
            if (statusPanels_[i])
                statusPanels_[i]->setText(status_.Panels[i]);
        UpdateZoomCombo();
    } catch (...) {
    }
}

void TFImageViewer::UpdateCaption() {
    const QString title = FCurrentFile.isEmpty() ? kTitleText
                                                 : FileNameForDisplay(ExtractNameW(FCurrentFile)) +
                                                       QStringLiteral(" - ") + kTitleText;
    form_.HostWindow()->setWindowTitle(title);
}

void RegisterViewerFrame() {
    SetMainViewerFactory([](TViewerHost& owner) -> std::unique_ptr<TMainViewer> {
        return std::make_unique<TFImageViewer>(owner);
    });
    SetStartupPrefetch(PrefetchStartupImage);
}

} // namespace orbipix
