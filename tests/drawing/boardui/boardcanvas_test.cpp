// The board's canvas handling with real mouse events on a real canvas: a drawing tool takes hold
// of an object it draws instead of drawing over it, empty canvas and right drags pan, a right
// click opens the object menu, and a callout's two halves keep together in the z-order.
#include <tuple>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include "drawing/boardui/boardcanvas.h"
#include "drawing/boardui/boardobjects.h"
#include "drawing/boardui/boarduitest.h"
#include "imaging/vector/edit/ievectclip.h"

namespace orbipix {
namespace {

// Feeds mouse events to a board canvas on a shown host view and checks the store, the scroll
// position, the pressed tool and the items of the object menu. The events are sent straight to the
// viewport and handled before the call returns, so the checks follow without waiting. Positions
// are viewport pixels; tests that leave the zoom alone use them as picture coordinates too. The
// commands given to the canvas are stubs, and the one for Cut counts its calls.
class BoardCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Show());
        // Fixes the mouse's reach at 10 pixels; the finger test aims 14 pixels off a grip to be
        // outside it.
        host.view->MaxPickDistance = 10;
        host.view->RubberBandSelect = false;
        host.PressTool(btSelect);
        commands.Cut = [this] { ++cuts; };
        commands.Copy = [] {};
        commands.Paste = [] {};
        commands.DeleteSelection = [] {};
        // Built after the commands are filled in, so that a menu item finds something to call. The
        // clipboard is shared by the whole process and is emptied so that a test does not find
        // objects left by another.
        canvas = std::make_unique<TBoardCanvas>(host, commands);
        QApplication::clipboard()->clear();
    }
    // A right click leaves the menu open as a popup, which is put away before the next test sends
    // its events.
    void TearDown() override {
        if (QMenu* menu = canvas->ObjectMenu())
            menu->hide();
    }

    TIEVObjectStore& store() { return host.view->Store(); }
    QWidget* port() { return host.view->viewport(); }
    // The button is the one that changed with this event, while held is the state after it: a
    // press includes its button, a release no longer does, and a move has no changed button at
    // all.
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at,
              Qt::KeyboardModifiers keys = {}) {
        QMouseEvent e(type, QPointF(at), QPointF(port()->mapToGlobal(at)), button, held, keys);
        QApplication::sendEvent(port(), &e);
    }
    // A drag by a finger: the mouse events a touch screen delivers.
    void TouchDrag(QPoint from, QPoint to) {
        // Static, so that one touch device is registered and used again by later calls. It is
        // passed to each event below, which is how the receiver can tell a finger from the mouse.
        static QPointingDevice* finger = QTest::createTouchDevice();
        for (const auto& [type, at, held] :
             {std::tuple{QEvent::MouseButtonPress, from, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseMove, (from + to) / 2, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseMove, to, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseButtonRelease, to, Qt::MouseButtons()}}) {
            QMouseEvent e(type, QPointF(at), QPointF(at), QPointF(port()->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {},
                          finger);
            QApplication::sendEvent(port(), &e);
        }
    }
    void Drag(Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
        Send(QEvent::MouseButtonPress, button, button, from, keys);
        const QPoint mid = (from + to) / 2;
        // The midpoint comes before the end, so the canvas sees the movement in steps, as in a
        // drag by hand, and reaches the final position before the release.
        Send(QEvent::MouseMove, Qt::NoButton, button, mid, keys);
        Send(QEvent::MouseMove, Qt::NoButton, button, to, keys);
        Send(QEvent::MouseButtonRelease, button, Qt::NoButton, to, keys);
    }

    // Members are destroyed in reverse order, so the canvas goes before the commands and the host
    // it was built on.
    test::TTestBoardHost host;
    TBoardCommands commands;
    std::unique_ptr<TBoardCanvas> canvas;
    int32_t cuts = 0;
};

