// TFImageViewer: the viewer frame inside the main window. It owns the image view, the folder
// list and the position in it; it opens a file (shown before its folder is listed) or a folder,
// loads and shows one entry at a time and steps through the list and through the pages of a
// multi-page file. No call raises. Files are decoded and folders read on workers: a short decode
// is waited for, a long one lets the window answer while the old picture and its caption stay up;
// a step meanwhile stops it.
//
// Archives open as folders (imageviewer_archive.cpp): their image members are the list, read
// into memory on the workers like files. Seams left for the parts built elsewhere: the archive
// side panel (ArchiveListing, ShowArchiveFolder, ArchiveChanged), the animated-GIF player and
// the loupe. Commands that open windows of other
// parts are asked for through CommandRequested. Keys, wheel and mouse live in viewerkeys.cpp,
// viewerzoom.cpp and viewermouse.cpp; the status texts and the back-buffer overlay in overlay.cpp.
//
// Speed (imageviewer_cache.cpp): the next list entry is decoded, turned upright and scaled to the
// view on a worker while the user looks at the current one; a large JPEG is first decoded at a
// reduced scale and its full resolution swapped in later; the last pictures scaled to the view
// stay in a small cache. Steps faster than a large JPEG decodes (a held arrow key) each show a
// preview (its EXIF thumbnail or a coarse decode, the next one's made ahead) until they stop.
// Workers get plain values and hand back plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include "common/settingsfile.h"
#include "viewer/filelist.h"
#include "viewer/mainviewer.h"
#include "viewer/rawload.h"
#include "viewer/statusinfo.h"
#include "viewer/viewercommand.h"

class QLabel;
class QMouseEvent;
class QRubberBand;
class QTimer;
class QWheelEvent;

namespace orbipix {

class TBackgroundDecode;
struct TDisplayRequest;
struct TPreparedPicture;
class TBackgroundJob;
class TFileWriteQueue;
class TMyProgressDialog;
class TIEBitmap;
class TIOParamsVals;
class TInfoPanel;
class TLoupe;
class TPointerConfine;
class TViewerTouch;
class TMyImageProperties;
class TCopyMoveFolder;
class TImagoView;
class TResampleCache;
struct TArchiveListing;
struct TReducedScaleInput;
struct TArchiveState;
struct TArchiveListResult;
class TBackgroundArchiveList;
class TArchiveHistory;
struct TDecodeRequest;
struct TDecodeResult;
struct TPendingLoad;
struct TViewerCaches;
struct TViewerLoadStats;
enum class TFolderScanThen;
enum class TDeferredFrom;
class TViewerHost;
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

// How mouse drags act on the view: nothing, pan, zoom by clicks, or zoom into a dragged
// rectangle.
enum class TPointerMode { None, Scroll, Zoom, SelectZoom };

class TGifPic;
enum class TGifFit;

class TFImageViewer : public QWidget, public TMainViewer, public TViewerSettingsSource {
    Q_OBJECT
public:
    explicit TFImageViewer(TViewerHost& owner);
    ~TFImageViewer() override;

    // ---- TMainViewer ----
    QWidget* Frame() override { return this; }
    TFImageViewer* ImageViewer() override { return this; }
    void ApplyStartupMenuState() override {}
    bool IsImageViewVisible() const override;
    void FocusImageView() override;
    bool IsSupportedExtension(const QString& upperExtension) const override;
    void OpenImageFile(const QString& path) override;
    // Lists the archive's images and shows the one last viewed in it, or its first; a file that
    // is no archive, or holds no image, is refused with a message and the view stays. The
    // listing runs on a worker, the window answering meanwhile: the open is pending until it is
    // in (or abandoned by Esc, another open or the window's close).
    void OpenArchive(const QString& path) override;
    bool IsArchiveMode() const override;
    bool IsArchiveOpenPending() const override;
    void AbandonArchiveOpen() override;
    void WhenArchiveOpenEnds(std::function<void(bool opened)> then) override;
    void OpenFolder(const QString& folder) override;
    void OpenHandedOverFile(const QString& path, int tag) override;
    void ReportMissingPath(const QString& path) override;
    // Asks whether to save edits of the shown picture before it is left; false: stay.
    bool ConfirmLeaveImage() override;
    // Edits of the shown picture that could still be undone, outside locked mode.
    bool HasUnsavedChanges() const;
    void PrepareClose() override;
    TViewerSettingsSource* SettingsSource() override { return this; }

