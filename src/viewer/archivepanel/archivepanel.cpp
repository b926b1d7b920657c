/*
 * Shows the archive open in the viewer as a folder tree above a thumbnail grid or a name list, and
 * keeps them in step with the picture shown. The viewer's ArchiveChanged leads to FillTree and
 * FillFolder, which gives the filler one job per member; ImageShown leads to FollowPosition, which
 * moves the selection. Clicks run the other way, into the viewer. shownFolder_ names the folder
 * the lists hold, and choices are ignored when the viewer is in another one. loadBusy_ holds the
 * thumbnail work back while a picture loads, and running work is stopped before the lists are
 * replaced.
 */
#include "viewer/archivepanel/archivepanel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTouchEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/textkeys.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"
#include "imaging/processing/ieprocstate.h"
#include "ui/controls/buttonicons.h"
#include "ui/thumbgrid/imagomview.h"
#include "ui/thumbgrid/thumbgridfiller.h"
#include "ui/thumbgrid/thumbviewmetrics.h"
#include "viewer/archive/archivemembers.h"
#include "viewer/archive/archivethumbs.h"
#include "viewer/archive/memberpath.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {

namespace {

// The application's colours with every role marked as set: a palette that only repeats them
// would inherit its parent's again.
QPalette OwnApplicationPalette() {
    QPalette own = QApplication::palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r)
            own.setColor(QPalette::ColorGroup(g), QPalette::ColorRole(r),
                         own.color(QPalette::ColorGroup(g), QPalette::ColorRole(r)));
    return own;
}

// FillTree stores the node's index in the listing under this role; TreeNodeChosen reads it back.
constexpr int kNodeRole = Qt::UserRole;

// Takes 0xRRGGBB: 0xF9F8F2 gives 249, 248, 242.
QColor Rgb(uint32_t rgb) {
    return QColor(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
}

// The cell a member's thumbnail is decoded for.
TIEThumbShape MemberShape() {
    // The filter and the choice not to enlarge are the ones the constructor sets on the grid;
    // change them in both places.
    TIEThumbShape shape;
    shape.ThumbWidth = ScaleByDPI(150) - 2;
    shape.ThumbHeight = ScaleByDPI(116) - 2;
    shape.EnlargeSmallImages = false;
    shape.StoreResampleFilter = rfLanczos3;
    return shape;
}

} // namespace

// Called with the member's index just before a thumbnail is really read, not when the cache has
// it. FillFolder copies it into the job, so a hook set later takes effect with the next folder
// filled.
std::function<void(int32_t)> TArchivePanel::WorkerTestHook;

// Adds characters one by one and measures prefix, next character and dots together, so the result
// as drawn keeps to cutWidth. With every character 7 pixels wide, fullWidth 130 and cutWidth 125,
// a name of 18 characters (126) stays whole, while one of 19 (133) is cut to 14 characters and the
// dots (119), since a 15th would make 126.
QString ShortenThumbName(const QString& name, const QFontMetrics& metrics, int fullWidth,
                         int cutWidth) {
    if (metrics.horizontalAdvance(name) <= fullWidth)
        return name;
    const QString dots = QStringLiteral("...");
    QString prefix;
    for (qsizetype i = 0; i < name.size();) {
        QString next;
        const QChar c = name[i];
        // A surrogate pair is taken as one step, so that the cut cannot fall inside it; a half
        // without its partner is left out of the shortened name.
        if (c.isHighSurrogate()) {
            if (i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
                next = name.mid(i, 2);
                i += 2;
            } else {
                ++i;
                continue;
            }
        } else if (c.isLowSurrogate()) {
            ++i;
            continue;
        } else {
            next = QString(c);
            ++i;
        }
        if (metrics.horizontalAdvance(prefix + next + dots) > cutWidth)
            break;
        prefix += next;
    }
    // When not even the first character fits, the dots alone are returned.
    return prefix + dots;
}

