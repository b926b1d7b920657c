#include "app/associationswitch.h"

#include "app/settingswindow/associations.h"
#include "common/settingsfile.h"

namespace orbipix {

QString AssociationBackupFile() {
    TSettingsStore store;
    ResolveFolders(store, ProgramFolderPath(), UserSettingsBaseFolders());
    return store.SettingsFolder + QStringLiteral("QNOXAssociations.txt");
}

void AssociateAllExtensions(TFileAssociations& associations, const QString& programFile) {
    std::vector<TAssociationRequest> all;
    for (const QString& extension : AssociationExtensions())
        all.push_back({extension, 0});
    try {
        associations.AssociateFileExtensions(all, programFile);
    } catch (...) {
    }
    associations.NotifyAssociationChange();
}

void RestoreAllAssociations(TFileAssociations& associations) {
    try {
        associations.RestoreFileAssociations(AssociationExtensions());
    } catch (...) {
    }
    associations.NotifyAssociationChange();
}

} // namespace orbipix
