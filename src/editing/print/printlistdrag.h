// The print list's own mouse, wheel and touch handling over its thumbnail grid: reordering by
// dragging (a 20-pixel move starts it, the grid scrolls while the pointer stays at an edge, a red
// bar marks where the pictures will land), the right button selecting the clicked picture, the
// wheel scrolling sideways and a finger panning the row sideways with a glide.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QPoint>

#include "ui/controls/touchclock.h"

class QMouseEvent;
class QTimer;
class QTouchEvent;
class QWheelEvent;
class QWidget;

namespace orbipix {

class TImagoMView;

// The order after moving the chosen positions (kept in their order) to stand before position
// insertAt of the old order (insertAt == count: at the end). order[i] is the old position of the
// item that ends at position i.
std::vector<int32_t> OrderAfterMove(int32_t count, std::vector<int32_t> chosen, int32_t insertAt);

class TPrintListDrag : public QObject {
    Q_OBJECT
public:
    explicit TPrintListDrag(TImagoMView* grid);
    ~TPrintListDrag() override;

    bool IsDragging() const { return dragging_; }
    int32_t InsertionIndex() const { return insertIndex_; }
    // Ends a drag without moving anything (Esc).
    void CancelDrag();
    bool IsScrollTimerRunning() const;
    bool Gliding() const { return glideTimer_.isActive(); }
    // The clock a finger's speed and the glide are timed by (the system's unless a test gives
    // its own).
    void SetClock(TTouchClock& clock);

    // The grid's items were put in this order (order[i]: old position of the item now at i).
    std::function<void(const std::vector<int32_t>& order)> OnReordered;
    // The grid's current item should be shown now.
    std::function<void()> OnLoadCurrent;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MousePress(QMouseEvent* event);
    void MouseMove(QMouseEvent* event);
    bool MouseRelease(QMouseEvent* event);
    void Wheel(QWheelEvent* event);
    bool Touch(QTouchEvent* event);
    void ScrollTick();
    void GlideTick();
    void UpdateInsertion(QPoint at);
    void PlaceMark();
    void MoveSelectedToInsertion();

    TImagoMView* grid_;
    QWidget* mark_;
    QTimer* scrollTimer_;
    TTouchClock* clock_ = &TTouchClock::System();
    TClockTimer glideTimer_;
    QObject* port_;
    int32_t source_ = -1;
    QPoint start_{-1, -1};
    QPoint last_;
    bool dragging_ = false;
    int32_t insertIndex_ = -1;
    // A finger on the grid: where it went down, the view then, and its speed for the glide.
    bool touching_ = false;
    bool touchMoved_ = false;
    QPointF touchStart_;
    QPointF touchLast_;
    int32_t touchViewX_ = 0;
    double glideSpeed_ = 0;  // pixels per millisecond
    qint64 touchMoveMs_ = 0; // when the finger last went down or moved
};

} // namespace orbipix
