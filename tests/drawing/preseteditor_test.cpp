/*
 * Checks the text form of a colour preset and the dialog that edits one. A preset line is read
 * into three colours and a weight according to the list code, and written back from them. The
 * dialog shows the boxes that code uses, repaints its preview when a box changes, and hands its
 * values back on OK. The colour picker is a function passed in, so the tests fix the colour a
 * click brings.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "drawing/settings/colorpresets.h"
#include "drawing/widgets/preseteditor.h"
#include "ui/controls/myspinedit.h"

namespace orbipix {
namespace {

const TColor kGrey = RGBColor(0x33, 0x33, 0x33);

// Colours stand on the line as six hex digits with red first, while a TColor holds red in its low
// byte: FFFFC8 becomes 0xC8FFFF. The weight is the last character. For text along a line and for
// lines the second colour on the line goes to C3 and C2 is filled with black, so "FF0000FFFFFF5"
// gives red, black, white, 5.
TEST(PresetEditorValues, LinesInAndOut) {
    struct Case {
        const char* line;
        int32_t code;
        TPresetEditorValues values;
    };
    const Case cases[] = {
        {"555555FFFFC83333332", plcTextBox, {0x555555, 0xC8FFFF, kGrey, 2}},
        {"FF0000FFFFFF3", plcShape, {clRed, clWhite, clBlack, 3}},
        {"FF0000FFFFFF5", plcTextAlongLine, {clRed, clBlack, clWhite, 5}},
        {"FF0000FFFFFF0", plcLine, {clRed, clBlack, clWhite, 0}},
        {"00FF00", plcHighlight, {clLime, clWhite, clWhite, 0}},
    };
    for (const Case& c : cases) {
        const TPresetEditorValues v = PresetEditorValuesOfLine(QString::fromLatin1(c.line), c.code);
        EXPECT_EQ(v, c.values) << c.line;
        EXPECT_EQ(PresetEditorLine(c.code, v), QString::fromLatin1(c.line)) << c.line;
    }
    // The weight has one character on the line, so 14 is written as A.
    EXPECT_EQ(PresetEditorLine(plcCallout, {clRed, clWhite, clBlack, 14}),
              QStringLiteral("FF0000FFFFFF000000A"));
}

TEST(TPresetEditor, BoxesFollowTheListCode) {
    struct Case {
        int32_t code;
        bool c2, c3, weight;
    };
    const Case cases[] = {
        {plcTextAlongLine, false, true, true}, {plcLine, false, false, false},
        {plcHighlight, false, false, false},   {plcShape, true, false, true},
        {plcTextBox, true, true, true},        {plcCallout, true, true, true},
    };
    for (const Case& c : cases) {
        // isVisibleTo tells whether a box would show along with its dialog, so the editors need
        // not be shown.
        TPresetEditor editor(nullptr, c.code, pemAdd, {}, 1);
        EXPECT_TRUE(editor.Color1C1()->isVisibleTo(&editor)) << c.code;
        EXPECT_EQ(editor.Color1C2()->isVisibleTo(&editor), c.c2) << c.code;
        EXPECT_EQ(editor.Color1C3()->isVisibleTo(&editor), c.c3) << c.code;
        EXPECT_EQ(editor.Color1Weight()->isVisibleTo(&editor), c.weight) << c.code;
    }
    EXPECT_EQ(TPresetEditor(nullptr, plcTextBox, pemEdit, {}, 1).BntColor1OK()->text(),
              QStringLiteral("Update"));
    EXPECT_EQ(TPresetEditor(nullptr, plcTextBox, pemInsert, {}, 1).windowTitle(),
              QStringLiteral("Insert"));
}

TEST(TPresetEditor, PreviewFollowsTheBoxes) {
    // The picker hands back blue for whichever box is clicked.
    TPresetEditor editor(
        nullptr, plcTextBox, pemEdit, {clRed, clWhite, kGrey, 1}, 2,
        [](QWidget*, TColor) { return std::optional<TColor>(RGBColor(0, 0, 255)); });
    editor.show();
    QTest::mouseClick(editor.Color1C2(), Qt::LeftButton);
    EXPECT_EQ(editor.Values().C2, RGBColor(0, 0, 255));
    const int32_t size = PresetPictureSize();
    EXPECT_EQ(editor.Preview().pixelColor(size / 4, size / 3), QColor(Qt::blue));
    // The preview frames a text box with the width times the pen factor.
    editor.Color1Weight()->SetValue(3);
    // Width 3 times the pen factor 2 gives the 6 drawn here. Comparing images takes in size and
    // format, so both have to match the preview's.
    QImage expected(size, size - 10, QImage::Format_RGB888);
    const QColor panel = editor.palette().color(QPalette::Window);
    DrawPresetPicture(plcTextBox, clRed, expected, size, 6,
                      RGBColor(panel.red(), panel.green(), panel.blue()), kGrey,
                      RGBColor(0, 0, 255), 2);
    EXPECT_EQ(editor.Preview(), expected);
}

// Runs the editor modally and lets act work on it. RunPresetEditor blocks until the dialog closes,
// so the timer is started first and fires inside the dialog's event loop; act has to end by
// closing the dialog.
template <class Act>
std::optional<TPresetEditorValues> Round(int32_t code, const TPresetEditorValues& start, Act act) {
    QTimer::singleShot(0, [act] {
        auto* editor = qobject_cast<TPresetEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        act(*editor);
    });
    return RunPresetEditor(nullptr, code, pemAdd, start, 1, [](QWidget*, TColor) {
        return std::optional<TColor>(RGBColor(0, 0x80, 0));
    });
}

TEST(TPresetEditor, OkGivesTheValuesCancelAndEscapeNone) {
    const TPresetEditorValues start{clRed, clWhite, clWhite, 0};
    // The colour is changed before Cancel, so an empty result shows that the change was dropped.
    EXPECT_FALSE(Round(plcLine, start, [](TPresetEditor& e) {
        QTest::mouseClick(e.Color1C1(), Qt::LeftButton);
        QTest::mouseClick(e.BntColor1Cancel(), Qt::LeftButton);
    }));
    EXPECT_FALSE(
        Round(plcLine, start, [](TPresetEditor& e) { QTest::keyClick(&e, Qt::Key_Escape); }));
    const auto made = Round(plcLine, start, [](TPresetEditor& e) {
        QTest::mouseClick(e.Color1C1(), Qt::LeftButton);
        QTest::mouseClick(e.BntColor1OK(), Qt::LeftButton);
    });
    ASSERT_TRUE(made);
    // A line preset made here keeps the second colour and width it started with.
    EXPECT_EQ(PresetEditorLine(plcLine, *made), QStringLiteral("008000FFFFFF0"));
}

} // namespace
} // namespace orbipix
