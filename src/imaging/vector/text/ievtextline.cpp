/*
 * Turns a string into glyph outlines that follow a single Bezier segment, or finds how far the
 * line must be lengthened to hold the string. Both uses begin alike: the font is made, the curve
 * is built from left to right and measured, and the text is cut to the measured length. Drawing
 * then lays the kept lines out flat as one path, centres it on the curve's length and bends it.
 * Fitting repeats the cut with a longer line until nothing is dropped, and returns just the moved
 * end point.
 */
#include "imaging/vector/text/ievtextline.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include "common/cp1252.h"
#include "imaging/vector/text/ievcurve.h"

namespace orbipix {

namespace {

constexpr int kMaxFitSteps = 50;

// The curve always runs from its left end, so the text never stands upside down.
TIEVCurve LeftToRightCurve(QPoint pa, QPoint ca, QPoint cb, QPoint pb) {
    // The control points swap together with the ends, so each one stays beside its own end and the
    // shape is unchanged.
    if (pb.x() < pa.x()) {
        std::swap(pa, pb);
        std::swap(ca, cb);
    }
    return TIEVCurve({{float(pa.x()), float(pa.y()), float(ca.x()), float(ca.y())},
                      {float(cb.x()), float(cb.y()), float(pb.x()), float(pb.y())}});
}

// The lines of the fitted text as one path at the origin: the block's bottom on the base line
// y = 0, each line placed by the alignment about x = 0.
QPainterPath TextBlockPath(const QString& text, const QFont& font, int alignment) {
    // Baselines count up from the block's bottom. With two lines, a line spacing of 20 and an
    // ascent of 15 they fall at -25 and -5, which leaves room below the last line for descenders.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const QFontMetricsF fm(font);
    const QStringList lines = text.split(QChar(10));
    const double step = fm.lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double width = fm.horizontalAdvance(lines[i]);
        const double x = alignment == 1 ? -width / 2 : alignment == 2 ? -width : 0.0;
        const double baseline = -double(lines.size() - i) * step + fm.ascent();
        path.addText(QPointF(x, baseline), font, lines[i]);
    }
    return path;
}

double CurveLength(const TIEVCurve& curve) {
    return curve.SegmentLengths().empty() ? 0.0 : double(curve.SegmentLengths()[0]);
}

} // namespace

QFont IEVLineTextFont(const QByteArray& family, double pixelSize, int styleBits) {
    QString name = Cp1252ToUnicode(family);
    if (name.isEmpty() || !QFontDatabase::hasFamily(name))
        name = QStringLiteral("Arial");
    QFont font(name);
    // The upper clamp comes before the rounding so that a huge size still fits an int; the lower
    // one is there because Qt rejects a pixel size of 0.
    font.setPixelSize(std::max(1, int(std::lround(std::min(pixelSize, 100000.0)))));
    font.setBold((styleBits & kIEVFontBold) != 0);
    font.setItalic((styleBits & kIEVFontItalic) != 0);
    font.setUnderline((styleBits & kIEVFontUnderline) != 0);
    font.setStrikeOut((styleBits & kIEVFontStrikeOut) != 0);
    return font;
}

// Works in one pass. With w = 50 and unkerned characters 20 wide, "abcd", line feed, "ef" keeps
// "ab" (40), drops c (60) and skips d, then resumes at the line feed and keeps "ef"; fits ends up
// false.
QString IEVFitLineText(const QString& text, const QFont& font, double w, bool& fits) {
    const QFontMetricsF fm(font);
    fits = true;
    QString result;
    bool atLineStart = true, skipping = false;
    double widest = 0;    // widest finished line
    double lineWidth = 0; // width of the current line
    QChar previous;
    for (const QChar c : text) {
        if (skipping) {
            if (c.unicode() != 10)
                continue;
            skipping = false;
        }
        if (c.unicode() == 10) {
            widest = std::max(widest, lineWidth);
            lineWidth = 0;
            result += c;
            atLineStart = true;
            continue;
        }
        if (atLineStart) {
            result += c;
            lineWidth = fm.horizontalAdvance(c);
            atLineStart = false;
        } else {
            // The width of the whole text so far with c: the pair's advance carries the kerning,
            // so each character costs one measurement whatever the length of the line.
            const QString pair = QString(previous) + c;
            const double grown =
                lineWidth + fm.horizontalAdvance(pair) - fm.horizontalAdvance(previous);
            if (std::max(widest, grown) > w) {
                skipping = true;
                fits = false;
                continue;
            }
            result += c;
            lineWidth = grown;
        }
        previous = c;
    }
    // Trailing breaks would become empty lines in TextBlockPath and lift the visible text off the
    // curve. Removing them does not clear fits.
    while (!result.isEmpty() && (result.back().unicode() == 10 || result.back().unicode() == 13))
        result.chop(1);
    return result;
}

