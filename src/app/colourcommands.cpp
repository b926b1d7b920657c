/*
 * Ties three colour commands to the viewer's methods through a small table, so one more command of
 * this kind takes one more row.
 */
#include "app/colourcommands.h"

#include <QPointer>

#include "app/commandtable.h"
#include "viewer/imageviewer.h"

namespace orbipix {

void SetupColourCommands(TCommandTable& commands, TFImageViewer& viewer) {
    const QPointer<TFImageViewer> frame(&viewer);
    const struct {
        TViewerCommand command;
        void (TFImageViewer::*run)();
    } table[] = {
        {TViewerCommand::GrayScale, &TFImageViewer::Menu_GrayClick},
        {TViewerCommand::Sepia, &TFImageViewer::Menu_SepiaClick},
        {TViewerCommand::Negative, &TFImageViewer::Menu_NegativeClick},
    };
    for (const auto& c : table)
        commands.SetHandler(c.command, [frame, run = c.run] {
            if (frame)
                (frame.data()->*run)();
        });
}

} // namespace orbipix
