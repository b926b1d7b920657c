/*
 * Checks how TImagoView makes, changes, draws, saves and restores its selection. A selection is
 * held in two forms that have to agree, a list of corner points and a pixel mask; some selections
 * have only the mask. The tests make one by calls or by simulated drags, then compare the box, the
 * points and the mask, using MaskIsBox and SelectedCount for the mask. Corner points and
 * SelectionRecord have exclusive right and bottom edges, while GetSelectionRight,
 * GetSelectionBottom and the mask's box are inclusive, so the two differ by one. SetSelectionBase
 * decides whether coordinates passed to Select are client or image ones, and several tests switch
 * it around a call.
 */
#include <climits>
#include <cstring>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "common/classes.h"
#include "viewmouse.h"
#include "viewtestsupport.h"

namespace orbipix {
namespace {

using test::Click;
using test::DoubleClick;
using test::Drag;
using test::Frame;
using test::MoveHeld;
using test::PixelOf;
using test::Press;
using test::Release;
using test::SetImage;
using test::ShownView;

int64_t SelectedCount(TIEMask& mask) {
    // Counts through IsPointInside, pixel by pixel, so it works for shapes that no single box
    // describes, such as two separate rectangles.
    int64_t n = 0;
    for (int32_t y = 0; y < mask.Height(); ++y)
        for (int32_t x = 0; x < mask.Width(); ++x)
            n += mask.IsPointInside(x, y) ? 1 : 0;
    return n;
}

// True when exactly the pixels of the inclusive box are selected.
bool MaskIsBox(TIEMask& mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Compares each pixel both ways: one missing inside the box fails just like one too many
    // outside it.
    for (int32_t y = 0; y < mask.Height(); ++y)
        for (int32_t x = 0; x < mask.Width(); ++x)
            if (mask.IsPointInside(x, y) != (x >= x1 && x <= x2 && y >= y1 && y <= y2))
                return false;
    return true;
}

std::vector<uint8_t> Saved(TImagoView& view) {
    // The stream holds points, box, flag and mask, so comparing two results of this function
    // compares the whole selection at once.
    TMemoryStream s;
    view.SaveSelection(s);
    return s.Bytes();
}

int32_t IntAt(const std::vector<uint8_t>& b, size_t offset) {
    // Copied byte by byte because the fields of the stream are not aligned; the depth, for
    // example, starts at offset 61. The caller has to make sure that four bytes are left after the
    // offset.
    int32_t v = 0;
    std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// ---- made by calls ------------------------------------------------------------------------

TEST(ImagoViewSelection, SelectTakesClientOrImageCoordinates) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 150, 150);
    struct Case {
        const char* name;
        TIESelectionBase base;
        int32_t x1, y1, x2, y2;
        bool selected;
        int32_t right, bottom;
    };
    // The same corners (10, 10) and (20, 20) end at 20 in client coordinates, where the second
    // pixel counts, and at 19 in image coordinates, where it does not. Reversed corners are sorted
    // before the exclusive edge is applied, so 20 and 30 become 19 and 29. Corners beyond the 150
    // pixel image end at its last pixel, 149.
    const Case cases[] = {
        {"one point does nothing", iesbClientArea, 10, 10, 10, 10, false, 0, 0},
        {"client corners include the second pixel", iesbClientArea, 10, 10, 20, 20, true, 20, 20},
        {"image corners are exclusive", iesbBitmap, 10, 10, 20, 20, true, 19, 19},
        {"reversed corners", iesbBitmap, 20, 30, 10, 10, true, 19, 29},
        {"past the image is clamped", iesbBitmap, 140, 140, 400, 400, true, 149, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is shared by the cases, so the selection of the one before has to go first.
        // Otherwise the case that selects nothing would still find one.
        view->ClearSelection();
        view->SetSelectionBase(c.base);
        view->Select(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(view->Selected(), c.selected);
        if (!c.selected)
            continue;
        EXPECT_EQ(view->GetSelectionRight(), c.right);
        EXPECT_EQ(view->GetSelectionBottom(), c.bottom);
        EXPECT_TRUE(view->IsSelectionRectangle());
        EXPECT_TRUE(MaskIsBox(view->Mask(), view->GetSelectionLeft(), view->GetSelectionTop(),
                              c.right, c.bottom));
    }
    view->ClearSelection();
    // With nothing selected, left and top are INT_MAX and not 0, so an empty selection cannot be
    // taken for one that starts at the origin.
    EXPECT_EQ(view->GetSelectionLeft(), INT_MAX);
    EXPECT_EQ(view->GetSelectionTop(), INT_MAX);
}

TEST(ImagoViewSelection, AddedRectangleKeepsTheFirstAndLosesTheGrips) {
    auto view = ShownView(200, 200);
    SetImage(*view, 100, 100);
    view->SetSelectionBase(iesbBitmap);
    view->Select(10, 10, 20, 20, 0);
    // The last argument 1 adds to the selection, where 0 replaces it.
    view->Select(50, 50, 60, 70, 1);
    // The two rectangles have eight corners, and the list holds one entry more. Code that walks
    // the points must not take them for one polygon.
    EXPECT_EQ(view->GetSelectionPointCount(), 9);
    EXPECT_FALSE(view->IsSelectionRectangle());
    EXPECT_EQ(SelectedCount(view->Mask()), 10 * 10 + 10 * 20);
    // A single rectangle would have its top-left grip here. Two rectangles cannot be resized by
    // grips, so none is found.
    EXPECT_EQ(view->GetGripAt(view->BitmapToScreenX(10), view->BitmapToScreenY(10)), 0);
}

// ---- made by the mouse ----------------------------------------------------------------------

struct ZoomCase {
    const char* name;
    double zoom;
};

TEST(ImagoViewSelection, RectangleByDragInBothBases) {
    for (const ZoomCase z : {ZoomCase{"100 %", 100}, ZoomCase{"200 %", 200}}) {
        SCOPED_TRACE(z.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 100, 100);
        view->SetZoom(z.zoom);
        view->SetMouseInteract(miSelect);
        QSignalSpy painted(view.get(), &TImagoView::Painted);
        int before = 0, changing = 0, change = 0;
        view->OnBeforeSelectionChange = [&](void*) { ++before; };
        view->OnSelectionChanging = [&](void*) { ++changing; };
        view->OnSelectionChange = [&](void*) { ++change; };
        // Scales image positions to client ones. At 200 % the drag runs from (20, 24) to (80, 60),
        // and the selection must still be 10 to 40 by 12 to 30 in image pixels.
        const double f = z.zoom / 100;
        const QPoint from(int(10 * f), int(12 * f)), to(int(40 * f), int(30 * f));
        Drag(*view, {from, QPoint(int(25 * f), int(20 * f)), to});
        EXPECT_TRUE(view->Selected());
        // One drag reports once before the selection changes and once when it is finished. In
        // between there is at least one report for each of the two moves.
        EXPECT_EQ(before, 1);
        EXPECT_GE(changing, 2);
        EXPECT_EQ(change, 1);
        // Image coordinates: the pixel under the pointer is included.
        EXPECT_EQ(view->GetSelectionLeft(), 10);
        EXPECT_EQ(view->GetSelectionTop(), 12);
        EXPECT_EQ(view->GetSelectionRight(), 40);
        EXPECT_EQ(view->GetSelectionBottom(), 30);
        // The corner points are exclusive at the right and bottom, so they read 41 and 31 where
        // the inclusive edges above are 40 and 30.
        const std::vector<QPoint> corners = {{10, 12}, {41, 12}, {41, 31}, {10, 31}};
        EXPECT_EQ(view->GetSelectionPoints(), corners);
        EXPECT_TRUE(MaskIsBox(view->Mask(), 10, 12, 40, 30));
        // Client coordinates of the corners.
        EXPECT_EQ(view->BitmapToScreenX(10), from.x());
        EXPECT_EQ(view->BitmapToScreenY(12), from.y());
        view->SetSelectionBase(iesbClientArea);
        EXPECT_TRUE(view->IsPointInSelection(from.x(), from.y()));
        // One image column is f client pixels wide. At 200 % it takes 2 pixels to leave column 10;
        // a single one could still hit it.
        EXPECT_FALSE(view->IsPointInSelection(from.x() - int(f), from.y()));
        view->SetSelectionBase(iesbBitmap);
        // The base only changes how the arguments are read, not the selection. The same call now
        // takes image pixels, so column 40 is the last inside at either zoom.
        EXPECT_TRUE(view->IsPointInSelection(40, 30));
        EXPECT_FALSE(view->IsPointInSelection(41, 30));
    }
}

TEST(ImagoViewSelection, RectangleShapeRules) {
    struct Case {
        const char* name;
        double ratio;
        QPoint from, to;
        int32_t left, width, height; // of the mask's box
    };
    // With ratio 0.5 the width decides: columns 10 to 109 are 100 wide, so the height is 50
    // although the pointer went down to row 200. Ratio 0 means a fixed size centred on the
    // pointer: at column 101 a box 100 wide starts at 51. At column 11 it would start at -39, so
    // it is pushed to 0 and keeps its full width. The fixed size is not set here, so 100 x 100 is
    // what the view starts with.
    const Case cases[] = {
        {"ratio 0.5: a drag 100 wide is 50 high", 0.5, {10, 10}, {109, 200}, 10, 100, 50},
        {"fixed size from a click-sized drag", 0, {100, 100}, {101, 101}, 51, 100, 100},
        {"fixed size is kept inside at the border", 0, {10, 100}, {11, 101}, 0, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(300, 300);
        view->SetCenter(false);
        SetImage(*view, 250, 250);
        view->SetMouseInteract(miSelect);
        view->SetSelectionAspectRatio(c.ratio);
        Drag(*view, {c.from, c.to});
        ASSERT_TRUE(view->Selected());
        EXPECT_EQ(view->GetSelectionLeft(), c.left);
        EXPECT_EQ(view->GetSelectionRight() - view->GetSelectionLeft() + 1, c.width);
        EXPECT_EQ(view->GetSelectionBottom() - view->GetSelectionTop() + 1, c.height);
    }
}

TEST(ImagoViewSelection, ClickWithoutDragClearsAndShiftAdds) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 100, 100);
    view->SetMouseInteract(miSelect);
    Drag(*view, {{10, 10}, {20, 20}});
    Drag(*view, {{50, 50}, {60, 60}}, Qt::LeftButton, Qt::ShiftModifier);
    // Client corners are inclusive, so each drag of 10 pixels covers 11 x 11. The boxes do not
    // overlap, and the Shift drag must add the second without losing the first.
    EXPECT_EQ(SelectedCount(view->Mask()), 2 * 11 * 11);
    // A click outside both boxes, without Shift and without a drag, clears the selection and its
    // mask.
    Click(*view, {80, 5});
    EXPECT_FALSE(view->Selected());
    EXPECT_EQ(SelectedCount(view->Mask()), 0);
}

TEST(ImagoViewSelection, EllipseByDrag) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 150, 150);
    view->SetMouseInteract(miSelectCircle);
    Drag(*view, {{40, 40}, {100, 90}, {120, 100}});
    ASSERT_TRUE(view->Selected());
    // Centre (80, 70), radii 40 and 30.
    EXPECT_GE(view->GetSelectionPointCount(), 50);
    TIEMask& m = view->Mask();
    EXPECT_TRUE(m.IsPointInside(80, 70));
    EXPECT_TRUE(m.IsPointInside(45, 70));
    EXPECT_TRUE(m.IsPointInside(80, 43));
    EXPECT_FALSE(m.IsPointInside(44, 44)); // the box's corner is outside the ellipse
    EXPECT_FALSE(m.IsPointInside(125, 70));
    // The ellipse is drawn as a polygon and then turned into pixels, so its edges may be off by
    // one. The box is 40 to 119 by 40 to 99, as the drag ended at the exclusive corner (120, 100).
    EXPECT_NEAR(view->GetSelectionLeft(), 40, 1);
    EXPECT_NEAR(view->GetSelectionRight(), 119, 1);
    EXPECT_NEAR(view->GetSelectionTop(), 40, 1);
    EXPECT_NEAR(view->GetSelectionBottom(), 99, 1);
    // Tiny radii still give the full point count while the ellipse is drawn; finished, it
    // selects nothing and is gone.
    view->ClearSelection();
    Press(*view, {60, 60});
    MoveHeld(*view, {62, 61});
    // This ellipse is only 2 x 1 pixels, so 50 is the fewest points an ellipse gets, whatever its
    // size.
    EXPECT_EQ(view->GetSelectionPointCount(), 50);
    Release(*view, {62, 61});
    EXPECT_FALSE(view->Selected());
}

