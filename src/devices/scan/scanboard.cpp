/*
 * Runs the window that takes pages from a scanner, keeps them in a strip, shows one at a time and
 * saves, prints or e-mails them. Slow work runs on background jobs, whose results come back to the
 * window's thread as posted calls. objects_ owns the pages and each strip row carries the index of
 * its page there, so rows may move while the index stays. A scan goes from BntScanClick through
 * StartScanPass and the worker to AddReadyPage, then through ScanPassEnded, possibly a second pass
 * for the backs, to EndScan. While a worker reads the pages, an input hold keeps the user from
 * changing or freeing them, so each job must end by releasing what it took: the hold, the busy
 * cursor and its flags.
 */
#include "devices/scan/scanboard.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "devices/scan/scannersettings.h"
#include "devices/scan/scanoptions.h"
#include "devices/scan/scanoutput.h"
#include "imaging/container/ieconvert.h"
#include "imaging/container/iedraw.h"
#include "imaging/container/ieutils.h"
#include "imaging/io/imagoio.h"
#include "imaging/processing/iecolorops.h"
#include "imaging/processing/iepixelalgos.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "platform/desktop/mailclient.h"
#include "ui/controls/backgroundjob.h"
#include "ui/controls/buttonicons.h"
#include "ui/controls/skin.h"
#include "ui/controls/touchpan.h"

namespace orbipix {

namespace {

// The strip item's data under this role is the page's index in objects_, not its row. Rows change
// when pages are moved or deleted, the index does not.
constexpr int kObjectRole = Qt::UserRole + 1;
// Pages above this size keep their pixels in a temporary file.
constexpr int64_t kPageMemoryThreshold = 5120000;

// A page whose pictures together stay below the size of a memory-held page is copied on the
// window's thread; larger ones are loaded into the view on a worker.
bool SmallPage(const TScanObject& page) {
    // A missing picture counts as 0 bytes. The width is widened to 64 bits before the
    // multiplication, so a huge page cannot overflow. A 2480 x 3508 page takes 26,099,520 bytes at
    // 24 bits, above the threshold, but only 1,087,480 at 1 bit, which is below it.
    const auto bytes = [](const TIEBitmap* b) {
        return b ? int64_t(b->Width()) * b->Height() * std::max(1, b->BitCount()) / 8 : 0;
    };
    // The unedited picture counts too, because showing a changed page copies both: the unedited
    // one for undo and the current one for the view.
    return bytes(page.Page.get()) + bytes(page.Unedited.get()) <= kPageMemoryThreshold;
}

// Takes the size in pixels, so the label has to be set again after an edit that changes the size,
// as SetThumbnail does.
QString PageLabel(TIEBitmap& page) {
    return QStringLiteral("%1 x %2").arg(page.Width()).arg(page.Height());
}

// Fits w x h into boxW x boxH keeping the aspect ratio, enlarging as well as reducing.
QSize FitKeepingAspect(int w, int h, int boxW, int boxH) {
    // An empty picture is handed back as it is, since the ratio below would divide by zero.
    if (w <= 0 || h <= 0)
        return {w, h};
    // The tighter side decides. A 2480 x 3508 page in a 1500 x 2000 box has the ratios 0.605 and
    // 0.570, so 0.570 is used and the result is 1414 x 2000. The lower limit of 1 keeps a very
    // thin picture from losing a side altogether.
    const double scale = std::min(double(boxW) / w, double(boxH) / h);
    return {std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale)))};
}

// The scanner's main options as a small dialog: source, mode and resolution.
// Lays its widgets out left to right in rows as wide as it is given: its minimum width is that of
// its widest widget, its height follows the width.
class TWrapLayout : public QLayout {
public:
    explicit TWrapLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // QLayout leaves its items to the derived class, so they are deleted here. The widgets behind
    // them belong to their parent widget and are not touched.
    ~TWrapLayout() override {
        while (QLayoutItem* item = TWrapLayout::takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    // Qt walks a layout by asking for rising indexes until it gets null, so an index past the end
    // must give null and not fail.
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[size_t(index)] : nullptr;
    }
    // Takes the item out without deleting it: from here on it belongs to the caller.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = items_[size_t(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Makes Qt ask heightForWidth, without which the rows below the first would get no room.
    bool hasHeightForWidth() const override { return true; }
    // Measures with the same walk that places the items, so the height promised and the height
    // used cannot differ. The 0 height of the rectangle plays no part in the result.
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    // Takes the largest width and the largest height among the items, not their sum, so the window
    // may be made as narrow as its widest button. Hidden widgets make empty items and are left
    // out.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : items_)
            if (!item->isEmpty())
                size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // The preferred size is the minimum one as well, so that a long row of buttons does not ask
    // for a wide window.
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }

private:
    // A spacing set on the layout wins, then the style's own. A style may answer -1 when it has no
    // single value, as does a layout without a parent widget, and then 6 pixels are used.
    int Gap() const {
        if (spacing() >= 0)
            return spacing();
        const QWidget* owner = parentWidget();
        const int gap =
            owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)
                  : -1;
        return gap >= 0 ? gap : 6;
    }
    // Places the items (or only measures); the height the rows take.
    int Arrange(const QRect& rect, bool place) const {
        const QRect area = rect.marginsRemoved(contentsMargins());
        const int gap = Gap();
        int x = area.x(), y = area.y(), rowHeight = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty())
                continue;
            const QSize size = item->sizeHint();
            // A row breaks only when it already holds an item, so an item wider than the area gets
            // a row to itself and cannot cause an endless run of empty rows. With an area of 100,
            // a gap of 6 and widths 40, 40 and 30, the items start at 0 and 46, and the third
            // would end at 122, so it opens the next row.
            if (x > area.x() && x + size.width() > area.x() + area.width()) {
                x = area.x();
                y += rowHeight + gap;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + gap;
            // The tallest item sets the row's height, and the next row starts below it.
            rowHeight = std::max(rowHeight, size.height());
        }
        // The top margin is already in y, because the walk starts inside the margins; only the
        // bottom one is added. Without visible items the result is just the two margins.
        return y + rowHeight - rect.y() + contentsMargins().bottom();
    }

    // The items in the order they were added, which is the order they are laid out in. The layout
    // owns them until takeAt hands them out.
    std::vector<QLayoutItem*> items_;
};

} // namespace

// What the window's thread and a scan's worker share: the stop, and the options window's
// answer (and its preview requests) that the worker waits for.
struct TScan_Board::TScanRun {
    // Guards the flags, the values, the preview count and Making. PreviewDone is outside it, since
    // one thread alone uses that queue.
    std::mutex Lock;
    std::condition_variable Changed;
    // Stays set for the whole run, the second pass of a duplex scan included, so a cancel between
    // the passes is not lost.
    bool Cancelled = false;
    // Cleared at the start of a pass, then set by the first answer only.
    bool Answered = false;
    // Has a meaning only while Answered is set: true to scan, false when the user refused the
    // options.
    bool Go = false;
    std::vector<std::pair<QByteArray, QString>> Values;
    // A count and not a flag: each request has a callback waiting in PreviewDone, so two requests
    // must lead to two previews.
    int32_t PreviewsWanted = 0;
    // How the worker makes its pages: set before the pass starts, and the levels again by the
    // options' answer before it is given.
    TPageMaking Making;
    // The window's thread alone: who waits for each preview picture, in order.
    std::deque<std::function<void(const QImage&)>> PreviewDone;

    // Wakes a worker waiting for the options, which would otherwise sleep on. The lock is released
    // before the wake-up, so that the worker does not run straight into it.
    void Cancel() {
        {
            std::lock_guard guard(Lock);
            Cancelled = true;
        }
        Changed.notify_all();
    }
    bool IsCancelled() {
        std::lock_guard guard(Lock);
        return Cancelled;
    }
    // The first answer stands and later ones are ignored. AskScanOptions relies on this, as the
    // window's finished handler and the code after a caller's run may both answer.
    void Answer(bool go, std::vector<std::pair<QByteArray, QString>> values) {
        {
            std::lock_guard guard(Lock);
            if (Answered)
                return;
            Answered = true;
            Go = go;
            Values = std::move(values);
        }
        Changed.notify_all();
    }
    void SetLevels(int32_t brightness, int32_t contrast) {
        std::lock_guard guard(Lock);
        Making.Brightness = brightness;
        Making.Contrast = contrast;
    }
    // Hands out a copy under the lock, so the worker works on one consistent set of values for a
    // page even if the window's thread sets the levels meanwhile.
    TPageMaking PageMaking() {
        std::lock_guard guard(Lock);
        return Making;
    }
    // The callback is queued before the count goes up, so a picture that comes back always finds
    // the callback it belongs to.
    void WantPreview(std::function<void(const QImage&)> done) {
        PreviewDone.push_back(std::move(done));
        {
            std::lock_guard guard(Lock);
            ++PreviewsWanted;
        }
        Changed.notify_all();
    }
    // Runs on the window's thread, posted there by the worker. The callback is taken off the queue
    // before it is called, so it may ask for another preview itself.
    void PreviewBack(const QImage& picture) {
        if (PreviewDone.empty())
            return;
        auto done = std::move(PreviewDone.front());
        PreviewDone.pop_front();
        done(picture);
    }
};

