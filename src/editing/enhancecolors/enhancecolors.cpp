/*
 * Shows a picture with sliders for colours or lighting, previews the adjustment live and applies
 * it to the whole picture on OK. A slider change restarts a short timer, the timer starts a render
 * on a single background job, and the job writes a back buffer that is swapped with the shown
 * front buffer when it finishes. The preview works on copies of the picture, one for each view
 * mode, kept until the window size changes. An atomic flag tells the running render to give up,
 * and the worker has to be stopped before the copies it reads are replaced. OK uses the same job
 * for a separate snapshot, and closing is refused until that is done.
 */
#include "editing/enhancecolors/enhancecolors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "common/programsettings.h"
#include "editing/enhancecolors/lightinglayout.h"
#include "editing/enhancecolors/lightingmasks.h"
#include "editing/enhancecolors/selectionedit.h"
#include "editing/enhancecolors/viewtouch.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/processing/resamplebitmap.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/mydoubleedit.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/scaledcontrols.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {

// The two lighting masks made from one picture copy. They are valid only for that copy, so a pair
// must be marked unbuilt when its copy is thrown away.
struct TEnhanceColors::TMaskPair {
    TIEBitmap broad, fine;
    // Set by the worker after both masks are complete, and cleared on the window's thread; hence
    // atomic.
    std::atomic<bool> built{false};
};

