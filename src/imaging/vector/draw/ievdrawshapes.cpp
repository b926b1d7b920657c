// Boxes (plain, rounded, highlighters, balloons), ellipses (plain, balloons, magnifying lenses)
// and polylines (strokes, closed shapes, marker strokes) of the object drawing.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QPainter>
#include <QPainterPathStroker>

#include "imaging/container/ieutils.h"
#include "imaging/processing/resample.h"
#include "imaging/vector/draw/ievdrawcolor.h"
#include "imaging/vector/draw/ievdrawhelpers.h"
#include "imaging/vector/draw/ievdrawobject.h"
#include "imaging/vector/ievectstore.h"

namespace orbipix {

namespace {

// A closed polygon with every corner rounded by the given radius (shrunk to fit).
QPainterPath RoundedPolygon(const std::vector<QPointF>& pts, double radius) {
    // Each corner is built from its two neighbours. AddRoundedCorner hands back s and e, and the s
    // of corner 0 is kept as the point where the outline closes.
    QPainterPath path;
    const size_t n = pts.size();
    // Fewer than three points enclose no area, so the caller gets an empty path.
    if (n < 3)
        return path;
    QPointF s, e, first;
    for (size_t i = 0; i < n; ++i) {
        // Adding n before the modulo keeps the unsigned index from wrapping below zero: for i = 0
        // and n = 6 the previous corner is 5.
        const QPointF prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
        // The path is still empty at the first corner, so the previous polygon point stands in for
        // the current position there.
        AddRoundedCorner(path, true, i > 0, path.elementCount() ? path.currentPosition() : prev,
                         prev, pts[i], next, radius, s, e);
        if (i == 0)
            first = s;
    }
    path.lineTo(first);
    path.closeSubpath();
    return path;
}

// Closed polygon with sharp corners; an empty list gives an empty path, which also guards the
// access to the first point.
QPainterPath Polygon(const std::vector<QPointF>& pts) {
    QPainterPath path;
    if (pts.empty())
        return path;
    path.moveTo(pts[0]);
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i]);
    path.closeSubpath();
    return path;
}

// The notched area of a highlighter over several text lines: the outline and the filled
// rectangles (inclusive corners).
struct TNotch {
    // For shape 0 Outline stays empty, so callers must substitute their own box or rounded
    // rectangle.
    int Shape = 0; // 0 whole box, 1 both notches, 2 top-left only, 3 bottom-right only
    std::vector<QPointF> Outline;
    // Full-width or partial bands that do not overlap, filled one by one in the mask pass.
    std::vector<QRect> Area;
};

