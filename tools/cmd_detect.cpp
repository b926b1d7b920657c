// detect IN: the file type code that detection by content finds.
#include <QFileInfo>

#include "imaging/io/imagoio_detect.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunDetect(TToolContext& context) {
    context.ExpectArgs(1);
    const QString path = context.Arg(0);
    if (!QFileInfo(path).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(path)};
    context.out << FindFileFormat(path) << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