namespace {

// The gamma row stands apart from the rest: it has a decimal edit, a scale of its own and a
// default that is not 0.
constexpr size_t kGammaRow = 2;
constexpr int32_t kGammaDefault = 900;
// The pointer the program registers as its open hand.
constexpr int32_t kOpenHandCursor = 1225;

// TColor keeps red in the lowest byte: 0x0000FF is red, the reverse of the usual web order.
QColor QColorOf(TColor c) {
    return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

// The preview's picture of the view's size: the picture itself when it fits, else reduced.
std::unique_ptr<TIEBitmap> FittedCopy(TIEBitmap& image, int32_t boxWidth, int32_t boxHeight) {
    auto copy = std::make_unique<TIEBitmap>();
    const int32_t w = image.Width(), h = image.Height();
    // A view not laid out yet can have no size; at least one pixel avoids an empty bitmap.
    boxWidth = std::max(1, boxWidth);
    boxHeight = std::max(1, boxHeight);
    if (w <= boxWidth && h <= boxHeight) {
        copy->Assign(&image);
    } else {
        int32_t nw, nh;
        // Compares the proportions by cross-multiplying in 64 bits, without division or overflow.
        // For 4000 x 3000 in a box of 1000 x 800, 3,000,000 is less than 3,200,000, so the width
        // decides and the copy is 1000 x 750.
        if (int64_t(h) * boxWidth < int64_t(w) * boxHeight) {
            nw = boxWidth;
            // At least one row: 10000 x 3 in a box of 100 x 100 would round to height 0.
            nh = std::max(1, int32_t(std::nearbyint(double(h) * boxWidth / w)));
        } else {
            nh = boxHeight;
            nw = std::max(1, int32_t(std::nearbyint(double(w) * boxHeight / h)));
        }
        TIEBitmap source; // the resampler may touch its source's alpha: never the viewer's picture
        source.Assign(&image);
        copy->Allocate(nw, nh, ie24RGB);
        ResampleBitmap(&source, copy.get(), rfLanczos1);
    }
    // Render() refuses a source that is not 24-bit, so a picture copied unreduced is converted
    // too.
    if (copy->PixelFormat() != ie24RGB)
        copy->ConvertToPixelFormat(ie24RGB);
    return copy;
}

} // namespace

// The slider has two linear parts that meet at 900 = gamma 1. Below, 900 positions cover 0 to 1
// (450 is 0.5); above, 100 positions make one unit (1020 is 2.2, and the end at 1800 is 10).
double GammaFromSlider(int32_t position) {
    if (position <= 900)
        return position / 900.0;
    return (position - 900) / 100.0 + 1;
}

// Inverse of GammaFromSlider, rounded to the nearest position: 2.2 gives 1020 and 0.5 gives 450.
int32_t SliderFromGamma(double gamma) {
    if (gamma > 1)
        return int32_t(std::nearbyint((gamma - 1) * 100 + 900));
    return int32_t(std::nearbyint(gamma * 900));
}

// Prepares the job, the buffers and the controls. No picture is loaded here, because the views
// have no final size until the window has been shown.
TEnhanceColors::TEnhanceColors(TEnhanceOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("EnhanceColors"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    job_ = new TBackgroundJob(this);
    sliderTimer_ = new QTimer(this);
    sliderTimer_->setSingleShot(true);
    connect(sliderTimer_, &QTimer::timeout, this, [this] { Render(); });
    fitMasks_ = std::make_unique<TMaskPair>();
    sideMasks_ = std::make_unique<TMaskPair>();
    fullMasks_ = std::make_unique<TMaskPair>();
    front_ = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
    back_ = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
    // With a selection the window adjusts a copy of its box; OK writes it back through the mask.
    if (opener_.View && HasPixelSelection(*opener_.View)) {
        selection_ = std::make_unique<TIEBitmap>();
        // If the box cannot be copied, the window falls back to adjusting the whole picture.
        if (!SelectionPicture(*opener_.View, *selection_, opener_.View->Background()))
            selection_.reset();
    }
    BuildControls();
    ApplyWindowTheme(this, opener_.Theme);
    ScaleTrackBarThumbs(this);
    // Maximised on the main window's monitor, or on the one the opener asks for.
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An index outside the monitor list is ignored and the owner's monitor stays.
    if (opener_.MonitorIndex >= 0 && opener_.MonitorIndex < screens.size())
        screen = screens[opener_.MonitorIndex];
    if (screen)
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
}

TEnhanceColors::~TEnhanceColors() {
    // The worker reads the picture and the caches and writes a buffer: it ends before they go.
    abort_.store(true);
    // Deleted by hand, because as a child object it would go only after the members the worker
    // uses have been destroyed.
    delete job_;
    job_ = nullptr;
    // The views are child widgets and outlive the bitmaps held by this class, so they must let go
    // of them first.
    if (imago_)
        imago_->SetExternalBitmap(nullptr);
    if (imago0_)
        imago0_->SetExternalBitmap(nullptr);
}

// The unchecked cast holds because BuildControls gives a spin edit to each row except gamma.
TMySpinEdit* TEnhanceColors::BEdit() const {
    return static_cast<TMySpinEdit*>(rows_[0].edit);
}
TMyDoubleEdit* TEnhanceColors::GEdit() const {
    return static_cast<TMyDoubleEdit*>(rows_[kGammaRow].edit);
}

// Creates all eight rows on both pages, so a row number means the same throughout: 0 brightness or
// shadows, 1 contrast, 2 gamma, 3 to 5 red, green and blue, 6 hue or highlights, 7 saturation. The
// lighting page merely hides the rows it does not use.
void TEnhanceColors::BuildControls() {
    const bool lighting = opener_.LightingMode;
    TProgramSettings* s = opener_.Settings;
    const QColor background = QColorOf(s ? s->FullBKColor() : TColor(0));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel1_ = new QWidget(this);
    panel1_->setAutoFillBackground(true);
    QPalette pal = panel1_->palette();
    pal.setColor(QPalette::Window, background);
    panel1_->setPalette(pal);
    layout->addWidget(panel1_, 1);
    auto makeView = [&](const char* name) {
        auto* v = new TImagoView(panel1_);
        v->setObjectName(QString::fromLatin1(name));
        v->SetBackground(s ? s->FullBKColor() : TColor(0));
        v->SetScrollBars(ssNone);
        v->SetMouseInteract(miScroll);
        v->SetZoomFilter(rfNone);
        v->installEventFilter(this);
        // Mouse events of a scroll area arrive at its viewport and key events at the view, so both
        // are watched.
        v->viewport()->installEventFilter(this);
        // Without tracking, moves with no button held would not arrive, and eventFilter sets the
        // pointer and the focus on those.
        v->viewport()->setMouseTracking(true);
        return v;
    };
    imago0_ = makeView("Imago0");
    imago0_->hide();
    imago_ = makeView("Imago");
    // Touch on the preview: two fingers zoom about their centre, one finger scrolls the picture
    // at actual size.
    auto* touch = new TViewTouch(imago_);
    touch->OnPinch = [this](double factor, QPoint centre, bool begin) {
        Pinch(factor, centre, begin);
    };
    touch->OnPan = [this](QPoint d) {
        // In the other modes the picture already fits its view, so there is nothing to scroll.
        if (mode_ == TViewMode::ActualSize)
            imago_->SetViewXY(imago_->ViewX() - d.x(), imago_->ViewY() - d.y());
    };
    // "Before" / "After" over the views while they stand side by side.
    auto makeCaption = [&](QWidget* over) {
        auto* l = new QLabel(over);
        QFont f(QStringLiteral("Verdana"));
        f.setPointSize(10);
        f.setBold(true);
        l->setFont(f);
        // The caption covers part of the view; clicks and wheel turns must reach the view beneath
        // it.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText,
                   QColorOf(s ? s->FilenameInFullColor() : RGBColor(0, 255, 0)));
        l->setPalette(p);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->hide();
        return l;
    };
    beforeLabel_ = makeCaption(imago0_);
    beforeLabel_->setText(QStringLiteral("Before"));
    afterLabel_ = makeCaption(imago_);
    afterLabel_->setText(QStringLiteral("After"));

    processPanel_ = new QWidget(panel1_);
    auto* pl = new QVBoxLayout(processPanel_);
    pl->setContentsMargins(4, 4, 4, 4);
    auto* processing = new QLabel(QStringLiteral("Processing..."), processPanel_);
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    processing->setFont(bold);
    processing->setAlignment(Qt::AlignCenter);
    pl->addWidget(processing);
    pBar_ = new QProgressBar(processPanel_);
    pBar_->setRange(0, 100);
    pBar_->setFormat(QStringLiteral("%p%"));
    pl->addWidget(pBar_);
    processPanel_->setAutoFillBackground(true);
    processPanel_->resize(300, 60);
    processPanel_->hide();

    cp2_ = new QWidget(this);
    layout->addWidget(cp2_);
    auto* grid = new QGridLayout(cp2_);
    grid_ = grid;
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    struct TRowSpec {
        const char* caption;
        const char* name;
        int32_t min, max;
    };
    const TRowSpec specs[8] = {
        {lighting ? "Shadows:" : "Brightness:", "BSlider", -100, 100},
        {"Contrast:", "CSlider", -100, 100},
        {"Gamma:", "GSlider", 0, 1800},
        {"Red:", "RedSlider", -255, 255},
        {"Green:", "GrSlider", -255, 255},
        {"Blue:", "BlueSlider", -255, 255},
        {lighting ? "Highlights:" : "Hue:", "HSlider", lighting ? -100 : -180,
         lighting ? 100 : 180},
        {"Saturation:", "SSlider", -100, 100},
    };
    // Colours page: three columns of three, two and two rows (and the tip); lighting page: two
    // columns, shadows over highlights, contrast over saturation.
    const int32_t colourPlace[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1},
                                       {1, 1}, {2, 1}, {0, 2}, {1, 2}};
    // A pair of -1 marks a row the lighting page does not have.
    const int32_t lightingPlace[8][2] = {{0, 0},   {0, 1},   {-1, -1}, {-1, -1},
                                         {-1, -1}, {-1, -1}, {1, 0},   {1, 1}};
    for (size_t i = 0; i < 8; ++i) {
        TRow& r = rows_[i];
        r.label = new QLabel(QString::fromLatin1(specs[i].caption), cp2_);
        r.slider = new TTolvexTrackBar(Qt::Horizontal, cp2_);
        r.slider->setObjectName(QString::fromLatin1(specs[i].name));
        r.slider->SetMin(specs[i].min);
        r.slider->SetMax(specs[i].max);
        r.slider->setMinimumWidth(160);
        r.slider->installEventFilter(this);
        // Positions are set before the signals are connected, so building the rows sets off no
        // handler.
        r.defaultPosition = i == kGammaRow ? kGammaDefault : 0;
        r.slider->SetPosition(r.defaultPosition);
        if (i == kGammaRow) {
            auto* e = new TMyDoubleEdit(cp2_);
            e->SetMinValue(0);
            e->SetMaxValue(10);
            e->SetDecNumbers(2);
            e->SetStepAmount(0.01);
            e->SetValue(1.0);
            r.edit = e;
        } else {
            auto* e = new TMySpinEdit(cp2_);
            e->SetMinValue(specs[i].min);
            e->SetMaxValue(specs[i].max);
            e->SetValue(0);
            r.edit = e;
        }
        // Pairs the edit with its slider; the handlers connected below keep the two values equal.
        r.edit->LinkedTrackBar = r.slider;
        r.edit->setFixedWidth(64);
        r.reset = new QPushButton(QStringLiteral("X"), cp2_);
        r.reset->setFixedWidth(22);
        // Otherwise Enter on a focused X button would press it instead of OK.
        r.reset->setAutoDefault(false);
        r.reset->setVisible(false);
        // The rows keep their places while X buttons come and go.
        QSizePolicy keep = r.reset->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        r.reset->setSizePolicy(keep);
        const int32_t(&place)[2] = lighting ? lightingPlace[i] : colourPlace[i];
        // A row without a place is hidden but keeps its slider at the default. AllAtDefaults and
        // the parameter functions can therefore read all eight rows without asking which page is
        // shown.
        if (place[0] < 0) {
            for (QWidget* w : {static_cast<QWidget*>(r.label), static_cast<QWidget*>(r.slider),
                               static_cast<QWidget*>(r.edit), static_cast<QWidget*>(r.reset)})
                w->hide();
            r.placed = false;
            continue;
        }
        // A column of rows takes four grid cells: label, slider, edit and X. Place {1, 2}
        // therefore starts at row 1, cell 8.
        const int32_t row = place[0], col = place[1] * 4;
        grid->addWidget(r.label, row, col);
        grid->addWidget(r.slider, row, col + 1);
        grid->addWidget(r.edit, row, col + 2);
        grid->addWidget(r.reset, row, col + 3);
        connect(r.slider, &QSlider::valueChanged, this, [this, i] { SliderChange(i); });
        r.edit->OnChange = [this, i](QObject*) { EditChange(i); };
        // Only the slider is moved; SliderChange then corrects the edit, hides the X and schedules
        // the render.
        connect(r.reset, &QPushButton::clicked, this,
                [this, i] { rows_[i].slider->SetPosition(rows_[i].defaultPosition); });
    }
    // The first cell to the right of the rows: two columns of four cells give 8, three give 12.
    const int32_t right = lighting ? 8 : 12;
    tipLabel_ = new QLabel(
        QStringLiteral("Tip: Scroll mouse wheel on sliders for minor adjustments"), cp2_);
    tipLabel_->setVisible(!lighting);
    // The third column has only two rows, so its third row, cells 8 to 11, is free for the tip.
    if (!lighting)
        grid->addWidget(tipLabel_, 2, 8, 1, 4);

