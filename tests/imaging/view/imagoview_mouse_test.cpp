/*
 * Drives a TImagoView with synthetic mouse input and checks how its modes turn presses, moves,
 * releases and wheel steps into zooming, panning, selecting and moving layers. The usual path is
 * to get a view from ShownView, fill it with SetImage, set the mode and handlers, send input, then
 * compare zoom, view origin, selection or recorded events. Press, MoveHeld and Release are sent
 * apart where the state has to be read while the button is down. With SetCenter(false) the image
 * starts at the client origin, so at 100 % client and image coordinates agree until the view
 * scrolls.
 */
#include <cmath>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "imaging/container/ieimageutils.h"
#include "viewmouse.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Click;
using test::Drag;
using test::MoveHeld;
using test::Press;
using test::Release;
using test::SetImage;
using test::ShownView;
using test::Wheel;

// The second SetMouseInteract call is resolved against the first: the bits that are new in it
// decide which old ones survive. From miZoom | miScroll, adding miSelect keeps the zoom and drops
// the scroll, while adding miSelectPolygon drops both. When no bit is new, as in the last case,
// the value is stored unchanged.
TEST(ImagoViewMouse, ModeRules) {
    struct Case {
        const char* name;
        TIEMouseInteract start, value, result;
    };
    const Case cases[] = {
        {"scroll added keeps zoom", 0, miZoom | miScroll, miZoom | miScroll},
        {"polygon added keeps only itself", miZoom | miScroll, miZoom | miScroll | miSelectPolygon,
         miSelectPolygon},
        {"select added drops scroll", miZoom | miScroll, miZoom | miScroll | miSelect,
         miZoom | miSelect},
        {"circle added", miZoom, miZoom | miSelectCircle | miMoveLayers, miZoom | miSelectCircle},
        {"lasso added", miSelect, miSelect | miSelectLasso, miSelectLasso},
        {"wand added keeps only itself", miZoom, miZoom | miSelectMagicWand, miSelectMagicWand},
        {"zoom added keeps the selections", miSelect, miSelect | miZoom, miZoom | miSelect},
        {"layers alone", miZoom, miMoveLayers | miResizeLayers, miMoveLayers | miResizeLayers},
        {"nothing added: taken as it is", miZoom | miScroll, miZoom, miZoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TImagoView view;
        view.SetMouseInteract(c.start);
        view.SetMouseInteract(c.value);
        EXPECT_EQ(view.MouseInteract(), c.result);
    }
}

// A zoom click may wander by up to 3 pixels between press and release; at 4 it counts as a drag
// and the zoom stays at 100. The limit is the same for both buttons, and the button picks the
// direction, left in and right out.
TEST(ImagoViewMouse, ZoomClickTolerance) {
    struct Case {
        const char* name;
        Qt::MouseButton button;
        int moved;
        bool zooms;
    };
    const Case cases[] = {
        {"left, still", Qt::LeftButton, 0, true},
        {"left, 3 pixels", Qt::LeftButton, 3, true},
        {"left, 4 pixels", Qt::LeftButton, 4, false},
        {"right, 3 pixels", Qt::RightButton, 3, true},
        {"right, 4 pixels", Qt::RightButton, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        SetImage(*view, 100, 100);
        view->SetMouseInteract(miZoom);
        Drag(*view, {{100, 100}, {100 + c.moved, 100}}, c.button);
        // The expected step comes from the same helper functions the zoom table offers, so the
        // test stays valid if the steps change.
        const double want =
            c.button == Qt::LeftButton ? IENextZoomIn(100, 100) : IENextZoomOut(100, 100);
        EXPECT_EQ(view->Zoom(), c.zooms ? want : 100.0);
    }
}

TEST(ImagoViewMouse, ZoomClickKeepsThePointUnderThePointer) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 400, 400);
    view->SetMouseInteract(miZoom);
    // The image position under the pointer is read before the click, because the zoom changes the
    // mapping. Afterwards it may differ by one pixel, since positions are whole numbers in both
    // systems.
    const int32_t x = view->ScreenToBitmapX(60), y = view->ScreenToBitmapY(80);
    Click(*view, {60, 80});
    EXPECT_GT(view->Zoom(), 100);
    EXPECT_NEAR(view->ScreenToBitmapX(60), x, 1);
    EXPECT_NEAR(view->ScreenToBitmapY(80), y, 1);
}