// params_ works through a plain pointer to acquisition_, so the acquisition must exist first and
// outlive the parameters.
TScan_Board::TScan_Board(TScanBoardOpener opener, QWidget* parent)
    : QDialog(parent), opener_(std::move(opener)),
      acquisition_(std::make_unique<TSaneAcquisition>()),
      params_(std::make_unique<TIETWainParams>(true, acquisition_.get())) {
    setObjectName(QStringLiteral("Scan_Board"));
    setWindowTitle(QStringLiteral("Acquire Images from Scanner"));
    // The title without the page count; UpdatePageControls builds the window's title from it each
    // time, so counts do not pile up.
    baseCaption_ = windowTitle();
    resize(894, 729);

    MView = new QListWidget(this);
    MView->setObjectName(QStringLiteral("MView"));
    MView->setViewMode(QListView::IconMode);
    MView->setFlow(QListView::LeftToRight);
    MView->setWrapping(false);
    MView->setIconSize(QSize(120, 120));
    MView->setGridSize(QSize(130, 150));
    MView->setFixedHeight(148 + 30);
    MView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The strip reorders its pages itself (with a drop marker), so the list does not drag.
    MView->setDragDropMode(QAbstractItemView::NoDragDrop);
    MView->setMovement(QListView::Static);
    MView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A finger pans the strip (with inertia); the mouse keeps its drags.
    new TTouchPan(MView, Qt::Horizontal);
    MView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    Imago = new TImagoView(this);
    Imago->setObjectName(QStringLiteral("Imago"));
    SetSkinViewBackground(Imago, QColor(192, 192, 192)); // silver
    Imago->SetSelectionBase(iesbBitmap);

    Panel6 = new QWidget(this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    // The tools wrap into as many rows as the board's width needs, rather than widening the
    // board past the screen.
    auto* tools = new TWrapLayout(Panel6);
    auto button = [this](const char* name, const QString& text, QLayout* layout) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog a push button is an automatic default button and would be pressed by Enter.
        // Switched off, so that Enter does not start a scan or delete a page by accident.
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    BntLeft = button("BntLeft", QStringLiteral("Rotate Left"), tools);
    BntRight = button("BntRight", QStringLiteral("Rotate Right"), tools);
    BntDeskew = button("BntDeskew", QStringLiteral("Deskew"), tools);
    BntCrop = button("BntCrop", QStringLiteral("Crop"), tools);
    BntErase = button("BntErase", QStringLiteral("Erase"), tools);
    BntBlur = button("BntBlur", QStringLiteral("Blur"), tools);
    BntNew = button("BntNew", QStringLiteral("Extract Selected Area as New Image"), tools);
    BntDraw = button("BntDraw", QStringLiteral("Draw Board (Add text, lines...)"), tools);
    // The button is of use only when the caller supplied a way to open the drawing board.
    BntDraw->setVisible(bool(opener_.OpenDrawingBoard));
    BntCopy = button("BntCopy", QStringLiteral("Copy to Clipboard"), tools);
    BntLighting = button("BntLighting", QStringLiteral("Adjust Lighting"), tools);
    BntColors = button("BntColors", QStringLiteral("Adjust Colors"), tools);
    BntZoomIn = button("BntZoomIn", QStringLiteral("Zoom In"), tools);
    BntZoomOut = button("BntZoomOut", QStringLiteral("Zoom Out"), tools);
    Bnt100 = button("Bnt100", QStringLiteral("Actual Size"), tools);
    BntFit = button("BntFit", QStringLiteral("Best Fit"), tools);
    BntFitWidth = button("BntFitWidth", QStringLiteral("Fit Width"), tools);
    BntDelete = button("BntDelete", QStringLiteral("Delete"), tools);
    BntClear = button("BntClear", QStringLiteral("Clear"), tools);
    // The toolbar holds many buttons: they show their texts as hints and stay small.
    for (QPushButton* b : {BntLeft, BntRight, BntDeskew, BntCrop, BntErase, BntBlur, BntNew,
                           BntDraw, BntCopy, BntLighting, BntColors, BntZoomIn, BntZoomOut, Bnt100,
                           BntFit, BntFitWidth, BntDelete, BntClear})
        b->setToolTip(b->text());
    ZoomTxt = new QLabel(this);
    ZoomTxt->setObjectName(QStringLiteral("ZoomTxt"));
    PBar = new QProgressBar(this);
    PBar->setObjectName(QStringLiteral("PBar"));
    PBar->setRange(0, 100);
    PBar->setVisible(false);
    auto* under = new QHBoxLayout;
    under->addWidget(ZoomTxt);
    under->addStretch();
    BntUndo = button("BntUndo", QStringLiteral("Undo"), under);
    BntRedo = button("BntRedo", QStringLiteral("Redo"), under);
    under->addStretch();
    under->addWidget(PBar);

    auto* group = new QGroupBox(QStringLiteral("Scanner:"), this);
    auto* right = new QVBoxLayout(group);
    ScannerList = new QComboBox(group);
    ScannerList->setObjectName(QStringLiteral("ScannerList"));
    ScannerList->setMaxVisibleItems(12);
    right->addWidget(ScannerList);
    BntRefresh = button("BntRefresh", QStringLiteral("Refresh"), right);
    // The tools' pictures of the shared icon collection.
    for (const auto& [b, icon] :
         std::initializer_list<std::pair<QPushButton*, int32_t>>{{BntLeft, 37},
                                                                 {BntRight, 38},
                                                                 {BntDeskew, 39},
                                                                 {BntCrop, 40},
                                                                 {BntErase, 41},
                                                                 {BntBlur, 58},
                                                                 {BntNew, 42},
                                                                 {BntDraw, 66},
                                                                 {BntCopy, 43},
                                                                 {BntZoomIn, 14},
                                                                 {BntZoomOut, 15},
                                                                 {Bnt100, 3},
                                                                 {BntFit, 4},
                                                                 {BntRefresh, 62},
                                                                 {BntFitWidth, 44},
                                                                 {BntDelete, 35},
                                                                 {BntClear, 57},
                                                                 {BntLighting, 73},
                                                                 {BntColors, 72}})
        AssignButtonIcon(b, icon);
    auto check = [group, right](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, group);
        c->setObjectName(QString::fromLatin1(name));
        right->addWidget(c);
        return c;
    };
    ChkDuplex = check("ChkDuplex", QStringLiteral("Simulate Duplex Scanning"));
    ChkDuplex->setToolTip(QStringLiteral(
        "Prompt you to flip pages to scan double sided documents.\r(No need to use this "
        "option if your scanner supports Duplex Scanning directly!)"));
    ChkContrast = check("ChkContrast", QStringLiteral("Contrast"));
    ContrastList = new QComboBox(group);
    ContrastList->setObjectName(QStringLiteral("ContrastList"));
    // The settings store the position in this list and not the text. Adding, removing or
    // reordering entries changes what a stored position means; the range 0 to 7 used when loading
    // and storing must follow the list.
    ContrastList->addItems({QStringLiteral("+20"), QStringLiteral("+15"),
                            QStringLiteral("+10 (default)"), QStringLiteral("+5"),
                            QStringLiteral("-5"), QStringLiteral("-10"), QStringLiteral("-15"),
                            QStringLiteral("-20")});
    right->addWidget(ContrastList);
    ChkGamma = check("ChkGamma", QStringLiteral("Gamma"));
    GammaList = new QComboBox(group);
    GammaList->setObjectName(QStringLiteral("GammaList"));
    // Stored by position like the contrast, here with the range 0 to 5.
    GammaList->addItems({QStringLiteral("1.3 (bright)"), QStringLiteral("1.2"),
                         QStringLiteral("1.1"), QStringLiteral("0.9"),
                         QStringLiteral("0.8 (default)"), QStringLiteral("0.7 (dark)")});
    right->addWidget(GammaList);
    ChkResize = check("ChkResize", QStringLiteral("Resize"));
    auto* sizeRow = new QHBoxLayout;
    AutoW = new QSpinBox(group);
    AutoW->setObjectName(QStringLiteral("AutoW"));
    AutoH = new QSpinBox(group);
    AutoH->setObjectName(QStringLiteral("AutoH"));
    // The same range is applied to the stored values before they are set.
    for (QSpinBox* s : {AutoW, AutoH})
        s->setRange(1, 5000);
    auto* by = new QLabel(QStringLiteral("X"), group);
    sizeRow->addWidget(AutoW);
    sizeRow->addWidget(by);
    sizeRow->addWidget(AutoH);
    right->addLayout(sizeRow);
    ChkDeskew = check("ChkDeskew", QStringLiteral("Deskew"));
    BntScan = button("BntScan", QStringLiteral("Scan"), right);
    QFont bold = BntScan->font();
    bold.setBold(true);
    BntScan->setFont(bold);
    auto* side = new QVBoxLayout;
    side->addWidget(group);
    BntSave = button("BntSave", QStringLiteral("Save"), side);
    BntPrint = button("BntPrint", QStringLiteral("Print"), side);
    BntEmail = button("BntEmail", QStringLiteral("Email"), side);
    BntClose = button("BntClose", QStringLiteral("Close"), side);
    side->addStretch();

    auto* viewColumn = new QVBoxLayout;
    viewColumn->addWidget(Panel6);
    viewColumn->addWidget(Imago, 1);
    viewColumn->addLayout(under);
    auto* middle = new QHBoxLayout;
    middle->addLayout(viewColumn, 1);
    middle->addLayout(side);
    auto* top = new QVBoxLayout(this);
    top->addWidget(MView);
    top->addLayout(middle, 1);

    // Shows the values of an option only while its box is ticked. It runs on every toggle and once
    // at the end of the construction, since a box that was never ticked sends no signal and its
    // values would stay visible.
    auto followCheck = [this, by] {
        ContrastList->setVisible(ChkContrast->isChecked());
        ContrastList->setEnabled(ChkContrast->isEnabled());
        GammaList->setVisible(ChkGamma->isChecked());
        GammaList->setEnabled(ChkGamma->isEnabled());
        const bool resize = ChkResize->isEnabled() && ChkResize->isChecked();
        AutoW->setVisible(resize);
        AutoH->setVisible(resize);
        by->setVisible(resize);
    };
    for (QCheckBox* c : {ChkContrast, ChkGamma, ChkResize})
        connect(c, &QCheckBox::toggled, this, followCheck);
    connect(BntScan, &QPushButton::clicked, this, [this] { BntScanClick(); });
    connect(BntRefresh, &QPushButton::clicked, this, [this] {
        // A running scan works with params_ on its worker through a plain pointer, so the
        // parameters must not be replaced under it.
        if (scanning_ || ListBusy())
            return;
        params_ = std::make_unique<TIETWainParams>(true, acquisition_.get());
        FillScannerList();
    });
    // The signal comes for a choice made by the user, not for setCurrentIndex, so filling the list
    // does not overwrite the remembered scanner.
    connect(ScannerList, &QComboBox::activated, this, [this](int index) {
        if (isVisible() && index >= 0 && size_t(index) < codes_.size() && BntScan->isEnabled() &&
            opener_.Settings)
            opener_.Settings->SetScannerID(ScannerNameChecksum(ScannerList->itemText(index)));
    });
    connect(BntSave, &QPushButton::clicked, this, [this] { BntSaveClick(); });
    connect(BntEmail, &QPushButton::clicked, this, [this] { BntEmailClick(); });
    connect(BntPrint, &QPushButton::clicked, this, [this] { BntPrintClick(); });
    connect(BntClose, &QPushButton::clicked, this, [this] { close(); });
    connect(BntDelete, &QPushButton::clicked, this, [this] { BntDeleteClick(true); });
    connect(BntClear, &QPushButton::clicked, this, [this] { MenuDeleteAllClick(); });
    connect(BntCrop, &QPushButton::clicked, this, [this] { BntCropClick(); });
    connect(BntNew, &QPushButton::clicked, this, [this] { BntNewClick(); });
    connect(BntErase, &QPushButton::clicked, this, [this] { BntEraseClick(); });
    connect(BntBlur, &QPushButton::clicked, this, [this] { BntBlurClick(); });
    connect(BntCopy, &QPushButton::clicked, this, [this] { BntCopyClick(); });
    connect(BntDraw, &QPushButton::clicked, this, [this] { BntDrawClick(); });
    connect(BntLeft, &QPushButton::clicked, this, [this] { RotateSelected(true); });
    connect(BntRight, &QPushButton::clicked, this, [this] { RotateSelected(false); });
    connect(BntDeskew, &QPushButton::clicked, this, [this] {
        if (!Imago->IsEmpty())
            DeskewSelected();
    });
    connect(BntLighting, &QPushButton::clicked, this, [this] { OpenColorWindow(true); });
    connect(BntColors, &QPushButton::clicked, this, [this] { OpenColorWindow(false); });
    connect(BntUndo, &QPushButton::clicked, this, [this] { BntUndoClick(); });
    connect(BntRedo, &QPushButton::clicked, this, [this] { BntRedoClick(); });
    connect(BntFit, &QPushButton::clicked, this, [this] { BntFitClick(); });
    connect(Bnt100, &QPushButton::clicked, this, [this] { Bnt100Click(); });
    connect(BntFitWidth, &QPushButton::clicked, this, [this] { BntFitWidthClick(); });
    connect(BntZoomIn, &QPushButton::clicked, this, [this] { ZoomStep(true); });
    connect(BntZoomOut, &QPushButton::clicked, this, [this] { ZoomStep(false); });
    // While pages arrive or EndScan moves the current row, the change is ignored; EndScan then
    // shows the last page once by itself.
    connect(MView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!acquiring_)
            ShowPage(row, true);
    });
    // A drag in the strip reorders the pages; the shown page is found again by its object.
    connect(MView->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        // The row is searched by the page's index, as the move says nothing about where the shown
        // page went. It stays -1 when the page is not in the strip.
        shownIndex_ = -1;
        for (int32_t row = 0; row < PageCount(); ++row)
            if (MView->item(row)->data(kObjectRole).toInt() == shownId_)
                shownIndex_ = row;
    });

    // Stored values may lie outside the ranges of the controls, so each is brought into range
    // before use.
    if (TProgramSettings* s = opener_.Settings) {
        AutoW->setValue(std::clamp(s->ScanResizeW(), 1, 5000));
        AutoH->setValue(std::clamp(s->ScanResizeH(), 1, 5000));
        ChkDeskew->setChecked(s->ScanAutoDeskew());
        ChkContrast->setChecked(s->ScanAutoContrast());
        ChkGamma->setChecked(s->ScanAutoGamma());
        ContrastList->setCurrentIndex(std::clamp(s->ScanContrast(), 0, 7));
        GammaList->setCurrentIndex(std::clamp(s->ScanGamma(), 0, 5));
    } else {
        AutoW->setValue(2000);
        AutoH->setValue(1500);
        // Without settings the entries marked as default in the two lists are chosen: position 2
        // for the contrast and 4 for the gamma.
        ContrastList->setCurrentIndex(2);
        GammaList->setCurrentIndex(4);
    }
    // Mode 0 fits the page, 1 shows it at 100 percent and 2 fits its width, as ShownPageReady
    // applies them. A stored 1 is taken as 0, so the board opens with a fitted page and not at
    // full size.
    if (TProgramSettings* s = opener_.Settings)
        zoomMode_ = s->ScanZoomMode() == 1 ? 0 : std::clamp(s->ScanZoomMode(), 0, 2);
    SetUpPageEditing();
    followCheck();
    // Only starts the search; the constructor returns before the list is known, with the scan
    // controls disabled until ScannerListBack.
    FillScannerList();
    UpdatePageControls();
    // Forced with no page, to put the view, its undo lists and its buttons into the empty state.
    ShowPage(-1, true, true);
}

// Test hook run on the worker of a save or an e-mail before the first page is written.
std::function<void(const std::function<bool()>& stopped)> TScan_Board::WriterTestHook;
// Test hook run on the load's worker before it copies anything.
std::function<void(const std::function<bool()>& stopped)> TScan_Board::LoadTestHook;

// A load of a page for the view: the page (whose pictures the worker reads while the board
// holds back whatever could change or free them) and what the worker hands back.
struct TScan_Board::TViewLoad {
    // Not owned. The page may be deleted while the load waits for its turn, so StartViewLoad looks
    // it up in the strip before it follows the pointer.
    TScanObject* Page = nullptr;
    bool ApplyZoom = true;
    // Copied from the view on the window's thread, so that the worker does not have to reach into
    // the view.
    TIELocation UndoStorage = ieFile;
    // Stays null when the page has no unedited picture.
    std::unique_ptr<TIEBitmap> Undo;
    // Set only after the whole copy is made; null tells ViewLoaded that the worker stopped early.
    std::unique_ptr<TIEBitmap> View;
};

// Each override cursor that is still on is taken off once, according to the flag or hold that went
// with it. A cursor left behind would stay on for the whole application.
TScan_Board::~TScan_Board() {
    // A scan still going stops at its next read (or its question) and is joined with its job.
    if (scanRun_) {
        // Must come before the jobs are joined: a worker waiting for the options wakes only
        // through the run, and joining it asleep would hang the program.
        scanRun_->Cancel();
        QApplication::restoreOverrideCursor();
        if (opener_.KeepAwake)
            opener_.KeepAwake(0);
    }
    // A page run, a save or an e-mail still going: its worker is joined with its job (an e-mail's
    // abandoned, a save's finished), its result goes nowhere.
    if (inputHold_)
        QApplication::restoreOverrideCursor();
    if (writeHold_)
        QApplication::restoreOverrideCursor();
    if (handOverCursor_)
        QApplication::restoreOverrideCursor();
    if (loadHold_)
        QApplication::restoreOverrideCursor();
    // Every worker that reads the pages is joined before they go; then their pictures (and the
    // temporary files of large ones) are let go off the window's thread.
    emailJob_.reset();
    saveJob_.reset();
    printJob_.reset();
    loadJob_.reset();
    pageJob_.reset();
    scanJob_.reset();
    readyView_.reset();
    ReleaseLater(std::move(objects_));
}