    auto* modes = new QHBoxLayout;
    auto makeMode = [&](const QString& caption, const QString& hint) {
        auto* b = new QToolButton(cp2_);
        b->setText(caption);
        b->setToolTip(hint);
        b->setCheckable(true);
        b->setAutoExclusive(true);
        modes->addWidget(b);
        return b;
    };
    bntActual_ = makeMode(QStringLiteral("1:1"), QStringLiteral("Actual Size"));
    bntFit_ = makeMode(QStringLiteral("Fit"), QStringLiteral("Best Fit"));
    bntSide_ = makeMode(QString(), QStringLiteral("Side by Side"));
    {
        // Two panes, drawn: the caption does not fit the button.
        QPixmap panes(16, 16);
        panes.fill(Qt::transparent);
        QPainter p(&panes);
        p.setPen(bntSide_->palette().color(QPalette::ButtonText));
        p.drawRect(1, 3, 6, 10);
        p.drawRect(9, 3, 6, 10);
        p.end();
        bntSide_->setIcon(QIcon(panes));
    }
    zoomLabel_ = new QLabel(QStringLiteral("100%"), cp2_);
    zoomLabel_->setMinimumWidth(48);
    modes->addWidget(zoomLabel_);
    grid->addLayout(modes, 0, right, 1, 2);
    bntReset_ = new QPushButton(QStringLiteral("Reset"), cp2_);
    bntReset_->setAutoDefault(false);
    grid->addWidget(bntReset_, 1, right);
    bntPreview_ = new QPushButton(QStringLiteral("Hold Down to See Original Image"), cp2_);
    bntPreview_->setAutoDefault(false);
    grid->addWidget(bntPreview_, 0, right + 2, 1, 2);
    chkKeep_ = new QCheckBox(QStringLiteral("Keep Settings"), cp2_);
    chkKeep_->setToolTip(QStringLiteral("Remember settings for next use"));
    grid->addWidget(chkKeep_, 1, right + 2, 1, 2);
    bntOK_ = new QPushButton(QStringLiteral("OK"), cp2_);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), cp2_);
    bntCancel_->setAutoDefault(false);
    grid->addWidget(bntOK_, 2, right + 2);
    grid->addWidget(bntCancel_, 2, right + 3);
    grid->setColumnStretch(right + 1, 1);
    if (lighting) {
        // The lighting page places its controls itself (PlaceLightingPage); the widgets stay.
        delete grid;
        grid_ = nullptr;
        processing->hide(); // its busy panel is the bar alone, 18 high
        processPanel_->layout()->setContentsMargins(0, 0, 0, 0);
        processPanel_->resize(300, 18);
    }

    connect(bntActual_, &QToolButton::clicked, this,
            [this] { SetViewMode(TViewMode::ActualSize); });
    connect(bntFit_, &QToolButton::clicked, this, [this] { SetViewMode(TViewMode::BestFit); });
    connect(bntSide_, &QToolButton::clicked, this, [this] { SetViewMode(TViewMode::SideBySide); });
    connect(bntReset_, &QPushButton::clicked, this, [this] { ResetAll(); });
    // The original shows only while the button is held, so press and release are connected
    // separately.
    connect(bntPreview_, &QPushButton::pressed, this, [this] { ShowOriginal(true); });
    connect(bntPreview_, &QPushButton::released, this, [this] { ShowOriginal(false); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, &QDialog::reject);
    bntOK_->setDefault(true);
}

void TEnhanceColors::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Kept values are loaded at the first showing only; a later one must not overwrite the
    // sliders.
    if (!shown_)
        FormShow();
}

// Sets the title and the kept values, then leaves the first picture and render to a call from the
// event loop. The flags shown_ and ready_ are raised in that order, and the handlers use them to
// tell loading from the user's changes.
void TEnhanceColors::FormShow() {
    const bool lighting = opener_.LightingMode;
    setWindowTitle(opener_.Caption.isEmpty() ? (lighting ? QStringLiteral("Adjust Lighting")
                                                         : QStringLiteral("Adjust Colors"))
                                             : opener_.Caption);
    TProgramSettings* s = opener_.Settings;
    // The stored flags are inverted: true means the values are not kept. Without settings nothing
    // is kept either.
    const bool notKept = s ? (lighting ? s->FLKeepSettings() : s->BCGKeepSettings()) : true;
    chkKeep_->setChecked(!notKept);
    // Kept values are set before the first render; the change handlers start no render yet.
    if (s && !notKept) {
        if (lighting) {
            rows_[0].slider->SetPosition(s->LastFillLight());
            rows_[6].slider->SetPosition(s->LastFLHi());
            rows_[1].slider->SetPosition(s->LastFLCon());
            rows_[7].slider->SetPosition(s->LastFLSat());
        } else {
            rows_[0].slider->SetPosition(s->LastBrightness());
            rows_[1].slider->SetPosition(s->LastContrast());
            // Gamma is stored in thousandths: 2200 is gamma 2.2 and gives slider position 1020.
            rows_[kGammaRow].slider->SetPosition(SliderFromGamma(s->LastGamma() / 1000.0));
            rows_[3].slider->SetPosition(s->LastRed());
            rows_[4].slider->SetPosition(s->LastGreen());
            rows_[5].slider->SetPosition(s->LastBlue());
            rows_[6].slider->SetPosition(s->LastHue());
            rows_[7].slider->SetPosition(s->LastSaturation());
        }
    }
    UpdateResetButtons();
    shown_ = true;
    mode_ = s && s->LastSideBySide() ? TViewMode::SideBySide : TViewMode::BestFit;
    (mode_ == TViewMode::SideBySide ? bntSide_ : bntFit_)->setChecked(true);
    // The views get their final size once the window is laid out.
    QTimer::singleShot(0, this, [this] {
        // The order matters: the views need their size before the picture is reduced to it, and
        // Render() returns at once unless ready_ is set and a source is loaded.
        PlaceViews();
        LoadPreviewImage();
        ready_ = true;
        Render();
        imago_->setFocus();
    });
}

