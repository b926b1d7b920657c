/*
 * Finds a monitor's colour profile, first by asking colord on the system bus and, if that names no
 * file, from a property of the X root window. The colord lookup is a chain of three asynchronous
 * calls per output that can be started early; watchers move it on, and a caller who needs the
 * answer waits for the rest. Its outcome is kept for the process, even when empty. The maps have
 * no lock, so calls belong on the application object's thread, where the watchers report.
 */
#include "platform/displayprofile/displayprofile.h"

#include <map>
#include <optional>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace orbipix {

namespace {

// Monitor profiles are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;
constexpr int kDBusTimeoutMs = 500;

const QString kX11Prefix = QStringLiteral("x11-");

// Profiles read from the X server, by the name handed out for them. They have no file, so
// SystemReadMonitorProfile finds their bytes here.
std::map<QString, QByteArray>& X11Profiles() {
    static std::map<QString, QByteArray> profiles;
    return profiles;
}

// The number is a position in Qt's current screen list, so it can mean another monitor after one
// is plugged in or removed.
QScreen* ScreenAt(int32_t monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return monitor >= 0 && monitor < screens.size() ? screens[monitor] : nullptr;
}

const QString kColord = QStringLiteral("org.freedesktop.ColorManager");

// One call with a short timeout (no introspection): an absent daemon answers at once, a stuck
// one costs half a second per call. Sent without waiting for the answer.
QDBusPendingCall CallColord(const QString& path, const QString& interface, const QString& method,
                            const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kColord, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().asyncCall(message, kDBusTimeoutMs);
}

QDBusPendingCall ColordProperty(const QString& path, const QString& interface,
                                const QString& name) {
    return CallColord(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("Get"), {interface, name});
}

// A property reply wraps its value in a D-Bus variant, which is removed here. An error or a
// timeout gives an invalid value, which reads as an empty list or text and so ends the lookup.
QVariant PropertyValue(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The colour daemon's answer for one monitor (by its output name), asked for once: the device,
// then its profiles, then the first profile's file. The calls go out without waiting; whoever
// needs the answer first waits for what is still missing.
struct TColordLookup {
    // The stage names the call whose answer is awaited. At Done the file is final, and empty if
    // any step failed.
    enum TStage { Device, Profiles, FileName, Done };
    TStage stage = Device;
    std::optional<QDBusPendingCall> call;
    int32_t generation = 0; // which call a watcher belongs to
    QString file;
};

std::map<QString, TColordLookup>& ColordLookups() {
    static std::map<QString, TColordLookup> lookups;
    return lookups;
}

void WatchColord(const QString& output);

// Takes the finished call's answer and sends the next call.
void AdvanceColord(const QString& output) {
    // The reference stays valid while other outputs are added, because a std::map does not move
    // its entries.
    TColordLookup& l = ColordLookups()[output];
    if (l.stage == TColordLookup::Done || !l.call || !l.call->isFinished())
        return;
    const QDBusMessage reply = l.call->reply();
    // Cleared before the switch, so that a call found after it is a new one that needs a watcher.
    l.call.reset();
    switch (l.stage) {
    case TColordLookup::Device:
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QString device = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
            l.call = ColordProperty(device, kColord + QStringLiteral(".Device"),
                                    QStringLiteral("Profiles"));
            l.stage = TColordLookup::Profiles;
        } else {
            l.stage = TColordLookup::Done;
        }
        break;
    case TColordLookup::Profiles: {
        const QVariant profiles = PropertyValue(reply);
        QList<QDBusObjectPath> paths;
        // The list may arrive still packed as a D-Bus argument, which has to be unpacked by hand,
        // or already converted.
        if (profiles.canConvert<QDBusArgument>())
            profiles.value<QDBusArgument>() >> paths;
        else
            paths = qvariant_cast<QList<QDBusObjectPath>>(profiles);
        if (paths.isEmpty()) {
            l.stage = TColordLookup::Done;
        } else {
            l.call = ColordProperty(paths.first().path(), kColord + QStringLiteral(".Profile"),
                                    QStringLiteral("Filename"));
            l.stage = TColordLookup::FileName;
        }
        break;
    }
    case TColordLookup::FileName:
        l.file = PropertyValue(reply).toString();
        l.stage = TColordLookup::Done;
        break;
    case TColordLookup::Done:
        break;
    }
    if (l.call)
        WatchColord(output);
}

void WatchColord(const QString& output) {
    TColordLookup& l = ColordLookups()[output];
    // The number tells a late watcher that its call is gone. The first watcher holds 1; a waiting
    // caller raises the count to 2, takes the answer, and the next watcher gets 3, so the first
    // one no longer matches.
    const int32_t generation = ++l.generation;
    auto* watcher = new QDBusPendingCallWatcher(*l.call, qGuiApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qGuiApp,
                     [output, generation](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         // A call already taken by a waiting caller is not taken twice.
                         if (ColordLookups()[output].generation == generation)
                             AdvanceColord(output);
                     });
}

void StartColordLookup(const QString& output) {
    // Tested before operator[] creates the entry, so each output is looked up once. A missing
    // system bus is recorded as Done and not tried again.
    if (ColordLookups().count(output) != 0)
        return;
    TColordLookup& l = ColordLookups()[output];
    if (qGuiApp == nullptr || !QDBusConnection::systemBus().isConnected()) {
        l.stage = TColordLookup::Done;
        return;
    }
    l.call =
        CallColord(QStringLiteral("/org/freedesktop/ColorManager"), kColord,
                   QStringLiteral("FindDeviceByProperty"), {QStringLiteral("XRANDR_name"), output});
    WatchColord(output);
}

QString ColordProfile(const QScreen* screen) {
    const QString output = screen->name();
    StartColordLookup(output);
    TColordLookup& l = ColordLookups()[output];
    // Each round waits for one call and sends the next. Three slow answers can take 3 x 500 = 1500
    // ms, but a timeout ends the chain at once.
    while (l.stage != TColordLookup::Done && l.call) {
        l.call->waitForFinished();
        ++l.generation;
        AdvanceColord(output);
    }
    return l.file;
}

QByteArray X11Property(xcb_connection_t* connection, const QByteArray& atomName) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(atomName.size()), atomName.constData()),
        nullptr);
    if (atom == nullptr)
        return {};
    const xcb_atom_t name = atom->atom;
    free(atom);
    // The atom was requested only if it already exists, so none means that no client has used this
    // property name.
    if (name == XCB_ATOM_NONE)
        return {};
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (root == nullptr)
        return {};
    // The length is counted in units of four bytes, hence the division. A property above the limit
    // leaves bytes_after above 0 and is refused below rather than used in part.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         uint32_t(kMaxProfileBytes / 4)),
        nullptr);
    if (reply == nullptr)
        return {};
    QByteArray bytes;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && reply->bytes_after == 0 && length > 0)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    free(reply);
    return bytes;
}

