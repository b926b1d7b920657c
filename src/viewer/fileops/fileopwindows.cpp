/*
 * Runs the two modal windows that ask for a copy or move destination and for a new file name. In
 * both, OK checks the input, puts questions through the supplied message function, stores the
 * answer and only then calls accept. Every accept or reject ends in done, which resets the answer
 * unless the window was accepted and writes the remembered settings either way. Callers therefore
 * set the inputs before showing and read the answer after closing. The settings pointer may be
 * null, and then nothing is remembered.
 */
#include "viewer/fileops/fileopwindows.h"

#include <algorithm>

#include <QCheckBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QUrl>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "ui/foldertree/browseforfolder.h"

namespace orbipix {
namespace {

// Entries the history keeps in the settings.
constexpr int kHistoryKept = 31;

// Uses the logical DPI of the screen the window is on, or 96 when it has none.
int ScaledForWindow(const QWidget* w, int value) {
    const QScreen* screen = w->screen();
    const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    return ScaleValueForDpi(value, dpi);
}

// The window's size at 96 DPI scaled, but never more than the screen's free area.
void SizeWithinScreen(QWidget* w, int width, int height) {
    QSize size(ScaledForWindow(w, width), ScaledForWindow(w, height));
    // The size hint is applied before the screen limit, so on a small screen the limit wins and
    // the size asked for can fall below the hint.
    size = size.expandedTo(w->minimumSizeHint());
    if (const QScreen* screen = w->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    w->resize(size);
}

// Centres on the free area of the screen holding the owner's top-level window, not on the owner
// itself. Without a parent the window's own screen is used.
void CentreOnOwnerScreen(QWidget* w) {
    const QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : w->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    frame.moveCenter(area.center());
    // A window larger than the area keeps its top-left corner visible: a frame 1000 wide on an
    // area from 0 to 799 would start at -100 and is moved to 0.
    w->move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

} // namespace

// Starts from the centre of the monitor, which the other two kinds then override in part or whole.
// QRect's right and bottom are the last pixel inside, hence the + 1 wherever an edge is needed.
QPoint RenameWindowPosition(const TRenamePlacement& place, QSize frame, int dpi) {
    const QRect& m = place.Monitor;
    const auto scaled = [dpi](int v) { return ScaleValueForDpi(v, dpi); };
    int x = m.left() + (m.width() - frame.width()) / 2;
    int y = m.top() + (m.height() - frame.height()) / 2;
    switch (place.Kind) {
    case TRenamePlacement::NearMonitorTop:
        // With unscaled distances, a monitor 1080 high and a frame 150 high, this is min(100,
        // 900), so 100. A frame 1000 high gives min(100, 50), so it moves up to keep the gap of 30
        // below.
        y = std::min(m.top() + scaled(100), m.bottom() + 1 - scaled(30) - frame.height());
        break;
    case TRenamePlacement::BelowView:
        x = place.View.left() + (place.View.width() - frame.width()) / 2;
        y = place.View.top() + scaled(70);
        // A view reaching past the monitor's edge must not take the window off it.
        if (!m.isEmpty()) {
            // A view at 1800, 400 wide, with a frame of 400 on a 1920 monitor gives 1800, clamped
            // to 1520. The inner max keeps the upper bound from dropping below the lower one when
            // the frame is larger than the monitor, which std::clamp does not allow.
            x = std::clamp(x, m.left(), std::max(m.left(), m.right() + 1 - frame.width()));
            y = std::clamp(y, m.top(), std::max(m.top(), m.bottom() + 1 - frame.height()));
        }
        break;
    case TRenamePlacement::CentreOnMonitor:
        break;
    }
    // A frame too tall for the monitor would start above it; its top edge is kept in view instead.
    return {x, std::max(y, m.top())};
}

// ---- the copy/move window ----

TCopyMoveFolder::TCopyMoveFolder(QWidget* owner, TProgramSettings* settings, TFileOpAsk ask)
    : TTntForm(owner), settings_(settings), ask_(std::move(ask)) {
    setObjectName(QStringLiteral("CopyMoveFolder"));
    SetBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Copy to Folder"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Destination:"), this), 0, 0);
    FolderText = new QLineEdit(this);
    FolderText->setObjectName(QStringLiteral("FolderText"));
    // Folder names are suggested as the user types (the folders of the folder typed so far);
    // nothing is appended unasked.
    auto* folders = new QStringListModel(this);
    auto* completer = new QCompleter(folders, this);
    // The completer matches against the whole text of the field, so the model holds full paths and
    // not bare folder names.
    completer->setCompletionMode(QCompleter::PopupCompletion);
    FolderText->setCompleter(completer);
    // textEdited fires for typing but not for setText, so paths put in by the history or the
    // folder browser do not cause a directory listing.
    connect(FolderText, &QLineEdit::textEdited, this, [folders](const QString& text) {
        // Typing "/home/us" lists the folders of "/home/" and offers entries such as "/home/user".
        // Text without a slash has no parent, and the suggestions are emptied.
        const int slash = text.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash < 0 ? QString() : text.left(slash + 1);
        QStringList names;
        if (!parent.isEmpty() && QFileInfo(parent).isDir()) {
            const QDir dir(parent);
            for (const QString& name :
                 dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
                names << parent + name;
        }
        // Typing on within one folder gives the same names, and setting them again would reset the
        // model under the open popup.
        if (names != folders->stringList())
            folders->setStringList(names);
    });
    layout->addWidget(FolderText, 0, 1);
    auto* select = new QPushButton(QStringLiteral("..."), this);
    select->setObjectName(QStringLiteral("BntFolderSelect"));
    select->setToolTip(QStringLiteral("Select Destination Folder"));
    // In a dialog an auto-default button takes over Return when it has the focus. The secondary
    // buttons give that up so that OK remains the default.
    select->setAutoDefault(false);
    layout->addWidget(select, 0, 2);
    auto* open = new QPushButton(QStringLiteral("O"), this);
    open->setObjectName(QStringLiteral("BntOpen"));
    open->setToolTip(QStringLiteral("Open in File Manager"));
    open->setFocusPolicy(Qt::NoFocus);
    open->setAutoDefault(false);
    layout->addWidget(open, 0, 3);
    layout->addWidget(new QLabel(QStringLiteral("History:"), this), 1, 0, Qt::AlignTop);
    HisListView = new QListWidget(this);
    HisListView->setObjectName(QStringLiteral("HisListView"));
    HisListView->setSelectionMode(QAbstractItemView::SingleSelection);
    HisListView->installEventFilter(this);
    {
        // White with black text; the gray and dark themes give it their list colours.
        QPalette pal = HisListView->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, Qt::white);
            pal.setColor(group, QPalette::Text, Qt::black);
        }
        HisListView->setPalette(pal);
    }
    layout->addWidget(HisListView, 1, 1, 1, 3);
    auto* buttons = new QHBoxLayout;
    BntClear = new QPushButton(QStringLiteral("Clear History List"), this);
    BntClear->setObjectName(QStringLiteral("BntClear"));
    BntClear->setAutoDefault(false);
    buttons->addWidget(BntClear);
    buttons->addStretch();
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntCancel->setAutoDefault(false);
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    layout->addLayout(buttons, 2, 0, 1, 4);

    // The history is stored as one folder per line, newest first. Trimming also removes the
    // carriage return of lines that end in CR LF.
    if (settings_) {
        for (const QString& line :
             settings_->CopyMove2HistoryStringText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString entry = line.trimmed();
            if (!entry.isEmpty())
                HisListView->addItem(entry);
        }
    }
    connect(select, &QPushButton::clicked, this, [this] { BntFolderSelectClick(); });
    connect(open, &QPushButton::clicked, this, [this] { BntOpenClick(); });
    connect(BntClear, &QPushButton::clicked, this, [this] { BntClearClick(); });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Fires for clicks and arrow keys, and also when code changes the current row. The item is
    // null when no row is current, and the typed text is then kept.
    connect(HisListView, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            FolderText->setText(item->text().trimmed());
    });
    connect(HisListView, &QListWidget::itemDoubleClicked, this, [this] { BntOKClick(); });
}