// Puts the controls at the rectangles computed by LightingLayout, since this page has no grid. It
// has to run again at each change of width.
void TEnhanceColors::PlaceLightingPage(int32_t width) {
    const TLightingLayout l =
        LightingLayout(width, bntPreview_->sizeHint(), bntOK_->sizeHint(), chkKeep_->sizeHint());
    cp2_->setFixedHeight(l.PanelHeight);
    // The layout counts its slots in reading order; this maps them to row numbers, so slot 1 is
    // row 6, the highlights.
    const size_t order[4] = {0, 6, 1, 7}; // shadows, highlights, contrast, saturation
    for (size_t i = 0; i < 4; ++i) {
        TRow& r = rows_[order[i]];
        r.label->setGeometry(l.Label[i]);
        // The minimum width of 160 from building would otherwise override a narrower rectangle in
        // setGeometry.
        r.slider->setMinimumWidth(l.Slider[i].width());
        r.slider->setGeometry(l.Slider[i]);
        r.edit->setGeometry(l.Edit[i]);
        r.reset->setGeometry(l.Reset[i]);
    }
    QToolButton* modes[3] = {bntActual_, bntFit_, bntSide_};
    for (size_t i = 0; i < 3; ++i)
        modes[i]->setGeometry(l.Modes[i]);
    zoomLabel_->setGeometry(l.ZoomLabel);
    bntReset_->setGeometry(l.BntReset);
    bntPreview_->setGeometry(l.Compare);
    bntOK_->setGeometry(l.OK);
    bntCancel_->setGeometry(l.Cancel);
    chkKeep_->setGeometry(l.Keep);
}

void TEnhanceColors::LayoutPage() {
    // The width the bottom panel has on this monitor: the window may not be narrower than its
    // widest layout, so the monitor decides as well.
    int32_t width = this->width();
    if (QScreen* monitor = screen())
        width = std::min(width, monitor->availableGeometry().width());
    int32_t sliderWidth = 160;
    if (opener_.LightingMode) {
        PlaceLightingPage(width);
        return;
    } else {
        // At a width of 1000 or less the tip goes and the sliders may shrink to 95; from 1001 on
        // they get 160 again.
        const bool compact = width <= 1000;
        tipLabel_->setVisible(!compact);
        if (compact)
            sliderWidth = 95;
    }
    for (TRow& r : rows_)
        r.slider->setMinimumWidth(sliderWidth);
}

void TEnhanceColors::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Done even before the window is ready, as the first layout depends on it; the picture work
    // below waits for ready_.
    LayoutPage();
    if (!ready_)
        return;
    // A new window size: the reduced copies no longer fit the views.
    StopWorker();
    // The stop before this line is essential: a running render still reads the caches that are
    // dropped next.
    PlaceViews();
    fitCache_.reset();
    sideCache_.reset();
    // Their masks belonged to the old reduced copies. The full-size copy and its masks do not
    // depend on the window size and are kept.
    fitMasks_->built = false;
    sideMasks_->built = false;
    // source_ may point to a deleted cache until this call sets it anew.
    LoadPreviewImage();
    Render();
}

// Lays out one or two views according to mode_, with the captions and the busy panel over them. It
// loads no picture, so LoadPreviewImage has to follow when the size or the mode changed.
void TEnhanceColors::PlaceViews() {
    const QSize area = panel1_->size();
    const bool side = mode_ == TViewMode::SideBySide;
    if (side) {
        // The panes have equal widths with a narrow gap: an area 1000 wide gives two of 499 and a
        // gap of 2, one of 1001 a gap of 3.
        const int32_t w = area.width() / 2 - 1;
        imago0_->setGeometry(0, 0, w, area.height());
        imago_->setGeometry(area.width() - w, 0, w, area.height());
        imago0_->show();
    } else {
        imago0_->hide();
        imago_->setGeometry(0, 0, area.width(), area.height());
    }
    for (QLabel* l : {beforeLabel_, afterLabel_}) {
        l->setGeometry(2, 10, std::max(10, imago_->width() - 8), 30);
        l->setVisible(side);
    }
    processPanel_->move((imago_->x() + (imago_->width() - processPanel_->width()) / 2),
                        imago_->height() / 2 + (opener_.LightingMode ? 15 : 0));
}

// Picks the pair by comparing the pointer with the caches. The source must not be null, because a
// cache that is not made yet is null as well and would match.
TEnhanceColors::TMaskPair& TEnhanceColors::MasksOf(const TIEBitmap* source) {
    if (source == fitCache_.get())
        return *fitMasks_;
    if (source == sideCache_.get())
        return *sideMasks_;
    return *fullMasks_;
}

// The picture the adjustment is for: the copy of the selection's box if there is one, else the
// viewer's picture, or null when there is none. The caller does not own it.
TIEBitmap* TEnhanceColors::TargetImage() const {
    if (selection_)
        return selection_.get();
    if (!opener_.View || opener_.View->IsEmpty())
        return nullptr;
    return opener_.View->IEBitmap();
}

