// The handles that balloons, lenses and highlighter boxes carry besides their corners: where a
// balloon's tails sit and how they follow the box, and the limits of a highlighter's handles.
// Work on records alone (bitmap pixels), for the view's grips and for anyone who edits a
// balloon's box.
#pragma once

#include <cstdint>
#include <vector>

#include <QPoint>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

// A point relative to a box's first corner lies in the box of sizes w and h (1 pixel of slack).
bool PointInBoxTolerant(double x, double y, double w, double h);
// The same for the ellipse of the box: 5 pixels of slack along the ray from the centre when
// both sides exceed 8, else the box widened by 4.
bool PointInEllipseTolerant(double x, double y, double w, double h);

// Whether a balloon tail's tip (second: the second tail) lies in its box or ellipse.
bool TailTipInside(const TIEVObjectRecord& r, bool second);
// The base points of a rectangular balloon's tail on its side (bitmap pixels).
void TailBasePoints(const TIEVObjectRecord& r, bool second, QPoint& b1, QPoint& b2);
// Chooses a rectangular balloon tail's side and base from its tip; drawScale sizes the base.
void LayoutTail(TIEVObjectRecord& r, bool second, double drawScale);
// A tip inside its box goes onto the nearest side (onto the ellipse for an elliptic balloon).
void SnapTailTip(TIEVObjectRecord& r, bool second);
void ProjectTailOnEllipse(TIEVObjectRecord& r, bool second);
// New corners for a balloon, its tips kept where they point (free tips) or at the same place
// along their side (tips on the border); other objects just take the corners.
void SetObjectRectKeepTails(TIEVObjectRecord& r, const TIEVRect& corners, double drawScale);
// The tails of a new balloon: folded on the bottom side at 75 % and 25 % of the width.
void ResetBalloonTails(TIEVObjectRecord& r, double drawScale);
// A highlighter box's handles within the box, the second never above the first; with snap,
// handles nearer than snapDistance pixels to the top or bottom edge go onto it.
void ClampHighlighterHandles(TIEVObjectRecord& r, bool snap, int32_t snapDistance);

// The absolute tail tips of a balloon before a step of a move, to give them back after it.
struct TBalloonTips {
    QPoint Tip[2];
    bool Outside[2] = {false, false};
};
TBalloonTips RememberTailTips(const TIEVObjectRecord& r);
void RestoreTailTips(TIEVObjectRecord& r, const TBalloonTips& tips, double drawScale);

} // namespace orbipix

namespace orbipix {

// Squares an axis-locked stroke: horizontal and vertical segments only, repeated and in-line
// points dropped, and every segment but the first and the last at least `tolerance` long (a
// shorter step is flattened into the line of its neighbours).
std::vector<QPoint> StraightenStroke(std::vector<QPoint> points, int32_t tolerance);

} // namespace orbipix
