// info IN [--index N]: the parameters of image N of IN, read without decoding its pixels: every
// parameter with a name whose value differs from a fresh component's, and the basic ones always.
#include <QFileInfo>
#include <QSet>

#include "imaging/io/imagoio.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunInfo(TToolContext& context) {
    const int64_t index =
        ParseInteger(context.TakeOption(QStringLiteral("--index"), QStringLiteral("0")),
                     QStringLiteral("--index"), 0, 65535);
    context.ExpectArgs(1);
    const QString path = context.Arg(0);
    if (!QFileInfo(path).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(path)};

    TImagoIO io;
    TImagoIO fresh;
    io.IOParams().SetImageIndex(int32_t(index));
    io.ParamsFromFile(path);
    const TIOParamsVals& params = io.IOParams();
    if (io.AbortFlag() || params.FileType == ioUnknown) {
        const QString error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    static const QSet<QString> always = {
        QStringLiteral("FILETYPE"),
        QStringLiteral("WIDTH"),
        QStringLiteral("HEIGHT"),
        QStringLiteral("BITSPERSAMPLE"),
        QStringLiteral("SAMPLESPERPIXEL"),
        QStringLiteral("DPIX"),
        QStringLiteral("DPIY"),
        QStringLiteral("IMAGECOUNT"),
    };
    for (const QString& name : TIOParamsVals::PropertyNames()) {
        const QString value = params.GetProperty(name);
        if (always.contains(name) || value != fresh.IOParams().GetProperty(name))
            context.out << name << '=' << value << '\n';
    }
    return kExitSuccess;
}

} // namespace orbipix::tool