// Chooses or makes the copy for the current mode, points source_ at it and shows it unadjusted.
// Callers stop the worker first and call Render() afterwards.
void TEnhanceColors::LoadPreviewImage() {
    TIEBitmap* targetImage = TargetImage();
    if (!targetImage)
        return;
    TIEBitmap& image = *targetImage;
    // A negative value means not measured yet. The average is taken once from the whole picture,
    // not from a reduced copy, so it is the same in all view modes.
    if (averageRed_ < 0)
        GetAverageRGB(image, averageRed_, averageGreen_, averageBlue_);
    if (mode_ == TViewMode::ActualSize) {
        // The preview's worker reads a copy of the window's own (adjusted as 24-bit colour),
        // never the viewer's picture, which may change or go while it runs.
        if (!fullCopy_) {
            fullCopy_ = std::make_unique<TIEBitmap>();
            fullCopy_->Assign(&image);
            if (fullCopy_->PixelFormat() != ie24RGB)
                fullCopy_->ConvertToPixelFormat(ie24RGB);
        }
        source_ = fullCopy_.get();
    } else {
        std::unique_ptr<TIEBitmap>& cache = mode_ == TViewMode::BestFit ? fitCache_ : sideCache_;
        // Each reduced copy is kept, so switching back to a mode needs no new resampling.
        if (!cache)
            cache = FittedCopy(image, imago_->width(), imago_->height());
        source_ = cache.get();
    }
    // The unadjusted picture is shown until the first render replaces it; this also gives the
    // front buffer the size of the source.
    front_->Assign(source_);
    imago_->SetExternalBitmap(front_.get());
    // A reduced copy is already made to fit, so at 100 one of its pixels takes one pixel of the
    // view.
    imago_->SetZoom(100);
    if (mode_ == TViewMode::ActualSize)
        imago_->CenterScroll();
    if (mode_ == TViewMode::SideBySide) {
        // The left view can show the source itself, since renders only read it and write to the
        // back buffer.
        imago0_->SetExternalBitmap(source_);
        imago0_->SetZoom(100);
    }
    UpdateZoomText();
}

// Switches the view and its source together. The same mode is skipped only once a source is
// loaded.
void TEnhanceColors::SetViewMode(TViewMode mode) {
    if (mode == mode_ && source_)
        return;
    // Has to come first, as the worker reads source_ and the copies that are about to change.
    StopWorker();
    // Ends the comparison while source_ still belongs to the old mode; otherwise the new mode
    // would start with the original flagged as shown.
    if (showingOriginal_)
        ShowOriginal(false);
    mode_ = mode;
    bntActual_->setChecked(mode == TViewMode::ActualSize);
    bntFit_->setChecked(mode == TViewMode::BestFit);
    bntSide_->setChecked(mode == TViewMode::SideBySide);
    PlaceViews();
    LoadPreviewImage();
    Render();
}

// ---- values --------------------------------------------------------------------------------

TIEColorAdjustParams TEnhanceColors::ColorParams() const {
    TIEColorAdjustParams p;
    p.brightness = rows_[0].slider->Position();
    p.contrast = rows_[1].slider->Position();
    // Keeps gamma at 0.01 or more: positions 0 to 8 would give less, down to 0 at the left end,
    // while position 9 gives just 0.01.
    p.gamma = std::max(0.01, GammaFromSlider(rows_[kGammaRow].slider->Position()));
    p.red = rows_[3].slider->Position();
    p.green = rows_[4].slider->Position();
    p.blue = rows_[5].slider->Position();
    p.hue = rows_[6].slider->Position();
    p.saturation = rows_[7].slider->Position();
    return p;
}

// Rows 0 and 6 carry shadows and highlights on this page, so the function is meaningful only in
// lighting mode.
TIELightingParams TEnhanceColors::LightingParams() const {
    TIELightingParams p;
    p.shadows = rows_[0].slider->Position();
    p.highlights = rows_[6].slider->Position();
    p.contrast = rows_[1].slider->Position();
    p.saturation = rows_[7].slider->Position();
    return p;
}

// True means OK has nothing to apply, and it then closes without touching the picture or its undo
// list.
bool TEnhanceColors::AllAtDefaults() const {
    for (const TRow& r : rows_)
        if (r.slider->Position() != r.defaultPosition)
            return false;
    return true;
}

// Copies the position to the edit and schedules a render. The slider holds the value that counts;
// the parameter functions read nothing else.
void TEnhanceColors::SliderChange(size_t row) {
    TRow& r = rows_[row];
    if (row == kGammaRow) {
        auto* e = static_cast<TMyDoubleEdit*>(r.edit);
        const double g = GammaFromSlider(r.slider->Position());
        // Gamma is a quotient of decimals, so it is compared with a tolerance. Writing only on a
        // real difference keeps slider and edit from setting each other in turn.
        if (std::abs(e->Value() - g) > 1e-9)
            e->SetValue(g);
    } else {
        auto* e = static_cast<TMySpinEdit*>(r.edit);
        if (e->Value() != r.slider->Position())
            e->SetValue(r.slider->Position());
    }
    UpdateResetButtons();
    // Still false while kept values are loaded and during ResetAll, so a series of changes does
    // not start a series of renders.
    if (ready_)
        ScheduleRender();
}

void TEnhanceColors::EditChange(size_t row) {
    TRow& r = rows_[row];
    int32_t position;
    if (row == kGammaRow)
        position = SliderFromGamma(static_cast<TMyDoubleEdit*>(r.edit)->Value());
    else
        position = static_cast<TMySpinEdit*>(r.edit)->Value();
    // Before shown_ is set, only the sliders are written, and an edit must not push its value back
    // over a kept one.
    if (shown_ && r.slider->Position() != position)
        r.slider->SetPosition(position);
    UpdateResetButtons();
}

void TEnhanceColors::UpdateResetButtons() {
    for (TRow& r : rows_)
        r.reset->setVisible(r.placed && r.slider->Position() != r.defaultPosition);
}

// Moves the sliders back with rendering off and then shows the source itself, since an adjustment
// with defaults needs no computing.
void TEnhanceColors::ResetAll() {
    const bool wasReady = ready_;
    ready_ = false; // one unchanged preview, no render
    for (TRow& r : rows_)
        r.slider->SetPosition(r.defaultPosition);
    ready_ = wasReady;
    // A render started with the old values could otherwise finish later and replace the unadjusted
    // picture.
    StopWorker();
    sliderTimer_->stop();
    if (source_) {
        front_->Assign(source_);
        imago_->SetExternalBitmap(front_.get());
    }
}

// ---- rendering -----------------------------------------------------------------------------

bool TEnhanceColors::RenderPending() const {
    // A render can wait in three places: the timer not run out, the job running, or a repeat noted
    // for when the job ends.
    return sliderTimer_->isActive() || (job_ && job_->Running()) || renderAgain_;
}

// Tells the running render to give up and restarts the timer, so a dragged slider renders only
// after a pause: 250 ms for lighting, 10 ms for colours.
void TEnhanceColors::ScheduleRender() {
    abort_.store(true);
    sliderTimer_->start(opener_.LightingMode ? 250 : 10);
}

// Ends pending and running renders for good. After it returns, the copies, the masks and source_
// may be changed, and a new job is ready for use.
void TEnhanceColors::StopWorker() {
    sliderTimer_->stop();
    // Cleared along with the timer, so no noted repeat starts a render with a source that is about
    // to go.
    renderAgain_ = false;
    if (!job_->Running())
        return;
    // The render in flight stops after its row; its result is dropped.
    abort_.store(true);
    // A fresh job replaces the old one, whose handlers could still deliver a result for the
    // previous source.
    delete job_;
    job_ = new TBackgroundJob(this);
}

