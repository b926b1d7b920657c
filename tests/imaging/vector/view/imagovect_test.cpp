// The vector view under real mouse events on the offscreen platform: new objects from the
// drawing tools, selection, grip drags, grips and outline previews on the screen.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "imaging/container/ieutils.h"
#include "imaging/vector/view/ievecthandles.h"
#include "imaging/vector/view/imagovect.h"
#include "imaging/vector/view/vectviewtest.h"
#include "imaging/view/viewmouse.h"

namespace orbipix {
namespace {

using test::Click;
using test::Drag;
using test::MoveHeld;
using test::Press;
using test::Release;

constexpr int32_t kW = 200, kH = 150;

// Gives each test a fresh view of a flat grey image. Mouse points are view coordinates and records
// hold image coordinates; at 100 % and unscrolled the two are equal, which is why the tests can
// compare them directly. A test that zooms or scrolls has to convert.
class VectViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The flat grey of 200 matters to the preview tests: inverting it gives 255 - 200 = 55, a
        // value easy to tell from the background.
        ASSERT_TRUE(test::ShowVectView(view, kW, kH, [](int32_t, int32_t) {
            return TRGB{200, 200, 200};
        }));
        // As the drawing board sets it: empty space is not an object.
        view->MaxPickDistance = 10;
        // These two checks guard the assumption that view and image coordinates are the same. If
        // it broke, the expected rectangles below would be wrong for a reason unrelated to the
        // tools.
        ASSERT_DOUBLE_EQ(view->Zoom(), 100.0);
        ASSERT_EQ(view->ToView(QPoint(10, 20)), QPoint(10, 20));
    }

    TIEVObjectStore& store() { return view->Store(); }

    // Adds the object straight to the store, without mouse events or a selection made here. It
    // starts from the store's defaults, so a test that changes those first also changes what this
    // adds.
    int32_t AddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEVObjectKind kind = ovkBOX) {
        TIEVObjectRecord r = store().Defaults();
        r.Kind = kind;
        r.X1 = x1;
        r.Y1 = y1;
        r.X2 = x2;
        r.Y2 = y2;
        r.BrushStyle = bsSolid;
        return store().AddObjectFromRecord(r);
    }

    // A handle without a record gives a rectangle of -9s, so a comparison fails with readable
    // numbers instead of reading through a null pointer.
    TIEVRect RectOf(int32_t hobj) {
        const TIEVObjectRecord* r = store().Record(hobj);
        return r != nullptr ? TIEVRect{r->X1, r->Y1, r->X2, r->Y2} : TIEVRect{-9, -9, -9, -9};
    }

    // Returns a snapshot: later drawing does not show in it, so a test grabs again after each
    // change. In RGB32 the pixels are opaque and compare directly with qRgb values.
    QImage Screen() {
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TImagoVect> view;
};

// One gesture and its result. The first point of the path is the press, the last is also the
// release, and a path of one point is a click. The modifiers are held from press to release, and
// rect is not looked at when nothing is to be made.
struct ShapeCase {
    const char* name;
    uint16_t tool;
    std::vector<QPoint> path;
    Qt::KeyboardModifiers modifiers;
    TIEVObjectKind kind; // ovkNONE: nothing made
    TIEVRect rect;
};