// R and B are exclusive here: callers pass one or two more than the last pixel, and the bands and
// outlines end at R - 1 and B - 1. The record is modified, so the clamped fractions outlast the
// call.
TNotch NotchedArea(TIEVObjectRecord& r, int L, int T, int R, int B, bool roundedMode) {
    // The fractions are clamped in the record, the second row kept below the first.
    r.TailX = std::clamp(r.TailX, 0, 10000);
    r.TailY = std::clamp(r.TailY, 0, 10000);
    r.Tail2X = std::clamp(r.Tail2X, 0, 10000);
    r.Tail2Y = std::clamp(r.Tail2Y, 0, 10000);
    // Runs after both rows are clamped, so the result stays within 0 to 10000. Equal rows are
    // allowed and leave no middle band.
    r.Tail2Y = std::max(r.Tail2Y, r.TailY);
    // The fractions are ten-thousandths of the box. With L = T = 0, R = 100, B = 50, first point
    // 2500/4000 and second 5000/8000, the notches fall at h1 = (25, 20) and h2 = (50, 40).
    int h1x = L + Round(std::abs(R - L) * double(r.TailX) / 10000);
    int h1y = T + Round(std::abs(B - T) * double(r.TailY) / 10000);
    int h2x = L + Round(std::abs(R - L) * double(r.Tail2X) / 10000);
    int h2y = T + Round(std::abs(B - T) * double(r.Tail2Y) / 10000);
    TNotch n;
    auto rect = [&](int x1, int y1, int x2, int y2) {
        n.Area.push_back(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    };
    // Smallest step kept between a notch and the edge or row it would otherwise collapse onto;
    // rounded corners get one pixel more.
    const int gap = roundedMode ? 2 : 1;
    if (L < h1x && T < h1y && h2x < R && h2y < B) {
        // For h1 = (25, 20) and h2 = (50, 40) in a 100 x 50 box the bands are (25, 0)-(99, 19),
        // (0, 20)-(99, 39) and (0, 40)-(49, 49), corners inclusive.
        n.Shape = 1;
        if (h1x < R - 1)
            rect(h1x, T, R - 1, h1y - 1);
        // Skipped when both notches share a row, since the band would have no height.
        if (h2y - 1 >= h1y)
            rect(L, h1y, R - 1, h2y - 1);
        if (L < h2x - 1)
            rect(L, h2y, h2x - 1, B - 1);
        // From here only the outline is adjusted. The bands above were taken from the unadjusted
        // values, so these steps must stay after them.
        if (h1x == R)
            h1x = std::max(R - gap, L);
        if (h2x == L)
            h2x = std::min(L + gap, R);
        // Both notches on one row would make the outline fold onto itself; the first is lifted by
        // the gap, but not above the top.
        if (h1y >= h2y)
            h1y = std::max(h2y - gap, T);
        if (h1y == B)
            h1y = std::max(B - gap, T);
        if (h2y == T)
            h2y = std::min(T + gap, B);
        // Eight points clockwise from the top edge: down the right side to the lower notch, along
        // the bottom, then up the left side to the upper notch.
        n.Outline = {{double(h1x), double(T)},         {double(R - 1), double(T)},
                     {double(R - 1), double(h2y - 1)}, {double(h2x - 1), double(h2y - 1)},
                     {double(h2x - 1), double(B - 1)}, {double(L), double(B - 1)},
                     {double(L), double(h1y)},         {double(h1x), double(h1y)}};
    } else if (L < h1x && T < h1y) {
        // Reached when the second point lies on an outer edge, so only the start is cut and the
        // lower band runs the full width down to the bottom.
        n.Shape = 2;
        if (h1x < R - 1)
            rect(h1x, T, R - 1, h1y - 1);
        if (h1y < B - 1)
            rect(L, h1y, R - 1, B - 1);
        n.Outline = {{double(h1x), double(T)},       {double(R - 1), double(T)},
                     {double(R - 1), double(B - 1)}, {double(L), double(B - 1)},
                     {double(L), double(h1y)},       {double(h1x), double(h1y)}};
    } else if (h2x >= R || h2y >= B || h2x <= L || h2y <= T) {
        // No start notch and an end point on an edge of the box: nothing is cut away.
        n.Shape = 0;
        rect(L, T, R - 1, B - 1);
    } else {
        // The start fraction is zero in at least one direction and the end point lies strictly
        // inside, so only the bottom right is cut.
        n.Shape = 3;
        if (T < h2y - 1)
            rect(L, T, R - 1, h2y - 1);
        if (L < h2x - 1)
            rect(L, h2y, h2x - 1, B - 1);
        n.Outline = {{double(L), double(T)},           {double(R - 1), double(T)},
                     {double(R - 1), double(h2y - 1)}, {double(h2x - 1), double(h2y - 1)},
                     {double(h2x - 1), double(B - 1)}, {double(L), double(B - 1)}};
    }
    return n;
}

void StrokePath(QPainter& p, const QPainterPath& path, const QColor& c, double width, bool aa) {
    // A QPen of width 0 is cosmetic and would still draw a one-pixel line, so a zero width has to
    // stop here.
    if (width <= 0)
        return;
    // The hint stays set on the painter after the call; later drawing must set its own.
    p.setRenderHint(QPainter::Antialiasing, aa);
    p.strokePath(path, QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

QPainterPath RectPath(double x1, double y1, double x2, double y2) {
    QPainterPath path;
    // Normalized, so the two corners may come in either order.
    path.addRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    return path;
}

QPainterPath EllipsePath(double x1, double y1, double x2, double y2) {
    QPainterPath path;
    path.addEllipse(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized());
    return path;
}

// Lenses larger than this (in pixels) are enlarged by the painter instead.
constexpr int64_t kMaxLensPixels = 16000000;

// The lens body at its full quality: the source resampled with the bicubic kernel, channel
// values 1..254 raised by one, then sharpened lightly (value + (value - mean of its 5 x 5
// neighbourhood) x 0.1).
QImage EnlargeLensArea(const QImage& area, int32_t w, int32_t h) {
    // The rows of area are read as QRgb below, so it must be a 32-bit image; the lens drawing
    // passes Format_RGB32.
    TIEBitmap src;
    TIEBitmap dst;
    // If either bitmap cannot be allocated, Qt's smooth scaling replaces the resampling and the
    // sharpening is skipped.
    if (!src.Allocate(area.width(), area.height(), ie24RGB) || !dst.Allocate(w, h, ie24RGB))
        return area.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < area.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(area.constScanLine(y));
        auto* out = reinterpret_cast<TRGB*>(src.Scanline(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = TRGB{uint8_t(qBlue(in[x])), uint8_t(qGreen(in[x])), uint8_t(qRed(in[x]))};
    }
    ResampleWithFilter(&src, &dst, rfIEBic);
    QImage big(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const TRGB*>(dst.Scanline(y));
        auto* out = reinterpret_cast<QRgb*>(big.scanLine(y));
        // 0 and 255 are left alone and 254 becomes 255, so the addition cannot overflow a channel.
        auto up = [](uint8_t v) { return v >= 1 && v <= 254 ? v + 1 : int(v); };
        for (int x = 0; x < w; ++x)
            out[x] = qRgb(up(in[x].r), up(in[x].g), up(in[x].b));
    }
    // Box means by summed-area table, then the light sharpening.
    const int W = w + 1;
    // The table has one extra row and column of zeros, so windows touching the left or top edge
    // need no special case. 64 bits are needed: 16 million pixels of value 255 sum to about 4.08
    // billion, beyond a signed 32-bit integer.
    std::vector<int64_t> sum(size_t(W) * (h + 1) * 3, 0);
    auto at = [&](int x, int y, int c) -> int64_t& { return sum[(size_t(y) * W + x) * 3 + c]; };
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(big.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
            // Sum of all pixels above and to the left, this one included: the pixel plus the left
            // and upper sums, less the corner that both contain.
            for (int c = 0; c < 3; ++c)
                at(x + 1, y + 1, c) = v[c] + at(x, y + 1, c) + at(x + 1, y, c) - at(x, y, c);
        }
    }
    QImage sharp(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // The window ends are exclusive and cut at the image border, so a corner pixel averages
        // only 3 x 3 neighbours; n below counts the pixels really covered.
        const int y0 = std::max(0, y - 2), y1 = std::min(h, y + 3);
        const auto* row = reinterpret_cast<const QRgb*>(big.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(sharp.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - 2), x1 = std::min(w, x + 3);
            const int n = (x1 - x0) * (y1 - y0);
            int v[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
            for (int c = 0; c < 3; ++c) {
                // Four table reads give the window's sum whatever its size: the whole, less the
                // left and upper strips, plus the corner subtracted twice.
                const double mean =
                    double(at(x1, y1, c) - at(x0, y1, c) - at(x1, y0, c) + at(x0, y0, c)) / n;
                // A value of 200 over a mean of 150 becomes 205; 250 over a mean of 100 would
                // become 265 and is held at 255.
                v[c] = std::clamp(int(std::lround(v[c] + (v[c] - mean) * 0.1)), 0, 255);
            }
            out[x] = qRgb(v[0], v[1], v[2]);
        }
    }
    return sharp;
}

// Applies a soft blur of about 1.5 pixels to an 8-bit mask (three box passes of radius 1).
void SoftenMask(QImage& m) {
    // Each pass spreads a value by one pixel, three in all. The margin of 3 that DrawMagnifier
    // puts round its mask relies on this count.
    for (int pass = 0; pass < 3; ++pass) {
        // Every pass reads from a copy, otherwise pixels already blurred in this pass would feed
        // into their neighbours.
        QImage src = m.copy();
        for (int y = 0; y < m.height(); ++y) {
            uchar* out = m.scanLine(y);
            for (int x = 0; x < m.width(); ++x) {
                // Neighbours outside the mask are left out of both sum and count, so the border is
                // averaged over fewer pixels and not darkened.
                int sum = 0, count = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= m.height())
                        continue;
                    const uchar* row = src.constScanLine(yy);
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx;
                        if (xx < 0 || xx >= m.width())
                            continue;
                        sum += row[xx];
                        ++count;
                    }
                }
                out[x] = uchar(sum / count);
            }
        }
    }
}

} // namespace