// Starts a render of source_ into the back buffer with the current slider values. Nothing is
// computed on the window's thread: the worker gets the parameters by value and plain pointers to
// bitmaps that stay until StopWorker.
void TEnhanceColors::Render() {
    if (!ready_ || !source_ || source_->PixelFormat() != ie24RGB || applying_)
        return;
    // There is one job and one back buffer, so a second render has to wait: the running one is
    // told to stop and its end handler starts the next.
    if (job_->Running()) {
        abort_.store(true);
        renderAgain_ = true;
        return;
    }
    if (back_->Width() != source_->Width() || back_->Height() != source_->Height() ||
        back_->PixelFormat() != ie24RGB)
        back_->Allocate(source_->Width(), source_->Height(), ie24RGB);
    // May be cleared only here, where no job runs; earlier it would let an outdated render go on.
    abort_.store(false);
    TIEBitmap* source = source_;
    TIEBitmap* target = back_.get();
    std::atomic<bool>* abort = &abort_;
    const int32_t w = source->Width(), h = source->Height();
    // At actual size the view shows a small part of a large picture: that part (with a margin
    // for the view's smoothing) is computed and shown first, then the rest around it.
    const QRect whole(0, 0, w, h);
    QRect first = whole;
    if (mode_ == TViewMode::ActualSize) {
        const int32_t m = 10;
        // QRect takes inclusive corners, hence w - 1 and h - 1. If a view 800 wide shows columns
        // 500 to 1299, columns 490 to 1309 are computed first.
        first = QRect(QPoint(std::max(0, imago_->ScreenToBitmapX(0) - m),
                             std::max(0, imago_->ScreenToBitmapY(0) - m)),
                      QPoint(std::min(w - 1, imago_->ScreenToBitmapX(imago_->width() - 1) + m),
                             std::min(h - 1, imago_->ScreenToBitmapY(imago_->height() - 1) + m)));
        // With no usable visible part the picture is done in one go.
        if (first.isEmpty())
            first = whole;
    }
    std::vector<QRect> rest;
    if (first != whole) {
        // Four strips around the first part that do not overlap it or each other. With 2000 x 1500
        // and a first part of columns 490 to 1309 and rows 290 to 909, they are 2000 x 290 above,
        // 2000 x 590 below, 490 x 620 left and 690 x 620 right.
        rest = {QRect(0, 0, w, first.top()),
                QRect(0, first.bottom() + 1, w, h - first.bottom() - 1),
                QRect(0, first.top(), first.left(), first.height()),
                QRect(first.right() + 1, first.top(), w - first.right() - 1, first.height())};
    }
    std::function<void(const QRect&)> apply;
    std::function<bool()> prepare = [] { return true; };
    if (opener_.LightingMode) {
        // The pair is looked up here on the window's thread; the worker gets only the pointer.
        TMaskPair* masks = &MasksOf(source);
        const TIELightingParams params = LightingParams();
        prepare = [=] {
            // Masks are built once for a copy and used by later renders, so moving a slider
            // repeats only the adjustment.
            if (!masks->built) {
                BuildLightingMasks(*source, masks->broad, masks->fine, abort);
                // A build that was broken off leaves incomplete masks. They stay marked unbuilt,
                // and the next render makes them anew.
                if (abort->load())
                    return false;
                masks->built = true;
            }
            return true;
        };
        apply = [=](const QRect& r) {
            EnhanceColorsMasked(*source, *target, masks->broad, params, r.left(), r.top(),
                                r.right(), r.bottom(), masks->fine, nullptr, {}, abort);
        };
    } else {
        TIEColorAdjustParams params = ColorParams();
        // Render passes the average of the whole picture, because AdjustColors is called here on
        // parts of it and on reduced copies.
        params.centreRed = averageRed_;
        params.centreGreen = averageGreen_;
        params.centreBlue = averageBlue_;
        apply = [=](const QRect& r) {
            AdjustColors(*source, *target, params, r.left(), r.top(), r.right(), r.bottom(), abort);
        };
    }
    std::function<void(TBackgroundJob&)> work = [=](TBackgroundJob& job) {
        // Without complete masks there is nothing to apply; the end handler sees the abort flag
        // and shows nothing.
        if (!prepare())
            return;
        apply(first);
        if (rest.empty() || abort->load())
            return;
        job.ReportProgress(1); // the first part is ready to be shown
        // The strips can be empty where the visible part touches an edge. The flag is tested
        // before each one, so an outdated render ends soon.
        for (const QRect& r : rest)
            if (!r.isEmpty() && !abort->load())
                apply(r);
    };
    // Copies the finished visible part into the front buffer before the rest is done. An outdated
    // render or buffers of different size are passed over.
    job_->OnProgress = [this, first](int32_t) {
        // The worker writes only outside this part of the buffer from now on.
        if (abort_.load() || back_->Width() != front_->Width() ||
            back_->Height() != front_->Height())
            return;
        back_->CopyRectTo(*front_, first.left(), first.top(), first.left(), first.top(),
                          first.width(), first.height());
        // While the original is held up only the buffer is updated; the view takes it when the
        // button is released.
        if (!showingOriginal_)
            imago_->Update();
        ++partsShown_;
        emit VisiblePartShown(first);
    };
    job_->Start(std::move(work), [this](bool) {
        // An aborted or failed render leaves the front buffer as it was, so a half-computed
        // picture is never swapped in.
        if (!abort_.load() && job_->Error().isEmpty()) {
            // The buffers change roles: the finished one is shown and the old one takes the next
            // render. The view holds a pointer to the bitmap, so it must be given the new one.
            std::swap(front_, back_);
            if (!showingOriginal_)
                imago_->SetExternalBitmap(front_.get());
            ++rendersDone_;
            emit PreviewRendered();
        }
        // Runs after an aborted render too, which is the usual case: the repeat was noted when the
        // abort was ordered.
        if (renderAgain_) {
            renderAgain_ = false;
            Render();
        }
    });
}

// Changes only which bitmap the view points to; renders go on meanwhile. The caption reads
// "Before" as long as the original is shown.
void TEnhanceColors::ShowOriginal(bool show) {
    if (show == showingOriginal_ || !source_)
        return;
    showingOriginal_ = show;
    imago_->SetExternalBitmap(show ? source_ : front_.get());
    afterLabel_->setText(show ? QStringLiteral("Before") : QStringLiteral("After"));
}

// ---- zoom and keys -------------------------------------------------------------------------

void TEnhanceColors::UpdateZoomText() {
    // Null when there is no picture; the view's own zoom is then shown.
    TIEBitmap* target = TargetImage();
    if (mode_ == TViewMode::ActualSize || !target || !source_)
        zoomLabel_->setText(QString::number(std::lround(imago_->Zoom())) + QLatin1Char('%'));
    else
        zoomLabel_->setText(
            QString::number(std::lround(source_->Width() * 100.0 / std::max(1, target->Width()))) +
            QLatin1Char('%'));
    UpdateCursor();
}

