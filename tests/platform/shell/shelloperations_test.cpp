/*
 * Runs the shell's delete, copy, move and rename operations on real files in a temporary folder
 * and then compares the disk, the result's Done and Aborted values and the questions that were
 * asked. A shared fixture points the home and data folders into that temporary folder and installs
 * question hooks that answer from its fields, so a test sets an answer, calls the operation and
 * reads the record. Tests that need a second file system skip that part when none is available.
 * The last two tests run copies on worker threads, where questions have to travel to the main
 * thread and a stop request can end the work.
 */
#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/shell/shelloperations.h"
#include "support/filesizelimit.h"
#include "support/otherfilesystem.h"

namespace orbipix {
namespace {

// A file that cannot be opened reads as "<missing>", so a table can state a file's absence as if
// it were content. An existing empty file reads as empty bytes and stays distinct.
QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders and overwrites earlier content, so a test can reset a file simply by
// writing it again. It returns void because ASSERT_TRUE leaves the function with a plain return.
void WriteAll(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A private home and data folder, so the trash is the test's own; questions are answered from
// a script and recorded.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The old values must be read before the lines below overwrite them, as TearDown puts them
        // back.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            saved_.emplace_back(name, qgetenv(name));
        qputenv("HOME", QFile::encodeName(Path("home")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path("home/.local/share")));
        QDir().mkpath(Path("home/.local/share"));
        // The hooks read the answer fields when a question comes, so a test can change an answer
        // between two calls. Each question leaves a text such as "trash a.jpg" or "replace
        // photo.jpg", which lets a test check kind, file and order together.
        previous_ = SetShellQuestions({
            [this](QWidget*, const QString& path, bool toTrash) {
                asked_.push_back((toTrash ? QStringLiteral("trash ") : QStringLiteral("delete ")) +
                                 QFileInfo(path).fileName());
                return deleteAnswer_;
            },
            [this](QWidget*, const QString&, const QString& target) {
                asked_.push_back(QStringLiteral("replace ") + QFileInfo(target).fileName());
                return replaceAnswer_;
            },
        });
    }
    void TearDown() override {
        // The installed hooks hold this fixture's pointer, so they have to be replaced before the
        // fixture is destroyed.
        SetShellQuestions(previous_);
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }
    QString Path(const char* relative) const { return root_.filePath(QString::fromUtf8(relative)); }

    QTemporaryDir root_;
    // The names are string literals, which live as long as the program, so keeping bare pointers
    // is enough.
    std::vector<std::pair<const char*, QByteArray>> saved_;
    TShellQuestions previous_;
    QStringList asked_;
    // Both default answers agree to the operation, so only tests about refusal need to change
    // them.
    bool deleteAnswer_ = true;
    TShellConflictAnswer replaceAnswer_ = scaReplace;
};

TEST_F(ShellTest, DeletingToTheTrashLeavesTrashInformation) {
    WriteAll(Path("pictures/a b.jpg"), "image");
    // FOF_ALLOWUNDO chooses the trash over removal for good, and FOF_NOCONFIRMATION keeps the
    // question from being asked.
    const TShellResult r =
        ShellDelete(nullptr, Path("pictures/a b.jpg"), FOF_ALLOWUNDO | FOF_NOCONFIRMATION);
    EXPECT_TRUE(r.Done);
    EXPECT_TRUE(asked_.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("pictures/a b.jpg")));
    EXPECT_EQ(ReadAll(Path("home/.local/share/Trash/files/a b.jpg")), "image");
    const QByteArray info = ReadAll(Path("home/.local/share/Trash/info/a b.jpg.trashinfo"));
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.constData();
    // The entry holds the full original path in percent-encoded form, so "pictures/a b.jpg" ends
    // in "pictures/a%20b.jpg".
    EXPECT_TRUE(info.contains("Path=" + QFile::encodeName(Path("pictures/a")) + "%20b.jpg\n"))
        << info.constData();
    // Only the date is compared, because the time of day of the deletion is not known to the test.
    EXPECT_TRUE(
        info.contains("DeletionDate=" + QDate::currentDate().toString(Qt::ISODate).toUtf8()));

