// encode IN.pam OUT [NAME=value ...]: IN written through the program's IO component in the
// format that OUT's extension selects, with the parameters set by name first.
#include "imaging/io/core/imagoio_detect.h"
#include "imaging/io/imagoio.h"
#include "pam.h"
#include "toolframe.h"

namespace orbipix::tool {

int RunEncode(TToolContext& context) {
    if (context.args.size() < 2)
        throw TUsageError{QStringLiteral("missing argument")};
    TIEBitmap image;
    QString error;
    if (!ReadPam(context.Arg(0), image, error))
        throw TToolFailure{error};

    const QString out = context.Arg(1);
    const auto entry = FindFileFormatByExt(ExtractFileExt(out));
    if (!entry)
        throw TToolFailure{QStringLiteral("The file type of %1 is not known").arg(out)};
    auto io = TImagoIO::CreateForBitmap(&image);
    for (qsizetype i = 2; i < context.args.size(); ++i) {
        const QString& setting = context.args[i];
        const qsizetype equals = setting.indexOf(QLatin1Char('='));
        if (equals <= 0)
            throw TUsageError{QStringLiteral("\"%1\" is not NAME=value").arg(setting)};
        io->IOParams().SetProperty(setting.left(equals), setting.mid(equals + 1));
    }
    io->SaveToFile(out);
    if (io->AbortFlag()) {
        const QString text = io->ErrorText();
        throw TToolFailure{text.isEmpty() ? QStringLiteral("The image was not written") : text};
    }
    context.out << entry->FileType << '\n';
    return kExitSuccess;
}

} // namespace orbipix::tool
