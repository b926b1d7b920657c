/*
 * Installs the handler that builds a scanner board with its settings, folder, drawing-board opener
 * and keep-awake callback, and shows it maximized and modal. Everything is gathered afresh each
 * time the command runs.
 */
#include "app/scansetup.h"

#include <memory>

#include <QDBusConnection>

#include "app/commandtable.h"
#include "app/drawingsetup.h"
#include "app/editingsetup.h"
#include "app/mform.h"
#include "devices/scan/scanboard.h"
#include "slideshow/keepawake.h"

namespace orbipix {

void SetupScanBoard(TMForm& form) {
    form.Commands().SetHandler(TViewerCommand::ScanImages, [&form] {
        TScanBoardOpener opener;
        opener.Settings = form.Settings();
        // The attachments go under the local settings folder when there is a separate one.
        opener.SettingsFolder =
            !form.LocalSettingsFolder.isEmpty() &&
                    form.LocalSettingsFolder.compare(form.SettingsFolder, Qt::CaseInsensitive) != 0
                ? form.LocalSettingsFolder
                : form.SettingsFolder;
        opener.OpenDrawingBoard = ScannerDrawingBoardOpener(form);
        // Shared because std::function needs a copyable callable; every copy of the callback then
        // works on the same hold.
        auto keepAwake = std::make_shared<TKeepAwake>(QDBusConnection::sessionBus());
        opener.KeepAwake = [keepAwake](int level) {
            // Levels above zero do not stack: for 1, 2, 0 the first call inhibits, the second does
            // nothing and the third releases.
            if (level > 0 && !keepAwake->IsHeld())
                keepAwake->Inhibit(QStringLiteral("Orbipix"), QStringLiteral("Scanning"));
            else if (level == 0)
                keepAwake->Release();
        };
        auto* board = new TScan_Board(std::move(opener), &form);
        board->setWindowState(Qt::WindowMaximized);
        OpenModal(board);
    });
}

} // namespace orbipix
