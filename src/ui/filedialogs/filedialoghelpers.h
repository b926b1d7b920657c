// What the program's windows wrap around their file dialogs: the run at the remembered place,
// the preset name of a save dialog, and the image file types, which come from the format
// registry's rows. User-interface thread only.
#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "ui/filedialogs/filedialogs.h"

class QWidget;

namespace orbipix {

class TProgramSettings;

// Runs an open or save dialog owned by ownerWindow. Without keepDefaultPlace it opens at the
// place the settings remember (NewFileDialogX/Y/W/H) and writes the place it ended at back;
// with it, it opens centred and touches no settings. True when the user chose a file.
bool ExecuteVistaFileDialog(TCustomFileDialog& dialog, QWidget* ownerWindow, bool keepDefaultPlace,
                            TProgramSettings* settings);

// The name a save dialog starts with: its name part in the name field, its folder (when it has
// one) as the start folder, and the full name remembered by the dialog. Blank: only forgets it.
void SetVistaSaveDialogFileName(TCustomFileSaveDialog& dialog, const QString& name);

// What the image file types offer.
enum TImageFilterMode {
    ifmImagesAndArchives = 0, // images, archives and camera RAW
    ifmImagesAndRaw = 1,
    ifmImagesOnly = 2,
};
// The archive patterns the open dialog offers ("*.zip;..."), without a trailing ";".
QByteArray ArchiveFileMask();
// The types: first every readable format together, then one per readable registry row in the
// registry's order (camera RAW rows only in modes 0 and 1), then the archives (mode 0).
TFileTypeItems ImageFileTypes(int mode);
// Fills the dialog's types with ImageFileTypes(mode): multi-selection when asked; the title
// when it is not blank.
void SetImageFileFilters(TCustomFileDialog& dialog, bool multiSelect, int mode,
                         const QString& title);
// Clears the dialog's types and adds the given pairs in order, skipping those whose name or
// mask is blank; the title is set even when blank.
void SetCustomFileFilters(TCustomFileDialog& dialog, bool multiSelect,
                          const std::vector<std::pair<QString, QString>>& pairs,
                          const QString& title);

} // namespace orbipix
