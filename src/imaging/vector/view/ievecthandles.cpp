/*
 * Computes where a balloon's two tails point and where their bases sit on its box, limits the
 * handles of a highlighter box, and squares strokes to horizontal and vertical segments. Tips are
 * stored as offsets from the box's top-left corner, so changing the corners means converting them:
 * SetObjectRectKeepTails does both in one call, while a move takes RememberTailTips before it and
 * RestoreTailTips after it. Both paths lead to LayoutTail, which picks a side and a base in
 * percent of that side; TailBasePoints turns these into bitmap points. The functions keep no state
 * of their own between calls.
 */
#include "imaging/vector/view/ievecthandles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orbipix {

namespace {

int32_t RoundI(double v) {
    return int32_t(std::lround(v));
}

// The fields of one tail.
struct TTail {
    int32_t& X;
    int32_t& Y;
    int32_t& Side;
    double& Start;
    double& End;
    uint8_t& Placed;
};

// The result holds references into r: writing through it changes the record, and it must not
// outlive r. This lets the same code serve either tail.
TTail TailOf(TIEVObjectRecord& r, bool second) {
    if (second)
        return TTail{r.Tail2X,         r.Tail2Y,       r.Tail2Side,
                     r.Tail2BaseStart, r.Tail2BaseEnd, r.Tail2Placed};
    return TTail{r.TailX, r.TailY, r.TailSide, r.TailBaseStart, r.TailBaseEnd, r.TailPlaced};
}

struct TBox {
    int32_t MinX, MinY, W, H;
};

// Swapped corners give the same box: X1 = 50 and X2 = 10 yield MinX 10 and W 40.
TBox BoxOf(const TIEVObjectRecord& r) {
    return TBox{std::min(r.X1, r.X2), std::min(r.Y1, r.Y2), std::abs(r.X2 - r.X1),
                std::abs(r.Y2 - r.Y1)};
}

// The point where the ray from the ellipse's centre through (x, y) meets the ellipse.
QPoint OnEllipse(double x, double y, double w, double h) {
    const double cx = w / 2, cy = h / 2;
    double dx = x - cx, dy = y - cy;
    if (dx == 0 && dy == 0)
        dy = 1; // straight down from the centre
    // The radii are kept at 0.5 or more so that a box without width or height does not divide by
    // zero.
    const double rx = std::max(cx, 0.5), ry = std::max(cy, 0.5);
    // s stretches the ray until it meets the curve. With w = 100, h = 50 and the point (75, 25),
    // dx is 25 and rx is 50, so s = 2 and the result is (100, 25).
    const double s = 1.0 / std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
    return QPoint(RoundI(cx + dx * s), RoundI(cy + dy * s));
}

// Which side a tip rests on (1 top, 2 bottom, 3 left, 4 right), 0 when it is free.
int32_t BorderSide(int32_t tx, int32_t ty, int32_t w, int32_t h) {
    // The order of the tests settles the corners: a tip at (0, 0) fits both top and left and
    // counts as top.
    if (ty >= -1 && ty <= 1 && tx >= 0 && tx <= w)
        return 1;
    if (std::abs(ty - h) <= 1 && tx >= 0 && tx <= w)
        return 2;
    if (tx >= -1 && tx <= 1 && ty >= 0 && ty <= h)
        return 3;
    if (std::abs(tx - w) <= 1 && ty >= 0 && ty <= h)
        return 4;
    return 0;
}

// The half widths (below and above the centre) of a tail base on a side of length L.
void BaseSpread(int32_t length, double k, int32_t& a, int32_t& b) {
    static constexpr int32_t kA[] = {9, 8, 8, 7, 7, 6, 6, 5};
    static constexpr int32_t kB[] = {9, 9, 8, 8, 7, 7, 6, 6};
    k = std::max(k, 1e-9);
    if (length < 50 * k) {
        a = b = 10;
        return;
    }
    int32_t i = 0;
    // Longer sides get a smaller share in percent. For length 85 and k = 1 the steps 60, 70 and 80
    // are passed, so i = 3 and the base reaches 7 below and 8 above its centre.
    while (i < 7 && length >= (60 + 10 * i) * k)
        ++i;
    a = kA[i];
    b = kB[i];
}

} // namespace

bool PointInBoxTolerant(double x, double y, double w, double h) {
    return x >= -1 && x <= w + 1 && y >= -1 && y <= h + 1;
}

