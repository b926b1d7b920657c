// The settings window's list pages: the external programs and the slide show's music.
#include <algorithm>

#include <QCollator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/settingswindow/exprogramname.h"
#include "app/settingswindow/filechoice.h"
#include "app/settingswindow/optionsform.h"
#include "common/cp1252.h"
#include "common/settingsfile.h"
#include "common/widefiles.h"
#include "platform/music/musicplayer.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

// Column numbers shared by both lists: they must match the order of the header labels and of the
// texts each row is made from. The music list has the first two columns only.
enum { ColName, ColPath, ColParameters };

// Makes a flat list in which at most one row is selected, which lets SelectedRow answer with a
// single index. Editing in place is off, so the texts change only through code, which also sets
// the changed flags. The object name is what Control() and other lookups by name find.
QTreeWidget* MakeList(QWidget* parent, const char* name, const QStringList& columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(columns);
    list->setUniformRowHeights(true);
    // The list gives way first on a small screen, so that its buttons stay in sight.
    list->setMinimumSize(100, 60);
    return list;
}

// Makes a button, puts it at the end of the layout and returns it for connecting. The name must
// match the one the Update...Buttons methods look up.
QPushButton* MakeButton(QWidget* parent, QLayout* layout, const char* name,
                        const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a dialog an auto-default button takes the Enter key while it has the focus; these list
    // buttons stay out of that.
    b->setAutoDefault(false);
    layout->addWidget(b);
    return b;
}

QIcon FileIcon(const QString& path) {
    static QFileIconProvider provider;
    return provider.icon(QFileInfo(path));
}

// Returns the index of the selected row, or -1 for none. The current item alone is not enough: a
// tree widget can have a current item that is not selected, for example after clearSelection() or
// when the list receives the focus.
int SelectedRow(QTreeWidget* list) {
    QTreeWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? list->indexOfTopLevelItem(item) : -1;
}

// Makes the row current and selected, scrolls it into view and gives the list the focus. An index
// out of range is ignored, focus included, so callers may pass the index of a row that no longer
// exists.
void SelectRow(QTreeWidget* list, int row) {
    if (row < 0 || row >= list->topLevelItemCount())
        return;
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    item->setSelected(true);
    list->scrollToItem(item);
    list->setFocus();
}

} // namespace

// Builds the page in a widget without a parent and hands it to AddPage. The list is stored in
// listView_ before its event filter is installed, as eventFilter tells the lists apart by that
// pointer.
void TFOptions::BuildExternalProgramsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    listView_ = MakeList(page, "ListView",
                         {QStringLiteral("External Program"), QStringLiteral("Location"),
                          QStringLiteral("Parameters")});
    listView_->header()->setMinimumSectionSize(60);
    listView_->setColumnWidth(ColName, 130);
    listView_->setColumnWidth(ColPath, 300);
    listView_->installEventFilter(this);
    layout->addWidget(listView_, 1);
    auto* note1 = new QLabel(
        QStringLiteral("Programs can be used via \"Edit with External Program\"  menu."), page);
    auto* note2 = new QLabel(
        QStringLiteral("Press E key to open the first (top in this list) external program."), page);
    layout->addWidget(note1);
    layout->addWidget(note2);
    auto* buttons = new QHBoxLayout;
    connect(MakeButton(page, buttons, "BntExAdd", QStringLiteral("Add")), &QPushButton::clicked,
            this, &TFOptions::BntExAddClick);
    connect(MakeButton(page, buttons, "BntExEdit", QStringLiteral("Edit")), &QPushButton::clicked,
            this, &TFOptions::BntExEditClick);
    connect(MakeButton(page, buttons, "BntExDel", QStringLiteral("Remove")), &QPushButton::clicked,
            this, &TFOptions::BntExDelClick);
    connect(MakeButton(page, buttons, "BntExClear", QStringLiteral("Clear")), &QPushButton::clicked,
            this, &TFOptions::BntExClearClick);
    connect(MakeButton(page, buttons, "BntExUp", QStringLiteral("Up")), &QPushButton::clicked, this,
            &TFOptions::BntExUpClick);
    connect(MakeButton(page, buttons, "BntExDn", QStringLiteral("Down")), &QPushButton::clicked,
            this, &TFOptions::BntExDnClick);
    buttons->addStretch();
    layout->addLayout(buttons);
    AddPage(QStringLiteral("External Programs"), page);
    connect(listView_, &QTreeWidget::itemSelectionChanged, this, &TFOptions::UpdateExButtons);
    // The double click has already selected the row under it, so the edit, which works on the
    // selection, gets the right one. The item and column the signal carries are not needed.
    connect(listView_, &QTreeWidget::itemDoubleClicked, this, [this] { BntExEditClick(); });
    // Must come after AddPage: the buttons are found by name among the window's children, and
    // until then the page does not belong to the window.
    UpdateExButtons();
}

