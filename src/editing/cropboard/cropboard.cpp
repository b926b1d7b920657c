/*
 * Lets the user pick a part of a picture and crops it into the viewer, the clipboard or a file.
 * The board works on its own copy of the viewer's bitmap, so a rotation here reaches the viewer
 * only through BntOKClick. The first show copies the picture, fills the paper list and calls
 * PrepareForNewImage; stepping to another picture takes the same path through ReloadFromViewer.
 * The selection is tied both ways to the width and height boxes: editSource_ names the side that
 * began a change, which keeps the other side from answering it. ready_ holds the handlers back
 * while picture and lists are being replaced.
 */
#include "editing/cropboard/cropboard.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/widgets/messager.h"
#include "editing/paperratio/paperlists.h"
#include "editing/paperratio/paperratiosettings.h"
#include "imaging/container/iedraw.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "ui/controls/scaledcontrols.h"

namespace orbipix {
namespace {

// Free hand is row 0 of the paper list and the original ratio row 1. The code tests these rows by
// index, so both must stay first and in this order; the stored papers follow from row 2.
const QString kFreeHand = QStringLiteral("Free hand");
constexpr int32_t kTouchGripMargin = 20;
const QString kOriginalRatio = QStringLiteral("Original ratio");

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) {
    return int(std::nearbyint(v));
}

} // namespace

// At 100 % scale a 1920 x 1080 monitor gives a client area of 976 x 595, 32 paper rows and no
// maximizing. An 800 x 600 one is narrow: its width is 755, its height first 500 and then 510 by
// the rule for low monitors, it has 20 rows and opens maximized whatever the setting says.
TCropBoardLayout CropBoardLayoutFor(QSize monitor, bool maximumSetting) {
    const int mw = monitor.width(), mh = monitor.height();
    TCropBoardLayout l;
    l.Narrow = ScaleByDPI(850) >= mw;
    l.Client = QSize(l.Narrow ? ScaleByDPI(755) : std::min(ScaleByDPI(976), mw - 50),
                     std::min(ScaleByDPI(595), mh - ScaleByDPI(100)));
    // On a low monitor the board takes a little more of the height, and at least 400 pixels.
    if (ScaleByDPI(600) >= mh)
        l.Client.setHeight(std::max(400, mh - ScaleByDPI(90)));
    l.Maximized = maximumSetting || mh <= ScaleByDPI(600) || l.Narrow;
    // The limits are tested from the highest down; the first one reached decides.
    l.PaperRows = mh >= ScaleByDPI(1200)  ? 35
                  : mh >= ScaleByDPI(800) ? 32
                  : mh >= ScaleByDPI(768) ? 28
                                          : 20;
    return l;
}