void TScan_Board::ReleaseLater(std::vector<std::unique_ptr<TScanObject>> pages) {
    // Slots of pages deleted earlier are null; with nothing else left, no task is started.
    pages.erase(std::remove(pages.begin(), pages.end(), nullptr), pages.end());
    if (pages.empty())
        return;
    // The pool's queue orders the hand-over by locks the race checker cannot see; this one it
    // can: the worker takes it after the window's thread has let it go.
    static std::mutex handOver;
    // Declared before held, so the window's reference to the pages is gone before the lock is
    // released. The worker waits for that lock and so holds the last reference, which makes it the
    // one that frees the pictures.
    std::lock_guard guard(handOver);
    // The task has to be copyable, which a list of unique pointers is not; the shared pointer
    // around it is.
    auto held = std::make_shared<std::vector<std::unique_ptr<TScanObject>>>(std::move(pages));
    // The pool is waited for when the program ends.
    QThreadPool::globalInstance()->start([held]() mutable {
        { const std::lock_guard taken(handOver); }
        held.reset();
    });
}

// Adds up the Latin-1 bytes of the name: "AB" gives 65 + 66 = 131, and so does "BA". It is a short
// number to remember a scanner by, and different names can share it.
int32_t TScan_Board::ScannerNameChecksum(const QString& text) {
    int32_t sum = 0;
    for (char c : text.toLatin1())
        sum += uint8_t(c);
    return sum;
}

// The answer may come before this returns, when the caller supplied its own way of asking, or much
// later from the message window. Code after a call must therefore not count on either; what
// depends on the answer belongs in then.
void TScan_Board::Ask(QMessageBox::Icon icon, const QString& text,
                      QMessageBox::StandardButtons buttons,
                      std::function<void(QMessageBox::StandardButton)> then, QWidget* owner) {
    if (!owner)
        owner = this;
    if (opener_.Ask) {
        const QMessageBox::StandardButton answer = opener_.Ask(owner, icon, text, buttons);
        if (then)
            then(answer);
        return;
    }
    // Over its owner, which it goes with (and its answer with it).
    auto* box = new QMessageBox(icon, windowTitle(), text, buttons, owner);
    box->setObjectName(QStringLiteral("ScanBoardMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [box, then = std::move(then)] {
        // Without a pressed button the answer is NoButton, which callers that test for Yes or Ok
        // treat as a refusal.
        QAbstractButton* pressed = box->clickedButton();
        if (then)
            then(pressed ? box->standardButton(pressed) : QMessageBox::NoButton);
    });
    box->open();
}

// Shows a placeholder, disables what depends on a scanner and starts the reading on another
// thread. ScannerListBack finishes the work; a second call while a reading is under way does
// nothing.
void TScan_Board::FillScannerList() {
    if (ListBusy())
        return;
    ScannerList->clear();
    codes_.clear();
    ScannerList->addItem(QStringLiteral("(Searching for scanners ...)"));
    // Code 0 marks an entry that is no scanner, and BntScanClick refuses it.
    codes_.push_back(0);
    for (QWidget* w :
         std::initializer_list<QWidget*>{BntScan, ChkContrast, ChkGamma, ChkDuplex, ChkResize,
                                         ChkDeskew, ScannerList, BntRefresh})
        w->setEnabled(false);
    // Owned by the board, so when the board goes the answer is dropped and cannot arrive at a
    // destroyed window.
    deviceReading_ = std::make_unique<TSaneDeviceReading>(
        this, [this](bool ok, std::vector<TSaneDevice> devices) {
            ScannerListBack(ok, std::move(devices));
        });
}

void TScan_Board::ScannerListBack(bool ok, std::vector<TSaneDevice> devices) {
    deviceReading_.reset();
    std::vector<TTwainIdentity> sources;
    // A listing that failed is treated like an empty one, so both end in the entry that says no
    // scanner was found.
    acquisition_->SetDevices(ok ? std::move(devices) : std::vector<TSaneDevice>(), sources);
    params_->SetSourceList(std::move(sources));
    // Enabled whatever the outcome, since looking again is all the user can do when nothing was
    // found.
    BntRefresh->setEnabled(true);
    ScannerList->clear();
    codes_.clear();
    struct Entry {
        QString Text;
        int32_t Code;
    };
    std::vector<Entry> entries;
    const int32_t count = params_->GetSourceCount();
    // The list is limited to 1000 entries.
    for (int32_t i = 0; i < count && entries.size() < 1000; ++i) {
        const QString name = acquisition_->SourceTitle(i).trimmed();
        // The code is the source's index made negative and moved by one, to leave 0 for the
        // placeholders: index 0 becomes -1 and index 3 becomes -4. Titles that are blank are left
        // out, and the codes of the others still point to the right source.
        if (!name.isEmpty())
            entries.push_back({name, -(i + 1)});
    }
    // The code travels with its text, so sorting does not break the link to the source. Equal
    // titles stay in the order the devices were listed.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
    });
    const bool found = !entries.empty();
    if (!found) {
        ScannerList->addItem(QStringLiteral("(Scanner NOT found)"));
        codes_.push_back(0);
    }
    int selected = 0;
    // Compared with the checksums of the titles below, as the settings keep only that number and
    // not the name.
    const int32_t wanted = opener_.Settings ? opener_.Settings->ScannerID() : 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        ScannerList->addItem(entries[i].Text);
        codes_.push_back(entries[i].Code);
        if (selected == 0 && ScannerNameChecksum(entries[i].Text) == wanted)
            selected = int(i);
    }
    ScannerList->setCurrentIndex(selected);
    for (QWidget* w : std::initializer_list<QWidget*>{BntScan, ChkContrast, ChkGamma, ChkDuplex,
                                                      ChkResize, ChkDeskew, ScannerList})
        w->setEnabled(found);
}