TEST(ImagoViewSelection, FixedSizeEllipseIsCentredOnThePointer) {
    auto view = ShownView(300, 300);
    view->SetCenter(false);
    SetImage(*view, 250, 250);
    view->SetMouseInteract(miSelectCircle);
    // Ratio 0 switches to the fixed size set below. The drag only places the ellipse; its length
    // does not matter.
    view->SetSelectionAspectRatio(0);
    view->SelectionFixedWidth = 100;
    view->SelectionFixedHeight = 60;
    Drag(*view, {{120, 120}, {121, 121}});
    ASSERT_TRUE(view->Selected());
    EXPECT_NEAR(view->GetSelectionRight() - view->GetSelectionLeft() + 1, 100, 2);
    EXPECT_NEAR(view->GetSelectionBottom() - view->GetSelectionTop() + 1, 60, 2);
    // The last pointer position is the centre, so it has to be inside. The size is allowed 2
    // pixels of error, one for each edge.
    EXPECT_TRUE(view->Mask().IsPointInside(121, 121));
}

TEST(ImagoViewSelection, PolygonByClicksEndsOnDoubleClick) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 100, 100);
    view->SetMouseInteract(miSelectPolygon);
    int change = 0;
    view->OnSelectionChange = [&](void*) { ++change; };
    Click(*view, {10, 10});
    Click(*view, {90, 10});
    // The first two clicks only place corners. The change is reported once, when the double click
    // closes the polygon.
    EXPECT_EQ(change, 0);
    DoubleClick(*view, {10, 90});
    EXPECT_EQ(change, 1);
    // The double click adds its own position as the last corner, and only once, although it
    // consists of two presses.
    const std::vector<QPoint> triangle = {{10, 10}, {90, 10}, {10, 90}};
    EXPECT_EQ(view->GetSelectionPoints(), triangle);
    TIEMask& m = view->Mask();
    // The slanted side runs where x + y = 100. Pixel (11, 80) adds up to 91 and is inside; (80,
    // 80) adds up to 160 and is outside.
    EXPECT_TRUE(m.IsPointInside(20, 20));
    EXPECT_TRUE(m.IsPointInside(11, 80));
    EXPECT_FALSE(m.IsPointInside(80, 80));
    EXPECT_FALSE(m.IsPointInside(50, 5));
    EXPECT_EQ(view->GetSelectionLeft(), 10);
    EXPECT_EQ(view->GetSelectionTop(), 10);
}

