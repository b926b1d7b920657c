// A flat colour swatch of the board's tool pages: shows one colour and reports clicks.
#pragma once

#include <QFrame>

#include "common/graphicstypes.h"

namespace orbipix {

class TColorSwatch : public QFrame {
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget* parent = nullptr);
    TColor Color() const { return color_; }
    // Shown at once; no signal.
    void SetColor(TColor color);
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TColor color_ = 0;
};

} // namespace orbipix
