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

namespace {

int PrintDecoded(TToolContext& context, int32_t width, int32_t height, TIEPixelFormat format,
                 const TIOParamsVals& params) {
    context.out << width << ' ' << height << ' ' << PixelFormatName(format) << ' '
                << params.FileType << ' ' << params.ImageCount << '\n';
    // The rows the file held are written; what it lacked is said, as the viewer says it.
    if (params.ReadIncomplete)
        context.err << "The picture is damaged or cut short.\n";
    return kExitSuccess;
}

} // namespace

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
    // A plain decode writes the rows as the reader gives them, where it can, rather than holding
    // the whole picture: a large one is written faster and in a fraction of the memory.
    TPamRowWriter rows(context.Arg(1));
    if (!cms)
        io.SetRowSink(&rows);
    io.LoadFromFile(in);
    io.SetRowSink(nullptr);
    const TIOParamsVals& params = io.IOParams();
    QString error;
    if (rows.Failed())
        rows.Finish(error);
    else if (io.AbortFlag() || params.FileType == ioUnknown)
        error = io.ErrorText().isEmpty() ? QStringLiteral("Unknown image format") : io.ErrorText();
    if (!error.isEmpty())
        throw TToolFailure{error};
    if (!rows.Started()) {
        if (cms)
            ApplyEmbeddedColorProfile(*io.TargetBitmap(), io.IOParams());
        return WriteDecoded(context, io, context.Arg(1));
    }
    if (!rows.Finish(error))
        throw TToolFailure{error};
    return PrintDecoded(context, rows.Width(), rows.Height(), rows.PixelFormat(), params);
}

int WriteDecoded(TToolContext& context, TImagoIO& io, const QString& out) {
    const TIOParamsVals& params = io.IOParams();
    TIEBitmap& image = *io.TargetBitmap();
    QString error;
    if (!WritePam(out, image, error))
        throw TToolFailure{error};
    return PrintDecoded(context, image.Width(), image.Height(), image.PixelFormat(), params);
}

} // namespace orbipix::tool