bool PointInEllipseTolerant(double x, double y, double w, double h) {
    if (w > 8 && h > 8) {
        const double cx = w / 2, cy = h / 2;
        const double d = std::hypot(x - cx, y - cy);
        // The centre has no direction to cast a ray in, and it is inside whatever the size.
        if (d == 0)
            return true;
        const QPoint e = OnEllipse(x, y, w, h);
        return d <= std::hypot(e.x() - cx, e.y() - cy) + 5;
    }
    return x >= -4 && x <= w + 4 && y >= -4 && y <= h + 4;
}

bool TailTipInside(const TIEVObjectRecord& r, bool second) {
    const TBox box = BoxOf(r);
    const double x = second ? r.Tail2X : r.TailX, y = second ? r.Tail2Y : r.TailY;
    return r.Freehand ? PointInEllipseTolerant(x, y, box.W, box.H)
                      : PointInBoxTolerant(x, y, box.W, box.H);
}

void TailBasePoints(const TIEVObjectRecord& r, bool second, QPoint& b1, QPoint& b2) {
    const TBox box = BoxOf(r);
    const int32_t side = second ? r.Tail2Side : r.TailSide;
    const double start = second ? r.Tail2BaseStart : r.TailBaseStart;
    const double end = second ? r.Tail2BaseEnd : r.TailBaseEnd;
    const int32_t maxX = box.MinX + box.W, maxY = box.MinY + box.H;
    // Turns a percentage of a side into a coordinate: from 10, length 200 and 70 % give 150.
    const auto along = [](int32_t from, int32_t length, double pct) {
        return from + RoundI(length * pct / 100);
    };
    switch (side) {
    case 1:
    case 2: {
        const int32_t y = side == 1 ? box.MinY : maxY;
        b1 = QPoint(along(box.MinX, box.W, start), y);
        b2 = QPoint(along(box.MinX, box.W, end), y);
        break;
    }
    case 3:
    case 4: {
        const int32_t x = side == 3 ? box.MinX : maxX;
        b1 = QPoint(x, along(box.MinY, box.H, start));
        b2 = QPoint(x, along(box.MinY, box.H, end));
        break;
    }
    default:
        // With no side chosen both base points fall on the tip, so the base has no width.
        b1 = b2 = QPoint(box.MinX + (second ? r.Tail2X : r.TailX),
                         box.MinY + (second ? r.Tail2Y : r.TailY));
        break;
    }
}

void LayoutTail(TIEVObjectRecord& r, bool second, double drawScale) {
    // An elliptic balloon has no straight side to carry a base, and a tip inside the box, or
    // within its 1 pixel of slack, counts as folded; both keep their stored side and base.
    if (r.Freehand || TailTipInside(r, second))
        return;
    const TBox box = BoxOf(r);
    const int32_t w = box.W, h = box.H;
    TTail tail = TailOf(r, second);
    TTail other = TailOf(r, !second);
    const bool otherShown = second || r.SecondTail;
    const bool otherActive = otherShown && !TailTipInside(r, !second);
    const int32_t tx = tail.X, ty = tail.Y;
    int32_t side = tail.Side;
    if (ty <= 0) {
        // Beyond a corner the larger overshoot decides, with the horizontal one having to be more
        // than twice the vertical. For a tip 10 above the box, tx = -50 is less than -20 and takes
        // the left side, while tx = -10 stays on top.
        side = tx < 2 * ty ? 3 : (2 * std::abs(ty) < tx - w ? 4 : 1);
    } else if (ty >= h) {
        side = tx < 2 * (h - ty) ? 3 : (2 * (ty - h) < tx - w ? 4 : 2);
    } else if (tx <= 0) {
        side = 3;
    } else if (tx >= w) {
        side = 4;
    }
    const bool changed = side != tail.Side;
    // A placed base stays put while the tip keeps to the same side; a change of side overrides
    // that.
    if (!changed && tail.Placed)
        return;
    tail.Side = side;
    tail.Placed = 0;
    const bool across = side == 1 || side == 2;
    const int32_t length = across ? w : h;
    const int32_t t = across ? tx : ty;
    // g is how far the tip stands off the chosen side, t where it lies along that side.
    const int32_t g = side == 1   ? std::abs(ty)
                      : side == 2 ? ty - h
                      : side == 3 ? std::abs(tx)
                                  : tx - w;
    double centre = 0;
    // A new side puts the base in the half nearer to the tip. On the same side it changes halves
    // only when the tip is past the end, or in the other half and closer than a quarter of the
    // length, which stops the base from jumping while the tip is dragged around the middle.
    if (changed) {
        centre = length / 2 < t ? 75 : 25;
    } else if (tail.End <= 60 && (t >= length || (t > length / 2 && g < length / 4))) {
        centre = 75;
    } else if (tail.Start >= 40 && (t < 1 || (t < length / 2 && g < length / 4))) {
        centre = 25;
    } else {
        return;
    }
    const double k = drawScale > 0 ? drawScale : 1.0;
    int32_t a = 10, b = 10;
    // Short sides take fixed bases of 20 % so that they stay wide enough to see: the middle one
    // below 30 k, one of two neighbouring ones below 50 k. In both cases a and b stay at 10, which
    // matches that width for the shift below.
    if (length < 30 * k) {
        tail.Start = 40;
        tail.End = 60;
    } else if (length < 50 * k) {
        tail.Start = centre < 50 ? 30 : 50;
        tail.End = tail.Start + 20;
    } else {
        BaseSpread(length, k, a, b);
        tail.Start = centre - a;
        tail.End = centre + b;
    }
    // Two tails on one side would share a base, so this one moves by its width plus 5 %. With a =
    // 7, b = 8 and both starting at 68, it goes back by 20 to 48 and ends at 63. The exact
    // comparison of doubles works for bases made from the same centres and table.
    if (otherActive && other.Side == side && other.Start == tail.Start) {
        const int32_t shift = a + b + 5;
        tail.Start = other.Start > 50 ? std::max(0.0, tail.Start - shift)
                                      : std::min(100.0, tail.Start + shift);
        tail.End = std::min(100.0, tail.Start + a + b);
    }
    if (otherShown && !otherActive && !r.Freehand && BorderSide(other.X, other.Y, w, h) == side) {
        // A folded tip of the other tail must not sit under this base, widened by 5 pixels at both
        // ends. On a length of 200 a base of 20 to 30 % covers 35 to 65, so a tip at 50 moves to
        // 150.
        const double from = length * tail.Start / 100 - 5, to = length * tail.End / 100 + 5;
        const int32_t along = across ? other.X : other.Y;
        if (along >= from && along <= to) {
            const int32_t moved = RoundI(length * (tail.End < 60 ? 0.75 : 0.25));
            (across ? other.X : other.Y) = moved;
        }
    }
}

