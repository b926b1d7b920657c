/*
 * Takes one import job through its stages in a modal window: preparing, copying and, on request,
 * deleting the originals. The first showEvent starts StartTimer, whose handler sorts, names and
 * rates the entries and fills the list; BntDownloadClick then hands them to RunImportCopy, which
 * reports back through hooks. Once filled, row i of the list stands for job_.Entries[i], so order
 * and length of the two must stay equal. Long work lets events through in ProcessAndGoOn; running_
 * therefore keeps the stages from overlapping, and closeAsked_ holds a close request until the
 * work has ended.
 */
#include "devices/import/downloaddialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/dpiscale.h"
#include "common/programsettings.h"
#include "common/texthelpers.h"
#include "common/widefiles.h"
#include "common/widgets/messager.h"

namespace orbipix {

namespace {

// Default widths before DPI scaling, in the order of the header labels.
const int kColumnWidths[7] = {150, 180, 80, 145, 100, 600, 300};

// The first and the third placeholder both receive the number of imported files.
QString S05() {
    return QStringLiteral("%1% of %2% original files in the source folder have been imported "
                          "successfully.\r\n\r\nAre you sure you want to DELETE these %3% files?");
}

} // namespace

// Files imported earlier and files imported in this run read the same. Any status without a case
// of its own, isNew included, gives "new".
QString ImportStatusText(int32_t status) {
    switch (status) {
    case isAlreadyImported:
    case isImported:
        return QStringLiteral("imported");
    case isDiffSize:
        return QStringLiteral("DIFF SIZE");
    case isReplaced:
        return QStringLiteral("replaced");
    case isSkipped:
        return QStringLiteral("skipped");
    case isFailed:
        return QStringLiteral("failed");
    default:
        return QStringLiteral("new");
    }
}

// Keeps a reference to the job, which must outlive the dialog; counters, statuses and the cancel
// request are written straight into it. The settings may be null.
TDownloadDialog::TDownloadDialog(TImportJob& job, TProgramSettings* settings, QWidget* owner)
    : TTntForm(owner), job_(job), settings_(settings) {
    setObjectName(QStringLiteral("TDownloadDialog"));
    setWindowTitle(QStringLiteral("Import Process"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    ListView = new QTreeWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setHeaderLabels({QStringLiteral("Original File Name"),
                               QStringLiteral("New File Name"), QStringLiteral("Size"),
                               QStringLiteral("Date"), QStringLiteral("Status"),
                               QStringLiteral("Destination"), QStringLiteral("Source")});
    for (int i = 0; i < 7; ++i)
        ListView->setColumnWidth(i, ScaleByDPI(kColumnWidths[i]));
    ListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    ListView->headerItem()->setTextAlignment(4, Qt::AlignCenter);
    layout->addWidget(ListView, 1);

    auto* info = new QHBoxLayout;
    FileNumber = new QLabel(this);
    FileNumber->setObjectName(QStringLiteral("FileNumber"));
    FilenameCopying = new QLabel(this);
    FilenameCopying->setObjectName(QStringLiteral("FilenameCopying"));
    TotalSizeTxt = new QLabel(this);
    TotalSizeTxt->setObjectName(QStringLiteral("TotalSizeTxt"));
    TotalSizeTxt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    info->addWidget(FileNumber);
    info->addWidget(FilenameCopying, 1);
    info->addWidget(TotalSizeTxt);
    layout->addLayout(info);
    PBar = new QProgressBar(this);
    PBar->setObjectName(QStringLiteral("PBar"));
    PBar->setFormat(QStringLiteral("%p%"));
    layout->addWidget(PBar);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(
        new QLabel(QStringLiteral("Tip: Double click on the list to see file information"), this));
    buttons->addStretch();
    BntDownload = new QPushButton(QStringLiteral("Start"), this);
    BntDownload->setObjectName(QStringLiteral("BntDownload"));
    // Start stays disabled until StartTimerTimer has prepared the entries.
    BntDownload->setEnabled(false);
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    BntDel = new QPushButton(QStringLiteral("Delete Original Files"), this);
    BntDel->setObjectName(QStringLiteral("BntDel"));
    BntDel->setEnabled(false);
    buttons->addWidget(BntDownload);
    buttons->addWidget(BntCancel);
    buttons->addStretch();
    buttons->addWidget(BntDel);
    layout->addLayout(buttons);

    connect(BntDownload, &QPushButton::clicked, this, &TDownloadDialog::BntDownloadClick);
    connect(BntCancel, &QPushButton::clicked, this, &TDownloadDialog::BntCancelClick);
    connect(BntDel, &QPushButton::clicked, this, &TDownloadDialog::BntDelClick);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, &TDownloadDialog::ListViewDblClick);
    // The single shot of 200 ms lets the window appear before the preparation occupies the event
    // loop.
    StartTimer.setSingleShot(true);
    StartTimer.setInterval(200);
    connect(&StartTimer, &QTimer::timeout, this, &TDownloadDialog::StartTimerTimer);

    const QScreen* screen =
        owner && owner->screen() ? owner->screen() : QApplication::primaryScreen();
    const bool narrow = screen && screen->size().width() < 1024;
    resize(ScaleByDPI(narrow ? 735 : 900), ScaleByDPI(528));
}

void TDownloadDialog::showEvent(QShowEvent* event) {
    TTntForm::showEvent(event);
    // A dialog can be shown more than once, for instance after being minimised; the preparation
    // must run for the first time only.
    if (shown_)
        return;
    shown_ = true;
    RestoreColumns();
    completed_ = false;
    StartTimer.start();
}

// Reads what StoreColumns wrote: a flag for the maximised state, then seven unscaled widths, as in
// "0,150,180,80,145,100,600,300". The widths are taken all together or not at all.
void TDownloadDialog::RestoreColumns() {
    if (!settings_ || settings_->MCDialogPos().trimmed().isEmpty())
        return;
    const QStringList fields = QString::fromLatin1(settings_->MCDialogPos()).split(u',');
    if (fields.value(0).trimmed() == u"1")
        setWindowState(windowState() | Qt::WindowMaximized);
    const int screenWidth = screen() ? screen()->size().width() : 10000;
    int widths[7];
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        bool ok = false;
        int value = fields.value(i + 1).trimmed().toInt(&ok);
        // A missing or unreadable field also ends up as 0, which the next test turns into keeping
        // the default widths.
        if (!ok || value < 0 || value > screenWidth)
            value = 0;
        if (value < 1 || value > 1000)
            return;
        widths[i] = value;
        if (i < 5)
            sum += value;
    }
    // Only the first five columns have to fit, as the two wide path columns may be scrolled to.
    // The default widths sum to 655, which passes if its scaled value is below the width of the
    // list.
    if (sum <= 300 || ScaleByDPI(sum) >= ListView->width())
        return;
    for (int i = 0; i < 7; ++i)
        ListView->setColumnWidth(i, ScaleByDPI(widths[i]));
}

void TDownloadDialog::StoreColumns() {
    if (!settings_)
        return;
    // Widths are stored without the DPI factor, so that they suit a screen with a different scale
    // next time.
    QString text = isMaximized() ? QStringLiteral("1") : QStringLiteral("0");
    for (int i = 0; i < 7; ++i)
        text += u',' + QString::number(UnscaleByDPI(ListView->columnWidth(i)));
    settings_->SetMCDialogPos(text.toLatin1());
}

// Delivers pending clicks and repaints in the middle of a long loop, and returns false once a
// cancel was requested. Since button handlers can run inside this call, they check running_ first.
bool TDownloadDialog::ProcessAndGoOn() {
    QApplication::processEvents();
    return !job_.CancelRequested;
}

// Prepares the job: reads dates where needed, settles order, names and statuses, then fills the
// list. While it runs, done only records the wish to close.
void TDownloadDialog::StartTimerTimer() {
    StartTimer.stop();
    running_ = true;
    job_.Counters.BytesTransferred = 0;
    // FillList adds to this total without clearing it, so it has to start from 0 here.
    job_.Counters.BytesPlanned = 0;
    TImportEntries& entries = job_.Entries;
    if (job_.SourceKind == skFolder && !job_.DatesRead) {
        int lastShown = -1;
        // RangeApplied is set afterwards, so a date range is applied to the same job only once.
        const bool applyRange = job_.RangeOn && !job_.RangeApplied;
        ReadShotDates(entries, applyRange, job_.RangeFrom, job_.RangeTo, [&](int index) {
            const int count = int(entries.size());
            const int p = int(std::nearbyint((index + 1) * 100.0 / count));
            // The text changes at multiples of 5 only, and 100 is kept for the last file. With
            // 1000 files, index 994 already rounds to 100 but is not shown; index 999 is.
            if (p != lastShown && p % 5 == 0 && (p != 100 || index == count - 1)) {
                lastShown = p;
                FilenameCopying->setText(QStringLiteral("Preparing to transfer files (") +
                                         QString::number(p) + QStringLiteral("%) ..."));
            }
            return ProcessAndGoOn();
        });
        if (applyRange)
            job_.RangeApplied = true;
    }
    if (!job_.CancelRequested) {
        // Serials are assigned after the last sort, and FillList comes at the end because it shows
        // the destinations and statuses set before it. Sorting again later would break the match
        // between rows and entries.
        SortEntriesByName(entries);
        ApplyCompanionDates(entries);
        SortEntriesByDate(entries);
        TSerialCache cache;
        AssignSerials(entries, job_.Naming, cache);
        ComputeStatuses(entries, job_.Naming, job_.SourceKind, job_.SkipImported);
        FillList();
        BntDel->setEnabled(AnyImported());
    }
    // At least 1, because Qt shows a range of 0 to 0 as an endless busy bar.
    PBar->setRange(0, std::max<int>(1, int(entries.size())));
    PBar->setValue(0);
    FileNumber->setText(QStringLiteral("0 of ") + QString::number(entries.size()));
    ShowTotals();
    if (!entries.empty()) {
        FilenameCopying->setText(
            QStringLiteral("Click on \"Start\" button to start the import process"));
        BntDownload->setEnabled(!job_.CancelRequested);
    } else {
        PBar->hide();
        BntDownload->hide();
        FileNumber->hide();
        TotalSizeTxt->hide();
        QFont bold = FilenameCopying->font();
        bold.setBold(true);
        FilenameCopying->setFont(bold);
        FilenameCopying->setAlignment(Qt::AlignCenter);
        FilenameCopying->setText(QStringLiteral("No new files found !"));
        // With nothing to import, closing the window is no cancellation; the dialog still returns
        // Rejected, as completed_ stays false.
        MarkClosing();
        completed_ = false;
    }
    // running_ must be cleared before done, which would otherwise only postpone the close once
    // more.
    running_ = false;
    if (closeAsked_)
        done(Rejected);
}

void TDownloadDialog::FillList() {
    ListView->setUpdatesEnabled(false);
    ListView->clear();
    for (const auto& entry : job_.Entries) {
        auto* row = new QTreeWidgetItem(ListView);
        row->setText(0, ExtractNameW(entry->Source));
        row->setText(1, ExtractNameW(entry->Destination));
        row->setText(2, entry->Size > 0 ? FormatByteSize(QStringLiteral(" "), entry->Size)
                                        : QStringLiteral("n/a"));
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(3, QString::fromLatin1(entry->DateText));
        // Before the copying only two statuses are worth telling apart from "new": a different
        // size and already imported.
        row->setText(
            4, ImportStatusText(entry->Status == isDiffSize || entry->Status == isAlreadyImported
                                    ? entry->Status
                                    : isNew));
        row->setTextAlignment(4, Qt::AlignCenter);
        row->setText(5, ExtractPathW(entry->Destination));
        row->setText(6, job_.SourceKind == skFolder ? ExtractPathW(entry->Source) : QString());
        // Entries of unknown size show "n/a" and are left out of the planned total.
        if (entry->Size > 0)
            job_.Counters.BytesPlanned += entry->Size;
    }
    ListView->setUpdatesEnabled(true);
}

// Refreshes the row of an entry after its copy. The new name is set again because the destination
// is only final once the copy has dealt with a taken name.
void TDownloadDialog::UpdateRow(int index) {
    QTreeWidgetItem* row = ListView->topLevelItem(index);
    if (!row || size_t(index) >= job_.Entries.size())
        return;
    const TMCOject& entry = *job_.Entries[size_t(index)];
    row->setText(1, ExtractNameW(entry.Destination));
    // Relies on the numeric order of the statuses: those below isImported keep the text that
    // FillList gave them.
    if (entry.Status >= isImported)
        row->setText(4, ImportStatusText(entry.Status));
}

void TDownloadDialog::ShowTotals() {
    TotalSizeTxt->setText(FormatMegabytes(job_.Counters.BytesTransferred) + QStringLiteral(" / ") +
                          FormatMegabytes(job_.Counters.BytesPlanned) + QStringLiteral(" MB"));
}

// Ignores a repeated value and, unless everyPercent_ is set, shows multiples of 5 only: after 4, a
// 7 is remembered but not shown, and a 10 is.
void TDownloadDialog::ShowPercent(int value) {
    value = std::clamp(value, 0, 100);
    if (value == lastPercent_)
        return;
    lastPercent_ = value;
    if (everyPercent_ || value % 5 == 0) {
        FilenameCopying->setText(progressPrefix_ + QStringLiteral("  ") + QString::number(value) +
                                 u'%');
        // Paints at once, since no event loop need run while a single file is being copied.
        FilenameCopying->repaint();
    }
}

bool TDownloadDialog::AnyImported() const {
    return std::any_of(job_.Entries.begin(), job_.Entries.end(),
                       [](const auto& e) { return CountsAsImported(e->Status); });
}

void TDownloadDialog::Inform(const QString& text, int type) {
    TMyMessager messager;
    messager.MessageDlg(text, TMsgDlgType(type), MsgButtons({mbOK}), 0, this);
}

// From here on reject no longer turns closing into a cancel request.
void TDownloadDialog::MarkClosing() {
    closing_ = true;
    BntCancel->setText(QStringLiteral("Close"));
}

// Asks about a taken name if needed, runs the copy and shows the summary. A cancelled question
// restores the buttons, so Start can be pressed again; a failed or cancelled run leaves Start
// disabled for good.
void TDownloadDialog::BntDownloadClick() {
    if (job_.CancelRequested || running_)
        return;
    BntDownload->setEnabled(false);
    // Kept so that a cancelled question can put the delete button back as it was.
    const bool delEnabled = BntDel->isEnabled();
    BntDel->setEnabled(false);
    // One question before copying, at the first entry whose name is taken.
    for (const auto& entry : job_.Entries) {
        if (entry->Status == isNew)
            continue;
        // For a folder import the question needs both files on disk. If either is gone, the copy
        // starts without asking, and later entries are not looked at.
        if (job_.SourceKind == skFolder &&
            (!QFileInfo(entry->Source).isFile() || !QFileInfo(entry->Destination).isFile()))
            break;
        if (job_.AskDuplicateOnce &&
            job_.AskDuplicateOnce(*entry, entry->Destination, this) == daCancel) {
            // Drops the stored answer, so that the next press of Start asks again.
            if (job_.ResetDuplicateAnswer)
                job_.ResetDuplicateAnswer();
            BntDownload->setEnabled(true);
            BntDel->setEnabled(delEnabled);
            return;
        }
        break;
    }

    running_ = true;
    TCopyRunHooks hooks;
    hooks.Device = job_.Device;
    hooks.IsViewable = job_.IsViewable;
    // Conflicts during the run use the same callback as the question above; without one, the file
    // is skipped.
    hooks.AskDuplicate = [this](const TMCOject& entry, const QString& existing) {
        return job_.AskDuplicateOnce ? job_.AskDuplicateOnce(entry, existing, this)
                                     : int32_t(daSkip);
    };
    // Called between files, this is where a click on Cancel gets through and stops the run.
    hooks.BeforeEach = [this](int) { return ProcessAndGoOn(); };
    hooks.FileStarting = [this](const TMCOject& entry, const QString& target) {
        QString name = ExtractNameW(target);
        if (entry.Size > 0)
            name += QStringLiteral("   (") + FormatByteSize(QStringLiteral(" "), entry.Size) + u')';
        progressPrefix_ = FillMessagePlaceholdersW(QStringLiteral("Transferring : %1%"), name);
        // Starting at 0 means a first report of 0 percent is not drawn over the plain file name.
        lastPercent_ = 0;
        // Files above 204800000 bytes show each percent, as steps of 5 would stand still for long.
        everyPercent_ = entry.Size > 204800000;
        FilenameCopying->setText(progressPrefix_);
        FilenameCopying->repaint();
    };
    hooks.FileProgress = [this](int percent) { ShowPercent(percent); };
    hooks.FileDone = [this](int index) {
        UpdateRow(index);
        PBar->setValue(index + 1);
        FileNumber->setText(QString::number(index + 1) + QStringLiteral(" of ") +
                            QString::number(job_.Entries.size()));
        ShowTotals();
    };
    QString failedFolder;
    const TCopyRunResult result = RunImportCopy(job_.Entries, job_.Naming, job_.SourceKind,
                                                job_.Counters, hooks, &failedFolder);
    // Cleared ahead of the messages and of done below, which refuses to close while it is set.
    running_ = false;
    BntDel->setEnabled(AnyImported());
    if (result == crFolderFailed) {
        // The failure is recorded as a cancellation, which skips the summary below and makes
        // another press of Start do nothing.
        job_.CancelRequested = true;
        Inform(QStringLiteral("Failed to create the destination folder: ") + failedFolder, mtError);
    } else if (result == crDeviceFailed) {
        job_.CancelRequested = true;
        Inform(QStringLiteral("failed"), mtError);
    } else if (result == crCancelled) {
        job_.CancelRequested = true;
    }
    // A close request that came in during the copy is carried out now, without a summary.
    if (closeAsked_) {
        done(Rejected);
        return;
    }
    if (job_.CancelRequested)
        return;

    BntDownload->hide();
    MarkClosing();
    // The run counts as completed even with failed or skipped files, and done will then return
    // Accepted however the window is closed.
    completed_ = true;
    const TImportCounters& c = job_.Counters;
    const QString count = QString::number(job_.Entries.size());
    const QString megabytes = FormatMegabytes(c.BytesTransferred) + QStringLiteral(" MB");
    QString suffix;
    if (c.Skipped > 0)
        suffix = QStringLiteral("     ") +
                 FillMessagePlaceholdersW(QStringLiteral("%1% file(s) SKIPPED."),
                                          QString::number(c.Skipped));
    QString summary;
    // Failures put their own number first and turn the line red. With 10 files, 2 failed and 1
    // skipped, it reads 2 failed, 7 of 10 transferred, followed by 1 skipped.
    if (c.Failed != 0) {
        summary = FillMessagePlaceholdersW(
                      QStringLiteral("%1% file(s) FAILED to be transferred.     %2% of %3% "
                                     "file(s)   %4%   successfully transferred."),
                      QString::number(c.Failed), QString::number(c.Imported), count, megabytes) +
                  suffix;
        QPalette palette = FilenameCopying->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        FilenameCopying->setPalette(palette);
    } else {
        summary = FillMessagePlaceholdersW(
                      QStringLiteral("%1% of %2% file(s)   %3%   successfully transferred."),
                      QString::number(c.Imported), count, megabytes) +
                  suffix;
    }
    FileNumber->hide();
    QFont bold = FilenameCopying->font();
    bold.setBold(true);
    FilenameCopying->setFont(bold);
    FilenameCopying->setAlignment(Qt::AlignCenter);
    FilenameCopying->setText(summary);
}

void TDownloadDialog::BntCancelClick() {
    reject();
}

void TDownloadDialog::reject() {
    // Esc, "Cancel" and the close box: a cancel request unless the work is over.
    if (!closing_)
        job_.CancelRequested = true;
    done(Rejected);
}

// The single exit of the dialog. While work is running it leaves a cancel request and returns with
// the window still open.
void TDownloadDialog::done(int result) {
    if (running_) {
        // The loop under way sees the request between files and closes the window then.
        job_.CancelRequested = true;
        closeAsked_ = true;
        return;
    }
    StoreColumns();
    // A finished import reports Accepted even when the close came through reject.
    QDialog::done(completed_ ? Accepted : result);
}

// Deletes the originals of imported entries after a confirmation, and takes their rows out of the
// list along with them.
void TDownloadDialog::BntDelClick() {
    if (running_)
        return;
    const auto count = std::count_if(job_.Entries.begin(), job_.Entries.end(),
                                     [](const auto& e) { return CountsAsImported(e->Status); });
    if (count == 0) {
        Inform(QStringLiteral("It only deletes original files that have been successfully "
                              "imported. No such files found!"),
               mtInformation);
        return;
    }
    TMyMessager messager;
    // Makes the negative answer the default, so that a hasty Enter does not delete anything.
    messager.NegativeDefault = true;
    const QString number = QString::number(count);
    if (messager.MessageDlg(
            FillMessagePlaceholdersW(S05(), number, QString::number(job_.Entries.size()), number),
            mtConfirmation, MsgButtons({mbOK, mbCancel}), 0, this) != mrOk)
        return;
    // Rows are removed by entry index below, so a list that does not match the entries would lose
    // the wrong ones.
    if (ListView->topLevelItemCount() != int(job_.Entries.size()))
        return;
    running_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // takeTopLevelItem hands the row over to the caller, which is why it is deleted here.
    job_.Counters.Deleted =
        DeleteImportedOriginals(job_.Entries, job_.SourceKind, job_.Device,
                                [this](int index) { delete ListView->takeTopLevelItem(index); });
    QApplication::restoreOverrideCursor();
    running_ = false;
    // Counted afresh, because entries whose original could not be deleted may still be there.
    BntDel->setEnabled(AnyImported());
    const int entries = int(job_.Entries.size());
    if (PBar->value() < PBar->maximum()) {
        PBar->setMaximum(std::max(1, entries));
        PBar->setValue(std::min(PBar->value(), PBar->maximum()));
    } else {
        // A full bar stays full by shrinking to one step of one, whatever number of entries is
        // left.
        PBar->setRange(0, 1);
        PBar->setValue(1);
    }
    FileNumber->setText(QString::number(PBar->value()) + QStringLiteral(" of ") +
                        QString::number(entries));
    Inform(FillMessagePlaceholdersW(
               QStringLiteral("%1% original files in the source folder have been deleted!"),
               QString::number(job_.Counters.Deleted)),
           mtInformation);
}

// Without a current row the index is -1 and nothing opens. The range check also covers a list and
// entries of different length.
void TDownloadDialog::ListViewDblClick() {
    const int index = ListView->indexOfTopLevelItem(ListView->currentItem());
    if (index < 0 || size_t(index) >= job_.Entries.size() || !job_.ShowDuplicateInfo)
        return;
    const TMCOject& entry = *job_.Entries[size_t(index)];
    job_.ShowDuplicateInfo(entry, entry.Destination, this);
}

} // namespace orbipix