TEST_F(BoardCanvasTest, ARectangleToolMovesARectangleButDrawsOverAnOval) {
    const int32_t rect = host.Add(ovkBOX, QRect(20, 20, 40, 30));
    const int32_t oval = host.Add(ovkELLIPSE, QRect(120, 80, 40, 30), bsSolid);
    store().SetObjectFillStyle(oval, bsClear);
    host.PressTool(btRectangle1);
    // The press at (20, 35) is on the rectangle's left edge. Moving 30 to the right takes its left
    // from 20 to 50, and the count of 2 shows that nothing new was drawn.
    Drag(Qt::LeftButton, QPoint(20, 35), QPoint(50, 55));
    EXPECT_EQ(store().ObjectCount(), 2);
    EXPECT_TRUE(store().IsObjectSelected(rect));
    EXPECT_EQ(store().GetObjectLeft(rect), 50);
    EXPECT_EQ(host.pressed, btRectangle1);

    // The press at (140, 109) is on the bottom of the oval's outline, yet the rectangle tool draws
    // a third object there: it takes hold just of what it would draw itself.
    Drag(Qt::LeftButton, QPoint(140, 109), QPoint(180, 140));
    EXPECT_EQ(store().ObjectCount(), 3);
    EXPECT_EQ(store().GetObjectLeft(oval), 120);

    // A plain click on the oval takes it and goes to the Select tool.
    store().UnselectAllObjects();
    // The point (120, 95) is the leftmost of the oval's outline. With no movement between press
    // and release it is a click, which selects even an object of another kind.
    Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(120, 95));
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(120, 95));
    EXPECT_TRUE(store().IsObjectSelected(oval));
    EXPECT_EQ(host.pressed, btSelect);
}

TEST_F(BoardCanvasTest, APencilNeverTakesHoldOfAnObject) {
    const int32_t rect = host.Add(ovkBOX, QRect(20, 20, 40, 30));
    host.PressTool(btPolyline);
    // The same drag moves the rectangle when the rectangle tool is pressed; with the pencil it has
    // to leave it in place and unselected.
    Drag(Qt::LeftButton, QPoint(20, 35), QPoint(50, 55));
    EXPECT_EQ(store().GetObjectLeft(rect), 20);
    EXPECT_FALSE(store().IsObjectSelected(rect));
}

TEST_F(BoardCanvasTest, EmptyCanvasAndRightDragsPanWithoutAMenu) {
    host.view->SetZoom(400);
    // Starting away from the edges leaves the view room to scroll in both directions.
    host.view->SetViewXY(200, 200);
    // Left drag with the Select tool and nothing selected.
    Drag(Qt::LeftButton, QPoint(100, 100), QPoint(60, 70));
    // The picture follows the hand, so the view moves against the drag: 40 to the left gives 200 +
    // 40 = 240, 30 upwards gives 200 + 30 = 230.
    EXPECT_EQ(host.view->ViewX(), 240);
    EXPECT_EQ(host.view->ViewY(), 230);
    // Right drag, whatever the tool.
    host.PressTool(btLine);
    Drag(Qt::RightButton, QPoint(100, 100), QPoint(120, 110));
    // The same rule for the right button: 240 - 20 = 220 and 230 - 10 = 220. The movement also
    // keeps the release from opening the menu.
    EXPECT_EQ(host.view->ViewX(), 220);
    EXPECT_EQ(host.view->ViewY(), 220);
    EXPECT_FALSE(canvas->ObjectMenu()->isVisible());
    // With a selection a left drag on empty canvas does not pan.
    host.PressTool(btSelect);
    const int32_t rect = host.Add(ovkBOX, QRect(60, 60, 10, 10));
    store().SelectObject(rect);
    // At 400 % with the view at 220, the box starts at 60 * 4 - 220 = 20 on the screen both ways,
    // so a press at (5, 5) is beyond the pick distance of 10.
    Drag(Qt::LeftButton, QPoint(5, 5), QPoint(40, 40));
    EXPECT_EQ(host.view->ViewX(), 220);
}

TEST_F(BoardCanvasTest, ARightClickOnEmptyCanvasOpensTheMenuForNothing) {
    Send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(150, 20));
    // Released one pixel away from the press, which still counts as a click and not as a drag.
    Send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, QPoint(151, 21));
    QMenu* menu = canvas->ObjectMenu();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(canvas->CutItem()->isEnabled());
    EXPECT_FALSE(canvas->CopyItem()->isEnabled());
    EXPECT_FALSE(canvas->DeleteItem()->isEnabled());
    EXPECT_FALSE(canvas->PasteItem()->isEnabled());
    // Items that could apply later are greyed out, while those that need an object are hidden
    // altogether.
    EXPECT_FALSE(canvas->EditTextItem()->isVisible());
    EXPECT_FALSE(canvas->BringFrontItem()->isVisible());
    menu->hide();

    // Objects on the clipboard: Paste.
    auto* data = new QMimeData;
    data->setData(kIEVClipboardMimeType, QByteArray(4, '\0'));
    // The clipboard takes ownership of the data. The presence of the format is enough to enable
    // Paste; the four zero bytes are not a usable object.
    QApplication::clipboard()->setMimeData(data);
    canvas->PrepareObjectMenu();
    EXPECT_TRUE(canvas->PasteItem()->isEnabled());

    // One rectangle: z-order, cut and edit rules; its menu runs the board's Cut.
    const int32_t rect = host.Add(ovkBOX, QRect(20, 20, 40, 30));
    // The second box lies above the first, so the first can come forward but is already at the
    // back.
    host.Add(ovkBOX, QRect(100, 20, 40, 30));
    store().SelectObject(rect);
    canvas->PrepareObjectMenu();
    EXPECT_TRUE(canvas->BringFrontItem()->isEnabled());
    EXPECT_FALSE(canvas->SendBackItem()->isEnabled());
    EXPECT_FALSE(canvas->EditTextItem()->isVisible());
    EXPECT_FALSE(canvas->ActualSizeItem()->isVisible());
    canvas->CutItem()->trigger();
    EXPECT_EQ(cuts, 1);
}

