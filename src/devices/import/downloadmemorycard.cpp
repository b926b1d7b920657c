/*
 * Builds and runs the import window: it finds devices, cards and folders to import from, keeps the
 * user's choices, lists the files of the chosen source and hands them to the copy window. The work
 * passes through job_: BntStartClick fixes the date range, PrepareImport checks the destination
 * and sets the naming, an ImportFrom method fills job_.Entries, and AfterListing lets the user
 * pick, sorts, and opens TDownloadDialog on the same job_. Paths in sourcePaths_ belong to the
 * rows of DriveList by index; it is empty while the not-found row is shown. busy_ holds off
 * closing, a second start and the detection timer while an import processes events.
 */
#include "devices/import/downloadmemorycard.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "common/programsettings.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"
#include "devices/import/downloadbrowser.h"
#include "devices/import/duplicatenamewin.h"
#include "devices/import/filetemplatewin.h"
#include "ui/controls/myprogressdialog.h"
#include "ui/foldertree/browseforfolder.h"

namespace orbipix {

namespace {

// Source paths that stand for a device rather than a folder.
const QString kPortablePath = QStringLiteral("$PWDC18298$");
const QString kWiaPath = QStringLiteral("$WIAC18298$");

// Such strings sit in sourcePaths_ next to real folders, so code that is about to open a folder or
// start a folder chooser there asks this first.
bool IsPseudoPath(const QString& path) {
    return path == kPortablePath || path == kWiaPath;
}

QString S01() {
    return QStringLiteral("#  - One digit of the sequential number\r\n"
                          "$Y - Year, $M - Month, $D - Day\r\n"
                          "$H - Hour, $N - Minute, $S - Second\r\n"
                          "$F - Original file name");
}

QString S03() {
    return QStringLiteral("Apply a filter (case-insensitive) to the source file list.\r\n\r\n"
                          "For example:\r\n\r\n"
                          "*.jpg :  get JPEG files only\r\n"
                          "*.cr2 :  get CR2 raw files only\r\n"
                          "*.jpg+*.cr2 :  get both JPEG and CR2 raw files");
}

// Dates kept between windows are stored at noon. The hour carries no meaning, because DateOf takes
// only the day back out.
TDateTime TodayAtNoon() {
    return DateTimeOf(QDate::currentDate(), QTime(12, 0, 0));
}

// A value that does not convert to a valid moment gives today, so the date edits never receive an
// invalid date.
QDate DateOf(TDateTime value) {
    const QDateTime wall = WallClockOf(value);
    return wall.isValid() ? wall.date() : QDate::currentDate();
}

// The width is that of the text plus 16 pixels, so a text 9 pixels wide gives a button of 25. This
// keeps the one-character buttons narrow beside their edits.
QPushButton* SmallButton(const QString& text, const QString& hint, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setToolTip(hint);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 16);
    return button;
}

// Returns the same pointer with its own type, so a widget can be created, named and stored in its
// field in one expression. The object name makes it reachable through findChild.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// The text is also a marker: StoreSettings compares the current row with it, so the placeholder is
// not remembered as a source. Both uses must take it from here.
QString ImportNotFoundText() {
    return QStringLiteral("( Not Found )");
}

// The static object is built on the first call and lives until the program ends. It serves when
// the opener brings no memory of its own.
TImportMemory& ImportRunMemory() {
    static TImportMemory memory;
    return memory;
}

// Builds and connects the controls but leaves loading the settings to FormShow, on the first show.
// memory_ is initialised from the member opener_ because the parameter has already been moved
// from, so opener_ has to stay declared before memory_ in the class.
TDownloadMemoryCard::TDownloadMemoryCard(TImportOpener opener, QWidget* owner)
    : TTntForm(owner), opener_(std::move(opener)),
      memory_(opener_.Memory ? *opener_.Memory : ImportRunMemory()) {
    setObjectName(QStringLiteral("TDownloadMemoryCard"));
    setWindowTitle(QStringLiteral("Import Photos and Videos"));
    // The dates live in memory_ while the on/off state of the range lives in the settings. With
    // fresh memory a stored "on" would meet dates nobody chose, so the range is switched off and
    // both dates become today.
    if (!memory_.ImportDatesKept) {
        if (opener_.Settings)
            opener_.Settings->SetMCDateRange(false);
        memory_.ImportDateFrom = TodayAtNoon();
        memory_.ImportDateTo = memory_.ImportDateFrom;
        memory_.ImportDatesKept = true;
    }

    auto* layout = new QVBoxLayout(this);
    // Source
    auto* source =
        new QGroupBox(QStringLiteral("Source (Cell Phone, Camera, Card Reader and Disk)"), this);
    auto* sourceGrid = new QGridLayout(source);
    sourceGrid->addWidget(new QLabel(QStringLiteral("Location:"), source), 0, 0);
    DriveList = Named(new QComboBox(source), "DriveList");
    // Keeps a long source path from widening the whole window.
    DriveList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sourceGrid->addWidget(DriveList, 0, 1, 1, 3);
    BntRefresh = Named(SmallButton(QStringLiteral("\u21bb"), QStringLiteral("Refresh"), source),
                       "BntRefresh");
    BntSelect =
        Named(SmallButton(QStringLiteral("..."), QStringLiteral("Select Source Folder"), source),
              "BntSelect");
    BntOpen =
        Named(SmallButton(QStringLiteral("O"), QStringLiteral("Open in File Manager"), source),
              "BntOpen");
    auto* sourceButtons = new QHBoxLayout;
    sourceButtons->addWidget(BntRefresh);
    sourceButtons->addWidget(BntSelect);
    sourceButtons->addWidget(BntOpen);
    sourceGrid->addLayout(sourceButtons, 0, 4);
    ChkSelectPhoto =
        Named(new QCheckBox(QStringLiteral("Select files manually ..."), source), "ChkSelectPhoto");
    UseFilter = Named(new QCheckBox(QStringLiteral("Use file filter"), source), "UseFilter");
    FileFilter = Named(new QLineEdit(source), "FileFilter");
    BntHelp2 = Named(SmallButton(QStringLiteral("?"), QStringLiteral("Help"), source), "BntHelp2");
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(ChkSelectPhoto);
    filterRow->addWidget(UseFilter);
    filterRow->addWidget(FileFilter, 1);
    filterRow->addWidget(BntHelp2);
    sourceGrid->addLayout(filterRow, 1, 0, 1, 5);
    DateRange = Named(new QCheckBox(QStringLiteral("Specify date range"), source), "DateRange");
    DateRange1 = Named(new QDateEdit(source), "DateRange1");
    DateRange2 = Named(new QDateEdit(source), "DateRange2");
    auto* fromLabel = new QLabel(QStringLiteral("From:"), source);
    auto* toLabel = new QLabel(QStringLiteral("To:"), source);
    for (QDateEdit* edit : {DateRange1, DateRange2}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(DateRange);
    rangeRow->addWidget(fromLabel);
    rangeRow->addWidget(DateRange1);
    rangeRow->addWidget(toLabel);
    rangeRow->addWidget(DateRange2);
    rangeRow->addStretch();
    sourceGrid->addLayout(rangeRow, 2, 0, 1, 5);
    sourceGrid->setColumnStretch(1, 1);
    layout->addWidget(source);

    // Destination
    auto* dest = new QGroupBox(QStringLiteral("Destination"), this);
    auto* destGrid = new QGridLayout(dest);
    destGrid->addWidget(new QLabel(QStringLiteral("Location:"), dest), 0, 0);
    Location = Named(new QLineEdit(dest), "Location");
    auto* folderModel = new QFileSystemModel(this);
    // Only folders and drives pass the filter, so completion in the destination edit offers no
    // files.
    folderModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    folderModel->setRootPath(QString());
    auto* completer = new QCompleter(folderModel, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    Location->setCompleter(completer);
    destGrid->addWidget(Location, 0, 1, 1, 2);
    BntBrowser =
        Named(SmallButton(QStringLiteral("..."), QStringLiteral("Select Destination Folder"), dest),
              "BntBrowser");
    BntOpen2 = Named(SmallButton(QStringLiteral("O"), QStringLiteral("Open in File Manager"), dest),
                     "BntOpen2");
    auto* destButtons = new QHBoxLayout;
    destButtons->addWidget(BntBrowser);
    destButtons->addWidget(BntOpen2);
    destGrid->addLayout(destButtons, 0, 3);
    destGrid->addWidget(new QLabel(QStringLiteral("Create subfolder:"), dest), 1, 0);
    SubFolderList = Named(new QComboBox(dest), "SubFolderList");
    // The row number is used directly as the subfolder scheme, in Naming, in the settings and in
    // comparisons with sfSpecified, so the order of the items is part of the stored format.
    SubFolderList->addItems(SubFolderSchemeItems());
    destGrid->addWidget(SubFolderList, 1, 1);
    SubFolder = Named(new QLineEdit(dest), "SubFolder");
    SubfoolderTips = Named(new QLabel(dest), "SubfoolderTips");
    auto* subRow = new QHBoxLayout;
    subRow->addWidget(SubFolder);
    subRow->addWidget(SubfoolderTips);
    destGrid->addLayout(subRow, 1, 2, 1, 2);
    destGrid->setColumnStretch(2, 1);
    layout->addWidget(dest);

    // File names
    auto* names = new QGroupBox(QStringLiteral("File Names"), this);
    auto* nameGrid = new QGridLayout(names);
    RenameFilename = Named(new QCheckBox(QStringLiteral("Rename files"), names), "RenameFilename");
    ExampleFilename = Named(new QLabel(names), "ExampleFilename");
    nameGrid->addWidget(RenameFilename, 0, 0);
    nameGrid->addWidget(ExampleFilename, 0, 1, 1, 3);
    auto* templateLabel = new QLabel(QStringLiteral("Template:"), names);
    nameGrid->addWidget(templateLabel, 1, 0);
    FilenameTemplateX = Named(new QComboBox(names), "FilenameTemplateX");
    FilenameTemplateX->setEditable(true);
    // Without this, Enter in the edit would add the typed text as a new item, and StoreSettings
    // would then save it as part of the template list.
    FilenameTemplateX->setInsertPolicy(QComboBox::NoInsert);
    FilenameTemplateX->addItems(BuiltInImportTemplates());
    nameGrid->addWidget(FilenameTemplateX, 1, 1, 1, 2);
    BntHelp = Named(SmallButton(QStringLiteral("?"), QStringLiteral("Help"), names), "BntHelp");
    BntTemplate =
        Named(SmallButton(QStringLiteral("..."), QStringLiteral("Edit Template List"), names),
              "BntTemplate");
    auto* templateButtons = new QHBoxLayout;
    templateButtons->addWidget(BntHelp);
    templateButtons->addWidget(BntTemplate);
    nameGrid->addLayout(templateButtons, 1, 3);
    auto* extLabel = new QLabel(QStringLiteral("Ext Case:"), names);
    nameGrid->addWidget(extLabel, 2, 0);
    ExtCaseList = Named(new QComboBox(names), "ExtCaseList");
    // The row number is stored and passed on as the extension case, so items may not be reordered
    // without changing the ec constants.
    ExtCaseList->addItems(
        {QStringLiteral("No Change"), QStringLiteral("lower"), QStringLiteral("UPPER")});
    nameGrid->addWidget(ExtCaseList, 2, 1);
    SNLabel = Named(new QLabel(QStringLiteral("Sequential #:"), names), "SNLabel");
    nameGrid->addWidget(SNLabel, 3, 0);
    SNStartsFrom = Named(new QComboBox(names), "SNStartsFrom");
    // The row number is the serial mode that Naming passes on and RenameFilenameClick compares
    // with snFromSpecified. A new item can go only at the end, and the range check in FormShow has
    // to grow with it.
    SNStartsFrom->addItems({QStringLiteral("Start from 1"),
                            QStringLiteral("Start from 1, reset on a new date"),
                            QStringLiteral("Start from HIGHEST sequential # in destination folder"),
                            QStringLiteral("Start from SPECIFIED number"),
                            QStringLiteral("Use same sequential # from original file name")});
    nameGrid->addWidget(SNStartsFrom, 3, 1, 1, 2);
    SNEdit = Named(new QSpinBox(names), "SNEdit");
    // A spin box stops at 99 unless it is given a range, which would be too low for camera
    // numbers.
    SNEdit->setRange(0, 200000000);
    SNEdit->setValue(1);
    nameGrid->addWidget(SNEdit, 3, 3);
    nameGrid->setColumnStretch(2, 1);
    layout->addWidget(names);
    for (QLabel* label : {templateLabel, extLabel})
        connect(RenameFilename, &QCheckBox::toggled, label, &QWidget::setEnabled);

    InnerProcessingPanel =
        Named(new QLabel(QStringLiteral("Analyzing..."), this), "InnerProcessingPanel");
    QFont bold = InnerProcessingPanel->font();
    bold.setBold(true);
    InnerProcessingPanel->setFont(bold);
    InnerProcessingPanel->setAlignment(Qt::AlignCenter);
    InnerProcessingPanel->hide();
    layout->addWidget(InnerProcessingPanel);

    auto* bottom = new QHBoxLayout;
    ChkShowNewFiles = Named(
        new QCheckBox(QStringLiteral(
                          "SKIP files that have already been imported to the destination location"),
                      this),
        "ChkShowNewFiles");
    BntStart = Named(new QPushButton(QStringLiteral("Import"), this), "BntStart");
    BntClose = Named(new QPushButton(QStringLiteral("Close"), this), "BntClose");
    bottom->addWidget(ChkShowNewFiles, 1);
    bottom->addWidget(BntStart);
    bottom->addWidget(BntClose);
    layout->addLayout(bottom);
    // Makes Enter press this button from elsewhere in the dialog, which is why keyPressEvent has
    // to hold the key back.
    BntStart->setDefault(true);

    connect(BntRefresh, &QPushButton::clicked, this, &TDownloadMemoryCard::BntRefreshClick);
    connect(BntSelect, &QPushButton::clicked, this, &TDownloadMemoryCard::BntSelectClick);
    connect(BntOpen, &QPushButton::clicked, this, &TDownloadMemoryCard::BntOpenClick);
    connect(BntOpen2, &QPushButton::clicked, this, &TDownloadMemoryCard::BntOpen2Click);
    connect(BntBrowser, &QPushButton::clicked, this, &TDownloadMemoryCard::BntBrowserClick);
    connect(BntStart, &QPushButton::clicked, this, &TDownloadMemoryCard::BntStartClick);
    connect(BntClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(BntTemplate, &QPushButton::clicked, this, &TDownloadMemoryCard::BntTemplateClick);
    connect(BntHelp, &QPushButton::clicked, this, [this] { Inform(S01(), mtInformation); });
    connect(BntHelp2, &QPushButton::clicked, this, [this] { Inform(S03(), mtInformation); });
    // toggled is sent only when the state changes, so FormShow sets the visibility for the
    // starting state itself.
    connect(UseFilter, &QCheckBox::toggled, this, [this](bool on) {
        FileFilter->setVisible(on);
        BntHelp2->setVisible(on);
    });
    connect(DateRange, &QCheckBox::toggled, this, [this, fromLabel, toLabel](bool on) {
        for (QWidget* w : {static_cast<QWidget*>(fromLabel), static_cast<QWidget*>(toLabel),
                           static_cast<QWidget*>(DateRange1), static_cast<QWidget*>(DateRange2)})
            w->setVisible(on);
    });
    // These connections come after the lists have been filled, so building the window triggers
    // none of the handlers. Later, while FormShow loads values, syncing_ makes them return at
    // once.
    connect(SubFolderList, &QComboBox::currentIndexChanged, this,
            &TDownloadMemoryCard::SubFolderListChange);
    connect(RenameFilename, &QCheckBox::toggled, this, &TDownloadMemoryCard::RenameFilenameClick);
    connect(FilenameTemplateX, &QComboBox::editTextChanged, this,
            &TDownloadMemoryCard::FilenameTemplateXChange);
    connect(ExtCaseList, &QComboBox::currentIndexChanged, this,
            &TDownloadMemoryCard::FilenameTemplateXChange);
    connect(SNStartsFrom, &QComboBox::currentIndexChanged, this,
            &TDownloadMemoryCard::FilenameTemplateXChange);
    connect(SNEdit, &QSpinBox::valueChanged, this, &TDownloadMemoryCard::FilenameTemplateXChange);
    // Looks for sources every two seconds, but only while there are none. Once the list has a path
    // it is left alone, so the user's selection does not jump; later changes are picked up by the
    // Refresh button.
    DetectTimer.setInterval(2000);
    connect(&DetectTimer, &QTimer::timeout, this, [this] {
        if (sourcePaths_.isEmpty() && !busy_)
            DetectSources();
    });

    job_.IsViewable = opener_.IsViewable;
    // The copy window reaches the duplicate windows through these callbacks and needs no knowledge
    // of this class. They capture this, so they must not be called after the window is gone.
    job_.AskDuplicateOnce = [this](const TMCOject& entry, const QString& existing, QWidget* w) {
        return AskDuplicateOnce(entry, existing, w);
    };
    job_.ShowDuplicateInfo = [this](const TMCOject& entry, const QString& existing, QWidget* w) {
        ShowDuplicateInfo(entry, existing, w);
    };
    // -1 means that no answer is remembered, so the next duplicate opens the question again.
    job_.ResetDuplicateAnswer = [this] { duplicateAnswer_ = -1; };
}

// Sets the same level as the end of BntStartClick, so a window destroyed during an import does not
// leave a higher level in force.
TDownloadMemoryCard::~TDownloadMemoryCard() {
    KeepAwake(0);
}

// Qt sends a show event each time the window appears. Only the first one loads the settings; a
// later one would overwrite what the user has entered.
void TDownloadMemoryCard::showEvent(QShowEvent* event) {
    TTntForm::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

// Loads the controls from the settings and memory_. While syncing_ is set the change handlers do
// nothing, so a half-filled form is not evaluated; they are called by hand at the end instead.
// Without settings each control gets a fixed default.
void TDownloadMemoryCard::FormShow() {
    syncing_ = true;
    // The example file name uses this one moment, so it changes with the template and not with the
    // clock.
    showTime_ = Now();
    DetectSources();
    TProgramSettings* s = opener_.Settings;
    ChkSelectPhoto->setChecked(s && s->MCSelectFiles());
    UseFilter->setChecked(s && s->MCUseFilter());
    QString filter = s ? QString::fromLatin1(s->MCFilter()).trimmed() : QString();
    if (filter.isEmpty())
        filter = QStringLiteral("*.jpg");
    FileFilter->setText(filter);
    FileFilter->setVisible(UseFilter->isChecked());
    BntHelp2->setVisible(UseFilter->isChecked());
    DateRange1->setDate(
        DateOf(memory_.ImportDateFrom > 0 ? memory_.ImportDateFrom : TodayAtNoon()));
    DateRange2->setDate(DateOf(memory_.ImportDateTo > 0 ? memory_.ImportDateTo : TodayAtNoon()));
    DateRange->setChecked(s && s->MCDateRange());
    // Sent by hand because setChecked emits nothing when the state stays the same. With the range
    // off, the date edits and their two labels, which are locals of the constructor, would
    // otherwise stay visible.
    emit DateRange->toggled(DateRange->isChecked());
    SubFolder->setText(memory_.ImportSubFolderText.isEmpty()
                           ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
                           : memory_.ImportSubFolderText);
    int32_t scheme = s ? s->MCSubFolder() : int32_t(sfYearDate);
    // The list has rows 0 to 7. A stored 8 or -1 falls back to row 0 rather than leaving the list
    // without a selection.
    SubFolderList->setCurrentIndex(scheme < 0 || scheme > 7 ? 0 : scheme);
    RenameFilename->setChecked(s && s->MCRename());
    // The window works with the X settings. The Latin-1 pair only fills those that are empty, and
    // StoreSettings empties that pair afterwards, so old values cannot return over a newer list.
    if (s) {
        s->SetMCTemplateListW(QString());
        s->SetMCTemplateW(QString());
        if (s->MCTemplateListX().isEmpty() && !s->MCTemplateList().isEmpty())
            s->SetMCTemplateListX(QString::fromLatin1(s->MCTemplateList()));
        if (s->MCTemplateX().isEmpty() && !s->MCTemplate().isEmpty())
            s->SetMCTemplateX(QString::fromLatin1(s->MCTemplate()));
        // A blank stored list leaves the built-in templates from the constructor in place.
        if (!s->MCTemplateListX().trimmed().isEmpty()) {
            FilenameTemplateX->clear();
            // StoreSettings joins the items with CR LF, so the breaks are reduced to LF before the
            // split. Otherwise "A\r\nB" would give the item "A" with a carriage return at its end.
            FilenameTemplateX->addItems(
                AdjustLineBreaksW(s->MCTemplateListX(), tlbsLF).split(u'\n'));
        }
    }
    const QString current = s ? s->MCTemplateX().trimmed() : QString();
    // With no stored template the first item of the list is used, whether that list is stored or
    // built in.
    FilenameTemplateX->setEditText(current.isEmpty() ? FilenameTemplateX->itemText(0) : current);
    const int32_t extCase = s ? s->MCExtCase() : int32_t(ecLower);
    ExtCaseList->setCurrentIndex(extCase < 0 || extCase > 2 ? 0 : extCase);
    const int32_t mode = s ? s->MCSNStartsFrom() : int32_t(snHighestInFolder);
    SNStartsFrom->setCurrentIndex(mode < 0 || mode > 4 ? 0 : mode);
    ChkShowNewFiles->setChecked(!s || s->MCShowNewFiles());
    // The destination is taken from the first of these that is not empty: the stored one, the
    // opener's pictures folder, the system's pictures folder.
    QString dest = s ? s->MCLoation2().trimmed() : QString();
    if (dest.isEmpty()) {
        dest = opener_.PicturesFolder.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                   : opener_.PicturesFolder;
    }
    Location->setText(AddTrailingBackslash(dest));
    // Has to be cleared before the three calls below, since each of them returns at once while it
    // is set.
    syncing_ = false;
    SubFolderListChange();
    RenameFilenameClick();
    FilenameTemplateXChange();
    DetectTimer.start();
}

// Counterpart of FormShow. The dates and the subfolder text go to memory_ rather than to the
// settings, and are kept even when there are no settings. Calling it twice does no harm, as it
// only writes the current state again.
void TDownloadMemoryCard::StoreSettings() {
    TProgramSettings* s = opener_.Settings;
    if (s) {
        s->SetMCSelectFiles(ChkSelectPhoto->isChecked());
        s->SetMCUseFilter(UseFilter->isChecked());
        s->SetMCFilter(FileFilter->text().trimmed().toLatin1());
        s->SetMCDateRange(DateRange->isChecked());
        s->SetMCSubFolder(SubFolderList->currentIndex());
        s->SetMCRename(RenameFilename->isChecked());
        s->SetMCTemplateX(FilenameTemplateX->currentText().trimmed());
        s->SetMCTemplate(QByteArray());
        s->SetMCTemplateList(QByteArray());
        QStringList items;
        for (int i = 0; i < FilenameTemplateX->count(); ++i)
            items << FilenameTemplateX->itemText(i);
        s->SetMCTemplateListX(items.join(QStringLiteral("\r\n")));
        s->SetMCExtCase(ExtCaseList->currentIndex());
        s->SetMCSNStartsFrom(SNStartsFrom->currentIndex());
        s->SetMCShowNewFiles(ChkShowNewFiles->isChecked());
        s->SetMCLoation2(Location->text().trimmed());
        // The not-found text must not be remembered, or the next window would lose the last real
        // source and search for the placeholder instead.
        if (DriveList->currentText() != ImportNotFoundText())
            s->SetMCDisk2(DriveList->currentText());
    }
    memory_.ImportDateFrom = DateTimeOf(DateRange1->date(), QTime(12, 0, 0));
    memory_.ImportDateTo = DateTimeOf(DateRange2->date(), QTime(12, 0, 0));
    memory_.ImportDatesKept = true;
    memory_.ImportSubFolderText = SubFolder->text().trimmed();
}

// Closing by button or Escape ends here. While busy_ is set the request is dropped, because the
// import still runs further up the call stack and goes on using this window and job_ after it has
// processed events.
void TDownloadMemoryCard::done(int result) {
    if (busy_)
        return;
    DetectTimer.stop();
    StoreSettings();
    TTntForm::done(result);
}

void TDownloadMemoryCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // A dropped-down list closes first.
        for (QComboBox* box : findChildren<QComboBox*>())
            if (box->view() && box->view()->isVisible()) {
                box->hidePopup();
                return;
            }
        if (!busy_)
            reject();
        return;
    }
    // QDialog presses the default button on Enter, and that is BntStart. The key is therefore
    // swallowed unless that button itself has the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() != BntStart)
        return; // Enter in an edit does not start an import.
    TTntForm::keyPressEvent(event);
}

void TDownloadMemoryCard::Inform(const QString& text, int type) {
    TMyMessager messager;
    messager.MessageDlg(text, TMsgDlgType(type), MsgButtons({mbOK}), 0, this);
}

void TDownloadMemoryCard::KeepAwake(int level) {
    if (opener_.KeepAwake)
        opener_.KeepAwake(level);
}

// ---- Sources ----

void TDownloadMemoryCard::ListSources(std::vector<TImportSource>& sources) {
    if (TImportDeviceList* devices = opener_.Devices.get()) {
        if (devices->RefreshDevices()) {
            // All portable devices share one pseudo path and are told apart only by their row
            // text, which ImportFromPortableDevice hands to FindDeviceID. The friendly name must
            // therefore go into the list unchanged.
            for (int i = 0; i < devices->DeviceCount(); ++i)
                sources.push_back({devices->FriendlyName(i), kPortablePath});
        }
    }
    // A volume function supplied by the opener replaces the system's mounted volumes altogether;
    // the two are not merged.
    const std::vector<TImportVolume> volumes =
        opener_.Volumes ? opener_.Volumes() : MountedVolumes();
    for (const TImportSource& card : RemovableDcimSources(volumes))
        sources.push_back(card);
}

// A source without a path gets a row but no entry in sourcePaths_. Such a source must be the only
// one, as the not-found row is: one row and no paths. Beside others it would shift the paths
// against the rows.
void TDownloadMemoryCard::SetSources(const std::vector<TImportSource>& sources) {
    DriveList->clear();
    sourcePaths_.clear();
    for (const TImportSource& source : sources) {
        DriveList->addItem(source.DisplayText);
        if (!source.Path.isEmpty())
            sourcePaths_ << source.Path;
    }
}

// Rebuilds the list and selects its first row, or the remembered source if there was no path
// before. The fallback rows are added only in that case too: when the last device has just gone,
// the list ends up empty and BntRefreshClick adds the not-found row.
void TDownloadMemoryCard::DetectSources() {
    // Has to be read before SetSources clears the paths, as it decides both the fallback and the
    // selection.
    const qsizetype before = sourcePaths_.size();
    std::vector<TImportSource> sources;
    ListSources(sources);
    const QString remembered = opener_.Settings ? opener_.Settings->MCDisk2() : QString();
    if (before == 0 && sources.empty()) {
        // For a folder chosen by hand the row text is its path, so the remembered text can be
        // tested as a folder. This brings such a folder back when no device or card is found.
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            sources.push_back({remembered, AddTrailingBackslash(remembered)});
        else
            sources.push_back({ImportNotFoundText(), QString()});
    }
    // Rows and paths do not match until SetSources has finished, so the list sends no signals in
    // between. The earlier blocking state is then restored, not simply switched off.
    const bool blocked = DriveList->blockSignals(true);
    SetSources(sources);
    DriveList->blockSignals(blocked);
    BntStart->setEnabled(!sourcePaths_.isEmpty());
    if (DriveList->count() == 0)
        return;
    int index = 0;
    // findText gives -1 for a remembered source that is not in the list, and max turns that into
    // row 0.
    if (before == 0 && !remembered.isEmpty())
        index = std::max(0, DriveList->findText(remembered));
    DriveList->setCurrentIndex(index);
}

// Detects the sources again and then puts back the folders added by hand, which detection does not
// know about. Their rows and paths have to be copied first because DetectSources clears both.
void TDownloadMemoryCard::BntRefreshClick() {
    QStringList oldPaths;
    QStringList oldTexts;
    QString selected;
    // False while the not-found row is shown, with one row and no paths, so the placeholder is
    // never carried over as a source.
    const bool copied = !sourcePaths_.isEmpty() && sourcePaths_.size() == DriveList->count();
    if (copied) {
        oldPaths = sourcePaths_;
        for (int i = 0; i < DriveList->count(); ++i)
            oldTexts << DriveList->itemText(i);
        selected = DriveList->currentText();
    }
    DetectSources();
    if (copied) {
        for (qsizetype i = 0; i < oldPaths.size(); ++i) {
            const QString& path = oldPaths[i];
            // Device rows are not put back: detection has just listed the connected ones, and one
            // that was unplugged should vanish. A folder is skipped if detection found it again,
            // by path or by text, or if it no longer exists.
            if (path.isEmpty() || IsPseudoPath(path) || sourcePaths_.contains(path) ||
                DriveList->findText(oldTexts[i]) >= 0 || !QFileInfo(path).isDir())
                continue;
            // Folders the user added survive a refresh while they exist.
            if (sourcePaths_.isEmpty())
                DriveList->clear();
            DriveList->addItem(oldTexts[i]);
            sourcePaths_ << path;
        }
        BntStart->setEnabled(!sourcePaths_.isEmpty());
        // Row 0 is already current and -1 means the old selection is gone, so only a later row
        // needs to be selected.
        const int at = DriveList->findText(selected);
        if (at > 0)
            DriveList->setCurrentIndex(at);
    }
    // Reached when there were sources before, none are found now and no added folder could be put
    // back. With sourcePaths_ empty, DetectTimer starts looking again.
    if (DriveList->count() == 0) {
        sourcePaths_.clear();
        DriveList->addItem(ImportNotFoundText());
        DriveList->setCurrentIndex(0);
    }
}

void TDownloadMemoryCard::BntSelectClick() {
    const int index = DriveList->currentIndex();
    const QString start =
        index >= 0 && index < sourcePaths_.size() ? sourcePaths_[index] : QString();
    // A pseudo path is no folder the chooser could start in, so it is replaced by no start folder.
    QString chosen = ChooseFolder(QStringLiteral("Select Source Folder"),
                                  IsPseudoPath(start) ? QString() : start);
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    chosen = AddTrailingBackslash(chosen);
    // The not-found row has no path, so it has to go before the first real row is added. Otherwise
    // the chosen folder would be row 1 with path 0. In the other branch row and path are both put
    // at the front, which keeps them paired.
    if (sourcePaths_.isEmpty()) {
        DriveList->clear();
        DriveList->addItem(chosen);
        sourcePaths_ << chosen;
    } else {
        DriveList->insertItem(0, chosen);
        sourcePaths_.prepend(chosen);
    }
    BntStart->setEnabled(true);
    DriveList->setCurrentIndex(0);
}

// A chooser supplied by the opener takes the place of the built-in window. Both callers take an
// empty result to mean that nothing was chosen and change nothing.
QString TDownloadMemoryCard::ChooseFolder(const QString& title, const QString& start) {
    if (opener_.ChooseFolder)
        return opener_.ChooseFolder(this, title, start);
    QString root;
    const bool hidden = opener_.Settings && opener_.Settings->ShowHiddenFiles();
    return BrowseForFolder(this, title, start, hidden, root);
}

void TDownloadMemoryCard::ShowFolder(const QString& folder) {
    if (opener_.OpenFolder)
        opener_.OpenFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TDownloadMemoryCard::BntOpenClick() {
    const int index = DriveList->currentIndex();
    // Also catches the not-found row, where the index is 0 and sourcePaths_ has size 0.
    if (index < 0 || index >= sourcePaths_.size()) {
        Inform(QStringLiteral("Source folder does not exist."), mtInformation);
        return;
    }
    const QString path = sourcePaths_[index];
    // A device has no folder of its own: its mounts are where the file manager shows devices.
    const QString folder =
        IsPseudoPath(path)
            ? QStringLiteral("/run/user/") + QString::number(::getuid()) + QStringLiteral("/gvfs/")
            : path;
    ShowFolder(folder);
}

void TDownloadMemoryCard::BntOpen2Click() {
    const QString folder = Location->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Inform(QStringLiteral("Destination folder does not exist."), mtInformation);
        return;
    }
    ShowFolder(folder);
}

void TDownloadMemoryCard::BntBrowserClick() {
    const QString start = Location->text().trimmed();
    const QString chosen = ChooseFolder(QStringLiteral("Select Destination Folder"), start);
    if (!chosen.isEmpty())
        Location->setText(AddTrailingBackslash(chosen));
}

// ---- Names ----

TImportNaming TDownloadMemoryCard::Naming() const {
    TImportNaming naming;
    naming.Template = FilenameTemplateX->currentText().trimmed();
    naming.Rename = RenameFilename->isChecked();
    naming.ExtCase = ExtCaseList->currentIndex();
    naming.SerialMode = SNStartsFrom->currentIndex();
    naming.StartNumber = SNEdit->value();
    naming.SubFolderScheme = SubFolderList->currentIndex();
    // This is the text as typed, which is enough for the example name. PrepareImport replaces it
    // with the absolute folder, including a specified subfolder, before anything is copied.
    naming.DestFolder = AddTrailingBackslash(Location->text().trimmed());
    return naming;
}

// Runs on a change of template, extension case, serial mode or start number. It ends in
// RenameFilenameClick because the template and mode also decide which number controls are shown.
void TDownloadMemoryCard::FilenameTemplateXChange() {
    if (syncing_)
        return;
    // The namespace is needed because a label of this class has the same name as the function.
    ExampleFilename->setText(orbipix::ExampleFilename(Naming(), showTime_));
    RenameFilenameClick();
}

// Enabling follows the check box, while visibility follows the template. "IMG_####" shows the
// numbering controls and "$F" hides them; the number edit also needs the mode that starts from a
// specified number. With renaming off they may be visible but disabled.
void TDownloadMemoryCard::RenameFilenameClick() {
    if (syncing_)
        return;
    const bool on = RenameFilename->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(FilenameTemplateX), static_cast<QWidget*>(ExtCaseList),
                       static_cast<QWidget*>(SNLabel), static_cast<QWidget*>(SNStartsFrom),
                       static_cast<QWidget*>(SNEdit), static_cast<QWidget*>(BntHelp),
                       static_cast<QWidget*>(BntTemplate), static_cast<QWidget*>(ExampleFilename)})
        w->setEnabled(on);
    const bool serial = FilenameTemplateX->currentText().contains(u'#');
    SNLabel->setVisible(serial);
    SNStartsFrom->setVisible(serial);
    SNEdit->setVisible(serial && SNStartsFrom->currentIndex() == snFromSpecified);
}

// The edit and the tip share one place in the layout, so exactly one of them is shown: the edit
// for a specified subfolder, the tip for the other schemes.
void TDownloadMemoryCard::SubFolderListChange() {
    if (syncing_)
        return;
    const int index = SubFolderList->currentIndex();
    SubFolder->setVisible(index == sfSpecified);
    SubfoolderTips->setVisible(index != sfSpecified);
    SubfoolderTips->setText(SubFolderSchemeTip(index));
}

void TDownloadMemoryCard::BntTemplateClick() {
    QStringList items;
    for (int i = 0; i < FilenameTemplateX->count(); ++i)
        items << FilenameTemplateX->itemText(i);
    const QString current = FilenameTemplateX->currentText().trimmed();
    // Stays -1 when the typed template is not in the list. If the list holds duplicates the first
    // match is taken.
    int selected = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].trimmed() == current) {
            selected = i;
            break;
        }
    TFileTemplateWin window(items.join(u'\n'), selected, this);
    window.exec();
    if (!window.OkPressed())
        return;
    if (window.Changed()) {
        // Clearing and refilling an editable list changes its edit text, so the typed template is
        // saved first and put back afterwards.
        const QString text = FilenameTemplateX->currentText();
        FilenameTemplateX->clear();
        const QString list = window.ListText();
        if (!list.isEmpty())
            FilenameTemplateX->addItems(list.split(u'\n'));
        FilenameTemplateX->setEditText(text);
    }
    // A row chosen in the editor wins over the typed text restored above. The range check also
    // covers no selection, in which case the typed text stays.
    const int row = window.SelectedRow();
    if (row >= 0 && row < FilenameTemplateX->count()) {
        FilenameTemplateX->setCurrentIndex(row);
        FilenameTemplateX->setEditText(FilenameTemplateX->itemText(row));
    }
    FilenameTemplateXChange();
}