TEST(ImagoViewSelection, LassoFollowsTheDrag) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 100, 100);
    view->SetMouseInteract(miSelectLasso);
    Drag(*view, {{10, 10}, {60, 10}, {60, 50}, {10, 50}});
    ASSERT_TRUE(view->Selected());
    // The press and the three moves give one point each. The points are pixel corners, so the
    // shape from 10 to 60 by 10 to 50 covers columns 10 to 59 and rows 10 to 49.
    EXPECT_EQ(view->GetSelectionPointCount(), 4);
    EXPECT_TRUE(MaskIsBox(view->Mask(), 10, 10, 59, 49));
}

// A white image with two red rectangles that do not touch.
void TwoRectangles(TImagoView& view) {
    TIEBitmap* b = view.GetIEBitmap();
    b->Allocate(80, 60, ie24RGB);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            // Both rectangles are 20 x 20, which gives the 400 and 800 pixels the wand tests
            // expect. The gap between them is white, so a connected area cannot reach from one to
            // the other.
            const bool red = (x >= 10 && x <= 29 && y >= 5 && y <= 24) ||
                             (x >= 50 && x <= 69 && y >= 30 && y <= 49);
            b->Row<TRGB>(y)[x] = red ? TRGB{0, 0, 250} : TRGB{255, 255, 255};
        }
    // The pixels were written directly into the bitmap, so the view has to be told to take them
    // up.
    view.Update();
}

TEST(ImagoViewSelection, MagicWandModes) {
    struct Case {
        const char* name;
        int32_t mode;
        int64_t count;
    };
    // The click lands in the upper left rectangle. Modes 0 and 1 take only the 400 pixels
    // connected with it; mode 2 takes similar pixels anywhere and so both rectangles.
    const Case cases[] = {
        {"outline polygon", 0, 400},
        {"connected area", 1, 400},
        {"every similar pixel", 2, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        TwoRectangles(*view);
        view->SetMouseInteract(miSelectMagicWand);
        view->MagicWandMode = c.mode;
        view->MagicWandTolerance = 10;
        Click(*view, {15, 12});
        ASSERT_TRUE(view->Selected());
        EXPECT_EQ(SelectedCount(view->Mask()), c.count);
        // The two corners of the clicked rectangle are inside and the column just right of it is
        // not, so the area neither stops short nor runs over.
        EXPECT_TRUE(view->Mask().IsPointInside(10, 5));
        EXPECT_TRUE(view->Mask().IsPointInside(29, 24));
        EXPECT_FALSE(view->Mask().IsPointInside(30, 24));
        EXPECT_EQ(view->GetSelectionLeft(), 10);
        EXPECT_EQ(view->GetSelectionTop(), 5);
        // Only mode 0 is asked for corner points. Mode 1 leaves none, as the next test asserts.
        if (c.mode == 0) {
            EXPECT_TRUE(view->GetSelectionPointCount() >= 4);
        }
    }
}

TEST(ImagoViewSelection, MaskOnlySelectionHasACrawlingOutline) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    TwoRectangles(*view);
    view->SetMouseInteract(miSelectMagicWand);
    view->MagicWandMode = 1;
    Click(*view, {15, 12});
    // Makes sure that this selection has no corner points, so the outline has to be derived from
    // the mask alone.
    ASSERT_EQ(view->GetSelectionPointCount(), 0);
    EXPECT_TRUE(view->SelectionTimer()->isActive());
    const QImage frame = Frame(*view);
    int black = 0;
    // Row 5 is the top edge of the selected rectangle and 20 pixels long. With dashes of equal
    // length about half of it is black, so at least 8 are asked for. The picture is red and white
    // there, so black can only come from the outline.
    for (int32_t x = 10; x < 30; ++x) {
        const TRGB p = PixelOf(frame, x, 5);
        black += p.r == 0 && p.g == 0 && p.b == 0 ? 1 : 0;
    }
    EXPECT_GE(black, 8);
}

TEST(ImagoViewSelection, GripDragKeepsAFixedRatio) {
    struct Case {
        const char* name;
        QPoint grab, to;
        int centred; // a side grip keeps 1 the rows, 2 the columns centred where they were
    };
    const Case cases[] = {
        {"bottom-right corner outwards", {99, 59}, {150, 140}, 0},
        {"bottom-right corner inwards", {99, 59}, {70, 45}, 0},
        {"top-left corner", {20, 20}, {5, 5}, 0},
        {"right side", {99, 40}, {130, 40}, 1},
        {"bottom side", {60, 59}, {60, 80}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(250, 250);
        view->SetCenter(false);
        SetImage(*view, 200, 200);
        view->SetMouseInteract(miSelect);
        view->SetSelectionAspectRatio(0.5);
        // The ratio 0.5 already shapes the first drag: columns 20 to 99 are 80 wide, so the height
        // is 40 and the box ends at row 59, not at the pointer's row 70.
        Drag(*view, {{20, 20}, {99, 70}});
        ASSERT_TRUE(MaskIsBox(view->Mask(), 20, 20, 99, 59));
        Drag(*view, {c.grab, c.to});
        const int32_t w = view->GetSelectionRight() - view->GetSelectionLeft() + 1;
        const int32_t h = view->GetSelectionBottom() - view->GetSelectionTop() + 1;
        // Shows that the grip was really caught: a missed grip could leave the box 80 wide, and
        // the ratio check alone would still pass.
        EXPECT_NE(w, 80);
        EXPECT_NEAR(h, w * 0.5, 1.5) << w << " x " << h;
        if (c.centred == 1) {
            // The sum of both edges is twice the centre, which avoids halves: rows 20 and 59 give
            // 79. It must stay within 2 while the height changes.
            EXPECT_NEAR(view->GetSelectionTop() + view->GetSelectionBottom(), 20 + 59, 2);
        } else if (c.centred == 2) {
            EXPECT_NEAR(view->GetSelectionLeft() + view->GetSelectionRight(), 20 + 99, 2);
        }
    }
}

TEST(ImagoViewSelection, GripDragResizesAndCrosses) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 150, 150);
    view->SetMouseInteract(miSelect);
    Drag(*view, {{20, 20}, {59, 59}});
    ASSERT_TRUE(MaskIsBox(view->Mask(), 20, 20, 59, 59));
    // Bottom-right grip: the corner (60, 60) drawn one pixel in.
    EXPECT_EQ(view->GetGripAt(59, 59), 3);
    EXPECT_EQ(view->GetGripAt(20, 40), 5);
    EXPECT_EQ(view->GetGripAt(40, 40), 0);
    EXPECT_EQ(view->GetGripAt(59, 59, Qt::ShiftModifier), 0);
    Drag(*view, {{59, 59}, {70, 75}, {80, 90}});
    EXPECT_TRUE(MaskIsBox(view->Mask(), 20, 20, 80, 90));
    // The left side dragged past the right one turns into the right side.
    Drag(*view, {{20, 50}, {100, 50}, {110, 50}});
    // The column that was the fixed edge stays selected.
    EXPECT_EQ(view->GetSelectionLeft(), 80);
    EXPECT_EQ(view->GetSelectionRight(), 110);
    EXPECT_EQ(view->GetSelectionTop(), 20);
    EXPECT_EQ(view->GetSelectionBottom(), 90);
}

