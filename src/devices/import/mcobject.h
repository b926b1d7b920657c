// One file found on an import source, as the import window lists it and the copy window names,
// copies and reports it.
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "common/systemhelpers.h"

namespace orbipix {

// Copy status codes of an entry.
enum TImportStatus : int32_t {
    isNew = 0,
    isAlreadyImported = 1,
    isDiffSize = 2,
    isImported = 10,
    isReplaced = 11,
    isSkipped = 12,
    isFailed = 13,
};

// Where the entries of an import come from.
enum TImportSourceKind : int32_t { skFolder = 0, skWiaCamera = 1, skPortableDevice = 2 };

struct TMCOject {
    // Card and folder sources: the full path; device sources: the file name the device reports.
    // Empty marks the entry for removal.
    QString Source;
    QString SourceNoExt;
    int64_t Size = 0;
    // "yyyy-mm-dd hh:nn:ss"
    QByteArray DateText;
    QString Destination;
    int32_t Status = isNew;
    TDateTime Date = 0;
    QString Serial;
    bool Copied = false;
    QImage Thumbnail;
    QString ObjectID;
    bool Selected = true;
};

// Whether the status counts as imported for deleting originals.
inline bool CountsAsImported(int32_t status) {
    return status == isAlreadyImported || status == isImported || status == isReplaced;
}

} // namespace orbipix