// Same construction as the programs page, with the same order: list pointer first, then filter,
// then AddPage, then the button update. A double click does nothing here, as a music row has no
// edit dialog.
void TFOptions::BuildMusicPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    listViewMp3_ = MakeList(page, "ListViewMp3",
                            {QStringLiteral("Slide Show Music"), QStringLiteral("Location")});
    listViewMp3_->setColumnWidth(ColName, 200);
    listViewMp3_->installEventFilter(this);
    layout->addWidget(listViewMp3_, 1);
    auto* buttons = new QHBoxLayout;
    connect(MakeButton(page, buttons, "BntMp3Add", QStringLiteral("Add")), &QPushButton::clicked,
            this, &TFOptions::BntMp3AddClick);
    connect(MakeButton(page, buttons, "BntMp3Remove", QStringLiteral("Remove")),
            &QPushButton::clicked, this, &TFOptions::BntMp3RemoveClick);
    connect(MakeButton(page, buttons, "BntMp3Clear", QStringLiteral("Clear")),
            &QPushButton::clicked, this, &TFOptions::BntMp3ClearClick);
    connect(MakeButton(page, buttons, "BntMp3Up", QStringLiteral("Up")), &QPushButton::clicked,
            this, &TFOptions::BntMp3UpClick);
    connect(MakeButton(page, buttons, "BntMp3Down", QStringLiteral("Down")), &QPushButton::clicked,
            this, &TFOptions::BntMp3DownClick);
    // Lets the user hear the list before the slide show plays it.
    connect(MakeButton(page, buttons, "BntMp3Play", QStringLiteral("Play")), &QPushButton::clicked,
            this, &TFOptions::BntMp3PlayClick);
    buttons->addStretch();
    layout->addLayout(buttons);
    AddPage(QStringLiteral("Music"), page);
    connect(listViewMp3_, &QTreeWidget::itemSelectionChanged, this, &TFOptions::UpdateMp3Buttons);
    UpdateMp3Buttons();
}

// Gives the lists their keys: Insert adds, Delete removes, and F2 edits in the programs list only.
// Returning true keeps the handled key from the list itself. Other keys, F2 in the music list and
// events of other objects go on to the base class.
bool TFOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == listView_ || watched == listViewMp3_)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool programs = watched == listView_;
        if (key == Qt::Key_Insert) {
            programs ? BntExAddClick() : BntMp3AddClick();
            return true;
        }
        if (key == Qt::Key_Delete) {
            programs ? BntExDelClick() : BntMp3RemoveClick();
            return true;
        }
        if (key == Qt::Key_F2 && programs) {
            BntExEditClick();
            return true;
        }
    }
    return TTntForm::eventFilter(watched, event);
}

// ---- filling and storing ----

void TFOptions::FillLists() {
    listView_->clear();
    listViewMp3_->clear();
    // A program or music file that is gone is not shown, so that an OK after a change drops it.
    for (const TExProgram& p : host_.Store->ExternalEditorList)
        if (IsExistingFile(p.ProgramPath))
            AppendProgramRow(p.Name, p.ProgramPath, Cp1252ToUnicode(p.Parameters));
    for (const TSlideShowMP3& m : host_.Store->MusicList)
        if (IsExistingFile(m.Path)) {
            // The append names the row after its file; the stored name then replaces that text, so
            // a name that differs from the file name survives loading.
            AppendMusicRow(m.Path);
            listViewMp3_->topLevelItem(listViewMp3_->topLevelItemCount() - 1)
                ->setText(ColName, m.Name);
        }
    listView_->clearSelection();
    listViewMp3_->clearSelection();
    // The rows now mirror the store, so neither list counts as changed. The append helpers do not
    // touch these flags; the button handlers set them.
    exChanged_ = mp3Changed_ = false;
    UpdateExButtons();
    UpdateMp3Buttons();
}

