// The run calls of the commands whose code needs Qt GUI, given to the command table when the
// program starts. The tool library's CMake target asks every program for the anchor below; the
// plain orbipix-tool defines it itself, so that these commands (and Qt GUI) stay out of its link
// and it hands them to orbipix-tool-gui.
#include "toolframe.h"

extern "C" {
// Referenced by the linker option of the library's target only.
extern const int orbipix_tool_gui_commands_anchor;
const int orbipix_tool_gui_commands_anchor = 0;
}

namespace orbipix::tool {

int RunFrames(TToolContext& context);
int RunSettings(TToolContext& context);
int RunThumbs(TToolContext& context);
int RunTransition(TToolContext& context);

namespace {

TToolRun GuiCommandRun(const QString& name) {
    if (name == QLatin1String("frames"))
        return RunFrames;
    if (name == QLatin1String("settings"))
        return RunSettings;
    if (name == QLatin1String("thumbs"))
        return RunThumbs;
    if (name == QLatin1String("transition"))
        return RunTransition;
    return nullptr;
}

const bool installed = [] {
    SetGuiCommandRuns(GuiCommandRun);
    return true;
}();

} // namespace
} // namespace orbipix::tool
