/*
 * Draws line objects from their records. DrawLineByMode picks the drawer from LineMode: a plain or
 * curved line with caps, text along the line, a bracket, or a filled arrow outline. The drawers
 * take target points p1 and p2, paint through the context's painter and widen its label rectangle,
 * which gathers the drawn area across calls. In the mask pass they paint with the context's pen
 * colour in place of the record's colours. Also here are corner-cutting smoothing for polylines
 * and rectangle fills that work directly on image pixels, replacing or ANDing them.
 */
#include "imaging/vector/draw/ievdrawlines.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>

#include "imaging/vector/draw/ievdrawcolor.h"

namespace orbipix {

// Both caps start as none, so a pair of shapes not listed, 0 and 0 included, gives a line without
// caps. The codes cannot be read one end at a time: start 1 with end 0 puts an arrow on both ends,
// while start 1 with end 2 puts a dot on the end only.
void GetLineCapKinds(const TIEVObjectRecord& r, TIEVCapKind& startCap, TIEVCapKind& endCap) {
    const int s = r.StartShape, e = r.EndShape;
    startCap = endCap = ckNone;
    if (s == 0 && e == 2) {
        endCap = ckArrow;
    } else if (s == 2 && e == 2) {
        startCap = ckDot;
        endCap = ckArrow;
    } else if (s == 0 && e == 1) {
        endCap = ckArrowFlat;
    } else if (s == 2 && e == 1) {
        startCap = ckDot;
        endCap = ckArrowFlat;
    } else if (s == 1 && e == 2) {
        endCap = ckDot;
    } else if (s == 2 && e == 0) {
        startCap = ckDot;
    } else if (s == 1 && e == 1) {
        startCap = endCap = ckDot;
    } else if (s == 1 && e == 0) {
        startCap = endCap = r.OptionFlagE != 0 ? ckArrowFlat : ckArrow;
    }
}

// w is the pen width, h the outline width and D the dpi draw scale. With an outline the gap grows
// with h instead of D, so the outline strokes of neighbouring dashes do not close it. For w = 2
// and D = 1 without outline the gap is 2.4 and the dash 7.2; with h = 2 they become 5 and 14.
TIEVArrowDash ArrowDashValues(int32_t w, int32_t h, double D) {
    const bool outline = h > 0;
    TIEVArrowDash d;
    switch (w) {
    case 1:
        d.ArrowDashGap = outline ? h + 6 : D + 2.2;
        d.ArrowDashLength = d.ArrowDashGap * 2.7;
        break;
    case 2:
        d.ArrowDashGap = outline ? h + 3 : D + 1.4;
        d.ArrowDashLength = d.ArrowDashGap * (outline ? 2.8 : 3.0);
        break;
    case 3:
        d.ArrowDashGap = outline ? h + 2.2 : D + 1.2;
        d.ArrowDashLength = d.ArrowDashGap * (outline ? 2.7 : 3.0);
        break;
    default:
        // Widths outside 1..3 land here, and the outline counts only half: h = 4 gives a gap of
        // 4.2 and a dash of 12.6.
        d.ArrowDashGap = outline ? h / 2.0 + 2.2 : D / 2 + 1.5;
        d.ArrowDashLength = d.ArrowDashGap * 3.0;
        break;
    }
    return d;
}

// Gives the point `distance` beyond q on the ray from p; a negative distance pulls it back towards
// p. From (0,0) to (10,0) a distance of 5 gives (15,0).
QPointF ExtendSegment(QPointF p, QPointF q, double distance) {
    const double len = std::hypot(q.x() - p.x(), q.y() - p.y());
    // Coinciding points have no direction, and the division below would fail.
    if (len == 0)
        return q;
    return q + (q - p) * (distance / len);
}

// Rounds once for the wide pens and then truncates after scaling: width 4 gives 34.67, so 35, and
// at scale 1.5 the 52.5 becomes 52.
int32_t GetMinArrowLineLength(int32_t penWidth, double scale) {
    int32_t v;
    if (penWidth <= 1)
        v = 18;
    else if (penWidth == 2)
        v = 19;
    else if (penWidth == 3)
        v = 26;
    else
        v = int32_t(std::nearbyint(penWidth * 8.66666));
    return int32_t(std::trunc(v * scale));
}

// One round of Chaikin corner cutting: each edge is replaced by the points at the shares r and 1 -
// r along it, which drops the inner corners. An edge from 0 to 10 with r = 0.25 leaves 2.5 and
// 7.5. The first and last points are kept, so the line still reaches its ends, and n points become
// 2n.
std::vector<QPointF> ChaikinStep(const std::vector<QPointF>& pts, double r) {
    if (pts.size() < 3)
        return pts;
    std::vector<QPointF> out;
    out.reserve(pts.size() * 2);
    out.push_back(pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const QPointF p = pts[i], q = pts[i + 1];
        out.push_back((1 - r) * p + r * q);
        out.push_back(r * p + (1 - r) * q);
    }
    out.push_back(pts.back());
    return out;
}

// Every round doubles the point count, so the clamp to 10 rounds bounds the result at 1024 times
// the input. An iteration count below 1 still smooths once.
std::vector<QPointF> SmoothPolylinePoints(const std::vector<QPointF>& points, int32_t iterations,
                                          double strength) {
    if (points.size() < 3)
        return points;
    // Maps strength 0..1 to a cut share of 0.05..0.45; 0.5 gives 0.25. Staying below 0.5 matters,
    // as there both new points of an edge would fall together on its middle.
    const double r = std::max(std::min(strength, 1.0), 0.0) * 0.4 + 0.05;
    std::vector<QPointF> pts = points;
    const int rounds = std::clamp(iterations, 1, 10);
    for (int i = 0; i < rounds; ++i)
        pts = ChaikinStep(pts, r);
    return pts;
}

namespace {

// Orders the corners and clips them to the image in place. Both corners are inclusive, so an image
// 100 pixels wide allows x up to 99. False means nothing is left to paint, and callers must then
// not touch the rows.
bool ClipRect(const QImage& image, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    if (image.isNull())
        return false;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.width() - 1);
    y2 = std::min(y2, image.height() - 1);
    return x1 <= x2 && y1 <= y2;
}

bool IsByteImage(const QImage& image) {
    return image.format() == QImage::Format_Grayscale8 ||
           image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Alpha8;
}

// Stores (store) or ANDs the colour into one pixel of a byte, 24-bit or 32-bit image.
void PutPixel(QImage& image, uchar* row, int32_t x, TColor c, bool store) {
    // TColor holds red in its lowest byte, then green, then blue, unlike QRgb, which has blue
    // lowest.
    const uchar r = uchar(c), g = uchar(c >> 8), b = uchar(c >> 16);
    if (IsByteImage(image)) {
        // A byte image has one channel, so only the colour's red byte counts.
        row[x] = store ? r : uchar(row[x] & r);
    } else if (image.depth() == 24) {
        uchar* px = row + 3 * x;
        // QImage's 24-bit format is red, green, blue in memory.
        px[0] = store ? r : uchar(px[0] & r);
        px[1] = store ? g : uchar(px[1] & g);
        px[2] = store ? b : uchar(px[2] & b);
    } else if (image.depth() == 32) {
        // The alpha of a 32-bit pixel is kept in both modes; only the colour channels change.
        auto* px = reinterpret_cast<QRgb*>(row) + x;
        const QRgb v = *px;
        *px = store ? qRgba(r, g, b, qAlpha(v))
                    : qRgba(qRed(v) & r, qGreen(v) & g, qBlue(v) & b, qAlpha(v));
    }
}

} // namespace

