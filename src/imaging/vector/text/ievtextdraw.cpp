/*
 * Draws single-text and text-box records on a painter, with DrawTextObject choosing the branch by
 * the record's kind. A single text has its font made at the drawing scale and is then painted
 * either character by character along its stored path or as one rotated line clipped to its box. A
 * text box is handed to a TIETextLayout, which lays out in zoom-1 units and scales the glyphs
 * itself, so its font height is passed on unscaled. The placement arithmetic sits in functions
 * that need no painter and truncates through saturating helpers, because coordinates from files
 * can be extreme.
 */
#include "imaging/vector/text/ievtextdraw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFontMetrics>

#include "imaging/vector/ievmemolayout.h"
#include "imaging/vector/text/ievmeasure.h"
#include "imaging/vector/text/ievtextcolor.h"
#include "imaging/vector/text/ievtextlayout.h"

namespace orbipix {

namespace {

// NaN gives 0 and values beyond the 32-bit range saturate, since casting such a double directly is
// undefined.
int32_t Trunc32(double v) {
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int32_t Round32(double v) {
    return Trunc32(std::nearbyint(v));
}

// Rounds towards minus infinity where plain division goes towards zero: -3 gives -(4 / 2) = -2,
// not -1. Negative values arise when the text is larger than its box.
int32_t FloorHalf(int64_t v) {
    return int32_t(v >= 0 ? v / 2 : -((-v + 1) / 2));
}

// The style bits must match those IEVMakeTextFont tests. The height keeps its sign, because a
// negative height is a character height and a positive one a cell height.
TIETextFont LogFontToTextFont(const TLogFontA& lf, int32_t height, TColor colour) {
    TIETextFont f;
    f.Name = lf.FaceName();
    f.Height = height;
    f.Style = uint8_t((lf.lfWeight >= 600 ? 1 : 0) | (lf.lfItalic != 0 ? 2 : 0) |
                      (lf.lfUnderline != 0 ? 4 : 0) | (lf.lfStrikeOut != 0 ? 8 : 0));
    f.Color = colour;
    return f;
}

// The single text's font: the record's at the zoom, or the box's height when it has none.
QFont SingleTextFont(const TIEVObjectRecord& r, const TIEVRect& target, double zoom) {
    const TLogFontA lf = r.LogFont.value_or(TLogFontA{});
    // The zoom goes into the height here, so IEVMakeTextFont gets a zoom of 1. A height that
    // truncates to 0 (-12 at zoom 0.05 is -0.6) is replaced by 1 below, because 0 would select the
    // 16-pixel default.
    const int32_t height = lf.lfHeight != 0 ? Trunc32(zoom * lf.lfHeight)
                                            : int32_t(int64_t(target.Bottom) - target.Top);
    int px = 0;
    return IEVMakeTextFont(LogFontToTextFont(lf, height == 0 ? 1 : height, r.PenColor), 1.0, true,
                           px);
}

void DrawPathText(QPainter& canvas, const TIEVRect& target, const TIEVObjectRecord& r,
                  const QString& text, const TIEVTextDrawContext& ctx) {
    // The stored path points are fractions of the box: x = 0.5 in a box 200 wide lies 100 pixels
    // from its left edge.
    const double width = std::fabs(double(target.Right) - target.Left);
    const double height = std::fabs(double(target.Bottom) - target.Top);
    std::vector<QPointF> path;
    for (const TIEVPointF& p : r.TextPath)
        path.emplace_back(p.X * width, p.Y * height);
    const QFontMetrics fm(canvas.font());
    for (const TIEVPathCharPlace& place : IEVPathCharPlaces(path, int32_t(text.size()))) {
        const QChar c = text[place.Index];
        const int32_t e = IEVPathCharEscapement(place.Toward.x() - place.At.x(),
                                                place.Toward.y() - place.At.y(), r.TextPathOffset);
        const QPoint p(target.Left + Trunc32(place.At.x()), target.Top + Trunc32(place.At.y()));
        canvas.save();
        // The origin moves to the point before the rotation, so the character turns about its own
        // baseline centre.
        canvas.translate(p);
        // Escapements run counter-clockwise in tenths of a degree and the painter turns clockwise
        // in degrees: 900 becomes -90.
        canvas.rotate(-double(e) / 10);
        // Baseline and centre of the character on the point.
        canvas.drawText(QPointF(-fm.horizontalAdvance(c) / 2.0, 0), QString(c));
        canvas.restore();
        if (ctx.DrawnBounds != nullptr) {
            const QRect box = fm.boundingRect(c);
            // Positions here are less the drawing origin, so it is added back for the bounds. They
            // grow by the size of the unrotated glyph box on both sides of the point.
            const QPoint o = p + ctx.Origin, b(box.width(), box.height());
            for (const QPoint q : {o, o - b, o + b})
                IEVWidenRect(*ctx.DrawnBounds, q.x(), q.y());
        }
    }
}

void DrawSingleText(QPainter& canvas, const TIEVRect& target, const TIEVObjectRecord& r,
                    const TIEVTextDrawContext& ctx) {
    const QString text = r.Text.value_or(QString());
    if (text.isEmpty())
        return;
    // An outline drawn with the painter's one-pixel pen covers x .. x + width, so this box covers
    // left .. right and top .. bottom.
    const QRect box(target.Left, target.Top, target.Right - target.Left,
                    target.Bottom - target.Top);
    // Each way out after this save needs its own restore, or the font, clip and rotation would
    // leak into the caller's painter.
    canvas.save();
    if (ctx.Edited) {
        // The editor shows the text: only a frame one pixel outside it.
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(box.adjusted(-1, -1, 0, 0));
        canvas.restore();
        return;
    }
    canvas.setFont(SingleTextFont(r, target, ctx.Zoom));
    canvas.setPen(IEVToQColor(r.PenColor));
    if (!r.TextPath.empty()) {
        DrawPathText(canvas, target, r, text, ctx);
        canvas.restore();
        return;
    }
    const QFontMetrics fm(canvas.font());
    const double tw = fm.horizontalAdvance(text), th = fm.height();
    const int32_t esc = r.LogFont ? r.LogFont->lfEscapement : 0;
    const QPoint d =
        IEVSingleTextOffset(tw, th, esc, r.TextAlign, double(target.Right) - target.Left,
                            double(target.Bottom) - target.Top);
    // The box: border in the canvas pen, background in its brush.
    canvas.drawRect(box);
    canvas.setBrush(Qt::NoBrush);
    // Set before the translation and rotation, so the clip stays aligned with the box however the
    // text is turned. A QRect made from two points includes both, hence the - 1: a box from 10 to
    // 50 clips to 10 .. 49.
    canvas.setClipRect(
        QRect(QPoint(target.Left, target.Top), QPoint(target.Right - 1, target.Bottom - 1)),
        Qt::IntersectClip);
    canvas.translate(target.Left + d.x(), target.Top + d.y());
    canvas.rotate(-double(esc) / 10);
    canvas.setPen(IEVToQColor(r.PenColor));
    // The painter takes a baseline position; moving down by the ascent puts the top of the text at
    // the translated origin.
    canvas.drawText(QPointF(0, fm.ascent()), text);
    canvas.restore();
}

void DrawMemo(QPainter& canvas, const TIEVRect& target, const TIEVObjectRecord& r,
              const TIEVTextDrawContext& ctx) {
    if (ctx.Edited)
        return; // the editor shows it
    TIETextLayout t;
    t.Text = r.Text.value_or(QString());
    t.CharFormats = r.CharFormats;
    t.Formats = r.Formats;
    const TLogFontA lf = r.LogFont.value_or(TLogFontA{});
    // Unscaled on purpose: line breaks are found at zoom 1, and the layout applies Zoom when it
    // paints.
    t.Font = LogFontToTextFont(lf, lf.lfHeight, r.PenColor);
    IEVSetMemoLayout(t, r);
    t.TextBrushColor = t.BoxBrushColor;
    t.TextBrushStyle = t.BoxBrushStyle;
    t.Zoom = ctx.Zoom;
    t.Antialias = 1;
    // Glyphs take the mask colour through the override, which wins over the kept pen colour, while
    // solid character backgrounds take the canvas brush. The box fill below is left out in this
    // pass.
    if (ctx.MaskPass) {
        t.KeepCanvasColours = 1;
        t.OverrideTextColour = 1;
        t.OverrideColour = ctx.MaskColour;
    }
    t.CollectPlainText = ctx.PlainText != nullptr ? 1 : 0;
    // The next typed character takes the first character's format (the box's own without any).
    t.CurrentFormat = !t.Formats.empty()
                          ? t.Formats[0]
                          : MakeCharFormat(t.Font, r.BrushColor, t.TextBrushStyle, r.TextAlign, 0);
    const TIEVMemoArea area = IEVMemoTextArea(target, r, ctx.Zoom);
    canvas.save();
    if (t.BoxBrushStyle == bsSolid && !ctx.MaskPass)
        canvas.fillRect(
            QRectF(area.Origin.x(), area.Origin.y(), area.Width * ctx.Zoom, area.Height * ctx.Zoom),
            IEVToQColor(r.BrushColor));
    // Passing true for grow keeps the vertical margin of a centred box, which the layout otherwise
    // sets to 0. A scale of 0 leaves the resulting positions unmultiplied.
    t.DrawText(&canvas, area.Origin.x(), area.Origin.y(), area.Width, area.Height, true, 0, false);
    canvas.restore();
    if (ctx.PlainText != nullptr)
        *ctx.PlainText = t.PlainText;
}

// The rectangle inscribed in the ellipse of r (the largest one, same centre and proportions).
QRectF Inscribed(double left, double top, double right, double bottom) {
    // Dividing both sides by the square root of 2 puts the corners on the ellipse: 100 by 50 gives
    // about 70.7 by 35.4.
    const double w = (right - left) / std::numbers::sqrt2, h = (bottom - top) / std::numbers::sqrt2;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    return QRectF(cx - w / 2, cy - h / 2, w, h);
}

} // namespace

std::vector<TIEVPathCharPlace> IEVPathCharPlaces(const std::vector<QPointF>& path, int32_t count) {
    std::vector<TIEVPathCharPlace> places;
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i)
        total += std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
    if (count <= 0 || path.empty())
        return places;
    // Whole pixels: a length of 100 for 7 characters gives 14. A path shorter than the count, or
    // one with a non-finite length, gives 0.
    const double spacing = std::isfinite(total) ? Trunc32(total / double(count)) : 0;
    int32_t next = 0;
    QPointF s = path[0];
    double acc = 0;
    for (size_t i = 1; i < path.size() && next < count; ++i) {
        const QPointF end = path[i];
        acc += std::hypot(end.x() - path[i - 1].x(), end.y() - path[i - 1].y());
        // Steps from s towards the segment's end, one spacing at a time. For a line from 0 to 100
        // and 4 characters the spacing is 25, and they land at 0, 25, 50 and 75. With a spacing of
        // 0 only the count ends this loop.
        while (acc >= spacing && next < count) {
            const QPointF e = acc != 0 ? s + (end - s) * (spacing / acc) : s;
            // A character is used up even where there is no direction to draw it in.
            if (acc != 0)
                places.push_back({next, s, e});
            ++next;
            s = e;
            acc -= spacing;
        }
        // The rest of acc, shorter than one spacing, carries over into the next segment.
        s = end;
    }
    return places;
}

QPoint IEVSingleTextOffset(double tw, double th, int32_t escapement, uint8_t align, double boxW,
                           double boxH) {
    const double a = double(escapement) / 10 * std::numbers::pi / 180;
    // Centres the turned text vertically for every alignment. A centred text of 60 by 20 in a 100
    // by 100 box at 900 gets dy = (100 + 60) / 2 = 80 and dx = (100 - 20) / 2 = 40, so it runs
    // upwards from 80 to 20.
    const int32_t dy = FloorHalf(Trunc32(boxH - std::cos(a) * th + std::sin(a) * tw));
    int32_t dx = 0;
    if (align == 0)
        dx = std::abs(Trunc32(th * std::sin(a)));
    else if (align == 1)
        dx = Trunc32(boxW - tw * std::cos(a));
    else
        dx = FloorHalf(Trunc32(boxW - tw * std::cos(a) - th * std::sin(a)));
    return QPoint(dx, dy);
}

int32_t IEVPathCharEscapement(double dx, double dy, int32_t angleMode) {
    if (angleMode != -10)
        return angleMode;
    // Nearly vertical steps are settled here, which also keeps dx = 0 out of the division below.
    // Since y grows downwards, a positive dy points down.
    if (std::fabs(dx) < 0.01)
        return dy > 0 ? 2700 : 900;
    double angle = std::atan(-dy / dx);
    // The arctangent covers only the right half circle, so leftward directions get half a turn
    // more: (-1, 0) gives 1800. Directions to the right and down come out negative.
    if (dx < 0)
        angle += std::numbers::pi;
    return Trunc32(angle * 180 / std::numbers::pi * 10 + 0.5);
}

TIEVMemoArea IEVMemoTextArea(const TIEVRect& target, const TIEVObjectRecord& r, double zoom) {
    // Only a solid border of positive width takes room from the text.
    const int64_t g = r.BorderStyle == psSolid && r.PenWidth > 0 ? r.PenWidth : 0;
    // Corners from files may span the whole range: sums in 64 bits, results saturated.
    const auto sat = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    TIEVMemoArea area;
    if (r.Freehand != 0) {
        const QRectF image = Inscribed(r.X1, r.Y1, r.X2, r.Y2);
        const QRectF view = Inscribed(target.Left, target.Top, target.Right, target.Bottom);
        area.Width = std::max(3, Round32(std::fabs(image.width()) - 2.0 * double(g) - 2));
        area.Height = std::max(2, Round32(std::fabs(image.height()) - 2.0 * double(g) - 2));
        const int64_t in = Round32(zoom * double(g + 1));
        area.Origin =
            QPoint(sat(int64_t(Round32(view.left())) + in), sat(int64_t(Round32(view.top())) + in));
    } else {
        // The size comes from the record, not from target, so lines break alike at every zoom. A
        // box 100 wide with a border of 2 leaves 100 - 4 - 10 = 86.
        area.Width = sat(std::max<int64_t>(3, std::llabs(int64_t(r.X2) - r.X1) - 2 * g - 10));
        area.Height = sat(std::max<int64_t>(2, std::llabs(int64_t(r.Y2) - r.Y1) - 2 * g - 10));
        // Half of what the size loses, scaled to target pixels: a border of 2 at zoom 2 moves the
        // text in by 14.
        const int64_t in = Round32(zoom * double(g + 5));
        area.Origin = QPoint(sat(int64_t(target.Left) + in), sat(int64_t(target.Top) + in));
    }
    return area;
}

void DrawTextObject(QPainter& canvas, const TIEVRect& target, const TIEVObjectRecord& r,
                    const TIEVTextDrawContext& ctx) {
    if (r.Kind == ovkTEXT)
        DrawSingleText(canvas, target, r, ctx);
    else if (r.Kind == ovkMEMO)
        DrawMemo(canvas, target, r, ctx);
}

} // namespace orbipix
