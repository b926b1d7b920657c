#include "app/associationswitch.h"

#include "app/settingswindow/associations.h"
#include "common/settingsfile.h"

namespace orbipix {

const QStringList& SwitchAssociationExtensions() {
    static const QStringList extensions = {
        QStringLiteral("jpg"), QStringLiteral("jpe"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"),
        QStringLiteral("pcx"), QStringLiteral("wmf"), QStringLiteral("tga"),  QStringLiteral("psd"),
        QStringLiteral("crw"), QStringLiteral("cr2"), QStringLiteral("nef"),  QStringLiteral("orf"),
        QStringLiteral("raf"), QStringLiteral("dng"), QStringLiteral("mrw"),  QStringLiteral("pef"),
        QStringLiteral("srf"), QStringLiteral("arw")};
    return extensions;
}

QString AssociationBackupFile() {
    TSettingsStore store;
    ResolveFolders(store, ProgramFolderPath(), UserSettingsBaseFolders());
    return store.SettingsFolder + QStringLiteral("QNOXAssociations.txt");
}

void AssociateAllExtensions(TFileAssociations& associations, const QString& programFile) {
    for (const QString& extension : SwitchAssociationExtensions()) {
        try {
            associations.AssociateFileExtension(extension, programFile, 0);
        } catch (...) {
        }
    }
    associations.NotifyAssociationChange();
}

void RestoreAllAssociations(TFileAssociations& associations) {
    for (const QString& extension : SwitchAssociationExtensions()) {
        try {
            associations.RestoreFileAssociation(extension);
        } catch (...) {
        }
    }
    associations.NotifyAssociationChange();
}

} // namespace orbipix
