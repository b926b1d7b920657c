/*
 * Checks deleting, copying, moving and waiting for files on real files in a temporary folder. The
 * fixture points the trash into that folder and replaces the questions to the user with functions
 * that note their call and return a preset answer, so a test sets the answers, runs the operation,
 * then compares the questions asked with what became of the file. The dialog for the trash
 * question is tested separately, for its layout and its keys. The waiting functions get a fake
 * sleep, so no time passes.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "common/tntfilestream.h"
#include "ui/fileoperation/uifileoperation.h"

namespace orbipix {
namespace {

// Creates the parent folders first, so tests can name a file in a folder that doesn't exist yet.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A private trash; the Shift key, the program's question and the shell's question are answered
// from the test and recorded.
class FileOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The old values are read before they are replaced; the environment belongs to the whole
        // process, and TearDown puts them back.
        savedData_ = qgetenv("XDG_DATA_HOME");
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(root_.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("data"))));
        // The functions capture this fixture, so they must not stay installed after it.
        // SetRecycleBinPrompts returns the previous set, which TearDown installs again.
        previousPrompts_ = SetRecycleBinPrompts({
            [this] { return shift_; },
            [this](QWidget*, const QString&) {
                asked_ << QStringLiteral("own");
                return ownAnswer_;
            },
        });
        previousQuestions_ = SetShellQuestions({
            [this](QWidget*, const QString&, bool toTrash) {
                // Records whether the shell was about to use the trash or delete for good, so a
                // test can tell the two questions apart.
                asked_ << (toTrash ? QStringLiteral("system trash") : QStringLiteral("system"));
                return systemAnswer_;
            },
            [this](QWidget*, const QString&, const QString&) {
                asked_ << QStringLiteral("replace");
                return replaceAnswer_;
            },
        });
    }
    void TearDown() override {
        SetRecycleBinPrompts(previousPrompts_);
        SetShellQuestions(previousQuestions_);
        qputenv("XDG_DATA_HOME", savedData_);
        qputenv("HOME", savedHome_);
    }
    QString Path(const char* relative) const { return root_.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir root_;
    QByteArray savedData_, savedHome_;
    TRecycleBinPrompts previousPrompts_;
    TShellQuestions previousQuestions_;
    // Names of the questions in the order they were asked; comparing the whole list also catches a
    // question too many.
    QStringList asked_;
    // By default Shift is up and every question is answered with consent, so a test sets only the
    // answers it wants different.
    bool shift_ = false;
    bool ownAnswer_ = true;
    bool systemAnswer_ = true;
    TShellConflictAnswer replaceAnswer_ = scaReplace;
};

// Mode 0 asks the program's own question and uses the trash, but with Shift held the shell asks
// instead and the file is deleted for good. Mode 1 asks nothing, and Shift again decides between
// trash and deletion. Mode 2 leaves the question to the shell, and mode 3 deletes without asking.
// The unknown modes 7 and -1 act like 0.
TEST_F(FileOperationTest, DeletionModes) {
    enum TEnd { InTrash, Gone, Stays };
    struct Case {
        int mode;
        bool shift, own, system;
        bool result;
        TEnd end;
        QStringList asked;
    };
    const QString own = QStringLiteral("own"), system = QStringLiteral("system");
    const Case cases[] = {
        {0, false, true, true, true, InTrash, {own}},
        {0, false, false, true, false, Stays, {own}},
        {0, true, true, true, true, Gone, {system}},
        {0, true, true, false, false, Stays, {system}},
        {7, false, true, true, true, InTrash, {own}},
        {-1, true, true, true, true, Gone, {system}},
        {1, false, true, true, true, InTrash, {}},
        {1, true, true, true, true, Gone, {}},
        {2, false, true, false, false, Stays, {system}},
        {2, true, true, true, true, Gone, {system}},
        {3, false, true, true, true, Gone, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " shift " << c.shift);
        // Each case has its own file name, so a file left in the trash by an earlier case can't be
        // taken for this one.
        const QString name = QStringLiteral("photo%1.jpg").arg(++n);
        const QString path = Path("pictures/") + name;
        WriteAll(path, "x");
        asked_.clear();
        shift_ = c.shift;
        ownAnswer_ = c.own;
        systemAnswer_ = c.system;
        EXPECT_EQ(DeleteToRecycleBin(nullptr, path, c.mode), c.result);
        EXPECT_EQ(asked_, c.asked);
        // The trash lies below the data folder set by the fixture, with the deleted files
        // themselves under Trash/files.
        const bool inTrash = QFileInfo::exists(Path("data/Trash/files/") + name);
        EXPECT_EQ(QFileInfo::exists(path), c.end == Stays);
        // Together with the check above this separates the three ends: a file that is gone must be
        // in neither place.
        EXPECT_EQ(inTrash, c.end == InTrash);
    }
}

TEST_F(FileOperationTest, CopyAndMoveAskBeforeReplacing) {
    WriteAll(Path("src/a.jpg"), "new");
    WriteAll(Path("dst/a.jpg"), "old");
    // A skipped replacement counts as not done: the call returns false and the source stays where
    // it was.
    replaceAnswer_ = scaSkip;
    EXPECT_FALSE(ShellCopyOrMove(nullptr, true, Path("src/a.jpg"), Path("dst/")));
    EXPECT_TRUE(QFileInfo::exists(Path("src/a.jpg")));
    replaceAnswer_ = scaReplace;
    EXPECT_TRUE(ShellCopyOrMove(nullptr, true, Path("src/a.jpg"), Path("dst/")));
    EXPECT_FALSE(QFileInfo::exists(Path("src/a.jpg")));
    EXPECT_EQ(asked_, (QStringList{QStringLiteral("replace"), QStringLiteral("replace")}));

    // Starts as true, so the check below proves that a successful call clears it.
    bool aborted = true;
    EXPECT_TRUE(
        ShellFileOperation(nullptr, Path("dst/a.jpg"), Path("src"), FO_COPY, FOF_SILENT, aborted));
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(ShellFileOperation(nullptr, Path("src/a.jpg"), Path("src/b.jpg"), FO_RENAME,
                                   FOF_SILENT, aborted));
    // Refusing the shell's question makes the deletion fail, sets the abort flag and leaves the
    // file in place, even though FOF_SILENT is given.
    systemAnswer_ = false;
    EXPECT_FALSE(ShellFileOperation(nullptr, Path("src/b.jpg"), QString(), FO_DELETE,
                                    FOF_SILENT | FOF_ALLOWUNDO, aborted));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(QFileInfo::exists(Path("src/b.jpg")));
}

TEST(TRecycleBinQuestion, LayoutFollowsTheNameWidth) {
    TRecycleBinQuestion shortName(nullptr, QStringLiteral("/pictures/a.jpg"));
    // Measured with the dialog's own font, so the expected sizes hold whatever font the system
    // supplies.
    const int w = QFontMetrics(shortName.font())
                      .horizontalAdvance(
                          QStringLiteral("Are you sure you want to send \"a.jpg\" to the Trash?"));
    // The text starts at 65, is w + 5 wide and leaves 20 at the right, which adds up to 90 + w.
    // For w = 250 the width is 340, with Yes at 130 and No at 230; below w = 190 the minimum of
    // 280 applies.
    const int width = std::max(280, 90 + w);
    EXPECT_EQ(shortName.size(), QSize(width, 102));
    const auto* yes = shortName.findChild<QPushButton*>(QStringLiteral("Yes"));
    const auto* no = shortName.findChild<QPushButton*>(QStringLiteral("No"));
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->geometry(), QRect(width - 210, 60, 90, 25));
    EXPECT_EQ(no->geometry(), QRect(width - 110, 60, 90, 25));
    EXPECT_EQ(shortName.findChild<QWidget*>(QStringLiteral("Text"))->geometry(),
              QRect(65, 20, w + 5, 20));
    EXPECT_EQ(yes->text(), QStringLiteral("&Yes"));
    EXPECT_EQ(shortName.windowTitle(), QStringLiteral("Delete File"));

    // Wide enough to pass the limit of 700 for the text, and without a space to break at.
    const QString longName = QString(300, QLatin1Char('w')) + QStringLiteral(".jpg");
    TRecycleBinQuestion wrapped(nullptr,
                                QStringLiteral("/pictures/") + longName + QLatin1Char('/'));
    // Everything below the text moves down by the same amount: the text grows from 20 to 20 +
    // extra and the buttons start at 60 + extra. The width stops at 700 + 90 = 790, which puts Yes
    // at 790 - 210 = 580.
    const int extra = wrapped.height() - 102;
    EXPECT_EQ(wrapped.width(), 790);
    EXPECT_GT(extra, 0);
    EXPECT_EQ(wrapped.findChild<QPushButton*>(QStringLiteral("Yes"))->geometry(),
              QRect(580, 60 + extra, 90, 25));
    EXPECT_EQ(wrapped.findChild<QWidget*>(QStringLiteral("Text"))->geometry(),
              QRect(65, 20, 700, extra + 20));
}

// Only Y and the Yes button confirm. Closing the window in any other way must count as no, because
// a yes sends the file to the trash.
TEST(TRecycleBinQuestion, KeysAndButtonsAnswer) {
    struct Case {
        std::function<void(TRecycleBinQuestion&)> act;
        bool confirmed;
    };
    const Case cases[] = {
        {[](TRecycleBinQuestion& q) { QTest::keyClick(&q, Qt::Key_Y); }, true},
        {[](TRecycleBinQuestion& q) { QTest::keyClick(&q, Qt::Key_N); }, false},
        {[](TRecycleBinQuestion& q) { QTest::keyClick(&q, Qt::Key_Escape); }, false},
        {[](TRecycleBinQuestion& q) { q.findChild<QPushButton*>(QStringLiteral("Yes"))->click(); },
         true},
        {[](TRecycleBinQuestion& q) { q.findChild<QPushButton*>(QStringLiteral("No"))->click(); },
         false},
        {[](TRecycleBinQuestion& q) { q.close(); }, false},
    };
    for (const Case& c : cases) {
        TRecycleBinQuestion question(nullptr, QStringLiteral("/a.jpg"));
        question.show();
        c.act(question);
        EXPECT_EQ(question.Confirmed(), c.confirmed);
        EXPECT_FALSE(question.isVisible());
    }
    // The modal question as the program shows it.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Y); });
    EXPECT_TRUE(ConfirmSendToRecycleBin(nullptr, QStringLiteral("/a.jpg")));
}

TEST_F(FileOperationTest, EmptyingAFolderKeepsHiddenFilesAndFolders) {
    WriteAll(Path("settings/QNOXSettings.db"), "x");
    WriteAll(Path("settings/list"), "x");
    WriteAll(Path("settings/.hidden"), "x");
    WriteAll(Path("settings/Email/a.jpg"), "x");
    DeleteFilesInFolder(Path("settings"));
    // Hidden entries must be requested explicitly, or the surviving .hidden file would be missing
    // from the list.
    EXPECT_EQ(
        QDir(Path("settings")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral(".hidden"), QStringLiteral("Email")}));
    EXPECT_TRUE(QFileInfo::exists(Path("settings/Email/a.jpg")));
}

TEST_F(FileOperationTest, WaitsCountRoundsWhileAFileIsHeld) {
    const QString file = Path("held.jpg");
    WriteAll(file, "x");
    std::vector<int> sleeps;
    std::unique_ptr<TTntFileStream> holder;
    int releaseAfter = 0;
    // Stands in for the real sleep: it notes the requested time and, in round releaseAfter, drops
    // the holder so that the file becomes free. A releaseAfter of 0 never matches, because the
    // count is at least 1 by then, and the file stays held.
    const TSleepFunction sleep = [&](int ms) {
        sleeps.push_back(ms);
        if (static_cast<int>(sleeps.size()) == releaseAfter)
            holder.reset();
    };

    // Held for reading by another: others may still read, but not take it whole.
    holder = std::make_unique<TTntFileStream>(file, fmOpenRead | fmShareDenyWrite);
    EXPECT_FALSE(IsFileLockedForRead(file));
    EXPECT_TRUE(IsFileLockedExclusive(file));
    releaseAfter = 3;
    WaitWhileFileLocked(file, sleep);
    // The file is freed during the third sleep and the next check finds it free, which makes three
    // rounds of 1000 ms.
    EXPECT_EQ(sleeps, std::vector<int>(3, 1000));

    // The previous holder was released during the wait above, so the file can now be opened for
    // exclusive use.
    holder = std::make_unique<TTntFileStream>(file, fmOpenReadWrite | fmShareExclusive);
    EXPECT_TRUE(IsFileLockedForRead(file));
    sleeps.clear();
    releaseAfter = 0;
    WaitWhileFileLockedForRead(file, true, sleep);
    // The file is never released here, so the wait gives up after 8 rounds instead of hanging.
    EXPECT_EQ(sleeps.size(), 8u);
    sleeps.clear();
    WaitWhileFileLocked(file, sleep);
    EXPECT_EQ(sleeps.size(), 8u);

    sleeps.clear();
    // There is nothing to wait for with a file that doesn't exist, so these calls return without a
    // single sleep.
    WaitWhileFileLocked(Path("missing.jpg"), sleep);
    WaitWhileFileLockedForRead(Path("missing.jpg"), true, sleep);
    WaitWhileFileLockedForRead(file + QStringLiteral("?"), false, sleep);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(IsFileLockedForRead(Path("missing.jpg")));
    // A blank name is reported as not locked.
    EXPECT_FALSE(IsFileLockedExclusive(QStringLiteral("  ")));
}

} // namespace
} // namespace orbipix