// With the ratio kept, each move of a grip gives one exact box (right and bottom exclusive). The
// image is 200 x 200 at 100 %, so client and image coordinates agree.
TEST(ImagoViewSelection, GripDragKeepsTheRatioExactly) {
    struct Box {
        int32_t left, top, right, bottom;
    };
    // The expected box is checked after each move and not only at the end. A later step starts
    // from what the earlier one left, which matters once a side has crossed over.
    struct Step {
        QPoint to;
        Box expected;
    };
    struct Case {
        const char* name;
        double ratio; // height / width; -1 with Alt keeps the box's own
        Box start;
        QPoint grab; // client coordinates, as the moves
        std::vector<Step> steps;
        double zoom = 100;
    };
    // The start box is 60 x 40, a ratio of two thirds. It fits none of the ratios set below
    // exactly, so the first move has to reshape it.
    const Box a{40, 40, 100, 80};
    // Bottom-right to column 130: the right edge is 131, the width 91, and half of it gives 45
    // rows, so the bottom is 85. Top side to row 20: 60 rows need 120 columns, centred on 70, so
    // 10 to 130. Left side past the right edge: column 99 stays selected, 99 to 131 is 32 wide,
    // and 16 rows centred on 60 are 52 to 68. At the bottom border 50 rows centred on 185 would
    // end at 210, so they move up to 150 to 200.
    const Case cases[] = {
        {"bottom-right corner outwards", 0.5, a, {100, 80}, {{{130, 90}, {40, 40, 131, 85}}}},
        {"bottom-right corner inwards", 0.5, a, {100, 80}, {{{70, 50}, {40, 40, 71, 55}}}},
        {"top-left corner: the row follows the column",
         0.5,
         a,
         {40, 40},
         {{{20, 30}, {20, 40, 100, 80}}}},
        {"bottom-left corner: the bottom derived again from the width",
         0.5,
         a,
         {40, 80},
         {{{20, 100}, {20, 40, 100, 80}}}},
        {"a row off by rounding alone snaps back to the box",
         0.69,
         a,
         {40, 40},
         {{{40, 45}, {40, 40, 100, 80}}}},
        {"top-right corner, ratio 0.75", 0.75, a, {100, 40}, {{{130, 10}, {40, 12, 131, 80}}}},
        {"right side keeps the rows centred, ratio 0.75",
         0.75,
         a,
         {100, 60},
         {{{140, 60}, {40, 22, 141, 98}}}},
        {"top side keeps the columns centred", 0.5, a, {70, 40}, {{{70, 20}, {10, 20, 130, 80}}}},
        {"bottom side, ratio 0.75", 0.75, a, {70, 80}, {{{70, 110}, {23, 40, 118, 111}}}},
        {"Alt keeps the start box's own ratio",
         -1,
         a,
         {100, 80},
         {{{130, 90}, {40, 40, 131, 101}}}},
        {"left side past the right edge goes on as the right side",
         0.5,
         a,
         {40, 60},
         {{{130, 60}, {99, 52, 131, 68}}, {{150, 60}, {99, 47, 151, 73}}}},
        {"top side past the bottom edge goes on as the bottom side",
         0.5,
         a,
         {70, 40},
         {{{70, 90}, {60, 79, 84, 91}}, {{70, 100}, {49, 79, 93, 101}}}},
        {"top-left corner past both edges goes on as the bottom-right one",
         0.5,
         a,
         {40, 40},
         {{{120, 70}, {99, 79, 121, 91}}, {{130, 70}, {99, 79, 131, 95}}}},
        {"bottom-left corner past the right edge only turns over its fixed corner",
         0.5,
         a,
         {40, 80},
         {{{105, 80}, {99, 38, 106, 41}}}},
        {"at the right border the corner cannot grow",
         0.5,
         {140, 100, 200, 130},
         {200, 100},
         {{{240, 60}, {140, 100, 200, 130}}}},
        {"at the bottom border the centred rows move up",
         0.5,
         {100, 170, 160, 200},
         {160, 185},
         {{{200, 185}, {100, 150, 200, 200}}}},
        {"at 200 % the pointer is taken in image pixels",
         0.5,
         a,
         {200, 160},
         {{{220, 190}, {40, 40, 111, 75}}},
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(250, 250);
        view->SetCenter(false);
        SetImage(*view, 200, 200);
        view->SetZoom(c.zoom);
        view->SetViewXY(0, 0);
        // The grab points and moves below are client positions that assume an unscrolled view.
        // This stops the case early if zoom and origin do not give that mapping.
        ASSERT_EQ(view->BitmapToScreenX(a.right), int32_t(a.right * c.zoom / 100));
        view->SetMouseInteract(miSelect);
        // The start box is given in image pixels and the base is set back to client at once. The
        // ratio is set only after Select, so that it acts on the drag and not on the start box.
        view->SetSelectionBase(iesbBitmap);
        view->Select(c.start.left, c.start.top, c.start.right, c.start.bottom);
        view->SetSelectionBase(iesbClientArea);
        view->SetSelectionAspectRatio(c.ratio);
        // A negative ratio takes effect through Alt, which has to be held from the press through
        // the moves to the release.
        const Qt::KeyboardModifiers held = c.ratio > 0 ? Qt::NoModifier : Qt::AltModifier;
        Press(*view, c.grab, Qt::LeftButton, held);
        for (const Step& s : c.steps) {
            MoveHeld(*view, s.to, Qt::LeftButton, held);
            // Read while the button is still down. The record has exclusive right and bottom
            // edges, like Box.
            const TIESelectionPolygon& r = view->SelectionRecord();
            EXPECT_EQ((std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}),
                      (std::vector<int32_t>{s.expected.left, s.expected.top, s.expected.right,
                                            s.expected.bottom}))
                << "moved to " << s.to.x() << ", " << s.to.y();
        }
        Release(*view, c.steps.back().to, Qt::LeftButton, held);
        const Box& e = c.steps.back().expected;
        // The mask's box is inclusive, so 1 is taken off the right and bottom. This also checks
        // that the release writes the same box into the mask that the record showed during the
        // drag.
        EXPECT_TRUE(MaskIsBox(view->Mask(), e.left, e.top, e.right - 1, e.bottom - 1));
    }
}

