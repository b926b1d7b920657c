/*
 * Runs the print dialog: a strip of pictures, the layout controls, a page preview and the print
 * run itself. items_ and the grid hold the same pictures in the same order, so an add, a removal
 * or a reorder has to change both. Files are read in batches on a worker that posts results back
 * to the window, and the current picture is loaded the same way, with a serial number that
 * discards outdated results. previewOn_ and muted_ hold back redraws and printer changes while
 * code sets the controls. Printing hands a copy of the items and the layout to a job, whose
 * signals bring the window back to rest.
 */
#include "editing/print/printwindow.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/workerkeeper.h"
#include "editing/print/printlistdrag.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/processing/resample.h"
#include "imaging/thumbs/thumbreduce.h"
#include "ui/controls/skin.h"
#include "ui/droptarget/mytntdroptarget.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbviewmetrics.h"

namespace orbipix {
namespace {

constexpr double kInchToCm = 2.54;
constexpr double kCmToInch = 0.3937007874015748;
// The preview is drawn from a reduced copy: a page preview needs no more pixels than this.
constexpr int kPreviewLongSide = 1600;

// Also used for the gamma value, which needs the same two decimals. The range starts at 0, so a
// negative margin cannot be entered.
QDoubleSpinBox* MakeLengthEdit(QWidget* parent, double maximum) {
    auto* edit = new QDoubleSpinBox(parent);
    edit->setDecimals(2);
    edit->setSingleStep(0.01);
    edit->setRange(0, maximum);
    return edit;
}

// Matches the two decimals of the edit boxes: 0.762 becomes 0.76.
double Round2(double value) {
    return std::round(value * 100) / 100;
}

// The arrow of each place, top left to bottom right.
const char16_t* const kPositionGlyphs[9] = {u"\u2196", u"\u2191", u"\u2197", u"\u2190", u"\u25CF",
                                            u"\u2192", u"\u2199", u"\u2193", u"\u2198"};

// The viewer's own file (an archive member among them, which is no file on disk).
bool IsViewersFile(const QString& path, const QString& current) {
    // Plain equality comes first because a path inside an archive cannot pass the disk test. The
    // second test catches the same file written as a different path.
    return path == current || (QFileInfo::exists(path) && QFileInfo(path) == QFileInfo(current));
}

// Shrunk by the program's own resampler (the fast filter: a preview is made often).
TPrintPicture ReducedForPreview(const TPrintPicture& picture) {
    // Everything but Image is kept from the original, the resolution included. The original's
    // pixel size is lost here, so LoadCurrentItem passes it on separately. Pictures within the
    // limit come back unchanged.
    TPrintPicture reduced = picture;
    const QSize size = picture.Image.size();
    if (std::max(size.width(), size.height()) <= kPreviewLongSide)
        return reduced;
    // 4000 x 3000 becomes 1600 x 1200. A strip of 20000 x 5 would scale to a height of 0, which
    // expandedTo raises to 1.
    const QSize to = size.scaled(kPreviewLongSide, kPreviewLongSide, Qt::KeepAspectRatio)
                         .expandedTo(QSize(1, 1));
    // Source and target are both 24-bit RGB by the time the resampler gets them, whatever format
    // the picture came in.
    TIEBitmap source;
    source.AssignFromVclBitmap(FlattenPrintImage(picture.Image));
    source.ConvertToPixelFormat(ie24RGB);
    TIEBitmap shrunk;
    shrunk.Allocate(to.width(), to.height(), ie24RGB);
    ResampleWithFilter(&source, &shrunk, rfFastLinear);
    reduced.Image = IEBitmapToQImage(shrunk).convertToFormat(QImage::Format_RGB32);
    return reduced;
}

} // namespace

// Adds characters while the text with its dots stays within width - 6. The 6 pixels are held back
// when the text is cut, not when it fits whole. If not even the first character fits, the dots
// alone are returned.
QString ElideThumbCaption(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    int taken = 0;
    while (taken < text.size()) {
        // A character outside the basic plane takes two code units; cutting between them would
        // leave half a character before the dots.
        const int step = text[taken].isHighSurrogate() && taken + 1 < text.size() ? 2 : 1;
        if (metrics.horizontalAdvance(text.left(taken + step) + dots) > width - 6)
            break;
        taken += step;
    }
    return text.left(taken) + dots;
}

// ---- preview ----

TPrintPreview::TPrintPreview(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the background, which obliges paintEvent to fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

// Stores the page without drawing it. The work waits for the next paint or rectangle query, so
// several changes in a row cost one rendering.
void TPrintPreview::SetPage(QSizeF paperInches, int32_t dpi, const TPrintLayout& layout,
                            const TPrintPicture& picture, QSize originalSize) {
    paper_ = paperInches;
    dpi_ = dpi;
    layout_ = layout;
    picture_ = picture;
    original_ = originalSize;
    // An invalid size equals no real widget size, so this forces Render to start afresh.
    renderedFor_ = QSize();
    update();
}

// The paper and the layout stay; the picture alone goes.
void TPrintPreview::Clear() {
    picture_ = {};
    original_ = QSize();
    renderedFor_ = QSize();
    update();
}

// Keeps the rendered page until the widget's size differs from the one it was made for. A resize
// therefore renews it without further code, while new content must reset renderedFor_.
void TPrintPreview::Render() const {
    if (renderedFor_ == size())
        return;
    // Noted before the early return, so an unusable paper size is not tried again on each query.
    renderedFor_ = size();
    page_ = QImage();
    pictureRect_ = QRect();
    if (paper_.isEmpty() || dpi_ < 1)
        return;
    page_ = RenderPrintPreview(layout_, picture_, original_, paper_, dpi_, size(), &pictureRect_);
}

// Renders first if needed, then centres the page: a page 300 wide in a widget of 400 starts at x =
// 50.
QRectF TPrintPreview::PaperRect() const {
    Render();
    if (page_.isNull())
        return {};
    return QRectF((width() - page_.width()) / 2, (height() - page_.height()) / 2, page_.width(),
                  page_.height());
}

QRectF TPrintPreview::PictureRect() const {
    Render();
    if (pictureRect_.isEmpty())
        return {};
    // Render reports the rectangle relative to the page image; the shift turns it into widget
    // coordinates.
    return QRectF(pictureRect_).translated(PaperRect().topLeft());
}

void TPrintPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QRectF paper = PaperRect();
    if (paper.isEmpty())
        return;
    // The shadow is drawn first, so that the page covers all but its right and bottom edges.
    p.fillRect(paper.translated(3, 3), QColor(128, 128, 128));
    p.drawImage(paper.topLeft(), page_);
}

// ---- window ----

QString TPrintWindow::PdfEntry() {
    // SelectPrinter and BntPrintClick recognise the PDF choice by comparing this text, so the list
    // must be filled with exactly what this returns.
    return QStringLiteral("PDF file");
}

// The controls are built first because loading the settings and filling the printer list write
// into them. The printer is held by shared pointer, so that a run can keep it after the window is
// gone.
TPrintWindow::TPrintWindow(TPrintOpener opener, QWidget* owner)
    : QDialog(owner), opener_(std::move(opener)), printer_(std::make_shared<TPrinter>()) {
    setObjectName(QStringLiteral("PrintWindow"));
    printer_->SetFullPage(true);
    BuildControls();
    selectionTimer_ = new QTimer(this);
    selectionTimer_->setSingleShot(true);
    // Each selection restarts the timer, so running through the strip with the arrow keys loads
    // the picture stopped at, not those passed on the way.
    selectionTimer_->setInterval(200);
    connect(selectionTimer_, &QTimer::timeout, this, [this] {
        // Nothing is loaded in the middle of a drag; its release calls OnLoadCurrent.
        if (!drag_->IsDragging())
            LoadCurrentItem();
    });
    // While muted, changes in the printer list do not reach SelectPrinter through its signal;
    // RefreshPrinters calls it directly.
    muted_ = true;
    LoadSettings();
    RefreshPrinters();
    muted_ = false;
    // Page counts given by the opener are kept, whereas AddFiles asks for them to be counted.
    QueueItems(opener_.Items, false);
    UpdateCaption();
    // Within the screen's free area, less room for the frame the window manager adds.
    QSize size(830, 580);
    // On a free area of 800 x 600 the window becomes 784 x 552 instead of 830 x 580.
    if (const QScreen* on = screen())
        size = size.boundedTo(on->availableGeometry().size() - QSize(16, 48));
    resize(size);
}

// Nothing is waited for: a print run stops before its next picture and ends on its own, keeping
// the printer; the readers' results go unused.
TPrintWindow::~TPrintWindow() {
    // The flag is shared with the reading worker, so it can still be tested there after the window
    // is destroyed. Results already posted find their QPointer null and do nothing.
    readStop_->store(true);
    if (job_)
        job_->Cancel();
}

// Creates the widgets from top to bottom and ties each to its handler. The redraw connections come
// near the end, when all the controls they name exist.
void TPrintWindow::BuildControls() {
    auto* root = new QVBoxLayout(this);
    grid_ = new TImagoMView(this);
    grid_->setObjectName(QStringLiteral("ImagoMView1"));
    grid_->SetThumbWidth(150);
    grid_->SetThumbHeight(120);
    grid_->SetHorizBorder(5);
    grid_->SetVertBorder(3);
    grid_->SetBottomGap(30);
    grid_->SetUpperGap(5);
    grid_->SetSelectionWidth(6);
    ScaleThumbViewMetrics(grid_);
    // One row that scrolls sideways; several pictures can be chosen and moved together.
    grid_->SetGridWidth(0);
    grid_->SetScrollBars(ssHorizontal);
    grid_->SetEnableMultiSelect(true);
    SetSkinViewBackground(grid_, Qt::white);
    grid_->setFixedHeight(ScaleByDPI(170));
    grid_->OnImageDraw = [this](void*, int32_t index, int32_t x, int32_t y, QPainter& canvas) {
        DrawThumbCaption(index, x, y, canvas);
    };
    // Once the window is shown, selections go through the timer; before that the load starts at
    // once.
    grid_->OnImageSelect = [this](void*, int32_t) {
        if (previewOn_)
            selectionTimer_->start();
        else
            LoadCurrentItem();
    };
    root->addWidget(grid_);
    dropTarget_ = new TTntDropFileTarget(this);
    dropTarget_->setObjectName(QStringLiteral("DropFileTarget"));
    dropTarget_->Dragtypes = {dtCopy, dtMove};
    // Nothing joins while a run prints, nor where files cannot be added.
    const auto refuseBusy = [this](QObject*, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        if (IsPrinting() || !opener_.ChooseFiles)
            effect = DROPEFFECT_NONE;
    };
    dropTarget_->OnEnter = refuseBusy;
    dropTarget_->OnDragOver = refuseBusy;
    dropTarget_->OnDrop = [this](QObject*, Qt::KeyboardModifiers, QPoint, int32_t& effect) {
        QStringList files;
        // Folders and vanished paths are left out; a drop with no regular file in it is refused.
        for (const QString& path : dropTarget_->GetLongFiles())
            if (QFileInfo(path).isFile())
                files << path;
        if (files.isEmpty() || IsPrinting() || !opener_.ChooseFiles) {
            effect = DROPEFFECT_NONE;
            return;
        }
        AddFiles(files);
    };
    dropTarget_->Register(grid_);
    drag_ = new TPrintListDrag(grid_);
    // Brings items_ into the order the grid already has. With order {2, 0, 1} the items A B C
    // become C A B.
    drag_->OnReordered = [this](const std::vector<int32_t>& order) {
        std::vector<TPrintItem> reordered;
        reordered.reserve(items_.size());
        for (int32_t from : order)
            reordered.push_back(items_[size_t(from)]);
        items_ = std::move(reordered);
        // A page-mode item's key is its place in the list, which has just changed.
        loadedKey_ = QStringLiteral("*");
    };
    drag_->OnLoadCurrent = [this] {
        // The load happens right here, so a pending delayed one is not needed.
        selectionTimer_->stop();
        LoadCurrentItem();
    };

    auto* middle = new QHBoxLayout;
    root->addLayout(middle, 1);
    // The settings scroll where the screen is too low for them all (a high DPI on a small
    // screen), so that the picture strip and the Print row stay in sight.
    auto* controlsArea = new QScrollArea(this);
    controlsArea->setFrameShape(QFrame::NoFrame);
    controlsArea->setWidgetResizable(true);
    controlsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* controlsPanel = new QWidget(controlsArea);
    auto* controls = new QGridLayout(controlsPanel);
    controls->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(controlsArea);

    auto* printerBox = new QGroupBox(QStringLiteral("Printer"), this);
    auto* printerRow = new QHBoxLayout(printerBox);
    printerList_ = new QComboBox(printerBox);
    printerList_->setObjectName(QStringLiteral("Printer_List"));
    printerList_->setMinimumWidth(200);
    auto* refresh = new QToolButton(printerBox);
    refresh->setText(QStringLiteral("\u21BB"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    auto* setup = new QPushButton(QStringLiteral("Print Setup"), printerBox);
    printerRow->addWidget(printerList_, 1);
    printerRow->addWidget(refresh);
    printerRow->addWidget(setup);
    controls->addWidget(printerBox, 0, 0, 1, 2);
    // The handler runs for changes made by code as well; muted_ tells these apart from the user's
    // choice.
    connect(printerList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (muted_)
            return;
        SelectPrinter(index);
        RedrawPreview();
    });
    connect(refresh, &QToolButton::clicked, this, [this] { RefreshPrinters(); });
    connect(setup, &QPushButton::clicked, this, [this] {
        // The printer object is shared with the run, so its page setup must not change while one
        // is under way.
        if (IsPrinting())
            return;
        if (printer_->PageSetup(this)) {
            const bool landscape = printer_->PageLayout().orientation() == QPageLayout::Landscape;
            (landscape ? radLandscape_ : radPortrait_)->setChecked(true);
            pageLayout_ = printer_->PageLayout();
        }
        // Needed even though the orientation buttons redraw by themselves: they do so before
        // pageLayout_ has been updated.
        RedrawPreview();
    });

    marginsGroup_ = new QGroupBox(QStringLiteral("Margins"), this);
    auto* m = new QGridLayout(marginsGroup_);
    const QString marginCaptions[4] = {QStringLiteral("Top:"), QStringLiteral("Left:"),
                                       QStringLiteral("Right:"), QStringLiteral("Bottom:")};
    // The index order top, left, right, bottom is relied on wherever margins_ is used. Two pairs
    // go in a row: i = 3 lands in row 1, with its label in column 2 and its box in column 3.
    for (int i = 0; i < 4; ++i) {
        margins_[size_t(i)] = MakeLengthEdit(marginsGroup_, 500);
        m->addWidget(new QLabel(marginCaptions[i], marginsGroup_), i / 2, (i % 2) * 2);
        m->addWidget(margins_[size_t(i)], i / 2, (i % 2) * 2 + 1);
    }
    controls->addWidget(marginsGroup_, 1, 0);

    auto* positionBox = new QGroupBox(QStringLiteral("Position "), this);
    auto* pg = new QGridLayout(positionBox);
    auto* positionGroup = new QButtonGroup(this);
    // Ids and the stored setting count from 1 while the array counts from 0: 1 is top left, 5 the
    // centre, 9 bottom right. The button group is exclusive, so checking one releases the other.
    for (int i = 0; i < 9; ++i) {
        auto* b = new QToolButton(positionBox);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        b->setText(QString::fromUtf16(kPositionGlyphs[i]));
        b->setCheckable(true);
        b->setFixedSize(26, 22);
        positionGroup->addButton(b, i + 1);
        pg->addWidget(b, i / 3, i % 3);
        positions_[size_t(i)] = b;
    }
    positions_[4]->setChecked(true);
    controls->addWidget(positionBox, 1, 1);

    auto* sizeBox = new QGroupBox(QStringLiteral("Size "), this);
    auto* sg = new QGridLayout(sizeBox);
    const QString sizeCaptions[4] = {QStringLiteral("Normal"), QStringLiteral("Fit to page"),
                                     QStringLiteral("Stretch to page"),
                                     QStringLiteral("Specified size")};
    // The index is also the stored setting and the value Layout casts to TPrintSizeMode, so the
    // captions must keep this order.
    for (int i = 0; i < 4; ++i) {
        sizeButtons_[size_t(i)] = new QRadioButton(sizeCaptions[i], sizeBox);
        sg->addWidget(sizeButtons_[size_t(i)], i / 2, (i % 2) * 3, 1, 3);
        // A switch toggles two buttons, one off and one on; acting on the one going on handles it
        // once.
        connect(sizeButtons_[size_t(i)], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                SizeModeChanged();
        });
    }
    // No size button is checked yet, so SizeModeChanged cannot run before the fields it shows and
    // hides exist.
    specW_ = MakeLengthEdit(sizeBox, 500);
    specH_ = MakeLengthEdit(sizeBox, 500);
    labelX_ = new QLabel(QStringLiteral("X"), sizeBox);
    label8_ = new QLabel(QStringLiteral("inch"), sizeBox);
    chkAspect_ = new QCheckBox(QStringLiteral("Preserve aspect ratio"), sizeBox);
    sg->addWidget(specW_, 2, 0);
    sg->addWidget(labelX_, 2, 1);
    sg->addWidget(specH_, 2, 2);
    sg->addWidget(label8_, 2, 3);
    sg->addWidget(chkAspect_, 3, 0, 1, 6);
    controls->addWidget(sizeBox, 2, 0, 1, 2);

    auto* gammaBox = new QGroupBox(QStringLiteral("Gamma correction "), this);
    auto* gl = new QHBoxLayout(gammaBox);
    gamma_ = MakeLengthEdit(gammaBox, 100);
    gl->addWidget(new QLabel(QStringLiteral("Value:"), gammaBox));
    gl->addWidget(gamma_);
    controls->addWidget(gammaBox, 3, 0);

    auto* unitsBox = new QGroupBox(QStringLiteral("Measurement units "), this);
    auto* ul = new QHBoxLayout(unitsBox);
    units_ = new QComboBox(unitsBox);
    units_->addItems({QStringLiteral("inch"), QStringLiteral("cm")});
    ul->addWidget(new QLabel(QStringLiteral("Units:"), unitsBox));
    ul->addWidget(units_);
    controls->addWidget(unitsBox, 3, 1);
    // Connected after the items are in: filling the box moves its index from -1 to 0, which would
    // otherwise call UnitsChanged in the middle of building.
    connect(units_, &QComboBox::currentIndexChanged, this, [this](int i) { UnitsChanged(i); });

    auto* orientationBox = new QGroupBox(QStringLiteral("Orientation"), this);
    auto* ol = new QVBoxLayout(orientationBox);
    radPortrait_ = new QRadioButton(QStringLiteral("Portrait"), orientationBox);
    radLandscape_ = new QRadioButton(QStringLiteral("Landscape"), orientationBox);
    chkAutoRotate_ = new QCheckBox(QStringLiteral("Auto-Rotate"), orientationBox);
    ol->addWidget(radPortrait_);
    ol->addWidget(radLandscape_);
    ol->addWidget(chkAutoRotate_);
    controls->addWidget(orientationBox, 4, 0);

    auto* copiesBox = new QGroupBox(QStringLiteral("Copies"), this);
    auto* cl = new QHBoxLayout(copiesBox);
    copies_ = new QSpinBox(copiesBox);
    copies_->setRange(1, 500);
    cl->addWidget(new QLabel(QStringLiteral("Number of copies:"), copiesBox));
    cl->addWidget(copies_);
    controls->addWidget(copiesBox, 4, 1);
    // The empty row below takes up spare height, so the boxes stay together at the top.
    controls->setRowStretch(5, 1);
    controlsArea->setWidget(controlsPanel);
    // Horizontal scrolling is off, so the area has to be wide enough for the panel and for the
    // vertical bar that may appear beside it.
    controlsArea->setMinimumWidth(controlsPanel->sizeHint().width() +
                                  controlsArea->verticalScrollBar()->sizeHint().width());

    auto* previewBox = new QGroupBox(QStringLiteral("Preview "), this);
    auto* pl = new QVBoxLayout(previewBox);
    preview_ = new TPrintPreview(previewBox);
    preview_->setObjectName(QStringLiteral("ImagoView1"));
    pl->addWidget(preview_, 1);
    chkCurrentPage_ = new QCheckBox(QStringLiteral("Print current page only"), previewBox);
    pl->addWidget(chkCurrentPage_);
    middle->addWidget(previewBox, 1);

    auto* bottom = new QHBoxLayout;
    bntAdd_ = new QPushButton(QStringLiteral("Add"), this);
    bntRemove_ = new QPushButton(QStringLiteral("Remove"), this);
    bntReset_ = new QPushButton(QStringLiteral("Reset"), this);
    pbar_ = new QProgressBar(this);
    pbar_->setRange(0, 100);
    pbar_->hide();
    bntPrint_ = new QPushButton(QStringLiteral("Print"), this);
    bntPrint_->setDefault(true);
    QFont bold = bntPrint_->font();
    bold.setBold(true);
    bntPrint_->setFont(bold);
    bntCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    bottom->addWidget(bntAdd_);
    bottom->addWidget(bntRemove_);
    bottom->addWidget(bntReset_);
    bottom->addWidget(pbar_, 1);
    bottom->addStretch();
    bottom->addWidget(bntPrint_);
    bottom->addWidget(bntCancel_);
    root->addLayout(bottom);
    bntAdd_->setVisible(bool(opener_.ChooseFiles));
    connect(bntAdd_, &QPushButton::clicked, this, [this] {
        // Starts in the folder last added from if it still exists, otherwise in the opener's
        // current one.
        QString folder = lastAddFolder_;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = opener_.CurrentFolder;
        AddFiles(opener_.ChooseFiles(this, folder));
    });
    connect(bntRemove_, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(bntReset_, &QPushButton::clicked, this, [this] { Reset(); });
    connect(bntPrint_, &QPushButton::clicked, this, [this] { BntPrintClick(); });
    connect(bntCancel_, &QPushButton::clicked, this, [this] { BntCancelClick(); });

    // Every layout control redraws the preview.
    for (QDoubleSpinBox* edit :
         {margins_[0], margins_[1], margins_[2], margins_[3], specW_, specH_, gamma_})
        connect(edit, &QDoubleSpinBox::valueChanged, this, [this] { RedrawPreview(); });
    // idClicked reports the user's clicks but not setChecked, so code that moves the position has
    // to redraw by itself, as Reset does. The number boxes and toggles also signal changes made by
    // code; previewOn_ holds those back.
    connect(positionGroup, &QButtonGroup::idClicked, this, [this] { RedrawPreview(); });
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             radPortrait_, radLandscape_, chkAutoRotate_, chkAspect_, chkCurrentPage_})
        connect(b, &QAbstractButton::toggled, this, [this] { RedrawPreview(); });
}