void ProjectTailOnEllipse(TIEVObjectRecord& r, bool second) {
    const TBox box = BoxOf(r);
    TTail tail = TailOf(r, second);
    const QPoint p = OnEllipse(tail.X, tail.Y, box.W, box.H);
    tail.X = p.x();
    tail.Y = p.y();
}

void SnapTailTip(TIEVObjectRecord& r, bool second) {
    if (!TailTipInside(r, second))
        return;
    if (r.Freehand) {
        ProjectTailOnEllipse(r, second);
        return;
    }
    const TBox box = BoxOf(r);
    TTail tail = TailOf(r, second);
    const int32_t distances[] = {tail.Y, box.H - tail.Y, tail.X, box.W - tail.X};
    // On a tie min_element returns the first entry, so the order of the list is the order of
    // preference: top, bottom, left, right. A tip 1 pixel outside has a distance of -1 and goes
    // back to that same side.
    const int32_t nearest = int32_t(std::min_element(std::begin(distances), std::end(distances)) -
                                    std::begin(distances));
    switch (nearest) {
    case 0:
        tail.Y = 0;
        break;
    case 1:
        tail.Y = box.H;
        break;
    case 2:
        tail.X = 0;
        break;
    default:
        tail.X = box.W;
        break;
    }
}

void SetObjectRectKeepTails(TIEVObjectRecord& r, const TIEVRect& corners, double drawScale) {
    if (r.Kind != ovkMEMO) {
        r.X1 = corners.Left;
        r.Y1 = corners.Top;
        r.X2 = corners.Right;
        r.Y2 = corners.Bottom;
        return;
    }
    // Sides and fractions have to be read before the corners change, because the offsets mean
    // nothing without the old box.
    const TBox old = BoxOf(r);
    const int32_t tails = r.SecondTail ? 2 : 1;
    int32_t side[2] = {0, 0};
    double fraction[2] = {0, 0};
    bool onEllipse[2] = {false, false};
    for (int32_t i = 0; i < tails; ++i) {
        TTail tail = TailOf(r, i == 1);
        if (r.Freehand) {
            onEllipse[i] = PointInEllipseTolerant(tail.X, tail.Y, old.W, old.H);
            continue;
        }
        side[i] = BorderSide(tail.X, tail.Y, old.W, old.H);
        if (side[i] == 1 || side[i] == 2)
            fraction[i] = old.W != 0 ? double(tail.X) / old.W : 0;
        else if (side[i] != 0)
            fraction[i] = old.H != 0 ? double(tail.Y) / old.H : 0;
    }
    r.X1 = corners.Left;
    r.Y1 = corners.Top;
    r.X2 = corners.Right;
    r.Y2 = corners.Bottom;
    const TBox now = BoxOf(r);
    for (int32_t i = 0; i < tails; ++i) {
        const bool second = i == 1;
        TTail tail = TailOf(r, second);
        if (r.Freehand) {
            if (onEllipse[i] || PointInEllipseTolerant(tail.X, tail.Y, now.W, now.H)) {
                // Scaling needs an old size to divide by and a new box large enough to keep the
                // direction through rounding; otherwise the tip restarts from its default place at
                // the bottom. The projection afterwards brings either result back onto the curve.
                if (now.W > 20 && now.H > 20 && old.W > 0 && old.H > 0) {
                    tail.X = RoundI(double(tail.X) * now.W / old.W);
                    tail.Y = RoundI(double(tail.Y) * now.H / old.H);
                } else {
                    tail.X = RoundI((second ? 0.25 : 0.75) * now.W);
                    tail.Y = now.H;
                }
                ProjectTailOnEllipse(r, second);
            }
            continue;
        }
        if (side[i] == 0) {
            // The offset takes up the shift of the corner so that the tip stays in place on the
            // bitmap: if MinX goes from 100 to 80, an offset of 30 becomes 50 and still points at
            // 130. If the new box has grown over the tip, it is snapped to a side.
            tail.X += old.MinX - now.MinX;
            tail.Y += old.MinY - now.MinY;
            SnapTailTip(r, second);
        } else {
            const bool across = side[i] == 1 || side[i] == 2;
            const int32_t length = across ? now.W : now.H;
            int32_t& along = across ? tail.X : tail.Y;
            // A tip at 150 of 200 has the fraction 0.75 and lands at 75 on a side of 100. Fraction
            // 0 also stands for an old side without length, where the offset is kept and then
            // clamped.
            along = fraction[i] != 0 ? RoundI(fraction[i] * length) : along;
            along = std::clamp(along, 0, length);
            if (side[i] == 1)
                tail.Y = 0;
            else if (side[i] == 2)
                tail.Y = now.H;
            else if (side[i] == 3)
                tail.X = 0;
            else
                tail.X = now.W;
        }
        LayoutTail(r, second, drawScale);
    }
}