TEST(ImagoViewMouse, WheelSteps) {
    struct Case {
        const char* name;
        uint8_t action, variation;
        int32_t value;
        bool invert;
        int delta;
        double zoom;
        // Also carries two markers: -1 leaves the origin unchecked and -2 expects a tenth of the
        // view height. Zero or more is compared as it stands.
        int32_t viewY;
    };
    // Wheel direction and Value combine on a start zoom of 100: 8 per cent forward gives 92 and
    // backward 108, 25 points backward gives 125, and the same step inverted gives 75. A forward
    // step therefore zooms out unless InvertDirection is set.
    const Case cases[] = {
        {"zoom by per cent, forward", 2, 1, 8, false, 120, 92, -1},
        {"zoom by per cent, backward", 2, 1, 8, false, -120, 108, -1},
        {"zoom by points", 2, 0, 25, false, -120, 125, -1},
        {"zoom inverted", 2, 0, 25, true, -120, 75, -1},
        {"scroll by per cent of the view", 1, 1, 10, false, -120, 100, -2},
        {"scroll by pixels", 1, 0, 7, false, -120, 100, 7},
        {"nothing", 0, 1, 8, false, 120, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 500, 500);
        // A reference into the view, so the four assignments below take effect at once, without a
        // setter.
        TIEMouseWheelParams& w = view->MouseWheelParams();
        w.Action = c.action;
        w.Variation = c.variation;
        w.Value = c.value;
        w.InvertDirection = c.invert;
        Wheel(*view, {50, 50}, c.delta);
        EXPECT_DOUBLE_EQ(view->Zoom(), c.zoom);
        if (c.viewY >= 0) {
            EXPECT_EQ(view->ViewY(), c.viewY);
        } else if (c.viewY == -2) {
            // The height is asked of the view instead of being taken as 200, and rounded to the
            // nearest whole pixel, as the scroll is expected to do.
            EXPECT_EQ(view->ViewY(), int32_t(std::nearbyint(view->GetViewHeight() * 0.1)));
        }
    }
}

TEST(ImagoViewMouse, WheelZoomHandlersAndAutoFit) {
    auto view = ShownView(200, 200);
    SetImage(*view, 500, 500);
    TIEMouseWheelParams& w = view->MouseWheelParams();
    w.Action = 2;
    w.Variation = 0;
    w.Value = 10;
    // The handler receives the proposed zoom by reference and replaces it, so the view lands on
    // 150 and not on the start zoom plus 10.
    view->OnZoomIn = [](void*, double& zoom) { zoom = 150; };
    Wheel(*view, {50, 50}, -120);
    EXPECT_EQ(view->Zoom(), 150);
    bool handled = false;
    // The lambda reads the local flag at each call, so the test can switch between swallowing the
    // wheel and letting it through without installing another handler.
    view->OnMouseWheel = [&](void*, Qt::KeyboardModifiers, int32_t, QPoint, bool& h) {
        h = handled;
    };
    handled = true;
    Wheel(*view, {50, 50}, -120);
    EXPECT_EQ(view->Zoom(), 150);
    handled = false;
    // Under AutoFit the zoom belongs to the fit, so a wheel step must leave it alone. The fitted
    // value is read after Update, which brings the fit about, and serves as the reference.
    view->AutoFit = true;
    view->Update();
    const double fitted = view->Zoom();
    view->MouseWheel(-120, 50, 50, false);
    EXPECT_EQ(view->Zoom(), fitted);
}

// How far a right click may wander depends on whether there is anything to drag. The 100 pixel
// image fits the 200 pixel view, and 15 pixels still make a click while 21 do not. The 600 pixel
// image can be panned, and there 3 pixels still click but 5 do not. A short movement can do both:
// the 3 pixel case pans and also reports the click.
TEST(ImagoViewMouse, RightClickAndRightPan) {
    struct Case {
        const char* name;
        int32_t imageSide;
        int moved;
        bool rightClick;
        bool pans;
    };
    const Case cases[] = {
        {"fitted image, moved 15", 100, 15, true, false},
        {"fitted image, moved 21", 100, 21, false, false},
        {"draggable image, moved 3", 600, 3, true, true},
        {"draggable image, moved 5", 600, 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        SetImage(*view, c.imageSide, c.imageSide);
        view->RightClickToDrag = true;
        std::vector<std::string> events;
        QPoint upAt;
        view->OnTolvexMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int32_t x, int32_t y) {
            events.push_back("up");
            upAt = QPoint(x, y);
        };
        view->OnTolvexRightClick = [&](Qt::KeyboardModifiers, int32_t, int32_t) {
            events.push_back("right click");
        };
        // Leftwards, so that a pan has room to move the origin.
        Drag(*view, {{100, 100}, {100 - c.moved / 2, 100}, {100 - c.moved, 100}}, Qt::RightButton);
        // The order matters: the mouse-up event comes first and the right click, if there is one,
        // follows it.
        std::vector<std::string> want = {"up"};
        if (c.rightClick)
            want.push_back("right click");
        EXPECT_EQ(events, want);
        EXPECT_EQ(upAt, QPoint(100 - c.moved, 100));
        // At 100 % the origin moves by exactly the pointer's travel, so 5 pixels to the left give
        // ViewX 5.
        EXPECT_EQ(view->ViewX(), c.pans ? c.moved : 0);
    }
}

