#include "viewer/archive/archivethumbs.h"

#include "imaging/io/imagoio.h"
#include "viewer/archive/memberdecode.h"

namespace orbipix {

TIEThumbLoad LoadArchiveMemberThumb(const QString& archivePath, const QByteArray& password,
                                    const archive::TArchiveMember& member,
                                    const TIEThumbShape& shape) {
    QByteArray bytes;
    QString error;
    {
        // A handle per call: the archive object is not shared between threads, and each read
        // opens the file afresh anyway. A password that was cancelled is none: no prompt here.
        archive::TArchiveFile file(archivePath);
        if (!password.isEmpty())
            file.SetPassword(password);
        if (file.ReadMember(member, bytes, error) != archive::TArchiveStatus::Ok) {
            TIEThumbLoad failed;
            failed.Error = error;
            return failed;
        }
    }
    TIEThumbLoad load = IELoadThumbnailWith(shape, true, [&](TImagoIO& io) {
        io.IOParams().JPEG_DCTMethod = 1;
        if (!DecodeArchiveMember(io, bytes, member.Path))
            io.SetAbortFlag(true);
    });
    if (!load.Ok && load.Error.isEmpty())
        load.Error = QStringLiteral("The member could not be decoded.");
    return load;
}

} // namespace orbipix