// Creates the widgets first, then the filler that works on the grid, then the callbacks and
// connections that use them all. The panel ends hidden: LayoutPanel shows it once an archive is
// open.
TArchivePanel::TArchivePanel(TFImageViewer& viewer, TViewerHost& host, QWidget* parent)
    : QWidget(parent), viewer_(viewer), host_(host) {
    setObjectName(QStringLiteral("ZipListPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* namePanel = new QWidget(this);
    namePanel_ = namePanel;
    namePanel->setObjectName(QStringLiteral("ZipFilenamePanel"));
    namePanel->setFixedHeight(ScaleByDPI(25));
    auto* nameRow = new QHBoxLayout(namePanel);
    nameRow->setContentsMargins(0, 0, ScaleByDPI(2), 0);
    nameRow->setSpacing(ScaleByDPI(5));
    nameLabel_ = new QLabel(namePanel);
    nameLabel_->setObjectName(QStringLiteral("ZipFilenameTxt"));
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    nameLabel_->setFont(bold);
    // Without a small minimum of its own the label would ask for its whole text's width and keep
    // the panel from being made narrower.
    nameLabel_->setMinimumWidth(5);
    auto* close = new QToolButton(namePanel);
    close->setObjectName(QStringLiteral("BntShowZipList"));
    close->setFixedSize(ScaleByDPI(20), ScaleByDPI(20));
    close->setToolTip(QStringLiteral("Close"));
    close->setText(QStringLiteral("x"));
    close->setAutoRaise(true);
    closeButton_ = close;
    nameRow->addWidget(nameLabel_, 1);
    nameRow->addWidget(close, 0, Qt::AlignVCenter);
    outer->addWidget(namePanel);

    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName(QStringLiteral("Splitter2"));
    split_->setHandleWidth(4);
    split_->setChildrenCollapsible(false);
    // A widget created with the splitter as parent is inserted in it at once, so the tree is pane
    // 0 and the stack pane 1. The stretch factors and the setSizes call in LayoutPanel count on
    // this order.
    tree_ = new QTreeWidget(split_);
    tree_->setObjectName(QStringLiteral("ZipTree"));
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setIndentation(19);
    tree_->setMinimumHeight(50);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    {
        QPalette p = tree_->palette();
        p.setColor(QPalette::Base, Rgb(0xF9F8F2));
        tree_->setPalette(p);
    }
    stack_ = new QStackedWidget(split_);
    stack_->setObjectName(QStringLiteral("ListPanel"));
    list_ = new QListWidget(stack_);
    list_->setObjectName(QStringLiteral("ZipListView"));
    {
        QPalette p = list_->palette();
        p.setColor(QPalette::Base, Rgb(0xF9F8F2));
        list_->setPalette(p);
    }
    grid_ = new TImagoMView(stack_);
    grid_->setObjectName(QStringLiteral("MView"));
    // Sizes for 96 DPI, scaled to the screen's.
    grid_->SetThumbWidth(150);
    grid_->SetThumbHeight(150);
    grid_->SetBottomGap(30);
    grid_->SetUpperGap(5);
    grid_->SetGridWidth(2);
    grid_->SetSelectionWidth(6);
    // Has to come after the sizes above: one set later would stay unscaled.
    ScaleThumbViewMetrics(grid_);
    {
        const QColor h = palette().color(QPalette::Highlight);
        grid_->SetSelectionColor(RGBColor(uint8_t(h.red()), uint8_t(h.green()), uint8_t(h.blue())));
    }
    grid_->SetSelectionStyle(iessACD);
    grid_->SetThumbnailsBackground(RGBColor(0xEF, 0xED, 0xDE));
    grid_->SetThumbnailsBorderColor(RGBColor(0xEF, 0xED, 0xDE));
    grid_->SetThumbnailsInternalBorder(true);
    grid_->SetThumbnailsInternalBorderColor(RGBColor(255, 255, 255));
    grid_->SetScrollBars(ssVertical);
    // Kept so that ApplyTheme can return to the light look.
    brightGridBackground_ = grid_->Background();
    grid_->SetEnlargeSmallImages(false);
    grid_->SetStoreResampleFilter(rfLanczos3);
    stack_->addWidget(grid_);
    stack_->addWidget(list_);
    // The tree keeps its height; the grid or list takes the rest.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    outer->addWidget(split_, 1);

    auto* bar = new QWidget(this);
    statusBar_ = bar;
    bar->setObjectName(QStringLiteral("ZipStatusbar"));
    bar->setFixedHeight(ScaleByDPI(21));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 2, 0);
    barRow->setSpacing(ScaleByDPI(2));
    auto* thumbs = new QToolButton(bar);
    thumbs->setObjectName(QStringLiteral("ChkThumbnail"));
    thumbs->setText(QStringLiteral("Thumbnails"));
    auto* listButton = new QToolButton(bar);
    listButton->setObjectName(QStringLiteral("ChkFileList"));
    listButton->setText(QStringLiteral("List"));
    for (QToolButton* b : {thumbs, listButton}) {
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // The pictures of the shared icon collection (the caption stays beside them; the close
    // button keeps its "x" where the picture is missing).
    AssignButtonIcon(thumbs, 0);
    AssignButtonIcon(listButton, 1);
    AssignButtonIcon(closeButton_, 69);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(thumbs);
    group->addButton(listButton);
    thumbButton_ = thumbs;
    listButton_ = listButton;
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("ZipStatustxt"));
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("ZipPBar"));
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setMinimumWidth(5);
    progress_->hide();
    barRow->addWidget(thumbs);
    barRow->addWidget(listButton);
    barRow->addWidget(status_);
    barRow->addWidget(progress_, 1);
    outer->addWidget(bar);

    filler_ = std::make_unique<TThumbGridFiller>(grid_);
    // Shared with the jobs: one still running holds its own reference, so replacing the cache here
    // does not take it away from under a worker.
    thumbCache_ = std::make_shared<TArchiveThumbCache>();
    // The percentage is rounded, 3 of 8 giving 38, and the divisor is at least 1 so that a total
    // of 0 does not divide by zero. The bar goes and ThumbnailsDone is emitted when the last item
    // is in.
    filler_->OnProgress = [this](int32_t, int32_t loaded, int32_t total) {
        progress_->setValue(int(std::lround(loaded * 100.0 / std::max(total, 1))));
        if (loaded >= total) {
            progress_->hide();
            emit ThumbnailsDone();
        }
    };
    grid_->OnImageSelect = [this](void*, int32_t index) { GridSelected(index); };
    grid_->OnImageDraw = [this](void*, int32_t index, int32_t x, int32_t y, QPainter& canvas) {
        DrawName(index, x, y, canvas);
    };
    // Keys and the grid's resizing arrive at the widgets themselves, while mouse and touch events
    // arrive at their viewports; hence the filter is installed on both kinds.
    for (QWidget* w :
         {static_cast<QWidget*>(grid_), static_cast<QWidget*>(list_), static_cast<QWidget*>(tree_)})
        w->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    // A finger drags the list and the tree (by pixels, as it moves); the clicks are the panel's.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(tree_)}) {
        v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
        v->viewport()->installEventFilter(this);
    }
    KeepTreeHighlight();

    connect(close, &QToolButton::clicked, this, &TArchivePanel::ClosePanel);
    connect(thumbs, &QToolButton::clicked, this, [this] { ShowThumbnails(true); });
    connect(listButton, &QToolButton::clicked, this, [this] { ShowThumbnails(false); });
    // Fires for keys as well as clicks, and for changes made by code, which is why FillTree and
    // FillFolder block the tree's signals.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { TreeNodeChosen(item); });
    connect(list_, &QListWidget::itemClicked, this, [this] { ListClicked(); });
    connect(list_, &QListWidget::itemActivated, this, [this] { ListClicked(); });
    // Emitted when the handle is dragged, not by setSizes, so only a height the user chose is
    // stored here.
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        if (TProgramSettings* s = host_.Settings())
            s->SetZipHeight(tree_->height());
    });

    connect(&viewer_, &TFImageViewer::ArchiveChanged, this, &TArchivePanel::ArchiveChanged);
    // The workers pause as soon as a picture of the archive begins to load, leaving the processor
    // and the disk to it. ImageShown, or the timer below, lets them go on.
    connect(&viewer_, &TFImageViewer::LoadStarting, this, [this] {
        if (!viewer_.IsArchiveMode())
            return;
        loadBusy_ = true;
        UpdatePause();
    });
    connect(&viewer_, &TFImageViewer::ImageShown, this, [this] {
        loadBusy_ = false;
        UpdatePause();
        FollowPosition();
    });
    // A load dropped without being shown says nothing: the pause ends when none is pending.
    auto* watch = new QTimer(this);
    watch->setInterval(100);
    connect(watch, &QTimer::timeout, this, [this] {
        if (loadBusy_ && !viewer_.IsLoadPending()) {
            loadBusy_ = false;
            UpdatePause();
        }
    });
    watch->start();
    // The frame goes before the panel when the window closes.
    connect(&viewer_, &QObject::destroyed, this, [this, watch] {
        // When destroyed is emitted the viewer's own part is already gone. The timer calls
        // viewer_.IsLoadPending(), so it must stop first, and no later signal may reach the panel.
        watch->stop();
        disconnect(&viewer_, nullptr, this, nullptr);
        StopThumbnails();
    });

    const TProgramSettings* s = host_.Settings();
    // Without settings the thumbnail view is the default, as UpdatePause and FillFolder also take
    // it.
    const bool thumbnailView = !s || s->ThumbnailView();
    thumbs->setChecked(thumbnailView);
    listButton->setChecked(!thumbnailView);
    stack_->setCurrentWidget(thumbnailView ? static_cast<QWidget*>(grid_) : list_);
    hide();
}

