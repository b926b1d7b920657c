// Outlines of a shape being dragged out: drawn inverted on an off-screen copy of the view, so
// that drawing the same outline again erases it.
#include <algorithm>
#include <cmath>

#include <QPainter>

#include "imaging/container/ieutils.h"
#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// The outlines PreviewShape can draw; the four Preview wrappers and ShowShapePreview choose among
// them.
enum TShape { shLine, shBox, shRoundBox, shEllipse };

} // namespace

void TImagoVect::TakePreviewCopy() {
    // Both flags go down before the grab, because grab() runs the viewport's own painting.
    // previewActive_ is raised only when the copy and its scroll origin belong together.
    previewActive_ = false;
    previewShown_ = false;
    previewCopy_ = viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    copyOrigin_ = QPoint(ViewX(), ViewY());
    previewActive_ = true;
}

// Only the two end points of the last outline are remembered. An erase therefore has to be called
// with the same shape, and meet the same pen width and zoom, as the draw it undoes, or the second
// inversion leaves stray pixels.
QRect TImagoVect::PreviewShape(bool erase, int32_t shape) {
    // With nothing on the copy, inverting would add an outline instead of removing one. The
    // rectangle with all edges at -1 tells the caller there was none.
    if (erase && !previewShown_)
        return QRect(QPoint(-1, -1), QPoint(-1, -1));
    // Erasing draws the outline that is on the copy; drawing takes the current points.
    const QPoint a = erase ? previewFrom_ : pressPoint_;
    const QPoint b = erase ? previewTo_ : dragEnd_;
    QRect result(a, b);
    if (!previewCopy_.isNull()) {
        QPainter painter(&previewCopy_);
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        const int32_t width = IEDPISetting >= 192 ? 2 : 1;
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const QRect ordered = QRect(a, b).normalized();
        // The outline covers the pixels of both points.
        const QRect outline(ordered.topLeft(), QSize(ordered.width() - 1, ordered.height() - 1));
        switch (shape) {
        case shLine:
            painter.drawLine(a, b);
            break;
        case shBox:
            painter.drawRect(outline);
            break;
        case shRoundBox: {
            // This is the corner diameter, so half of it goes to each radius: at zoom 0.5 and
            // scale 1, 11.5 rounds to 12 and the radius is 6.
            const double r = std::max(std::lround(ZoomFactor() * 23 * DpiDrawScale), 0L);
            painter.drawRoundedRect(outline, r / 2, r / 2);
            break;
        }
        case shEllipse:
            painter.drawEllipse(outline);
            result = QRect(ordered.topLeft(), ordered.bottomRight() + QPoint(1, 1));
            break;
        }
    }
    // Kept even when the copy is null. After an erase the points stay as they were and only the
    // flag drops, so a second erase does nothing.
    previewFrom_ = a;
    previewTo_ = b;
    previewShown_ = !erase;
    return result;
}

// An exception is turned into the same "no outline" rectangle; the other three wrappers let it
// through.
QRect TImagoVect::PreviewLine(bool erase) {
    try {
        return PreviewShape(erase, shLine);
    } catch (...) {
        return QRect(QPoint(-1, -1), QPoint(-1, -1));
    }
}

QRect TImagoVect::PreviewBox(bool erase) {
    return PreviewShape(erase, shBox);
}

QRect TImagoVect::PreviewRoundBox(bool erase) {
    return PreviewShape(erase, shRoundBox);
}

QRect TImagoVect::PreviewEllipse(bool erase) {
    return PreviewShape(erase, shEllipse);
}

// Inverts straight onto the caller's painter and leaves the copy and the remembered points alone,
// so it needs no matching erase call.
void TImagoVect::PreviewFrame(QPainter& painter) {
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    const QRect r = QRect(pressPoint_, dragEnd_).normalized();
    painter.drawRect(QRect(r.topLeft(), QSize(r.width() - 1, r.height() - 1)));
    painter.restore();
}

// Erases the old outline, draws the new one and shows the union of both, widened by 50 pixels.
void TImagoVect::ShowShapePreview(QPoint newEnd) {
    if (QPoint(ViewX(), ViewY()) != copyOrigin_)
        TakePreviewCopy(); // the view scrolled: a fresh copy, no outline on it
    const TIEVObjectRecord& d = store_.Defaults();
    int32_t shape = shBox;
    switch (drawingKind_) {
    case ovkLINE:
    case ovkLABELLINE:
    case ovkPOLYLINE:
        shape = shLine;
        break;
    case ovkBOX: {
        const bool round = d.StyleText == "Round";
        // The ellipse is tested first and wins over a "Round" style. With Highlight off the modes
        // are ignored: HighlightMode 2 and "Round" give a round box.
        if (d.Highlight && (d.HighlightMode == 2 || (d.HighlightMode == 100 && d.PenOption == 2)))
            shape = shEllipse;
        else if ((d.Highlight &&
                  (d.HighlightMode == 1 || (d.HighlightMode == 100 && d.PenOption == 1))) ||
                 round)
            shape = shRoundBox;
        break;
    }
    case ovkELLIPSE:
        shape = shEllipse;
        break;
    case ovkTEXT:
    case ovkMEMO:
        if (d.Freehand)
            shape = shEllipse;
        else if (d.BrushStyle == bsSolid && d.StyleText == "Round")
            shape = shRoundBox;
        break;
    default:
        break;
    }
    // The erase has to precede the draw, which overwrites the remembered points.
    QRect old = PreviewShape(true, shape);
    dragEnd_ = newEnd;
    QRect now = PreviewShape(false, shape);
    QRect area = now.normalized();
    // The "no outline" rectangle is left out, or the union would stretch to (-1, -1).
    if (old.left() != -1 || old.right() != -1)
        area = area.united(old.normalized());
    // A first drag from (20, 30) to (120, 90) gives x -30 to 170 and y -20 to 140; the part left
    // of and above 0 is then cut off.
    area.adjust(-50, -50, 50, 50);
    viewport()->update(area.intersected(QRect(QPoint(0, 0), viewport()->size())));
}

} // namespace orbipix