// Must run before each showing. Any mode other than 1 counts as a copy. The destination field is
// not touched, so it keeps its text from an earlier showing of the same window.
void TCopyMoveFolder::Prepare(const QString& fileName, int mode, const QString& currentFolder) {
    mode_ = mode;
    currentFolder_ = currentFolder;
    result_.clear();
    const QString verb = mode == 1 ? QStringLiteral("Move ") : QStringLiteral("Copy ");
    setWindowTitle(verb + QLatin1Char('"') + fileName + QStringLiteral("\" to Folder"));
    BntOK->setText(mode == 1 ? QStringLiteral("Move (&M)") : QStringLiteral("Copy (&C)"));
}

void TCopyMoveFolder::showEvent(QShowEvent* event) {
    result_.clear();
    BntClear->setEnabled(HisListView->count() > 0);
    SizeWithinScreen(this, 695, 450);
    TTntForm::showEvent(event);
    CentreOnOwnerScreen(this);
    // An empty destination takes the newest history entry. The text is set directly as well,
    // because setCurrentRow sends no signal when row 0 is already current.
    if (FolderText->text().trimmed().isEmpty() && HisListView->count() > 0) {
        HisListView->setCurrentRow(0);
        FolderText->setText(HisListView->item(0)->text().trimmed());
    }
    // With a destination ready the focus goes to the history, so the mode's letter accepts at
    // once; in the text field that letter would be typed.
    if (!FolderText->text().isEmpty() && HisListView->currentItem()) {
        HisListView->setFocus();
        HisListView->scrollToItem(HisListView->currentItem());
    } else {
        FolderText->setFocus();
    }
}

