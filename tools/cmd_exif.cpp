// exif IN: the rows of the information panel's EXIF table for IN, one "Name<TAB>Value" line
// each, in the panel's order, with the GPS text in the form a fresh settings object chooses.
#include <QFileInfo>

#include "imaging/exif/exiftable.h"
#include "imaging/io/imagoio.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunExif(TToolContext& context) {
    context.ExpectArgs(1);
    const QString path = context.Arg(0);
    if (!QFileInfo(path).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(path)};
    TImagoIO io;
    io.ParamsFromFile(path);
    const TIOParamsVals& params = io.IOParams();
    if (io.AbortFlag() || params.FileType == ioUnknown) {
        const QString error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    // GpsFormat 0 with GpsDFormat on: the settings' defaults.
    const TExifTable table = BuildExifTable(params, 0, true);
    for (int row = 0; row < kExifTableRows; ++row)
        context.out << table.Captions[size_t(row)] << '\t' << table.Values[size_t(row)] << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
