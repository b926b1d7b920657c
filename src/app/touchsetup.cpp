/*
 * Connects the browser keys and the viewer's touch gestures to the viewer and the full-screen
 * mode, through callbacks that hold references, so the form and viewer must outlive them.
 */
#include "app/touchsetup.h"

#include "app/commandtable.h"
#include "app/fullscreen.h"
#include "app/mform.h"
#include "viewer/imageviewer.h"
#include "viewer/touch/viewertouch.h"

namespace orbipix {

void SetupTouchCommands(TMForm& form, TFImageViewer& viewer) {
    form.Commands().SetHandler(TViewerCommand::BrowserBackward, [&form, &viewer] {
        // Tested at each key press, not at setup, so a press before the form is ready does
        // nothing.
        if (form.IsReady)
            viewer.ImagoMouseBackward(Qt::NoModifier);
    });
    form.Commands().SetHandler(TViewerCommand::BrowserForward, [&form, &viewer] {
        if (form.IsReady)
            viewer.ImagoMouseForward(Qt::NoModifier);
    });
    if (TViewerTouch* touch = viewer.Touch()) {
        touch->ShowEdgePanel = [&form](int32_t zone, bool show) {
            if (TFullScreenMode* mode = FullScreenModeOf(form))
                mode->ShowEdgePanel(zone, show);
        };
        touch->IsEdgePanelShown = [&form](int32_t zone) {
            // Looked up at each call; without a full-screen mode the panel counts as not shown.
            TFullScreenMode* mode = FullScreenModeOf(form);
            return mode && mode->IsEdgePanelShown(zone);
        };
    }
}

} // namespace orbipix