TEST_F(VectViewTest, DrawingToolsMakeObjectsFromDragsAndRefuseTooSmallOnes) {
    // A constrained shape takes the larger extent: 40 by 20 with Shift becomes 40 by 40, and 10 by
    // 30 towards the upper left becomes 30 by 30 on that same side. A line needs more than 10
    // pixels in one direction, so (10, 10) is refused and (11, 0) is kept. The dragged picture is
    // square, so the shorter side of its 100 by 30 drag decides and gives 30 by 30.
    const ShapeCase cases[] = {
        {"box", dtBox, {{10, 10}, {30, 30}, {50, 40}}, {}, ovkBOX, {10, 10, 50, 40}},
        {"box dragged up-left", dtBox, {{60, 50}, {20, 30}}, {}, ovkBOX, {20, 30, 60, 50}},
        {"square with Shift",
         dtBox,
         {{10, 10}, {50, 30}},
         Qt::ShiftModifier,
         ovkBOX,
         {10, 10, 50, 50}},
        {"circle with Ctrl towards the upper left",
         dtEllipse,
         {{60, 60}, {50, 30}},
         Qt::ControlModifier,
         ovkELLIPSE,
         {30, 30, 60, 60}},
        {"line of exactly the minimum", dtLine, {{10, 10}, {20, 20}}, {}, ovkNONE, {}},
        {"line one pixel longer", dtLine, {{10, 10}, {21, 10}}, {}, ovkLINE, {10, 10, 21, 10}},
        {"line snapped horizontal with Shift",
         dtLine,
         {{10, 10}, {60, 14}},
         Qt::ShiftModifier,
         ovkLINE,
         {10, 10, 60, 10}},
        {"line snapped diagonal with Ctrl",
         dtLine,
         {{10, 10}, {50, 44}},
         Qt::ControlModifier,
         ovkLINE,
         {10, 10, 50, 50}},
        {"click with a box", dtBox, {{40, 40}}, {}, ovkNONE, {}},
        {"click with an ellipse", dtEllipse, {{40, 40}}, {}, ovkNONE, {}},
        {"click with a ruler", dtRuler, {{40, 40}}, {}, ovkNONE, {}},
        {"text", dtText, {{5, 5}, {40, 20}}, {}, ovkTEXT, {5, 5, 40, 20}},
        {"click with a picture: its own size",
         dtPicture,
         {{40, 40}},
         {},
         ovkBITMAP,
         {40, 40, 103, 103}},
        {"picture dragged: its proportions inside the drag",
         dtPicture,
         {{10, 10}, {110, 40}},
         {},
         ovkBITMAP,
         {10, 10, 40, 40}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty store, so that the count is 0 or 1 and the new object is
        // found at index 0.
        store().RemoveAllObjects();
        store().SetDrawTool(c.tool);
        view->EditTextOnCreate = false;
        Press(*view, c.path.front(), Qt::LeftButton, c.modifiers);
        for (size_t i = 1; i < c.path.size(); ++i)
            MoveHeld(*view, c.path[i], Qt::LeftButton, c.modifiers);
        // The release repeats the last point of the path, so it adds no movement of its own; for a
        // path of one point it falls on the press.
        Release(*view, c.path.back(), Qt::LeftButton, c.modifiers);
        if (c.kind == ovkNONE) {
            EXPECT_EQ(store().ObjectCount(), 0);
            continue;
        }
        ASSERT_EQ(store().ObjectCount(), 1);
        const int32_t hobj = store().GetObjectFromIndex(0);
        EXPECT_EQ(store().GetObjectKind(hobj), c.kind);
        EXPECT_EQ(RectOf(hobj), c.rect);
        EXPECT_TRUE(store().IsObjectSelected(hobj));
        // The gesture must be over after the release, or the next case would start in the middle
        // of a drawing.
        EXPECT_EQ(view->DrawingKind(), ovkNONE);
    }
}

TEST_F(VectViewTest, NewObjectEventsComeBeforeAndAfterTheObjectExists) {
    std::vector<std::string> log;
    view->OnBeforeNewObject = [&](TImagoVect*, TIEVObjectKind kind) {
        // The kind goes into the log as its enum number, so the expected 3 depends on the order of
        // TIEVObjectKind. The count of 0 shows that the host is asked before the object is in the
        // store.
        log.push_back("before kind " + std::to_string(kind) + " count " +
                      std::to_string(store().ObjectCount()));
    };
    view->OnNewObject = [&](TImagoVect*, int32_t hobj) {
        log.push_back("new selected " + std::to_string(store().IsObjectSelected(hobj)));
    };
    store().OnBeforeVectorialChanged = [&](TIEVObjectStore*) { log.push_back("batch"); };
    store().OnVectorialChanged = [&](TIEVObjectStore*) { log.push_back("changed"); };
    store().SetDrawTool(dtEllipse);
    Drag(*view, {{10, 10}, {40, 40}});
    // The whole log is compared, so the order counts and so does the number of calls: the mouse
    // moves of the drag must add no notices of their own.
    const std::vector<std::string> expected = {"batch", "before kind 3 count 0", "new selected 1",
                                               "changed"};
    EXPECT_EQ(log, expected);
}

TEST_F(VectViewTest, ClickToolsPlaceObjectsAtTheDefaultsSize) {
    // A click with the text-box tool makes a 180 x 25 box whose tails rest folded on its
    // bottom side, and opens it for editing.
    int32_t edited = -99;
    view->RestartTextEdit = [&](int32_t hobj) { edited = hobj; };
    view->CreateOnClick = true;
    store().SetDrawTool(dtTextBox);
    Click(*view, {30, 40});
    ASSERT_EQ(store().ObjectCount(), 1);
    const int32_t memo = store().GetObjectFromIndex(0);
    const TIEVObjectRecord* r = store().Record(memo);
    // The click point is the first corner: 30 + 180 = 210 and 40 + 25 = 65.
    EXPECT_EQ(RectOf(memo), (TIEVRect{30, 40, 210, 65}));
    EXPECT_EQ(edited, memo);
    // Tail tips are offsets from the box's first corner. Folded, they rest at three quarters and
    // one quarter of the 180 pixel width, 135 and 45, on the bottom side at 25.
    EXPECT_EQ(QPoint(r->TailX, r->TailY), QPoint(135, 25));
    EXPECT_EQ(QPoint(r->Tail2X, r->Tail2Y), QPoint(45, 25));
    EXPECT_TRUE(r->SecondTail);

    // With something selected a click only ends that, unless the host's OnMouseDown says
    // otherwise.
    Click(*view, {30, 100});
    // The new box was left selected, so this click far below it must not create a second one.
    EXPECT_EQ(store().ObjectCount(), 1);
    view->OnMouseDown = [&](void*, Qt::MouseButton, Qt::KeyboardModifiers, int32_t, int32_t) {
        view->SelectionAtPress = false;
    };
    Click(*view, {30, 100});
    EXPECT_EQ(store().ObjectCount(), 2);
    // The handler would otherwise still clear the flag during the drag below.
    view->OnMouseDown = nullptr;

    // Defaults that are not sizeable: no outline, the object at the defaults' size with its
    // first corner at the release point.
    store().RemoveAllObjects();
    store().Defaults().Flags &= uint8_t(~ievfSizeable);
    // Only the size of these defaults is used: the release at (70, 60) plus 19 gives (89, 79),
    // whatever path the drag took before it.
    store().Defaults().X1 = store().Defaults().Y1 = 0;
    store().Defaults().X2 = store().Defaults().Y2 = 19;
    store().SetDrawTool(dtBox);
    Drag(*view, {{10, 10}, {60, 50}, {70, 60}});
    ASSERT_EQ(store().ObjectCount(), 1);
    EXPECT_EQ(RectOf(store().GetObjectFromIndex(0)), (TIEVRect{70, 60, 89, 79}));
}

TEST_F(VectViewTest, ClickSelectionFollowsShiftAndCtrl) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t b = AddBox(100, 10, 140, 40);
    store().SetDrawTool(dtSelect);
    int32_t notices = 0;
    // The notices are counted but compared only with zero, so the test does not depend on how many
    // a single click sends.
    store().OnSelectObject = [&](TIEVObjectStore*) { ++notices; };

    Click(*view, {20, 20});
    EXPECT_TRUE(store().IsObjectSelected(a));
    EXPECT_GT(notices, 0);
    Click(*view, {120, 20}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(store().SelectedCount(), 2);
    // A click on a selected object without a move leaves it the only one selected.
    Click(*view, {120, 20});
    EXPECT_EQ(store().SelectedCount(), 1);
    EXPECT_TRUE(store().IsObjectSelected(b));
    // Shift on empty space keeps the selection, Ctrl empties it.
    Click(*view, {80, 120}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(store().SelectedCount(), 1);
    // (80, 120) lies 80 pixels below both boxes, far beyond the pick distance of 10, so it counts
    // as empty space.
    Click(*view, {80, 120}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(store().SelectedCount(), 0);
}

TEST_F(VectViewTest, DraggingMovesTheSelectionAndResizesByGrips) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t b = AddBox(100, 10, 140, 40);
    store().SetDrawTool(dtSelect);
    // A press on an unselected object selects it and the same drag moves it.
    Drag(*view, {{25, 25}, {30, 28}, {35, 31}});
    // The press is at the centre of the box, away from its corner grips, so it moves it. The two
    // steps add up to (10, 6).
    EXPECT_EQ(RectOf(a), (TIEVRect{20, 16, 50, 46}));
    EXPECT_EQ(RectOf(b), (TIEVRect{100, 10, 140, 40}));

    // Both selected: dragging one moves both.
    store().SelectObject(b);
    // a is still selected from the first drag and b has joined it, so the step of (0, 10) applies
    // to both.
    Drag(*view, {{120, 25}, {120, 35}});
    EXPECT_EQ(RectOf(a), (TIEVRect{20, 26, 50, 56}));
    EXPECT_EQ(RectOf(b), (TIEVRect{100, 20, 140, 50}));

    // The far corner dragged past the first one flips the box; the release orders it.
    store().UnselectAllObjects();
    store().SelectObject(b);
    // The corner ends at (90, 5) while the opposite one stays at (100, 20). In between the
    // rectangle is reversed, and the expected value has its corners in order again.
    Drag(*view, {{140, 50}, {120, 30}, {90, 5}});
    EXPECT_EQ(RectOf(b), (TIEVRect{90, 5, 100, 20}));

    // A side grip changes one edge only.
    Drag(*view, {{100, 12}, {130, 12}});
    // The box is now only 10 by 15 pixels, so the hit squares of its grips overlap. (100, 12) is
    // at the middle of the right side, and the nearest grip wins over the corners 7 and 8 pixels
    // away.
    EXPECT_EQ(RectOf(b), (TIEVRect{90, 5, 130, 20}));
}

TEST_F(VectViewTest, MoveStepsAreRefusedAtTheImageEdgeAndVetoedByTheHost) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t b = AddBox(100, 10, 140, 40);
    store().SetDrawTool(dtSelect);
    view->AllowMoveOutside = false;
    store().SelectObject(a);
    // The first step of -5 is allowed and brings the box to (5, 5). The second, of -10, would
    // bring it to (-5, -5) and is refused whole: the box is not pushed on to the edge.
    Drag(*view, {{20, 20}, {15, 15}, {5, 5}});
    EXPECT_EQ(RectOf(a), (TIEVRect{5, 5, 35, 35})); // the last step would cross the edge

    view->AllowMoveOutside = true;
    store().SelectObject(b);
    // The host gets the step by reference and may change it. Zeroing it for b holds b in place
    // while a still moves by 10. Grip 3 stands for moving the whole object.
    view->OnObjectMoveResize = [&](TImagoVect*, int32_t hobj, int32_t grip, int32_t& dx,
                                   int32_t& dy) {
        EXPECT_EQ(grip, 3);
        if (hobj == b)
            dx = dy = 0;
    };
    Drag(*view, {{20, 20}, {30, 30}});
    EXPECT_EQ(RectOf(a), (TIEVRect{15, 15, 45, 45}));
    EXPECT_EQ(RectOf(b), (TIEVRect{100, 10, 140, 40}));
}

// Covers a handler that changes the store in the middle of a gesture. Handles are used again after
// a removal, so a drag that went on with its old list of handles would move an object the user
// never picked up.
TEST_F(VectViewTest, HostReplacingAnObjectDuringADragLeavesTheNewOneAlone) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t b = AddBox(100, 10, 140, 40);
    store().SelectAllObjects();
    store().SetDrawTool(dtSelect);
    int32_t replacement = kIEVNone;
    view->OnObjectMoveResize = [&](TImagoVect*, int32_t hobj, int32_t, int32_t&, int32_t&) {
        // The second condition makes the exchange happen once. Without it the handler would remove
        // the replacement too, as that has the same handle as b.
        if (hobj == b && replacement == kIEVNone) {
            // The new object takes the freed last slot, under the same handle.
            store().RemoveObject(b);
            replacement = AddBox(150, 100, 180, 130);
        }
    };
    Drag(*view, {{20, 20}, {30, 30}, {35, 35}});
    // The test proves something only if the handle really was used again, so this is checked
    // first.
    EXPECT_EQ(replacement, b);
    // Removing an object ends the gesture: the first step moved a, the rest nothing.
    EXPECT_EQ(RectOf(a), (TIEVRect{20, 20, 50, 50}));
    EXPECT_EQ(view->ActiveGrip(), 0);
    EXPECT_EQ(RectOf(replacement), (TIEVRect{150, 100, 180, 130}));
}