// Lengths are stored as thousandths of the unit they were entered in. Without settings the
// controls keep the state BuildControls gave them.
void TPrintWindow::LoadSettings() {
    TProgramSettings* s = opener_.Settings;
    if (!s)
        return;
    (s->Print_Orientation() != 0 ? radLandscape_ : radPortrait_)->setChecked(true);
    chkAutoRotate_->setChecked(s->Print_AutoRotate());
    double factor = 1;
    // When the default unit has changed since the lengths were stored, they are converted once.
    // Print_Unit() already returns the new unit when the factor is chosen, so nonzero means going
    // from inches to centimetres.
    if (s->DefaultUnit() != s->Print_Unit()) {
        s->SetPrint_Unit(s->DefaultUnit());
        factor = s->Print_Unit() != 0 ? kInchToCm : kCmToInch;
    }
    // cm_ must be set before the box: UnitsChanged then finds the unit unchanged and leaves the
    // lengths alone, which the factor below converts.
    cm_ = s->Print_Unit() != 0;
    units_->setCurrentIndex(cm_ ? 1 : 0);
    UpdateUnitCaptions();
    // 300 stored in inches shows as 0.3, or as 0.76 after a change to centimetres.
    auto shown = [factor](int32_t stored) { return Round2(stored * factor / 1000.0); };
    margins_[0]->setValue(shown(s->Print_Top()));
    margins_[1]->setValue(shown(s->Print_Left()));
    margins_[2]->setValue(shown(s->Print_Right()));
    margins_[3]->setValue(shown(s->Print_Bottem()));
    specW_->setValue(shown(s->Print_CustomedWidth()));
    specH_->setValue(shown(s->Print_CustomedHeight()));
    // Print_Unit has been changed above, so the converted lengths must be written back as well.
    // Otherwise the next load would read the old numbers in the new unit.
    if (factor != 1) {
        s->SetPrint_Top(int32_t(std::lround(margins_[0]->value() * 1000)));
        s->SetPrint_Left(int32_t(std::lround(margins_[1]->value() * 1000)));
        s->SetPrint_Right(int32_t(std::lround(margins_[2]->value() * 1000)));
        s->SetPrint_Bottem(int32_t(std::lround(margins_[3]->value() * 1000)));
        s->SetPrint_CustomedWidth(int32_t(std::lround(specW_->value() * 1000)));
        s->SetPrint_CustomedHeight(int32_t(std::lround(specH_->value() * 1000)));
    }
    chkAspect_->setChecked(s->Print_AspectRatio());
    // A stored value outside 1 to 9 leaves the centre button checked.
    if (s->Print_Position() >= 1 && s->Print_Position() <= 9)
        positions_[size_t(s->Print_Position() - 1)]->setChecked(true);
    // Stored in thousandths like the lengths, but it has no unit and so skips the factor.
    gamma_->setValue(Round2(s->Print_GammaCorrection() / 1000.0));
    const int32_t size = s->Print_Size();
    // An unknown size falls back to the first button, Normal.
    sizeButtons_[size_t(size >= 1 && size <= 3 ? size : 0)]->setChecked(true);
    SizeModeChanged();
}