// ---- Import ----

void TDownloadMemoryCard::ClearEntries() {
    job_.Entries.clear();
    job_.Counters = TImportCounters();
    // Makes the duplicate question appear once per import, and not once for as long as the window
    // is open.
    duplicateAnswer_ = -1;
}

// Entry point of an import, which runs to its end inside this call, including the copy window.
// Clicks can arrive in the meantime because the import processes events, so busy_ is tested first.
void TDownloadMemoryCard::BntStartClick() {
    if (busy_)
        return;
    job_.DatesRead = false;
    job_.RangeApplied = false;
    job_.RangeOn = DateRange->isChecked();
    if (job_.RangeOn) {
        // Reversed dates are swapped in the edits as well, so the user sees the range in use: from
        // 10 May to 1 May becomes from 1 May to 10 May.
        if (DateRange1->date() > DateRange2->date()) {
            const QDate from = DateRange1->date();
            DateRange1->setDate(DateRange2->date());
            DateRange2->setDate(from);
        }
        // The range covers whole days and includes both ends. If both dates are 5 May, it runs
        // from 00:00:00 to 23:59:59 of that day.
        job_.RangeFrom = DateTimeOf(DateRange1->date(), QTime(0, 0, 0));
        job_.RangeTo = DateTimeOf(DateRange2->date(), QTime(23, 59, 59));
    }
    const int index = DriveList->currentIndex();
    if (index < 0 || index >= sourcePaths_.size())
        return;
    // Set only after the last early return, so each path from here on reaches the lines below that
    // clear it and lower the keep-awake level.
    busy_ = true;
    KeepAwake(1);
    const QString path = sourcePaths_[index];
    if (path == kPortablePath)
        ImportFromPortableDevice();
    else if (!IsPseudoPath(path))
        ImportFromFolder();
    InnerProcessingPanel->hide();
    busy_ = false;
    KeepAwake(0);
}