// Runs before the QWidget base deletes the children, so the grid the filler works on and the
// progress bar StopThumbnails touches still exist.
TArchivePanel::~TArchivePanel() {
    StopThumbnails();
    filler_.reset();
}

bool TArchivePanel::ThumbnailsBusy() const {
    return filler_->Busy();
}

int32_t TArchivePanel::KeptThumbnails() const {
    return thumbCache_ ? thumbCache_->Count() : 0;
}

bool TArchivePanel::ThumbnailsPaused() const {
    return filler_->Paused();
}

// Cancels the work and puts the bar back to 0. lastStopMs_ is how long Cancel took to return, in
// milliseconds (2,500,000 ns give 2.5), and is written only when work was running, so an idle call
// keeps the last real figure.
void TArchivePanel::StopThumbnails() {
    const bool running = filler_->Busy();
    QElapsedTimer clock;
    clock.start();
    filler_->Cancel();
    if (running)
        lastStopMs_ = double(clock.nsecsElapsed()) / 1e6;
    progress_->hide();
    progress_->setValue(0);
}

// Works out the pause afresh from three things: a picture loading, the list view chosen, the panel
// hidden. Call it after changing any of them. isHidden() tells whether the panel itself was
// hidden, so a parent that is not visible does not pause the work.
void TArchivePanel::UpdatePause() {
    const TProgramSettings* s = host_.Settings();
    const bool wanted = (!s || s->ThumbnailView()) && !isHidden();
    filler_->SetPaused(loadBusy_ || !wanted);
}