// Draws the box body, then any balloon tails over it. Highlighters leave early and take neither
// the fill, the outline nor the tails below.
void TIEVObjectDrawer::DrawBox(TState& s) {
    TIEVObjectRecord& r = s.r;
    // Without a border the pen takes the fill colour, so whatever the primitives still stroke does
    // not show against the fill.
    if (r.PenWidth == 0)
        s.canvas.PenColor = s.canvas.BrushColor;
    if (r.Highlight != 0) {
        DrawHighlighter(s);
        return;
    }
    const int32_t P = OddWidthOffset(Round(s.zoom * 100), ovkBOX, r.PenWidth);
    const bool rounded = r.StyleText == QByteArray("Round");
    // Extra pixel that makes the right and bottom edges inclusive; dropped below a zoom of 0.1.
    // DrawBoxTails needs the same value and the same offset P, or tails and box would no longer
    // line up.
    const int32_t E = s.zoom < 0.1 ? 0 : 1;
    // Sorted, because the corners may be stored in any order, and shifted by the origin into the
    // coordinates of the target picture.
    const double L = std::min(s.X1, s.X2) - s.origin.x(), T = std::min(s.Y1, s.Y2) - s.origin.y();
    const double R = std::max(s.X1, s.X2) - s.origin.x(), B = std::max(s.Y1, s.Y2) - s.origin.y();
    const double x1 = L + P, y1 = T + P, x2 = R + E + P, y2 = B + E + P;
    TIEVPen pen{Q(s.canvas.PenColor), s.canvas.PenStyle == psClear ? 0.0 : double(s.W), 0};
    // Corner radius in target pixels: zoom 2 at DPI scale 1 gives 44.
    const double corner = Round(s.zoom * 22 * View.ObjectDpiScale);
    // A filled box is drawn solid, without dashes or outline; only the unfilled branch passes
    // those on.
    if (s.canvas.BrushStyle == bsSolid) {
        if (rounded)
            GPDrawRoundRectangle(s.p, x1, y1, x2, y2, corner, corner, pen, Q(s.canvas.BrushColor),
                                 true);
        else
            GPDrawRectangle(s.p, ToInt(x1), ToInt(y1), ToInt(x2), ToInt(y2), pen,
                            Q(s.canvas.BrushColor), false);
    } else if (s.mask || r.OutlineWidth >= 1) {
        // An unfilled box gets here in the picture pass only when it has an outline; the mask pass
        // always draws it.
        pen.DashOption = r.PenOption;
        const TIEVOutline outline{r.OutlineWidth, Q(r.OutlineColor), s.mask, s.zoom};
        if (rounded)
            GPDrawRoundRectangleOutlined(s.p, x1, y1, x2, y2, corner, corner, pen, outline,
                                         s.drawScale, true);
        else
            GPDrawRectangleOutlined(s.p, x1, y1, x2 - 1, y2 - 1, pen, outline, s.drawScale,
                                    r.OutlineWidth > 0);
    }
    // Must follow the body: the tail fills paint over the box border to open it at their base.
    DrawBoxTails(s, rounded, E, P);
}

