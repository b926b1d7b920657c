// Save As of the viewer frame: writes the shown picture (with its edits) to a file the user
// chooses in the image save dialog, in any writable format with its options. A JPEG made from a
// JPEG keeps the source's metadata (EXIF with its sizes, resolution and orientation brought in
// line with the saved picture and a new thumbnail, GPS, ICC, IPTC, XMP). Afterwards the frame's
// caches, undo history, list and facts follow what was written. User-interface thread only.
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
class TFImageViewer;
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

    // The command: every outcome is shown to the user.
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

private:
    QString ProposedFolder() const;
    QString ProposedName(const QString& folder, bool tooLargeForWebP);
    void ShowError(const QString& text);

    TFImageViewer& viewer_;
    TViewerHost& host_;
};

// The handler of the Save As command for the main window's command table.
std::function<void()> MakeSaveAsHandler(TFImageViewer& viewer, TViewerHost& host);

} // namespace orbipix
