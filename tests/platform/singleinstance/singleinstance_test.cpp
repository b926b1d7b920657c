/*
 * Tests the hand-over of a picture path from a second start of the program to the running one over
 * a local socket. The fixture keeps a server listening in a private folder and logs its callbacks
 * in order, while clients run on another thread or as raw sockets because the server needs this
 * thread's event loop. Well-formed messages come first, then malformed, idle and flooding peers,
 * each followed by a real hand-over to show that the server still answers. The remaining tests
 * feed the decoder directly and check which folders and leftover socket names are accepted.
 */
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include "platform/singleinstance/singleinstance.h"

namespace orbipix {
namespace {

// A listening server in a private scratch folder that records what it was handed.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // The callbacks are set before Listen, so no message can arrive while they are unset.
        server_.OnBringForward = [this] { events_ << QStringLiteral("forward"); };
        server_.OnPath = [this](const QString& path) { events_ << QStringLiteral("path ") + path; };
        server_.OnRejected = [this](const QString& reason) { rejected_ << reason; };
        ASSERT_TRUE(server_.Listen(folder_.path()));
    }

    // The client blocks on its answers, so it runs beside the server's event loop.
    bool SendFromThread(const QString& path, bool withPath = true) {
        // Server and client would wait for each other on one thread: the client blocks for an
        // answer that the server sends only from its event loop. The loop below therefore polls
        // the future without waiting and spends the time on events.
        auto result = std::async(std::launch::async, [&] {
            return withPath ? SendPathToRunningInstance(path, folder_.path())
                            : SendBringForward(folder_.path());
        });
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return result.get();
    }

    // A real hand-over, delivered.
    void HandOver(const QString& path) {
        EXPECT_TRUE(SendFromThread(path));
        EXPECT_EQ(events_.value(events_.size() - 1), QStringLiteral("path ") + path);
    }

    // Gives raw sockets the server's address, so a test can send bytes the normal client would
    // not. The structure starts as zeros and the copy leaves out at least the last byte, so the
    // name stays zero-terminated.
    sockaddr_un Address() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path =
            QFile::encodeName(folder_.path() + QLatin1Char('/') + HandOverServerName());
        std::memcpy(address.sun_path, path.constData(),
                    std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
        return address;
    }

    QTemporaryDir folder_;
    // Declared after the folder, so it is destroyed first, while the folder with its socket still
    // exists.
    THandOverServer server_;
    QStringList events_;
    QStringList rejected_;
};

TEST_F(HandOverTest, BringForwardThenPathInOrderAnsweredEach) {
    // Holds a space, accented and Chinese letters and a character that takes two UTF-16 units, so
    // a loss in either conversion would change the recorded path.
    const QString path = QStringLiteral("/tmp/a b/ünïcode \u6f22\u5b57 \U0001F600.jpg");
    EXPECT_TRUE(SendFromThread(path));
    EXPECT_TRUE(SendFromThread(QString(), false));
    // Three events come from two sends: handing over a path first brings the window forward and
    // then delivers the path, while the second send only brings it forward.
    EXPECT_EQ(events_, (QStringList{QStringLiteral("forward"), QStringLiteral("path ") + path,
                                    QStringLiteral("forward")}));
    EXPECT_TRUE(rejected_.isEmpty());
}

// The answer says the message arrived: a handler that takes its time (a message box) does not
// hold the second start, which gives up after its own time-out.
TEST_F(HandOverTest, AnsweredBeforeTheHandlerRuns) {
    // The handler keeps a nested event loop going for 2500 ms, longer than the client's limit of
    // 1500 ms. An answer sent after the handler would come too late.
    server_.OnPath = [this](const QString& path) {
        events_ << QStringLiteral("path ") + path;
        QEventLoop wait;
        QTimer::singleShot(2500, &wait, &QEventLoop::quit);
        wait.exec();
    };
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    auto result = std::async(std::launch::async, [&] {
        const bool sent = SendPathToRunningInstance(QStringLiteral("/x.jpg"), folder_.path(), 1500);
        // Measured on the client's thread as soon as the send returns, since the loop below may
        // still be held up by the handler.
        took = std::chrono::steady_clock::now() - started;
        return sent;
    });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_TRUE(result.get());
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(events_, (QStringList{QStringLiteral("forward"), QStringLiteral("path /x.jpg")}));
}