// On a colour image the AND acts as a marker: yellow turns white into yellow and leaves black text
// black. A byte image gets the value stored instead, so what it held before does not matter.
void AndFillRect(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor color) {
    if (!ClipRect(image, x1, y1, x2, y2))
        return;
    for (int32_t y = y1; y <= y2; ++y) {
        uchar* row = image.scanLine(y);
        for (int32_t x = x1; x <= x2; ++x)
            PutPixel(image, row, x, color, IsByteImage(image));
    }
}

// The mask must be 8 bits deep and as large as the image, because both are indexed with the same x
// and y; otherwise nothing is painted. Pixels below the threshold get `inside` stored, the others
// get `outside` ANDed, or stored in a byte image.
void AndFillRectByMask(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const QImage& mask, TColor inside, TColor outside) {
    if (mask.size() != image.size() || mask.depth() != 8 || !ClipRect(image, x1, y1, x2, y2))
        return;
    // The threshold is one below the largest mask value inside the clipped rectangle, not in the
    // whole mask. With a maximum of 255 it is 254, so 254 and 255 count as outside and 0..253 as
    // inside. An all-zero mask keeps 0, and everything is outside.
    int t = 0;
    for (int32_t y = y1; y <= y2; ++y) {
        const uchar* m = mask.constScanLine(y);
        for (int32_t x = x1; x <= x2; ++x)
            t = std::max(t, int(m[x]));
    }
    if (t != 0)
        --t;
    for (int32_t y = y1; y <= y2; ++y) {
        uchar* row = image.scanLine(y);
        const uchar* m = mask.constScanLine(y);
        for (int32_t x = x1; x <= x2; ++x) {
            if (m[x] < t)
                PutPixel(image, row, x, inside, true);
            else
                PutPixel(image, row, x, outside, IsByteImage(image));
        }
    }
}