// Writes back only a list the user changed. An untouched list keeps its stored entries, including
// those FillLists left out because their file was not found. For a changed list the rows replace
// the stored entries in the order shown, and the settings text is then made from that same list,
// so both stay in step.
void TFOptions::StoreLists() {
    TSettingsStore& store = *host_.Store;
    if (exChanged_) {
        store.ExternalEditorList.clear();
        for (int i = 0; i < listView_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = listView_->topLevelItem(i);
            // The parameters are held in code page 1252 in the store and in Unicode in the list,
            // so this reverses the conversion FillLists made. Blanks around them are dropped.
            store.ExternalEditorList.push_back(
                TExProgram{row->text(ColName), row->text(ColPath), -1,
                           UnicodeToCp1252(row->text(ColParameters).trimmed())});
        }
        store.Settings->SetExPrograms2StringText(ExProgramsToStringText(store.ExternalEditorList));
    }
    if (mp3Changed_) {
        store.MusicList.clear();
        for (int i = 0; i < listViewMp3_->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = listViewMp3_->topLevelItem(i);
            store.MusicList.push_back(TSlideShowMP3{row->text(ColName), row->text(ColPath), -1});
        }
        store.Settings->SetSlideShow2MP3StringText(SlideShowMP3ToStringText(store.MusicList));
    }
}

// Creating the item with the list as its parent appends it at the end and gives the list its
// ownership. The caller sets exChanged_ when the row comes from the user.
void TFOptions::AppendProgramRow(const QString& name, const QString& path,
                                 const QString& parameters) {
    auto* row = new QTreeWidgetItem(listView_, {name, path, parameters});
    row->setIcon(ColName, FileIcon(path));
}

void TFOptions::AppendMusicRow(const QString& path) {
    auto* row = new QTreeWidgetItem(listViewMp3_, {QFileInfo(path).fileName(), path});
    row->setIcon(ColName, FileIcon(path));
}

// ---- buttons ----

void TFOptions::UpdateExButtons() {
    const int row = SelectedRow(listView_);
    const int last = listView_->topLevelItemCount() - 1;
    Control<QPushButton>("BntExEdit")->setEnabled(row >= 0);
    Control<QPushButton>("BntExDel")->setEnabled(row >= 0);
    Control<QPushButton>("BntExUp")->setEnabled(row > 0);
    Control<QPushButton>("BntExDn")->setEnabled(row >= 0 && row < last);
    Control<QPushButton>("BntExClear")->setEnabled(last >= 0);
}

void TFOptions::UpdateMp3Buttons() {
    const int row = SelectedRow(listViewMp3_);
    const int last = listViewMp3_->topLevelItemCount() - 1;
    Control<QPushButton>("BntMp3Remove")->setEnabled(row >= 0);
    Control<QPushButton>("BntMp3Up")->setEnabled(row > 0);
    Control<QPushButton>("BntMp3Down")->setEnabled(row >= 0 && row < last);
    Control<QPushButton>("BntMp3Clear")->setEnabled(last >= 0);
    Control<QPushButton>("BntMp3Play")->setEnabled(last >= 0);
}

void TFOptions::BntExAddClick() {
    ChooseAProgram();
}

// Asks for a program file, then for its name and parameters, and appends the result as the
// selected row. Nothing is added when either dialog is cancelled, the file does not qualify or the
// name is left empty.
void TFOptions::ChooseAProgram() {
    TProgramSettings& s = S();
    TFileChoice choice;
    choice.Title = Control<QPushButton>("BntExAdd")->text();
    // Any file: whether it is a program is its executable bit, checked below.
    choice.Filters = {{QStringLiteral("External Programs"), QStringLiteral("*")}};
    choice.InitialFolder = IsExistingFolder(s.EXEInitialPath2())
                               ? s.EXEInitialPath2()
                               : QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    const QStringList chosen = ChooseFilesToOpen(this, choice, &s);
    // value(0) gives an empty string when nothing was chosen, where indexing an empty list would
    // not be allowed.
    const QString path = chosen.value(0);
    const QFileInfo info(path);
    // Only a program can be started: a file without the executable bit is not taken.
    if (path.isEmpty() || !info.isFile() || !info.isExecutable() ||
        !TExProgramName::FitsListLine(path)) {
        listView_->setFocus();
        UpdateExButtons();
        return;
    }
    // The folder is remembered as soon as a program qualifies, even if the name dialog is then
    // cancelled. For "/opt/tools/edit.sh" it is "/opt/tools/", the dialog shows "edit.sh" and
    // proposes the name "edit".
    s.SetEXEInitialPath2(info.absolutePath() + QLatin1Char('/'));
    TExProgramName dialog(this);
    dialog.SetProgram(info.fileName());
    dialog.SetDisplayName(info.completeBaseName());
    dialog.SetParameters(QStringLiteral("(filename)"));
    if (dialog.exec() == QDialog::Accepted && !dialog.DisplayName().isEmpty()) {
        const QString parameters =
            dialog.Parameters().isEmpty() ? QStringLiteral("(filename)") : dialog.Parameters();
        AppendProgramRow(dialog.DisplayName(), info.absoluteFilePath(), parameters);
        SelectRow(listView_, listView_->topLevelItemCount() - 1);
        exChanged_ = true;
    }
    listView_->setFocus();
    UpdateExButtons();
}