// Handles three cases: no archive any more, where everything is emptied and hidden; another
// archive, where cache and tree are made anew; and the same archive with another folder, where
// only the folder is filled.
void TArchivePanel::ArchiveChanged() {
    if (!viewer_.IsArchiveMode()) {
        StopThumbnails();
        // With the path forgotten, the same archive opened again counts as a new one.
        archivePath_.clear();
        thumbCache_ = std::make_shared<TArchiveThumbCache>();
        shownFolder_ = -1;
        tree_->clear();
        // These point to items that tree_->clear() has just deleted.
        nodeItems_.clear();
        list_->clear();
        grid_->Clear();
        status_->clear();
        nameLabel_->clear();
        hide();
        return;
    }
    const QString path = viewer_.ArchivePath();
    const bool newArchive = path != archivePath_;
    if (newArchive) {
        StopThumbnails();
        archivePath_ = path;
        // The cache is keyed by the member's path alone, so two archives that both hold
        // "photos/1.jpg" must not share one.
        thumbCache_ = std::make_shared<TArchiveThumbCache>();
        // No valid folder has this number, so the comparison below sees a change and fills the
        // folder even when its index is the same as in the last archive.
        shownFolder_ = -1;
        if (const TArchiveListing* listing = viewer_.ArchiveListing())
            nameLabel_->setText(QStringLiteral(" Total: %1 images").arg(listing->MemberCount));
        nameLabel_->setToolTip(FileNameForDisplay(ExtractNameW(path)));
        FillTree();
    }
    const int32_t folder = viewer_.CurrentArchiveFolder();
    if (folder != shownFolder_)
        FillFolder(folder);
    LayoutPanel();
}

// Makes the tree from the listing's flat row of nodes, where the depth alone tells what lies under
// what. archivePath_ must be set before, as the top item takes its name from it.
void TArchivePanel::FillTree() {
    const QSignalBlocker block(tree_);
    tree_->clear();
    nodeItems_.clear();
    const TArchiveListing* listing = viewer_.ArchiveListing();
    if (!listing)
        return;
    // The items are built apart from the tree and handed to it at once: a tree of many folders
    // is not laid out again at every item.
    std::vector<QTreeWidgetItem*> parents;
    QList<QTreeWidgetItem*> top;
    nodeItems_.reserve(listing->Nodes.size());
    for (size_t n = 0; n < listing->Nodes.size(); ++n) {
        const TArchiveFolderNode& node = listing->Nodes[n];
        const int depth = std::max(node.Depth, 0);
        // parents holds the chain of items down to the last one made; cutting it to the node's
        // depth leaves its ancestors. For depths 0, 1, 2, 1 the chain is 3 long at the fourth node
        // and is cut to 1, so that node goes under the first. A node that skips a level, such as 2
        // straight after 0, goes under the last item there is.
        parents.resize(std::min(parents.size(), size_t(depth)));
        QTreeWidgetItem* item = nullptr;
        if (parents.empty()) {
            item = new QTreeWidgetItem();
            top.append(item);
        } else {
            item = new QTreeWidgetItem(parents.back());
        }
        item->setText(0, depth == 0 ? FileNameForDisplay(ExtractNameW(archivePath_))
                                    : SanitizeArchiveName(node.Text));
        item->setData(0, kNodeRole, int(n));
        parents.push_back(item);
        // One item per node in the same order, so nodeItems_[n] belongs to Nodes[n]; FillFolder
        // finds its item by that.
        nodeItems_.push_back(item);
    }
    tree_->addTopLevelItems(top);
    tree_->expandAll();
}

