/*
 * Prepares file dialogs: where they open, which name they suggest and which file types they list.
 * The image type list is built from the format registry, with a combined row first, and handed to
 * the dialog by SetImageFileFilters; SetCustomFileFilters takes the caller's pairs instead. Masks
 * are patterns joined by semicolons throughout.
 */
#include "ui/filedialogs/filedialoghelpers.h"

#include <QStringList>

#include "common/programsettings.h"
#include "common/widefiles.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {

bool ExecuteVistaFileDialog(TCustomFileDialog& dialog, QWidget* ownerWindow, bool keepDefaultPlace,
                            TProgramSettings* settings) {
    // The placement is restored and saved only when the caller allows it and there are settings to
    // hold it.
    const bool remember = !keepDefaultPlace && settings;
    dialog.KeepDefaultPlace = !remember;
    if (remember)
        dialog.RestorePlacement(settings->NewFileDialogX(), settings->NewFileDialogY(),
                                settings->NewFileDialogW(), settings->NewFileDialogH());
    const bool chosen = dialog.ExecuteOpen(ownerWindow);
    if (remember) {
        // Starts from the saved values, so one that StorePlacement leaves alone is written back
        // unchanged. This happens whether or not a file was chosen.
        int32_t x = settings->NewFileDialogX();
        int32_t y = settings->NewFileDialogY();
        int32_t w = settings->NewFileDialogW();
        int32_t h = settings->NewFileDialogH();
        dialog.StorePlacement(x, y, w, h);
        settings->SetNewFileDialogX(x);
        settings->SetNewFileDialogY(y);
        settings->SetNewFileDialogW(w);
        settings->SetNewFileDialogH(h);
    }
    return chosen;
}

void SetVistaSaveDialogFileName(TCustomFileSaveDialog& dialog, const QString& name) {
    // Cleared first, so that a blank name or one without a folder does not keep the full name of
    // an earlier call.
    dialog.SetPresetFullName({});
    if (name.trimmed().isEmpty())
        return;
    const QString full = RemoveLongPathPrefix(name);
    dialog.SetFileName(ExtractNameW(full));
    const QString folder = ExtractPathW(full);
    // A bare name sets only the file name and leaves the default folder as it was.
    if (!folder.isEmpty()) {
        dialog.SetPresetFullName(full);
        dialog.SetDefaultFolder(folder);
    }
}

QByteArray ArchiveFileMask() {
    return QByteArrayLiteral("*.zip;*.rar;*.7z;*.cbr;*.cbz;*.cb7");
}

namespace {

// True only when every extension of the row is a camera raw one; a row that mixes raw and other
// extensions counts as an ordinary format.
bool IsRawRow(const TIOFormatEntry& row) {
    const QStringList exts = row.Extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Without this test the loop would have nothing to reject, and an empty row would count as
    // raw.
    if (exts.isEmpty())
        return false;
    for (const QString& ext : exts)
        if (!IsCameraRawExtension(QLatin1Char('.') + ext.toUpper()))
            return false;
    return true;
}

// Extensions "JPG;JPEG" become "*.jpg;*.jpeg".
QByteArray MaskOf(const TIOFormatEntry& row) {
    QStringList patterns;
    for (const QString& ext : row.Extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << QStringLiteral("*.") + ext.toLower();
    return patterns.join(QLatin1Char(';')).toLatin1();
}

} // namespace

TFileTypeItems ImageFileTypes(int mode) {
    // Kept apart from the result because the combined row comes first, yet its mask is complete
    // only after the loop.
    TFileTypeItems rows;
    QByteArray all;
    if (mode == ifmImagesAndArchives)
        all = ArchiveFileMask() + ';';
    for (const TIOFormatEntry& row : FileFormatEntries()) {
        if (!row.CanRead() || row.WriteOnly || row.Extensions.isEmpty())
            continue;
        // Raw formats are left out of both the single rows and the combined mask unless the mode
        // asks for them.
        if (IsRawRow(row) && mode != ifmImagesAndArchives && mode != ifmImagesAndRaw)
            continue;
        const QByteArray mask = MaskOf(row);
        all += mask + ';';
        QString shown = QString::fromLatin1(mask);
        rows.push_back({row.FullName + QStringLiteral(" (") + shown + QLatin1Char(')'), mask});
    }
    // Each mask was added with a semicolon after it, so one is left over: "*.bmp;*.jpg;" becomes
    // "*.bmp;*.jpg".
    if (all.endsWith(';'))
        all.chop(1);
    TFileTypeItems types;
    types.push_back({mode == ifmImagesAndArchives ? QStringLiteral("Images and Archives")
                                                  : QStringLiteral("All Formats"),
                     all});
    types.insert(types.end(), rows.begin(), rows.end());
    if (mode == ifmImagesAndArchives)
        types.push_back(
            {QStringLiteral("Archive files (zip,rar,7z,cbr,cbz,cb7)"), ArchiveFileMask()});
    return types;
}

namespace {

void SetFilterOptions(TCustomFileDialog& dialog, bool multiSelect) {
    // The set starts empty, so without multiSelect it holds just the one option below.
    TFileDialogOptions options;
    if (multiSelect)
        options.Include(fdoAllowMultiSelect);
    options.Include(fdoNoChangeDir);
    dialog.SetOptions(options);
}

} // namespace

void SetImageFileFilters(TCustomFileDialog& dialog, bool multiSelect, int mode,
                         const QString& title) {
    SetFilterOptions(dialog, multiSelect);
    dialog.SetFileTypes(ImageFileTypes(mode));
    // A blank title leaves the dialog's own; SetCustomFileFilters, in contrast, passes its title
    // on even when empty.
    if (!title.trimmed().isEmpty())
        dialog.SetTitle(title);
}

void SetCustomFileFilters(TCustomFileDialog& dialog, bool multiSelect,
                          const std::vector<std::pair<QString, QString>>& pairs,
                          const QString& title) {
    TFileTypeItems types;
    for (const auto& [name, mask] : pairs)
        if (!name.trimmed().isEmpty() && !mask.trimmed().isEmpty())
            types.push_back({name, mask.toLatin1()});
    dialog.SetFileTypes(types);
    dialog.SetTitle(title);
    SetFilterOptions(dialog, multiSelect);
}

} // namespace orbipix
