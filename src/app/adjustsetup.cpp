/*
 * Connects six commands of the main window to the three adjustment windows: colours, sharpen or
 * blur, and histogram. Each handler is wrapped by OnLoadedPicture and calls an opener, which
 * returns early without a picture, completes the viewer's pending render and passes a new window
 * to OpenModal. Commands that share a window differ only in the flag or mode they pass.
 */
#include "app/adjustsetup.h"

#include <memory>

#include "app/editingsetup.h"
#include "app/mainshell.h"
#include "app/mform.h"
#include "common/programsettings.h"
#include "common/widefiles.h"
#include "editing/enhancecolors/enhancecolors.h"
#include "editing/histogram/histogramwin.h"
#include "editing/sharpblur/sharpblur.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"

namespace orbipix {
namespace {

// The theme the settings choose, for the adjustment windows.
TWindowTheme WindowTheme(TMForm& form) {
    return EditingWindowTheme(form);
}

void OpenEnhanceColors(TMForm& form, TFImageViewer& viewer, bool lighting) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty() || form.IsLockedMode)
        return;
    viewer.CompletePendingRender();
    TEnhanceOpener opener;
    opener.View = view;
    opener.Settings = form.Settings();
    opener.LightingMode = lighting;
    opener.Theme = WindowTheme(form);
    opener.Caption = lighting ? QStringLiteral("Adjust Lighting") : QStringLiteral("Adjust Colors");
    // Holds the viewer by reference, so the viewer must outlive the window that keeps this
    // callback.
    opener.PictureChanged = [&viewer] { viewer.UpdateStatusInfo(); };
    OpenModal(new TEnhanceColors(std::move(opener), &form));
}

// The mode selects the effect the window is opened for: 0 for sharpen and blur, 1 for oil
// painting, 2 for sketch.
void OpenSharpBlur(TMForm& form, TFImageViewer& viewer, int32_t mode) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty() || form.IsLockedMode)
        return;
    viewer.CompletePendingRender();
    TSharpBlurOpener opener;
    opener.View = view;
    opener.Settings = form.Settings();
    opener.FilterMode = mode;
    opener.Theme = WindowTheme(form);
    opener.PictureChanged = [&viewer] { viewer.UpdateStatusInfo(); };
    OpenModal(new TSharpBlur(std::move(opener), &form));
}

void OpenHistogram(TMForm& form, TFImageViewer& viewer,
                   const std::shared_ptr<THistogramMemory>& memory) {
    TImagoView* view = viewer.Imago();
    if (!view || view->IsEmpty())
        return;
    viewer.CompletePendingRender();
    const QString file = viewer.CurrentFile();
    // The memory is shared with the handler, so it outlives a window still open at shutdown.
    auto* window = new THistogramWin(view, file.isEmpty() ? QString() : ExtractNameW(file),
                                     memory.get(), &form);
    // The empty lambda matters for its capture: the window has only a raw pointer, and this
    // connection holds a share of the memory until the window is destroyed. QObject emits the
    // signal from its own destructor, after the derived one has run, so the memory is still valid
    // there.
    QObject::connect(window, &QObject::destroyed, [memory] {});
    OpenModal(window);
}

} // namespace

// The handlers capture the form and the viewer by reference, so both must exist for as long as the
// commands can be run.
void SetupAdjustmentWindows(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(
        TViewerCommand::ColourAdjust,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenEnhanceColors(form, viewer, false); }));
    form.Commands().SetHandler(
        TViewerCommand::LightingAdjust,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenEnhanceColors(form, viewer, true); }));
    form.Commands().SetHandler(
        TViewerCommand::SharpenBlur,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenSharpBlur(form, viewer, 0); }));
    form.Commands().SetHandler(
        TViewerCommand::OilPainting,
        OnLoadedPicture(viewer, [&form, &viewer] { OpenSharpBlur(form, viewer, 1); }));
    form.Commands().SetHandler(TViewerCommand::Sketch, OnLoadedPicture(viewer, [&form, &viewer] {
                                   OpenSharpBlur(form, viewer, 2);
                               }));
    // Created once per setup rather than per opening, so successive histogram windows are given
    // the same memory object.
    auto memory = std::make_shared<THistogramMemory>();
    form.Commands().SetHandler(
        TViewerCommand::Histogram,
        OnLoadedPicture(viewer, [&form, &viewer, memory] { OpenHistogram(form, viewer, memory); }));
}

} // namespace orbipix
