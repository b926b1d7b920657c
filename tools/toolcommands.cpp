// The one list of orbipix-tool's commands. Each issue that brings a capability adds its command
// here and its cmd_<name>.cpp beside this file.
#include "toolframe.h"

namespace orbipix::tool {

int RunArchive(TToolContext& context);
int RunConvert(TToolContext& context);
int RunDecode(TToolContext& context);
int RunDetect(TToolContext& context);
int RunEncode(TToolContext& context);
int RunExif(TToolContext& context);
int RunFrames(TToolContext& context);
int RunInfo(TToolContext& context);
int RunResample(TToolContext& context);
int RunSettings(TToolContext& context);
int RunProc(TToolContext& context);
const char* ProcUsage();
int RunLossless(TToolContext& context);
const char* LosslessUsage();
int RunThumbs(TToolContext& context);
int RunTransition(TToolContext& context);

const QList<TToolCommand>& ToolCommands() {
    static const QList<TToolCommand> commands = {
        {"convert", "IN.pam OUT.pam FORMAT", RunConvert},
        {"resample", "IN.pam OUT.pam WIDTH HEIGHT FILTER", RunResample},
        {"decode", "IN OUT.pam [--cms] [--index N] | ARCHIVE --member NAME OUT.pam", RunDecode},
        {"info", "IN [--index N]", RunInfo},
        {"encode", "IN.pam OUT [NAME=value ...]", RunEncode},
        {"detect", "IN", RunDetect},
        {"exif", "IN", RunExif},
        {"settings", "defaults OUT | dump IN", RunSettings},
        {"proc", ProcUsage(), RunProc},
        {"frames", "IN.gif OUTDIR", RunFrames},
        {"lossless", LosslessUsage(), RunLossless},
        {"thumbs", "FOLDER SIZE", RunThumbs},
        {"archive", "list ARCHIVE", RunArchive},
        {"transition", "TYPE A.pam B.pam PERCENT OUT.pam", RunTransition},
    };
    return commands;
}

} // namespace orbipix::tool
