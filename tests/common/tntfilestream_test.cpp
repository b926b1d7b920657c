/*
 * Tests the file stream's sharing, retries and replacement of existing files. CreateRetryWrite
 * keeps the old content until the stream is committed, either by Commit or by its destructor;
 * Discard, a failed write or an exception in flight keeps the old file. Where a new file cannot
 * take the old one's place, the stream writes in place and must restore the old bytes itself,
 * which is tried in child processes with fewer rights and a file-size limit. The fixture replaces
 * the static RetrySleep, so waits are counted instead of slept.
 */
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/filesave.h"
#include "common/tntfilestream.h"
#include "support/filesizelimit.h"

namespace orbipix {
namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// CountingSleep reaches the running test through these two globals. It counts first and then calls
// the hook, so a hook can act at a chosen wait.
int g_sleeps = 0;
std::function<void()> g_onSleep;

void CountingSleep(int milliseconds) {
    EXPECT_EQ(milliseconds, 1000);
    ++g_sleeps;
    if (g_onSleep)
        g_onSleep();
}

class TntFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps = 0;
        g_onSleep = nullptr;
        TTntFileStream::RetrySleep = CountingSleep;
    }
    // RetrySleep is static and would stay replaced for later tests. The hook is cleared as well,
    // since it may hold references to locals of a finished test.
    void TearDown() override {
        TTntFileStream::RetrySleep = saved_;
        g_onSleep = nullptr;
    }

    QString Path(const char* rel) const { return dir_.path() + S("/") + S(rel); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives a marker text, so it cannot pass for an empty one.
    QByteArray Read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    mode_t Mode(const QString& name) {
        struct stat st {};
        ::stat(QFile::encodeName(name).constData(), &st);
        return st.st_mode & 07777;
    }
    // Hidden entries are listed too, so that a leftover temporary file is seen even if its name
    // starts with a dot.
    QStringList Entries() {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    template <class F>
    QString MessageOf(F f) {
        // Exceptions of other types pass through and fail the test; no exception at all gives a
        // marker that matches no expected message.
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return S("<no exception>");
    }

    QTemporaryDir dir_;
    // Set when the fixture is constructed, before SetUp puts CountingSleep in place.
    TTntFileStream::TRetrySleep saved_ = TTntFileStream::RetrySleep;
};

TEST_F(TntFileStreamTest, RetryReadFailsAtOnceForAMissingFileAndWaitsForABusyOne) {
    EXPECT_EQ(MessageOf([&] { TTntFileStream::CreateRetryRead(Path("missing.jpg")); }),
              S("Cannot open file ") + Path("missing.jpg"));
    EXPECT_EQ(g_sleeps, 0);

    Write(Path("busy.jpg"), "pixels");
    auto holder = std::make_unique<TTntFileStream>(Path("busy.jpg"), fmOpenRead | fmShareExclusive);
    EXPECT_THROW(TTntFileStream::CreateRetryRead(Path("busy.jpg")), EFOpenError);
    EXPECT_EQ(g_sleeps, 7); // 8 tries

    g_sleeps = 0;
    // The holder lets go during the third wait, so the fourth try opens the file and the count
    // stays at 3.
    g_onSleep = [&] {
        if (g_sleeps == 3)
            holder.reset();
    };
    auto stream = TTntFileStream::CreateRetryRead(Path("busy.jpg"));
    EXPECT_EQ(g_sleeps, 3);
    char buffer[6];
    stream->ReadBuffer(buffer, 6);
    EXPECT_EQ(QByteArray(buffer, 6), QByteArray("pixels"));
    EXPECT_THROW(stream->ReadBuffer(buffer, 1), EReadError);
}

TEST_F(TntFileStreamTest, RetryWriteReplacesTheFileWhole) {
    const QString name = Path("photo.jpg");
    Write(name, "old");
    ::chmod(QFile::encodeName(name).constData(), 0640);
    {
        // Nothing calls Commit here: the destructor at the end of the scope puts the new file in
        // place.
        auto stream = TTntFileStream::CreateRetryWrite(name);
        stream->WriteBuffer("new content", 11);
        EXPECT_EQ(Read(name), QByteArray("old")); // readers see the old file until the end
        // ...and our own readers wait for the writer.
        EXPECT_THROW(TTntFileStream::CreateRetryRead(name), EFOpenError);
    }
    EXPECT_EQ(Read(name), QByteArray("new content"));
    // The replacement takes over the old file's permissions.
    EXPECT_EQ(Mode(name), 0640u);
    EXPECT_EQ(Entries(), QStringList{S("photo.jpg")});

    // A writer that fails half-way leaves the old file as it was, and no leftovers.
    try {
        // This stream is destroyed while an exception unwinds, so the same destructor that
        // committed above must now drop the new content.
        auto stream = TTntFileStream::CreateRetryWrite(name);
        stream->WriteBuffer("half", 4);
        throw EWriteError(QStringLiteral("Stream write error"));
    } catch (const EWriteError&) {
    }
    EXPECT_EQ(Read(name), QByteArray("new content"));
    auto stream = TTntFileStream::CreateRetryWrite(name);
    stream->WriteBuffer("dropped", 7);
    stream->Discard();
    stream.reset();
    EXPECT_EQ(Read(name), QByteArray("new content"));
    EXPECT_EQ(Entries(), QStringList{S("photo.jpg")});

    // A new file gets the usual permissions, and a committed stream writes on in place.
    stream = TTntFileStream::CreateRetryWrite(Path("new.png"));
    stream->WriteBuffer("ab", 2);
    stream->Commit();
    EXPECT_EQ(Read(Path("new.png")), QByteArray("ab"));
    // After Commit the stream has become the file itself, so this byte is added to it directly and
    // no second commit is needed.
    stream->WriteBuffer("c", 1);
    stream.reset();
    EXPECT_EQ(Read(Path("new.png")), QByteArray("abc"));
    EXPECT_NE(Mode(Path("new.png")) & 0600, 0u);
}

// A replacement that could not be written whole is never committed, even when its writer did
// not look at what each write returned: the old file stays and the commit raises.
TEST_F(TntFileStreamTest, RetryWriteNeverCommitsAShortWrite) {
    const QString name = Path("full.bmp");
    const QByteArray old(4690, 'o');
    const QByteArray next(6000, 'n');
    // A limit of 0 refuses the first byte, while 4096 lets part of the 6000 bytes through.
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        Write(name, old);
        {
            auto stream = TTntFileStream::CreateRetryWrite(name);
            // Declared after the stream, so it is destroyed first: the limit holds during Write
            // and Commit, but no longer when the stream is cleaned up.
            const test::TFileSizeLimit full(room);
            // Write reports a short count without raising; the stream has to remember the failure
            // until Commit.
            EXPECT_LT(stream->Write(next.constData(), next.size()), next.size());
            EXPECT_THROW(stream->Commit(), EFCreateError);
        }
        EXPECT_EQ(Read(name), old);
        EXPECT_EQ(Entries(), QStringList{S("full.bmp")});
    }
}

