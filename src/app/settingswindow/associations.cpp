/*
 * Makes the program the desktop's default for image types and hands each type back to whatever had
 * it before. Extensions are first turned into MIME types, since xdg-mime and the desktop entry
 * deal in those. Taking types writes the desktop entry, records the current defaults in a backup
 * file and then sets the new ones; giving them back reads that file. The box table and the format
 * registry together yield the list of extensions, which also fills the entry's type list. Commands
 * go through a replaceable runner, and the single-extension calls pass their work on to the list
 * calls.
 */
#include "app/settingswindow/associations.h"

#include <algorithm>
#include <map>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "common/filesave.h"
#include "imaging/io/core/imagoio_params.h"
#include "imaging/io/core/imagoio_registry.h"

namespace orbipix {
namespace {

// Blocks until the tool ends, about 16 seconds at worst: 5 to start, 10 to finish and 1 after the
// kill. Call it from a thread that may wait that long.
bool RunCommand(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    // A desktop tool that hangs must not hold the settings window for long.
    if (!process.waitForFinished(10000)) {
        // kill() returns before the process is gone; the short wait lets it end before the
        // QProcess is destroyed, which complains about a process still running.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // The output is handed over even when the exit code then makes the result false. Trimming
    // takes off the final newline, so that callers can compare a name with ==.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A path in a desktop entry's Exec key: quoted, with the characters that need it escaped.
QString DesktopExecQuoted(const QString& path) {
    // Two levels of escaping, and their order matters: a folder a$b becomes a\$b in the loop and
    // a\\$b after the doubling, and a backslash in the path ends up as four. A percent sign is
    // doubled because Exec takes a single one as the start of a field code such as %f.
    QString out = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    // The key's own escape level doubles every backslash.
    return out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// Keeps no knowledge of the associations between calls: the desktop is asked and the backup file
// read anew each time, so changes made by other programs in the meantime are seen.
class TDesktopAssociations : public TFileAssociations {
public:
    // An empty runner is replaced here, so that the other methods can call run_ without testing
    // it.
    TDesktopAssociations(QString backupFile, QString applicationsFolder, TCommandRunner runner)
        : backupFile_(std::move(backupFile)), applications_(std::move(applicationsFolder)),
          run_(runner ? std::move(runner) : TCommandRunner(RunCommand)) {
        if (applications_.isEmpty())
            applications_ = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    }

    bool IsFileAssociated(const QString& extension) override {
        // Extensions of one MIME type share their answer: jpg and jpeg are both image/jpeg, so
        // taking one takes the other too.
        return IsMimeAssociated(MimeTypeOfExtension(extension));
    }

    void AssociateFileExtension(const QString& extension, const QString& programFile,
                                int iconIndex) override {
        AssociateFileExtensions({{extension, iconIndex}}, programFile);
    }

    void AssociateFileExtensions(const std::vector<TAssociationRequest>& extensions,
                                 const QString& programFile) override {
        // The extensions collapse into MIME types: jpg, jpe and jpeg give a single image/jpeg,
        // which is then queried, recorded and set once.
        QStringList mimes;
        for (const TAssociationRequest& r : extensions) {
            const QString mime = MimeTypeOfExtension(r.Extension);
            // A type the desktop does not know would make the program the default of every
            // file.
            if (mime.startsWith(QStringLiteral("image/")) && !mimes.contains(mime))
                mimes << mime;
        }
        // The entry has to be on disk before xdg-mime is given its name. If it cannot be written,
        // neither the backup nor a default is touched.
        if (mimes.isEmpty() || !WriteDesktopEntry(programFile))
            return;
        QStringList backup = ReadBackup();
        bool backupChanged = false;
        // An answer of gimp.desktop is recorded as "image/png=gimp.desktop" and replaces an older
        // line for that type. The program's own name leaves an existing line alone; without one it
        // records "image/png=", meaning no default. An answer of several lines is not recorded, as
        // the backup holds one line per type.
        for (const QString& mime : mimes) {
            QString previous;
            run_(QStringLiteral("xdg-mime"),
                 {QStringLiteral("query"), QStringLiteral("default"), mime}, &previous);
            const QString key = mime + QLatin1Char('=');
            const auto isKey = [&](const QString& l) { return l.startsWith(key); };
            const bool recorded = std::any_of(backup.begin(), backup.end(), isKey);
            // The desktop may name the program already only because its entry lists the type:
            // the user had no default of their own then.
            if (previous == DesktopEntryName() && !recorded)
                previous.clear();
            if (previous != DesktopEntryName() && !previous.contains(QLatin1Char('\n'))) {
                backup.erase(std::remove_if(backup.begin(), backup.end(), isKey), backup.end());
                backup << key + previous;
                backupChanged = true;
            }
        }
        // Saved before xdg-mime changes anything: afterwards the desktop no longer tells which
        // program was the default, and this file is the record of it.
        if (backupChanged)
            SaveFileWhole(backupFile_, backup.join(QLatin1Char('\n')).toUtf8() + "\n");
        run_(QStringLiteral("xdg-mime"),
             QStringList{QStringLiteral("default"), DesktopEntryName()} + mimes, nullptr);
    }

    void RestoreFileAssociation(const QString& extension) override {
        RestoreFileAssociations({extension});
    }

    void RestoreFileAssociations(const QStringList& extensions) override {
        // The lines stay in the backup after a restore. The next AssociateFileExtensions replaces
        // a type's line if another program is its default by then.
        const QStringList backup = ReadBackup();
        // Each program gets its types back in one run; types without a default of their own
        // before leave the user's list in one edit.
        std::map<QString, QStringList> byProgram;
        QStringList dropped;
        QStringList seen;
        for (const QString& extension : extensions) {
            const QString mime = MimeTypeOfExtension(extension);
            if (seen.contains(mime))
                continue;
            seen << mime;
            const QString key = mime + QLatin1Char('=');
            QString previous;
            bool recorded = false;
            for (const QString& l : backup)
                if (l.startsWith(key)) {
                    // The loop goes on after a match, so the last line would win if a type were
                    // listed twice.
                    previous = l.mid(key.size());
                    recorded = true;
                }
            // A default the user chose since is theirs to keep.
            if (!recorded || !IsMimeAssociated(mime))
                continue;
            // Types with the same earlier program are grouped, so png and gif both going back to
            // gimp.desktop need one run. A record that is neither empty nor a .desktop name is
            // left alone, and the program stays the default.
            if (!previous.isEmpty() && previous.endsWith(QStringLiteral(".desktop")))
                byProgram[previous] << mime;
            else if (previous.isEmpty())
                dropped << mime;
        }
        for (const auto& [program, mimes] : byProgram)
            run_(QStringLiteral("xdg-mime"),
                 QStringList{QStringLiteral("default"), program} + mimes, nullptr);
        if (!dropped.isEmpty())
            DropOwnDefaults(dropped);
    }

    void NotifyAssociationChange() override {
        // Rebuilds the folder's cache of which entry handles which type, from the MimeType line
        // that WriteDesktopEntry puts there.
        run_(QStringLiteral("update-desktop-database"), {applications_}, nullptr);
    }

private:
    bool IsMimeAssociated(const QString& mime) {
        QString current;
        // A failed query counts as not associated: the box shows unticked, and
        // RestoreFileAssociations leaves the type as it is.
        return run_(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), mime}, &current) &&
               current == DesktopEntryName();
    }

    // The types had no default before: the program's lines go from the user's own list, so
    // that the desktop chooses as it did.
    void DropOwnDefaults(const QStringList& mimes) {
        // The list is edited directly because xdg-mime can set a default but has no command to
        // remove one.
        const QString list =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/mimeapps.list");
        QFile f(list);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        f.close();
        QStringList kept;
        bool inDefaults = false;
        bool changed = false;
        // Lines are copied unchanged unless they name one of the types under [Default
        // Applications]; the same type under another heading stays.
        // "image/png=orbipix.desktop;gimp.desktop;" becomes "image/png=gimp.desktop;", and a line
        // naming just the program goes altogether.
        for (const QString& line : lines) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1Char('[')))
                inDefaults = t == QStringLiteral("[Default Applications]");
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            const QString mime = eq > 0 ? t.left(eq) : QString();
            if (!inDefaults || mime.isEmpty() || !mimes.contains(mime)) {
                kept << line;
                continue;
            }
            QStringList apps = t.mid(eq + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            apps.removeAll(DesktopEntryName());
            changed = true;
            if (!apps.isEmpty())
                kept << mime + QLatin1Char('=') + apps.join(QLatin1Char(';')) + QLatin1Char(';');
        }
        if (changed)
            SaveFileWhole(list, kept.join(QLatin1Char('\n')).toUtf8());
    }

