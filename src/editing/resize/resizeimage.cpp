/*
 * Lets the user enter a new picture size as pixels, percent or print size, keeps the three forms
 * in step and resamples the picture on a background job. A change in a field goes through Spread,
 * which records its source in editSource_, to UpdateFromPixel, which works out the other fields;
 * while editSource_ is not empty, the signals caused by those writes are dropped. FormShow fills
 * the fields at the first show, and ready_ holds back the print, unit, DPI and preset handlers
 * until it is done. BntOKClick then stores the options and either changes just the DPI or hands
 * over to Resample. From there until the result is in, running_ blocks a second OK, Cancel,
 * closing and a press on a mode group.
 */
#include "editing/resize/resizeimage.h"

#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widgets/layouthelpers.h"
#include "common/widgets/messager.h"
#include "editing/paperratio/paperlists.h"
#include "editing/paperratio/paperratiosettings.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/mybuttons.h"
#include "ui/controls/mypanel.h"

namespace orbipix {
namespace {

// Upper limit in pixels for either side. While the aspect ratio is kept, FormShow and ChkARClick
// lower the limit of one side further so that its partner stays within this one too.
constexpr int32_t kLargestSide = 20000;

// Nearest, ties to even.
int32_t RoundEven(double v) {
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 500.5 becomes 500 and 333.5 becomes 334.
    return int32_t(std::nearbyint(v));
}

QString SizeLabel(int32_t w, int32_t h) {
    return QString::number(w) + QStringLiteral(" x ") + QString::number(h);
}

// The sides are widened to double before they are multiplied, because a picture of 50000 x 50000
// has more pixels than an int32_t can hold. 4000 x 3000 gives 12.00 in the user's locale.
QString MegapixelLabel(int32_t w, int32_t h) {
    return QLocale().toString(double(w) * double(h) / 1000000.0, 'f', 2) + QStringLiteral(" MP");
}

// The integer a text holds after trimming, or the fallback.
int32_t IntegerOr(const QString& text, int32_t fallback) {
    // toInt clears ok for empty text, for a fraction such as "12.5" and for a number too large for
    // int, so all of these give the fallback. Zero and negative numbers are valid integers and
    // come back as they are.
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The order is a contract: the row index is what the settings store, and ResizeFilterOfRow maps
// the same index to a filter. A caption added or moved here needs the same change in that table
// and in the row limits used there and in FormShow. Row 7 is the default.
const char* const kFilterCaptions[] = {"<None>",
                                       "Bell",
                                       "Bicubic",
                                       "Bilinear",
                                       "BSpline",
                                       "FastLinear",
                                       "Lanczos2 (Sharper)",
                                       "Lanczos3 (Default)",
                                       "Linear",
                                       "Mitchell",
                                       "Nearest",
                                       "Triangle"};

// A print size shown with two decimals but held more exactly, so that a change of unit or DPI
// does not round the pixel size away.
class TPrintSizeEdit : public QDoubleSpinBox {
public:
    // 1000 pixels at 300 DPI are held as 3.333333 inch, which leads back to 999.9999 and so to
    // 1000 pixels. Held as the displayed 3.33 they would come back as 999.
    explicit TPrintSizeEdit(QWidget* parent) : QDoubleSpinBox(parent) { setDecimals(6); }
    QString textFromValue(double value) const override { return locale().toString(value, 'f', 2); }
};

} // namespace

// Maps a row of the filter list, in the order of kFilterCaptions, to the resampler's constant. A
// row outside 0 to 11, such as the -1 of an empty selection or a bad stored value, gives Lanczos3.
TResampleFilter ResizeFilterOfRow(int32_t row) {
    static const TResampleFilter filters[] = {rfNone,    rfBell,       rfBicubic,  rfBilinear,
                                              rfBSpline, rfFastLinear, rfLanczos2, rfLanczos3,
                                              rfLinear,  rfMitchell,   rfNearest,  rfTriangle};
    return row >= 0 && row < 12 ? filters[row] : rfLanczos3;
}

// Builds the widgets with their ranges and starting states first and connects the signals near the
// end, so that no handler runs on a half-built window. Picture sizes are not known here; FormShow
// brings them in.
TResizeImage::TResizeImage(TResizeOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("ResizeImage"));
    setWindowTitle(QStringLiteral("Resize"));
    job_ = new TBackgroundJob(this);
    lblOriginalSize_ = new QLabel(this);
    oldMP_ = new QLabel(this);
    lblNewSize_ = new QLabel(this);
    newMP_ = new QLabel(this);
    chkPixel_ = new TMyRadioButton(QStringLiteral("Pixels"), this);
    chkPercent_ = new TMyRadioButton(QStringLiteral("Percent"), this);
    chkPrint_ = new TMyRadioButton(QStringLiteral("Print Size"), this);
    pixelWidth_ = new QSpinBox(this);
    pixelHeight_ = new QSpinBox(this);
    for (QSpinBox* e : {pixelWidth_, pixelHeight_})
        e->setRange(1, kLargestSide);
    percentWidth_ = new QDoubleSpinBox(this);
    percentHeight_ = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* e : {percentWidth_, percentHeight_}) {
        e->setRange(0, 5000);
        e->setDecimals(2);
        // The percent and print edits start disabled by hand to match the Pixels mode set below,
        // since ModeClick is not connected yet and does not run for that first check.
        e->setEnabled(false);
    }
    printWidth_ = new TPrintSizeEdit(this);
    printHeight_ = new TPrintSizeEdit(this);
    for (QDoubleSpinBox* e : {printWidth_, printHeight_}) {
        e->setRange(0.01, 10000);
        e->setSingleStep(0.01);
        e->setEnabled(false);
    }
    printUnit_ = new QComboBox(this);
    // The index of the entry is the unit's code: Factor and the conversion table in
    // PrintUnitChange both rely on inch, cm, mm being 0, 1, 2.
    printUnit_->addItems({QStringLiteral("inch"), QStringLiteral("cm"), QStringLiteral("mm")});
    printUnit_->setEnabled(false);
    printDpi_ = new QComboBox(this);
    printDpi_->setEditable(true);
    printDpi_->addItems({QStringLiteral("72"), QStringLiteral("96"), QStringLiteral("120"),
                         QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("600")});
    printDpi_->setEnabled(false);
    chkAR_ = new TMyCheckBox(QStringLiteral("Preserve Aspect Ratio"), this);
    chkAR_->setChecked(true);
    filterList_ = new QComboBox(this);
    for (const char* caption : kFilterCaptions)
        filterList_->addItem(QString::fromLatin1(caption));
    filterList_->setMaxVisibleItems(12);
    bntSelectSize_ = new TMyButton(QStringLiteral("..."), this);
    bntSelectPercent_ = new TMyButton(QStringLiteral("..."), this);
    bntSelectSize_->setToolTip(QStringLiteral("Presets"));
    bntSelectPercent_->setToolTip(QStringLiteral("Presets"));
    bntOK_ = new TMyButton(QStringLiteral("OK"), this);
    bntCancel_ = new TMyButton(QStringLiteral("Cancel"), this);
    bntOK_->setDefault(true);
    processingLabel_ = new QLabel(QStringLiteral("Processing:"), this);
    pBar_ = new QProgressBar(this);
    pBar_->setRange(0, 100);
    processingLabel_->hide();
    pBar_->hide();
    // Pixels is the starting mode. The toggled signal has no listener yet, so the enabled states
    // set above have to agree with it.
    chkPixel_->setChecked(true);