    // A second item of the same name takes a free one.
    WriteAll(Path("pictures/a b.jpg"), "second");
    EXPECT_TRUE(
        ShellDelete(nullptr, Path("pictures/a b.jpg"), FOF_ALLOWUNDO | FOF_NOCONFIRMATION).Done);
    EXPECT_EQ(ReadAll(Path("home/.local/share/Trash/files/a b.jpg")), "image");
    // The number goes after the whole name, extension included, and the information file takes the
    // same new name, so the two still belong together.
    EXPECT_EQ(ReadAll(Path("home/.local/share/Trash/files/a b.jpg.2")), "second");
    EXPECT_TRUE(QFileInfo::exists(Path("home/.local/share/Trash/info/a b.jpg.2.trashinfo")));
}

TEST_F(ShellTest, ItemsOfAnotherFileSystemGoToItsOwnTrash) {
    const test::TOtherFileSystem other(root_.path());
    if (!other.Problem().isEmpty())
        GTEST_SKIP() << other.Problem().toStdString();
    const QDir folder(other.Folder());
    const QString name = folder.dirName();
    WriteAll(folder.filePath(QStringLiteral("100%.jpg")), "x");
    ASSERT_TRUE(ShellDelete(nullptr, folder.filePath(QStringLiteral("100%.jpg")),
                            FOF_ALLOWUNDO | FOF_NOCONFIRMATION)
                    .Done);
    // On another file system the trash lies at that system's top, in a folder named after the user
    // id: user 1000 gets ".Trash-1000".
    const QString trash = other.Top() + QStringLiteral("/.Trash-%1/").arg(::getuid());
    const QString stored = trash + QStringLiteral("files/100%.jpg");
    EXPECT_EQ(ReadAll(stored), "x");
    // Here the path is relative to the top of the file system, and a percent sign in the name is
    // itself encoded, so "100%.jpg" becomes "100%25.jpg". The leading line break makes sure the
    // entry starts a line.
    EXPECT_TRUE(ReadAll(trash + QStringLiteral("info/100%.jpg.trashinfo"))
                    .contains("\nPath=" + QFile::encodeName(name) + "/100%25.jpg\n"));
    // This trash lies outside the fixture's temporary folder, so the test has to take its own two
    // files out again. The rmdir calls below remove only empty folders, and the inner ones must go
    // before their parent.
    QFile::remove(stored);
    QFile::remove(trash + QStringLiteral("info/100%.jpg.trashinfo"));
    // The trash folders go too when nothing else is in them.
    for (const char* sub : {"files", "info", ""})
        QDir().rmdir(trash + QString::fromUtf8(sub));
}

TEST_F(ShellTest, DeletingAsksUnlessToldNot) {
    WriteAll(Path("a.jpg"), "a");
    // FOF_SILENT alone does not suppress the question, so a refusal reaches the operation. The
    // result is then aborted and the file stays.
    deleteAnswer_ = false;
    TShellResult r = ShellDelete(nullptr, Path("a.jpg"), FOF_SILENT);
    EXPECT_FALSE(r.Done);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(ReadAll(Path("a.jpg")), "a");
    deleteAnswer_ = true;
    r = ShellDelete(nullptr, Path("a.jpg"), FOF_SILENT | FOF_ALLOWUNDO);
    EXPECT_TRUE(r.Done);
    // The recorded words show that FOF_ALLOWUNDO decides which question is put: the first call
    // asked about deleting, the second about the trash.
    EXPECT_EQ(asked_, (QStringList{QStringLiteral("delete a.jpg"), QStringLiteral("trash a.jpg")}));

    WriteAll(Path("folder/inner/b.jpg"), "b");
    // Without FOF_ALLOWUNDO the whole tree is removed for good, and nothing of it turns up in the
    // trash.
    EXPECT_TRUE(ShellDelete(nullptr, Path("folder"), FOF_NOCONFIRMATION).Done);
    EXPECT_FALSE(QFileInfo::exists(Path("folder")));
    EXPECT_FALSE(QDir(Path("home/.local/share/Trash/files")).exists(QStringLiteral("folder")));
    EXPECT_FALSE(ShellDelete(nullptr, Path("missing"), FOF_NOCONFIRMATION).Done);
}

