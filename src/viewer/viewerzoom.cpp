// The frame's zoom commands, the wheel and the zoom box text.
#include "viewer/viewerzoom.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QLabel>
#include <QTimer>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/view/imagoview.h"
#include "viewer/gifhost.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

double Round4(double z) {
    IERoundTo4Decimals(z);
    return z;
}

// Locks the view's painting for a scope; unlocking paints once.
struct TUpdateLock {
    TImagoView& view;
    explicit TUpdateLock(TImagoView& v) : view(v) { view.LockUpdate(); }
    ~TUpdateLock() { view.UnlockUpdate(); }
};

} // namespace

int32_t ZoomStepsPerDoubling(int32_t zoomMultiplier) {
    static constexpr int32_t kSteps[] = {128, 64, 32, 16, 8, 4, 2};
    return kSteps[std::clamp(zoomMultiplier, 0, 6)];
}

double GeometricZoomIn(int32_t c, double current) {
    for (int32_t d = -6 * c; d <= 6 * c; ++d) {
        const double e = 100 * std::pow(2.0, double(d) / c);
        // A step that only rounding tells from the current zoom is the current zoom.
        if (e - current > 0.0001) {
            if (current < 100 && e > 100)
                return 100;
            return e;
        }
    }
    return current;
}

double GeometricZoomOut(int32_t c, double current) {
    for (int32_t d = 6 * c; d >= -6 * c; --d) {
        const double e = 100 * std::pow(2.0, double(d) / c);
        if (current - e > 0.0001) {
            if (current > 100 && e < 100)
                return 100;
            return e;
        }
    }
    return current;
}

int32_t ScrollStepBase(bool useStep, int32_t step) {
    static constexpr int32_t kSteps[] = {4, 6, 8, 11, 16, 23, 32};
    if (!useStep || step < 0 || step > 6)
        return 32;
    return kSteps[step];
}

int32_t BottomStripHeightFor(int32_t h) {
    if (h > 1000)
        return std::max(75, ScaleByDPI(65));
    if (h > 600)
        return 65;
    if (h > 500)
        return 50;
    return 40;
}

double BestFitZoomFor(int32_t width, int32_t height, int32_t areaWidth, int32_t areaHeight,
                      int32_t fitMode) {
    if (width <= 0 || height <= 0)
        return 100;
    const double bw = width, bh = height, vw = areaWidth, vh = areaHeight;
    double z = 100;
    if (bw > vw || bh > vh || fitMode == 2)
        z = std::min(std::min(vh / bh, vw / bw) * 100, 5000.0);
    if (z <= 0)
        z = 100;
    return Round4(z);
}

// ---- derived zooms ----

QSize TFImageViewer::ViewArea() const {
    // Scroll bars shown for the present zoom must not shrink the fit.
    const int32_t frame = imago_->frameWidth() * 2;
    return QSize(std::max(0, imago_->width() - frame), std::max(0, imago_->height() - frame));
}

double TFImageViewer::FitZoom() {
    TIEBitmap* bmp = imago_->IEBitmap();
    if (bmp == nullptr || bmp->Width() <= 0 || bmp->Height() <= 0)
        return 100;
    const QSize area = ViewArea();
    const double z =
        std::min(double(area.height()) / bmp->Height(), double(area.width()) / bmp->Width()) * 100;
    return z > 0 ? Round4(std::min(z, 5000.0)) : 100;
}

double TFImageViewer::FitHeightZoom() {
    TIEBitmap* bmp = imago_->IEBitmap();
    if (bmp == nullptr || bmp->Height() <= 0)
        return 100;
    const double z = double(ViewArea().height()) / bmp->Height() * 100;
    return z > 0 ? Round4(std::min(z, 5000.0)) : 100;
}

bool TFImageViewer::FitsView() {
    return FitZoom() + 0.00001 >= imago_->Zoom();
}

double TFImageViewer::NextZoomInStep(double bestFit, double current) {
    TProgramSettings* s = Settings();
    if (s && s->UseNewZoom())
        return GeometricZoomIn(ZoomStepsPerDoubling(s->ZoomMultiplier()), current);
    return Round4(IENextZoomIn(bestFit, current));
}

double TFImageViewer::NextZoomOutStep(double bestFit, double current) {
    TProgramSettings* s = Settings();
    if (s && s->UseNewZoom())
        return GeometricZoomOut(ZoomStepsPerDoubling(s->ZoomMultiplier()), current);
    return Round4(IENextZoomOut(bestFit, current));
}

// ---- commands ----

QPoint TFImageViewer::PointerInView() const {
    QWidget* port = imago_->viewport();
    const QPoint p = wheelPointer_.x() >= 0 ? wheelPointer_ : port->mapFromGlobal(QCursor::pos());
    return port->rect().contains(p) ? p : QPoint(-1, -1);
}