TEST(ImagoViewMouse, MouseUpReportsTheUnclampedPointer) {
    auto view = ShownView(200, 200);
    SetImage(*view, 50, 50); // centred: the image covers 75..124
    view->SetMouseInteract(miSelect);
    QPoint upAt;
    view->OnTolvexMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int32_t x, int32_t y) {
        upAt = QPoint(x, y);
    };
    Drag(*view, {{80, 80}, {190, 10}});
    EXPECT_EQ(upAt, QPoint(190, 10));
    // The pointer ends beyond the image, so the selection is held to it: column 49 is the last of
    // 50 and row 0 the first. The event above still gets the raw client position.
    EXPECT_EQ(view->GetSelectionRight(), 49);
    EXPECT_EQ(view->GetSelectionTop(), 0);
}

// The view remembers its zoom filter at the press and puts it back at the release. The change to
// rfNone while the button is down is therefore lost, and rfTriangle returns.
TEST(ImagoViewMouse, ZoomFilterComesBackAtRelease) {
    auto view = ShownView(200, 200);
    SetImage(*view, 100, 100);
    view->SetZoomFilter(rfTriangle);
    view->SetMouseInteract(miSelect);
    Press(*view, {10, 10});
    view->SetZoomFilter(rfNone);
    MoveHeld(*view, {30, 30});
    Release(*view, {30, 30});
    EXPECT_EQ(view->ZoomFilter(), rfTriangle);
}

TEST(ImagoViewMouse, ScrollModeDragsTheImage) {
    auto view = ShownView(200, 200);
    SetImage(*view, 600, 600);
    view->SetMouseInteract(miScroll);
    Drag(*view, {{150, 150}, {120, 130}, {100, 110}});
    // The origin moves against the pointer: from (150, 150) to (100, 110) the image is pulled 50
    // left and 40 up, so the origin becomes (50, 40).
    EXPECT_EQ(view->ViewX(), 50);
    EXPECT_EQ(view->ViewY(), 40);
}

TEST(ImagoViewMouse, AutoScrollRunsWhileHeldAndStopsAtRelease) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 1000, 1000);
    view->SetMouseInteract(miSelect);
    Press(*view, {100, 100});
    MoveHeld(*view, {230, 100}); // past the right edge
    // The move past the edge has already scrolled once by itself. This value separates that first
    // step from the later ones, which come from the timer while the pointer rests.
    const int32_t first = view->ViewX();
    EXPECT_GT(first, 0);
    EXPECT_TRUE(view->AutoScrolling());
    QSignalSpy changed(view.get(), &TImagoView::ViewChanged);
    ASSERT_TRUE(changed.wait(2000));
    EXPECT_GT(view->ViewX(), first);
    // The rectangle follows the scrolled image.
    EXPECT_GT(view->GetSelectionRight(), 199);
    Release(*view, {230, 100});
    EXPECT_FALSE(view->AutoScrolling());
    const int32_t atRelease = view->ViewX();
    // Waiting for a real tick after the release gives the equality below its meaning: the timer
    // still runs for the selection outline, yet it no longer scrolls.
    QSignalSpy ticks(view->SelectionTimer(), &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_EQ(view->ViewX(), atRelease);
    // The anchor is kept in image pixels. The press happened before any scrolling, so client
    // column 100 was image column 100 and stays so.
    EXPECT_EQ(view->GetSelectionLeft(), 100);
}

