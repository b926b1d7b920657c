// The real program made the desktop's image viewer and given back, in a scratch XDG home: the
// desktop's own tool (xdg-mime) is asked afterwards which program opens each type.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/programmain.h"

namespace orbipix {
namespace {

class Associate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            << "xdg-mime (xdg-utils) is needed";
        ASSERT_TRUE(home_.isValid());
        for (const char* d : {"data/applications", "config", "system", "runtime"})
            ASSERT_TRUE(QDir(home_.path()).mkpath(QString::fromUtf8(d)));
        QFile::setPermissions(Path("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env_.remove(QStringLiteral("KDE_SESSION_VERSION"));
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        // The system's MIME database stays in sight (it names the types).
        env_.insert(QStringLiteral("XDG_DATA_DIRS"),
                    Path("system") + QStringLiteral(":/usr/local/share:/usr/share"));
        env_.insert(QStringLiteral("XDG_CONFIG_DIRS"), Path("system"));
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QString Path(const char* relative) const { return home_.filePath(QString::fromUtf8(relative)); }
    QString Run(const QString& program, const QStringList& arguments) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(program, arguments);
        // A run asks xdg-mime for each type's default once: generous on a loaded machine.
        EXPECT_TRUE(p.waitForFinished(300000)) << program.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString DefaultOf(const char* mime) {
        return Run(QStringLiteral("xdg-mime"),
                   {QStringLiteral("query"), QStringLiteral("default"), QString::fromUtf8(mime)});
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
};

TEST_F(Associate, TakesTheImageTypesAndUninstallGivesThemBack) {
    EXPECT_EQ(StartModeOf({1, QStringLiteral("--associate")}), smAssociate);
    // Before: another program opens JPEG; PNG has no default of the user's; the user's list
    // holds other choices the program must leave alone.
    QFile other(Path("data/applications/other.desktop"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n"
                "MimeType=image/jpeg;\n");
    other.close();
    QFile list(Path("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Added Associations]\nimage/png=other.desktop;\n\n"
               "[Default Applications]\nimage/jpeg=other.desktop\ntext/plain=other.desktop\n");
    list.close();
    ASSERT_EQ(DefaultOf("image/jpeg"), QStringLiteral("other.desktop"));
    const QString systemPng = DefaultOf("image/png");
    ASSERT_NE(systemPng, QStringLiteral("orbipix.desktop"));

    const QString program = QString::fromUtf8(ORBIPIX_PROGRAM);
    Run(program, {QStringLiteral("--associate")});
    for (const char* mime : {"image/jpeg", "image/png", "image/tiff", "image/gif", "image/bmp"}) {
        SCOPED_TRACE(mime);
        EXPECT_EQ(DefaultOf(mime), QStringLiteral("orbipix.desktop"));
    }
    QFile entry(Path("data/applications/orbipix.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\" %f\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=image/jpeg;")));

    // The uninstaller's switch gives each type back what it had, nothing more.
    Run(program, {QStringLiteral("-Unstall")});
    EXPECT_EQ(DefaultOf("image/jpeg"), QStringLiteral("other.desktop"));
    EXPECT_EQ(DefaultOf("image/png"), systemPng);
    EXPECT_EQ(DefaultOf("text/plain"), QStringLiteral("other.desktop"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(list.readAll());
    EXPECT_TRUE(after.contains(QStringLiteral("[Added Associations]\nimage/png=other.desktop;")));
    EXPECT_FALSE(after.contains(QStringLiteral("orbipix.desktop")));
}

} // namespace
} // namespace orbipix
