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
        // A type the desktop refuses keeps its old program; the settings window shows each type's
        // real state.
    }
    associations.NotifyAssociationChange();
}

void RestoreAllAssociations(TFileAssociations& associations) {
    try {
        associations.RestoreFileAssociations(AssociationExtensions());
    } catch (...) {
        // A type the desktop refuses keeps its present program; the settings window shows each
        // type's real state.
    }
    associations.NotifyAssociationChange();
}

} // namespace orbipix
