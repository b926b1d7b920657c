/*
 * Runs HttpGet against a server on the loopback address and checks what comes back: status and
 * body on success, an error text and no body on failure. Tests that need a reply first register a
 * path with the behaviour it should show, then fetch it through the server's port. The size and
 * idle limits, a refused connection, bad host names and cancelling from a callback are covered
 * too.
 */
#include <atomic>

#include <QTcpServer>

#include <gtest/gtest.h>

#include "platform/net/httpdownload.h"
#include "support/loopbackhttp.h"

namespace orbipix::net {
namespace {

using test::LoopbackHttpServer;

QString Local() {
    return QStringLiteral("127.0.0.1");
}

TEST(HttpGet, FetchesTheBodyWithTheRequestOfAnOldBrowser) {
    LoopbackHttpServer server;
    server.Serve("/a/b.png?x=1", {LoopbackHttpServer::Fixed, 200, "image bytes", true});
    std::vector<std::pair<int64_t, int64_t>> calls;
    const THttpResult r =
        HttpGet(Local(), server.Port(), "/a/b.png?x=1", "Mozilla/4.*", {},
                [&](int64_t got, int64_t total) { calls.emplace_back(got, total); });
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Status, 200);
    EXPECT_EQ(r.Body, QByteArray("image bytes"));
    ASSERT_FALSE(calls.empty());
    // The last progress call must report 11 of 11, the length of "image bytes".
    EXPECT_EQ(calls.back(), std::make_pair(int64_t(11), int64_t(11)));
    ASSERT_EQ(server.Requests().size(), 1);
    const QByteArray head = server.Requests().first();
    EXPECT_TRUE(head.startsWith("GET /a/b.png?x=1 HTTP/1.1\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("User-Agent: Mozilla/4.*\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("Cache-Control: no-cache")) << head.constData();
}

TEST(HttpGet, FailuresEndWithAnErrorAndNoBody) {
    LoopbackHttpServer server;
    server.Serve("/endless", {LoopbackHttpServer::Endless, 200, {}, false});
    server.Serve("/big", {LoopbackHttpServer::Fixed, 200, QByteArray(5000, 'b'), true});
    // Without an announced length the limit can only be noticed while the body arrives, so this
    // path exercises the count of received bytes.
    server.Serve("/big-unannounced",
                 {LoopbackHttpServer::Fixed, 200, QByteArray(5000, 'b'), false});
    server.Serve("/stall", {LoopbackHttpServer::Stall, 200, {}, false});
    THttpLimits limits;
    // The limit lies below the 5000 bytes of the big replies; the short idle time keeps the
    // stalled one from holding up the test.
    limits.MaxBytes = 4096;
    limits.IdleTimeoutMs = 300;

    const struct {
        const char* path;
        QString error;
    } cases[] = {
        {"/missing", QStringLiteral("The server answered 404 Error")},
        {"/endless", QStringLiteral("The image is larger than 4096 bytes")},
        {"/big", QStringLiteral("The image is larger than 4096 bytes")},
        {"/big-unannounced", QStringLiteral("The image is larger than 4096 bytes")},
        {"/stall", QStringLiteral("The server stopped answering")},
    };
    for (const auto& c : cases) {
        const THttpResult r = HttpGet(Local(), server.Port(), c.path, "agent", limits);
        EXPECT_FALSE(r.Ok) << c.path;
        EXPECT_EQ(r.Error, c.error) << c.path;
        EXPECT_TRUE(r.Body.isEmpty()) << c.path;
    }
    // The status survives the failure, so a caller can still tell a 404 from a broken connection.
    EXPECT_EQ(HttpGet(Local(), server.Port(), "/missing", "agent", limits).Status, 404);
}

TEST(HttpGet, RefusedConnectionAndBadAddresses) {
    // Listening on port 0 lets the system pick a free port, whose number is used once the listener
    // is gone.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const uint16_t port = probe.serverPort();
    probe.close(); // nothing listens there now
    const THttpResult refused = HttpGet(Local(), port, "/x", "agent");
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Error.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << refused.Error.toStdString();

    for (const QString& host : {QString(), QStringLiteral("bad host")}) {
        const THttpResult bad = HttpGet(host, 80, "/x", "agent");
        EXPECT_FALSE(bad.Ok) << host.toStdString();
        EXPECT_EQ(bad.Error, QStringLiteral("Invalid address")) << host.toStdString();
    }
}

TEST(HttpGet, StopsWhenTheCallerAsks) {
    LoopbackHttpServer server;
    server.Serve("/endless", {LoopbackHttpServer::Endless, 200, {}, false});
    std::atomic<bool> stop{false};
    int64_t seen = 0;
    const THttpResult r = HttpGet(
        Local(), server.Port(), "/endless", "agent", {},
        [&](int64_t got, int64_t) {
            seen = got;
            // The flag set here is read by the last callback, which is what ends the transfer.
            if (got > 100000)
                stop = true;
        },
        [&] { return stop.load(); });
    EXPECT_FALSE(r.Ok);
    EXPECT_GT(seen, 100000);
    // The bound, 268435456 bytes, leaves ample room for data already under way when the flag was
    // set.
    EXPECT_LT(seen, int64_t(256) << 20);
}

} // namespace
} // namespace orbipix::net