// Shared by keyPressEvent and the history's event filter. True means the key is used up, even if
// BntOKClick left the window open.
bool TCopyMoveFolder::AcceptKey(QKeyEvent* event) {
    // Combinations such as Ctrl+C are left to the controls. The keypad flag is ignored because the
    // keypad's Enter arrives with it.
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // The mode's letter accepts, unless it is being typed into the destination.
    const int accel = mode_ == 1 ? Qt::Key_M : Qt::Key_C;
    // The focus test guards only the letter; Return and Enter also accept from the destination
    // field.
    if ((event->key() == accel && !FolderText->hasFocus()) || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        BntOKClick();
        return true;
    }
    return false;
}

void TCopyMoveFolder::keyPressEvent(QKeyEvent* event) {
    if (!AcceptKey(event))
        TTntForm::keyPressEvent(event);
}

bool TCopyMoveFolder::eventFilter(QObject* watched, QEvent* event) {
    // The history list would take a letter for a search.
    if (event->type() == QEvent::KeyPress && watched == HisListView &&
        AcceptKey(static_cast<QKeyEvent*>(event)))
        return true;
    return TTntForm::eventFilter(watched, event);
}

// Used by both OK and the open button, so either can expand the typed path and create the folder.
// An empty return means the user has already been told or has declined, and the caller just stops.
QString TCopyMoveFolder::ResolveDestination() {
    QString folder = FolderText->text().trimmed();
    if (folder.isEmpty()) {
        ask_(QStringLiteral("Destination folder is not specified."), mtInformation,
             MsgButtons({mbOK}));
        FolderText->setFocus();
        return {};
    }
    // A relative destination lies under the folder being viewed.
    if (IsExistingFolder(currentFolder_)) {
        // The full path is written back to the field, so the user sees which folder the question
        // below is about. When the viewed folder does not exist, the text is used as typed.
        folder = RemoveTrailingBackslash(
            LongExpandFileName(ExpandPathRelativeTo(AddTrailingBackslash(currentFolder_), folder)));
        FolderText->setText(folder);
    }
    if (IsExistingFolder(folder))
        return folder;
    const QString question =
        FillMessagePlaceholdersW(QStringLiteral("Destination folder \"%1%\" does NOT exist.\r\n\r\n"
                                                "Do you want to create it?"),
                                 folder);
    // Anything but Yes, including a box closed without an answer, creates nothing and returns to
    // the field.
    if (ask_(question, mtConfirmation, MsgButtons({mbYes, mbNo})) != mrYes) {
        FolderText->setFocus();
        return {};
    }
    try {
        LongForceDirectoriesRetry(folder);
    } catch (...) {
        // Whether it was made is checked just below, and a failure is told there.
    }
    if (!IsExistingFolder(folder)) {
        ask_(QStringLiteral("Failed to create the folder."), mtError, MsgButtons({mbOK}));
        return {};
    }
    return folder;
}