TEST_F(HandOverTest, LongestPathPassesOneMoreIsNotSent) {
    const QString longest(kMaxHandOverPathLength, QLatin1Char('x'));
    EXPECT_TRUE(SendFromThread(longest));
    ASSERT_EQ(events_.size(), 2);
    // The 5 counts the characters of "path " that the recorder puts in front.
    EXPECT_EQ(events_[1].size(), 5 + kMaxHandOverPathLength);
    events_.clear();
    EXPECT_FALSE(SendFromThread(longest + QLatin1Char('x')));
    // Not even the forward event was recorded, so the length is refused before a message reaches
    // the server.
    EXPECT_TRUE(events_.isEmpty());
}

TEST_F(HandOverTest, NoServerNoAnswer) {
    server_.Close();
    EXPECT_FALSE(SendFromThread(QStringLiteral("/tmp/x.jpg")));
    EXPECT_FALSE(SendFromThread(QString(), false));
}

// Builds a path message: one byte for the kind, four bytes of length in little-endian order, then
// the data. The length is given separately so that it can disagree with the data: PathMessage(8,
// ab) announces 8 bytes and carries 4.
QByteArray PathMessage(uint32_t declaredBytes, const QByteArray& data) {
    QByteArray m(1, static_cast<char>(kHandOverPath));
    QByteArray length(4, '\0');
    qToLittleEndian(declaredBytes, length.data());
    return m + length + data;
}

TEST_F(HandOverTest, MalformedMessagesAreDroppedUnread) {
    // A short limit keeps the two stalling cases well within the 5 seconds waited below.
    server_.SetStallTimeout(200);
    // The letters a and b as UTF-16 units, low byte first, without the zero unit that has to end a
    // path.
    const QByteArray ab("a\0b\0", 4);
    // The longest path and its ending zero take kMaxHandOverPathLength + 1 units, so the row with
    // + 2 is one unit too long; the factor 2 turns units into bytes. The bad lengths are rejected
    // even where the announced data has not arrived.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"no terminating zero", PathMessage(4, ab), "terminating zero"},
        {"odd length", PathMessage(3, QByteArray("a\0\0", 3)), "bad length"},
        {"empty", PathMessage(0, QByteArray()), "bad length"},
        {"longer than any path", PathMessage((kMaxHandOverPathLength + 2) * 2, ab), "bad length"},
        {"huge length", PathMessage(0xFFFFFFFFu, ab), "bad length"},
        {"unknown kind", QByteArray("\x07", 1), "Unknown"},
        {"stalls inside the path", PathMessage(8, ab), "stalled"},
        {"stalls inside the header", QByteArray("\x02\x08", 2), "stalled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rejected_.clear();
        events_.clear();
        const sockaddr_un address = Address();
        // The socket does not block, because a blocking read would also stop the server, which
        // runs on this thread.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // MSG_NOSIGNAL turns a closed connection into an error result, where a signal would end
        // the test program.
        ASSERT_EQ(::send(fd, c.bytes.constData(), size_t(c.bytes.size()), MSG_NOSIGNAL),
                  ssize_t(c.bytes.size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return (rejected_.size()) == (1); }, 5000));
        EXPECT_TRUE(rejected_[0].contains(QString::fromUtf8(c.reason)))
            << rejected_[0].toStdString();
        EXPECT_TRUE(events_.isEmpty());
        // The server has hung up: the peer reads the end, or a reset, never an answer.
        char byte = 0;
        // Zero means the connection was closed and -1 an error such as a reset, so both pass. One
        // byte read would mean the server had answered a bad message.
        ssize_t got = -1;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (got = ::recv(fd, &byte, 1, 0)) >= 0 || errno != EAGAIN; }, 5000));
        EXPECT_LE(got, 0);
        ::close(fd);
    }
    // The server still serves well-formed peers afterwards.
    EXPECT_TRUE(SendFromThread(QStringLiteral("/tmp/ok.png")));
}