TEST(ImagoViewMouse, GripEventAndMouseInSel) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 150, 150);
    view->SetMouseInteract(miSelect);
    Drag(*view, {{20, 20}, {59, 59}});
    std::vector<TIEGrip> grips;
    int inSel = 0;
    view->OnMouseInResizingGrip = [&](void*, TIEGrip g) { grips.push_back(g); };
    view->OnMouseInSel = [&](void*) { ++inSel; };
    for (const QPoint p : {QPoint(20, 20), QPoint(40, 40), QPoint(59, 20), QPoint(100, 100)})
        MoveHeld(*view, p, Qt::NoButton);
    // Each hover move reports the grip under the pointer, including 0 for none: 1 at the top-left
    // corner, 0 in the middle, 2 at the top-right corner, 0 outside. The two grip positions also
    // count as inside the selection, which makes three in-selection events out of four moves.
    EXPECT_EQ(grips, (std::vector<TIEGrip>{1, 0, 2, 0}));
    EXPECT_EQ(inSel, 3);
}

TEST(ImagoViewMouse, SelectZoomZoomsToTheBoxAndKeepsTheSelection) {
    auto view = ShownView(412, 212);
    view->SetCenter(false);
    // Scroll bars would take space from the view, and the expected zoom depends on its full size.
    view->SetScrollBars(ssNone);
    SetImage(*view, 1000, 1000);
    view->SetSelectionBase(iesbBitmap);
    view->Select(0, 0, 5, 5);
    view->SetMouseInteract(miSelectZoom);
    Drag(*view, {{100, 100}, {150, 130}, {199, 149}});
    // A box of 100 x 50 in a 412 x 212 view: 400 %.
    EXPECT_EQ(view->Zoom(), 400);
    // Select(0, 0, 5, 5) in image coordinates covers columns 0 to 4. The dragged box must neither
    // replace that selection nor leave an entry on the selection stack.
    EXPECT_EQ(view->GetSelectionRight(), 4);
    EXPECT_EQ(view->SelectionStackSize(), 0);
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewMouse, LayersAreMovedAndResizedByTheirGrips) {
    struct Case {
        const char* name;
        TIEMouseInteract mode;
        QPoint from, to;
        QRect want; // PosX, PosY, width, height in image pixels
        // The first and the last event expected from one drag: 3 then 1 for a move, 4 then 2 for a
        // resize. Events in between are not checked.
        TIELayerEvent during, end;
    };
    // The layer is 40 x 30 at (30, 20), so at 100 % its client rectangle is (30, 20, 40, 30)
    // with the right and bottom grips on column 69 and row 49.
    const Case cases[] = {
        {"moved", miMoveLayers, {50, 35}, {60, 50}, {40, 35, 40, 30}, 3, 1},
        {"bottom-right grip", miResizeLayers, {69, 49}, {89, 69}, {30, 20, 59, 49}, 4, 2},
        {"top-left grip", miResizeLayers, {30, 20}, {20, 15}, {20, 15, 50, 35}, 4, 2},
        {"right side", miResizeLayers, {69, 34}, {79, 34}, {30, 20, 49, 30}, 4, 2},
        {"bottom side", miResizeLayers, {49, 49}, {49, 59}, {30, 20, 40, 40}, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 150, 150);
        view->SetLayersSync(false);
        view->AddLayer();
        // Index 0 is the image itself, so the added layer has index 1.
        TIELayer& layer = *view->GetLayer(1);
        layer.Bitmap->Allocate(40, 30, ie24RGB);
        layer.Bitmap->Fill(0);
        layer.Locked = false;
        layer.PosX = 30;
        layer.PosY = 20;
        view->SetLayersCurrent(1);
        view->Update();
        // ClientRect follows from painting, so a frame is drawn first. The assertion after it
        // makes sure that the grips lie where the cases press.
        test::Frame(*view);
        ASSERT_EQ(layer.ClientRect, QRect(30, 20, 40, 30));
        view->SetMouseInteract(c.mode);
        std::vector<TIELayerEvent> events;
        view->OnLayerNotify = [&](void*, int32_t, TIELayerEvent e) { events.push_back(e); };
        Drag(*view, {c.from, c.to});
        EXPECT_EQ(QRect(layer.PosX, layer.PosY, layer.GetWidth(), layer.GetHeight()), c.want);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), c.during);
        EXPECT_EQ(events.back(), c.end);
    }
}

} // namespace
} // namespace orbipix
