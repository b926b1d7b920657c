// The vector view as its tests show it: offscreen, without border or bars, over a 24-bit
// picture whose pixels a function gives; and the objects its tests place on it.
#pragma once

#include <functional>
#include <memory>

#include <QRect>
#include <QTest>

#include "imaging/container/ieutils.h"
#include "imaging/vector/ievectstore.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix::test {

// False when the window was never exposed.
inline bool ShowVectView(std::unique_ptr<TImagoVect>& view, int32_t w, int32_t h,
                         const std::function<TRGB(int32_t x, int32_t y)>& pixel) {
    view = std::make_unique<TImagoVect>();
    view->SetBorderStyle(bsNone);
    view->SetScrollBars(ssNone);
    view->resize(w, h);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return false;
    view->GetIEBitmap()->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            view->GetIEBitmap()->Row<TRGB>(y)[x] = pixel(x, y);
    view->Update();
    return true;
}

// Four grey levels by quadrant of a w x h picture, so that a shift or a mirror shows.
inline TRGB QuadrantGrey(int32_t x, int32_t y, int32_t w, int32_t h) {
    const uint8_t v = uint8_t(x < w / 2 ? (y < h / 2 ? 150 : 170) : (y < h / 2 ? 190 : 210));
    return TRGB{v, v, v};
}

// An object of the kind over the rectangle (its corners included), otherwise as `from`.
inline TIEVObjectRecord ObjectAt(TIEVObjectKind kind, QRect at, TIEVObjectRecord from = {}) {
    from.Kind = kind;
    from.X1 = at.left();
    from.Y1 = at.top();
    from.X2 = at.right();
    from.Y2 = at.bottom();
    return from;
}

// An object from the store's defaults with a solid black pen one pixel wide and the brush given.
inline TIEVObjectRecord PlainObject(TIEVObjectStore& store, TIEVObjectKind kind, QRect at,
                                    uint8_t brush = bsClear) {
    TIEVObjectRecord r = ObjectAt(kind, at, store.Defaults());
    r.PenColor = 0;
    r.PenWidth = 1;
    r.PenStyle = psSolid;
    r.BrushStyle = brush;
    return r;
}

} // namespace orbipix::test
