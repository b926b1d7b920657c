/*
 * Builds the import window from a set of callbacks into the viewer and the settings, then shows it
 * modally over the main window. The window asks the viewer which extensions it can show, hands
 * back an imported file to open, and reports a level that holds or releases the desktop's
 * keep-awake request.
 */
#include "app/importsetup.h"

#include <memory>

#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include "app/mform.h"
#include "app/toollaunch.h"
#include "devices/import/downloadmemorycard.h"
#include "devices/import/portablesource.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagoview.h"
#include "slideshow/keepawake.h"
#include "viewer/imageviewer.h"

namespace orbipix {

namespace {

void OpenImportWindow(TMForm& form, TFImageViewer& viewer) {
    TImportOpener opener;
    opener.Settings = form.Settings();
    opener.IsViewable = [&viewer](const QString& upper) {
        return viewer.IsSupportedExtension(upper);
    };
    // Both formats must be supported; one alone leaves this false.
    opener.ModernFormats = viewer.IsSupportedExtension(QStringLiteral(".HEIC")) &&
                           viewer.IsSupportedExtension(QStringLiteral(".AVIF"));
    QPointer<TFImageViewer> target(&viewer);
    opener.OpenImported = [target](const QString& file) {
        if (!target)
            return;
        // The undo and redo steps belong to the picture being replaced, so they are dropped before
        // the new file opens.
        if (TImagoView* view = target->Imago())
            if (TImagoProc* proc = view->GetProc()) {
                proc->ClearAllUndo();
                proc->ClearAllRedo();
            }
        // The viewer opens the file once the import window has gone.
        QTimer::singleShot(50, target, [target, file] {
            // The viewer may have gone during the delay.
            if (target)
                target->OpenImageFile(file);
        });
    };
    opener.Devices = std::make_shared<TPortableDeviceList>();
    auto keepAwake = std::make_shared<TKeepAwake>(QDBusConnection::sessionBus());
    opener.KeepAwake = [keepAwake](int level) {
        // Going from level 1 to 2 asks nothing new, because the request is already held; level 0
        // gives it up.
        if (level > 0 && !keepAwake->IsHeld())
            keepAwake->Inhibit(QStringLiteral("Orbipix"), QStringLiteral("Importing photos"));
        else if (level == 0)
            keepAwake->Release();
    };
    ShowModalOwned(new TDownloadMemoryCard(std::move(opener), &form));
}

} // namespace

void SetupImportWindow(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(TViewerCommand::ImportPhotos,
                               [&form, &viewer] { OpenImportWindow(form, viewer); });
}

} // namespace orbipix