// Called when printing starts and when the window is cancelled or closed, so the choices survive
// all three. The number of copies and the current-page box are not stored.
void TPrintWindow::StoreSettings() {
    TProgramSettings* s = opener_.Settings;
    if (!s)
        return;
    // Rounded rather than cut off, because a two-decimal value times 1000 can land just below the
    // whole number.
    auto thousandths = [](double v) { return int32_t(std::lround(v * 1000)); };
    s->SetPrint_Top(thousandths(margins_[0]->value()));
    s->SetPrint_Left(thousandths(margins_[1]->value()));
    s->SetPrint_Right(thousandths(margins_[2]->value()));
    s->SetPrint_Bottem(thousandths(margins_[3]->value()));
    s->SetPrint_CustomedWidth(thousandths(specW_->value()));
    s->SetPrint_CustomedHeight(thousandths(specH_->value()));
    s->SetPrint_GammaCorrection(thousandths(gamma_->value()));
    s->SetPrint_AspectRatio(chkAspect_->isChecked());
    for (int i = 0; i < 9; ++i)
        if (positions_[size_t(i)]->isChecked())
            s->SetPrint_Position(i + 1);
    int32_t size = 0;
    for (int i = 1; i < 4; ++i)
        if (sizeButtons_[size_t(i)]->isChecked())
            size = i;
    s->SetPrint_Size(size);
    // Both units are set to the one the numbers above are in. The next LoadSettings therefore
    // converts nothing unless the default unit is changed in between.
    s->SetPrint_Unit(units_->currentIndex());
    s->SetDefaultUnit(units_->currentIndex());
    s->SetPrint_Orientation(radPortrait_->isChecked() ? 0 : 1);
    s->SetPrint_AutoRotate(chkAutoRotate_->isChecked());
}