// Peers of this user that connect and never send a byte, as many as the descriptor limit allows
// (made by a child process, which has a limit of its own): the server holds a bounded number of
// them, and a real hand-over gets through at once.
TEST_F(HandOverTest, IdleConnectionsCannotKeepAHandOverOut) {
    // No idle peer is dropped by its timer here, so only the eviction of idle peers can let the
    // hand-over in.
    server_.SetStallTimeout(24 * 3600 * 1000);
    // An upper bound: the child stops earlier at the first socket or connect that fails.
    constexpr int kWanted = 20000;
    // The first pipe carries the child's count to the parent. Nothing is written to the second;
    // closing its write end lets the child's read return, which tells the child to finish.
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const sockaddr_un address = Address();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes the pipe ends it does not use. If it kept its copy of the release pipe's
    // write end, its own read would never see the end. It leaves through _exit, so the clean-up of
    // the copied test program does not run a second time.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Raises the soft limit to the hard one in the child alone; the parent's limit stays as it
        // is.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        const timeval patience{2, 0}; // a server that accepts no more ends the connecting
        int opened = 0;
        for (; opened < kWanted; ++opened) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                break;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
            // On Linux the send time-out also applies to a connect that waits for room in the
            // server's queue, so a full queue ends the loop and does not block it for good.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
                break;
        }
        (void)!::write(ready[1], &opened, sizeof(opened));
        char byte = 0;
        (void)!::read(release[0], &byte, 1); // the connections stay open until the test is done
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    ::fcntl(ready[0], F_SETFL, O_NONBLOCK);
    // Stays at -1 if the child does not report in time, which makes the check on the count fail.
    int opened = -1;
    const QDeadlineTimer deadline(120000);
    // The read does not block, so the server can go on accepting while the child connects. So few
    // bytes pass through a pipe in one piece, and a partial count cannot appear.
    while (::read(ready[0], &opened, sizeof(opened)) != sizeof(opened) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::cout << "idle connections opened: " << opened << std::endl;
    // Far more peers connected than the server may hold, so it must have dropped earlier ones to
    // stay within its maximum.
    EXPECT_GT(opened, THandOverServer::kMaxConnections * 10);
    EXPECT_LE(server_.ConnectionCount(), THandOverServer::kMaxConnections);
    HandOver(QStringLiteral("/tmp/real.jpg"));
    EXPECT_FALSE(rejected_.contains(QStringLiteral("The peer stalled before a message.")));
    ::close(release[1]);
    ::close(ready[0]);
    // The release pipe is closed by now, so the child ends and this wait returns. Its connections
    // all close with it, and the next hand-over shows the server copes with that as well.
    int status = 0;
    ::waitpid(child, &status, 0);
    HandOver(QStringLiteral("/tmp/again.jpg"));
}

// A peer that sends a stream of messages and never reads the answers: the server holds at most
// one message and one answer for it, stays free for a real hand-over, and drops the peer once it
// stalls.
TEST_F(HandOverTest, APeerThatNeverReadsHoldsOneAnswer) {
    // Longer than the one second without progress that ends the flood, so the peer is still
    // connected when the real hand-over starts.
    server_.SetStallTimeout(2000);
    const sockaddr_un address = Address();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    constexpr qint64 kFlood = qint64(64) << 20;
    // Each byte is a complete message that calls for an answer, so one chunk holds 65536 of them.
    const QByteArray chunk(64 * 1024, static_cast<char>(kHandOverBringForward));
    qint64 sent = 0;
    qint64 most = 0;
    QElapsedTimer total, stuck;
    total.start();
    stuck.start();
    // Until all is sent, or the server takes nothing more for a second.
    while (sent < kFlood && stuck.elapsed() < 1000 && total.elapsed() < 30000) {
        // Once the socket's buffer is full this returns -1 at once, and the loop carries on so
        // that the server gets its turn.
        const ssize_t n = ::send(fd, chunk.constData(),
                                 static_cast<size_t>(std::min<qint64>(chunk.size(), kFlood - sent)),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            stuck.restart();
        }
        // The server reads only when this thread processes events. Its buffered bytes are sampled
        // after each turn to catch the peak.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        most = std::max(most, server_.BufferedBytes());
    }
    std::cout << "flood: " << sent << " bytes sent, at most " << most << " bytes held" << std::endl;
    // The flood may reach 64 MiB, so a server that kept reading without sending its answers would
    // soon pass this bound.
    EXPECT_LE(most, 256 * 1024);
    // The hand-over gets through beside the stalled peer, before that peer is dropped.
    HandOver(QStringLiteral("/tmp/real.jpg"));
    EXPECT_FALSE(rejected_.contains(QStringLiteral("The peer stalled before a message.")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bool(rejected_.contains(QStringLiteral("The peer stalled before a message.")));
        },
        10000));
    EXPECT_EQ(server_.ConnectionCount(), 0);
    ::close(fd);
}