// Builds the controls, gives them their starting values and only then connects the signals, so
// that the setup starts no handler. The picture is not loaded here but at the first show.
TCropBoard::TCropBoard(TCropOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("CropBoard"));
    setWindowTitle(QStringLiteral("Crop Board"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    view_ = new TImagoView(this);
    view_->setObjectName(QStringLiteral("ImagoView1"));
    view_->SetSelectionOptions(iesoSizeable | iesoMoveable | iesoMarkOuter | iesoCanScroll);
    view_->SetMouseInteract(miSelect);
    view_->SetSelectionBase(iesbBitmap);
    view_->SetEnableAlphaChannel(true);
    view_->SetBackground(opener_.ImageBackground);
    // The board keeps no undo steps for its own copy; the one undo point of a crop is saved in the
    // viewer by BntOKClick.
    view_->GetProc()->AutoUndo = false;
    selLabel_ = new QLabel(this);
    selLabel_->setToolTip(QStringLiteral("XY Offset"));
    sWidth_ = new QSpinBox(this);
    sHeight_ = new QSpinBox(this);
    sWidth_->setToolTip(QStringLiteral("Selection Width"));
    sHeight_->setToolTip(QStringLiteral("Selection Height"));
    standardSize_ = new QComboBox(this);
    standardSize_->setObjectName(QStringLiteral("StandardSize"));
    // StandardSizeChange reads these captions. A new entry must have the form "W x H", or be a
    // percentage that is also listed there; row 0 is a prompt and selects nothing.
    standardSize_->addItems({QStringLiteral("<Pick Other Size>"),
                             QStringLiteral("120 x 90"),
                             QStringLiteral("160 x 120"),
                             QStringLiteral("200 x 150"),
                             QStringLiteral("320 x 240"),
                             QStringLiteral("640 x 480"),
                             QStringLiteral("800 x 600"),
                             QStringLiteral("1024 x 768"),
                             QStringLiteral("1200 x 900"),
                             QStringLiteral("1280 x 800"),
                             QStringLiteral("1280 x 1024"),
                             QStringLiteral("1366 x 768"),
                             QStringLiteral("1600 x 1200"),
                             QStringLiteral("1920 x 1080"),
                             QStringLiteral("2048 x 1536"),
                             QStringLiteral("3200 x 1800"),
                             QStringLiteral("3840 x 2160"),
                             QStringLiteral("25%"),
                             QStringLiteral("33%"),
                             QStringLiteral("50%"),
                             QStringLiteral("67%"),
                             QStringLiteral("75%"),
                             QStringLiteral("100%")});
    standardSize_->setMaxVisibleItems(25);
    paperList_ = new QComboBox(this);
    paperList_->setObjectName(QStringLiteral("PaperSizeList"));
    bntPaperSize_ = new QPushButton(QStringLiteral("..."), this);
    bntPaperSize_->setToolTip(QStringLiteral("Define Paper Ratios"));
    chkFlip_ = new QCheckBox(QStringLiteral("Flip Ratio"), this);
    chkFlip_->hide();
    dpiLabel_ = new QLabel(QStringLiteral("DPI:"), this);
    dpiValue_ = new QLabel(this);
    dpiLabel_->hide();
    dpiValue_->hide();
    bntLeft_ = new QPushButton(QStringLiteral("Rotate Left"), this);
    bntRight_ = new QPushButton(QStringLiteral("Rotate Right"), this);
    bntThirds_ = new QPushButton(QStringLiteral("Display Rule of Thirds"), this);
    bntPrev_ = new QPushButton(QStringLiteral("Previous Image"), this);
    bntNext_ = new QPushButton(QStringLiteral("Next Image"), this);
    bntPrev_->setObjectName(QStringLiteral("BntPrev"));
    bntNext_->setObjectName(QStringLiteral("BntNext"));
    bntThirds_->setCheckable(true);
    darkDegreeBar_ = new QSlider(Qt::Horizontal, this);
    darkDegreeBar_->setRange(0, 100);
    darkDegreeBar_->setPageStep(10);
    darkDegreeBar_->setToolTip(QStringLiteral("Outer Darkness"));
    bntSaveAs_ = new QPushButton(QStringLiteral("Crop to File"), this);
    bntCopy_ = new QPushButton(QStringLiteral("Crop to Clipboard"), this);
    bntOK_ = new QPushButton(QStringLiteral("Crop"), this);
    bntCancel_ = new QPushButton(QStringLiteral("Close"), this);
    // Nothing is selected yet; SelectionChange and UpdateButtons enable these three later.
    for (QPushButton* b : {bntSaveAs_, bntCopy_, bntOK_})
        b->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so Enter would press the one with the focus.
    // Enter is meant for bntOK_, which SelectionChange makes the default while something is
    // selected.
    for (QPushButton* b :
         {bntPaperSize_, bntLeft_, bntRight_, bntThirds_, bntSaveAs_, bntCopy_, bntOK_, bntCancel_})
        b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(selLabel_);
    row1->addWidget(sWidth_);
    row1->addWidget(new QLabel(QStringLiteral("x"), this));
    row1->addWidget(sHeight_);
    row1->addWidget(standardSize_);
    auto* paperSizeLabel = new QLabel(QStringLiteral("Paper Ratio:"), this);
    row1->addWidget(paperSizeLabel);
    row1->addWidget(paperList_);
    row1->addWidget(bntPaperSize_);
    row1->addWidget(chkFlip_);
    row1->addWidget(dpiLabel_);
    row1->addWidget(dpiValue_);
    row1->addStretch();
    row1->addWidget(bntSaveAs_);
    row1->addWidget(bntOK_);
    layout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(bntLeft_);
    row2->addWidget(bntRight_);
    row2->addWidget(bntThirds_);
    row2->addWidget(new QLabel(QStringLiteral("OD:"), this));
    row2->addWidget(darkDegreeBar_);
    row2->addWidget(bntPrev_);
    row2->addWidget(bntNext_);
    row2->addStretch();
    row2->addWidget(bntCopy_);
    row2->addWidget(bntCancel_);
    layout->addLayout(row2);
    ApplyEditingWindowTheme(this, opener_.Theme);
    // Sized and centred on the main window's monitor.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : this->screen();
    // If no screen is known, 1920 x 1080 is assumed.
    const QRect monitor = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const TCropBoardLayout shape = CropBoardLayoutFor(
        monitor.size(), opener_.Settings && opener_.Settings->CropBoardMaximum());
    narrow_ = shape.Narrow;
    if (narrow_) {
        bntSaveAs_->setFixedWidth(ScaleByDPI(131));
        bntCopy_->setFixedWidth(ScaleByDPI(131));
        bntOK_->setFixedWidth(ScaleByDPI(70));
        bntCancel_->setFixedWidth(ScaleByDPI(70));
        chkFlip_->setFixedWidth(ScaleByDPI(100));
        // The rows fit the compact width: the lists show short texts, the small buttons stay
        // small, the darkness bar keeps a usable length.
        for (QComboBox* list : {standardSize_, paperList_}) {
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            list->setMinimumContentsLength(9);
        }
        bntPaperSize_->setFixedWidth(ScaleByDPI(30));
        darkDegreeBar_->setMinimumWidth(ScaleByDPI(60));
        layout->setContentsMargins(ScaleByDPI(4), ScaleByDPI(4), ScaleByDPI(4), ScaleByDPI(4));
        for (QHBoxLayout* row : {row1, row2})
            row->setSpacing(ScaleByDPI(2));
        // The captions may be cut short: they show as hints.
        paperSizeLabel->setToolTip(paperSizeLabel->text());
        bntCopy_->setToolTip(bntCopy_->text());
    }
    paperList_->setMaxVisibleItems(shape.PaperRows);
    resize(shape.Client);
    move(monitor.center() - QPoint(shape.Client.width() / 2, shape.Client.height() / 2));
    if (shape.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);

    TProgramSettings* s = opener_.Settings;
    int dark = s ? s->CropBoardDarkDegree() : 40;
    // A stored darkness outside 0 to 100 is replaced by 40, also in the settings.
    if (dark < 0 || dark > 100) {
        dark = 40;
        if (s)
            s->SetCropBoardDarkDegree(dark);
    }
    darkDegreeBar_->setValue(dark);
    // The slider is not connected yet, so the mask gets its first shade directly.
    view_->Mask().SetOutsideShade(dark);

    // Keys arrive at the view and mouse events at its viewport, so eventFilter is needed on both.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    // Without this attribute Qt sends the viewport no TouchBegin, and the wider grips in
    // eventFilter would not come on.
    view_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // These callbacks hold a bare pointer to the board; the destructor clears them.
    view_->OnSelectionChanging = [this](void*) { SelectionChanging(); };
    view_->OnSelectionChange = [this](void*) { SelectionChange(); };
    // valueChanged also follows setValue, so SpinChange must tell the user's edits from the
    // board's own by editSource_.
    connect(sWidth_, &QSpinBox::valueChanged, this, [this] { SpinChange(true); });
    connect(sHeight_, &QSpinBox::valueChanged, this, [this] { SpinChange(false); });
    connect(paperList_, &QComboBox::currentIndexChanged, this, [this] { PaperSizeListChange(); });
    connect(standardSize_, &QComboBox::currentIndexChanged, this, [this] { StandardSizeChange(); });
    popupMenu1_ = new QMenu(this);
    savetoFile1_ =
        popupMenu1_->addAction(QStringLiteral("Crop to File"), this, [this] { BntSaveAsClick(); });
    savetoFile1_->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    copytoClipboard1_ = popupMenu1_->addAction(QStringLiteral("Crop to Clipboard"), this,
                                               [this] { BntCopyClick(); });
    copytoClipboard1_->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    n1_ = popupMenu1_->addSeparator();
    QAction* all =
        popupMenu1_->addAction(QStringLiteral("Select All"), this, [this] { SelectAll(); });
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    none1_ = popupMenu1_->addAction(QStringLiteral("Select None"), this, [this] { SelectNone(); });
    none1_->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    // With this context the shortcuts are shown in the menu but do not act for the whole window;
    // FormKeyDown handles the keys themselves.
    for (QAction* a : popupMenu1_->actions())
        a->setShortcutContext(Qt::WidgetShortcut);
    connect(chkFlip_, &QCheckBox::toggled, this, [this] {
        if (chkFlip_->isVisible() || ready_)
            PaperSizeListChange();
    });
    connect(bntPaperSize_, &QPushButton::clicked, this, [this] {
        if (ShowPaperListEditor)
            ShowPaperListEditor();
    });
    ShowPaperListEditor = [this] { RunPaperListEditor(); };
    connect(bntLeft_, &QPushButton::clicked, this, [this] { Rotate(false); });
    connect(bntRight_, &QPushButton::clicked, this, [this] { Rotate(true); });
    connect(bntThirds_, &QPushButton::toggled, this, [this](bool on) {
        // Until the board is ready a toggle touches neither the view nor the stored setting.
        if (!ready_)
            return;
        view_->Tag = on ? 168 : 0;
        if (opener_.Settings)
            opener_.Settings->SetCropBoardThumbOfThird(on);
        view_->Update();
    });
    connect(darkDegreeBar_, &QSlider::valueChanged, this, [this](int v) {
        view_->Mask().SetOutsideShade(v);
        view_->Update();
    });
    connect(bntPrev_, &QPushButton::clicked, this, [this] { StepImage(false); });
    connect(bntNext_, &QPushButton::clicked, this, [this] { StepImage(true); });
    connect(bntOK_, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(bntCopy_, &QPushButton::clicked, this, [this] { BntCopyClick(); });
    connect(bntSaveAs_, &QPushButton::clicked, this, [this] { BntSaveAsClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Each start begins the 100 ms again, so the correction waits until the selection has come to
    // rest.
    adjustSelTimer_.setSingleShot(true);
    adjustSelTimer_.setInterval(100);
    connect(&adjustSelTimer_, &QTimer::timeout, this, [this] { AdjustSelection(); });
    // It has no interval here; eventFilter gives 200 ms when it starts the timer.
    dblClickTimer_.setSingleShot(true);
    connect(&dblClickTimer_, &QTimer::timeout, this, [this] { DoubleClickCrop(); });
    // Repeats while the board is open; FirstActivation starts it and SaveCropToFile pauses it.
    timer1_.setInterval(500);
    connect(&timer1_, &QTimer::timeout, this, [this] { UpdateButtons(); });
    ScaleTrackBarThumbs(this);
}

// The view is a child widget and is destroyed by the base class, after the board's own members. A
// callback at that point would reach a board that is already gone.
TCropBoard::~TCropBoard() {
    view_->OnSelectionChanging = {};
    view_->OnSelectionChange = {};
}

// The view's right and bottom are taken as the last selected column and row, so a width is right -
// left + 1. view_->Select, by contrast, is given one past the end: a selection 100 wide at left 10
// is made with right = 110 and read back as 109. Mind the +1 wherever a rectangle from here goes
// to SelectRect. Without a selection the result is a null rectangle.
QRect TCropBoard::Selection() const {
    if (!view_->Selected())
        return {};
    return QRect(QPoint(view_->GetSelectionLeft(), view_->GetSelectionTop()),
                 QPoint(view_->GetSelectionRight(), view_->GetSelectionBottom()));
}

void TCropBoard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A later show, for instance after the window was hidden, must not load the picture again and
    // lose the selection.
    if (!activated_) {
        activated_ = true;
        FirstActivation();
    }
}

// The order matters: the picture is copied first, then the flip box and the paper row are restored
// with their signals blocked, and PrepareForNewImage applies both in one go. Without the blocking
// the selection would be computed for half-restored settings.
void TCropBoard::FirstActivation() {
    TProgramSettings* s = opener_.Settings;
    // Steps through the list only while the picture has no edits that a step would lose.
    const bool steps = bool(opener_.StepImage) && !opener_.HasUnsavedChanges;
    bntPrev_->setVisible(steps);
    bntNext_->setVisible(steps);
    CopyFromViewer();
    ready_ = true;
    {
        QSignalBlocker quiet(chkFlip_);
        chkFlip_->setChecked(s && s->LastCropFlipRatio());
    }
    FillPaperList();
    const int row = s ? s->LastCropPaperSize() : 0;
    {
        QSignalBlocker quiet(paperList_);
        // The stored row may lie beyond a list that has become shorter; free hand is used then.
        paperList_->setCurrentIndex(row >= 0 && row < paperList_->count() ? row : 0);
    }
    PrepareForNewImage();
    if (s && s->CropBoardThumbOfThird()) {
        bntThirds_->setChecked(true);
        view_->Tag = 168;
    }
    view_->setFocus();
    timer1_.start();
}

// The view is locked so that nothing is painted between clearing the selection and taking the new
// bitmap. Without a viewer bitmap the board keeps the picture it has.
void TCropBoard::CopyFromViewer() {
    TImagoView* viewer = opener_.View;
    view_->LockUpdate();
    view_->ClearSelection();
    if (viewer && viewer->IEBitmap())
        view_->IEBitmap()->Assign(viewer->IEBitmap());
    view_->UnlockUpdate();
    view_->Update();
}

// Resets everything that belongs to one picture, then lets PaperSizeListChange select anew. It
// runs after each CopyFromViewer, with ready_ already true, as PaperSizeListChange would otherwise
// return at once.
void TCropBoard::PrepareForNewImage() {
    TImagoView* viewer = opener_.View;
    // Lossless only for a JPEG file shown as it is stored.
    lossless_ = viewer && viewer->GetIO() && viewer->GetIO()->IOParams().FileType == ioJPEG &&
                !opener_.CurrentFile.isEmpty() && QFileInfo::exists(opener_.CurrentFile) &&
                !opener_.HasUnsavedChanges;
    bntSaveAs_->setText(lossless_ ? QStringLiteral("Lossless Crop to File")
                                  : QStringLiteral("Crop to File"));
    savetoFile1_->setText(bntSaveAs_->text());
    if (narrow_) // the caption may be cut short
        bntSaveAs_->setToolTip(bntSaveAs_->text());
    const QString name = QFileInfo(opener_.CurrentFile).fileName();
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    // 4000 x 3000 gives 12.00 megapixels, written with the locale's decimal sign. The product is
    // formed as double, so a huge picture does not overflow int.
    const QString size = QStringLiteral("  (%1 x %2 = %3MP)  ")
                             .arg(W)
                             .arg(H)
                             .arg(QLocale().toString(double(W) * H / 1e6, 'f', 2));
    setWindowTitle(name.isEmpty() ? QStringLiteral("Crop Board  -  <New Image>") + size
                                  : QStringLiteral("Crop Board  -  ") + name + size);
    view_->SetZoom(FitZoom());
    lastGoodSelection_ = QRect();
    paperWidthInch_ = paperHeightInch_ = -1;
    // The new limits come before the new selection, whose size would otherwise be cut to the
    // limits of the previous picture.
    SetSpinMaxima(W, H);
    editSource_.clear();
    PaperSizeListChange();
    SelectionChange();
    // HasNext is optional; without it both buttons keep their state. True asks for the next
    // picture, false for the previous one.
    if (opener_.HasNext)
        bntNext_->setEnabled(opener_.HasNext(true));
    if (opener_.HasNext)
        bntPrev_->setEnabled(opener_.HasNext(false));
}

// Takes over the viewer's new picture and, for a free selection, carries the old rectangle along.
// rx and ry say which share of the free space lay left of and above it: 100 wide at left 75 in a
// width of 400 gives 75 / 300 = 0.25, so in a picture 1000 wide it lands at 900 x 0.25 = 225.
void TCropBoard::ReloadFromViewer() {
    // Keeps PaperSizeListChange and SpinChange still while the old list state meets the new
    // bitmap.
    ready_ = false;
    const QRect old = Selection();
    const int W0 = view_->IEBitmap()->Width(), H0 = view_->IEBitmap()->Height();
    double a = 0, rx = 0.5, ry = 0.5;
    if (!old.isNull()) {
        a = double(old.width()) / old.height();
        // A selection as wide as the picture has no free space; the test avoids a division by zero
        // and leaves 0.5, the middle.
        if (old.width() != W0)
            rx = double(old.left()) / (W0 - old.width());
        if (old.height() != H0)
            ry = double(old.top()) / (H0 - old.height());
    }
    // The fresh copy is not turned, so the quarter turns counted for the old one no longer hold.
    rotation_ = 0;
    CopyFromViewer();
    ready_ = true;
    PrepareForNewImage();
    const int W1 = view_->IEBitmap()->Width(), H1 = view_->IEBitmap()->Height();
    // A free selection goes on to the next picture at the same relative place.
    if (paperList_->currentIndex() == 0 && !old.isNull() && W0 > 2 && H0 > 2 && W1 > 2 && H1 > 2 &&
        !view_->Selected()) {
        int w = old.width(), h = old.height(), left = 0, top = 0;
        if (W0 == W1 && H0 == H1) {
            left = old.left();
            top = old.top();
        } else if (w <= W1 && h <= H1) {
            left = int((W1 - w) * rx + 0.5);
            top = int((H1 - h) * ry + 0.5);
        } else if (w > W1) {
            // Too wide: the width becomes the picture's and the height follows from the old shape.
            // 800 x 400 in a picture of 600 x 500 becomes 600 x 300; in one of 600 x 200 the
            // height would still be 300, so it ends as 400 x 200.
            w = W1;
            h = int(W1 / a);
            if (h > H1) {
                h = H1;
                w = int(H1 * a);
                left = int((W1 - w) * rx + 0.5);
            } else {
                top = int((H1 - h) * ry + 0.5);
            }
        } else {
            // Here the width fits and only the height is too large. Shrinking both by the same
            // factor keeps the width inside.
            h = H1;
            w = int(H1 * a);
            left = int((W1 - w) * rx + 0.5);
        }
        if (left >= 0 && top >= 0)
            SelectRect(left, top, left + w, top + h);
    }
}

// Asks the viewer for the next or previous picture; the callback may run before the call returns
// or some time later. True means the picture changed or the answer is still awaited, false that no
// step was possible or that the viewer came back with the same file.
bool TCropBoard::StepImage(bool forward) {
    if (!opener_.StepImage)
        return false;
    const QString before = opener_.CurrentFile;
    // A new step makes the callbacks of earlier ones stale, so when the user steps quickly only
    // the latest picture is loaded.
    const uint64_t step = ++steps_;
    struct TStep {
        bool shown = false, moved = false;
    };
    // Shared with the callback, which may outlive this call; for the same reason the board is held
    // by a QPointer and tested there.
    auto result = std::make_shared<TStep>();
    // The viewer hands the picture back when its decode is in; the board answers meanwhile.
    opener_.StepImage(forward, [self = QPointer<TCropBoard>(this), before, step, result] {
        if (!self || self->steps_ != step)
            return;
        // opener_ must be refreshed first, since the comparison and ReloadFromViewer both read
        // CurrentFile from it.
        if (self->opener_.ReadFacts)
            self->opener_.ReadFacts(self->opener_);
        result->shown = true;
        result->moved = self->opener_.CurrentFile != before;
        if (result->moved)
            self->ReloadFromViewer();
    });
    view_->setFocus();
    return !result->shown || result->moved;
}

// A value cut down to a new maximum is no change of the user's: it moves no selection.
void TCropBoard::SetSpinMaxima(int width, int height) {
    // With 900 in the width box and a picture 600 wide, setRange changes the value to 600 and
    // raises valueChanged; SpinChange ignores it because editSource_ is not empty. The earlier
    // value is put back, so this can be called in the middle of another change.
    const QString saved = editSource_;
    editSource_ = QStringLiteral("ImagoView1");
    sWidth_->setRange(0, width);
    sHeight_->setRange(0, height);
    editSource_ = saved;
}

// The largest whole percentage at which the picture fits, between 1 and 100; small pictures are
// not enlarged. A margin of 15 is kept unless a side of the view is under 101. A picture of 1600 x
// 1200 in a view of 815 x 615 gives 600 / 1200 and 800 / 1600, hence 50.
int TCropBoard::FitZoom() {
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    const int vw = view_->GetViewWidth(), vh = view_->GetViewHeight();
    const int m = (vw < 101 || vh < 101) ? 0 : 15;
    double zoom = 100;
    if (W > 0 && H > 0 && (W > vw - m || H > vh - m))
        zoom = std::min(5000.0, std::min(double(vh - m) / H, double(vw - m) / W) * 100);
    return int(std::max(1.0, std::min(zoom, 100.0)));
}

// Each stored line is also kept as the item's data, because the shown text is a reworked form and
// PaperSizeListChange has to parse the original. The row falls back to the first one, so callers
// restore the row they want.
void TCropBoard::FillPaperList() {
    QSignalBlocker quiet(paperList_);
    paperList_->clear();
    paperList_->addItem(kFreeHand);
    paperList_->addItem(kOriginalRatio);
    if (opener_.Settings)
        for (const QString& line : SizeListLines(opener_.Settings->PaperSizeList()))
            paperList_->addItem(DisplayPaperEntry(line), line);
}

// Height divided by width. PaperSizeListChange sets it to -1 for a free selection and to 0 for a
// fixed pixel size, so r > 0 means that a ratio must be kept.
double TCropBoard::CurrentRatio() const {
    return view_->SelectionAspectRatio();
}

// Turns the chosen paper row into a constraint on the view, selects the largest or centred area
// that meets it and shows the controls that go with it. Free hand offers the standard sizes and
// keeps the present selection; the other rows offer the flip box instead. The paper size in inches
// stays at -1 except for cm and inch papers, and that is what switches the DPI display on.
void TCropBoard::PaperSizeListChange() {
    if (!ready_)
        return;
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    const QString text = paperList_->currentText();
    const bool flipped = chkFlip_->isChecked();
    view_->SetZoom(FitZoom());
    if (paperList_->currentIndex() <= 0) {
        lastGoodSelection_ = QRect();
        paperWidthInch_ = paperHeightInch_ = -1;
        view_->SetSelectionAspectRatio(-1);
        chkFlip_->hide();
        standardSize_->show();
        dpiLabel_->hide();
        dpiValue_->hide();
        UpdateDPIInfo();
        return;
    }
    chkFlip_->show();
    standardSize_->hide();
    paperWidthInch_ = paperHeightInch_ = -1;
    dpiLabel_->hide();
    dpiValue_->hide();
    view_->LockUpdate();
    if (paperList_->currentIndex() == 1) {
        if (W > 0 && H > 0) {
            // For 3000 x 2000 this gives 0.667; flipped it gives 1.5, an upright selection.
            const double r = flipped ? double(W) / H : double(H) / W;
            view_->SetSelectionAspectRatio(r);
            SelectLargestForRatio(r);
        }
    } else {
        TPaperEntry entry;
        const QString stored = paperList_->currentData().toString();
        // An item without data falls back to its visible text. Entries that cannot be read, or
        // have a side of 0 or less, select nothing new.
        if (ParsePaperEntry(stored.isEmpty() ? text : stored, entry) && entry.Width > 0 &&
            entry.Height > 0) {
            double p = entry.Width, q = entry.Height;
            switch (entry.Unit) {
            case TPaperUnit::Cm:
                // Centimetres become inches and then share the inch branch: 10 x 15 cm is about
                // 3.94 x 5.91 inches. The ratio stays 1.5; only the DPI depends on the conversion.
                p /= 2.54;
                q /= 2.54;
                [[fallthrough]];
            case TPaperUnit::Inch: {
                dpiLabel_->show();
                dpiValue_->show();
                const double r = flipped ? p / q : q / p;
                // Flipping swaps the paper's sides as well, because UpdateDPIInfo divides the
                // selection's width by the paper's width.
                paperWidthInch_ = flipped ? q : p;
                paperHeightInch_ = flipped ? p : q;
                view_->SetSelectionAspectRatio(r);
                SelectLargestForRatio(r);
                break;
            }
            case TPaperUnit::Pixel: {
                const int w = int(p), h = int(q);
                const int fw = flipped ? h : w, fh = flipped ? w : h;
                // The fixed size is limited to the picture, so a paper of 2000 pixels in a picture
                // 1500 wide fixes 1500. A ratio of 0 keeps SpinChange and SelectionChange from
                // treating it as a ratio.
                view_->SelectionFixedWidth = std::min(fw, W);
                view_->SelectionFixedHeight = std::min(fh, H);
                view_->SetSelectionAspectRatio(0);
                SelectCentredSize(fw, fh);
                break;
            }
            case TPaperUnit::Ratio: {
                // A bare ratio has no physical size, so no DPI is shown.
                const double r = flipped ? p / q : q / p;
                view_->SetSelectionAspectRatio(r);
                SelectLargestForRatio(r);
                break;
            }
            }
        }
    }
    view_->UnlockUpdate();
    UpdateDPIInfo();
}

// Right and bottom are one past the last column and row. While editSource_ names the view, its
// callbacks and the boxes' signals change nothing further. The old value is put back before
// SelectionChange, which then updates the buttons and checks the ratio.
void TCropBoard::SelectRect(int left, int top, int right, int bottom) {
    const QString saved = editSource_;
    editSource_ = QStringLiteral("ImagoView1");
    view_->Select(left, top, right, bottom);
    ApplySelectionSize(right - left, bottom - top);
    editSource_ = saved;
    SelectionChange();
}

// r is height by width. In 3000 x 2000 with r = 1.5 the picture's own 0.667 is smaller, so the
// full height is used: w = 2000 / 1.5 = 1333, left = 833. With r = 0.5 the full width is used: h =
// 1500, top = 250.
void TCropBoard::SelectLargestForRatio(double r) {
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    if (W <= 0 || H <= 0 || r <= 0)
        return;
    if (double(H) / W > r) {
        const int h = RoundEven(r * W);
        const int top = (H - h) / 2;
        SelectRect(0, top, W, top + h);
    } else {
        const int w = RoundEven(H / r);
        const int left = (W - w) / 2;
        SelectRect(left, 0, left + w, H);
    }
}

// A size larger than the picture is cut to it on each side separately.
void TCropBoard::SelectCentredSize(int w, int h) {
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    w = std::min(W, w);
    h = std::min(H, h);
    const int left = (W - w) / 2, top = (H - h) / 2;
    SelectRect(left, top, left + w, top + h);
}

// Works in two directions, told apart by editSource_. When the view began the change, only the
// boxes take the numbers. When a box began it, the selection is rebuilt in the new size around its
// old centre and pushed back inside the picture.
void TCropBoard::ApplySelectionSize(int w, int h) {
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    if (editSource_ == QLatin1String("ImagoView1")) {
        if (view_->Selected()) {
            if (sWidth_->value() != w)
                sWidth_->setValue(w);
            if (sHeight_->value() != h)
                sHeight_->setValue(h);
        }
        return;
    }
    // A box at 0 means no selection.
    if (w <= 0 || h <= 0) {
        view_->ClearSelection();
        return;
    }
    int left, top;
    // A selection from 100 to 199 has its centre at 149.5, rounded to 150. A new width of 50 then
    // starts at 125, so the selection grows and shrinks around its middle.
    if (view_->Selected()) {
        const int cx = RoundEven((view_->GetSelectionLeft() + view_->GetSelectionRight()) / 2.0);
        const int cy = RoundEven((view_->GetSelectionTop() + view_->GetSelectionBottom()) / 2.0);
        left = std::max(0, RoundEven(cx - w / 2.0));
        top = std::max(0, RoundEven(cy - h / 2.0));
    } else {
        // With nothing selected, the middle of the picture is the centre: 1000 wide gives 500, so
        // a width of 200 starts at 400.
        left = std::max(0, RoundEven(RoundEven((W - 1) / 2.0) - w / 2.0));
        top = std::max(0, RoundEven(RoundEven((H - 1) / 2.0) - h / 2.0));
    }
    // Near the edge the selection is shifted, not cut: 200 wide at left 850 in a width of 1000
    // moves to 800. A width above the picture's starts at 0.
    if (left + w > W - 1)
        left = std::max(0, W - w);
    if (top + h > H - 1)
        top = std::max(0, H - h);
    view_->Select(left, top, left + w, top + h);
}

// Follows the selection while it is being changed, with just the boxes and labels; the buttons and
// the ratio check wait for SelectionChange. A change that a box or SelectRect began arrives with
// editSource_ set and is not written back.
void TCropBoard::SelectionChanging() {
    if (editSource_.isEmpty() && view_->Selected()) {
        editSource_ = QStringLiteral("ImagoView1");
        ApplySelectionSize(view_->GetSelectionRight() - view_->GetSelectionLeft() + 1,
                           view_->GetSelectionBottom() - view_->GetSelectionTop() + 1);
        editSource_.clear();
    }
    UpdateDPIInfo();
    UpdateXYLabel();
}

// Settles the controls after a selection has been made, changed or removed. Called with
// editSource_ empty, it also writes the view's real size into the boxes, which corrects numbers
// the picture could not hold.
void TCropBoard::SelectionChange() {
    const bool selected = view_->Selected();
    for (QPushButton* b : {bntOK_, bntCopy_, bntSaveAs_})
        b->setEnabled(selected);
    bntOK_->setDefault(selected);
    if (!selected) {
        // The boxes are zeroed only when both are above 0. If the user enters a width while the
        // height is still 0, nothing is selected yet, and this test lets the width stand until the
        // height follows.
        if (sWidth_->value() > 0 && sHeight_->value() > 0 && editSource_.isEmpty()) {
            editSource_ = QStringLiteral("ImagoView1");
            sWidth_->setValue(0);
            sHeight_->setValue(0);
            editSource_.clear();
        }
    } else {
        const int w = view_->GetSelectionRight() - view_->GetSelectionLeft() + 1;
        const int h = view_->GetSelectionBottom() - view_->GetSelectionTop() + 1;
        if (editSource_.isEmpty()) {
            editSource_ = QStringLiteral("ImagoView1");
            ApplySelectionSize(w, h);
            editSource_.clear();
        }
        const double r = CurrentRatio();
        if (r > 0) {
            const double s = double(w) * h;
            // Whole pixels distort the ratio of a small area more, so it is allowed to stray
            // further. For r = 1.5 a selection of 400 x 620 has 248000 pixels and a tolerance of
            // 0.03; its ratio 1.55 is off by 0.033, so the timer starts. With a side of 100 or
            // less it is accepted as it is.
            const double tolerance = s < 400       ? 0.1
                                     : s <= 119999 ? 0.05
                                     : s <= 479999 ? 0.03
                                     : s > 786431  ? 0.01
                                                   : 0.015;
            if (w > 100 && h > 100 && std::abs(double(h) / w - r) / r > tolerance)
                adjustSelTimer_.start();
            else
                lastGoodSelection_ = Selection();
        }
    }
    UpdateDPIInfo();
    UpdateXYLabel();
}

// A hand-drawn selection that strayed from the ratio goes back to the last one that kept it.
void TCropBoard::AdjustSelection() {
    const double r = CurrentRatio();
    // No selection has kept the ratio so far, so the largest one that does is made.
    if (lastGoodSelection_.isNull()) {
        if (r > 0)
            SelectLargestForRatio(r);
        return;
    }
    const QRect g = lastGoodSelection_;
    // The stored rectangle has inclusive corners and SelectRect wants one past them.
    SelectRect(g.left(), g.top(), g.right() + 1, g.bottom() + 1);
}

// Handles numbers typed by the user. With a ratio the other box follows: r = 1.5 turns a width of
// 300 into a height of 450, and a height of 450 into a width of 300. That setValue calls this
// method again, which returns at once because editSource_ is set.
void TCropBoard::SpinChange(bool width) {
    if (!editSource_.isEmpty() || !ready_)
        return;
    editSource_ = width ? QStringLiteral("SWidth") : QStringLiteral("SHeight");
    const double r = CurrentRatio();
    if (r > 0) {
        if (width)
            sHeight_->setValue(RoundEven(r * sWidth_->value()));
        else
            sWidth_->setValue(RoundEven(sHeight_->value() / r));
    }
    ApplySelectionSize(sWidth_->value(), sHeight_->value());
    UpdateDPIInfo();
    // Cleared before SelectionChange, so that it writes the size the view really took back into
    // the boxes.
    editSource_.clear();
    SelectionChange();
}

// Divides the selection's width in pixels by the paper's width in inches: 1200 pixels on 4 inches
// give 300, called high. From 150 to 299 is medium, below that low. Without a selection or a
// physical paper size the text is empty.
void TCropBoard::UpdateDPIInfo() {
    QString text;
    if (view_->Selected() && paperWidthInch_ > 0) {
        const int d = RoundEven((view_->GetSelectionRight() - view_->GetSelectionLeft() + 1) /
                                paperWidthInch_);
        QString colour;
        if (d >= 300) {
            text = QString::number(d) + QStringLiteral(" (High Print Quality)");
            colour = QStringLiteral("blue");
        } else if (d < 150) {
            text = QString::number(d) + QStringLiteral(" (Low Print Quality)");
            colour = QStringLiteral("red");
        } else {
            text = QString::number(d) + QStringLiteral(" (Medium Print Quality)");
            colour = QStringLiteral("black");
        }
        dpiValue_->setStyleSheet(QStringLiteral("color: ") + colour);
    }
    // This runs at each step of a drag; an unchanged text is not set again.
    if (dpiValue_->text() != text)
        dpiValue_->setText(text);
}

void TCropBoard::UpdateXYLabel() {
    QString text;
    if (view_->Selected())
        text =
            QStringLiteral("(%1,%2)").arg(view_->GetSelectionLeft()).arg(view_->GetSelectionTop());
    if (selLabel_->text() != text)
        selLabel_->setText(text);
}

// Called by the timer as a second check beside SelectionChange: the crop buttons also need both
// boxes at 1 or more.
void TCropBoard::UpdateButtons() {
    const bool on = view_->Selected() && sWidth_->value() >= 1 && sHeight_->value() >= 1;
    for (QPushButton* b : {bntOK_, bntCopy_, bntSaveAs_})
        b->setEnabled(on);
}

// Turns the board's copy by a quarter and carries the selection along. The selection's new corners
// are computed before the turn, from the old width and height; the box limits and the zoom are set
// after it, when the sides have changed places.
void TCropBoard::Rotate(bool right) {
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    if (W <= 0 || H <= 0)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    view_->LockUpdate();
    QRect turned;
    if (view_->Selected()) {
        const int l = view_->GetSelectionLeft(), t = view_->GetSelectionTop();
        const int r = view_->GetSelectionRight() + 1, b = view_->GetSelectionBottom() + 1;
        // In a picture of 400 x 300, take left 10, top 20 and ends 110 and 70. Turned right it
        // starts at (300 - 70, 10) = (230, 10) and ends at (279, 109); turned left it starts at
        // (20, 290) and ends at (69, 389). Both are 50 x 100, the old sides swapped.
        turned = right ? QRect(QPoint(H - b, l), QPoint(H - t - 1, r - 1))
                       : QRect(QPoint(t, W - r), QPoint(b - 1, W - l - 1));
        view_->ClearSelection();
    }
    view_->GetProc()->Rotate(right ? -90 : 90);
    // Counts quarter turns to the right, from 0 to 3; a save request carries the number. In C++ -1
    // % 4 is -1, so 4 is added: one turn left from 0 gives 3.
    rotation_ = (((rotation_ + (right ? 1 : -1)) % 4) + 4) % 4;
    SetSpinMaxima(view_->IEBitmap()->Width(), view_->IEBitmap()->Height());
    view_->SetZoom(FitZoom());
    view_->UnlockUpdate();
    if (!turned.isNull()) {
        // A visible flip box means that a paper row is chosen. Its constraint is not turned with
        // the picture, so the selection is computed anew instead of carried over.
        if (chkFlip_->isVisible())
            PaperSizeListChange();
        else
            SelectRect(turned.left(), turned.top(), turned.right() + 1, turned.bottom() + 1);
    }
    view_->Update();
    QApplication::restoreOverrideCursor();
}

// Copies the selected part of the board's picture, including its rotation, into the viewer and
// closes. Without a selection or a viewer it closes and changes nothing.
void TCropBoard::BntOKClick() {
    TImagoView* viewer = opener_.View;
    if (!view_->Selected() || !viewer) {
        accept();
        return;
    }
    viewer->LockUpdate();
    try {
        TIEBitmap cropped;
        view_->CopySelectionToBitmap(cropped);
        if (!cropped.IsEmpty()) {
            // The undo point must be saved before the viewer's bitmap is replaced.
            if (TImagoProc* proc = viewer->GetProc())
                proc->SaveUndoCaptioned(QStringLiteral("Crop"));
            viewer->IEBitmap()->Assign(&cropped);
            if (paperWidthInch_ > 0 && paperHeightInch_ > 0) {
                // 1200 pixels across a paper 4 inches wide store 300 DPI in the viewer's
                // parameters.
                const int d = RoundEven(cropped.Width() / paperWidthInch_);
                if (d > 0 && viewer->GetIO())
                    viewer->GetIO()->IOParams().SetDpi(d);
            }
        }
    } catch (...) {
        // The picture stays uncropped, as the view shows; the undo point saved only repeats it.
    }
    // Outside the try block, so that the viewer is unlocked after a failure too.
    viewer->UnlockUpdate();
    viewer->Update();
    if (opener_.PictureChanged)
        opener_.PictureChanged();
    accept();
}

void TCropBoard::BntCopyClick() {
    if (!view_->Selected())
        return;
    TIEBitmap copy;
    const TColor background = view_->Background();
    // White is the view's background just for the copy; the old colour is put back straight after.
    view_->SetBackground(TColor(0xFFFFFF));
    view_->CopySelectionToBitmap(copy);
    view_->SetBackground(background);
    if (!copy.IsEmpty())
        QApplication::clipboard()->setImage(IEBitmapToQImage(copy));
}

// Offers a name, asks for the target and writes the selection there. True only when the file was
// written. reloadedCurrent_ tells BntSaveAsClick whether the target was the file on show.
bool TCropBoard::SaveCropToFile() {
    if (!view_->Selected() || !opener_.ChooseFile)
        return false;
    TProgramSettings* s = opener_.Settings;
    const int W = view_->GetSelectionRight() - view_->GetSelectionLeft() + 1;
    const int H = view_->GetSelectionBottom() - view_->GetSelectionTop() + 1;
    const QString remembered =
        s ? QString::fromUtf8(s->NewImageSaveFormat()) : QStringLiteral(".png");
    const QString extension =
        OfferedCropExtension(remembered, lossless_, W, H, opener_.IsSupportedExtension);
    // A lossless save dictates its own format, so it does not replace the user's remembered one.
    if (s && !lossless_)
        s->SetNewImageSaveFormat(extension.toUtf8());
    // The folder of the current file goes before CurrentFolder, as long as the file exists.
    QString folder = opener_.CurrentFolder;
    if (!opener_.CurrentFile.isEmpty() && QFileInfo::exists(opener_.CurrentFile))
        folder = QFileInfo(opener_.CurrentFile).absolutePath();
    const QString offered =
        OfferedCropFile(folder, opener_.CurrentFile, !s || s->CorpBoardAddCr(), extension);
    for (QPushButton* b : {bntOK_, bntCopy_, bntSaveAs_, bntCancel_})
        b->setEnabled(false);
    // The file dialog may run an event loop; a timer still ticking there would let UpdateButtons
    // enable the crop buttons again. The disabled button also stops DoubleClickCrop from starting
    // a second save.
    timer1_.stop();
    const QString target = opener_.ChooseFile(this, offered).trimmed();
    bool written = false;
    reloadedCurrent_ = false;
    if (!target.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TCropSaveRequest request;
        request.Board = view_;
        request.Viewer = opener_.View;
        request.Settings = s;
        request.CurrentFile = opener_.CurrentFile;
        request.Target = target;
        request.Lossless = lossless_;
        request.Rotation = rotation_;
        request.PaperWidthInch = paperWidthInch_;
        request.PaperHeightInch = paperHeightInch_;
        // The sense is reversed: the file keeps its time when the setting to update it is off.
        // Without settings it is not kept.
        request.KeepTime = s && !s->CropBoardUpdateTime();
        request.SaveJpegWithMetadata = opener_.SaveJpegWithMetadata;
        request.IsSupportedExtension = opener_.IsSupportedExtension;
        QString error;
        // The qualified name reaches the free function; the bare one would be this method.
        written = orbipix::SaveCropToFile(request, &error);
        QApplication::restoreOverrideCursor();
        if (written) {
            if (opener_.FileSaved)
                opener_.FileSaved(target);
            // QFileInfo compares the locations of the files, not the strings as they were typed.
            reloadedCurrent_ = QFileInfo(target) == QFileInfo(opener_.CurrentFile);
            if (reloadedCurrent_ && opener_.ReloadCurrent)
                opener_.ReloadCurrent();
        } else {
            TMyMessager messager;
            messager.PlaceOverOwner = true;
            messager.MessageDlg(
                QStringLiteral(
                    "Failed to save the file, it may be read-only or used by another program.") +
                    (error.isEmpty() ? QString() : QStringLiteral("\r\r") + error),
                mtError, MsgButtons({mbOK}), 0, this);
        }
    }
    bntCancel_->setEnabled(true);
    UpdateButtons();
    // start with a number also becomes the timer's new interval, so it repeats each 550 ms from
    // now on.
    timer1_.start(550);
    return written;
}

void TCropBoard::BntSaveAsClick() {
    const QString current = opener_.CurrentFile;
    if (!SaveCropToFile())
        return;
    bool navigated = false;
    // A hidden Next button means that stepping is not offered, so nothing is loaded automatically
    // then.
    if (opener_.Settings && opener_.Settings->CropBoardAutoLoad() && bntNext_->isVisible() &&
        bntNext_->isEnabled() && opener_.HasNext && opener_.HasNext(true))
        navigated = StepImage(true);
    // The current file was written over: the board shows it anew too.
    if (!navigated && reloadedCurrent_)
        ReloadFromViewer();
}

// Opens the paper editor and adopts its result. If the stored list changed, the combo box is
// refilled and the row is the one chosen there, else the previous one, else free hand; if not,
// only the chosen row is taken over.
void TCropBoard::RunPaperListEditor() {
    TProgramSettings* s = opener_.Settings;
    if (!s)
        return;
    const QByteArray before = s->PaperSizeList();
    const int previous = paperList_->currentIndex();
    int a = -1;
    {
        TPaperRatioSettings editor(*s, false, this);
        editor.Theme = opener_.Theme;
        editor.PreselectIndex = previous;
        editor.PreselectText = paperList_->currentText().trimmed();
        editor.FixedRow1Text = kFreeHand;
        editor.FixedRow2Text = kOriginalRatio;
        editor.exec();
        a = editor.ResultIndex;
    }
    if (s->PaperSizeList() != before) {
        FillPaperList();
        const int row = a >= 0 && a < paperList_->count()                 ? a
                        : previous >= 0 && previous < paperList_->count() ? previous
                                                                          : 0;
        // After the refill the wanted row may already be the current one, and then no signal would
        // come. So the signal is blocked and PaperSizeListChange is called directly, which makes
        // it run exactly once.
        QSignalBlocker quiet(paperList_);
        paperList_->setCurrentIndex(row);
        PaperSizeListChange();
    } else if (a >= 0 && a < paperList_->count()) {
        // Here the signal does the work, and it comes only if the row differs.
        paperList_->setCurrentIndex(a);
    }
}

// With a ratio, everything means the largest area that keeps it. A fixed pixel size, r = 0, leaves
// the selection alone.
void TCropBoard::SelectAll() {
    const double r = CurrentRatio();
    if (r > 0)
        SelectLargestForRatio(r);
    else if (r < 0)
        SelectCentredSize(view_->IEBitmap()->Width(), view_->IEBitmap()->Height());
    UpdateDPIInfo();
}

void TCropBoard::SelectNone() {
    view_->ClearSelection();
    SelectionChange();
}

// Returns true when the key is used up. The blocks are tried in order and the first match wins, so
// the plain sideways keys step through pictures at the fitted zoom and are left to the view when
// zoomed in.
bool TCropBoard::FormKeyDown(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (key == Qt::Key_Escape) {
        // While the paper list is open Escape does not close the board.
        if (!paperList_->view()->isVisible())
            reject();
        return true;
    }
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_A) {
            SelectAll();
            return true;
        }
        if (key == Qt::Key_C || key == Qt::Key_Insert) {
            BntCopyClick();
            return true;
        }
        if (key == Qt::Key_D) {
            SelectNone();
            return true;
        }
    }
    if (mods == Qt::NoModifier && view_->Zoom() <= FitZoom() + 0.001) {
        // Not zoomed in: the sideways keys step through the pictures.
        const bool back = key == Qt::Key_Left || key == Qt::Key_PageUp;
        const bool on = key == Qt::Key_Right || key == Qt::Key_PageDown;
        QPushButton* button = back ? bntPrev_ : on ? bntNext_ : nullptr;
        if (button) {
            // When the button is hidden or disabled the key is still consumed, so the view does
            // not react to it. For the back keys on is false, which is the direction StepImage
            // expects.
            if (button->isVisible() && button->isEnabled())
                StepImage(on);
            return true;
        }
    }
    if (mods == Qt::ShiftModifier && ResizeSelectionByKey(key))
        return true;
    if (mods == Qt::ControlModifier && view_->Selected()) {
        // Ctrl + arrow moves the selection by a pixel, never past the picture's edge.
        const QRect r = Selection();
        const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
        const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
        if (dx != 0 || dy != 0) {
            const QRect moved = r.translated(dx, dy);
            if (moved.left() >= 0 && moved.top() >= 0 && moved.right() < W && moved.bottom() < H)
                SelectRect(moved.left(), moved.top(), moved.right() + 1, moved.bottom() + 1);
            // At the edge the selection stays, and the key is consumed all the same.
            return true;
        }
    }
    // Keys of the numeric pad carry KeypadModifier and must be let in separately.
    if (mods == Qt::NoModifier || mods == Qt::KeypadModifier) {
        switch (key) {
        case Qt::Key_A:
            ZoomCentred(100);
            return true;
        case Qt::Key_B:
        case Qt::Key_Space:
        case Qt::Key_0:
            ZoomCentred(FitZoom());
            return true;
        case Qt::Key_Plus:
            ZoomStep(true);
            return true;
        case Qt::Key_Minus:
            ZoomStep(false);
            return true;
        case Qt::Key_F:
            BntPreviewClick();
            return true;
        default:
            if (key >= Qt::Key_1 && key <= Qt::Key_9) {
                // N x 100 %, or back to the fitted zoom when already there.
                const double zoom = (key - Qt::Key_0) * 100.0;
                // The key 3 zooms to 300 %; pressed again, it returns to the fitted zoom.
                ZoomCentred(std::abs(view_->Zoom() - zoom) < 0.01 ? FitZoom() : zoom);
                return true;
            }
        }
    }
    if (key == Qt::Key_S && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        if (bntSaveAs_->isEnabled() && view_->Selected())
            BntSaveAsClick();
        return true;
    }
    return false;
}

// Moves the right or bottom edge by a pixel; left and top stay. An arrow key counts as handled
// even when nothing may change, false is returned for other keys only.
bool TCropBoard::ResizeSelectionByKey(int key) {
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    // Only a free selection: a ratio or a fixed size would be broken by one edge moving.
    if (!view_->Selected() || paperList_->currentIndex() != 0)
        return true;
    const QRect r = Selection();
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    int right = r.right(), bottom = r.bottom();
    // Shrinking needs at least 3 pixels, so a side does not fall below 2 this way.
    if (key == Qt::Key_Left && r.width() >= 3)
        --right;
    else if (key == Qt::Key_Right && right < W - 1)
        ++right;
    else if (key == Qt::Key_Up && r.height() >= 3)
        --bottom;
    else if (key == Qt::Key_Down && bottom < H - 1)
        ++bottom;
    else
        return true;
    SelectRect(r.left(), r.top(), right + 1, bottom + 1);
    return true;
}

// Runs 200 ms after the double click, when the selection or the buttons may have changed, so all
// conditions are tested here and not at the click. The point is converted from the viewport to the
// picture and must lie inside the selection.
void TCropBoard::DoubleClickCrop() {
    if (!view_->Selected() || !view_->IEBitmap())
        return;
    const int x = view_->ScreenToBitmapX(dblClickAt_.x());
    const int y = view_->ScreenToBitmapY(dblClickAt_.y());
    if (!Selection().contains(x, y) || !bntSaveAs_->isEnabled())
        return;
    if (SaveCropToFile() && opener_.Settings && opener_.Settings->CropBoardAutoLoad() &&
        bntNext_->isVisible() && bntNext_->isEnabled() && opener_.HasNext && opener_.HasNext(true))
        StepImage(true);
}

// Keys for the focused view are offered to FormKeyDown by eventFilter first; this catches those
// that other controls pass up.
void TCropBoard::keyPressEvent(QKeyEvent* event) {
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}

bool TCropBoard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == view_->viewport()) {
        // A finger hits the grips less exactly than the pointer: they reach further while it
        // touches. The touch itself is left unhandled, so it arrives as the mouse events the
        // selection follows.
        if (event->type() == QEvent::TouchBegin)
            view_->GripTolerance = kTouchGripMargin;
        else if (event->type() == QEvent::MouseButtonRelease)
            view_->GripTolerance = 0;
    }
    if (watched == view_->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Only the place is noted here; the crop itself waits for the timer.
        dblClickAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        dblClickTimer_.start(200);
        // The view takes the second press as a press too, so its release pairs with it.
        return QDialog::eventFilter(watched, event);
    }
    if (watched == view_->viewport() && event->type() == QEvent::MouseMove &&
        (static_cast<QMouseEvent*>(event)->buttons() & Qt::RightButton)) {
        // A right drag scrolls the view; it opens no menu.
        const QPoint moved =
            static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - rightPress_;
        // Each move is measured from the point and scroll position of the press, not from the last
        // move, so rounding does not add up. A movement of one pixel is enough to make it a drag.
        if (moved != QPoint()) {
            rightDragged_ = true;
            view_->SetViewXY(rightScroll_.x() - moved.x(), rightScroll_.y() - moved.y());
        }
        return true;
    }
    if (watched == view_->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                         event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // A right click that did not move opens the menu.
            if (event->type() == QEvent::MouseButtonPress) {
                rightPress_ = mouse->globalPosition().toPoint();
                rightScroll_ = QPoint(view_->ViewX(), view_->ViewY());
                rightDragged_ = false;
            } else if (!rightDragged_ && mouse->globalPosition().toPoint() == rightPress_) {
                const bool selected = view_->Selected();
                // Without a selection the menu shrinks to Select All.
                for (QAction* a : {savetoFile1_, copytoClipboard1_, n1_, none1_})
                    a->setVisible(selected);
                popupMenu1_->popup(rightPress_);
            }
            // The view sees no press or release of the right button, so it cannot start a
            // selection with it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Uses the list like a menu: the chosen size goes into the boxes, which move the selection through
// SpinChange, and the list returns to its prompt. It is shown only for a free selection, so no
// ratio alters the second number.
void TCropBoard::StandardSizeChange() {
    const int row = standardSize_->currentIndex();
    if (row <= 0)
        return;
    const QString text = standardSize_->currentText();
    const int W = view_->IEBitmap()->Width(), H = view_->IEBitmap()->Height();
    int w = 0, h = 0;
    static const std::pair<const char*, double> fractions[] = {
        {"50%", 0.5}, {"25%", 0.25}, {"33%", 0.3333}, {"67%", 0.6666}, {"75%", 0.75}};
    bool found = false;
    for (const auto& [caption, f] : fractions)
        if (text == QLatin1String(caption)) {
            w = RoundEven(W * f);
            h = RoundEven(H * f);
            found = true;
        }
    if (text == QLatin1String("100%")) {
        w = W;
        h = H;
    } else if (!found) {
        // In "1024 x 768" the x is at position 5; the left part gives 1024 and the part after it
        // 768. A part that is no number falls back to 800 or 600.
        const int x = text.indexOf(QLatin1Char('x'));
        bool okW = false, okH = false;
        w = text.left(x).trimmed().toInt(&okW);
        h = text.mid(x + 1, 10).trimmed().toInt(&okH);
        if (!okW)
            w = 800;
        if (!okH)
            h = 600;
    }
    // The boxes stop at the picture's size: 1920 x 1080 in a picture of 800 x 600 selects all of
    // it.
    sWidth_->setValue(w);
    sHeight_->setValue(h);
    // Blocked so that the return to the prompt does not call this method again; the same entry can
    // then be chosen twice in a row.
    QSignalBlocker quiet(standardSize_);
    standardSize_->setCurrentIndex(0);
    if (isVisible())
        sWidth_->setFocus();
}

// Zoom steps around the fitted zoom.
void TCropBoard::ZoomStep(bool in) {
    std::vector<double> steps = {5,   10,  15,  20,  25,  33,  50,  67,   75,
                                 100, 150, 200, 300, 400, 600, 800, 1200, 1600};
    // The fitted zoom becomes a step of its own: with a fit of 42 the steps run 33, 42, 50. If it
    // equals one of the fixed steps, the double entry does no harm, because a step must differ
    // from the current zoom by more than 0.01.
    steps.push_back(FitZoom());
    std::sort(steps.begin(), steps.end());
    const double z = view_->Zoom();
    double next = z;
    if (in) {
        for (double s : steps)
            if (s > z + 0.01) {
                next = s;
                break;
            }
    } else {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (*it < z - 0.01) {
                next = *it;
                break;
            }
    }
    // Beyond the last step next is still the current zoom, and nothing happens.
    if (next != z)
        ZoomCentred(next);
}

// Zooms about the middle of the visible area, so what the user is looking at stays in place.
void TCropBoard::ZoomCentred(double zoom) {
    view_->ZoomAt(view_->GetViewWidth() / 2, view_->GetViewHeight() / 2, zoom, true);
}

namespace {

// The rule-of-thirds lines over the preview's picture: at one and two thirds of its width and
// height, in silver merged with the inverted screen so that they show on any picture.
class TThirdsOverlay : public QWidget {
public:
    // Lies over the viewport as its child and is deleted with it. Mouse events pass through, so a
    // click still reaches the filter that closes the preview.
    explicit TThirdsOverlay(TImagoView* view) : QWidget(view->viewport()), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(view->viewport()->rect());
        view->viewport()->installEventFilter(this);
        show();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            setGeometry(view_->viewport()->rect());
        // The filter just follows the viewport's size; the event must go on to the viewport.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        TIEBitmap* bitmap = view_->IEBitmap();
        if (!bitmap)
            return;
        const int w = bitmap->Width(), h = bitmap->Height();
        if (w <= 1 || h <= 1)
            return;
        QPainter painter(this);
        painter.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
        painter.setPen(QColor(192, 192, 192));
        // The position of row h lies just past the picture, so one less is its last screen row;
        // the same holds for the columns.
        const int top = view_->BitmapToScreenY(0), bottom = view_->BitmapToScreenY(h) - 1;
        const int left = view_->BitmapToScreenX(0), right = view_->BitmapToScreenX(w) - 1;
        for (int i = 1; i <= 2; ++i) {
            // A picture 1000 wide gets its lines at columns 333 and 666.
            const int x = view_->BitmapToScreenX(w * i / 3);
            const int y = view_->BitmapToScreenY(h * i / 3);
            painter.drawLine(x, top, x, bottom);
            painter.drawLine(left, y, right, y);
        }
    }

private:
    TImagoView* view_;
};

} // namespace

