// The layer painter: draws a store's objects in z-order over a target (the view's back buffer in
// layer coordinates, or an image in bitmap coordinates). Each object is rendered by the
// per-object drawing into its own transparent picture, at twice the size where antialiasing
// asks for supersampling, and blended onto the target with the object's opacity. A rendering
// made into the view at factor 1 is kept and only blended again on the next paint, until the
// store marks it stale. User-interface thread only.
//
// Not here yet: the shadow inside a transparent text box.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include <QImage>
#include <QPoint>
#include <QRect>

#include "imaging/vector/ievectrecord.h"

namespace orbipix {

class TIEVObjectStore;

// The yellow highlighter square behind a framed picture (its picture's height in pixels, 0 when
// it has none), and the highlighter marking the area a magnifier enlarges (lensZoom its
// magnification); both are boxes under the object's id + 1.
TIEVObjectRecord IEVFramedPictureFigure(const TIEVObjectRecord& r, int32_t pictureHeight);
TIEVObjectRecord IEVMagnifierSourceFigure(const TIEVObjectRecord& r, double lensZoom);

// The view as the painter sees it.
struct TIEVLayerView {
    double ZoomFactor = 1.0; // 1.0 at 100 %
    QPoint BitmapOrigin;     // view position of bitmap pixel (0, 0) (BitmapToScreenX/Y(0))
    QRect ImageArea;         // the image's displayed area in view coordinates; empty: all
    bool ToBitmap = false;   // draw in bitmap coordinates (merging into the image)
    bool Antialias = false;  // supersample where edges matter
    bool UseCacheInBitmap = false;
    int32_t EditedHandle = -3; // the text object being edited in place
    int32_t StrokeHandle = -3; // the polyline being drawn, when one is
    int32_t ScreenDpi = 96;
    // Objects hanging over the image's edge are faded there: the alpha outside ImageArea is
    // divided by this (the view's background decides it; 0 or 1: no fading).
    int32_t FadeDivisor = 0;
};

// Draws one object (the per-object drawing): into target at its layer position (ToLayerX/Y
// through `view`) less cacheOrigin, f the supersampling factor, in view coordinates when inView;
// widens the record's LabelRect (layer coordinates) and sets DrawValue; true when anything was
// drawn. The picture is transparent: one pass in the object's own colours gives both its
// coverage and its colours (the painter applies the opacity), so maskPass is always false here.
using TIEVDrawObject =
    std::function<bool(TIEVObjectRecord& r, int32_t hobj, QImage& target, const TIEVLayerView& view,
                       bool inView, QPoint cacheOrigin, int32_t f, bool maskPass, bool antialias)>;

// Renderings larger than this many pixels are cut to the target's area (and not kept).
constexpr int64_t kIEVMaxLayerEntry = int64_t(4096) * 4096;

class TIEVLayerPainter {
public:
    TIEVDrawObject DrawObject;
    // A magnifier's magnification from its MagnifierZoom; unset, the value itself (at least 1).
    std::function<double(int32_t magnifierZoom)> LensZoomFactor;

    // Draws every object over the view's freshly painted back buffer, then the grips. Zoomed in,
    // the objects are drawn at 100 % into a reduced copy that is then enlarged, so that they
    // scale exactly like the image's pixels (and their renderings fit every zoom above 100 %).
    void DrawObjectsOnBackBuffer(TIEVObjectStore& store, QImage& backBuffer,
                                 const TIEVLayerView& view);
    // The selection grips over the back buffer (the view's); unset, none.
    std::function<void(QImage& backBuffer)> DrawGrips;

    // Draws the objects (hobj -1: all) onto target.
    void DrawObjectLayer(TIEVObjectStore& store, QImage& target, const TIEVLayerView& view,
                         int32_t hobj = -1);
    // Objects drawn by the last DrawObjectLayer (blended from the cache or rendered).
    int32_t DrawnCount() const { return drawn_; }
    // Frees the renderings of objects the store no longer has.
    void Purge(const TIEVObjectStore& store);

    static int32_t SupersamplingFactor(const TIEVObjectRecord& r, bool antialias);
    static bool IsBlendObject(const TIEVObjectRecord& r, bool strokeInProgress);
    // The object blurs or pixelates what lies under it, so it reads the target beyond any part
    // of it: a paint of part of the view must give the layer the whole view.
    static bool ReadsAroundItself(const TIEVObjectRecord& r);
    // A bitmap coordinate in the layer: through the view (zoom and scroll) or as it is, times f.
    static int64_t ToLayerX(const TIEVLayerView& view, int32_t x, bool inView, int32_t f);
    static int64_t ToLayerY(const TIEVLayerView& view, int32_t y, bool inView, int32_t f);
    bool IsObjectVisibleInView(const TIEVObjectStore& store, const TIEVObjectRecord& r,
                               const TIEVLayerView& view, bool inView, int32_t f) const;

private:
    struct Entry {
        QImage Image; // premultiplied ARGB
        int32_t Mark = 0;
        int32_t OffsetX = 0, OffsetY = 0, Width = 0, Height = 0, SourceX = 0, SourceY = 0;
    };
    static constexpr int32_t kValidMark = 76938;
    bool BlendCached(TIEVObjectStore& store, const TIEVObjectRecord& r, QImage& target,
                     const TIEVLayerView& view);
    // Renders `drawing` (the object's record, or a figure made from it) at factor f and blends
    // it; the object's label rectangle takes the drawn area when keepLabel.
    void Render(TIEVObjectStore& store, int32_t hobj, QImage& target, const TIEVLayerView& view,
                const TIEVObjectRecord& drawing, int32_t f, bool blend, bool keepLabel);

    // Blurs or pixelates what lies under a highlighter, as its kind and options ask.
    static void ApplyRegionEffect(QImage& entry, const TIEVObjectRecord& r,
                                  const TIEVLayerView& view, bool inView, QPoint origin, int32_t f);

    std::map<int32_t, Entry> entries_;
    int32_t drawn_ = 0;
};

} // namespace orbipix
