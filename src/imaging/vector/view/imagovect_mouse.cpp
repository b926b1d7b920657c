// The vector view's mouse: drawing new objects with the shape, click, stroke and angle tools,
// and selecting, moving and resizing existing ones by their grips.
#include <algorithm>
#include <cmath>

#include <QMouseEvent>

#include "common/classes.h"
#include "imaging/container/iegeometry.h"
#include "imaging/container/ieimageutils.h"
#include "imaging/container/ieutils.h"
#include "imaging/vector/edit/ievtextedit.h"
#include "imaging/vector/view/ievecthandles.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// std::lround rounds halves away from zero, 2.5 to 3 and -2.5 to -3, so sizes measured to the left
// or upward round just like those to the right or downward.
int32_t RoundI(double v) {
    return int32_t(std::lround(v));
}

// For these kinds the two corners are the ends of a line, so X1 > X2 is a valid direction.
// EndGripDrag therefore leaves their corners unordered, and DragStep snaps grips 1 and 2 to angles
// for them.
bool IsLineKind(TIEVObjectKind k) {
    return k == ovkLINE || k == ovkRULER || k == ovkLABELLINE;
}

// The numbers follow ResizeByGrip: 1 is left-top, 2 right-bottom, 4 right-top, 5 left-bottom, 6
// and 7 the left and right sides, 8 and 9 top and bottom. Grip 3 moves the whole object. Grips not
// listed get the hand.
Qt::CursorShape GripCursor(int32_t grip) {
    switch (grip) {
    case 1:
    case 2:
        return Qt::SizeFDiagCursor;
    case 3:
    case 20:
        return Qt::SizeAllCursor;
    case 4:
    case 5:
        return Qt::SizeBDiagCursor;
    case 6:
    case 7:
        return Qt::SizeHorCursor;
    case 8:
    case 9:
        return Qt::SizeVerCursor;
    default:
        return Qt::PointingHandCursor;
    }
}

} // namespace

// An index out of range gives 0, so a caller that has to tell this from an object checks
// SelectedCount first.
int32_t TImagoVect::GetSelectedObject(int32_t index) const {
    if (index < 0 || index >= store_.SelectedCount())
        return 0;
    return store_.SelectedObject(index);
}

// Both halves are needed: Press carries the polyline kind over from one press to the next, while
// the handle says that a stroke object is really open.
bool TImagoVect::IsDrawingPolyline() const {
    return drawingKind_ == ovkPOLYLINE && strokeHandle_ != kIEVNone;
}

// A grip drag does not count. While the left button is held, the shape kinds and the angle count;
// with the button up, an open polyline counts, because it lives on between its clicks.
bool TImagoVect::IsDragging() const {
    if (activeGrip_ != 0)
        return false;
    if (leftHeld_)
        return drawingKind_ != ovkNONE && drawingKind_ != ovkPOLYLINE;
    return drawingKind_ == ovkPOLYLINE;
}

// Drops the state of the gesture but not what it has drawn: an open stroke or angle stays in the
// store and merely has its handle forgotten. Text editing is ended first, while the gesture state
// is still as it was.
void TImagoVect::StopEditing() {
    if (EndTextEdit)
        EndTextEdit();
    drawingKind_ = ovkNONE;
    activeGrip_ = 0;
    strokeHandle_ = kIEVNone;
    angleHandle_ = kIEVNone;
    rubberBand_ = false;
    previewActive_ = false;
    previewShown_ = false;
    liveDraw_ = false;
    // Shapes of curves that changed while the gesture ran are no longer used.
    PurgeCurveShapes();
    viewport()->update();
}

// Closes a polyline that is drawn point by point and does nothing when none is open. The stroke is
// reported to the host as the last object in the store, so nothing may be added between its
// creation and this call.
void TImagoVect::FinishPolyline(bool selectIt, bool dropClick) {
    if (!IsDrawingPolyline())
        return;
    // StopEditing clears strokeHandle_, so the handle is copied while it is still there.
    const int32_t hobj = strokeHandle_;
    if (selectIt) {
        store_.UnselectAllObjects();
        store_.SelectObject(hobj);
    }
    store_.DoVectorialChanged();
    StopEditing();
    if (store_.ObjectCount() > 0 && OnNewObject)
        OnNewObject(this, store_.GetObjectFromIndex(store_.ObjectCount() - 1));
    // Undoes a stroke that was hardly more than a click. StrokePress starts a stroke with two
    // points one pixel apart, which is well inside the limits of 5 points and 5 pixels. The test
    // looks at the single selected object, which is the new stroke if selectIt was set and the
    // host's handler left the selection alone.
    if (dropClick && store_.SelectedCount() == 1) {
        const int32_t h = store_.SelectedObject(0);
        const TIEVObjectRecord* r = store_.Record(h);
        if (r != nullptr && r->Kind == ovkPOLYLINE && r->SmoothPolyline && r->PointCount() <= 5 &&
            std::abs(r->X2 - r->X1) <= 5 && std::abs(r->Y2 - r->Y1) <= 5) {
            store_.DoBeforeVectorialChanged();
            store_.RemoveObject(h);
        }
    }
    // The record is looked up again because the block above may just have removed the object.
    if (store_.SelectedCount() == 1)
        if (const TIEVObjectRecord* r = store_.Record(store_.SelectedObject(0)))
            if (r->Kind == ovkPOLYLINE && r->SmoothPolyline)
                store_.InvalidateObjectCache(r->ObjectId);
}

// ---- Selection ----

void TImagoVect::SelectAtPoint(Qt::KeyboardModifiers shift, int32_t x, int32_t y, bool atPress) {
    const bool add = (shift & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    const QPoint b = ToBitmap(QPoint(x, y));
    double distance = 0;
    const int32_t hobj = store_.FindNearestObject(b.x(), b.y(), true, distance, HitContext());
    if (hobj >= 0) {
        const bool selected = store_.IsObjectSelected(hobj);
        // A press on an object that is already selected changes nothing yet, so that a drag can
        // move the whole selection. EndGripDrag calls again with atPress false if the button comes
        // up without a drag, and the click then takes effect.
        if (selected && SelectOnMouseDown && atPress) {
            pendingClick_ = true;
            return;
        }
        pendingClick_ = false;
        // A plain click makes the object the sole selection. With Shift or Ctrl an unselected
        // object is added and a selected one is taken out.
        if (!selected) {
            if (!add)
                store_.UnselectAllObjects();
            store_.SelectObject(hobj);
        } else if (add) {
            store_.UnselectObject(hobj);
        } else {
            store_.UnselectAllObjects();
            store_.SelectObject(hobj);
        }
        viewport()->update();
    } else if (!(shift & Qt::ShiftModifier)) {
        // A click on empty ground clears the selection. Shift prevents this; Ctrl does not.
        store_.UnselectAllObjects();
    }
}

// Adds the selectable objects that lie wholly inside the rectangle, edges included; partial
// overlap is not enough. The arguments are bitmap coordinates with left <= right and top <=
// bottom. kIEVNone stands for all objects, another handle for that one object. Nothing is
// unselected here, so the caller clears the selection first if it wants a fresh one.
void TImagoVect::SelectInRect(int32_t hobj, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
    const auto consider = [&](int32_t h) {
        const TIEVObjectRecord* r = store_.Record(h);
        if (r == nullptr || !r->IsSelectable() || store_.IsObjectSelected(h))
            return;
        // The corners may be stored in either order, for example in a line drawn from right to
        // left, so they are sorted before the comparison.
        const int32_t x1 = std::min(r->X1, r->X2), x2 = std::max(r->X1, r->X2);
        const int32_t y1 = std::min(r->Y1, r->Y2), y2 = std::max(r->Y1, r->Y2);
        if (x1 >= left && x2 <= right && y1 >= top && y2 <= bottom) {
            // Quietly: the caller fires one notice for the whole rectangle.
            auto notice = std::move(store_.OnSelectObject);
            // A moved-from std::function is left in an unspecified state, so it has to be emptied
            // explicitly to keep SelectObject quiet.
            store_.OnSelectObject = nullptr;
            store_.SelectObject(h);
            store_.OnSelectObject = std::move(notice);
        }
    };
    if (hobj == kIEVNone) {
        for (int32_t i = 0; i < store_.ObjectCount(); ++i)
            consider(store_.GetObjectFromIndex(i));
    } else {
        consider(hobj);
    }
}

// The box starts reversed, at the image's size for left and top and 0 for right and bottom, and
// grows around the selected objects. In a 100 by 80 image one object from 10,20 to 30,40 gives
// exactly that rectangle, while an empty selection gives 100,80,0,0. Callers must be ready for
// that reversed result.
TIEVRect TImagoVect::GetSelectionBounds() {
    const TIEBitmap* image = GetIEBitmap();
    TIEVRect b{image != nullptr ? image->Width() : 0, image != nullptr ? image->Height() : 0, 0, 0};
    for (int32_t i = 0; i < store_.SelectedCount(); ++i)
        if (const TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i))) {
            b.Left = std::min({b.Left, r->X1, r->X2});
            b.Top = std::min({b.Top, r->Y1, r->Y2});
            b.Right = std::max({b.Right, r->X1, r->X2});
            b.Bottom = std::max({b.Bottom, r->Y1, r->Y2});
        }
    return b;
}