TEST_F(TntFileStreamTest, RetryWriteNeverClearsAUsersWriteProtection) {
    const QString name = Path("protected.jpg");
    Write(name, "keep me");
    ::chmod(QFile::encodeName(name).constData(), 0444);
    EXPECT_EQ(MessageOf([&] { TTntFileStream::CreateRetryWrite(name); }),
              S("Cannot create file %1. The file is read-only.").arg(name));
    EXPECT_EQ(MessageOf([&] { TTntFileStream::CreateRetryReadWrite(name); }),
              S("Cannot open file %1. The file is read-only.").arg(name));
    // Write protection does not pass by waiting, so neither call retries.
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(Read(name), QByteArray("keep me"));
    EXPECT_EQ(Mode(name), 0444u);

    // The plain create serves the program's own files and clears the protection.
    {
        TTntFileStream own(name, fmCreate);
        own.WriteBuffer("own", 3);
    }
    EXPECT_EQ(Read(name), QByteArray("own"));
    EXPECT_NE(Mode(name) & 0200, 0u);
}

TEST_F(TntFileStreamTest, RetryWriteAndReadWriteWaitForABusyFileAndNotForAMissingFolder) {
    EXPECT_EQ(MessageOf([&] { TTntFileStream::CreateRetryWrite(Path("no/such/x.jpg")); }),
              S("Cannot create file ") + Path("no/such/x.jpg"));
    EXPECT_THROW(TTntFileStream::CreateRetryReadWrite(Path("missing.tif")), EFOpenError);
    EXPECT_EQ(g_sleeps, 0);

    const QString name = Path("busy.tif");
    Write(name, "page1");
    {
        // The reader allows other readers but no writers, which blocks both replacing the file and
        // opening it for update.
        TTntFileStream reader(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_THROW(TTntFileStream::CreateRetryWrite(name), EFCreateError);
        EXPECT_EQ(g_sleeps, 5); // 6 tries
        EXPECT_THROW(TTntFileStream::CreateRetryReadWrite(name), EFOpenError);
        // The counter was not reset, so this is five waits for each of the two calls.
        EXPECT_EQ(g_sleeps, 10);
    }
    EXPECT_EQ(Read(name), QByteArray("page1"));
    auto stream = TTntFileStream::CreateRetryReadWrite(name);
    // Opening for reading and writing keeps the content and does not start at its end, so
    // appending needs this seek.
    stream->Seek(0, soEnd);
    stream->WriteBuffer("+page2", 6);
    stream.reset();
    EXPECT_EQ(Read(name), QByteArray("page1+page2"));
}

TEST_F(TntFileStreamTest, RetryWriteKeepsLinks) {
    Write(Path("real.jpg"), "old");
    ASSERT_EQ(::symlink("real.jpg", QFile::encodeName(Path("link.jpg")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(Path("real.jpg")).constData(),
                     QFile::encodeName(Path("hard.jpg")).constData()),
              0);
    // The returned stream is a temporary, destroyed at the end of this statement, which commits it
    // before the reads below.
    TTntFileStream::CreateRetryWrite(Path("link.jpg"))->WriteBuffer("via link", 8);
    EXPECT_EQ(Read(Path("real.jpg")), QByteArray("via link"));
    // Both names share one file. Putting a new file under one name would leave the other with the
    // old content.
    EXPECT_EQ(Read(Path("hard.jpg")), QByteArray("via link")); // written in place
    EXPECT_EQ(QFileInfo(Path("link.jpg")).symLinkTarget(), Path("real.jpg"));
}

// Runs `body` in a child process with writes past `limit` bytes refused, as the unprivileged
// user nobody when the test runs as root (so that a folder's permissions bind); the child's exit
// code, or 128 + the signal that ended it.
int RunInChild(rlim_t limit, const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(90);
        // Going past the limit raises a signal that ends a process by default; with it ignored,
        // the write fails with an error that the stream can handle.
        IgnoreFileSizeSignal();
        rlimit r{};
        ::getrlimit(RLIMIT_FSIZE, &r);
        // Only the soft limit is lowered; the hard limit goes back as it was read.
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
        // 90 to 92 mark trouble in the child itself and stay apart from the codes that the body
        // returns. No exception may leave this block, or the child would carry on as a second copy
        // of the test run.
        int code = 91;
        try {
            code = body();
        } catch (...) {
            code = 92;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Where a new file cannot take the old one's place, the old file is written over in place: a
// write that fails (here at a file-size limit), a discarded stream or one destroyed by an
// exception puts the old bytes back; a whole write replaces them, under every name of the file.
TEST_F(TntFileStreamTest, InPlaceWritesGiveTheOldFileBackOnFailure) {
    const QByteArray dir = QFile::encodeName(dir_.path());
    // A temporary directory is open to its owner only; the child may run as another user and has
    // to pass through it.
    ASSERT_EQ(::chmod(dir.constData(), 0777), 0);
    const bool root = ::geteuid() == 0;
    enum TCase { kClosedFolder, kHardLink, kOtherOwner };
    // The order of these values matters, as they index the table of expected exit codes below.
    enum TEnd { kTooLarge, kDiscarded, kThrown, kWhole };
    // The sizes are chosen around the child's limit of 4096 bytes: 3000 and 500 fit below it, 6000
    // and 9000 do not.
    const QByteArray oldSmall(3000, 'o');
    const QByteArray oldLarge(6000, 'O'); // more than the limit: its copy waits in memory
    const QByteArray large(9000, 'n');
    const QByteArray small(500, 's');
    int child = 0;
    for (const TCase where : {kClosedFolder, kHardLink, kOtherOwner}) {
        if (where == kOtherOwner && !root)
            continue; // only root can give a file to someone else
        for (const QByteArray& old : {oldSmall, oldLarge}) {
            for (const TEnd end : {kTooLarge, kDiscarded, kThrown, kWhole}) {
                SCOPED_TRACE(testing::Message() << "case " << where << ", old " << old.size()
                                                << " bytes, end " << end);
                const QString folder = Path("f") + QString::number(child++);
                const QByteArray folderPath = QFile::encodeName(folder);
                ASSERT_EQ(::mkdir(folderPath.constData(), 0777), 0);
                // The mode given to mkdir is reduced by the umask, so it is set again in full.
                ASSERT_EQ(::chmod(folderPath.constData(), 0777), 0);
                const QString name = folder + S("/picture.bmp");
                const QString other = folder + S("/other name.bmp");
                Write(name, old);
                const QByteArray path = QFile::encodeName(name);
                ASSERT_EQ(::chmod(path.constData(), 0666), 0);
                if (where == kHardLink) {
                    ASSERT_EQ(::link(path.constData(), QFile::encodeName(other).constData()), 0);
                }
                if (where == kOtherOwner) {
                    ASSERT_EQ(::chown(path.constData(), 4321, 4321), 0);
                }
                // Closed only after the file and its rights are set up. The file itself stays
                // writable, but no new one can be created beside it.
                if (where == kClosedFolder) {
                    ASSERT_EQ(::chmod(folderPath.constData(), 0555), 0);
                }
                const int code = RunInChild(4096, [&] {
                    auto stream = TTntFileStream::CreateRetryWrite(name);
                    const QByteArray& bytes = end == kWhole ? small : large;
                    // The result is ignored on purpose: a failed write must show up at Commit even
                    // if the caller did not look.
                    stream->Write(bytes.constData(), bytes.size());
                    if (end == kDiscarded) {
                        stream->Discard();
                        return 3;
                    }
                    if (end == kThrown) {
                        try {
                            // The stream moves into the inner block, so it is destroyed while the
                            // exception is in flight and not after it was caught.
                            const auto dropped = std::move(stream);
                            throw EWriteError(S("Stream write error"));
                        } catch (const EWriteError&) {
                            return 4;
                        }
                    }
                    try {
                        stream->Commit();
                    } catch (const EFCreateError& e) {
                        // 1 means the expected message, 5 a wrong one, so the parent can tell the
                        // two apart by the exit code.
                        return e.Message() == S("Cannot create file ") + name ? 1 : 5;
                    }
                    return 0;
                });
                const int expected[] = {1, 3, 4, 0};
                EXPECT_EQ(code, expected[end]);
                const QByteArray now = end == kWhole ? small : old;
                EXPECT_EQ(Read(name), now);
                if (where == kHardLink) {
                    EXPECT_EQ(Read(other), now);
                }
                ::chmod(folderPath.constData(), 0777);
                // The folder was opened again just before, so that later clean-up can delete its
                // files. The exact list shows that no temporary file was left behind.
                QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
                EXPECT_EQ(names, where == kHardLink
                                     ? QStringList({S("other name.bmp"), S("picture.bmp")})
                                     : QStringList{S("picture.bmp")});
            }
        }
    }
}

// A stream written in place reads, seeks and sizes as a new file does: the old bytes past what
// was written are not part of it, and a gap reads as zeros.
TEST_F(TntFileStreamTest, InPlaceStreamHidesTheOldBytes) {
    const QString name = Path("linked.tif");
    Write(name, QByteArray(20, 'X'));
    // The second name is what forces the stream to write in place.
    ASSERT_EQ(::link(QFile::encodeName(name).constData(),
                     QFile::encodeName(Path("second.tif")).constData()),
              0);
    auto s = TTntFileStream::CreateRetryWrite(name);
    EXPECT_EQ(s->Size(), 0);
    char b[8] = {};
    EXPECT_EQ(s->Read(b, 8), 0);
    s->WriteBuffer("0123456789", 10);
    EXPECT_EQ(s->Size(), 10);
    // Ten bytes less three is position 7, which leaves three to read although eight are asked for.
    EXPECT_EQ(s->Seek(-3, soEnd), 7);
    EXPECT_EQ(s->Read(b, 8), 3);
    EXPECT_EQ(QByteArray(b, 3), QByteArray("789"));
    s->SetSize(6);
    EXPECT_EQ(s->Size(), 6);
    s->SetPosition(4);
    EXPECT_EQ(s->Read(b, 8), 2);
    // Writing at 9 in a stream of six bytes leaves a gap at 6 to 8, and the size of 12 adds two
    // more bytes after the z.
    s->SetPosition(9);
    s->WriteBuffer("z", 1);
    s->SetSize(12);
    EXPECT_EQ(s->Size(), 12);
    s->Commit();
    s.reset();
    // The length is given because the zeros would otherwise end the text: 6 digits, 3 zeros, the z
    // and 2 zeros make 12.
    const QByteArray expected("012345\0\0\0z\0\0", 12);
    EXPECT_EQ(Read(name), expected);
    EXPECT_EQ(Read(Path("second.tif")), expected);
}

TEST_F(TntFileStreamTest, PlainOpenAndCreateName) {
    // The message names the path with "sub/.." resolved, even though no folder "sub" exists.
    const QString missing = Path("sub/../none.db");
    EXPECT_EQ(MessageOf([&] { TTntFileStream s(missing, fmOpenRead | fmShareDenyWrite); }),
              S("Cannot open file ") + Path("none.db"));
    Write(Path("own.db"), "x");
    // Even a reader that shares everything stops a plain create, and the content must survive, so
    // the file may not be emptied before that check.
    TTntFileStream holder(Path("own.db"), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(MessageOf([&] { TTntFileStream s(Path("own.db"), fmCreate); }),
              S("Cannot create file ") + Path("own.db"));
    EXPECT_EQ(Read(Path("own.db")), QByteArray("x"));
}

TEST_F(TntFileStreamTest, StreamOperations) {
    TTntFileStream s(Path("data.bin"), fmCreate);
    s.WriteBuffer("0123456789", 10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(-3, soEnd), 7);
    // A seek that would end before the start stops at 0: from 7, going back 100 gives 0.
    EXPECT_EQ(s.Seek(-100, soCurrent), 0);
    char b[4] = {};
    EXPECT_EQ(s.Read(b, 4), 4);
    EXPECT_EQ(QByteArray(b, 4), QByteArray("0123"));
    s.SetSize(6);
    EXPECT_EQ(s.Size(), 6);
    // The read left the position at 4; SetSize moves it to the new end.
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(4);
    EXPECT_EQ(s.Read(b, 4), 2);
    // At the end Read returns 0, where ReadBuffer raises an error.
    EXPECT_EQ(s.Read(b, 4), 0);
}

} // namespace
} // namespace orbipix