// Turns the form into a checked job_ and returns false if the import cannot start or the user
// declines to create the folder. The checks on source, template and destination text come before
// that question, so no folder is created for an import they would refuse. The old entries are
// cleared only once everything has passed.
bool TDownloadMemoryCard::PrepareImport(int32_t kind) {
    job_.CancelRequested = false;
    job_.SourceKind = kind;
    if (kind == skFolder) {
        sourceFolder_ = sourcePaths_.value(DriveList->currentIndex());
        if (!QFileInfo(sourceFolder_).isDir()) {
            Inform(QStringLiteral("Source folder not found."), mtError);
            return false;
        }
    } else {
        sourceFolder_.clear();
        portableDeviceId_.clear();
    }
    TImportNaming naming = Naming();
    // An empty template matters only when files are renamed; with renaming off it is let through.
    if (naming.Rename && naming.Template.isEmpty()) {
        Inform(QStringLiteral("Filename template has not been specified."), mtInformation);
        FilenameTemplateX->setFocus();
        return false;
    }
    QString dest = Location->text().trimmed();
    job_.Counters.CurrentDestFolder = dest;
    job_.Counters.FirstImportedFile.clear();
    if (dest.isEmpty()) {
        Inform(QStringLiteral("Destination location has not been specified."), mtError);
        Location->setFocus();
        return false;
    }
    // A relative destination is taken from the home folder, not from the program's working folder:
    // "Import" becomes "/home/u/Import/". The closing separator is needed because the subfolder is
    // appended directly.
    dest = AddTrailingBackslash(
        QDir::cleanPath(QDir::isRelativePath(dest) ? QDir::home().filePath(dest) : dest));
    // Only a specified subfolder becomes part of the destination here: "/home/u/Pictures/" with
    // "Trip" gives "/home/u/Pictures/Trip/". For the other schemes job_.Naming carries just the
    // scheme number.
    if (naming.SubFolderScheme == sfSpecified) {
        // Only folders below the destination: "..", "." and empty parts are dropped.
        const QString sub = SafeRelativeFolder(SubFolder->text());
        if (!sub.isEmpty())
            dest += sub + u'/';
    }
    if (!QFileInfo(dest).isDir()) {
        TMyMessager messager;
        const QString question = FillMessagePlaceholdersW(
            QStringLiteral("Destination folder \"%1%\" does NOT exist.\r\n\r\n"
                           "Do you want to create it?"),
            dest);
        if (messager.MessageDlg(question, mtConfirmation, MsgButtons({mbOK, mbCancel}), 0, this) !=
            mrOk)
            return false;
        // mkpath also creates missing parent folders. Success is judged by testing for the folder
        // afterwards and not by its return value.
        QDir().mkpath(dest);
        if (!QFileInfo(dest).isDir()) {
            Inform(QStringLiteral("Failed to create the destination folder"), mtError);
            return false;
        }
    }
    naming.DestFolder = dest;
    job_.Naming = naming;
    job_.SkipImported = ChkShowNewFiles->isChecked();
    KeepAwake(2);
    typeLists_ = BuildTypeLists(UseFilter->isChecked(), FileFilter->text(), opener_.ModernFormats);
    ClearEntries();
    return true;
}

