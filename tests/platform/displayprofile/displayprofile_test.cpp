#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

#include "imaging/cms/cmstestsupport.h"
#include "imaging/cms/desktop/desktopprofiles.h"
#include "imaging/cms/iecms.h"
#include "imaging/cms/iedisplayprofile.h"
#include "platform/displayprofile/displayprofile.h"

namespace orbipix {
namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Publishes bytes as the first monitor's profile, or removes it for empty bytes.
void Publish(const QByteArray& bytes) {
    xcb_connection_t* c = Connection();
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_ICC_PROFILE"), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (bytes.isEmpty())
        xcb_delete_property(c, root, atom->atom);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 8,
                            uint32_t(bytes.size()), bytes.constData());
    free(atom);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip
}

TEST(DisplayProfile, TheXServersProfileIsTheMonitors) {
    ASSERT_NE(Connection(), nullptr) << "needs an X server (QT_QPA_PLATFORM=xcb)";
    const QByteArray wide = test::ProfileBytes(test::kWideProfile);
    Publish({});
    EXPECT_EQ(SystemMonitorFromWindow(nullptr), 0);
    EXPECT_TRUE(SystemMonitorProfileName(0).isEmpty());
    EXPECT_TRUE(SystemMonitorProfileName(7).isEmpty()); // no such monitor

    Publish(wide);
    const QString name = SystemMonitorProfileName(0);
    EXPECT_TRUE(name.startsWith(QStringLiteral("x11-_ICC_PROFILE-"))) << name.toStdString();
    EXPECT_EQ(SystemReadMonitorProfile(name), wide);
    // Another profile is another name, so that a cache keyed on it never serves a stale one.
    const QByteArray srgb = test::WithDescription(wide, "sRGB IEC61966-2.1");
    Publish(srgb);
    const QString other = SystemMonitorProfileName(0);
    EXPECT_NE(other, name);
    EXPECT_EQ(SystemReadMonitorProfile(other), srgb);

    // Through the cache: the wide monitor gets a transform, an sRGB one none.
    ASSERT_TRUE(LoadCMSPlugin(QStringLiteral("4")));
    SetColorManagementActive(true);
    InstallDesktopDisplayProfiles();
    SetDisplayProfileProvider(nullptr);
    SetUseDisplayProfile(true);
    EXPECT_EQ(GetDisplayProfileForWindow(nullptr), nullptr);
    FreeDisplayProfiles();
    Publish(wide);
    SetUseDisplayProfile(true);
    EXPECT_NE(GetDisplayProfileForWindow(nullptr), nullptr);
    UnloadCMSPlugin();
    Publish({});
}

} // namespace
} // namespace orbipix