TEST_F(VectViewTest, GripHitTestPicksTheFirstObjectAndTheLastEqualGrip) {
    const int32_t a = AddBox(20, 20, 60, 60);
    const int32_t b = AddBox(62, 62, 100, 100);
    store().SelectObject(a);
    store().SelectObject(b);
    int32_t grip = 0;
    // (62, 62) is b's corner 1 but a comes first in the selection.
    EXPECT_EQ(view->HitTestGrips(62, 62, grip), 0);
    EXPECT_EQ(grip, 2);
    // The centre of a selected box is grip 3, which moves it, and 0 means that no grip is hit.
    EXPECT_EQ(view->GetGripAt(40, 40), 3);
    EXPECT_EQ(view->GetGripAt(150, 120), 0);
    // A zero-size object: all its grips coincide and the last one tried wins.
    store().UnselectAllObjects();
    const int32_t dot = AddBox(150, 120, 150, 120);
    store().SelectObject(dot);
    // Equal distances go to the grip tried later, because HitGrip accepts a distance equal to the
    // best so far. The last one tried here is 9.
    EXPECT_EQ(view->GetGripAt(150, 121), 9);
    // Over an unselected object nothing is hit.
    store().UnselectAllObjects();
    EXPECT_EQ(view->GetGripAt(40, 40), 0);
}

