// The resize grip in the bottom right corner of the board's floating text panel: its look at
// each screen density. The panel handles the grip's mouse.
#pragma once

#include <cstdint>

#include <QWidget>

class QPainter;

namespace orbipix {

// The grip's dots (or squares on dense screens) in a width x height box at dpiScale (screen
// pixels per inch / 96, at least 1).
void PaintCornerGrip(QPainter& painter, int32_t width, int32_t height, double dpiScale);

class TCornerGrip : public QWidget {
public:
    explicit TCornerGrip(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orbipix