// Gives an empty name when Qt is not running on X11, since there is no connection to ask.
QString X11Profile(int32_t monitor) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return {};
    // The first monitor's property has no number; monitor 1 uses "_ICC_PROFILE_1".
    const QByteArray atomName =
        monitor == 0 ? QByteArray("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(monitor);
    const QByteArray bytes = X11Property(connection, atomName);
    if (bytes.isEmpty())
        return {};
    // Part of the content's hash goes into the name, so a changed profile gets a new name and
    // anything remembered under the old one is not mistaken for it.
    const QString name =
        kX11Prefix + QString::fromLatin1(atomName) + QLatin1Char('-') +
        QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)) +
        QStringLiteral(".icc");
    X11Profiles()[name] = bytes;
    return name;
}

} // namespace

// Sends the first call for each screen without waiting, so that a later SystemMonitorProfileName
// finds some or all of the answer ready.
void SystemStartMonitorProfileLookup() {
    if (qGuiApp == nullptr)
        return;
    for (const QScreen* screen : QGuiApplication::screens())
        StartColordLookup(screen->name());
}

// Without a window, or for one without a screen, the primary screen counts. The result is -1 when
// there is no application object or no screen.
int32_t SystemMonitorFromWindow(const QWindow* window) {
    if (qGuiApp == nullptr)
        return -1;
    QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return int32_t(QGuiApplication::screens().indexOf(screen));
}

QString SystemMonitorProfileName(int32_t monitor) {
    QScreen* screen = ScreenAt(monitor);
    if (screen == nullptr)
        return {};
    const QString file = ColordProfile(screen);
    if (!file.isEmpty())
        return file;
    return X11Profile(monitor);
}

// Names from the X server must come from this process, as their bytes exist only in memory; any
// other name is opened as a path. A file that cannot be opened or is above the limit gives empty
// bytes.
QByteArray SystemReadMonitorProfile(const QString& name) {
    const auto kept = X11Profiles().find(name);
    if (kept != X11Profiles().end())
        return kept->second;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxProfileBytes)
        return {};
    return file.readAll();
}

} // namespace orbipix