// Whatever way a grip is dragged, the box stays a non-empty rectangle inside the image.
TEST(ImagoViewSelection, GripDragsAnywhereKeepTheBoxInsideTheImage) {
    struct Box {
        int32_t left, top, right, bottom;
    };
    // The first box lies inside the image. The other two touch its borders, the second at the left
    // and bottom, the third at the right and top, where a grip has no room on some sides.
    const Box boxes[] = {{40, 40, 100, 80}, {0, 150, 60, 200}, {170, 0, 200, 90}};
    // -1 stands for Alt and the box's own ratio. The last two are so extreme that one side would
    // shrink below a pixel or grow far beyond the image, yet the box must stay at least one pixel
    // each way.
    const double ratios[] = {-1, 0.5, 0.75, 3, 1e-9, 1e9};
    for (const Box& box : boxes) {
        for (const double ratio : ratios) {
            for (TIEGrip grip = 1; grip <= 8; ++grip) {
                SCOPED_TRACE(::testing::Message() << "box " << box.left << ", " << box.top
                                                  << " ratio " << ratio << " grip " << grip);
                auto view = ShownView(250, 250);
                view->SetCenter(false);
                SetImage(*view, 200, 200);
                view->SetMouseInteract(miSelect);
                view->SetSelectionBase(iesbBitmap);
                view->Select(box.left, box.top, box.right, box.bottom);
                view->SetSelectionBase(iesbClientArea);
                view->SetSelectionAspectRatio(ratio);
                const int32_t mx = (box.left + box.right) / 2, my = (box.top + box.bottom) / 2;
                // Indexed by grip number: 1 to 4 are the corners, clockwise from the top left,
                // then left, right, top and bottom side. Entry 0 is empty, as 0 means no grip.
                const QPoint at[9] = {{},
                                      {box.left, box.top},
                                      {box.right, box.top},
                                      {box.right, box.bottom},
                                      {box.left, box.bottom},
                                      {box.left, my},
                                      {box.right, my},
                                      {mx, box.top},
                                      {mx, box.bottom}};
                // Without this check a press beside the grip would move the box or start a new
                // one, and the case would pass without testing the grip.
                ASSERT_EQ(view->GetGripAt(at[grip].x(), at[grip].y()), grip);
                const Qt::KeyboardModifiers held = ratio > 0 ? Qt::NoModifier : Qt::AltModifier;
                Press(*view, at[grip], Qt::LeftButton, held);
                // A walk over the whole window and past it, back and forth across the box.
                for (int32_t i = 0; i < 60; ++i) {
                    // Steps of 97 and 61, taken modulo 300, give a scattered but repeatable walk
                    // between -25 and 274, so it leaves the image on each side. The first
                    // positions are (-25, 5) and (72, 66).
                    const QPoint to((i * 97) % 300 - 25, (i * 61 + 30) % 300 - 25);
                    MoveHeld(*view, to, Qt::LeftButton, held);
                    const TIESelectionPolygon& r = view->SelectionRecord();
                    ASSERT_TRUE(view->IsSelectionRectangle());
                    // Strict comparisons between the edges mean at least one column and one row.
                    // The right and bottom may equal 200 because they are exclusive.
                    ASSERT_TRUE(r.X1 >= 0 && r.X1 < r.X2 && r.X2 <= 200 && r.Y1 >= 0 &&
                                r.Y1 < r.Y2 && r.Y2 <= 200)
                        << "moved to " << to.x() << ", " << to.y() << ": " << r.X1 << ", " << r.Y1
                        << " - " << r.X2 << ", " << r.Y2;
                }
                Release(*view, {100, 100}, Qt::LeftButton, held);
                EXPECT_TRUE(view->Selected());
            }
        }
    }
    // A one-pixel image: every grip lies on the same spot, and the box cannot change.
    for (const double ratio : ratios) {
        SCOPED_TRACE(::testing::Message() << "one pixel, ratio " << ratio);
        auto view = ShownView(100, 100);
        view->SetCenter(false);
        SetImage(*view, 1, 1);
        view->SetMouseInteract(miSelect);
        view->SetSelectionBase(iesbBitmap);
        view->Select(0, 0, 1, 1);
        view->SetSelectionBase(iesbClientArea);
        view->SetSelectionAspectRatio(ratio);
        const Qt::KeyboardModifiers held = ratio > 0 ? Qt::NoModifier : Qt::AltModifier;
        // Which grip wins is left open, since all eight fall on the same pixel; only that one is
        // found matters.
        ASSERT_NE(view->GetGripAt(0, 0), 0);
        Press(*view, {0, 0}, Qt::LeftButton, held);
        for (const QPoint to : {QPoint(50, 50), QPoint(-5, 3), QPoint(1, 1), QPoint(0, 90)}) {
            MoveHeld(*view, to, Qt::LeftButton, held);
            const TIESelectionPolygon& r = view->SelectionRecord();
            // The image has one column and one row, so 0, 0, 1, 1 is the only non-empty box there
            // is, whatever the pointer and the ratio ask for.
            EXPECT_EQ((std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}),
                      (std::vector<int32_t>{0, 0, 1, 1}));
        }
        Release(*view, {0, 90}, Qt::LeftButton, held);
        EXPECT_TRUE(MaskIsBox(view->Mask(), 0, 0, 0, 0));
    }
}

TEST(ImagoViewSelection, DragInsideMovesAndStopsAtTheBorder) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 100, 100);
    view->SetMouseInteract(miSelect);
    Drag(*view, {{20, 20}, {39, 29}});
    // A press inside the box but away from its grips moves it. From (30, 25) to (45, 35) is 15 and
    // 10, which takes columns 20 to 39 to 35 to 54, and rows 20 to 29 to 30 to 39.
    Drag(*view, {{30, 25}, {40, 30}, {45, 35}});
    EXPECT_TRUE(MaskIsBox(view->Mask(), 35, 30, 54, 39));
    Drag(*view, {{45, 35}, {145, 35}}); // clear of the grips
    // The 100 columns asked for would leave the image, so the move stops at the border. The box
    // keeps its width of 20 and ends at column 99.
    EXPECT_TRUE(MaskIsBox(view->Mask(), 80, 30, 99, 39));
    // Any other shape moves its mask too.
    view->ClearSelection();
    view->SetMouseInteract(miSelectLasso);
    Drag(*view, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
    // Moves the lasso shape by 5 and 2, so the mask 10 to 29 goes to 15 to 34 and 12 to 31.
    Drag(*view, {{20, 20}, {25, 22}});
    EXPECT_TRUE(MaskIsBox(view->Mask(), 15, 12, 34, 31));
}

