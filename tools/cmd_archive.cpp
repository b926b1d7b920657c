// archive list ARCHIVE: the image members the viewer would show, in its order (folder by folder
// as the archive's tree holds them), one stored path per line.
// decode ARCHIVE --member NAME OUT.pam (cmd_decode.cpp): one member read in memory and decoded.
#include <QFileInfo>

#include "imaging/io/imagoio.h"
#include "platform/archive/archivefile.h"
#include "toolframe.h"
#include "viewer/archive/archivemembers.h"
#include "viewer/archive/memberdecode.h"
#include "viewer/filelist.h"

namespace orbipix::tool {

namespace {

void RequireFile(const QString& path) {
    if (!QFileInfo(path).isFile())
        throw TToolFailure{QStringLiteral("Cannot open file %1").arg(path)};
}

} // namespace

int WriteDecoded(TToolContext& context, TImagoIO& io, const QString& out);

int RunArchive(TToolContext& context) {
    context.ExpectArgs(2);
    if (context.Arg(0) != QLatin1String("list"))
        throw TUsageError{QStringLiteral("archive: unknown action %1").arg(context.Arg(0))};
    const QString path = context.Arg(1);
    RequireFile(path);
    archive::TArchiveFile file(path);
    std::vector<archive::TArchiveMember> members;
    QString error;
    if (file.List(members, error) != archive::TArchiveStatus::Ok)
        throw TToolFailure{error};
    const TArchiveListing listing = BuildArchiveListing(members, SupportedExtensions());
    if (listing.MemberCount == 0)
        throw TToolFailure{QStringLiteral("Image files not found.")};
    for (const archive::TArchiveMember& m : listing.ViewerOrder())
        context.out << m.Path << '\n';
    return kExitSuccess;
}

int RunDecodeMember(TToolContext& context, const QString& member) {
    context.ExpectArgs(2);
    const QString path = context.Arg(0);
    RequireFile(path);
    archive::TArchiveFile file(path);
    QByteArray bytes;
    QString error;
    if (file.ReadMemberByPath(member, bytes, error) != archive::TArchiveStatus::Ok)
        throw TToolFailure{error};
    TImagoIO io;
    if (!DecodeArchiveMember(io, bytes, member)) {
        error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    return WriteDecoded(context, io, context.Arg(1));
}

} // namespace orbipix::tool