// Hands then 0 for a cancelled question, 1 for backs that come in page order and 2 for backs that
// come last page first. DuplexAnswered depends on these three values.
void TScan_Board::AskDuplex(std::function<void(int order)> then) {
    // Without settings the forward order is offered.
    const bool reverse = opener_.Settings && !opener_.Settings->ScanOrder();
    if (opener_.AskDuplexOrder) {
        then(opener_.AskDuplexOrder(this, reverse));
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("DuplexOrder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(ChkDuplex->text());
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("Flip pages over and click OK to scan the other side."), dialog));
    layout->addWidget(new QLabel(QStringLiteral("Scanning order:"), dialog));
    auto* order1 = new QRadioButton(QStringLiteral("2, 4, 6 ... N"), dialog);
    order1->setObjectName(QStringLiteral("ChkOrder1"));
    auto* order2 = new QRadioButton(QStringLiteral("N ... 6, 4, 2 (reverse order)"), dialog);
    order2->setObjectName(QStringLiteral("ChkOrder2"));
    (reverse ? order2 : order1)->setChecked(true);
    layout->addWidget(order1);
    layout->addWidget(order2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // A cancelled question leaves the remembered order as it was; an accepted one stores it before
    // the scan goes on.
    connect(dialog, &QDialog::finished, this, [this, order1, then = std::move(then)](int result) {
        if (result != QDialog::Accepted) {
            then(0);
            return;
        }
        if (opener_.Settings)
            opener_.Settings->SetScanOrder(order1->isChecked());
        then(order1->isChecked() ? 1 : 2);
    });
    dialog->open();
}

// Reads from a file when there is a settings folder, otherwise from the parameters, which live no
// longer than the board or the next refresh. A device without an entry gives an empty array.
QByteArray TScan_Board::StoredDeviceSettings(const QString& device) const {
    if (!opener_.SettingsFolder.isEmpty()) {
        QSettings file(QDir(opener_.SettingsFolder).filePath(QStringLiteral("ScanDevices.db")),
                       QSettings::IniFormat);
        // The device's name goes into the key as hexadecimal digits, because a slash in it would
        // be read as a group. The name "a/b" becomes 612f62.
        return file.value(QStringLiteral("Devices/") + QString::fromLatin1(device.toUtf8().toHex()))
            .toByteArray();
    }
    const std::vector<uint8_t>& kept = params_->Values().SourceCustomData.Bytes();
    return QByteArray(reinterpret_cast<const char*>(kept.data()), qsizetype(kept.size()));
}

// The parameters get the settings in either case, the file only when a folder is set. Called from
// AskScanOptions while the worker waits for its answer, so it must finish before the answer is
// given.
void TScan_Board::StoreDeviceSettings(const QString& device, const QByteArray& settings) {
    // The parameters carry the source's own data as the device's settings.
    params_->Values().SourceCustomData =
        TMemoryStream(std::vector<uint8_t>(settings.begin(), settings.end()));
    if (opener_.SettingsFolder.isEmpty())
        return;
    QSettings file(QDir(opener_.SettingsFolder).filePath(QStringLiteral("ScanDevices.db")),
                   QSettings::IniFormat);
    // The key must be built exactly as in StoredDeviceSettings, or the entry is not found again.
    file.setValue(QStringLiteral("Devices/") + QString::fromLatin1(device.toUtf8().toHex()),
                  settings);
}

// Test hook run on the scan's worker after each progress report.
std::function<void(const std::function<bool()>& stopped)> TScan_Board::ScanTestHook;
// Test hook run on the scan's worker with each page as it arrives, before the page object is made
// from it.
std::function<void(TIEBitmap& page, const std::function<bool()>& stopped)>
    TScan_Board::PageTestHook;

QProgressDialog* TScan_Board::ScanProgress() const {
    return scanProgress_.get();
}

// Runs on the window's thread, posted by the worker, which sleeps until the run is answered or
// cancelled. Every way through this method must therefore lead to one of the two.
void TScan_Board::AskScanOptions(const std::shared_ptr<TScanRun>& run,
                                 const std::vector<TSaneOptionInfo>& options) {
    // The scan may have ended or been cancelled before the posted call got its turn. No answer is
    // needed then, as a cancelled run wakes the worker by itself.
    if (run != scanRun_ || run->IsCancelled())
        return;
    if (opener_.AskOptions) {
        // The values are set by the worker, in the order given, once the answer is back.
        std::vector<std::pair<QByteArray, QString>> values;
        // The device is in the worker's hands, so the setter handed out here only notes name and
        // value and reports success. A preview is not offered on this path and gives a null
        // picture.
        const bool go = opener_.AskOptions(
            options,
            [&values](const QByteArray& name, const QString& value) {
                values.emplace_back(name, value);
                return true;
            },
            [] { return QImage(); });
        run->Answer(go, std::move(values));
        return;
    }
    // The title of the scanner is the key its settings are stored under, read once so that loading
    // and storing use the same one.
    const QString device = ScannerList->currentText();
    auto* window = new TScannerSettingsWin(
        options, StoredDeviceSettings(device),
        [run](std::function<void(const QImage&)> done) { run->WantPreview(std::move(done)); },
        this);
    // Modal to the board only, and without a loop of its own; it goes with the scan.
    window->setWindowModality(Qt::WindowModal);
    // Kept so that EndScan can close the window when the scan is stopped while it is open.
    scanAsk_ = window;
    connect(window, &QDialog::finished, this, [this, window, run, device](int result) {
        window->deleteLater();
        // A refusal makes the worker's asker return false, which cancels the acquisition.
        if (result != QDialog::Accepted) {
            run->Answer(false, {});
            return;
        }
        // Twice: a device may refuse a corner until the other corner has moved.
        const auto once = window->DeviceValues();
        std::vector<std::pair<QByteArray, QString>> values = once;
        values.insert(values.end(), once.begin(), once.end());
        // Also kept in the board, because the second pass of a duplex scan asks nothing and starts
        // from these values.
        pageBrightness_ = window->PageBrightness();
        pageContrast_ = window->PageContrast();
        // Levels and settings are put in place first and the answer comes last, since the worker
        // goes on as soon as it is answered.
        run->SetLevels(pageBrightness_, pageContrast_);
        StoreDeviceSettings(device, window->StoredSettings());
        run->Answer(true, std::move(values));
    });
    if (!opener_.RunScannerSettings) {
        window->open();
        return;
    }
    // The caller's run may let events through, and the window can then be gone when it returns.
    // Closing a window left open goes through done, whose finished handler gives the answer; the
    // other branch answers for a window already closed and changes nothing if the handler was
    // quicker.
    const QPointer<TScannerSettingsWin> guard(window);
    const bool go = opener_.RunScannerSettings(*window);
    // A run that left the window open has answered by what it returned.
    if (guard && guard->isVisible())
        guard->done(go ? QDialog::Accepted : QDialog::Rejected);
    else if (guard)
        run->Answer(go && guard->result() == QDialog::Accepted, {});
}

// Receives 0 to 100 for the current page, so the bar starts again with each page.
void TScan_Board::ScanProgressBack(int32_t percent) {
    // A report still on its way when the scan has ended must not open the progress window again.
    if (!scanning_)
        return;
    // Made when the first data arrives, so that it never covers the scanner's options window.
    if (!scanProgress_) {
        scanProgress_ =
            std::make_unique<QProgressDialog>(QString(), QStringLiteral("Cancel"), 0, 100, this);
        scanProgress_->setObjectName(QStringLiteral("ScanProgress"));
        scanProgress_->setWindowTitle(baseCaption_);
        scanProgress_->setWindowModality(Qt::NonModal);
        // Both automatic ends are off, as the end of one page is not the end of the scan; EndScan
        // removes the window.
        scanProgress_->setAutoClose(false);
        scanProgress_->setAutoReset(false);
        connect(scanProgress_.get(), &QProgressDialog::canceled, this, [this] { CancelScan(); });
        scanProgress_->show();
    }
    // Stops at 99, so the bar does not claim to be finished while further pages may follow.
    scanProgress_->setValue(std::clamp(percent, 0, 99));
}

// Runs one pass on the worker. The first reads the capabilities before it scans; the second reuses
// them, the run and the options already set.
void TScan_Board::StartScanPass(bool first) {
    // The worker keeps its own reference, so the run outlives scanRun_ being reset.
    const std::shared_ptr<TScanRun> run = scanRun_;
    {
        // The answer of the pass before is cleared, or the worker would take it for the new one.
        // Cancelled is left alone on purpose.
        std::lock_guard guard(run->Lock);
        run->Answered = false;
        run->Values.clear();
        // The resize options come from controls, which only the window's thread may read, so they
        // are copied before the worker starts.
        run->Making = PageMaking(false);
        run->Making.Brightness = pageBrightness_;
        run->Making.Contrast = pageContrast_;
        run->Making.ViewCopy = true;
    }
    if (!scanJob_)
        scanJob_ = std::make_unique<TBackgroundJob>();
    // The job delivers its reports on the window's thread, where the progress window can be
    // touched.
    scanJob_->OnProgress = [this](int32_t percent) { ScanProgressBack(percent); };
    struct TPass {
        // False when the capabilities could not be read; nothing was acquired then and Result
        // keeps its defaults.
        bool Connected = true;
        TSaneAcquireResult Result;
        // The view's copy of the pass's latest page: only the last one can be shown at the end,
        // so the worker drops the others itself.
        std::unique_ptr<TIEBitmap> ViewCopy;
        // Serves only to recognise the page when it is shown; the object belongs to the strip by
        // then.
        const TScanObject* ViewCopyOf = nullptr;
    };
    auto pass = std::make_shared<TPass>();
    // Plain pointers for the worker. They hold because a refresh is refused during a scan and the
    // destructor joins the job before the members go.
    TSaneAcquisition* acquisition = acquisition_.get();
    TIETWainParams* params = params_.get();
    const bool started = scanJob_->Start(
        [this, run, pass, first, acquisition, params](TBackgroundJob& job) {
            // Two stops are looked at: the job's own, and the run's, which also wakes the wait for
            // the options.
            const auto stopped = [&job, run] { return job.Cancelled() || run->IsCancelled(); };
            // Opening the device may take long, so it happens here and not in BntScanClick. A
            // failure ends the pass at once and is reported by ScanPassEnded.
            if (first && !params->ReadCapabilities()) {
                pass->Connected = false;
                return;
            }
            // Called by the acquisition on the worker. It has the window's thread ask and then
            // sleeps, waking for previews, the answer or a cancel; all use of the device thus
            // stays on this one thread.
            const TSaneOptionsAsker asker = [this, &job, run,
                                             stopped](const std::vector<TSaneOptionInfo>& options,
                                                      const auto& set, const auto& preview) {
                job.Post([this, run, options] { AskScanOptions(run, options); });
                std::vector<std::pair<QByteArray, QString>> values;
                {
                    std::unique_lock lock(run->Lock);
                    for (;;) {
                        // The condition is tested again after each wake-up, which covers false
                        // wake-ups as well as a change that came before the wait began.
                        run->Changed.wait(lock, [&] {
                            return run->Cancelled || run->Answered || run->PreviewsWanted > 0;
                        });
                        // Looked at first, so that a cancel is not held up by previews still
                        // wanted.
                        if (run->Cancelled)
                            return false;
                        // Previews go before the answer, so requests made before the user pressed
                        // OK still get their pictures.
                        if (run->PreviewsWanted > 0) {
                            --run->PreviewsWanted;
                            // A preview takes as long as the scanner needs. With the lock held,
                            // the window's thread would hang in Cancel, Answer or WantPreview all
                            // that time.
                            lock.unlock();
                            const QImage picture = preview();
                            job.Post([run, picture] { run->PreviewBack(picture); });
                            // Taken again before the next round, since the wait needs the lock
                            // held.
                            lock.lock();
                            continue;
                        }
                        if (!run->Go)
                            return false;
                        values = run->Values;
                        break;
                    }
                }
                // What the setter returns is not looked at: a value the device refuses is passed
                // over and the remaining ones are still set.
                for (const auto& [name, value] : values)
                    set(name, value);
                // A stop that came while the values were set ends the acquisition before it
                // starts.
                return !stopped();
            };
            pass->Result = acquisition->Acquire(
                *params,
                [this, &job, run, pass, stopped](TIEBitmap& page, double dpi) {
                    if (PageTestHook)
                        PageTestHook(page, stopped);
                    // The page is made whole here (levels, size, its temporary file, its strip
                    // picture, the view's copy): the window's thread only inserts and shows it.
                    auto ready =
                        std::make_shared<TReadyPage>(MakeReadyPage(page, dpi, run->PageMaking()));
                    // Taken out of the page before it is posted, so pages waiting for the window's
                    // thread do not each carry a second picture. The copy of the page before is
                    // freed here.
                    pass->ViewCopy = std::move(ready->ViewCopy);
                    // The address stays the same when the object is moved into objects_, so it can
                    // still be compared later.
                    pass->ViewCopyOf = ready->Object.get();
                    // Posted calls run in order on the window's thread, and the pages are inserted
                    // in the order they were scanned. The shared pointer makes the call copyable.
                    job.Post([this, ready] { AddReadyPage(std::move(*ready), false); });
                    return !stopped();
                },
                [&job, stopped](int percent) {
                    job.ReportProgress(percent);
                    if (ScanTestHook)
                        ScanTestHook(stopped);
                    // Asked at each progress report, so a cancel takes effect within a page and
                    // not just between two.
                    return !stopped();
                },
                asker);
        },
        [this, pass, first](bool) {
            scanJob_->OnProgress = nullptr;
            // Handed over before the pass is ended, because ending it can lead straight to showing
            // that page.
            if (pass->ViewCopy) {
                readyView_ = std::move(pass->ViewCopy);
                readyViewOf_ = pass->ViewCopyOf;
            }
            ScanPassEnded(first, pass->Connected, pass->Result);
        });
    // A job that would not start is told as busy, with no pages. ScanPassEnded shows a message
    // only for failures, so the scan then ends quietly, but through the same path that releases
    // everything.
    if (!started)
        ScanPassEnded(first, true, {0, TSaneEnd::Busy, {}});
}

// Prepares the state of a scan: the flags, the cursor and the hold. EndScan undoes it.
void TScan_Board::BntScanClick() {
    if (scanning_ || ListBusy())
        return;
    const int index = ScannerList->currentIndex();
    // Also refuses the entries with code 0, which stand for a search under way or for no scanner.
    if (index < 0 || size_t(index) >= codes_.size() || codes_[size_t(index)] == 0)
        return;
    // Reverses the code given in ScannerListBack: -4 becomes 4 - 1 = 3.
    const int32_t source = -codes_[size_t(index)] - 1;
    // The source list belongs to params_, so the index is checked against it before it is used.
    if (source < 0 || source >= params_->GetSourceCount()) {
        Ask(QMessageBox::Critical,
            QStringLiteral("Cannot connect to \"%1\".").arg(ScannerList->currentText()),
            QMessageBox::Ok);
        return;
    }
    scanning_ = true;
    // The machine stays awake until the scan has ended, whichever way it ends.
    if (opener_.KeepAwake)
        opener_.KeepAwake(1);
    if (opener_.Settings)
        opener_.Settings->SetScannerID(ScannerNameChecksum(ScannerList->currentText()));
    // The device's capabilities are read by the scan's worker, not here.
    params_->SelectSourceUnread(source);
    params_->SetAppProductName(QStringLiteral("Quarnlite"));
    // Set again for each scan, because a duplex scan switches it off for its second pass.
    params_->Values().VisibleDialog = true;
    params_->SetFileTransfer(false);
    params_->SetBufferedTransfer(true);
    // Edits of the shown page are stored before new pages arrive.
    StorePendingEdit();
    acquiring_ = true;
    duplexActive_ = false;
    // Rows from this one on are new; ScanPassEnded, the duplex order and the adjustments in
    // EndScan all count from it.
    scanFirst_ = PageCount();
    scanAfterFirst_ = scanFirst_;
    scanRun_ = std::make_shared<TScanRun>();
    MView->setEnabled(false);
    BntScan->setEnabled(false);
    // Taken off again in EndScan, or in the destructor when the board goes during a scan.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The pages arrive while the scan runs: nothing may change or free them meanwhile. Esc
    // stops the scan; closing waits for it to stop.
    scanHold_ = HoldInput([this](QEvent* event) {
        // True lets an event through. The close has to arrive, so that closeEvent can note it and
        // stop the scan.
        if (event->type() == QEvent::Close)
            return true;
        // Esc is used up here: it cancels the scan and is not passed on, so it does not close the
        // board as well.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            CancelScan();
        return false;
    });
    StartScanPass(true);
}

// Both are needed: the run wakes a worker waiting for the options, and the job's flag stops one
// that is reading.
void TScan_Board::CancelScan() {
    if (scanRun_)
        scanRun_->Cancel();
    if (scanJob_)
        scanJob_->Cancel();
}

// Tells of a failure only when the pass brought nothing. With 3 pages before it, a failed pass
// that leaves 3 shows the message; one that leaves 5 keeps its two pages and goes on. The second
// pass counts from the end of the first.
void TScan_Board::ScanPassEnded(bool first, bool connected, const TSaneAcquireResult& result) {
    if (!connected ||
        (result.End == TSaneEnd::Failed && PageCount() == (first ? scanFirst_ : scanAfterFirst_))) {
        // The scan is still open while the message is up; ScanPassGoOn follows when it has been
        // answered.
        Ask(QMessageBox::Critical,
            QStringLiteral("Cannot connect to \"%1\".").arg(ScannerList->currentText()) +
                (result.Error.isEmpty() ? QString() : QStringLiteral("\n\n") + result.Error),
            QMessageBox::Ok, [this, first, connected](auto) { ScanPassGoOn(first, connected); });
        return;
    }
    ScanPassGoOn(first, connected);
}

void TScan_Board::ScanPassGoOn(bool first, bool connected) {
    // A run that is gone counts as stopped too.
    const bool stopped = !scanRun_ || scanRun_->IsCancelled();
    if (first && connected && !stopped && !closeAfterScan_) {
        // Marks where the fronts end, which both duplex orders and the failure test of the second
        // pass need.
        scanAfterFirst_ = PageCount();
        // Without new fronts there is nothing to scan the backs for, so the question is left out.
        if (ChkDuplex->isChecked() && scanAfterFirst_ > scanFirst_) {
            if (scanProgress_)
                scanProgress_->hide();
            // The scan stays open behind the question, with its hold and flags still on;
            // DuplexAnswered starts the second pass or ends it.
            AskDuplex([this](int order) { DuplexAnswered(order); });
            return;
        }
    }
    EndScan();
}

void TScan_Board::DuplexAnswered(int order) {
    duplexOrder_ = order;
    // A close asked for while the question was up ends the scan instead.
    if (duplexOrder_ != 0 && scanRun_ && !scanRun_->IsCancelled() && !closeAfterScan_) {
        // The backs go between the fronts from the first new page on, or, for the reverse order,
        // from the end of the fronts downwards. AddReadyPage works out the rows from these two
        // values.
        passStart_ = duplexOrder_ == 1 ? scanFirst_ : scanAfterFirst_;
        insertPos_ = passStart_;
        duplexActive_ = true;
        // The second pass keeps the options of the first.
        params_->Values().VisibleDialog = false;
        if (scanProgress_)
            scanProgress_->show();
        // The same run goes on, so a cancel in either pass ends the whole scan.
        StartScanPass(false);
        return;
    }
    EndScan();
}

// The one way out of a scan, reached after success, failure, cancel and a refused second pass
// alike. What BntScanClick took is given back here.
void TScan_Board::EndScan() {
    // The view's copy of the last page is taken by showing it, or not wanted any more.
    const auto dropViewCopy = qScopeGuard([this] { readyView_.reset(); });
    // Off before anything else is added, as AddReadyPage would otherwise place later pages between
    // the fronts.
    duplexActive_ = false;
    // Rejecting makes the finished handler answer the run once more; that does no harm, since only
    // the first answer counts.
    if (scanAsk_)
        scanAsk_->reject();
    scanProgress_.reset();
    scanHold_.reset();
    QApplication::restoreOverrideCursor();
    MView->setEnabled(true);
    BntScan->setEnabled(true);
    if (opener_.KeepAwake)
        opener_.KeepAwake(0);
    // The first new row, used to tell the scanned pages from those that were there before.
    const int32_t n0 = scanFirst_;
    // Resized pages keep their physical size: their resolution follows the ratio.
    for (TScanObject* page : Pages()) {
        // The ratio is used up and set back to 1, so the next scan does not divide the same page's
        // resolution again. A 300 dpi page reduced from 2480 to 1414 pixels has the ratio 1.754
        // and ends at 171 dpi.
        const double ratio = page->ResizeRatio;
        page->ResizeRatio = 1.0;
        if (ChkResize->isChecked() && ratio > 0 && ratio != 1.0)
            page->Dpi = std::nearbyint(page->Dpi / ratio);
    }
    acquiring_ = false;
    scanning_ = false;
    // From here on a posted question of this run no longer matches and is dropped.
    scanRun_.reset();
    UpdatePageControls();
    if (closeAfterScan_) {
        // Cleared before the close, which runs through closeEvent now that scanning_ is off.
        // Unsaved pages bring up the question there, so the board may well stay open, and the rest
        // of this method then still has to run.
        closeAfterScan_ = false;
        close();
        if (!isVisible())
            return;
    }
    if (PageCount() > n0 &&
        (ChkDeskew->isChecked() || ChkContrast->isChecked() || ChkGamma->isChecked())) {
        // The new pages, and only they, are adjusted.
        MView->clearSelection();
        // AutoAdjustSelected works on the selection, so it must hold exactly the new rows.
        for (int32_t row = n0; row < PageCount(); ++row)
            MView->item(row)->setSelected(true);
        AutoAdjustSelected();
    }
    if (PageCount() > n0) {
        MView->clearSelection();
        // Shown once, below, whether or not the current row changes.
        acquiring_ = true;
        // The flag keeps the row change from showing the page, and the forced call below does it
        // once. Without the flag the page would be loaded twice when the row changes.
        MView->setCurrentRow(PageCount() - 1);
        acquiring_ = false;
        ShowPage(PageCount() - 1, true, true);
        MView->scrollToBottom();
    }
}

// Reads controls, so it belongs to the window's thread. A part extracted from a page is not
// resized to the scan's box.
TScan_Board::TPageMaking TScan_Board::PageMaking(bool extracted) const {
    TPageMaking making;
    making.Resize = !extracted && ChkResize->isChecked();
    making.BoxW = AutoW->value();
    making.BoxH = AutoH->value();
    return making;
}

// Builds the page object, the strip picture and, if asked, the view's copy without touching a
// control, so the scan's worker can call it. The scanned picture itself is left unchanged.
TScan_Board::TReadyPage TScan_Board::MakeReadyPage(TIEBitmap& scanned, double dpi,
                                                   const TPageMaking& making) {
    TReadyPage ready;
    // Levelled in memory, where the view's copy is wanted too: the page object's own pixels
    // may live in a file.
    std::unique_ptr<TIEBitmap> own;
    TIEBitmap* source = &scanned;
    // A copy in memory is made only when something needs it; otherwise the page is made straight
    // from the scanned picture.
    if (making.ViewCopy || making.Brightness != 0 || making.Contrast != 0) {
        own = std::make_unique<TIEBitmap>();
        own->Assign(&scanned);
        AdjustScannedPage(*own, making.Brightness, making.Contrast);
        source = own.get();
    }
    auto object = std::make_unique<TScanObject>();
    object->Page = std::make_unique<TIEBitmap>();
    // Set while the bitmap is still empty, before the pixels come in, so that a large page goes to
    // its temporary file from the start.
    object->Page->SetMemoryThreshold(kPageMemoryThreshold);
    // A device that gives no resolution is taken to have scanned at 300 dpi.
    object->Dpi = dpi > 0 ? dpi : 300;
    const int32_t width = source->Width(), height = source->Height();
    if (making.Resize && width > 0 && height > 0) {
        int boxW = making.BoxW, boxH = making.BoxH;
        // The box is turned to lie the way the page lies, so one setting serves both orientations:
        // a 3508 x 2480 page with a 1500 x 2000 box is fitted into 2000 x 1500. A square page or
        // box is left as it is.
        const bool pageWide = width > height;
        const bool boxWide = boxW > boxH;
        if (width != height && boxW != boxH && pageWide != boxWide)
            std::swap(boxW, boxH);
        const QSize size = FitKeepingAspect(width, height, boxW, boxH);
        // The size already keeps the proportions, so the scaling may ignore them and hits it to
        // the pixel.
        const QImage scaled =
            IEBitmapToQImage(*source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Kept for EndScan, which lowers the resolution by it.
        object->ResizeRatio = double(width) / size.width();
        object->Page->AssignFromVclBitmap(scaled);
        // Made from the scaled picture already in memory, which spares reading the page back from
        // its file.
        ready.Strip = StripPicture(scaled);
        if (making.ViewCopy) {
            ready.ViewCopy = std::make_unique<TIEBitmap>();
            ready.ViewCopy->Assign(object->Page.get());
        }
    } else {
        object->Page->Assign(source);
        ready.Strip = StripPicture(IEBitmapToQImage(*source));
        // Wanting a view copy always made own above, so it can be moved out and not copied again.
        // Nothing reads source after this.
        if (making.ViewCopy)
            ready.ViewCopy = std::move(own);
    }
    ready.Object = std::move(object);
    return ready;
}

// Makes and adds a page in one go on the window's thread, for pictures that do not come from a
// scan's worker.
void TScan_Board::AcquireBitmap(TIEBitmap& bitmap, double dpi, bool extracted) {
    AddReadyPage(MakeReadyPage(bitmap, dpi, PageMaking(extracted)), extracted);
}

// Runs on the window's thread, since it touches the strip. Takes over the page object; one without
// an object is ignored.
void TScan_Board::AddReadyPage(TReadyPage ready, bool extracted) {
    if (!ready.Object)
        return;
    int32_t row = PageCount();
    // Backs in page order take every second row. With three fronts in rows 0 to 2 the position
    // runs from 0 to 1, so back 2 goes to row 1, the next to row 3 and the last to row 5: 1, 2, 3,
    // 4, 5, 6.
    if (duplexActive_ && duplexOrder_ == 1) {
        insertPos_ += 1;
        // When more backs than fronts arrive, the surplus is appended at the end.
        row = std::min(insertPos_, PageCount());
        insertPos_ += 1;
    } else if (duplexActive_ && duplexOrder_ == 2) {
        // Backs in reverse order go in from the end. With three fronts the position starts at 3,
        // so page 6 is appended, then page 4 goes to row 2 and page 2 to row 1. Each insertion
        // leaves the rows before it alone, so the next position still fits.
        row = insertPos_ < passStart_ ? insertPos_ : PageCount();
        insertPos_ = std::max(0, insertPos_ - 1);
    }
    // The next free index of objects_. Deleting leaves an empty slot behind, so an index is not
    // handed out twice.
    const int id = int(objects_.size());
    auto* item = new QListWidgetItem;
    item->setData(kObjectRole, id);
    item->setIcon(QIcon(QPixmap::fromImage(ready.Strip)));
    item->setText(PageLabel(*ready.Object->Page));
    // Must be in place before the item is inserted, as a signal of the insertion may look the page
    // up through ObjectAt.
    objects_.push_back(std::move(ready.Object));
    MView->insertItem(row, item);
    UpdatePageControls();
    // A scanned page is selected and brought into sight; an extracted one leaves the user's
    // selection alone.
    if (!extracted) {
        MView->clearSelection();
        item->setSelected(true);
        MView->scrollToItem(item);
    }
}

// Centres the page on a transparent square of the strip's icon size, so all items line up. A 1000
// x 2000 page becomes 60 x 120 and starts at x = 30. It works on QImage only, which is allowed
// outside the window's thread; a null page gives an empty square.
QImage TScan_Board::StripPicture(const QImage& page) {
    const QSize room(120, 120);
    QImage icon(room, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    if (!page.isNull()) {
        const QImage thumb = page.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter painter(&icon);
        painter.drawImage(
            QPoint((room.width() - thumb.width()) / 2, (room.height() - thumb.height()) / 2),
            thumb);
    }
    return icon;
}

// QPixmap needs the window's thread, which is why this step is kept apart from StripPicture.
QIcon TScan_Board::StripIcon(const QImage& page) {
    return QIcon(QPixmap::fromImage(StripPicture(page)));
}

void TScan_Board::SetThumbnail(QListWidgetItem* item, TScanObject& page) {
    item->setIcon(StripIcon(IEBitmapToQImage(*page.Page)));
    item->setText(PageLabel(*page.Page));
}

int32_t TScan_Board::PageCount() const {
    return MView->count();
}

// Null for a row outside the strip, for an index outside objects_ and for a slot emptied by a
// deletion, so callers test the result and not the row.
TScanObject* TScan_Board::ObjectAt(int32_t row) const {
    if (row < 0 || row >= MView->count())
        return nullptr;
    const int id = MView->item(row)->data(kObjectRole).toInt();
    if (id < 0 || size_t(id) >= objects_.size())
        return nullptr;
    return objects_[size_t(id)].get();
}

// Compares addresses without following them, so it can be asked about a page that has been
// deleted; that one, like a null pointer, gives -1.
int32_t TScan_Board::RowOf(const TScanObject* page) const {
    for (int32_t row = 0; page && row < MView->count(); ++row)
        if (ObjectAt(row) == page)
            return row;
    return -1;
}

// In strip order, which is the order of saving, printing and sending, and not the order the pages
// were scanned in.
std::vector<TScanObject*> TScan_Board::Pages() const {
    std::vector<TScanObject*> pages;
    for (int32_t row = 0; row < MView->count(); ++row)
        if (TScanObject* p = ObjectAt(row))
            pages.push_back(p);
    return pages;
}

// Small pages and a page just scanned are shown at once; a large one is only requested here and
// appears when ViewLoaded runs. force reloads a page whose row is already shown.
void TScan_Board::ShowPage(int32_t index, bool applyZoom, bool force) {
    // Comes first: edits of the page shown so far are in the view and would be lost when it is
    // filled again.
    StorePendingEdit();
    TImagoProc* proc = Imago->GetProc();
    TScanObject* page = ObjectAt(index);
    if (!page) {
        CancelViewLoad();
        shownIndex_ = -1;
        Imago->ClearImage();
        Imago->SetZoom(100);
        proc->ClearAllUndo();
        proc->ClearAllRedo();
        Imago->SetMouseInteract(0);
        UpdateUndoButtons();
        UpdateSelectionButtons();
        UpdateZoomText();
        return;
    }
    // The same row needs no reload, unless the caller knows that the page behind it has changed.
    if (!force && index == shownIndex_)
        return;
    shownIndex_ = index;
    // The row finds the page quickly, the index finds it again after the strip was reordered.
    shownId_ = MView->item(index)->data(kObjectRole).toInt();
    shownDpi_ = page->Dpi;
    // A page just scanned comes with its copy for the view, made on the scan's worker.
    const bool readyCopy = readyView_ && readyViewOf_ == page && !page->Unedited;
    // A large page is copied on a worker. The ready copy of another page is of no more use and is
    // freed at once.
    if (!readyCopy && !SmallPage(*page)) {
        readyView_.reset();
        RequestViewLoad(page, applyZoom);
        return;
    }
    // A load still under way for another page must not replace this one when it comes back.
    CancelViewLoad();
    // The undo lists in the view belong to the page shown before.
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    // Undoing every edit of a page changed before returns to the page as scanned.
    if (page->Unedited) {
        // The unedited picture goes into the view just long enough to be saved as an undo step;
        // the current one then takes its place.
        LoadIntoView(*page->Unedited);
        proc->SaveUndoCaptioned(QStringLiteral("OldEditings"));
    }
    if (readyCopy)
        MoveIntoView(*readyView_);
    else
        LoadIntoView(*page->Page);
    readyView_.reset();
    ShownPageReady(applyZoom);
}

// The last steps of showing a page, shared by the direct way and by ViewLoaded. The picture must
// be in the view, as fitting depends on its size.
void TScan_Board::ShownPageReady(bool applyZoom) {
    UpdateUndoButtons();
    // Left out when the page is the same and the user's zoom should stay.
    if (applyZoom) {
        if (zoomMode_ == 1)
            Imago->SetZoom(100);
        else if (zoomMode_ == 2)
            BntFitWidthClick();
        else
            Imago->Fit();
    }
    Imago->ClearSelection();
    UpdateSelectionButtons();
    Imago->SetMouseInteract(miSelect);
    UpdateZoomText();
}

// Makes this page the one wanted and starts its load, or leaves that to the load or page run still
// under way. viewLoad_ holds the newest request only; an older one no longer matches it and is
// dropped when it comes back.
void TScan_Board::RequestViewLoad(TScanObject* page, bool applyZoom) {
    auto load = std::make_shared<TViewLoad>();
    load->Page = page;
    load->ApplyZoom = applyZoom;
    load->UndoStorage = Imago->GetProc()->UndoStorage;
    viewLoad_ = load;
    // Several requests in a row share one hold and one cursor; CancelViewLoad gives both back.
    if (!loadHold_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The strip's clicks and keys that move to another page come through (the newest page
        // wins), and Esc and closing; nothing that could change or free a page does.
        loadHold_ = HoldInputOf([this](QObject* watched, QEvent* event) {
            if (event->type() == QEvent::Close)
                return true;
            // Esc closes the board, but through the event queue: closing resets loadHold_, and
            // that is the very filter running at this moment.
            if (event->type() == QEvent::KeyPress &&
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                QMetaObject::invokeMethod(
                    this, [this] { close(); }, Qt::QueuedConnection);
                return false;
            }
            QWidget* focus = QApplication::focusWidget();
            switch (event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
            case QEvent::KeyRelease: {
                const auto* key = static_cast<QKeyEvent*>(event);
                // Shift stays allowed, since it extends the selection in the strip. Ctrl and Alt
                // combinations are held back, as they could start commands.
                const bool plain =
                    (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
                switch (key->key()) {
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Home:
                case Qt::Key_End:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                    // These keys pass only while the strip has the focus; in another control they
                    // could change a value.
                    return plain && focus == MView;
                default:
                    return false;
                }
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                // Only the left button in the strip passes. The right one could open a menu whose
                // commands change pages.
                return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                       watched == MView->viewport();
            default:
                return false;
            }
        });
    }
    // One load runs at a time, and none beside a page run, which may be changing the very picture
    // to be copied. ViewLoaded starts the waiting one.
    if ((loadJob_ && loadJob_->Running()) || PagesBusy()) {
        // Started once the running load is back (its result dropped) or the page run is over.
        if (loadJob_)
            loadJob_->Cancel();
        return;
    }
    StartViewLoad();
}

// Called for a new request and again whenever an obstacle may be gone, so it checks everything
// anew and does nothing if the load cannot start yet.
void TScan_Board::StartViewLoad() {
    const std::shared_ptr<TViewLoad> load = viewLoad_;
    if (!load || (loadJob_ && loadJob_->Running()) || (pageJob_ && pageJob_->Running()))
        return;
    // The page was deleted while its load waited. This has to be found out before the pointer is
    // followed below.
    if (RowOf(load->Page) < 0) {
        CancelViewLoad();
        return;
    }
    if (!loadJob_)
        loadJob_ = std::make_unique<TBackgroundJob>();
    // The worker reads the page's own pictures and not copies; the hold keeps them from being
    // changed or freed until it is back.
    TIEBitmap* page = load->Page->Page.get();
    TIEBitmap* unedited = load->Page->Unedited.get();
    const bool started = loadJob_->Start(
        [load, page, unedited](TBackgroundJob& job) {
            const auto stopped = [&job] { return job.Cancelled(); };
            if (LoadTestHook)
                LoadTestHook(stopped);
            // Tested before each of the two copies, as each can take long with a large page and
            // its file.
            if (stopped())
                return;
            if (unedited) {
                auto undo = std::make_unique<TIEBitmap>();
                // The copy is given the undo storage of the view before its pixels are assigned,
                // so the worker does the slow writing and not the window's thread.
                undo->SetMemoryThreshold(0);
                undo->SetLocation(load->UndoStorage);
                undo->Assign(unedited);
                load->Undo = std::move(undo);
            }
            if (stopped())
                return;
            auto view = std::make_unique<TIEBitmap>();
            view->Assign(page);
            load->View = std::move(view);
        },
        [this, load](bool cancelled) { ViewLoaded(load, cancelled); });
    // Without a running job nobody would come back to release the hold and the cursor.
    if (!started)
        CancelViewLoad();
}

void TScan_Board::ViewLoaded(const std::shared_ptr<TViewLoad>& load, bool cancelled) {
    // viewLoad_ is null when the load was cancelled. Page tasks held up by the load can start
    // then.
    if (load != viewLoad_) {
        // A newer page was asked for meanwhile: this one is dropped, that one loads now.
        if (viewLoad_)
            StartViewLoad();
        else if (!pageTasks_.empty())
            StartPageTask();
        return;
    }
    // Releases the hold and the cursor and clears viewLoad_. The load itself stays alive through
    // the reference of the calling function.
    CancelViewLoad();
    // Put into the view only if the page is still in the strip and still the shown one; the -1
    // test keeps a missing page from matching an empty view.
    if (!cancelled && load->View && RowOf(load->Page) == shownIndex_ && shownIndex_ >= 0) {
        TImagoProc* proc = Imago->GetProc();
        proc->ClearAllUndo();
        proc->ClearAllRedo();
        // Undoing every edit of a page changed before returns to the page as scanned.
        proc->SaveUndoTaken(std::move(load->Undo), QStringLiteral("OldEditings"));
        MoveIntoView(*load->View);
        ShownPageReady(load->ApplyZoom);
    }
    // Tasks on the pages waited for the load to finish reading; they start after the view has been
    // filled.
    if (!pageTasks_.empty())
        StartPageTask();
}

void TScan_Board::CancelViewLoad() {
    // A load still running is dropped when it is back.
    viewLoad_.reset();
    if (loadJob_)
        loadJob_->Cancel();
    // May be called at any time: without a hold there is no cursor to take off either.
    if (loadHold_) {
        loadHold_.reset();
        QApplication::restoreOverrideCursor();
    }
}

// To be called after each change in the number of pages. The tools vanish without pages, and the
// title shows, for 3 pages, "  -  3 image(s)" after the plain caption.
void TScan_Board::UpdatePageControls() {
    const int32_t count = PageCount();
    Panel6->setVisible(count > 0);
    for (QPushButton* b : {BntSave, BntPrint, BntEmail})
        b->setEnabled(count > 0);
    setWindowTitle(count == 0 ? baseCaption_
                              : baseCaption_ + QStringLiteral("  -  %1 image(s)").arg(count));
}

// With ask set it only puts the question and calls itself again after a Yes. The selection is read
// anew then, so pages selected at that moment are the ones deleted.
void TScan_Board::BntDeleteClick(bool ask) {
    StorePendingEdit();
    const QList<QListWidgetItem*> selected = MView->selectedItems();
    if (selected.isEmpty())
        return;
    if (ask) {
        Ask(QMessageBox::Question,
            QStringLiteral("Are you sure you want to delete selected image(s)?"),
            QMessageBox::Yes | QMessageBox::No, [this](QMessageBox::StandardButton answer) {
                if (answer == QMessageBox::Yes)
                    BntDeleteClick(false);
            });
        return;
    }
    std::vector<int> rows;
    for (QListWidgetItem* item : selected)
        rows.push_back(MView->row(item));
    // Highest row first, so removing one does not shift those still to come: rows 1, 3 and 4 go as
    // 4, 3, 1.
    std::sort(rows.rbegin(), rows.rend());
    std::vector<std::unique_ptr<TScanObject>> gone;
    for (int row : rows) {
        const int id = MView->item(row)->data(kObjectRole).toInt();
        if (id >= 0 && size_t(id) < objects_.size())
            gone.push_back(std::move(objects_[size_t(id)])); // the slot stays, empty, so that
                                                             // other ids keep their meaning
        delete MView->takeItem(row);
        // Losing the shown page empties the view and its undo lists. Losing one before it moves it
        // up by one: shown row 5 becomes 4 after row 2 is deleted.
        if (row == shownIndex_) {
            shownIndex_ = -1;
            Imago->ClearImage();
            Imago->GetProc()->ClearAllUndo();
            Imago->GetProc()->ClearAllRedo();
        } else if (row < shownIndex_) {
            --shownIndex_;
        }
    }
    // Freeing large pages means deleting their temporary files, which is left to a worker.
    ReleaseLater(std::move(gone));
    UpdatePageControls();
    // Forced, because the current row may have the same number as before and yet hold another
    // page.
    ShowPage(MView->currentRow(), true, true);
}

void TScan_Board::MenuDeleteAllClick() {
    if (PageCount() == 0)
        return;
    Ask(QMessageBox::Question, QStringLiteral("Are you sure you want to delete all image(s)?"),
        QMessageBox::Yes | QMessageBox::No, [this](QMessageBox::StandardButton answer) {
            // The strip is looked at again, since it may have changed while the question was up.
            if (answer != QMessageBox::Yes || PageCount() == 0)
                return;
            MView->selectAll();
            BntDeleteClick(false);
        });
}

// Opens the options for saving or for sending and calls then only after OK. The window comes as a
// shared pointer: the work may keep it for as long as it needs it.
void TScan_Board::ShowOutputOptions(
    bool forSave, const QString& folder,
    std::function<void(std::shared_ptr<TScanOutputOptions> window)> then) {
    // The lambda passes the window's own questions on to Ask, with the window as their owner so
    // that they appear above it.
    auto* window = new TScanOutputOptions(
        opener_.Settings, forSave, PageCount(), folder, typedName_,
        [this](QWidget* owner, QMessageBox::Icon icon, const QString& text,
               QMessageBox::StandardButtons buttons,
               std::function<void(QMessageBox::StandardButton)> then) {
            Ask(icon, text, buttons, std::move(then), owner);
        },
        this);
    // Modal to the board only, and without a loop of its own: the board's input waits behind
    // it while the window's thread goes on; the work follows its OK.
    window->setWindowModality(Qt::WindowModal);
    // Shared, because the handlers below can run after this method has returned.
    struct TState {
        bool Ended = false;
        // A run of the caller's still holds the window: it goes once the run is over.
        bool Held = false;
        bool Unwanted = false;
    };
    const auto state = std::make_shared<TState>();
    state->Held = bool(opener_.RunOutputOptions);
    const QPointer<TScanOutputOptions> guard(window);
    // The work that follows may keep the window (its counter is stored once the mail is sent);
    // it goes once nobody does, or with the board.
    const auto release = [guard, state](TScanOutputOptions*) {
        // Runs when the last reference to the window is dropped. It may be gone with the board by
        // then, which the guard shows; and while the caller's run still uses it, it is only
        // marked.
        if (guard && state->Held)
            state->Unwanted = true;
        else if (guard)
            guard->deleteLater();
    };
    connect(window, &QDialog::finished, this,
            [this, window, release, then = std::move(then), state](int result) {
                state->Ended = true;
                // Made before the result is looked at, so that a cancelled window is let go as
                // well when the handler returns.
                std::shared_ptr<TScanOutputOptions> kept(window, release);
                if (result != QDialog::Accepted)
                    return;
                // With a counter the name is built anew each time; only a plainly typed one is
                // offered again.
                if (!window->Choice().Naming.AddCounter)
                    typedName_ = window->TypedName();
                then(std::move(kept));
            });
    if (!opener_.RunOutputOptions) {
        window->open();
        return;
    }
    opener_.RunOutputOptions(*window);
    // A run that left the window open has cancelled it.
    if (!state->Ended && guard)
        window->reject();
    // The run is over, so a window whose last user has already gone is deleted now.
    state->Held = false;
    if (state->Unwanted && guard)
        guard->deleteLater();
}

namespace {

// Writes the marked pages one after another on a worker and tells which succeeded. A page that
// fails is skipped and the others go on; the caller compares the numbers. An empty stop means that
// writing is not to be interrupted.
TPagesWritten WritePageBitmaps(TScanOutputChoice& choice, const std::vector<TPageToWrite>& pages,
                               const std::vector<bool>& marks,
                               const std::function<void(int32_t)>& progress,
                               const std::function<bool()>& stop) {
    // Turns the position in the options' list into the writer's code. Position 2 is the JPEG one,
    // which needs settings of its own below.
    static const int32_t kTiffCompression[] = {0, 5, 7, 3, 4, 9};
    TPagesWritten result;
    QStringList& files = result.Files;
    int32_t& written = result.Written;
    const int32_t count = int32_t(pages.size());
    TIEBitmap work;
    // The writer is tied to this one bitmap, and each page is copied into it. Removing the alpha
    // channel or reducing to 1 bit thus leaves the pages of the board unchanged.
    std::unique_ptr<TImagoIO> io = TImagoIO::CreateForBitmap(&work);
    QString multiName;
    // A document of several pages has one name, taken once before the loop.
    if (choice.MultiPage)
        multiName = NextOutputName(choice.Naming, 0, 1);
    bool multiStarted = false;
    // A writing abandoned stops inside a large page too.
    io->OnProgress = [&io, &stop](void*, int32_t) {
        // The abort flag makes the writer give up, so the page counts as failed and the loop ends
        // at its next test.
        if (stop && stop())
            io->SetAbortFlag(true);
    };
    // From quality 90 on the colour channels keep full resolution; below that they are subsampled
    // for smaller files.
    auto jpegSettings = [](TIOParamsVals& p, int32_t quality) {
        p.JPEG_Quality = quality;
        p.JPEG_DCTMethod = 0;
        p.JPEG_CromaSubsampling = quality < 90 ? 2 : 0;
        p.JPEG_OptimalHuffman = true;
        p.JPEG_Smooth = 0;
        p.JPEG_Progressive = false;
        p.JPEG_ColorSpace = 2;
    };
    for (int32_t i = 0; i < count && !(stop && stop()); ++i) {
        const TPageToWrite& page = pages[size_t(i)];
        // The name is taken before the mark is looked at, so an unmarked page passes through the
        // naming as well.
        const QString name = choice.MultiPage ? multiName : NextOutputName(choice.Naming, i, count);
        // A page without an entry in marks counts as unmarked.
        if (size_t(i) >= marks.size() || !marks[size_t(i)])
            continue;
        work.Assign(page.Bitmap);
        work.RemoveAlphaChannel();
        TIOParamsVals& p = io->IOParams();
        p.SetDpi(int32_t(std::lround(page.Dpi)));
        const bool oneBit = work.PixelFormat() == ie1g;
        // The flag stays set after a failed page and would make every later one look failed.
        io->SetAbortFlag(false);
        bool ok = false;
        try {
            switch (choice.Format) {
            case sfJpeg:
                jpegSettings(p, choice.JpegQuality);
                io->SaveToFileJpeg(name);
                break;
            case sfPdf: {
                // A resolution outside 10 to 5000 would give an absurd paper size and is replaced
                // by 96.
                const double d = page.Dpi >= 10 && page.Dpi <= 5000 ? page.Dpi : 96;
                // The paper is measured in points of 1/72 inch: 2480 x 3508 pixels at 300 dpi give
                // 595 x 842.
                p.PDF_PaperWidth = int32_t(std::lround(work.Width() / d * 72));
                p.PDF_PaperHeight = int32_t(std::lround(work.Height() / d * 72));
                // A black and white page is stored with 1 bit whatever quality was chosen; choice
                // 8 reduces colour pages to that too.
                if (oneBit || choice.PdfQuality == 8) {
                    work.ConvertToPixelFormat(ie1g);
                    p.PDF_Compression = 2;
                } else if (choice.PdfQuality == 0) {
                    p.PDF_Compression = 0;
                } else {
                    // The choices 0 and 8 are already dealt with above. Choice 1 gives a quality
                    // of 95 and 7 gives 50; anything higher is taken as 7.
                    static const int32_t kPdfQuality[] = {100, 95, 90, 85, 80, 75, 70, 50};
                    p.PDF_Compression = 4;
                    p.BitsPerSample = 8;
                    p.SamplesPerPixel = 3;
                    jpegSettings(p, kPdfQuality[std::clamp(choice.PdfQuality, 0, 7)]);
                }
                if (choice.MultiPage) {
                    // The document is created with the first page that gets here, so an empty one
                    // is not left behind when no page is marked. It is completed by the close
                    // after the loop.
                    if (!multiStarted) {
                        io->CreatePDFFile(name);
                        multiStarted = true;
                    }
                    io->SaveToPDF();
                } else {
                    io->SaveToFilePDF(name);
                }
                break;
            }
            case sfTiff: {
                // Brought into range, since it is used as an index.
                const int32_t compression = std::clamp(choice.TiffCompression, 0, 5);
                p.TIFF_Compression = uint8_t(kTiffCompression[compression]);
                p.BitsPerSample = oneBit ? 1 : 8;
                p.SamplesPerPixel = oneBit ? 1 : 3;
                if (compression == 2) {
                    if (oneBit) {
                        p.TIFF_Compression = 4; // JPEG holds no black and white: Group 4
                    } else {
                        jpegSettings(p, choice.TiffJpegQuality);
                        p.TIFF_JPEGQuality = choice.TiffJpegQuality;
                    }
                }
                if (choice.MultiPage && multiStarted) {
                    // The place is the number of pages written so far and not i, so an unmarked or
                    // failed page leaves no gap.
                    p.TIFF_ImageIndex = written;
                    io->InsertToFileTiff(name);
                } else {
                    io->SaveToFileTiff(name);
                    // If writing the first page failed there is no document to insert into, and
                    // the next page creates it.
                    multiStarted = !io->AbortFlag();
                }
                break;
            }
            // PNG also serves any format not named above.
            default:
                p.BitsPerSample = oneBit ? 1 : 8;
                p.SamplesPerPixel = oneBit ? 1 : 3;
                p.PNG_Compression = 9;
                p.PNG_Filter = 0;
                io->SaveToFilePng(name);
                break;
            }
            // The writer reports some failures through its flag and others by throwing; both
            // count.
            ok = !io->AbortFlag();
        } catch (...) {
            ok = false;
        }
        if (!ok)
            continue; // a page the writer refused is not counted
        ++written;
        // Positions in pages, by which MarkSaved finds the page objects.
        result.Saved.push_back(size_t(i));
        // A TIFF of several pages is listed once, with its first page. The PDF is listed after its
        // close, as it is not complete before.
        if (!choice.MultiPage || (choice.Format == sfTiff && written == 1))
            files << name;
        // With four pages, the second one done gives (100 + 100) / 4 = 50.
        if (progress)
            progress(int32_t(std::lround((i * 100.0 + 100) / count)));
    }
    if (choice.MultiPage && choice.Format == sfPdf && multiStarted) {
        // A last page that failed has left the flag set, which would be taken for a failure of the
        // close.
        io->SetAbortFlag(false);
        try {
            io->ClosePDFFile();
        } catch (...) {
            // A close that throws has not completed the document: it is told as failed below.
            io->SetAbortFlag(true);
        }
        if (io->AbortFlag()) {
            // The document was never completed: none of its pages is saved.
            result.DocumentFailed = true;
            result.Saved.clear();
            written = 0;
        } else {
            files << multiName;
        }
    }
    return result;
}

} // namespace

// pages must be the list the writing was started with, because Saved holds positions in it. The
// marks decide whether ConfirmClose asks about unsaved pages.
void TScan_Board::MarkSaved(const std::vector<TScanObject*>& pages, const TPagesWritten& result) {
    if (result.DocumentFailed)
        for (TScanObject* page : pages)
            page->Saved = false;
    for (size_t i : result.Saved)
        if (i < pages.size())
            pages[i]->Saved = true;
}

// Up to ten names are listed in full. From eleven on, the first nine are followed by dots and the
// last one: 12 files show names 1 to 9 and 12.
QString TScan_Board::FileListText(const QStringList& files, const QString& padding) const {
    QString text;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i == 9 && files.size() - i > 1) {
            text += QStringLiteral("...\r") + QFileInfo(files.last()).fileName() + padding;
            break;
        }
        text += QFileInfo(files[i]).fileName() + QLatin1Char('\r') + padding;
    }
    return text;
}

// Only prepares the folder and opens the options; SavePages does the work after OK.
void TScan_Board::BntSaveClick() {
    if (PageCount() == 0 || saving_ || emailWriting_)
        return;
    StorePendingEdit();
    QString folder = opener_.Settings ? opener_.Settings->ScanFolder2() : QString();
    // Without a remembered folder the documents folder is offered, or the desktop when that one
    // does not exist. The slash at the end is added because the path is handed on as a folder
    // prefix, as for the e-mail.
    if (folder.isEmpty()) {
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        folder = QFileInfo(documents).isDir()
                     ? documents
                     : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    ShowOutputOptions(true, folder, [this](std::shared_ptr<TScanOutputOptions> options) {
        SavePages(std::move(options));
    });
}

// Puts up the cursor, the hold and the progress bar for a job that reads the pages. Every call
// needs an EndWriting, also when the job does not start.
void TScan_Board::BeginWriting(bool letCloseThrough) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Esc and closing reach the board (and abandon an e-mail); whatever else could change a
    // page waits until the pages are back.
    writeHold_ = HoldInput([this, letCloseThrough](QEvent* event) {
        // For saving and printing even the close is held back, since it would free pages still
        // being read or interrupt a save.
        if (!letCloseThrough)
            return false;
        if (event->type() == QEvent::Close)
            return true;
        // Whichever control has the focus, Esc closes the board, as it does at other times.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
        return false;
    });
    PBar->setRange(0, 100);
    PBar->setValue(0);
    PBar->setVisible(true);
}

// Does nothing without a hold, so the cursor is taken off no more often than it was put on.
void TScan_Board::EndWriting() {
    if (!writeHold_)
        return;
    writeHold_.reset();
    QApplication::restoreOverrideCursor();
    PBar->setVisible(false);
}

void TScan_Board::SavePages(std::shared_ptr<TScanOutputOptions> options) {
    // Checked again, because the options window was open in between and the pages or the state may
    // have changed.
    if (PageCount() == 0 || saving_ || emailWriting_)
        return;
    // Shared by the worker and the function that receives the result; the worker fills Result
    // before the other reads it.
    struct TSaveWork {
        TScanOutputChoice Choice;
        std::vector<bool> Marks;
        std::vector<TPageToWrite> Pages;
        TPagesWritten Result;
    };
    auto work = std::make_shared<TSaveWork>();
    // Choice and marks are copied out here, as the worker must not touch a window.
    work->Choice = options->Choice();
    work->Marks = options->PageMarks();
    // Kept in the result function too, so the positions reported by the worker fit this list.
    const std::vector<TScanObject*> pages = Pages();
    for (TScanObject* page : pages)
        work->Pages.push_back({page->Page.get(), page->Dpi});
    if (!saveJob_)
        saveJob_ = std::make_unique<TBackgroundJob>();
    saving_ = true;
    BeginWriting(false);
    saveJob_->OnProgress = [this](int32_t value) { PBar->setValue(value); };
    const bool started = saveJob_->Start(
        [work](TBackgroundJob& job) {
            if (WriterTestHook)
                WriterTestHook([&job] { return job.Cancelled(); });
            // Never stopped part way: a board going away waits for the save it was asked for.
            work->Result =
                WritePageBitmaps(work->Choice, work->Pages, work->Marks,
                                 [&job](int32_t value) { job.ReportProgress(value); }, {});
        },
        [this, work, pages, options](bool) {
            saveJob_->OnProgress = nullptr;
            EndWriting();
            saving_ = false;
            MarkSaved(pages, work->Result);
            SavedPages(work->Result, *options, work->Choice);
        });
    // The result function will not run, so hold, cursor and flag are given back here.
    if (!started) {
        EndWriting();
        saving_ = false;
    }
}

void TScan_Board::SavedPages(const TPagesWritten& result, TScanOutputOptions& options,
                             const TScanOutputChoice& choice) {
    const QStringList& files = result.Files;
    const int32_t written = result.Written;
    // The counter has moved on with the names used, so it is remembered for the next save if the
    // user wants that.
    if (choice.Naming.AddCounter && choice.RememberCounter)
        options.StoreCounter(choice.Naming.Counter);
    const int32_t count = PageCount();
    const QString list = FileListText(files, QString(20, QLatin1Char(' ')));
    const QString saved =
        QStringLiteral("%1 image(s) have been saved successfully to:  \r").arg(written) + list;
    // Nothing was written, so there is no file list to show.
    if (written == 0) {
        Ask(QMessageBox::Critical, QStringLiteral("%1 image(s) failed to be saved!").arg(count),
            QMessageBox::Ok);
        return;
    }
    const QString text =
        written == count
            ? saved
            : QStringLiteral("%1 image(s) failed to be saved!  \r\r").arg(count - written) + saved;
    if (opener_.Ask) {
        opener_.Ask(this, QMessageBox::Information, text, QMessageBox::Ok);
        return;
    }
    // Without a loop of its own: the board's thread goes on while the message is up.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quarnlite"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    auto* open = new QCheckBox(QStringLiteral("Open in File Manager"), box);
    open->setChecked(!opener_.Settings || opener_.Settings->ScanOpenFolder());
    box->setCheckBox(open);
    const QString first = files.isEmpty() ? QString() : files.first();
    // The tick is remembered however the message is closed. The folder is opened only if the first
    // file is still there.
    connect(box, &QMessageBox::finished, this, [this, open, first] {
        if (opener_.Settings)
            opener_.Settings->SetScanOpenFolder(open->isChecked());
        if (open->isChecked() && !first.isEmpty() && QFileInfo::exists(first))
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(first).absolutePath()));
    });
    box->open();
}

// Prepares a folder for the attachments and opens the options; EmailPages, SendEmailPages and
// HandEmailOver follow, each after the one before has succeeded.
void TScan_Board::BntEmailClick() {
    if (PageCount() == 0 || emailing_ || saving_)
        return;
    StorePendingEdit();
    // Without a settings folder the attachments go below the temporary folder.
    const QString folder =
        QDir(opener_.SettingsFolder.isEmpty() ? QDir::tempPath() : opener_.SettingsFolder)
            .filePath(QStringLiteral("Email"));
    // The attachments of the last message are removed now, not right after the hand-over:
    // the mail program reads them later.
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        Ask(QMessageBox::Information, QStringLiteral("Email Folder cannot be created."),
            QMessageBox::Ok);
        return;
    }
    // Only the owner may list or read the folder, as scanned papers can be private and the
    // temporary folder is shared with other users.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Hidden files are included, so that nothing of the message before is left.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(f.absoluteFilePath());
    ShowOutputOptions(
        false, folder + QLatin1Char('/'),
        [this](std::shared_ptr<TScanOutputOptions> options) { EmailPages(std::move(options)); });
}

