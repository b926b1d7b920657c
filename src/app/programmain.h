// The program's main block: the maintenance switches of the uninstaller, one instance per user
// with the hand-over of a second start's path, and the full instance with its main window.
#pragma once

#include <QString>

namespace orbipix {

struct TCommandLine {
    int Count = 0;
    // The first parameter, empty when there is none.
    QString Param1;
};

enum TStartMode {
    // "-Unstall": restore the file associations and delete the settings files.
    smUninstall,
    // "-RemoveSettings": wait for a running "-Unstall" to finish.
    smRemoveSettings,
    // "--associate": make the program the desktop's default for its image types.
    smAssociate,
    // A hand-over to the running instance or a full instance.
    smNormal
};

TCommandLine ReadCommandLine(int argc, char** argv);
// The switches are matched exactly, letter case included.
TStartMode StartModeOf(const TCommandLine& commandLine);

// "MultiInstances.db": beside the program, it allows several full instances.
QString MultiInstancesMarkerName();

// The whole main block; returns the process's exit code (0 on every path).
int RunProgram(int argc, char** argv);

} // namespace orbipix
