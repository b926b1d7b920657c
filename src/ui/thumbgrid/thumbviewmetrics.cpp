/*
 * Enlarges a thumbnail grid's layout sizes for a dense screen, reading each from the grid, scaling
 * it and setting it back in turn.
 */
#include "ui/thumbgrid/thumbviewmetrics.h"

#include "common/dpiscale.h"
#include "ui/thumbgrid/imagomview.h"

namespace orbipix {

void ScaleThumbViewMetrics(TImagoMView* view) {
    // 96 DPI is the unscaled baseline, where the sizes already fit.
    if (!view || ScreenDPI() <= 96)
        return;
    try {
        view->SetThumbWidth(ScaleByDPI(view->ThumbWidth()));
        view->SetThumbHeight(ScaleByDPI(view->ThumbHeight()));
        view->SetBottomGap(ScaleByDPI(view->BottomGap()));
        view->SetHorizBorder(ScaleByDPI(view->HorizBorder()));
        view->SetSelectionWidth(ScaleByDPI(view->SelectionWidth()));
        view->SetUpperGap(ScaleByDPI(view->UpperGap()));
        view->SetVertBorder(ScaleByDPI(view->VertBorder()));
    } catch (...) {
        // The grid keeps its unscaled sizes, which still lay out every cell.
    }
}

} // namespace orbipix
