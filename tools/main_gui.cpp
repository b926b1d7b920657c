// orbipix-tool-gui: the tool with every command, linked with Qt GUI. The plain orbipix-tool runs
// it for the runs that need Qt GUI, with the same arguments.
#include <cstdio>
#include <optional>

#include <QGuiApplication>
#include <QTextStream>

#include "common/filesave.h"
#include "guiapplication.h"
#include "toolframe.h"

namespace {

// The GUI application complains on every start where the session has no runtime folder; the
// tool never uses that folder, and its error output is for its own messages.
void DropRuntimeFolderNotice(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv) {
    orbipix::IgnoreFileSizeSignal();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    std::optional<QCoreApplication> core;
    std::optional<QGuiApplication> gui;
    if (orbipix::tool::NeedsGuiApplication(arguments)) {
        // Drawing text (metafiles) needs the fonts of a GUI application; no window is ever shown.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(DropRuntimeFolderNotice);
        gui.emplace(argc, argv);
    } else {
        core.emplace(argc, argv);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return orbipix::tool::RunTool(arguments, out, err);
}