std::optional<QPainterPath> BuildTextAlongLinePath(QPoint pa, QPoint ca, QPoint cb, QPoint pb,
                                                   const QString& text, const QByteArray& fontName,
                                                   int fontStyle, int alignment, int fontHeight,
                                                   double scale, bool fitMode, QPoint& endPoint) {
    endPoint = QPoint(0, 0);
    const double size = std::fabs(double(fontHeight) * scale);
    if (!std::isfinite(size))
        return std::nullopt;
    const QFont font = IEVLineTextFont(fontName, size, fontStyle);
    TIEVCurve curve = LeftToRightCurve(pa, ca, cb, pb);
    curve.MeasureCurve();
    bool fits = true;
    // One font size of the curve's length is held back: a length of 200 at size 20 leaves 180 for
    // the text. On a curve shorter than that the width is 0, and each line keeps just its first
    // character.
    QString fitted = IEVFitLineText(text, font, std::max(CurveLength(curve) - size, 0.0), fits);
    if (fitMode) {
        for (int step = 0; !fits && step < kMaxFitSteps; ++step) {
            // The right end moves on, away from its control point (or the other end).
            QPoint& e = pb.x() < pa.x() ? pa : pb;
            const QPoint own = pb.x() < pa.x() ? ca : cb;
            // A control point lying on its own end gives no direction, as on a straight line, so
            // the opposite end is used. A line from (0, 0) to (100, 0) at size 20 then grows to
            // (120, 0). Since e refers to pa or pb itself, the next curve is built from the moved
            // end.
            const QPoint ref = own != e ? own : (&e == &pa ? pb : pa);
            const double dx = double(e.x()) - ref.x(), dy = double(e.y()) - ref.y();
            const double d = std::hypot(dx, dy);
            // Coinciding points have no direction and would divide by zero; the end then stays put
            // and endPoint is not written.
            if (size > 0 && d > 0) {
                e = QPoint(int(std::lround(e.x() + size * dx / d)),
                           int(std::lround(e.y() + size * dy / d)));
                endPoint = e;
            }
            curve = LeftToRightCurve(pa, ca, cb, pb);
            curve.MeasureCurve();
            fitted = IEVFitLineText(text, font, std::max(CurveLength(curve) - size, 0.0), fits);
        }
        return std::nullopt;
    }
    QPainterPath path = TextBlockPath(fitted, font, alignment);
    // Until the warp, x is the distance along the curve. For a length of 200 and bounds from -60
    // to 60 the shift is 40 + 60 = 100, so the text covers 40 to 160.
    const QRectF bounds = path.boundingRect();
    const double length = CurveLength(curve);
    if (bounds.width() > 0)
        path.translate((length - bounds.width()) / 2 - bounds.x(), 0);
    curve.MeasureSegment(0);
    curve.WarpPoints(path, 0, float(length));
    path.setFillRule(Qt::WindingFill);
    return path;
}

bool IEVLineTextGlyphs(const TIEVObjectRecord& r, QPointF p1, QPointF c1, QPointF c2, QPointF p2,
                       bool curved, double scale, QPainterPath& glyphs) {
    if (r.LineText.isEmpty())
        return false;
    const QPoint a = p1.toPoint(), b = p2.toPoint();
    QPoint end;
    // The height is made positive in 64 bits and then capped, because the most negative 32-bit
    // value has no positive 32-bit counterpart. A straight line passes its ends as their own
    // control points.
    const std::optional<QPainterPath> path = BuildTextAlongLinePath(
        a, curved ? c1.toPoint() : a, curved ? c2.toPoint() : b, b, r.LineText, r.FontName,
        r.TextFontStyle, r.LineTextAlign,
        int32_t(std::min<int64_t>(std::llabs(r.TextFontHeight), INT32_MAX)), scale, false, end);
    // Text without outlines, such as spaces alone, also counts as nothing to draw, and glyphs
    // keeps its former content.
    if (!path || path->isEmpty())
        return false;
    glyphs = *path;
    return true;
}

} // namespace orbipix
