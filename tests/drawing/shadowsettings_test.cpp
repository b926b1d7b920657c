/*
 * Checks the shadow dialog: four numbers go in through LoadValues and come out through
 * StoreValues, and the darkness is shown by an edit box and a slider kept in step. Two tags set
 * from outside choose what Reset restores. EditShadowValues runs the dialog modally and changes
 * the caller's values on OK.
 */
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "drawing/widgets/shadowsettings.h"
#include "ui/controls/myspinedit.h"
#include "ui/controls/tolvextrackbar.h"

namespace orbipix {
namespace {

TEST(TShadowSettings, DarknessBoxAndSliderFollowEachOther) {
    TShadowSettings dialog;
    dialog.LoadValues({4, 3, 3, 100});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* edit = dialog.IntensityEdit()->Edit();
    edit->setFocus();
    // The typed digits have to replace the 100 in the box and not join it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("55"));
    EXPECT_EQ(dialog.IntensitySlider()->Position(), 55);
    dialog.IntensitySlider()->SetPosition(100);
    EXPECT_EQ(dialog.IntensityEdit()->Value(), 100);
    // The wheel over the slider moves it by ten, and no further.
    const QPoint centre = dialog.IntensitySlider()->rect().center();
    // An angle of -120 is one notch of a common mouse wheel turned down: 100 - 10 = 90.
    QWheelEvent down(centre, dialog.IntensitySlider()->mapToGlobal(centre), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dialog.IntensitySlider(), &down);
    EXPECT_EQ(dialog.IntensitySlider()->Position(), 90);
    EXPECT_EQ(dialog.IntensityEdit()->Value(), 90);
}

TEST(TShadowSettings, ResetGivesThePageValues) {
    struct Case {
        const char* page;
        int32_t tag;
        int32_t resetTag;
        ShadowValues values; // blur, offset x, offset y, darkness
    };
    // The tag gives the darkness if it is 60, 80, 85 or 100; 0 and 55 lead to 80. The reset tag
    // chooses between blur 3 with offsets of 2 and the smaller 2, 1, 1. The values loaded first
    // differ from these in all four numbers, so Reset has to change each one.
    const Case cases[] = {
        {"Line", 85, 0, {3, 2, 2, 85}},
        {"Emoji", 80, kShadowResetSmallTag, {2, 1, 1, 80}},
        {"Text box", 0, 0, {3, 2, 2, 80}},
        {"darkness 60", 60, 0, {3, 2, 2, 60}},
        {"darkness 100", 100, 0, {3, 2, 2, 100}},
        {"unknown darkness", 55, 0, {3, 2, 2, 80}},
    };
    for (const Case& c : cases) {
        TShadowSettings dialog;
        dialog.LoadValues({9, -7, 12, 33});
        dialog.SetTag(c.tag);
        dialog.SetResetTag(c.resetTag);
        dialog.show();
        QTest::mouseClick(dialog.BntReset(), Qt::LeftButton);
        ShadowValues values;
        dialog.StoreValues(values);
        EXPECT_EQ(values, c.values) << c.page;
        EXPECT_EQ(dialog.IntensityEdit()->Value(), c.values.Darkness) << c.page;
    }
}

// Runs the modal round with a key or click sent once the window is up.
template <class Act>
bool RunRound(ShadowValues& values, Act act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TShadowSettings*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Set before act runs, so Cancel and Esc have a change to discard.
        dialog->HDValue()->SetValue(-12);
        act(*dialog);
    });
    return EditShadowValues(nullptr, values, 85, 0);
}

TEST(TShadowSettings, OkTakesTheValuesCancelAndEscLeaveThem) {
    const ShadowValues start{4, 3, 3, 80};
    ShadowValues values = start;
    EXPECT_FALSE(RunRound(
        values, [](TShadowSettings& d) { QTest::mouseClick(d.BntCancel(), Qt::LeftButton); }));
    EXPECT_EQ(values, start);
    EXPECT_FALSE(RunRound(values, [](TShadowSettings& d) { QTest::keyClick(&d, Qt::Key_Escape); }));
    EXPECT_EQ(values, start);
    EXPECT_TRUE(
        RunRound(values, [](TShadowSettings& d) { QTest::mouseClick(d.BntOK(), Qt::LeftButton); }));
    // Darkness stays at 80 although the tag passed is 85: the tag matters to Reset and not to the
    // values the dialog opens with.
    EXPECT_EQ(values, (ShadowValues{4, -12, 3, 80}));
}

} // namespace
} // namespace orbipix