void TScan_Board::EmailPages(std::shared_ptr<TScanOutputOptions> options) {
    if (PageCount() == 0 || emailing_ || saving_)
        return;
    // A copy: the name in it is changed below without touching the window's own choice.
    TScanOutputChoice choice = options->Choice();
    // The typed name without whatever extension it has.
    QString base = options->TypedName();
    while (!base.isEmpty() && base[0].isSpace())
        base.remove(0, 1);
    // Only the last extension goes, and a dot at the very start is no extension: "scan.v2.pdf"
    // becomes "scan.v2" and ".scan" stays.
    if (const qsizetype dot = base.lastIndexOf(QLatin1Char('.')); dot > 0)
        base.truncate(dot);
    if (!choice.Naming.AddCounter)
        SplitBracketNumber(base, choice.Naming.Bracket);
    // A blank name leaves the base name of the choice in place.
    if (!base.trimmed().isEmpty())
        choice.Naming.Base = base;
    // The counter before any name is used; HandEmailOver puts it back when the sending fails.
    const int32_t counterStart = choice.Naming.Counter;
    // The pages are written on a worker (which takes its own copy of each) and the mail
    // program is waited for there too, while the board shows the progress and keeps answering;
    // Esc or closing the board abandons the writing.
    struct TEmailWork {
        TScanOutputChoice Choice;
        std::vector<TPageToWrite> Pages;
        TPagesWritten Result;
    };
    auto work = std::make_shared<TEmailWork>();
    work->Choice = choice;
    const std::vector<TScanObject*> pages = Pages();
    for (TScanObject* page : pages)
        work->Pages.push_back({page->Page.get(), page->Dpi});
    if (!emailJob_)
        emailJob_ = std::make_unique<TBackgroundJob>();
    // Keeps the options window until the mail has gone, since storing the counter needs it.
    std::shared_ptr<TScanOutputOptions> keep = std::move(options);
    // emailing_ covers the writing and the hand-over and keeps a second e-mail from starting.
    // emailWriting_ covers the writing alone, the part that closing the board can abandon.
    emailing_ = true;
    emailWriting_ = true;
    BeginWriting(true);
    emailJob_->OnProgress = [this](int32_t value) { PBar->setValue(value); };
    const bool started = emailJob_->Start(
        [work](TBackgroundJob& job) {
            const auto stopped = [&job] { return job.Cancelled(); };
            if (WriterTestHook)
                WriterTestHook(stopped);
            work->Result = WritePageBitmaps(
                work->Choice, work->Pages, std::vector<bool>(work->Pages.size(), true),
                [&job](int32_t value) { job.ReportProgress(value); }, stopped);
        },
        [this, work, pages, keep, counterStart](bool cancelled) {
            emailJob_->OnProgress = nullptr;
            EndWriting();
            emailWriting_ = false;
            emailing_ = false;
            // Abandoned because the board is closing, so nothing is marked, asked or sent.
            if (cancelled)
                return;
            MarkSaved(pages, work->Result);
            SendEmailPages(work->Result, int32_t(pages.size()), keep, work->Choice, counterStart);
        });
    if (!started) {
        EndWriting();
        emailWriting_ = false;
        emailing_ = false;
    }
}