QImage TDownloadMemoryCard::EntryPreview(const TMCOject& entry) {
    QImage thumb;
    // IsViewable expects the extension in upper case. Without that function, loading is tried for
    // each file.
    const QString ext = ExtractExtW(entry.Source).toUpper();
    if (!opener_.IsViewable || opener_.IsViewable(ext))
        thumb = LoadPreview(entry.Source, 120, 120);
    if (thumb.isNull()) {
        // Videos and files that cannot be read show a white square.
        thumb = QImage(120, 120, QImage::Format_RGB888);
        thumb.fill(Qt::white);
    }
    return thumb;
}

// Dates and thumbnails are read here only for picking by hand, since both need each file opened.
// DatesRead and RangeApplied record in job_ whether that has been done, as the copy window works
// on the same job.
void TDownloadMemoryCard::ImportFromFolder() {
    if (!PrepareImport(skFolder))
        return;
    ScanFolder(sourceFolder_, typeLists_, opener_.Settings && opener_.Settings->ShowHiddenFiles(),
               job_.Entries);
    bool cancelled = false;
    if (!job_.Entries.empty() && ChkSelectPhoto->isChecked()) {
        TMyProgressDialog progress;
        progress.Caption = windowTitle();
        progress.LabelCaption = QStringLiteral("Loading thumbnails ...");
        // The handler only sets a mark. The loop tests it after processing events, so a cancel
        // takes effect once the current file is finished.
        progress.OnCancel = [&progress](QObject*) { progress.Tag = 1; };
        progress.ShowDialog(true, this);
        QApplication::processEvents();
        const int count = int(job_.Entries.size());
        for (int i = 0; i < count; ++i) {
            TMCOject& entry = *job_.Entries[size_t(i)];
            const TDateTime taken = ReadDateTaken(entry.Source);
            // A file without a readable date taken keeps the date that ScanFolder gave it.
            if (taken > 0)
                entry.Date = taken;
            // Entries outside the range are only marked here, by an empty Source, and removed
            // after the loop. Erasing at once would shift the indexes the loop counts with, and no
            // thumbnail is loaded for them.
            if (job_.RangeOn && (entry.Date < job_.RangeFrom || entry.Date > job_.RangeTo))
                entry.Source.clear();
            else
                entry.Thumbnail = EntryPreview(entry);
            // Integer percent held at 99 while the loop runs: three files give 33, 66 and 99. The
            // full value is set only after the loop.
            progress.SetValue(std::min(99, (i + 1) * 100 / count));
            QApplication::processEvents();
            if (progress.Tag == 1) {
                cancelled = true;
                break;
            }
        }
        job_.DatesRead = true;
        if (job_.RangeOn) {
            job_.RangeApplied = true;
            std::erase_if(job_.Entries, [](const auto& e) { return e->Source.isEmpty(); });
        }
        progress.SetValue(progress.MaxValue);
    }
    AfterListing(cancelled);
}

