// Editing a polyline's points with the point tool: dragging a point, deleting it with Ctrl and
// inserting one on a segment; and scrolling while a gesture runs.
#include <algorithm>
#include <cmath>

#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// Edits a selected polyline's points through a press, move and release sequence, and keeps a
// running gesture in step with scrolling. The press stores either a point or a segment index, the
// move shifts the chosen point by whole picture pixels, and the release deletes, inserts or
// completes the drag and then clears both indices. Hit testing works in view coordinates, while
// changes are made to the stored points. Changes are bracketed by DoBeforeVectorialChanged and
// DoVectorialChanged, a drag getting the second call on release.
double SegmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // A segment of zero length takes t = 0, so the result is the distance to a and nothing is
    // divided by zero.
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
    // Clamping keeps the foot on the segment: for p (12, 0) and a segment from (0, 0) to (10, 0),
    // t drops from 1.2 to 1 and the distance is 2.
    t = std::clamp(t, 0.0, 1.0);
    const QPointF foot = a + d * t;
    return std::hypot(p.x() - foot.x(), p.y() - foot.y());
}

} // namespace

void TImagoVect::SetMouseInteract(TIEMouseInteract value) {
    TImagoView::SetMouseInteract(value);
    store_.MouseInteractChanged(value != 0);
}

std::vector<QPoint> TImagoVect::PolylineViewPoints(const TIEVObjectRecord& r) {
    // Ready view points are used when there is one for each stored point. Otherwise points are
    // scaled from their frame into the object's box: x 30 with frame left 10, scale 0.5 and X1 100
    // gives 110, which ToView then converts.
    if (r.DrawPoints.size() == r.Points.size() && !r.DrawPoints.empty())
        return r.DrawPoints;
    double sx = 1, sy = 1;
    GetPolylineScale(r, sx, sy);
    std::vector<QPoint> view;
    view.reserve(r.Points.size());
    for (const QPoint& p : r.Points)
        view.push_back(
            ToView(QPoint(r.X1 + int32_t(std::lround((p.x() - r.PointsFrame.Left) * sx)),
                          r.Y1 + int32_t(std::lround((p.y() - r.PointsFrame.Top) * sy)))));
    return view;
}

TIEVObjectRecord* TImagoVect::SingleSelectedPolyline() {
    if (store_.SelectedCount() != 1)
        return nullptr;
    TIEVObjectRecord* r = store_.Record(store_.SelectedObject(0));
    return r != nullptr && r->Kind == ovkPOLYLINE ? r : nullptr;
}

void TImagoVect::EditPointsPress(QPoint p) {
    const TIEVObjectRecord* r = SingleSelectedPolyline();
    if (r == nullptr)
        return;
    const std::vector<QPoint> points = PolylineViewPoints(*r);
    // Vertices are tried before segments, since a press on a vertex also lies on the segments
    // meeting there. The first one within 3 view pixels on both axes wins.
    for (size_t i = 0; i < points.size(); ++i)
        if (std::abs(points[i].x() - p.x()) <= 3 && std::abs(points[i].y() - p.y()) <= 3) {
            editPoint_ = int32_t(i);
            return;
        }
    const size_t n = points.size();
    // A closed line of 4 points has 4 segments, the last running from point 3 back to 0 through
    // the modulo below; an open one has 3.
    const size_t segments = r->Closed && n > 2 ? n : (n > 0 ? n - 1 : 0);
    for (size_t i = 0; i < segments; ++i)
        if (SegmentDistance(p, points[i], points[(i + 1) % n]) < 1.5) {
            editSegment_ = int32_t(i);
            return;
        }
}

void TImagoVect::EditPointsMove(Qt::KeyboardModifiers /*shift*/, QPoint p) {
    TIEVObjectRecord* r = SingleSelectedPolyline();
    if (r == nullptr || editPoint_ < 0 || editPoint_ >= r->PointCount())
        return;
    const double zoom = ZoomFactor() > 0 ? ZoomFactor() : 1.0;
    // The offset is measured from the press, not from the last move, so truncation doesn't add up:
    // at zoom 2, 7 view pixels give 3 and 8 give 4, a step of 1.
    const QPoint t(int32_t(std::trunc((p.x() - pressPoint_.x()) / zoom)),
                   int32_t(std::trunc((p.y() - pressPoint_.y()) / zoom)));
    const QPoint step = t - appliedOffset_;
    appliedOffset_ = t;
    if (step == QPoint(0, 0))
        return;
    store_.DoBeforeVectorialChanged();
    dragDirty_ = true;
    store_.InvalidateObjectCache(r->ObjectId);
    // Old and new boxes are both repainted, or the line would leave traces where it was. The
    // corners may be swapped, hence normalized() below.
    const QRect before(QPoint(r->X1, r->Y1), QPoint(r->X2, r->Y2));
    r->Points[size_t(editPoint_)] += step;
    NormalizePolylineBounds(*r);
    const QRect after(QPoint(r->X1, r->Y1), QPoint(r->X2, r->Y2));
    const QRect changed = before.normalized().united(after.normalized()).adjusted(-8, -8, 8, 8);
    viewport()->update(QRect(ToView(changed.topLeft()), ToView(changed.bottomRight())));
}

