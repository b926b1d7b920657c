#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/exceptions.h"
#include "common/tntfilestream.h"
#include "support/filesizelimit.h"

namespace orbipix {
namespace {

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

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
    QByteArray Read(const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    mode_t Mode(const QString& name) {
        struct stat st {};
        ::stat(QFile::encodeName(name).constData(), &st);
        return st.st_mode & 07777;
    }
    QStringList Entries() {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    template <class F>
    QString MessageOf(F f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message();
        }
        return S("<no exception>");
    }

    QTemporaryDir dir_;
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
        auto stream = TTntFileStream::CreateRetryWrite(name);
        stream->WriteBuffer("new content", 11);
        EXPECT_EQ(Read(name), QByteArray("old")); // readers see the old file until the end
        // ...and our own readers wait for the writer.
        EXPECT_THROW(TTntFileStream::CreateRetryRead(name), EFOpenError);
    }
    EXPECT_EQ(Read(name), QByteArray("new content"));
    EXPECT_EQ(Mode(name), 0640u);
    EXPECT_EQ(Entries(), QStringList{S("photo.jpg")});

    // A writer that fails half-way leaves the old file as it was, and no leftovers.
    try {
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
    for (const rlim_t room : {rlim_t{0}, rlim_t{4096}}) {
        SCOPED_TRACE(room);
        Write(name, old);
        {
            auto stream = TTntFileStream::CreateRetryWrite(name);
            const test::TFileSizeLimit full(room);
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
        TTntFileStream reader(name, fmOpenRead | fmShareDenyWrite);
        EXPECT_THROW(TTntFileStream::CreateRetryWrite(name), EFCreateError);
        EXPECT_EQ(g_sleeps, 5); // 6 tries
        EXPECT_THROW(TTntFileStream::CreateRetryReadWrite(name), EFOpenError);
        EXPECT_EQ(g_sleeps, 10);
    }
    EXPECT_EQ(Read(name), QByteArray("page1"));
    auto stream = TTntFileStream::CreateRetryReadWrite(name);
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
    TTntFileStream::CreateRetryWrite(Path("link.jpg"))->WriteBuffer("via link", 8);
    EXPECT_EQ(Read(Path("real.jpg")), QByteArray("via link"));
    EXPECT_EQ(Read(Path("hard.jpg")), QByteArray("via link")); // written in place
    EXPECT_EQ(QFileInfo(Path("link.jpg")).symLinkTarget(), Path("real.jpg"));
}

TEST_F(TntFileStreamTest, PlainOpenAndCreateName) {
    const QString missing = Path("sub/../none.db");
    EXPECT_EQ(MessageOf([&] { TTntFileStream s(missing, fmOpenRead | fmShareDenyWrite); }),
              S("Cannot open file ") + Path("none.db"));
    Write(Path("own.db"), "x");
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
    EXPECT_EQ(s.Seek(-100, soCurrent), 0);
    char b[4] = {};
    EXPECT_EQ(s.Read(b, 4), 4);
    EXPECT_EQ(QByteArray(b, 4), QByteArray("0123"));
    s.SetSize(6);
    EXPECT_EQ(s.Size(), 6);
    EXPECT_EQ(s.Position(), 6);
    s.SetPosition(4);
    EXPECT_EQ(s.Read(b, 4), 2);
    EXPECT_EQ(s.Read(b, 4), 0);
}

} // namespace
} // namespace orbipix