// Lists a device in two steps: first all its objects, then those that pass the type and date tests
// become entries. Unlike for a folder, the date comes with the object, so the range is applied
// here whether or not the user picks by hand.
void TDownloadMemoryCard::ImportFromPortableDevice() {
    TImportDeviceList* devices = opener_.Devices.get();
    if (!devices || !PrepareImport(skPortableDevice))
        return;
    InnerProcessingPanel->show();
    InnerProcessingPanel->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    portableDeviceId_ = devices->FindDeviceID(DriveList->currentText());
    std::vector<TPortableObject> objects;
    if (!portableDeviceId_.isEmpty()) {
        // Returning true lets the listing go on. The callback is there to keep the window painted
        // and has no way to cancel.
        auto keepGoing = [] {
            QApplication::processEvents();
            return true;
        };
        devices->ListObjects(portableDeviceId_, false, objects, keepGoing);
        // The second listing, with the flag set, runs only when the first found nothing.
        if (objects.empty())
            devices->ListObjects(portableDeviceId_, true, objects, keepGoing);
    }
    InnerProcessingPanel->hide();
    QApplication::restoreOverrideCursor();
    TImportDevice* device =
        portableDeviceId_.isEmpty() ? nullptr : devices->Device(portableDeviceId_);
    // An unknown device, one that cannot be opened and one without objects all end with the same
    // message. The wait cursor has been restored by then, so it does not cover the message.
    if (objects.empty() || !device) {
        Inform(QStringLiteral("Source folder not found."), mtInformation);
        return;
    }
    job_.Device = device;
    const bool manual = ChkSelectPhoto->isChecked();
    TMyProgressDialog progress;
    bool contentOpen = false;
    if (manual) {
        progress.Caption = windowTitle();
        progress.LabelCaption = QStringLiteral("Loading thumbnails ...");
        progress.OnCancel = [&progress](QObject*) { progress.Tag = 1; };
        progress.ShowDialog(true, this);
        // The content is opened once for all thumbnails, not per object. A cancel leaves the loop
        // by break, so CloseContent is still reached. If opening fails the import goes on with
        // white squares.
        contentOpen = device->OpenContent();
    }
    bool cancelled = false;
    const int count = int(objects.size());
    for (int i = 0; i < count; ++i) {
        const TPortableObject& object = objects[size_t(i)];
        // The device's name becomes one plain file name.
        const QString name = SafeFileNameComponent(ExtractNameW(object.OriginalFileName));
        const QString ext = ExtractExtW(name);
        if (TakesDeviceObject(typeLists_, ext, object.UnderDcim) &&
            (!job_.RangeOn || (object.Date >= job_.RangeFrom && object.Date <= job_.RangeTo))) {
            auto entry = std::make_unique<TMCOject>();
            // For a device Source is a bare file name and not a path that could be opened. The
            // data is reached through ObjectID, so code using Source as a path has to check
            // SourceKind first.
            entry->Source = name;
            entry->SourceNoExt = ExtractNameNoExtW(name);
            entry->Date = object.Date;
            entry->ObjectID = object.ObjectID;
            entry->DateText =
                FormatDateTimeW(QStringLiteral("yyyy-mm-dd hh:nn:ss"), object.Date).toLatin1();
            // A negative size reported by the device counts as 0.
            entry->Size = std::max<int64_t>(0, object.Size);
            if (manual) {
                if (contentOpen)
                    entry->Thumbnail =
                        QImage::fromData(device->ReadObject(object.ObjectID, false, 1024000));
                // Covers content that was not opened as well as data that does not decode to an
                // image, such as a video, so the picker gets a picture for each entry.
                if (entry->Thumbnail.isNull()) {
                    entry->Thumbnail = QImage(120, 120, QImage::Format_RGB888);
                    entry->Thumbnail.fill(Qt::white);
                }
            }
            job_.Entries.push_back(std::move(entry));
        }
        if (manual) {
            progress.SetValue(std::min(99, (i + 1) * 100 / count));
            QApplication::processEvents();
            if (progress.Tag == 1) {
                cancelled = true;
                break;
            }
        }
    }
    if (contentOpen)
        device->CloseContent();
    if (manual)
        progress.SetValue(progress.MaxValue);
    AfterListing(cancelled);
}