// Types 0 and 1 are curly braces, 2 and 3 square brackets with a peak in the middle, 4 and 5 plain
// square brackets, 6 and 7 arcs; another type gives an empty path. Depths are computed as shares
// of the length L, since PointBesideLine measures across in that unit.
QPainterPath BuildBracketPath(int32_t type, double scale, QPointF p1, QPointF p2,
                              const std::function<int32_t(int32_t)>& dpiScale) {
    QPainterPath path;
    if (type < 0 || type > 7)
        return path;
    if (scale <= 0)
        scale = 1.0;
    auto dpi = [&](int32_t v) { return double(dpiScale ? dpiScale(v) : v); };
    const double L = Distance(p1.x(), p1.y(), p2.x(), p2.y());
    // Odd and even types open to opposite sides. Swapping the ends turns the angle by 180 degrees,
    // which flips s as well, so the bracket stays on the same side of the screen whichever end was
    // drawn first.
    const bool s = ((type % 2) == 1) != (LineAngleDeg(p1.x(), p1.y(), p2.x(), p2.y()) >= 180);
    auto on = [&](QPointF a, QPointF b, double along, double across, bool side) {
        return PointBesideLine(side, float(a.x()), float(a.y()), float(b.x()), float(b.y()), across,
                               along);
    };
    const QPointF A = p1, B = p2;
    switch (type) {
    case 0:
    case 1: {
        // The depth is 40 dpi-scaled pixels, but at most 15% of the length. At scale 1 without dpi
        // scaling, L = 800 gives c = 0.05 and t = 0.9, while L = 200 is capped at 0.15 and gives t
        // = 0.7.
        const double c = L > 0 ? std::min(dpi(40) * scale / L, 0.15) : 0.15;
        const QPointF tip = on(A, B, 0.5, c, s);
        const double t = std::max(std::min(0.6 + 0.015 / c, 0.9), 0.7);
        path.moveTo(A);
        path.cubicTo(on(A, tip, 0.15, c + 0.05, s), on(A, tip, t, 0.4 * c / 0.15, !s), tip);
        // The second half mirrors the first. Its controls are measured from B, where left and
        // right are exchanged, so the side flags are inverted, and their order is reversed because
        // the path now runs from the tip to B.
        path.cubicTo(on(B, tip, t, 0.4 * c / 0.15, s), on(B, tip, 0.15, c + 0.05, !s), B);
        break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
        const int32_t base = type <= 3 ? 5 : 7;
        double c;
        if (L > 0) {
            // The depth is 7% of the length, held between the base and 20 dpi-scaled pixels.
            // Without dpi scaling at scale 1, types 2 and 3 get 5 pixels at L = 50, 14 at L = 200
            // and 20 at L = 400.
            c = std::max(dpi(base) * scale / L, 0.07);
            c = std::min(c, dpi(20) * scale / L);
        } else {
            c = 0.07;
        }
        path.moveTo(A);
        if (type <= 3) {
            for (auto [al, ac] :
                 {std::pair{0.0001, c}, {0.5 - c, c}, {0.5, 2 * c}, {0.5 + c, c}, {1.0, c}})
                path.lineTo(on(A, B, al, ac, s));
        } else {
            path.lineTo(on(A, B, 0.0001, c, s));
            path.lineTo(on(A, B, 1.0, c, s));
        }
        path.lineTo(B);
        break;
    }
    default: {
        // The centre lies one full length from the middle of AB, on the side away from the bulge.
        // The radius is then about 1.118 L and the arc spans about 53 degrees.
        const QPointF C = on(A, B, 0.5, 1.0, !s);
        const double r = Distance(C.x(), C.y(), A.x(), A.y());
        const double start = LineAngleDeg(C.x(), C.y(), A.x(), A.y());
        double sweep = LineAngleDeg(C.x(), C.y(), B.x(), B.y()) - start;
        // Takes the short way round when the angles straddle 0: from 350 to 43 the difference of
        // -307 becomes 53.
        if (sweep > 180)
            sweep -= 360;
        else if (sweep < -180)
            sweep += 360;
        const QRectF box(C.x() - r, C.y() - r, 2 * r, 2 * r);
        // Qt counts arc angles counter-clockwise on the screen, LineAngleDeg clockwise, hence the
        // negated start and sweep.
        path.arcMoveTo(box, -start);
        path.arcTo(box, -start, -sweep);
        break;
    }
    }
    return path;
}