void TFOptions::BntExEditClick() {
    // A second request while the dialog is open (F2 pressed twice) opens nothing more.
    if (editing_)
        return;
    // The dialog runs its own event loop inside exec(), so this slot can be entered again before
    // it returns. The flag stays set until the dialog has closed, whatever its outcome.
    editing_ = true;
    EditSelectedProgram();
    editing_ = false;
}

// Edits the name and parameters of the selected row; the path is only shown. Returns true if the
// dialog was accepted with a name. Otherwise the row and exChanged_ stay as they were. Empty
// parameters become "(filename)" both when the dialog opens and when it is accepted.
bool TFOptions::EditSelectedProgram() {
    const int row = SelectedRow(listView_);
    if (row < 0)
        return false;
    QTreeWidgetItem* item = listView_->topLevelItem(row);
    TExProgramName dialog(this);
    dialog.SetProgram(item->text(ColPath));
    dialog.SetDisplayName(item->text(ColName).trimmed());
    const QString parameters = item->text(ColParameters).trimmed();
    dialog.SetParameters(parameters.isEmpty() ? QStringLiteral("(filename)") : parameters);
    if (dialog.exec() != QDialog::Accepted || dialog.DisplayName().isEmpty())
        return false;
    item->setText(ColName, dialog.DisplayName());
    item->setText(ColParameters, dialog.Parameters().isEmpty() ? QStringLiteral("(filename)")
                                                               : dialog.Parameters());
    exChanged_ = true;
    return true;
}

// Without a host there is nobody to ask, and the answer counts as No, so the callers remove
// nothing. Any result other than Yes counts as No too.
bool TFOptions::AskYesNo(const QString& text) {
    if (!host_.Host)
        return false;
    return host_.Host->ShowMessageBox(text, mtConfirmation, QString(), this,
                                      MsgButtons({mbYes, mbNo})) == mrYes;
}

void TFOptions::RemoveSelectedRow(QTreeWidget* list) {
    const int row = SelectedRow(list);
    if (row < 0)
        return;
    const int count = list->topLevelItemCount();
    // Taking the item out of the list passes its ownership to this method, so it has to be deleted
    // here.
    delete list->takeTopLevelItem(row);
    // The last row gone: the new last one; else the row now at the same place.
    SelectRow(list, row == count - 1 && count > 1 ? row - 1 : row);
    // Needed when the only row was removed: SelectRow then gets index 0 of an empty list and
    // returns before setting the focus.
    list->setFocus();
}

// The selection is checked first, so that no question appears when there is nothing to remove. The
// buttons are updated explicitly, because what they allow depends on the row count as well as on
// the selection.
void TFOptions::BntExDelClick() {
    if (SelectedRow(listView_) < 0 ||
        !AskYesNo(QStringLiteral("Do you want to remove the selected item?")))
        return;
    RemoveSelectedRow(listView_);
    exChanged_ = true;
    UpdateExButtons();
}

void TFOptions::BntExClearClick() {
    if (listView_->topLevelItemCount() == 0 ||
        !AskYesNo(QStringLiteral("Do you want to remove all the items?")))
        return;
    listView_->clear();
    exChanged_ = true;
    UpdateExButtons();
}

// Moves the selected row by delta places and keeps it selected; a move past either end does
// nothing. The check for row < 0 is needed besides the one on the target: without a selection, -1
// + 1 would give the valid index 0.
void TFOptions::MoveRow(QTreeWidget* list, int delta) {
    const int row = SelectedRow(list);
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= list->topLevelItemCount())
        return;
    QTreeWidgetItem* item = list->takeTopLevelItem(row);
    // The target index holds for the list without the item. Moving B down in A, B, C takes it out,
    // leaving A, C, and inserts it at 2, giving A, C, B.
    list->insertTopLevelItem(to, item);
    SelectRow(list, to);
}

// MoveRow does not report whether it moved anything, so the bounds are checked here too and
// exChanged_ is set only for a real move. The buttons follow through the selection signal that
// arises when the moved row is selected again.
void TFOptions::BntExUpClick() {
    if (SelectedRow(listView_) > 0) {
        MoveRow(listView_, -1);
        exChanged_ = true;
    }
    listView_->setFocus();
}