    const auto names = std::initializer_list<std::pair<QWidget*, const char*>>{
        {pixelWidth_, "PixelWidth"},
        {pixelHeight_, "PixelHeight"},
        {percentWidth_, "PercentWidth"},
        {percentHeight_, "PercentHeight"},
        {printWidth_, "PrintWidth"},
        {printHeight_, "PrintHeight"},
        {printUnit_, "PrintUnit"},
        {printDpi_, "PrintDPI"},
        {filterList_, "FilterList"},
        {chkAR_, "ChkAR"},
        {bntOK_, "BntOK"},
        {bntCancel_, "BntCancel"},
        {lblNewSize_, "LBLNewSize"},
        {lblOriginalSize_, "LBLOriginalSize"},
        {bntSelectSize_, "BntSelectSize"},
        {bntSelectPercent_, "BntSelectPercent"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));

    // Sizes are for 96 DPI, scaled to the screen; the window keeps the size its rows need.
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(ScaleByDPI(8), ScaleByDPI(8), ScaleByDPI(8), ScaleByDPI(8));
    layout->setSpacing(ScaleByDPI(6));
    for (QWidget* edit :
         std::initializer_list<QWidget*>{pixelWidth_, pixelHeight_, percentWidth_, percentHeight_,
                                         printWidth_, printHeight_, printDpi_})
        edit->setMinimumWidth(ScaleByDPI(72));
    for (QPushButton* b : {bntSelectSize_, bntSelectPercent_})
        b->setFixedWidth(ScaleByDPI(25));
    for (QPushButton* b : {bntOK_, bntCancel_})
        b->setMinimumWidth(ScaleByDPI(75));
    auto* sizes = new QGridLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Original size:"), this), 0, 0);
    sizes->addWidget(lblOriginalSize_, 0, 1);
    sizes->addWidget(oldMP_, 0, 2);
    sizes->addWidget(new QLabel(QStringLiteral("New size:"), this), 1, 0);
    sizes->addWidget(lblNewSize_, 1, 1);
    sizes->addWidget(newMP_, 1, 2);
    layout->addLayout(sizes);
    // Puts one mode's radio button and edits into a panel of their own and records it in panels_.
    // The index must be 0 for pixels, 1 for percent and 2 for print, as ModePanel and eventFilter
    // assume. Adding the widgets to the panel's layout makes the panel their parent, so the three
    // radio buttons are no longer siblings and Qt's automatic exclusivity does not link them;
    // ModeClick clears the others instead.
    auto group = [this, layout](int index, QRadioButton* radio,
                                std::initializer_list<QWidget*> edits) {
        auto* panel = new TMyPanel(this);
        panel->setObjectName(QStringLiteral("bsSkinPanel") + QString::number(index + 1));
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(ScaleByDPI(6), ScaleByDPI(4), ScaleByDPI(6), ScaleByDPI(4));
        row->setSpacing(ScaleByDPI(4));
        row->addWidget(radio);
        row->addStretch();
        for (QWidget* e : edits)
            row->addWidget(e);
        layout->addWidget(panel);
        // The filter sits on the panel and not on the edits, so an enabled edit keeps its own
        // mouse handling while presses that reach the panel select the mode.
        panel->installEventFilter(this);
        panels_[index] = panel;
    };
    group(0, chkPixel_,
          {pixelWidth_, new QLabel(QStringLiteral("x"), this), pixelHeight_, bntSelectSize_});
    group(
        1, chkPercent_,
        {percentWidth_, new QLabel(QStringLiteral("x"), this), percentHeight_, bntSelectPercent_});
    group(2, chkPrint_,
          {printWidth_, new QLabel(QStringLiteral("x"), this), printHeight_, printUnit_,
           new QLabel(QStringLiteral("DPI:"), this), printDpi_});
    auto* options = new QHBoxLayout;
    options->addWidget(chkAR_);
    options->addWidget(filterList_);
    layout->addLayout(options);
    auto* progress = new QHBoxLayout;
    progress->addWidget(processingLabel_);
    progress->addWidget(pBar_);
    layout->addLayout(progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bntOK_);
    buttons->addWidget(bntCancel_);
    layout->addLayout(buttons);

