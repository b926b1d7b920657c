// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file.
#include "toolframe.h"

namespace orbipix::tool {

int RunDecode(TToolContext& context);
int RunDetect(TToolContext& context);
int RunEncode(TToolContext& context);
int RunInfo(TToolContext& context);

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {
        {"decode", "IN OUT.pam [--index N]", RunDecode},
        {"encode", "IN.pam OUT [NAME=value ...]", RunEncode},
        {"detect", "IN", RunDetect},
        {"info", "IN [--index N]", RunInfo},
    };
    return commands;
}

} // namespace orbipix::tool