void TFOptions::BntExDnClick() {
    const int row = SelectedRow(listView_);
    if (row >= 0 && row < listView_->topLevelItemCount() - 1) {
        MoveRow(listView_, 1);
        exChanged_ = true;
    }
    listView_->setFocus();
}

// Takes several files at once and appends them in sorted order. Each file that is added becomes
// the selected row and its folder the remembered one, so the last one added decides both. A file
// already in the list is added again. With nothing chosen the loop does not run and the list stays
// unchanged.
void TFOptions::BntMp3AddClick() {
    TProgramSettings& s = S();
    TFileChoice choice;
    choice.Title = Control<QPushButton>("BntMp3Add")->text();
    choice.Multiple = true;
    choice.Filters = {{QStringLiteral("Music (*.MP3,*.WMA,*.WAV,*.MIDI,*.MID)"),
                       QStringLiteral("*.mp3;*.wma;*.wav;*.mid;*.midi")},
                      {QStringLiteral("MP3 Format (*.MP3)"), QStringLiteral("*.mp3")},
                      {QStringLiteral("WMA Format (*.WMA)"), QStringLiteral("*.wma")},
                      {QStringLiteral("WAV Format (*.WAV)"), QStringLiteral("*.wav")},
                      {QStringLiteral("MIDI Format (*.MIDI)"), QStringLiteral("*.mid;*.midi")}};
    choice.InitialFolder = IsExistingFolder(s.Mp3InitialPath2())
                               ? s.Mp3InitialPath2()
                               : QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    QStringList chosen = ChooseFilesToOpen(this, choice, &s);
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorts by the collator's language rules without regard to case: "b.mp3", "A.mp3", "c.mp3"
    // from one folder are added as A, b, c.
    std::sort(chosen.begin(), chosen.end(),
              [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    for (const QString& path : chosen) {
        const QFileInfo info(path);
        if (!info.isFile() || !TExProgramName::FitsListLine(path))
            continue;
        AppendMusicRow(info.absoluteFilePath());
        SelectRow(listViewMp3_, listViewMp3_->topLevelItemCount() - 1);
        s.SetMp3InitialPath2(info.absolutePath() + QLatin1Char('/'));
        mp3Changed_ = true;
    }
    UpdateMp3Buttons();
}

// Unlike the programs page, the music page removes and clears without asking.
void TFOptions::BntMp3RemoveClick() {
    if (SelectedRow(listViewMp3_) < 0)
        return;
    RemoveSelectedRow(listViewMp3_);
    mp3Changed_ = true;
    UpdateMp3Buttons();
}

void TFOptions::BntMp3ClearClick() {
    if (listViewMp3_->topLevelItemCount() == 0)
        return;
    listViewMp3_->clear();
    mp3Changed_ = true;
    UpdateMp3Buttons();
}

void TFOptions::BntMp3UpClick() {
    if (SelectedRow(listViewMp3_) > 0) {
        MoveRow(listViewMp3_, -1);
        mp3Changed_ = true;
    }
}

void TFOptions::BntMp3DownClick() {
    const int row = SelectedRow(listViewMp3_);
    if (row >= 0 && row < listViewMp3_->topLevelItemCount() - 1) {
        MoveRow(listViewMp3_, 1);
        mp3Changed_ = true;
    }
}

void TFOptions::BntMp3PlayClick() {
    // Made on first use: the media back end takes a moment to start.
    if (!player_) {
        player_ = new TMusicPlayer(this);
        auto* play = Control<QPushButton>("BntMp3Play");
        // The caption follows the player's state and not the click, so it also returns to "Play"
        // when the player leaves the playing state by itself.
        connect(player_, &TMusicPlayer::StateChanged, this, [play](TMusicPlayer::TState s) {
            play->setText(s == TMusicPlayer::TState::Playing ? QStringLiteral("Stop")
                                                             : QStringLiteral("Play"));
        });
    }
    if (player_->State() == TMusicPlayer::TState::Playing) {
        player_->Stop();
        return;
    }
    // The playlist is built anew at each start from the rows as shown, so changes not yet stored
    // by OK are heard too.
    QStringList paths;
    for (int i = 0; i < listViewMp3_->topLevelItemCount(); ++i)
        paths << listViewMp3_->topLevelItem(i)->text(ColPath);
    player_->SetPlaylist(paths);
    // Every row went into the playlist in order, so a row index is also a playlist index. Without
    // a selection SelectedRow gives -1, which max turns into 0, the first file.
    player_->Play(std::max(0, SelectedRow(listViewMp3_)));
}

} // namespace orbipix