void ResetBalloonTails(TIEVObjectRecord& r, double drawScale) {
    const TBox box = BoxOf(r);
    // Side 0 differs from whatever LayoutTail picks, so the first time a tip is pulled out its
    // base is chosen afresh.
    r.TailSide = r.Tail2Side = 0;
    r.TailPlaced = r.Tail2Placed = 0;
    r.TailBaseStart = 70;
    r.TailBaseEnd = 80;
    r.TailX = RoundI(box.W * 0.75);
    r.TailY = box.H;
    r.Tail2BaseStart = 20;
    r.Tail2BaseEnd = 30;
    r.Tail2X = RoundI(box.W * 0.25);
    r.Tail2Y = box.H;
    r.SecondTail = 1;
    LayoutTail(r, false, drawScale);
    LayoutTail(r, true, drawScale);
    if (r.Freehand) {
        // The starting tips lie on the box's bottom edge, outside the curve. In a box of 200 by
        // 100 the first goes from (150, 100) to (145, 95).
        ProjectTailOnEllipse(r, false);
        ProjectTailOnEllipse(r, true);
    }
}

void ClampHighlighterHandles(TIEVObjectRecord& r, bool snap, int32_t snapDistance) {
    if (r.Kind != ovkBOX || !r.Highlight)
        return;
    // The handles of a highlighter are stored in ten-thousandths of the box, in the same fields
    // that hold tail tips in pixels for a balloon.
    r.TailX = std::clamp(r.TailX, 0, 10000);
    r.TailY = std::clamp(r.TailY, 0, 10000);
    r.Tail2X = std::clamp(r.Tail2X, 0, 10000);
    r.Tail2Y = std::clamp(r.Tail2Y, 0, 10000);
    r.Tail2Y = std::max(r.Tail2Y, r.TailY);
    if (!snap)
        return;
    const int32_t h = std::abs(r.Y2 - r.Y1);
    // The distance is compared in bitmap pixels: with h = 200, TailY = 300 is 6 pixels and snaps
    // when snapDistance is 8. Snapping moves the first handle up and the second down, so their
    // order holds.
    if (RoundI(h * r.TailY / 10000.0) < snapDistance)
        r.TailY = 0;
    if (h - RoundI(h * r.Tail2Y / 10000.0) < snapDistance)
        r.Tail2Y = 10000;
}