// Asks before anything is sent, with the number and size of the files as they are on the disk.
void TScan_Board::SendEmailPages(const TPagesWritten& written, int32_t pageCount,
                                 std::shared_ptr<TScanOutputOptions> options,
                                 TScanOutputChoice choice, int32_t counterStart) {
    const QStringList& files = written.Files;
    // A mail with pages missing is not offered; one failed page ends the sending.
    if (written.Written < pageCount) {
        Ask(QMessageBox::Information, QStringLiteral("Failed to create email attachment!"),
            QMessageBox::Ok);
        return;
    }
    int64_t bytes = 0;
    for (const QString& f : files)
        bytes += QFileInfo(f).size();
    // The size is rounded up to whole KB, so a single byte shows as 1 and 2049 bytes as 3.
    const QString question =
        QStringLiteral("%1 file(s) (%2 KB) in the attachment. \r\n\r\nAre you sure you want to "
                       "send the file(s) using the default email program?")
            .arg(files.size())
            .arg(QLocale().toString((bytes + 1023) / 1024)) +
        QLatin1Char('\r') + FileListText(files, QString());
    Ask(QMessageBox::Question, question, QMessageBox::Ok | QMessageBox::Cancel,
        [this, files, options = std::move(options), choice,
         counterStart](QMessageBox::StandardButton answer) {
            // The answer can come much later; another e-mail may have been started by then.
            if (answer == QMessageBox::Ok && !emailing_)
                HandEmailOver(files, options, choice, counterStart);
        });
}

