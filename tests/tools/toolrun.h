// Runs orbipix-tool in the test's process and collects what it printed.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "toolframe.h"

namespace orbipix::tool {

struct ToolRun {
    int code;
    QString out;
    QString err;
};

inline ToolRun RunWith(const QStringList& arguments) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = RunTool(arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    return ToolRun{code, out, err};
}

} // namespace orbipix::tool
