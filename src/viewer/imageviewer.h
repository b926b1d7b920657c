// TFImageViewer: the viewer frame inside the main window. It owns the image view, the folder
// list and the position in it; it opens a file (shown before its folder is listed) or a folder,
// loads and shows one entry at a time and steps through the list and through the pages of a
// multi-page file. Everything runs on the user-interface thread; no call raises.
//
// Seams left for the parts built elsewhere: archives (OpenArchive lists nothing yet), the full
// keyboard, wheel and mouse maps, the animated-GIF player and the information panel.
//
// Speed (imageviewer_cache.cpp): the next list entry is decoded, turned upright and scaled to the
// view on a worker while the user looks at the current one; a large JPEG is first decoded at a
// reduced scale and its full resolution swapped in later; the last pictures scaled to the view
// stay in a small cache. Workers get plain values and hand back plain values.
#pragma once

#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "app/mainviewer.h"
#include "common/settingsfile.h"
#include "viewer/filelist.h"
#include "viewer/statusinfo.h"

class QLabel;

namespace orbipix {

class TIEBitmap;
class TImagoView;
class TResampleCache;
struct TViewerCaches;
struct TViewerLoadStats;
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

    // ---- pre-load, reduced first decode and resample cache (imageviewer_cache.cpp) ----
    // What the load pipeline did on the user-interface thread (viewercaches.h).
    using TLoadStats = TViewerLoadStats;
    const TLoadStats& LoadStats() const;
    // The full-resolution size of a reduced picture now shown; 0 when the shown one is full size.
    int32_t ReducedOrigWidth() const;
    int32_t ReducedOrigHeight() const;
    // The file whose pre-load is running or done; empty when none.
    QString CachedFile() const;
    bool IsReloadPending() const;
    // Forgets the pre-loaded next image (stops its worker).
    void ClearNextImageCache();
    void ClearResampleCache(bool freeSlots);
    const TResampleCache& ResampleCache() const;
    // Performs a pending full-resolution reload and swap at once: every command that reads or
    // changes the real pixels calls this first.
    void CompletePendingRender(bool restoreCursor, bool showHourglass, bool applyColorProfile);
    // Timer events, also called directly (fromTimer false) to force the step now.
    void CacheTimerTimer();
    void JPEGLoadTimerTimer(bool fromTimer);
    void UpdateImageTimerTimer(bool fromTimer);

    // ---- texts ----
    void UpdateStatusInfo();
    void UpdateCaption();
    const TStatusTexts& StatusTexts() const { return status_; }

signals:
    // After every load, whether it showed an image or an empty view.
    void ImageShown();
    // A pre-load of the next entry was started (its worker runs).
    void NextImageQueued(const QString& path);
    // The full-resolution pixels replaced the reduced picture shown.
    void FullResolutionSwapped();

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
    // imageviewer_cache.cpp
    void CreateCaches();
    void NoteUiDecode();
    void StopPendingRender();
    bool TakeFromCaches(const QString& fileName, const QString& nextFileName);
    void DecodeJpegReduced(const QString& fileName);
    // Takes the start-up decode of the file when it was made at this scale or a larger one.
    bool TakeHeadStart(const QString& fileName, int32_t scale);
    void DropHeadStart();
    void OrientReducedSize();
    void PrescaleShownImage();
    void QueuePreload(const QString& nextFileName);
    int32_t ViewAreaWidth() const;
    int32_t ViewAreaHeight() const;
    QSize MonitorSize() const;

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
    bool FCropBoardOpen = false;
    std::unique_ptr<TViewerCaches> caches_;
};

// Makes the main window's deferred start create this frame, and the main block start decoding
// the command-line JPEG while the window is built.
void RegisterViewerFrame();
// Starts that decode (on a worker) for a JPEG path, at the scale a view of viewHint (the screen
// when empty) would take; the frame takes it when it shows the file in a view no larger.
void PrefetchStartupImage(const QString& path, QSize viewHint = {});

} // namespace orbipix