// Both handles are stored as offsets from the first end, the second one too. A handle that is not
// set sits at its third of the straight line, so with neither set the cubic is that line. Going to
// double before adding avoids integer overflow.
void CurveHandlePoints(const TIEVObjectRecord& r, QPointF& c1, QPointF& c2) {
    const double dx = double(r.X2) - r.X1, dy = double(r.Y2) - r.Y1;
    c1 = r.Curve1 != 0 ? QPointF(double(r.X1) + r.Curve1DX, double(r.Y1) + r.Curve1DY)
                       : QPointF(r.X1 + dx / 3, r.Y1 + dy / 3);
    c2 = r.Curve2 != 0 ? QPointF(double(r.X1) + r.Curve2DX, double(r.Y1) + r.Curve2DY)
                       : QPointF(r.X1 + 2 * dx / 3, r.Y1 + 2 * dy / 3);
}

namespace {

// Grows the drawn area by one point, moved by the origin; it never shrinks. Rounding is downwards
// for negative values too: (3.7, -0.2) with origin (10, 10) counts as (13, 9).
void WidenLabel(const TIEVLineContext& c, QPointF p) {
    if (!c.LabelRect)
        return;
    const int32_t x = int32_t(std::floor(p.x())) + c.Origin.x();
    const int32_t y = int32_t(std::floor(p.y())) + c.Origin.y();
    TIEVRect& b = *c.LabelRect;
    b.Left = std::min(b.Left, x);
    b.Top = std::min(b.Top, y);
    b.Right = std::max(b.Right, x);
    b.Bottom = std::max(b.Bottom, y);
}

bool IsCurved(const TIEVObjectRecord& r) {
    return r.Curve1 != 0 || r.Curve2 != 0;
}

// True only for a curved record with a coordinate mapping in the context; the handles then come
// back in target coordinates. Otherwise c1 and c2 are left as they were and callers take the
// straight path.
bool Controls(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF& c1, QPointF& c2) {
    if (!IsCurved(r) || !c.ToTarget)
        return false;
    QPointF b1, b2;
    CurveHandlePoints(r, b1, b2);
    c1 = c.ToTarget(b1.x(), b1.y());
    c2 = c.ToTarget(b2.x(), b2.y());
    return true;
}

TIEVOutline LineOutline(const TIEVObjectRecord& r, const TIEVLineContext& c) {
    TIEVOutline o;
    o.Width = r.OutlineWidth;
    o.Color = ColorToGPColor(r.OutlineColor);
    o.Mask = c.MaskPass;
    o.Scale = c.Scale;
    return o;
}

// Outline pen width of the text and arrow shapes: scale x (outline + 2m).
double ShapeOutlineWidth(const TIEVObjectRecord& r, const TIEVLineContext& c, bool shade) {
    const double D = c.DrawScale.DpiDrawScale;
    // The margin m is halved on high dpi scales and when the colours are shades of each other.
    // With outline 2 and scale 1, D = 1 gives 4, or 3 for shades.
    const double m = (D > 1.5 || shade) ? 0.5 * D : D;
    return c.Scale * (r.OutlineWidth + 2 * m);
}

} // namespace

