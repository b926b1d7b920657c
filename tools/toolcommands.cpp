// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file. The commands whose code needs Qt GUI have no run
// call here: toolcommands_gui.cpp gives theirs, so that the plain program can leave them out.
#include "toolframe.h"

namespace orbipix::tool {

int RunArchive(TToolContext& context);
int RunConvert(TToolContext& context);
int RunDecode(TToolContext& context);
int RunDetect(TToolContext& context);
int RunEncode(TToolContext& context);
int RunExif(TToolContext& context);
int RunInfo(TToolContext& context);
int RunResample(TToolContext& context);
int RunProc(TToolContext& context);
const char* ProcUsage();
int RunLossless(TToolContext& context);
const char* LosslessUsage();

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {
        {"convert", "IN.pam OUT.pam FORMAT", RunConvert},
        {"resample", "IN.pam OUT.pam WIDTH HEIGHT FILTER", RunResample},
        {"decode", "IN OUT.pam [--cms] [--index N] | ARCHIVE --member NAME OUT.pam", RunDecode},
        {"info", "IN [--index N]", RunInfo},
        {"encode", "IN.pam OUT [NAME=value ...]", RunEncode},
        {"detect", "IN", RunDetect},
        {"exif", "IN", RunExif},
        {"settings", "defaults OUT | dump IN", nullptr},
        {"proc", ProcUsage(), RunProc},
        {"frames", "IN.gif OUTDIR", nullptr},
        {"lossless", LosslessUsage(), RunLossless},
        {"thumbs", "FOLDER SIZE", nullptr},
        {"archive", "list ARCHIVE", RunArchive},
        {"transition", "TYPE A.pam B.pam PERCENT OUT.pam", nullptr},
    };
    return commands;
}

} // namespace orbipix::tool
