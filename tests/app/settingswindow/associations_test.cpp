#include <map>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/settingswindow/associations.h"

namespace orbipix {
namespace {

TEST(DesktopAssociations, TakesATypeKeepingItsDefaultAndGivesItBack) {
    QTemporaryDir dir;
    QStringList calls;
    QString pngDefault = QStringLiteral("other viewer.desktop");
    auto runner = [&](const QString& program, const QStringList& args, QString* output) {
        calls << program + QLatin1Char(' ') + args.join(QLatin1Char('|'));
        if (args.value(0) == QLatin1String("query") && output)
            *output = args.value(2) == QLatin1String("image/png") ? pngDefault : QString();
        if (args.value(0) == QLatin1String("default") &&
            args.value(2) == QLatin1String("image/png"))
            pngDefault = args.value(1);
        return true;
    };
    const QString apps = dir.filePath(QStringLiteral("apps"));
    auto assoc =
        CreateDesktopAssociations(dir.filePath(QStringLiteral("backup.txt")), apps, runner);
    EXPECT_FALSE(assoc->IsFileAssociated(QStringLiteral("png")));
    const QString program = QStringLiteral("/opt/my \"odd\" $dir/orbipix");
    assoc->AssociateFileExtension(QStringLiteral("png"), program, 7);
    EXPECT_TRUE(assoc->IsFileAssociated(QStringLiteral("png")));
    EXPECT_TRUE(calls.contains(QStringLiteral("xdg-mime default|orbipix.desktop|image/png")));
    // The program's path is one quoted argument of the entry's command, whatever it holds.
    QFile entry(apps + QStringLiteral("/orbipix.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(
        text.contains(QStringLiteral("Exec=\"/opt/my \\\\\"odd\\\\\" \\\\$dir/orbipix\" %f\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("image/png;")));
    // Taking it a second time keeps the first default as the one to give back.
    assoc->AssociateFileExtension(QStringLiteral("png"), program, 7);
    assoc->RestoreFileAssociation(QStringLiteral("png"));
    EXPECT_EQ(pngDefault, QStringLiteral("other viewer.desktop"));
    // A type without a kept default is left alone.
    calls.clear();
    assoc->RestoreFileAssociation(QStringLiteral("gif"));
    EXPECT_EQ(calls, QStringList{});
}

// The whole list in one go, as "--associate" and the uninstaller do it: one run of the desktop's
// tool sets the program for every type, and each previous program gets its own types back in
// one run; a type that had no default leaves the user's list.
TEST(DesktopAssociations, TakesAndGivesBackAWholeListOneRunPerProgram) {
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config"));
    // The user's list of defaults is the scratch one while the test runs.
    struct TConfigHome {
        QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        ~TConfigHome() {
            if (had)
                qputenv("XDG_CONFIG_HOME", saved);
            else
                qunsetenv("XDG_CONFIG_HOME");
        }
    } restore;
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    ASSERT_TRUE(QDir().mkpath(config));
    QFile list(config + QStringLiteral("/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nimage/png=orbipix.desktop;\ntext/plain=other.desktop\n");
    list.close();
    std::map<QString, QString> defaults = {
        {QStringLiteral("image/jpeg"), QStringLiteral("a.desktop")},
        {QStringLiteral("image/gif"), QStringLiteral("b.desktop")},
        {QStringLiteral("image/bmp"), QStringLiteral("a.desktop")}};
    QStringList writes;
    auto runner = [&](const QString& program, const QStringList& args, QString* output) {
        if (args.value(0) == QLatin1String("query")) {
            if (output)
                *output = defaults[args.value(2)];
        } else if (program == QLatin1String("xdg-mime")) {
            writes << args.join(QLatin1Char(' '));
            for (const QString& mime : args.mid(2))
                defaults[mime] = args.value(1);
        }
        return true;
    };
    auto assoc = CreateDesktopAssociations(dir.filePath(QStringLiteral("backup.txt")),
                                           dir.filePath(QStringLiteral("apps")), runner);
    std::vector<TAssociationRequest> all;
    for (const QString& e : AssociationExtensions())
        all.push_back({e, 0});
    assoc->AssociateFileExtensions(all, QStringLiteral("/usr/bin/orbipix"));
    ASSERT_EQ(writes.size(), 1) << writes.join(QLatin1Char('\n')).toStdString();
    const QStringList taken = writes[0].split(QLatin1Char(' '));
    EXPECT_EQ(taken.mid(0, 2), (QStringList{QStringLiteral("default"), DesktopEntryName()}));
    // Each type once, though three extensions name JPEG and two TIFF.
    EXPECT_EQ(taken.count(QStringLiteral("image/jpeg")), 1);
    EXPECT_EQ(taken.count(QStringLiteral("image/tiff")), 1);
    for (const char* mime : {"image/jpeg", "image/png", "image/gif", "image/bmp", "image/tiff"})
        EXPECT_EQ(defaults[QString::fromLatin1(mime)], DesktopEntryName()) << mime;

    // The user makes GIF another program's since: it stays theirs.
    defaults[QStringLiteral("image/gif")] = QStringLiteral("c.desktop");
    writes.clear();
    assoc->RestoreFileAssociations(AssociationExtensions());
    EXPECT_EQ(writes, (QStringList{QStringLiteral("default a.desktop image/jpeg image/bmp")}));
    EXPECT_EQ(defaults[QStringLiteral("image/gif")], QStringLiteral("c.desktop"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(list.readAll());
    EXPECT_FALSE(after.contains(QStringLiteral("image/png"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("text/plain=other.desktop")));
}

} // namespace
} // namespace orbipix