void TFImageViewer::ZoomAtPointOrCentre(double zoom, bool atPointer) {
    TProgramSettings* s = Settings();
    const QPoint p = PointerInView();
    if (!atPointer || (s && s->MouseZoomAtCenter()) || p.x() < 0)
        imago_->ZoomAt(imago_->GetViewWidth() / 2, imago_->GetViewHeight() / 2, zoom, true);
    else
        imago_->ZoomAt(p.x(), p.y(), zoom, false);
}

void TFImageViewer::StepZoom(bool in, bool atPointer) {
    try {
        FitOnResize = false;
        const double b = BestFitZoom();
        const double z =
            in ? NextZoomInStep(b, imago_->Zoom()) : NextZoomOutStep(b, imago_->Zoom());
        if (IESameValue(z, imago_->Zoom()))
            return;
        TUpdateLock lock(*imago_);
        // Landing on the fit shows it without scroll bars.
        const bool toFit = IESameValue(z, b);
        if (toFit)
            imago_->SetScrollBars(ssNone);
        ZoomAtPointOrCentre(z, atPointer);
        if (toFit && !form_.IsFullScreen)
            imago_->SetScrollBars(ssBoth);
    } catch (...) {
        // The zoom stays where it was; the next step or fit starts from the view's own state.
    }
}

// The animated picture has two zooms of its own: fitted to its control (stretched), or not.
void TFImageViewer::ZoomIn(bool atPointer) {
    if (AnimationInPlace()) {
        if (!gifPic_->IsStretched())
            gifPic_->SetFit(TGifFit::Stretch);
        return;
    }
    StepZoom(true, atPointer);
}

void TFImageViewer::ZoomOut(bool atPointer) {
    if (AnimationInPlace()) {
        if (gifPic_->IsStretched())
            gifPic_->SetFit(TGifFit::ActualSize);
        return;
    }
    StepZoom(false, atPointer);
}

void TFImageViewer::ZoomToPercent(bool atPointer, double percent) {
    if (AnimationInPlace()) {
        if (IESameValue(percent, 100) && gifPic_->IsStretched())
            gifPic_->SetFit(TGifFit::ActualSize);
        return;
    }
    try {
        CompletePendingRender();
        if (IESameValue(imago_->Zoom(), percent)) {
            ZoomToBestFit();
            return;
        }
        TUpdateLock lock(*imago_);
        FitOnResize = false;
        ZoomAtPointOrCentre(percent, atPointer);
    } catch (...) {
        // The zoom stays where it was; the view's own state is unchanged by a step that did not
        // run.
    }
}

void TFImageViewer::ZoomToActualSize(bool keepTop) {
    try {
        CompletePendingRender();
        {
            TUpdateLock lock(*imago_);
            FitOnResize = false;
            if (!IESameValue(imago_->Zoom(), 100)) {
                const int32_t vw = imago_->GetViewWidth(), vh = imago_->GetViewHeight();
                if (keepTop) {
                    // The image row at the top of the view stays at the top.
                    const int32_t ix = imago_->ScreenToBitmapClampedX(vw / 2);
                    const int32_t iy = imago_->ScreenToBitmapClampedY(0);
                    imago_->SetZoom(100);
                    imago_->SetViewXY(ix - vw / 2, iy);
                } else {
                    imago_->ZoomAt(vw / 2, vh / 2, 100, true);
                }
            }
        }
        if (!form_.IsFullScreen)
            imago_->SetScrollBars(ssBoth);
    } catch (...) {
        // The zoom stays where it was; the view keeps its own sound state.
    }
}

void TFImageViewer::ShowActualSize(bool atPointer, bool noToggle) {
    if (FCurrentFile.isEmpty())
        return;
    if (AnimationInPlace()) {
        ZoomToPercent(atPointer, 100);
        return;
    }
    try {
        CompletePendingRender();
        TUpdateLock lock(*imago_);
        if (!IESameValue(imago_->Zoom(), 100)) {
            ZoomToPercent(atPointer, 100);
            FitOnResize = false;
        } else if (!noToggle) {
            ZoomToBestFit();
        }
    } catch (...) {
        // The zoom stays where it was; the view keeps its own sound state.
    }
}

