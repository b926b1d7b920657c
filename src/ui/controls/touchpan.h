// A finger's pan over a scrolling list: one finger moves the list along one direction by the
// pixels it travels and glides on after a flick; a tap is a click. Our own rather than Qt's
// scroller, whose gesture recogniser is never freed.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>

class QAbstractScrollArea;
class QScrollBar;
class QTimer;
class QTouchEvent;
class QWidget;

namespace orbipix {

class TTouchPan : public QObject {
    Q_OBJECT
public:
    // Pans area by its horizontal (or vertical) scroll bar; lives as long as the area's
    // viewport.
    TTouchPan(QAbstractScrollArea* area, Qt::Orientation orientation);

    bool Gliding() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Touch(QTouchEvent* event);
    void GlideTick();
    double Along(QPointF p) const;
    QScrollBar* Bar() const;

    QAbstractScrollArea* area_;
    QWidget* port_; // compared with, never called: it is told of its own end
    Qt::Orientation orientation_;
    QTimer* glide_;
    QElapsedTimer clock_;
    QPointF start_, last_;
    int startValue_ = 0;
    double speed_ = 0; // pixels per millisecond, in the bar's direction
    bool touching_ = false, moved_ = false;
};

} // namespace orbipix