TBalloonTips RememberTailTips(const TIEVObjectRecord& r) {
    TBalloonTips tips;
    const TBox box = BoxOf(r);
    for (int32_t i = 0; i < 2; ++i) {
        const bool second = i == 1;
        tips.Tip[i] = QPoint(box.MinX + (second ? r.Tail2X : r.TailX),
                             box.MinY + (second ? r.Tail2Y : r.TailY));
        // A hidden second tail and a folded one are marked as not outside, and RestoreTailTips
        // lets them travel with the box.
        tips.Outside[i] = (!second || r.SecondTail) && !TailTipInside(r, second);
    }
    return tips;
}

void RestoreTailTips(TIEVObjectRecord& r, const TBalloonTips& tips, double drawScale) {
    for (int32_t i = 0; i < 2; ++i) {
        if (!tips.Outside[i])
            continue;
        const bool second = i == 1;
        if (TailTipInside(r, second))
            continue; // the old offset falls inside the box now: it travels with it
        const TBox box = BoxOf(r);
        TTail tail = TailOf(r, second);
        // Makes the offset fit the moved corner: a tip at 130 with MinX now 90 gets the offset 40.
        tail.X = tips.Tip[i].x() - box.MinX;
        tail.Y = tips.Tip[i].y() - box.MinY;
        if (r.Freehand) {
            if (TailTipInside(r, second))
                ProjectTailOnEllipse(r, second);
            continue;
        }
        LayoutTail(r, second, drawScale);
        // LayoutTail leaves a tip inside the box alone, so one the box has moved over is folded
        // onto the nearest side here; clearing Placed lets a later layout choose its base again.
        if (TailTipInside(r, second)) {
            SnapTailTip(r, second);
            tail.Placed = 0;
        }
    }
}

} // namespace orbipix

namespace orbipix {

namespace {

bool Horizontal(QPoint a, QPoint b) {
    return a.y() == b.y();
}

// Drops repeated points, makes every segment axis-parallel (a step that changed x keeps the
// previous y) and drops the middle point of two segments on one line (on or back).
void CleanStroke(std::vector<QPoint>& p) {
    std::vector<QPoint> out;
    out.reserve(p.size());
    for (QPoint q : p) {
        if (!out.empty()) {
            const QPoint last = out.back();
            if (q.x() != last.x() && q.y() != last.y())
                q.setY(last.y());
            if (q == last)
                continue;
            if (out.size() >= 2) {
                const QPoint before = out[out.size() - 2];
                // Consecutive points differ in exactly one coordinate by now, so comparing y alone
                // tells whether both segments run the same way.
                if (Horizontal(before, last) == Horizontal(last, q)) {
                    out.back() = q; // the same line: the middle point goes
                    // A step straight back cancels out: (0, 0), (10, 0), (0, 0) ends as the single
                    // point (0, 0).
                    if (out.size() >= 2 && out[out.size() - 2] == q)
                        out.pop_back();
                    continue;
                }
            }
        }
        out.push_back(q);
    }
    p = std::move(out);
}

} // namespace

std::vector<QPoint> StraightenStroke(std::vector<QPoint> points, int32_t tolerance) {
    CleanStroke(points);
    // Each flattening removes at least one point, so this ends.
    for (size_t guard = points.size(); guard > 0; --guard) {
        bool changed = false;
        // The bounds leave out the first and the last segment, so strokes of fewer than four
        // points are just cleaned.
        for (size_t i = 1; i + 2 < points.size(); ++i) {
            const QPoint a = points[i], b = points[i + 1];
            const int32_t length = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y());
            if (length >= tolerance)
                continue;
            // The short step goes: the points after it move back onto the line before it,
            // up to the next turn.
            const QPoint delta = a - b;
            // Puts b onto a, which gives CleanStroke a repeated point to drop. With tolerance 5,
            // (0, 0), (50, 0), (50, 3), (90, 3), (90, 60) becomes (0, 0), (90, 0), (90, 60).
            points[i + 1] += delta;
            points[i + 2] += Horizontal(a, b) ? QPoint(delta.x(), 0) : QPoint(0, delta.y());
            changed = true;
            break;
        }
        if (!changed)
            break;
        CleanStroke(points);
    }
    return points;
}

} // namespace orbipix