    QStringList ReadBackup() const {
        QFile f(backupFile_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool WriteDesktopEntry(const QString& programFile) {
        // The entry lists the types of all offered extensions, not just those being taken now, so
        // its content does not depend on which boxes are ticked.
        QStringList types;
        for (const QString& e : AssociationExtensions())
            if (const QString mime = MimeTypeOfExtension(e); !types.contains(mime))
                types << mime;
        // Both values go into one arg() call, which fills the markers in a single pass: a path
        // holding text like %2 is not filled in again. %f is no marker for arg() and stays for the
        // desktop, which puts the opened file there.
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\n"
                                            "Name=Quarnlite Orbipix\nExec=%1 %f\n"
                                            "MimeType=%2;\nTerminal=false\nNoDisplay=true\n")
                                 .arg(DesktopExecQuoted(programFile), types.join(QLatin1Char(';')));
        QDir().mkpath(applications_);
        return SaveFileWhole(applications_ + QLatin1Char('/') + DesktopEntryName(), text.toUtf8());
    }

    QString backupFile_;
    QString applications_;
    TCommandRunner run_;
};

} // namespace

namespace {

// The association boxes: name, caption, the format whose offered extensions a box stands for (or
// the one of them it stands for, where a row's extensions have a box each) and the icon its types
// get. Which extensions a format offers is its registry row's to say.
struct TAssociationBoxRow {
    const char* name;
    const char* caption;
    int32_t format;
    const char* extension;
    int icon;
};
// The order of the rows is the order on the page and in AssociationExtensions. A name becomes its
// check box's object name, by which the settings window finds it, so names must stay unique.
const TAssociationBoxRow kAssociationBoxRows[] = {
    {"chkJPGRegister", " JPG,JPE,JPEG", ioJPEG, nullptr, 4},
    {"chkBMPRegister", " BMP", ioBMP, nullptr, 0},
    {"chkGIFRegister", " GIF", ioGIF, nullptr, 3},
    {"chkTIFRegister", " TIF,TIFF", ioTIFF, nullptr, 10},
    {"chkPNGRegister", " PNG", ioPNG, nullptr, 7},
    {"chkPCXRegister", " PCX", ioPCX, nullptr, 6},
    {"chkPSDRegister", " PSD (Adobe)", ioPSD, nullptr, 8},
    {"chkWMFRegister", " WMF", ioWMF, nullptr, 11},
    {"chkTGARegister", " TGA", ioTGA, nullptr, 9},
    {"chkCRWRegister", " CRW (Canon)", ioRAW, "crw", 2},
    {"chkCR2Register", " CR2 (Canon)", ioRAW, "cr2", 1},
    {"chkNEFRegister", " NEF (Nikon)", ioRAW, "nef", 5},
    {"chkORFRegister", " ORF (Olympus)", ioRAW, "orf", 12},
    {"chkRAFRegister", " RAF (Fuji)", ioRAW, "raf", 13},
    {"chkDNGRegister", " DNG (Adobe)", ioRAW, "dng", 14},
    {"chkMRWRegister", " MRW (Minolta)", ioRAW, "mrw", 15},
    {"chkPEFRegister", " PEF (Pentax)", ioRAW, "pef", 16},
    {"chkSRFRegister", " SRF (Sony)", ioRAW, "srf", 17},
    {"chkARWRegister", " ARW (Sony)", ioRAW, "arw", 18},
};

// Lower-cases the row's list, so that "JPG;JPE;" gives jpg and jpe; an empty list gives no
// extensions and so no box.
QStringList OfferedBy(const TIOFormatEntry& row) {
    return row.AssociationExtensions.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

} // namespace

const std::vector<TAssociationBox>& AssociationBoxes() {
    // Table rows come first, then every registry format is searched for extensions that no box
    // covers yet. If the RAW format offered crw, nef and abc, the table would give crw and nef a
    // box each, and abc would get one named chkABCRegister with icon 0.
    static const std::vector<TAssociationBox> boxes = [] {
        std::vector<TAssociationBox> out;
        QStringList covered;
        for (const TAssociationBoxRow& b : kAssociationBoxRows) {
            const auto row = FindFileFormatEntry(b.format);
            QStringList offered = row ? OfferedBy(*row) : QStringList();
            if (b.extension)
                offered = offered.contains(QLatin1String(b.extension))
                              ? QStringList{QString::fromLatin1(b.extension)}
                              : QStringList();
            if (offered.isEmpty())
                continue;
            covered << offered;
            out.push_back({b.name, QString::fromLatin1(b.caption), offered, b.icon});
        }
        for (const TIOFormatEntry& row : FileFormatEntries()) {
            QStringList rest;
            for (const QString& e : OfferedBy(row))
                if (!covered.contains(e))
                    rest << e;
            if (rest.isEmpty())
                continue;
            covered << rest;
            out.push_back({QByteArray("chk") + rest[0].toUpper().toLatin1() + "Register",
                           QLatin1Char(' ') + rest.join(QLatin1Char(',')).toUpper(), rest, 0});
        }
        return out;
    }();
    return boxes;
}

QStringList AssociationExtensions() {
    static const QStringList extensions = [] {
        QStringList out;
        for (const TAssociationBox& b : AssociationBoxes())
            out << b.Extensions;
        return out;
    }();
    return extensions;
}

void TFileAssociations::AssociateFileExtensions(const std::vector<TAssociationRequest>& extensions,
                                                const QString& programFile) {
    // Goes through the virtual single-type call. A class that builds its single call on the list
    // call, as TDesktopAssociations does, must override this one as well, or the two would call
    // each other without end.
    for (const TAssociationRequest& r : extensions) {
        try {
            AssociateFileExtension(r.Extension, programFile, r.IconIndex);
        } catch (...) {
            // One type the desktop refuses keeps its old program; the others are still taken.
        }
    }
}

void TFileAssociations::RestoreFileAssociations(const QStringList& extensions) {
    for (const QString& e : extensions) {
        try {
            RestoreFileAssociation(e);
        } catch (...) {
            // One type that cannot be given back keeps the program; the others are still restored.
        }
    }
}

void RemoveDesktopEntry(const QString& applicationsFolder) {
    // Falls back to the same folder as the TDesktopAssociations constructor, so both mean the same
    // file. Only the entry is removed; giving the defaults back is RestoreFileAssociations' work
    // and has to come first, as that compares against the entry's name.
    const QString folder =
        applicationsFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
            : applicationsFolder;
    QFile::remove(folder + QLatin1Char('/') + DesktopEntryName());
}

QString DesktopEntryName() {
    // This name is the file's name, the value given to xdg-mime and the one its answers are
    // compared with. Under a changed name, defaults set earlier would no longer be recognised as
    // the program's.
    return QStringLiteral("orbipix.desktop");
}

QString MimeTypeOfExtension(const QString& extension) {
    static QMimeDatabase db;
    // MatchExtension looks at the name alone, so the file "x.png" need not exist to give
    // image/png. An unknown extension gives Qt's general default type, application/octet-stream,
    // which is not an image type.
    return db.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension)
        .name();
}

std::unique_ptr<TFileAssociations> CreateDesktopAssociations(const QString& backupFile,
                                                             const QString& applicationsFolder,
                                                             TCommandRunner runner) {
    return std::make_unique<TDesktopAssociations>(backupFile, applicationsFolder,
                                                  std::move(runner));
}

} // namespace orbipix
