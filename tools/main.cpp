// orbipix-tool: runs the program's own imaging code from the command line. It links no Qt GUI,
// so that it starts fast; the runs that need it (NeedsGuiProgram) it hands to orbipix-tool-gui
// beside it, which takes the same arguments and gives the same output and exit code.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QCoreApplication>
#include <QTextStream>

#include "common/filesave.h"
#include "guiapplication.h"
#include "toolframe.h"

extern "C" {
// The libraries ask every program for these anchors to keep their Qt GUI parts in the link (the
// pictures' QImage storage, the metafile codecs, the commands that draw, the annotations of
// capture files); defined here, they keep those parts out. Should one of them come back through
// a call, the link fails on the symbol defined twice.
extern const int orbipix_container_qimage_anchor;
const int orbipix_container_qimage_anchor = 0;
extern const int orbipix_io_metafile_codecs_anchor;
const int orbipix_io_metafile_codecs_anchor = 0;
extern const int orbipix_tool_gui_commands_anchor;
const int orbipix_tool_gui_commands_anchor = 0;
extern const int orbipix_io_capture_objects_anchor;
const int orbipix_io_capture_objects_anchor = 0;
}

namespace {

// Replaces this process with orbipix-tool-gui from this program's folder; returns only when that
// fails.
int RunGuiProgram(char** argv) {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    std::string program = "orbipix-tool-gui";
    if (length > 0) {
        self.resize(size_t(length));
        program = self.substr(0, self.rfind('/') + 1) + program;
    }
    std::fflush(nullptr);
    execv(program.c_str(), argv);
    std::fprintf(stderr, "orbipix-tool: cannot run %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return orbipix::tool::kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    orbipix::IgnoreFileSizeSignal();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (orbipix::tool::NeedsGuiProgram(arguments))
        return RunGuiProgram(argv);
    QCoreApplication core(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return orbipix::tool::RunTool(arguments, out, err);
}