TEST(THandOverDecoder, MessagesSplitAnywhereDecodeAlike) {
    const QString path = QStringLiteral("/srv/pictures/\u00e9t\u00e9.png");
    QByteArray data;
    // The path goes out as UTF-16 units, low byte first, and the added zero unit marks its end.
    for (QChar c : path + QChar(0)) {
        char unit[2];
        qToLittleEndian(c.unicode(), unit);
        data.append(unit, 2);
    }
    // The path message stands between two one-byte messages, so a decoder that loses its place at
    // either border gives a wrong sequence.
    const QByteArray stream = QByteArray(1, static_cast<char>(kHandOverBringForward)) +
                              PathMessage(static_cast<uint32_t>(data.size()), data) +
                              QByteArray(1, static_cast<char>(kHandOverBringForward));
    for (const qsizetype piece : {1, 2, 3, 7, 1000}) {
        SCOPED_TRACE(piece);
        THandOverDecoder decoder;
        QStringList seen;
        for (qsizetype at = 0; at < stream.size();) {
            // Each piece is also capped by what the decoder asks for. Even with a piece size of
            // 1000, one call therefore does not run past the current message into the next.
            const qsizetype n =
                std::min<qsizetype>({piece, decoder.BytesWanted(), stream.size() - at});
            switch (decoder.Add(stream.mid(at, n))) {
            case THandOverDecoder::hdBringForward:
                seen << QStringLiteral("forward");
                break;
            case THandOverDecoder::hdPath:
                seen << decoder.Path();
                break;
            case THandOverDecoder::hdBad:
                seen << decoder.Error();
                break;
            case THandOverDecoder::hdMore:
                break;
            }
            at += n;
        }
        EXPECT_EQ(seen, (QStringList{QStringLiteral("forward"), path, QStringLiteral("forward")}));
    }
    // Two bytes in one call to a fresh decoder are refused, which is why the loop above respects
    // BytesWanted.
    THandOverDecoder greedy;
    EXPECT_EQ(greedy.Add(QByteArray("\x01\x01", 2)), THandOverDecoder::hdBad);
}

TEST(PrivateRuntimeFolder, OnlyAFolderOfThisUserClosedToOthers) {
    QTemporaryDir scratch;
    const QString open = scratch.filePath(QStringLiteral("open"));
    const QString closed = scratch.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkpath(open) && QDir().mkpath(closed));
    // The permissions are set outright, so the result does not depend on the user's default mask.
    // Others may read and enter this folder, which alone makes it unfit; the second folder is open
    // to its owner only.
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    QFile::setPermissions(closed,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(PrivateRuntimeFolder(closed), closed);
    // An empty string is the refusal, both for a folder open to others and for a missing one.
    EXPECT_EQ(PrivateRuntimeFolder(open), QString());
    EXPECT_EQ(PrivateRuntimeFolder(scratch.filePath(QStringLiteral("missing"))), QString());
    THandOverServer server;
    // Both sides apply the rule: the server does not listen in such a folder and the client's send
    // fails.
    EXPECT_FALSE(server.Listen(open));
    EXPECT_FALSE(SendBringForward(open, 500));
}

TEST(THandOverServer, ReplacesTheSocketOfADeadInstance) {
    QTemporaryDir folder;
    // A plain file takes the place of a socket name left behind. Listening has to clear it away,
    // because a name that exists cannot be bound again.
    QFile stale(folder.filePath(HandOverServerName()));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    THandOverServer server;
    EXPECT_TRUE(server.Listen(folder.path()));
    EXPECT_TRUE(server.IsListening());
}

} // namespace
} // namespace orbipix
