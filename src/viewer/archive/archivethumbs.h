// Thumbnails of archive members: each member read into memory through an archive handle of the
// calling thread's own and decoded small for its cell (a JPEG at the reduced scale that still
// covers the cell, fast DCT; a camera RAW file from its embedded preview, or its half-size
// development when it has none), upright. Safe on any thread; the panel runs it on pool workers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QHash>
#include <QString>

#include "imaging/thumbs/thumbreduce.h"
#include "platform/archive/archivefile.h"

namespace orbipix {

// The thumbnail of one member; Ok false (Error set) when it cannot be read or decoded.
TIEThumbLoad LoadArchiveMemberThumb(const QString& archivePath, const QByteArray& password,
                                    const archive::TArchiveMember& member,
                                    const TIEThumbShape& shape);

// The thumbnails already made for the members of one archive, so that a folder shown again
// fills without reading its members. Bounded: once full, nothing more is kept. Safe on any
// thread.
class TArchiveThumbCache {
public:
    explicit TArchiveThumbCache(int32_t maxEntries = 5000, int64_t maxBytes = int64_t{192} << 20)
        : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

    // A copy of the thumbnail kept under the key; Ok false when there is none.
    TIEThumbLoad Find(const QString& key) const;
    // Keeps a copy of a thumbnail made (a failed one is not kept: it is tried again).
    void Add(const QString& key, const TIEThumbLoad& load);
    int32_t Count() const;

private:
    struct TEntry {
        std::shared_ptr<TIEBitmap> Picture;
        int32_t OriginalWidth = 0;
        int32_t OriginalHeight = 0;
    };
    const int32_t maxEntries_;
    const int64_t maxBytes_;
    mutable std::mutex lock_;
    QHash<QString, TEntry> entries_;
    int64_t bytes_ = 0;
};

} // namespace orbipix