    presetMenu_ = new QMenu(this);
    percentMenu_ = new QMenu(this);
    // The captions are built in the orientation they are stored in, because the picture's size is
    // still unknown. OrientPresetCaptions turns them when the menu is opened.
    BuildPresetMenu();
    for (const char* p :
         {"25%", "33%", "50%", "67%", "75%", "150%", "200%", "300%", "400%", "500%"}) {
        const QString caption = QString::fromLatin1(p);
        percentMenu_->addAction(caption, this, [this, caption] { PresetItemClick(caption); });
    }
    // The editor is started through a replaceable function, so whoever owns the window can put
    // another one in its place; PresetItemClick calls it for "More ..." if it is set.
    ShowPresetListEditor = [this] { RunPresetListEditor(); };

    connect(pixelWidth_, &QSpinBox::valueChanged, this, [this] { PixelWidthChange(); });
    connect(pixelHeight_, &QSpinBox::valueChanged, this, [this] { PixelHeightChange(); });
    connect(percentWidth_, &QDoubleSpinBox::valueChanged, this, [this] { PercentWidthChange(); });
    connect(percentHeight_, &QDoubleSpinBox::valueChanged, this, [this] { PercentHeightChange(); });
    connect(printWidth_, &QDoubleSpinBox::valueChanged, this, [this] { PrintWidthChange(); });
    connect(printHeight_, &QDoubleSpinBox::valueChanged, this, [this] { PrintHeightChange(); });
    connect(printUnit_, &QComboBox::currentIndexChanged, this, [this] { PrintUnitChange(); });
    // editTextChanged reports a picked entry as well as each keystroke, so the print size is
    // converted in steps while a DPI is typed. Going from 300 to 600 by way of 6 and 60 passes
    // through PrintDPIChange for each of them.
    connect(printDpi_, &QComboBox::editTextChanged, this, [this] { PrintDPIChange(); });
    connect(chkAR_, &QCheckBox::toggled, this, [this] { ChkARClick(); });
    // Acts just on the button that becomes checked. ModeClick unchecks the others, and their
    // toggled(false) must not start another mode change.
    connect(chkPixel_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ModeClick(TMode::Pixel);
    });
    connect(chkPercent_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ModeClick(TMode::Percent);
    });
    connect(chkPrint_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ModeClick(TMode::Print);
    });
    connect(bntSelectSize_, &QPushButton::clicked, this, [this] {
        const QPoint at = QCursor::pos();
        // Choosing a preset implies its mode, so the mode is switched before the menu opens,
        // whether or not an entry is picked afterwards.
        chkPixel_->setChecked(true);
        if (opener_.Settings && opener_.Settings->ResizeMatchLong())
            OrientPresetCaptions();
        presetMenu_->popup(at);
    });
    connect(bntSelectPercent_, &QPushButton::clicked, this, [this] {
        const QPoint at = QCursor::pos();
        chkPercent_->setChecked(true);
        percentMenu_->popup(at);
    });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { reject(); });

    ApplyEditingWindowTheme(this, opener_.Theme);
    // Above 96 DPI the edits take the main window's font face.
    UseUIFontForEdits(this, (owner ? owner->window() : this)->font().family());
}

// Uses the same numbering as the group calls in the constructor: 0 pixels, 1 percent, 2 print.
QWidget* TResizeImage::ModePanel(TMode mode) const {
    return panels_[mode == TMode::Pixel ? 0 : mode == TMode::Percent ? 1 : 2];
}

