/*
 * Drives the preset list panel with mouse events and direct calls, and reads the outcome from a
 * recording host. The host lends its settings by reference, so what the panel stores can be read
 * straight from host.settings, and chosen presets arrive in host.applied. The colour picker and
 * the clock are functions given to the panel, so the test fixes the new preset's colour and the
 * time between clicks. The fixture opens the highlight list with four presets, and the "+" item
 * follows as row 4.
 */
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "drawing/settings/textboardsettings.h"
#include "drawing/widgets/presetlistpanel.h"

namespace orbipix {
namespace {

// The board as the list sees it: settings, the tool's values, and a record of applied presets.
class TRecordingHost : public TPresetListHost {
public:
    TTextBoardSettings& BoardSettings() override { return settings; }
    TPresetToolValues CurrentToolValues(int32_t) override { return tool; }
    TPresetEditorValues NewPresetValues(int32_t) override { return {clRed, clWhite, clWhite, 0}; }
    void ApplyPreset(int32_t code, const TPresetFields& fields) override {
        applied.push_back({code, fields});
    }
    bool ConfirmReset() override { return confirm; }
    int32_t PenFactor() override { return 1; }

    TTextBoardSettings settings;
    TPresetToolValues tool{clLime, clWhite, 0};
    std::vector<std::pair<int32_t, TPresetFields>> applied;
    bool confirm = true;
};

class PresetListPanel : public ::testing::Test {
protected:
    void SetUp() override {
        board.resize(600, 500);
        board.show();
        // Has to be set before ShowColorList, or the empty setting would be filled with the
        // default list.
        host.settings.ColorList6 = QStringLiteral("FFFF00\r\n00FF00\r\n00FFFF\r\nFF00FF\r\n");
        panel.ShowColorList(plcHighlight);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    }
    QPoint CentreOf(int row) {
        return panel.ColorList1()->visualRect(panel.ColorList1()->model()->index(row, 0)).center();
    }
    void Click(int row, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(panel.ColorList1()->viewport(), button, Qt::NoModifier, CentreOf(row));
    }
    QWidget board;
    TRecordingHost host;
    int64_t now = 100000;
    // Declared last because it takes board, host and a callback reading now: members are built in
    // this order and destroyed in reverse, so the panel is gone before the things it uses.
    TPresetListPanel panel{&board, host,
                           [](QWidget*, TColor) { return std::optional<TColor>(clBlue); },
                           [this] { return now; }};
};

TEST_F(PresetListPanel, ShowsThePresetsAndSelectsTheToolsOne) {
    EXPECT_EQ(panel.Items(),
              QStringList({QStringLiteral("FFFF00"), QStringLiteral("00FF00"),
                           QStringLiteral("00FFFF"), QStringLiteral("FF00FF"), QString()}));
    // The host's tool colour is lime, which is the second stored preset, 00FF00.
    EXPECT_EQ(panel.ColorList1()->currentRow(), 1);
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(PresetListPanel, ClickAppliesAndHides) {
    Click(3);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0].first, plcHighlight);
    EXPECT_EQ(host.applied[0].second.First, clFuchsia);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PresetListPanel, ReleaseRightAfterTheMenuIsIgnored) {
    Click(2, Qt::RightButton);
    auto* menu = panel.findChild<QMenu*>(QStringLiteral("ColorList1Menu"));
    ASSERT_NE(menu, nullptr);
    menu->hide();
    // The clock stands still except for these steps. The left click 300 after the menu is ignored,
    // the one at 600 is taken.
    now += 300;
    Click(2);
    EXPECT_TRUE(host.applied.empty());
    now += 300;
    Click(2);
    EXPECT_EQ(host.applied.size(), 1u);
}

TEST_F(PresetListPanel, AddDeleteAndResetStoreTheList) {
    // The "+" item opens the editor; its OK puts the new preset last among the presets.
    QTimer::singleShot(0, [] {
        auto* editor = qobject_cast<TPresetEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        QTest::mouseClick(editor->Color1C1(), Qt::LeftButton);
        QTest::mouseClick(editor->BntColor1OK(), Qt::LeftButton);
    });
    // Blocks while the editor is open; the timer's function runs inside that modal loop, picks
    // blue in place of the starting red and closes the editor with OK.
    Click(4);
    EXPECT_EQ(panel.Items()[4], QStringLiteral("0000FF"));
    EXPECT_EQ(panel.Items()[5], QString());
    EXPECT_EQ(host.settings.ColorList6,
              QStringLiteral("FFFF00\r\n00FF00\r\n00FFFF\r\nFF00FF\r\n0000FF\r\n"));
    panel.ColorList1()->setCurrentRow(0);
    panel.ColorMenuDelClick();
    EXPECT_EQ(host.settings.ColorList6, QStringLiteral("00FF00\r\n00FFFF\r\nFF00FF\r\n0000FF\r\n"));
    // Refused, the reset leaves the four presets and the "+" item; agreed to, it puts the default
    // list into the setting at once.
    host.confirm = false;
    panel.ColorMenuResetClick();
    EXPECT_EQ(panel.Items().size(), 5);
    host.confirm = true;
    panel.ColorMenuResetClick();
    EXPECT_EQ(panel.Items().size(), 36);
    EXPECT_EQ(host.settings.ColorList6, DefaultHighlightPresets());
}

TEST_F(PresetListPanel, DraggingReordersAndShortMovesClick) {
    QWidget* viewport = panel.ColorList1()->viewport();
    const QPoint from = CentreOf(0);
    const QPoint to = CentreOf(2) + QPoint(4, 0); // past the middle of the third cell
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Carries the left button as held during the move, as a drag does. Past the middle of the
    // third cell the drop falls behind it, so FFFF00 ends as the third preset.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(panel.Items().mid(0, 4),
              QStringList({QStringLiteral("00FF00"), QStringLiteral("00FFFF"),
                           QStringLiteral("FFFF00"), QStringLiteral("FF00FF")}));
    EXPECT_TRUE(host.settings.ColorList6.startsWith(QStringLiteral("00FF00\r\n00FFFF\r\nFFFF00")));
    // The release that ends a drag does not count as a click.
    EXPECT_TRUE(host.applied.empty());
}

} // namespace
} // namespace orbipix
