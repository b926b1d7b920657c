/*
 * Filters the viewer's picture by sharpening or blurring, oil painting or sketch, chosen by
 * opener_.FilterMode, and previews the result. FormShow makes the window's own copies; control and
 * view changes then go through ScheduleRender to Render, which filters the visible part on the
 * job's worker, or through RenderFull the whole picture while the full-screen preview is open. One
 * job serves everything, so a request made while it runs sets renderAgain_ and is repeated at its
 * end. BntOKClick filters the whole picture and writes it to the viewer after an undo copy.
 * ready_, applying_ and navGuard_ hold back calls that arrive at the wrong time.
 */
#include "editing/sharpblur/sharpblur.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "editing/enhancecolors/selectionedit.h"
#include "editing/enhancecolors/viewtouch.h"
#include "editing/sharpblur/fullscreenpreview.h"
#include "imaging/container/iestreams.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/filters/convolution.h"
#include "imaging/processing/filters/gaussblur.h"
#include "imaging/processing/filters/oilpaint.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/mydoubleedit.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/scaledcontrols.h"
#include "ui/controls/tolvextrackbar.h"
#include "ui/controls/windowtheme.h"

namespace orbipix {
namespace {

// The longest side of the copy on which oil painting and sketch are computed.
constexpr int32_t kWorkLimit = 1200;
// Shared by the preview and the final filtering, so both paint with the same setting.
constexpr int32_t kOilLevels = 50;
// The pointer the program registers as its open hand.
constexpr int32_t kOpenHandCursor = 1225;

// Rounds to the nearest integer; in the default rounding mode halves go to the even neighbour, so
// 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) {
    return int32_t(std::nearbyint(v));
}

// Scaled copy through the resampler, which may touch its source's alpha: never the caller's.
void ResampleInto(TIEBitmap& source, TIEBitmap& target, int32_t w, int32_t h,
                  TResampleFilter filter) {
    TIEBitmap copy;
    copy.Assign(&source);
    target.Allocate(w, h, ie24RGB);
    ResampleBitmap(&copy, &target, filter);
}

// The whole picture filtered as OK applies it: sharpen / blur on the picture itself, oil painting
// and sketch on the work copy stretched back.
void FilterWhole(int32_t mode, int32_t function, int32_t amount, double radius, TIEBitmap& source,
                 TIEBitmap* work, TIEBitmap& result, const std::function<void(int32_t)>& progress);

} // namespace

// Two scales on one slider: steps of 0.01 up to 1, then steps of 0.1. Position 10 is 0.1, 100 is
// 1.0, 115 is 2.5 and the slider's end at 590 is 50.
double RadiusFromSlider(int32_t p) {
    if (p <= 100)
        return p / 100.0;
    return (p - 100) / 10.0 + 1;
}

// The inverse of RadiusFromSlider, rounded to the nearest position: 2.5 gives 1.5 * 10 + 100 =
// 115. The two must change together, since slider and edit set each other through them.
int32_t SliderFromRadius(double r) {
    if (r > 1)
        return Rnd((r - 1) * 10 + 100);
    return Rnd(r * 100);
}

// The same as (a + 3) * (1 + a / 100) / 10, so the radius grows faster than the amount: 0 gives
// 0.3, 50 gives 7.95 and 100 gives 20.6.
double BlurRadiusOfAmount(int32_t a) {
    return (a + 3) / (10 / (a / 100.0 + 1));
}

// Amount 1 gives 0.50 and 10 gives 0.05. Amounts outside 1 to 10 take the nearest end of the
// table; the callers in this file leave the gamma step out at amount 0.
double SketchGammaOfAmount(int32_t a) {
    static constexpr int32_t g[10] = {50, 40, 30, 22, 19, 16, 13, 10, 7, 5};
    return g[std::min(9, std::max(0, a - 1))] / 100.0;
}

