// The grips of balloon tails, lens sources and connectors and highlighter handles: where they
// are drawn and hit, and what dragging them does.
#include <algorithm>
#include <cmath>

#include <QPainter>

#include "imaging/vector/view/ievecthandles.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// Places, hit-tests and drags the extra grips of balloons, lenses and highlighter boxes.
// DrawSpecialGrips and HitSpecialGrips each work out the positions from the record in bitmap
// coordinates and map them with ToView, so a changed position must be changed in both. A hit
// becomes a grip number, which ResizeBySpecialGrip uses to choose the fields it edits; that method
// also handles 16 and 17, a line's curve handles. TailX and TailY change meaning with the object:
// an offset from the box's top left for a balloon, an absolute bitmap point for a lens,
// ten-thousandths of the box size for a highlighter.
int32_t RoundI(double v) {
    return int32_t(std::lround(v));
}

bool IsBalloon(const TIEVObjectRecord& r) {
    return r.Kind == ovkMEMO && r.BrushStyle == bsSolid;
}

bool IsLens(const TIEVObjectRecord& r) {
    return r.Kind == ovkELLIPSE && r.Magnifier;
}

bool HasHighlighterHandles(const TIEVObjectRecord& r) {
    return r.Kind == ovkBOX && r.Highlight && r.Freehand &&
           (r.HighlightMode == 0 || r.HighlightMode == 1);
}

QPoint LensCentre(const TIEVObjectRecord& r) {
    return QPoint((r.X1 + r.X2) / 2, (r.Y1 + r.Y2) / 2);
}

// A lens stores its source as an absolute bitmap point, so the box's top left is subtracted before
// the test, which works relative to the box.
bool SourceOutsideLens(const TIEVObjectRecord& r) {
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    return !PointInEllipseTolerant(r.TailX - l, r.TailY - t, std::abs(r.X2 - r.X1),
                                   std::abs(r.Y2 - r.Y1));
}

// Turns the stored ten-thousandths back into a bitmap point: with the box's left at 100, a width
// of 200 and TailX 2500, x is 100 + 50 = 150. Storing fractions lets the handles follow the box
// when it is resized.
QPoint HighlighterHandle(const TIEVObjectRecord& r, bool second) {
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    const int32_t w = std::abs(r.X2 - r.X1), h = std::abs(r.Y2 - r.Y1);
    return QPoint(l + RoundI(w * (second ? r.Tail2X : r.TailX) / 10000.0),
                  t + RoundI(h * (second ? r.Tail2Y : r.TailY) / 10000.0));
}

} // namespace

void TImagoVect::DrawSpecialGrips(QPainter& painter, const TIEVObjectRecord& r) {
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    if (IsLens(r)) {
        const QPoint source = ToView(QPoint(r.TailX, r.TailY));
        DrawGrip(painter, source.x(), source.y(), 0, 0, gsLensSource);
        if (SourceOutsideLens(r) && std::abs(r.X2 - r.X1) > 2 && std::abs(r.Y2 - r.Y1) > 2) {
            // TailPercent counts from the lens centre towards the source: 0 is the centre, 100 the
            // source itself.
            const QPoint c =
                ToView(PercentPoint(LensCentre(r), QPoint(r.TailX, r.TailY), r.TailPercent));
            DrawGrip(painter, c.x(), c.y(), 0, 0, gsTailTip);
        }
    }
    if (IsBalloon(r)) {
        for (int32_t i = 0; i < (r.SecondTail ? 2 : 1); ++i) {
            const bool second = i == 1;
            const int32_t style = second ? gsTail2 : gsTailTip;
            const QPoint tip = ToView(
                QPoint(l + (second ? r.Tail2X : r.TailX), t + (second ? r.Tail2Y : r.TailY)));
            DrawGrip(painter, tip.x(), tip.y(), 0, 0, style);
            // The two base grips appear only while the tip is outside the balloon and the tail is
            // not freehand. HitSpecialGrips skips them under the same conditions.
            if (!r.Freehand && !TailTipInside(r, second)) {
                QPoint b1, b2;
                TailBasePoints(r, second, b1, b2);
                b1 = ToView(b1);
                b2 = ToView(b2);
                DrawGrip(painter, b1.x(), b1.y(), 0, 0, style);
                DrawGrip(painter, b2.x(), b2.y(), 0, 0, style);
            }
        }
    }
    if (HasHighlighterHandles(r)) {
        // The clamping works on a copy because painting must not change the stored object. Hit
        // testing clamps a copy in the same way, so the grips are hit where they are drawn.
        TIEVObjectRecord clamped = r;
        ClampHighlighterHandles(clamped, false, 0);
        for (const bool second : {false, true}) {
            const QPoint h = ToView(HighlighterHandle(clamped, second));
            DrawGrip(painter, h.x(), h.y(), 0, 0, gsTail2);
        }
    }
}

