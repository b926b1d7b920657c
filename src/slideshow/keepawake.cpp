/*
 * Asks the desktop's services over D-Bus, one at a time, to hold off idling, and keeps the cookie
 * needed to undo it. Inhibit starts Ask at the first entry of kServices, and Answered moves to the
 * next one after an error, as long as the hold is still wanted. While a request is out, asking_ is
 * set and Release only notes the wish in releaseWanted_, which Answered then acts on. Once held_
 * is set, cookie_ and holderIndex_ say what to give back and to whom.
 */
#include "slideshow/keepawake.h"

#include <array>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace orbipix {
namespace {

struct TInhibitService {
    const char* Service;
    const char* Path;
    const char* Interface;
    bool Session; // the session manager's form: more arguments, another release name
};

// In the order asked: the common screen-saver interface at its two usual paths, then the
// session manager's idle inhibition.
constexpr std::array<TInhibitService, 3> kServices{{
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     false},
    {"org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", false},
    {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", true},
}};

constexpr uint32_t kInhibitIdle = 8;

QDBusMessage Method(const TInhibitService& s, const char* method) {
    return QDBusMessage::createMethodCall(
        QString::fromLatin1(s.Service), QString::fromLatin1(s.Path),
        QString::fromLatin1(s.Interface), QString::fromLatin1(method));
}

} // namespace

TKeepAwake::TKeepAwake(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

TKeepAwake::~TKeepAwake() {
    if (asking_ && pending_) {
        // The answer outlives this object: whatever it holds is given back when it comes.
        pending_->disconnect(this);
        // The watcher is a child of this object and would be deleted with it, losing the cookie,
        // so the application takes it over.
        pending_->setParent(QCoreApplication::instance());
        // The handler gets its own copies of the service entry and the bus, because no member can
        // be read by the time it runs.
        const TInhibitService s = kServices[askingIndex_];
        QObject::connect(pending_, &QDBusPendingCallWatcher::finished, pending_,
                         [bus = bus_, s](QDBusPendingCallWatcher* w) mutable {
                             w->deleteLater();
                             QDBusPendingReply<uint32_t> reply = *w;
                             if (reply.isError())
                                 return;
                             QDBusMessage call = Method(s, s.Session ? "Uninhibit" : "UnInhibit");
                             call << reply.value();
                             bus.asyncCall(call);
                         });
        return;
    }
    Release();
}

void TKeepAwake::Inhibit(const QString& application, const QString& reason) {
    if (held_ || asking_)
        return;
    application_ = application;
    reason_ = reason;
    releaseWanted_ = false;
    Ask(0);
}

void TKeepAwake::Ask(size_t candidate) {
    // Without a bus connection Unavailable is emitted from inside Inhibit itself, before that call
    // returns.
    if (candidate >= kServices.size() || !bus_.isConnected()) {
        asking_ = false;
        emit Unavailable();
        return;
    }
    asking_ = true;
    const TInhibitService& s = kServices[candidate];
    QDBusMessage call = Method(s, "Inhibit");
    if (s.Session)
        call << application_ << uint32_t(0) << reason_ << kInhibitIdle;
    else
        call << application_ << reason_;
    // A timeout arrives as an error and moves on to the next service, so three silent ones take
    // about 15 seconds.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    pending_ = watcher;
    askingIndex_ = candidate;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, candidate](QDBusPendingCallWatcher* w) { Answered(candidate, w); });
}

void TKeepAwake::Answered(size_t candidate, QDBusPendingCallWatcher* call) {
    // The watcher is still emitting its signal here, so its deletion is put off and the reply can
    // be read from it below.
    call->deleteLater();
    pending_ = nullptr;
    QDBusPendingReply<uint32_t> reply = *call;
    if (reply.isError()) {
        if (releaseWanted_) {
            asking_ = false;
            return;
        }
        Ask(candidate + 1);
        return;
    }
    // Cleared before the Release below, which would otherwise only note the wish again and leave
    // the hold in place.
    asking_ = false;
    held_ = true;
    cookie_ = reply.value();
    holderIndex_ = candidate;
    holder_ = QString::fromLatin1(kServices[candidate].Service) +
              QString::fromLatin1(kServices[candidate].Path);
    // The show ended while the answer was on its way.
    if (releaseWanted_)
        Release();
}

void TKeepAwake::Release() {
    if (asking_) {
        releaseWanted_ = true;
        return;
    }
    if (!held_)
        return;
    // Cleared before the call goes out, and no reply is awaited, so a second Release sends
    // nothing.
    held_ = false;
    const TInhibitService& s = kServices[holderIndex_];
    QDBusMessage call = Method(s, s.Session ? "Uninhibit" : "UnInhibit");
    call << cookie_;
    bus_.asyncCall(call);
}

} // namespace orbipix
