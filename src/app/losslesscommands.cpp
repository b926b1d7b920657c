/*
 * Ties four lossless turn and flip commands to the viewer, each passing its own letter and the
 * path of the file shown when the command runs. With no viewer or no current file a command does
 * nothing.
 */
#include "app/losslesscommands.h"

#include <QPointer>

#include "app/commandtable.h"
#include "viewer/imageviewer.h"

namespace orbipix {

void SetupLosslessCommands(TCommandTable& commands, TFImageViewer& viewer) {
    const struct {
        TViewerCommand command;
        const char* letter;
    } commandLetters[] = {
        {TViewerCommand::LosslessRotateLeft, "L"},
        {TViewerCommand::LosslessRotateRight, "R"},
        {TViewerCommand::LosslessFlipHorizontal, "H"},
        {TViewerCommand::LosslessFlipVertical, "V"},
    };
    const QPointer<TFImageViewer> frame(&viewer);
    for (const auto& c : commandLetters) {
        // Each handler keeps its own copy, since the table is local to this function.
        const QString letter = QString::fromLatin1(c.letter);
        commands.SetHandler(c.command, [frame, letter] {
            if (frame && !frame->CurrentFile().isEmpty())
                frame->LosslessTransformFile(frame->CurrentFile(), letter);
        });
    }
}

} // namespace orbipix