    // ---- TViewerSettingsSource ----
    QString CurrentFolder() const override { return FCurrentFolder; }
    int32_t MagnifierSize() const override;
    double MagnifierMagnification() const override;
    double ZoomPercent() const override;
    void SaveArchiveHistory() override;

    // ---- archives (imageviewer_archive.cpp) ----
    // The open archive's path; empty out of archive mode.
    QString ArchivePath() const;
    // The open archive's folder tree; nullptr out of archive mode.
    const TArchiveListing* ArchiveListing() const;
    // The tree node whose members are the list; -1 when none.
    int CurrentArchiveFolder() const;
    // Makes a node's members the list and shows the member at index (-1: the first).
    void ShowArchiveFolder(int node, int index = -1);
    // Leaves archive mode (the position remembered, the password forgotten).
    void CloseArchive();

    // ---- the folder list ----
    // Reads the folder here, at once (see StartFolderList for the worker's way).
    void BuildFolderList(const QString& folder);
    bool IsFolderListPending() const;
    // Waits for a folder read on the worker and takes its list.
    void WaitForFolderList();
    // A step asked for while the folder is read waits for its list; the window answers
    // meanwhile (the status line says the folder is being read).
    bool IsStepDeferred() const;
    // Shows a file of the shown folder from the list (once the list is read); a file not
    // listed is opened by name.
    void ShowFolderFile(const QString& file);
    // Esc: gives up a step still waiting for the folder's list and a page still decoding;
    // false when there was neither.
    bool AbandonPendingStep();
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
    // A decode of the file to show is still running; the old picture is up meanwhile.
    bool IsLoadPending() const;
    // The file whose decode is pending, empty when none.
    QString PendingFile() const;
    // Waits for a pending decode and shows its picture.
    // Without wait, a load that must decode again (its early decode failed) stays pending.
    void FinishPendingLoad(bool wait = true);
    // Runs command on the picture being loaded once it is shown at its full resolution (at once
    // when it is), with the busy pointer meanwhile: the window never waits for the decode. A
    // newer command replaces it; a new step, Esc, or a load that ends on another picture drops
    // it.
    void RunOnLoadedPicture(std::function<void()> command);
    bool IsCommandAwaitingLoad() const;
    // How long opening or re-reading a folder waits for its list (milliseconds): the program
    // never does; tests that check the list at once set a long wait.
    static int32_t LoadWaitMs;
    // How long a load waits for its decode (milliseconds): the program never does; tests that
    // check each step's picture at once set a long wait.
    static int32_t DecodeWaitMs;
    // A decode still running this long after it was asked for shows the hourglass and the
    // loading status (milliseconds).
    static const int32_t LoadHourglassMs;
    // Loads asked for closer together than this are a user stepping quickly (milliseconds).
    static int32_t QuickStepMs;
    // Closer together than this, the steps come faster than a large JPEG decodes (a held arrow
    // key): each shows a quick preview of its picture, and the picture a load shows follows
    // once no step came for PreviewSettleMs (milliseconds).
    static int32_t RapidStepMs;
    static int32_t PreviewSettleMs;
    // How long opening an archive waits for its listing before it lets the window answer
    // (milliseconds): a small archive comes up without the processing panel's flash.
    static int32_t ArchiveListWaitMs;
    TImagoView* Imago() const { return imago_; }
    // The animated-picture control; visible while an animated GIF plays.
    TGifPic* GifPic() const { return gifPic_; }
    // An animated GIF is shown in place of the image view.
    bool ShowsAnimation() const;
    // A resize of the animated control asked for ReplayGif, which follows once the resizing
    // has paused.
    bool IsGifReplayPending() const;
    // Plays the shown animation again from its first frame when it comes from a file that is
    // still there (a resize of the view restarts it).
    void ReplayGif();
    double BestFitZoom();