void DrawStraightLine(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2) {
    if (!c.Painter)
        return;
    TIEVCapKind sc, ec;
    GetLineCapKinds(r, sc, ec);
    const TIEVPen pen{c.PenColor, double(c.PenWidth), r.PenOption};
    const TIEVOutline outline = LineOutline(r, c);
    QPointF c1, c2;
    if (Controls(r, c, c1, c2))
        GPDrawBezierWithCaps(*c.Painter, p1, c1, c2, p2, pen, sc, ec, c.Scale, outline, c.DrawScale,
                             true);
    else
        GPDrawLineWithCaps(*c.Painter, p1, p2, pen, sc, ec, c.Scale, outline, c.DrawScale, true);
    WidenLabel(c, p1);
    WidenLabel(c, p2);
}

// The ends widen the drawn area even when no text can be drawn.
void DrawLineText(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2) {
    WidenLabel(c, p1);
    WidenLabel(c, p2);
    if (!c.Painter || !c.TextAlongLine)
        return;
    QPointF c1, c2;
    const bool curved = Controls(r, c, c1, c2);
    QPainterPath glyphs;
    if (!c.TextAlongLine(r, p1, c1, c2, p2, curved, c.Scale, glyphs) || glyphs.isEmpty())
        return;
    // The words stand beside the line, not on its ends: the drawn area takes them in, outline
    // included, or the layer would show only the strip along the line.
    const double halo =
        r.OutlineWidth > 0 ? ShapeOutlineWidth(r, c, IsShadeOf(r.TextColor, r.OutlineColor)) / 2 + 1
                           : 1.0;
    const QRectF around = glyphs.boundingRect().adjusted(-halo, -halo, halo, halo);
    WidenLabel(c, around.topLeft());
    WidenLabel(c, around.bottomRight());
    QPainter& p = *c.Painter;
    p.setRenderHint(QPainter::Antialiasing, true);
    // The outline is stroked before the fill. The stroke is centred on the glyph edges, so the
    // fill then covers its inner half and the letters keep their full weight.
    if (r.OutlineWidth > 0) {
        const bool shade = IsShadeOf(r.TextColor, r.OutlineColor);
        const QColor oc = c.MaskPass ? c.PenColor : ColorToGPColor(r.OutlineColor);
        p.strokePath(glyphs, QPen(oc, ShapeOutlineWidth(r, c, shade), Qt::SolidLine, Qt::RoundCap,
                                  Qt::RoundJoin));
    }
    p.fillPath(glyphs, c.MaskPass ? c.PenColor : ColorToGPColor(r.TextColor));
}

void DrawBracketLine(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2) {
    WidenLabel(c, p1);
    WidenLabel(c, p2);
    if (!c.Painter)
        return;
    const QPainterPath path = BuildBracketPath(r.HighlightMode, c.Scale, p1, p2, c.DpiScale);
    if (path.isEmpty())
        return;
    QPainter& p = *c.Painter;
    p.setRenderHint(QPainter::Antialiasing, true);
    const TIEVPen pen{c.PenColor, double(c.PenWidth), r.PenOption};
    const TIEVOutline outline = LineOutline(r, c);
    // With an outline the bracket is first turned into a filled silhouette, merged by simplified()
    // so that overlapping parts have no inner edges, and outlined as one shape.
    if (outline.Width > 0) {
        const auto caps = GetArrowCapMetrics(c.PenWidth, c.Scale, c.DrawScale);
        const QPainterPath sil =
            StrokeSilhouette(path, pen, Qt::RoundJoin, ckNone, ckNone, caps, true);
        FillSilhouette(p, sil.simplified(), c.PenColor, outline, c.DrawScale);
        return;
    }
    QPen qp(c.PenColor, c.PenWidth, Qt::SolidLine, c.PenWidth > 1 ? Qt::RoundCap : Qt::FlatCap,
            Qt::RoundJoin);
    const auto dash = GPPenDashPattern(r.PenOption, c.PenWidth, false);
    // An empty pattern means a solid line, and the pen stays as built.
    if (!dash.empty())
        qp.setDashPattern(QList<qreal>(dash.begin(), dash.end()));
    p.strokePath(path, qp);
}