// Common end of both kinds of import. The entries are sorted by date for the picker and then by
// name for the copy window, so the second sort has to come after the picker's indexes have been
// used.
void TDownloadMemoryCard::AfterListing(bool cancelled) {
    if (cancelled) {
        ClearEntries();
        return;
    }
    if (job_.Entries.empty()) {
        Inform(QStringLiteral("No files found in the Source."), mtInformation);
        return;
    }
    if (ChkSelectPhoto->isChecked()) {
        SortEntriesByDate(job_.Entries);
        if (!PickFiles())
            return;
    }
    KeepAwake(1);
    SortEntriesByName(job_.Entries);
    bool completed = false;
    {
        TDownloadDialog dialog(job_, opener_.Settings, this);
        // Gives the owner of the hook access to the copy window before exec blocks until it
        // closes.
        if (OnCopyWindow)
            OnCopyWindow(dialog);
        dialog.exec();
        // Read inside the block because the dialog is destroyed at its end, before this window
        // goes on.
        completed = dialog.Completed();
    }
    // After a copy that did not complete, this window stays open with its choices, so the user can
    // start again.
    if (!completed)
        return;
    hide();
    const QString first = job_.Counters.FirstImportedFile;
    // Stored before the first imported file is opened, so that whatever OpenImported starts finds
    // the new values in the settings.
    StoreSettings();
    if (!first.isEmpty() && opener_.OpenImported)
        opener_.OpenImported(first);
    accept();
}

