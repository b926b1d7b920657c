/*
 * Turns curved lines and smoothed freehand polylines into shapes for hit testing and bounds, and
 * keeps them in a map under a text key made from their geometry. A request looks up the key and on
 * a miss builds a text band, a widened path or a list of curve pixels; the distance test then
 * reads whichever form the shape has. Building may write measured values back into the record, so
 * the key is taken again before the shape is stored. The map owns the shapes, so a returned
 * pointer lasts until a purge or clear drops its entry.
 */
#include "imaging/vector/text/ievcurvecache.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include "imaging/container/ieimageutils.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/text/ievcurve.h"
#include "imaging/vector/text/ievtextline.h"

namespace orbipix {

namespace {

constexpr double kFar = 100000;

int32_t Clamp32(double v) {
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

int32_t Round32(double v) {
    return Clamp32(std::nearbyint(v));
}

bool HasLineShape(const TIEVObjectRecord& r) {
    return r.Kind == ovkLINE &&
           (r.Curve1 != 0 || r.Curve2 != 0 || r.LineMode == 100 || r.LineMode == 200);
}

bool HasPolylineShape(const TIEVObjectRecord& r) {
    return r.Kind == ovkPOLYLINE && r.Highlight == 0 && r.SmoothPolyline != 0 && r.Freehand != 0;
}

// Bounds of a path grown as the shapes keep them: one pixel before, two after.
TIEVRect PathBounds(const QPainterPath& path) {
    const QRectF b = path.boundingRect();
    return {Clamp32(b.x() - 1), Clamp32(b.y() - 1), Clamp32(b.x() + b.width() + 2),
            Clamp32(b.y() + b.height() + 2)};
}

// Walks the elements backwards and joins them with lines, so the path must already be flattened
// into one subpath; Bezier control points would turn into corners.
QPainterPath Reversed(const QPainterPath& path) {
    QPainterPath out;
    for (int i = path.elementCount() - 1; i >= 0; --i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (out.elementCount() == 0)
            out.moveTo(e);
        else
            out.lineTo(e);
    }
    return out;
}

QString Num(int64_t v) {
    return QString::number(v);
}

} // namespace

// Both offsets are relative to the start point, the second one too. With neither in use, a line
// from (0, 0) to (90, 30) gets (30, 10) and (60, 20), which keeps the curve straight. Sums are
// formed as doubles so that extreme coordinates saturate instead of overflowing.
std::pair<QPoint, QPoint> IEVCurveHandlePoints(const TIEVObjectRecord& r) {
    const double dx = double(r.X2) - r.X1, dy = double(r.Y2) - r.Y1;
    const QPoint c1 = r.Curve1 != 0 ? QPoint(Clamp32(double(r.X1) + r.Curve1DX),
                                             Clamp32(double(r.Y1) + r.Curve1DY))
                                    : QPoint(Round32(r.X1 + dx / 3), Round32(r.Y1 + dy / 3));
    const QPoint c2 =
        r.Curve2 != 0
            ? QPoint(Clamp32(double(r.X1) + r.Curve2DX), Clamp32(double(r.Y1) + r.Curve2DY))
            : QPoint(Round32(r.X1 + 2 * dx / 3), Round32(r.Y1 + 2 * dy / 3));
    return {c1, c2};
}

TIEVCurveShapeCache::TIEVCurveShapeCache(std::function<int32_t(int32_t)> dpiScale)
    : dpiScale_(std::move(dpiScale)) {}

QString TIEVCurveShapeCache::CurveShapeKey(const TIEVObjectRecord& r) {
    const QChar comma(u',');
    if (HasPolylineShape(r))
        return QStringLiteral("POLY") + Num(r.X1) + comma + Num(r.Y1) + comma + Num(r.X2) + comma +
               Num(r.Y2) + comma + Num(r.PointCount()) +
               (r.Closed != 0 ? QStringLiteral("C") : QStringLiteral("O"));
    if (!HasLineShape(r))
        return {};
    const auto [c1, c2] = IEVCurveHandlePoints(r);
    QString key = Num(r.X1) + comma + Num(r.Y1) + comma + Num(r.X2) + comma + Num(r.Y2) + comma +
                  Num(c1.x()) + comma + Num(c1.y()) + comma + Num(c2.x()) + comma + Num(c2.y());
    // The tail differs by mode, so lines with equal points but different kinds of shape do not
    // share a key: mode 100 adds two numbers, mode 200 one, and the rest a word.
    if (r.LineMode == 100)
        key += comma + Num(r.TextFontHeight) + comma + Num(r.LineTextHeight);
    else if (r.LineMode == 200)
        key += comma + Num(r.HighlightMode);
    else
        key += comma + (r.EndShape != 0 ? QStringLiteral("True") : QStringLiteral("False"));
    return key + comma + Num(r.PenWidth);
}

const TCurvedLinePoints* TIEVCurveShapeCache::GetCurveShape(const TIEVObjectRecord& r) {
    // The builders write into the record, so they get a copy; being non-const, it also selects the
    // other overload rather than calling this one again. A text line still at height 0 is
    // therefore measured anew on each call.
    TIEVObjectRecord copy = r;
    return GetCurveShape(copy);
}

const TCurvedLinePoints* TIEVCurveShapeCache::GetCurveShape(TIEVObjectRecord& r) {
    const QString key = CurveShapeKey(r);
    if (key.isEmpty())
        return nullptr;
    if (const auto found = shapes_.find(key); found != shapes_.end()) {
        found->second->InUse = 1;
        return found->second.get();
    }
    const auto [c1, c2] = IEVCurveHandlePoints(r);
    std::shared_ptr<TCurvedLinePoints> shape =
        BuildCurveShape(r, QPoint(r.X1, r.Y1), QPoint(r.X2, r.Y2), c1, c2);
    if (!shape)
        return nullptr;
    shape->InUse = 1;
    // A text line may just have measured its text height, which is part of its key. The key it
    // was asked by (height 0, "measure again") does not name the text: kept under it, the band
    // of an empty text would be found again for the words typed next, and cut them. A shape
    // already kept under the measured key stays (callers may still hold it).
    return shapes_.try_emplace(CurveShapeKey(r), shape).first->second.get();
}

std::shared_ptr<TCurvedLinePoints> TIEVCurveShapeCache::BuildCurveShape(TIEVObjectRecord& r,
                                                                        QPoint start, QPoint end,
                                                                        QPoint c1, QPoint c2) {
    const int64_t minX = std::min({start.x(), end.x(), c1.x(), c2.x()});
    const int64_t maxX = std::max({start.x(), end.x(), c1.x(), c2.x()});
    const int64_t minY = std::min({start.y(), end.y(), c1.y(), c2.y()});
    const int64_t maxY = std::max({start.y(), end.y(), c1.y(), c2.y()});
    // The box covers the controls too. w counts columns including both ends while h is a plain
    // difference, so a vertical line has w = 1 and a horizontal one h = 0. Text and mode-200 lines
    // are refused just when all four points coincide, other lines also when they are purely
    // vertical or horizontal.
    const int64_t w = maxX - minX + 1, h = maxY - minY;
    if (r.Kind == ovkPOLYLINE) {
        if (r.PointCount() < 3 || (w < 2 && h == 0))
            return nullptr;
    } else if (r.LineMode == 100 || r.LineMode == 200) {
        if (w < 2 && h == 0)
            return nullptr;
    } else if (w < 2 || h == 0) {
        return nullptr;
    }
    auto shape = std::make_shared<TCurvedLinePoints>();
    if (r.Kind == ovkPOLYLINE) {
        // Without a valid smooth curve the polyline is measured by its own segments.
        if (!BuildSmoothPolylinePath(r, *shape))
            return nullptr;
    } else if (r.LineMode == 100) {
        BuildTextBand(r, start, end, c1, c2, *shape);
    } else if (r.LineMode == 200) {
        // Without a path the empty shape is still returned and cached, and CurveShapeDistance then
        // reports kFar for it.
        if (std::optional<QPainterPath> curve = Mode200Path ? Mode200Path(r) : std::nullopt) {
            QPainterPathStroker stroker;
            stroker.setWidth(double(DpiScale(3)) + r.PenWidth + 2);
            shape->Path = IEVFlattenPath(stroker.createStroke(*curve), 0.25);
            shape->Bounds = PathBounds(shape->Path);
            shape->HasPath = true;
        }
    } else if (!BuildRaster(start, end, c1, c2, *shape)) {
        return nullptr; // too large: measured by its straight segment
    }
    return shape;
}

void TIEVCurveShapeCache::BuildTextBand(TIEVObjectRecord& r, QPoint start, QPoint end, QPoint c1,
                                        QPoint c2, TCurvedLinePoints& shape) {
    // A height of 0 or less means not yet measured. The text path has its baseline at y = 0, so a
    // top of -14 and a height of 18 give 18 + 1 = 19. Blank text has no outline to measure and
    // gets a scaled 10.
    if (r.LineTextHeight <= 0) {
        if (!r.LineText.trimmed().isEmpty()) {
            QPainterPath text;
            text.addText(
                QPointF(0, 0),
                IEVLineTextFont(r.FontName, std::fabs(double(r.TextFontHeight)), r.TextFontStyle),
                r.LineText);
            const QRectF b = text.boundingRect();
            r.LineTextHeight = Round32(std::max(std::fabs(b.top()), b.height())) + 1;
        } else {
            r.LineTextHeight = DpiScale(10);
        }
    }
    // Running left to right puts the offset curve on the same side whichever way the line was
    // drawn. The controls must swap along with the ends, or the curve would change its form.
    if (end.x() < start.x()) {
        std::swap(start, end);
        std::swap(c1, c2);
    }
    const double s10 = IEScaleByScreenDPI(10.0);
    const std::optional<QPainterPath> offset =
        BuildArrowAlongCurvePath(100, 0, 0, -(double(r.LineTextHeight) + s10), start, c1, c2, end,
                                 false, false, false, false);
    if (!offset)
        return;
    QPainterPath centre(start);
    centre.cubicTo(c1, c2, end);
    centre = IEVFlattenPath(centre, r.GroupId <= 10 ? IEScaleByScreenDPI(5.0) : 0.0);
    QPainterPath band = *offset;
    // The outline goes out along the offset curve and back along the centre curve. Appending the
    // centre unreversed would make the two sides cross.
    const QPainterPath back = Reversed(centre);
    for (int i = 0; i < back.elementCount(); ++i)
        band.lineTo(back.elementAt(i));
    band.closeSubpath();
    shape.Path = band;
    shape.Bounds = PathBounds(band);
    shape.HasPath = true;
}

bool TIEVCurveShapeCache::BuildRaster(QPoint start, QPoint end, QPoint c1, QPoint c2,
                                      TCurvedLinePoints& shape) {
    const int64_t minX = std::min({start.x(), end.x(), c1.x(), c2.x()});
    const int64_t minY = std::min({start.y(), end.y(), c1.y(), c2.y()});
    // A Bezier curve stays within the box of its four points, so a bitmap of that box holds it.
    // For x from 10 to 20 and y from 5 to 8, w is 11 and h is 3, giving 11 by 4 pixels.
    const int64_t w = int64_t(std::max({start.x(), end.x(), c1.x(), c2.x()})) - minX + 1;
    const int64_t h = int64_t(std::max({start.y(), end.y(), c1.y(), c2.y()})) - minY;
    // A curve from a damaged file can span the whole coordinate range: no bitmap that size.
    if (w * (h + 1) > kIEVMaxCurveRaster)
        return false;
    QImage raster(int(w), int(h + 1), QImage::Format_Grayscale8);
    raster.fill(0);
    {
        QPainter painter(&raster);
        painter.setPen(QPen(Qt::white, 1));
        const QPointF o{double(minX), double(minY)};
        QPainterPath curve(QPointF(start) - o);
        curve.cubicTo(QPointF(c1) - o, QPointF(c2) - o, QPointF(end) - o);
        painter.drawPath(curve);
    }
    // Bounds the memory of a shape: w = 11 and h = 3 allow 30 points. Rows are read from the top,
    // so Points is in row order, not in order along the curve.
    const int64_t cap = (w + h) * 2 + 2;
    for (int y = 0; y < raster.height(); ++y) {
        const uchar* row = raster.constScanLine(y);
        for (int x = 0; x < raster.width() && int64_t(shape.Points.size()) < cap; ++x)
            if (row[x] > 128)
                shape.Points.emplace_back(int(x + minX), int(y + minY));
    }
    // HasPath and Bounds stay at their defaults, so the distance test uses the pixels and the
    // TextBounds hook declines.
    shape.Count = int32_t(shape.Points.size());
    return true;
}

bool TIEVCurveShapeCache::BuildSmoothPolylinePath(TIEVObjectRecord& r, TCurvedLinePoints& shape) {
    if (!HasPolylineShape(r) || r.PointCount() <= 2)
        return false;
    r.GeometryHash = int32_t(uint32_t(r.X1) * 7u + uint32_t(r.X2) * 11u + uint32_t(r.Y1) * 5u +
                             uint32_t(r.Y2) * 17u + uint32_t(r.PointCount()) * 3u +
                             (r.Closed != 0 ? 17321u : 0u));
    const TIEVRect& f = r.PointsFrame;
    const double fw = double(f.Right) - f.Left, fh = double(f.Bottom) - f.Top;
    // Points are stored in the coordinates of PointsFrame and mapped to the record's present
    // rectangle: with a frame from 0 to 100 and X from 50 to 250, sx is 2 and 30 becomes 110. A
    // frame without extent keeps scale 1 to avoid dividing by zero.
    const double sx = fw != 0 ? (double(r.X2) - r.X1) / fw : 1.0;
    const double sy = fh != 0 ? (double(r.Y2) - r.Y1) / fh : 1.0;
    const double thin = DpiScale(10), join = DpiScale(4);
    std::vector<QPointF> kept;
    for (size_t i = 0; i < r.Points.size(); ++i) {
        const QPointF p(std::nearbyint((r.Points[i].x() - double(f.Left)) * sx) + r.X1,
                        std::nearbyint((r.Points[i].y() - double(f.Top)) * sy) + r.Y1);
        if (kept.empty()) {
            kept.push_back(p);
            continue;
        }
        // Distance is taken from the last kept point, so a run of tiny steps still yields a point
        // once it has gone far enough. Unscaled, x = 0, 6, 12 keeps 0 and 12.
        const double d = std::hypot(p.x() - kept.back().x(), p.y() - kept.back().y());
        if (d > thin)
            kept.push_back(p);
        else if (i + 1 == r.Points.size())
            // The last point always ends the curve: it replaces a close kept point.
            (d <= join && kept.size() > 2) ? void(kept.back() = p) : kept.push_back(p);
    }
    const bool closed = r.Closed != 0 && !(IsBeingDrawn && IsBeingDrawn(r));
    const size_t n = kept.size();
    if (n < 2)
        return false;
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    std::vector<QPointF> chain{closed ? mid(kept[0], kept[1]) : kept[0]};
    // Both controls sit on the kept point p, which pulls the curve towards it while the joints lie
    // on midpoints. The parameters are copies because chain[0] is passed in below and the insert
    // may move the vector's storage.
    auto segment = [&chain](QPointF p, QPointF to) { chain.insert(chain.end(), {p, p, to}); };
    for (size_t i = 1; i + 1 < n; ++i)
        segment(kept[i], (!closed && i + 2 == n) ? kept[i + 1] : mid(kept[i], kept[i + 1]));
    if (closed) {
        segment(kept[n - 1], mid(kept[n - 1], kept[0]));
        segment(kept[0], chain[0]);
    }
    if (chain.size() <= 3)
        return false;
    QPainterPath curve(chain[0]);
    for (size_t i = 1; i + 2 < chain.size(); i += 3)
        curve.cubicTo(chain[i], chain[i + 1], chain[i + 2]);
    const QRectF b = curve.boundingRect();
    if (!(b.width() > 0 && b.height() > 0))
        return false;
    const TIEVRect bounds{Clamp32(b.x() - 1), Clamp32(b.y() - 1), Clamp32(b.x() + b.width() + 1),
                          Clamp32(b.y() + b.height() + 1)};
    // Stored before the validity test, so a curve refused there leaves its bounds in the record
    // too.
    r.CurveBounds = bounds;
    const double bw = double(bounds.Right) - bounds.Left, bh = double(bounds.Bottom) - bounds.Top;
    const bool valid = bw > 0 && std::fabs(bw - std::fabs(double(r.X2) - r.X1)) < 2000 && bh > 0 &&
                       std::fabs(bh - std::fabs(double(r.Y2) - r.Y1)) < 2000;
    if (!valid)
        return false;
    QPainterPathStroker stroker;
    stroker.setWidth(double(DpiScale(6)) + r.PenWidth);
    shape.Path = IEVFlattenPath(stroker.createStroke(curve), 0.25);
    shape.HasPath = true;
    shape.Bounds = bounds;
    return true;
}

double TIEVCurveShapeCache::CurveShapeDistance(double x, double y,
                                               const TCurvedLinePoints* shape) const {
    if (shape == nullptr)
        return kFar;
    if (shape->HasPath)
        return shape->Path.contains(QPointF(x, y)) ? 0.0 : kFar;
    if (shape->Count <= 0)
        return kFar;
    double best = kFar * kFar;
    for (int32_t i = 0; i < shape->Count; ++i) {
        const double dx = shape->Points[size_t(i)].x() - x, dy = shape->Points[size_t(i)].y() - y;
        best = std::min(best, dx * dx + dy * dy);
    }
    // Unscaled, a nearest pixel at distance 5 gives 5 - 1 - 2 = 2, and anything within 3 counts as
    // a direct hit.
    return std::max(0.0, std::sqrt(best) - 1 - DpiScale(2));
}

// Mark and sweep: marks are cleared, requests for the lines in the store set them again, and
// shapes still at 0 go. The requests may also build new shapes and store a measured text height in
// the records.
void TIEVCurveShapeCache::PurgeCurveCache(TIEVObjectStore& store) {
    for (auto& [key, shape] : shapes_)
        shape->InUse = 0;
    for (int32_t i = store.ObjectCount() - 1; i >= 0; --i) {
        TIEVObjectRecord* r = store.Record(store.GetObjectFromIndex(i));
        if (r != nullptr && HasLineShape(*r))
            GetCurveShape(*r);
    }
    std::erase_if(shapes_, [](const auto& entry) { return entry.second->InUse == 0; });
}

// A false result leaves the output argument untouched. The records arrive const, so the copying
// overload of GetCurveShape is used.
void TIEVCurveShapeCache::Connect(TIEVObjectStore& store) {
    store.CurveShapes.Distance = [this](const TIEVObjectRecord& r, double x, double y,
                                        double& distance) {
        const TCurvedLinePoints* shape = GetCurveShape(r);
        if (shape == nullptr)
            return false;
        distance = CurveShapeDistance(x, y, shape);
        return true;
    };
    store.CurveShapes.TextBounds = [this](const TIEVObjectRecord& r, TIEVRect& bounds) {
        const TCurvedLinePoints* shape = GetCurveShape(r);
        if (shape == nullptr || !shape->HasPath)
            return false;
        bounds = shape->Bounds;
        return true;
    };
}

} // namespace orbipix
