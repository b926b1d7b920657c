// detect IN: the file type code that detection by content finds.
#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "imaging/io/core/imagoio_detect.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunDetect(TToolContext& context) {
    context.ExpectArgs(1);
    const QString path = context.Arg(0);
    // Detection takes a file it cannot read for one of no known type: open it first, through the
    // same file layer, so that such a file is reported as the failure it is.
    try {
        TTntFileStream::CreateRetryRead(path);
    } catch (const Exception& e) {
        throw TToolFailure{e.Message()};
    }
    context.out << FindFileFormat(path) << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
