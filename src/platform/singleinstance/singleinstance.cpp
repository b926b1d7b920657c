#include "platform/singleinstance/singleinstance.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include "platform/locking/locking.h"

// The hand-over is plain Unix-domain sockets on the event loop's notifiers: the program's start
// then needs no network library.

namespace orbipix {
namespace {

constexpr qint64 kMaxPathBytes = (kMaxHandOverPathLength + 1) * 2;

// Messages handled per wake-up of one connection, so that a flooding peer cannot hold the
// window's thread; the rest waits for the next turn of the event loop.
constexpr int kMessagesPerTurn = 64;

QString SocketPath(const QString& folder) {
    return folder + QLatin1Char('/') + HandOverServerName();
}

// False when the path does not fit a socket address.
bool SocketAddress(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

QByteArray Answer(uint32_t value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Waits until the descriptor is ready for events or the deadline passes.
bool WaitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool Exchange(const QString& folder, const QByteArray& message, int messages, int timeoutMs) {
    const QString base = PrivateRuntimeFolder(folder);
    sockaddr_un address;
    if (base.isEmpty() || !SocketAddress(SocketPath(base), address))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    const TFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return false;
    // A connect to a server whose queue is full waits; the send time-out bounds it.
    const timeval patience{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0)
        return false;
    for (qsizetype sent = 0; sent < message.size();) {
        const ssize_t n = ::send(socket.get(), message.constData() + sent,
                                 size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                 !WaitFor(socket.get(), POLLOUT, deadline))
            return false;
    }
    // Each message is answered as soon as it has been read, before it is handled: the server
    // handles the messages of a connection in their order, and a message box opened by a
    // handler must not hold the second start.
    char answers[8];
    const size_t wanted = size_t(messages) * 4;
    for (size_t got = 0; got < wanted;) {
        const ssize_t n = ::recv(socket.get(), answers + got, wanted - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR) ||
                 !WaitFor(socket.get(), POLLIN, deadline))
            return false;
    }
    return true;
}

QByteArray BringForwardMessage() {
    return QByteArray(1, static_cast<char>(kHandOverBringForward));
}

// Bytes waiting in the kernel for a descriptor, 0 when it cannot tell.
int WaitingBytes(int descriptor) {
    int n = 0;
    return ::ioctl(descriptor, FIONREAD, &n) == 0 ? n : 0;
}

} // namespace

// One accepted connection: what has been read of the message in progress, and the answer that
// waits for the peer to take it.
struct THandOverServer::TConnection {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    std::unique_ptr<QTimer> stall;
    THandOverDecoder decoder;
    QByteArray answer;
    bool serving = false;
    bool heard = false;  // a byte has come
    bool closed = false; // dropped or gone: nothing more is read or answered

