// Bounded download of one "http://" resource into memory: a plain GET over HTTP/1.1 without
// caching. The body is refused when the server answers with a status other than 2xx, when it
// is larger than the limit, and when the server stalls; the caller can stop the download at any
// time. Runs on the calling thread (which needs no running event loop of its own).
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

namespace orbipix::net {

struct THttpLimits {
    int64_t MaxBytes = 256ll << 20;
    int IdleTimeoutMs = 30000; // connecting, and between two blocks of the answer
    int TotalTimeoutMs = 300000;
};

struct THttpResult {
    bool Ok = false;
    int Status = 0; // the HTTP status, 0 when none arrived
    QByteArray Body;
    QString Error; // why it failed, for the user
};

// Called with the bytes received so far and the announced length (0 when none).
using THttpProgress = std::function<void(int64_t received, int64_t total)>;
// Polled while waiting; true stops the download (the result is then not Ok).
using THttpAbortQuery = std::function<bool()>;

// GET http://host:port/path (path starts with "/"), sending the given agent text.
THttpResult HttpGet(const QString& host, uint16_t port, const QByteArray& path,
                    const QByteArray& userAgent, const THttpLimits& limits = {},
                    const THttpProgress& progress = {}, const THttpAbortQuery& aborted = {});

} // namespace orbipix::net
