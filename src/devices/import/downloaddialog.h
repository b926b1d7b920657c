// "Import Process": numbers, names and lists the entries of an import with their status against
// the destination, copies them on "Start" with a per-file progress text, reports the result and
// can delete the originals that were imported. Everything runs on the user-interface thread;
// the loops let events through between files and stop on a cancel request.
#pragma once

#include <cstdint>
#include <functional>

#include <QTimer>

#include "common/widgets/wideforms.h"
#include "devices/import/importcopy.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace orbipix {

class TProgramSettings;

// What the import window and the copy window share for one import.
struct TImportJob {
    TImportEntries Entries;
    TImportNaming Naming;
    int32_t SourceKind = skFolder;
    // "SKIP files that have already been imported to the destination location"
    bool SkipImported = true;
    bool RangeOn = false;
    TDateTime RangeFrom = 0;
    TDateTime RangeTo = 0;
    bool DatesRead = false;
    bool RangeApplied = false;
    bool CancelRequested = false;
    TImportCounters Counters;
    TImportDevice* Device = nullptr;
    // Whether the viewer opens files of an upper-case extension.
    std::function<bool(const QString&)> IsViewable;
    // The duplicate question, asked once per import (the import window remembers the answer).
    std::function<int32_t(const TMCOject&, const QString& existing, QWidget* owner)>
        AskDuplicateOnce;
    // The same window in its information mode.
    std::function<void(const TMCOject&, const QString& existing, QWidget* owner)> ShowDuplicateInfo;
    // Forgets the remembered duplicate answer.
    std::function<void()> ResetDuplicateAnswer;
};

class TDownloadDialog : public TTntForm {
    Q_OBJECT
public:
    TDownloadDialog(TImportJob& job, TProgramSettings* settings, QWidget* owner);

    // A copy run ended without cancel.
    bool Completed() const { return completed_; }
    bool Running() const { return running_; }

    QTreeWidget* ListView = nullptr;
    QLabel* FileNumber = nullptr;
    QLabel* FilenameCopying = nullptr;
    QLabel* TotalSizeTxt = nullptr;
    QProgressBar* PBar = nullptr;
    QPushButton* BntDownload = nullptr;
    QPushButton* BntCancel = nullptr;
    QPushButton* BntDel = nullptr;
    QTimer StartTimer;

    void StartTimerTimer();
    void BntDownloadClick();
    void BntCancelClick();
    void BntDelClick();
    void ListViewDblClick();

    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    void UpdateRow(int index);
    void ShowTotals();
    void ShowPercent(int value);
    void MarkClosing();
    void RestoreColumns();
    void StoreColumns();
    bool AnyImported() const;
    void Inform(const QString& text, int type);
    bool ProcessAndGoOn();

    TImportJob& job_;
    TProgramSettings* settings_;
    bool completed_ = false;
    bool running_ = false;
    bool closing_ = false;
    bool closeAsked_ = false;
    bool shown_ = false;
    int lastPercent_ = 0;
    bool everyPercent_ = false;
    QString progressPrefix_;
};

// The status column's text of a code.
QString ImportStatusText(int32_t status);

} // namespace orbipix
