#include "app/scansetup.h"

#include "app/commandtable.h"
#include "app/drawingsetup.h"
#include "app/editingsetup.h"
#include "app/mform.h"
#include "devices/scan/scanboard.h"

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
        auto* board = new TScan_Board(std::move(opener), &form);
        board->setWindowState(Qt::WindowMaximized);
        OpenModal(board);
    });
}

} // namespace orbipix
