/*
 * Fills the view's cursor table, keyed by number, with two kinds of entry: the program's own
 * pictures as functions that build the cursor on demand, and the system shapes as finished
 * cursors.
 */
#include "viewer/viewercursors.h"

#include <QCursor>
#include <QPixmap>

#include "imaging/view/imagoview.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function and would fail
// to link from within one.
static void InitViewerCursorResources() {
    Q_INIT_RESOURCE(viewercursors);
}

namespace orbipix {

void LoadCustomCursors() {
    InitViewerCursorResources();
    const struct {
        int32_t number;
        const char* name;
        // Counted in pixels from the picture's top left corner: 2, 29 points 2 across and 29 down.
        int hotX, hotY;
    } cursors[] = {
        {crMyOpenHand, "crMyOpenHand", 16, 16},
        {crMyManifier, "crMyManifier", 12, 12},
        {crMyZoom, "crMyZoom", 12, 12},
        {crMySpot, "crMySpot", 16, 16},
        {crMyHourGlass, "crMyHourGlass", 16, 16},
        {crMyFreeHand, "crMyFreeHand", 2, 29},
        {crMySwallow, "crMySwallow", 2, 29},
        {crMyPen, "crMyPen", 2, 29},
        {crMyLeftArrowC, "crMyLeftArrowC", 3, 16},
        {crMyLeftArrowB, "crMyLeftArrowB", 3, 16},
        {crMyRightArrowC, "crMyRightArrowC", 28, 16},
        {crMyRightArrowB, "crMyRightArrowB", 28, 16},
        {crMyCross, "crMyCross", 16, 16},
        {crMyCloseHand, "crMyCloseHand", 16, 16},
    };
    // Their pictures are read when first shown: start-up does not wait for fourteen of them.
    for (const auto& c : cursors) {
        const QString path = QStringLiteral(":/viewer/cursors/") + QString::fromUtf8(c.name) +
                             QStringLiteral(".png");
        // Captures copies, since the table and path are gone when this runs later.
        IERegisterCursor(c.number, [path, x = c.hotX, y = c.hotY] {
            const QPixmap pixmap(path);
            // A picture that cannot be loaded gives the arrow, so the number still yields a
            // visible pointer.
            return pixmap.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(pixmap, x, y);
        });
    }
    IERegisterCursor(crDefault, QCursor(Qt::ArrowCursor));
    IERegisterCursor(crArrow, QCursor(Qt::ArrowCursor));
    IERegisterCursor(crNone, QCursor(Qt::BlankCursor));
    IERegisterCursor(crCross, QCursor(Qt::CrossCursor));
    IERegisterCursor(crHourGlass, QCursor(Qt::WaitCursor));
    IERegisterCursor(crSizeAll, QCursor(Qt::SizeAllCursor));
    // BDiag leans like "/", which is NESW; FDiag leans like "\", which is NWSE.
    IERegisterCursor(crSizeNESW, QCursor(Qt::SizeBDiagCursor));
    IERegisterCursor(crSizeNS, QCursor(Qt::SizeVerCursor));
    IERegisterCursor(crSizeNWSE, QCursor(Qt::SizeFDiagCursor));
    IERegisterCursor(crSizeWE, QCursor(Qt::SizeHorCursor));
}

} // namespace orbipix