// Checks HitGrip alone. Its first two arguments say on which side of the object the grip lies: -1
// near, 0 middle, 1 far. Then follow the grip's position, the pointer and the best distance so
// far, which a hit replaces with its own.
TEST_F(VectViewTest, HitGripSquareExcludesItsRightAndBottomEdges) {
    // Half size at 96 DPI and zoom 1: grip 5 + min(3, reach 10) = 8.
    struct Case {
        QPoint at;
        bool hit;
    } cases[] = {{{50, 50}, true},  {{42, 42}, true},  {{57, 57}, true},
                 {{58, 50}, false}, {{50, 58}, false}, {{41, 50}, false}};
    for (const Case& c : cases) {
        // best must start anew for each case. The first case hits at distance 0, and after that no
        // other point could be near enough.
        double best = 1000;
        // With a half size of 8 around 50 the square runs from 42 up to but not including 58, so
        // 42 and 57 hit while 41 and 58 miss.
        EXPECT_EQ(view->HitGrip(1, 1, 50, 50, c.at.x(), c.at.y(), best), c.hit)
            << c.at.x() << "," << c.at.y();
    }
    double best = 2.0;
    EXPECT_FALSE(view->HitGrip(0, 0, 50, 50, 53, 50, best)); // farther than the best so far
    // A distance equal to the best still counts as a hit. This is what lets the later of two
    // coinciding grips win.
    EXPECT_TRUE(view->HitGrip(0, 0, 50, 50, 52, 50, best));
    EXPECT_DOUBLE_EQ(best, 2.0);

    // At 400 % a grip on the far side sits on the outer edge of its zoomed pixel (4 pixels
    // on), one on the near side stays; the square grows to 5 + the reach of 10.
    view->SetZoom(400);
    best = 1000;
    // A zoomed pixel is 4 wide, so a far grip given at 50 is centred at 54, a near one at 50 and a
    // middle one at 52. A distance of 0 at these points confirms the centres.
    EXPECT_TRUE(view->HitGrip(1, 1, 50, 50, 54, 54, best));
    EXPECT_DOUBLE_EQ(best, 0.0);
    best = 1000;
    EXPECT_TRUE(view->HitGrip(-1, -1, 50, 50, 50, 50, best));
    EXPECT_DOUBLE_EQ(best, 0.0);
    best = 1000;
    // The half size is now 15. 52 + 14 is the last column inside, and 52 + 15 is the right edge,
    // which is left out.
    EXPECT_TRUE(view->HitGrip(0, 0, 50, 50, 52 + 14, 52, best));
    EXPECT_FALSE(view->HitGrip(0, 0, 50, 50, 52 + 15, 52, best));
}

TEST_F(VectViewTest, SelectedObjectShowsSevenPixelCornerGrips) {
    view->DrawObjects = nullptr; // the grips alone, without the box's own outline
    const int32_t a = AddBox(40, 30, 120, 100);
    store().SelectObject(a);
    const QImage screen = Screen();
    // Read from a place far from the box rather than written as a number, so the test does not
    // depend on how the view paints its background.
    const QRgb background = screen.pixel(5, 5);
    // The corner grip at (40, 30): outline from 36 to 42, white inside.
    EXPECT_EQ(screen.pixel(39, 30), qRgb(255, 255, 255));
    // For the corner at 40 the grip covers 36 to 42, seven pixels with 39 in the middle. The
    // columns 35 and 43 just outside must be untouched.
    EXPECT_EQ(screen.pixel(36, 30), qRgb(30, 30, 30));
    EXPECT_EQ(screen.pixel(42, 30), qRgb(30, 30, 30));
    EXPECT_EQ(screen.pixel(43, 30), background);
    EXPECT_EQ(screen.pixel(35, 30), background);
    // The side grip in the middle of the bottom edge.
    EXPECT_EQ(screen.pixel(80, 100), qRgb(255, 255, 255));
    store().UnselectAllObjects();
    // Grabs again, since the earlier image would still show the grips.
    EXPECT_EQ(Screen().pixel(39, 30), background);
}