void TFImageViewer::ZoomToBestFit() {
    if (AnimationInPlace()) {
        // As the animation first came up.
        gifPic_->SetFit(OpeningGifFit());
        return;
    }
    try {
        FitOnResize = true;
        // The fit is measured without the bars the present zoom may need.
        TUpdateLock lock(*imago_);
        const TScrollStyle bars = imago_->ScrollBars();
        if (bars != ssNone) {
            imago_->SetScrollBars(ssNone);
            imago_->UpdateNoPaint();
        }
        const double b = BestFitZoom();
        if (IESameValue(imago_->Zoom(), b)) {
            imago_->SetScrollBars(bars);
            return;
        }
        const bool delayed = imago_->DelayZoomFilter();
        imago_->SetZoom(b);
        imago_->SetDelayZoomFilter(delayed);
        SetPointerMode(TPointerMode::Scroll);
        UpdateCursorForPosition(false, -1, -1);
        if (!form_.IsFullScreen)
            imago_->SetScrollBars(ssBoth);
    } catch (...) {
        // The fit is asked again at the next resize (FitOnResize is set), so the view settles then.
    }
}

void TFImageViewer::FitWidth() {
    try {
        TIEBitmap* bmp = imago_->IEBitmap();
        if (bmp == nullptr || bmp->Width() < 2)
            return;
        const int32_t s = std::min(50, std::max(0, form_.VScrollWidth));
        const double z = std::min(
            double(std::max(5, imago_->GetViewWidth() - s - 4)) / bmp->Width() * 100, 5000.0);
        FitOnResize = false;
        imago_->SetZoom(Round4(z));
    } catch (...) {
        // The zoom stays where it was; the view keeps its own sound state.
    }
}

void TFImageViewer::ToggleZoomAt(bool atPoint, int x, int y) {
    try {
        TProgramSettings* s = Settings();
        const int32_t mode = s ? s->BestFitWhenOpen() : 1;
        if (AnimationInPlace()) {
            // Stretch a picture shown at its size, else back to its size.
            gifPic_->IsStretched() ? ZoomOut(false) : ZoomIn(false);
            return;
        }
        CompletePendingRender();
        const double zoom = imago_->Zoom();
        double t = 100;
        if (mode == 2) {
            const double b = BestFitZoom();
            if (b > 100 && std::abs(b - zoom) > 1)
                t = b;
        }
        const double fit = FitZoom();
        if (zoom == 100 && fit >= 100) {
            // A small picture shown at its size: enlarge it.
            t = std::max(fit, 200.0);
            if (mode == 2 && fit > zoom && fit < t)
                t = fit;
        }
        if (IESameValue(zoom, t)) {
            ZoomToBestFit();
            return;
        }
        FitOnResize = false;
        TUpdateLock lock(*imago_);
        if (atPoint) {
            if (imago_->viewport()->rect().contains(x, y))
                imago_->ZoomAt(x, y, t, false);
            else
                imago_->ZoomAt(imago_->GetViewWidth() / 2, imago_->GetViewHeight() / 2, t, true);
        } else {
            imago_->SetZoom(t);
            imago_->SetViewXY(x, y);
        }
    } catch (...) {
        // The zoom stays where it was; the next click toggles from the view's own state.
    }
}

// ---- wheel ----

bool TFImageViewer::ImagoMouseWheel(bool down, Qt::KeyboardModifiers modifiers, QPoint position) {
    const bool animation = AnimationInPlace();
    const QRect area = animation ? gifPic_->rect() : imago_->viewport()->rect();
    if (!form_.IsReady || wheelBusy_ || form_.IsModalDialogOpen || !area.contains(position))
        return false;
    wheelBusy_ = true;
    wheelPointer_ = position;
    struct TClear {
        TFImageViewer& f;
        ~TClear() {
            f.wheelBusy_ = false;
            f.WholeImageStep = false;
            f.wheelPointer_ = QPoint(-1, -1);
        }
    } clear{*this};
    try {
        TProgramSettings* s = Settings();
        const int32_t fn = s ? s->MouseWheelFunction() : 1;
        const bool repeat = s && s->RepeatMode();
        const Qt::KeyboardModifiers mods =
            modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const bool hasAlt = mods & Qt::AltModifier;
        const auto step = [&](bool pages) {
            if (pages && IsMultiPageImage())
                down ? ShowNextPage() : ShowPreviousPage();
            else
                down ? ShowNextImage(repeat) : ShowPreviousImage(repeat);
        };
        if (MagnifierShown) {
            WholeImageStep = mods == Qt::AltModifier && fn != 0;
            step(!WholeImageStep);
        } else if (mods & Qt::ShiftModifier) {
            down ? ShowNextPage() : ShowPreviousPage();
        } else if (mods == Qt::ControlModifier || (fn == 2 && !hasAlt)) {
            down ? ZoomOut(true) : ZoomIn(true);
        } else if ((fn != 0 && hasAlt) || (fn == 0 && !hasAlt)) {
            // The animated picture does not scroll.
            const int32_t d = ScaleByDPI(100);
            if (!animation)
                imago_->SetViewY(imago_->ViewY() + (down ? d : -d));
        } else {
            step(true);
        }
    } catch (...) {
        // The wheel turn is dropped (and taken, so it does not scroll instead); the next one acts.
    }
    return true;
}

