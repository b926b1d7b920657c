// What the viewer frame holds while an archive is open.
#pragma once

#include <QByteArray>
#include <QString>

#include "viewer/archive/archivemembers.h"

namespace orbipix {

struct TArchiveState {
    QString Path;
    TArchiveListing Listing;
    // The node whose members are the file list.
    int32_t CurrentFolder = -1;
    // The history key; empty when none could be made.
    QByteArray HistoryKey;
    // The password given while listing; empty when none.
    QByteArray Password;
    bool PasswordAsked = false;
    ~TArchiveState() { Password.fill('\0'); }
};

} // namespace orbipix