void TPrintWindow::UpdateCaption() {
    setWindowTitle(QStringLiteral("Print  -  %1 image(s)").arg(items_.size()));
}

void TPrintWindow::UpdateUnitCaptions() {
    marginsGroup_->setTitle(QStringLiteral("Margins (%1) ").arg(units_->currentText()));
    label8_->setText(units_->currentText());
}

// Converts the six lengths in place. The preview is held back meanwhile, or each box would redraw
// it with some lengths converted and others not.
void TPrintWindow::UnitsChanged(int index) {
    const bool wasOn = previewOn_;
    previewOn_ = false;
    const bool cm = index == 1;
    // Does nothing when cm_ already matches, as when LoadSettings sets the box. Rounding makes a
    // round trip inexact: 1 cm becomes 0.39 inch and comes back as 0.99 cm.
    if (cm != cm_) {
        const double factor = cm ? kInchToCm : kCmToInch;
        for (QDoubleSpinBox* edit :
             {margins_[0], margins_[1], margins_[2], margins_[3], specW_, specH_})
            edit->setValue(Round2(edit->value() * factor));
        cm_ = cm;
    }
    UpdateUnitCaptions();
    // Put back to what it was rather than switched on, since this may also run before the window
    // is shown or from within Reset.
    previewOn_ = wasOn;
}