TEST(ImagoViewSelection, MovedSelectionReportsTheChangeInEveryMode) {
    struct Case {
        const char* name;
        TIEMouseInteract mode;
    };
    const Case cases[] = {
        {"rectangle", miSelect},
        {"ellipse", miSelectCircle},
        {"lasso", miSelectLasso},
        {"polygon", miSelectPolygon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 100, 100);
        // The selection is made by a call and is the same in each case, so only the mode that does
        // the moving differs.
        view->SetSelectionBase(iesbBitmap);
        view->Select(20, 20, 40, 40);
        view->SetSelectionBase(iesbClientArea);
        view->SetMouseInteract(c.mode);
        int change = 0;
        // Installed after Select, so that making the selection is not counted and one change
        // stands for the whole drag.
        view->OnSelectionChange = [&](void*) { ++change; };
        // The press falls inside the selection. It therefore moves it in each of these modes, also
        // in the polygon mode, where a press elsewhere places a corner.
        Drag(*view, {{30, 30}, {33, 31}, {35, 33}});
        EXPECT_TRUE(MaskIsBox(view->Mask(), 25, 23, 44, 42));
        EXPECT_EQ(change, 1);
    }
}

// A ratio from the settings may be extreme; the shapes drawn with it stay inside the image.
TEST(ImagoViewSelection, ExtremeRatiosStayInsideTheImage) {
    struct Case {
        const char* name;
        TIEMouseInteract mode;
        double ratio;
    };
    const Case cases[] = {
        {"flat rectangle", miSelect, 1e-9},
        {"tall rectangle", miSelect, 1e9},
        {"flat ellipse", miSelectCircle, 1e-9},
        {"tall ellipse", miSelectCircle, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 100, 100);
        view->SetMouseInteract(c.mode);
        view->SetSelectionAspectRatio(c.ratio);
        Drag(*view, {{20, 20}, {50, 40}, {80, 60}});
        // A shape too thin to cover a pixel may select nothing, and that is accepted. Only what is
        // selected has to lie inside the image.
        if (!view->Selected())
            continue;
        EXPECT_GE(view->GetSelectionLeft(), 0);
        EXPECT_GE(view->GetSelectionTop(), 0);
        EXPECT_LE(view->GetSelectionRight(), 99);
        EXPECT_LE(view->GetSelectionBottom(), 99);
    }
}

// ---- the selection stream -------------------------------------------------------------------

TEST(ImagoViewSelection, StreamLayoutAndRoundTrip) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 30, 20);
    view->SetSelectionBase(iesbBitmap);
    view->Select(2, 3, 12, 8);
    const std::vector<uint8_t> bytes = Saved(*view);
    // Width, height, four points, box, Selected, depth, mask box, full flag, 20 rows of 4 bytes.
    ASSERT_EQ(bytes.size(), size_t(12 + 4 * 8 + 16 + 1 + 4 + 16 + 1 + 20 * 4));
    EXPECT_EQ(IntAt(bytes, 0), 30);
    EXPECT_EQ(IntAt(bytes, 4), 20);
    EXPECT_EQ(IntAt(bytes, 8), 4);
    EXPECT_EQ(IntAt(bytes, 12), 2);
    EXPECT_EQ(IntAt(bytes, 16), 3);
    EXPECT_EQ(IntAt(bytes, 20), 12);
    EXPECT_EQ(IntAt(bytes, 44), 2); // box x1
    EXPECT_EQ(IntAt(bytes, 56), 8); // box y2
    EXPECT_EQ(bytes[60], 1);        // Selected
    EXPECT_EQ(IntAt(bytes, 61), 1); // bits per pixel
    EXPECT_EQ(IntAt(bytes, 65), 2); // mask x1
    // The two boxes differ on purpose: the selection's box stores the exclusive bottom 8, the
    // mask's box the inclusive row 7.
    EXPECT_EQ(IntAt(bytes, 77), 7); // mask y2
    EXPECT_EQ(bytes[81], 0);        // not full
    // Rows bottom first: image row 3 is stored row 16; columns 2..11 set.
    const uint8_t* row3 = bytes.data() + 82 + 16 * 4;
    // The highest bit is the leftmost column. Columns 2 to 7 give 00111111, which is 0x3F, and
    // columns 8 to 11 give 11110000, which is 0xF0.
    EXPECT_EQ(row3[0], 0x3F);
    EXPECT_EQ(row3[1], 0xF0);

    view->ClearSelection();
    TMemoryStream in(bytes);
    EXPECT_TRUE(view->LoadSelection(in));
    EXPECT_TRUE(view->Selected());
    // Saving again must give the same bytes, which covers the points, both boxes, the flags and
    // the mask in one comparison.
    EXPECT_EQ(Saved(*view), bytes);
    EXPECT_TRUE(MaskIsBox(view->Mask(), 2, 3, 11, 7));
}

TEST(ImagoViewSelection, MaskOnlySelectionSurvivesTheStream) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    TwoRectangles(*view);
    view->MagicWandMode = 1;
    view->SetSelectionBase(iesbBitmap);
    // The seed lies in the lower right rectangle. Mode 1 leaves no corner points, so the mask in
    // the stream is all that can bring this selection back.
    view->SelectMagicWand(55, 35, 0);
    ASSERT_EQ(SelectedCount(view->Mask()), 400);
    const std::vector<uint8_t> bytes = Saved(*view);
    view->ClearSelection();
    TMemoryStream in(bytes);
    ASSERT_TRUE(view->LoadSelection(in));
    EXPECT_TRUE(MaskIsBox(view->Mask(), 50, 30, 69, 49));
    EXPECT_TRUE(view->Selected());
}

TEST(ImagoViewSelection, DamagedStreamFailsAndKeepsTheSelection) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 30, 20);
    view->SetSelectionBase(iesbBitmap);
    view->Select(1, 1, 9, 9);
    const std::vector<uint8_t> good = Saved(*view);
    // The selection in the view differs from the saved one. If a failing load had already taken
    // over part of the stream, the comparison with current below would show it.
    view->Select(20, 10, 25, 15);
    const std::vector<uint8_t> current = Saved(*view);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts fall in different fields: nothing at all, within the width, before the point count,
    // after the first point, before the Selected flag, within the mask's box, and one byte short
    // of the end.
    for (size_t cut :
         {size_t(0), size_t(3), size_t(8), size_t(20), size_t(60), size_t(70), good.size() - 1})
        cases.push_back(
            {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(cut))});
    std::vector<uint8_t> b = good;
    b[61] = 4; // a depth other than 1 or 8
    cases.push_back({"bad depth", b});
    b = good;
    // The count becomes 0x7FFFFFFF. It has to be checked against the bytes that are left before
    // memory is taken for the points.
    b[8] = 0xFF, b[9] = 0xFF, b[10] = 0xFF, b[11] = 0x7F; // more points than bytes
    cases.push_back({"huge point count", b});
    b = good;
    // The highest byte of the width, which sets the sign.
    b[3] = 0x80; // negative width
    cases.push_back({"negative width", b});
    b = good;
    // The width becomes 0xFFFFFF and the height 0xFFFF. Each row then takes about 2 MB and the
    // mask some 137 GB, a size that does not fit 32 bits, so the check must not be done on a
    // wrapped product.
    b[0] = 0xFF, b[1] = 0xFF, b[2] = 0xFF, b[3] = 0x00, b[4] = 0xFF, b[5] = 0xFF;
    cases.push_back({"rows larger than the stream", b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream in(c.bytes);
        EXPECT_FALSE(view->LoadSelection(in));
        // A failed load has to leave points, boxes, flags and mask exactly as they were, not
        // merely keep something selected.
        EXPECT_EQ(Saved(*view), current);
        EXPECT_TRUE(view->Selected());
    }
}

