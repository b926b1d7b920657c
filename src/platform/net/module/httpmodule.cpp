#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "platform/net/httpcalls.h"

namespace orbipix::net {

namespace {

THttpResult Get(const QString& host, uint16_t port, const QByteArray& path,
                const QByteArray& userAgent, const THttpLimits& limits,
                const THttpProgress& progress, const THttpAbortQuery& aborted) {
    THttpResult result;
    const QString hostPart = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                                 ? QLatin1Char('[') + host + QLatin1Char(']')
                                 : host;
    const QUrl url(QStringLiteral("http://") + hostPart + QLatin1Char(':') + QString::number(port) +
                       QString::fromLatin1(path),
                   QUrl::StrictMode);
    if (host.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        result.Error = QStringLiteral("Invalid address");
        return result;
    }

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(limits.IdleTimeoutMs);

    QEventLoop loop;
    QNetworkReply* reply = manager.get(request);
    QString failure;
    // An abort does not always end a request at once (one still connecting waits for its
    // timeout), so the wait ends here and the request is dropped with the reply.
    const auto fail = [&](const QString& why) {
        if (failure.isEmpty())
            failure = why;
        reply->abort();
        loop.quit();
    };
    const auto statusOf = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    int64_t announced = 0;

    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const int status = statusOf();
        if (status >= 300 && status < 400)
            return; // a redirect still to be followed
        if (status != 0 && (status < 200 || status > 299)) {
            fail(QStringLiteral("The server answered %1 %2")
                     .arg(status)
                     .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
            return;
        }
        announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > limits.MaxBytes)
            fail(QStringLiteral("The image is larger than %1 bytes").arg(limits.MaxBytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const int status = statusOf();
        if (status < 200 || status > 299)
            return;
        result.Body += reply->read(limits.MaxBytes + 1 - result.Body.size());
        if (result.Body.size() > limits.MaxBytes) {
            fail(QStringLiteral("The image is larger than %1 bytes").arg(limits.MaxBytes));
            return;
        }
        if (progress)
            progress(result.Body.size(), announced);
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // The caller's stop request is a flag another thread sets: look at it often.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (aborted && aborted())
            fail(QStringLiteral("The download was stopped"));
    });
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, &loop,
                     [&] { fail(QStringLiteral("The download took too long")); });
    poll.start();
    total.start(limits.TotalTimeoutMs);
    if (!reply->isFinished() && failure.isEmpty())
        loop.exec();
    poll.stop();
    total.stop();

    result.Status = statusOf();
    if (!failure.isEmpty()) {
        result.Error = failure;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.Error = reply->error() == QNetworkReply::OperationCanceledError
                           ? QStringLiteral("The server stopped answering")
                           : reply->errorString();
    } else if (result.Status < 200 || result.Status > 299) {
        result.Error = QStringLiteral("The server answered %1").arg(result.Status);
    } else {
        result.Body += reply->readAll();
        if (result.Body.size() > limits.MaxBytes)
            result.Error = QStringLiteral("The image is larger than %1 bytes").arg(limits.MaxBytes);
        else
            result.Ok = true;
    }
    if (!result.Ok)
        result.Body.clear();
    delete reply;
    return result;
}

} // namespace

} // namespace orbipix::net

extern "C" __attribute__((visibility("default"))) const orbipix::net::THttpCalls*
OrbipixHttpCalls() {
    static const orbipix::net::THttpCalls calls{orbipix::net::kHttpCallsVersion, orbipix::net::Get};
    return &calls;
}
