/*
 * Draws ruler and angle measures on a painter and makes the texts and angles they show. A measure
 * sets up pen and font, draws its lines, then adds ticks with numbers, a length label or an arc
 * with its angle. Points stay in layer coordinates until a drawing call subtracts the origin,
 * while the caller's label rectangle is widened in layer coordinates along the way. The factor q
 * divides sizes on the canvas and multiplies measured lengths. The painter's state is saved first
 * and restored at the end.
 */
#include "imaging/vector/text/ievmeasure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <QFontMetrics>

#include "common/cp1252.h"
#include "imaging/vector/text/ievtextcolor.h"

namespace orbipix {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

int32_t Trunc32(double v) {
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// Pen, brush and font colour as every measure starts: a solid pen of the given width and colour,
// text without background.
void CommonSetup(QPainter& canvas, TColor penColor, int32_t penWidth) {
    QPen pen(IEVToQColor(penColor), std::max(0, penWidth), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.setBackgroundMode(Qt::TransparentMode);
}

QFont PointFont(const QString& face, double points) {
    QFont font(face.isEmpty() ? QStringLiteral("Arial") : face);
    font.setPointSize(std::max(3, Trunc32(points)));
    return font;
}

// Layer points come from files: sums saturate, and the canvas gets doubles.
int32_t Sat(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
QPoint Offset(QPoint p, int64_t dx, int64_t dy) {
    return QPoint(Sat(p.x() + dx), Sat(p.y() + dy));
}
// Subtracts as doubles, since the difference of two distant integer coordinates can overflow an
// int.
QPointF Dev(QPoint p, QPoint origin) {
    return QPointF(double(p.x()) - origin.x(), double(p.y()) - origin.y());
}

void Line(QPainter& canvas, QPoint a, QPoint b, QPoint origin) {
    canvas.drawLine(Dev(a, origin), Dev(b, origin));
}

// Text whose top-left corner is at p (the canvas's text placement).
void TextAt(QPainter& canvas, QPoint p, const QString& text, QPoint origin) {
    canvas.drawText(Dev(p, origin) + QPointF(0, canvas.fontMetrics().ascent()), text);
}

// Narrows [t0, t1] to the stretch of start + t * dir inside the rectangle (Liang-Barsky); false
// when none of it is.
bool ClipParameter(QPointF start, QPointF dir, const QRectF& r, double& t0, double& t1) {
    // The four entries stand for the left, right, top and bottom edges. A negative p means the
    // line enters across that edge and raises t0, a positive one that it leaves and lowers t1; p =
    // 0 runs parallel and fails when outside. From (0, 0) towards (1, 0), a rectangle spanning x
    // 10 to 50 around y = 0 narrows 0 to 100 down to 10 to 50.
    const double p[4] = {-dir.x(), dir.x(), -dir.y(), dir.y()};
    const double q[4] = {start.x() - r.left(), r.right() - start.x(), start.y() - r.top(),
                         r.bottom() - start.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

bool Between(int64_t v, int64_t a, int64_t b) {
    return v >= std::min(a, b) && v <= std::max(a, b);
}

void DrawTicks(QPainter& canvas, QPoint p1, QPoint p2, double len, QPointF u, QPointF n, bool flip,
               double q, TIEVRect& labelRect, QPoint origin, const TIEVMeasureStyle& style) {
    // mx and my are tenths of a unit per layer pixel. In inches at 100 dpi with q = 1, UnitX is
    // 0.01 and mx 0.1, so a horizontal ruler has a tick every 10 pixels and a number every 100.
    const double mx = 10 * q * style.UnitX, my = 10 * q * style.UnitY;
    if (mx == 0 || my == 0 || !std::isfinite(1 / mx) || !std::isfinite(1 / my))
        return;
    const int32_t sizes[3] = {Trunc32(6 / q), Trunc32(8 / q), Trunc32(12 / q)};
    // One tick per tenth of a unit; where they would crowd closer than a couple of pixels only
    // every fifth, tenth, fiftieth ... is drawn, and never more than the cap.
    const double spacing = std::hypot(u.x() / mx, u.y() / my);
    // Multiplying by 5 and 2 in turn gives 1, 5, 10, 50, 100, so wider strides still land on ticks
    // that carry numbers. The upper bound ends the loop even for a spacing of 0.
    int64_t stride = 1;
    for (int i = 0; spacing * double(stride) < kIEVMinTickSpacing && stride < (int64_t(1) << 40);
         ++i)
        stride *= (i % 2 == 0) ? 5 : 2;
    const QFontMetrics fm = canvas.fontMetrics();
    // Only the stretch of the ruler on the canvas (with room for the ticks and labels) is walked:
    // a ruler from a file may reach far outside it.
    if (!(spacing > 0) || !std::isfinite(spacing))
        return;
    const QPointF dir = QPointF(u.x() / mx, u.y() / my) / spacing;
    const double margin = double(sizes[2]) + 4.0 * fm.height() + fm.maxWidth() * 8 + 40;
    const QRectF visible =
        canvas.transform()
            .inverted()
            .mapRect(QRectF(0, 0, canvas.device()->width(), canvas.device()->height()))
            .adjusted(-margin, -margin, margin, margin);
    double t0 = 0, t1 = len;
    if (!ClipParameter(Dev(p1, origin), dir, visible, t0, t1))
        return;
    // Starts one stride before the visible stretch, on a multiple of the stride, so the same ticks
    // appear wherever the view begins. With t0 = 255, spacing 10 and stride 5, 5.1 becomes 5, then
    // 4, and k = 20. Clamping first keeps the integer conversion in range.
    int64_t k =
        int64_t(std::clamp(std::floor(t0 / spacing / double(stride)) - 1, 0.0, 1e15)) * stride;
    double lastLabel = -1e300;
    for (int64_t drawn = 0; drawn < kIEVMaxRulerTicks; k += stride, ++drawn) {
        const double ox = double(k) * u.x() / mx, oy = double(k) * u.y() / my;
        const int32_t size = k % 10 == 0 ? sizes[2] : k % 5 == 0 ? sizes[1] : sizes[0];
        const int64_t footX = int64_t(p1.x()) + Trunc32(ox), footY = int64_t(p1.y()) + Trunc32(oy);
        const double along = std::hypot(ox, oy);
        if (Between(footX, p1.x(), p2.x()) && Between(footY, p1.y(), p2.y())) {
            const QPoint a = Offset(p1, Trunc32(n.x() * size + ox), Trunc32(n.y() * size + oy));
            const QPoint b = Offset(p1, Trunc32(-n.x() * size + ox), Trunc32(-n.y() * size + oy));
            Line(canvas, a, b, origin);
            IEVWidenRect(labelRect, a.x(), a.y());
            IEVWidenRect(labelRect, b.x(), b.y());
            // Labels that would pile onto each other (very small units) are left out.
            if (k % 10 == 0 && along - lastLabel >= 2.0 * fm.height()) {
                lastLabel = along;
                const QString label = QString::number(k / 10);
                const double h = 2.0 * fm.height(), w = double(fm.horizontalAdvance(label) / 2);
                const QPoint at =
                    flip ? QPoint(Trunc32(h * n.x() + a.x() - 2 * w * n.x() + w * n.y()),
                                  Sat(int64_t(Trunc32(h * n.y() + a.y() - w * n.x())) + 20))
                         : QPoint(Trunc32(h * n.x() + a.x() + w * n.y()),
                                  Sat(int64_t(Trunc32(h * n.y() + a.y() + w * n.x())) + 20));
                TextAt(canvas, at, label, origin);
                const QPoint lo = Offset(at, -15, -15), hi = Offset(at, 15, 15);
                IEVWidenRect(labelRect, lo.x(), lo.y());
                IEVWidenRect(labelRect, hi.x(), hi.y());
            }
        }
        // Stops once a tick reaches the end of the ruler, or lies more than a stride past the
        // visible part.
        if (Trunc32(along) >= len || along > t1 + spacing * double(stride))
            break;
    }
}

void DrawLengthLabel(QPainter& canvas, QPoint p1, QPoint p2, double len, QPointF n, uint8_t unit,
                     uint8_t labelStyle, double q, TIEVRect& labelRect, QPoint origin,
                     const TIEVMeasureStyle& style) {
    const int32_t e = Trunc32(9 / q);
    for (const QPoint p : {p1, p2}) {
        const QPoint a = Offset(p, Trunc32(n.x() * e), Trunc32(n.y() * e));
        const QPoint b = Offset(p, Trunc32(-n.x() * e), Trunc32(-n.y() * e));
        Line(canvas, a, b, origin);
        IEVWidenRect(labelRect, a.x(), a.y());
        IEVWidenRect(labelRect, b.x(), b.y());
    }
    // psi: the line's direction clockwise on the screen, so the text runs from p1 towards p2.
    const double psi = kTwoPi - IEVLineAngle(p1.x(), p1.y(), p2.x(), p2.y());
    const QString t = IEVRulerLabelText(p1.x(), p1.y(), p2.x(), p2.y(), unit, q, style);
    const QFontMetrics fm = canvas.fontMetrics();
    const double w = fm.horizontalAdvance(t), h = fm.height();
    const double c = std::cos(psi), s = std::sin(psi);
    QString shown = t;
    QPoint at = p1;
    // w is measured without the added blank, which keeps the text off the end bar. With len 200
    // and w 60, style 2 starts the text 70 along the line and the last style 140, so that its
    // visible part finishes at p2.
    if (labelStyle == 1) {
        shown = QChar(u' ') + t;
    } else if (labelStyle == 2) {
        at = Offset(at, Trunc32(c * (len - w) / 2), Trunc32(s * (len - w) / 2));
    } else {
        shown = t + QChar(u' ');
        at = Offset(at, Trunc32(c * (len - w)), Trunc32(s * (len - w)));
    }
    canvas.save();
    canvas.translate(Dev(at, origin));
    // Escapement in whole tenths of a degree, as the stored fonts have it.
    canvas.rotate(double(Trunc32(psi * 180 / std::numbers::pi * 10)) / 10);
    canvas.drawText(QPoint(0, fm.ascent()), shown);
    canvas.restore();
    // The corner of the text box opposite its start, (w, h), turned by psi. Level text of 60 by 12
    // gives (60, 12); running straight down it gives (-12, 60).
    const QPoint far(Trunc32(w * c - h * s), Trunc32(h * c + w * s));
    const QPoint end = Offset(at, far.x(), far.y());
    for (const QPoint p : {end, Offset(at, -15, -15), Offset(at, 15, 15), Offset(end, 15, 15),
                           Offset(end, -15, -15)})
        IEVWidenRect(labelRect, p.x(), p.y());
}

} // namespace

// Only an inverted rectangle counts as empty and is replaced by the point. One of zero size
// already holds a point, so a rectangle starting as all zeros keeps (0, 0) inside it.
void IEVWidenRect(TIEVRect& r, int32_t x, int32_t y) {
    if (r.Right < r.Left || r.Bottom < r.Top) {
        r = {x, y, x, y};
        return;
    }
    r.Left = std::min(r.Left, x);
    r.Top = std::min(r.Top, y);
    r.Right = std::max(r.Right, x);
    r.Bottom = std::max(r.Bottom, y);
}

QString IEVUnitName(uint8_t unit) {
    // The order has to match kPerInch in IEVMeasureUnitSizes, as the same unit number indexes
    // both. An unknown number gives an empty name.
    static const char16_t* const kNames[] = {u"pixels", u"inches", u"km",      u"mt",
                                             u"cm",     u"mm",     u"microns", u"nanometers"};
    return unit < std::size(kNames) ? QString::fromUtf16(kNames[unit]) : QString();
}

TIEVMeasureStyle IEVMeasureUnitSizes(uint8_t unit, int32_t dpiX, int32_t dpiY,
                                     double measureScale) {
    // Size of one inch in each unit.
    static constexpr double kPerInch[] = {1,    1,         2.54 / 100000, 2.54 / 100,
                                          2.54, 2.54 * 10, 2.54 * 10000,  2.54 * 10000000};
    TIEVMeasureStyle style;
    if (unit != ieuPIXELS) {
        // Units per inch divided by pixels per inch: centimetres at 200 dpi give 2.54 / 200 =
        // 0.0127 per pixel. A resolution of 0 or less counts as 1, and an unknown unit is sized
        // like inches.
        const double f = unit < std::size(kPerInch) ? kPerInch[unit] : 1;
        style.UnitX = f / std::max(1, dpiX);
        style.UnitY = f / std::max(1, dpiY);
    }
    style.UnitX *= measureScale;
    style.UnitY *= measureScale;
    return style;
}

QString IEVFormatMeasure(double value, const TIEVMeasureStyle& style) {
    const int digits = std::clamp(style.FloatDigits, 0, 18);
    // Beyond the precision the fixed form would invent digits: the exponent form instead.
    if (std::fabs(value) >= std::pow(10.0, std::clamp(style.FloatPrecision, 1, 18)))
        return QString::number(value, 'E', std::clamp(style.FloatPrecision, 1, 18) - 1);
    return QString::number(value, 'f', digits);
}

QString IEVRulerLabelText(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t unit, double q,
                          const TIEVMeasureStyle& style) {
    const double value = std::hypot(std::fabs(double(x2) - x1 + 1) * q * style.UnitX,
                                    std::fabs(double(y2) - y1 + 1) * q * style.UnitY);
    return IEVFormatMeasure(value, style) + QChar(u' ') + IEVUnitName(unit);
}

QString IEVAngleLabelText(double radians, const TIEVMeasureStyle& style) {
    return IEVFormatMeasure(radians * 180 / std::numbers::pi, style) + QChar(u'\u00B0');
}

double IEVLineAngle(double x1, double y1, double x2, double y2) {
    // y1 - y2 turns the downward screen axis round, so angles grow counter-clockwise from the
    // right and straight up is a quarter turn. Adding kTwoPi to a tiny negative angle can round to
    // kTwoPi itself, which the last line turns into 0 to keep the result below a full turn.
    double a = std::atan2(y1 - y2, x2 - x1);
    if (a < 0)
        a += kTwoPi;
    return a >= kTwoPi ? 0.0 : a;
}

int32_t CCWTurn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t dx1 = int64_t(x1) - x0, dy1 = int64_t(y1) - y0;
    const int64_t dx2 = int64_t(x2) - x0, dy2 = int64_t(y2) - y0;
    // Products of 33-bit differences need more than 64 bits at the extremes.
    const long double a = (long double)dx1 * dy2, b = (long double)dy1 * dx2;
    // The points (0, 0), (10, 0), (10, 10) give 100 against 0 and so 1, which on a screen with y
    // downwards is a clockwise turn.
    if (a > b)
        return 1;
    if (a < b)
        return -1;
    // The three points are in line here. The result is -1 when the first lies between the others,
    // 1 when the third lies beyond the second, and 0 when the third is at the second or between it
    // and the first.
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0)
        return -1;
    const long double l1 = (long double)dx1 * dx1 + (long double)dy1 * dy1;
    const long double l2 = (long double)dx2 * dx2 + (long double)dy2 * dy2;
    return l1 < l2 ? 1 : 0;
}

double VertexAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    auto dist = [](double ax, double ay, double bx, double by) {
        const double d = std::hypot(bx - ax, by - ay);
        return d == 0 ? 1.0 : d;
    };
    const double a = dist(x0, y0, x1, y1), b = dist(x1, y1, x2, y2), c = dist(x0, y0, x2, y2);
    // The law of cosines gives the angle at the middle point, from 0 to half a turn; the clamp
    // keeps rounding from pushing acos out of its domain. The turn then picks the side: (10, 0),
    // (0, 0), (0, 10) has a theta of 90 degrees but turns -1, so the result is 270.
    const double theta = std::acos(std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0));
    return CCWTurn(x0, y0, x1, y1, x2, y2) == -1 ? kTwoPi - theta : theta;
}

void DrawRulerMeasure(QPainter& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      uint8_t unit, TColor penColor, int32_t penWidth, uint8_t labelStyle, double q,
                      TIEVRect& labelRect, const TLogFontA& font, QPoint origin,
                      const TIEVMeasureStyle& style) {
    // Coinciding points would make len 0 and the unit vectors undefined. The negated comparison
    // also turns away a NaN q, by which sizes are divided.
    if ((x1 == x2 && y1 == y2) || !(q > 0) || !std::isfinite(q))
        return;
    canvas.save();
    CommonSetup(canvas, penColor, penWidth);
    canvas.setFont(
        PointFont(Cp1252ToUnicode(font.FaceName()), std::fabs(double(font.lfHeight)) / q));
    const QPoint p1(x1, y1), p2(x2, y2);
    const double dx = double(x2) - x1, dy = double(y2) - y1, len = std::hypot(dx, dy);
    const QPointF u(dx / len, dy / len);
    // The normal points up the screen (right on a line running down, left running up).
    const QPointF n = x2 >= x1 ? QPointF(dy / len, -dx / len) : QPointF(-dy / len, dx / len);
    const bool flip = (x2 > x1 && y2 > y1) || (x2 < x1 && y2 < y1);
    Line(canvas, p1, p2, origin);
    IEVWidenRect(labelRect, x1, y1);
    IEVWidenRect(labelRect, x2, y2);
    if (labelStyle == 0)
        DrawTicks(canvas, p1, p2, len, u, n, flip, q, labelRect, origin, style);
    else if (labelStyle <= 3)
        DrawLengthLabel(canvas, p1, p2, len, n, unit, labelStyle, q, labelRect, origin, style);
    canvas.restore();
}

void DrawAngleMeasure(QPainter& canvas, const std::array<QPoint, 3>& points, TColor penColor,
                      int32_t penWidth, TIEVRect& labelRect,
                      const std::function<QPoint(QPoint)>& toLayer, double q, QPoint origin,
                      const TIEVMeasureStyle& style) {
    if (points[0].x() == kIEVUnplacedPoint || !(q > 0) || !std::isfinite(q))
        return;
    canvas.save();
    CommonSetup(canvas, penColor, penWidth);
    canvas.setFont(PointFont(QStringLiteral("Arial"), 10 / q));
    std::array<QPoint, 3> layer{};
    int placed = 0;
    // Stops at the first unplaced point, so a measure with two points set shows one ray. The angle
    // and arc below need all three.
    for (; placed < 3 && points[size_t(placed)].x() != kIEVUnplacedPoint; ++placed) {
        layer[size_t(placed)] = toLayer ? toLayer(points[size_t(placed)]) : points[size_t(placed)];
        IEVWidenRect(labelRect, layer[size_t(placed)].x(), layer[size_t(placed)].y());
        if (placed > 0)
            Line(canvas, layer[size_t(placed - 1)], layer[size_t(placed)], origin);
    }
    if (placed == 3) {
        // The angle comes from the points as given, so it does not depend on what toLayer does;
        // the drawing below uses the mapped ones.
        const double theta = VertexAngle(points[0].x(), points[0].y(), points[1].x(), points[1].y(),
                                         points[2].x(), points[2].y());
        const QString text = IEVAngleLabelText(theta, style);
        const QPoint v = layer[1];
        TextAt(canvas, v, text, origin);
        const QFontMetrics fm = canvas.fontMetrics();
        IEVWidenRect(labelRect, v.x(), v.y());
        const QPoint corner = Offset(v, fm.horizontalAdvance(text), fm.height());
        IEVWidenRect(labelRect, corner.x(), corner.y());
        auto reach = [&v](QPoint p) {
            return Trunc32(std::hypot(double(p.x()) - v.x(), double(p.y()) - v.y())) / 4;
        };
        // A quarter of the shorter ray: lengths 50 and 90 give 12 and 22, so r is 12. A ray
        // shorter than 4 gives 0 and no arc.
        const int32_t r = std::min(reach(layer[2]), reach(layer[0]));
        // Counter-clockwise on the screen from the ray to the first point to the ray to the third.
        const double start = IEVLineAngle(v.x(), v.y(), layer[0].x(), layer[0].y());
        double span = IEVLineAngle(v.x(), v.y(), layer[2].x(), layer[2].y()) - start;
        // Keeps the sweep counter-clockwise across the zero direction: from 300 to 30 degrees is
        // -270, which becomes 90.
        if (span < 0)
            span += kTwoPi;
        // drawArc counts in sixteenths of a degree, counter-clockwise from the right like
        // IEVLineAngle, so 90 degrees is 1440.
        if (r > 0)
            canvas.drawArc(QRectF(Dev(v, origin) - QPointF(r, r), QSizeF(2.0 * r, 2.0 * r)),
                           int(std::lround(start * 180 / std::numbers::pi * 16)),
                           int(std::lround(span * 180 / std::numbers::pi * 16)));
        const QPoint lo = Offset(v, -r, -r), hi = Offset(v, r, r);
        IEVWidenRect(labelRect, lo.x(), lo.y());
        IEVWidenRect(labelRect, hi.x(), hi.y());
    }
    canvas.restore();
}

} // namespace orbipix