void TIEVObjectDrawer::DrawBoxTails(TState& s, bool rounded, int32_t E, int32_t P) {
    TIEVObjectRecord& r = s.r;
    // Tails exist only for balloon boxes; any other object passes through untouched.
    if (r.GroupId != kIEVBalloonGroupId)
        return;
    const double L = std::min(s.X1, s.X2) - s.origin.x(), T = std::min(s.Y1, s.Y2) - s.origin.y();
    const double R = std::max(s.X1, s.X2) - s.origin.x(), B = std::max(s.Y1, s.Y2) - s.origin.y();
    const double minX = std::min(r.X1, r.X2), minY = std::min(r.Y1, r.Y2);
    int32_t firstSide = 0; // the edge of the first tail drawn, and its base along that edge
    double firstStart = 0, firstEnd = 0;
    for (int tail = 0; tail < 2; ++tail) {
        const bool second = tail == 1;
        const int32_t dx = second ? r.Tail2X : r.TailX, dy = second ? r.Tail2Y : r.TailY;
        // A tail whose tip lies inside the box has nothing to show, and the second one needs its
        // own switch as well.
        if ((second && r.SecondTail == 0) || TipInsideRect(r, dx, dy))
            continue;
        QPointF b1, b2;
        if (!RectTailBasePoints(r, second, b1, b2))
            continue;
        const int32_t side = second ? r.Tail2Side : r.TailSide;
        // The base points arrive in bitmap coordinates and are brought into those of the target,
        // like the box edges they are compared with below.
        b1 =
            QPointF(BitmapToTargetX(b1.x()) - s.origin.x(), BitmapToTargetY(b1.y()) - s.origin.y());
        b2 =
            QPointF(BitmapToTargetX(b2.x()) - s.origin.x(), BitmapToTargetY(b2.y()) - s.origin.y());
        // The tail offsets count from the top-left corner of the sorted box, not from its first
        // stored corner.
        const QPointF tip(BitmapToTargetX(minX + dx) - s.origin.x(),
                          BitmapToTargetY(minY + dy) - s.origin.y());
        // Whole zoom steps for the inset below; with antialiasing the factor is 1. Zoom 2.5
        // without antialiasing counts as 2.
        const int32_t q = s.aa ? 1 : int32_t(std::trunc(s.zoom));
        // Inset that keeps the base clear of the box corners. A pen of width 5 with q = 2 gives (5
        // - 2) x 2 = 6; a rounded box uses half its corner radius instead.
        int32_t f;
        const int32_t w = r.PenWidth;
        if (rounded)
            f = Round(s.zoom * 11 * View.ObjectDpiScale);
        else if (w < 1)
            f = 0;
        else if (w == 1)
            f = 2;
        else if (w == 2)
            f = q < 2 ? 2 : 4;
        else if (w == 3)
            f = q < 2 ? 2 : 2 * q;
        else
            f = (w - 2) * q;
        // The start of the base may come one pixel closer to the corner than its end, except on
        // rounded boxes.
        const int32_t lead = (f >= 2 && !rounded) ? f - 1 : f;
        // Sides are 1 top, 2 bottom, 3 left and otherwise right, as the inward directions below
        // show.
        const bool horizontal = side == 1 || side == 2;
        double lo = horizontal ? L : T, hi = horizontal ? R : B;
        // References to the coordinate running along the edge, so the clamping below moves b1 and
        // b2 themselves.
        double& c1 = horizontal ? b1.rx() : b1.ry();
        double& c2 = horizontal ? b2.rx() : b2.ry();
        c1 = std::max(c1, lo + lead * s.Q);
        c2 = std::min(c2, hi - f * s.Q);
        // On an edge too short for both insets the base shrinks to a point instead of turning
        // inside out; the two clamps that follow keep it on the edge.
        c2 = std::max(c2, c1);
        c1 = std::clamp(c1, lo, hi);
        c2 = std::clamp(c2, lo, hi);
        // Into the box, across the edge the tail leaves from.
        const QPointF inward = side == 1   ? QPointF(0, 1)
                               : side == 2 ? QPointF(0, -1)
                               : side == 3 ? QPointF(1, 0)
                                           : QPointF(-1, 0);
        // How deep the fill reaches into the box to erase the border under the base. Pen width 3
        // at zoom 0.5 gives ceil(1.5) = 2 pixels; without a pen there is no border to erase.
        double c = w >= 1 ? std::max(1.0, std::ceil(w * s.zoom)) : 0.0;
        if (E == 0)
            c += 1;
        const QPointF off(P, P);
        // Five-point shape: the triangle to the tip plus the strip inside the box that removes the
        // border between the base points.
        GPFillPolygon(s.p,
                      {b1 + inward * c + off, b1 + off, tip + off, b2 + off, b2 + inward * c + off},
                      Q(r.BrushColor), true);
        QPointF o1 = b1, o2 = b2;
        if (w >= 1) {
            // The stroke starts one pixel outside the box on the top and left sides; on the other
            // two only for an odd pen width or a rounded box.
            if (side == 1 || side == 3) {
                o1 -= inward;
                o2 -= inward;
            } else if (w % 2 == 1 || rounded) {
                o1 -= inward;
                o2 -= inward;
            }
        }
        // Left open from base to tip to base, so no line is drawn across the mouth of the tail.
        std::vector<QPointF> outlinePts{o1 + off, tip + off, o2 + off};
        if (second && side == firstSide) {
            // The first tail's fill covered the border under this tail's base: the outline
            // starts and ends a little further along the edge where that border is missing.
            const QPointF along = horizontal ? QPointF(1, 0) : QPointF(0, 1);
            const double x1e = std::max(lo, c1 - 2.0 * s.Q), x2e = std::min(hi, c2 + 2.0 * s.Q);
            // Extended only where the bases overlap and the new start stays more than 3 pixels
            // past the first tail's start. With a first base of 40 to 60 and a second starting at
            // 50, a start of 48 qualifies, because 48 > 43 and 50 < 60.
            if (x1e > firstStart + 3 && c1 < firstEnd)
                outlinePts.insert(outlinePts.begin(), o1 + along * (x1e - c1) + off);
            // The same test mirrored for the far end of the base.
            if (c2 > firstStart && x2e < firstEnd - 3)
                outlinePts.push_back(o2 + along * (x2e - c2) + off);
        }
        if (!second) {
            // Remembered for the second round. If the first tail was skipped these stay 0, which
            // matches none of the sides 1 to 4.
            firstSide = side;
            firstStart = c1;
            firstEnd = c2;
        }
        // A borderless balloon strokes its tail in the fill colour, so no edge appears.
        const TColor strokeColor = w == 0 ? r.BrushColor : r.PenColor;
        GPDrawPolyline(s.p, outlinePts, TIEVPen{Q(strokeColor), double(s.W), 0}, TIEVOutline{},
                       s.drawScale, true);
        // The label rectangle must also enclose the tail. The origin is added back because the
        // rectangle is not shifted like the drawing coordinates.
        for (QPointF pt : {b1, b2, tip})
            Widen(r.LabelRect, pt.x() + P + s.origin.x(), pt.y() + P + s.origin.y());
    }
}

