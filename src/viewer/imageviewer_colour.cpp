// The colour commands that change the shown picture in place: gray scale, sepia and negative.
#include <functional>

#include "imaging/container/ieutils.h"
#include "imaging/processing/imagoproc.h"
#include "imaging/view/imagevaluehelpers.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/viewerhost.h"

namespace orbipix {
namespace {

// Sepia: each pixel's grey value coloured at this hue and saturation, then brightened.
constexpr int32_t kSepiaHue = 40;
constexpr int32_t kSepiaSaturation = 40;
constexpr int32_t kSepiaBrightness = 8;

} // namespace

// Runs an edit of the shown picture with the "Processing ..." panel up (taken down on every way
// out), after any pending render, then shows the result.
static void RunColourEdit(TFImageViewer& viewer, TViewerHost& host,
                          const std::function<void(TImagoView&)>& edit) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty() || !view->IEBitmap() || host.IsLockedMode)
        return;
    viewer.ShowProcessingPanel(true);
    struct THide {
        TFImageViewer& v;
        ~THide() { v.ShowProcessingPanel(false); }
    } hide{viewer};
    try {
        view->CancelDelayedZoom(true);
        viewer.CompletePendingRender();
        edit(*view);
        view->Update();
    } catch (...) {
        // The edit was undoable and the view repaints from its bitmap, which stays whole.
    }
}

void TFImageViewer::Menu_GrayClick() {
    RunColourEdit(*this, form_, [](TImagoView& view) { view.GetProc()->ConvertToGray(); });
}

void TFImageViewer::Menu_NegativeClick() {
    RunColourEdit(*this, form_, [](TImagoView& view) { view.GetProc()->Negative(); });
}

void TFImageViewer::Menu_SepiaClick() {
    RunColourEdit(*this, form_, [](TImagoView& view) {
        TImagoProc& proc = *view.GetProc();
        proc.SaveUndoCaptioned(QStringLiteral("Sepia"));
        TIEBitmap& bitmap = *view.IEBitmap();
        int32_t x0 = 0, y0 = 0, x1 = bitmap.Width(), y1 = bitmap.Height();
        if (view.Selected()) {
            // The selection's box, its right and bottom edges included.
            x0 = view.GetSelectionLeft();
            y0 = view.GetSelectionTop();
            x1 = view.GetSelectionRight() + 1;
            y1 = view.GetSelectionBottom() + 1;
        }
        ColorizeRect(bitmap, x0, y0, x1, y1, kSepiaHue, kSepiaSaturation, kSepiaBrightness, nullptr,
                     {});
        view.ImageChange();
    });
}

} // namespace orbipix
