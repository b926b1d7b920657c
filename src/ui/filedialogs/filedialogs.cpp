/*
 * Runs a Qt file dialog for a wrapper object that holds the settings, the events and the results.
 * Execute builds the dialog through the virtual CreateFileDialog, copies the wrapper's properties
 * into it, connects its signals to the Handle methods and blocks in exec. TQtFileDialog calls back
 * into its wrapper: when shown, to be placed; on OK, to ask whether it may close; when finishing,
 * to record its place. The wrapper's dialog_ is set just for the run, and the methods that touch
 * the Qt dialog do nothing or return empty without it. The opening size is shared by all dialogs
 * through one store, optionally backed by an ini file.
 */
#include "ui/filedialogs/filedialogs.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTreeView>
#include <QUrl>
#include <QUuid>

#include "common/widefiles.h"

namespace orbipix {

namespace {

// Indexed by TFileDialogOption, so the order must follow the enum: fdoPickFolders is 3 and gives
// 0x20. A new option needs its entry at the same position in both.
constexpr uint32_t kOptionFlags[] = {
    0x2,     0x4,     0x8,      0x20,      0x40,       0x80,       0x100,
    0x200,   0x800,   0x1000,   0x2000,    0x4000,     0x8000,     0x10000,
    0x20000, 0x40000, 0x100000, 0x2000000, 0x10000000, 0x20000000, 0x40000000,
};

// A monitor the placement logic can work with: sides over 100 pixels.
bool UsableMonitor(const QRect& monitor) {
    return monitor.width() > 100 && monitor.height() > 100;
}

// Falls back to the primary screen for a null widget. The result can still be null when no screen
// exists, so callers check it.
QScreen* ScreenOf(QWidget* widget) {
    if (widget && widget->window() && widget->window()->screen())
        return widget->window()->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

uint32_t FileDialogOptionFlag(TFileDialogOption option) {
    return kOptionFlags[option];
}

uint32_t FileDialogOptionFlags(const TFileDialogOptions& options) {
    uint32_t flags = 0;
    // Starting at fdoStrictFileTypes leaves out the overwrite prompt because that is the enum's
    // first value, 0.
    for (int o = fdoStrictFileTypes; o <= fdoForcePreviewPaneOn; ++o)
        if (options.Contains(static_cast<TFileDialogOption>(o)))
            flags |= kOptionFlags[o];
    return flags;
}

QString FileTypeNameFilter(const TFileTypeItem& item) {
    // "JPEG" with "*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)", as Qt separates patterns by
    // spaces. simplified() folds the double space that a mask written with "; " would leave.
    QString patterns = QString::fromLatin1(item.FileMask);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return item.DisplayName + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
}

QString FirstExtensionOfMask(const QString& mask) {
    const qsizetype dot = mask.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // For "*.jpg;*.jpeg" the dot is at 1 and the ";" at 5, so four characters, ".jpg", are taken.
    // Without a ";" the length -1 takes the rest of the mask.
    const qsizetype end = mask.indexOf(QLatin1Char(';'), dot);
    return mask.mid(dot, end < 0 ? -1 : end - dot);
}

std::optional<QPoint> ComputeFileDialogPosition(const TFileDialogPlacement& request,
                                                bool keepDefault, const QRect& monitor,
                                                const QRect& workArea, const QSize& size) {
    if (!UsableMonitor(monitor) || workArea.isEmpty())
        return std::nullopt;
    const int width = monitor.width();
    const int height = monitor.height();
    // -1 marks "no offset found" and leads to centring below; a usable request yields offsets of 0
    // or more.
    int offX = -1;
    int offY = -1;
    const bool validRequest = request.W > 0 && request.H > 0 && request.X >= 0 &&
                              request.X < request.W && request.Y >= 0 && request.Y < request.H;
    // A monitor of the same size takes the offset as it is, which avoids any rounding.
    if (validRequest && request.W == width && request.H == height) {
        offX = request.X;
        offY = request.Y;
    } else if (!keepDefault && validRequest) {
        // Scales the offset by the ratio of the monitor sizes: X 960 of W 1920 becomes 1280 on a
        // monitor 2560 wide. The clamp then keeps it at least 100 pixels short of the far edge,
        // here at most 2460.
        offX = static_cast<int>(std::nearbyint(double(width) * request.X / request.W));
        offY = static_cast<int>(std::nearbyint(double(height) * request.Y / request.H));
        offX = std::clamp(offX, 0, width - 100);
        offY = std::clamp(offY, 0, height - 100);
    }
    const QRect& a = workArea;
    // keepDefault wins even when the request matched the monitor exactly. The outer max matters
    // for a dialog larger than the work area: its top-left corner stays inside and the excess runs
    // off to the right and bottom.
    if (keepDefault || offX < 0 || offY < 0)
        return QPoint(std::max(a.left(), a.left() + (a.width() - size.width()) / 2),
                      std::max(a.top(), a.top() + (a.height() - size.height()) / 2));
    // With a work area 2560 wide starting at 0 and a dialog 900 wide, the left edge goes no
    // further than 2560 - 900 - 1 = 1659, so an offset of 1280 stands.
    return QPoint(
        std::max(a.left(), std::min(a.left() + offX, a.left() + a.width() - size.width() - 1)),
        std::max(a.top(), std::min(a.top() + offY, a.top() + a.height() - size.height() - 4)));
}

std::optional<TFileDialogPlacement> ComputeFileDialogPlacement(const QRect& frame,
                                                               const QRect& monitor) {
    if (!UsableMonitor(monitor))
        return std::nullopt;
    // For a monitor from 1920 and 1920 wide, a frame at 3800 is pulled back to 3740 and stored as
    // X 1820; one at 1900 is stored as 0. The result therefore passes the range checks in
    // StorePlacement and RestorePlacement.
    const int x =
        std::min(monitor.left() + monitor.width() - 100, std::max(monitor.left(), frame.left()));
    const int y =
        std::min(monitor.top() + monitor.height() - 100, std::max(monitor.top(), frame.top()));
    return TFileDialogPlacement{x - monitor.left(), y - monitor.top(), monitor.width(),
                                monitor.height()};
}

// The size shared by all file dialogs of the program, with the file it is kept in.
struct TFileDialogSizeStore {
    QString File;
    QSize Size; // the user's, once read or given
    // True once the file was looked at or a size was given in this run; it stops a later read from
    // replacing the newer size.
    bool Read = false;
};

// One instance, created at first use. It has no lock, which is why its users must stay on the
// user-interface thread.
TFileDialogSizeStore& SizeStore() {
    static TFileDialogSizeStore store;
    return store;
}

// Used for both reading and writing; under another key, sizes already saved would no longer be
// found.
const QString kSizeKey = QStringLiteral("FileDialog/Size");

// Sizes the detail list's size, type and date columns to their texts and gives the name the
// rest, so that a row reads whole.
void FitDetailColumns(QFileDialog& dialog) {
    // "treeView" is the object name inside Qt's own dialog. Should it not be found, the columns
    // simply keep their widths.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree || !tree->header())
        return;
    QHeaderView* header = tree->header();
    int rest = tree->viewport()->width();
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        tree->resizeColumnToContents(column);
        rest -= header->sectionSize(column);
    }
    // Called through the base class because QTreeView declares its override of sizeHintForColumn
    // protected.
    const QAbstractItemView* view = tree;
    // In a view 800 wide whose other columns take 380, the name gets 420. If the longest name
    // needs 500 it gets 508 instead, and the list scrolls sideways.
    header->resizeSection(0, std::max(view->sizeHintForColumn(0) + 8, rest));
}

// The Qt dialog of one run: asks its wrapper before it closes with OK, and reports where it is
// shown so that the wrapper can place it and remember the place.
class TQtFileDialog : public QFileDialog {
public:
    TQtFileDialog(TCustomFileDialog& owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {}

    // Returning without calling QFileDialog::accept keeps the dialog open, which is how a refusal
    // by the wrapper works. HandleFileOk is virtual, so a save dialog asks about overwriting here.
    void accept() override {
        // A typed folder name is a change of folder, which the dialog does itself.
        const QStringList names = selectedFiles();
        // In Directory mode a folder is the choice itself and must go through HandleFileOk like a
        // file.
        if (!names.isEmpty() && fileMode() != QFileDialog::Directory &&
            QFileInfo(names.first()).isDir()) {
            QFileDialog::accept();
            return;
        }
        if (owner_.HandleFileOk())
            QFileDialog::accept();
    }

    void done(int result) override {
        // Must come before QFileDialog::done, which hides the dialog: TrackPlacement ignores a
        // dialog that is not visible.
        owner_.TrackPlacement();
        // A size the user gave it is the size the next dialog opens at.
        if (isVisible() && size() != openedSize_)
            RememberFileDialogSize(size());
        QFileDialog::done(result);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        // Spontaneous show events come from the window system, for example on restoring a
        // minimised window. They, and any later show, must not move the dialog back from where the
        // user put it.
        if (!event->spontaneous() && !placed_) {
            placed_ = true;
            owner_.ApplyPlacementAtShow();
            // Taken after the dialog is laid out and placed, so that a difference in done() means
            // a resize during the run.
            openedSize_ = size();
            // The list's rows arrive from a worker of the file model: fitted as they do.
            if (auto* model = findChild<QFileSystemModel*>())
                connect(model, &QFileSystemModel::directoryLoaded, this,
                        [this] { FitDetailColumns(*this); });
            // Covers rows that are already loaded; directoryLoaded handles those that come later.
            FitDetailColumns(*this);
        }
    }

private:
    // Not owned. The wrapper outlives this dialog, which is destroyed when the wrapper's Execute
    // returns.
    TCustomFileDialog& owner_;
    bool placed_ = false;
    QSize openedSize_;
};

// Forgets the size held in memory, so the next opening reads the new file. A size remembered
// before this call is not carried over to it.
void SetFileDialogSizeFile(const QString& file) {
    TFileDialogSizeStore& store = SizeStore();
    store.File = file;
    store.Size = {};
    store.Read = false;
}

QSize FileDialogOpeningSize(const QRect& workArea, const QFontMetrics& metrics) {
    TFileDialogSizeStore& store = SizeStore();
    if (!store.Read) {
        // Set before the attempt, so a missing file is not looked for again at each opening.
        store.Read = true;
        if (!store.File.isEmpty() && QFileInfo(store.File).isFile()) {
            const QSettings file(store.File, QSettings::IniFormat);
            // A missing key gives an invalid QSize, which the check below replaces by the computed
            // size.
            store.Size = file.value(kSizeKey).toSize();
        }
    }
    QSize size = store.Size;
    // A stored size under 200 by 150 counts as none.
    if (!size.isValid() || size.width() < 200 || size.height() < 150) {
        // The places list, then a row: a long name, "999.99 KiB", a long type and a date.
        const int row =
            metrics.horizontalAdvance(QStringLiteral("W")) * 16 +
            metrics.horizontalAdvance(QStringLiteral("a long picture name of a holiday.jpeg")) +
            metrics.horizontalAdvance(QStringLiteral("999.99 KiB")) +
            metrics.horizontalAdvance(QStringLiteral("Portable Network Graphics image")) +
            metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 120;
        // At least 900 by 560, more with a large font: a font height of 20 asks for 600 in height.
        size = QSize(std::max(900, row), std::max(560, metrics.height() * 30));
    }
    // Limits the size to 90% of the work area: 1800 x 900 on 1920 x 1040 opens at 1728 x 900. The
    // store keeps the full size for a larger screen.
    return size.boundedTo(workArea.size() * 0.9);
}

void RememberFileDialogSize(const QSize& size) {
    TFileDialogSizeStore& store = SizeStore();
    if (!size.isValid())
        return;
    store.Size = size;
    // Keeps FileDialogOpeningSize from reading the file's value over this one.
    store.Read = true;
    if (store.File.isEmpty())
        return;
    // The value reaches the file at the latest when this local QSettings is destroyed.
    QSettings file(store.File, QSettings::IniFormat);
    file.setValue(kSizeKey, size);
}

TCustomFileDialog::TCustomFileDialog(QWidget* owner) : owner_(owner) {}

TCustomFileDialog::~TCustomFileDialog() = default;

// Text that does not parse, and the all-zero GUID, give a null QUuid and are refused; the GUID set
// earlier then stays.
bool TCustomFileDialog::SetClientGuid(const QString& guid) {
    if (QUuid::fromString(guid).isNull())
        return false;
    clientGuid_ = guid;
    return true;
}

// The order of the calls matters: FileTypeIndex counts these entries from 1.
void TCustomFileDialog::AddFileType(const QString& displayName, const QByteArray& fileMask) {
    fileTypes_.push_back({displayName, fileMask});
}

// An invalid placement also clears an earlier request rather than keeping it. With w 1920, x may
// be 0 to 1919.
void TCustomFileDialog::RestorePlacement(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x >= 0 && y >= 0 && w > 0 && h > 0 && x < w && y < h)
        requested_ = {x, y, w, h};
    else
        requested_ = {};
}

void TCustomFileDialog::StorePlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
    // After a run that was never shown result_ is all zero, so the W check returns and the
    // caller's values stay.
    const TFileDialogPlacement& r = result_;
    if (r.W <= 0 || r.H <= 0 || r.X < 0 || r.X >= r.W || r.Y < 0 || r.Y >= r.H)
        return;
    // The bounding rectangle of all screens: two of 1920 x 1080 side by side give 3840 x 1080. A
    // monitor size beyond that cannot belong to this desktop.
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    if (r.W > desktop.width() || r.H > desktop.height())
        return;
    x = r.X;
    y = r.Y;
    w = r.W;
    h = r.H;
}

QString TCustomFileDialog::GetLongFileName() const {
    return ExpandShortPath(RemoveLongPathPrefix(fileName_));
}

// Called from the show event because the window frame's size is not known for a dialog that has
// not been shown. It uses the owner's screen, so the dialog opens where the user is working.
void TCustomFileDialog::ApplyPlacementAtShow() {
    if (!dialog_)
        return;
    QScreen* screen = ScreenOf(owner_);
    if (!screen)
        return;
    const std::optional<QPoint> at =
        ComputeFileDialogPosition(requested_, KeepDefaultPlace, screen->geometry(),
                                  screen->availableGeometry(), dialog_->frameGeometry().size());
    if (at)
        dialog_->move(*at);
}

void TCustomFileDialog::TrackPlacement() {
    if (!dialog_ || !dialog_->isVisible())
        return;
    // The dialog's own screen comes first here, as the user may have dragged it to another
    // monitor.
    QScreen* screen = dialog_->screen() ? dialog_->screen() : ScreenOf(owner_);
    if (!screen)
        return;
    if (const auto placement =
            ComputeFileDialogPlacement(dialog_->frameGeometry(), screen->geometry()))
        result_ = *placement;
}

void TCustomFileDialog::AddExtraWidget(QWidget* widget) {
    if (!dialog_ || !widget)
        return;
    // rowCount() is the first free row, and the widget spans all columns. Adding it to the layout
    // makes it a child of the Qt dialog, which deletes it at the end of the run.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_->layout()))
        grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog_->layout())
        dialog_->layout()->addWidget(widget);
}

