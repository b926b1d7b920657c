#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/shell/externalprograms.h"

namespace orbipix {
namespace {

TEST(ExternalProgramArguments, OneArgumentPerWordAndThePathWhole) {
    const QString path = QStringLiteral("/pics/My \"odd\" $(name); rm.jpg");
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"", {path}},
        {"(filename)", {path}},
        {"  (filename) ", {path}},
        {"-fullscreen", {path, QStringLiteral("-fullscreen")}},
        {"-a \"b c\"", {path, QStringLiteral("-a"), QStringLiteral("b c")}},
        // A differently cased marker is not the marker for the plain form: left as it is.
        {"--open (FILENAME)", {path, QStringLiteral("--open"), QStringLiteral("(FILENAME)")}},
        {"--file=(filename) --x", {QStringLiteral("--file=") + path, QStringLiteral("--x")}},
        {"\"(filename)\" -z", {path, QStringLiteral("-z")}},
        {"(filename) (FilePath) (filebodyWithExt) (FILEBODYWITHOUTEXT)",
         {path, QStringLiteral("/pics/"), QStringLiteral("My \"odd\" $(name); rm.jpg"),
          QStringLiteral("My \"odd\" $(name); rm")}},
        {"'(filepath)out dir' (filename)", {QStringLiteral("/pics/out dir"), path}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExternalProgramArguments(QString::fromUtf8(c.text), path), c.expected);
    }
    // A path holding a marker's text is not replaced again.
    EXPECT_EQ(ExternalProgramArguments(QStringLiteral("x(filename)"),
                                       QStringLiteral("/a/(filepath).png")),
              QStringList{QStringLiteral("x/a/(filepath).png")});
}

struct Recorded {
    QString program;
    QStringList arguments;
};

TEST(ShowInFileManager, AsksTheFileManagerThenFallsBackToTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a b.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    std::vector<Recorded> started;
    QStringList asked;
    bool managerAnswers = true;
    const TProgramStarter oldStarter =
        SetProgramStarter([&](const QString& p, const QStringList& a) {
            started.push_back({p, a});
            return true;
        });
    const TShowItemsCall oldCall = SetShowItemsCall([&](const QStringList& uris) {
        asked += uris;
        return managerAnswers;
    });

    EXPECT_TRUE(ShowInFileManager(file));
    EXPECT_EQ(asked, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(started.empty());

    managerAnswers = false;
    EXPECT_TRUE(ShowInFileManager(file));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, QStringLiteral("xdg-open"));
    EXPECT_EQ(started[0].arguments, QStringList{QDir(dir.path()).absolutePath()});

    // A folder opens as itself; a missing file asks nobody.
    EXPECT_TRUE(ShowInFileManager(dir.path()));
    EXPECT_EQ(started.size(), 2u);
    asked.clear();
    EXPECT_FALSE(ShowInFileManager(dir.filePath(QStringLiteral("gone.png"))));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(started.size(), 2u);

    SetProgramStarter(oldStarter);
    SetShowItemsCall(oldCall);
}

} // namespace
} // namespace orbipix
