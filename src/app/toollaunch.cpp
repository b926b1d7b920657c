#include "app/toollaunch.h"

#include <QDialog>
#include <QPointer>

#include "app/mform.h"
#include "imaging/view/imagoview.h"
#include "viewer/imageviewer.h"
#include "viewer/viewercursors.h"

namespace orbipix {

void ResetZoomMouseMode(TFImageViewer& viewer) {
    TImagoView* view = viewer.Imago();
    if (!view)
        return;
    if (view->MouseInteract() & (miZoom | miSelectZoom))
        view->SetMouseInteract(0);
    if (view->isVisible())
        viewer.UpdateCursorForPosition(false, -1, -1);
}

void ShowModalOwned(QDialog* window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    QPointer<TMForm> form = qobject_cast<TMForm*>(window->parentWidget());
    auto* viewer = form ? form->ImageViewer() : nullptr;
    if (form && viewer) {
        // In full screen the main window is hidden: a window it owned would open behind.
        QWidget* owner = viewer->DialogOwnerWindow();
        if (owner && owner != window->parentWidget())
            window->setParent(owner, window->windowFlags());
    }
    if (form) {
        form->IsModalDialogOpen = true;
        form->SuspendTopMost();
    }
    const auto restore = [form] {
        if (!form)
            return;
        form->IsModalDialogOpen = false;
        form->RestoreTopMost();
    };
    QObject::connect(window, &QDialog::finished, window, [restore, form, viewer] {
        restore();
        try {
            if (form && viewer)
                ResetZoomMouseMode(*viewer);
            LoadCustomCursors();
        } catch (...) {
            // The pointer keeps its present cursors; the viewer sets them again at its next move.
        }
    });
    try {
        window->show();
    } catch (...) {
        // The window could not be shown: the viewer's state is given back and the window goes.
        restore();
        window->deleteLater();
    }
}

} // namespace orbipix