// Filters the rectangle with both corners included, at the same coordinates in source and target.
// Function 0 sharpens, 1 is the unsharp mask and the rest blur.
void SharpBlurRect(int32_t function, int32_t amount, double radius, TIEBitmap& source,
                   TIEBitmap& target, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   const std::function<void(int32_t)>& progress) {
    // Stays empty when the caller gave no progress function, as the small preview does.
    TIEProgressEvent onProgress;
    if (progress)
        onProgress = [&progress](void*, int32_t p) { progress(p); };
    if (function == 0) {
        LocalMeanSharpenTo(source, target, x1, y1, x2, y2, 4, amount, nullptr, onProgress);
        return;
    }
    // The blur works in place on the target, so the rectangle first has to hold the source's
    // pixels.
    source.CopyRectTo(target, x1, y1, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    // The slider's 0 to 100 becomes a strength of 0 to 5; amount 50 gives 2.5.
    if (function == 1)
        UnsharpMask(source, target, x1, y1, x2, y2, nullptr, onProgress, 0, radius,
                    amount * 5 / 100.0);
    else
        GaussianBlurRect(target, x1, y1, x2, y2, nullptr, onProgress, BlurRadiusOfAmount(amount));
}

// Turns the picture into dark lines on a light ground, in place: gray, edge operator, negative.
// Pictures less than 2 pixels wide or high are processed without the added border.
void SketchEdges(TIEBitmap& image) {
    const int32_t w = image.Width(), h = image.Height();
    const bool border = w >= 2 && h >= 2;
    TIEBitmap edges;
    if (border) {
        // One pixel more on every side, copied from the outermost rows and columns, so that the
        // edge operator sees no false frame.
        edges.Allocate(w + 2, h + 2, ie24RGB);
        image.CopyRectTo(edges, 0, 0, 1, 1, w, h);
        image.CopyRectTo(edges, 0, 0, 1, 0, w, 1);
        image.CopyRectTo(edges, 0, h - 1, 1, h + 1, w, 1);
        // The columns are copied last and over the full height h + 2, from the already extended
        // picture, which fills the four corners too.
        edges.CopyRectTo(edges, 1, 0, 0, 0, 1, h + 2);
        edges.CopyRectTo(edges, w, 0, w + 1, 0, 1, h + 2);
    } else {
        edges.Assign(&image);
    }
    ConvertToGrayBitmap(edges, 0, 0, edges.Width(), edges.Height(), nullptr, {});
    SobelEdges(edges, nullptr, {});
    // The copy back and the later gamma step are done in 24-bit colour, whatever format the edge
    // operator left.
    if (edges.PixelFormat() != ie24RGB)
        edges.ConvertToPixelFormat(ie24RGB);
    NegativeBitmap(edges, 0, 0, edges.Width(), edges.Height(), nullptr, {});
    // Starting at (1, 1) drops the added border, so the picture keeps its size.
    if (border)
        edges.CopyRectTo(image, 1, 1, 0, 0, w, h);
    else
        image.Assign(&edges);
}

namespace {

// Runs on the worker and touches only its arguments. Mode 0 does not use work, and the other modes
// do not use function and radius. progress is called without a test, so it must be set.
void FilterWhole(int32_t mode, int32_t function, int32_t amount, double radius, TIEBitmap& source,
                 TIEBitmap* work, TIEBitmap& result, const std::function<void(int32_t)>& progress) {
    if (mode == 0) {
        result.Assign(&source);
        SharpBlurRect(function, amount, radius, source, result, 0, 0, source.Width() - 1,
                      source.Height() - 1, progress);
    } else {
        TIEBitmap filtered;
        // Filtered on a copy, because the same work picture serves later renders with other
        // amounts.
        filtered.Assign(work);
        if (amount > 0) {
            // Painting reports up to 90, which leaves the last tenth for stretching back to full
            // size.
            if (mode == 1)
                OilPaint(filtered, 0, 0, filtered.Width() - 1, filtered.Height() - 1, amount,
                         kOilLevels, nullptr,
                         [&progress](void*, int32_t p) { progress(p * 9 / 10); });
            else
                GammaCorrectBitmap(filtered, 7, nullptr, {}, SketchGammaOfAmount(amount));
        }
        // Amount 0 means the unchanged picture. For a sketch the work copy would be wrong here, as
        // it already holds the edges.
        if (amount == 0)
            result.Assign(&source);
        else if (filtered.Width() == source.Width() && filtered.Height() == source.Height())
            result.Assign(&filtered);
        else
            ResampleInto(filtered, result, source.Width(), source.Height(), rfLanczos2);
    }
    progress(100);
}

} // namespace

// Builds and connects the controls only. The pictures and the stored settings come with the first
// show, and until then ready_ is false, so changes made here start no rendering.
TSharpBlur::TSharpBlur(TSharpBlurOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("SharpBlur"));
    job_ = new TBackgroundJob(this);
    // A single-shot timer that each change starts again, so a dragged slider leads to one render
    // once it rests.
    sliderTimer_ = new QTimer(this);
    sliderTimer_->setSingleShot(true);
    connect(sliderTimer_, &QTimer::timeout, this, [this] { Render(); });
    fullScreenTimer_ = new QTimer(this);
    fullScreenTimer_->setSingleShot(true);
    connect(fullScreenTimer_, &QTimer::timeout, this, [this] { BntFullScreenClick(); });
    const int32_t mode = opener_.FilterMode;
    setWindowTitle(mode == 1   ? QStringLiteral("Oil Painting")
                   : mode == 2 ? QStringLiteral("Sketch")
                               : QStringLiteral("Sharpen / Blur"));

    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(5, 5, 5, 5);
    imago_ = new TImagoView(this);
    imago_->setObjectName(QStringLiteral("Imago"));
    // A monitor of at most 1000 pixels across gets the compact window (760 x 450).
    QScreen* monitor =
        owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    compact_ = monitor && monitor->geometry().width() <= 1000;
    // Taking margins, navigator and gap from 760 leaves a preview 448 wide.
    if (compact_)
        imago_->setFixedSize(760 - 5 - 300 - 2 - 5, 436);
    else
        imago_->setFixedSize(618, 520);
    imago_->SetScrollBars(ssNone);
    imago_->SetMouseInteract(miScroll);
    imago_->SetZoomFilter(rfNone);
    // The preview's background follows the theme: black on gray, dark gray on dark.
    const TControlSkin skin = opener_.Theme.Skin;
    imago_->SetBackground(skin == csGray   ? RGBColor(0, 0, 0)
                          : skin == csDark ? RGBColor(72, 72, 72)
                                           : RGBColor(200, 200, 200));
    imago_->installEventFilter(this);
    imago_->viewport()->installEventFilter(this);
    // Touch: one finger scrolls, two fingers zoom about their centre, a double tap opens the
    // full-screen preview as a double click does.
    auto* touch = new TViewTouch(imago_);
    touch->OnPan = [this](QPoint d) {
        imago_->SetViewXY(imago_->ViewX() - d.x(), imago_->ViewY() - d.y());
    };
    touch->OnPinch = [this](double factor, QPoint centre, bool begin) {
        // Zoom and point are taken once, at the start; the factor is relative to that start. From
        // 300 % a factor of 0.2 would give 60 % and is held at 100.
        if (begin) {
            pinchBase_ = imago_->Zoom();
            pinchPoint_ = PicturePointAt(*imago_, centre);
        }
        // The picture's point under the fingers when they came down stays under them.
        const double zoom = std::clamp(pinchBase_ * factor, 100.0, 2000.0);
        ZoomWithPointAt(*imago_, zoom, pinchPoint_, centre);
        UpdateZoomText();
    };
    touch->OnDoubleTap = [this](QPoint) { fullScreenTimer_->start(200); };
    // Only the visible part is ever filtered for the preview, so each scroll or zoom needs a new
    // render as well as a new navigator frame.
    imago_->OnViewChange = [this](void*, int32_t) {
        SyncNavigator();
        UpdateZoomText();
        if (ready_ && !applying_)
            ScheduleRender();
    };
    top->addWidget(imago_);
    auto* side = new QVBoxLayout;
    top->addLayout(side);
    side->addWidget(new QLabel(QStringLiteral("Navigator"), this));
    nav_ = new TImagoView(this);
    nav_->setObjectName(QStringLiteral("NavImago"));
    nav_->setFixedSize(300, 203);
    nav_->SetScrollBars(ssNone);
    nav_->SetBackground(RGBColor(192, 192, 192));
    nav_->SetSelectionBase(iesbBitmap);
    // The visible part is a frame of fixed size that can be dragged, not resized: a press
    // outside it puts it centred there.
    nav_->SetMouseInteract(miSelect);
    nav_->SetSelectionOptions(iesoMoveable);
    nav_->SetSelectionAspectRatio(0);
    nav_->OnSelectionChanging = [this](void*) { NavSelectionChanging(); };
    nav_->installEventFilter(this);
    nav_->viewport()->installEventFilter(this);
    side->addWidget(nav_);
    auto* zoomRow = new QHBoxLayout;
    bntZI_ = new QToolButton(this);
    bntZI_->setText(QStringLiteral("+"));
    bntZI_->setToolTip(QStringLiteral("Zoom In"));
    zoomTxt_ = new QLabel(QStringLiteral("100%"), this);
    zoomTxt_->setAlignment(Qt::AlignCenter);
    bntZO_ = new QToolButton(this);
    bntZO_->setText(QStringLiteral("-"));
    bntZO_->setToolTip(QStringLiteral("Zoom Out"));
    bntFullScreen_ = new QToolButton(this);
    bntFullScreen_->setText(QStringLiteral("[ ]"));
    bntFullScreen_->setToolTip(QStringLiteral("Full Screen Preview"));
    zoomRow->addWidget(bntZI_);
    zoomRow->addWidget(zoomTxt_, 1);
    zoomRow->addWidget(bntZO_);
    zoomRow->addWidget(bntFullScreen_);
    side->addLayout(zoomRow);

    auto* pan1 = new QGridLayout;
    pan1_ = pan1;
    side->addLayout(pan1);
    auto* functions = new QHBoxLayout;
    chkSharpen_ = new QRadioButton(QStringLiteral("Sharpen"), this);
    chkUnsharp_ = new QRadioButton(QStringLiteral("USM Sharpen"), this);
    chkBlur_ = new QRadioButton(QStringLiteral("Blur"), this);
    // Checked before the buttons are connected: FunctionChange uses radius controls that do not
    // exist yet at this point.
    chkSharpen_->setChecked(true);
    for (QRadioButton* b : {chkSharpen_, chkUnsharp_, chkBlur_}) {
        functions->addWidget(b);
        b->setVisible(mode == 0);
        // Switching sends toggled from both the old and the new button; only the one turned on
        // counts, so the change is handled once.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                FunctionChange();
        });
    }
    pan1->addLayout(functions, 0, 0, 1, 4);
    aLabel_ = new QLabel(QStringLiteral("Amount :"), this);
    aSlider_ = new TTolvexTrackBar(Qt::Horizontal, this);
    aSlider_->setObjectName(QStringLiteral("ASlider"));
    // The filter modes other than sharpen and blur have ten amounts, matching the ten entries of
    // the sketch gamma table.
    aSlider_->SetMax(mode == 0 ? 100 : 10);
    aSlider_->installEventFilter(this);
    aEdit_ = new TMySpinEdit(this);
    aEdit_->SetMaxValue(mode == 0 ? 100 : 10);
    aEdit_->LinkedTrackBar = aSlider_;
    aEdit_->setFixedWidth(60);
    aReset_ = new QPushButton(QStringLiteral("X"), this);
    aReset_->setFixedWidth(22);
    aReset_->setAutoDefault(false);
    pan1->addWidget(aLabel_, 1, 0);
    pan1->addWidget(aSlider_, 1, 1);
    pan1->addWidget(aEdit_, 1, 2);
    pan1->addWidget(aReset_, 1, 3);
    rLabel_ = new QLabel(QStringLiteral("Radius :"), this);
    rSlider_ = new TTolvexTrackBar(Qt::Horizontal, this);
    rSlider_->setObjectName(QStringLiteral("RSlider"));
    // Slider positions, not radii: 10 to 590 stands for the 0.1 to 50 set on the edit below.
    rSlider_->SetMin(10);
    rSlider_->SetMax(590);
    rSlider_->SetPosition(100);
    rSlider_->installEventFilter(this);
    rEdit_ = new TMyDoubleEdit(this);
    rEdit_->SetMinValue(0.1);
    rEdit_->SetMaxValue(50);
    rEdit_->SetDecNumbers(1);
    rEdit_->SetStepAmount(0.1);
    rEdit_->SetValue(1.0);
    rEdit_->LinkedTrackBar = rSlider_;
    rEdit_->setFixedWidth(60);
    rReset_ = new QPushButton(QStringLiteral("X"), this);
    rReset_->setFixedWidth(22);
    rReset_->setAutoDefault(false);
    // The rows keep their places while X buttons come and go.
    for (QPushButton* b : {aReset_, rReset_}) {
        QSizePolicy keep = b->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        b->setSizePolicy(keep);
    }
    pan1->addWidget(rLabel_, 2, 0);
    pan1->addWidget(rSlider_, 2, 1);
    pan1->addWidget(rEdit_, 2, 2);
    pan1->addWidget(rReset_, 2, 3);
    bntPreview_ = new QPushButton(QStringLiteral("Hold Down to See Original Image"), this);
    bntPreview_->setAutoDefault(false);
    pan1->addWidget(bntPreview_, 3, 0, 1, 4);
    pBar_ = new QProgressBar(this);
    pBar_->setRange(0, 100);
    pBar_->setFormat(QStringLiteral("%p%"));
    pBar_->hide();
    pan1->addWidget(pBar_, 4, 0, 1, 4);
    chkKeep_ = new QCheckBox(QStringLiteral("Keep Settings"), this);
    chkKeep_->setToolTip(QStringLiteral("Remember settings for next use"));
    pan1->addWidget(chkKeep_, 5, 0, 1, 2);
    bntOK_ = new QPushButton(QStringLiteral("OK"), this);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    bntCancel_->setAutoDefault(false);
    bntOK_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bntOK_);
    buttons->addWidget(bntCancel_);
    pan1->addLayout(buttons, 6, 0, 1, 4);
    side->addStretch(1);

    // Slider and edit set each other, and each does so only when the other differs, which ends the
    // loop. Rendering is started from the slider alone, so a typed value renders once.
    connect(aSlider_, &QSlider::valueChanged, this, [this] {
        if (aEdit_->Value() != aSlider_->Position())
            aEdit_->SetValue(aSlider_->Position());
        UpdateResetButtons();
        if (ready_)
            ScheduleRender();
    });
    aEdit_->OnChange = [this](QObject*) {
        if (ready_ && aSlider_->Position() != aEdit_->Value())
            aSlider_->SetPosition(aEdit_->Value());
        UpdateResetButtons();
    };
    connect(rSlider_, &QSlider::valueChanged, this, [this] {
        const double r = RadiusFromSlider(rSlider_->Position());
        // Radii are floating-point, so equality is tested with a tolerance; an exact test could
        // see differences that are only rounding.
        if (std::abs(rEdit_->Value() - r) > 1e-9)
            rEdit_->SetValue(r);
        UpdateResetButtons();
        if (ready_)
            ScheduleRender();
    });
    rEdit_->OnChange = [this](QObject*) {
        const int32_t p = SliderFromRadius(rEdit_->Value());
        if (ready_ && rSlider_->Position() != p)
            rSlider_->SetPosition(p);
        UpdateResetButtons();
    };
    connect(aReset_, &QPushButton::clicked, this, [this] { aSlider_->SetPosition(0); });
    // Position 100 is a radius of 1.0, the value at which the X button hides again.
    connect(rReset_, &QPushButton::clicked, this, [this] { rSlider_->SetPosition(100); });
    connect(bntZI_, &QToolButton::clicked, this, [this] { ZoomInStep(); });
    connect(bntZO_, &QToolButton::clicked, this, [this] { ZoomOutStep(); });
    connect(bntFullScreen_, &QToolButton::clicked, this, [this] { BntFullScreenClick(); });
    connect(bntPreview_, &QPushButton::pressed, this, [this] { ShowOriginal(true); });
    connect(bntPreview_, &QPushButton::released, this, [this] { ShowOriginal(false); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The event filters are installed while later controls are still missing; eventFilter reads
    // those controls only once this is set.
    built_ = true;
    FunctionChange();
    ApplyWindowTheme(this, opener_.Theme);
    ScaleTrackBarThumbs(this);
}

// The order matters: callbacks are cut off first, then the lent rows come back from the
// full-screen window, then that window and the worker end, and finally the views are detached.
TSharpBlur::~TSharpBlur() {
    // The views' last changes reach nothing here.
    imago_->OnViewChange = nullptr;
    nav_->OnSelectionChanging = nullptr;
    // Render, ShowOriginal and the navigator methods return at once without a source, should a
    // late event still call them.
    source_ = nullptr;
    // Before the full-screen window is deleted, because its panel is the parent of the lent rows
    // and would delete them too.
    TakeRowsBack();
    delete fullScreen_; // shows pictures this window owns
    fullScreen_ = nullptr;
    delete job_; // joins the worker before the pictures it reads go
    job_ = nullptr;
    // The child views outlive the picture members, as the base class deletes them afterwards, so
    // they must not keep pointing at those pictures.
    imago_->SetExternalBitmap(nullptr);
    nav_->SetExternalBitmap(nullptr);
}

int32_t TSharpBlur::Amount() const {
    return aSlider_->Position();
}
double TSharpBlur::Radius() const {
    return RadiusFromSlider(rSlider_->Position());
}
// The same numbers go to SharpBlurRect and into the stored settings: 0 sharpen, 1 unsharp mask, 2
// blur.
int32_t TSharpBlur::Function() const {
    return chkSharpen_->isChecked() ? 0 : chkUnsharp_->isChecked() ? 1 : 2;
}

void TSharpBlur::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show loads; a window hidden and shown again keeps its pictures and values.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Makes the pictures, restores the settings and starts the first render. With no viewer picture it
// returns early, source_ stays null and ready_ false, so later requests do nothing.
void TSharpBlur::FormShow() {
    TImagoView* view = opener_.View;
    if (!view || view->IsEmpty())
        return;
    TIEBitmap& image = *view->IEBitmap();
    // Only sharpen and blur respect a selection; oil painting and sketch take the whole picture.
    hasSelection_ = opener_.FilterMode == 0 && HasPixelSelection(*view);
    if (hasSelection_) {
        // The selection's box, its unselected pixels in the navigator's silver.
        converted_ = std::make_unique<TIEBitmap>();
        // When no picture can be made of the selection, the flag falls back to false and the whole
        // picture is taken below.
        hasSelection_ = SelectionPicture(*view, *converted_, RGBColor(192, 192, 192));
        if (hasSelection_)
            source_ = converted_.get();
    }
    if (!hasSelection_) {
        // The workers read a copy of the window's own (in 24-bit colour), never the viewer's
        // picture, which may change or go while they run.
        converted_ = std::make_unique<TIEBitmap>();
        converted_->Assign(&image);
        if (converted_->PixelFormat() != ie24RGB)
            converted_->ConvertToPixelFormat(ie24RGB);
        source_ = converted_.get();
    }
    // The worker reads this second copy while the window's thread shows and resamples source_, so
    // the two threads do not share one bitmap.
    jobSource_ = std::make_unique<TIEBitmap>();
    jobSource_->Assign(source_);
    // Starts as the unfiltered picture; each render replaces the part it covers.
    preview_ = std::make_unique<TIEBitmap>();
    preview_->Assign(source_);
    imago_->SetExternalBitmap(preview_.get());
    int32_t nw = source_->Width(), nh = source_->Height();
    IEFitSizeKeepAspect(nw, nh, nav_->width(), nav_->height());
    navPicture_ = std::make_unique<TIEBitmap>();
    // The product is taken in 64 bits so that it cannot overflow. From 5 million pixels, such as
    // 2500 x 2000, the faster filter is used.
    ResampleInto(*source_, *navPicture_, nw, nh,
                 int64_t(source_->Width()) * source_->Height() >= 5000000 ? rfFastLinear
                                                                          : rfLanczos1);
    nav_->SetExternalBitmap(navPicture_.get());
    nav_->SetZoom(100);
    imago_->SetZoom(100);
    // Opens on the middle of the picture: 4000 wide in a 618 wide view starts at 1691.
    imago_->SetViewXY((source_->Width() - imago_->width()) / 2,
                      (source_->Height() - imago_->height()) / 2);
    const int32_t mode = opener_.FilterMode;
    TProgramSettings* s = opener_.Settings;
    if (mode != 0) {
        work_ = std::make_unique<TIEBitmap>();
        // A 6000 x 3000 picture is worked on at 1200 x 600; one that fits the limit is copied
        // unchanged.
        if (source_->Width() > kWorkLimit || source_->Height() > kWorkLimit) {
            int32_t w = source_->Width(), h = source_->Height();
            IEFitSizeKeepAspect(w, h, kWorkLimit, kWorkLimit);
            ResampleInto(*source_, *work_, w, h, rfLanczos2);
        } else {
            work_->Assign(source_);
        }
        // The edges do not depend on the amount, so they are found once here and moving the slider
        // costs only the gamma step.
        if (mode == 2)
            SketchEdges(*work_);
    }
    if (mode == 0) {
        if (s) {
            // The last function is restored whether or not the settings are kept.
            const int32_t fun = s->LastSharpFun();
            (fun == 0 ? chkSharpen_ : fun == 1 ? chkUnsharp_ : chkBlur_)->setChecked(true);
        }
        const bool keep = s ? s->SBKeepSettings() : true;
        chkKeep_->setChecked(keep);
        // The stored values are clamped and written back before use. The radius is stored in
        // tenths: 15 is 1.5, slider position 105. When the settings are not kept, the sliders stay
        // at amount 0 and radius 1.0.
        if (keep && s) {
            s->SetLastSharpBlur(std::clamp(s->LastSharpBlur(), 0, 100));
            s->SetLastUnSharpAmt(std::clamp(s->LastUnSharpAmt(), 1, 500));
            aSlider_->SetPosition(s->LastSharpBlur());
            rSlider_->SetPosition(SliderFromRadius(s->LastUnSharpAmt() / 10.0));
        }
    } else {
        const bool keep = s ? (mode == 1 ? s->OilKeepSettings() : s->EdgeKeepSettings()) : true;
        chkKeep_->setChecked(keep);
        // The starting amount when nothing is kept, the same as SaveSettings stores in that case.
        int32_t amount = 4;
        if (keep && s) {
            amount = std::clamp(mode == 1 ? s->LastOilifyAmount() : s->LastEdgeAmount(), 0, 10);
            if (mode == 1)
                s->SetLastOilifyAmount(amount);
            else
                s->SetLastEdgeAmount(amount);
        }
        aSlider_->SetPosition(amount);
    }
    FunctionChange();
    SyncNavigator();
    UpdateZoomText();
    // Set only now, so that the zoom, slider and button changes above have not each scheduled a
    // render; the one below covers them.
    ready_ = true;
    Render();
    imago_->setFocus();
}

// The radius row belongs to the unsharp mask alone. Its X button is left to UpdateResetButtons,
// since it also depends on the slider.
void TSharpBlur::FunctionChange() {
    const bool usm = opener_.FilterMode == 0 && chkUnsharp_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(rLabel_), static_cast<QWidget*>(rSlider_),
                       static_cast<QWidget*>(rEdit_)})
        w->setVisible(usm);
    UpdateResetButtons();
    if (ready_)
        ScheduleRender();
}