    // ---- zoom (viewerzoom.cpp) ----
    double FitZoom();
    double FitHeightZoom();
    // The view control's size without its scroll bars: what a fitted picture fills.
    QSize ViewArea() const;
    double NextZoomInStep(double bestFit, double current);
    double NextZoomOutStep(double bestFit, double current);
    void ZoomIn(bool atPointer);
    void ZoomOut(bool atPointer);
    void ZoomToPercent(bool atPointer, double percent);
    void ZoomToActualSize(bool keepTop);
    void ShowActualSize(bool atPointer, bool noToggle);
    void ZoomToBestFit();
    void FitWidth();
    void ToggleZoomAt(bool atPoint, int x, int y);
    // Runs a pending full-resolution reload and swap at once (with the hourglass).
    void CompletePendingRender() { CompletePendingRender(true, true, false); }
    // The wheel on the view; true when the event was used.
    bool ImagoMouseWheel(bool down, Qt::KeyboardModifiers modifiers, QPoint position);
    // The zoom box's text ("" when no file is shown).
    QString ZoomText() const;
    void UpdateZoomCombo();
    bool FitsView();
    // The view changed size: a best fit stays a best fit; smoothing waits until the sizing
    // stops.
    void ImagePanelResize();
    // The Smooth switch: the display filter on or off.
    void chkSmoothClick(bool on);
    void ApplyViewerFilterSettings();
    // The "Processing ..." panel over the view.
    void ShowProcessingPanel(bool show, const QString& caption = QStringLiteral("Processing ..."));
    QLabel* ProcessingPanel() const { return processingPanel_; }
    // The pointer's position in the view's viewport, or (-1, -1) outside it.
    QPoint PointerInView() const;
    // ---- navigation ----
    void ShowFirstImage();
    void ShowLastImage();
    void ShowNextImage(bool wrap);
    void ShowPreviousImage(bool wrap);
    void JumpToIndex(int index);
    void ReloadCurrentImage();
    // A page step decodes the page on a worker; the page shown stays up until it is in (a short
    // decode is waited for). Steps taken meanwhile count from the page asked for.
    bool ShowNextPage();
    bool ShowPreviousPage();
    // A page step still decoding.
    bool IsPageLoadPending() const;
    // Waits for a pending page step and shows its page.
    void FinishPendingPage();
    bool HasNextEntry() const;
    bool HasPreviousEntry() const;
    // The Previous and Next buttons' state: a step has somewhere to go (the list wraps with
    // Loop, or another archive folder follows), outside locked mode and while no archive opens.
    bool CanStep(bool forward) const;
    QString GetNextFileName() const;
    QString GetPreviousFileName() const;
    const TMyFileInfo* GetFileInfo(int index) const { return FFileList.Get(index); }
    bool IsMultiPageImage();
    // Set by the key handlers for one step that moves by whole images rather than pages.
    bool WholeImageStep = false;

    // ---- keys (viewerkeys.cpp) ----
    // The keyboard map; true when the key acted (the view then does not scroll by itself).
    bool ImagoKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // A key for whichever picture shows: the animated one's keys while it plays in place of the
    // view, else the view's.
    bool ViewerKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void ImagoKeyUp(int key, Qt::KeyboardModifiers modifiers);
    int32_t ScrollStepPixels() const;
    void RunExternalProgram(int index, const QString& path);
    void OpenContainingFolder();
    void DeleteCurrentFile();
    void RefreshFolderList();
    // Re-lists the folder on a worker without waiting for it: the list and the position follow
    // when it is read (the file system reported a change in the folder).
    void StartFolderRefresh();
    void CopyImage1Click();
    // ---- copy, move and rename of the shown file (imageviewer_fileops.cpp) ----
    void CopyCurrentToFolder();
    // The shown archive member written into a chosen folder.
    void CopyMemberToFolder();
    void MoveCurrentToFolder();
    void RenameCurrentFile();
    // The destination chosen in the copy (mode 0) or move (mode 1) window; empty when cancelled.
    QString ChooseCopyMoveFolder(int mode, const QString& fileName);
    // The window the file operations' questions belong to: the full-screen one in full screen.
    QWidget* FileOperationOwnerWindow() const;
    // A copy or move of Copy/Move to Folder (or a member's copy) runs on its worker, behind the
    // progress window, or its ending is still to come.
    bool IsFileOperationPending() const;
    // The progress window of that work (tests).
    TMyProgressDialog* FileOperationProgress() const { return fileOpProgress_.get(); }
    // Test hook: run by that worker before the work, with the job's stop test.
    static std::function<void(const std::function<bool()>& stopped)> FileOperationTestHook;
    // Turns or mirrors the shown picture: "L", "R", "H" or "V".
    void RotateFlipImage(const QString& how);
    // The in-place colour commands (undoable; nothing on an empty view or in locked mode).
    void Menu_GrayClick();
    void Menu_SepiaClick();
    void Menu_NegativeClick();
    // The same turns done losslessly in the JPEG file itself, on the worker of FileWrites; the
    // file is shown again once rewritten, and the user told when it could not be (the file
    // untouched). False when nothing was started: no such file, or no JPEG
    // (losslesstransform.cpp).
    bool LosslessTransformFile(const QString& fileName, const QString& letter);
    // The writes of files from the shown picture and of the shown file (Save As, the lossless
    // turn): one at a time on a worker, their progress in the status line.
    TFileWriteQueue& FileWrites() { return *fileWrites_; }
    // A write of FileWrites is queued or running, or its ending still to come.
    bool IsFileWritePending() const;
    QWidget* DialogOwnerWindow() const;
    // ---- undo and redo of edits to the shown picture (viewerundo.cpp) ----
    bool CanUndo();
    bool CanRedo();
    void UndoLastEdit();
    void RedoLastEdit();
    // Set by the loupe while it is shown: keys and the wheel then only step between images.
    bool MagnifierShown = false;
    // ---- the loupe (loupe/viewerloupe.cpp) ----
    // A left press on a fitting picture: the loupe opens on the point (at once, or after 150 ms
    // with "Magnifier + Zoom", where a quicker click zooms instead).
    void OpenLoupe(QPoint p);
    // The pointer moved with the button held: the loupe follows, hidden off the picture.
    void FollowLoupe(QPoint p);
    // Hides the loupe (on a release, a new press, a move without buttons).
    void HideMagnifier(bool drawSnapshot);
    // Makes the loupe's magnified copy again for the shown picture unless it is current (force:
    // always).
    void PrepareMagnifierBitmap(bool force);
    // Keeps the pointer on the shown picture's screen rectangle (on) while the loupe is shown, or
    // lets it go (off).
    void ClipCursorToImage(bool on);
    // Whether the pointer is held on the picture now.
    bool CursorClipped() const;
    TLoupe* Loupe() const { return loupe_; }
    // ---- touch (touch/viewertouch.cpp) ----
    TViewerTouch* Touch() const { return touch_; }
    // A quick click on a panned picture: back to best fit (or 100 %) 100 ms later.
    void ArmZoomRestore();
    // The loupe timer's pending step: 0 none, else the step's tag.
    int32_t MagnifierTimerTag() const;

