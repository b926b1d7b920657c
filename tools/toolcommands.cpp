// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file.
#include "toolframe.h"

namespace orbipix::tool {

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {};
    return commands;
}

} // namespace orbipix::tool