// The width, height and aspect controls have a meaning just for the fourth mode and are hidden for
// the others.
void TPrintWindow::SizeModeChanged() {
    const bool specified = sizeButtons_[3]->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{labelX_, label8_, specW_, specH_, chkAspect_})
        w->setVisible(specified);
    RedrawPreview();
}

// Reads the controls afresh on each call, for the preview and the print run alike, so both work
// from the same values.
TPrintLayout TPrintWindow::Layout() const {
    TPrintLayout layout;
    // The centre stands if no position button is checked, just as Normal below stands if no size
    // button is.
    int32_t button = 5;
    for (int i = 0; i < 9; ++i)
        if (positions_[size_t(i)]->isChecked())
            button = i + 1;
    PrintPositionOfButton(button, &layout.VerticalPosition, &layout.HorizontalPosition);
    layout.SizeMode = TPrintSizeMode::Normal;
    for (int i = 1; i < 4; ++i)
        if (sizeButtons_[size_t(i)]->isChecked())
            layout.SizeMode = TPrintSizeMode(i);
    // The boxes hold lengths in the unit shown; each is divided by this factor on its way into the
    // layout, and a new length field needs the same.
    const double f = UnitFactor();
    layout.TopMargin = margins_[0]->value() / f;
    layout.LeftMargin = margins_[1]->value() / f;
    layout.RightMargin = margins_[2]->value() / f;
    layout.BottomMargin = margins_[3]->value() / f;
    layout.SpecifiedWidth = specW_->value() / f;
    layout.SpecifiedHeight = specH_->value() / f;
    layout.PreserveAspectRatio = chkAspect_->isChecked();
    layout.Gamma = std::clamp(gamma_->value(), 0.0, 100.0);
    layout.Landscape = radLandscape_->isChecked();
    layout.AutoRotate = chkAutoRotate_->isChecked();
    return layout;
}

// Changes the controls alone; the settings follow with the next StoreSettings.
void TPrintWindow::Reset() {
    previewOn_ = false;
    // The unit goes first. Changing it converts the old lengths, so fixed values set before it
    // would be altered; set afterwards, they simply replace the converted ones.
    units_->setCurrentIndex(0);
    cm_ = false;
    UpdateUnitCaptions();
    for (QDoubleSpinBox* edit : margins_)
        edit->setValue(0.3);
    specW_->setValue(6);
    specH_->setValue(4);
    gamma_->setValue(1);
    positions_[4]->setChecked(true);
    sizeButtons_[1]->setChecked(true);
    radLandscape_->setChecked(true);
    chkAutoRotate_->setChecked(true);
    // Switched on again after the last control is set, so the whole reset costs one redraw.
    previewOn_ = true;
    RedrawPreview();
}

// Refills the list and keeps the earlier choice by name, since positions may have shifted. If that
// printer is gone, the default one is taken, and failing that the first entry.
void TPrintWindow::RefreshPrinters() {
    // The earlier state is saved because the constructor calls this while already muted.
    const bool wasMuted = muted_;
    muted_ = true;
    const QString chosen = printerList_->currentText();
    printerList_->clear();
    QStringList names = opener_.PrinterNames ? opener_.PrinterNames() : TPrinter::PrinterNames();
    printerList_->addItems(names);
    // Added after the real printers, so the list is not empty even on a machine with no printer.
    printerList_->addItem(PdfEntry());
    int index = printerList_->findText(chosen);
    if (index < 0) {
        const QString fallback = TPrinter::DefaultPrinterName();
        index = std::max(0, printerList_->findText(fallback));
    }
    printerList_->setCurrentIndex(index);
    muted_ = wasMuted;
    // The list's signal was muted, so the printer has to be set up explicitly, even if the same
    // name is chosen again.
    SelectPrinter(index);
}

