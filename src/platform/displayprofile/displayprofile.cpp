#include "platform/displayprofile/displayprofile.h"

#include <map>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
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

QString ColordProfile(const QScreen* screen) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {};
    const QString service = QStringLiteral("org.freedesktop.ColorManager");
    QDBusInterface manager(service, QStringLiteral("/org/freedesktop/ColorManager"), service, bus);
    if (!manager.isValid())
        return {};
    manager.setTimeout(kDBusTimeoutMs);
    const QDBusReply<QDBusObjectPath> device = manager.call(
        QStringLiteral("FindDeviceByProperty"), QStringLiteral("XRANDR_name"), screen->name());
    if (!device.isValid())
        return {};
    QDBusInterface deviceObject(service, device.value().path(), service + QStringLiteral(".Device"),
                                bus);
    deviceObject.setTimeout(kDBusTimeoutMs);
    const QList<QDBusObjectPath> profiles =
        qvariant_cast<QList<QDBusObjectPath>>(deviceObject.property("Profiles"));
    if (profiles.isEmpty())
        return {};
    QDBusInterface profile(service, profiles.first().path(), service + QStringLiteral(".Profile"),
                           bus);
    profile.setTimeout(kDBusTimeoutMs);
    return profile.property("Filename").toString();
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