QStringList TCustomFileDialog::SelectedNames() const {
    return dialog_ ? dialog_->selectedFiles() : QStringList();
}

QString TCustomFileDialog::NameFieldText() const {
    if (!dialog_)
        return {};
    // "fileNameEdit" is the object name in Qt's own dialog; a native dialog would have no such
    // child.
    auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

void TCustomFileDialog::SetNameFieldText(const QString& text) {
    if (!dialog_)
        return;
    if (auto* edit = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(text);
}

bool TCustomFileDialog::ExecuteOpen(QWidget* ownerWindow) {
    try {
        // If this throws, the unique_ptr inside Execute frees the Qt dialog, and dialog_, a
        // QPointer, turns null by itself. Exceptions not derived from std::exception pass through.
        return Execute(ownerWindow);
    } catch (const std::exception&) {
        // The caller only learns that nothing was chosen, as with a cancelled dialog.
        return false;
    }
}

bool TCustomFileDialog::Execute(QWidget* ownerWindow) {
    // The given window stays the owner after the run, since placement falls back on owner_.
    if (ownerWindow)
        owner_ = ownerWindow;
    // Clears the last run's place, so that a run which fails before showing stores nothing.
    result_ = {};
    lastFolder_.clear();
    QWidget* parent = owner_ ? owner_->window() : nullptr;
    std::unique_ptr<QFileDialog> made = CreateFileDialog(parent);
    if (!made)
        return false;
    dialog_ = made.get();
    QFileDialog& d = *made;
    // Set before the other properties, as Qt requires of this option.
    d.setOption(QFileDialog::DontUseNativeDialog, true);
    d.setOption(QFileDialog::HideNameFilterDetails, true);
    // The save dialog asks its own overwrite question.
    d.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (options_.Contains(fdoPickFolders)) {
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly, true);
    } else if (d.acceptMode() == QFileDialog::AcceptOpen) {
        // A save dialog skips this: its CreateFileDialog has already chosen AnyFile.
        d.setFileMode(options_.Contains(fdoAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                             : QFileDialog::ExistingFile);
    }
    if (options_.Contains(fdoNoDereferenceLinks))
        d.setOption(QFileDialog::DontResolveSymlinks, true);
    if (options_.Contains(fdoForceShowHidden))
        d.setFilter(d.filter() | QDir::Hidden);
    if (!title_.isEmpty())
        d.setWindowTitle(title_);
    if (!fileNameLabel_.isEmpty())
        d.setLabelText(QFileDialog::FileName, fileNameLabel_);
    if (!okButtonLabel_.isEmpty())
        d.setLabelText(QFileDialog::Accept, okButtonLabel_);
    // A folder that does not exist is ignored and Qt's start folder stays.
    if (!defaultFolder_.isEmpty() && QFileInfo(defaultFolder_).isDir())
        d.setDirectory(defaultFolder_);
    if (!fileTypes_.empty()) {
        QStringList filters;
        for (const TFileTypeItem& item : fileTypes_)
            filters << FileTypeNameFilter(item);
        d.setNameFilters(filters);
        // The index is 1-based: 2 selects filters[1]. With 0 or a number past the end the first
        // type stays selected.
        if (fileTypeIndex_ >= 1 && fileTypeIndex_ <= filters.size())
            d.selectNameFilter(filters[fileTypeIndex_ - 1]);
    }
    if (!favoriteLinks_.empty()) {
        QList<QUrl> places = d.sidebarUrls();
        for (const TFavoriteLinkItem& link : favoriteLinks_)
            if (QFileInfo(link.Location).isDir())
                places << QUrl::fromLocalFile(link.Location);
        d.setSidebarUrls(places);
    }
    // Comes after setDirectory because a full path also moves the dialog to that file's folder,
    // which then overrides the default folder.
    if (!fileName_.trimmed().isEmpty())
        d.selectFile(fileName_);

    // The signals are connected after the start values are set, so that setting them does not
    // reach the handlers and overwrite fileName_.
    QObject::connect(&d, &QFileDialog::currentChanged, &d,
                     [this](const QString& path) { HandleSelectionChange(path); });
    QObject::connect(&d, &QFileDialog::directoryEntered, &d, [this](const QString& folder) {
        // Qt reports a folder once it has been entered, so a refusal has to move the dialog back.
        if (!HandleFolderChanging(folder)) {
            // Refused: back to the folder it came from.
            if (dialog_ && !lastFolder_.isEmpty())
                dialog_->setDirectory(lastFolder_);
            return;
        }
        lastFolder_ = folder;
        HandleFolderChange(folder);
    });
    QObject::connect(&d, &QFileDialog::filterSelected, &d, [this](const QString& filter) {
        if (dialog_)
            HandleTypeChange(int(dialog_->nameFilters().indexOf(filter)));
    });
    // Gives a refusal of the very first folder change somewhere to return to.
    lastFolder_ = d.directory().absolutePath();

    if (QScreen* screen = ScreenOf(owner_))
        d.resize(FileDialogOpeningSize(screen->availableGeometry(), d.fontMetrics()));
    // The last step before the dialog shows: dialog_ is set and the properties are applied, so a
    // handler can add widgets or adjust them.
    FireExecute();
    bool ok = d.exec() == QDialog::Accepted;
    // Must run while dialog_ is still set, because the names come from the Qt dialog. The base
    // HandleFileOk reads them earlier only when OnFileOkClick is assigned.
    if (ok)
        ok = GetResults();
    dialog_.clear();
    if (ownerWindow)
        ownerWindow->activateWindow();
    return ok;
}

bool TCustomFileDialog::GetResults() {
    const QStringList names = SelectedNames();
    if (names.isEmpty())
        return false;
    QString name = names.first();
    // The extension may be given with or without its dot: "scan" becomes "scan.jpg" for both "jpg"
    // and ".jpg".
    if (!defaultExtension_.isEmpty() && ExtractExtW(name).isEmpty())
        name += defaultExtension_.startsWith(QLatin1Char('.'))
                    ? defaultExtension_
                    : QLatin1Char('.') + defaultExtension_;
    fileName_ = name;
    chosenFiles_ = QStringList{name};
    if (dialog_) {
        // Turns the selected filter into the 1-based index; a filter not in the list leaves the
        // index as it was.
        const int index = int(dialog_->nameFilters().indexOf(dialog_->selectedNameFilter()));
        if (index >= 0)
            fileTypeIndex_ = uint32_t(index + 1);
    }
    return true;
}

// The Fire methods call the assigned event, if any. They are virtual, so a derived dialog can act
// at the same moment without using the event.
void TCustomFileDialog::FireExecute() {
    if (OnExecute)
        OnExecute(this);
}

bool TCustomFileDialog::FireFileOkClick() {
    // Starts as true, so closing is allowed unless a handler refuses.
    bool canClose = true;
    if (OnFileOkClick)
        OnFileOkClick(this, canClose);
    return canClose;
}

void TCustomFileDialog::FireFolderChange() {
    if (OnFolderChange)
        OnFolderChange(this);
}

bool TCustomFileDialog::FireFolderChanging() {
    bool canChange = true;
    if (OnFolderChanging)
        OnFolderChanging(this, canChange);
    return canChange;
}

// Without a handler the response stays as the caller set it.
void TCustomFileDialog::FireOverwrite(TFileDialogOverwriteResponse& response) {
    if (OnOverwrite)
        OnOverwrite(this, response);
}

void TCustomFileDialog::FireSelectionChange() {
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TCustomFileDialog::FireTypeChange() {
    if (OnTypeChange)
        OnTypeChange(this);
}

bool TCustomFileDialog::HandleFileOk() {
    if (!OnFileOkClick)
        return true;
    const QString before = fileName_;
    const QStringList chosenBefore = chosenFiles_;
    bool allow = true;
    // Read before the event so that the handler sees the names of this press. When nothing could
    // be read the event is not fired, and Execute's own GetResults decides the outcome.
    if (GetResults())
        allow = FireFileOkClick();
    if (!allow) {
        // The dialog stays open: what the caller sees is what it was before the press.
        fileName_ = before;
        chosenFiles_ = chosenBefore;
    }
    return allow;
}

void TCustomFileDialog::HandleFolderChange(const QString& folder) {
    // Passes the folder to the event through FileName; HandleFolderChanging does the same for its
    // own.
    fileName_ = folder;
    FireFolderChange();
}

bool TCustomFileDialog::HandleFolderChanging(const QString& folder) {
    if (!OnFolderChanging)
        return true;
    fileName_ = folder;
    return FireFolderChanging();
}

void TCustomFileDialog::HandleSelectionChange(const QString& path) {
    // With multi-selection Files holds the whole selection, while FileName is the current item.
    if (options_.Contains(fdoAllowMultiSelect)) {
        const QStringList names = SelectedNames();
        if (!names.isEmpty())
            chosenFiles_ = names;
    }
    fileName_ = path;
    FireSelectionChange();
}

// An index outside the list, such as -1 from a failed indexOf, is ignored. Choosing the second
// type with mask "*.png;*.apng" sets FileTypeIndex to 2 and DefaultExtension to ".png".
void TCustomFileDialog::HandleTypeChange(int index) {
    if (index < 0 || index >= int(fileTypes_.size()))
        return;
    fileTypeIndex_ = uint32_t(index + 1);
    const QString ext =
        FirstExtensionOfMask(QString::fromLatin1(fileTypes_[size_t(index)].FileMask));
    // A mask such as "*.*" yields ".*", which is no real extension, so the name and the default
    // extension stay.
    if (!ext.isEmpty() && !ext.contains(QLatin1Char('*'))) {
        const QString name = NameFieldText();
        if (!name.isEmpty()) {
            const QString changed = ChangeExtW(name, ext);
            fileName_ = changed;
            SetNameFieldText(changed);
        }
        defaultExtension_ = ext;
    }
    // Fired last, so a handler sees the new index, name and extension.
    FireTypeChange();
}

std::unique_ptr<QFileDialog> TCustomFileOpenDialog::CreateFileDialog(QWidget* parent) {
    auto d = std::make_unique<TQtFileDialog>(*this, parent);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    return d;
}

// With multi-selection the names are taken as the dialog gives them, without adding the default
// extension; FileName becomes the first one.
bool TCustomFileOpenDialog::GetResults() {
    if (!Options().Contains(fdoAllowMultiSelect))
        return TCustomFileDialog::GetResults();
    const QStringList names = SelectedNames();
    if (names.isEmpty())
        return false;
    chosenFiles_ = names;
    SetFileName(names.first());
    return true;
}

std::unique_ptr<QFileDialog> TCustomFileSaveDialog::CreateFileDialog(QWidget* parent) {
    auto d = std::make_unique<TQtFileDialog>(*this, parent);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile allows a name that does not exist yet.
    d->setFileMode(QFileDialog::AnyFile);
    return d;
}

QString TCustomFileSaveDialog::GetLongFileName() const {
    // A preset full name wins over the file name until HandleFileOk clears it.
    if (!presetFullName_.isEmpty())
        return RemoveLongPathPrefix(presetFullName_);
    return TCustomFileDialog::GetLongFileName();
}

bool TCustomFileSaveDialog::HandleFileOk() {
    const QString before = FileName();
    // Returning false with no name keeps the dialog open. The default extension is added here,
    // before the existence check, so typing "scan" tests "scan.jpg".
    if (!TCustomFileDialog::GetResults())
        return false;
    if (QFileInfo::exists(FileName())) {
        // Starts as accept, so without a handler the existing file is accepted; forRefuse alone
        // stops the press.
        TFileDialogOverwriteResponse response = forAccept;
        FireOverwrite(response);
        if (response == forRefuse) {
            SetFileName(before);
            return false;
        }
    }
    // OnFileOkClick comes after the overwrite question and can still keep the dialog open; the
    // preset name then survives.
    if (!TCustomFileDialog::HandleFileOk())
        return false;
    // A run that ends with OK names the file itself.
    presetFullName_.clear();
    return true;
}

} // namespace orbipix