    // ---- mouse (viewermouse.cpp) ----
    void ImagoMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p);
    void ImagoMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p);
    void ImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p);
    void ImageRightClick(Qt::KeyboardModifiers modifiers, QPoint p);
    // fromArchivePanel: a double click on the archive panel's list or grid (nothing in full
    // screen, where the panel floats over the picture).
    void ImagoDblClick(Qt::KeyboardModifiers modifiers, bool fromArchivePanel = false);
    void ImagoMouseForward(Qt::KeyboardModifiers modifiers);
    void ImagoMouseBackward(Qt::KeyboardModifiers modifiers);
    // The same on the animated picture, in its coordinates; touchMade: made from a touch.
    void GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p,
                         bool touchMade);
    void GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint p,
                       bool touchMade);
    void GifPicMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p);
    void GifPicDblClick(Qt::KeyboardModifiers modifiers, bool touchMade);
    // The animated picture's pointer chosen again where the pointer last was, without a move.
    void RefreshGifCursor();
    // The animated picture's pointer (one of the cursor table's numbers).
    int32_t GifCursor() const { return gifCursor_; }
    void UpdateCursorForPosition(bool onlyWhenFocused, int x, int y);
    void UpdateArrowCursorState();
    void StepForward(bool wholeImages);
    void StepBackward(bool wholeImages);
    void ToggleFullScreenDebounced();
    int32_t BottomStripHeight() const;
    TPointerMode PointerMode() const { return pointerMode_; }
    void SetPointerMode(TPointerMode mode);
    int32_t ViewCursor() const;
    void SetViewCursor(int32_t cursor);
    // In full screen with AutoHideMouseCursorInFullScreen: hides the pointer after a step; it
    // shows again after ten moves.
    void HideCursorInFullScreen();

    // ---- pre-load, reduced first decode and resample cache (imageviewer_cache.cpp) ----
    // What the load pipeline did on the user-interface thread (viewercaches.h).
    using TLoadStats = TViewerLoadStats;
    const TLoadStats& LoadStats() const;
    // The full-resolution size of a reduced picture now shown; 0 when the shown one is full size.
    int32_t ReducedOrigWidth() const;
    int32_t ReducedOrigHeight() const;
    // The file whose pre-load is running or done; empty when none.
    QString CachedFile() const;
    // A pre-load was asked for and waits for the pause before it starts.
    bool IsPreloadQueued() const;
    bool IsReloadPending() const;
    // Forgets the pre-loaded next image (stops its worker).
    void ClearNextImageCache();
    // The slide show's next slide is decoded ahead, as the next image is outside the show, so
    // that stepping to it takes the pre-load (in the show's order, which the list does not know).
    void PreloadForSlideShow(const QString& fileName);
    // The slide show's loads make its slide of each picture on their worker with `make` (none:
    // they do not); `tag` tells the slides of one maker from another's.
    void SetSlideMaker(std::function<QImage(TIEBitmap&, const TIOParamsVals&)> make, int32_t tag);
    // The slide the worker made of the picture shown now with the maker of `tag`; null when none.
    QImage SlideOfShownPicture(int32_t tag) const;
    // Loads the picture shown now again, as a step of the show would, so that its worker makes
    // its slide; false when the picture is not its file's as stored (edits, a page) or is zoomed,
    // nothing done.
    bool ReloadForSlideShow();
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
    // After an edit of the shown picture: its size and the status line follow the picture.
    void ShownPictureEdited();
    void UpdateCaption();
    const TStatusTexts& StatusTexts() const { return status_; }
    // Why the shown file shows no picture (None when it shows one).
    TLoadProblem LoadProblem() const { return loadProblem_; }
    // The view's OnDrawBackBuffer: the overlays over the picture (overlay.cpp).
    void ImagoDrawBackBuffer(void* sender);

    // ---- the information panel ----
    // The information panel, made on first use.
    TInfoPanel* InfoPanel();
    // Fills the panel from the shown image's parameters and record.
    void FillExifTable();
    // ---- after a save (imageviewer_saved.cpp) ----
    // A file was written from the shown picture: the pre-load and the pre-scaled pictures forget
    // it, the shown file's facts are read again when it is the shown one (or becomes it, for a
    // picture that had no file), and a new file of the listed folder joins the list.
    void NoteFileSaved(const QString& target);
    // The shown file was rewritten in place (the lossless turn): the caches forget its old
    // pictures, its list entry takes its new size and time, and it is shown anew.
    void NoteFileRewritten(const QString& fileName);
    // Writes a new resolution into the file on the file-write worker (JPEG in place); files of
    // several pictures, icons and cursors are refused with a message.
    void WriteFileDpi(const QString& file, int32_t dpiX, int32_t dpiY);

    // Shows the Image Properties window with the panel, or closes it when it is shown.
    void ToggleImageProperties();
    // Recolours the information panel and the Image Properties window for the gray and dark
    // themes (dark) or the bright one, in the program's current skin.
    void ApplyTheme(bool dark);
    TMyImageProperties* PropertiesWindow() const { return FPropertiesWindow; }
    // The properties window of the shown file (the file-name label, "File Properties", Alt+I).
    void Info_FileNameClick();
    // Opens the shown file's folder.
    void Info_FolderNameClick();