// An X shows only while its slider is away from the value the button sets, 0 for the amount and
// 100 for the radius.
void TSharpBlur::UpdateResetButtons() {
    aReset_->setVisible(aSlider_->Position() != 0);
    rReset_->setVisible(opener_.FilterMode == 0 && chkUnsharp_->isChecked() &&
                        rSlider_->Position() != 100);
}

// ---- rendering -----------------------------------------------------------------------------

bool TSharpBlur::RenderPending() const {
    // Covers the three stages of a request: waiting for the timer, running on the worker, and
    // noted to run again.
    return sliderTimer_->isActive() || (job_ && job_->Running()) || renderAgain_;
}

// Costly renders wait longer, so that fewer are started in vain: a second for the whole picture,
// half a second for oil painting and sketch, a quarter for an unsharp radius above 3.0 (position
// 120). Calling again restarts the wait.
void TSharpBlur::ScheduleRender() {
    int32_t ms = 10;
    if (fullScreen_)
        ms = 1000;
    else if (opener_.FilterMode != 0)
        ms = 500;
    else if (chkUnsharp_->isChecked() && rSlider_->Position() > 120)
        ms = 250;
    sliderTimer_->start(ms);
}

// The visible part in picture pixels, widened by margin and cut to the picture, corners included.
// With columns 500 to 1117 visible and a margin of 10 it runs from 490 to 1127, a width of 638. It
// is empty when none of the picture is in view.
QRect TSharpBlur::VisibleRegion(int32_t margin) {
    const int32_t w = source_->Width(), h = source_->Height();
    const int32_t x1 = std::max(0, imago_->ScreenToBitmapX(0) - margin);
    const int32_t y1 = std::max(0, imago_->ScreenToBitmapY(0) - margin);
    const int32_t x2 = std::min(w - 1, imago_->ScreenToBitmapX(imago_->width() - 1) + margin);
    const int32_t y2 = std::min(h - 1, imago_->ScreenToBitmapY(imago_->height() - 1) + margin);
    return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

// The entry for all previews; it hands over to RenderFull while the full-screen window is open.
void TSharpBlur::Render() {
    if (!ready_ || !source_ || applying_)
        return;
    if (job_->Running()) {
        // Only one flag, not a queue: the repeat reads the controls afresh, so the intermediate
        // values need not be rendered.
        renderAgain_ = true;
        return;
    }
    if (fullScreen_) {
        RenderFull();
        return;
    }
    const QRect region = VisibleRegion(10);
    if (region.isEmpty())
        return;
    // The part is filtered into a buffer of its own, from a copy of the source around it (the
    // sharpening reads two pixels beyond), and copied into the preview when complete.
    const int32_t mode = opener_.FilterMode, amount = Amount(), function = Function();
    const double radius = Radius();
    TIEBitmap* source = jobSource_.get();
    TIEBitmap* work = work_.get();
    // Shared by the worker and the closing function, which run one after the other, so it lives
    // until the second is done with it.
    auto part = std::make_shared<TIEBitmap>();
    job_->Start(
        [=](TBackgroundJob&) {
            const int32_t rw = region.width(), rh = region.height();
            if (mode == 0) {
                // A part starting at column 490 is copied from 488 and lies at ox = 2; at the
                // picture's left edge nothing precedes it and ox is 0.
                const QRect around =
                    region.adjusted(-2, -2, 2, 2)
                        .intersected(QRect(0, 0, source->Width(), source->Height()));
                TIEBitmap from(around.width(), around.height(), ie24RGB);
                source->CopyRectTo(from, around.x(), around.y(), 0, 0, around.width(),
                                   around.height());
                TIEBitmap to;
                to.Assign(&from);
                const int32_t ox = region.x() - around.x(), oy = region.y() - around.y();
                SharpBlurRect(function, amount, radius, from, to, ox, oy, ox + rw - 1, oy + rh - 1);
                part->Allocate(rw, rh, ie24RGB);
                to.CopyRectTo(*part, ox, oy, 0, 0, rw, rh);
            } else if (amount == 0) {
                part->Allocate(rw, rh, ie24RGB);
                source->CopyRectTo(*part, region.x(), region.y(), 0, 0, rw, rh);
            } else {
                // One scale for both directions. With a work copy 1200 wide for 6000, s is 0.2:
                // columns 1000 to 1637 become 200 to 327, and those 128 columns are stretched back
                // to 638.
                const double s = double(work->Width()) / source->Width();
                const int32_t wx1 = std::clamp(Rnd(region.left() * s), 0, work->Width() - 1);
                const int32_t wy1 = std::clamp(Rnd(region.top() * s), 0, work->Height() - 1);
                // The lower bound wx1 keeps the piece at least one pixel wide where the part
                // shrinks to nothing.
                const int32_t wx2 = std::clamp(Rnd(region.right() * s), wx1, work->Width() - 1);
                const int32_t wy2 = std::clamp(Rnd(region.bottom() * s), wy1, work->Height() - 1);
                TIEBitmap piece(wx2 - wx1 + 1, wy2 - wy1 + 1, ie24RGB);
                work->CopyRectTo(piece, wx1, wy1, 0, 0, piece.Width(), piece.Height());
                if (mode == 1)
                    OilPaint(piece, 0, 0, piece.Width() - 1, piece.Height() - 1, amount,
                             kOilLevels);
                else
                    GammaCorrectBitmap(piece, 7, nullptr, {}, SketchGammaOfAmount(amount));
                if (piece.Width() == rw && piece.Height() == rh)
                    part->Assign(&piece);
                else
                    ResampleInto(piece, *part, rw, rh, rfFastLinear);
            }
        },
        [this, part, region](bool) {
            // After an error or with a part of another size the preview keeps what it had.
            if (job_->Error().isEmpty() && part->Width() == region.width() &&
                part->Height() == region.height()) {
                part->CopyRectTo(*preview_, 0, 0, region.x(), region.y(), region.width(),
                                 region.height());
                renderedRect_ = region;
                ++rendersDone_;
                // While the original is shown the view holds another bitmap; releasing the button
                // brings in the updated preview.
                if (!showingOriginal_)
                    imago_->Update();
                emit PreviewRendered();
            }
            // Cleared before the call, since Render may set it again.
            if (renderAgain_) {
                renderAgain_ = false;
                Render();
            }
        });
}

void TSharpBlur::ShowOriginal(bool show) {
    // Calls that change nothing end here, which matters because eventFilter asks for the preview
    // on each move without a button.
    if (show == showingOriginal_ || !source_)
        return;
    showingOriginal_ = show;
    // The view keeps its zoom and position: only its picture changes.
    const double zoom = imago_->Zoom();
    const int32_t vx = imago_->ViewX(), vy = imago_->ViewY();
    const bool wasReady = ready_;
    // Setting picture, zoom and position can report view changes; with ready_ off they schedule no
    // render for a mere comparison.
    ready_ = false;
    imago_->SetExternalBitmap(show ? source_ : preview_.get());
    imago_->SetZoom(zoom);
    imago_->SetViewXY(vx, vy);
    ready_ = wasReady;
}

// ---- navigator and zoom --------------------------------------------------------------------

void TSharpBlur::SyncNavigator() {
    if (!source_ || !navPicture_ || navGuard_)
        return;
    // Selecting the frame can call NavSelectionChanging, which scrolls the preview, which calls
    // back here. The guard breaks that circle in both directions.
    navGuard_ = true;
    // The visible part drawn as a frame on the navigator, of a fixed size while it is dragged.
    const QRect v = VisibleRegion(0);
    const double sx = double(navPicture_->Width()) / source_->Width();
    const double sy = double(navPicture_->Height()) / source_->Height();
    const int32_t x1 = Rnd(v.left() * sx), y1 = Rnd(v.top() * sy);
    // One is added because right and bottom are the last visible pixels. For a 6000 wide picture
    // on a 300 wide navigator, columns 1000 to 1617 give a frame from 50 to 81.
    const int32_t x2 = Rnd((v.right() + 1) * sx), y2 = Rnd((v.bottom() + 1) * sy);
    // At a high zoom the frame could shrink to nothing; it keeps at least one pixel.
    navFrame_ = QSize(std::max(1, x2 - x1), std::max(1, y2 - y1));
    nav_->SelectionFixedWidth = navFrame_.width();
    nav_->SelectionFixedHeight = navFrame_.height();
    nav_->Select(x1, y1, x2, y2);
    navGuard_ = false;
}

void TSharpBlur::NavSelectionChanging() {
    if (navGuard_ || !source_ || !navPicture_ || !nav_->Selected())
        return;
    // Keeps the scroll below from selecting the frame anew while it is being dragged.
    navGuard_ = true;
    // The preview scrolls so that its top left corner shows the frame's top left corner.
    const double z = imago_->Zoom() / 100;
    const int32_t left = nav_->GetSelectionLeft(), top = nav_->GetSelectionTop();
    // The view position counts zoomed pixels: at 200 %, a frame at 50 of 300 on a 6000 wide
    // picture gives 2000, which is picture column 1000.
    if (left != INT32_MAX && top != INT32_MAX)
        imago_->SetViewXY(Rnd(left * z / navPicture_->Width() * source_->Width()),
                          Rnd(top * z / navPicture_->Height() * source_->Height()));
    navGuard_ = false;
}

void TSharpBlur::NavMouseUp() {
    // A frame that is no longer the visible part's size (a press that drew a new one) is put
    // back on the visible part.
    const int32_t w = nav_->GetSelectionRight() - nav_->GetSelectionLeft() + 1;
    const int32_t h = nav_->GetSelectionBottom() - nav_->GetSelectionTop() + 1;
    if (!nav_->Selected() || std::abs(w - navFrame_.width()) > 2 ||
        std::abs(h - navFrame_.height()) > 2)
        SyncNavigator();
    nav_->viewport()->update();
}

void TSharpBlur::UpdateNavigatorCursor(QPoint at) {
    const bool over = nav_->Selected() && nav_->IsPointInSelection(nav_->ScreenToBitmapX(at.x()),
                                                                   nav_->ScreenToBitmapY(at.y()));
    nav_->viewport()->setCursor(over ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void TSharpBlur::UpdateZoomText() {
    zoomTxt_->setText(QString::number(Rnd(imago_->Zoom())) + QLatin1Char('%'));
}

// Zooms about the middle of the preview; a zoom already set is left alone, so nothing is rendered
// for it.
void TSharpBlur::SetPreviewZoom(double p) {
    if (imago_->Zoom() == p)
        return;
    imago_->ZoomAt(imago_->width() / 2, imago_->height() / 2, p, false);
    UpdateZoomText();
}

void TSharpBlur::ZoomInStep() {
    const double z = imago_->Zoom();
    if (z >= 2000)
        return;
    double next = z + 100;
    // Steps of 100 up to 1000, then 1500 and 2000.
    if (z >= 1000 && z < 1500)
        next = 1500;
    else if (z >= 1500)
        next = 2000;
    SetPreviewZoom(std::min(2000.0, next));
}

void TSharpBlur::ZoomOutStep() {
    const double z = imago_->Zoom();
    if (z <= 100)
        return;
    double next = z - 100;
    // The way back of ZoomInStep: 2000, 1500, 1000, then 900 and so on, ending at 100, so 150 also
    // goes to 100.
    if (z > 1000 && z <= 1500)
        next = 1000;
    else if (z > 1500)
        next = 1500;
    SetPreviewZoom(std::max(100.0, next));
}

bool TSharpBlur::eventFilter(QObject* watched, QEvent* event) {
    // Events during construction come before the controls used below exist.
    if (!built_)
        return QDialog::eventFilter(watched, event);
    const QEvent::Type t = event->type();
    if (t == QEvent::Wheel) {
        const bool up = static_cast<QWheelEvent*>(event)->angleDelta().y() > 0;
        if (watched == aSlider_ || watched == rSlider_) {
            auto* s = static_cast<TTolvexTrackBar*>(watched);
            // One position per wheel event, in place of the slider's own wheel step.
            s->SetPosition(s->Position() + (up ? 1 : -1));
            return true;
        }
        if (watched == imago_ || watched == nav_) {
            if (up)
                ZoomInStep();
            else
                ZoomOutStep();
            return true;
        }
    }
    QWidget* imagoPort = imago_->viewport();
    QWidget* navPort = nav_->viewport();
    const bool onImago = watched == imago_ || watched == imagoPort;
    const bool onNav = watched == nav_ || watched == navPort;
    if (t == QEvent::Wheel && (watched == imagoPort || watched == navPort)) {
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0)
            ZoomInStep();
        else
            ZoomOutStep();
        return true;
    }
    if ((onImago || onNav) && t == QEvent::MouseButtonDblClick) {
        // The event is consumed and the full-screen preview opens after the wait;
        // BntFullScreenClick checks again whether it still may.
        fullScreenTimer_->start(200);
        return true;
    }
    const bool isMouse =
        t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseMove;
    if ((onImago || onNav) && isMouse) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Holding a button on either view shows the original. A move without a button also ends
        // it, which covers a release that did not arrive here.
        if (t == QEvent::MouseButtonPress)
            ShowOriginal(true);
        else if (t == QEvent::MouseButtonRelease)
            ShowOriginal(false);
        else if (t == QEvent::MouseMove && !(mouse->buttons() & (Qt::LeftButton | Qt::RightButton)))
            ShowOriginal(false);
        if (onImago && t == QEvent::MouseMove &&
            !(mouse->buttons() & (Qt::LeftButton | Qt::RightButton)))
            imago_->SetCursor(kOpenHandCursor);
        if (watched == navPort && t == QEvent::MouseMove) {
            // The preview gets the focus for its zoom and scroll keys, but not while a number is
            // being typed.
            if (!aEdit_->Edit()->hasFocus() && !rEdit_->Edit()->hasFocus())
                imago_->setFocus();
            UpdateNavigatorCursor(mouse->position().toPoint());
        }
        if (watched == navPort && t == QEvent::MouseButtonRelease) {
            // The view ends its drag first.
            QTimer::singleShot(0, this, [this] { NavMouseUp(); });
        }
    }
    if (onImago || onNav) {
        if (t == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return event->isAccepted();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Also called by eventFilter for keys on the two views. Digits 1 to 9 are hundreds of percent, and
// a page is three quarters of the preview's height, 390 of 520.
void TSharpBlur::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const int32_t step = 60;
    event->accept();
    if (key == Qt::Key_Plus || key == Qt::Key_Equal)
        ZoomInStep();
    else if (key == Qt::Key_Minus)
        ZoomOutStep();
    else if (key == Qt::Key_Left || key == Qt::Key_Right)
        imago_->SetViewX(imago_->ViewX() + (key == Qt::Key_Left ? -step : step));
    else if (key == Qt::Key_Up || key == Qt::Key_Down)
        imago_->SetViewY(imago_->ViewY() + (key == Qt::Key_Up ? -step : step));
    else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown)
        imago_->SetViewY(imago_->ViewY() +
                         (key == Qt::Key_PageUp ? -1 : 1) * imago_->height() * 3 / 4);
    else if (key == Qt::Key_1 || key == Qt::Key_A || key == Qt::Key_Space)
        SetPreviewZoom(100);
    else if (key >= Qt::Key_2 && key <= Qt::Key_9)
        SetPreviewZoom((key - Qt::Key_0) * 100.0);
    else {
        // Keys not used here go to QDialog, where Escape cancels and Enter presses the default
        // button.
        event->ignore();
        QDialog::keyPressEvent(event);
    }
}

// ---- OK, closing ---------------------------------------------------------------------------

void TSharpBlur::BntOKClick() {
    if (applying_ || !source_)
        return;
    sliderTimer_->stop();
    TImagoView* view = opener_.View;
    const int32_t amount = Amount();
    // Amount 0 changes nothing, so the window closes without an undo copy or a change notice.
    if (amount == 0 || !view || view->IsEmpty()) {
        accept();
        return;
    }
    applying_ = true;
    renderAgain_ = false;
    for (QWidget* w : {static_cast<QWidget*>(bntOK_), static_cast<QWidget*>(bntCancel_),
                       static_cast<QWidget*>(chkKeep_)})
        w->setEnabled(false);
    bntPreview_->hide();
    pBar_->setValue(0);
    pBar_->show();
    // Kept as a function because it runs either at once or later from the waiting timer.
    auto start = [this, view, amount] {
        // Not for a selection: its full-screen result was made from the box with silver in place
        // of the unselected pixels.
        if (!hasSelection_ && Key() == fullResultKey_ && fullResult_ &&
            fullResult_->Width() == source_->Width() &&
            fullResult_->Height() == source_->Height()) {
            // The full-screen preview's result is the picture OK would make: taken as it is.
            if (TImagoProc* proc = view->GetProc())
                proc->SaveUndo();
            view->IEBitmap()->Assign(fullResult_.get());
            view->Update();
            if (opener_.PictureChanged)
                opener_.PictureChanged();
            // Cleared before accept(), which ends in done(), and done() returns without closing
            // while it is set.
            applying_ = false;
            accept();
            return;
        }
        const int32_t mode = opener_.FilterMode, function = Function();
        const double radius = Radius();
        TIEBitmap* source = jobSource_.get();
        TIEBitmap* work = work_.get();
        auto result = std::make_shared<TIEBitmap>();
        // With a selection the box is filtered from the picture's own pixels (the preview's
        // silver would bleed into the edge of the selection), then merged through the mask.
        auto box = std::make_shared<TIEBitmap>();
        if (hasSelection_ && SelectionBoxPicture(*view, *box))
            source = box.get();
        job_->OnProgress = [this](int32_t p) { pBar_->setValue(p); };
        job_->Start(
            [=](TBackgroundJob& job) {
                FilterWhole(mode, function, amount, radius, *source, work, *result,
                            [&job](int32_t p) { job.ReportProgress(p); });
            },
            [this, view, result, box](bool) {
                applying_ = false;
                if (job_->Error().isEmpty() && !result->IsEmpty()) {
                    // The undo copy comes before the picture is overwritten, and only once a
                    // result exists, so a failed run leaves both as they were.
                    if (TImagoProc* proc = view->GetProc())
                        proc->SaveUndo();
                    if (hasSelection_) {
                        MergeThroughSelection(*view, *result);
                    } else {
                        view->IEBitmap()->Assign(result.get());
                        view->Update();
                    }
                    if (opener_.PictureChanged)
                        opener_.PictureChanged();
                }
                // The window closes after a failure too, with the viewer's picture unchanged.
                accept();
            });
    };
    if (!job_->Running()) {
        start();
        return;
    }
    // A preview still running reads the picture: OK starts when it ends.
    auto* waiter = new QTimer(this);
    connect(waiter, &QTimer::timeout, this, [this, waiter, start] {
        if (job_->Running())
            return;
        // The timer is ended before the real work starts; it looks every 5 ms, and the window
        // keeps answering meanwhile.
        waiter->deleteLater();
        start();
    });
    waiter->start(5);
}

double TSharpBlur::Key() const {
    const int32_t k = opener_.FilterMode == 0 && chkSharpen_->isChecked()   ? 1
                      : opener_.FilterMode == 0 && chkUnsharp_->isChecked() ? 2
                                                                            : 3;
    return Amount() * 1000.0 + Radius() + 10000.0 * k;
}

// Opens the full-screen preview without blocking: show() returns at once and the rest follows in
// FullScreenClosed. The visibility test matters for a double click, whose timer may fire after the
// window has closed.
void TSharpBlur::BntFullScreenClick() {
    if (fullScreen_ || !source_ || applying_ || !isVisible())
        return;
    sliderTimer_->stop();
    // The screen size: the picture's when it fits, else fitted to the screen.
    QScreen* monitor = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screen = monitor ? monitor->geometry().size() : QSize(1024, 768);
    int32_t w = source_->Width(), h = source_->Height();
    // A 6000 x 3000 picture on a 1920 x 1080 screen is reduced to 1920 x 960; a picture that fits
    // is not enlarged.
    if (w > screen.width() || h > screen.height())
        IEFitSizeKeepAspect(w, h, screen.width(), screen.height());
    // Made at the first opening and kept for the later ones; RenderFull takes the size of its
    // reduced result from it.
    if (!originalReduced_) {
        originalReduced_ = std::make_unique<TIEBitmap>();
        if (w == source_->Width() && h == source_->Height())
            originalReduced_->Assign(source_);
        else
            ResampleInto(*source_, *originalReduced_, w, h, rfLanczos1);
    }
    fullScreen_ = new TFullScreenPreview(source_, originalReduced_.get(), this);
    fullScreen_->CompareOnPress = opener_.FilterMode == 0;
    fullScreen_->SetCompareSize(bntPreview_->size());
    // The window's own rows move onto the panel, at their places in the settings panel with the
    // compare button's left edge at 7 as on the panel.
    const bool radiusRow = opener_.FilterMode == 0 && chkUnsharp_->isChecked();
    // Subtracting this origin makes places relative to the panel: with the compare button at x 635
    // the origin is 628, and a slider at 700 goes to 72.
    const QPoint origin(bntPreview_->x() - 7, pan1_->geometry().top());
    std::vector<TFullScreenPreview::THostedControl> rows;
    for (QWidget* c : {static_cast<QWidget*>(aLabel_), static_cast<QWidget*>(aSlider_),
                       static_cast<QWidget*>(aEdit_), static_cast<QWidget*>(aReset_)})
        rows.push_back({c, c->geometry().translated(-origin)});
    if (radiusRow)
        for (QWidget* c : {static_cast<QWidget*>(rLabel_), static_cast<QWidget*>(rSlider_),
                           static_cast<QWidget*>(rEdit_), static_cast<QWidget*>(rReset_)})
            rows.push_back({c, c->geometry().translated(-origin)});
    fullScreen_->HostRows(std::move(rows), radiusRow);
    connect(fullScreen_, &QDialog::finished, this, [this] { FullScreenClosed(); });
    fullScreen_->setWindowModality(Qt::ApplicationModal);
    fullScreen_->show();
    // Sharpen / blur opens at the preview's zoom; oil painting and sketch at the zoom the last
    // full-screen preview closed with. Either way about the preview's middle.
    if (opener_.FilterMode == 0)
        fullScreenZoom_ = imago_->Zoom();
    // A stored zoom of 0 means the last preview closed fitted, and the new one then stays fitted.
    if (fullScreenZoom_ >= 100)
        fullScreen_->OpenAt(fullScreenZoom_, QPoint(imago_->ScreenToBitmapX(imago_->width() / 2),
                                                    imago_->ScreenToBitmapY(imago_->height() / 2)));
    RenderFull();
}

// Filters the whole picture for the full-screen window, unless the kept result carries the current
// key; that one is shown without any work.
void TSharpBlur::RenderFull() {
    if (!fullScreen_)
        return;
    if (fullResult_ && fullResultKey_ == Key()) {
        fullScreen_->ShowResult(fullResult_.get(), fullReduced_.get());
        return;
    }
    if (job_->Running()) {
        // The running job's closing function calls Render, which comes back here as long as the
        // full-screen window is open.
        renderAgain_ = true;
        return;
    }
    const int32_t mode = opener_.FilterMode, function = Function(), amount = Amount();
    const double radius = Radius(), key = Key();
    TIEBitmap* source = jobSource_.get();
    TIEBitmap* work = work_.get();
    const int32_t rw = originalReduced_->Width(), rh = originalReduced_->Height();
    auto result = std::make_shared<TIEBitmap>();
    auto reduced = std::make_shared<TIEBitmap>();
    fullScreen_->ShowProgress(0);
    job_->OnProgress = [this](int32_t p) {
        // The full-screen window can be closed while the worker goes on, so the pointer is tested
        // at each report.
        if (fullScreen_)
            fullScreen_->ShowProgress(p);
    };
    job_->Start(
        [=](TBackgroundJob& job) {
            // Held at 99 because the reduction to the screen's size still follows.
            FilterWhole(mode, function, amount, radius, *source, work, *result,
                        [&job](int32_t p) { job.ReportProgress(std::min(p, 99)); });
            if (rw == result->Width() && rh == result->Height())
                reduced->Assign(result.get());
            else
                ResampleInto(*result, *reduced, rw, rh, rfLanczos1);
        },
        [this, result, reduced, key](bool) {
            job_->OnProgress = nullptr;
            // Kept even if the full-screen window has gone, so that OK or the next opening can use
            // the result.
            if (job_->Error().isEmpty() && !result->IsEmpty()) {
                fullResult_ = std::make_unique<TIEBitmap>();
                fullResult_->Assign(result.get());
                fullReduced_ = std::make_unique<TIEBitmap>();
                fullReduced_->Assign(reduced.get());
                fullResultKey_ = key;
            }
            if (fullScreen_) {
                fullScreen_->ShowProgress(-1);
                // After a failed run this brings back the previous result, if there is one.
                if (fullResult_)
                    fullScreen_->ShowResult(fullResult_.get(), fullReduced_.get());
            }
            if (renderAgain_) {
                renderAgain_ = false;
                Render();
            }
        });
}

void TSharpBlur::FullScreenClosed() {
    TFullScreenPreview* closing = fullScreen_;
    if (!closing)
        return;
    // A change still waiting for its timer is not lost: the Render below uses the current values.
    sliderTimer_->stop();
    fullScreenTimer_->stop();
    // The preview takes the zoom and the centre last seen on the full screen.
    const double zoom = closing->FullZoom();
    fullScreenZoom_ = zoom;
    if (zoom >= 100) {
        TImagoView* v = closing->View();
        const int32_t cx = v->ScreenToBitmapX(v->width() / 2);
        const int32_t cy = v->ScreenToBitmapY(v->height() / 2);
        imago_->SetZoom(zoom);
        // The centre point in zoomed pixels less half the preview: column 2000 at 200 % in a 618
        // wide view gives 4000 - 309 = 3691.
        imago_->SetViewXY(Rnd(cx * zoom / 100 - imago_->width() / 2.0),
                          Rnd(cy * zoom / 100 - imago_->height() / 2.0));
    }
    // Needs fullScreen_, so the pointer is cleared only afterwards. The window itself is deleted
    // later, since this runs inside its own finished signal.
    TakeRowsBack();
    fullScreen_ = nullptr;
    closing->deleteLater();
    UpdateZoomText();
    // Parts filtered with earlier values are dropped; the render that follows fills in the visible
    // part again.
    preview_->Assign(source_);
    Render();
    // Without a window manager nobody hands the keyboard back when the preview's window goes.
    activateWindow();
    bntOK_->setFocus();
}

// Puts the lent controls back into the grid cells the constructor gave them, amount in row 1 and
// radius in row 2. Without a full-screen window it does nothing.
void TSharpBlur::TakeRowsBack() {
    if (!fullScreen_)
        return;
    const std::vector<QWidget*> rows = fullScreen_->ReleaseRows();
    const QWidget* amount[] = {aLabel_, aSlider_, aEdit_, aReset_};
    const QWidget* radius[] = {rLabel_, rSlider_, rEdit_, rReset_};
    for (QWidget* c : rows) {
        c->setParent(this);
        for (int32_t column = 0; column < 4; ++column) {
            if (c == amount[column])
                pan1_->addWidget(c, 1, column);
            else if (c == radius[column])
                pan1_->addWidget(c, 2, column);
        }
        c->show();
    }
    // All returned controls were just shown, so the X buttons that should be hidden are hidden
    // again here.
    UpdateResetButtons();
}

// Runs once per window, for OK and Cancel alike. The function is stored in either case; without
// Keep Settings the values go back to amount 0 and radius 1.0, or to amount 4 for oil painting and
// sketch.
void TSharpBlur::SaveSettings() {
    TProgramSettings* s = opener_.Settings;
    if (settingsSaved_ || !s)
        return;
    settingsSaved_ = true;
    const bool keep = chkKeep_->isChecked();
    switch (opener_.FilterMode) {
    case 0:
        s->SetLastSharpFun(Function());
        s->SetSBKeepSettings(keep);
        s->SetLastSharpBlur(keep ? Amount() : 0);
        // Stored in tenths, so 2.5 becomes 25 and the neutral radius 1.0 is 10.
        s->SetLastUnSharpAmt(keep ? Rnd(Radius() * 10) : 10);
        break;
    case 1:
        s->SetOilKeepSettings(keep);
        s->SetLastOilifyAmount(keep ? Amount() : 4);
        break;
    default:
        s->SetEdgeKeepSettings(keep);
        s->SetLastEdgeAmount(keep ? Amount() : 4);
        break;
    }
}

void TSharpBlur::closeEvent(QCloseEvent* event) {
    // The worker's closing function still has to write the picture and close the window itself.
    if (applying_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Accept and reject both pass through here, so this is where pending previews are ended and the
// settings stored.
void TSharpBlur::done(int result) {
    if (applying_)
        return;
    sliderTimer_->stop();
    renderAgain_ = false;
    // A preview still filtering reads the viewer's picture, which may go before this window is
    // deleted: it is waited for here.
    if (job_->Running()) {
        // Deleting the job waits for its worker; the new one keeps job_ valid for calls that still
        // ask whether it is running.
        delete job_;
        job_ = new TBackgroundJob(this);
    }
    SaveSettings();
    QDialog::done(result);
}

} // namespace orbipix