// Zooms about the middle of the view, up to 5000. Side by side has no zoom.
void TEnhanceColors::ZoomInBy(double step) {
    if (mode_ == TViewMode::SideBySide || imago_->Zoom() >= 5000)
        return;
    if (mode_ == TViewMode::BestFit) {
        // Leaving best fit goes to 100% first and stops there, which is a visible step if the copy
        // was reduced. A picture that fitted unreduced was already at 100%, so the zoom step is
        // added at once.
        const bool same = source_ && TargetImage() && source_->Width() == TargetImage()->Width();
        SetViewMode(TViewMode::ActualSize);
        if (!same) {
            UpdateZoomText();
            return;
        }
    }
    imago_->ZoomAt(imago_->width() / 2, imago_->height() / 2,
                   std::min(imago_->Zoom() + step, 5000.0), false);
    UpdateZoomText();
}

// Stops at 100 on the way down and goes to best fit with the next step: from 130 a step of 50
// leads to 100, then to the fitted picture.
void TEnhanceColors::ZoomOutBy(double step) {
    if (mode_ == TViewMode::SideBySide)
        return;
    if (mode_ == TViewMode::ActualSize && imago_->Zoom() > 100)
        imago_->ZoomAt(imago_->width() / 2, imago_->height() / 2,
                       std::max(imago_->Zoom() - step, 100.0), false);
    else
        SetViewMode(TViewMode::BestFit);
    UpdateZoomText();
}

void TEnhanceColors::ZoomTo(double percent) {
    if (mode_ == TViewMode::SideBySide)
        return;
    // Does nothing if the view is at actual size already, so the scroll position is kept in that
    // case.
    SetViewMode(TViewMode::ActualSize);
    if (imago_->Zoom() != percent)
        imago_->ZoomAt(imago_->width() / 2, imago_->height() / 2, percent, false);
    UpdateZoomText();
}

// Follows a two-finger zoom. The factor counts from the start of the gesture, so the zoom is
// computed from the base kept at that moment and not from the last step.
void TEnhanceColors::Pinch(double factor, QPoint centre, bool begin) {
    TIEBitmap* target = TargetImage();
    if (mode_ == TViewMode::SideBySide || !target || !source_ || target->Width() < 1)
        return;
    const bool fitted = mode_ == TViewMode::BestFit;
    if (begin) {
        // The picture's zoom as shown when the fingers came down, and its point under them,
        // which stays there.
        const double s = fitted ? double(target->Width()) / std::max(1, source_->Width()) : 1;
        // A picture 4000 wide fitted to 1000 has s = 4 and a base of 25%. A factor of 5 then gives
        // 125% and leaves best fit, while a factor of 3 gives 75% and changes nothing.
        pinchBase_ = fitted ? 100 / s : imago_->Zoom();
        // Kept in pixels of the picture itself, so it stays valid when the gesture changes from
        // the reduced copy to the full one.
        pinchPoint_ = PicturePointAt(*imago_, centre, s);
    }
    const double zoom = std::min(5000.0, pinchBase_ * factor);
    // Under 100% there is only best fit: a view at actual size changes to it, a fitted one stays.
    if (zoom < 100 || (fitted && factor <= 1)) {
        if (!fitted)
            SetViewMode(TViewMode::BestFit);
        return;
    }
    // The full-size copy has to be loaded before the zoom is set, as loading it sets the zoom to
    // 100.
    if (fitted)
        SetViewMode(TViewMode::ActualSize);
    ZoomWithPointAt(*imago_, zoom, pinchPoint_, centre);
    UpdateZoomText();
}

// Lets eventFilter leave the focus alone while the user types a number.
bool TEnhanceColors::AnyEditFocused() const {
    for (const TRow& r : rows_)
        if (r.edit && r.edit->Edit()->hasFocus())
            return true;
    return false;
}

void TEnhanceColors::UpdateCursor() {
    // The open hand while the picture is larger than the view.
    TIEBitmap* shown = imago_->IEBitmap();
    bool larger = false;
    if (mode_ == TViewMode::ActualSize && shown && shown->Width() > 0 && shown->Height() > 0) {
        const double fit = std::min(imago_->width() * 100.0 / shown->Width(),
                                    imago_->height() * 100.0 / shown->Height());
        // Two points of tolerance: at 100% a picture whose fit is 99% counts as fitting, one of
        // 97% as larger.
        larger = fit + 2 < imago_->Zoom();
    }
    imago_->SetCursor(larger ? kOpenHandCursor : 0);
}

// Watches the views and the sliders on behalf of the window. Returning true ends the event here,
// so neither the slider nor the view adds its own reaction.
bool TEnhanceColors::eventFilter(QObject* watched, QEvent* event) {
    const bool onViews = watched == imago_ || watched == imago0_ ||
                         (imago_ && watched == imago_->viewport()) ||
                         (imago0_ && watched == imago0_->viewport());
    if (onViews && event->type() == QEvent::MouseMove &&
        !(static_cast<QMouseEvent*>(event)->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        UpdateCursor();
        // Moving over the picture brings the focus to it, so the zoom and scroll keys work without
        // a click.
        if (!AnyEditFocused())
            imago_->setFocus();
    }
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool up = wheel->angleDelta().y() > 0;
        for (TRow& r : rows_)
            if (watched == r.slider) {
                // One position per notch: the fine adjustment the tip offers.
                r.slider->SetPosition(r.slider->Position() + (up ? 1 : -1));
                return true;
            }
        if (onViews) {
            if (up)
                ZoomInBy(50);
            else
                ZoomOutBy(50);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == imago_ || watched == imago0_)) {
        // Keys pressed on a view go to the window's own handler first. One that nobody accepts
        // goes on to the view.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return event->isAccepted();
    }
    return QDialog::eventFilter(watched, event);
}

