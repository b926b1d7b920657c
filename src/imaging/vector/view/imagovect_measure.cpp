// The measure tools' hint: the length or area of the view's polygon selection, or the length
// of a drag, in the measure unit, in a small box beside the pointer.
#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "imaging/vector/view/imagovect.h"

namespace orbipix {

namespace {

// Works out, places and paints the measure hint. UpdateMeasureHint chooses the value and stores
// text, box and visibility; DrawMeasureHint paints only from that stored state, so a change shows
// after the repaint requested here. The names are indexed by the store's unit number, so their
// order matters.
const char* const kUnitNames[] = {"pixels", "inches", "km",      "mt",
                                  "cm",     "mm",     "microns", "nanometers"};

} // namespace

// Unit and digits are clamped, so an odd setting cannot read past the name table: 12.5 with unit 4
// and two digits gives "12.50 cm".
QString TImagoVect::MeasureText(double value, bool area) const {
    const int32_t unit = std::clamp<int32_t>(store_.MUnit(), 0, 7);
    const int32_t digits = std::clamp(store_.FloatDigits, 0, 18);
    QString text =
        QString::number(value, 'f', digits) + QLatin1Char(' ') + QLatin1String(kUnitNames[unit]);
    if (area)
        text += QChar(0x00B2);
    return text;
}

void TImagoVect::SetDrawTool(uint16_t tools) {
    store_.SetDrawTool(tools);
    // Cleared first, because a zero measurement falls back to this value and would otherwise show
    // the previous tool's result.
    lastMeasure_ = 0;
    if (store_.GetDrawTool() & (dtMeasureArea | dtMeasureLength))
        ShowMeasureHint(QPoint(-1, -1));
    else
        UpdateMeasureHint(QPoint(-1, -1)); // hides it
}

void TImagoVect::ShowMeasureHint(QPoint at) {
    // SetDrawTool passes (-1, -1), which is never inside the viewport, to get the centre.
    if (!QRect(QPoint(0, 0), viewport()->size()).contains(at))
        at = QPoint(viewport()->width() / 2, viewport()->height() / 2);
    UpdateMeasureHint(at);
}

void TImagoVect::UpdateMeasureHint(QPoint at) {
    const uint16_t tools = store_.GetDrawTool();
    const bool dragLength = (tools & dtDragLength) && leftHeld_ && drawingKind_ == ovkLINE;
    const bool measuring = (tools & (dtMeasureArea | dtMeasureLength)) != 0 || dragLength;
    if (!measuring) {
        // The old box is repainted so that the hint disappears from the screen.
        if (hintShown_)
            viewport()->update(hintRect_);
        hintShown_ = false;
        return;
    }
    double value = 0;
    bool area = false;
    if (dragLength) {
        const double zoom = ZoomFactor() > 0 ? ZoomFactor() : 1.0;
        // View pixels are divided by the zoom, then scaled separately per axis since the unit
        // sizes may differ: 100 view pixels at 200 % are 50 bitmap pixels.
        const double dx = (at.x() - pressPoint_.x() + 1) / zoom * store_.UnitSizeX();
        const double dy = (at.y() - pressPoint_.y() + 1) / zoom * store_.UnitSizeY();
        value = std::sqrt(dx * dx + dy * dy);
    } else if (tools & dtMeasureArea) {
        value = store_.MeasureSelectionArea(GetSelectionPoints());
        area = true;
    } else {
        value = store_.MeasureSelectionLength(GetSelectionPoints(), true, false, ToBitmap(at));
    }
    // A zero keeps what was shown before.
    if (value == 0)
        value = lastMeasure_;
    lastMeasure_ = value;
    QString text = MeasureText(value, area);
    if (OnMeasureHint)
        OnMeasureHint(this, text, value);
    // Measured after the event, so the box fits the text the host may have changed.
    const QFontMetrics metrics(HintFont);
    const QSize size = metrics.size(Qt::TextSingleLine, text) + QSize(8, 4);
    QRect box(at + QPoint(12, 12), size);
    // Kept inside the view.
    if (box.right() >= viewport()->width())
        box.moveRight(std::max(0, viewport()->width() - 1));
    if (box.bottom() >= viewport()->height())
        box.moveBottom(std::max(0, viewport()->height() - 1));
    // Done last, so a box larger than the view keeps its top left visible.
    box.moveTopLeft(QPoint(std::max(0, box.left()), std::max(0, box.top())));
    // Both the old and the new box need repainting, as the hint may have moved.
    if (hintShown_)
        viewport()->update(hintRect_);
    hintText_ = text;
    hintRect_ = box;
    hintShown_ = true;
    viewport()->update(box);
}

void TImagoVect::DrawMeasureHint(QPainter& painter) {
    if (!hintShown_)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(hintRect_, HintBrush);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel outline extends past the rectangle's size, hence one less on the right and
    // bottom.
    painter.drawRect(hintRect_.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::white);
    painter.drawLine(hintRect_.topLeft() + QPoint(1, 1), hintRect_.topRight() + QPoint(-2, 1));
    painter.setPen(Qt::black);
    painter.setFont(HintFont);
    painter.drawText(hintRect_, Qt::AlignCenter, hintText_);
    painter.restore();
}

} // namespace orbipix
