// Thumbnails of archive members: each member read into memory through an archive handle of the
// calling thread's own and decoded small for its cell (a JPEG at the reduced scale that still
// covers the cell, fast DCT), upright. Safe on any thread; the panel runs it on pool workers.
#pragma once

#include <QByteArray>
#include <QString>

#include "imaging/thumbs/thumbreduce.h"
#include "platform/archive/archivefile.h"

namespace orbipix {

// The thumbnail of one member; Ok false (Error set) when it cannot be read or decoded.
TIEThumbLoad LoadArchiveMemberThumb(const QString& archivePath, const QByteArray& password,
                                    const archive::TArchiveMember& member,
                                    const TIEThumbShape& shape);

} // namespace orbipix
