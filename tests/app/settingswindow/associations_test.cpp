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

} // namespace
} // namespace orbipix