TEST_F(BoardCanvasTest, ACalloutsHalvesMoveTogetherInTheZOrder) {
    const int32_t other = host.Add(ovkBOX, QRect(150, 100, 20, 20));
    TIEVObjectRecord r = store().Defaults();
    r.Kind = ovkBITMAP;
    r.Highlight = 1;
    r.GroupId = 3;
    r.X1 = 10;
    r.Y1 = 10;
    r.X2 = 80;
    r.Y2 = 60;
    const int32_t frame = store().AddObjectFromRecord(r);
    const int32_t text = host.Add(ovkMEMO, QRect(20, 20, 40, 20));
    store().SetObjectHighlight(text, 1);
    store().SetObjectGroupId(text, 3);
    const int32_t top = host.Add(ovkBOX, QRect(150, 20, 20, 20));
    // Order from the back: other 0, frame 1, text 2, top 3. Fatal, because the z-order checks
    // below apply to a text that counts as half of a callout.
    ASSERT_EQ(ObjectCategory(store(), text), bpCallout);

    store().SelectObject(text);
    canvas->PrepareObjectMenu();
    EXPECT_TRUE(canvas->SendBackItem()->isEnabled());
    EXPECT_TRUE(canvas->EditTextItem()->isVisible());
    canvas->SendBackClick();
    // Sending the text back takes the frame along and keeps it beneath the text, giving frame 0,
    // text 1, other 2, top 3.
    EXPECT_EQ(store().GetIndexFromObject(frame), 0);
    EXPECT_EQ(store().GetIndexFromObject(text), 1);
    EXPECT_EQ(store().GetIndexFromObject(other), 2);
    EXPECT_TRUE(host.modified);
    canvas->PrepareObjectMenu();
    // The text is at index 1 and not 0, but what lies beneath it is its own frame, so the pair
    // counts as being at the back.
    EXPECT_FALSE(canvas->SendBackItem()->isEnabled());

    store().UnselectAllObjects();
    store().SelectObject(frame);
    canvas->BringFrontClick();
    // Now from the frame's side: the pair leaves 0 and 1 and goes behind the last place, giving
    // other 0, top 1, frame 2, text 3. Again the frame stays under its text.
    EXPECT_EQ(store().GetIndexFromObject(top), 1);
    EXPECT_EQ(store().GetIndexFromObject(frame), 2);
    EXPECT_EQ(store().GetIndexFromObject(text), 3);
    canvas->PrepareObjectMenu();
    EXPECT_FALSE(canvas->BringFrontItem()->isEnabled());
}

TEST_F(BoardCanvasTest, AFingerTakesAGripFromFurtherOffThanTheMouse) {
    const int32_t rect = host.Add(ovkBOX, QRect(20, 20, 40, 30));
    store().SelectObject(rect);
    const int32_t width = store().GetObjectWidth(rect);
    // 14 pixels beyond the bottom-right grip, both ways: out of the mouse's reach.
    const QPoint off(store().GetObjectLeft(rect) + width + 14,
                     store().GetObjectTop(rect) + store().GetObjectHeight(rect) + 14);
    Drag(Qt::LeftButton, off, off + QPoint(20, 10));
    EXPECT_EQ(store().GetObjectWidth(rect), width);
    // The drag by mouse began on empty canvas, so the selection is set again to make sure that the
    // grips are there for the finger.
    store().SelectObject(rect);
    TouchDrag(off, off + QPoint(20, 10));
    EXPECT_EQ(store().GetObjectWidth(rect), width + 20);
    // Lifted: the mouse's reach again.
    EXPECT_EQ(host.view->TouchTolerance, 0);
}

} // namespace
} // namespace orbipix
