#include "platform/displayprofile/displayprofile.h"

#include <map>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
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

std::map<QString, QByteArray>& X11Profiles() {
    static std::map<QString, QByteArray> profiles;
    return profiles;
}

QScreen* ScreenAt(int32_t monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return monitor >= 0 && monitor < screens.size() ? screens[monitor] : nullptr;
}

const QString kColord = QStringLiteral("org.freedesktop.ColorManager");

// One call with a short timeout (no introspection): an absent daemon answers at once, a stuck
// one costs half a second once per monitor.
QDBusMessage CallColord(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kColord, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, kDBusTimeoutMs);
}

QVariant ColordProperty(const QString& path, const QString& interface, const QString& name) {
    const QDBusMessage reply = CallColord(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                          QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

QString ColordProfile(const QScreen* screen) {
    if (!QDBusConnection::systemBus().isConnected())
        return {};
    const QDBusMessage device = CallColord(QStringLiteral("/org/freedesktop/ColorManager"), kColord,
                                           QStringLiteral("FindDeviceByProperty"),
                                           {QStringLiteral("XRANDR_name"), screen->name()});
    if (device.type() != QDBusMessage::ReplyMessage || device.arguments().isEmpty())
        return {};
    const QString devicePath = qvariant_cast<QDBusObjectPath>(device.arguments().first()).path();
    const QVariant profiles =
        ColordProperty(devicePath, kColord + QStringLiteral(".Device"), QStringLiteral("Profiles"));
    QList<QDBusObjectPath> paths;
    if (profiles.canConvert<QDBusArgument>())
        profiles.value<QDBusArgument>() >> paths;
    else
        paths = qvariant_cast<QList<QDBusObjectPath>>(profiles);
    if (paths.isEmpty())
        return {};
    return ColordProperty(paths.first().path(), kColord + QStringLiteral(".Profile"),
                          QStringLiteral("Filename"))
        .toString();
}

QByteArray X11Property(xcb_connection_t* connection, const QByteArray& atomName) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(atomName.size()), atomName.constData()),
        nullptr);
    if (atom == nullptr)
        return {};
    const xcb_atom_t name = atom->atom;
    free(atom);
    if (name == XCB_ATOM_NONE)
        return {};
    const xcb_screen_t* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (root == nullptr)
        return {};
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

QString X11Profile(int32_t monitor) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr)
        return {};
    const QByteArray atomName =
        monitor == 0 ? QByteArray("_ICC_PROFILE") : "_ICC_PROFILE_" + QByteArray::number(monitor);
    const QByteArray bytes = X11Property(connection, atomName);
    if (bytes.isEmpty())
        return {};
    const QString name =
        kX11Prefix + QString::fromLatin1(atomName) + QLatin1Char('-') +
        QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)) +
        QStringLiteral(".icc");
    X11Profiles()[name] = bytes;
    return name;
}

} // namespace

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