void TCopyMoveFolder::BntOKClick() {
    try {
        const QString folder = ResolveDestination();
        if (folder.isEmpty())
            return;
        // Set before accept, because done keeps it only for an accepted window. The history must
        // also be updated first, since done is what saves it.
        result_ = folder;
        // The same folder moves to the top rather than standing twice.
        for (int i = HisListView->count() - 1; i >= 0; --i) {
            // Going from the end keeps the remaining row numbers valid, and takeItem hands the
            // item over, so it is deleted here. Taking out the current row can make another one
            // current, which overwrites FolderText; setCurrentRow below puts the chosen folder
            // back.
            if (SameFolderPath(HisListView->item(i)->text().trimmed(), folder))
                delete HisListView->takeItem(i);
        }
        HisListView->insertItem(0, folder);
        HisListView->setCurrentRow(0);
        accept();
    } catch (...) {
        // The window stays open with its folder, so the user may try again or cancel.
    }
}

void TCopyMoveFolder::BntOpenClick() {
    try {
        const QString folder = ResolveDestination();
        if (!folder.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    } catch (...) {
        // The window stays open; nothing is opened.
    }
}

void TCopyMoveFolder::BntFolderSelectClick() {
    try {
        // The browser starts at the typed folder if it exists, then at the last one chosen here,
        // then at the folder being viewed.
        QString start = FolderText->text().trimmed();
        if (!IsExistingFolder(start))
            start = settings_ && !settings_->DestionFolderPath2().isEmpty()
                        ? settings_->DestionFolderPath2()
                        : currentFolder_;
        QString displayPath;
        const QString chosen = RemoveTrailingBackslash(BrowseForFolder(
            this, QStringLiteral("Select a folder as the destination for the file(s):"), start,
            settings_ ? settings_->ShowHiddenFiles() : true, displayPath));
        // The choice is remembered at once, so it stays the next starting point even if this
        // window is cancelled. An empty or missing folder changes neither the setting nor the
        // field.
        if (!chosen.isEmpty() && IsExistingFolder(chosen)) {
            if (settings_)
                settings_->SetDestionFolderPath2(chosen);
            FolderText->setText(chosen);
        }
    } catch (...) {
        // The folder field keeps its text.
    }
}

void TCopyMoveFolder::BntClearClick() {
    if (ask_(QStringLiteral(" Are you sure you want to clear the history list?"), mtConfirmation,
             MsgButtons({mbYes, mbNo})) == mrYes) {
        // Only the list on screen is emptied here; the settings follow when the window closes, by
        // OK or Cancel.
        HisListView->clear();
        BntClear->setEnabled(false);
    }
}

void TCopyMoveFolder::StoreHistory() {
    if (!settings_)
        return;
    QStringList lines;
    // New folders are inserted at the top, so the limit drops the oldest: of 32 rows, 0 to 30 are
    // written. The line breaks match the split in the constructor.
    for (int i = 0; i < HisListView->count() && i < kHistoryKept; ++i)
        lines << HisListView->item(i)->text();
    settings_->SetCopyMove2HistoryStringText(lines.join(QLatin1Char('\n')));
}

void TCopyMoveFolder::done(int result) {
    if (result != QDialog::Accepted)
        result_.clear();
    // Saved on cancel too, which is how a cleared history is kept without choosing a destination.
    StoreHistory();
    TTntForm::done(result);
}

// ---- the rename window ----

TRenameCheck CheckNewName(const QString& oldName, const QString& typed, bool showExtension,
                          const std::function<bool(const QString&)>& supported) {
    // The checks run from the cheapest to the one that needs the full name. NewName is filled only
    // at the end, so each error return leaves it empty.
    TRenameCheck check;
    QString name = typed.trimmed();
    if (name.isEmpty()) {
        check.Error = QStringLiteral("New name cannot be empty!");
        return check;
    }
    if (ExtractNameNoExtW(ExtractNameW(name)).isEmpty()) {
        check.Error = QStringLiteral("New name does not have a body part!");
        return check;
    }
    const QString oldExt = ExtractExtW(oldName);
    // For an old name "a.jpg", typing "b" gives "b.jpg". With the extension hidden, "b.v2" becomes
    // "b.v2.jpg", while "b.jpg" is not doubled; with it shown, "b.png" stays and counts as a
    // change.
    const QString ext = ExtractExtW(ExtractNameW(name));
    // Without the extension on show, a typed dot belongs to the name.
    if (ext.isEmpty() || (!showExtension && ext != oldExt))
        name += oldExt;
    const QString newExt = ExtractExtW(ExtractNameW(name));
    // Letter case is ignored, so going from ".jpg" to ".JPG" needs no question. A real change is
    // refused when no supported function was given.
    if (newExt.toUpper() != oldExt.toUpper()) {
        if (!supported || !supported(newExt.toUpper())) {
            check.Error = QStringLiteral(
                "Cannot proceed because the changed file extension is not supported!");
            return check;
        }
        check.AskExtensionChange = true;
    }
    check.NewName = name;
    return check;
}

TFilesRename::TFilesRename(QWidget* owner, TProgramSettings* settings, TFileOpAsk ask,
                           std::function<bool(const QString&)> supported)
    : TTntForm(owner), settings_(settings), ask_(std::move(ask)), supported_(std::move(supported)) {
    setObjectName(QStringLiteral("FilesRename"));
    SetBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Rename"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("File Name:"), this), 0, 0);
    Label_oldName = new QLabel(this);
    Label_oldName->setObjectName(QStringLiteral("Label_oldName"));
    QFont bold = Label_oldName->font();
    bold.setBold(true);
    Label_oldName->setFont(bold);
    Label_oldName->setWordWrap(true);
    // File names are shown literally; otherwise a name containing tags could be drawn as rich
    // text.
    Label_oldName->setTextFormat(Qt::PlainText);
    layout->addWidget(Label_oldName, 0, 1, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Rename to:"), this), 1, 0);
    newNameEdit = new QLineEdit(this);
    newNameEdit->setObjectName(QStringLiteral("newNameEdit"));
    layout->addWidget(newNameEdit, 1, 1, 1, 2);
    ChkExtension = new QCheckBox(QStringLiteral("Show extension"), this);
    ChkExtension->setObjectName(QStringLiteral("ChkExtension"));
    layout->addWidget(ChkExtension, 2, 1);
    auto* buttons = new QHBoxLayout;
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntOK->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("BntCancel"));
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(BntOK);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 3, 0, 1, 3);
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Switching the box rebuilds the field from OldName, so anything typed before is replaced.
    connect(ChkExtension, &QCheckBox::toggled, this, [this] {
        FillEdit();
        newNameEdit->selectAll();
    });
}

