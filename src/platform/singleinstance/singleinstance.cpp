#include "platform/singleinstance/singleinstance.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include "platform/locking/locking.h"

namespace orbipix {
namespace {

constexpr qint64 kMaxPathBytes = (kMaxHandOverPathLength + 1) * 2;

QString SocketPath(const QString& folder) {
    return folder + QLatin1Char('/') + HandOverServerName();
}

QByteArray Answer(uint32_t value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Reads exactly n bytes or gives up at the deadline.
bool ReadExactly(QLocalSocket& socket, qint64 n, QByteArray& out, const QDeadlineTimer& deadline) {
    out.clear();
    while (out.size() < n) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(
                                                std::max<qint64>(0, deadline.remainingTime()))))
            return false;
        out += socket.read(n - out.size());
    }
    return true;
}

bool Exchange(const QString& folder, const QByteArray& message, int messages, int timeoutMs) {
    const QString base = PrivateRuntimeFolder(folder);
    if (base.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(SocketPath(base));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (socket.write(message) != message.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return false;
    // Each message is answered as soon as it has been read, before it is handled: the server
    // handles the messages of a connection in their order, and a message box opened by a
    // handler must not hold the second start.
    QByteArray answer;
    for (int i = 0; i < messages; ++i)
        if (!ReadExactly(socket, 4, answer, deadline))
            return false;
    socket.disconnectFromServer();
    return true;
}

QByteArray BringForwardMessage() {
    return QByteArray(1, static_cast<char>(kHandOverBringForward));
}

// What Qt may read ahead of a connection: one whole message.
constexpr qint64 kReadAhead = 5 + kMaxPathBytes;

// Bytes waiting in the kernel for a descriptor, 0 when it cannot tell.
int WaitingBytes(qintptr descriptor) {
    int n = 0;
    return ::ioctl(static_cast<int>(descriptor), FIONREAD, &n) == 0 ? n : 0;
}

} // namespace

// One accepted connection: what has been read of the message in progress.
struct THandOverServer::TConnection {
    QPointer<QLocalSocket> socket;
    QPointer<QTimer> stall; // a child of the socket
    THandOverDecoder decoder;
    bool serving = false;
    bool heard = false;  // a byte has come
    bool closed = false; // dropped or gone: nothing more is read or answered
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
    if (base.isEmpty())
        return false;
    const QString path = SocketPath(base);
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &THandOverServer::Accept);
    if (!server_->listen(path)) {
        server_.reset();
        return false;
    }
    return true;
}

void THandOverServer::Close() {
    connections_.clear();
    if (!server_)
        return;
    server_->close();
    // The sockets are children of the server and go with it.
    server_.reset();
}

bool THandOverServer::IsListening() const {
    return server_ && server_->isListening();
}

qint64 THandOverServer::BufferedBytes() const {
    qint64 bytes = 0;
    for (const auto& connection : connections_) {
        bytes += connection->decoder.PendingBytes();
        if (connection->socket)
            bytes += connection->socket->bytesAvailable() + connection->socket->bytesToWrite();
    }
    return bytes;
}

void THandOverServer::Accept() {
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                         &peer, &size) != 0 ||
            peer.uid != ::geteuid()) {
            Reject(socket, QStringLiteral("The peer is not of this user."));
            continue;
        }
        socket->setReadBufferSize(kReadAhead);
        auto connection = std::make_shared<TConnection>();
        connection->socket = socket;
        auto* stall = new QTimer(socket);
        connection->stall = stall;
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, this, [this, connection] {
            if (connection->closed)
                return;
            Reject(connection->socket, connection->decoder.InMessage()
                                           ? QStringLiteral("The peer stalled inside a message.")
                                           : QStringLiteral("The peer stalled before a message."));
        });
        // From the acceptance on: a peer that never sends a byte is dropped as well.
        stall->start(stallTimeoutMs_);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            Forget(socket);
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, connection] { Serve(connection); });
        // Reading goes on once the answer to the last message has gone out.
        connect(socket, &QLocalSocket::bytesWritten, this,
                [this, connection] { Serve(connection); });
        connections_.push_back(connection);
        if (connections_.size() > static_cast<size_t>(kMaxConnections))
            DropOneIdle();
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
}

void THandOverServer::Serve(const std::shared_ptr<TConnection>& connection) {
    // A handler may run a nested event loop; the outer call goes on reading.
    if (connection->serving || connection->closed)
        return;
    connection->serving = true;
    QPointer<QLocalSocket> socket = connection->socket;
    // One message at a time, and none while its answer waits for the peer to read: a peer that
    // sends without reading makes the server hold one answer, not one per message sent.
    while (socket && !connection->closed && socket->bytesToWrite() == 0 &&
           socket->bytesAvailable() > 0) {
        THandOverDecoder& decoder = connection->decoder;
        connection->heard = true;
        const auto result = decoder.Add(socket->read(decoder.BytesWanted()));
        if (result == THandOverDecoder::hdMore)
            continue;
        if (result == THandOverDecoder::hdBad) {
            Reject(socket, decoder.Error());
            break;
        }
        // The next message gets the same time.
        connection->stall->start(stallTimeoutMs_);
        // Answered first, handled after (see Exchange).
        if (result == THandOverDecoder::hdBringForward) {
            socket->write(Answer(0));
            if (OnBringForward)
                OnBringForward();
        } else {
            socket->write(Answer(1));
            if (OnPath)
                OnPath(decoder.Path());
        }
    }
    if (socket)
        connection->serving = false;
}

void THandOverServer::DropOneIdle() {
    auto victim = connections_.begin();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        const QLocalSocket* socket = (*it)->socket;
        if (!(*it)->heard && socket && socket->bytesAvailable() == 0 &&
            WaitingBytes(socket->socketDescriptor()) == 0) {
            victim = it;
            break;
        }
    }
    if (QLocalSocket* socket = (*victim)->socket)
        Reject(socket, QStringLiteral("Too many connections at once."));
    else
        Forget(nullptr); // connections whose socket is already gone
}

void THandOverServer::Forget(const QLocalSocket* socket) {
    std::erase_if(connections_, [socket](const std::shared_ptr<TConnection>& connection) {
        if (connection->socket && connection->socket != socket)
            return false;
        connection->closed = true;
        if (connection->stall)
            connection->stall->stop();
        return true;
    });
}

void THandOverServer::Reject(QLocalSocket* socket, const QString& reason) {
    if (!socket)
        return;
    Forget(socket);
    if (OnRejected)
        OnRejected(reason);
    // The connection's handlers go with it: nothing more is read or answered.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace orbipix
