// "Import Photos and Videos": where an import is set up and started. The user picks a source
// (a card holding a DCIM folder, a camera or phone, or any folder), a destination with a date
// sub-folder scheme, new names from a template, and optional limits (file filter, date range,
// a manual choice of files, skipping what was imported before). "Import" lists the source,
// shows the picker when asked and hands the entries to the "Import Process" window; after a
// completed import the window closes and the first imported picture opens in the viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QTimer>

#include "common/widgets/wideforms.h"
#include "devices/import/downloaddialog.h"
#include "devices/import/importdevice.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orbipix {

class TProgramSettings;

// Kept for the program run, never stored: the date range and the specified sub-folder of the
// last import window.
struct TImportMemory {
    TDateTime ImportDateFrom = 0;
    TDateTime ImportDateTo = 0;
    bool ImportDatesKept = false;
    QString ImportSubFolderText;
};
TImportMemory& ImportRunMemory();

struct TImportOpener {
    TProgramSettings* Settings = nullptr;
    TImportMemory* Memory = nullptr; // ImportRunMemory() when null
    // Whether the viewer opens files of an upper-case extension.
    std::function<bool(const QString&)> IsViewable;
    // Whether HEIC and AVIF pictures can be decoded.
    bool ModernFormats = true;
    // Hands the first imported picture to the viewer.
    std::function<void(const QString&)> OpenImported;
    // The mounted volumes (default: the system's).
    std::function<std::vector<TImportVolume>()> Volumes;
    // Cameras and phones; none when absent.
    std::shared_ptr<TImportDeviceList> Devices;
    // Asks for a folder (default: the folder browser); empty when cancelled.
    std::function<QString(QWidget*, const QString& title, const QString& start)> ChooseFolder;
    // Opens a folder in the file manager (default: the desktop's).
    std::function<void(const QString&)> OpenFolder;
    // Asks the system to stay awake (0 off, 1 system, 2 display too).
    std::function<void(int)> KeepAwake;
    // The user's pictures folder (default: the XDG pictures folder).
    QString PicturesFolder;
};

class TDownloadMemoryCard : public TTntForm {
    Q_OBJECT
public:
    explicit TDownloadMemoryCard(TImportOpener opener, QWidget* owner = nullptr);
    ~TDownloadMemoryCard() override;

    // Source group
    QComboBox* DriveList = nullptr;
    QPushButton* BntRefresh = nullptr;
    QPushButton* BntSelect = nullptr;
    QPushButton* BntOpen = nullptr;
    QCheckBox* ChkSelectPhoto = nullptr;
    QCheckBox* UseFilter = nullptr;
    QLineEdit* FileFilter = nullptr;
    QPushButton* BntHelp2 = nullptr;
    QCheckBox* DateRange = nullptr;
    QDateEdit* DateRange1 = nullptr;
    QDateEdit* DateRange2 = nullptr;
    // Destination group
    QLineEdit* Location = nullptr;
    QPushButton* BntBrowser = nullptr;
    QPushButton* BntOpen2 = nullptr;
    QComboBox* SubFolderList = nullptr;
    QLineEdit* SubFolder = nullptr;
    QLabel* SubfoolderTips = nullptr;
    // File names group
    QCheckBox* RenameFilename = nullptr;
    QLabel* ExampleFilename = nullptr;
    QComboBox* FilenameTemplateX = nullptr;
    QPushButton* BntHelp = nullptr;
    QPushButton* BntTemplate = nullptr;
    QComboBox* ExtCaseList = nullptr;
    QLabel* SNLabel = nullptr;
    QComboBox* SNStartsFrom = nullptr;
    QSpinBox* SNEdit = nullptr;
    QLabel* InnerProcessingPanel = nullptr;
    // Bottom row
    QCheckBox* ChkShowNewFiles = nullptr;
    QPushButton* BntStart = nullptr;
    QPushButton* BntClose = nullptr;
    QTimer DetectTimer;

    // The offered sources' paths, beside DriveList's texts.
    const QStringList& SourcePaths() const { return sourcePaths_; }
    TImportJob& Job() { return job_; }
    int32_t DuplicateAnswer() const { return duplicateAnswer_; }

    void DetectSources();
    void BntRefreshClick();
    void BntSelectClick();
    void BntStartClick();
    void BntTemplateClick();
    void BntBrowserClick();
    void BntOpenClick();
    void BntOpen2Click();
    void FilenameTemplateXChange();
    void RenameFilenameClick();
    void SubFolderListChange();

    // The naming the controls describe now.
    TImportNaming Naming() const;
    // Asked for the first conflict of an import; the answer holds for the rest of it.
    int32_t AskDuplicateOnce(const TMCOject& entry, const QString& existing, QWidget* owner);
    void ShowDuplicateInfo(const TMCOject& entry, const QString& existing, QWidget* owner);

    void done(int result) override;

    // Called with the copy window before it is shown (tests drive it from here).
    std::function<void(TDownloadDialog&)> OnCopyWindow;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void StoreSettings();
    void ListSources(std::vector<TImportSource>& sources);
    void SetSources(const std::vector<TImportSource>& sources);
    bool PrepareImport(int32_t kind);
    void ImportFromFolder();
    void ImportFromPortableDevice();
    void AfterListing(bool cancelled);
    bool PickFiles();
    void ClearEntries();
    void Inform(const QString& text, int type);
    QImage EntryPreview(const TMCOject& entry);
    QString ChooseFolder(const QString& title, const QString& start);
    void ShowFolder(const QString& folder);
    void KeepAwake(int level);

    TImportOpener opener_;
    TImportMemory& memory_;
    QStringList sourcePaths_;
    TImportJob job_;
    TImportTypeLists typeLists_;
    QString sourceFolder_;
    QString portableDeviceId_;
    TDateTime showTime_ = 0;
    int32_t duplicateAnswer_ = -1;
    bool syncing_ = false;
    bool shown_ = false;
    bool busy_ = false;
};

// The display text of the "( Not Found )" entry.
QString ImportNotFoundText();

} // namespace orbipix