TEST(ImagoViewSelection, SelectionFromAWiderImageMovesInside) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 100, 50);
    view->SetSelectionBase(iesbBitmap);
    view->Select(80, 10, 100, 20);
    const std::vector<uint8_t> bytes = Saved(*view);
    SetImage(*view, 90, 50);
    // Setting another image drops the selection, so what is found below comes from the stream
    // alone.
    EXPECT_FALSE(view->Selected());
    TMemoryStream in(bytes);
    ASSERT_TRUE(view->LoadSelection(in));
    // The saved box covers columns 80 to 99 of an image 100 wide. In the image 90 wide it is moved
    // 10 to the left and keeps its width: 70 to 89. The points move with it, so the top-right
    // corner goes from 100 to 90.
    EXPECT_TRUE(MaskIsBox(view->Mask(), 70, 10, 89, 19));
    EXPECT_EQ(view->GetSelectionPoints()[1], QPoint(90, 10));
}

TEST(ImagoViewSelection, SelectionStack) {
    auto view = ShownView(200, 200);
    SetImage(*view, 50, 50);
    view->SetSelectionBase(iesbBitmap);
    // Popping an empty stack reports false and must not create a selection.
    EXPECT_FALSE(view->PopSelection());
    EXPECT_FALSE(view->Selected());
    view->Select(5, 5, 10, 10);
    // The push keeps the first box while the next Select replaces the current one. The pop then
    // brings back 5 to 9 and removes the entry from the stack.
    view->PushSelection();
    view->Select(20, 20, 30, 30);
    EXPECT_TRUE(view->PopSelection());
    EXPECT_EQ(view->SelectionStackSize(), 0);
    EXPECT_TRUE(MaskIsBox(view->Mask(), 5, 5, 9, 9));
}

TEST(ImagoViewSelection, CopySelectionToBitmapTakesTheBox) {
    auto view = ShownView(200, 200);
    SetImage(*view, 50, 40);
    view->SetSelectionBase(iesbBitmap);
    view->Select(10, 5, 20, 15);
    TIEBitmap target;
    view->CopySelectionToBitmap(target);
    ASSERT_EQ(target.Width(), 10);
    ASSERT_EQ(target.Height(), 10);
    // The target starts at the selection's top-left corner, so its pixel (3, 4) comes from (10 +
    // 3, 5 + 4) = (13, 9) of the image.
    const TRGB p = PixelOf(target, 3, 4);
    const TRGB want = test::PositionColour(13, 9);
    EXPECT_EQ(p.r, want.r);
    EXPECT_EQ(p.g, want.g);
}

// ---- drawing --------------------------------------------------------------------------------

TEST(ImagoViewSelection, AntsCrawlOnTheTimer) {
    auto view = ShownView(200, 200);
    view->SetCenter(false);
    SetImage(*view, 150, 150);
    view->SetSelectionBase(iesbBitmap);
    view->Select(20, 20, 100, 100);
    QTimer* timer = view->SelectionTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 210);
    // Created before the first frame is taken, so that the tick waited for is the one that moves
    // the outline from before to after.
    QSignalSpy ticks(timer, &QTimer::timeout);
    const QImage before = Frame(*view);
    const int32_t phase = view->SelectionRecord().Phase;
    ASSERT_TRUE(ticks.wait(2000));
    // The phase goes up by one with each tick and starts over after 9, although a black and a
    // white dash together are only 8 pixels long.
    EXPECT_EQ(view->SelectionRecord().Phase, (phase + 1) % 10);
    const QImage after = Frame(*view);
    // The top side's dashes moved by one pixel.
    int changed = 0;
    // A shift by one pixel changes only the pixels at the ends of the dashes, two in each 8. Over
    // 60 columns that makes about 15, so more than 10 is a sound limit.
    for (int32_t x = 30; x < 90; ++x) {
        const TRGB a = PixelOf(before, x, 20), b = PixelOf(after, x, 20);
        changed += a.r != b.r ? 1 : 0;
    }
    EXPECT_GT(changed, 10);
    // Black and white dashes of four.
    int black = 0, white = 0;
    // 24 columns are three full periods of 8, so black and white come out at exactly 12 each,
    // wherever the pattern begins.
    for (int32_t x = 28; x < 52; ++x) { // clear of the grips
        const TRGB p = PixelOf(after, x, 20);
        black += p.r == 0 && p.g == 0 ? 1 : 0;
        white += p.r == 255 && p.g == 255 ? 1 : 0;
    }
    EXPECT_EQ(black, 12);
    EXPECT_EQ(white, 12);
    view->ClearSelection();
    // With nothing selected there is no outline to move, and the timer must not keep running.
    EXPECT_FALSE(timer->isActive());
}

// The dashes of a side that starts far left of the window: a finished selection's side is cut
// 30 pixels outside the window and its dashes start there at the crawl's phase; while a grip is
// dragged the side runs from its corner with the dashes at 0.
TEST(ImagoViewSelection, LongSidesDashFromWhereTheyStart) {
    struct Case {
        const char* name;
        bool dragging;
        int32_t walkedBefore0; // pixels of the side left of client column 0
    };
    const Case cases[] = {
        {"finished: cut 30 pixels out", false, 30},
        {"grip dragged: from the corner", true, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        SetImage(*view, 100, 100);
        view->SetMouseInteract(miSelect);
        view->SetZoom(400);
        // At 400 % the origin at 96 puts image column 0 at client column -96, so the top side
        // begins well left of the window.
        view->SetViewX(96);
        view->FlushDelayedZoom();
        view->SetSelectionBase(iesbBitmap);
        view->Select(0, 10, 50, 40);
        view->SetSelectionBase(iesbClientArea);
        ASSERT_EQ(view->BitmapToScreenX(0), -96);
        int32_t counter = view->SelectionRecord().Phase;
        if (c.dragging) {
            // The corner (50, 40) is at 50 * 4 - 96 = 104 and 40 * 4 = 160 in the client.
            Press(*view, {104, 160}); // the bottom-right grip
            MoveHeld(*view, {108, 164});
            // During a drag the dashes ignore the crawl's phase and begin at 0.
            counter = 0;
        }
        // Taken before the release, because afterwards the side would be drawn as that of a
        // finished selection.
        const QImage frame = Frame(*view);
        if (c.dragging)
            Release(*view, {108, 164});
        // Counts 0 to 7 and starts over. The comparison is with 6 and not a remainder of 8,
        // because the phase it starts from can be 8 or 9, and those go to 0 as well.
        const auto step = [&] { counter = counter > 6 ? 0 : counter + 1; };
        for (int32_t i = 0; i < c.walkedBefore0; ++i)
            step();
        // Clear of the middle grip, which stands at column 3 (7 after the drag).
        for (int32_t x = 0; x < 48; ++x, step()) {
            // The skipped columns still advance the counter, through the loop's own step.
            if (x < 16)
                continue;
            const TRGB p = PixelOf(frame, x, 40);
            // Values 0 to 3 are black and 4 to 7 white. Dragged, 96 steps end at 0 again, so
            // column 0 and also column 16 begin a black dash. Finished with phase 0, 30 steps end
            // at 6, which is white. Row 40 is the top side, image row 10 at 400 %.
            const int expected = counter <= 3 ? 0 : 255;
            EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}),
                      (std::vector<int>{expected, expected, expected}))
                << "column " << x;
        }
    }
}