void TIEVObjectDrawer::DrawHighlighter(TState& s) {
    TIEVObjectRecord& r = s.r;
    // A highlighter without width or height covers nothing.
    if (s.X1 == s.X2 || s.Y1 == s.Y2)
        return;
    const double ds = View.ObjectDpiScale, zoom = s.zoom;
    // Margin of the picture fill round the box, one pixel more than the frame width.
    const int32_t g = Round(ds * zoom) + 1;
    const int32_t fw = Round(ds * zoom);
    const double cs = Round(23 * zoom * ds);
    // At DPI scale 2 or more and zoom 1, frames of the rounded kinds get half a pixel more: width
    // 2 becomes 2.5.
    const bool hp = ds >= 2.0 && zoom == 1.0;
    const double fwp = fw + (hp ? 0.5 : 0.0);
    const TColor fill = r.BrushColor;
    const QColor dark = Q(ScaleColorLightness(fill, 0.4)),
                 light = Q(ScaleColorLightness(fill, 0.7));
    const int32_t L = ToInt(std::min(s.X1, s.X2) - s.origin.x());
    const int32_t T = ToInt(std::min(s.Y1, s.Y2) - s.origin.y());
    const int32_t R = ToInt(std::max(s.X1, s.X2) - s.origin.x());
    const int32_t B = ToInt(std::max(s.Y1, s.Y2) - s.origin.y());
    const int32_t mode = r.HighlightMode;
    const bool variant = r.Freehand != 0, frame = r.OptionFlagB != 0,
               shadow = r.Shadow.Enabled != 0;
    QPainter& p = s.p;
    // L to R are inclusive pixels, so the curved shapes span to R + 1 and B + 1 to cover the last
    // one.
    const QPainterPath rr = RoundRectanglePath(L, T, R + 1, B + 1, cs, cs);
    const QPainterPath ell = EllipsePath(L, T, R + 1, B + 1);
    // NotchedArea wants exclusive ends, one past the last pixel, or two in rounded mode. The call
    // also clamps the fractions in the record.
    auto notched = [&](bool roundedMode) {
        return NotchedArea(r, L, T, roundedMode ? R + 2 : R + 1, roundedMode ? B + 2 : B + 1,
                           roundedMode);
    };
    // Corners are inclusive. Outside the mask pass the painter is ended and begun again, which
    // resets its hints, clip and other state; callers must set what they need afterwards.
    auto andFill = [&](int x1, int y1, int x2, int y2, TColor c) {
        if (s.mask) {
            // The coverage is stored, as on the layer's 8-bit mask.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), Q(c));
            return;
        }
        p.end(); // the raster fill writes the picture directly
        AndFillRect(s.target, x1, y1, x2, y2, c);
        p.begin(&s.target);
    };
    if (!s.mask) {
        // The picture pass fills the whole rectangle with its margin whatever the mode; the actual
        // shape is drawn only in the mask pass below. The frames come after this fill, which would
        // otherwise cover them.
        andFill(L - g, T - g, R + g - 1, B + g - 1, fill);
        if (mode == 100 || !frame)
            return;
        if (mode == 1 && !variant) {
            if (shadow)
                StrokePath(p, rr, light, fwp, true);
            StrokePath(p, rr, dark, fwp, true);
        } else if (mode == 2) {
            StrokePath(p, ell, dark, fw, true);
        } else if (mode == 0 && variant) {
            const TNotch n = notched(false);
            StrokePath(p, n.Shape == 0 ? RectPath(L, T, R, B) : Polygon(n.Outline), dark, fw,
                       false);
        } else if (mode == 1 && variant) {
            const TNotch n = notched(true);
            // Shape 0 has no outline points, so the plain rounded rectangle stands in.
            const QPainterPath hole = n.Shape == 0 ? rr : RoundedPolygon(n.Outline, cs);
            if (shadow)
                StrokePath(p, hole, light, fwp, true);
            StrokePath(p, hole, dark, fwp, true);
        } else {
            StrokePath(p, RectPath(L, T, R, B), dark, fw, false);
        }
        return;
    }
    // Mask pass: each mode stores the area that the highlighter covers, and where a frame is drawn
    // also the half of its stroke that lies outside that area.
    const QColor f = Q(fill);
    const TIEVPen border{f, double(s.W), 0};
    // In this mode the pen option selects the shape: 1 rounded, 2 elliptic, anything else the
    // plain rectangle.
    if (mode == 100) {
        if (r.PenOption == 1)
            GPDrawRoundRectangle(p, L, T, R + 1, B + 1, cs, cs, border, f, true);
        else if (r.PenOption == 2)
            GPDrawEllipse(p, L, T, R + 1, B + 1, border, f, true);
        else
            andFill(L, T, R, B, 0xFFFFFF);
    } else if (mode == 1 && !variant) {
        GPDrawRoundRectangle(p, L, T, R + 1, B + 1, cs, cs, border, f, true);
        if (!shadow)
            StrokePath(p, rr, f, fwp, true);
    } else if (mode == 2) {
        GPDrawEllipse(p, L, T, R + 1, B + 1, border, f, true);
        if (!shadow)
            StrokePath(p, ell, f, fw, true);
    } else if (mode == 0 && variant) {
        const TNotch n = notched(false);
        // The bands are inclusive rectangles, as andFill expects, so neighbouring ones meet
        // without gap or overlap.
        for (const QRect& a : n.Area)
            andFill(a.left(), a.top(), a.right(), a.bottom(), fill);
        if (frame)
            StrokePath(p, n.Shape == 0 ? RectPath(L, T, R, B) : Polygon(n.Outline), f, fw, false);
    } else if (mode == 1 && variant) {
        const TNotch n = notched(true);
        if (n.Shape == 0) {
            GPDrawRoundRectangle(p, L, T, R + 1, B + 1, cs, cs, border, f, true);
        } else {
            const QPainterPath hole = RoundedPolygon(n.Outline, cs);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(hole, f);
            // With a shadow the edge is only Round(zoom) wide, and at a rounded width of 0
            // StrokePath draws nothing.
            StrokePath(p, hole, f, shadow ? Round(zoom) : fw, true);
        }
    } else {
        andFill(L, T, R, B, fill);
        if (frame)
            StrokePath(p, RectPath(L, T, R, B), f, fw, false);
    }
}