// Pictures are added in the order of job_.Entries, so index i in the picker means entry i. The
// entries must not be sorted or erased until the selection has been read. Returns false, with the
// entries cleared, when the picker is dismissed.
bool TDownloadMemoryCard::PickFiles() {
    TDownloadBrowser picker(opener_.Settings, this);
    picker.CountText = QStringLiteral("%1% selected");
    for (const auto& entry : job_.Entries) {
        entry->Selected = false;
        picker.AppendImage(entry->Thumbnail, ExtractNameW(entry->Source), entry->Date);
    }
    picker.SelectAll();
    picker.resize(780, 500);
    picker.exec();
    if (!picker.Result()) {
        ClearEntries();
        return false;
    }
    // Picked entries are marked first and the rest erased in one go. With five entries and picks 1
    // and 3, erasing one by one would move entry 3 before its index was used.
    for (int index : picker.SelectedIndexes())
        if (index >= 0 && size_t(index) < job_.Entries.size())
            job_.Entries[size_t(index)]->Selected = true;
    std::erase_if(job_.Entries, [](const auto& e) { return !e->Selected; });
    return true;
}

// The first call of an import opens the question and later calls return the same answer without a
// window, until ClearEntries or ResetDuplicateAnswer sets it back to -1.
int32_t TDownloadMemoryCard::AskDuplicateOnce(const TMCOject& entry, const QString& existing,
                                              QWidget* owner) {
    if (duplicateAnswer_ != -1)
        return duplicateAnswer_;
    TDuplicateInfo info;
    info.IncomingPath = entry.Source;
    info.ExistingPath = existing;
    // A file on a device has no path to read details from, so its name, date, size and thumbnail
    // are handed over from the entry. The thumbnail is null unless the user picked by hand.
    if (job_.SourceKind != skFolder) {
        info.IncomingName = entry.Source;
        info.IncomingDate = entry.Date;
        info.IncomingSize = entry.Size;
        info.IncomingBitmap = entry.Thumbnail;
    }
    BntStart->setEnabled(false);
    TDuplicateNameWin window(info, false, owner ? owner : this);
    window.exec();
    BntStart->setEnabled(true);
    duplicateAnswer_ = window.Answer();
    return duplicateAnswer_;
}

// Shows the same comparison for information only. It neither reads nor changes duplicateAnswer_,
// so looking at a pair does not answer the question for the import.
void TDownloadMemoryCard::ShowDuplicateInfo(const TMCOject& entry, const QString& existing,
                                            QWidget* owner) {
    TDuplicateInfo info;
    info.IncomingPath = entry.Source;
    info.ExistingPath = existing;
    if (job_.SourceKind != skFolder) {
        info.IncomingName = entry.Source;
        info.IncomingDate = entry.Date;
        info.IncomingSize = entry.Size;
        info.IncomingBitmap = entry.Thumbnail;
    }
    TDuplicateNameWin window(info, true, owner ? owner : this);
    window.exec();
}

} // namespace orbipix
