// The curve shapes of the objects that are not straight (Bezier lines, text lines, mode-200
// lines, smoothed freehand polylines), cached by geometry so that an unchanged object finds its
// shape again. A shape is either the outline of the covered area or the pixels of the centre
// curve. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QPainterPath>
#include <QPoint>
#include <QString>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

class TIEVObjectStore;

struct TCurvedLinePoints {
    std::vector<QPoint> Points; // pixels of the centre curve (raster shapes)
    QPainterPath Path;          // outline of the covered area (path shapes)
    bool HasPath = false;
    TIEVRect Bounds;   // bitmap coordinates
    int32_t Count = 0; // entries of Points in use
    int32_t InUse = 1; // 1 while purging marks it used
};

// The two control points of a line: the stored offsets added to the start, or the points at one
// and two thirds of the line when a control point is not in use.
std::pair<QPoint, QPoint> IEVCurveHandlePoints(const TIEVObjectRecord& r);

// Raster shapes beyond this many pixels are not built: coordinates come from files.
constexpr int64_t kIEVMaxCurveRaster = int64_t(8) << 20;

class TIEVCurveShapeCache {
public:
    // dpiScale: the layer's DpiScale; unset, values are taken as they are.
    explicit TIEVCurveShapeCache(std::function<int32_t(int32_t)> dpiScale = {});

    // The mode-200 curve path of a line (the line renderer's); unset, such lines have no shape.
    std::function<std::optional<QPainterPath>(const TIEVObjectRecord&)> Mode200Path;
    // Whether the polyline is being drawn (a closed one is then smoothed as open).
    std::function<bool(const TIEVObjectRecord&)> IsBeingDrawn;

    // The key of the object's shape; empty when the object has none.
    static QString CurveShapeKey(const TIEVObjectRecord& r);
    // The object's shape, built on the first request (a text line's LineTextHeight, a smooth
    // polyline's GeometryHash and CurveBounds are stored into r); nullptr when it has none.
    const TCurvedLinePoints* GetCurveShape(TIEVObjectRecord& r);
    // As above for a record that must stay unchanged (hit testing); the shape is cached alike.
    const TCurvedLinePoints* GetCurveShape(const TIEVObjectRecord& r);
    double CurveShapeDistance(double x, double y, const TCurvedLinePoints* shape) const;
    // Frees the shapes that no curved line of the store uses any more (smooth polylines' shapes
    // are not kept: they are built again on the next request).
    void PurgeCurveCache(TIEVObjectStore& store);
    void FreeCurveCache() { shapes_.clear(); }
    int Count() const { return int(shapes_.size()); }

    // Sets the store's curve-shape hooks to this cache (which must outlive them).
    void Connect(TIEVObjectStore& store);

    // The smooth curve of a freehand polyline, widened, into shape; false when the record is not
    // such a polyline or its curve is not valid.
    bool BuildSmoothPolylinePath(TIEVObjectRecord& r, TCurvedLinePoints& shape);

private:
    int32_t DpiScale(int32_t v) const { return dpiScale_ ? dpiScale_(v) : v; }
    std::shared_ptr<TCurvedLinePoints> BuildCurveShape(TIEVObjectRecord& r, QPoint start,
                                                       QPoint end, QPoint c1, QPoint c2);
    void BuildTextBand(TIEVObjectRecord& r, QPoint start, QPoint end, QPoint c1, QPoint c2,
                       TCurvedLinePoints& shape);
    bool BuildRaster(QPoint start, QPoint end, QPoint c1, QPoint c2, TCurvedLinePoints& shape);

    std::function<int32_t(int32_t)> dpiScale_;
    std::unordered_map<QString, std::shared_ptr<TCurvedLinePoints>> shapes_;
};

} // namespace orbipix
