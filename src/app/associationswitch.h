// The program's file associations set and given back from the command line: "--associate"
// makes the program the desktop's default for its image types, "-Unstall" gives each type back
// the default it had before; both take the list of the settings window's association page
// (AssociationExtensions).
#pragma once

#include <QString>
#include <QStringList>

namespace orbipix {

class TFileAssociations;

// Where the defaults that the program replaced are kept: in the settings folder.
QString AssociationBackupFile();

void AssociateAllExtensions(TFileAssociations& associations, const QString& programFile);
void RestoreAllAssociations(TFileAssociations& associations);

} // namespace orbipix
