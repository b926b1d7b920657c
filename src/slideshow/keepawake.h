// Keeps the screen saver and the display's power saving away while a slide show runs, through
// the desktop's inhibit interface on the session bus. The calls are asynchronous, so a desktop
// that is slow or absent never stalls the window; without any service the show simply runs.
#pragma once

#include <memory>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace orbipix {

class TKeepAwake : public QObject {
    Q_OBJECT
public:
    explicit TKeepAwake(QDBusConnection bus, QObject* parent = nullptr);
    ~TKeepAwake() override;

    // Asks the first service that answers to hold the screen saver off.
    void Inhibit(const QString& application, const QString& reason);
    // Lets the screen saver come back (also when the request is still on its way).
    void Release();

    // A service holds the screen saver off for us.
    bool IsHeld() const { return held_; }
    // The service and path that answered ("" before an answer, or when none did).
    QString Holder() const { return holder_; }

signals:
    // Every service was asked and none answered.
    void Unavailable();

private:
    void Ask(size_t candidate);
    void Answered(size_t candidate, QDBusPendingCallWatcher* call);

    QDBusConnection bus_;
    QString application_, reason_;
    bool held_ = false;
    bool asking_ = false;
    bool releaseWanted_ = false;
    uint32_t cookie_ = 0;
    size_t holderIndex_ = 0, askingIndex_ = 0;
    QDBusPendingCallWatcher* pending_ = nullptr;
    QString holder_;
};

} // namespace orbipix
