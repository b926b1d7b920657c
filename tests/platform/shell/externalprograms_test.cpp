/*
 * Checks how an external program's argument list is built from a text with path markers, and how a
 * file or folder gets shown in the file manager. The first test runs a table through a function
 * that works on text only. The other two replace shared hooks (the program starter, the show-items
 * call and the folder opener's name), make the asynchronous call, and put the old hooks back as
 * their last step. The first of them records calls that answer at once, while the second runs real
 * processes and pumps the event loop until the answer arrives.
 */
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/shell/externalprograms.h"

namespace orbipix {
namespace {

TEST(ExternalProgramArguments, OneArgumentPerWordAndThePathWhole) {
    // The quotes, spaces, dollar sign, brackets and semicolon would split or change the argument
    // if the path were put in before the text is cut into words.
    const QString path = QStringLiteral("/pics/My \"odd\" $(name); rm.jpg");
    // Without a marker the path goes in front: "-fullscreen" gives the path, then "-fullscreen".
    // With a marker the path appears only where the marker stands.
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

// Keeps its own copies of what the starter was given, so the checks can run after the call.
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
    // The recorders hold references to this test's locals, so the old hooks must be back before
    // those locals end.
    const TProgramStarter oldStarter =
        SetProgramStarter([&](const QString& p, const QStringList& a) {
            started.push_back({p, a});
            return true;
        });
    const TShowItemsCall oldCall = SetShowItemsCall([&](const QStringList& uris) {
        // Adds to the list, so requests pile up over several calls until the test clears it.
        asked += uris;
        return managerAnswers;
    });
    QObject context;
    // The answer, once it came (the recorded calls answer at once).
    const auto show = [&](const QString& path) {
        int answers = 0;
        bool shown = false;
        ShowInFileManagerAsync(path, &context, [&](bool s) {
            ++answers;
            shown = s;
        });
        // The callback writes to locals of this lambda, so its single answer has to arrive before
        // the lambda returns.
        EXPECT_EQ(answers, 1);
        return shown;
    };

    EXPECT_TRUE(show(file));
    EXPECT_EQ(asked, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_TRUE(started.empty());

    // With the manager declining, the opener is started instead, and it gets the folder that holds
    // the file, not the file.
    managerAnswers = false;
    EXPECT_TRUE(show(file));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, FolderOpenerProgram());
    EXPECT_EQ(started[0].arguments, QStringList{QDir(dir.path()).absolutePath()});

    // A folder opens as itself; a missing file asks nobody.
    EXPECT_TRUE(show(dir.path()));
    EXPECT_EQ(started.size(), 2u);
    asked.clear();
    EXPECT_FALSE(show(dir.filePath(QStringLiteral("gone.png"))));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(started.size(), 2u);

    SetProgramStarter(oldStarter);
    SetShowItemsCall(oldCall);
}

// Without waiting: the folder's opener is run as a process and its end says whether the folder
// showed (a file manager on the bus answers first; none does here).
TEST(ShowInFileManager, WithoutWaitingReportsWhetherTheFolderShowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a b.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The manager declines every time, so for an existing path the answer must come from the
    // opener process.
    const TShowItemsCall oldCall = SetShowItemsCall([](const QStringList&) { return false; });
    const QString oldOpener = FolderOpenerProgram();
    struct Case {
        QString opener;
        QString path;
        bool shown;
    };
    // The standard commands true and false stand in for the opener: exit status 0 means shown,
    // another status means not shown. A program that cannot start also reports not shown, and so
    // does a missing file even when the opener would succeed.
    const Case cases[] = {
        {QStringLiteral("true"), file, true},
        {QStringLiteral("true"), dir.path(), true},
        {QStringLiteral("false"), file, false},
        {dir.filePath(QStringLiteral("no such program")), file, false},
        {QStringLiteral("true"), dir.filePath(QStringLiteral("gone.png")), false},
    };
    QObject context;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.opener + QLatin1Char(' ') + c.path).toStdString());
        // The function returns a reference, so this assignment changes which program the next call
        // runs.
        FolderOpenerProgram() = c.opener;
        int answers = 0;
        // Starts as the opposite of the expected value, so the check passes only if the callback
        // really wrote to it.
        bool shown = !c.shown;
        ShowInFileManagerAsync(c.path, &context, [&](bool s) {
            ++answers;
            shown = s;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 20000));
        EXPECT_EQ(shown, c.shown);
        // One more turn of the event loop gives a second answer the chance to show up in the
        // count.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
    }
    // A context that has gone hears nothing.
    FolderOpenerProgram() = QStringLiteral("true");
    bool heard = false;
    // The context is destroyed after the call has begun but before the event loop runs again, so
    // the answer has no receiver left.
    auto gone = std::make_unique<QObject>();
    ShowInFileManagerAsync(file, gone.get(), [&](bool) { heard = true; });
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
    FolderOpenerProgram() = oldOpener;
    SetShowItemsCall(oldCall);
}

} // namespace
} // namespace orbipix