// A press on a group, also one that a disabled edit in it passed on, selects the group's mode:
// a finger or pointer need not find the small radio button.
bool TResizeImage::eventFilter(QObject* watched, QEvent* event) {
    // The event type is tested before the cast, which is valid for mouse events alone. While a
    // resample runs the press is left to the base class and the mode stays.
    if (event->type() == QEvent::MouseButtonPress && !running_ &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < 3; ++i)
            if (watched == panels_[i]) {
                // SetMode goes through the radio button, so a press on the panel takes the same
                // path as one on the button. Returning true ends the handling of the press here.
                SetMode(i == 0 ? TMode::Pixel : i == 1 ? TMode::Percent : TMode::Print);
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

// The job is a child object, which Qt would delete in the QObject base destructor, after the
// members of this class are gone. Its callbacks use those members, so it has to be deleted here,
// while they still exist.
TResizeImage::~TResizeImage() {
    // The resample in flight stops at its next step and is joined before the window goes.
    delete job_;
    job_ = nullptr;
}

// Derives the mode from the radio buttons, so no second copy of it can drift away from what is
// shown. With neither percent nor print checked the answer is Pixel.
TResizeImage::TMode TResizeImage::Mode() const {
    return chkPercent_->isChecked() ? TMode::Percent
           : chkPrint_->isChecked() ? TMode::Print
                                    : TMode::Pixel;
}

// Checking the button emits toggled, which runs ModeClick and updates the edits. If the mode is
// already chosen, no signal comes and nothing changes.
void TResizeImage::SetMode(TMode mode) {
    (mode == TMode::Pixel     ? chkPixel_
     : mode == TMode::Percent ? chkPercent_
                              : chkPrint_)
        ->setChecked(true);
}

// Text that is no integer counts as 300, but a typed 0 or negative number is returned unchanged.
// That is why PrintDPIChange replaces 0 and BntOKClick refuses anything below 1.
int32_t TResizeImage::TheDpi() const {
    return IntegerOr(printDpi_->currentText(), 300);
}

// Number of the selected units in one inch. Pixels times this factor divided by the DPI give the
// print size, and the reverse gives pixels: 10.16 cm at 300 DPI is 300 * 10.16 / 2.54 = 1200.
double TResizeImage::Factor() const {
    switch (printUnit_->currentIndex()) {
    case 1:
        return 2.54;
    case 2:
        return 25.4;
    default:
        return 1.0;
    }
}

void TResizeImage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fields are loaded at the first show; hiding and showing the window again keeps what the
    // user has entered.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TResizeImage::FormShow() {
    // Holds back the print, unit, DPI and preset handlers while the fields are filled one after
    // another. The pixel and percent handlers do not look at this flag.
    ready_ = false;
    TProgramSettings* s = opener_.Settings;
    try {
        if (s)
            chkAR_->setChecked(s->ResizeAspctRationPreserve());
        const bool cm = s && s->DefaultUnit() != 0;
        {
            QSignalBlocker quiet(printUnit_);
            printUnit_->setCurrentIndex(cm ? 1 : 0);
        }
        // Has the same value that Factor returns for the unit just selected, for the print sizes
        // computed below.
        const double start = cm ? 2.54 : 1.0;
        currentUnit_ = cm ? QStringLiteral("cm") : QStringLiteral("inch");
        editSource_.clear();
        CenterOnMonitorRect(this, opener_.Monitor);
        currentDpi_ = 300;
        TImagoView* view = opener_.View;
        // A full size given by the opener takes precedence over the size of the bitmap in the
        // view, which is used when there is none.
        if (opener_.FullWidth > 0) {
            originalWidth_ = opener_.FullWidth;
            originalHeight_ = opener_.FullHeight;
        } else if (view && view->IEBitmap()) {
            originalWidth_ = view->IEBitmap()->Width();
            originalHeight_ = view->IEBitmap()->Height();
        }
        if (originalWidth_ > 0 && originalHeight_ > 0) {
            // Finds the largest size with the picture's ratio whose sides both stay within
            // kLargestSide. For 6000 x 4000 the scale is min(3.33, 5) = 3.33, which gives 20000 x
            // 13333. Without the lower height limit a height of 20000 would ask for a width of
            // 30000, which the width box would cut to 20000, and the ratio would be lost.
            const double f = std::min(double(kLargestSide) / originalWidth_,
                                      double(kLargestSide) / originalHeight_);
            const auto w = int32_t(std::min<double>(kLargestSide, std::round(originalWidth_ * f)));
            const auto h = int32_t(std::min<double>(kLargestSide, std::round(originalHeight_ * f)));
            // A very thin picture has no such size: 100000 x 1 scales to 20000 x 0. The kept
            // limits are then left alone, and ChkARClick does not touch the maximums unless both
            // are above 0.
            if (w > 0 && h >= 1 && h <= kLargestSide) {
                maxKeptWidth_ = w;
                maxKeptHeight_ = h;
                // Called directly because setting the check box above may not have changed it, and
                // the limits were not known then. As ready_ is still false, it sets the maximums
                // and goes no further.
                ChkARClick();
            }
        }
        lblOriginalSize_->setText(SizeLabel(originalWidth_, originalHeight_));
        oldMP_->setText(MegapixelLabel(originalWidth_, originalHeight_));
        lblNewSize_->setText(lblOriginalSize_->text());
        newMP_->setText(oldMP_->text());
        // These writes do spread: the pixel handlers run and bring the percent fields to 100. The
        // print sizes they compute use the DPI box before it gets the picture's value, so they are
        // written again further down.
        pixelWidth_->setValue(originalWidth_);
        pixelHeight_->setValue(originalHeight_);
        int32_t dpi = 300;
        if (view && view->GetIO() && view->GetIO()->IOParams().DpiX > 0)
            dpi = view->GetIO()->IOParams().DpiX;
        // Must match the text put into the DPI box, because PrintDPIChange takes the ratio between
        // this value and the next one typed.
        currentDpi_ = dpi;
        {
            QSignalBlocker quiet(printDpi_);
            printDpi_->setEditText(QString::number(dpi));
        }
        if (originalWidth_ > 0) {
            // A source that matches no field name. Being not empty, it makes Spread return at
            // once, so the two sizes can be written without either recalculating the rest.
            editSource_ = QStringLiteral("STD");
            printWidth_->setValue(originalWidth_ * start / dpi);
            printHeight_->setValue(originalHeight_ * start / dpi);
            editSource_.clear();
        }
        const int32_t row = s ? s->LastUsedResizeFilter() : 7;
        // An invalid stored row leaves the list without a selection; BntOKClick then does not
        // overwrite the stored value.
        filterList_->setCurrentIndex(row >= 0 && row <= 11 ? row : -1);
    } catch (...) {
        // The fields keep their defaults, which the user can edit.
        editSource_.clear();
    }
    // Set after a failure too, since otherwise the print fields and presets would stay without
    // effect.
    ready_ = true;
}

void TResizeImage::UpdateNewSizeLabels() {
    // Reads the boxes and not the computed size, so the labels show the value after the boxes have
    // limited it to their range.
    lblNewSize_->setText(SizeLabel(pixelWidth_->value(), pixelHeight_->value()));
    newMP_->setText(MegapixelLabel(pixelWidth_->value(), pixelHeight_->value()));
}

// x: the new pixel size along one axis, not yet rounded; the other fields follow, the other
// axis too while the aspect ratio is kept.
void TResizeImage::UpdateFromPixel(bool width, double x) {
    const int32_t own = width ? originalWidth_ : originalHeight_;
    const int32_t other = width ? originalHeight_ : originalWidth_;
    // Without a known original size there is no ratio to work with, and own is a divisor below.
    if (own <= 0)
        return;
    const QString axis = width ? QStringLiteral("Width") : QStringLiteral("Height");
    QSpinBox* pixel = width ? pixelWidth_ : pixelHeight_;
    QSpinBox* otherPixel = width ? pixelHeight_ : pixelWidth_;
    QDoubleSpinBox* percent = width ? percentWidth_ : percentHeight_;
    QDoubleSpinBox* otherPercent = width ? percentHeight_ : percentWidth_;
    QDoubleSpinBox* print = width ? printWidth_ : printHeight_;
    QDoubleSpinBox* otherPrint = width ? printHeight_ : printWidth_;
    // The field being edited is skipped so that its text is not rewritten under the user's cursor.
    // The name put together here must equal the string that the handler passes to Spread.
    if (editSource_ != QStringLiteral("Pixel") + axis)
        pixel->setValue(RoundEven(x));
    // The percentage is rounded to a whole number for display, while the other fields are computed
    // from x. With an original of 1000 x 600 and a typed width of 333, percent shows 33, the kept
    // height is RoundEven(199.8) = 200 and the print width at 300 DPI is 1.11 inch.
    if (editSource_ != QStringLiteral("Percent") + axis)
        percent->setValue(RoundEven(x * 100 / own));
    if (editSource_ != QStringLiteral("Print") + axis)
        print->setValue(x * Factor() / TheDpi());
    if (chkAR_->isChecked()) {
        // Starts from the unrounded x, so the rounding of one side is not carried into the other.
        // Percent is copied, which gives both axes the same figure even when a fraction such as
        // 33.5 was typed.
        otherPixel->setValue(RoundEven(x * other / own));
        otherPercent->setValue(percent->value());
        otherPrint->setValue(other * print->value() / own);
    }
    UpdateNewSizeLabels();
}

void TResizeImage::UpdateFromPixelWidth(double x) {
    UpdateFromPixel(true, x);
}

void TResizeImage::UpdateFromPixelHeight(double x) {
    UpdateFromPixel(false, x);
}

// One user change is spread to the other fields exactly once.
void TResizeImage::Spread(const QString& source, const std::function<void()>& work) {
    if (!editSource_.isEmpty())
        return;
    editSource_ = source;
    try {
        work();
    } catch (...) {
        // The linked fields keep their values; the next edit spreads again.
    }
    // Reached after an exception as well. If the name stayed set, later edits would be taken for
    // echoes and ignored.
    editSource_.clear();
}

void TResizeImage::PixelWidthChange() {
    Spread(QStringLiteral("PixelWidth"), [this] { UpdateFromPixelWidth(pixelWidth_->value()); });
}

void TResizeImage::PixelHeightChange() {
    Spread(QStringLiteral("PixelHeight"), [this] { UpdateFromPixelHeight(pixelHeight_->value()); });
}

void TResizeImage::PercentWidthChange() {
    Spread(QStringLiteral("PercentWidth"), [this] {
        // Rounded to whole pixels before it is spread, so the print size belongs to a size the
        // picture can really have: 50% of 1001 pixels is 500.5 and counts as 500.
        UpdateFromPixelWidth(RoundEven(originalWidth_ * percentWidth_->value() / 100));
    });
}

void TResizeImage::PercentHeightChange() {
    Spread(QStringLiteral("PercentHeight"), [this] {
        UpdateFromPixelHeight(RoundEven(originalHeight_ * percentHeight_->value() / 100));
    });
}

// Passes on the exact pixel count without rounding, so the other axis is derived from the print
// size itself; UpdateFromPixel rounds when it fills the pixel box.
void TResizeImage::PrintWidthChange() {
    if (!ready_)
        return;
    Spread(QStringLiteral("PrintWidth"),
           [this] { UpdateFromPixelWidth(TheDpi() * printWidth_->value() / Factor()); });
}

void TResizeImage::PrintHeightChange() {
    if (!ready_)
        return;
    Spread(QStringLiteral("PrintHeight"),
           [this] { UpdateFromPixelHeight(TheDpi() * printHeight_->value() / Factor()); });
}

// Converts the displayed print size to the new unit, while the pixel size stays as it is. 10 inch
// becomes 25.4 cm, and at 300 DPI both mean 3000 pixels. The combo box already holds the new unit,
// so currentUnit_ is the sole record of the old one.
void TResizeImage::PrintUnitChange() {
    if (!ready_)
        return;
    const int index = printUnit_->currentIndex();
    const QString word = index == 0   ? QStringLiteral("inch")
                         : index == 1 ? QStringLiteral("cm")
                                      : QStringLiteral("mm");
    auto unitIndex = [](const QString& u) {
        return u == QLatin1String("inch") ? 0 : u == QLatin1String("cm") ? 1 : 2;
    };
    // Row is the old unit, column the new one, both in the order inch, cm, mm.
    static const double factors[3][3] = {
        {1, 2.54, 25.4}, {0.3937007874015748, 1, 10}, {0.03937007874015748, 0.1, 1}};
    const double f = factors[unitIndex(currentUnit_)][unitIndex(word)];
    const double height = printHeight_->value();
    printWidth_->setValue(printWidth_->value() * f);
    // The box emits nothing when its value does not change, so the handler is called directly to
    // make sure that the linked fields are recalculated.
    PrintWidthChange();
    // With the ratio kept, the height has just been derived from the width and must not be scaled
    // a second time. Otherwise the width leaves it alone and it is converted here.
    if (!chkAR_->isChecked())
        printHeight_->setValue(height * f);
    // The starting unit for the next conversion.
    currentUnit_ = word;
}

// Changes the print size so that the pixel size stays the same under the new DPI. Going from 300
// to 600 halves 10 inch to 5 inch, which is 3000 pixels either way. The steps mirror
// PrintUnitChange, with the DPI ratio in place of the unit factor.
void TResizeImage::PrintDPIChange() {
    if (!ready_)
        return;
    int32_t a = TheDpi();
    // A zero would make the ratio below infinite, so it is treated as 300.
    if (a == 0)
        a = 300;
    if (currentDpi_ == 0)
        currentDpi_ = 300;
    const double x = double(currentDpi_) / a;
    const double height = printHeight_->value();
    printWidth_->setValue(printWidth_->value() * x);
    PrintWidthChange();
    if (!chkAR_->isChecked())
        printHeight_->setValue(height * x);
    // Holds the value used for the ratio, so the next change starts from the DPI that the
    // displayed size belongs to.
    currentDpi_ = a;
}

void TResizeImage::ChkARClick() {
    if (maxKeptWidth_ > 0 && maxKeptHeight_ > 0) {
        const bool kept = chkAR_->isChecked();
        // With the ratio kept, the limits are the largest pair found by FormShow, so neither box
        // accepts a value whose partner would not fit. Without it, each side may go up to
        // kLargestSide.
        pixelWidth_->setMaximum(kept ? maxKeptWidth_ : kLargestSide);
        pixelHeight_->setMaximum(kept ? maxKeptHeight_ : kLargestSide);
    }
    if (!ready_ || !chkAR_->isChecked())
        return;
    switch (Mode()) {
    case TMode::Pixel:
        // Fits the picture inside the entered box by letting the tighter side lead. For an
        // original of 1000 x 500 and fields of 800 x 300, a height of 300 allows a width of 600;
        // 800 is more, so the height leads and the width becomes 600. With 400 x 300 the width
        // leads and the height becomes 200.
        if (originalHeight_ > 0 &&
            pixelWidth_->value() > double(pixelHeight_->value()) * originalWidth_ / originalHeight_)
            PixelHeightChange();
        else
            PixelWidthChange();
        break;
    case TMode::Percent:
        // The height leads while it has the keyboard focus, otherwise the width does; the print
        // mode follows the same rule.
        percentHeight_->hasFocus() ? PercentHeightChange() : PercentWidthChange();
        break;
    case TMode::Print:
        printHeight_->hasFocus() ? PrintHeightChange() : PrintWidthChange();
        break;
    }
}

void TResizeImage::ModeClick(TMode mode) {
    // The buttons sit in separate panels, so clearing the other two is done by hand. The
    // toggled(false) they emit is ignored by the connected functions.
    for (QRadioButton* r : {chkPixel_, chkPercent_, chkPrint_})
        if (r != (mode == TMode::Pixel     ? chkPixel_
                  : mode == TMode::Percent ? chkPercent_
                                           : chkPrint_))
            r->setChecked(false);
    // The edits are enabled before the focus is set below, since a disabled widget cannot take it.
    pixelWidth_->setEnabled(mode == TMode::Pixel);
    pixelHeight_->setEnabled(mode == TMode::Pixel);
    percentWidth_->setEnabled(mode == TMode::Percent);
    percentHeight_->setEnabled(mode == TMode::Percent);
    for (QWidget* w :
         std::initializer_list<QWidget*>{printWidth_, printHeight_, printUnit_, printDpi_})
        w->setEnabled(mode == TMode::Print);
    QWidget* first = mode == TMode::Pixel     ? static_cast<QWidget*>(pixelWidth_)
                     : mode == TMode::Percent ? percentWidth_
                                              : printWidth_;
    // Before the window is shown there is nothing to focus, so the mode can be set early without
    // side effects.
    if (first->isVisible())
        first->setFocus();
}

void TResizeImage::BuildPresetMenu() {
    presetMenu_->clear();
    QStringList lines;
    if (opener_.Settings) {
        lines = SizeListLines(opener_.Settings->PixelSizeList());
        // An empty list is filled with the defaults and stored, so the menu and the settings hold
        // the same lines; RunPresetListEditor picks its result by index from the stored ones.
        if (lines.isEmpty()) {
            lines = DefaultPixelLines();
            opener_.Settings->SetPixelSizeList(SizeListText(lines));
        }
    } else {
        lines = DefaultPixelLines();
    }
    auto add = [this](const QString& caption) {
        QAction* a = presetMenu_->addAction(caption);
        // The text is read at the click and not captured, because OrientPresetCaptions may have
        // changed it since the menu was built.
        connect(a, &QAction::triggered, this, [this, a] { PresetItemClick(a->text()); });
        return a;
    };
    // The fixed captions also serve as keys: PresetItemClick compares them literally, so a changed
    // or translated text here needs the same change there.
    add(QStringLiteral("Screen Size"));
    for (const QString& line : lines)
        add(line);
    add(QStringLiteral("More ..."));
    presetMenu_->addSeparator();
    QAction* match = add(QStringLiteral("Match Long Sides"));
    match->setCheckable(true);
    // The check mark follows the setting. A click flips the setting in PresetItemClick, which then
    // builds the menu anew.
    match->setChecked(opener_.Settings && opener_.Settings->ResizeMatchLong());
}

void TResizeImage::OrientPresetCaptions() {
    if (!opener_.Settings || !opener_.Settings->ResizeMatchLong() || originalWidth_ <= 0 ||
        originalHeight_ <= 0)
        return;
    // A square picture counts as landscape, here and in MatchLongSides.
    const bool landscape = originalWidth_ >= originalHeight_;
    for (QAction* a : presetMenu_->actions()) {
        const QString caption = a->text();
        const int at = caption.indexOf(QStringLiteral(" x "));
        if (at < 0)
            continue;
        // With landscape pictures "1080 x 1920" turns into "1920 x 1080". A side that is no
        // positive number leaves the caption as it is, so other texts containing " x " survive.
        const int32_t w = IntegerOr(caption.left(at), -1);
        const int32_t h = IntegerOr(caption.mid(at + 3, 10), -1);
        if (w > 0 && h > 0 && ((landscape && w < h) || (!landscape && w >= h)))
            a->setText(SizeLabel(h, w));
    }
}

// Applies the rule of OrientPresetCaptions to the numbers themselves, swapping w and h in place
// when their long side is not the picture's. It also covers sizes that never passed through the
// menu captions, such as the screen size and the editor's result.
void TResizeImage::MatchLongSides(int32_t& w, int32_t& h) const {
    if (!opener_.Settings || !opener_.Settings->ResizeMatchLong() || w <= 0 || h <= 0 ||
        originalWidth_ <= 0 || originalHeight_ <= 0)
        return;
    const bool landscape = originalWidth_ >= originalHeight_;
    if ((landscape && w < h) || (!landscape && w > h))
        std::swap(w, h);
}

// Turns a caption into a size and writes it to all fields at once. The fixed captions are compared
// first, then a percent sign is looked for and last an "x". Text that fits none of these is
// ignored.
void TResizeImage::PresetItemClick(const QString& caption) {
    if (!ready_)
        return;
    try {
        int32_t w = 0, h = 0;
        if (caption == QLatin1String("Screen Size")) {
            w = opener_.ScreenSize.width();
            h = opener_.ScreenSize.height();
            MatchLongSides(w, h);
        } else if (caption == QLatin1String("Match Long Sides")) {
            if (opener_.Settings)
                opener_.Settings->SetResizeMatchLong(!opener_.Settings->ResizeMatchLong());
            BuildPresetMenu();
            return;
        } else if (caption == QLatin1String("More ...")) {
            if (ShowPresetListEditor)
                ShowPresetListEditor();
            return;
        } else if (const int pc = caption.indexOf(QLatin1Char('%')); pc >= 1) {
            // "50%" gives 50; a text before the sign that is no integer counts as 100. The product
            // is formed in double, so a large percentage cannot overflow an integer.
            const int32_t p = IntegerOr(caption.left(pc), 100);
            w = RoundEven(double(p) * originalWidth_ / 100);
            h = RoundEven(double(p) * originalHeight_ / 100);
        } else if (const int x = caption.indexOf(QLatin1Char('x')); x >= 0) {
            // For "1920 x 1080" the parts "1920 " and " 1080" are trimmed by IntegerOr. A part
            // that cannot be read becomes 800 for the width or 600 for the height.
            w = IntegerOr(caption.left(x), 800);
            h = IntegerOr(caption.mid(x + 1, 10), 600);
            MatchLongSides(w, h);
        } else {
            return;
        }
        if (chkAR_->isChecked()) {
            // Treats the preset as a box the picture must fit into. For 4000 x 3000 and a preset
            // of 1920 x 1080 the ratios are 0.48 and 0.36, so the height decides and the width
            // becomes 4000 * 1080 / 3000 = 1440. The minimum of 2 keeps the divisors above zero.
            const double W = std::max(originalWidth_, 2), H = std::max(originalHeight_, 2);
            if (double(w) / W > double(h) / H)
                w = RoundEven(W * h / H);
            else
                h = RoundEven(H * w / W);
            // Keeps the short side of a thin picture usable: 10000 x 10 fitted to 1920 wide would
            // be 2 pixels high and gets 5.
            w = std::max(w, 5);
            h = std::max(h, 5);
        }
        const double k = Factor();
        const int32_t dpi = TheDpi();
        // All fields are written from w and h below, and this value mutes their handlers.
        // Otherwise setting the width would recalculate the height before its own value was
        // written.
        editSource_ = QStringLiteral("STD");
        pixelWidth_->setValue(w);
        pixelHeight_->setValue(h);
        if (originalWidth_ > 0 && originalHeight_ > 0) {
            percentWidth_->setValue(RoundEven(w * 100.0 / originalWidth_));
            percentHeight_->setValue(RoundEven(h * 100.0 / originalHeight_));
        }
        printWidth_->setValue(w * k / dpi);
        printHeight_->setValue(h * k / dpi);
        UpdateNewSizeLabels();
    } catch (...) {
        // The fields keep their values; the user can edit them.
    }
    // Also undoes the marker after an exception, so that the user's next edit spreads again.
    editSource_.clear();
}

void TResizeImage::RunPresetListEditor() {
    TProgramSettings* s = opener_.Settings;
    if (!s)
        return;
    // Kept to find out whether the editor changed the list; an untouched list does not need a new
    // menu.
    const QByteArray before = s->PixelSizeList();
    int index = -1;
    {
        TPaperRatioSettings editor(*s, true, this);
        editor.Theme = opener_.Theme;
        editor.setWindowTitle(QStringLiteral("Presets"));
        editor.exec();
        index = editor.ResultIndex;
    }
    if (s->PixelSizeList() != before) {
        // If the user removed all lines, the defaults return, so the menu does not end up without
        // sizes.
        if (SizeListLines(s->PixelSizeList()).isEmpty())
            s->SetPixelSizeList(SizeListText(DefaultPixelLines()));
        BuildPresetMenu();
    }
    // Read again, as the index refers to the list after editing and the defaults may have replaced
    // it. The bounds check covers both a negative index and one past the end, and a blank line is
    // skipped.
    const QStringList lines = SizeListLines(s->PixelSizeList());
    if (index >= 0 && index < lines.size() && !lines[index].trimmed().isEmpty())
        PresetItemClick(lines[index].trimmed());
}

// Scales the view's picture on the job and reports through done, with true when the picture could
// not be resized. A missing or empty picture and a cancelled job count as not failed. On the early
// exits done runs before this method returns, so the caller must have its state ready beforehand.
void TResizeImage::Resample(int32_t width, int32_t height, TResampleFilter filter,
                            std::function<void(bool failed)> done) {
    TImagoView* view = opener_.View;
    TIEBitmap* bitmap = view ? view->IEBitmap() : nullptr;
    if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0) {
        done(false);
        return;
    }
    // The worker scales a copy taken here into a picture of its own, both held by the job, and
    // hands the result back: nothing the window's thread does meanwhile can reach the pixels it
    // reads or writes.
    auto source = std::make_shared<TIEBitmap>();
    auto scaled = std::make_shared<TIEBitmap>();
    try {
        source->Assign(bitmap);
    } catch (...) {
        // No copy to work on: the picture stays unchanged, which the window tells.
        done(true);
        return;
    }
    job_->OnProgress = [this](int32_t percent) {
        if (pBar_->value() != percent)
            pBar_->setValue(percent);
    };
    // The worker touches no widget and not the view's bitmap. Both functions hold the shared
    // pointers they need, so the pictures outlive this method for as long as the job keeps the
    // functions.
    const bool started = job_->Start(
        [source, scaled, width, height, filter](TBackgroundJob& job) {
            TImagoProc proc;
            proc.AttachIEBitmap(source.get());
            // Progress reports double as the points where cancelling takes effect: the processor
            // is told to abort from inside its own callback. proc is a local that outlives the
            // call, so the reference to it stays valid.
            proc.OnProgress = [&job, &proc](void*, int32_t percent) {
                job.ReportProgress(percent);
                // The window went: the picture is not wanted any more.
                if (job.Cancelled())
                    proc.Aborting = true;
            };
            proc.ResampleTo(scaled.get(), width, height, filter);
        },
        [this, view, scaled, width, height, done](bool cancelled) {
            // A resampler that ran out of memory hands back an empty picture.
            bool failed = !cancelled;
            // failed starts as true and is cleared once the new pixels are in the view, so an
            // error, an empty result or an exception before that point is reported. The undo step
            // is saved before Assign, while the view still holds the old pixels.
            try {
                if (!cancelled && job_->Error().isEmpty() && !scaled->IsEmpty()) {
                    if (TImagoProc* proc = view->GetProc(); proc && proc->AutoUndo)
                        proc->SaveUndoCaptioned(
                            QStringLiteral("Resample %1,%2").arg(width).arg(height));
                    // A delayed zoom of the old pixels is of no use any more.
                    view->CancelDelayedZoom(true);
                    view->IEBitmap()->Assign(scaled.get());
                    failed = false;
                    view->Update();
                }
            } catch (...) {
                // The picture stays at its old size (failed is still set), which the window tells.
            }
            done(failed);
        });
    // A job that does not start counts as a failure, so that the caller can unlock the window
    // again.
    if (!started)
        done(true);
}

