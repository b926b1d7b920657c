// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file.
#include "toolframe.h"

namespace orbipix::tool {

int RunResample(TToolContext& context);

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {
        {"resample", "IN.pam OUT.pam WIDTH HEIGHT FILTER", RunResample},
    };
    return commands;
}

} // namespace orbipix::tool