// Points the printer object at the list entry, then copies its page layout and resolution. The
// preview works from these copies, so code that changes the printer's page must renew them.
void TPrintWindow::SelectPrinter(int index) {
    if (index < 0 || index >= printerList_->count())
        return;
    const QString name = printerList_->itemText(index);
    if (name == PdfEntry()) {
        printer_->SetPdfOutput(true);
    } else {
        printer_->SetPdfOutput(false);
        printer_->SetPrinterName(name);
    }
    printer_->SetFullPage(true);
    pageLayout_ = printer_->PageLayout();
    // A printer that reports no usable resolution leaves the previous one in force.
    if (printer_->Resolution() > 0)
        pageDpi_ = printer_->Resolution();
}

void TPrintWindow::SetPageSize(const QPageSize& size) {
    // Refused during a run, which is using the same printer object.
    if (IsPrinting())
        return;
    printer_->SetPageSize(size);
    pageLayout_ = printer_->PageLayout();
    if (printer_->Resolution() > 0)
        pageDpi_ = printer_->Resolution();
    RedrawPreview();
}

// The orientation comes from the radio buttons, not from the printer, which learns of it when
// printing starts. A4 is about 8.27 x 11.69 inches upright and 11.69 x 8.27 in landscape.
QSizeF TPrintWindow::PaperInches() const {
    QPageLayout layout = pageLayout_;
    layout.setOrientation(radLandscape_->isChecked() ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
    return layout.fullRect(QPageLayout::Inch).size();
}

// Returns a picture held in memory for the item, or null when it must be read from its file. The
// pointer leads into the item or into opener_, so the callers copy the picture at once. The
// viewer's picture is a single page; it stands in for a file of several pages just when anyPage is
// set.
const TPrintPicture* TPrintWindow::ShownPictureOf(const TPrintItem& item, bool anyPage) const {
    if (!item.Picture.IsNull())
        return &item.Picture;
    // The viewer's own file (an archive member among them, which is no file on disk) as it is
    // shown, with its unsaved edits, as it prints.
    if (opener_.CurrentPicture.IsNull() || opener_.CurrentFile.isEmpty() || item.Path.isEmpty() ||
        !(anyPage || item.Pages <= 1))
        return nullptr;
    return IsViewersFile(item.Path, opener_.CurrentFile) ? &opener_.CurrentPicture : nullptr;
}

// Adds to the queue and starts reading if nothing is being read. Items arriving during a batch
// wait for the next one, which keeps the strip in the order of adding.
void TPrintWindow::QueueItems(std::vector<TPrintItem> items, bool countPages) {
    for (TPrintItem& item : items)
        pending_.push_back({std::move(item), countPages});
    // Moving the items out leaves the vector's length as it was, so the count is still right. The
    // total grows across batches, and the progress bar covers them all.
    readTotal_ += int32_t(items.size());
    ReadQueued();
}

// Takes the whole queue as one batch and hands it to a worker. reading_ admits one batch at a time
// and is cleared by ItemsRead, or below if no worker starts.
void TPrintWindow::ReadQueued() {
    if (reading_ || pending_.empty())
        return;
    std::vector<TQueued> batch(std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.end()));
    pending_.clear();
    reading_ = true;
    bntPrint_->setEnabled(false);
    if (!IsPrinting()) {
        // With 3 of 12 files read the bar shows 25.
        pbar_->setValue(readTotal_ > 0 ? readDone_ * 100 / readTotal_ : 0);
        pbar_->show();
    }
    // The worker passes this pointer along and does not look through it; it is tested in the
    // posted calls. What the worker needs from the window, such as the cell size and the viewer's
    // picture, is copied into the closure.
    QPointer<TPrintWindow> self(this);
    auto work = [self, batch = std::move(batch), stop = readStop_,
                 currentFile = opener_.CurrentFile, current = opener_.CurrentPicture,
                 cellW = grid_->ThumbWidth(), cellH = grid_->ThumbHeight()] {
        for (const TQueued& queued : batch) {
            // Tested before each item, so a closing window costs at most the file being read.
            if (stop->load())
                break;
            TPrintItem item = queued.Item;
            // Counted before the source is chosen, because the viewer's picture may stand in just
            // for a file of one page.
            if (queued.CountPages && item.Picture.IsNull())
                item.Pages = PrintPageCount(item.Path);
            // Its own picture, or the viewer's as shown (one page) for the viewer's file.
            const TPrintPicture* source = nullptr;
            if (!item.Picture.IsNull())
                source = &item.Picture;
            else if (!current.IsNull() && !currentFile.isEmpty() && !item.Path.isEmpty() &&
                     item.Pages <= 1 && IsViewersFile(item.Path, currentFile))
                source = &current;
            QString name = item.Path;
            auto thumb = std::make_shared<TIEBitmap>();
            if (source) {
                thumb->AssignFromVclBitmap(
                    source->Image
                        .scaled(cellW, cellH, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32));
                // A picture without a path is named by its size, for example 640 x 480.
                if (name.isEmpty())
                    name = QStringLiteral("%1 x %2")
                               .arg(source->Image.width())
                               .arg(source->Image.height());
            } else {
                TIEThumbShape shape;
                shape.ThumbWidth = cellW;
                shape.ThumbHeight = cellH;
                TIEThumbLoad load = IELoadThumbnail(item.Path, shape);
                // A file that gives no thumbnail is still added; AppendItem then leaves its cell
                // without a bitmap.
                thumb = load.Ok && load.Picture
                            ? std::shared_ptr<TIEBitmap>(std::move(load.Picture))
                            : nullptr;
            }
            // Posted item by item, so the strip fills while later files are still being read.
            // source may point into item, which is why item is moved away after its last use.
            TWorkerKeeper::Post(qApp, [self, item = std::move(item), thumb, name] {
                if (self)
                    self->AppendItem(item, thumb, name);
            });
        }
        TWorkerKeeper::Post(qApp, [self] {
            if (self)
                self->ItemsRead();
        });
    };
    if (!TWorkerKeeper::Start(std::move(work))) {
        // No thread to be had: the files are left out and the window says so.
        reading_ = false;
        readTotal_ = readDone_ = 0;
        bntPrint_->setEnabled(!IsPrinting());
        if (!IsPrinting())
            pbar_->hide();
        Tell(QMessageBox::Warning, QStringLiteral("The files could not be read."));
    }
}

void TPrintWindow::AppendItem(const TPrintItem& item, const std::shared_ptr<TIEBitmap>& thumb,
                              const QString& name) {
    // Read before the append, which changes the grid's selection. items_ is extended before the
    // grid, so that grid callbacks already find an entry for the new index.
    const int32_t before = CurrentItem();
    items_.push_back(item);
    const int32_t index = grid_->AppendImage();
    // The grid chooses what it appends; the choice stays where it was, the first when none.
    grid_->SetSelectedImage(before >= 0 ? before : 0);
    if (thumb)
        grid_->SetImageBitmap(index, thumb.get());
    grid_->SetImageName(index, name);
    grid_->SetImageTag(index, item.Pages);
    ++readDone_;
    // During a run the progress bar belongs to the run.
    if (!IsPrinting() && readTotal_ > 0)
        pbar_->setValue(readDone_ * 100 / readTotal_);
    UpdateCaption();
    // The first picture is shown as soon as it is in.
    if (before < 0)
        LoadCurrentItem();
}