void TResizeImage::BntOKClick() {
    // Return and Ctrl+S lead here as well as the button, so the test is made here and not left to
    // the disabled button.
    if (running_)
        return;
    TProgramSettings* s = opener_.Settings;
    if (s) {
        // The options are stored before the DPI is checked, so they are kept even when OK is
        // refused. A list without a selection leaves the stored filter row alone.
        s->SetResizeAspctRationPreserve(chkAR_->isChecked());
        if (filterList_->currentIndex() >= 0)
            s->SetLastUsedResizeFilter(filterList_->currentIndex());
    }
    const int32_t dpi = TheDpi();
    if (dpi <= 0) {
        TMyMessager messager;
        messager.PlaceOverOwner = true;
        messager.MessageDlg(QStringLiteral("DPI cannot be zero!"), mtInformation,
                            MsgButtons({mbOK}), 0, this);
        return;
    }
    // Runs before the parameters are looked up and the bitmap is copied, so whatever it changes in
    // the view is already in place for both.
    if (opener_.CompletePendingRender)
        opener_.CompletePendingRender();
    TImagoView* view = opener_.View;
    TIOParamsVals* params = view && view->GetIO() ? &view->GetIO()->IOParams() : nullptr;
    const int32_t w = pixelWidth_->value(), h = pixelHeight_->value();
    // With the size unchanged there is nothing to resample, and the pixels stay exactly as they
    // are. Only a different DPI is written, and the window closes without starting the job.
    if (w == originalWidth_ && h == originalHeight_) {
        try {
            if (params && dpi != params->DpiX) {
                // The file comes first: if writing it throws, the parameters in memory keep the
                // old DPI.
                if (opener_.WriteFileDpi)
                    opener_.WriteFileDpi(dpi);
                params->SetDpi(dpi);
                if (opener_.PictureChanged)
                    opener_.PictureChanged();
            }
        } catch (...) {
            // The picture keeps its old resolution, as the window shows next time.
        }
        accept();
        return;
    }
    const TResampleFilter filter = ResizeFilterOfRow(s ? s->LastUsedResizeFilter() : 7);
    // Set before Resample is called, because its callback may run at once and clears the flag
    // again. Setting it afterwards could leave the window locked for good.
    running_ = true;
    bntOK_->setEnabled(false);
    bntCancel_->setEnabled(false);
    processingLabel_->show();
    pBar_->show();
    pBar_->setValue(0);
    try {
        if (params && dpi > 0 && dpi != params->DpiX)
            params->SetDpi(dpi);
    } catch (...) {
        // The picture keeps its old resolution, as the window shows next time.
    }
    // What the settings keep is what OK was pressed with, whatever is typed while it runs.
    const TMode mode = Mode();
    const double percent = percentWidth_->value();
    Resample(w, h, filter, [this, s, w, h, mode, percent](bool failed) {
        pBar_->setValue(100);
        processingLabel_->hide();
        pBar_->hide();
        if (failed) {
            // The window stays with its sizes, so that a smaller one can be tried.
            running_ = false;
            bntOK_->setEnabled(true);
            bntCancel_->setEnabled(true);
            TMyMessager messager;
            messager.PlaceOverOwner = true;
            messager.MessageDlg(
                QStringLiteral("The picture could not be resized to %1 x %2.").arg(w).arg(h),
                mtError, MsgButtons({mbOK}), 0, this);
            return;
        }
        if (opener_.PictureChanged)
            opener_.PictureChanged();
        // Remembers the size in the form the user chose, such as "1920 x 1080" or "50%", with the
        // width standing for both axes in percent mode. A print size leaves the stored caption as
        // it was.
        if (s) {
            if (mode == TMode::Pixel)
                s->SetLastUsedFastResizeCaption(SizeLabel(w, h).toUtf8());
            else if (mode == TMode::Percent)
                s->SetLastUsedFastResizeCaption(
                    (QString::number(percent) + QLatin1Char('%')).toUtf8());
        }
        // Cleared before accept, so the window is back in its idle state when it closes.
        running_ = false;
        bntOK_->setEnabled(true);
        bntCancel_->setEnabled(true);
        accept();
    });
}

void TResizeImage::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Return means OK wherever the focus is, and the event does not reach the default button
    // handling of QDialog.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        BntOKClick();
        return;
    }
    if (key == Qt::Key_Escape) {
        for (QComboBox* box : findChildren<QComboBox*>())
            if (box->view() && box->view()->isVisible())
                return QDialog::keyPressEvent(event);
        // Goes through the override below, so Escape does nothing while a resample runs.
        reject();
        return;
    }
    // Requires Ctrl alone, so combinations with further modifiers go to the base class.
    if (key == Qt::Key_S && event->modifiers() == Qt::ControlModifier && bntOK_->isVisible() &&
        bntOK_->isEnabled()) {
        BntOKClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TResizeImage::closeEvent(QCloseEvent* event) {
    // Closing is refused while the job runs, because its callback still has to update this window
    // and report the result.
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Shared end point of Cancel and Escape. While a resample runs the call is dropped, not postponed,
// so the user has to ask again afterwards.
void TResizeImage::reject() {
    if (!running_)
        QDialog::reject();
}

} // namespace orbipix
