/*
 * Checks where windows are placed on the real primary screen, so expected positions are computed
 * from its geometry instead of being fixed. The placement hook and the DPI flag are globals; a
 * test that sets one resets it before it ends, since later tests in the process would see it.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include "common/widgets/iewindowplace.h"
#include "common/windowsettings.h"

namespace orbipix {
namespace {

TEST(WindowPlaceTest, CentresOnTheMonitorOrHandsOver) {
    const QRect monitor = QGuiApplication::primaryScreen()->geometry();
    QWidget window;
    window.setGeometry(0, 0, 200, 100);
    IECenterWindow(&window);
    const QRect frame = window.frameGeometry();
    EXPECT_EQ(frame.left(), monitor.left() + (monitor.width() - frame.width()) / 2);
    EXPECT_EQ(frame.top(), monitor.top() + (monitor.height() - frame.height()) / 2);

    QWidget* handed = nullptr;
    // Once a hook is set it receives the window and the routine moves nothing itself, as the
    // unchanged position shows. The hook refers to a local variable and must be cleared before
    // that goes away.
    IECenterWindowProc = [&](QWidget* w) { handed = w; };
    window.move(3, 4);
    IECenterWindowInWorkArea(&window);
    EXPECT_EQ(handed, &window);
    EXPECT_EQ(window.pos(), QPoint(3, 4));
    IECenterWindowProc = nullptr;
    IECenterWindow(nullptr);
}

TEST(WindowPlaceTest, KeepsWindowsOnTheMonitor) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(0, 0, 100, 80);
    // Hanging over the left edge, centre still on the monitor: shifted right into the area.
    window.move(area.left() - 30, area.top() + 10);
    // A window 100 wide moved to -30 has its centre about 20 pixels inside, so it is only shifted,
    // and its top stays.
    IEKeepWindowOnMonitor(&window);
    EXPECT_EQ(window.frameGeometry().left(), area.left());
    EXPECT_EQ(window.frameGeometry().top(), area.top() + 10);
    // Centre off every monitor: centred.
    window.move(area.right() + 500, area.bottom() + 500);
    IEKeepWindowOnMonitor(&window);
    EXPECT_TRUE(area.contains(window.frameGeometry().center()));
    EXPECT_EQ(IEMonitorAtPoint(-100000, -100000), 0);
}

TEST(WindowPlaceTest, NearestWindow) {
    QWidget window;
    // Declared after its parent, the child is destroyed first, so no parent deletes an object on
    // the stack.
    QWidget child(&window);
    QObject plain(&child);
    EXPECT_EQ(IEFindWindowHandle(&plain), &window);
    EXPECT_EQ(IEFindWindowHandle(&window), &window);
    QObject orphan;
    EXPECT_EQ(IEFindWindowHandle(&orphan), nullptr);
    // At 96 DPI a form keeps its size.
    IEScaleFormsByDPI = true;
    window.resize(300, 200);
    IEScaleFormByDPI(&window);
    if (window.screen()->logicalDotsPerInch() <= 96) {
        EXPECT_EQ(window.size(), QSize(300, 200));
    }
    IEScaleFormsByDPI = false;
}

} // namespace
} // namespace orbipix