    // Stops reading, answering and timing; the objects go with the connection, later, as one of
    // them may be what called.
    void Shut() {
        closed = true;
        if (readable) {
            readable->setEnabled(false);
            writable->setEnabled(false);
            stall->stop();
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Sends what the peer takes now of the answer; a failure is met at the next turn of Serve.
    void TrySend() {
        const ssize_t n = ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        if (n > 0)
            answer.remove(0, n);
    }
    ~TConnection() { Shut(); }
};

QString InstanceLockName() {
    return QStringLiteral("Quarnlite_Orbipix");
}

QString UninstallLockName() {
    return QStringLiteral("FQuarnlite_Orbipix_Un");
}

QString HandOverServerName() {
    return QStringLiteral("QuarnliteOrbipixMainForm.UnicodeClass");
}

QString PrivateRuntimeFolder(const QString& folder) {
    const QString path = folder.isEmpty() ? TNamedLock::DefaultFolder() : folder;
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // Another user could plant or read a socket in a folder that is not ours alone.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return QString();
    return path;
}

bool SendBringForward(const QString& folder, int timeoutMs) {
    return Exchange(folder, BringForwardMessage(), 1, timeoutMs);
}

bool SendPathToRunningInstance(const QString& path, const QString& folder, int timeoutMs) {
    if (path.size() > kMaxHandOverPathLength)
        return false;
    // The path with its terminating zero, (length + 1) x 2 bytes.
    QByteArray data(static_cast<qsizetype>((path.size() + 1) * 2), '\0');
    for (qsizetype i = 0; i < path.size(); ++i)
        qToLittleEndian(path.at(i).unicode(), data.data() + i * 2);
    QByteArray message = BringForwardMessage();
    message += static_cast<char>(kHandOverPath);
    message += Answer(static_cast<uint32_t>(data.size()));
    message += data;
    return Exchange(folder, message, 2, timeoutMs);
}

qint64 THandOverDecoder::BytesWanted() const {
    if (failed_)
        return 0;
    if (pending_.isEmpty())
        return 1;
    if (pending_.size() < 5)
        return 5 - pending_.size();
    const uint32_t bytes = qFromLittleEndian<uint32_t>(pending_.constData() + 1);
    return 5 + static_cast<qint64>(bytes) - pending_.size();
}

THandOverDecoder::TResult THandOverDecoder::Fail(const QString& reason) {
    failed_ = true;
    error_ = reason;
    pending_.clear();
    return hdBad;
}

THandOverDecoder::TResult THandOverDecoder::Add(const QByteArray& bytes) {
    if (failed_)
        return hdBad;
    if (bytes.size() > BytesWanted())
        return Fail(QStringLiteral("More bytes than a message holds."));
    pending_ += bytes;
    if (pending_.isEmpty())
        return hdMore;
    const auto kind = static_cast<uint8_t>(pending_.at(0));
    if (kind == kHandOverBringForward) {
        pending_.clear();
        return hdBringForward;
    }
    if (kind != kHandOverPath)
        return Fail(QStringLiteral("Unknown message."));
    if (pending_.size() < 5)
        return hdMore;
    const uint32_t length = qFromLittleEndian<uint32_t>(pending_.constData() + 1);
    if (length < 2 || length % 2 != 0 || length > kMaxPathBytes)
        return Fail(QStringLiteral("A path of a bad length."));
    if (pending_.size() < 5 + static_cast<qint64>(length))
        return hdMore;
    const char* data = pending_.constData() + 5;
    if (qFromLittleEndian<uint16_t>(data + length - 2) != 0)
        return Fail(QStringLiteral("A path without its terminating zero."));
    path_.clear();
    for (uint32_t i = 0; i + 2 <= length; i += 2) {
        const char16_t unit = qFromLittleEndian<uint16_t>(data + i);
        if (unit == 0)
            break;
        path_ += QChar(unit);
    }
    pending_.clear();
    return hdPath;
}

THandOverServer::THandOverServer(QObject* parent) : QObject(parent) {}

THandOverServer::~THandOverServer() {
    Close();
}

bool THandOverServer::Listen(const QString& folder) {
    Close();
    const QString base = PrivateRuntimeFolder(folder);
    sockaddr_un address;
    if (base.isEmpty() || !SocketAddress(SocketPath(base), address))
        return false;
    // A socket left by a dead instance (only the lock's holder gets here).
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    listener_ = fd;
    socketPath_ = SocketPath(base);
    acceptor_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(acceptor_.get(), &QSocketNotifier::activated, this, &THandOverServer::Accept);
    return true;
}

void THandOverServer::Close() {
    for (const auto& connection : std::exchange(connections_, {}))
        Drop(connection);
    if (listener_ < 0)
        return;
    acceptor_.reset();
    ::close(listener_);
    listener_ = -1;
    ::unlink(QFile::encodeName(socketPath_).constData());
    socketPath_.clear();
}

bool THandOverServer::IsListening() const {
    return listener_ >= 0;
}

qint64 THandOverServer::BufferedBytes() const {
    qint64 bytes = 0;
    for (const auto& connection : connections_)
        bytes += connection->decoder.PendingBytes() + connection->answer.size();
    return bytes;
}

void THandOverServer::Accept() {
    while (listener_ >= 0) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the pending peers wait, and the notifier is not left firing
            // in a loop until one is free; the next hand-over's connect wakes it again.
            if (errno == EMFILE || errno == ENFILE)
                DropOneIdle();
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        auto connection = std::make_shared<TConnection>();
        connection->fd = fd;
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            Reject(connection, QStringLiteral("The peer is not of this user."));
            continue;
        }
        const std::weak_ptr<TConnection> weak = connection;
        connection->stall = std::make_unique<QTimer>();
        connection->stall->setSingleShot(true);
        connect(connection->stall.get(), &QTimer::timeout, this, [this, weak] {
            const auto connection = weak.lock();
            if (!connection || connection->closed)
                return;
            Reject(connection, connection->decoder.InMessage()
                                   ? QStringLiteral("The peer stalled inside a message.")
                                   : QStringLiteral("The peer stalled before a message."));
        });
        // From the acceptance on: a peer that never sends a byte is dropped as well.
        connection->stall->start(stallTimeoutMs_);
        connection->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connection->writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        connection->writable->setEnabled(false);
        auto serve = [this, weak] {
            if (const auto connection = weak.lock())
                Serve(connection);
        };
        connect(connection->readable.get(), &QSocketNotifier::activated, this, serve);
        // Reading goes on once the answer to the last message has gone out.
        connect(connection->writable.get(), &QSocketNotifier::activated, this, serve);
        connections_.push_back(connection);
        if (connections_.size() > static_cast<size_t>(kMaxConnections))
            DropOneIdle();
    }
}

void THandOverServer::Serve(const std::shared_ptr<TConnection>& connection) {
    // A handler may run a nested event loop; the outer call goes on reading.
    if (connection->serving || connection->closed)
        return;
    connection->serving = true;
    connection->readable->setEnabled(false);
    connection->writable->setEnabled(false);
    THandOverDecoder& decoder = connection->decoder;
    int handled = 0;
    // One message at a time, and none while its answer waits for the peer to read: a peer that
    // sends without reading makes the server hold one answer, not one per message sent.
    while (!connection->closed) {
        if (!connection->answer.isEmpty()) {
            const ssize_t n = ::send(connection->fd, connection->answer.constData(),
                                     size_t(connection->answer.size()), MSG_NOSIGNAL);
            if (n > 0) {
                connection->answer.remove(0, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                connection->writable->setEnabled(true);
                break;
            }
            Drop(connection); // the peer has gone
            break;
        }
        if (handled == kMessagesPerTurn) {
            connection->readable->setEnabled(true);
            break;
        }
        QByteArray bytes(qsizetype(decoder.BytesWanted()), Qt::Uninitialized);
        const ssize_t n = ::recv(connection->fd, bytes.data(), size_t(bytes.size()), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            connection->readable->setEnabled(true);
            break;
        }
        if (n <= 0) {
            Drop(connection); // closed by the peer, or broken
            break;
        }
        connection->heard = true;
        bytes.truncate(n);
        const auto result = decoder.Add(bytes);
        if (result == THandOverDecoder::hdMore)
            continue;
        if (result == THandOverDecoder::hdBad) {
            Reject(connection, decoder.Error());
            break;
        }
        ++handled;
        // The next message gets the same time.
        connection->stall->start(stallTimeoutMs_);
        // Answered first, handled after (see Exchange).
        if (result == THandOverDecoder::hdBringForward) {
            connection->answer = Answer(0);
            connection->TrySend();
            if (OnBringForward)
                OnBringForward();
        } else {
            connection->answer = Answer(1);
            connection->TrySend();
            if (OnPath)
                OnPath(decoder.Path());
        }
    }
    connection->serving = false;
}

void THandOverServer::DropOneIdle() {
    if (connections_.empty())
        return;
    auto victim = connections_.begin();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (!(*it)->heard && WaitingBytes((*it)->fd) == 0) {
            victim = it;
            break;
        }
    }
    Reject(*victim, QStringLiteral("Too many connections at once."));
}

void THandOverServer::Drop(const std::shared_ptr<TConnection>& connection) {
    connection->Shut();
    std::erase(connections_, connection);
    // Freed from the event loop, once no call on the stack holds it.
    dropped_.push_back(connection);
    if (dropped_.size() == 1)
        QMetaObject::invokeMethod(this, &THandOverServer::FreeDropped, Qt::QueuedConnection);
}

void THandOverServer::FreeDropped() {
    std::erase_if(dropped_,
                  [](const std::shared_ptr<TConnection>& c) { return c.use_count() == 1; });
    if (!dropped_.empty())
        QMetaObject::invokeMethod(this, &THandOverServer::FreeDropped, Qt::QueuedConnection);
}

void THandOverServer::Reject(const std::shared_ptr<TConnection>& connection,
                             const QString& reason) {
    // The connection's handlers go with it: nothing more is read or answered.
    Drop(connection);
    if (OnRejected)
        OnRejected(reason);
}

} // namespace orbipix
