#include "app/settingswindow/associations.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "common/filesave.h"

namespace orbipix {
namespace {

bool RunCommand(const QString& program, const QStringList& arguments, QString* output) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    // A desktop tool that hangs must not hold the settings window for long.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A path in a desktop entry's Exec key: quoted, with the characters that need it escaped.
QString DesktopExecQuoted(const QString& path) {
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

class TDesktopAssociations : public TFileAssociations {
public:
    TDesktopAssociations(QString backupFile, QString applicationsFolder, TCommandRunner runner)
        : backupFile_(std::move(backupFile)), applications_(std::move(applicationsFolder)),
          run_(runner ? std::move(runner) : TCommandRunner(RunCommand)) {
        if (applications_.isEmpty())
            applications_ = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    }

    bool IsFileAssociated(const QString& extension) override {
        QString current;
        return run_(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"),
                     MimeTypeOfExtension(extension)},
                    &current) &&
               current == DesktopEntryName();
    }

    void AssociateFileExtension(const QString& extension, const QString& programFile,
                                int) override {
        const QString mime = MimeTypeOfExtension(extension);
        // A type the desktop does not know would make the program the default of every file.
        if (!mime.startsWith(QStringLiteral("image/")) || !WriteDesktopEntry(programFile))
            return;
        QString previous;
        run_(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime},
             &previous);
        QStringList backup = ReadBackup();
        const QString key = mime + QLatin1Char('=');
        const bool recorded = std::any_of(backup.begin(), backup.end(),
                                          [&](const QString& l) { return l.startsWith(key); });
        // The desktop may name the program already only because its entry lists the type: the
        // user had no default of their own then.
        if (previous == DesktopEntryName() && !recorded)
            previous.clear();
        if (previous != DesktopEntryName() && !previous.contains(QLatin1Char('\n'))) {
            backup.erase(std::remove_if(backup.begin(), backup.end(),
                                        [&](const QString& l) { return l.startsWith(key); }),
                         backup.end());
            backup << key + previous;
            SaveFileWhole(backupFile_, backup.join(QLatin1Char('\n')).toUtf8() + "\n");
        }
        run_(QStringLiteral("xdg-mime"), {QStringLiteral("default"), DesktopEntryName(), mime},
             nullptr);
    }

    void RestoreFileAssociation(const QString& extension) override {
        const QString mime = MimeTypeOfExtension(extension);
        const QString key = mime + QLatin1Char('=');
        QString previous;
        bool recorded = false;
        for (const QString& l : ReadBackup())
            if (l.startsWith(key)) {
                previous = l.mid(key.size());
                recorded = true;
            }
        // A default the user chose since is theirs to keep.
        if (!recorded || !IsFileAssociated(extension))
            return;
        if (!previous.isEmpty() && previous.endsWith(QStringLiteral(".desktop")))
            run_(QStringLiteral("xdg-mime"), {QStringLiteral("default"), previous, mime}, nullptr);
        else if (previous.isEmpty())
            DropOwnDefault(mime);
    }

    void NotifyAssociationChange() override {
        run_(QStringLiteral("update-desktop-database"), {applications_}, nullptr);
    }

private:
    // The type had no default before: the program's line goes from the user's own list, so that
    // the desktop chooses as it did.
    void DropOwnDefault(const QString& mime) {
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
        for (const QString& line : lines) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1Char('[')))
                inDefaults = t == QStringLiteral("[Default Applications]");
            if (!inDefaults || !t.startsWith(mime + QLatin1Char('='))) {
                kept << line;
                continue;
            }
            QStringList apps = t.mid(mime.size() + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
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
        QStringList types;
        for (const char* e : {"jpg", "bmp", "gif", "tif", "png", "pcx", "psd", "wmf", "tga", "crw",
                              "cr2", "nef", "orf", "raf", "dng", "mrw", "pef", "srf", "arw"})
            types << MimeTypeOfExtension(QString::fromLatin1(e));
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

void RemoveDesktopEntry(const QString& applicationsFolder) {
    const QString folder =
        applicationsFolder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
            : applicationsFolder;
    QFile::remove(folder + QLatin1Char('/') + DesktopEntryName());
}

QString DesktopEntryName() {
    return QStringLiteral("orbipix.desktop");
}

QString MimeTypeOfExtension(const QString& extension) {
    static QMimeDatabase db;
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