void TEnhanceColors::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool actual = mode_ == TViewMode::ActualSize;
    // Accepted beforehand and taken back in the last branch, so eventFilter can tell from the
    // event whether the key was used.
    event->accept();
    if (key == Qt::Key_A) {
        SetViewMode(TViewMode::ActualSize);
    } else if (key == Qt::Key_Space || key == Qt::Key_B) {
        SetViewMode(TViewMode::BestFit);
    } else if (key == Qt::Key_0) {
        SetViewMode(TViewMode::BestFit);
    } else if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // The digit is the zoom in hundreds: 3 means 300%. Pressing the same digit again returns
        // to best fit.
        const double percent = (key - Qt::Key_0) * 100.0;
        if (actual && imago_->Zoom() == percent)
            SetViewMode(TViewMode::BestFit);
        else
            ZoomTo(percent);
    } else if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
        ZoomInBy(100);
    } else if (key == Qt::Key_Minus) {
        ZoomOutBy(100);
    } else if (actual && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        // Arrows scroll by 60 pixels, only at actual size; in the other modes the key falls
        // through to the dialog.
        imago_->SetViewX(imago_->ViewX() + (key == Qt::Key_Left ? -60 : 60));
    } else if (actual && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        imago_->SetViewY(imago_->ViewY() + (key == Qt::Key_Up ? -60 : 60));
    } else if (actual && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // Page keys move by half the height of the view.
        imago_->SetViewY(imago_->ViewY() + (key == Qt::Key_PageUp ? -1 : 1) * imago_->height() / 2);
    } else {
        // Esc and Enter end here and get the dialog's usual handling.
        event->ignore();
        QDialog::keyPressEvent(event);
    }
}

// ---- OK, closing ---------------------------------------------------------------------------

void TEnhanceColors::BntOKClick() {
    // Enter could come again while the worker runs; a second start would share the one job.
    if (applying_)
        return;
    // Preview and OK use the same job, so the preview has to end first. The abort flag stays set
    // afterwards, which does no harm here because the work below does not look at it.
    StopWorker();
    TImagoView* view = opener_.View;
    if (AllAtDefaults() || !view || view->IsEmpty()) {
        accept();
        return;
    }
    // From here until the end handler runs, Render(), closeEvent and done() refuse, so the window
    // and its masks outlast the work.
    applying_ = true;
    for (QWidget* w : {static_cast<QWidget*>(bntOK_), static_cast<QWidget*>(bntCancel_),
                       static_cast<QWidget*>(bntPreview_), static_cast<QWidget*>(bntReset_),
                       static_cast<QWidget*>(chkKeep_)})
        w->setEnabled(false);
    pBar_->setValue(0);
    processPanel_->show();
    processPanel_->raise();
    view->CancelDelayedZoom(true);
    // The whole picture is adjusted on a worker, from a copy taken here and into a buffer of its
    // own: the viewer's picture may change or go meanwhile, and stays as it is until the result
    // is handed back.
    auto snapshot = std::make_shared<TIEBitmap>();
    // For a selection this is the copy of its box, otherwise the whole picture.
    snapshot->Assign(TargetImage());
    auto result = std::make_shared<TIEBitmap>();
    const bool lighting = opener_.LightingMode;
    // The values are read from the sliders here, as the worker must not ask widgets.
    const TIEColorAdjustParams colours = ColorParams();
    const TIELightingParams light = LightingParams();
    // If the actual-size preview has built these masks already they are used again; the snapshot
    // has the same size and content as that copy.
    TMaskPair* masks = fullMasks_.get();
    job_->OnProgress = [this](int32_t p) { pBar_->setValue(p); };
    job_->Start(
        [=](TBackgroundJob& job) {
            TIEBitmap* source = snapshot.get();
            if (source->PixelFormat() != ie24RGB)
                source->ConvertToPixelFormat(ie24RGB);
            // Gives the result its size and format. The colour branch then adjusts it in place,
            // the lighting branch reads the snapshot and overwrites it.
            result->Assign(source);
            const int32_t x2 = source->Width() - 1, y2 = source->Height() - 1;
            if (lighting) {
                if (!masks->built) {
                    BuildLightingMasks(*source, masks->broad, masks->fine);
                    masks->built = true;
                }
                job.ReportProgress(24);
                TIEProgressEvent progress = [&job](void*, int32_t percent) {
                    // The masks count as the first 24% and the adjustment as the remaining 76:
                    // half of it shows as 62%.
                    job.ReportProgress(24 + percent * 76 / 100);
                };
                EnhanceColorsMasked(*source, *result, masks->broad, light, 0, 0, x2, y2,
                                    masks->fine, nullptr, progress);
            } else {
                AdjustColors(*result, *result, colours, 0, 0, x2, y2);
            }
            job.ReportProgress(100);
        },
        [this, view, result](bool) {
            // Must come before accept(), because done() returns without closing as long as the
            // flag is set.
            applying_ = false;
            processPanel_->hide();
            if (job_->Error().isEmpty() && !result->IsEmpty()) {
                // The undo step is taken before the picture changes; a view without a processor
                // gets none.
                if (TImagoProc* proc = view->GetProc())
                    proc->SaveUndoCaptioned(opener_.UndoCaption);
                if (selection_) {
                    // Only the selected pixels take the adjusted box.
                    MergeThroughSelection(*view, *result);
                } else {
                    view->IEBitmap()->Assign(result.get());
                    view->Update();
                }
                applied_ = true;
                if (opener_.PictureChanged)
                    opener_.PictureChanged();
            }
            // The window closes after a failure too, with the picture left unchanged.
            accept();
        });
}

// Stores the choices once, however often the window is closed. The view mode is remembered even if
// the values are not to be kept.
void TEnhanceColors::SaveSettings() {
    TProgramSettings* s = opener_.Settings;
    if (settingsSaved_ || !s)
        return;
    settingsSaved_ = true;
    s->SetLastSideBySide(mode_ == TViewMode::SideBySide);
    const bool keep = chkKeep_->isChecked();
    // Values not kept are stored as 0, the default of the rows it serves; gamma has its own
    // default of 1000 below.
    auto pos = [this, keep](size_t i) { return keep ? rows_[i].slider->Position() : 0; };
    if (opener_.LightingMode) {
        s->SetFLKeepSettings(!keep);
        s->SetLastFillLight(pos(0));
        s->SetLastFLHi(pos(6));
        s->SetLastFLCon(pos(1));
        s->SetLastFLSat(pos(7));
    } else {
        s->SetBCGKeepSettings(!keep);
        s->SetLastBrightness(pos(0));
        s->SetLastContrast(pos(1));
        s->SetLastRed(pos(3));
        s->SetLastGreen(pos(4));
        s->SetLastBlue(pos(5));
        s->SetLastHue(pos(6));
        s->SetLastSaturation(pos(7));
        // Stored in thousandths and taken from the edit: 2.2 becomes 2200, which FormShow divides
        // by 1000 again.
        s->SetLastGamma(keep ? int32_t(std::nearbyint(GEdit()->Value() * 1000)) : 1000);
    }
}

void TEnhanceColors::closeEvent(QCloseEvent* event) {
    if (applying_) {
        // The close box must not take the window away under the running adjustment.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// OK, Cancel and Esc all end here, so this is the place to stop the preview and store the
// settings.
void TEnhanceColors::done(int result) {
    if (applying_)
        return; // the picture is being adjusted
    StopWorker();
    SaveSettings();
    QDialog::done(result);
}

} // namespace orbipix