// ---- resize ----

void TFImageViewer::ImagePanelResize() {
    if (!form_.IsReady || form_.IsFullScreen || inResize_ || !imago_->isVisible() ||
        imago_->IsEmpty())
        return;
    inResize_ = true;
    try {
        TProgramSettings* s = Settings();
        const bool smooth = s && s->SmoothView2();
        if (smooth && imago_->ZoomFilter() != rfNone)
            imago_->SetZoomFilter(rfNone);
        TIEBitmap* bmp = imago_->IEBitmap();
        const int32_t mode = s ? s->BestFitWhenOpen() : 1;
        if (FitOnResize && bmp && (bmp->Width() >= 5 || bmp->Height() >= 5) && mode != 0) {
            const double fit = BestFitZoom();
            if (!IESameValue(imago_->Zoom(), fit))
                imago_->SetZoom(fit);
        }
        if (smooth) {
            // Sizing is drawn fast; the filter comes back once it has stopped for a second.
            if (!smoothAfterResize_) {
                smoothAfterResize_ = new QTimer(this);
                smoothAfterResize_->setSingleShot(true);
                connect(smoothAfterResize_, &QTimer::timeout, this,
                        [this] { ApplyViewerFilterSettings(); });
            }
            smoothAfterResize_->start(1000);
        }
    } catch (...) {
        // The view keeps its present zoom; the next resize or paint fits it again.
    }
    inResize_ = false;
}

// ---- smoothing and the processing panel ----

void TFImageViewer::ApplyViewerFilterSettings() {
    TProgramSettings* s = Settings();
    if (!s)
        return;
    if (s->SmoothView2() && imago_->ZoomFilter() != form_.ViewerResampleFilter())
        imago_->SetZoomFilter(form_.ViewerResampleFilter());
    imago_->SetDelayZoomFilter(s->NoZoom2FileterWhen());
    imago_->SetNoZoomFileterWhenZoomIn(s->NoZoomFileterAbove());
}

void TFImageViewer::chkSmoothClick(bool on) {
    TProgramSettings* s = Settings();
    if (!s)
        return;
    s->SetSmoothView2(on);
    if (!form_.IsReady)
        return;
    try {
        if (on) {
            imago_->SetZoomFilter(form_.ViewerResampleFilter());
            imago_->SetDelayZoomFilter(s->NoZoom2FileterWhen());
            imago_->SetNoZoomFileterWhenZoomIn(s->NoZoomFileterAbove());
        } else {
            // The pre-scaled caches would be dropped here once the pre-load exists.
            imago_->SetZoomFilter(rfNone);
        }
    } catch (...) {
        // The view keeps its previous filter; the picture is still shown, only less smooth or
        // sharp.
    }
    FocusImageView();
}

void TFImageViewer::ShowProcessingPanel(bool show, const QString& caption) {
    try {
        if (!processingPanel_) {
            processingPanel_ = new QLabel(this);
            processingPanel_->setObjectName(QStringLiteral("InnerProcessingPanel"));
            processingPanel_->setAlignment(Qt::AlignCenter);
            processingPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
            processingPanel_->setAutoFillBackground(true);
            processingPanel_->setFixedSize(ScaleByDPI(220), ScaleByDPI(48));
            processingPanel_->hide();
        }
        if (show) {
            processingPanel_->setText(caption);
            processingPanel_->setParent(imago_);
            processingPanel_->move((imago_->width() - processingPanel_->width()) / 2,
                                   (imago_->height() - processingPanel_->height()) / 2);
            processingPanel_->show();
            processingPanel_->raise();
            processingPanel_->repaint();
        } else {
            processingPanel_->hide();
            processingPanel_->setParent(this);
            processingPanel_->move(0, 0);
            processingPanel_->hide();
        }
    } catch (...) {
        // The panel is a hint only: without it the work still runs and the status line tells.
    }
}

// ---- zoom box ----

QString TFImageViewer::ZoomText() const {
    if (FCurrentFile.isEmpty())
        return {};
    double zoom = imago_->Zoom();
    // A reduced picture stands in for the full one: the zoom is the full image's.
    const TIEBitmap* bmp = imago_->IEBitmap();
    if (ReducedOrigWidth() > 0 && bmp != nullptr && bmp->Width() > 0)
        zoom = zoom * bmp->Width() / ReducedOrigWidth();
    return QString::number(std::nearbyint(zoom), 'f', 0) + QLatin1Char('%');
}

void TFImageViewer::UpdateZoomCombo() {
    const QString text = ZoomText();
    if (text == zoomText_)
        return;
    zoomText_ = text;
    if (zoomLabel_)
        zoomLabel_->setText(text);
    emit ZoomTextChanged(text);
}

} // namespace orbipix
