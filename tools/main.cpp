// orbipix-tool: runs the program's own imaging code from the command line.
#include <QCoreApplication>
#include <QTextStream>

#include "common/filesave.h"
#include "toolframe.h"

int main(int argc, char** argv) {
    orbipix::IgnoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return orbipix::tool::RunTool(arguments, out, err);
}