// Shifts both corners alike, so the size is kept. No limit is tested here; DragStep checks the
// image's edges beforehand.
void TImagoVect::MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy) {
    TIEVObjectRecord* r = store_.Record(hobj);
    if (r == nullptr)
        return;
    r->X1 += dx;
    r->Y1 += dy;
    r->X2 += dx;
    r->Y2 += dy;
    // An angle keeps its three points in bitmap coordinates besides its rectangle, so they have to
    // travel with it. Points not placed yet hold a marker value, which adding an offset would
    // destroy.
    if (r->Kind == ovkANGLE)
        for (QPoint& p : r->AnglePoints)
            if (p.x() != kIEVUnplacedPoint)
                p += QPoint(dx, dy);
}

// Applies one step of a drag, in bitmap pixels, to the edges that belong to the grip. Edges may
// cross during the drag; EndGripDrag puts the corners in order at the end. Grips above 9 go to
// ResizeBySpecialGrip, and grip 3, the move, changes no edge here.
void TImagoVect::ResizeByGrip(int32_t hobj, int32_t grip, int32_t dx, int32_t dy, QPoint pointer,
                              bool keepProportions) {
    TIEVObjectRecord* r = store_.Record(hobj);
    if (r == nullptr)
        return;
    // Done before the branches, so that the special grips, which return early, are covered as
    // well.
    store_.InvalidateObjectCache(r->ObjectId);
    if (grip > 9) {
        ResizeBySpecialGrip(*r, grip, dx, dy, pointer);
        return;
    }
    TIEVRect c{r->X1, r->Y1, r->X2, r->Y2};
    switch (grip) {
    case 1:
        c.Left += dx;
        c.Top += dy;
        break;
    case 2:
        c.Right += dx;
        c.Bottom += dy;
        break;
    case 4:
        c.Right += dx;
        c.Top += dy;
        break;
    case 5:
        c.Left += dx;
        c.Bottom += dy;
        break;
    case 6:
        c.Left += dx;
        break;
    case 7:
        c.Right += dx;
        break;
    case 8:
        c.Top += dy;
        break;
    case 9:
        c.Bottom += dy;
        break;
    default:
        return;
    }
    // The width leads and the height follows from the proportions at the press, so dy has no say
    // at a corner. With a start of 200 by 100, grip 2 dragged by dx 50 gives a width of 250 and a
    // height of 250 * 100 / 200 = 125. The side grips 6 to 9 get no correction and still stretch
    // one direction.
    if (keepProportions) {
        r->X1 = c.Left;
        r->Y1 = c.Top;
        r->X2 = c.Right;
        r->Y2 = c.Bottom;
        const double w = double(r->X2) - r->X1;
        const double w0 = double(r->DragStartRect.Right) - r->DragStartRect.Left;
        const double h0 = double(r->DragStartRect.Bottom) - r->DragStartRect.Top;
        // Without a width or height at the press there is no ratio to keep, and dividing by w0
        // would fail. The plain change already stored above then stands.
        if (w * h0 == 0 || w0 == 0)
            return;
        // Grips 1 and 4 belong to the top edge, so the bottom stays fixed and the top is computed;
        // for 2 and 5 it is the other way round.
        if (grip == 1 || grip == 4)
            r->Y1 = RoundI(r->Y2 - w * h0 / w0);
        else if (grip == 2 || grip == 5)
            r->Y2 = RoundI(r->Y1 + w * h0 / w0);
        return;
    }
    // A curved line keeps its bend through small changes. The travel of its ends is summed over
    // the drag, and once one coordinate has gone further than 200 pixels times the DPI factor, 300
    // at a factor of 1.5, the line becomes straight. The sums are signed, so moving back cancels
    // earlier travel; Press and Release set them to zero.
    if (r->Kind == ovkLINE && (r->Curve1 || r->Curve2) && r->LineMode != 100 &&
        r->LineMode != 200) {
        lineEndTravel_[0] += c.Left - r->X1;
        lineEndTravel_[1] += c.Top - r->Y1;
        lineEndTravel_[2] += c.Right - r->X2;
        lineEndTravel_[3] += c.Bottom - r->Y2;
        const int32_t limit = RoundI(200 * DpiFactor());
        if (std::any_of(lineEndTravel_.begin(), lineEndTravel_.end(),
                        [&](int32_t v) { return std::abs(v) > limit; })) {
            r->Curve1 = r->Curve2 = 0;
            r->Curve1DX = r->Curve1DY = r->Curve2DX = r->Curve2DY = 0;
        }
    }
    SetObjectRectKeepTails(*r, c, DpiDrawScale);
}

// ---- Handlers ----

void TImagoVect::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    const Qt::KeyboardModifiers shift = event->modifiers();
    const QPoint p = event->position().toPoint();
    // Qt's default double-click handler passes the event on to mousePressEvent, so the second
    // press of a double click is recognised here by its event type.
    const bool dbl = event->type() == QEvent::MouseButtonDblClick;
    // Step 1 of the press comes before the view's own handling.
    if (button == Qt::RightButton && IsDrawingPolyline()) {
        const TIEVObjectRecord* stroke = store_.Record(strokeHandle_);
        // The right button closes a polyline that is not smooth, without selecting it. A smooth
        // one falls through to the ordinary press and stays open.
        if (stroke == nullptr || !stroke->SmoothPolyline) {
            TImagoView::mousePressEvent(event);
            FinishPolyline(false, false);
            return;
        }
    }
    // Taken before the host's OnMouseDown, which may change SelectionAtPress.
    firstSelectedAtPress_ = store_.SelectedCount() > 0 ? store_.SelectedObject(0) : kIEVNone;
    // CreateShape uses this to decide whether a mere click may create an object. With the line
    // tool in mode 100 the earlier value is kept.
    if (!(store_.GetDrawTool() == dtLine && store_.Defaults().LineMode == 100))
        SelectionAtPress = store_.SelectedCount() > 0;
    TImagoView::mousePressEvent(event);
    if (button == Qt::LeftButton)
        leftHeld_ = true;
    // Qt does not support exceptions that leave an event handler, so they have to end here, as in
    // the move and release handlers.
    try {
        Press(button, shift, p, dbl);
    } catch (...) {
        // The next press starts over.
    }
}

void TImagoVect::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // lastMovePoint_ normally holds -1,-1, which matches no point inside the view. An axis-locked
    // stroke step stores its locked point there, and a following move to that same point must not
    // add it to the stroke twice.
    if (p == lastMovePoint_) {
        TImagoView::mouseMoveEvent(event);
        return;
    }
    lastMovePoint_ = QPoint(-1, -1);
    // The first move after a double click is swallowed, so a slight tremor of the hand between
    // press and release does not begin a drag.
    if (dblClick_) {
        dblClick_ = false;
        return;
    }
    TImagoView::mouseMoveEvent(event);
    // A release can get lost, for instance to a popup, so the held state is checked against the
    // event's own buttons. This can clear it but not set it: a drag has to begin with a press in
    // this view.
    leftHeld_ = leftHeld_ && (event->buttons() & Qt::LeftButton);
    rawPointer_ = p;
    try {
        Move(event->modifiers(), p);
        UpdateMeasureHint(rawPointer_);
    } catch (...) {
        // The move is dropped; the object keeps its last shape and the next move goes on.
    }
}