// Fills list and grid with one folder's members and starts their thumbnails. The old work is
// stopped first, since its results belong to the items being replaced. A node outside the listing
// leaves everything empty.
void TArchivePanel::FillFolder(int32_t node) {
    StopThumbnails();
    shownFolder_ = node;
    list_->clear();
    const TArchiveListing* listing = viewer_.ArchiveListing();
    if (!listing || node < 0 || node >= int32_t(listing->Nodes.size())) {
        grid_->Clear();
        status_->clear();
        return;
    }
    // The tree shows the folder chosen.
    if (size_t(node) < nodeItems_.size()) {
        // Otherwise the change made here would come back through TreeNodeChosen as if the user had
        // picked the folder.
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(nodeItems_[size_t(node)]);
    }
    const std::vector<archive::TArchiveMember>& members = listing->Nodes[size_t(node)].Members;
    QStringList names;
    names.reserve(qsizetype(members.size()));
    // Names keep the order of the members, so one index stands for the list's row, the grid's
    // cell, the member and the viewer's position.
    for (const archive::TArchiveMember& m : members)
        names.append(SanitizeArchiveName(MemberDisplayName(m)));
    list_->addItems(names);
    status_->setText(members.empty() ? QString()
                                     : QStringLiteral(" %1 images").arg(members.size()));
    // The picture being shown comes first: the workers begin once it is up.
    loadBusy_ = loadBusy_ || viewer_.IsLoadPending();
    // Must come before LoadItems, or the workers could start while the picture is still loading.
    UpdatePause();
    progress_->setValue(0);
    const TProgramSettings* s = host_.Settings();
    progress_->setVisible(!members.empty() && (!s || s->ThumbnailView()));
    // The job captures copies: path, password, members, shape and hook, and its own reference to
    // the cache. It can thus run on a worker without touching the panel, and a later change of
    // folder or archive does not alter what it reads.
    filler_->LoadItems(
        names,
        [path = archivePath_, password = ArchivePassword(archivePath_), members,
         shape = MemberShape(), hook = WorkerTestHook, cache = thumbCache_](int32_t index) {
            const archive::TArchiveMember& member = members[size_t(index)];
            // A folder shown again takes the thumbnails made before without reading anything.
            if (TIEThumbLoad kept = cache->Find(member.Path); kept.Ok)
                return kept;
            if (hook)
                hook(index);
            TIEThumbLoad load = LoadArchiveMemberThumb(path, password, member, shape);
            cache->Add(member.Path, load);
            return load;
        },
        IEWorkerCount);
    // Only now does the grid have its items; earlier the index would be refused as out of range.
    FollowPosition();
}

// Selects the viewer's current picture in both grid and list. It does nothing while the lists hold
// another folder than the viewer, as the index would then mean a different member.
void TArchivePanel::FollowPosition() {
    if (!viewer_.IsArchiveMode() || viewer_.CurrentArchiveFolder() != shownFolder_)
        return;
    const int index = viewer_.CurrentIndex();
    if (index < 0 || index >= grid_->ImageCount())
        return;
    // While this is set GridSelected ignores the selection. Without it, the index being the
    // current one, the picture just shown would be read a second time.
    following_ = true;
    if (grid_->SelectedImage() != index)
        grid_->SetSelectedImage(index);
    {
        const QSignalBlocker block(list_);
        list_->setCurrentRow(index);
    }
    following_ = false;
    ScrollThumbIntoView();
}

// Scrolls the grid only as far as needed to bring the selected cell into view, and only when the
// grid is the view in use.
void TArchivePanel::ScrollThumbIntoView() {
    const TProgramSettings* s = host_.Settings();
    if (!viewer_.IsArchiveMode() || (s && !s->ShowZipList()) || isHidden() ||
        stack_->currentWidget() != grid_)
        return;
    const int32_t thumb = grid_->ThumbHeight();
    const int32_t height = grid_->height();
    const int32_t selected = grid_->SelectedImage();
    // A grid hardly taller than one cell is left alone: with cells of 150 the limit is 180 pixels.
    if (height <= int32_t(std::lround(1.2 * thumb)) || selected < 0)
        return;
    // A cell above the view is put at its top. One that ends below it is brought up to 10 pixels
    // from the bottom: with the view at 0, height 400 and cells of 150, a cell at 460 is past 250,
    // so the view moves to 460 + 150 - 400 + 10 = 220 and the cell ends at 390.
    const int32_t y = grid_->GetImageY(selected), v = grid_->ViewY();
    if (y < v)
        grid_->SetViewY(y);
    else if (selected > 0 && y > v + height - thumb)
        grid_->SetViewY(std::max(0, y + thumb - height + 10));
}

// Applies the stored sizes and the stored choice to show the panel. The sizes are applied once
// each, guarded by sized_ and treeSized_, so that later calls leave the user's own dragging alone.
void TArchivePanel::LayoutPanel() {
    if (!viewer_.IsArchiveMode())
        return;
    TProgramSettings* s = host_.Settings();
    QWidget* window = host_.HostWindow();
    if (s && window && !sized_) {
        // The first layout of the run takes the remembered sizes, kept within the window.
        const int w =
            std::max(ScaleByDPI(100), std::min(s->ZipWidth(), window->width() - ScaleByDPI(100)));
        // The lower limit wins over the window's: unscaled, a stored 900 becomes 700 in a window
        // 800 wide, but 100 in one only 150 wide. The corrected width is stored back.
        s->SetZipWidth(w);
        resize(w, height());
        if (auto* parentSplit = qobject_cast<QSplitter*>(parentWidget())) {
            // A splitter narrower than the panel still gives the other pane one pixel: width 640
            // and w 700 make 700 and 1. The panel is taken to be the first pane.
            const int total = std::max(parentSplit->width(), w + 1);
            parentSplit->setSizes({w, total - w});
        }
        sized_ = true;
    }
    const bool shown = !s || s->ShowZipList();
    // In edge mode ShowAtEdge alone decides whether the panel is seen, so the stored choice is
    // passed over.
    if (!edgeMode_ && shown != isVisible()) {
        setVisible(shown);
        // The view takes its new width now, so that the picture about to be shown is fitted
        // to the room it really has.
        if (auto* parentSplit = qobject_cast<QSplitter*>(parentWidget()))
            parentSplit->refresh();
        if (shown && s && window && !treeSized_) {
            // Leaves room below the tree but gives it at least 50: unscaled, a stored 600 in a
            // window 768 high becomes 518.
            const int h =
                std::max(50, std::min(s->ZipHeight(), window->height() - ScaleByDPI(250)));
            s->SetZipHeight(h);
            split_->setSizes({h, std::max(split_->height() - h, 50)});
            treeSized_ = true;
        }
    }
    UpdatePause();
    ScrollThumbIntoView();
}

