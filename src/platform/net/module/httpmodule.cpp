#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "platform/net/httpcalls.h"

namespace orbipix::net {

// Waits for one reply on the calling thread. Qt Network's own thread can drop the last
// reference to a connection of the reply; a functor connection would then be freed by code of
// this library without the order Qt keeps inside itself, so the reply and the timers reach named
// slots, whose connections Qt alone keeps and frees.
class TDownloadWait : public QObject {
    Q_OBJECT

public:
    TDownloadWait(QNetworkReply* reply, const THttpLimits& limits, const THttpProgress& progress,
                  const THttpAbortQuery& aborted, THttpResult& result)
        : reply_(reply), limits_(limits), progress_(progress), aborted_(aborted), result_(result) {
        connect(reply, SIGNAL(metaDataChanged()), this, SLOT(MetaDataChanged()));
        connect(reply, SIGNAL(readyRead()), this, SLOT(ReadyRead()));
        connect(reply, SIGNAL(finished()), &loop_, SLOT(quit()));
        // The caller's stop request is a flag another thread sets: look at it often.
        poll_.setInterval(20);
        connect(&poll_, SIGNAL(timeout()), this, SLOT(Poll()));
        total_.setSingleShot(true);
        connect(&total_, SIGNAL(timeout()), this, SLOT(TookTooLong()));
    }

    // Returns the first failure, empty when the reply ended by itself.
    QString Run() {
        poll_.start();
        total_.start(limits_.TotalTimeoutMs);
        if (!reply_->isFinished() && failure_.isEmpty())
            loop_.exec();
        poll_.stop();
        total_.stop();
        return failure_;
    }

    int Status() const {
        return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private slots:
    void MetaDataChanged() {
        const int status = Status();
        if (status >= 300 && status < 400)
            return; // a redirect still to be followed
        if (status != 0 && (status < 200 || status > 299)) {
            Fail(
                QStringLiteral("The server answered %1 %2")
                    .arg(status)
                    .arg(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
            return;
        }
        announced_ = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced_ > limits_.MaxBytes)
            Fail(QStringLiteral("The image is larger than %1 bytes").arg(limits_.MaxBytes));
    }

    void ReadyRead() {
        const int status = Status();
        if (status < 200 || status > 299)
            return;
        result_.Body += reply_->read(limits_.MaxBytes + 1 - result_.Body.size());
        if (result_.Body.size() > limits_.MaxBytes) {
            Fail(QStringLiteral("The image is larger than %1 bytes").arg(limits_.MaxBytes));
            return;
        }
        if (progress_)
            progress_(result_.Body.size(), announced_);
    }

    void Poll() {
        if (aborted_ && aborted_())
            Fail(QStringLiteral("The download was stopped"));
    }

    void TookTooLong() { Fail(QStringLiteral("The download took too long")); }

private:
    // An abort does not always end a request at once (one still connecting waits for its
    // timeout), so the wait ends here and the request is dropped with the reply.
    void Fail(const QString& why) {
        if (failure_.isEmpty())
            failure_ = why;
        reply_->abort();
        loop_.quit();
    }

    QNetworkReply* reply_;
    const THttpLimits& limits_;
    const THttpProgress& progress_;
    const THttpAbortQuery& aborted_;
    THttpResult& result_;
    QEventLoop loop_;
    QTimer poll_;
    QTimer total_;
    QString failure_;
    int64_t announced_ = 0;
};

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

    QNetworkReply* reply = manager.get(request);
    {
        TDownloadWait wait(reply, limits, progress, aborted, result);
        const QString failure = wait.Run();
        result.Status = wait.Status();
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
                result.Error =
                    QStringLiteral("The image is larger than %1 bytes").arg(limits.MaxBytes);
            else
                result.Ok = true;
        }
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

#include "httpmodule.moc"