// The preview is drawn by inverting pixels, so drawing the same outline a second time restores
// what was below. Draws and erases must therefore come in pairs, and the shown mark keeps track of
// which is due.
TEST_F(VectViewTest, OutlinePreviewInvertsTheScreenWhileDraggingAndErasesItself) {
    store().SetDrawTool(dtBox);
    Press(*view, {20, 20});
    MoveHeld(*view, {60, 50});
    QImage screen = Screen();
    const QRgb inverted = qRgb(55, 55, 55);
    // The points lie on the top edge, on the right edge and inside. Only the outline is inverted,
    // so the inside keeps its 200.
    EXPECT_EQ(screen.pixel(40, 20), inverted);
    EXPECT_EQ(screen.pixel(60, 35), inverted);
    EXPECT_EQ(screen.pixel(40, 35), qRgb(200, 200, 200));
    // The next step erases the old outline.
    MoveHeld(*view, {80, 70});
    screen = Screen();
    // This was the right edge of the first outline. It is back to 200, so the step erased the old
    // outline before drawing the new one.
    EXPECT_EQ(screen.pixel(60, 35), qRgb(200, 200, 200));
    EXPECT_EQ(screen.pixel(80, 45), inverted);
    EXPECT_TRUE(view->PreviewShown());
    Release(*view, {80, 70});
    EXPECT_FALSE(view->PreviewShown());

    // Drawn and erased again on the copy: the copy is as before and the mark clear. The
    // rectangle returned keeps the points' order.
    Press(*view, {120, 100});
    MoveHeld(*view, {100, 90});
    const QImage shown = view->PreviewCopy();
    // true erases and false draws.
    view->PreviewBox(true);
    const QImage erased = view->PreviewCopy();
    EXPECT_NE(shown, erased);
    const QRect drawn = view->PreviewBox(false);
    // The drag went up and to the left, so this rectangle has a negative width and height. Putting
    // the corners in order would lose which one is the fixed end.
    EXPECT_EQ(drawn, QRect(QPoint(120, 100), QPoint(100, 90)));
    EXPECT_TRUE(view->PreviewShown());
    EXPECT_EQ(view->PreviewCopy(), shown);
    view->PreviewBox(true);
    EXPECT_EQ(view->PreviewCopy(), erased);
    EXPECT_FALSE(view->PreviewShown());
    // With no preview shown there is nothing to erase, and a rectangle of -1s says so.
    EXPECT_EQ(view->PreviewBox(true), QRect(QPoint(-1, -1), QPoint(-1, -1)));
    Release(*view, {100, 90});
}

TEST_F(VectViewTest, RubberBandSelectsObjectsWhollyInside) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t b = AddBox(50, 10, 90, 40);
    AddBox(100, 10, 190, 40);
    store().SetDrawTool(dtSelect);
    // The press at (2, 2) is about 11 pixels from a's corner, beyond the pick distance of 10, so
    // it starts a band instead of grabbing a. The band ends at 95, short of the third box at 100.
    Drag(*view, {{2, 2}, {60, 60}, {95, 45}});
    EXPECT_EQ(store().SelectedCount(), 2);
    EXPECT_TRUE(store().IsObjectSelected(a));
    EXPECT_TRUE(store().IsObjectSelected(b));
}

TEST_F(VectViewTest, ClicksAndDoubleClicksReachTheHost) {
    const int32_t a = AddBox(10, 10, 40, 40);
    const int32_t text = AddBox(100, 10, 160, 40, ovkMEMO);
    // Clears one flag and leaves the others. The cast is needed because ~ works on an int.
    store().Record(a)->Flags &= uint8_t(~ievfSelectable);
    store().SetDrawTool(dtSelect);
    std::vector<int32_t> clicks, doubles;
    int32_t edited = -99;
    view->OnObjectClick = [&](TImagoVect*, int32_t hobj) { clicks.push_back(hobj); };
    view->OnObjectDblClick = [&](TImagoVect*, int32_t hobj) { doubles.push_back(hobj); };
    view->RestartTextEdit = [&](int32_t hobj) { edited = hobj; };
    Click(*view, {20, 20}); // not selectable, still reported
    EXPECT_EQ(clicks, std::vector<int32_t>{a});
    EXPECT_EQ(store().SelectedCount(), 0);
    test::DoubleClick(*view, {120, 20});
    EXPECT_EQ(doubles, std::vector<int32_t>{text});
    EXPECT_EQ(edited, text);
    EXPECT_TRUE(store().IsObjectSelected(text));
}