TEST_F(ShellTest, ConflictAnswersDecideWhatIsReplaced) {
    struct Case {
        const char* name;
        bool move;
        uint32_t flags;
        TShellConflictAnswer answer;
        bool done, aborted, asked;
        QByteArray target, source;
    };
    // For a single file, skip and cancel end alike: not done, aborted, both files untouched. The
    // "no questions" row scripts a skip but still expects a replacement, which proves the answer
    // was never asked for.
    const Case cases[] = {
        {"copy, replace", false, FOF_SILENT, scaReplace, true, false, true, "new", "new"},
        {"copy, skip", false, FOF_SILENT, scaSkip, false, true, true, "old", "new"},
        {"copy, cancel", false, FOF_SILENT, scaCancel, false, true, true, "old", "new"},
        {"copy, no questions", false, FOF_NOCONFIRMATION, scaSkip, true, false, false, "new",
         "new"},
        {"move, replace", true, FOF_SILENT, scaReplace, true, false, true, "new", "<missing>"},
        {"move, skip", true, FOF_SILENT, scaSkip, false, true, true, "old", "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written afresh for each case, because an earlier one may have moved the
        // source away or replaced the target.
        WriteAll(Path("src/photo.jpg"), "new");
        WriteAll(Path("dst/photo.jpg"), "old");
        asked_.clear();
        replaceAnswer_ = c.answer;
        // Both operations have the same signature, so the condition picks the function and the one
        // argument list serves either. The target is a folder, and the file keeps its name inside
        // it.
        const TShellResult r =
            (c.move ? ShellMove : ShellCopy)(nullptr, Path("src/photo.jpg"), Path("dst/"), c.flags);
        EXPECT_EQ(r.Done, c.done);
        EXPECT_EQ(r.Aborted, c.aborted);
        EXPECT_EQ(asked_.size(), c.asked ? 1 : 0);
        EXPECT_EQ(ReadAll(Path("dst/photo.jpg")), c.target);
        EXPECT_EQ(ReadAll(Path("src/photo.jpg")), c.source);
        // Hidden files are listed too, so a temporary file left beside the target would be
        // noticed.
        EXPECT_EQ(QDir(Path("dst")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("photo.jpg")});
    }
}

TEST_F(ShellTest, FoldersMergeAndReplaceAllAsksOnce) {
    WriteAll(Path("src/album/1.jpg"), "n1");
    WriteAll(Path("src/album/2.jpg"), "n2");
    WriteAll(Path("src/album/sub/3.jpg"), "n3");
    WriteAll(Path("dst/album/1.jpg"), "o1");
    WriteAll(Path("dst/album/2.jpg"), "o2");
    WriteAll(Path("dst/album/keep.jpg"), "k");
    // Two files collide, 1.jpg and 2.jpg, yet one question is expected, because this answer also
    // covers the later conflicts.
    replaceAnswer_ = scaReplaceAll;
    const TShellResult r = ShellMove(nullptr, Path("src/album"), Path("dst"), FOF_SILENT);
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(asked_.size(), 1);
    EXPECT_EQ(ReadAll(Path("dst/album/1.jpg")), "n1");
    EXPECT_EQ(ReadAll(Path("dst/album/2.jpg")), "n2");
    EXPECT_EQ(ReadAll(Path("dst/album/sub/3.jpg")), "n3");
    // Merging adds to the target folder and does not clear it: a file found only there survives.
    EXPECT_EQ(ReadAll(Path("dst/album/keep.jpg")), "k");
    EXPECT_FALSE(QFileInfo::exists(Path("src/album")));

    // A skipped file keeps its folder, and the move reports it.
    WriteAll(Path("src/album/1.jpg"), "again");
    WriteAll(Path("src/album/4.jpg"), "n4");
    // Now 1.jpg collides and is skipped while 4.jpg has no counterpart and moves. The source
    // folder must stay for the skipped file, so the operation as a whole is not done.
    replaceAnswer_ = scaSkip;
    EXPECT_FALSE(ShellMove(nullptr, Path("src/album"), Path("dst"), FOF_SILENT).Done);
    EXPECT_EQ(ReadAll(Path("src/album/1.jpg")), "again");
    EXPECT_EQ(ReadAll(Path("dst/album/4.jpg")), "n4");
    EXPECT_FALSE(QFileInfo::exists(Path("src/album/4.jpg")));
}

TEST_F(ShellTest, CopiesKeepPermissionsAndTime) {
    WriteAll(Path("src/a.jpg"), "a");
    // Read-only for owner and group differs from what a newly written file normally gets, so a
    // copy that ignored permissions would stand out.
    QFile::setPermissions(Path("src/a.jpg"), QFile::ReadOwner | QFile::ReadGroup);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1500000000);
    {
        QFile f(Path("src/a.jpg"));
        // The owner has no write permission any more, so the file is opened for reading. That is
        // enough to set the time, since the system asks for ownership there and not for write
        // access.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    QDir().mkpath(Path("dst"));
    EXPECT_TRUE(ShellCopy(nullptr, Path("src/a.jpg"), Path("dst"), FOF_SILENT).Done);
    const QFileInfo copy(Path("dst/a.jpg"));
    // The mask keeps Qt's User, Group and Other bits and drops the separate Owner bits, which
    // start at 0x1000.
    EXPECT_EQ(copy.permissions() & 0x0FFF, QFileInfo(Path("src/a.jpg")).permissions() & 0x0FFF);
    EXPECT_EQ(copy.lastModified(), when);
}

TEST_F(ShellTest, ACopyIntoItsOwnFolderGetsACopyName) {
    WriteAll(Path("src/photo.jpg"), "p");
    // With and without a closing slash the target is the file's own folder. The first copy becomes
    // "photo - Copy.jpg" and the second "photo - Copy (2).jpg", with the addition placed before
    // the extension.
    EXPECT_TRUE(ShellCopy(nullptr, Path("src/photo.jpg"), Path("src"), FOF_SILENT).Done);
    EXPECT_TRUE(ShellCopy(nullptr, Path("src/photo.jpg"), Path("src/"), FOF_SILENT).Done);
    EXPECT_EQ(ReadAll(Path("src/photo - Copy.jpg")), "p");
    EXPECT_EQ(ReadAll(Path("src/photo - Copy (2).jpg")), "p");
    // Moving a file to where it already is succeeds and leaves it unchanged, without a new name or
    // a question.
    EXPECT_TRUE(ShellMove(nullptr, Path("src/photo.jpg"), Path("src"), FOF_SILENT).Done);
    EXPECT_EQ(ReadAll(Path("src/photo.jpg")), "p");
    EXPECT_TRUE(asked_.isEmpty());
}

TEST_F(ShellTest, FailuresLeaveTheSource) {
    WriteAll(Path("src/album/a.jpg"), "a");
    // Into a missing folder, into itself, onto a file of a folder's name.
    EXPECT_FALSE(ShellMove(nullptr, Path("src/album/a.jpg"), Path("missing"), FOF_SILENT).Done);
    EXPECT_FALSE(ShellMove(nullptr, Path("src/album"), Path("src/album"), FOF_SILENT).Done);
    // A target inside the moved folder must be refused as well, because the folder would otherwise
    // have to contain itself.
    QDir().mkpath(Path("src/album/deeper"));
    EXPECT_FALSE(ShellMove(nullptr, Path("src/album"), Path("src/album/deeper"), FOF_SILENT).Done);
    WriteAll(Path("dst/album"), "a file");
    // Leaving out the questions does not permit a folder to replace a file of the same name.
    EXPECT_FALSE(ShellMove(nullptr, Path("src/album"), Path("dst"), FOF_NOCONFIRMATION).Done);
    EXPECT_FALSE(ShellCopy(nullptr, Path("src/missing.jpg"), Path("dst"), FOF_SILENT).Done);
    EXPECT_EQ(ReadAll(Path("src/album/a.jpg")), "a");
    EXPECT_EQ(ReadAll(Path("dst/album")), "a file");
}

// A copy onto a disk that fills up fails and leaves no file behind; a move to another file
// system, which copies and then removes, keeps its source.
TEST_F(ShellTest, ACopyOnAFullDiskFailsAndAMoveKeepsItsSource) {
    // With 5000 bytes, a limit of 0 stops the first byte and a limit of 4096 stops the copy
    // partway, so both kinds of failed write are covered.
    const QByteArray photo(5000, 'p');
    WriteAll(Path("src/photo.jpg"), photo);
    QDir().mkpath(Path("dst"));
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        // Starts as true, so a failure has to be reported by the operation for the check to pass.
        bool done = true;
        {
            // The limit object lives in its own block around the call, so the checks after it run
            // outside its scope.
            const test::TFileSizeLimit full(room);
            done = ShellCopy(nullptr, Path("src/photo.jpg"), Path("dst"), FOF_SILENT).Done;
        }
        EXPECT_FALSE(done);
        EXPECT_TRUE(QDir(Path("dst")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    const test::TOtherFileSystem other(root_.path());
    if (!other.Problem().isEmpty())
        GTEST_SKIP() << other.Problem().toStdString() << " (the copy above was checked)";
    bool moved = true;
    {
        // The limit is below the 5000 bytes of the photo, so the copying half of the move fails.
        // The removing half must then not take place, or the only whole photo would be lost.
        const test::TFileSizeLimit full(4096);
        moved = ShellMove(nullptr, Path("src/photo.jpg"), other.Folder(), FOF_SILENT).Done;
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(ReadAll(Path("src/photo.jpg")), photo);
    EXPECT_FALSE(QFileInfo::exists(other.Folder() + QStringLiteral("/photo.jpg")));
}

TEST_F(ShellTest, RenamingNeverReplaces) {
    WriteAll(Path("a.jpg"), "a");
    WriteAll(Path("b.jpg"), "b");
    EXPECT_FALSE(ShellRename(nullptr, Path("a.jpg"), Path("b.jpg")).Done);
    EXPECT_EQ(ReadAll(Path("b.jpg")), "b");
    // Names that differ only in case are different files here, so the existing a.jpg does not
    // count as a conflict with A.jpg.
    EXPECT_TRUE(ShellRename(nullptr, Path("a.jpg"), Path("A.jpg")).Done);
    EXPECT_EQ(ReadAll(Path("A.jpg")), "a");
}

TEST_F(ShellTest, MovingToAnotherFileSystemCopiesThenRemoves) {
    const test::TOtherFileSystem other(root_.path());
    if (!other.Problem().isEmpty())
        GTEST_SKIP() << other.Problem().toStdString();
    const QDir target(other.Folder());
    WriteAll(Path("src/album/a.jpg"), "a");
    WriteAll(Path("src/album/sub/b.jpg"), "b");
    // A plain rename cannot cross file systems, so the tree, subfolder included, has to be copied
    // before the source folder is removed.
    EXPECT_TRUE(ShellMove(nullptr, Path("src/album"), target.path(), FOF_SILENT).Done);
    EXPECT_EQ(ReadAll(target.filePath(QStringLiteral("album/sub/b.jpg"))), "b");
    EXPECT_FALSE(QFileInfo::exists(Path("src/album")));
}

TEST_F(ShellTest, AWorkersQuestionIsAskedOnTheMainThreadOrGivenUpWhenItStops) {
    WriteAll(Path("src/a.jpg"), "NEW");
    WriteAll(Path("dst/a.jpg"), "OLD");
    // These flags are shared while both threads run, so they are atomic. The result is a plain
    // object and is read only after the worker has been joined.
    std::atomic<bool> stop{false};
    std::atomic<bool> asked{false};
    TShellResult result;
    // Answered: the question runs on this thread while the worker waits for it.
    std::thread worker([&] { result = ShellCopy(nullptr, Path("src/a.jpg"), Path("dst"), 0); });
    // The worker cannot go on until this thread's event loop has run its question. The hook
    // appends to the list on this same thread, so the loop can watch the list without a lock.
    while (asked_.empty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(result.Done);
    EXPECT_EQ(ReadAll(Path("dst/a.jpg")), "NEW");
    // Never answered (this thread is busy joining): the worker told to stop declines and ends.
    WriteAll(Path("src/a.jpg"), "NEWER");
    std::thread stopping([&] {
        // The scope is made on the worker's own thread, before the copy, and gives the operation a
        // way to ask whether it should stop.
        const TShellWorkerScope scope([&] { return stop.load(); });
        asked = true;
        result = ShellCopy(nullptr, Path("src/a.jpg"), Path("dst"), 0);
    });
    // Only yields and does not process events, because running the event loop here could answer
    // the question that has to stay open.
    while (!asked)
        std::this_thread::yield();
    stop = true;
    stopping.join();
    EXPECT_FALSE(result.Done);
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(ReadAll(Path("dst/a.jpg")), "NEW");
    // The question left behind is never shown.
    const size_t before = asked_.size();
    // The abandoned question may still wait in this thread's queue. Running the loop once would
    // bring it up, so the count must stay the same.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked_.size(), before);
}

// A worker's copy tells how far it is, chunk by chunk, and one told to stop partway leaves the
// target as it was and counts as aborted, not failed.
TEST_F(ShellTest, AWorkersCopyTellsItsBytesAndStopsBetweenChunks) {
    // Three chunks of 1 MiB and a rest of 5 bytes make 3145733 bytes, so the last chunk is a short
    // one.
    const QByteArray bytes(3 * (1 << 20) + 5, 'x');
    WriteAll(Path("src/big.raw"), bytes);
    QDir().mkpath(Path("dst"));
    // Bytes after which the worker is told to stop (-1: never).
    for (const int64_t stopAfter : {int64_t(-1), int64_t(1 << 20), int64_t(2 << 20)}) {
        SCOPED_TRACE(stopAfter);
        // The first round leaves a complete copy behind, which would be a conflict for the next
        // round.
        QFile::remove(Path("dst/big.raw"));
        // The main thread looks at this list only after the join, so it needs no lock.
        std::vector<std::pair<int64_t, int64_t>> heard;
        TShellResult result;
        std::thread worker([&] {
            // The stop condition looks at the last reported count. With a mark of 2 MiB it is
            // false after the first report of 1 MiB and true after the second.
            const TShellWorkerScope scope(
                [&] { return stopAfter >= 0 && !heard.empty() && heard.back().first >= stopAfter; },
                [&](int64_t copied, int64_t total) { heard.emplace_back(copied, total); });
            result = ShellCopy(nullptr, Path("src/big.raw"), Path("dst"), FOF_SILENT);
        });
        worker.join();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.front(), std::make_pair(int64_t(1 << 20), int64_t(bytes.size())));
        if (stopAfter < 0) {
            EXPECT_TRUE(result.Done);
            EXPECT_EQ(heard.back().first, bytes.size());
            EXPECT_EQ(ReadAll(Path("dst/big.raw")), bytes);
        } else {
            EXPECT_FALSE(result.Done);
            EXPECT_TRUE(result.Aborted);
            // The last report equals the mark, so no further chunk was copied after the stop
            // condition became true.
            EXPECT_EQ(heard.back().first, stopAfter);
            EXPECT_FALSE(QFileInfo::exists(Path("dst/big.raw")));
            // Hidden entries and folders are listed as well, so an unfinished temporary file would
            // be found.
            EXPECT_EQ(
                QDir(Path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{});
        }
        EXPECT_EQ(ReadAll(Path("src/big.raw")), bytes);
    }
}

} // namespace
} // namespace orbipix
