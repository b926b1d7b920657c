// A tiny HTTP server on the loopback address for tests, served by the event loop of the thread
// that created it. Each path answers with a fixed status and body, or with an endless body, or
// with headers and then silence. Tests that use it link Qt6::Network.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace orbipix::test {

// Answers each HTTP request from a table of routes keyed by path. A new connection gets its own
// buffer, incoming bytes gather there until the blank line that ends a request head, and the head
// is then recorded and answered. All of this happens in signal handlers, so the owning thread must
// keep its event loop turning while a client waits; a client that blocks that thread gets no
// answer.
class LoopbackHttpServer {
public:
    enum Kind { Fixed, Endless, Stall };
    struct Route {
        Kind kind = Fixed;
        int status = 200;
        QByteArray body;
        bool sendLength = true;
    };

    LoopbackHttpServer() {
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    }
    ~LoopbackHttpServer() {
        // The sockets are children of server_, which is destroyed after routes_ and requests_;
        // aborting here ends open connections while the members their handlers use still exist.
        for (const QPointer<QTcpSocket>& s : sockets_)
            if (s)
                s->abort();
    }

    uint16_t Port() const { return server_.serverPort(); }
    QByteArray Url(const char* path) const {
        return "http://127.0.0.1:" + QByteArray::number(Port()) + path;
    }
    void Serve(const QByteArray& path, Route route) { routes_.insert(path, std::move(route)); }
    // The request heads received so far, in order.
    const QList<QByteArray>& Requests() const { return requests_; }

private:
    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            sockets_ << socket;
            auto* buffer = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isNull())
                    return;
                const QByteArray head = buffer->left(end);
                buffer->clear();
                requests_ << head;
                Answer(socket, head);
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& head) {
        // "GET /a?x=1 HTTP/1.1" gives the key "/a?x=1": a query counts as part of the path.
        const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
        const auto it = routes_.constFind(path);
        const Route route = it == routes_.constEnd() ? Route{Fixed, 404, "Not here", true} : *it;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + " " +
                         (route.status == 200 ? "OK" : "Error") + "\r\n";
        // Without a length the client learns where a fixed body ends only from the close of the
        // connection.
        if (route.kind == Fixed && route.sendLength)
            out += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        socket->write(out);
        if (route.kind == Fixed) {
            socket->write(route.body);
            socket->disconnectFromHost();
        } else if (route.kind == Endless) {
            const QByteArray block(64 * 1024, 'x');
            socket->write(block);
            // Refilling only when less than one block is queued keeps the unsent data under 128
            // KiB, however slowly the client reads.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, block] {
                if (socket->bytesToWrite() < block.size())
                    socket->write(block);
            });
        }
    }

    QTcpServer server_;
    QHash<QByteArray, Route> routes_;
    QList<QByteArray> requests_;
    QList<QPointer<QTcpSocket>> sockets_;
};

} // namespace orbipix::test