TEST_F(VectViewTest, AngleTakesThreeClicksAndCtrlSnapsTheLast) {
    int32_t made = -99;
    view->OnNewObject = [&](TImagoVect*, int32_t hobj) { made = hobj; };
    store().SetDrawTool(dtAngle);
    Click(*view, {100, 20});
    Click(*view, {60, 60});
    // Two clicks give one side of the angle, and nothing is reported before the third.
    EXPECT_EQ(made, -99);
    Click(*view, {130, 70}, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_GE(made, 0);
    const TIEVObjectRecord* r = store().Record(made);
    EXPECT_EQ(r->Kind, ovkANGLE);
    EXPECT_EQ(r->AnglePoints[0], QPoint(100, 20));
    EXPECT_EQ(r->AnglePoints[1], QPoint(60, 60));
    // Seen from the vertex (60, 60) the third click is 70 across and 10 down. That is closest to
    // horizontal, so Ctrl moves it to y = 60.
    EXPECT_EQ(r->AnglePoints[2], QPoint(130, 60));
    // The rectangle covers the three points around the vertex.
    EXPECT_LE(r->X1, 60);
    EXPECT_GE(r->X2, 130);
    EXPECT_LE(r->Y1, 20);
    EXPECT_EQ(view->DrawingKind(), ovkNONE);
}

TEST_F(VectViewTest, FreehandStrokeKeepsItsPointsAndFixedClicksAreDropped) {
    store().SetDrawTool(dtPolyline);
    Drag(*view, {{10, 10}, {20, 15}, {30, 30}, {50, 35}});
    ASSERT_EQ(store().ObjectCount(), 1);
    const TIEVObjectRecord* r = store().Record(store().GetObjectFromIndex(0));
    EXPECT_EQ(r->Kind, ovkPOLYLINE);
    // Four mouse points give five stored ones: the stroke begins with an extra point one pixel to
    // the left of the press. That is also why the rectangle starts at 9 and not at 10.
    EXPECT_EQ(r->PointCount(), 5);
    EXPECT_EQ((TIEVRect{r->X1, r->Y1, r->X2, r->Y2}), (TIEVRect{9, 10, 50, 35}));

    // A tiny stroke stays without the fixed option and is dropped with it.
    Drag(*view, {{100, 100}, {102, 101}, {103, 103}});
    EXPECT_EQ(store().ObjectCount(), 2);
    store().Defaults().FixedPolyline = 1;
    store().UnselectAllObjects();
    Drag(*view, {{100, 100}, {102, 101}, {103, 103}});
    EXPECT_EQ(store().ObjectCount(), 2);

    // A fixed stroke is axis-locked and squared at the release.
    store().UnselectAllObjects();
    Drag(*view, {{20, 60}, {40, 61}, {41, 80}, {43, 81}, {70, 82}, {71, 110}, {72, 111}});
    ASSERT_EQ(store().ObjectCount(), 3);
    const int32_t last = store().GetObjectFromIndex(2);
    EXPECT_TRUE(store().IsObjectSelected(last));
    const std::vector<QPoint>& p = store().Record(last)->Points;
    // At least three points, so that the loop below checks a real turn and not just one straight
    // segment.
    ASSERT_GE(p.size(), 3u);
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_TRUE(p[i - 1].x() == p[i].x() || p[i - 1].y() == p[i].y()) << i;
}

TEST_F(VectViewTest, PickingHonoursTheDistanceLimitAndTheZOrder) {
    double distance = 0;
    EXPECT_EQ(view->FindObjectAtScreen(50, 50, distance), kIEVNone);
    // With no object to measure to, the distance stays at the largest 32-bit integer, 2147483647.
    EXPECT_DOUBLE_EQ(distance, 2147483647.0);
    const int32_t lower = AddBox(10, 10, 40, 40);
    const int32_t upper = AddBox(10, 10, 40, 40);
    // Both boxes are the same, so only the order decides: the one added later lies on top.
    EXPECT_EQ(view->FindObjectAtScreen(20, 20, distance), upper);
    view->MaxPickDistance = 10;
    EXPECT_EQ(view->FindObjectAtScreen(60, 20, distance), kIEVNone);
    // The right edge is 20 pixels away, over the limit. The distance is reported all the same,
    // though no object is returned.
    EXPECT_GT(distance, 10);
    store().RemoveObject(upper);
    EXPECT_EQ(view->FindObjectAtScreen(45, 20, distance), lower);
}

// Tail tips are stored as offsets from the box's first corner, so a tip that is to stay on its
// spot needs a new offset whenever the box moves.
TEST_F(VectViewTest, BalloonTipsStayWhenTheBoxMovesUnlessCtrlIsHeld) {
    const int32_t memo = AddBox(10, 10, 110, 50, ovkMEMO);
    TIEVObjectRecord* r = store().Record(memo);
    ResetBalloonTails(*r, 1.0);
    r->TailX = 90;
    r->TailY = 70; // points at (100, 80)
    LayoutTail(*r, false, 1.0);
    store().SetDrawTool(dtSelect);
    store().SelectObject(memo);
    Drag(*view, {{50, 30}, {60, 30}, {70, 30}});
    // The record is fetched again after a drag, so the test does not rely on an old pointer. The
    // box went 20 to the right, which means that TailX fell from 90 to 70 to keep the tip at 100.
    r = store().Record(memo);
    EXPECT_EQ(RectOf(memo), (TIEVRect{30, 10, 130, 50}));
    EXPECT_EQ(QPoint(r->X1 + r->TailX, r->Y1 + r->TailY), QPoint(100, 80));
    Drag(*view, {{70, 30}, {80, 30}}, Qt::LeftButton, Qt::ControlModifier);
    r = store().Record(memo);
    // With Ctrl the offset is kept, so the tip goes along with the box: 100 + 10 = 110.
    EXPECT_EQ(QPoint(r->X1 + r->TailX, r->Y1 + r->TailY), QPoint(110, 80));

    // The first base's start stops 2 percent before its end and counts as placed by hand.
    ASSERT_EQ(r->TailSide, 2);
    const double end = r->TailBaseEnd;
    // Grip 11 moves the start of the first tail's base. The pointer is at 95 percent of the 100
    // pixel wide box, past the end of the base, so the limit of end - 2 applies.
    view->ResizeByGrip(memo, 11, 0, 0, QPoint(r->X1 + 95, 60), false);
    EXPECT_DOUBLE_EQ(r->TailBaseStart, end - 2);
    EXPECT_TRUE(r->TailPlaced);
}

// For a lens TailX and TailY are the source point in image coordinates, not offsets from the box
// as for a balloon.
TEST_F(VectViewTest, LensConnectorFollowsThePointerAlongItsSegment) {
    const int32_t lens = AddBox(100, 50, 140, 90, ovkELLIPSE);
    TIEVObjectRecord* r = store().Record(lens);
    r->Magnifier = 1;
    r->TailX = 20;
    r->TailY = 70;
    struct Case {
        QPoint pointer;
        double percent;
    } cases[] = {{{0, 70}, 100}, {{170, 70}, 0}, {{60, 75}, 60}, {{110, 60}, 10}};
    for (const Case& c : cases) {
        // Reset before each case, so that a call which changed nothing would show.
        r->TailPercent = 50;
        view->ResizeByGrip(lens, 19, 0, 0, c.pointer, false);
        EXPECT_DOUBLE_EQ(r->TailPercent, c.percent) << c.pointer.x() << "," << c.pointer.y();
    }
    // The selected lens offers its source and its connector as grips.
    store().SelectObject(lens);
    r->TailPercent = 50;
    EXPECT_EQ(view->GetGripAt(20, 70), 18);
    // At 50 percent the connector is halfway between 120 and 20, at x = 70.
    EXPECT_EQ(view->GetGripAt(70, 70), 19);
}

TEST_F(VectViewTest, PointToolDeletesInsertsAndDragsPolylinePoints) {
    TIEVObjectRecord line = store().Defaults();
    line.Kind = ovkPOLYLINE;
    line.Points = {QPoint(10, 10), QPoint(60, 10), QPoint(60, 60)};
    // The frame equals the object's rectangle, so the scale is 1 and the stored points are also
    // positions on the image.
    line.PointsFrame = {10, 10, 60, 60};
    line.X1 = line.Y1 = 10;
    line.X2 = line.Y2 = 60;
    const int32_t hobj = store().AddObjectFromRecord(line);
    store().SelectObject(hobj);
    store().SetDrawTool(dtEditPoints);
    const auto points = [&] { return store().Record(hobj)->Points; };

    Click(*view, {61, 9}, Qt::LeftButton, Qt::ControlModifier);
    // (61, 9) is about 1.4 pixels from the middle point, near enough to delete it.
    EXPECT_EQ(points(), (std::vector<QPoint>{{10, 10}, {60, 60}}));
    Click(*view, {10, 10}, Qt::LeftButton, Qt::ControlModifier); // two points stay
    EXPECT_EQ(points().size(), 2u);
    Click(*view, {35, 36}); // within 1.5 pixels of the segment
    // The click is about 0.7 pixels from the diagonal. The new point goes where the click was, not
    // onto the segment, and between its two neighbours.
    EXPECT_EQ(points(), (std::vector<QPoint>{{10, 10}, {35, 36}, {60, 60}}));
    Drag(*view, {{35, 36}, {40, 33}, {45, 31}});
    EXPECT_EQ(points()[1], QPoint(45, 31));
    Drag(*view, {{60, 60}, {70, 75}});
    // Moving an end point outwards makes the object's rectangle grow with it.
    EXPECT_EQ(RectOf(hobj), (TIEVRect{10, 10, 70, 75}));
}

TEST_F(VectViewTest, PointByPointPolylineShowsItsNextSegmentAndEndsOnADoubleClick) {
    view->DrawObjects = nullptr; // the preview alone, without the polyline drawn
    store().Defaults().SmoothPolyline = 1;
    store().SetDrawTool(dtPolyline);
    int32_t made = -99;
    view->OnNewObject = [&](TImagoVect*, int32_t hobj) { made = hobj; };
    Click(*view, {10, 10});
    EXPECT_TRUE(view->IsDrawingPolyline());
    // A move without a button held: between clicks the next segment follows the free pointer.
    test::SendMouse(*view, QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Screen().pixel(30, 10), qRgb(55, 55, 55));
    Click(*view, {50, 10});
    Click(*view, {90, 90}, Qt::RightButton); // does not end a smooth polyline
    EXPECT_TRUE(view->IsDrawingPolyline());
    test::DoubleClick(*view, {50, 40});
    EXPECT_FALSE(view->IsDrawingPolyline());
    ASSERT_GE(made, 0);
    EXPECT_TRUE(store().IsObjectSelected(made));
    // The extra first point is there again, as in a freehand stroke. The place of the right click
    // is missing, and the double click adds its point once.
    EXPECT_EQ(store().Record(made)->Points,
              (std::vector<QPoint>{{9, 10}, {10, 10}, {50, 10}, {50, 40}}));
    EXPECT_EQ(Screen().pixel(20, 10), qRgb(200, 200, 200)); // the outline is gone
}

TEST_F(VectViewTest, LengthToolShowsTheDragInTheHintAndReportsItAtTheEnd) {
    store().SetDrawTool(dtDragLength);
    std::vector<double> reported;
    view->OnDragLenEnd = [&](TImagoVect*, double value) { reported.push_back(value); };
    view->OnMeasureHint = [&](TImagoVect*, QString& text, double) {
        text = QStringLiteral("> ") + text;
    };
    Press(*view, {10, 10});
    MoveHeld(*view, {40, 50});
    EXPECT_TRUE(view->MeasureHintShown());
    // Lengths count the pixels at both ends: 30 and 40 become 31 and 41, and the square root of
    // 961 + 1681 is 51.40. The host's handler has put its mark in front.
    EXPECT_EQ(view->MeasureHintText(), QStringLiteral("> 51.40 pixels"));
    // One pixel back from the press gives -1 + 1 = 0 in both directions, which makes this a zero
    // length.
    MoveHeld(*view, {9, 9}); // a zero length keeps the value shown
    EXPECT_EQ(view->MeasureHintText(), QStringLiteral("> 51.40 pixels"));
    EXPECT_TRUE(QRect(0, 0, kW, kH).contains(view->MeasureHintRect()));
    MoveHeld(*view, {190, 140}); // near the corner: the box stays inside the view
    EXPECT_TRUE(QRect(0, 0, kW, kH).contains(view->MeasureHintRect()));
    Release(*view, {190, 140});
    ASSERT_EQ(reported.size(), 1u);
    // The same counting at the end: 190 - 10 + 1 = 181 and 140 - 10 + 1 = 131.
    EXPECT_NEAR(reported[0], std::hypot(181.0, 131.0), 1e-9);
    EXPECT_EQ(store().ObjectCount(), 0);
    EXPECT_FALSE(view->MeasureHintShown());

    // Choosing a measure tool shows the hint at the view's centre; another tool hides it.
    view->SetDrawTool(dtMeasureLength);
    EXPECT_TRUE(view->MeasureHintShown());
    EXPECT_TRUE(view->MeasureHintRect().contains(QPoint(kW / 2 + 14, kH / 2 + 14)));
    view->SetDrawTool(dtSelect);
    EXPECT_FALSE(view->MeasureHintShown());

    store().SetMUnit(ieuCENTIMETERS);
    store().FloatDigits = 1;
    // The second argument asks for an area, so the unit gets a superscript two. One digit turns
    // 2.24 into 2.2.
    EXPECT_EQ(view->MeasureText(2.24, true), QStringLiteral("2.2 cm") + QChar(0x00B2));
}

TEST_F(VectViewTest, DraggingPastTheEdgeScrollsAndKeepsTheFixedEnd) {
    // The image has to be larger than the 200 by 150 view, or there would be nothing to scroll.
    view->GetIEBitmap()->Allocate(400, 300, ie24RGB);
    view->Update();
    ASSERT_EQ(view->ViewX(), 0);
    store().SetDrawTool(dtBox);
    Press(*view, {100, 70});
    MoveHeld(*view, {150, 80});
    MoveHeld(*view, {199, 80}); // on the right edge: the view scrolls
    const int32_t scrolled = view->ViewX();
    EXPECT_GT(scrolled, 0);
    Release(*view, {199, 80});
    ASSERT_EQ(store().ObjectCount(), 1);
    // The press stays at 100 on the image although the view moved below it. The other end is the
    // pointer's 199 plus the scroll offset.
    EXPECT_EQ(RectOf(store().GetObjectFromIndex(0)), (TIEVRect{100, 70, 199 + scrolled, 80}));
}

TEST_F(VectViewTest, DrawingToolsAndTheViewsOwnMouseGesturesExcludeEachOther) {
    view->SetMouseInteract(miSelect);
    view->SetDrawTool(dtBox);
    // Choosing a drawing tool clears the view's own mouse gesture. The other way round, below, the
    // gesture removes the box tool, while the measuring tool may stay beside it.
    EXPECT_EQ(view->MouseInteract(), 0u);
    view->SetDrawTool(dtBox | dtMeasureLength);
    view->SetMouseInteract(miZoom);
    EXPECT_EQ(store().GetDrawTool(), dtMeasureLength);
}

TEST_F(VectViewTest, PictureCornersKeepItsProportionsAndCurvesStraightenAfterALongDrag) {
    const int32_t picture = AddBox(10, 10, 110, 60, ovkBITMAP);
    store().SetDrawTool(dtSelect);
    store().SelectObject(picture);
    Drag(*view, {{10, 10}, {20, 10}, {30, 10}});
    // The first corner moves 20 to the right, so the width falls from 100 to 80. To keep 2 to 1
    // the height becomes 40, and with the bottom fixed at 60 the top goes to 20.
    EXPECT_EQ(RectOf(picture), (TIEVRect{30, 20, 110, 60}));
    Drag(*view, {{110, 40}, {130, 40}}); // a side grip: the width alone
    EXPECT_EQ(RectOf(picture), (TIEVRect{30, 20, 130, 60}));

    const int32_t line = AddBox(20, 100, 100, 100, ovkLINE);
    TIEVObjectRecord* r = store().Record(line);
    r->Curve1 = 1;
    r->Curve1DX = 30;
    r->Curve1DY = -20;
    view->ResizeByGrip(line, 2, 150, 0, QPoint(), false);
    EXPECT_TRUE(store().Record(line)->Curve1);
    // This step is shorter than the one before, which left the curve alone, so it is the sum over
    // the steps that straightens the line.
    view->ResizeByGrip(line, 2, 60, 0, QPoint(), false); // 210 in all
    EXPECT_FALSE(store().Record(line)->Curve1);
    EXPECT_EQ(store().Record(line)->Curve1DX, 0);
}

TEST_F(VectViewTest, NewLensGoesBesideItsSourceAtItsMagnification) {
    store().Defaults().Magnifier = 1;
    store().Defaults().MagnifierZoom = 1; // 2 x
    store().SetDrawTool(dtEllipse);
    struct Case {
        QPoint from, to;
        TIEVRect lens;
    } cases[] = {
        {{60, 50}, {90, 80}, {110, 0, 170, 60}},  // room on the right
        {{150, 50}, {180, 80}, {70, 0, 130, 60}}, // near the right edge: on the left
        {{80, 50}, {120, 80}, {0, 0, 80, 60}},    // no room either side
    };
    for (const Case& c : cases) {
        store().RemoveAllObjects();
        Drag(*view, {c.from, c.to});
        ASSERT_EQ(store().ObjectCount(), 1);
        const int32_t lens = store().GetObjectFromIndex(0);
        EXPECT_EQ(RectOf(lens), c.lens) << c.from.x();
        const TIEVObjectRecord* r = store().Record(lens);
        // The lens remembers the centre of the dragged source, not its corner.
        EXPECT_EQ(QPoint(r->TailX, r->TailY), (c.from + c.to) / 2);
        EXPECT_DOUBLE_EQ(r->TailPercent, 92);
    }
}

TEST(VectPolylineTest, NormalizeFollowsAMovedPointThroughTheScale) {
    TIEVObjectRecord r;
    r.Kind = ovkPOLYLINE;
    r.Points = {QPoint(0, 0), QPoint(100, 40)};
    r.PointsFrame = {0, 0, 100, 40};
    r.X1 = 10;
    r.Y1 = 10;
    r.X2 = 60;
    r.Y2 = 50;
    double sx = 0, sy = 0;
    TImagoVect::GetPolylineScale(r, sx, sy);
    // The scale is the object's size over the frame's size: 50 / 100 across and 40 / 40 down.
    EXPECT_DOUBLE_EQ(sx, 0.5);
    EXPECT_DOUBLE_EQ(sy, 1.0);
    r.Points[1] = QPoint(120, 40);
    TImagoVect::NormalizePolylineBounds(r);
    // The new point is scaled with the old frame, 10 + 120 * 0.5 = 70, and only then does the
    // frame grow to 120. Renewing the frame first would change the scale and shift the points that
    // did not move.
    EXPECT_EQ((TIEVRect{r.X1, r.Y1, r.X2, r.Y2}), (TIEVRect{10, 10, 70, 50}));
    EXPECT_EQ(r.PointsFrame, (TIEVRect{0, 0, 120, 40}));
    r.Points.clear();
    TImagoVect::NormalizePolylineBounds(r);
    // Without points the search for the extents leaves its starting values, a reversed frame that
    // code reading it must not take for a real size.
    EXPECT_EQ(r.PointsFrame, (TIEVRect{1000000, 1000000, -1000000, -1000000}));
}

} // namespace
} // namespace orbipix