// The builders return one closed outline, which is filled rather than stroked; the pen width
// enters as HalfWidth.
void DrawShapedArrow(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2) {
    WidenLabel(c, p1);
    WidenLabel(c, p2);
    if (!c.Painter)
        return;
    // DrawLineByMode sends every mode other than 0, 100 and 200 here, so stray values are pulled
    // into the builders' range: 37 draws as mode 10.
    const int32_t mode = std::clamp(r.LineMode, 1, 10);
    TIEVArrowFrame f;
    f.S = p1;
    f.T = p2;
    f.HalfWidth = c.PenWidth / 2.0;
    f.Step = r.OptionValueA;
    f.DashOption = r.PenOption;
    // Takes the record's own widths, not the context's, because the dash values are in units of
    // the arrow's unit width.
    f.Dash = ArrowDashValues(r.PenWidth, r.OutlineWidth, c.DrawScale.DpiDrawScale);
    QPainterPath shape;
    QPointF c1, c2;
    if (Controls(r, c, c1, c2)) {
        // Bending along the curve is the curve kit's; without it the arrow is not drawn.
        if (!c.ArrowAlongCurve || !c.ArrowAlongCurve(r, mode, f, c1, c2, shape))
            return;
    } else {
        BuildArrowModePath(shape, true, mode, f, r.Freehand != 0, r.OptionFlagA != 0,
                           r.OutlineWidth > 0, r.OptionFlagB != 0);
    }
    // Under the odd-even rule, parts of the outline that overlap would show as holes.
    shape.setFillRule(Qt::WindingFill);
    QPainter& p = *c.Painter;
    p.setRenderHint(QPainter::Antialiasing, true);
    // A fading arrow's mask rises from nothing at the tail to full at the tip.
    QBrush fade;
    const bool fading = c.MaskPass && r.OptionFlagB != 0;
    if (fading) {
        // The gradient starts as far behind the tail as the tip is ahead, which puts the tail at
        // position 0.5. For p1 = (100,0) and p2 = (300,0) it runs from x = -100: nothing up to
        // 100, 15% at 150, 87.5% at 250 and full at 300.
        const QPointF mirror = 2 * p1 - p2;
        QLinearGradient g(mirror.toPoint(), p2.toPoint());
        const QColor full = c.PenColor;
        const double pos[] = {0, 0.5, 0.625, 0.875, 1};
        const double fac[] = {0, 0, 0.15, 0.875, 1};
        for (int i = 0; i < 5; ++i)
            g.setColorAt(pos[i],
                         QColor(int(full.red() * fac[i] + 0.5), int(full.green() * fac[i] + 0.5),
                                int(full.blue() * fac[i] + 0.5)));
        g.setSpread(QGradient::ReflectSpread);
        fade = QBrush(g);
    }
    // A fading arrow uses the same gradient for outline and body, so both vanish together towards
    // the tail.
    if (r.OutlineWidth > 0) {
        QBrush ob =
            fading ? fade : QBrush(c.MaskPass ? c.PenColor : ColorToGPColor(r.OutlineColor));
        p.strokePath(shape, QPen(ob, ShapeOutlineWidth(r, c, c.DrawScale.OutlineIsShade),
                                 Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    if (fading)
        p.fillPath(shape, fade);
    else
        p.fillPath(shape, c.MaskPass ? c.PenColor : ColorToGPColor(r.PenColor));
}

void DrawLineByMode(const TIEVObjectRecord& r, const TIEVLineContext& c, QPointF p1, QPointF p2) {
    if (r.LineMode == 0)
        DrawStraightLine(r, c, p1, p2);
    else if (r.LineMode == 100)
        DrawLineText(r, c, p1, p2);
    else if (r.LineMode == 200)
        DrawBracketLine(r, c, p1, p2);
    else
        DrawShapedArrow(r, c, p1, p2);
}

} // namespace orbipix