// Ends a batch, or goes straight on to the next if files were queued meanwhile; the counters and
// the disabled Print button then carry over.
void TPrintWindow::ItemsRead() {
    reading_ = false;
    if (!pending_.empty()) {
        ReadQueued();
        return;
    }
    readTotal_ = readDone_ = 0;
    // While a run prints, its bar and button are left alone; PrintDone enables the button again
    // once FilesRead() holds.
    if (!IsPrinting()) {
        pbar_->hide();
        pbar_->setValue(0);
        bntPrint_->setEnabled(true);
    }
    if (CurrentItem() < 0 && !items_.empty())
        SelectItem(0);
    // Returns at once if the current picture has been loaded already, so calling it after each
    // batch costs little.
    LoadCurrentItem();
}

// Draws the file name into the cell whose corner is (x, y), and a page badge for files of several
// pages. The painter belongs to the grid, so its font and pen are restored at the end.
void TPrintWindow::DrawThumbCaption(int32_t index, int32_t x, int32_t y, QPainter& canvas) {
    if (index < 0 || index >= int32_t(items_.size()))
        return;
    canvas.save();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    canvas.setFont(font);
    canvas.setPen(Qt::black);
    const QString name = QFileInfo(grid_->GetImageName(index)).fileName();
    const QFontMetrics metrics(font);
    canvas.drawText(QRect(x + 10, y + 95, 130, 20), Qt::AlignCenter,
                    ElideThumbCaption(name, metrics, ScaleByDPI(130)));
    const int32_t pages = items_[size_t(index)].Pages;
    if (pages > 1) {
        QFont badge(QStringLiteral("Verdana"));
        badge.setPointSize(7);
        badge.setBold(true);
        canvas.setFont(badge);
        const QString text = QStringLiteral("%1 P").arg(pages);
        const int w = QFontMetrics(badge).horizontalAdvance(text);
        // The frame follows the text: for a cell at (0, 0) and a text 20 wide it runs from (5, 5)
        // to (28, 18).
        const QRect box(QPoint(x + 5, y + 5), QPoint(x + w + 8, y + 18));
        canvas.fillRect(box, Qt::white);
        canvas.setPen(Qt::red);
        canvas.drawRect(box);
        canvas.drawText(QRect(x + 7, y + 5, w + 2, 13), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    canvas.restore();
}

void TPrintWindow::AddFiles(QStringList files) {
    if (files.isEmpty())
        return;
    // Sorted by path, so the order added does not depend on how the dialog or the drop listed the
    // files. Files already in the strip are added again.
    files.sort();
    lastAddFolder_ = QFileInfo(files.first()).absolutePath() + QLatin1Char('/');
    std::vector<TPrintItem> items;
    items.reserve(size_t(files.size()));
    for (const QString& file : files) {
        TPrintItem item;
        item.Path = QFileInfo(file).absoluteFilePath();
        items.push_back(std::move(item));
    }
    QueueItems(std::move(items), true);
}

void TPrintWindow::Tell(QMessageBox::Icon icon, const QString& text) {
    // Not waited for: the window's thread goes on, and the box is modal to this window only.
    auto* box = new QMessageBox(icon, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("PrintNotice"));
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    // open() returns at once, so the callers carry on without an answer; the box deletes itself
    // when finished.
    box->open();
}

// Takes the grid's multiple selection, or the single selected picture if there is none. A run in
// progress is not affected, as it has its own copy of the items.
void TPrintWindow::RemoveSelected() {
    std::vector<int32_t> chosen;
    for (int32_t i = 0; i < grid_->MultiSelectedCount(); ++i)
        chosen.push_back(grid_->GetMultiSelectedImage(i));
    if (chosen.empty() && grid_->SelectedImage() >= 0)
        chosen.push_back(grid_->SelectedImage());
    if (chosen.empty()) {
        Tell(QMessageBox::Information, QStringLiteral("No image is selected."));
        return;
    }
    // Sorting through reverse iterators gives descending order. Deleting from the back keeps the
    // remaining indexes valid: for 1 and 3, removing 1 first would shift picture 3 to 2.
    std::sort(chosen.rbegin(), chosen.rend());
    for (int32_t index : chosen) {
        if (index < 0 || index >= int32_t(items_.size()))
            continue;
        grid_->DeleteImage(index);
        items_.erase(items_.begin() + index);
    }
    UpdateCaption();
    // A picture without a path is known by its index, which may now belong to a different one, so
    // the key is dropped.
    loadedKey_ = QStringLiteral("*");
    if (items_.empty()) {
        previewPicture_ = {};
        preview_->Clear();
    } else {
        selectionTimer_->start(50);
    }
}

int32_t TPrintWindow::ItemCount() const {
    return int32_t(items_.size());
}
// at() throws for an index outside the list, and for a negative one too, which the cast turns into
// a huge number.
QString TPrintWindow::ItemPath(int32_t index) const {
    return items_.at(size_t(index)).Path;
}
int32_t TPrintWindow::ItemPages(int32_t index) const {
    return items_.at(size_t(index)).Pages;
}
int32_t TPrintWindow::CurrentItem() const {
    return grid_->SelectedImage();
}

// Loads at once instead of waiting for the selection timer; if that fires later, it finds the key
// already loaded.
void TPrintWindow::SelectItem(int32_t index) {
    grid_->SetSelectedImage(index);
    LoadCurrentItem();
}

// Loads the selected picture for the preview on a worker. It may be called freely, because a
// picture whose key is already loaded returns early; to force a reload, reset loadedKey_ first.
void TPrintWindow::LoadCurrentItem() {
    const int32_t index = CurrentItem();
    if (index < 0 || index >= int32_t(items_.size()))
        return;
    const TPrintItem& item = items_[size_t(index)];
    // The path identifies a file wherever it stands in the strip; a picture held in memory has its
    // index alone, which is why reordering and removing reset the key.
    const QString key = item.Path.isEmpty() ? QString::number(index) : item.Path;
    if (key == loadedKey_)
        return;
    loadedKey_ = key;
    // Each request gets a new number, and a result bearing an older one is dropped. When B is
    // chosen while A is still loading, A cannot replace B, however late it arrives.
    const int32_t serial = ++loadSerial_;
    // The picture is read, or the one in memory reduced, on a worker; the window keeps answering.
    TPrintPicture given;
    // Copied here, on the window's thread, because the list may change while the worker runs.
    if (const TPrintPicture* shown = ShownPictureOf(item, chkCurrentPage_->isChecked()))
        given = *shown;
    loading_ = true;
    const QString path = item.Path;
    QPointer<TPrintWindow> self(this);
    const bool started = TWorkerKeeper::Start([self, path, given, serial] {
        TPrintPicture full = given.IsNull() ? LoadPrintPage(path, 0) : given;
        const QSize original = full.Image.size();
        TPrintPicture reduced = ReducedForPreview(full);
        TWorkerKeeper::Post(qApp, [self, reduced, original, full, serial] {
            // The window may be gone by now, so self is tested before its serial is read.
            if (!self || serial != self->loadSerial_)
                return;
            self->loading_ = false;
            // The full picture's size is kept beside the reduced copy, and so is its resolution,
            // because a picture's printed size follows from these and not from the copy's pixels.
            self->previewOriginal_ = original;
            self->previewPicture_ = full.IsNull() ? TPrintPicture{} : reduced;
            self->previewPicture_.DpiX = full.DpiX;
            self->previewPicture_.DpiY = full.DpiY;
            self->RedrawPreview();
        });
    });
    // No result will be posted, so the loading state is ended here and the preview shows no
    // picture.
    if (!started) {
        loading_ = false;
        previewPicture_ = {};
        RedrawPreview();
    }
}

// Every control ends up here. While previewOn_ is false nothing is drawn, which lets code change
// many controls and redraw once.
void TPrintWindow::RedrawPreview() {
    if (!previewOn_)
        return;
    if (previewPicture_.IsNull()) {
        preview_->SetPage(PaperInches(), pageDpi_, Layout(), {}, {});
        return;
    }
    // The layout is computed from the full picture's size and resolution; the reduced copy is
    // only what is drawn into that rectangle.
    preview_->SetPage(PaperInches(), pageDpi_, Layout(), previewPicture_, previewOriginal_);
}

void TPrintWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first showing turns the preview on and draws what the controls were set to before; later
    // showings leave things as they are.
    if (!previewOn_) {
        previewOn_ = true;
        grid_->setFocus();
        RedrawPreview();
    }
}

// Whatever can stop the run is checked first: a run or reading in progress, an empty list, no PDF
// file chosen. Not until then are the settings stored and the run put together, so a refusal
// leaves them as they were.
void TPrintWindow::BntPrintClick() {
    if (IsPrinting() || !FilesRead())
        return;
    if (items_.empty()) {
        Tell(QMessageBox::Information, QStringLiteral("No image is listed in the list."));
        return;
    }
    if (printerList_->currentText() == PdfEntry()) {
        const QString file = opener_.ChoosePdfFile ? opener_.ChoosePdfFile(this) : QString();
        if (file.isEmpty())
            return;
        printer_->SetPdfOutput(true);
        printer_->SetOutputFileName(file);
    }
    // The preview takes the orientation straight from the buttons; the printer itself is told
    // here.
    printer_->SetPageOrientation(radLandscape_->isChecked() ? QPageLayout::Landscape
                                                            : QPageLayout::Portrait);
    printer_->SetFullPage(true);
    StoreSettings();
    TPrintRun run;
    // The run gets its own copy of the list, so that later changes in the strip do not reach it.
    run.Items = items_;
    run.Copies = copies_->value();
    run.CurrentPageOnly = chkCurrentPage_->isChecked();
    // Without a selection CurrentItem() is -1, and the run starts from the first picture.
    run.CurrentIndex = std::max(0, CurrentItem());
    run.Layout = Layout();
    run.Title = PrintJobTitle(QDateTime::currentDateTime(),
                              run.CurrentPageOnly ? 1 : int32_t(items_.size()));
    // The viewer's own file prints as shown (with its unsaved edits) when one page is asked for.
    for (TPrintItem& item : run.Items)
        if (item.Picture.IsNull())
            if (const TPrintPicture* shown = ShownPictureOf(item, run.CurrentPageOnly))
                item.Picture = *shown;
    pbar_->setValue(0);
    pbar_->show();
    bntPrint_->setEnabled(false);
    job_ = std::make_unique<TPrintJob>(printer_, std::move(run));
    // Connected before Start, so that no report of a short run is missed.
    connect(job_.get(), &TPrintJob::Progress, pbar_, &QProgressBar::setValue);
    connect(job_.get(), &TPrintJob::Finished, this,
            [this](bool cancelled, int pages, const QString& error) {
                PrintDone(cancelled, pages, error);
            });
    job_->Start();
}

// Three endings: an error keeps the window open with a message, a cancelled run keeps it open for
// another try, and a completed one closes it through accept().
void TPrintWindow::PrintDone(bool cancelled, int pages, const QString& error) {
    pbar_->setValue(100);
    // Files may have been queued during the run, so the button waits for them if they are still
    // being read.
    bntPrint_->setEnabled(FilesRead());
    emit PrintFinished(cancelled, pages);
    if (!error.isEmpty()) {
        pbar_->hide();
        // Not waited for: the window's thread goes on (and a run's end never nests a loop).
        auto* box =
            new QMessageBox(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("PrintError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    pbar_->hide();
    pbar_->setValue(0);
    if (!cancelled)
        accept();
}

// During a run this asks the job to stop and leaves the window open; PrintDone follows when the
// job reports its end. Without a run it closes the window, but still stores the settings.
void TPrintWindow::BntCancelClick() {
    if (IsPrinting()) {
        job_->Cancel();
        return;
    }
    selectionTimer_->stop();
    StoreSettings();
    reject();
}

void TPrintWindow::keyPressEvent(QKeyEvent* event) {
    // These keys act on the strip just while it has the focus, so Delete in a number box does not
    // remove pictures. The modifier must be Ctrl alone.
    if (grid_->hasFocus()) {
        if (event->key() == Qt::Key_Delete) {
            RemoveSelected();
            return;
        }
        if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_A) {
            grid_->SelectAll();
            return;
        }
        if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_D) {
            grid_->Deselect();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape) {
        // The first Escape gives up a drag and leaves the window open.
        if (drag_->IsDragging()) {
            drag_->CancelDrag();
            return;
        }
        // Escape is not passed on, as QDialog would reject at once, without stopping a run or
        // storing the settings.
        BntCancelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPrintWindow::closeEvent(QCloseEvent* event) {
    // Closing during a run cancels the run and refuses the close, so the window has to be closed
    // again once the run has ended.
    if (IsPrinting()) {
        job_->Cancel();
        event->ignore();
        return;
    }
    selectionTimer_->stop();
    StoreSettings();
    QDialog::closeEvent(event);
}

} // namespace orbipix