// Switching the mode on hides the panel until ShowAtEdge brings it out. Switching it off does not
// show it again; the next LayoutPanel does that from the settings.
void TArchivePanel::SetEdgeMode(bool on) {
    edgeMode_ = on;
    closeButton_->setVisible(!on);
    if (on)
        hide();
    UpdatePause();
}

// Ignored outside edge mode and when nothing would change. The panel is raised because it lies
// over the picture here and not beside it.
void TArchivePanel::ShowAtEdge(bool show) {
    if (!edgeMode_ || show == isVisible())
        return;
    setVisible(show);
    if (show)
        raise();
    UpdatePause();
    if (show)
        ScrollThumbIntoView();
}

void TArchivePanel::ClosePanel() {
    TProgramSettings* s = host_.Settings();
    // Closing in full screen hides the panel for the moment only; the stored choice changes just
    // in the window.
    const bool windowed = !host_.IsFullScreen;
    if (s && windowed)
        s->SetShowZipList(false);
    hide();
    UpdatePause();
    // The hidden panel may have had the keys, so they are given to the picture.
    viewer_.FocusImageView();
    if (s && windowed && !s->ZipTipsShown()) {
        // Set before the box opens, so that closing the panel again while it is up brings no
        // second one.
        s->SetZipTipsShown(true);
        const QString text =
            QStringLiteral("To show this file list again: \r\r* Select menu \"View\" ---> \"") +
            QStringLiteral("Show Archive (zip, rar, 7z) File List") + QStringLiteral("\".") +
            QStringLiteral("\r\r") +
            QStringLiteral(
                "* When in full screen mode, move mouse pointer to the left border of the screen.");
        host_.ShowMessageBox(text, mtInformation, QString(), host_.HostWindow(),
                             MsgButtons({mbOK}));
    }
}

// Gives one of three looks: light when Dark is off, whatever Gray says; dark when Dark is on
// alone; grey when both are on. It can be called again at any time, going from any look to any
// other.
void TArchivePanel::ApplyTheme(const TArchivePanelTheme& theme) {
    const bool dark = theme.Dark && !theme.Gray;
    darkNames_ = dark;
    // Changes one role in a copy of the widget's palette, so the roles set by earlier calls stay.
    const auto paint = [](QWidget* w, QPalette::ColorRole role, const QColor& colour) {
        QPalette p = w->palette();
        p.setColor(role, colour);
        w->setPalette(p);
    };
    // An invalid colour switches the widget's own background off, letting what lies behind show
    // through.
    const auto fill = [&paint](QWidget* w, const QColor& colour) {
        paint(w, QPalette::Window, colour);
        w->setAutoFillBackground(colour.isValid());
    };
    if (!theme.Dark) {
        // The light look the panel is built with.
        for (QWidget* w :
             {static_cast<QWidget*>(this), namePanel_, statusBar_, static_cast<QWidget*>(split_),
              static_cast<QWidget*>(tree_), static_cast<QWidget*>(list_),
              static_cast<QWidget*>(nameLabel_), static_cast<QWidget*>(status_)}) {
            // The panel itself takes the program's colours with every role marked as set: it
            // lies on the viewer's black, in the window and over the picture in full screen.
            w->setPalette(w == this ? OwnApplicationPalette() : QPalette());
            w->setAutoFillBackground(w == this);
        }
        // The palettes were just replaced, so the constructor's list colour has to be set again.
        paint(tree_, QPalette::Base, Rgb(0xF9F8F2));
        paint(list_, QPalette::Base, Rgb(0xF9F8F2));
        grid_->SetBackground(brightGridBackground_);
        grid_->SetThumbnailsBackground(RGBColor(0xEF, 0xED, 0xDE));
        grid_->SetThumbnailsBorderColor(RGBColor(0xEF, 0xED, 0xDE));
        grid_->SetStyle(iemsACD);
        grid_->update();
        // The new palette also lost the tree's inactive highlight.
        KeepTreeHighlight();
        return;
    }
    const QColor tree = dark ? Rgb(0x181818) : Rgb(0x414141);
    const QColor header = dark ? Rgb(0x545454) : theme.Window;
    for (QWidget* w : {static_cast<QWidget*>(this), statusBar_})
        fill(w, theme.Panel);
    fill(namePanel_, header);
    // The splitters take the name bar's colour.
    fill(split_, header);
    if (auto* outer = qobject_cast<QSplitter*>(parentWidget()))
        paint(outer, QPalette::Window, header);
    for (QLabel* l : {nameLabel_, status_})
        paint(l, QPalette::WindowText, theme.Text);
    for (QWidget* w : {static_cast<QWidget*>(tree_), static_cast<QWidget*>(list_)}) {
        paint(w, QPalette::Base, tree);
        paint(w, QPalette::Text, theme.ListText);
    }
    // The same colour as the tree and the list, in the grid's own colour type.
    grid_->SetBackground(
        RGBColor(uint8_t(tree.red()), uint8_t(tree.green()), uint8_t(tree.blue())));
    if (dark) {
        grid_->SetThumbnailsBackground(RGBColor(0x54, 0x54, 0x54));
        grid_->SetThumbnailsBorderColor(RGBColor(0xC8, 0xC8, 0xC8));
        grid_->SetStyle(iemsFlat);
    } else {
        grid_->SetThumbnailsBackground(RGBColor(0xD3, 0xD5, 0xD6));
        grid_->SetThumbnailsBorderColor(RGBColor(0xD3, 0xD5, 0xD6));
        grid_->SetStyle(iemsACD);
    }
    grid_->update();
    KeepTreeHighlight();
}

