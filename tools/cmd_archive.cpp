// archive list ARCHIVE: the image members the viewer would show, in its order (folder by folder
// as the archive's tree holds them), one stored path per line.
// decode ARCHIVE --member NAME OUT.pam (cmd_decode.cpp): one member read in memory and decoded.
#include <algorithm>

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

namespace {

// The image members as the viewer lists them; a failure (or no image) as the tool's failure.
// A listing stopped short keeps what it found and says why on the error output.
std::vector<archive::TArchiveMember> ListImages(TToolContext& context,
                                                archive::TArchiveFile& file) {
    std::vector<archive::TArchiveMember> members;
    QString error;
    archive::TArchiveListInfo info;
    if (file.List(members, error, &info) != archive::TArchiveStatus::Ok)
        throw TToolFailure{error};
    const QString stopped = info.Stop == archive::TArchiveStatus::UnpackLimit
                                ? archive::TArchiveFile::StatusText(info.Stop)
                                : QString();
    TArchiveListing listing = BuildArchiveListing(members, SupportedExtensions());
    if (listing.MemberCount == 0)
        throw TToolFailure{stopped.isEmpty() ? QStringLiteral("Image files not found.") : stopped};
    if (!stopped.isEmpty())
        context.err << stopped << '\n';
    return listing.ViewerOrder();
}

} // namespace

int RunArchive(TToolContext& context) {
    context.ExpectArgs(2);
    if (context.Arg(0) != QLatin1String("list"))
        throw TUsageError{QStringLiteral("archive: unknown action %1").arg(context.Arg(0))};
    const QString path = context.Arg(1);
    RequireFile(path);
    archive::TArchiveFile file(path);
    for (const archive::TArchiveMember& m : ListImages(context, file))
        context.out << m.Path << '\n';
    return kExitSuccess;
}

int RunDecodeMember(TToolContext& context, const QString& member) {
    context.ExpectArgs(2);
    const QString path = context.Arg(0);
    RequireFile(path);
    archive::TArchiveFile file(path);
    // Only a member the listing shows is read, as in the viewer.
    const std::vector<archive::TArchiveMember> images = ListImages(context, file);
    const auto found =
        std::find_if(images.begin(), images.end(),
                     [&](const archive::TArchiveMember& m) { return m.Path == member; });
    if (found == images.end())
        throw TToolFailure{archive::TArchiveFile::StatusText(archive::TArchiveStatus::NotFound)};
    QByteArray bytes;
    QString error;
    if (file.ReadMember(*found, bytes, error) != archive::TArchiveStatus::Ok)
        throw TToolFailure{error};
    TImagoIO io;
    if (!DecodeArchiveMember(io, bytes, member)) {
        error = io.ErrorText();
        throw TToolFailure{error.isEmpty() ? QStringLiteral("Unknown image format") : error};
    }
    return WriteDecoded(context, io, context.Arg(1));
}

} // namespace orbipix::tool