// Waits for the mail program on a worker. emailJob_ exists already, as the writing has just used
// it.
void TScan_Board::HandEmailOver(const QStringList& files,
                                std::shared_ptr<TScanOutputOptions> options,
                                TScanOutputChoice choice, int32_t counterStart) {
    struct TSent {
        bool Ok = false;
        QString Error;
    };
    auto sent = std::make_shared<TSent>();
    emailing_ = true;
    // The whole board is disabled here, unlike during the writing, where the hold lets a close
    // through.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Tells the destructor that a cursor is still on, as this step has no hold to show it.
    handOverCursor_ = true;
    const bool started = emailJob_->Start(
        [sent, files, send = opener_.SendFiles](TBackgroundJob& job) {
            const auto stopped = [&job] { return job.Cancelled(); };
            // The caller may supply its own way of sending; otherwise the desktop's xdg-email is
            // started.
            if (send) {
                sent->Ok = send(files, &sent->Error, stopped);
            } else {
                TMailMessage message;
                message.Attachments = files;
                const TMailResult r = SendMail(message, QStringLiteral("xdg-email"), stopped);
                sent->Ok = r.Ok;
                sent->Error = r.Message;
            }
        },
        [this, sent, options, choice, counterStart](bool cancelled) {
            QApplication::restoreOverrideCursor();
            handOverCursor_ = false;
            setEnabled(true);
            emailing_ = false;
            if (cancelled)
                return;
            // The counter moves on only when the mail was handed over. After a failure the old
            // start is stored again, so the same numbers are used for the next try.
            if (sent->Ok && choice.Naming.AddCounter && choice.RememberCounter)
                options->StoreCounter(choice.Naming.Counter);
            else if (!sent->Ok && opener_.Settings)
                opener_.Settings->SetScanStart(counterStart);
            if (!sent->Ok)
                Ask(QMessageBox::Critical, QStringLiteral("Error in sending images.") + sent->Error,
                    QMessageBox::Ok);
        });
    if (!started) {
        QApplication::restoreOverrideCursor();
        handOverCursor_ = false;
        setEnabled(true);
        emailing_ = false;
    }
}

