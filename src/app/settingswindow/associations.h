// Which image types the desktop opens with this program: a desktop entry "orbipix.desktop" in
// the user's applications folder made the default of each type's MIME type with xdg-mime. The
// default a type had before is kept in a list of our own, so that clearing the box gives it
// back.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orbipix {

// A box of the settings' association page: the extensions it stands for (lower case, no dot; the
// first decides its state) and the icon their types get.
struct TAssociationBox {
    QByteArray Name;
    QString Caption;
    QStringList Extensions;
    int Icon;
};
// The boxes, in the page's order, from the formats' rows as they are when first asked: a box whose
// format offers nothing is left out, and a format offered without a box of its own gets one after
// them.
const std::vector<TAssociationBox>& AssociationBoxes();
// The image types the program offers to open, in the order of the boxes and so of the
// command-line switches (lower case, without the dot).
QStringList AssociationExtensions();

struct TAssociationRequest {
    QString Extension;
    int IconIndex = 0;
};

class TFileAssociations {
public:
    virtual ~TFileAssociations() = default;
    // extension: lower case, without the dot.
    virtual bool IsFileAssociated(const QString& extension) = 0;
    virtual void AssociateFileExtension(const QString& extension, const QString& programFile,
                                        int iconIndex) = 0;
    virtual void RestoreFileAssociation(const QString& extension) = 0;
    virtual void NotifyAssociationChange() = 0;
    // Several types at once (by default one after the other, each failure swallowed): the
    // desktop's tool sets one program for a whole list of types in a single run.
    virtual void AssociateFileExtensions(const std::vector<TAssociationRequest>& extensions,
                                         const QString& programFile);
    virtual void RestoreFileAssociations(const QStringList& extensions);
};

// What the real associations run: a program with its arguments (no shell) and its output.
using TCommandRunner =
    std::function<bool(const QString& program, const QStringList& arguments, QString* output)>;

// backupFile: where the previous defaults are kept; applicationsFolder: where the desktop entry
// is written (the user's data folder's "applications" when empty).
std::unique_ptr<TFileAssociations> CreateDesktopAssociations(const QString& backupFile,
                                                             const QString& applicationsFolder = {},
                                                             TCommandRunner runner = {});

// Removes the program's desktop entry (the program is being uninstalled).
void RemoveDesktopEntry(const QString& applicationsFolder = {});
// The desktop entry's name.
QString DesktopEntryName();
// The MIME type the desktop gives files of the extension.
QString MimeTypeOfExtension(const QString& extension);

} // namespace orbipix