// Turns the stored choice round and lets LayoutPanel act on it. With no archive open, or in edge
// mode, only the setting changes.
void TArchivePanel::ToggleShown() {
    TProgramSettings* s = host_.Settings();
    if (!s)
        return;
    s->SetShowZipList(!s->ShowZipList());
    LayoutPanel();
}

// The setting has to be written before UpdatePause, which reads it and not the stack. Going to the
// list pauses the thumbnails without cancelling them, so coming back carries on where they
// stopped, and the bar returns only if some are still to come.
void TArchivePanel::ShowThumbnails(bool thumbnails) {
    if (TProgramSettings* s = host_.Settings())
        s->SetThumbnailView(thumbnails);
    thumbButton_->setChecked(thumbnails);
    listButton_->setChecked(!thumbnails);
    stack_->setCurrentWidget(thumbnails ? static_cast<QWidget*>(grid_) : list_);
    UpdatePause();
    if (thumbnails) {
        ScrollThumbIntoView();
        progress_->setVisible(filler_->Busy() && progress_->value() < 100);
    } else {
        progress_->hide();
    }
}

// Opens the folder chosen in the tree. A folder without images of its own is just expanded, and
// the one already shown is not loaded again.
void TArchivePanel::TreeNodeChosen(QTreeWidgetItem* item) {
    if (!item || !viewer_.IsArchiveMode())
        return;
    item->setExpanded(true);
    const int node = item->data(0, kNodeRole).toInt();
    const TArchiveListing* listing = viewer_.ArchiveListing();
    if (!listing || node == viewer_.CurrentArchiveFolder() || node < 0 ||
        node >= int(listing->Nodes.size()) || listing->Nodes[size_t(node)].Members.empty())
        return;
    // Remembered so that the keys go back to where they were after the viewer has changed folder.
    QWidget* focused = QApplication::focusWidget();
    StopThumbnails();
    viewer_.ShowArchiveFolder(node, 0);
    if (focused)
        focused->setFocus();
}

// Passes a choice in the grid to the viewer, unless FollowPosition made it or the grid still holds
// another folder, where the index would name the wrong member.
void TArchivePanel::GridSelected(int32_t index) {
    if (following_ || !viewer_.IsArchiveMode() || index < 0 ||
        viewer_.CurrentArchiveFolder() != shownFolder_)
        return;
    // The shown member chosen again is read again.
    if (index == viewer_.CurrentIndex())
        viewer_.ReloadCurrentImage();
    else
        viewer_.JumpToIndex(index);
}

// Unlike the grid, the list does nothing for the row already shown.
void TArchivePanel::ListClicked() {
    const int row = list_->currentRow();
    if (!viewer_.IsArchiveMode() || row < 0 || row == viewer_.CurrentIndex() ||
        viewer_.CurrentArchiveFolder() != shownFolder_)
        return;
    viewer_.JumpToIndex(row);
}

// Draws the name over the foot of the cell. Unscaled, a cell of 150 gets a strip 130 wide and 20
// high, beginning 25 above its bottom; a name wider than 130 is shortened to 125. The painter
// belongs to the grid, so its font and pen are put back at the end.
void TArchivePanel::DrawName(int32_t index, int32_t x, int32_t y, QPainter& canvas) {
    if (index < 0 || index >= grid_->ImageCount())
        return;
    const int thumb = grid_->ThumbWidth();
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    canvas.save();
    canvas.setFont(font);
    canvas.setPen(index == grid_->SelectedImage() ? QColor(Qt::white)
                  : darkNames_                    ? Rgb(0xEBEBEB)
                                                  : QColor(Qt::black));
    const QString text = ShortenThumbName(grid_->GetImageName(index), QFontMetrics(font),
                                          thumb - ScaleByDPI(20), thumb - ScaleByDPI(25));
    canvas.drawText(QRect(x + ScaleByDPI(10), y + grid_->ThumbHeight() - ScaleByDPI(25),
                          thumb - ScaleByDPI(20), ScaleByDPI(20)),
                    Qt::AlignHCenter | Qt::AlignVCenter, text);
    canvas.restore();
}

