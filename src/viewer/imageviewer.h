// TFImageViewer: the viewer frame inside the main window. It owns the image view, the folder
// list and the position in it; it opens a file (shown before its folder is listed) or a folder,
// loads and shows one entry at a time and steps through the list and through the pages of a
// multi-page file. Everything runs on the user-interface thread; no call raises.
//
// Seams left for the parts built elsewhere: archives (OpenArchive lists nothing yet), the
// next-image pre-load, the reduced first decode, the full keyboard, wheel and mouse maps, the
// animated-GIF player and the information panel.
#pragma once

#include <cstdint>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/mainviewer.h"
#include "common/settingsfile.h"
#include "viewer/filelist.h"
#include "viewer/statusinfo.h"

class QLabel;
class QTimer;

namespace orbipix {

class TIEBitmap;
class TInfoPanel;
class TMyImageProperties;
class TImagoView;
class TMForm;
class TProgramSettings;

// The facts about the shown image read by the status line and the information panel.
struct TMyCurrentImageInfo {
    QString FileName;
    int32_t FileType = 0;
    QString FormatName;
    int64_t FileSize = 0;
    QString DateText;
    QDateTime FileTime;
    QDateTime DiskFileTime;
    QString Comment;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TFImageViewer : public QWidget, public TMainViewer, public TViewerSettingsSource {
    Q_OBJECT
public:
    explicit TFImageViewer(TMForm& owner);
    ~TFImageViewer() override;

    // ---- TMainViewer ----
    QWidget* Frame() override { return this; }
    void ApplyStartupMenuState() override {}
    bool IsImageViewVisible() const override;
    void FocusImageView() override;
    bool IsSupportedExtension(const QString& upperExtension) const override;
    void OpenImageFile(const QString& path) override;
    // Archives are not listed yet: the call leaves the viewer as it is.
    void OpenArchive(const QString& path) override;
    bool IsArchiveMode() const override { return false; }
    void OpenFolder(const QString& folder) override;
    void OpenHandedOverFile(const QString& path, int tag) override;
    bool ConfirmLeaveImage() override { return true; }
    void PrepareClose() override;
    TViewerSettingsSource* SettingsSource() override { return this; }

    // ---- TViewerSettingsSource ----
    QString CurrentFolder() const override { return FCurrentFolder; }
    int32_t MagnifierSize() const override;
    double MagnifierMagnification() const override;
    double ZoomPercent() const override;
    void SaveArchiveHistory() override {}

    // ---- the folder list ----
    void BuildFolderList(const QString& folder);
    const TFileList& FileList() const { return FFileList; }
    int CurrentIndex() const { return FCurrentIndex; }
    const QString& CurrentFile() const { return FCurrentFile; }
    // errno of the last folder that could not be read, 0 when it was read.
    int FolderReadError() const { return folderReadError_; }

    // ---- load and show ----
    // fileSize below 1 and an invalid fileTime are read from the disk. nextFileName is the entry
    // one step further in the direction of travel (the pre-load's seam).
    void LoadAndShowFile(const QString& fileName, int64_t fileSize, const QDateTime& fileTime,
                         const QString& nextFileName);
    const TMyCurrentImageInfo& CurrentImageInfo() const { return FCurrentImageInfo; }
    TImagoView* Imago() const { return imago_; }
    double BestFitZoom();

    // ---- navigation ----
    void ShowFirstImage();
    void ShowLastImage();
    void ShowNextImage(bool wrap);
    void ShowPreviousImage(bool wrap);
    void JumpToIndex(int index);
    void ReloadCurrentImage();
    bool ShowNextPage();
    bool ShowPreviousPage();
    bool HasNextEntry() const;
    bool HasPreviousEntry() const;
    QString GetNextFileName() const;
    QString GetPreviousFileName() const;
    const TMyFileInfo* GetFileInfo(int index) const { return FFileList.Get(index); }
    bool IsMultiPageImage();
    // Set by the key handlers for one step that moves by whole images rather than pages.
    bool WholeImageStep = false;

    // The stepping keys (Next, Previous, Home, End and their twins); true when handled.
    bool ImagoKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // ---- texts ----
    void UpdateStatusInfo();
    void UpdateCaption();
    const TStatusTexts& StatusTexts() const { return status_; }

    // ---- the information panel ----
    TInfoPanel* InfoPanel() const { return infoPanel_; }
    // Fills the panel from the shown image's parameters and record.
    void FillExifTable();
    // Shows the Image Properties window with the panel, or closes it when it is shown.
    void ToggleImageProperties();
    TMyImageProperties* PropertiesWindow() const { return FPropertiesWindow; }
    // The properties window of the shown file (the file-name label, "File Properties", Alt+I).
    void Info_FileNameClick();
    // Opens the shown file's folder.
    void Info_FolderNameClick();

signals:
    // After every load, whether it showed an image or an empty view.
    void ImageShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TProgramSettings* Settings() const;
    void SetCurrentFolder(const QString& folder);
    void ShowEntry(int index, const QString& hint);
    void ClearView();
    void RefitAfterLayout();
    void ApplyOrientation();
    void LoadPage(int index);
    void ReportFolderError(const QString& folder, int error);

    TMForm& form_;
    TImagoView* imago_ = nullptr;
    QPointer<QLabel> statusPanels_[4];

    TFileList FFileList;
    int FCurrentIndex = -1;
    QString FCurrentFolder;
    QString FCurrentFile;
    int FPreviousDirection = 0;
    TMyCurrentImageInfo FCurrentImageInfo;
    int32_t FImageWidth = 0;
    int32_t FImageHeight = 0;
    bool FLoadActive = false;
    bool FitOnResize = false;
    int folderReadError_ = 0;
    TStatusTexts status_;

    void CreateInfoPanel();
    void UpdateEXIFTableTimerTimer();
    TInfoPanel* infoPanel_ = nullptr;
    TMyImageProperties* FPropertiesWindow = nullptr;
    QTimer* UpdateEXIFTableTimer = nullptr;
};

// Makes the main window's deferred start create this frame.
void RegisterViewerFrame();

} // namespace orbipix