// Draws the ellipse body and then its balloon tails; a magnifier takes over completely and gets no
// tails.
void TIEVObjectDrawer::DrawEllipse(TState& s) {
    TIEVObjectRecord& r = s.r;
    const int32_t E = s.zoom < 0.1 ? 0 : 1;
    const int32_t P = OddWidthOffset(Round(s.zoom * 100), ovkELLIPSE, r.PenWidth);
    // A clear pen is turned into a solid one in the fill colour, its width the whole part of the
    // zoom: 2 at zoom 2.7, 0 at 0.5.
    if (s.canvas.PenStyle == psClear) {
        s.canvas.PenWidth = int32_t(std::trunc(s.zoom));
        s.canvas.PenStyle = psSolid;
        s.canvas.PenColor = s.canvas.BrushColor;
    }
    if (r.PenWidth == 0 && s.canvas.BrushStyle == bsSolid)
        s.canvas.PenColor = s.canvas.BrushColor;
    if (r.Magnifier != 0) {
        DrawMagnifier(s, P);
        return;
    }
    const double W = s.canvas.PenWidth;
    const double ox = s.origin.x(), oy = s.origin.y();
    const double x1 = s.X1 + P - ox, y1 = s.Y1 + P - oy;
    // At a zoom of exactly 4 the far corner is pulled in by two pixels instead of pushed out by E:
    // 400 becomes 398 rather than 401 before the offsets.
    const double x2 = (s.zoom == 4.0 ? s.X2 + P - 2 : s.X2 + E + P) - ox;
    const double y2 = (s.zoom == 4.0 ? s.Y2 + P - 2 : s.Y2 + E + P) - oy;
    TIEVPen pen{Q(s.canvas.PenColor), W, 0};
    if (s.canvas.BrushStyle == bsSolid) {
        GPDrawEllipse(s.p, x1, y1, x2, y2, pen, Q(s.canvas.BrushColor), true);
    } else if (s.mask || r.OutlineWidth >= 1) {
        // As with boxes, an unfilled ellipse in the picture pass needs an outline to be drawn
        // here.
        pen.DashOption = r.PenOption;
        GPDrawEllipseOutlined(s.p, x1, y1, x2, y2, pen,
                              TIEVOutline{r.OutlineWidth, Q(r.OutlineColor), s.mask, s.zoom},
                              s.drawScale, true);
    }
    // Balloon tails of an elliptic text-box frame.
    if (r.GroupId != kIEVBalloonGroupId || std::abs(int64_t(r.X2) - r.X1) < 3 ||
        std::abs(int64_t(r.Y2) - r.Y1) < 3)
        return;
    // Normalized here, since unlike in DrawBox the corners above were not sorted.
    const QRectF box = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized();
    const double minX = std::min(r.X1, r.X2), minY = std::min(r.Y1, r.Y2);
    for (int tail = 0; tail < 2; ++tail) {
        const bool second = tail == 1;
        const int32_t dx = second ? r.Tail2X : r.TailX, dy = second ? r.Tail2Y : r.TailY;
        // Tips inside the ellipse are skipped, as there is no tail to see.
        if ((second && r.SecondTail == 0) || TipInsideEllipse(r, dx, dy))
            continue;
        const QPointF tip(BitmapToTargetX(minX + dx) + P - ox, BitmapToTargetY(minY + dy) + P - oy);
        // The tip is part of the object's extent; the origin is added back to leave the target's
        // shifted coordinates.
        Widen(r.LabelRect, tip.x() + ox, tip.y() + oy);
        QPointF b1, b2;
        double a1, a2;
        EllipseTailPoints(box, tip, 0.35, b1, b2, a1, a2);
        // Filled before the border is stroked, so the fill cannot cover the tail's lines.
        GPFillPolygon(s.p, {b1, b2, tip}, Q(s.canvas.BrushColor), true);
        if (r.PenWidth >= 1) {
            // Two degrees of the border on each side, so that the tail opens into the balloon.
            const QPointF c = box.center();
            const double a = box.width() / 2, b = box.height() / 2;
            // Point on the ellipse at an angle in degrees; y grows downwards, so angles increase
            // clockwise.
            auto at = [&](double deg) {
                const double t = deg * std::numbers::pi / 180;
                return QPointF(c.x() + a * std::cos(t), c.y() + b * std::sin(t));
            };
            // One open stroke from the border beyond one base, out to the tip and back to the
            // border beyond the other. For a1 = 80 and a2 = 100 it starts at 102 degrees and ends
            // at 78.
            QPainterPath path(at(a2 + 2));
            path.lineTo(at(a2 + 1));
            path.lineTo(b2);
            path.lineTo(tip);
            path.lineTo(b1);
            path.lineTo(at(a1 - 1));
            path.lineTo(at(a1 - 2));
            StrokePath(s.p, path, Q(s.canvas.PenColor), s.canvas.PenWidth, true);
        }
    }
}

QRectF TIEVObjectDrawer::MagnifierSourceRect(const TIEVObjectRecord& lens, int32_t w, int32_t h,
                                             double zoom) {
    const double f = LensZoomFactor(lens.MagnifierZoom);
    // Size of the picture area that fills the lens plus its 4 extra pixels, never below one pixel.
    // A lens 196 wide at zoom 1 and factor 2 reads (196 + 4) / 2 = 100 pixels.
    const double sw = std::max(1, Round((w + 4.0) / zoom / f));
    const double sh = std::max(1, Round((h + 4.0) / zoom / f));
    // Centred on the magnified point with whole-pixel halves: 100 pixels round 300 start at 250,
    // and so would 101.
    return QRectF(lens.TailX - std::floor(sw / 2), lens.TailY - std::floor(sh / 2), sw, sh);
}