// The scroll bar's width is taken off whether it shows or not, so the number of columns does not
// jump when it appears. With width 400, a bar of 17 and cells of 150, 379 / 154 gives 2 columns; a
// panel too narrow for one still gets one.
void TArchivePanel::ApplyColumns() {
    const int columns = std::max(1, (width() - host_.VScrollWidth - 4) / (grid_->ThumbWidth() + 4));
    if (grid_->GridWidth() != columns)
        grid_->SetGridWidth(columns);
}

void TArchivePanel::KeepTreeHighlight() {
    // The folder shown stays marked while the keys are elsewhere (the picture has them).
    QPalette p = tree_->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    tree_->setPalette(p);
}

// Moves the view with the first finger, or chooses a row when the finger lifts without having
// moved. It returns true for every touch, so that Qt does not also turn it into mouse events and
// click the row.
bool TArchivePanel::TouchPan(QAbstractItemView* view, QEvent* event) {
    auto* e = static_cast<QTouchEvent*>(event);
    if (e->points().isEmpty())
        return true;
    const QPoint at = e->points().first().position().toPoint();
    QScrollBar* bar = view->verticalScrollBar();
    switch (event->type()) {
    case QEvent::TouchBegin:
        panStart_ = at;
        panStartValue_ = bar->value();
        panMoved_ = false;
        break;
    case QEvent::TouchUpdate:
        // Small trembling still counts as a tap; once the drag distance is passed the touch stays
        // a drag, even if the finger comes back.
        if (!panMoved_ && (at - panStart_).manhattanLength() > QApplication::startDragDistance())
            panMoved_ = true;
        // Counted from the start of the touch, not from the last event: from value 200, a finger
        // going from y 300 to 260 gives 240.
        if (panMoved_)
            bar->setValue(panStartValue_ - (at.y() - panStart_.y()));
        break;
    case QEvent::TouchEnd:
        if (!panMoved_) {
            // A tap chooses the row under the finger, as a click does.
            if (view == list_) {
                if (QListWidgetItem* item = list_->itemAt(at)) {
                    list_->setCurrentItem(item);
                    // Called by hand, as setCurrentItem does not emit the itemClicked signal that
                    // the list is connected by.
                    ListClicked();
                }
            } else if (QTreeWidgetItem* item = tree_->itemAt(at)) {
                // Enough for the tree, whose currentItemChanged leads to TreeNodeChosen.
                tree_->setCurrentItem(item);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

// Sees the events of grid, list and tree before they do. Touches on the list and the tree are
// consumed, as are the keys passed to the viewer; clicks, resizing and pointer moves are acted on
// and still reach the control.
bool TArchivePanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        if (watched == list_->viewport())
            return TouchPan(list_, event);
        if (watched == tree_->viewport())
            return TouchPan(tree_, event);
        break;
    case QEvent::TouchCancel:
        // A cancelled touch chooses nothing, since only TouchEnd does.
        panMoved_ = false;
        return watched == list_->viewport() || watched == tree_->viewport();
    case QEvent::MouseButtonDblClick: {
        // As a double click on the picture: full screen.
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton &&
            (watched == list_->viewport() || watched == grid_->viewport()))
            viewer_.ImagoDblClick(e->modifiers(), true);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::MiddleButton &&
            (watched == tree_->viewport() || watched == grid_->viewport()))
            viewer_.ToggleFullScreenDebounced();
        break;
    }
    default:
        break;
    }
    if (event->type() == QEvent::Resize && watched == grid_) {
        // The event is not consumed, because the grid must handle its new size itself.
        ApplyColumns();
        return false;
    }
    // The pointer over the grid gives it the keys and the wheel.
    if (event->type() == QEvent::MouseMove && watched == grid_->viewport() && !grid_->hasFocus() &&
        QApplication::activeWindow()) {
        grid_->setFocus();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int k = key->key();
    const bool upDown =
        k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_PageUp || k == Qt::Key_PageDown;
    // Left and Right move within the grid and the list, but in the tree, where they would fold and
    // unfold branches, they go to the viewer.
    const bool leftRight = k == Qt::Key_Left || k == Qt::Key_Right;
    // Moving within the panel's own control stays with it; every other key is the viewer's.
    if (upDown || (leftRight && watched != tree_))
        return false;
    viewer_.ViewerKeyDown(k, key->modifiers());
    // Consumed, so that the control does not act on the same key as well.
    return true;
}

} // namespace orbipix