void TImagoVect::HitSpecialGrips(const TIEVObjectRecord& r, const TGripPoints& g, int32_t x,
                                 int32_t y, double& best, int32_t& grip) {
    // A handle on the box's edge lines faces outward on that axis.
    const auto dirOf = [&](QPoint v, int32_t& dx, int32_t& dy) {
        // The comparison is exact, in view pixels: a handle lying on x1 gets -1, one on x2 gets 1,
        // and one a single pixel off either edge gets 0.
        dx = v.x() == g.x1 ? -1 : (v.x() == g.x2 ? 1 : 0);
        dy = v.y() == g.y1 ? -1 : (v.y() == g.y2 ? 1 : 0);
    };
    const auto tryAt = [&](int32_t number, QPoint bitmap, bool directed) {
        const QPoint v = ToView(bitmap);
        int32_t dx = 0, dy = 0;
        if (directed)
            dirOf(v, dx, dy);
        // The grip number is written only on a hit, so a miss leaves the result of an earlier try,
        // or of the caller, in place.
        if (HitGrip(dx, dy, v.x(), v.y(), x, y, best)) {
            grip = number;
            return true;
        }
        return false;
    };
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    if (IsBalloon(r)) {
        if (!r.Freehand) {
            for (const bool second : {false, true}) {
                if ((second && !r.SecondTail) || TailTipInside(r, second))
                    continue;
                QPoint b1, b2;
                TailBasePoints(r, second, b1, b2);
                tryAt(second ? 14 : 11, b1, true);
                tryAt(second ? 15 : 12, b2, true);
            }
        }
        tryAt(10, QPoint(l + r.TailX, t + r.TailY), true);
        if (r.SecondTail)
            tryAt(13, QPoint(l + r.Tail2X, t + r.Tail2Y), true);
    }
    if (IsLens(r) && std::abs(r.X2 - r.X1) > 2 && std::abs(r.Y2 - r.Y1) > 2) {
        const QPoint c = LensCentre(r), s(r.TailX, r.TailY);
        const bool connector = SourceOutsideLens(r);
        const QPoint handle = PercentPoint(c, s, r.TailPercent);
        // With the source almost on the lens centre, the source grip is tried first and the
        // connector only if that misses; farther apart, the order is reversed. Either way the
        // first hit ends the search, so 18 and 19 cannot overwrite each other.
        if (std::hypot(double(s.x() - c.x()), double(s.y() - c.y())) < DpiScale(5)) {
            if (!tryAt(18, s, false) && connector)
                tryAt(19, handle, false);
        } else if (!(connector && tryAt(19, handle, false))) {
            tryAt(18, s, false);
        }
        // The outline of the source area counts only when no grip has been found so far, including
        // one the caller passed in.
        if (r.OptionFlagC && (grip == 0)) {
            const double m = LensZoomFactor(r.MagnifierZoom);
            // The source area is the lens's inner size divided by the zoom factor: a lens 201 wide
            // at factor 2 shows a source 100 wide, centred on the source point.
            const double sw = std::round(std::max(0, std::abs(r.X2 - r.X1) - 1) / m);
            const double sh = std::round(std::max(0, std::abs(r.Y2 - r.Y1) - 1) / m);
            const QPoint b = ToBitmap(QPoint(x, y));
            const double sl = s.x() - sw / 2, st = s.y() - sh / 2;
            const double onSource = DistanceToEllipseOutline(b.x(), b.y(), sl - 1, st - 1,
                                                             sl + sw + 1, st + sh + 1, false);
            const double onLens = DistanceToEllipseOutline(b.x(), b.y(), std::min(r.X1, r.X2) - 1.0,
                                                           t - 1.0, std::max(r.X1, r.X2) + 1.0,
                                                           std::max(r.Y1, r.Y2) + 1.0, false);
            // These distances are in bitmap pixels, unlike the grips above, which are compared in
            // view pixels. Where the two outlines run close together the lens's own outline has
            // priority, so grip 20 needs more than one pixel of distance from it.
            if (std::round(onSource) <= 1 && std::round(onLens) > 1)
                grip = 20;
        }
    }
    if (HasHighlighterHandles(r)) {
        TIEVObjectRecord clamped = r;
        ClampHighlighterHandles(clamped, false, 0);
        tryAt(21, HighlighterHandle(clamped, false), true);
        tryAt(22, HighlighterHandle(clamped, true), true);
    }
}

