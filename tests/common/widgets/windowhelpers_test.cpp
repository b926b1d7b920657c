/*
 * Checks window and control geometry against numbers that can be worked out by hand. Three tests
 * feed tables of rectangles or points to plain placement functions and need no window. The others
 * build real widgets and read back their positions, size limits or update state, and where a
 * window is shown they wait for the window system first. The screen DPI and KeepFixedFormSize are
 * shared settings, so a test sets them before relying on them.
 */
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "common/dpiscale.h"
#include "common/widgets/layouthelpers.h"
#include "common/widgets/wideforms.h"
#include "common/widgets/windowhelpers.h"

namespace orbipix {
namespace {

// The raise comes off the free height before it is halved, and the area's origin is added
// afterwards: 1920 + (1280 - 200) / 2 = 2460. A window larger than the area is not clamped, so
// (100 - 300 - 30) / 2 = -115 is a valid result.
TEST(CenteredIn, RaisedCentreRoundsHalvesToEven) {
    const struct {
        QRect area;
        QSize size;
        int raise;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {300, 401}, 30, {810, 324}}, // 649 / 2 rounds to 324
        {{0, 0, 1920, 1080}, {301, 403}, 30, {810, 324}}, // 1619 / 2 = 809.5 rounds to 810
        {{1920, 0, 1280, 1024}, {200, 100}, 0, {2460, 462}},
        {{0, 0, 100, 100}, {300, 300}, 30, {-100, -115}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        EXPECT_EQ(CenteredIn(c.area, c.size, c.raise), c.expected);
    }
}

// With a gap of 3, x is the view's right edge plus 3, capped at 1920 - 300 = 1620. The window is
// centred on the view's height, 30 + (900 - 579) / 2 = 190.5, which becomes 190, and its top may
// not pass 1040 - 579 = 461.
TEST(PlaceBesideView, JustRightOfThePictureWhereThereIsRoomAndInsideTheWorkArea) {
    const QRect work(0, 0, 1920, 1040);
    const QSize size(300, 579);
    const struct {
        QRect view;
        QPoint expected;
    } cases[] = {
        {{0, 30, 1200, 900}, {1203, 190}},    // room on the right: 3 pixels right of the view
        {{0, 30, 1900, 900}, {1620, 190}},    // little room: against the work area's right edge
        {{0, 0, 1920, 1040}, {1620, 230}},    // no room: over the view's right part, centred
        {{100, 600, 800, 300}, {903, 461}},   // a short view: level with its top, lifted inside
        {{1500, 0, 1000, 1000}, {1620, 210}}, // a view reaching off the monitor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.x() << "," << c.view.y() << " " << c.view.width()
                                        << "x" << c.view.height());
        EXPECT_EQ(PlaceBesideView(c.view, size, work, 3), c.expected);
    }
    // A window larger than the work area keeps its corner on it.
    EXPECT_EQ(PlaceBesideView({0, 0, 800, 600}, {900, 1200}, {0, 0, 800, 560}, 3), QPoint(0, 0));
}

// The accepted corner runs from -150 to 1880 across and from -30 to 1030 down, both ends included.
// That is 40 pixels short of the right edge and 50 short of the bottom, so part of the window can
// still be reached.
TEST(IsRememberedPlaceOnMonitor, WithinTheMarginsOfTheMonitor) {
    const QRect monitor(0, 0, 1920, 1080);
    const struct {
        QPoint place;
        bool on;
    } cases[] = {{{100, 80}, true},  {{5000, 100}, false}, {{-150, 0}, true},
                 {{-151, 0}, false}, {{1880, 1030}, true}, {{1881, 0}, false},
                 {{0, -30}, true},   {{0, -31}, false},    {{0, 1031}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsRememberedPlaceOnMonitor(c.place, monitor), c.on)
            << c.place.x() << "," << c.place.y();
    // A second monitor to the right.
    EXPECT_TRUE(IsRememberedPlaceOnMonitor({2000, 100}, QRect(1920, 0, 1280, 1024)));
}

TEST(LayoutHelpers, AlignCentreAndShiftControls) {
    SetScreenDPI(96);
    QWidget parent;
    QWidget reference(&parent), a(&parent), b(&parent), c(&parent);
    reference.setGeometry(10, 20, 100, 40);
    a.setGeometry(0, 0, 30, 10);
    b.setGeometry(0, 0, 50, 20);
    c.setGeometry(0, 0, 20, 30);
    // Each control starts at the previous right edge plus its own gap: 10 + 100 + 5 = 115, then
    // 115 + 30 + 4 = 149, then 149 + 50 + 6 = 205. The null entry is skipped together with its gap
    // of 99.
    AlignControlsAfter(&reference, 5, {{nullptr, 99}, {&a, 4}, {&b, 6}, {&c, 0}});
    EXPECT_EQ(a.x(), 115);
    EXPECT_EQ(b.x(), 149);
    EXPECT_EQ(c.x(), 205);
    // Only b is centred on the reference, 20 + (40 - 20) / 2 = 30. The listed control a takes b's
    // top, since centring its own height of 10 would give 35.
    CenterControlsVertically(&reference, &b, {&a, nullptr});
    EXPECT_EQ(b.y(), 30);
    EXPECT_EQ(a.y(), 30);
    ShiftControlsLeft(7, {&a, nullptr, &c});
    EXPECT_EQ(a.x(), 108);
    EXPECT_EQ(c.x(), 198);

    QCheckBox box(QStringLiteral("Remember"), &parent);
    QLabel label(QStringLiteral("Name"), &parent);
    AutoWidthCheckBoxes({&box, nullptr, &label});
    EXPECT_EQ(box.width(), box.fontMetrics().horizontalAdvance(QStringLiteral("Remember")) + 24);
    EXPECT_EQ(label.width(), label.fontMetrics().horizontalAdvance(QStringLiteral("Name")));
}

TEST(TTntForm, FixedBordersKeepTheirSizeOnlyWhileTheSwitchIsOn) {
    const struct {
        bool keep;
        TFormBorderStyle style;
        bool locked;
    } cases[] = {{false, bsDialog, false},  {true, bsDialog, true},
                 {true, bsSingle, true},    {true, bsToolWindow, true},
                 {true, bsSizeable, false}, {true, bsSizeToolWin, false},
                 {true, bsNone, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keep << " " << c.style);
        KeepFixedFormSize = c.keep;
        TTntForm form;
        form.SetBorderStyle(c.style);
        form.resize(300, 200);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.SizeLocked(), c.locked);
        EXPECT_EQ(form.minimumSize() == form.maximumSize(), c.locked);
    }
    // The switch outlives the forms, so it is put back for tests that run later in the same
    // process.
    KeepFixedFormSize = false;
}

TEST(WindowHelpers, NormalRectSurvivesMaximising) {
    QWidget window;
    SetWindowNormalRect(&window, 40, 50, 320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(GetWindowNormalRect(&window), QRect(40, 50, 320, 240));
    window.showMaximized();
    // Maximising may finish only after the window system has answered, so the state is polled
    // before the normal rectangle is read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(window.isMaximized()); }, 5000));
    EXPECT_EQ(GetWindowNormalRect(&window), QRect(40, 50, 320, 240));
    SetRedrawLock(&window, true);
    EXPECT_FALSE(window.updatesEnabled());
    SetRedrawLock(&window, false);
    EXPECT_TRUE(window.updatesEnabled());
    // A null window must be accepted without a crash.
    SetRedrawLock(nullptr, true);
}

} // namespace
} // namespace orbipix