TEST(ImagoViewSelection, FilledAndMarkedOuterAreas) {
    struct Case {
        const char* name;
        TIESelectionOptions option;
        int32_t shade;
        TRGB inside, outsideEven, outsideOdd;
    };
    const TRGB c{50, 100, 200};
    // The shade picks the outer drawing. At -1 pixels with an even x + y turn grey and the odd
    // ones keep their colour; at 50 each channel is halved, so 50, 100, 200 becomes 25, 50, 100
    // everywhere outside. Filling inverts the inside: 255 - 50 = 205, 155 and 55.
    const Case cases[] = {
        {"outside shaded as a grey chequer", iesoMarkOuter, -1, c, {97, 97, 97}, c},
        {"outside darkened by per cent", iesoMarkOuter, 50, c, {25, 50, 100}, {25, 50, 100}},
        {"inside inverted", iesoFilled, -1, {205, 155, 55}, c, c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        TIEBitmap* b = view->GetIEBitmap();
        b->Allocate(150, 150, ie24RGB);
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 150; ++x)
                b->Row<TRGB>(y)[x] = c;
        view->Update();
        // Added to the options already set, so that the view's other drawing options stay as they
        // are.
        view->SetSelectionOptions(view->SelectionOptions() | k.option);
        view->Mask().SetOutsideShade(k.shade);
        view->SetSelectionBase(iesbBitmap);
        view->Select(40, 40, 100, 100);
        const QImage frame = Frame(*view);
        const auto same = [](TRGB a, TRGB e) { return a.r == e.r && a.g == e.g && a.b == e.b; };
        EXPECT_TRUE(same(PixelOf(frame, 70, 70), k.inside));
        // (10, 10) and (11, 10) are neighbours with an even and an odd sum, one for each colour of
        // the chequer.
        EXPECT_TRUE(same(PixelOf(frame, 10, 10), k.outsideEven));
        EXPECT_TRUE(same(PixelOf(frame, 11, 10), k.outsideOdd));
    }
}

TEST(ImagoViewSelection, ThirdsGridOnlyWithItsTag) {
    struct Case {
        const char* name;
        int32_t tag;
        uint8_t image; // every channel of the picture
        uint8_t line;  // every channel on the grid line
    };
    // The line colour depends on the picture below it: silver where white would not be seen, white
    // on black. With another Tag the same position shows the plain picture.
    const Case cases[] = {
        {"silver on a white picture", 168, 255, 192},
        {"white on a black picture", 168, 0, 255},
        {"no grid with another tag", 0, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ShownView(200, 200);
        view->SetCenter(false);
        TIEBitmap* b = view->GetIEBitmap();
        b->Allocate(150, 150, ie24RGB);
        b->Fill(c.image == 0 ? 0 : 0xFFFFFF);
        view->Update();
        view->Tag = c.tag;
        view->SetSelectionBase(iesbBitmap);
        view->Select(30, 30, 120, 120);
        const QImage frame = Frame(*view);
        // Thirds of the drawn box 30..119: lines at 59 and 88.
        for (const QPoint at : {QPoint(59, 70), QPoint(70, 88)}) {
            // (59, 70) lies only on the upright line and (70, 88) only on the level one, so each
            // direction is checked by itself.
            const TRGB p = PixelOf(frame, at.x(), at.y());
            EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{c.line, c.line, c.line}))
                << at.x() << ", " << at.y();
        }
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewSelection, DragOutModeFiresInsteadOfMoving) {
    struct Case {
        const char* name;
        bool needsModifier;
        Qt::KeyboardModifiers held;
        bool fires;
    };
    // Alt always keeps the ordinary move when no modifier is needed. When one is needed, a plain
    // drag moves the selection and Ctrl drags it out.
    const Case cases[] = {
        {"plain drag", false, {}, true},
        {"Alt keeps the move", false, Qt::AltModifier, false},
        {"modifier needed and missing", true, {}, false},
        {"modifier needed, Ctrl held", true, Qt::ControlModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = test::ShownView(200, 200);
        view->SetCenter(false);
        test::SetImage(*view, 100, 100);
        view->SetMouseInteract(miSelect);
        test::Drag(*view, {{20, 20}, {39, 29}});
        // Switched on only after the selection has been drawn, so that the first drag is an
        // ordinary one.
        view->DragOutSelection = true;
        view->DragOutNeedsModifier = c.needsModifier;
        int fired = 0;
        view->OnTolvexBeforeDragSelection = [&](Qt::KeyboardModifiers, int32_t, int32_t) {
            ++fired;
        };
        test::Drag(*view, {{30, 25}, {40, 30}, {45, 35}}, Qt::LeftButton, c.held);
        EXPECT_EQ(fired > 0, c.fires);
        // When the drag goes out, the selection stays at column 20. Otherwise it follows the
        // pointer from 30 to 45, which is 15 columns, and ends at 35.
        EXPECT_EQ(view->GetSelectionLeft(), c.fires ? 20 : 35);
    }
}

} // namespace
} // namespace orbipix

namespace orbipix {
namespace {

TEST(ImagoViewSelection, SquareAndRoundedRectangles) {
    struct Case {
        const char* name;
        bool rounded, altAlways;
        Qt::KeyboardModifiers held;
        int32_t right, bottom;
        bool cornerSelected;
    };
    // The drag is 60 wide and 20 high. As a square the larger side decides, so the bottom goes to
    // 80 although the pointer stopped at row 40. AltAlways gives the same square with no key held.
    const Case cases[] = {
        {"plain", false, false, {}, 80, 40, true},
        {"Alt makes a square", false, false, Qt::AltModifier, 80, 80, true},
        {"AltAlways makes a square", false, true, {}, 80, 80, true},
        {"rounded corners", true, false, {}, 80, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = test::ShownView(200, 200);
        view->SetCenter(false);
        test::SetImage(*view, 150, 150);
        view->SetMouseInteract(miSelect);
        view->RoundedSelection = c.rounded;
        view->AltAlways = c.altAlways;
        test::Drag(*view, {{20, 20}, {50, 30}, {80, 40}}, Qt::LeftButton, c.held);
        ASSERT_TRUE(view->Selected());
        EXPECT_EQ(view->GetSelectionLeft(), 20);
        EXPECT_EQ(view->GetSelectionTop(), 20);
        EXPECT_NEAR(view->GetSelectionRight(), c.right, 1);
        EXPECT_NEAR(view->GetSelectionBottom(), c.bottom, 1);
        // The top-left pixel tells a rounded shape from a plain one: rounding cuts it off while
        // the box itself still starts at 20.
        EXPECT_EQ(view->Mask().IsPointInside(20, 20), c.cornerSelected);
        EXPECT_TRUE(view->Mask().IsPointInside(50, 30));
        // A rounded selection is not reported as a rectangle, even though its outer box is the
        // same as in the plain case.
        EXPECT_EQ(view->IsSelectionRectangle(), !c.rounded);
    }
}

} // namespace
} // namespace orbipix