void TImagoVect::mouseReleaseEvent(QMouseEvent* event) {
    TImagoView::mouseReleaseEvent(event);
    try {
        Release(event->button(), event->modifiers(), event->position().toPoint());
    } catch (...) {
        // The release is dropped; the object keeps the shape it had, and the next press starts
        // afresh.
    }
    // Cleared after Release, also when that threw, so code called from Release still finds the
    // button marked as held.
    if (event->button() == Qt::LeftButton)
        leftHeld_ = false;
}

// Starts a gesture in a fixed order: reset what the last one left, end text editing, choose the
// kind from the tool, test the grips, and finally set up the drag. Move and Release then act on
// drawingKind_, activeGrip_, gripDragArmed_ and rubberBand_ as they are left here.
void TImagoVect::Press(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint p, bool dbl) {
    const uint16_t tools = store_.GetDrawTool();
    if (button == Qt::LeftButton) {
        previewShown_ = false;
        previewActive_ = false;
        pressPoint_ = p;
    }
    // Has to be set before the tools run, because StrokePress reads it to close the polyline.
    dblClick_ = dbl;
    lastMovePoint_ = QPoint(-1, -1);
    gripDragArmed_ = false;
    lineEndTravel_ = {};
    if (button != Qt::LeftButton && button != Qt::RightButton)
        return;
    // Placed after the button test, so a press of the middle button leaves an open text editor
    // alone.
    if (EndTextEdit)
        EndTextEdit();
    editPoint_ = editSegment_ = -1;
    if (button == Qt::RightButton)
        pressPoint_ = p;

    // Says whether the common grip test further down runs. The select tool and a starting stroke
    // turn it off, since they have settled the matter themselves.
    bool gripTools = true;
    // Only an open angle or polyline carries its kind from one press to the next.
    if (drawingKind_ != ovkANGLE && drawingKind_ != ovkPOLYLINE)
        drawingKind_ = ovkNONE;
    // The tools are bits and several may be set; the first match in this order wins, so the line
    // comes before the box. The length tool also draws a line, which CreateShape measures instead
    // of storing.
    if (tools & dtLine)
        drawingKind_ = ovkLINE;
    else if (tools & dtLabelLine)
        drawingKind_ = ovkLABELLINE;
    else if (tools & dtRuler)
        drawingKind_ = ovkRULER;
    else if (tools & dtBox)
        drawingKind_ = ovkBOX;
    else if (tools & dtEllipse)
        drawingKind_ = ovkELLIPSE;
    else if (tools & dtPicture)
        drawingKind_ = ovkBITMAP;
    else if (tools & dtText)
        drawingKind_ = ovkTEXT;
    else if (tools & dtTextBox)
        drawingKind_ = ovkMEMO;
    else if (tools & dtDragLength)
        drawingKind_ = ovkLINE;
    else if (tools & dtAngle) {
        // The second press of a double click is left out, or it would place a further angle point
        // on top of the one just placed.
        if (!dbl)
            AngleClick(shift, p);
    } else if (tools & dtPolyline) {
        const TIEVObjectRecord& d = store_.Defaults();
        int32_t grip = 0;
        if (button == Qt::LeftButton && (d.FixedPolyline || d.SmoothPolyline))
            HitTestGrips(p.x(), p.y(), grip);
        // With fixed and smooth polylines a press on a grip drags the existing object. Anywhere
        // else it draws, and the common grip test is skipped.
        if (grip > 0) {
            gripTools = true;
        } else {
            gripTools = false;
            if (button == Qt::LeftButton)
                StrokePress(p);
        }
    } else if ((tools & dtEditPoints) && button == Qt::LeftButton) {
        EditPointsPress(p);
        // A press on a point or a segment edits the points, not the object.
        gripTools = editPoint_ < 0 && editSegment_ < 0;
    } else if (tools & dtSelect) {
        gripTools = false;
        if (button == Qt::LeftButton && !dbl) {
            int32_t grip = 0;
            HitTestGrips(p.x(), p.y(), grip);
            // The press may pick another object first, so the grips are tested again afterwards.
            // That way one press both selects an object and starts dragging it.
            if ((grip == 0 || grip == 3) && SelectOnMouseDown) {
                SelectAtPoint(shift, p.x(), p.y(), true);
                HitTestGrips(p.x(), p.y(), grip);
                // Grips 16 and 17 count as a move here, so that a press which picks an object
                // drags it as a whole.
                if (grip == 16 || grip == 17)
                    grip = 3;
            }
            if (grip > 0) {
                // Keeps the rectangles as they are at the press. DragStep and ResizeByGrip measure
                // proportions and the fixed end of a line from them, not from the values that
                // change during the drag.
                for (int32_t i = 0; i < store_.SelectedCount(); ++i)
                    if (TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i)))
                        r->DragStartRect = TIEVRect{r->X1, r->Y1, r->X2, r->Y2};
                // gripDragArmed_ stays false on this path. Release still goes to EndGripDrag,
                // because the select tool has no drawing kind.
                activeGrip_ = grip;
            } else {
                rubberBand_ = RubberBandSelect;
            }
        } else if (dbl) {
            DoubleClickOpen(p.x(), p.y());
        }
    }
    // With a drawing tool, a press on a grip changes the existing object instead of drawing a new
    // one. drawingKind_ may be set all the same, so gripDragArmed_ is what tells Release not to
    // create a shape. Angles are left out because their press has already placed a point.
    if (gripTools && button == Qt::LeftButton && drawingKind_ != ovkANGLE) {
        int32_t grip = 0;
        HitTestGrips(p.x(), p.y(), grip);
        // These two grips count only if the object was the first selected one before the press.
        // firstSelectedAtPress_ was read ahead of the base handler, in which the host may change
        // the selection.
        if ((grip == 16 || grip == 17) &&
            (store_.SelectedCount() == 0 || store_.SelectedObject(0) != firstSelectedAtPress_))
            grip = 3;
        if (grip > 0) {
            gripDragArmed_ = true;
            activeGrip_ = grip;
            for (int32_t i = 0; i < store_.SelectedCount(); ++i)
                if (TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i)))
                    r->DragStartRect = TIEVRect{r->X1, r->Y1, r->X2, r->Y2};
            if (dbl)
                DoubleClickOpen(p.x(), p.y());
        }
    }
    // Equal points mean that nothing has been dragged yet; EndGripDrag relies on this to tell a
    // click from a rubber band.
    dragEnd_ = pressPoint_;
    appliedOffset_ = QPoint(0, 0);
    const bool shapeKind =
        drawingKind_ != ovkNONE && drawingKind_ != ovkPOLYLINE && drawingKind_ != ovkANGLE;
    if (button == Qt::LeftButton && shapeKind && !gripDragArmed_) {
        // The ruler is repainted as it is drawn and needs no preview copy. Objects that cannot be
        // sized need none either, since they simply follow the pointer until the release.
        liveDraw_ = drawingKind_ == ovkRULER;
        if (!liveDraw_ && (store_.Defaults().Flags & ievfSizeable))
            TakePreviewCopy();
    }
}

