// decode IN OUT.pam [--index N]: image N of IN (a file or an "http://" address) read through the
// program's IO component as the viewer reads it (by the file's extension), written as PAM.
#include <QFileInfo>

#include "imaging/io/imagoio.h"
#include "pam.h"
#include "pixelformats.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunDecode(TToolContext& context) {
    const int64_t index =
        ParseInteger(context.TakeOption(QStringLiteral("--index"), QStringLiteral("0")),
                     QStringLiteral("--index"), 0, 65535);
    context.ExpectArgs(2);
    const QString in = context.Arg(0);
    // Addresses are the IO component's to fetch; only a local name must be a file.
    const bool address = in.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (!address && !QFileInfo(in).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(in)};

    TImagoIO io;
    io.IOParams().SetImageIndex(int32_t(index));
    io.LoadFromFile(in);
    const TIOParamsVals& params = io.IOParams();
    if (io.AbortFlag() || params.FileType == ioUnknown) {
        const QString error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    TIEBitmap& image = *io.TargetBitmap();
    QString error;
    if (!WritePam(context.Arg(1), image, error))
        throw TToolFailure{error};
    context.out << image.Width() << ' ' << image.Height() << ' '
                << PixelFormatName(image.PixelFormat()) << ' ' << params.FileType << ' '
                << params.ImageCount << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
