// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file.
#include "toolframe.h"

namespace orbipix::tool {

int RunDetect(TToolContext& context);
int RunInfo(TToolContext& context);

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {
        {"detect", "IN", RunDetect},
        {"info", "IN [--index N]", RunInfo},
    };
    return commands;
}

} // namespace orbipix::tool