// With the left button held the cases exclude one another in this order: grip, stroke, new shape,
// point editing, rubber band. Without it, the move updates an open angle or polyline, or else the
// cursor.
void TImagoVect::Move(Qt::KeyboardModifiers shift, QPoint p) {
    const bool snap = (shift & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    if (leftHeld_) {
        // Gestures other than a freehand stroke scroll the view while the pointer is past the
        // image's edge.
        const bool shape = drawingKind_ != ovkNONE && drawingKind_ != ovkPOLYLINE;
        if (activeGrip_ > 0 || shape || rubberBand_ || editPoint_ >= 0) {
            try {
                AutoScroll();
            } catch (...) {
                // The view stays where it is; the next move scrolls again.
            }
        }
        // Comes before the drawing kinds because Press can leave both a grip and a kind set, and
        // then the grip decides.
        if (activeGrip_ > 0) {
            DragStep(shift, p);
            return;
        }
        if (drawingKind_ == ovkPOLYLINE && strokeHandle_ != kIEVNone) {
            TIEVObjectRecord* stroke = store_.Record(strokeHandle_);
            if (stroke == nullptr)
                return;
            QPoint at = p;
            if (snap || stroke->FixedPolyline) {
                // Axis-locked: only the longer axis advances.
                if (std::abs(p.x() - lastClickPoint_.x()) >=
                    std::abs(p.y() - lastClickPoint_.y())) {
                    // With the last point at 100,50 and the pointer at 130,60, the 30 across
                    // outweigh the 10 down. The point becomes 130,50, and the next step is
                    // measured from there.
                    at.setY(lastClickPoint_.y());
                    lastClickPoint_.setX(p.x());
                } else {
                    at.setX(lastClickPoint_.x());
                    lastClickPoint_.setY(p.y());
                }
                lastMovePoint_ = at;
            }
            const QPoint b = ToBitmap(at);
            store_.AddPolylinePoint(strokeHandle_, b.x(), b.y());
            store_.InvalidateObjectCache(stroke->ObjectId);
            dragDirty_ = true;
            viewport()->update();
            return;
        }
        if (drawingKind_ != ovkNONE && drawingKind_ != ovkANGLE) {
            dragDirty_ = true;
            // An object that cannot be sized has no drag rectangle, so both points follow the
            // pointer and it lands where the button is released.
            if ((store_.Defaults().Flags & ievfSizeable) == 0) {
                pressPoint_ = dragEnd_ = p;
                return;
            }
            const uint16_t tools = store_.GetDrawTool();
            QPoint end = p;
            switch (drawingKind_) {
            case ovkLINE:
            case ovkLABELLINE:
                // The length tool measures the pointer as it is.
                if (snap && !((tools & dtDragLength) && !(tools & (dtLine | dtLabelLine)))) {
                    int32_t x = end.x(), y = end.y();
                    IESnapLineAngle(pressPoint_.x(), pressPoint_.y(), x, y);
                    end = QPoint(x, y);
                }
                break;
            case ovkBOX:
            case ovkELLIPSE:
                if (snap) {
                    const int32_t dx = p.x() - pressPoint_.x(), dy = p.y() - pressPoint_.y();
                    // The longer side sets the square and each direction keeps its own sign: an
                    // offset of 30,-50 becomes 50,-50.
                    const int32_t m = std::max(std::abs(dx), std::abs(dy));
                    end = QPoint(pressPoint_.x() + (dx < 0 ? -m : m),
                                 pressPoint_.y() + (dy < 0 ? -m : m));
                }
                break;
            case ovkRULER:
                // The ruler snaps with Ctrl alone, whereas lines, boxes and ellipses also accept
                // Shift.
                if (shift & Qt::ControlModifier) {
                    int32_t x = end.x(), y = end.y();
                    IESnapLineAngle(pressPoint_.x(), pressPoint_.y(), x, y);
                    end = QPoint(x, y);
                }
                dragEnd_ = end;
                viewport()->update();
                return;
            default:
                break;
            }
            ShowShapePreview(end);
            return;
        }
        if ((store_.GetDrawTool() & dtEditPoints) && editPoint_ >= 0) {
            EditPointsMove(shift, p);
            return;
        }
        if ((store_.GetDrawTool() & dtSelect) && rubberBand_) {
            RubberBandMove(shift, p);
            return;
        }
        return;
    }
    // Hover.
    if (drawingKind_ == ovkANGLE) {
        viewport()->update();
        return;
    }
    if (IsDrawingPolyline()) {
        // Point by point: an inverted line from the last point to the pointer.
        const TIEVObjectRecord* stroke = store_.Record(strokeHandle_);
        if (stroke != nullptr && !stroke->Points.empty()) {
            const std::vector<QPoint> points = PolylineViewPoints(*stroke);
            // The copy fits just one scroll position, so it is taken again once the view has
            // scrolled. Both ends of the preview line then start on the last point, because
            // nothing has been drawn over the new copy yet.
            if (!previewActive_ || QPoint(ViewX(), ViewY()) != copyOrigin_) {
                TakePreviewCopy();
                previewFrom_ = previewTo_ = points.back();
            }
            // The preview line starts at the last placed point, and Ctrl snaps the angle around it
            // as well.
            pressPoint_ = points.back();
            QPoint end = p;
            if (shift & Qt::ControlModifier) {
                int32_t x = end.x(), y = end.y();
                IESnapLineAngle(pressPoint_.x(), pressPoint_.y(), x, y);
                end = QPoint(x, y);
            }
            ShowShapePreview(end);
        }
        return;
    }
    if ((store_.GetDrawTool() & dtEditPoints) && SingleSelectedPolyline() != nullptr) {
        const TIEVObjectRecord* r = SingleSelectedPolyline();
        const std::vector<QPoint> points = PolylineViewPoints(*r);
        // The tolerance is 3 view pixels in each direction, whatever the zoom: a point at 40,40 is
        // met from 43,37 but not from 44,40.
        const bool onPoint = std::any_of(points.begin(), points.end(), [&](QPoint q) {
            return std::abs(q.x() - p.x()) <= 3 && std::abs(q.y() - p.y()) <= 3;
        });
        if (onPoint) {
            viewport()->setCursor(Qt::SizeAllCursor);
            return;
        }
    }
    if (drawingKind_ == ovkNONE)
        previewShown_ = false;
    double distance = 0;
    const QPoint b = ToBitmap(p);
    const int32_t over = store_.FindNearestObject(b.x(), b.y(), false, distance, HitContext());
    if (over >= 0)
        DoObjectOver(over);
    const uint16_t tools = store_.GetDrawTool();
    const TIEVObjectRecord& d = store_.Defaults();
    // A plain freehand tool does not test the grips in Press, so no grip cursor may promise
    // otherwise here.
    if (tools == 0 || ((tools & dtPolyline) && !d.FixedPolyline && !d.SmoothPolyline)) {
        viewport()->unsetCursor();
        return;
    }
    int32_t grip = 0;
    HitTestGrips(p.x(), p.y(), grip);
    if (grip == 3) {
        // The pointer is inside a selected object, but another, unselected one lies within a pixel
        // of it. The arrow is shown then instead of the move cursor.
        double dist = 0;
        const int32_t at = FindObjectAtScreen(p.x(), p.y(), dist);
        if (at >= 0 && dist <= 1.0 && !store_.IsObjectSelected(at)) {
            viewport()->setCursor(Qt::ArrowCursor);
            return;
        }
    }
    ApplyGripCursor(grip);
}

void TImagoVect::ApplyGripCursor(int32_t grip) {
    if (grip == 0)
        viewport()->unsetCursor();
    else
        viewport()->setCursor(GripCursor(grip));
}

// Builds the selection anew on each move, so an object the rectangle no longer covers drops out
// again. With Shift nothing is cleared, and whatever was caught once stays selected.
void TImagoVect::RubberBandMove(Qt::KeyboardModifiers shift, QPoint p) {
    dragEnd_ = p;
    if (!(shift & Qt::ShiftModifier)) {
        // The handler is set aside so that clearing does not run it from within; it is called by
        // hand once the store is consistent again.
        auto notice = std::move(store_.OnSelectObject);
        store_.OnSelectObject = nullptr;
        store_.UnselectAllObjects();
        store_.OnSelectObject = std::move(notice);
        if (store_.OnSelectObject)
            store_.OnSelectObject(&store_);
    }
    // The band can be dragged upward or to the left, while SelectInRect expects ordered edges.
    const QPoint a = ToBitmap(pressPoint_), b = ToBitmap(dragEnd_);
    SelectInRect(kIEVNone, std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                 std::max(a.y(), b.y()));
    if (store_.OnSelectObject)
        store_.OnSelectObject(&store_);
    viewport()->update();
}

// Works from the whole offset since the press and applies just the part not applied before, so
// rounding does not add up. At zoom 4 with moves of 3 view pixels the totals are 0, 1, 2 and 3
// bitmap pixels; rounding every move by itself would give 0 each time.
void TImagoVect::DragStep(Qt::KeyboardModifiers shift, QPoint p) {
    const double zoom = ZoomFactor() > 0 ? ZoomFactor() : 1.0;
    const auto total = [&](QPoint at) {
        return QPoint(int32_t(std::trunc((at.x() - pressPoint_.x()) / zoom)),
                      int32_t(std::trunc((at.y() - pressPoint_.y()) / zoom)));
    };
    QPoint t = total(p);
    if (t != QPoint(0, 0))
        store_.DoBeforeVectorialChanged();
    dragDirty_ = true;
    const bool snap = (shift & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
    TIEVObjectRecord* first = store_.Record(store_.SelectedObject(0));
    const bool lineEnd =
        first != nullptr && IsLineKind(first->Kind) && (activeGrip_ == 1 || activeGrip_ == 2);
    // The angle is taken around the end that stays put, read from the rectangle at the press. The
    // snapped point goes back to view coordinates because total() works there.
    if (snap && lineEnd) {
        const TIEVRect& s = first->DragStartRect;
        const QPoint other = activeGrip_ == 1 ? QPoint(s.Right, s.Bottom) : QPoint(s.Left, s.Top);
        const QPoint b = ToBitmap(p);
        int32_t x = b.x(), y = b.y();
        IESnapLineAngle(other.x(), other.y(), x, y);
        t = total(ToView(QPoint(x, y)));
    }
    const QPoint step = t - appliedOffset_;
    appliedOffset_ = t;
    ApplyGripCursor(activeGrip_);
    // A copy: the host may change the selection from its handler.
    std::vector<int32_t> handles;
    for (int32_t i = 0; i < store_.SelectedCount(); ++i)
        handles.push_back(store_.SelectedObject(i));
    const bool oneBalloon = handles.size() == 1 && store_.Record(handles[0]) != nullptr &&
                            store_.Record(handles[0])->Kind == ovkMEMO;
    // A balloon dragged alone keeps its tail tips in place: they are remembered before the change
    // and restored after it. Ctrl lets them go along with the box, and grips 10 to 15 are exempt.
    const bool keepTips =
        oneBalloon && !(activeGrip_ >= 10 && activeGrip_ <= 15) && !(shift & Qt::ControlModifier);
    TBalloonTips tips;
    if (keepTips)
        tips = RememberTailTips(*store_.Record(handles[0]));
    const QPoint pointer = ToBitmap(p);
    for (const int32_t hobj : handles) {
        int32_t dx = step.x(), dy = step.y();
        DoObjectMoveResize(hobj, activeGrip_, dx, dy);
        // The handler may have removed or unselected the object.
        TIEVObjectRecord* r = store_.Record(hobj);
        if (r == nullptr || !store_.IsObjectSelected(hobj))
            continue;
        // Pictures without Highlight keep their proportions, balloons and polylines never do, and
        // the remaining kinds do so while Alt is held.
        bool proportions = false;
        if (r->Kind == ovkBITMAP && !r->Highlight)
            proportions = true;
        else if (r->Kind != ovkMEMO && r->Kind != ovkPOLYLINE)
            proportions = (shift & Qt::AltModifier) != 0;
        if ((r->Flags & ievfSizeable) && r->Kind != ovkANGLE && activeGrip_ != 3)
            ResizeByGrip(hobj, activeGrip_, dx, dy, pointer, proportions);
        if ((r->Flags & ievfMovable) && activeGrip_ == 3) {
            bool allowed = AllowMoveOutside;
            if (!allowed) {
                const TIEVRect b = GetSelectionBounds();
                const TIEBitmap* image = GetIEBitmap();
                const int32_t w = image != nullptr ? image->Width() : 0;
                const int32_t h = image != nullptr ? image->Height() : 0;
                // The whole selection has to stay inside, not just this object. The right edge is
                // a pixel index, hence the strict comparison: in an image 100 wide, a right edge
                // of 95 may move by 4 to 99 but not by 5.
                allowed =
                    b.Left + dx >= 0 && b.Top + dy >= 0 && b.Right + dx < w && b.Bottom + dy < h;
            }
            if (allowed)
                MoveObjectBy(hobj, dx, dy);
        }
    }
    if (keepTips)
        if (TIEVObjectRecord* r = store_.Record(handles[0])) {
            RestoreTailTips(*r, tips, DpiDrawScale);
            store_.InvalidateObjectCache(r->ObjectId);
        }
    // Read again, since the host's handler in the loop may have removed or unselected objects.
    first = store_.Record(store_.SelectedObject(0));
    // Offsets cut down to whole pixels can leave the end slightly off the angle, so it is snapped
    // once more on the stored coordinates against the actual other end. The line also loses its
    // bend, which would hide the snapped direction.
    if (first != nullptr && snap && lineEnd && IsLineKind(first->Kind)) {
        int32_t x = activeGrip_ == 1 ? first->X1 : first->X2;
        int32_t y = activeGrip_ == 1 ? first->Y1 : first->Y2;
        if (activeGrip_ == 1)
            IESnapLineAngle(first->X2, first->Y2, x, y);
        else
            IESnapLineAngle(first->X1, first->Y1, x, y);
        (activeGrip_ == 1 ? first->X1 : first->X2) = x;
        (activeGrip_ == 1 ? first->Y1 : first->Y2) = y;
        first->Curve1 = first->Curve2 = 0;
        first->Curve1DX = first->Curve1DY = first->Curve2DX = first->Curve2DY = 0;
    }
    if (first != nullptr && first->Kind == ovkELLIPSE && first->Magnifier && activeGrip_ == 3)
        store_.InvalidateObjectCache(first->ObjectId);
    viewport()->update();
}

// Ends the gesture by passing it to one of StrokeRelease, EditPointsRelease, EndGripDrag or
// CreateShape. An open angle passes through untouched, because its points are placed by presses.
void TImagoVect::Release(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint p) {
    if (button == Qt::LeftButton) {
        previewShown_ = false;
        previewActive_ = false;
        // Live drawing continues after the release for an angle alone, which is still open between
        // its clicks.
        liveDraw_ = drawingKind_ == ovkANGLE;
    }
    if (dragDirty_) {
        // In the loop the call stands to the left of the || so that it runs for each object
        // concerned. With hadValid first, evaluation would stop after the first success and leave
        // the other caches stale.
        bool hadValid = false;
        for (int32_t i = 0; i < store_.ObjectCount(); ++i)
            if (TIEVObjectRecord* r = store_.Record(store_.GetObjectFromIndex(i)))
                if (r->DrawValue2 != 0)
                    hadValid = store_.InvalidateObjectCache(r->ObjectId) || hadValid;
        if (hadValid)
            viewport()->update();
    }
    dragDirty_ = false;
    lineEndTravel_ = {};
    dblClick_ = false;
    lastMovePoint_ = QPoint(-1, -1);
    if (button == Qt::RightButton) {
        viewport()->update();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (drawingKind_ == ovkPOLYLINE && strokeHandle_ != kIEVNone) {
        StrokeRelease();
        return;
    }
    if (drawingKind_ == ovkANGLE)
        return;
    const uint16_t tools = store_.GetDrawTool();
    const TIEVObjectRecord& d = store_.Defaults();
    const bool atPress = p == pressPoint_;
    // A click without a drag does not create a highlight box, whatever CreateOnClick says.
    if (drawingKind_ == ovkBOX && d.Highlight && atPress && !gripDragArmed_) {
        viewport()->update();
        return;
    }
    bool noCreate = false;
    if (atPress && (tools & dtNoClickCreate) &&
        !(tools & (dtSelect | dtMeasureLength | dtMeasureArea)))
        noCreate = true;
    if ((tools & dtEditPoints) && (editPoint_ >= 0 || editSegment_ >= 0)) {
        EditPointsRelease(shift, p);
        drawingKind_ = ovkNONE;
        return;
    }
    // gripDragArmed_ is tested although drawingKind_ may name a shape: the press hit a grip, so an
    // existing object was changed and no new one is wanted.
    if (gripDragArmed_ || drawingKind_ == ovkNONE || noCreate) {
        EndGripDrag(shift, p);
        return;
    }
    CreateShape(p);
}

// Finishes either a click, which may change the selection, or a grip drag, whose objects are
// brought into regular form. A rubber band needs nothing more than the reset below, since
// RubberBandMove has already selected its objects.
void TImagoVect::EndGripDrag(Qt::KeyboardModifiers shift, QPoint p) {
    const uint16_t tools = store_.GetDrawTool();
    const bool clickTools = (tools & (dtSelect | dtEditPoints)) != 0;
    if ((activeGrip_ == 0 || (activeGrip_ == 3 && p == pressPoint_)) && clickTools &&
        dragEnd_ == pressPoint_) {
        if (SelectOnMouseDown) {
            // Without a pending click the press has done the selecting already, and doing it again
            // would, with Shift or Ctrl, undo it.
            if (pendingClick_)
                SelectAtPoint(shift, p.x(), p.y(), false);
        } else {
            SelectAtPoint(shift, p.x(), p.y(), false);
        }
    } else if (activeGrip_ > 0) {
        for (int32_t i = 0; i < store_.SelectedCount(); ++i) {
            TIEVObjectRecord* r = store_.Record(store_.SelectedObject(i));
            if (r == nullptr)
                continue;
            bool flipped = false;
            if (!IsLineKind(r->Kind) && r->Kind != ovkPOLYLINE) {
                // Dragging an edge across its opposite leaves the corners reversed: a left edge at
                // 10 moved by 50 ends up at 60, beyond a right edge at 40. This is noted before
                // OrderCorners removes the trace, because the cache has to go in that case too.
                flipped = r->X1 > r->X2 || r->Y1 > r->Y2;
                r->OrderCorners();
            }
            if (r->Kind == ovkMEMO && r->BrushStyle == bsSolid) {
                SnapTailTip(*r, false);
                SnapTailTip(*r, true);
            }
            if ((r->Kind == ovkBITMAP || flipped) && activeGrip_ >= 1 && activeGrip_ <= 9)
                store_.InvalidateObjectCache(r->ObjectId);
            if (r->Kind == ovkELLIPSE && r->Magnifier)
                store_.InvalidateObjectCache(r->ObjectId);
            if (r->Kind == ovkBOX && r->Highlight)
                ClampHighlighterHandles(*r, true, DpiScale(8));
        }
        // A press on a grip that never moved by a whole bitmap pixel is not reported as a change.
        if (appliedOffset_ != QPoint(0, 0))
            store_.DoVectorialChanged();
    }
    rubberBand_ = false;
    drawingKind_ = ovkNONE;
    activeGrip_ = 0;
    gripDragArmed_ = false;
    viewport()->update();
    // The gesture state is cleared by now, so a click handler may start something new. It runs
    // after drags as well, for whatever object lies under the pointer.
    if (tools & dtSelect) {
        double distance = 0;
        const int32_t hobj = FindObjectAtScreen(p.x(), p.y(), distance);
        if (hobj >= 0)
            DoObjectClick(hobj);
    }
}

// Writes the rectangle and the kind's starting values into the defaults record, from which
// AddNewObject makes the object. Drags that are too small end without a result, and the length
// tool reports a length instead of adding an object.
void TImagoVect::CreateShape(QPoint p) {
    TIEVObjectRecord& d = store_.Defaults();
    const uint16_t tools = store_.GetDrawTool();
    const bool sizeable = (d.Flags & ievfSizeable) != 0;
    if (!sizeable)
        pressPoint_ = dragEnd_ = p;
    const int32_t dx = std::abs(dragEnd_.x() - pressPoint_.x());
    const int32_t dy = std::abs(dragEnd_.y() - pressPoint_.y());
    // A click alone can create a text box or a highlight picture if CreateOnClick is set and
    // nothing was selected at the press.
    const bool clickCreates = CreateOnClick && !SelectionAtPress;
    // Measured in view pixels, and a drag is dropped when both directions are within it. At 10, an
    // offset of 12,0 makes a line and 10,10 does not. A value of -1 accepts even a click, as the
    // distances are never negative.
    int32_t minimum = 2;
    switch (drawingKind_) {
    case ovkLINE:
        minimum = d.LineMode == 100 ? DpiScale(15) : 10;
        break;
    case ovkBOX:
        minimum = d.Highlight ? DpiScale(5) : DpiScale(3);
        break;
    case ovkELLIPSE:
        minimum = d.Magnifier ? DpiScale(15) : DpiScale(3);
        break;
    case ovkBITMAP:
        minimum = !d.Highlight ? -1 : (clickCreates ? -1 : 2);
        break;
    case ovkMEMO:
        minimum = clickCreates ? -1 : 5;
        break;
    default:
        minimum = 2;
        break;
    }
    const bool isDragLength =
        (tools & dtDragLength) && !(tools & (dtLine | dtLabelLine)) && drawingKind_ == ovkLINE;
    if (sizeable && dx <= minimum && dy <= minimum) {
        if ((tools & dtLine) && drawingKind_ == ovkLINE && d.LineMode == 100 && !SelectionAtPress) {
            // In mode 100 a click gives a horizontal line of the default length. That length is in
            // bitmap pixels and dragEnd_ in view pixels, hence the factor for the zoom.
            dragEnd_ = QPoint(pressPoint_.x() +
                                  RoundI(IEScaleByScreenDPI(DefaultLineTextLength) * ZoomFactor()),
                              pressPoint_.y());
        } else {
            viewport()->update();
            return;
        }
    }
    const bool moved = dragEnd_ != pressPoint_;
    if (moved || drawingKind_ == ovkMEMO) {
        const QPoint a = ToBitmap(pressPoint_), b = ToBitmap(dragEnd_);
        d.X1 = a.x();
        d.Y1 = a.y();
        d.X2 = b.x();
        d.Y2 = b.y();
    } else {
        // Without a drag the size already in the defaults is used. At 60 by 40, a click on bitmap
        // point 100,100 with CenterOnClick gives 70,80 to 130,120; without it that point is the
        // top left corner.
        const int32_t w = d.X2 - d.X1, h = d.Y2 - d.Y1;
        QPoint a = ToBitmap(pressPoint_);
        if (CenterOnClick)
            a -= QPoint(w / 2, h / 2);
        d.X1 = a.x();
        d.Y1 = a.y();
        d.X2 = a.x() + w;
        d.Y2 = a.y() + h;
    }
    bool highlightHandles = false;
    switch (drawingKind_) {
    case ovkLINE:
        d.Curve1 = d.Curve2 = 0;
        d.Curve1DX = d.Curve1DY = d.Curve2DX = d.Curve2DY = 0;
        break;
    case ovkMEMO: {
        const double s = DpiDrawScale;
        d.OrderCorners();
        // A box small in both directions gets the default width; the two tests below then mend a
        // single short side. At a scale of 1, 200 by 4 becomes 200 by 25, and 6 by 80 becomes 180
        // by 80.
        if (d.X2 - d.X1 < 10 && d.Y2 - d.Y1 < 10) {
            d.X2 = d.X1 + RoundI(DefaultTextBoxWidth * s);
            d.Y2 = d.Y1 + RoundI(25 * s);
        }
        if (d.X2 - d.X1 < 10)
            d.X2 = d.X1 + RoundI(180 * s);
        if (d.Y2 - d.Y1 < 10)
            d.Y2 = d.Y1 + RoundI(25 * s);
        // Comes after the corrections above, when the size of the box is final.
        ResetBalloonTails(d, DpiDrawScale);
        break;
    }
    case ovkBITMAP: {
        const TIEBitmap* picture = store_.GetObjectBitmap(kIEVDefaults);
        if (!d.Highlight && picture != nullptr && picture->Width() >= 2 && picture->Height() >= 2) {
            const double pw = picture->Width(), ph = picture->Height();
            if (dx <= 3 && dy <= 3) {
                const QPoint a = ToBitmap(pressPoint_);
                d.X1 = a.x();
                d.Y1 = a.y();
                // Corners are inclusive pixel positions, so a picture 64 wide that is placed by a
                // click ends at X1 + 63.
                d.X2 = a.x() + int32_t(pw) - 1;
                d.Y2 = a.y() + int32_t(ph) - 1;
            } else {
                d.OrderCorners();
                // Fits the picture into the dragged box without distorting it. A 200 by 100
                // picture in a 100 by 100 box keeps the width of 100 and gets a height of 100 *
                // 100 / 200 = 50. The minimum of 3 keeps a thin drag from collapsing to nothing.
                const double bw = std::max(3, d.X2 - d.X1), bh = std::max(3, d.Y2 - d.Y1);
                if (ph * bw > pw * bh)
                    d.X2 = d.X1 + std::max(3, RoundI(pw * bh / ph));
                else
                    d.Y2 = d.Y1 + std::max(3, RoundI(ph * bw / pw));
            }
            if (d.PictureFlagA || d.PictureFlagB) {
                // The offset moves the picture up and to the left and grows with the DPI setting:
                // 11 becomes 17 from 144 on, rounded from 16.5, and 22 from 168 on.
                int32_t shift = d.EmojiSize == 0 ? 11 : (d.EmojiSize == 2 ? 17 : 12);
                if (IEDPISetting >= 168)
                    shift *= 2;
                else if (IEDPISetting >= 144)
                    shift = RoundI(shift * 1.5);
                d.X1 -= shift;
                d.X2 -= shift;
                d.Y1 -= shift;
                d.Y2 -= shift;
            }
        }
        break;
    }
    case ovkELLIPSE:
        if (d.Magnifier)
            PlaceNewLens(d);
        break;
    case ovkBOX:
        if (d.Highlight) {
            // Set in the defaults so that the new object takes them over; they are zeroed again
            // after AddNewObject, lest the next shape inherit them.
            d.TailX = 2500;
            d.TailY = 0;
            d.Tail2X = 7500;
            d.Tail2Y = 10000;
            highlightHandles = true;
        }
        break;
    default:
        break;
    }
    if (isDragLength) {
        drawingKind_ = ovkNONE;
        if (hintShown_)
            viewport()->update(hintRect_);
        hintShown_ = false;
        const double zoom = ZoomFactor() > 0 ? ZoomFactor() : 1.0;
        // The added 1 counts the pixels at both ends. With zoom and units of 1, a drag of 29 right
        // and 39 down measures 30 by 40, which gives 50. The two axes are scaled separately
        // because their units may differ.
        const double mx = (dragEnd_.x() - pressPoint_.x() + 1) / zoom * store_.UnitSizeX();
        const double my = (dragEnd_.y() - pressPoint_.y() + 1) / zoom * store_.UnitSizeY();
        if (OnDragLenEnd)
            OnDragLenEnd(this, std::sqrt(mx * mx + my * my));
        viewport()->update();
        return;
    }
    // Copied because drawingKind_ is cleared before the host's handlers run, so these already find
    // the gesture closed.
    const TIEVObjectKind kind = drawingKind_;
    d.Kind = kind;
    drawingKind_ = ovkNONE;
    store_.DoBeforeVectorialChanged();
    if (OnBeforeNewObject)
        OnBeforeNewObject(this, kind);
    const int32_t hobj = store_.AddNewObject();
    if (highlightHandles) {
        d.TailX = d.TailY = d.Tail2X = d.Tail2Y = 0;
    }
    store_.UnselectAllObjects();
    store_.SelectObject(hobj);
    if (OnNewObject)
        OnNewObject(this, hobj);
    // If the text editor opens, the change is not reported from here; otherwise it is reported at
    // once.
    if (EditTextOnCreate && (kind == ovkTEXT || kind == ovkMEMO) && RestartTextEdit)
        RestartTextEdit(hobj);
    else
        store_.DoVectorialChanged();
    viewport()->update();
}

// The drawn rectangle is the part of the picture to magnify. Its centre is kept in TailX and
// TailY, its size is limited, and X1 to Y2 then become the larger lens beside it. The centre has
// to be stored first, because the rectangle is overwritten.
void TImagoVect::PlaceNewLens(TIEVObjectRecord& d) {
    d.OrderCorners();
    d.TailPercent = 92;
    const int32_t cx = (d.X1 + d.X2) / 2, cy = (d.Y1 + d.Y2) / 2;
    d.TailX = cx;
    d.TailY = cy;
    const int32_t cut = DpiScale(150);
    // Cut symmetrically, so the centre stays: at a DPI scale of 1, 100 to 500 becomes 150 to 450.
    if (d.X2 - d.X1 > DpiScale(300)) {
        d.X1 = cx - cut;
        d.X2 = cx + cut;
    }
    if (d.Y2 - d.Y1 > DpiScale(300)) {
        d.Y1 = cy - cut;
        d.Y2 = cy + cut;
    }
    const double m = LensZoomFactor(d.MagnifierZoom);
    const TIEBitmap* image = GetIEBitmap();
    const int32_t iw = image != nullptr ? image->Width() : 0;
    const int32_t ih = image != nullptr ? image->Height() : 0;
    // Handles one axis and prefers the far side. With lo 100, hi 150, a factor of 2 and an extent
    // of 1000, the lens runs from 170 to 270, 20 beyond the area. With an extent of 270 the second
    // term wins and gives 160 to 260, leaving 10 to the edge. If neither side has room, the lens
    // starts at 0.
    const auto place = [&](int32_t& lo, int32_t& hi, int32_t extent) {
        const int32_t w = hi - lo;
        int32_t to = 0;
        if (extent > lo + w + w * m + DpiScale(10))
            to = lo + std::min(DpiScale(20) + w, RoundI(extent - w * m - DpiScale(10) - lo));
        else if (lo - w * m - DpiScale(30) > 0)
            to = lo - (RoundI(w * m) + DpiScale(20));
        lo = to;
        hi = to + RoundI(w * m);
    };
    place(d.X1, d.X2, iw);
    place(d.Y1, d.Y2, ih);
}

// Three clicks make an angle: first outer point, vertex, second outer point. The object is in the
// store from the first click on, and angleClicks_ counts the placed points and so also indexes the
// next one.
void TImagoVect::AngleClick(Qt::KeyboardModifiers shift, QPoint p) {
    TIEVObjectRecord& d = store_.Defaults();
    const QPoint b = ToBitmap(p);
    // Also starts over when the open angle has vanished from the store in the meantime.
    if (drawingKind_ != ovkANGLE || store_.Record(angleHandle_) == nullptr) {
        drawingKind_ = ovkANGLE;
        d.Kind = ovkANGLE;
        d.AnglePoints = {b, QPoint(kIEVUnplacedPoint, kIEVUnplacedPoint),
                         QPoint(kIEVUnplacedPoint, kIEVUnplacedPoint)};
        // A reversed rectangle contains nothing and holds until the third click supplies the real
        // one.
        d.X1 = d.Y1 = 1000000;
        d.X2 = d.Y2 = -1000000;
        store_.DoBeforeVectorialChanged();
        angleHandle_ = store_.AddNewObject();
        angleClicks_ = 1;
        store_.UnselectAllObjects();
        liveDraw_ = true;
        viewport()->update();
        return;
    }
    TIEVObjectRecord* a = store_.Record(angleHandle_);
    QPoint at = b;
    if (shift & Qt::ControlModifier) {
        // Ctrl snaps the direction as seen from the point placed before this one.
        const QPoint ref = a->AnglePoints[size_t(angleClicks_ - 1)];
        int32_t x = at.x(), y = at.y();
        IESnapLineAngle(ref.x(), ref.y(), x, y);
        at = QPoint(x, y);
        pressPoint_ = ToView(at);
    }
    a->AnglePoints[size_t(angleClicks_)] = at;
    ++angleClicks_;
    if (angleClicks_ < 3) {
        viewport()->update();
        return;
    }
    // The rectangle is centred on the vertex and covers the outer points.
    const QPoint v = a->AnglePoints[1], p1 = a->AnglePoints[0], p3 = a->AnglePoints[2];
    const int32_t hw = std::abs(v.x() - std::max(p1.x(), p3.x()));
    const int32_t hh = std::abs(v.y() - std::max(p1.y(), p3.y()));
    // The larger distance counts for both sides. With the vertex at 50,50 and outer points 20,50
    // and 70,10, the reach is 30 across and 40 down, so the rectangle is 20,10 to 80,90.
    const int32_t reachX = std::max({hw, std::abs(v.x() - p1.x()), std::abs(v.x() - p3.x())});
    const int32_t reachY = std::max({hh, std::abs(v.y() - p1.y()), std::abs(v.y() - p3.y())});
    a->X1 = v.x() - reachX;
    a->X2 = v.x() + reachX;
    a->Y1 = v.y() - reachY;
    a->Y2 = v.y() + reachY;
    // The defaults remember the last rectangle, as they do after a stroke.
    d.X1 = a->X1;
    d.Y1 = a->Y1;
    d.X2 = a->X2;
    d.Y2 = a->Y2;
    const int32_t hobj = angleHandle_;
    store_.SelectObject(hobj);
    store_.DoVectorialChanged();
    // The gesture is closed before the host hears of the object, so a handler that begins a new
    // one is not overruled; the handle was copied for the call.
    drawingKind_ = ovkNONE;
    angleHandle_ = kIEVNone;
    liveDraw_ = false;
    if (OnNewObject)
        OnNewObject(this, hobj);
    viewport()->update();
}

// Opens a stroke on the first press and extends it on later ones. While the button is held, Move
// adds further points; StrokeRelease decides whether the stroke ends there.
void TImagoVect::StrokePress(QPoint p) {
    TIEVObjectRecord& d = store_.Defaults();
    const QPoint b = ToBitmap(p);
    if (drawingKind_ == ovkPOLYLINE && strokeHandle_ != kIEVNone) {
        // Point by point: every further press adds a point.
        store_.AddPolylinePoint(strokeHandle_, b.x(), b.y());
        lastClickPoint_ = p;
        // The double click has added its own point above before it closes the polyline.
        if (dblClick_) {
            const int32_t hobj = strokeHandle_;
            if (const TIEVObjectRecord* r = store_.Record(hobj)) {
                d.X1 = r->X1;
                d.Y1 = r->Y1;
                d.X2 = r->X2;
                d.Y2 = r->Y2;
            }
            store_.UnselectAllObjects();
            store_.SelectObject(hobj);
            store_.DoVectorialChanged();
            if (OnNewObject)
                OnNewObject(this, hobj);
            drawingKind_ = ovkNONE;
            strokeHandle_ = kIEVNone;
        }
        viewport()->update();
        return;
    }
    drawingKind_ = ovkPOLYLINE;
    d.Kind = ovkPOLYLINE;
    d.X1 = d.Y1 = 1000000;
    d.X2 = d.Y2 = -1000000;
    // A fixed polyline is not announced yet: StrokeRelease takes it out, announces the change and
    // adds it again.
    if (!d.FixedPolyline)
        store_.DoBeforeVectorialChanged();
    strokeHandle_ = store_.AddNewObject();
    // The stroke starts with two points, so it has a segment from the beginning. The extra one
    // lies a pixel to the left, 4 for a press at 5, or to the right at the image's edge, 1 for a
    // press at 0.
    store_.AddPolylinePoint(strokeHandle_, b.x() - 1 >= 0 ? b.x() - 1 : b.x() + 1, b.y());
    store_.AddPolylinePoint(strokeHandle_, b.x(), b.y());
    lastClickPoint_ = p;
    store_.UnselectAllObjects();
    viewport()->update();
}

// A smooth polyline stays open for more points and a plain freehand stroke ends as drawn. A fixed
// one is removed if it is tiny, and otherwise straightened and added anew.
void TImagoVect::StrokeRelease() {
    TIEVObjectRecord* r = store_.Record(strokeHandle_);
    if (r == nullptr) {
        drawingKind_ = ovkNONE;
        strokeHandle_ = kIEVNone;
        return;
    }
    if (r->SmoothPolyline)
        return; // stays open: point by point
    TIEVObjectRecord& d = store_.Defaults();
    d.X1 = r->X1;
    d.Y1 = r->Y1;
    d.X2 = r->X2;
    d.Y2 = r->Y2;
    const int32_t hobj = strokeHandle_;
    // Closed before the store is changed, so nothing below can leave a handle to a removed stroke
    // in the gesture state.
    drawingKind_ = ovkNONE;
    strokeHandle_ = kIEVNone;
    if (r->FixedPolyline && r->PointCount() <= 5 && std::abs(r->X2 - r->X1) <= 5 &&
        std::abs(r->Y2 - r->Y1) <= 5) {
        try {
            store_.RemoveObject(hobj);
        } catch (...) {
            // The empty stroke stays as an object without points, which draws nothing.
        }
    } else if (r->FixedPolyline) {
        const int32_t n = r->PointCount();
        if (n >= 6) {
            // Longer strokes are straightened more strongly: before DPI scaling, 45 points give
            // 15, 20 give 7, 12 give 5 and 8 give 3. Below 6 points the stroke is left as it is.
            const int32_t tolerance = n > 40   ? DpiScale(15)
                                      : n > 14 ? DpiScale(7)
                                      : n > 9  ? DpiScale(5)
                                               : DpiScale(3);
            r->Points = StraightenStroke(std::move(r->Points), tolerance);
            // Straightening may have dropped the outermost points, so the frame is measured anew.
            // The object's rectangle has to match it exactly, or the points would be out of step
            // with it.
            r->PointsFrame = TIEVRect{1000000, 1000000, -1000000, -1000000};
            for (const QPoint& q : r->Points) {
                r->PointsFrame.Left = std::min(r->PointsFrame.Left, q.x());
                r->PointsFrame.Top = std::min(r->PointsFrame.Top, q.y());
                r->PointsFrame.Right = std::max(r->PointsFrame.Right, q.x());
                r->PointsFrame.Bottom = std::max(r->PointsFrame.Bottom, q.y());
            }
            r->X1 = r->PointsFrame.Left;
            r->Y1 = r->PointsFrame.Top;
            r->X2 = r->PointsFrame.Right;
            r->Y2 = r->PointsFrame.Bottom;
        }
        // Made again from its stream record, as the last object.
        try {
            TMemoryStream stream;
            // The order matters: the record is written while the object exists, and the change is
            // announced while the stroke is out of the store. r must not be used once the object
            // is removed.
            store_.WriteObject(stream, hobj);
            store_.RemoveObject(hobj);
            store_.DoBeforeVectorialChanged();
            stream.SetPosition(0);
            const int32_t again = store_.ReadObject(stream, 'B', true);
            store_.UnselectAllObjects();
            store_.SelectObject(again);
        } catch (...) {
            // The stroke stays as drawn, unsimplified.
        }
    } else {
        store_.UnselectAllObjects();
        store_.SelectObject(hobj);
    }
    store_.DoVectorialChanged();
    // Whichever way the stroke ended, it is looked up by position, because adding it again may
    // have given it another handle.
    if (OnNewObject && store_.ObjectCount() > 0)
        OnNewObject(this, store_.GetObjectFromIndex(store_.ObjectCount() - 1));
    viewport()->update();
}

// Reports the double-clicked object to the host and, for a text or balloon hit exactly, opens its
// text for editing. A near miss, with a distance above 0, still reports the object but opens
// nothing.
void TImagoVect::DoubleClickOpen(int32_t x, int32_t y) {
    const uint16_t tools = store_.GetDrawTool();
    double distance = 0;
    int32_t hobj = kIEVNone;
    if (tools & dtSelect) {
        const QPoint b = ToBitmap(QPoint(x, y));
        hobj = store_.FindNearestObject(b.x(), b.y(), true, distance, HitContext());
    } else {
        hobj = FindObjectAtScreen(x, y, distance);
    }
    if (hobj < 0)
        return;
    DoObjectDblClick(hobj);
    // Looked up after the handler, which may have removed the object.
    const TIEVObjectRecord* r = store_.Record(hobj);
    if (r == nullptr || (r->Kind != ovkTEXT && r->Kind != ovkMEMO) || distance != 0)
        return;
    store_.UnselectAllObjects();
    store_.SelectObject(hobj);
    if (RestartTextEdit)
        RestartTextEdit(hobj);
    // The caret is placed only if the editor has really opened on this object.
    if (parts_ && TextEditing().TextEditHandle() == hobj)
        TextEditing().PlaceCaretAtLayerPoint(QPoint(x, y));
    viewport()->update();
}

} // namespace orbipix