void TImagoVect::ResizeBySpecialGrip(TIEVObjectRecord& r, int32_t grip, int32_t dx, int32_t dy,
                                     QPoint pointer) {
    // X1 may be greater than X2, and Y1 than Y2, so the box is put in order here; the cases below
    // rely on l and t being its top left.
    const int32_t l = std::min(r.X1, r.X2), t = std::min(r.Y1, r.Y2);
    const int32_t w = std::abs(r.X2 - r.X1), h = std::abs(r.Y2 - r.Y1);
    const bool second = grip >= 13 && grip <= 15;
    switch (grip) {
    case 10:
    case 13: {
        int32_t& tx = second ? r.Tail2X : r.TailX;
        int32_t& ty = second ? r.Tail2Y : r.TailY;
        tx += dx;
        ty += dy;
        if (!r.Freehand) {
            // A moved tip needs its tail laid out again. Once the tip is inside the balloon, the
            // mark that the base was placed by hand is dropped.
            LayoutTail(r, second, DpiDrawScale);
            if (TailTipInside(r, second))
                (second ? r.Tail2Placed : r.TailPlaced) = 0;
        }
        break;
    }
    case 11:
    case 12:
    case 14:
    case 15: {
        if (r.Freehand)
            break;
        const bool isStart = grip == 11 || grip == 14;
        const int32_t side = second ? r.Tail2Side : r.TailSide;
        double& start = second ? r.Tail2BaseStart : r.TailBaseStart;
        double& end = second ? r.Tail2BaseEnd : r.TailBaseEnd;
        QPoint before1, before2;
        TailBasePoints(r, second, before1, before2);
        double value = isStart ? start : end;
        // The base ends are percentages along the side the tail leaves from: sides 1 and 2 run
        // along the width, 3 and 4 along the height. With l = 100, w = 200 and the pointer at x =
        // 150 the value is 25. On any other side, or with a zero length, the old value stays.
        if ((side == 1 || side == 2) && w != 0)
            value = double(pointer.x() - l) / w * 100;
        else if ((side == 3 || side == 4) && h != 0)
            value = double(pointer.y() - t) / h * 100;
        // Start and end stay within 0 to 100 and at least 2 apart, so the base cannot collapse or
        // turn over: with the end at 30, a pointer at 45 gives a start of 28.
        if (isStart)
            start = std::min(std::max(value, 0.0), end - 2);
        else
            end = std::max(std::min(value, 100.0), start + 2);
        QPoint after1, after2;
        TailBasePoints(r, second, after1, after2);
        // The base counts as placed by hand only when its computed point really changed; a drag
        // too small to shift it leaves the mark alone.
        if (isStart ? after1 != before1 : after2 != before2)
            (second ? r.Tail2Placed : r.TailPlaced) = 1;
        if (!isStart)
            LayoutTail(r, second, DpiDrawScale);
        break;
    }
    case 16:
    case 17: {
        uint8_t& used = grip == 16 ? r.Curve1 : r.Curve2;
        int32_t& ox = grip == 16 ? r.Curve1DX : r.Curve2DX;
        int32_t& oy = grip == 16 ? r.Curve1DY : r.Curve2DY;
        // A handle not yet in use has no valid offset, so it starts from the point
        // CurveHandlePoints gives now, and the first drag step moves it from there instead of
        // making it jump. Both handles are stored relative to X1, Y1.
        if (!used) {
            QPoint h1, h2;
            CurveHandlePoints(r, h1, h2);
            const QPoint at = grip == 16 ? h1 : h2;
            ox = at.x() - r.X1;
            oy = at.y() - r.Y1;
        }
        ox += dx;
        oy += dy;
        used = 1;
        break;
    }
    case 18:
    case 20:
        r.TailX += dx;
        r.TailY += dy;
        break;
    case 19: {
        // The pointer projected on the segment from the source to the lens centre.
        const QPoint c = LensCentre(r), s(r.TailX, r.TailY);
        const double vx = c.x() - s.x(), vy = c.y() - s.y();
        const double len2 = vx * vx + vy * vy;
        // u is 0 at the source and 1 at the lens centre, the opposite direction to TailPercent,
        // hence 100 below 0 and 0 above 1. When source and centre coincide u is 0, and the length
        // test further down keeps the old percentage.
        const double u =
            len2 > 0 ? ((pointer.x() - s.x()) * vx + (pointer.y() - s.y()) * vy) / len2 : 0;
        if (u < 0) {
            r.TailPercent = 100;
        } else if (u > 1) {
            r.TailPercent = 0;
        } else {
            const double big = std::hypot(double(pointer.x() - c.x()), double(pointer.y() - c.y()));
            const double footX = s.x() + u * vx, footY = s.y() + u * vy;
            const double d = std::hypot(pointer.x() - footX, pointer.y() - footY);
            const double length = std::sqrt(len2);
            if (big > d && length > 0) {
                // Pythagoras gives the distance from the centre to the foot of the perpendicular.
                // With the centre at (0, 0), the source at (100, 0) and the pointer at (60, 20),
                // it is sqrt(4000 - 400) = 60, so TailPercent becomes 60.
                const double along = std::sqrt(big * big - d * d);
                if (along < length)
                    r.TailPercent = std::clamp(double(RoundI(along / length * 100)), 0.0, 100.0);
            }
        }
        break;
    }
    case 21:
    case 22: {
        // Clamping the pointer to the box keeps both fractions within 0 to 10000, and the divisor
        // of at least 1 covers a box without width or height.
        const int32_t px = std::clamp(pointer.x(), l, l + w),
                      py = std::clamp(pointer.y(), t, t + h);
        const int32_t vx = RoundI((px - l) * 10000.0 / std::max(w, 1));
        const int32_t vy = RoundI((py - t) * 10000.0 / std::max(h, 1));
        if (grip == 21) {
            r.TailX = vx;
            // The first handle may not be dragged below the second, so its height stops at Tail2Y.
            r.TailY = std::min(vy, r.Tail2Y);
        } else {
            r.Tail2X = vx;
            r.Tail2Y = vy;
        }
        ClampHighlighterHandles(r, false, 0);
        break;
    }
    default:
        break;
    }
}

} // namespace orbipix