// Converts the pages on a worker first; ShowPrintPages opens the print window when all of them are
// ready.
void TScan_Board::BntPrintClick() {
    const std::vector<TScanObject*> pages = Pages();
    if (pages.empty() || printing_)
        return;
    StorePendingEdit();
    // The pages are converted on a worker, behind the progress under the view, while the board
    // holds back whatever could change or free them.
    struct TPrintWork {
        std::vector<TPageToWrite> Pages;
        std::vector<QImage> Pictures;
    };
    auto work = std::make_shared<TPrintWork>();
    for (TScanObject* page : pages)
        work->Pages.push_back({page->Page.get(), page->Dpi});
    if (!printJob_)
        printJob_ = std::make_unique<TBackgroundJob>();
    printing_ = true;
    BeginWriting(false);
    printJob_->OnProgress = [this](int32_t value) { PBar->setValue(value); };
    const bool started = printJob_->Start(
        [work](TBackgroundJob& job) {
            const size_t count = work->Pages.size();
            // The report counts finished pages: after the first of four it says 25.
            for (size_t i = 0; i < count && !job.Cancelled(); ++i) {
                work->Pictures.push_back(IEBitmapToQImage(*work->Pages[i].Bitmap));
                job.ReportProgress(int32_t((i + 1) * 100 / count));
            }
        },
        [this, work](bool cancelled) {
            printJob_->OnProgress = nullptr;
            EndWriting();
            printing_ = false;
            // A conversion that was cut short is not printed, since pages would be missing without
            // notice.
            if (!cancelled && work->Pictures.size() == work->Pages.size())
                ShowPrintPages(work->Pages, std::move(work->Pictures));
        });
    if (!started) {
        EndWriting();
        printing_ = false;
    }
}

// pages and pictures must have the same length and order, as each picture is matched to its
// resolution by position.
void TScan_Board::ShowPrintPages(const std::vector<TPageToWrite>& pages,
                                 std::vector<QImage> pictures) {
    TPrintOpener print;
    print.Settings = opener_.Settings;
    // The pages in strip order, each with its resolution (the horizontal one for both).
    for (size_t i = 0; i < pages.size(); ++i) {
        TPrintItem item;
        item.Path = PageLabel(*pages[i].Bitmap);
        // Moved and not copied, as the pictures of a long scan take much memory.
        item.Picture.Image = std::move(pictures[i]);
        item.Picture.DpiX = item.Picture.DpiY = pages[i].Dpi;
        print.Items.push_back(std::move(item));
    }
    if (opener_.ShowPrintWindow) {
        opener_.ShowPrintWindow(this, print);
        return;
    }
    // Modal to the board only, and without a loop of its own: the window's thread goes on.
    auto* window = new TPrintWindow(std::move(print), this);
    window->setObjectName(QStringLiteral("ScanPrintWindow"));
    window->setWindowModality(Qt::WindowModal);
    // Opened without waiting, so the window has to delete itself when it is finished.
    connect(window, &QDialog::finished, window, &QObject::deleteLater);
    window->setWindowTitle(QStringLiteral("Print  -  %1 image(s)").arg(pages.size()));
    window->open();
}

// True means the close may go on now. False means that it is refused or that the answer is still
// to come, in which case closeAgain repeats it after an OK.
bool TScan_Board::ConfirmClose(std::function<void()> closeAgain) {
    // Once confirmed it stays so: one close passes through here more than once, and the user is
    // asked a single time.
    if (closeConfirmed_)
        return true;
    const std::vector<TScanObject*> pages = Pages();
    const bool unsaved =
        std::any_of(pages.begin(), pages.end(), [](const TScanObject* p) { return !p->Saved; });
    if (!unsaved) {
        closeConfirmed_ = true;
        return true;
    }
    // The question is already on the screen; another attempt to close must not open a second one.
    if (confirmingClose_)
        return false;
    // Pages live only here until saved: every way out asks. An answer given at once (a test's)
    // lets this close go on; a later one closes again.
    confirmingClose_ = true;
    // True as long as Ask has not returned. An answer within that time is passed on by the return
    // value, a later one through closeAgain; doing both would close twice. It is shared because
    // the later answer outlives this call.
    const auto asking = std::make_shared<bool>(true);
    Ask(QMessageBox::Question, QStringLiteral("Exit without saving scanned image(s)?"),
        QMessageBox::Ok | QMessageBox::Cancel,
        [this, asking, closeAgain = std::move(closeAgain)](QMessageBox::StandardButton answer) {
            confirmingClose_ = false;
            if (answer != QMessageBox::Ok)
                return;
            closeConfirmed_ = true;
            if (!*asking)
                closeAgain();
        });
    *asking = false;
    return closeConfirmed_;
}

void TScan_Board::StoreSettings() {
    TProgramSettings* s = opener_.Settings;
    // Stored once for each closing, although closeEvent and done both come here.
    if (!s || closing_)
        return;
    closing_ = true;
    // The size without maximizing, so a maximized board does not lose its normal size.
    s->SetScanWidth(normalGeometry().width());
    s->SetScanHeight(normalGeometry().height());
    s->SetScanWinMax(isMaximized());
    s->SetScanAutoDeskew(ChkDeskew->isChecked());
    s->SetScanAutoContrast(ChkContrast->isChecked());
    s->SetScanAutoGamma(ChkGamma->isChecked());
    s->SetScanContrast(std::clamp(ContrastList->currentIndex(), 0, 7));
    s->SetScanGamma(std::clamp(GammaList->currentIndex(), 0, 5));
    s->SetScanResizeW(AutoW->value());
    s->SetScanResizeH(AutoH->value());
    s->SetScanZoomMode(zoomMode_);
}

// Handles the close of the window, done handles the ways of a dialog; both take the same steps,
// because each can be reached without the other.
void TScan_Board::closeEvent(QCloseEvent* event) {
    if (scanning_) {
        // The scan stops at its next read; the board closes once the worker is back.
        closeAfterScan_ = true;
        CancelScan();
        event->ignore();
        return;
    }
    // Refused for now; if the answer comes later, the lambda closes again with the confirmation in
    // place.
    if (!ConfirmClose([this] { close(); })) {
        event->ignore();
        return;
    }
    // The writing of an e-mail and a load for the view have lost their purpose. Both are only told
    // to stop here; the destructor joins them.
    AbandonEmailWriting();
    CancelViewLoad();
    StoreSettings();
    // QDialog turns the close into a reject and so calls done, which finds the close confirmed and
    // the settings stored.
    QDialog::closeEvent(event);
}

// The result is kept in the lambda, so a close after a later answer ends with the same value.
// After a running scan, EndScan closes the board in its own way.
void TScan_Board::done(int result) {
    if (scanning_) {
        closeAfterScan_ = true;
        CancelScan();
        return;
    }
    if (!ConfirmClose([this, result] { done(result); }))
        return;
    AbandonEmailWriting();
    CancelViewLoad();
    StoreSettings();
    QDialog::done(result);
}

void TScan_Board::AbandonEmailWriting() {
    // The attachment is no longer wanted; its worker stops at once and comes back as cancelled.
    if (emailWriting_ && emailJob_)
        emailJob_->Cancel();
}

void TScan_Board::keyPressEvent(QKeyEvent* event) {
    // Ctrl alone: with Shift or Alt added the shortcut does not apply.
    const bool ctrl = event->modifiers() == Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Goes through close and not through the dialog's own handling of Esc, so closeEvent
        // decides.
        close();
        return;
    case Qt::Key_S:
        // A shortcut must not do what its button would refuse, for example save with no pages.
        if (ctrl && BntSave->isVisible() && BntSave->isEnabled()) {
            BntSaveClick();
            return;
        }
        break;
    case Qt::Key_P:
        if (ctrl && BntPrint->isVisible() && BntPrint->isEnabled()) {
            BntPrintClick();
            return;
        }
        break;
    default:
        break;
    }
    // Keys that reach the window from its buttons work on the pages as in the strip.
    if (PageCount() > 0 && StripKey(event))
        return;
    // The remaining keys keep their usual meaning in a dialog.
    QDialog::keyPressEvent(event);
}

} // namespace orbipix
