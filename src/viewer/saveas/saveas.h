// Save As of the viewer frame: writes the shown picture (with its edits) to a file the user
// chooses in the image save dialog, in any writable format with its options. A JPEG made from a
// JPEG keeps the source's metadata (EXIF with its sizes, resolution and orientation brought in
// line with the saved picture and a new thumbnail, GPS, ICC, IPTC, XMP). The dialogs and their
// questions run on the user-interface thread; the coding and writing of a copy of the picture on
// the worker of the frame's file writes (the window answers meanwhile, the progress in the status
// line). Once written, the frame's caches, undo history, list and facts follow what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

class QWidget;

namespace orbipix {

class TFileSaveDialog;
class TIEBitmap;
class TImagoIO;
class TSaveImagoDialog;
class TFImageViewer;
class TImagoProc;
class TImagoView;
class TViewerHost;

struct TSaveFormatRow {
    QString DisplayName;
    QByteArray Mask;
};
// The formats offered, in the dialog's order; formats that cannot be written here are left out.
std::vector<TSaveFormatRow> SaveAsFormats();

class TSaveAsCommand {
public:
    TSaveAsCommand(TFImageViewer& viewer, TViewerHost& host);

    // The command: every outcome is shown to the user (a save's once it has ended).
    void BntSaveClick();

    // Writes the view's picture as a JPEG to target keeping the metadata of the JPEG file
    // source (none: a plain JPEG). False with the reason in error.
    bool SaveJpegKeepingExif(TImagoView& view, const QString& source, const QString& target,
                             QString* error);

    // Memory only, until the program ends.
    QString FLastSaveSource;
    QString FLastSaveTarget;
    int32_t FLastSaveQuality = 0;
    QString FLastSaveFolder;
    bool FUndoDroppedBySave = false;
    bool FRefreshSuspended = false;

    // Called with the dialog once it is filled, before it runs (tests look at it).
    std::function<void(TFileSaveDialog&)> OnDialogPrepared;
    std::function<void(TSaveImagoDialog&)> OnClassicDialogPrepared;

private:
    // After the worker's write, on the user-interface thread.
    void FinishSave(bool written, const QString& error, const QString& current,
                    const QString& target, int32_t quality, TImagoProc* proc, int32_t undoCount,
                    int32_t redoCount);
    // The classic dialog's run, where the program asks for it: the chosen name and the
    // timestamp box's state come back.
    bool RunClassicSaveDialog(TImagoIO& io, TIEBitmap* bitmap, bool overwritePrompt,
                              const QString& proposal, bool sourceExists, bool& updateTimestamp,
                              QString& chosen);
    QString ProposedFolder() const;
    QString ProposedName(const QString& folder, const TIEBitmap& picture);
    void ShowError(const QString& text);

    TFImageViewer& viewer_;
    TViewerHost& host_;
    // The endings of saves still running check that the command is still there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The handler of the Save As command for the main window's command table.
std::function<void()> MakeSaveAsHandler(TFImageViewer& viewer, TViewerHost& host);

} // namespace orbipix