void TFilesRename::FillEdit() {
    newNameEdit->setText(ChkExtension->isChecked() ? OldName : ExtractNameNoExtW(OldName));
}

void TFilesRename::showEvent(QShowEvent* event) {
    Label_oldName->setText(OldName);
    {
        // Restoring the box must not run the toggled handler. FillEdit is called once below
        // instead, which also covers the case where the box does not change and would send no
        // signal.
        const QSignalBlocker block(ChkExtension);
        ChkExtension->setChecked(settings_ && settings_->ShowExtensionInRename());
    }
    FillEdit();
    SizeWithinScreen(this, 468, 110);
    TTntForm::showEvent(event);
    // Placed after sizing, because both ways of positioning work from the frame's size.
    if (Placement) {
        const QScreen* screen = this->screen();
        move(RenameWindowPosition(*Placement, frameGeometry().size(),
                                  screen ? qRound(screen->logicalDotsPerInch()) : 96));
    } else {
        CentreOnOwnerScreen(this);
    }
    newNameEdit->setFocus();
    newNameEdit->selectAll();
}

void TFilesRename::BntOKClick() {
    try {
        const TRenameCheck check =
            CheckNewName(OldName, newNameEdit->text(), ChkExtension->isChecked(), supported_);
        if (!check.Error.isEmpty()) {
            ask_(check.Error, mtError, MsgButtons({mbOK}));
            return;
        }
        // Asked only for a change to a supported extension. Any answer but Yes keeps the window
        // open with the typed name.
        if (check.AskExtensionChange &&
            ask_(QStringLiteral("File extension has been changed, are you sure?"), mtConfirmation,
                 MsgButtons({mbYes, mbNo})) != mrYes)
            return;
        // Stored before accept, since done leaves NewName alone only for an accepted window.
        NewName = check.NewName;
        accept();
    } catch (...) {
        // The window stays open with the typed name, so the user may try again or cancel.
    }
}

void TFilesRename::done(int result) {
    // After a cancel both names are equal, so a caller comparing them sees no rename.
    if (result != QDialog::Accepted)
        NewName = OldName;
    // The box's state is saved on cancel as well, and showEvent reads it back at the next showing.
    if (settings_)
        settings_->SetShowExtensionInRename(ChkExtension->isChecked());
    TTntForm::done(result);
}

} // namespace orbipix