// The selection, or the whole picture, filling the screen until a key or a click. Shown without
// a loop of its own: the board's input waits behind it (it is modal) and the window's thread
// goes on.
void TCropBoard::BntPreviewClick() {
    // The dialog is created with new and deletes itself on closing; the layout, view, closer and
    // overlay belong to it and go with it.
    auto* preview = new QDialog(this);
    preview->setObjectName(QStringLiteral("CropPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowFlag(Qt::FramelessWindowHint);
    preview->setModal(true);
    auto* view = new TImagoView(preview);
    view->SetBorderStyle(bsNone);
    view->SetScrollBars(ssNone);
    view->SetBackground(TColor(0));
    view->SetZoomFilter(rfLanczos3);
    view->GetProc()->AutoUndo = false;
    if (view_->Selected())
        view_->CopySelectionToBitmap(*view->IEBitmap());
    else
        view->IEBitmap()->Assign(view_->IEBitmap());
    auto* layout = new QVBoxLayout(preview);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    struct TCloser : QObject {
        explicit TCloser(QDialog* owner) : QObject(owner), dialog(owner) {}
        QDialog* dialog;
        bool eventFilter(QObject*, QEvent* e) override {
            // A click closes on the release, not on the press, so no stray release is left for the
            // board behind. Both events are consumed.
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonRelease) {
                dialog->accept();
                return true;
            }
            return false;
        }
    };
    auto* closer = new TCloser(preview);
    // The filter sits on all three widgets, so it does not matter which of them has the focus or
    // lies under the pointer.
    view->installEventFilter(closer);
    view->viewport()->installEventFilter(closer);
    preview->installEventFilter(closer);
    // The whole monitor the board is on, also where no window manager makes full screen.
    const QScreen* monitor = screen() ? screen() : QGuiApplication::primaryScreen();
    if (monitor)
        preview->setGeometry(monitor->geometry());
    connect(preview, &QDialog::finished, this, [this] { view_->setFocus(); });
    preview->show();
    // Laid out at once, so that the fit is computed for the monitor's size.
    layout->activate();
    view->Update();
    view->SetZoom(view->GetFitZoom());
    // The lines are drawn for a selection only, not for a preview of the whole picture.
    if (bntThirds_->isChecked() && view_->Selected())
        new TThirdsOverlay(view);
    view->setFocus();
}

// Both accept and reject end here, so the settings are kept after a cancelled crop too. They are
// read before QDialog::done hides the window, and the timers are stopped so that neither acts on a
// closed board.
void TCropBoard::done(int result) {
    if (TProgramSettings* s = opener_.Settings) {
        s->SetLastCropPaperSize(paperList_->currentIndex());
        s->SetLastCropFlipRatio(chkFlip_->isChecked());
        s->SetCropBoardMaximum(isMaximized());
        s->SetCropBoardDarkDegree(darkDegreeBar_->value());
    }
    timer1_.stop();
    adjustSelTimer_.stop();
    QDialog::done(result);
}

} // namespace orbipix
