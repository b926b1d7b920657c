// decode IN OUT.pam [--cms] [--index N]: image N of IN (a file or an "http://" address) read
// through the program's IO component as the viewer reads it (by the file's extension), written as
// PAM; with --cms converted from its embedded colour profile to sRGB as the viewer shows it.
#include <QFileInfo>

#include "imaging/cms/iecms.h"
#include "imaging/io/imagoio.h"
#include "imaging/io/plugins/ieplugins.h"
#include "pam.h"
#include "pixelformats.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunDecodeMember(TToolContext& context, const QString& member);
// Writes io's picture as PAM and prints its line.
int WriteDecoded(TToolContext& context, TImagoIO& io, const QString& out);

int RunDecode(TToolContext& context) {
    const QString member = context.TakeOption(QStringLiteral("--member"));
    if (!member.isEmpty())
        return RunDecodeMember(context, member);
    const int64_t index =
        ParseInteger(context.TakeOption(QStringLiteral("--index"), QStringLiteral("0")),
                     QStringLiteral("--index"), 0, 65535);
    const bool cms = context.TakeFlag(QStringLiteral("--cms"));
    context.ExpectArgs(2);
    const QString in = context.Arg(0);
    // Addresses are the IO component's to fetch; only a local name must be a file.
    const bool address = in.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    if (!address && !QFileInfo(in).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(in)};

    if (cms && !LoadCMSPlugin(QStringLiteral("4")))
        throw TToolFailure{CMSUnavailableMessage()};
    SetColorManagementActive(cms);

    // The formats of the plug-in folder are read as the viewer reads them.
    LoadIEXPluginFolder();
    TImagoIO io;
    io.IOParams().SetImageIndex(int32_t(index));
    if (cms)
        PrepareEmbeddedProfileLoad(io.IOParams());
    io.LoadFromFile(in);
    const TIOParamsVals& params = io.IOParams();
    if (io.AbortFlag() || params.FileType == ioUnknown) {
        const QString error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    if (cms)
        ApplyEmbeddedColorProfile(*io.TargetBitmap(), io.IOParams());
    return WriteDecoded(context, io, context.Arg(1));
}

int WriteDecoded(TToolContext& context, TImagoIO& io, const QString& out) {
    const TIOParamsVals& params = io.IOParams();
    TIEBitmap& image = *io.TargetBitmap();
    QString error;
    if (!WritePam(out, image, error))
        throw TToolFailure{error};
    context.out << image.Width() << ' ' << image.Height() << ' '
                << PixelFormatName(image.PixelFormat()) << ' ' << params.FileType << ' '
                << params.ImageCount << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
