// One running instance per user: the instance lock, and the hand-over by which a second start
// passes its path to the running instance. The hand-over travels over a local socket in the
// user's private runtime folder: a "bring forward" message, then the path as UTF-16 with its
// terminating zero, answered 1. The server serves only peers of its own user and reads at most
// one bounded path per message.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orbipix {

// "Quarnlite_Orbipix": held by the running instance for its whole life.
QString InstanceLockName();
// "FQuarnlite_Orbipix_Un": held while "-Unstall" runs.
QString UninstallLockName();
// The socket's name: the main window's class name, by which a second start finds it.
QString HandOverServerName();

// The folder of the locks and the socket: the user's runtime folder, or the given one (tests).
// Empty when it is not private to the user (owned by another user or open to others), in which
// case no hand-over takes place.
QString PrivateRuntimeFolder(const QString& folder = QString());

// Longest path accepted, in UTF-16 code units without the terminating zero.
constexpr int32_t kMaxHandOverPathLength = 32767;

// Wire form, fixed here: one byte kind per message; a path message follows it with the byte
// count as 32-bit little-endian and that many bytes of UTF-16LE ending in a zero code unit.
// Every message is answered with a 32-bit little-endian value (0 for bring forward, 1 for a
// path).
constexpr uint8_t kHandOverBringForward = 1;
constexpr uint8_t kHandOverPath = 2;

// Sends bring forward (and, with a path, the path) to the running instance and waits for each
// answer; false when no instance listens or it did not answer in time.
bool SendBringForward(const QString& folder = QString(), int timeoutMs = 5000);
bool SendPathToRunningInstance(const QString& path, const QString& folder = QString(),
                               int timeoutMs = 5000);

// Reads the messages of one connection as their bytes arrive, holding at most the header and
// one bounded path.
class THandOverDecoder {
public:
    enum TResult { hdMore, hdBringForward, hdPath, hdBad };

    // How many bytes to give Add next (1 between messages).
    qint64 BytesWanted() const;
    bool InMessage() const { return !pending_.isEmpty(); }
    qint64 PendingBytes() const { return pending_.size(); }
    // Takes at most BytesWanted() bytes; a complete message resets the decoder for the next.
    TResult Add(const QByteArray& bytes);
    // The path of the last hdPath, and the reason of an hdBad (after which nothing is read).
    const QString& Path() const { return path_; }
    const QString& Error() const { return error_; }

private:
    TResult Fail(const QString& reason);

    QByteArray pending_;
    QString path_;
    QString error_;
    bool failed_ = false;
};

// The receiving end. Lives on the user-interface thread; handlers run there.
class THandOverServer : public QObject {
    Q_OBJECT
public:
    explicit THandOverServer(QObject* parent = nullptr);
    ~THandOverServer() override;

    // Listens in the private runtime folder (or folder). Only the holder of the instance lock
    // may call it: a socket left by a dead instance is removed first. False when it cannot.
    bool Listen(const QString& folder = QString());
    // Stops listening and drops open connections; later starts find no instance.
    void Close();
    bool IsListening() const;

    std::function<void()> OnBringForward;
    std::function<void(const QString& path)> OnPath;
    // A connection dropped for a reason (wrong user, malformed or oversized message, stalled).
    std::function<void(const QString& reason)> OnRejected;

    // How long a connection may take to deliver each message, the first counted from its
    // acceptance: a peer that sends nothing, or stops inside a message, is dropped then.
    void SetStallTimeout(int milliseconds) { stallTimeoutMs_ = milliseconds; }

    // Connections served at once. One more drops the oldest that has sent nothing yet (else the
    // oldest), so that idle peers cannot keep a real hand-over out.
    static constexpr int kMaxConnections = 32;
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }
    // What the open connections hold in memory: bytes read but not handled and answers not yet
    // sent. A peer that sends without reading its answers is not read further until they go.
    qint64 BufferedBytes() const;

private:
    struct TConnection;

    void Accept();
    void Serve(const std::shared_ptr<TConnection>& connection);
    void Reject(const std::shared_ptr<TConnection>& connection, const QString& reason);
    void Drop(const std::shared_ptr<TConnection>& connection);
    void FreeDropped();
    void DropOneIdle();

    int listener_ = -1;
    QString socketPath_;
    std::unique_ptr<QSocketNotifier> acceptor_;

    // In the order of acceptance.
    std::vector<std::shared_ptr<TConnection>> connections_;
    // Dropped, waiting to be freed from the event loop.
    std::vector<std::shared_ptr<TConnection>> dropped_;
    int stallTimeoutMs_ = 5000;
};

} // namespace orbipix