signals:
    // A load of the entry to show begins (background work should make way until ImageShown).
    void LoadStarting();
    // After every load, whether it showed an image or an empty view.
    void ImageShown();
    // A pre-load of the next entry was started (its worker runs).
    void NextImageQueued(const QString& path);
    // The full-resolution pixels replaced the reduced picture shown.
    void FullResolutionSwapped();
    // The picture a load shows replaced the preview of a rapid step.
    void PreviewRefined();
    // A command whose window belongs to another part of the program.
    void CommandRequested(orbipix::TViewerCommand command);
    // The zoom box's text changed.
    void ZoomTextChanged(const QString& text);
    // The status texts (position in the list among them) were written again.
    void StatusChanged();
    // An archive was opened or closed, or another of its folders became the list.
    void ArchiveChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TProgramSettings* Settings() const;
    void SetCurrentFolder(const QString& folder);
    // Starts reading the folder on a worker; then says what happens once the list is read.
    void StartFolderList(const QString& folder, TFolderScanThen then, const QString& file);
    void ApplyFolderScan();
    // True when the steps have their list: the names are in (taken now) or nothing is read.
    bool FolderListReady();
    // FolderListReady, with a step recorded before carried out first.
    bool StepsHaveList();
    // Records a step until the list is in: offset entries on from the shown one, or from an
    // absolute start that replaces what was recorded.
    void DeferStep(int offset, bool wrap);
    void DeferStepFrom(TDeferredFrom from, int index, const QString& file, bool reload);
    void ShowReadingFolderStatus();
    void CarryOutDeferredStep();
    // The folder's first picture once its list is in.
    void ShowFirstOfList();
    void DropDeferredStep();
    // The deleted shown entry leaves the list; the one that took its place is shown.
    void ShowAfterRemoved(const QString& file);
    // Drops the entry from the list; the place of the entry that took its place, -1 when the
    // list is empty now.
    int RemoveListed(const QString& file);
    // Runs while a load or a folder read is pending: finishes what has ended, shows progress.
    void PollBackgroundWork();
    // Forgets a pending load: its decode stops and ends on its own.
    void DropPendingLoad();
    void ShowLoadingStatus();
    // The second half of a load: the decoded picture (taken from result, or in the view already)
    // with its caption, zoom, facts and status. A picture in the view already may come with the
    // display-size picture its worker made (inViewDisplay).
    // The first camera RAW file shown tells once where its settings are (imageviewer_raw.cpp).
    void ShowRawTipOnce(const QString& fileName);
    void ShowLoadedImage(const TPendingLoad& load, std::unique_ptr<TDecodeResult> result,
                         bool inView, TPreparedPicture* inViewDisplay = nullptr);
    // Moves a worker's decode into the view; false when there is nothing to show. With display
    // given, the display-size picture the worker made (of the pixels now in the view) is handed
    // over there.
    bool PutDecodeInView(std::unique_ptr<TDecodeResult> result, const QString& fileName,
                         bool fromPreload, TPreparedPicture* display = nullptr);
    // What the worker of a decode to be shown needs to make its display-size picture too: the
    // view as it is now, at its best fit when fit is set; nothing where the picture will not
    // be shown scrolled to its origin.
    std::optional<TDisplayRequest> DisplayRequestFor(bool fit);
    // Hands the worker's display-size picture to the view once the picture is laid out there.
    void OfferDisplay(TPreparedPicture& display);
    void HideBarsForNewPicture();
    void ShowEntry(int index, const QString& hint);
    // A picture asked for by a swipe arrives with the touch effect the settings choose: the
    // picture shown now is kept as the transition's start, the transition run once the next
    // one is in the view.
    void BeginSwipeTransition();
    void RunSwipeTransition();
    int32_t swipeEffect_ = 0;
    bool swipeBack_ = false;
    // The swipe (by its time) whose picture was loaded: each plays its transition once.
    qint64 swipeTaken_ = 0;
    void ClearView();
    void RefitAfterLayout();
    void ApplyOrientation();
    // Binds the colour engine when the settings ask for colour management (saying so when it
    // cannot be had) and switches the display profile on when they ask for that too.
    void StartColorManagement();
    void LoadPage(int index);
    // Takes a page step's decode into the view, or drops it.
    void ShowLoadedPage();
    void DropPendingPage();
    // The page of a multi-page file shown or asked for now.
    int32_t PageAskedFor() const;
    // Stepping back by pages onto a multi-page file opens it at its last page: a decode of
    // another page (a pre-load, a cache) is not the picture to show.
    bool WantsLastPage(const TIOParamsVals& params, const QString& fileName) const;
    void ReportFolderError(const QString& folder, int error);
    // The folder's names taken into the list while the scan still reads the files' facts.
    void ApplyFolderNames();
    // Drops the command waiting for the load; true when there was one.
    bool DropCommandAfterLoad();
    // Posts the waiting command's run once its picture is shown.
    void RunCommandAfterLoad();
    void TryCommandAfterLoad(uint64_t serial);
    // Starts the full-resolution decode a reduced picture waits for; true while it runs.
    bool FullResolutionDecoding();
    // imageviewer_archive.cpp
    void RememberArchivePosition();
    // Steps to the next or previous folder of the archive holding images; false when none.
    bool StepArchiveFolder(bool forward, bool wrap);
    // Another folder of the archive holding images lies that way (with Loop: any other).
    bool HasArchiveFolderStep(bool forward) const;
    std::optional<QByteArray> AskArchivePassword(const QString& archivePath);
    // The archive being listed: progress, a password the worker asks for, its end.
    void PollArchiveOpen();
    void FinishArchiveOpen(const QString& file, TArchiveListResult listed);
    // A listed archive whose encrypted first member is read on the worker before it is shown.
    struct TArchiveOpening {
        std::unique_ptr<TArchiveState> State;
        int32_t Node = 0;
        int32_t Index = 0;
        QString Stopped;
        bool PasswordCancelled = false;
    };
    void FinishArchiveMemberRead(TArchiveOpening opening, TArchiveListResult read);
    void ShowOpenedArchive(std::unique_ptr<TArchiveState> state, int32_t node, int32_t index,
                           const QString& stopped);
    std::unique_ptr<TArchiveOpening> archiveOpening_;
    void EndArchiveOpen(bool opened);
    // Abandons a pending open for a newer request, telling nobody.
    void DropArchiveOpen();
    std::unique_ptr<TBackgroundArchiveList> archiveList_;
    QTimer* archiveListTimer_ = nullptr;
    bool archiveListAsking_ = false;
    std::function<void(bool)> archiveOpenEnded_;
    std::unique_ptr<TArchiveState> archive_;
    // The positions of every archive viewed; read from the file once per run.
    std::unique_ptr<TArchiveHistory> archiveHistory_;
    // imageviewer_cache.cpp
    void CreateCaches();
    void NoteUiDecode();
    void StopPendingRender();
    // Shown: taken from a cache into the view (with the pre-load's display-size picture in
    // display, when given); Running: the pre-load of the file still runs.
    enum class TCacheTake { None, Shown, Running };
    TCacheTake TakeFromCaches(const QString& fileName, const QString& nextFileName,
                              TPreparedPicture* display = nullptr);
    // Whether showing the file now will take a finished picture from a cache (no wait to show).
    bool ShowsFromCache(const QString& fileName) const;
    // The JPEG_SCALE at which a JPEG is first shown (a reduced decode when it is much larger
    // than the view).
    int32_t ShownJpegScale(const QString& fileName, QSize* storedSize = nullptr);
    TReducedScaleInput ShownScaleInput() const;
    // A camera RAW file's decode at a stage, for the view as it is (imageviewer_raw.cpp).
    TRawRequest RawRequestFor(TRawStage stage) const;
    // Hands the start-up decode of the file, running or ended, to the decoder when it was made
    // at this scale or a larger one.
    bool AdoptHeadStart(const QString& fileName, int32_t scale, TBackgroundDecode& decoder);
    void DropHeadStart();
    void OrientReducedSize();
    void PrescaleShownImage();
    void DropTakenCacheCopy();
    // Puts the picture a load shows in place of a rapid step's preview.
    void ShowRefinedPreview(std::unique_ptr<TDecodeResult> result);
    // quick: the user steps quickly, the pre-load starts without the pause; preview: a rapid
    // step's, whose pre-load is a preview.
    void QueuePreload(const QString& nextFileName, bool quick = false, bool preview = false);
    // Makes the request a JPEG's preview for the view; false when the file is not large enough
    // for one (a normal decode is quick enough).
    bool MakePreviewRequest(TDecodeRequest& request, const QSize& stored) const;
    int32_t ViewAreaWidth() const;
    int32_t ViewAreaHeight() const;
    QSize MonitorSize() const;
    bool HandleInputEvent(QObject* watched, QEvent* event);
    // The animated picture's pointer events.
    bool HandleGifPicEvent(QEvent* event);
    bool WheelEvent(QWheelEvent* event);
    void ScrollBy(int dx, int dy, bool diagonal);
    void StepWithAlt(bool forward, bool altAlone);
    // The keys while an animated GIF plays in place of the view: stepping through the list and
    // the file's commands; every other key is taken and does nothing.
    bool AnimatedPictureKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void ApplyModifierPointerMode(int key);
    // The arrow pointer of the half x lies in; width -1: the view's.
    int32_t ArrowCursorFor(int x, int width = -1) const;
    bool InBottomStrip(int y) const;
    void FinishSelectZoom(QPoint p);
    void ZoomAtPointOrCentre(double zoom, bool atPointer);
    // One zoom step in or out from the current zoom.
    void StepZoom(bool in, bool atPointer);
    void SetUpUndo();
    void StepEditHistory(bool redo);

    TViewerHost& form_;
    TImagoView* imago_ = nullptr;
    // The loupe and its timer (loupe/viewerloupe.cpp).
    void CreateLoupe();
    void ArmLoupeTimer();
    void ArmMagnifierTimer(int32_t tag, int32_t ms);
    void MagnifierTimerTimer(bool fromTimer);
    // "Magnifier + Zoom": a quick click zooms instead of leaving the loupe; true when it did.
    bool LoupeQuickClick();
    friend class TViewerTouch;
    TViewerTouch* touch_ = nullptr;
    TLoupe* loupe_ = nullptr;
    std::unique_ptr<TPointerConfine> pointerHold_;
    QTimer* magnifierTimer_ = nullptr;
    int32_t magnifierTag_ = 0;
    bool immediateLoupe_ = false;
    // The loupe waits for its reveal (tag 101) before it may be seen.
    bool loupeHeld_ = false;
    // The view's update lock raised by a quick-click zoom, released by tag 102.
    bool loupeZoomLock_ = false;
    TGifPic* gifPic_ = nullptr;
    // Shows a GIF of two or more frames in GifPic, or the view again; true while animated.
    bool SwitchGifPic(const QString& fileName, bool unknown);
    void GifPicLoaded(bool playing);
    // The animated picture shows in place of the view.
    bool AnimationInPlace() const;
    // How a new animation is first laid into its control, by the opening zoom setting.
    TGifFit OpeningGifFit() const;
    void SetGifCursor(int32_t cursor);
    int32_t gifCursor_ = 0;
    QTimer* replayGifTimer_ = nullptr;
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
    bool askingToSave_ = false;
    bool FitOnResize = false;
    int folderReadError_ = 0;
    TStatusTexts status_;
    TLoadProblem loadProblem_ = TLoadProblem::None;
    bool FCropBoardOpen = false;
    std::unique_ptr<TViewerCaches> caches_;
    QPointer<QLabel> zoomLabel_;
    QString zoomText_;

    // pointer state
    TPointerMode pointerMode_ = TPointerMode::None;
    bool buttonDown_ = false;
    bool panning_ = false;
    QPoint pressPoint_;
    QPoint pressView_;
    qint64 pressTime_ = 0;
    bool pressHandled_ = false;
    bool bottomZone_ = false;
    QPoint lastMove_{-1, -1};
    qint64 lastDoubleClick_ = 0;
    qint64 lastFullScreenToggle_ = -1000000;
    bool popupShown_ = false;
    bool wheelBusy_ = false;
    // The wheel event's point while the wheel acts, else (-1, -1).
    QPoint wheelPointer_{-1, -1};
    // The arrow keys held down (for diagonal scrolling).
    int heldArrows_ = 0;
    // Wheel turns below one notch, kept until they make one.
    int wheelAccumulated_ = 0;
    QRubberBand* rubberBand_ = nullptr;
    // Moves counted since the pointer was hidden in full screen, and where it was then.
    int hiddenMoves_ = 0;
    QPoint hiddenAt_;
    // The pointer as the view's last pointer event reported it (global), while over the view.
    QPoint pointerGlobal_;
    bool pointerInView_ = false;
    QLabel* processingPanel_ = nullptr;
    QTimer* smoothAfterResize_ = nullptr;
    bool inResize_ = false;

    void CreateInfoPanel();
    void UpdateEXIFTableTimerTimer();
    TInfoPanel* infoPanel_ = nullptr;
    TMyImageProperties* FPropertiesWindow = nullptr;
    TCopyMoveFolder* FCopyMoveWindow = nullptr;
    // After a copy or move: the pointer's mode as the keys and the zoom leave it.
    void RestorePointerAfterFileOperation();
    QTimer* UpdateEXIFTableTimer = nullptr;
    // What a running write of fileWrites_ shows in the status line instead of the usual text.
    QString workStatus_;
    // Runs a copy or move on fileOpJob_ behind fileOpProgress_ (captioned "Copying" or
    // "Moving", the label naming the destination) with the frame disabled; ended(cancelled)
    // runs on this thread afterwards, never after the frame has gone. False when one runs.
    bool RunFileOperation(const QString& caption, const QString& label,
                          std::function<void(TBackgroundJob&)> work,
                          std::function<void(bool)> ended);
    // The window outlives the job; destroying the job stops a copy between chunks and waits.
    std::unique_ptr<TMyProgressDialog> fileOpProgress_;
    std::unique_ptr<TBackgroundJob> fileOpJob_;
    // From the start of that work to the end of its ending.
    bool fileOpPending_ = false;
    // Last: destroyed first, waiting for the writes asked for while the frame is whole.
    std::unique_ptr<TFileWriteQueue> fileWrites_;
};

// Makes the main window's deferred start create this frame, and the main block start decoding
// the command-line JPEG while the window is built.
void RegisterViewerFrame();
// Starts that decode (on a worker) for a JPEG path, at the scale a view of viewHint (the screen
// when empty) would take; the frame takes it when it shows the file in a view no larger.
void PrefetchStartupImage(const QString& path, QSize viewHint = {});

} // namespace orbipix
