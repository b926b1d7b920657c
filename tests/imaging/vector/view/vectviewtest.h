// The vector view as its tests show it: offscreen, without border or bars, over a 24-bit
// picture whose pixels a function gives.
#pragma once

#include <functional>
#include <memory>

#include <QTest>

#include "imaging/container/ieutils.h"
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

} // namespace orbipix::test