// In the mask pass only the silhouette is filled. In the picture pass the layers go on in order:
// magnified picture, white rim fade, pointer fill, then the band; each one covers part of the one
// before.
void TIEVObjectDrawer::DrawMagnifier(TState& s, int32_t P) {
    TIEVObjectRecord& r = s.r;
    const double ox = s.origin.x(), oy = s.origin.y();
    const int32_t left = ToInt(std::min(s.X1, s.X2) + P - ox);
    const int32_t top = ToInt(std::min(s.Y1, s.Y2) + P - oy);
    const int32_t w = std::max(0, ToInt(std::abs(s.X2 - s.X1)));
    const int32_t h = std::max(0, ToInt(std::abs(s.Y2 - s.Y1)));
    // Only the part of the lens on the target is rendered (lenses from files may be huge).
    const QRect shown = QRect(left, top, w + 4, h + 4).intersected(s.target.rect());
    const QRectF lens(left, top, w, h);
    // Pointer tip: from the lens centre towards the magnified point, reach percent of the way.
    const double reach = std::clamp(r.TailPercent, 0.0, 100.0);
    // Summed in 64 bits, because two large corner coordinates could overflow 32.
    const int64_t cx = (int64_t(r.X1) + r.X2) / 2, cy = (int64_t(r.Y1) + r.Y2) / 2;
    // With the centre at 100, the magnified point at 300 and a reach of 50 the tip lands at 200.
    const double sx = std::nearbyint(cx + (r.TailX - cx) * reach / 100);
    const double sy = std::nearbyint(cy + (r.TailY - cy) * reach / 100);
    const QPointF S(BitmapToTargetX(sx) + P - ox, BitmapToTargetY(sy) + P - oy);
    const bool bigEnough =
        std::abs(int64_t(r.X2) - r.X1) >= 3 && std::abs(int64_t(r.Y2) - r.Y1) >= 3;
    bool pointer = false;
    if (bigEnough && w > 0 && h > 0) {
        // The tip's distance from the centre in units of the half axes. A squared sum above 1 lies
        // outside the ellipse, and only then is a pointer drawn. Both sizes are checked first, as
        // they are divisors.
        const double ex = (S.x() - lens.center().x()) / (w / 2.0);
        const double ey = (S.y() - lens.center().y()) / (h / 2.0);
        pointer = ex * ex + ey * ey > 1;
    }
    if (pointer)
        Widen(r.LabelRect, S.x() + ox, S.y() + oy);
    const QColor brush = Q(s.canvas.BrushColor);
    const double maxSide = std::max(w, h);
    QPointF b1, b2;
    double a1 = 0, a2 = 0;
    std::vector<QPointF> triangle;
    if (pointer) {
        EllipseTailPoints(lens, S, 0.35, b1, b2, a1, a2);
        // The pen's share is capped at a fifth of the longer side, so a thick pen cannot overwhelm
        // a small lens. Pen width 4 at zoom 1 and DPI scale 1 gives 2 + 1 = 3.
        const double J =
            Round(std::min(0.2 * maxSide, double(r.PenWidth)) * s.zoom * 0.5 + View.ObjectDpiScale);
        triangle = {ExtendSegment(S, b1, J), ExtendSegment(S, b2, J), S};
    }
    QPainter& p = s.p;
    p.setRenderHint(QPainter::Antialiasing, true);
    // The mask needs only the filled lens and pointer; no picture is read for it.
    if (s.mask) {
        QPainterPath e;
        e.addEllipse(lens);
        p.fillPath(e, brush);
        if (pointer)
            GPFillPolygon(p, triangle, brush, true);
        return;
    }
    // The lens body: the magnified source area of the shown picture (white beyond it).
    const QRect pictureRect = View.Background != nullptr ? View.Background->rect()
                              : View.BackgroundArea      ? QRect(QPoint(), View.BackgroundSize)
                                                         : QRect();
    // The picture's pixels in `area` (within the picture), and where they start.
    const auto pictureArea = [&](const QRect& area) {
        if (View.Background != nullptr)
            return View.Background->copy(area);
        // Reached only with a non-empty picture rectangle, which without a Background image
        // requires this callback to be set.
        return View.BackgroundArea(area);
    };
    if (w >= 1 && h >= 1 && !shown.isEmpty() && !pictureRect.isEmpty()) {
        const QRectF source = MagnifierSourceRect(r, w, h, s.zoom);
        const double sw = source.width(), sh = source.height();
        const QRectF dest(left, top, w + 4.0, h + 4.0);
        // Target pixels per source pixel: 200 pixels of lens over 100 of source give 2.
        const double kx = dest.width() / sw, ky = dest.height() / sh;
        // Only the source under the shown part of the lens is read.
        const QRectF seen(source.left() + (shown.left() - dest.left()) / kx,
                          source.top() + (shown.top() - dest.top()) / ky, shown.width() / kx,
                          shown.height() / ky);
        const QRectF inside = source.intersected(QRectF(pictureRect));
        // The clip and the smoothing hint set below must not leak into the rim and band drawing.
        p.save();
        p.setClipRect(shown);
        p.fillRect(shown, Qt::white);
        // The careful enlargement runs only when fast drawing is off and both the result and the
        // source area stay within the pixel limit. The product is formed in 64 bits because lens
        // sizes may be huge.
        const bool quality = View.FastDrawing <= 0 && int64_t(w + 4) * (h + 4) <= kMaxLensPixels &&
                             sw * sh <= kMaxLensPixels;
        if (quality) {
            // The source area on white, enlarged with the bicubic kernel and lightly sharpened.
            QImage area(int(sw), int(sh), QImage::Format_RGB32);
            area.fill(Qt::white);
            const QRect read = inside.toAlignedRect().intersected(pictureRect);
            if (!read.isEmpty()) {
                QPainter ap(&area);
                // Placed by its distance from the source corner: a source starting at -10 puts the
                // picture at 10, and the strip before it stays white.
                ap.drawImage(QPointF(read.left() - source.left(), read.top() - source.top()),
                             pictureArea(read));
            }
            p.drawImage(QPoint(left, top), EnlargeLensArea(area, w + 4, h + 4));
        } else {
            // One source pixel is added on each side, so that smoothing at the edge of the shown
            // part still has neighbours to mix.
            const QRect read = inside.intersected(seen.adjusted(-1, -1, 1, 1))
                                   .toAlignedRect()
                                   .intersected(pictureRect);
            if (!read.isEmpty()) {
                // The area read was widened to whole pixels, so its place in the lens is computed
                // again from the rectangle really read.
                const QRectF to(dest.left() + (read.left() - source.left()) * kx,
                                dest.top() + (read.top() - source.top()) * ky, read.width() * kx,
                                read.height() * ky);
                p.setRenderHint(QPainter::SmoothPixmapTransform, View.FastDrawing <= 0);
                p.drawImage(to, pictureArea(read));
            }
        }
        p.restore();
    }
    // Soft rim: the lens fades to white towards its edge.
    const int32_t e = Round(std::min(0.2 * maxSide, 5 * View.ObjectDpiScale + r.PenWidth) * s.zoom);
    const QRect rimArea = QRect(left, top, w, h).intersected(s.target.rect());
    // The inset ellipse must keep at least 2 pixels each way, and the target must have 32 bits per
    // pixel since its rows are edited as QRgb.
    if (w - 2 * e >= 2 && h - 2 * e >= 2 && !rimArea.isEmpty() && s.target.depth() == 32) {
        // The mask covers the shown part of the lens, with a margin for the blur.
        const QRect area = rimArea.adjusted(-3, -3, 3, 3);
        QImage m(area.size(), QImage::Format_Grayscale8);
        m.fill(0);
        {
            // The scope ends this painter before SoftenMask writes to the same image.
            QPainter mp(&m);
            mp.setRenderHint(QPainter::Antialiasing, true);
            mp.setPen(Qt::NoPen);
            mp.setBrush(Qt::white);
            mp.drawEllipse(
                QRectF(left + e - area.left(), top + e - area.top(), w - 2 * e, h - 2 * e));
        }
        SoftenMask(m);
        // The painter must be released before the target's rows are written directly.
        p.end();
        QImage& t = s.target;
        for (int ty = rimArea.top(); ty <= rimArea.bottom(); ++ty) {
            auto* row = reinterpret_cast<QRgb*>(t.scanLine(ty));
            const uchar* mr = m.constScanLine(ty - area.top());
            for (int tx = rimArea.left(); tx <= rimArea.right(); ++tx) {
                const int mv = mr[tx - area.left()];
                // Mixes towards white by the mask: 255 keeps the pixel, 0 makes it white, and 128
                // turns a value of 100 into 45185 / 255 = 177. Corners of the rectangle outside
                // the ellipse therefore become white too.
                auto blend = [mv](int tv) { return (mv * tv - 255 * mv + 65025) / 255; };
                const QRgb v = row[tx];
                row[tx] = qRgba(blend(qRed(v)), blend(qGreen(v)), blend(qBlue(v)), qAlpha(v));
            }
        }
        // Beginning again resets the painter, so antialiasing has to be set once more for the
        // pointer and the band.
        p.begin(&t);
        p.setRenderHint(QPainter::Antialiasing, true);
    }
    // Painted after the fade, so the pointer's overlap with the lens is plain white.
    if (pointer)
        GPFillPolygon(p, triangle, Qt::white, true);
    // The band round the lens (and along the pointer).
    const double bw = Round(std::min(0.2 * maxSide, 3 * View.ObjectDpiScale + r.PenWidth) * s.zoom);
    const QColor rim = Q(ScaleColorLightness(s.canvas.BrushColor, 0.5));
    if (pointer) {
        QPainterPath path(S);
        path.lineTo(b1);
        path.arcTo(lens, -a1, -(360 - std::fmod(a2 - a1 + 360, 360)));
        path.lineTo(S);
        // Kept at one pixel or more, so that a band round lens and pointer still appears when its
        // width rounds to 0.
        QPainterPathStroker stroker(QPen(brush, std::max(bw, 1.0)));
        // Simplified into one outline without inner overlaps, or the rim stroke would also trace
        // the crossings inside the band.
        const QPainterPath band = stroker.createStroke(path).simplified();
        // Stroked before the band is filled: the fill then covers the inner half of this line and
        // only the outer half remains.
        if (r.PenWidth >= 1)
            p.strokePath(band, QPen(rim, View.ObjectDpiScale));
        QColor bandFill = brush;
        if (r.PenWidth < 1)
            bandFill = Qt::white;
        else if (s.canvas.BrushColor == 0xFFFFFF)
            bandFill = QColor(252, 252, 252);
        p.fillPath(band, bandFill);
    } else if (r.PenWidth >= 1 && bw > 0) {
        // The band is centred on the lens edge, so half its width lies outside the lens.
        QPainterPath outer;
        outer.addEllipse(lens);
        p.strokePath(outer, QPen(brush, bw));
        QPainterPath inner;
        // A thin darker ring just inside the band: a band of 6 reaches 3 pixels inwards, and the
        // ring is inset by 3.25.
        inner.addEllipse(
            QRectF(left + bw / 2 + 0.25, top + bw / 2 + 0.25, w - bw - 0.5, h - bw - 0.5));
        p.strokePath(inner,
                     QPen(Q(ScaleColorLightness(s.canvas.BrushColor, 0.7)), View.ObjectDpiScale));
    }
}

} // namespace orbipix