void TImagoVect::EditPointsRelease(Qt::KeyboardModifiers shift, QPoint p) {
    TIEVObjectRecord* r = SingleSelectedPolyline();
    if (r != nullptr) {
        // Ctrl deletes a point that was not dragged, and at least two points remain. After a drag,
        // Ctrl is ignored and the last branch completes the move.
        if (editPoint_ >= 0 && editPoint_ < r->PointCount() && (shift & Qt::ControlModifier) &&
            r->PointCount() > 2 && appliedOffset_ == QPoint(0, 0)) {
            store_.DoBeforeVectorialChanged();
            r->Points.erase(r->Points.begin() + editPoint_);
            NormalizePolylineBounds(*r);
            store_.InvalidateObjectCache(r->ObjectId);
            store_.DoVectorialChanged();
        } else if (editSegment_ >= 0 && editSegment_ < r->PointCount()) {
            // The release point in the points' own space: the inverse of their mapping.
            double sx = 1, sy = 1;
            GetPolylineScale(*r, sx, sy);
            const QPoint b = ToBitmap(p);
            // For example, picture x 110 with X1 100, scale 0.5 and frame left 10 gives 30. A zero
            // scale falls back to the frame's edge.
            const QPoint at(
                r->PointsFrame.Left + int32_t(std::lround(sx != 0 ? (b.x() - r->X1) / sx : 0)),
                r->PointsFrame.Top + int32_t(std::lround(sy != 0 ? (b.y() - r->Y1) / sy : 0)));
            store_.DoBeforeVectorialChanged();
            // On a closed line's last segment this position is the end of the list, which puts the
            // new point between the last and the first.
            r->Points.insert(r->Points.begin() + editSegment_ + 1, at);
            NormalizePolylineBounds(*r);
            store_.InvalidateObjectCache(r->ObjectId);
            store_.DoVectorialChanged();
        } else if (editPoint_ >= 0 && appliedOffset_ != QPoint(0, 0)) {
            store_.DoVectorialChanged();
        }
    }
    editSegment_ = -1;
    editPoint_ = -1;
    viewport()->update();
}

void TImagoVect::OffsetSelectionPoints(int32_t dx, int32_t dy) {
    TImagoView::OffsetSelectionPoints(dx, dy);
    // The press point is held in view coordinates, so it shifts with the content during a gesture,
    // as does the rubber band's end.
    if (leftHeld_) {
        pressPoint_ -= QPoint(dx, dy);
        if (rubberBand_)
            dragEnd_ -= QPoint(dx, dy);
    }
}

void TImagoVect::AutoScrollWhileDragging(Qt::KeyboardModifiers shift, QPoint pointer, int32_t dx,
                                         int32_t dy) {
    if (dx == 0 && dy == 0)
        return;
    try {
        const QPoint before(ViewX(), ViewY());
        SetViewXY(ViewX() + dx, ViewY() + dy);
        // The distance really scrolled is measured, as the view may stop short of the one
        // requested.
        const QPoint moved = QPoint(ViewX(), ViewY()) - before;
        if (moved == QPoint(0, 0))
            return;
        if (IsDragging() || (drawingKind_ == ovkPOLYLINE && leftHeld_)) {
            // The fixed end of the gesture stays on its picture point.
            pressPoint_ -= moved;
            // The preview copy shows the view before scrolling, so it is taken again; a polyline
            // in progress goes without one.
            if (drawingKind_ != ovkPOLYLINE)
                TakePreviewCopy();
            // The pointer has not moved but the picture under it has, so the last position is
            // cleared and the move is replayed at the same spot.
            lastMovePoint_ = QPoint(-1, -1);
            rawPointer_ = pointer;
            Move(shift, pointer);
        }
        viewport()->update();
    } catch (...) {
        // The view stays where it is; the next move scrolls again.
    }
}

} // namespace orbipix
